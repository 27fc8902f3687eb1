// The engine's transfers over whichever I/O layer is installed.
#include "recorddb/dbio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int64_t g_syncs = 0;

} // namespace

int dbOpenRegular(const char* path, int flags, int mode) {
  const int fd = dbIo().open(path, flags | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    dbIo().close(fd);
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int64_t dbSyncCount() {
  return g_syncs;
}

bool dbReadAt(int fd, uint8_t* buf, size_t n, int64_t at, size_t& got) {
  got = 0;
  while (got < n) {
    ssize_t r = dbIo().pread(fd, buf + got, n - got, at + int64_t(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    got += size_t(r);
  }
  return true;
}

bool dbWriteAt(int fd, const uint8_t* buf, size_t n, int64_t at) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = dbIo().pwrite(fd, buf + done, n - done, at + int64_t(done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return false;
    done += size_t(r);
  }
  return true;
}

bool dbSyncFile(int fd, bool dataOnly) {
  ++g_syncs;
  while (dbIo().sync(fd, dataOnly) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool dbSyncFolder(const char* path) {
  ++g_syncs;
  return vSyncFolderOf(path);
}

// The sharing modes of the original opens become open-file-description locks
// over the whole file: shared for a read-only open, exclusive for a writer.
// They conflict between two opens of one process as well, which is what a
// second open of the same database must see.
bool dbLockFile(int fd, bool writer) {
  return dbIo().lock(fd, writer ? F_WRLCK : F_RDLCK, 0, 0) == 0;
}
