// The system's I/O layer and the folder syncs over whichever layer is
// installed.
#include "foundation/vfileio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "foundation/vhostpath.h"

namespace {

// Calls that take a path convert it with vHostPath first, while descriptor calls and renameAt pass
// their arguments on unconverted. The folder syncs go through g_io like outside callers of vIo(),
// so an installed layer also sees their open, sync and close. g_io is a plain pointer read without
// a lock, so switch layers only while no other thread does I/O.
vFileIo g_system;
vFileIo* g_io = &g_system;

} // namespace

int vFileIo::open(const char* path, int flags, int mode) {
  return ::open(vHostPath(path).c_str(), flags, mode);
}
int vFileIo::close(int fd) {
  return ::close(fd);
}
ssize_t vFileIo::read(int fd, void* buf, size_t n) {
  return ::read(fd, buf, n);
}
ssize_t vFileIo::write(int fd, const void* buf, size_t n) {
  return ::write(fd, buf, n);
}
ssize_t vFileIo::pread(int fd, void* buf, size_t n, int64_t at) {
  return ::pread(fd, buf, n, off_t(at));
}
ssize_t vFileIo::pwrite(int fd, const void* buf, size_t n, int64_t at) {
  return ::pwrite(fd, buf, n, off_t(at));
}
int vFileIo::sync(int fd, bool dataOnly) {
  return dataOnly ? ::fdatasync(fd) : ::fsync(fd);
}
int vFileIo::truncate(int fd, int64_t size) {
  return ::ftruncate(fd, off_t(size));
}
int vFileIo::rename(const char* from, const char* to) {
  return ::rename(vHostPath(from).c_str(), vHostPath(to).c_str());
}
int vFileIo::renameAt(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return ::renameat2(fromDir, from, toDir, to, flags);
}
int vFileIo::link(const char* from, const char* to) {
  return ::link(vHostPath(from).c_str(), vHostPath(to).c_str());
}
int vFileIo::unlink(const char* path) {
  return ::unlink(vHostPath(path).c_str());
}
int vFileIo::lock(int fd, short type, int64_t start, int64_t len) {
  struct flock fl;
  // F_OFD_SETLK demands l_pid 0 and fails with EINVAL otherwise; the clearing provides that.
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(len);
  return ::fcntl(fd, F_OFD_SETLK, &fl);
}

vFileIo& vIo() {
  return *g_io;
}

void vSetIo(vFileIo* io) {
  g_io = io ? io : &g_system;
}

bool vSyncFolder(const char* folder) {
  // A null or empty name means the root folder; O_DIRECTORY makes a plain file fail with ENOTDIR.
  const int fd =
      g_io->open(folder && *folder ? folder : "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  int rc;
  do {
    rc = g_io->sync(fd, false);
  } while (rc != 0 && errno == EINTR);
  // The close may overwrite errno, and the caller needs the sync's error.
  const int saved = errno;
  g_io->close(fd);
  errno = saved;
  return rc == 0;
}

bool vSyncFolderOf(const char* path) {
  const std::string p(path ? path : "");
  const size_t sep = p.find_last_of('/');
  if (sep == std::string::npos) return vSyncFolder(".");
  // "/a.txt" has its slash at 0 and syncs "/"; "d/a.txt" syncs "d".
  return vSyncFolder(sep == 0 ? "/" : p.substr(0, sep).c_str());
}
