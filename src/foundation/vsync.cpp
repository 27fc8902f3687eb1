#include "foundation/vsync.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>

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

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

// Sleeps while the word holds `expected`, at most until the deadline (none
// for vInfinite); returns when woken, on a spurious wake-up, when the word
// differs, or at the deadline.
void sleepOn(std::atomic<uint32_t>& word, uint32_t expected, bool forever,
             Clock::time_point deadline) {
  timespec rel{};
  if (!forever) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    rel.tv_sec = time_t(ns / 1000000000);
    rel.tv_nsec = long(ns % 1000000000);
  }
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected,
            forever ? nullptr : &rel, nullptr, 0);
}

void wakeOn(std::atomic<uint32_t>& word, int count) {
  word.fetch_add(1);
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}

} // namespace

bool vRWLock::tryShared(uint32_t self) {
  uint32_t s = state_.load(std::memory_order_relaxed);
  for (;;) {
    // The exclusive holder's own shares come in beside its take.
    if ((s & kExclusive) && owner_.load(std::memory_order_relaxed) != self) return false;
    if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                     std::memory_order_relaxed))
      return true;
  }
}

bool vRWLock::tryExclusive(uint32_t self) {
  uint32_t free = 0;
  if (!state_.compare_exchange_strong(free, kExclusive, std::memory_order_acquire,
                                      std::memory_order_relaxed))
    return false;
  owner_.store(self, std::memory_order_relaxed);
  depth_ = 1;
  return true;
}

bool vRWLock::enterShared(uint32_t ms) {
  const uint32_t self = vGetCurrentThreadId();
  if (tryShared(self)) return true;
  const bool forever = ms == vInfinite;
  const Clock::time_point deadline =
      forever ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // Counted as waiting before the word is read again: a release that
    // comes after this read sees the count and moves the counter on, so
    // that the sleep below returns at once.
    sharedWaiting_.fetch_add(1);
    const uint32_t seen = sharedWake_.load();
    const bool taken = tryShared(self);
    if (!taken && (forever || Clock::now() < deadline))
      sleepOn(sharedWake_, seen, forever, deadline);
    sharedWaiting_.fetch_sub(1);
    if (taken || tryShared(self)) return true;
    if (!forever && Clock::now() >= deadline) return false;
  }
}

void vRWLock::leaveShared() {
  uint32_t s = state_.load(std::memory_order_relaxed);
  do {
    if ((s & kReaders) == 0) return; // no reader inside
  } while (!state_.compare_exchange_weak(s, s - 1, std::memory_order_release,
                                         std::memory_order_relaxed));
  if (s - 1 == 0) wakeWaiters(0, false);
}

bool vRWLock::spinFor(uint32_t self, uint32_t ms) {
  // Never longer than the caller would wait.
  const uint64_t us =
      std::min<uint64_t>(spinUs_.load(std::memory_order_relaxed), uint64_t(ms) * 1000);
  if (us == 0 || spinning_.exchange(true, std::memory_order_acquire)) return false;
  const Clock::time_point until = Clock::now() + std::chrono::microseconds(us);
  bool taken = false;
  for (;;) {
    if (state_.load(std::memory_order_relaxed) == 0 && tryExclusive(self)) {
      taken = true;
      break;
    }
    if (Clock::now() >= until) break;
    ::sched_yield();
  }
  spinning_.store(false, std::memory_order_release);
  return taken;
}

bool vRWLock::lockExclusive(uint32_t ms) {
  const uint32_t self = vGetCurrentThreadId();
  if (owner_.load(std::memory_order_relaxed) == self) { // re-take by the holder
    ++depth_;
    return true;
  }
  if (tryExclusive(self)) return true;
  const bool forever = ms == vInfinite;
  const Clock::time_point deadline =
      forever ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
  // A waiter woken by a release that finds the lock taken again watches it
  // (when no other taker does) or sleeps on; every release wakes the next.
  // One whose time runs out takes the lock when it is free at that moment,
  // so that no release's wake-up is lost.
  for (;;) {
    uint32_t left = ms;
    if (!forever) {
      const auto now = Clock::now();
      left = now >= deadline
                 ? 0
                 : uint32_t(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
    }
    if (left != 0 && spinFor(self, left)) return true;
    exclusiveWaiting_.fetch_add(1);
    const uint32_t seen = exclusiveWake_.load();
    const bool taken = tryExclusive(self);
    if (!taken && (forever || Clock::now() < deadline))
      sleepOn(exclusiveWake_, seen, forever, deadline);
    exclusiveWaiting_.fetch_sub(1);
    if (taken || tryExclusive(self)) return true;
    if (!forever && Clock::now() >= deadline) return false;
  }
}

void vRWLock::unlockExclusive() {
  const uint32_t self = vGetCurrentThreadId();
  if (owner_.load(std::memory_order_relaxed) != self || depth_ == 0) return;
  if (--depth_ != 0) return;
  owner_.store(0, std::memory_order_relaxed);
  const uint32_t s = state_.fetch_and(~kExclusive) & ~kExclusive;
  wakeWaiters(s, true);
}

void vRWLock::wakeWaiters(uint32_t state, bool shared) {
  // The counts are read after the word changed: a waiter counted later
  // reads the word again before it sleeps.
  if (shared && sharedWaiting_.load() > 0) wakeOn(sharedWake_, INT32_MAX);
  // Also while a taker watches the lock: the one woken watches it next.
  if (state == 0 && exclusiveWaiting_.load() > 0) wakeOn(exclusiveWake_, 1);
}

int32_t vRWLock::readerCount() const {
  return int32_t(state_.load() & kReaders);
}

uint32_t vRWLock::exclusiveOwner() const {
  return owner_.load();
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
