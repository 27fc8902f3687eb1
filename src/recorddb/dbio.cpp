// The engine's transfers over whichever I/O layer is installed.
#include "recorddb/dbio.h"

#include "foundation/vsyncwaits.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

int64_t g_syncs = 0;

// The names of the descriptors dbOpenRegular gave, and the file that failed
// last; a descriptor's entry is replaced when its number is given again.
thread_local std::unordered_map<int, std::string> g_names;
thread_local std::string g_failedFile;

void noteFailure(int fd) {
  const int saved = errno;
  const auto it = g_names.find(fd);
  g_failedFile = it != g_names.end() ? it->second : std::string();
  errno = saved;
}

} // namespace

const std::string& dbFailedFile() {
  return g_failedFile;
}

void dbClearFailedFile() {
  g_failedFile.clear();
}

int dbOpenRegular(const char* path, int flags, int mode) {
  const int fd = dbIo().open(path, flags | O_NONBLOCK, mode);
  if (fd < 0) {
    const int saved = errno;
    g_failedFile = path;
    errno = saved;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    dbIo().close(fd);
    g_failedFile = path;
    errno = EINVAL;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  g_names[fd] = path;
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
      noteFailure(fd);
      return false;
    }
    if (r == 0) {
      noteFailure(fd);
      return false;
    }
    done += size_t(r);
  }
  return true;
}

bool dbSyncFile(int fd, bool dataOnly) {
  ++g_syncs;
  while (dbIo().sync(fd, dataOnly) != 0)
    if (errno != EINTR) {
      noteFailure(fd);
      return false;
    }
  return true;
}

std::vector<bool> dbSyncFiles(const std::vector<int>& fds) {
  g_syncs += int64_t(fds.size());
  std::vector<bool> synced = vSyncEach(fds, true);
  for (size_t i = 0; i < fds.size(); ++i)
    if (!synced[i]) noteFailure(fds[i]);
  return synced;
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
