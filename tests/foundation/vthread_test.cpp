#include "foundation/vthread.h"
#include "common/test_clock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using test_clock::Clock;
using test_clock::msSince;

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

namespace {

// Kept threads are the process's: each test gives them up again.
struct KeptThreads {
  KeptThreads(uint32_t spare, uint32_t idleMs) { vThread::keepSpareThreads(spare, idleMs); }
  ~KeptThreads() { vThread::keepSpareThreads(0, 0); }
};

bool waitTrue(const std::function<bool()>& done) {
  const auto t0 = Clock::now();
  while (!done() && msSince(t0) < 5000) std::this_thread::sleep_for(2ms);
  return done();
}

// While threads are kept, routines started one after another run on the
// threads made ahead or left by earlier routines, and each thread object
// sees its routine start, end and stop as with a thread of its own; once
// none are kept, the waiting threads end and a start makes a thread again.
TEST(vThread, KeptThreadsServeLaterRoutinesAndEndWhenNoneAreKept) {
  {
    KeptThreads keep(4, 60000);
    ASSERT_TRUE(waitTrue([] { return vThread::waitingThreads() >= 4; })) << "made ahead";
    std::set<uint32_t> threads;
    for (int i = 0; i < 20; ++i) {
      Sleeper s{0ms};
      vThread t;
      const uint32_t id = t.start(sleepRoutine, &s);
      ASSERT_NE(id, 0u);
      EXPECT_FALSE(t.stop(true)) << i;
      EXPECT_TRUE(s.done) << i;
      EXPECT_EQ(s.tid.load(), id) << i;
      EXPECT_FALSE(t.isRunning()) << i;
      EXPECT_EQ(t.getExitCode(), 0u) << i;
      threads.insert(id);
    }
    EXPECT_LT(threads.size(), 10u) << "a new thread for most routines";

    // A routine that outlives its stop's grace period is still reported killed.
    auto stubborn = std::make_shared<Stubborn>();
    vThread t;
    ASSERT_NE(t.start(stubbornRoutine, stubborn.get()), 0u);
    EXPECT_TRUE(t.stop(false));
    EXPECT_EQ(t.getExitCode(), vThreadKilledCode);
    stubborn->release = true;
    ASSERT_TRUE(waitTrue([&] { return stubborn->finished.load(); }));
  }
  EXPECT_TRUE(waitTrue([] { return vThread::waitingThreads() == 0; }));
  Sleeper s{0ms};
  vThread t;
  ASSERT_NE(t.start(sleepRoutine, &s), 0u);
  EXPECT_FALSE(t.stop(true));
  EXPECT_TRUE(s.done);
}

// A waiting thread beyond the spares ends after its idle time; the spares stay.
TEST(vThread, KeptThreadsBeyondTheSparesEndWhenIdle) {
  KeptThreads keep(2, 1000);
  ASSERT_TRUE(waitTrue([] { return vThread::waitingThreads() >= 2; }));
  // Six routines at once: four of them on threads made for them.
  std::vector<std::unique_ptr<vThread>> threads;
  std::vector<std::unique_ptr<Sleeper>> sleepers;
  for (int i = 0; i < 6; ++i) {
    sleepers.emplace_back(new Sleeper{50ms});
    threads.push_back(std::make_unique<vThread>());
    ASSERT_NE(threads.back()->start(sleepRoutine, sleepers.back().get()), 0u);
  }
  for (auto& t : threads) EXPECT_FALSE(t->stop(true));
  EXPECT_TRUE(waitTrue([] { return vThread::waitingThreads() > 2; })) << "left waiting";
  EXPECT_TRUE(waitTrue([] { return vThread::waitingThreads() == 2; })) << "idle ones ended";
}

// A child made by fork has none of its parent's waiting threads: a thread it
// starts is a thread of its own (handed to a parent's waiting thread, the
// routine would never run and the child would wait for ever).
TEST(vThread, ForkedChildStartsThreadsOfItsOwn) {
  KeptThreads keep(4, 60000);
  ASSERT_TRUE(waitTrue([] { return vThread::waitingThreads() >= 4; }));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);
    Sleeper s{0ms};
    vThread t;
    const bool ok =
        t.start(sleepRoutine, &s) != 0 && !t.stop(true) && s.done && vThread::waitingThreads() == 0;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "the child hung or crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
