#include "foundation/vdurablefile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/vfileio.h"

namespace {

// The folder part of path with its slash ("" for a bare name).
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Creates a new temporary file beside path. Its name starts with a dot, so
// that a folder watcher or a listing of files passes over it, and is unique
// in the process; a leftover of a process that died with the same id is
// stepped over.
int createBeside(const std::string& path, int mode, std::string& temp) {
  static std::atomic<uint32_t> counter{0};
  const std::string stem = folderOf(path) + ".vtmp." + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = stem + std::to_string(counter.fetch_add(1));
    const int fd = vIo().open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool writeAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = vIo().write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

int syncRetrying(int fd) {
  int rc;
  do {
    rc = vIo().sync(fd, false);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

} // namespace

bool vWriteFileDurably(const std::string& path, const void* data, size_t size, int mode) {
  std::string temp;
  const int fd = createBeside(path, mode, temp);
  if (fd < 0) return false;
  bool ok = writeAll(fd, static_cast<const char*>(data), size) && syncRetrying(fd) == 0;
  int saved = errno;
  if (vIo().close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && vIo().rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    vIo().unlink(temp.c_str());
    errno = saved;
    return false;
  }
  return vSyncFolderOf(path.c_str());
}

bool vMoveFileDurably(const std::string& from, const std::string& to) {
  const int fd = vIo().open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  const bool synced = syncRetrying(fd) == 0;
  const int saved = errno;
  vIo().close(fd);
  if (!synced) {
    errno = saved;
    return false;
  }
  if (vIo().rename(from.c_str(), to.c_str()) != 0) return false;
  return vSyncFolderOf(to.c_str());
}
