// A fault-injecting I/O layer for the record database engine's tests. It
// passes every call to the system, but can fail the n-th call of a kind with
// EIO, and it remembers what every write since a file's last sync overwrote,
// so that a "power failure" can put each file back to what its last
// successful sync left on the disk. A sync that fails keeps nothing: after a
// failed sync a write counts as lost.
//
// Files are told apart by device and inode, so that every descriptor of one
// file shares its unsynced writes. Shared by the fault tests and the crash
// trials.
#pragma once

#include "recorddb/dbio.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace faultio {

enum Kind { kOpen, kRead, kWrite, kSync, kTruncate, kLock, kKinds };

class FaultIo : public DbIo {
 public:
  // Fails the n-th call of a kind (counted from 1 after this call; 0 none).
  // Every later call of the kind fails too when sticky.
  void failAt(Kind kind, int n, bool sticky = false) {
    failKind_ = kind;
    failAt_ = n;
    sticky_ = sticky;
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
  int count(Kind kind) const { return counts_[kind]; }
  bool failed() const { return failures_ > 0; }

  // Puts every file back to its contents at its last successful sync.
  void losePower() {
    for (auto& [id, file] : files_) {
      if (file.undo.empty()) continue;
      const int fd = ::open(file.path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) continue;
      for (auto it = file.undo.rbegin(); it != file.undo.rend(); ++it) {
        if (!it->old.empty() && ::pwrite(fd, it->old.data(), it->old.size(), it->at) < 0) break;
        if (::ftruncate(fd, it->size) != 0) break;
      }
      ::close(fd);
      file.undo.clear();
    }
  }

  int open(const char* path, int flags, int mode) override {
    if (hit(kOpen)) return fail();
    const int fd = DbIo::open(path, flags, mode);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const Id id{st.st_dev, st.st_ino};
      byFd_[fd] = id;
      files_[id].path = path;
    }
    return fd;
  }
  int close(int fd) override {
    byFd_.erase(fd);
    return DbIo::close(fd);
  }
  ssize_t pread(int fd, void* buf, size_t n, int64_t at) override {
    if (hit(kRead)) return fail();
    return DbIo::pread(fd, buf, n, at);
  }
  ssize_t pwrite(int fd, const void* buf, size_t n, int64_t at) override {
    if (hit(kWrite)) return fail();
    remember(fd, at, n);
    return DbIo::pwrite(fd, buf, n, at);
  }
  int sync(int fd, bool dataOnly) override {
    if (hit(kSync)) return fail();
    auto it = byFd_.find(fd);
    if (it != byFd_.end()) files_[it->second].undo.clear();
    return DbIo::sync(fd, dataOnly);
  }
  int truncate(int fd, int64_t size) override {
    if (hit(kTruncate)) return fail();
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > size) remember(fd, size, size_t(st.st_size - size));
    return DbIo::truncate(fd, size);
  }
  int lock(int fd, short type, int64_t start, int64_t len) override {
    if (type != F_UNLCK && hit(kLock)) return fail();
    return DbIo::lock(fd, type, start, len);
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

  bool hit(Kind kind) {
    const int n = ++counts_[kind];
    if (kind == crashKind_ && n == crashAt_) {
      losePower();
      _exit(crashCode_);
    }
    return kind == failKind_ && failAt_ > 0 && (n == failAt_ || (sticky_ && n > failAt_));
  }
  int fail() {
    ++failures_;
    errno = EIO;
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
  int counts_[kKinds] = {};
  Kind failKind_ = kKinds, crashKind_ = kKinds;
  int failAt_ = 0, crashAt_ = 0, crashCode_ = 0, failures_ = 0;
  bool sticky_ = false;
};

} // namespace faultio
