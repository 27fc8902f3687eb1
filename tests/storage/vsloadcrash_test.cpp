// A load request of 200 documents killed at moments drawn from the seed
// (VLAW_TEST_SEED): after the module base is opened again every loaded
// document is whole or absent, the key lists and the sorted list equal a
// rebuild from the records, and the records pass the integrity checker.
// The test run loads 200 documents six times; tools/loadcrashtrial runs the
// same trials in larger numbers (500 documents, 50 trials by default).
#include <gtest/gtest.h>

#include "common/test_seed.h"
#include "storage/loadcrash.h"
#include "storage/vsdocstore_fixture.h"

namespace {

TEST(LoadCrash, AKilledLoadLeavesWholeDocumentsAndRebuiltKeyLists) {
  docstore_test::ScratchFolder scratch(docstore_test::memoryFolder());
  loadcrash::Harness harness(scratch.path() + "/base", 20, 200);
  std::string why = harness.prepare();
  if (why == "fortunes-ru is not installed") {
    GTEST_SKIP() << why;
  }
  ASSERT_EQ(why, "");
  // Each trial starts from a copy of the prepared base.
  ASSERT_EQ(harness.keep(), "");

  // A whole load first: it must pass the same checks, and it counts the
  // moments the trials draw from.
  loadcrash::Counts counts;
  ASSERT_EQ(harness.runChild(loadcrash::Moment::commitStep, 0, &counts), "");
  int32_t loaded = 0;
  ASSERT_EQ(harness.check(&loaded), "");
  EXPECT_EQ(loaded, 200);
  EXPECT_GT(counts.of[0], 0);
  EXPECT_GT(counts.of[1], 0);
  EXPECT_EQ(counts.of[2], 200);

  std::mt19937 random(test_seed::seed(20261214, "load crash seed"));
  for (int trial = 0; trial < 6; ++trial) {
    const auto [kind, at] = loadcrash::drawMoment(random, counts);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": killed at " + loadcrash::momentName(kind) +
                 " " + std::to_string(at));
    ASSERT_EQ(harness.restore(), "");
    ASSERT_EQ(harness.runChild(kind, at), "");
    EXPECT_EQ(harness.check(), "");
  }
}

} // namespace
