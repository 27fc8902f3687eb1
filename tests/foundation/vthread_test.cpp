#include "foundation/vthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

struct Sleeper {
  std::chrono::milliseconds hold;
  std::atomic<bool> done{false};
  std::atomic<uint32_t> tid{0};
};

void sleepRoutine(void* data) {
  auto* s = static_cast<Sleeper*>(data);
  s->tid = vGetCurrentThreadId();
  std::this_thread::sleep_for(s->hold);
  s->done = true;
}

TEST(vThread, NeverStartedIsNotRunningAndStopDoesNothing) {
  vThread t;
  EXPECT_FALSE(t.isRunning());
  EXPECT_FALSE(t.stop(false));
  EXPECT_FALSE(t.isError());
}

TEST(vThread, StartReturnsTheThreadsIdAndIsRunningNoticesTheEnd) {
  Sleeper s{50ms};
  vThread t;
  uint32_t id = t.start(sleepRoutine, &s);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(t.isRunning());
  EXPECT_EQ(t.getExitCode(), vThreadStillActive);
  auto t0 = Clock::now();
  while (t.isRunning() && msSince(t0) < 5000) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(t.isRunning());
  EXPECT_TRUE(s.done);
  EXPECT_EQ(s.tid.load(), id) << "start returns the id the thread sees";
  EXPECT_EQ(t.getExitCode(), 0u);
  // A thread object is started again after it returned to idle.
  Sleeper s2{0ms};
  EXPECT_NE(t.start(sleepRoutine, &s2), 0u);
  EXPECT_FALSE(t.stop(true));
  EXPECT_TRUE(s2.done);
}

// launch returns without waiting for the thread; the routine finds its
// thread recorded whenever it runs, and the id is the one it sees.
TEST(vThread, LaunchedRoutineFindsItsThreadRecordedAndGetIdIsItsId) {
  struct Seen {
    vThread* thread;
    std::atomic<uint32_t> tid{0}, idSeen{0};
    std::atomic<bool> running{false};
  };
  for (int round = 0; round < 20; ++round) {
    vThread t;
    Seen seen{&t};
    ASSERT_TRUE(t.launch(
        [](void* data) {
          auto* s = static_cast<Seen*>(data);
          s->tid = vGetCurrentThreadId();
          s->idSeen = s->thread->getId();
          s->running = s->thread->isRunning();
        },
        &seen));
    const uint32_t id = t.getId();
    EXPECT_FALSE(t.stop(true));
    EXPECT_NE(id, 0u);
    EXPECT_EQ(seen.tid.load(), id) << round;
    EXPECT_EQ(seen.idSeen.load(), id) << round;
    EXPECT_TRUE(seen.running.load()) << round;
    EXPECT_EQ(t.getId(), id) << "kept after the end";
  }
}

TEST(vThread, StopWaitsForARoutineThatEndsWithinTheGracePeriod) {
  Sleeper s{200ms};
  vThread t;
  ASSERT_NE(t.start(sleepRoutine, &s), 0u);
  auto t0 = Clock::now();
  EXPECT_FALSE(t.stop(false)) << "ended by itself";
  EXPECT_GE(msSince(t0), 150);
  EXPECT_LT(msSince(t0), 900);
  EXPECT_TRUE(s.done);
  EXPECT_FALSE(t.isRunning());
  EXPECT_EQ(t.getExitCode(), 0u);
}

// A routine that ignores the stop request is left running after the grace
// period and reported killed.
struct Stubborn {
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
};

void stubbornRoutine(void* data) {
  auto* s = static_cast<Stubborn*>(data);
  while (!s->release) std::this_thread::sleep_for(5ms);
  s->finished = true;
}

TEST(vThread, StopReportsKilledAfterGracePeriod) {
  auto s = std::make_shared<Stubborn>();
  vThread t;
  ASSERT_NE(t.start(stubbornRoutine, s.get()), 0u);
  auto t0 = Clock::now();
  EXPECT_TRUE(t.stop(false));
  EXPECT_GE(msSince(t0), 950);
  EXPECT_EQ(t.getExitCode(), vThreadKilledCode);
  EXPECT_FALSE(t.isRunning());
  // The detached routine still runs; let it end before its data goes.
  s->release = true;
  while (!s->finished) std::this_thread::sleep_for(5ms);
}

// The cooperative stop: the flag and the wake hook let a blocked routine return.
struct Waiter {
  vEvent wake;
  std::atomic<bool> sawStop{false};
};

void waiterRoutine(void* data) {
  auto* w = static_cast<Waiter*>(data);
  while (!vThreadStopRequested()) w->wake.wait(vInfinite);
  w->sawStop = true;
}

TEST(vThread, StopRaisesTheFlagAndCallsTheWakeHook) {
  Waiter w;
  vThread t;
  t.setWakeHook([](void* arg) { static_cast<Waiter*>(arg)->wake.set(); }, &w);
  ASSERT_NE(t.start(waiterRoutine, &w), 0u);
  EXPECT_FALSE(vThreadStopRequested()) << "not a vThread";
  std::this_thread::sleep_for(20ms);
  auto t0 = Clock::now();
  EXPECT_FALSE(t.stop(false));
  EXPECT_LT(msSince(t0), 500);
  EXPECT_TRUE(w.sawStop);
}

TEST(vThread, DestructorStopsTheThread) {
  Waiter w;
  {
    vThread t;
    t.setWakeHook([](void* arg) { static_cast<Waiter*>(arg)->wake.set(); }, &w);
    ASSERT_NE(t.start(waiterRoutine, &w), 0u);
  }
  EXPECT_TRUE(w.sawStop);
}

} // namespace

namespace {

// A routine that stops its own thread cannot wait for itself.
struct SelfStop {
  vThread thread;
  std::atomic<bool> returned{false};
  std::atomic<bool> result{true};
};

TEST(vThread, RoutineStoppingItsOwnThreadDoesNotWaitForItself) {
  SelfStop s;
  ASSERT_NE(s.thread.start(
                [](void* data) {
                  auto* me = static_cast<SelfStop*>(data);
                  me->result = me->thread.stop(true);
                  me->returned = true;
                },
                &s),
            0u);
  auto t0 = Clock::now();
  while (!s.returned && msSince(t0) < 5000) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(s.returned);
  EXPECT_FALSE(s.result);
  EXPECT_LT(msSince(t0), 900);
  std::this_thread::sleep_for(20ms); // the detached thread ends by itself
}

} // namespace
