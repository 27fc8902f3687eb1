#include "foundation/vthread.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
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
};

namespace {

thread_local vThread::Control* tCurrent = nullptr;

struct StartBlock {
  vThreadRoutine routine;
  void* data;
  std::shared_ptr<vThread::Control> ctl;
};

void* vThreadProc(void* arg) {
  StartBlock* block = static_cast<StartBlock*>(arg);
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
  return nullptr;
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
  const int rc = pthread_create(&ctl->handle, nullptr, vThreadProc, block);
  if (rc != 0) delete block;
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
    int rc = done ? pthread_join(ctl->handle, nullptr) : pthread_detach(ctl->handle);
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
