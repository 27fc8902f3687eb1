/*
 * Checks the registry that stands a 32-bit number in for an object pointer, so that a record can
 * carry the number and a reader can get the object back. Handles come from add or from a scope
 * that removes its own on leaving; resolve and find look them up by number and type. The tests
 * cover wrong, removed and null handles, the messages for refusals, and use from several threads.
 */
#include "foundation/vhandle.h"

#include "foundation/vcodepage.h"
#include "foundation/vprogress.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

class CountingSink : public vProgressSink {
 public:
  int calls = 0;
  int32_t notify(vStatus*, uint32_t, vProgressArg, vProgressArg, int32_t) override {
    ++calls;
    return 1;
  }
};

} // namespace

// A record carries the sink as a 32-bit number; the reader gets the very sink
// back, and nothing else for numbers that are not handles of sinks.
TEST(HandleRegistry, ResolvesOnlyLiveHandlesOfTheAskedType) {
  CountingSink sink;
  vString other("x");
  vHandleScope<vProgressSink> sinkHandle(&sink);
  vHandleScope<vString> stringHandle(&other);
  ASSERT_NE(sinkHandle.get(), 0u);
  ASSERT_NE(stringHandle.get(), sinkHandle.get());

  // The sink is registered a second time and that handle removed, giving a number that was once
  // valid. The first handle must stay live, as the "live sink" case shows.
  uint32_t removed = vHandleRegistry::add<vProgressSink>(&sink);
  ASSERT_TRUE(vHandleRegistry::remove(removed));
  EXPECT_FALSE(vHandleRegistry::remove(removed));

  struct Case {
    const char* name;
    uint32_t handle;
    bool ok;
    vProgressSink* object;
    uint32_t code;
  };
  const Case cases[] = {
      {"live sink", sinkHandle.get(), true, &sink, 0},
      {"none", 0, true, nullptr, 0},
      {"removed", removed, false, nullptr, erHandleUnknown},
      {"another type", stringHandle.get(), false, nullptr, erHandleType},
  };
  for (const Case& c : cases) {
    vStatus st;
    // Starts as a non-null pointer that is never followed, so a null afterwards proves that
    // resolve wrote the result even when it refused.
    vProgressSink* out = reinterpret_cast<vProgressSink*>(&st);
    EXPECT_EQ(vHandleRegistry::resolve(c.handle, out, &st), c.ok) << c.name;
    EXPECT_EQ(out, c.object) << c.name;
    EXPECT_EQ(st.getCode(), c.code) << c.name;
    if (c.code) {
      EXPECT_EQ(uint32_t(st.getValue()), c.handle) << c.name;
    }
  }
  vHandleRegistry::find<vProgressSink>(sinkHandle.get())->step(nullptr, 1);
  EXPECT_EQ(sink.calls, 1);
}

TEST(HandleRegistry, RefusalsHaveClearMessages) {
  vStatus unknown(erHandleUnknown, nullptr, 1234);
  vStatus wrongType(erHandleType, nullptr, 77);
  vString text;
  EXPECT_EQ(std::string(unknown.getErrorText(text)),
            vToCp1251("Неизвестный дескриптор объекта 1234."));
  EXPECT_EQ(std::string(wrongType.getErrorText(text)),
            vToCp1251("Дескриптор объекта 77 относится к объекту другого типа."));
}

TEST(HandleRegistry, ScopesRemoveTheirHandlesAndNullGivesNone) {
  // The registry is shared by the whole process, so the counts are compared with this starting
  // value and not with 0.
  const uint32_t before = vHandleRegistry::size();
  CountingSink sink;
  uint32_t h;
  {
    vHandleScope<vProgressSink> scope(&sink);
    h = scope.get();
    EXPECT_EQ(vHandleRegistry::size(), before + 1);
    EXPECT_EQ(vHandleRegistry::find<vProgressSink>(h), &sink);
  }
  EXPECT_EQ(vHandleRegistry::size(), before);
  EXPECT_EQ(vHandleRegistry::find<vProgressSink>(h), nullptr);
  EXPECT_EQ(vHandleRegistry::add<vProgressSink>(nullptr), 0u);
  vHandleScope<vProgressSink> none(nullptr);
  EXPECT_EQ(none.get(), 0u);
}

TEST(HandleRegistry, ThreadsGetDistinctHandles) {
  constexpr int kThreads = 8, kEach = 500;
  CountingSink sink;
  std::vector<std::vector<uint32_t>> got(kThreads);
  // char and not bool: vector<bool> packs its flags into shared words, and threads writing
  // neighbouring flags would race. Each thread writes only its own slot, so no lock is needed.
  std::vector<char> allResolved(kThreads, 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) got[t].push_back(vHandleRegistry::add<vProgressSink>(&sink));
      for (uint32_t h : got[t]) {
        if (vHandleRegistry::find<vProgressSink>(h) != &sink) allResolved[t] = 0;
      }
    });
  }
  // After this all handles have been given out and the vectors can be read without a lock.
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(allResolved[t]) << "thread " << t;
    for (uint32_t h : got[t]) {
      EXPECT_NE(h, 0u);
      all.insert(h);
      EXPECT_TRUE(vHandleRegistry::remove(h));
    }
  }
  // The set drops duplicates, so 8 threads with 500 handles each must leave 4000 different
  // numbers, although all of them stand for the same sink.
  EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}
