/*
 * Implements shared and exclusive locks between programs as files in a common folder, with one
 * subfolder per lock name: a shared holder has its own temp-named .lck file, an exclusive holder
 * has admin.lck. The manager lists the locks held through it, and guard protects that list while
 * locks are taken, released or refreshed. A background thread touches the held files every period
 * and sweeps away .lck files left untouched for more than two periods, which frees the locks of a
 * program that ended without releasing them.
 */
#include "foundation/vdirlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "foundation/vdatetime.h"
#include "foundation/vdirenum.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"

namespace {

std::atomic<vDirLockManager*> gDefault{nullptr};

bool fileExists(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0;
}

// The lock's folder name: a bare name, never a path.
vString safeLockName(const char* name) {
  // Replacing dots as well as separators makes a plain folder name of any text: ".." becomes "__",
  // "a/b.c" becomes "a_b_c". Names that differ only in these characters therefore share one lock.
  vString out(name ? name : "");
  out.setUnixStyle(true);
  char* p = out.getBuffer();
  for (int32_t i = 0; p && i < out.getLength(); ++i)
    if (p[i] == '\\' || p[i] == '/' || p[i] == ':' || p[i] == '.') p[i] = '_';
  if (out.isEmpty()) out.assign("_");
  return out;
}

} // namespace

// --- vDirLock ---

vDirLock::vDirLock(const char* lockName, vDirLockManager* mgr)
    : name(safeLockName(lockName)), manager(mgr ? mgr : vDirLockManager::getDefault()) {
  file.setUnixStyle(true);
}

vDirLock::~vDirLock() {
  // A lock destroyed while held would stay in its manager's list.
  while (manager && references > 0) manager->unlock(this);
}

bool vDirLock::lockShared(uint32_t ms, vProgressSink* sink) {
  return manager ? manager->lockShared(this, ms, sink) : true;
}

bool vDirLock::lockExclusive(uint32_t ms, vProgressSink* sink) {
  return manager ? manager->lockExclusive(this, ms, sink) : true;
}

void vDirLock::unlock() {
  if (manager) manager->unlock(this);
}

bool vDirLock::releaseFile() {
  if (references > 0) --references;
  if (references == 0 && !file.isEmpty()) {
    ::unlink(file.c_str());
    file.clear();
  }
  return references == 0;
}

void vDirLock::touch() {
  if (file.isEmpty()) return;
  if (::utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0) {
    // createFile assigns its argument to file, so it gets a copy rather than a pointer into file's
    // own buffer. This path makes the file again when a sweep has removed it or its first creation
    // failed.
    vString path(file);
    createFile(path.c_str());
  }
}

bool vDirLock::createFile(const char* path) {
  file.assign(path);
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0664);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int vDirLock::createFileExclusive(const char* path) {
  // file is set before the open and stays set on failure; touch relies on that to create the file
  // later, and a caller that backs off must clear it.
  file.assign(path);
  int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

// --- vDirLockManager ---

vDirLockManager::vDirLockManager(const char* lockFolder, uint32_t ms)
    : folder(lockFolder ? lockFolder : "") {
  folder.setUnixStyle(true);
  vCreateFolder(folder.c_str());
  folder.addTrailingSeparator();
  // Whole seconds, at least 2: 4500 ms gives 4, 1000 ms gives 2.
  period = ms / 1000;
  if (period < 2) period = 2;
  gDefault = this;
  sweep();
  thread.setWakeHook([](void* ev) { static_cast<vEvent*>(ev)->set(); }, &wake);
  thread.start(refreshRoutine, this);
}

vDirLockManager::~vDirLockManager() {
  stop = 1;
  // Wait for the refresh thread: it uses this object, so it must not outlive it.
  thread.stop(true);
  guard.lockExclusive(vInfinite);
  for (int32_t i = 0; i < getCount(); ++i) static_cast<vDirLock*>(getItem(i))->manager = nullptr;
  removeRange(0, getCount() - 1);
  guard.unlockExclusive();
  vDirLockManager* self = this;
  gDefault.compare_exchange_strong(self, nullptr);
}

vDirLockManager* vDirLockManager::getDefault() {
  return gDefault.load();
}

int vDirLockManager::compare(const void* a, const void* b) {
  auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

void vDirLockManager::refreshRoutine(void* data) {
  auto* self = static_cast<vDirLockManager*>(data);
  while (!self->stop) {
    // Own files are touched before the sweep, so that a thread that was held up does not delete
    // its own program's locks as stale.
    self->refreshAll();
    self->sweep();
    if (self->stop) break;
    self->wake.wait(self->periodMs());
  }
}

vString vDirLockManager::lockFolder(const vDirLock* lock) {
  vString dir(folder);
  dir.append(lock->name);
  vCreateFolder(dir.c_str());
  dir.addTrailingSeparator();
  return dir;
}

bool vDirLockManager::anyFile(const char* mask) {
  vDirEnum e(mask, vDirEnum::kindFiles);
  return e.next();
}

bool vDirLockManager::otherHolder(const vString& dir, const vString& own) {
  vDirEnum e((vString(dir) + "*.lck").c_str(), vDirEnum::kindFiles);
  while (e.next())
    if (e.getPath() != own) return true;
  return false;
}

bool vDirLockManager::keepWaiting(vDirLock* lock, vProgressSink* sink, int32_t what) {
  return sink == nullptr || sink->notify(lock, PROGRESS_LIST_TEXT, what, 0, 1) != 0;
}

// Tries at intervals of half a period: with periodMs 10000 and ms 12000 there are two attempts
// with one sleep of 5000 ms between them, and a shorter ms still gives one attempt. When add
// returns false, the call just adds a reference and makes no file.
bool vDirLockManager::lockShared(vDirLock* lock, uint32_t ms, vProgressSink* sink) {
  const uint32_t half = periodMs() / 2;
  if (ms < half) ms = half;
  uint32_t attempts = ms / half;
  if (attempts == 0) attempts = 1;
  const vString dir = lockFolder(lock);
  const vString admin = vString(dir) + "admin.lck";

  for (uint32_t i = 0; i < attempts; ++i) {
    if (!fileExists(admin.c_str())) {
      bool taken = true;
      guard.lockExclusive(vInfinite);
      lock->addReference();
      if (add(lock)) {
        int err = EEXIST;
        for (int tries = 0; tries < 8 && err == EEXIST; ++tries)
          err = lock->createFileExclusive(vMakeTempName(dir.c_str(), "lck").c_str());
        // Created: look again, an exclusive holder may have come meanwhile. Not
        // created: the lock stays registered and the next refresh makes the file.
        if (err == 0 && fileExists(admin.c_str())) {
          ::unlink(lock->file.c_str());
          lock->file.clear();
          --lock->references;
          int32_t at = find(lock);
          if (at >= 0) removeAt(at);
          taken = false;
        }
      }
      guard.unlockExclusive();
      if (taken) return true;
    }
    if (!keepWaiting(lock, sink, 65000)) return false;
    if (i + 1 < attempts) vSleep(half);
  }
  return false;
}

bool vDirLockManager::lockExclusive(vDirLock* lock, uint32_t ms, vProgressSink* sink) {
  const uint32_t half = periodMs() / 2;
  if (ms < half) ms = half;
  uint32_t attempts = ms / half;
  if (attempts == 0) attempts = 1;
  const vString dir = lockFolder(lock);
  const vString admin = vString(dir) + "admin.lck";
  const vString all = vString(dir) + "*.lck";

  // The lock's own shared file would stop the anyFile test below, so a hold with one reference is
  // given up first. It is not restored when the exclusive attempt fails.
  if (lock->references > 0) unlock(lock);

  for (uint32_t i = 0; i < attempts; ++i) {
    if (!anyFile(all.c_str())) {
      bool taken = false, contended = false;
      guard.lockExclusive(vInfinite);
      lock->addReference();
      if (add(lock)) {
        int err = lock->createFileExclusive(admin.c_str());
        if (err == 0 && otherHolder(dir, lock->file)) {
          ::unlink(lock->file.c_str()); // a shared holder came meanwhile
          contended = true;
        } else if (err == EEXIST) {
          contended = true; // another exclusive holder was first
        } else {
          taken = err == 0; // other failures: registered, the refresh makes the file
        }
        if (contended) {
          // createFileExclusive has stored the admin.lck path even when that file belongs to
          // another holder. Left in place, it would make a later unlock delete the other's file,
          // since releaseFile removes whatever file names once no reference is left.
          lock->file.clear();
          --lock->references;
          int32_t at = find(lock);
          if (at >= 0) removeAt(at);
        }
      }
      guard.unlockExclusive();
      if (taken) return true;
      if (!contended) return false;
    }
    if (!keepWaiting(lock, sink, 65001)) return false;
    if (i + 1 < attempts) vSleep(half);
  }
  return false;
}

void vDirLockManager::unlock(vDirLock* lock) {
  guard.lockExclusive(vInfinite);
  if (lock->releaseFile()) {
    int32_t at = find(lock);
    if (at >= 0) removeAt(at);
  }
  guard.unlockExclusive();
}

void vDirLockManager::refreshAll() {
  // The shared side is enough because the list itself is not changed, and it keeps unlock from
  // removing a lock and its file while touch might be making that file again.
  guard.enterShared(vInfinite);
  for (int32_t i = 0; i < getCount(); ++i) static_cast<vDirLock*>(getItem(i))->touch();
  guard.leaveShared();
}

void vDirLockManager::sweep() {
  // The file server's clock: the modification time of a file made just now.
  const vString probe = vString(folder) + "time.chk";
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0664);
  if (fd < 0) return;
  struct stat st;
  bool haveTime = ::fstat(fd, &st) == 0;
  ::close(fd);
  ::unlink(probe.c_str());
  if (!haveTime) return;
  const time_t now = st.st_mtime;

  // Times are compared as UTC seconds: local times would jump at a change of
  // daylight saving time and make live locks look stale.
  std::vector<std::string> stale;
  {
    vDirTreeEnum e((vString(folder) + "*.lck").c_str(), vDirEnum::kindFiles);
    while (e.next()) {
      struct stat fs;
      if (::lstat(e.getPath().c_str(), &fs) != 0) continue;
      const time_t t = fs.st_mtime;
      // With period 30 a file 60 seconds old stays and one of 61 goes, which leaves room for a
      // missed refresh. A time later than now counts as fresh.
      if (t <= now && now - t > static_cast<time_t>(2 * period))
        stale.emplace_back(e.getPath().c_str());
    }
  }
  for (const std::string& f : stale) ::unlink(f.c_str());
}
