#include "foundation/vlogger.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unistd.h>

#include "foundation/vprogramdir.h"
#include "foundation/vstring.h"
#include "foundation/vsystem.h"

namespace {

// The global logger. Users hold the guard shared while they write through it;
// making or ending a global logger takes it exclusively, so a logger is never
// left while another thread still writes through the global pointer.
std::shared_mutex globalGuard;
vLogger* globalLogger = nullptr;
// How deep the calling thread is inside vLog/vLogStatus: a nested call (a
// status set while logging) already holds the guard.
thread_local int insideGlobal = 0;

template <class F>
void withGlobal(F f) {
  if (insideGlobal > 0) {
    if (globalLogger != nullptr) f(globalLogger);
    return;
  }
  std::shared_lock<std::shared_mutex> hold(globalGuard);
  if (globalLogger == nullptr) return;
  ++insideGlobal;
  f(globalLogger);
  --insideGlobal;
}

void statusHook(const vStatus& status, int level) {
  vLogStatus(status, level);
}

void installStatusHook() {
  static std::once_flag once;
  std::call_once(once, [] { vSetStatusLogHook(statusHook); });
}

int compareCodes(const void* a, const void* b) {
  uint32_t x = *static_cast<const uint32_t*>(a);
  uint32_t y = *static_cast<const uint32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

} // namespace

vLogger::vLogger() : vFileStream(-1, 0x10000) {
  installStatusHook();
  becomeGlobal(false);
}

vLogger::vLogger(int32_t newLevel, const char* folder) : vFileStream(-1, 0x10000) {
  installStatusHook();
  std::string name;
  if (folder != nullptr && folder[0] != 0) {
    std::string dir = folder;
    if (dir[0] != '/') dir = vProgramFolder(vProgramFolderKind::State) + dir;
    vCreateFolder(dir.c_str());
    if (dir.back() != '/') dir += '/';
    name = dir + vProgramName() + ".log";
  } else {
    name = vProgramSideFile("log");
  }
  // The log is the user's own.
  if (!name.empty() && open(name.c_str(), modeUpdate | flagPrivate)) seek(0, 2);
  becomeGlobal(true);
  char text[64];
  std::snprintf(text, sizeof text, "Program started with PID %ld", long(::getpid()));
  write(text, 0);
  setLevel(newLevel);
  exclude(erEndOfFile);
}

vLogger::~vLogger() {
  bool wasGlobal = false;
  {
    std::unique_lock<std::shared_mutex> hold(globalGuard);
    if (globalLogger == this) {
      globalLogger = nullptr;
      wasGlobal = true;
    }
  }
  if (wasGlobal) {
    write("Program finished.", 0);
    std::string pid = vProgramSideFile("pid");
    if (!pid.empty()) ::unlink(pid.c_str());
  }
  stopSyncing();
  sync();
  close();
}

void vLogger::noteUnsynced() {
  bool start = false;
  {
    std::lock_guard<std::mutex> hold(syncMutex);
    if (syncPending || syncEnding) return;
    syncPending = true;
    start = !syncerStarted;
    syncerStarted = true;
    syncWake.notify_one();
  }
  // Outside the guard: a thread that cannot start logs that, which comes
  // back here (and the line waits for the last sync).
  if (start) syncer.start(&vLogger::syncLoop, this);
}

// The sync thread: after a line is written it waits out the interval (lines
// written meanwhile ride along), then syncs; it ends with the logger.
void vLogger::syncLoop(void* self) {
  auto* log = static_cast<vLogger*>(self);
  std::unique_lock<std::mutex> hold(log->syncMutex);
  while (!log->syncEnding) {
    log->syncWake.wait(hold, [log] { return log->syncPending || log->syncEnding; });
    if (log->syncEnding) break;
    log->syncWake.wait_for(hold, std::chrono::milliseconds(vLogSyncIntervalMs),
                           [log] { return log->syncEnding; });
    log->syncPending = false;
    hold.unlock();
    log->sync();
    hold.lock();
  }
}

void vLogger::sync() {
  if (!lock.lockExclusive(5000)) return;
  const uint32_t self = vGetCurrentThreadId();
  writingThread.store(self);
  if (getHandle() >= 0) flushToDisk();
  // A failed sync must not silence the log: the next line tries again.
  if (isError()) clearError();
  writingThread.store(0);
  lock.unlockExclusive();
}

void vLogger::stopSyncing() {
  bool started;
  {
    std::lock_guard<std::mutex> hold(syncMutex);
    syncEnding = true;
    started = syncerStarted;
    syncWake.notify_all();
  }
  if (started) syncer.stop(true);
}

void vLogger::becomeGlobal(bool replace) {
  std::unique_lock<std::shared_mutex> hold(globalGuard);
  if (replace || globalLogger == nullptr) globalLogger = this;
}

vLogger* vLogger::global() {
  std::shared_lock<std::shared_mutex> hold(globalGuard);
  return globalLogger;
}

void vLogger::write(const char* text, int32_t messageLevel) {
  const uint32_t self = vGetCurrentThreadId();
  // A write set off from inside a write on this thread (a failure that sets
  // an error on a status object) would only loop.
  if (writingThread.load() == self) return;
  if (messageLevel > level || text == nullptr || text[0] == 0) return;
  if (getHandle() < 0) return; // never opened

  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%d.%m.%y %H:%M:%S ", &local);

  if (!lock.lockExclusive(5000)) return;
  bool failed = false;
  try {
    writingThread.store(self);
    appendText(stamp);
    appendText(text);
    appendText("\r\n");
    flush(-1);
    // A failed write must not silence the log for good: the next message
    // tries again.
    if (isError()) clearError();
  } catch (...) {
    failed = true;
  }
  writingThread.store(0);
  lock.unlockExclusive();
  if (!failed) noteUnsynced();
  if (failed) vLog("Exception at vLogger::write. Continue...", 5);
}

void vLogger::appendText(const char* text) {
  size_t n = std::strlen(text);
  if (n > 0) writeBlock(text, uint32_t(n));
}

void vLogger::setLevel(int32_t newLevel) {
  if (newLevel == level) return;
  char text[64];
  std::snprintf(text, sizeof text, "Log level changed to %ld.", long(newLevel));
  write(text, 0);
  level = newLevel;
}

void vLogger::exclude(uint32_t code) {
  if (isExcluded(code)) return;
  excluded.add(code);
  excluded.sort(compareCodes);
}

bool vLogger::isExcluded(uint32_t code) const {
  return excluded.bsearch(&code, compareCodes) != nullptr;
}

void vLogger::logStatus(const vStatus& status, int32_t messageLevel) {
  if (isExcluded(status.getCode())) return;
  if (messageLevel > level) return;
  vStatus copy(status);
  vString text;
  copy.getErrorText(text, false);
  if (text.isEmpty()) text.format("%lu", (unsigned long)vStatusMessageId(status.getCode()));
  write(text.c_str(), messageLevel);
}

void vLog(const char* text, int32_t level) {
  withGlobal([&](vLogger* logger) { logger->write(text, level); });
}

void vLogFormat(int32_t level, const char* format, ...) {
  vString text;
  va_list args;
  va_start(args, format);
  text.vformat(format, args);
  va_end(args);
  vLog(text.c_str(), level);
}

void vLogStatus(const vStatus& status, int32_t level) {
  withGlobal([&](vLogger* logger) { logger->logStatus(status, level); });
}
