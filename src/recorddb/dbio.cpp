// The system's I/O layer and the engine's transfers over whichever layer is
// installed.
#include "recorddb/dbio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace {

DbIo g_system;
DbIo* g_io = &g_system;
int64_t g_syncs = 0;

} // namespace

int DbIo::open(const char* path, int flags, int mode) {
  return ::open(path, flags, mode);
}
int DbIo::close(int fd) {
  return ::close(fd);
}
ssize_t DbIo::pread(int fd, void* buf, size_t n, int64_t at) {
  return ::pread(fd, buf, n, off_t(at));
}
ssize_t DbIo::pwrite(int fd, const void* buf, size_t n, int64_t at) {
  return ::pwrite(fd, buf, n, off_t(at));
}
int DbIo::sync(int fd, bool dataOnly) {
  return dataOnly ? ::fdatasync(fd) : ::fsync(fd);
}
int DbIo::truncate(int fd, int64_t size) {
  return ::ftruncate(fd, off_t(size));
}
int DbIo::rename(const char* from, const char* to) {
  return ::rename(from, to);
}
int DbIo::link(const char* from, const char* to) {
  return ::link(from, to);
}
int DbIo::unlink(const char* path) {
  return ::unlink(path);
}
int DbIo::lock(int fd, short type, int64_t start, int64_t len) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(len);
  return ::fcntl(fd, F_OFD_SETLK, &fl);
}

DbIo& dbIo() {
  return *g_io;
}

void dbSetIo(DbIo* io) {
  g_io = io ? io : &g_system;
}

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
    ssize_t r = g_io->pread(fd, buf + got, n - got, at + int64_t(got));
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
    ssize_t r = g_io->pwrite(fd, buf + done, n - done, at + int64_t(done));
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
  while (g_io->sync(fd, dataOnly) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool dbSyncFolder(const char* path) {
  const std::string p(path);
  const size_t sep = p.find_last_of('/');
  const std::string folder = sep == std::string::npos ? "." : (sep == 0 ? "/" : p.substr(0, sep));
  const int fd = g_io->open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = dbSyncFile(fd, false);
  g_io->close(fd);
  return ok;
}

// The sharing modes of the original opens become open-file-description locks
// over the whole file: shared for a read-only open, exclusive for a writer.
// They conflict between two opens of one process as well, which is what a
// second open of the same database must see.
bool dbLockFile(int fd, bool writer) {
  return g_io->lock(fd, writer ? F_WRLCK : F_RDLCK, 0, 0) == 0;
}
