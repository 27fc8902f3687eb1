#include "foundation/vsync.h"
#include "common/test_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using test_clock::Clock;
using test_clock::msSince;

// Runs f on another thread and returns its result (the other thread is a
// different lock owner).
template <typename F>
auto onOtherThread(F f) {
  return std::async(std::launch::async, f).get();
}

TEST(vRWLock, OwnerRetakesExclusiveAndSharedWhileOthersWait) {
  vRWLock lock;
  ASSERT_TRUE(lock.lockExclusive(0));
  ASSERT_TRUE(lock.lockExclusive(0)) << "the holder re-takes exclusive";
  ASSERT_TRUE(lock.enterShared(0)) << "the holder enters shared";
  ASSERT_TRUE(lock.lockExclusive(0)) << "re-take while also holding shared";
  EXPECT_EQ(lock.exclusiveOwner(), vGetCurrentThreadId());

  EXPECT_FALSE(onOtherThread([&] { return lock.enterShared(0); }));
  EXPECT_FALSE(onOtherThread([&] { return lock.lockExclusive(0); }));

  lock.unlockExclusive();
  lock.leaveShared();
  lock.unlockExclusive();
  EXPECT_FALSE(onOtherThread([&] { return lock.enterShared(0); })) << "one exclusive take left";
  lock.unlockExclusive();

  EXPECT_EQ(lock.exclusiveOwner(), 0u);
  EXPECT_EQ(lock.readerCount(), 0);
  EXPECT_TRUE(onOtherThread([&] {
    bool ok = lock.lockExclusive(0);
    if (ok) lock.unlockExclusive();
    return ok;
  }));
}

TEST(vRWLock, ReleaseByNonHolderIsIgnored) {
  vRWLock lock;
  ASSERT_TRUE(lock.lockExclusive(0));
  onOtherThread([&] {
    lock.unlockExclusive();
    return 0;
  });
  EXPECT_EQ(lock.exclusiveOwner(), vGetCurrentThreadId());
  lock.unlockExclusive();
  lock.leaveShared(); // no reader inside: ignored
  EXPECT_EQ(lock.readerCount(), 0);
}

TEST(vRWLock, TimedOutSharedWaitLeavesNoPhantomReader) {
  vRWLock lock;
  std::promise<void> held, release;
  std::thread writer([&] {
    lock.lockExclusive(vInfinite);
    held.set_value();
    release.get_future().wait();
    lock.unlockExclusive();
  });
  held.get_future().wait();

  auto t0 = Clock::now();
  EXPECT_FALSE(lock.enterShared(300));
  EXPECT_GE(msSince(t0), 290);
  EXPECT_EQ(lock.readerCount(), 0);

  release.set_value();
  writer.join();
  // The holder's successor is not blocked by the reader that gave up.
  EXPECT_TRUE(onOtherThread([&] {
    bool ok = lock.lockExclusive(0);
    if (ok) lock.unlockExclusive();
    return ok;
  }));
}

TEST(vRWLock, ExclusiveWaitsForEveryReaderAndSharedHolderCannotUpgrade) {
  vRWLock lock;
  std::atomic<int> inside{0};
  std::promise<void> go;
  std::shared_future<void> goF = go.get_future().share();
  auto reader = [&](int holdMs) {
    lock.enterShared(vInfinite);
    ++inside;
    goF.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    lock.leaveShared();
  };
  std::thread r1(reader, 100), r2(reader, 250);
  while (inside < 2) std::this_thread::yield();

  EXPECT_FALSE(lock.lockExclusive(50)) << "two readers inside";
  auto t0 = Clock::now();
  go.set_value();
  EXPECT_TRUE(lock.lockExclusive(5000));
  EXPECT_GE(msSince(t0), 240) << "granted only after the second reader left";
  EXPECT_EQ(lock.readerCount(), 0);
  lock.unlockExclusive();
  r1.join();
  r2.join();

  // A shared holder asking for exclusive waits for its own share: time-out.
  ASSERT_TRUE(lock.enterShared(0));
  EXPECT_FALSE(lock.lockExclusive(50));
  lock.leaveShared();
}

TEST(vRWLock, WaiterIsWokenByRelease) {
  vRWLock lock;
  ASSERT_TRUE(lock.lockExclusive(0));
  auto waiter = std::async(std::launch::async, [&] {
    bool ok = lock.enterShared(5000);
    if (ok) lock.leaveShared();
    return ok;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(waiter.wait_for(0ms), std::future_status::timeout) << "the reader waits";
  lock.unlockExclusive();
  EXPECT_TRUE(waiter.get());
}

// The owner that gives its exclusive take back while it still holds shares
// lets sleeping shared takers in at once, and a sleeping exclusive taker
// only when its last share ends: each wakes then, not at its time-out.
TEST(vRWLock, OwnersSharesHoldExclusiveTakersUntilTheLastEnds) {
  for (const bool exclusiveTaker : {false, true}) {
    SCOPED_TRACE(exclusiveTaker);
    vRWLock lock;
    ASSERT_TRUE(lock.lockExclusive(0));
    ASSERT_TRUE(lock.enterShared(0));
    const auto t0 = Clock::now();
    auto taker = std::async(std::launch::async, [&] {
      const bool ok = exclusiveTaker ? lock.lockExclusive(60000) : lock.enterShared(60000);
      const long at = msSince(t0);
      if (ok && exclusiveTaker) lock.unlockExclusive();
      if (ok && !exclusiveTaker) lock.leaveShared();
      return ok ? at : -1L;
    });
    std::this_thread::sleep_for(100ms);
    lock.unlockExclusive();
    if (exclusiveTaker) {
      std::this_thread::sleep_for(100ms);
      EXPECT_EQ(taker.wait_for(0ms), std::future_status::timeout) << "a share is still held";
    }
    lock.leaveShared();
    const long at = taker.get();
    EXPECT_GE(at, exclusiveTaker ? 190 : 90);
    EXPECT_LT(at, 30000) << "woken by the release, not by its time-out";
    EXPECT_EQ(lock.readerCount(), 0);
    EXPECT_EQ(lock.exclusiveOwner(), 0u);
  }
}

// Many threads after the lock at once, exclusive and shared, some of them
// giving up after a few milliseconds: each holds it alone, and every
// patient one gets it soon after the one before lets go (a release's
// wake-up taken by a waiter that gave up would leave the others asleep
// until their own time ran out). The same with an exclusive taker watching
// the lock before it sleeps: for less than a hold (it gives up and sleeps),
// and for longer than every hold (it takes the lock at each release, which
// wakes no sleeper then).
TEST(vRWLock, ManyWaitersTakeTheLockInTurnAndNoneIsLeftAsleep) {
  for (const uint32_t spinUs : {0u, 200u, 20000u}) {
    SCOPED_TRACE(spinUs);
    vRWLock lock;
    lock.setSpinWait(spinUs);
    ASSERT_TRUE(lock.lockExclusive(0));
    std::atomic<int> exclusive{0}, shared{0}, taken{0};
    std::atomic<bool> overlap{false};
    const auto holdExclusive = [&] {
      if (exclusive.fetch_add(1) != 0 || shared.load() != 0) overlap = true;
      std::this_thread::sleep_for(1ms);
      exclusive.fetch_sub(1);
      ++taken;
      lock.unlockExclusive();
    };
    constexpr int kPatient = 40, kHasty = 20, kReaders = 10;
    constexpr uint32_t kPatience = 60000;
    std::vector<std::thread> threads;
    for (int i = 0; i < kPatient; ++i)
      threads.emplace_back([&] {
        if (lock.lockExclusive(kPatience)) holdExclusive();
      });
    for (int i = 0; i < kHasty; ++i)
      threads.emplace_back([&, i] {
        if (lock.lockExclusive(uint32_t(1 + i % 5))) holdExclusive();
      });
    for (int i = 0; i < kReaders; ++i)
      threads.emplace_back([&] {
        if (!lock.enterShared(kPatience)) return;
        shared.fetch_add(1);
        if (exclusive.load() != 0) overlap = true;
        std::this_thread::sleep_for(1ms);
        shared.fetch_sub(1);
        ++taken;
        lock.leaveShared();
      });
    std::this_thread::sleep_for(50ms);
    const auto t0 = Clock::now();
    lock.unlockExclusive();
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlap);
    EXPECT_GE(taken.load(), kPatient + kReaders);
    // Seventy holds of a millisecond; a lost wake-up costs a whole minute.
    EXPECT_LT(msSince(t0), 30000);
    EXPECT_EQ(lock.readerCount(), 0);
    EXPECT_EQ(lock.exclusiveOwner(), 0u);
  }
}

TEST(vSemaphore, CountLimitsHoldersAndReleaseBeyondMaximumIsIgnored) {
  vSemaphore sem(2);
  EXPECT_TRUE(sem.wait(0));
  EXPECT_TRUE(sem.wait(0));
  EXPECT_FALSE(sem.wait(0));
  auto t0 = Clock::now();
  EXPECT_FALSE(sem.wait(100));
  EXPECT_GE(msSince(t0), 90);
  sem.release();
  EXPECT_TRUE(sem.wait(0));
  sem.release();
  sem.release();
  sem.release(); // beyond the maximum of 2
  EXPECT_TRUE(sem.wait(0));
  EXPECT_TRUE(sem.wait(0));
  EXPECT_FALSE(sem.wait(0));
}

TEST(vEvent, AutoResetsAfterOneWaitAndWakesAWaiter) {
  vEvent ev;
  EXPECT_FALSE(ev.wait(0)) << "created not set";
  ev.set();
  ev.set();
  EXPECT_TRUE(ev.wait(0));
  EXPECT_FALSE(ev.wait(0)) << "two sets, one wake";

  auto waiter = std::async(std::launch::async, [&] { return ev.wait(5000); });
  std::this_thread::sleep_for(50ms);
  ev.set();
  EXPECT_TRUE(waiter.get());
}

TEST(vCriticalSection, OwnerEntersAgainOthersWait) {
  vCriticalSection cs;
  cs.enter();
  cs.enter();
  std::atomic<bool> got{false};
  std::thread other([&] {
    cs.enter();
    got = true;
    cs.leave();
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(got);
  cs.leave();
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(got) << "one enter left";
  cs.leave();
  other.join();
  EXPECT_TRUE(got);
}

TEST(vGetCurrentThreadId, DiffersBetweenThreads) {
  uint32_t mine = vGetCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(mine, vGetCurrentThreadId());
  EXPECT_NE(onOtherThread([] { return vGetCurrentThreadId(); }), mine);
}

} // namespace

// A short walk never yields; a long one yields about once per budget, never
// more often (each thread keeps its own account).
TEST(vYieldIfDue, YieldsOncePerBudgetOfALongWalk) {
  std::thread([] {
    for (uint32_t i = 0; i + 1 < vYieldCheckCalls; ++i) vYieldIfDue();
    EXPECT_EQ(vYieldIfDueCount(), 0u) << "fewer calls than the check interval";

    const auto start = std::chrono::steady_clock::now();
    const auto length = std::chrono::milliseconds(10 * vYieldBudgetMs);
    uint64_t calls = 0;
    // The walk lasts the length and at least a thousand check intervals, so a
    // thread descheduled for the whole length still makes a long walk.
    const uint64_t leastCalls = 1000 * uint64_t(vYieldCheckCalls);
    while (std::chrono::steady_clock::now() - start < length || calls < leastCalls) {
      vYieldIfDue();
      ++calls;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    const uint32_t yields = vYieldIfDueCount();
    EXPECT_GE(yields, 1u) << calls << " calls in " << elapsed << " ms";
    EXPECT_LE(int64_t(yields), elapsed / vYieldBudgetMs + 1) << calls << " calls";
    EXPECT_LE(uint64_t(yields), calls / vYieldCheckCalls + 1) << "at most one yield per check";
  }).join();
}
