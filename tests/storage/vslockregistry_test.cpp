/*
 * Checks the base lock through the dump text it writes when a wait times out, a thread takes the
 * lock twice or a release has no take before it, and then the capture of call stacks and the
 * routing of engine errors. The fixture sends the dump to a scratch file, which the tests read
 * back and search. The wait, the dump file, the registry and the service session belong to the
 * whole process, so a test that changes one must put it back before the next test runs.
 */
#include "storage/vslockregistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/vcodepage.h"
#include "storage/vsstoragesession.h"
#include "storage_test_util.h"

using namespace storage_test;

namespace {

// Points the dump at a scratch file and restores the wait afterwards.
class BaseLockTest : public ::testing::Test {
 protected:
  void SetUp() override { vsLockRegistry::setDumpFile((dir / "program.stk").c_str()); }
  void TearDown() override {
    vsLockRegistry::setDumpFile(nullptr);
    // Runs even when an assertion ended the test early, so a shortened wait cannot reach
    // DefaultWaitIs15000.
    vsSetBaseLockWait(15000);
  }
  std::string dump() { return readFile(dir / "program.stk"); }
  // The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
  // twice in "aaa".
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  ScratchDir dir;
};

// Gives the form thread numbers have in the dump, padded to eight digits: 0x1A2B becomes
// "00001A2B".
std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

} // namespace

TEST_F(BaseLockTest, DefaultWaitIs15000) {
  EXPECT_EQ(vsBaseLockWait(), 15000u);
}

TEST_F(BaseLockTest, TimedOutWaitFailsAndDumpsBothThreads) {
  writeFile(dir / "program.stk", "earlier dump\r\n");
  vsSetBaseLockWait(150);
  vsStorageSession first, second;
  std::atomic<bool> held{false}, done{false};
  std::atomic<uint32_t> holderThread{0};
  std::thread holder([&] {
    holderThread = vGetCurrentThreadId();
    ASSERT_EQ(first.lockBaseRead("serveRequest=42"), 1);
    EXPECT_EQ(vsGetBaseLockHolder(), &first);
    held = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    first.unlockBaseRead();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // The holder is still waiting for `done`, so this take has to run out its wait and return 0. The
  // dump is also read before `done` is set, so that it shows the holder as Active.
  EXPECT_EQ(second.lockBaseRead("sortModule"), 0);
  const std::string text = dump();
  done = true;
  holder.join();

  // A search backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(text.rfind("earlier dump\r\n", 0), 0u) << "a dump appends";
  EXPECT_NE(text.find(">" + std::string(59, '=') + "\r\n>lockBaseRead error | "),
            std::string::npos);
  EXPECT_NE(text.find("> Thread: " + hex8(holderThread) + " Block Time: "), std::string::npos);
  EXPECT_NE(text.find("serveRequest=42 Active\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("> Thread: " + hex8(vGetCurrentThreadId()) + " Block Time: "),
            std::string::npos);
  EXPECT_NE(text.find(" sortModule Active\r\n"), std::string::npos) << text;
  // Each holder's stack resolves to a module and addresses.
  EXPECT_NE(text.find("\t0x"), std::string::npos);
  // The waiting thread is no longer registered; the lock is free again.
  EXPECT_EQ(vsLockRegistry::instance().countFor(vGetCurrentThreadId()), 0);
  EXPECT_EQ(vsGetBaseLockHolder(), nullptr);
  ASSERT_EQ(second.lockBaseRead("again"), 1);
  second.unlockBaseRead();
}

TEST_F(BaseLockTest, DoubleTakeAndReleaseWithoutTakeAreDumped) {
  vsStorageSession session;
  const uint32_t me = vGetCurrentThreadId();
  ASSERT_EQ(session.lockBase("outer"), 1);
  ASSERT_EQ(session.lockBase("inner"), 1); // re-entrant for its holder
  EXPECT_EQ(vsLockRegistry::instance().countFor(me), 2);
  EXPECT_EQ(count(dump(), ">Double blocking | "), 1u);
  // The newer entry comes first and is the one removed.
  session.unlockBase(0);
  EXPECT_EQ(vsLockRegistry::instance().countFor(me), 1);
  // One release of two takes leaves the session as holder; the second release clears it.
  EXPECT_EQ(vsGetBaseLockHolder(), &session);
  session.unlockBase(0);
  EXPECT_EQ(vsLockRegistry::instance().countFor(me), 0);
  EXPECT_EQ(vsGetBaseLockHolder(), nullptr);

  session.unlockBaseRead();
  EXPECT_EQ(count(dump(), ">Release without blocking | "), 1u);
  // That registration stays (empty operation name), as a record of the fault.
  EXPECT_EQ(vsLockRegistry::instance().countFor(me), 1);
  vsLockRegistry::instance().remove();
}

TEST_F(BaseLockTest, EndedHolderThreadReadsAsFinished) {
  std::thread t([] { vsLockRegistry::instance().add("leftBehind"); });
  // The thread must have ended before the dump, or its entry could still read as Active.
  t.join();
  vsLockRegistry::instance().dump("check");
  EXPECT_NE(dump().find("leftBehind Finished whith code 0\r\n"), std::string::npos) << dump();
  // Clean the entry of the ended thread out of the process-wide registry.
  auto& registry = vsLockRegistry::instance();
  // Walks down from the last index, so a removal does not shift the entries still to be visited.
  for (int32_t i = registry.getCount() - 1; i >= 0; --i)
    if (registry.entry(i)->operation == "leftBehind") registry.removeAndDeleteAt(i);
}

namespace {
// Needs one real stack frame for each level, so inlining is forbidden, and the volatile result and
// the barrier after the call keep the recursion from becoming a tail call or a loop.
__attribute__((noinline)) int32_t dive(int depth) {
  if (depth == 0) return captureCallStack(0);
  volatile int32_t r = dive(depth - 1);
  asm volatile("" ::: "memory");
  return r;
}
} // namespace

TEST(CallStack, CaptureIsCutAt100Addresses) {
  // Depth 150 puts 151 frames of dive on the stack, above the limit of 100 even without its
  // callers.
  EXPECT_EQ(dive(150), 100);
  const int32_t shallow = dive(1);
  EXPECT_GT(shallow, 2);
  EXPECT_LT(shallow, 100);
  EXPECT_NE(capturedCallStack()[0], 0u);
}

TEST(EngineError, GoesToTheHolderOrTheServiceSession) {
  vsStorageSession service, request;
  vsStorageSession::setServiceSession(&service);
  dbsEngineError("first");
  EXPECT_EQ(service.getCode(), uint32_t(erDbError));
  EXPECT_STREQ(service.getText(), "first");
  dbsEngineError("second"); // an error already held is kept
  EXPECT_STREQ(service.getText(), "first");

  // While a session holds the base, the error goes to it and not to the service session, and it
  // stays readable there after the release.
  ASSERT_EQ(request.lockBaseRead("request"), 1);
  EXPECT_EQ(dbsEngineError("engine line"), 1);
  request.unlockBaseRead();
  EXPECT_EQ(request.getCode(), uint32_t(erDbError));
  EXPECT_STREQ(request.getText(), "engine line");
  // The service session is a local of this test, so the shared pointer is cleared before it goes
  // out of scope. With no holder either, the call still returns 1.
  vsStorageSession::setServiceSession(nullptr);
  EXPECT_EQ(dbsEngineError("nobody"), 1);
}
