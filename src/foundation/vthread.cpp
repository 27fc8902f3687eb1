#include "foundation/vthread.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/vcrash.h"

// State shared by the vThread object and its running thread; the thread keeps
// it alive after a stop let it run on detached.
struct vThread::Control {
  std::mutex m;
  std::condition_variable cv;
  bool tidKnown = false;
  bool done = false;
  uint32_t tid = 0;
  std::atomic<bool> stop{false};
  pthread_t handle{};
  // Run by a kept thread (vThread::keepSpareThreads): the thread outlives
  // the routine, so it is neither joined nor detached.
  bool kept = false;
};

namespace {

thread_local vThread::Control* tCurrent = nullptr;

struct StartBlock {
  vThreadRoutine routine;
  void* data;
  std::shared_ptr<vThread::Control> ctl;
};

// Runs the block's routine on the calling thread and marks its end.
void runBlock(StartBlock* block) {
  vThreadRoutine routine = block->routine;
  void* data = block->data;
  std::shared_ptr<vThread::Control> ctl = std::move(block->ctl);
  delete block;

  tCurrent = ctl.get();
  {
    std::lock_guard<std::mutex> lk(ctl->m);
    ctl->tid = vGetCurrentThreadId();
    ctl->tidKnown = true;
  }
  ctl->cv.notify_all();

  vInstallCrashHandler(nullptr);
  try {
    routine(data);
  } catch (...) {
    std::terminate(); // an escaping exception ends the process
  }

  tCurrent = nullptr;
  {
    std::lock_guard<std::mutex> lk(ctl->m);
    ctl->done = true;
  }
  ctl->cv.notify_all();
}

void* vThreadProc(void* arg) {
  runBlock(static_cast<StartBlock*>(arg));
  return nullptr;
}

// ---------------------------------------------------------------- kept threads
//
// Making a thread is slow where the system maps memory slowly (a virtual
// machine whose page tables the host keeps: a fraction of a millisecond to
// over one per thread, under the process's memory lock, so one at a time).
// A server that starts a thread for each connection then makes a crowd of
// clients arriving together wait in turn. Kept threads wait for the next
// routine instead of ending, and a filler thread makes spare ones ahead.

// One kept thread waiting for a routine.
struct Waiting {
  std::condition_variable cv;
  StartBlock* work = nullptr;
  bool end = false;
};

struct Keeper {
  std::mutex m;
  std::condition_variable fill;  // wakes the filler
  std::vector<Waiting*> waiting; // the one that waited least is taken first
  uint32_t spare = 0;
  uint32_t idleMs = 60000;
  uint32_t making = 0; // made by the filler, not yet waiting
  bool fillerRuns = false;
  void (*prepare)() = nullptr; // run by each thread made ahead
};

Keeper& keeper() {
  static Keeper* k = new Keeper; // used by detached threads until the process ends
  return *k;
}

int startDetached(void* (*main)(void*), void* arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t handle;
  const int rc = pthread_create(&handle, &attr, main, arg);
  pthread_attr_destroy(&attr);
  return rc;
}

// A kept thread: runs the routine it was made for (none when made ahead),
// then waits for the next. One beyond the spares that waited idleMs ends,
// and all end when no spares are kept any more.
void* keptMain(void* arg) {
  auto* block = static_cast<StartBlock*>(arg);
  bool madeAhead = block == nullptr;
  Waiting self;
  Keeper& k = keeper();
  if (madeAhead) {
    void (*prepare)() = nullptr;
    {
      std::lock_guard<std::mutex> lk(k.m);
      prepare = k.prepare;
    }
    if (prepare) prepare();
  }
  for (;;) {
    if (block) runBlock(block);
    std::unique_lock<std::mutex> lk(k.m);
    if (madeAhead) {
      --k.making;
      madeAhead = false;
    }
    if (k.spare == 0) break;
    self.work = nullptr;
    k.waiting.push_back(&self);
    for (;;) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(k.idleMs);
      const bool woken = self.cv.wait_until(lk, until, [&] { return self.work || self.end; });
      if (woken || k.waiting.size() > k.spare) break;
    }
    block = self.work;
    if (block == nullptr) {
      // Ended: the giver took it off the list, or it takes itself off.
      auto it = std::find(k.waiting.begin(), k.waiting.end(), &self);
      if (it != k.waiting.end()) k.waiting.erase(it);
      k.fill.notify_one();
      break;
    }
  }
  return nullptr;
}

void* fillerMain(void*) {
  Keeper& k = keeper();
  std::unique_lock<std::mutex> lk(k.m);
  while (k.spare > 0) {
    if (k.waiting.size() + k.making >= k.spare) {
      k.fill.wait(lk);
      continue;
    }
    ++k.making;
    lk.unlock();
    const int rc = startDetached(keptMain, nullptr);
    lk.lock();
    if (rc != 0) {
      // No thread to be had now: tried again later.
      --k.making;
      k.fill.wait_for(lk, std::chrono::milliseconds(100));
    }
  }
  k.fillerRuns = false;
  return nullptr;
}

// A child process made by fork has none of the parent's other threads: it
// keeps no threads and makes none ahead (until it asks itself).
void lockKeeper() {
  keeper().m.lock();
}
void unlockKeeper() {
  keeper().m.unlock();
}
void forgetKept() {
  Keeper& k = keeper();
  k.waiting.clear();
  k.spare = 0;
  k.making = 0;
  k.fillerRuns = false;
  k.m.unlock();
}

// Hands the block to a kept thread when threads are kept: a waiting one, or
// a new one; -1 when threads are not kept.
int startKept(StartBlock* block) {
  Keeper& k = keeper();
  {
    std::lock_guard<std::mutex> lk(k.m);
    if (k.spare == 0) return -1;
    block->ctl->kept = true;
    k.fill.notify_one();
    if (!k.waiting.empty()) {
      Waiting* w = k.waiting.back();
      k.waiting.pop_back();
      w->work = block;
      w->cv.notify_one();
      return 0;
    }
  }
  return startDetached(keptMain, block);
}

} // namespace

bool vThreadStopRequested() {
  return tCurrent != nullptr && tCurrent->stop.load();
}

vThread::vThread() = default;

vThread::~vThread() {
  stop(false);
}

namespace {

// Creates the thread that runs routine(data) under ctl; pthread_create's
// result.
int createThread(const std::shared_ptr<vThread::Control>& ctl, vThreadRoutine routine, void* data) {
  auto* block = new StartBlock{routine, data, ctl};
  int rc = startKept(block);
  if (rc < 0) rc = pthread_create(&ctl->handle, nullptr, vThreadProc, block);
  if (rc != 0) {
    ctl->kept = false;
    delete block;
  }
  return rc;
}

} // namespace

uint32_t vThread::start(vThreadRoutine routine, void* data) {
  std::shared_ptr<Control> ctl;
  if (!launch(routine, data, &ctl)) return 0;
  // Waited for on the thread's own state: its routine may already have let
  // the thread go (a routine that stops its own thread forgets it).
  std::unique_lock<std::mutex> lk(ctl->m);
  ctl->cv.wait(lk, [&] { return ctl->tidKnown; });
  id_.store(ctl->tid);
  return ctl->tid;
}

bool vThread::launch(vThreadRoutine routine, void* data) {
  return launch(routine, data, nullptr);
}

bool vThread::launch(vThreadRoutine routine, void* data, std::shared_ptr<Control>* state) {
  if (ctl_) closeHandle();
  // The thread is recorded before it exists, so that its routine finds it
  // recorded whenever it runs.
  auto ctl = std::make_shared<Control>();
  ctl_ = ctl;
  id_ = 0;
  running_ = 1;
  exitCode_ = vThreadStillActive;
  if (const int rc = createThread(ctl, routine, data)) {
    ctl_.reset();
    setError(erThreadStart, "Start", rc);
    running_ = 0;
    exitCode_ = 0;
    return false;
  }
  if (state) *state = std::move(ctl);
  return true;
}

uint32_t vThread::getId() const {
  if (const uint32_t id = id_.load(); id != 0 || !ctl_) return id;
  std::unique_lock<std::mutex> lk(ctl_->m);
  ctl_->cv.wait(lk, [&] { return ctl_->tidKnown; });
  id_.store(ctl_->tid);
  return ctl_->tid;
}

bool vThread::waitEnd(uint32_t ms) {
  std::unique_lock<std::mutex> lk(ctl_->m);
  if (ms == vInfinite) {
    ctl_->cv.wait(lk, [&] { return ctl_->done; });
    return true;
  }
  return ctl_->cv.wait_for(lk, std::chrono::milliseconds(ms), [&] { return ctl_->done; });
}

bool vThread::isRunning() {
  if (running_ == 1 && ctl_) {
    bool done;
    {
      std::lock_guard<std::mutex> lk(ctl_->m);
      done = ctl_->done;
    }
    if (done) closeHandle();
  }
  return running_ == 1;
}

bool vThread::stop(bool wait) {
  if (running_ == 0) return false;
  bool killed = false;
  if (ctl_ && getId() == vGetCurrentThreadId()) {
    requestStop(); // the routine stops its own thread: it cannot wait for itself
    closeHandle();
    return false;
  }
  if (ctl_) {
    requestStop();
    if (!waitEnd(wait ? vInfinite : graceMs)) killed = true;
  }
  closeHandle();
  if (killed) exitCode_ = vThreadKilledCode;
  return killed;
}

void vThread::closeHandle() {
  std::shared_ptr<Control> ctl = std::move(ctl_);
  ctl_.reset();
  if (ctl) {
    bool done;
    {
      std::lock_guard<std::mutex> lk(ctl->m);
      done = ctl->done;
    }
    // A kept thread goes on waiting for the next routine: its routine's end
    // is all there is to wait for.
    const int rc = ctl->kept ? 0
                   : done    ? pthread_join(ctl->handle, nullptr)
                             : pthread_detach(ctl->handle);
    if (rc != 0) setError(erThreadStart, "End", rc);
    if (done) exitCode_ = 0;
  }
  running_ = 0;
}

void vThread::setWakeHook(void (*hook)(void*), void* arg) {
  hook_ = hook;
  hookArg_ = arg;
}

void vThread::requestStop() {
  if (ctl_) ctl_->stop = true;
  if (hook_) hook_(hookArg_);
}

bool vThread::isStopRequested() const {
  return ctl_ && ctl_->stop.load();
}

void vThread::keepSpareThreads(uint32_t spare, uint32_t idleMs, void (*prepare)()) {
  static std::once_flag forks;
  std::call_once(forks, [] { pthread_atfork(lockKeeper, unlockKeeper, forgetKept); });
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lk(k.m);
  k.spare = spare;
  k.idleMs = std::max<uint32_t>(idleMs, 1);
  k.prepare = prepare;
  if (spare == 0) {
    // Every waiting thread ends.
    for (Waiting* w : k.waiting) {
      w->end = true;
      w->cv.notify_one();
    }
    k.waiting.clear();
  } else if (!k.fillerRuns && startDetached(fillerMain, nullptr) == 0) {
    k.fillerRuns = true;
  }
  k.fill.notify_all();
}

uint32_t vThread::waitingThreads() {
  Keeper& k = keeper();
  std::lock_guard<std::mutex> lk(k.m);
  return uint32_t(k.waiting.size());
}

void vRunOnThreads(size_t n, const std::function<void(size_t)>& work) {
  std::vector<std::thread> helpers;
  size_t started = 1;
  for (; started < n; ++started) {
    try {
      helpers.emplace_back(work, started);
    } catch (const std::system_error&) {
      break; // the calling thread does the rest
    }
  }
  work(0);
  for (size_t t = started; t < n; ++t) work(t);
  for (std::thread& helper : helpers) helper.join();
}
