#include "storage/vslockregistry.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vlogger.h"
#include "foundation/vprogramdir.h"
#include "storage/vsstoragesession.h"

namespace {

constexpr int32_t kCaptureSize = 100;
uintptr_t captureTable[kCaptureSize];
// How long a taker of the base lock watches it before sleeping.
constexpr uint32_t kBaseLockSpinUs = 200;

int32_t captureInto(uintptr_t* out, int32_t skip);

std::atomic<uint32_t> baseLockWait{15000};
std::atomic<vsStorageSession*> baseLockHolder{nullptr};
std::atomic<int32_t> baseLockWaiters{0};
// How many takes of the base lock the calling thread has not yet given back.
thread_local int32_t baseLockDepth = 0;
// The session whose first take the calling thread has not yet given back.
thread_local vsStorageSession* lockSession = nullptr;
// The session of the innermost vsSessionScope of the calling thread.
thread_local vsStorageSession* scopeSession = nullptr;

std::mutex dumpFileMutex;
std::string dumpFileOverride;

// The state of a registered thread for the dump. A thread of this process is
// listed under /proc/self/task while it runs; POSIX threads carry no exit code
// that another thread could ask for later, so an ended thread reads as ended
// with code 0.
std::string threadState(uint32_t threadId) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%u", threadId);
  struct stat st;
  if (::stat("/proc/self/task", &st) != 0) return "Unrecognized";
  if (::stat(path, &st) == 0) return "Active";
  return "Finished whith code 0";
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

const std::string kRule59Equals = ">" + std::string(59, '=') + "\r\n";
const std::string kRule59Dashes = ">" + std::string(59, '-') + "\r\n";

} // namespace

// ---------------------------------------------------------------- entries

vsLockEntry::vsLockEntry(uint32_t threadId, const char* operation)
    : vRawArray<uintptr_t>(10, 10),
      threadId(threadId),
      lockTime(time(nullptr)),
      operation(operation ? operation : "") {}

// ---------------------------------------------------------------- registry

vsLockRegistry::vsLockRegistry() : vSortedArray(10, 10) {
  setAllowDuplicates(true);
}

vsLockRegistry::~vsLockRegistry() = default;

vsLockRegistry& vsLockRegistry::instance() {
  static vsLockRegistry registry;
  return registry;
}

int vsLockRegistry::compare(const void* a, const void* b) {
  const uint32_t x = *static_cast<const uint32_t*>(a);
  const uint32_t y = *static_cast<const uint32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

const void* vsLockRegistry::getKey(vStatus* item) {
  return &static_cast<vsLockEntry*>(item)->threadId;
}

int32_t vsLockRegistry::countFor(uint32_t threadId) {
  if (!lock.enterShared(vInfinite)) return 0;
  int32_t index = 0, n = 0;
  if (search(&threadId, index)) {
    while (index + n < getCount() && entry(index + n)->threadId == threadId) ++n;
  }
  lock.leaveShared();
  return n;
}

__attribute__((noinline)) void vsLockRegistry::add(const char* operation) {
  // Frames: 0 captureInto, 1 this function; the entry starts with the
  // return address into add's caller.
  uintptr_t frames[kCaptureSize];
  const int32_t n = captureInto(frames, 2);
  addCaptured(operation, frames, n);
}

void vsLockRegistry::addCaptured(const char* operation, const uintptr_t* frames, int32_t count) {
  if (!lock.lockExclusive(vInfinite)) return;
  const uint32_t me = vGetCurrentThreadId();
  auto* item = new vsLockEntry(me, operation);
  int32_t index = 0;
  const bool existed = search(&me, index);
  vSortedArray::add(item); // before any entries with the same id
  for (int32_t i = 0; i < count; ++i) item->add(frames[i]);
  lock.unlockExclusive();
  if (existed) dump("Double blocking");
}

void vsLockRegistry::remove() {
  if (!lock.lockExclusive(vInfinite)) return;
  const uint32_t me = vGetCurrentThreadId();
  int32_t index = 0;
  if (search(&me, index)) {
    removeAndDeleteAt(index); // the first of equal ids is the newest
    lock.unlockExclusive();
    return;
  }
  lock.unlockExclusive();
  add("");
  dump("Release without blocking");
}

void vsLockRegistry::setDumpFile(const char* path) {
  std::lock_guard<std::mutex> guard(dumpFileMutex);
  dumpFileOverride = path ? path : "";
}

vString vsLockRegistry::getDumpFile() {
  {
    std::lock_guard<std::mutex> guard(dumpFileMutex);
    if (!dumpFileOverride.empty()) return vString(dumpFileOverride.c_str());
  }
  return vString(vProgramSideFile("stk").c_str());
}

void vsLockRegistry::dump(const char* heading) {
  if (!lock.enterShared(vInfinite)) return;
  const vString name = getDumpFile();
  int fd = name.isEmpty()
               ? -1
               : ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_SYNC | O_CLOEXEC, 0600);
  // No sharing: a dump that another thread or process is writing is skipped.
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    lock.leaveShared();
    return;
  }

  std::string text = kRule59Equals;
  const time_t now = time(nullptr);
  struct tm local;
  char stamp[64] = "\n";
  if (localtime_r(&now, &local)) asctime_r(&local, stamp);
  text += ">";
  text += heading ? heading : "";
  text += " | ";
  text += stamp;

  for (int32_t i = 0; i < getCount(); ++i) {
    vsLockEntry* e = entry(i);
    char line[512];
    vDateTime at;
    at.fromTime(e->lockTime);
    std::snprintf(line, sizeof line, "> Thread: %08X Block Time: %s %s ", e->threadId,
                  at.formatDate().c_str(), at.formatTime().c_str());
    text += kRule59Dashes;
    text += line;
    text += e->operation.c_str();
    text += " ";
    text += threadState(e->threadId);
    text += "\r\n";
    text += kRule59Dashes;
    for (int32_t k = 0; k < e->getCount(); ++k) {
      const uintptr_t address = e->at(k);
      Dl_info info;
      if (!dladdr(reinterpret_cast<void*>(address), &info) || !info.dli_fname) continue;
      const char* file = std::strrchr(info.dli_fname, '/');
      file = file ? file + 1 : info.dli_fname;
      std::snprintf(line, sizeof line, "%s\t0x%08lX\t0x%08lX\r\n", file,
                    static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info.dli_fbase)),
                    static_cast<unsigned long>(address));
      text += line;
    }
  }
  writeAll(fd, text);
  ::close(fd);
  lock.leaveShared();
}

// ---------------------------------------------------------------- capture

namespace {

__attribute__((noinline)) int32_t captureInto(uintptr_t* out, int32_t skip) {
  if (skip < 0) skip = 0;
  void* frames[kCaptureSize + 8];
  const int32_t want = kCaptureSize + skip < int32_t(sizeof frames / sizeof frames[0])
                           ? kCaptureSize + skip
                           : int32_t(sizeof frames / sizeof frames[0]);
  const int32_t got = backtrace(frames, want);
  int32_t n = 0;
  // Frame 0 is this function's own.
  for (int32_t i = skip; i < got && n < kCaptureSize; ++i)
    out[n++] = reinterpret_cast<uintptr_t>(frames[i]);
  return n;
}

} // namespace

__attribute__((noinline)) int32_t captureCallStack(int32_t skip) {
  std::memset(captureTable, 0, sizeof captureTable);
  // One frame more: this function's own.
  return captureInto(captureTable, skip + 1);
}

const uintptr_t* capturedCallStack() {
  return captureTable;
}

// ---------------------------------------------------------------- the locks

vRWLock& vsBaseLock() {
  // Every request takes it for a short spell: a taker that finds it held
  // watches it for a while before it sleeps (see vRWLock::setSpinWait).
  static vRWLock* lock = [] {
    auto* l = new vRWLock;
    l->setSpinWait(kBaseLockSpinUs);
    return l;
  }();
  return *lock;
}

vRWLock& vsModuleReopenLock() {
  static vRWLock lock;
  return lock;
}

vsStorageSession* vsGetBaseLockHolder() {
  return baseLockHolder.load();
}

void vsClearBaseLockHolder(vsStorageSession* onlyIf) {
  if (!onlyIf) {
    baseLockHolder.store(nullptr);
    return;
  }
  baseLockHolder.compare_exchange_strong(onlyIf, nullptr);
}

uint32_t vsBaseLockWait() {
  return baseLockWait.load();
}
void vsSetBaseLockWait(uint32_t ms) {
  baseLockWait.store(ms);
}
int32_t vsBaseLockWaiters() {
  return baseLockWaiters.load();
}

__attribute__((noinline)) int32_t vsStorageSession::lockBaseRead(const char* operation) {
  // Every request takes the lock: its entry keeps only the return address
  // into the function that asked for it (lockBase is inline: its caller),
  // which costs nothing to read; walking the whole stack at each take cost
  // more than many a request's own work.
  const uintptr_t frames[1] = {reinterpret_cast<uintptr_t>(__builtin_return_address(0))};
  const int32_t n = 1;
  baseLockWaiters.fetch_add(1);
  const bool taken = vsBaseLock().lockExclusive(vsBaseLockWait());
  baseLockWaiters.fetch_sub(1);
  // The registry's lock is never held while waiting for the base lock.
  vsLockRegistry::instance().addCaptured(operation, frames, n);
  if (!taken) {
    vsLockRegistry::instance().dump("lockBaseRead error");
    vLog(vToCp1251("Ошибка lockBaseRead").c_str(), 7);
    vsLockRegistry::instance().remove();
    return 0;
  }
  if (baseLockDepth++ == 0) lockSession = this;
  // The holder names the session that holds the lock, so that an engine error
  // reaches the request that caused it and never a session still waiting.
  baseLockHolder.store(this);
  return 1;
}

void vsStorageSession::unlockBaseRead() {
  if (baseLockDepth > 0 && --baseLockDepth == 0) {
    baseLockHolder.store(nullptr);
    lockSession = nullptr;
  }
  vsBaseLock().unlockExclusive();
  vsLockRegistry::instance().remove();
}

vsSessionScope::vsSessionScope(vsStorageSession* session) : previous(scopeSession) {
  scopeSession = session;
}

vsSessionScope::~vsSessionScope() {
  scopeSession = previous;
}

vsStorageSession* vsThreadSession() {
  return scopeSession ? scopeSession : lockSession;
}
