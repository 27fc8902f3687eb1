#include "foundation/vsync.h"

#include <sched.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Waits on cv until ready() holds or ms run out; returns ready().
template <typename Ready>
bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lk, uint32_t ms,
             Ready ready) {
  if (ms == vInfinite) {
    cv.wait(lk, ready);
    return true;
  }
  return cv.wait_until(lk, Clock::now() + std::chrono::milliseconds(ms), ready);
}

} // namespace

namespace {

// The calling thread's id, asked of the kernel once per thread. A forked
// child's only thread is the one that forked, with an id of its own: the
// fork handler forgets that thread's copy.
thread_local uint32_t t_threadId = 0;

void forgetThreadId() {
  t_threadId = 0;
}

const int g_forkHandler = ::pthread_atfork(nullptr, nullptr, forgetThreadId);

} // namespace

uint32_t vGetCurrentThreadId() {
  (void)g_forkHandler;
  if (t_threadId == 0) t_threadId = static_cast<uint32_t>(::gettid());
  return t_threadId;
}

void vYield() {
  ::sched_yield();
}

namespace {

thread_local uint32_t t_walkCalls = 0;
thread_local uint32_t t_walkYields = 0;
thread_local Clock::time_point t_lastWalkYield{};

} // namespace

void vYieldIfDue() {
  if (++t_walkCalls % vYieldCheckCalls != 0) return;
  const Clock::time_point now = Clock::now();
  if (now - t_lastWalkYield < std::chrono::milliseconds(vYieldBudgetMs)) return;
  ::sched_yield();
  ++t_walkYields;
  t_lastWalkYield = Clock::now();
}

uint32_t vYieldIfDueCount() {
  return t_walkYields;
}

// --- vRWLock ---

bool vRWLock::enterShared(uint32_t ms) {
  const uint32_t self = vGetCurrentThreadId();
  std::unique_lock<std::mutex> lk(m_);
  ++sharedWaiting_;
  const bool taken = waitFor(sharedCv_, lk, ms, [&] { return owner_ == 0 || owner_ == self; });
  --sharedWaiting_;
  if (!taken) return false;
  ++readers_;
  held_.store(true, std::memory_order_relaxed);
  return true;
}

void vRWLock::leaveShared() {
  std::lock_guard<std::mutex> lk(m_);
  if (readers_ <= 0) return;
  if (--readers_ == 0) wakeWaiters();
}

bool vRWLock::spinFor(std::unique_lock<std::mutex>& lk, uint32_t self, uint32_t ms) {
  // Never longer than the caller would wait.
  const uint64_t us =
      std::min<uint64_t>(spinUs_.load(std::memory_order_relaxed), uint64_t(ms) * 1000);
  if (us == 0 || spinning_) return false;
  spinning_ = true;
  lk.unlock();
  const Clock::time_point until = Clock::now() + std::chrono::microseconds(us);
  bool taken = false;
  for (;;) {
    if (!held_.load(std::memory_order_relaxed)) {
      lk.lock();
      if (owner_ == 0 && readers_ == 0) {
        owner_ = self;
        depth_ = 1;
        held_.store(true, std::memory_order_relaxed);
        taken = true;
        break;
      }
      lk.unlock();
    }
    if (Clock::now() >= until) {
      lk.lock();
      break;
    }
    ::sched_yield();
  }
  spinning_ = false;
  return taken;
}

bool vRWLock::lockExclusive(uint32_t ms) {
  const uint32_t self = vGetCurrentThreadId();
  std::unique_lock<std::mutex> lk(m_);
  if (owner_ == self) { // re-take by the holder: no other reader can be inside
    ++depth_;
    return true;
  }
  // A waiter woken by a release that finds the lock taken again watches it
  // (when no other taker does) or waits on; every release wakes the next.
  // One that times out takes the lock when it is free at that moment, so
  // that no release's wake-up is lost.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (owner_ == 0 && readers_ == 0) {
      owner_ = self;
      depth_ = 1;
      held_.store(true, std::memory_order_relaxed);
      return true;
    }
    uint32_t left = ms;
    if (ms != vInfinite) {
      const auto now = Clock::now();
      if (now >= deadline) return false;
      left = uint32_t(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
    }
    if (spinFor(lk, self, left)) return true;
    if (owner_ == 0 && readers_ == 0) continue;
    ++exclusiveWaiting_;
    if (ms == vInfinite)
      exclusiveCv_.wait(lk);
    else
      exclusiveCv_.wait_until(lk, deadline);
    --exclusiveWaiting_;
  }
}

void vRWLock::unlockExclusive() {
  std::lock_guard<std::mutex> lk(m_);
  if (owner_ != vGetCurrentThreadId() || depth_ == 0) return;
  if (--depth_ == 0) {
    owner_ = 0;
    wakeWaiters();
  }
}

void vRWLock::wakeWaiters() {
  if (owner_ != 0) return;
  if (readers_ == 0) held_.store(false, std::memory_order_relaxed);
  if (sharedWaiting_ > 0) sharedCv_.notify_all();
  // Also while a taker watches the lock: the one woken watches it next.
  if (readers_ == 0 && exclusiveWaiting_ > 0) exclusiveCv_.notify_one();
}

int32_t vRWLock::readerCount() const {
  std::lock_guard<std::mutex> lk(m_);
  return readers_;
}

uint32_t vRWLock::exclusiveOwner() const {
  std::lock_guard<std::mutex> lk(m_);
  return owner_;
}

// --- vSemaphore ---

vSemaphore::vSemaphore(int32_t count)
    : count_(count < 0 ? 0 : count), max_(count < 0 ? 0 : count) {}

bool vSemaphore::wait(uint32_t ms) {
  std::unique_lock<std::mutex> lk(m_);
  if (!waitFor(cv_, lk, ms, [&] { return count_ > 0; })) return false;
  --count_;
  return true;
}

void vSemaphore::release() {
  std::lock_guard<std::mutex> lk(m_);
  if (count_ >= max_) return;
  ++count_;
  cv_.notify_one();
}

// --- vEvent ---

void vEvent::set() {
  std::lock_guard<std::mutex> lk(m_);
  signalled_ = true;
  cv_.notify_one();
}

bool vEvent::wait(uint32_t ms) {
  std::unique_lock<std::mutex> lk(m_);
  if (!waitFor(cv_, lk, ms, [&] { return signalled_; })) return false;
  signalled_ = false;
  return true;
}
