// Stores with one call on the base's files failing at a time, or the power
// failing at it (faultwalk.h): writes, syncs, truncations and renames of a
// store of documents (one document request storing each card, as the sample
// base tool stores; one load request; a request rewriting stored
// documents), on the module's archives, key lists, record files, temporary
// files and folders and the engine's log. Opened again for writing, the
// module must hold each stored document wholly (record, name, card and text)
// or not at all, a rewritten one wholly as before or wholly as rewritten,
// and its records must pass the integrity checker.
//
// The walks take a few calls of each kind, spread evenly over the store;
// VLAW_FAULT_WALK_POINTS sets how many (0: every call).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "storage/loadcrash.h"
#include "storage/vsdocstore_fixture.h"

namespace {

using Harness = loadcrash::Harness;
using Store = Harness::Store;

class StoreFault : public ::testing::Test {
 protected:
  void SetUp() override {
    harness = std::make_unique<Harness>(base(), 3, 2);
    const std::string why = harness->prepare();
    if (why == "fortunes-ru is not installed") {
      GTEST_SKIP() << why;
    }
    ASSERT_EQ(why, "");
    ASSERT_EQ(harness->keep(), "");
  }

  std::string base() const { return scratch.path() + "/base"; }

  void expectSound(Store how, bool powerCut, const std::vector<faultio::Kind>& kinds) {
    loadcrash::StoreWalk subject(*harness, how, base());
    const faultwalk::Result r = faultwalk::walk(subject, powerCut, kinds,
                                                faultwalk::pointsToWalk(4), stdout, scratch.path());
    EXPECT_GT(r.points, 0);
    EXPECT_EQ(r.broken, 0) << r.firstProblem;
  }

  docstore_test::ScratchFolder scratch{docstore_test::memoryFolder()};
  std::unique_ptr<Harness> harness;
};

TEST_F(StoreFault, EachFailedWriteOrSyncLeavesDocumentsWholeOrAbsent) {
  for (const Store how : {Store::eachCard, Store::load})
    expectSound(how, false, faultwalk::kFailedKinds);
}

TEST_F(StoreFault, APowerCutLeavesDocumentsWholeOrAbsent) {
  for (const Store how : {Store::eachCard, Store::load})
    expectSound(how, true, faultwalk::kCutKinds);
}

// An existing document written again: whatever fails, and wherever the
// power fails, it is wholly its old version or wholly its new one.
TEST_F(StoreFault, ARewrittenDocumentIsOldOrNewAsAWhole) {
  expectSound(Store::rewrite, false, faultwalk::kFailedKinds);
  expectSound(Store::rewrite, true, faultwalk::kCutKinds);
}

} // namespace
