// Synchronisation wrappers of the library: the readers-writer lock, the
// counting semaphore, the auto-reset event and the critical section.
//
// Every wait takes milliseconds; vInfinite (0xFFFFFFFF, also written -1) waits
// without limit. The lock that guards the base lock registry, the file
// streams' shared state, the logger and the document archives is vRWLock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A time-out that never runs out.
constexpr uint32_t vInfinite = 0xFFFFFFFFu;

// The calling thread's id (the kernel's thread id; the same number that
// vThread::start returns for the thread it started).
uint32_t vGetCurrentThreadId();

// Gives up the rest of the calling thread's time slice.
void vYield();

// The yield of long read-only walks (one call before each engine call): lets
// other threads run without paying a system call per step. The time slice is
// given up only when the calling thread has not given it up here for
// vYieldBudgetMs; the clock is read once every vYieldCheckCalls calls. A walk
// of thousands of steps thus yields about once per budget, and a short one
// (fewer steps than the check interval) not at all.
constexpr int32_t vYieldBudgetMs = 2;
constexpr uint32_t vYieldCheckCalls = 64;
void vYieldIfDue();
// The number of times vYieldIfDue gave up the time slice on the calling
// thread (for tests).
uint32_t vYieldIfDueCount();

// Readers-writer lock: any number of shared holders, or one exclusive holder.
//
// The exclusive holder owns the lock the way a thread owns a mutex: it may take
// it exclusively again (every take needs its own unlockExclusive) and may enter
// and leave shared while it holds it. A thread that holds the lock only shared
// and asks for it exclusively waits for its own share to end, that is until the
// time-out. A timed-out wait changes nothing, so it leaves no phantom reader.
// Releases by a thread that does not hold the lock are ignored.
class vRWLock {
 public:
  vRWLock() = default;
  ~vRWLock() = default;
  vRWLock(const vRWLock&) = delete;
  vRWLock& operator=(const vRWLock&) = delete;

  // Waits up to ms while another thread holds the lock exclusively; false on
  // time-out.
  bool enterShared(uint32_t ms);
  void leaveShared();

  // Waits up to ms until no other thread holds it exclusively and no reader is
  // inside; the holder's own re-take succeeds at once. False on time-out.
  bool lockExclusive(uint32_t ms);
  void unlockExclusive();

  // For dumps and tests: the number of shared holders and the exclusive owner
  // (0 when none).
  int32_t readerCount() const;
  uint32_t exclusiveOwner() const;

  // For a lock taken for short spells by many threads in turn: one exclusive
  // taker at a time that finds it held keeps watching it for up to `us`
  // microseconds (yielding the processor meanwhile; never longer than it
  // would wait at all) before it sleeps, and
  // takes it as soon as it is given back. A sleeping taker, woken by the
  // release, comes too late when a taker on a processor took the lock
  // before it: while the woken one is being scheduled the lock stays
  // unused. 0 (the default): takers sleep at once.
  void setSpinWait(uint32_t us) { spinUs_.store(us, std::memory_order_relaxed); }

 private:
  // The lock is one word: the exclusive bit and the number of shared
  // holders (the owner's own shares included). A take that finds it free
  // is one atomic exchange, a release that nobody waits for another; only
  // waiters sleep, in the kernel, on a counter of their kind that each
  // release that may let them in moves on. A release wakes every shared
  // waiter but only one exclusive waiter: a hundred threads waiting for a
  // lock that only one can have were all woken by each release, to fight
  // over it and sleep again.
  static constexpr uint32_t kExclusive = 0x80000000u;
  static constexpr uint32_t kReaders = 0x7FFFFFFFu;
  std::atomic<uint32_t> state_{0};
  std::atomic<uint32_t> owner_{0}; // thread id of the exclusive holder, 0 when none
  uint32_t depth_ = 0;             // the owner's exclusive takes not yet undone (its own)
  std::atomic<uint32_t> sharedWake_{0};
  std::atomic<uint32_t> exclusiveWake_{0};
  std::atomic<int32_t> sharedWaiting_{0};
  std::atomic<int32_t> exclusiveWaiting_{0};
  std::atomic<uint32_t> spinUs_{0};
  std::atomic<bool> spinning_{false}; // a taker is watching the lock
  bool tryShared(uint32_t self);
  bool tryExclusive(uint32_t self);
  // Watches the held lock as setSpinWait says (at most ms) when no other
  // taker does, and takes it when free; true when taken.
  bool spinFor(uint32_t self, uint32_t ms);
  // After a release: wakes the shared waiters, and one exclusive waiter
  // when the word shows the lock free.
  void wakeWaiters(uint32_t state, bool shared);
};

// Counting semaphore whose initial and maximum counts are the count given.
// A release beyond the maximum is ignored.
class vSemaphore {
 public:
  explicit vSemaphore(int32_t count);
  vSemaphore(const vSemaphore&) = delete;
  vSemaphore& operator=(const vSemaphore&) = delete;

  bool wait(uint32_t ms); // takes one unit; false on time-out
  void release();         // returns one unit

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int32_t count_;
  int32_t max_;
};

// Auto-reset event, created not set: one wait consumes one set.
class vEvent {
 public:
  vEvent() = default;
  vEvent(const vEvent&) = delete;
  vEvent& operator=(const vEvent&) = delete;

  void set();
  bool wait(uint32_t ms); // false on time-out

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

// Critical section: a mutex its owner may enter again (each enter needs a leave).
class vCriticalSection {
 public:
  vCriticalSection() = default;
  vCriticalSection(const vCriticalSection&) = delete;
  vCriticalSection& operator=(const vCriticalSection&) = delete;

  void enter() { m_.lock(); }
  void leave() { m_.unlock(); }

 private:
  std::recursive_mutex m_;
};
