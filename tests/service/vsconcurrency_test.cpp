// Eight sessions on eight threads sending mixed requests: each answer equals
// the answer one session alone gets. The test command also runs this test
// for a minute in the ThreadSanitizer build (scripts/build.sh tsan), which
// reports any data race between the sessions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "service_fixture.h"

using namespace service_test;

namespace {

// One session first sends each request of the mix once and records its outcome; the threads then
// send random picks from the same mix until a shared deadline and compare by index. This works
// only while a request's answer does not depend on what was sent before it, so a new row in the
// mix must answer the same when repeated in any order.
class EightSessions : public ServiceBase {};

struct Request {
  int32_t module;
  int32_t code;
  std::vector<int32_t> ints; // the input's integer items
};

// An answer is reduced to four numbers, so two item lists count as equal when their checksums and
// counts match.
struct Outcome {
  int32_t returned = 0;
  int32_t result = 0;
  uint32_t checksum = 0;
  int32_t items = 0;
  bool operator==(const Outcome& o) const {
    return returned == o.returned && result == o.result && checksum == o.checksum &&
           items == o.items;
  }
};

Outcome send(vDataSocket& s, const Request& r) {
  vPrmList input;
  for (int32_t v : r.ints) input.add(new vPrm(v));
  Outcome o;
  vPrmList output;
  o.returned = s.serveRequest(r.module, r.code, &input, &output, o.result);
  o.checksum = output.checksum();
  o.items = output.getCount();
  return o;
}

// How long the threads run: VLAW_STRESS_SECONDS, else two seconds.
int32_t stressSeconds() {
  const char* value = std::getenv("VLAW_STRESS_SECONDS");
  // Text that is not a number gives 0, so unset, "abc", "0" and "-5" all end as 2 seconds, while
  // "60" gives 60.
  const int32_t n = value ? std::atoi(value) : 0;
  return n > 0 ? n : 2;
}

TEST_F(EightSessions, MixedRequestsAnswerAsOneSessionAlone) {
  const std::vector<Request> mix = {
      {0, RQ_GETMODULELIST, {}},
      {kLaw, RQ_NOP, {}},
      {kCourt, RQ_NOP2, {}},
      {kLaw, RQ_SOURCELISTMODULE, {}},
      {kCourt, RQ_SOURCELISTMODULE, {}},
      {kLaw, RQ_UNLOCKDOCUMENT, {1000}},
      {kCourt, RQ_SEARCHDOCS, {}},
      {kLaw, RQ_GETMODULEPORTIONINFO, {0}},
      {kCourt, 160, {1001}},
      {kLaw, RQ_UNLOCKDOCUMENT, {}},
      {kLaw, 44, {}},
      {99, RQ_NOP, {}},
  };
  std::vector<Outcome> expected;
  {
    // The block ends this session before any thread starts.
    auto alone = workstation();
    for (const Request& r : mix) expected.push_back(send(*alone, r));
  }

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(stressSeconds());
  std::atomic<int64_t> served{0};
  std::mutex failureLock;
  std::string failure;
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own session; the mix and the expected outcomes are shared but only
      // read.
      vDataSocket session(this, 1);
      session.grantAllRights();
      // Seeds 2500 to 2507 repeat each thread's picks from run to run; the interleaving still
      // varies.
      std::mt19937 rng(2500 + t);
      while (std::chrono::steady_clock::now() < end) {
        const size_t k = rng() % mix.size();
        const Outcome got = send(session, mix[k]);
        ++served;
        if (!(got == expected[k])) {
          std::lock_guard<std::mutex> guard(failureLock);
          // Only the first mismatch is kept, and its two results may look equal when the checksum
          // or item count differed.
          if (failure.empty())
            failure = "thread " + std::to_string(t) + ", request " + std::to_string(k) +
                      ": result " + std::to_string(got.result) + " vs " +
                      std::to_string(expected[k].result);
        }
      }
    });
  }
  // After the joins the failure text can be read without its lock.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failure, "");
  // The total must reach nine, which does not show that every thread was served.
  EXPECT_GT(served.load(), 8);
  std::printf("[ served    ] %lld requests on 8 threads in %d s\n",
              static_cast<long long>(served.load()), stressSeconds());
}

} // namespace
