#include "foundation/vsync.h"

#include <sched.h>
#include <pthread.h>
#include <unistd.h>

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
  return true;
}

void vRWLock::leaveShared() {
  std::lock_guard<std::mutex> lk(m_);
  if (readers_ <= 0) return;
  if (--readers_ == 0) wakeWaiters();
}

bool vRWLock::lockExclusive(uint32_t ms) {
  const uint32_t self = vGetCurrentThreadId();
  std::unique_lock<std::mutex> lk(m_);
  if (owner_ == self) { // re-take by the holder: no other reader can be inside
    ++depth_;
    return true;
  }
  // A waiter woken by a release that finds the lock taken again waits on;
  // the next release wakes the next one. One that times out takes the lock
  // when it is free at that moment, so that no release's wake-up is lost.
  ++exclusiveWaiting_;
  const bool taken = waitFor(exclusiveCv_, lk, ms, [&] { return owner_ == 0 && readers_ == 0; });
  --exclusiveWaiting_;
  if (!taken) return false;
  owner_ = self;
  depth_ = 1;
  return true;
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
  if (sharedWaiting_ > 0) sharedCv_.notify_all();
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
