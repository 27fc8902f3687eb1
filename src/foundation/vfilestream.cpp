// File streams over POSIX descriptors, temporary-file streams.
#include "foundation/vfilestream.h"
#include "foundation/vhostpath.h"

#include "foundation/vfileio.h"
#include "foundation/vsyncwaits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The stored open mode (C runtime flag values) as POSIX open flags.
int posixFlags(uint32_t mode) {
  int flags = O_CLOEXEC;
  if (mode & vFileStream::flagReadWrite)
    flags |= O_RDWR;
  else if (mode & vFileStream::flagWriteOnly)
    flags |= O_WRONLY;
  else
    flags |= O_RDONLY;
  if (mode & vFileStream::flagAppend) flags |= O_APPEND;
  if (mode & vFileStream::flagCreate) flags |= O_CREAT;
  if (mode & vFileStream::flagTruncate) flags |= O_TRUNC;
  if (mode & vFileStream::flagExclusive) flags |= O_EXCL;
  if (mode & vFileStream::flagNoFollow) flags |= O_NOFOLLOW;
  return flags;
}

// 0 for a file a stream may be opened on, otherwise the errno that names
// why not. Read: regular files only (a folder, FIFO, socket or device is no
// file of ours and may block or never end). Written: a device is allowed
// too (an output sink such as /dev/null), never a folder, FIFO or socket.
int refusedKind(int fd, bool writing) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISREG(st.st_mode)) return 0;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (writing && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) return 0;
  return ENODEV;
}

bool writesFile(uint32_t mode) {
  return (mode &
          (vFileStream::flagWriteOnly | vFileStream::flagReadWrite | vFileStream::flagAppend)) != 0;
}

// The name made into a full path against the current directory.
vString fullPath(const char* name) {
  vString full(name ? name : "");
  full.setUnixStyle(true);
  if (full.isEmpty() || full.c_str()[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) full.makeFullPath(cwd);
  } else {
    full.makeFullPath(nullptr);
  }
  return full;
}

std::string tempFolder(const char* folder) {
  if (folder && *folder) return folder;
  const char* env = std::getenv("TMPDIR");
  if (env && *env) return env;
  return "/tmp";
}

// Moves a file, replacing the target. Across file systems the content is
// copied to a temporary file beside the target, synced, and renamed over the
// target; then the source goes. That rename stays on one file system: when
// it fails across devices too (a file system that refuses every rename, or
// a target folder that is a mount point of its own) the move fails with
// EXDEV instead of copying again.
bool moveFile(const char* from, const char* to) {
  thread_local bool copying = false;
  if (vIo().rename(from, to) == 0) return true;
  if (errno != EXDEV || copying) return false;
  struct Copying {
    Copying() { copying = true; }
    ~Copying() { copying = false; }
  } once;
  vString folder(to);
  folder.setUnixStyle(true);
  vTempFileStream tmp(folder.getDirectory().c_str(), 0x10000);
  vFileStream src(-1, 0x10000);
  if (!src.openRead(from) || !tmp.isOpen()) return false;
  if (!tmp.copyFrom(&src) || !tmp.commit(to)) return false;
  src.close();
  return vIo().unlink(from) == 0;
}

} // namespace

// ---------------------------------------------------------------- vFileStream

vFileStream::vFileStream(int fd, uint32_t cap) : vStream(cap), descriptor(fd) {
  name.setUnixStyle(true);
}

vFileStream::~vFileStream() {
  vFileStream::close();
}

bool vFileStream::open(const char* fileName, uint32_t mode) {
  return openFull(fullPath(fileName), mode);
}

bool vFileStream::openFull(const vString& fullName, uint32_t mode) {
  close();
  name.assign(fullName);
  openMode = mode;
  if (writesFile(mode)) {
    // A read-only file is made writable for its owner before it is opened
    // for writing.
    struct stat st;
    const std::string host = vHostPath(name.c_str());
    const int found =
        (mode & flagNoFollow) ? ::lstat(host.c_str(), &st) : ::stat(host.c_str(), &st);
    if (found == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
      ::chmod(host.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR);
  }
  // Opened without waiting, so that a FIFO put where a file belongs cannot
  // block the open; only then is the kind of file known.
  int fd;
  do {
    fd =
        vIo().open(name.c_str(), posixFlags(mode) | O_NONBLOCK, (mode & flagPrivate) ? 0600 : 0664);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    check(false, erFileOpen, name.c_str(), errno);
    return false;
  }
  if (const int refused = refusedKind(fd, writesFile(mode)); refused != 0) {
    vIo().close(fd);
    check(false, erFileOpen, name.c_str(), refused);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  descriptor = fd;
  return true;
}

bool vFileStream::openAppend(const char* fileName) {
  return open(fileName, modeUpdate) && seek(0, 2) >= 0;
}

bool vFileStream::reopenTruncated() {
  vString own(name);
  return openFull(own, modeWrite);
}

bool vFileStream::close() {
  vStream::close();
  bool ok = true;
  if (descriptor >= 0) {
    if (vIo().close(descriptor) != 0 && errno != EINTR) {
      check(false, erFileClose, name.c_str(), errno);
      ok = false;
    }
    descriptor = -1;
  }
  return ok;
}

bool vFileStream::closeAndRemove() {
  close();
  if (name.isEmpty()) return false;
  return vIo().unlink(name.c_str()) == 0;
}

bool vFileStream::rename(const char* newName) {
  vString target = fullPath(newName);
  vString old(name);
  const uint32_t reopenMode = openMode & ~flagTruncate;
  close();
  if (target == old) return openFull(old, reopenMode);
  if (!moveFile(old.c_str(), target.c_str())) {
    openFull(old, reopenMode);
    return false;
  }
  return openFull(target, reopenMode);
}

bool vFileStream::flushToDisk() {
  flush(-1);
  if (descriptor < 0) return !isError();
  int rc;
  do {
    rc = vIo().sync(descriptor, false);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) check(false, erFileWrite, name.c_str(), errno);
  return !isError();
}

vDateTime vFileStream::getFileTime() {
  vDateTime t;
  t.setZero();
  struct stat st;
  if (descriptor >= 0 && ::fstat(descriptor, &st) == 0 && !t.fromTime(st.st_mtime)) t.setZero();
  return t;
}

bool vFileStream::setFileTime(const vDateTime& when) {
  flush(-1);
  if (descriptor < 0) return false;
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = when.toTime();
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return ::futimens(descriptor, times) == 0;
}

bool vFileStream::readAt(void* dst, uint32_t n, int64_t at) {
  uint8_t* p = static_cast<uint8_t*>(dst);
  uint32_t got = 0;
  while (got < n) {
    const ssize_t r = vIo().pread(descriptor, p + got, n - got, int64_t(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return check(false, erFileRead, name.c_str(), r < 0 ? errno : 0);
    got += uint32_t(r);
  }
  return true;
}

bool vFileStream::writeAt(const void* src, uint32_t n, int64_t at) {
  const uint8_t* p = static_cast<const uint8_t*>(src);
  uint32_t done = 0;
  while (done < n) {
    const ssize_t w = vIo().pwrite(descriptor, p + done, n - done, int64_t(at + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return check(false, erFileWrite, name.c_str(), w < 0 ? errno : 0);
    done += uint32_t(w);
  }
  return true;
}

int32_t vFileStream::rawSeek(int32_t offset, int whence) {
  off_t r = ::lseek(descriptor, off_t(offset), whence);
  if (r < 0 || r > INT32_MAX) {
    check(false, erSeek, nullptr, offset);
    return -1;
  }
  // A file read to its end can be moved back and read again.
  if (isEndOfFile()) clearError();
  return int32_t(r);
}

int vFileStream::fillBuffer() {
  ssize_t r;
  do {
    r = vIo().read(descriptor, buffer, capacity);
  } while (r < 0 && errno == EINTR);
  index = 0;
  if (r < 0) {
    fill = 0;
    check(false, erFileRead, name.c_str(), errno);
    return 0;
  }
  fill = uint32_t(r);
  if (r == 0) check(false, erEndOfFile, name.c_str(), 0);
  return int(r);
}

bool vFileStream::flush(int32_t) {
  if (!dirty) {
    // Bytes read ahead are never written back. The device is brought to the
    // stream's position and the read-ahead dropped, so that a write that
    // follows lands where the stream stands.
    if ((fill > 0 || (mode & modeSeekPending)) && descriptor >= 0) {
      const int32_t here = position;
      index = fill = 0;
      mode &= ~modeSeekPending;
      rawSeek(here, 0);
    }
    return !isError();
  }
  // The buffer's first byte belongs at (position - index). The device stands
  // there unless the position was moved inside the buffer or the buffer holds
  // bytes read ahead.
  if ((mode & modeSeekPending) || fill > 0) rawSeek(position - int32_t(index), 0);
  mode &= ~modeSeekPending;
  dirty = 0;
  uint32_t done = 0;
  while (done < index) {
    ssize_t w = vIo().write(descriptor, buffer + done, index - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      check(false, erFileWrite, name.c_str(), w < 0 ? errno : 0);
      break;
    }
    done += uint32_t(w);
  }
  index = fill = 0;
  return !isError();
}

// ---------------------------------------------------------------- vTempFileStream

vTempFileStream::vTempFileStream(const char* folder, uint32_t cap) : vFileStream(-1, cap) {
  tempName.setUnixStyle(true);
  create(folder);
}

vTempFileStream::~vTempFileStream() {
  if (!tempName.isEmpty() && name == tempName)
    closeAndRemove();
  else
    close();
}

bool vTempFileStream::create(const char* folder) {
  if (!tempName.isEmpty() && name == tempName) closeAndRemove();
  close();
  tempName.clear();
  std::string templ = tempFolder(folder);
  if (templ.back() != '/') templ += '/';
  templ += "vlawXXXXXX";
  // mkstemp picks the name and creates the file in one step (O_EXCL, 0600),
  // so no two callers can get the same file.
  int fd = ::mkstemp(templ.data());
  if (fd < 0) return false;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  vString full = fullPath(templ.c_str());
  name.assign(full);
  tempName.assign(full);
  openMode = modeWrite;
  descriptor = fd;
  return true;
}

bool vTempFileStream::commit(const char* target, bool mayDefer) {
  return commitAs(target, mayDefer, true);
}

bool vTempFileStream::commitAndClose(const char* target, bool mayDefer) {
  return commitAs(target, mayDefer, false);
}

bool vTempFileStream::commitAs(const char* target, bool mayDefer, bool reopen) {
  vDeferredSyncs* deferred = mayDefer ? vDeferredSyncs::current() : nullptr;
  if (!isOpen()) return false;
  if (deferred != nullptr ? !flush(-1) : !flushToDisk()) return false;
  if (reopen) {
    if (!rename(target)) return false;
  } else if (!closeAndMove(target)) {
    return false;
  }
  if (deferred != nullptr) {
    deferred->add(name);
    return true;
  }
  // The folder entry of the new name is made durable too; a folder that
  // cannot be synced leaves the rename unsure, and the caller must hear it.
  if (!vSyncFolderOf(name.c_str())) return check(false, erFileWrite, name.c_str(), errno);
  return true;
}

bool vTempFileStream::moveAndClose(const char* target) {
  if (!isOpen() || !flush(-1)) return false;
  return closeAndMove(target);
}

bool vTempFileStream::closeAndMove(const char* target) {
  // Closed first: a failed move leaves the temporary file under its own
  // name, which the destructor deletes.
  const vString full = fullPath(target);
  close();
  if (!moveFile(name.c_str(), full.c_str())) return false;
  name.assign(full);
  return true;
}

// ---------------------------------------------------------------- vDeferredSyncs

namespace {
thread_local vDeferredSyncs* threadSyncs = nullptr;
} // namespace

vDeferredSyncs::~vDeferredSyncs() {
  detach();
}

void vDeferredSyncs::attach() {
  if (attached) return;
  previous = threadSyncs;
  threadSyncs = this;
  attached = true;
}

void vDeferredSyncs::detach() {
  if (!attached) return;
  if (threadSyncs == this) threadSyncs = previous;
  previous = nullptr;
  attached = false;
}

vDeferredSyncs* vDeferredSyncs::current() {
  return threadSyncs;
}

void vDeferredSyncs::add(const vString& file) {
  std::string path(file.c_str());
  if (noted.insert(path).second) files.push_back(std::move(path));
}

bool vDeferredSyncs::sync() {
  bool ok = true;
  // The writes of a group of files are all started before the first wait,
  // so that the waits share the disk's work instead of queueing one file
  // behind the other; a group stays well below the process's descriptors.
  constexpr size_t kGroup = 128;
  std::vector<int> open;
  open.reserve(kGroup);
  for (size_t first = 0; first < files.size(); first += kGroup) {
    const size_t last = std::min(files.size(), first + kGroup);
    for (size_t i = first; i < last; ++i) {
      const int fd = vIo().open(files[i].c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
      if (fd < 0) {
        ok = ok && errno == ENOENT;
        continue;
      }
      open.push_back(fd);
    }
    for (bool synced : vSyncEach(open, true)) ok = synced && ok;
    for (int fd : open) vIo().close(fd);
    open.clear();
  }
  std::unordered_set<std::string> folders;
  for (const std::string& file : files) {
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    if (folders.insert(folder).second) ok = vSyncFolder(folder.c_str()) && ok;
  }
  files.clear();
  noted.clear();
  return ok;
}

// ---------------------------------------------------------------- helpers

bool vStrContainsAnyOf(const char* text, const char* set) {
  if (!text || !set) return false;
  return std::strpbrk(text, set) != nullptr;
}

bool vIsValidDrive(const char* path) {
  if (!path || !*path) return false;
  vString full = fullPath(path);
  if (vStrContainsAnyOf(full.c_str(), ";,=+<>|[]")) return false;
  for (const char* p = full.c_str(); *p; ++p)
    if ((unsigned char)*p >= 1 && (unsigned char)*p <= 31) return false;
  // The top folder of the path plays the part of the drive.
  std::string top(full.c_str());
  size_t slash = top.find('/', 1);
  if (slash != std::string::npos) top.resize(slash);
  struct stat st;
  const std::string host = vHostPath(top.c_str());
  return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(host.c_str(), X_OK) == 0;
}
