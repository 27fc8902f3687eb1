// A fault-injecting I/O layer over the foundation's door to the disk
// (foundation/vfileio.h). It passes every call to the system, but can fail
// the n-th call of a kind with the error a failing, full or read-only disk
// gives (EIO, ENOSPC, EROFS), and it remembers what every write since a
// file's last sync overwrote, so that a "power failure" can put each file
// back to what its last successful sync left on the disk. A sync that fails
// keeps nothing: after a failed sync a write counts as lost.
//
// Files are told apart by device and inode, so that every descriptor of one
// file shares its unsynced writes. Shared by the engine's fault tests and
// crash trials and by the fault walks of the storage tests; a walk can
// count only the calls on the files it watches (watchOnly).
#pragma once

#include "foundation/vfileio.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace faultio {

enum Kind { kOpen, kRead, kWrite, kSync, kTruncate, kLock, kRename, kKinds };

class FaultIo : public vFileIo {
 public:
  // Fails the n-th call of a kind (counted from 1 after this call; 0 none)
  // with error. Every later call of the kind fails too when sticky.
  void failAt(Kind kind, int n, bool sticky = false, int error = EIO) {
    failKind_ = kind;
    failAt_ = n;
    sticky_ = sticky;
    error_ = error;
    counts_[kind] = 0;
  }
  // At the n-th call of a kind the power fails: unsynced writes are undone
  // and the process ends at once with exit code `code`.
  void crashAt(Kind kind, int n, int code) {
    crashKind_ = kind;
    crashAt_ = n;
    crashCode_ = code;
    counts_[kind] = 0;
  }
  // Counts (and fails) only calls on files (and folders) whose full name
  // the predicate accepts; null: every call. Files the layer did not open
  // (temporary files made by mkstemp) are named "".
  void watchOnly(std::function<bool(const std::string&)> watched) { watched_ = std::move(watched); }
  int count(Kind kind) const { return counts_[kind]; }
  // Keeps the kind and the file's name of every call counted, in order.
  void traceCalls(bool on) { tracing_ = on; }
  const std::vector<std::pair<Kind, std::string>>& trace() const { return trace_; }
  bool failed() const { return failures_ > 0; }
  // The name of the file of the first failed call ("" when unknown).
  const std::string& failedPath() const { return failedPath_; }

  // Puts every file back to its contents at its last successful sync. A
  // file no longer under its name (deleted, or another renamed over it) is
  // passed over: its writes are lost with it, and the file now under that
  // name has its own.
  void losePower() {
    for (auto& [id, file] : files_) {
      if (file.undo.empty()) continue;
      const int fd = ::open(file.path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st;
      if (::fstat(fd, &st) != 0 || Id{st.st_dev, st.st_ino} != id) {
        ::close(fd);
        continue;
      }
      for (auto it = file.undo.rbegin(); it != file.undo.rend(); ++it) {
        if (!it->old.empty() && ::pwrite(fd, it->old.data(), it->old.size(), it->at) < 0) break;
        if (::ftruncate(fd, it->size) != 0) break;
      }
      ::close(fd);
      file.undo.clear();
    }
  }

  int open(const char* path, int flags, int mode) override {
    if (hit(kOpen, path)) return fail(path);
    const int fd = vFileIo::open(path, flags, mode);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
      paths_[fd] = path;
      if (S_ISREG(st.st_mode)) {
        const Id id{st.st_dev, st.st_ino};
        byFd_[fd] = id;
        files_[id].path = path;
      }
    }
    return fd;
  }
  int close(int fd) override {
    byFd_.erase(fd);
    paths_.erase(fd);
    return vFileIo::close(fd);
  }
  ssize_t read(int fd, void* buf, size_t n) override {
    if (hit(kRead, pathOf(fd))) return fail(pathOf(fd));
    return vFileIo::read(fd, buf, n);
  }
  ssize_t pread(int fd, void* buf, size_t n, int64_t at) override {
    if (hit(kRead, pathOf(fd))) return fail(pathOf(fd));
    return vFileIo::pread(fd, buf, n, at);
  }
  ssize_t write(int fd, const void* buf, size_t n) override {
    if (hit(kWrite, pathOf(fd))) return fail(pathOf(fd));
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0) remember(fd, at, n);
    return vFileIo::write(fd, buf, n);
  }
  ssize_t pwrite(int fd, const void* buf, size_t n, int64_t at) override {
    if (hit(kWrite, pathOf(fd))) return fail(pathOf(fd));
    remember(fd, at, n);
    return vFileIo::pwrite(fd, buf, n, at);
  }
  int sync(int fd, bool dataOnly) override {
    if (hit(kSync, pathOf(fd))) return fail(pathOf(fd));
    auto it = byFd_.find(fd);
    if (it != byFd_.end()) files_[it->second].undo.clear();
    return vFileIo::sync(fd, dataOnly);
  }
  int truncate(int fd, int64_t size) override {
    if (hit(kTruncate, pathOf(fd))) return fail(pathOf(fd));
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > size) remember(fd, size, size_t(st.st_size - size));
    return vFileIo::truncate(fd, size);
  }
  int rename(const char* from, const char* to) override {
    if (hit(kRename, to)) return fail(to);
    const Id moved = idOf(from), replaced = idOf(to);
    const int rc = vFileIo::rename(from, to);
    if (rc == 0) renamed(moved, replaced, to);
    return rc;
  }
  int renameAt(int fromDir, const char* from, int toDir, const char* to, unsigned flags) override {
    if (hit(kRename, to)) return fail(to);
    const bool plain = fromDir == AT_FDCWD && toDir == AT_FDCWD;
    const Id moved = plain ? idOf(from) : Id{}, replaced = plain ? idOf(to) : Id{};
    const int rc = vFileIo::renameAt(fromDir, from, toDir, to, flags);
    if (rc == 0 && plain) renamed(moved, replaced, to);
    return rc;
  }
  int unlink(const char* path) override {
    const Id gone = idOf(path);
    const int rc = vFileIo::unlink(path);
    if (rc == 0) files_.erase(gone);
    return rc;
  }
  int lock(int fd, short type, int64_t start, int64_t len) override {
    if (type != F_UNLCK && hit(kLock, pathOf(fd))) return fail(pathOf(fd));
    return vFileIo::lock(fd, type, start, len);
  }

 private:
  using Id = std::pair<dev_t, ino_t>;
  struct Undo {
    int64_t at;
    std::vector<uint8_t> old; // the bytes overwritten (short at the end of the file)
    int64_t size;             // the file's size before the write
  };
  struct File {
    std::string path;
    std::vector<Undo> undo;
  };

  // The file under a name (none: {0, 0}).
  static Id idOf(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 ? Id{st.st_dev, st.st_ino} : Id{};
  }
  // After a rename: the file replaced is gone with its unsynced writes, the
  // one moved is found under its new name.
  void renamed(const Id& moved, const Id& replaced, const char* to) {
    if (replaced != moved) files_.erase(replaced);
    auto it = files_.find(moved);
    if (it != files_.end()) it->second.path = to;
  }

  // The name an fd was opened by through this layer; "" for one it did not
  // open (a temporary file made by mkstemp).
  const char* pathOf(int fd) const {
    auto it = paths_.find(fd);
    return it == paths_.end() ? "" : it->second.c_str();
  }
  bool watched(const char* path) const { return !watched_ || watched_(path ? path : ""); }
  bool hit(Kind kind, const char* path) {
    if (!watched(path)) return false;
    const int n = ++counts_[kind];
    if (tracing_) trace_.emplace_back(kind, path ? path : "");
    if (kind == crashKind_ && n == crashAt_) {
      losePower();
      _exit(crashCode_);
    }
    return kind == failKind_ && failAt_ > 0 && (n == failAt_ || (sticky_ && n > failAt_));
  }
  int fail(const char* path) {
    if (failures_++ == 0) failedPath_ = path ? path : "";
    errno = error_;
    return -1;
  }
  void remember(int fd, int64_t at, size_t n) {
    auto it = byFd_.find(fd);
    struct stat st;
    if (it == byFd_.end() || ::fstat(fd, &st) != 0) return;
    Undo u{at, {}, int64_t(st.st_size)};
    if (at < st.st_size) {
      u.old.resize(size_t(std::min<int64_t>(int64_t(n), st.st_size - at)));
      const ssize_t got = ::pread(fd, u.old.data(), u.old.size(), at);
      u.old.resize(got > 0 ? size_t(got) : 0);
    }
    files_[it->second].undo.push_back(std::move(u));
  }

  std::map<Id, File> files_;
  std::map<int, Id> byFd_;
  std::map<int, std::string> paths_;
  std::function<bool(const std::string&)> watched_;
  std::string failedPath_;
  int counts_[kKinds] = {};
  Kind failKind_ = kKinds, crashKind_ = kKinds;
  int failAt_ = 0, crashAt_ = 0, crashCode_ = 0, failures_ = 0, error_ = EIO;
  bool sticky_ = false;
  bool tracing_ = false;
  std::vector<std::pair<Kind, std::string>> trace_;
};

// The name of a kind of call, as a walk names its points.
inline const char* kindName(Kind kind) {
  static const char* const names[] = {"open",     "read", "write", "sync",
                                      "truncate", "lock", "rename"};
  return kind < kKinds ? names[kind] : "?";
}

} // namespace faultio
