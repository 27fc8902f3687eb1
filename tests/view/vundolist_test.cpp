// The undo list alone: chains of a group, the step capacity and the
// complete-history flag.
#include "view/vundolist.h"

#include <gtest/gtest.h>

#include "view/vview.h"

namespace {

std::unique_ptr<vUndoRecord> record(int32_t index) {
  auto r = std::make_unique<vUndoRecord>();
  r->kind = undoChanged;
  r->index = index;
  return r;
}

TEST(UndoList, AGroupIsOneChainAndLoneRecordsAreStepsOfTheirOwn) {
  vUndoList list;
  list.add(record(0));
  list.beginGroup();
  list.add(record(1));
  list.add(record(2));
  list.beginGroup(); // nested: still the same step
  list.add(record(3));
  list.endGroup();
  list.add(record(4));
  list.endGroup();
  list.add(record(5));
  EXPECT_EQ(list.count(), 6);
  EXPECT_EQ(list.stepCount(), 3);
  auto last = list.takeLast();
  EXPECT_EQ(last->index, 5);
  EXPECT_EQ(last->link, nullptr);
  // The group's records point back to their predecessor, the first to none.
  std::vector<int32_t> chain;
  for (;;) {
    auto r = list.takeLast();
    chain.push_back(r->index);
    if (!r->link) break;
  }
  EXPECT_EQ(chain, (std::vector<int32_t>{4, 3, 2, 1}));
  EXPECT_EQ(list.count(), 1);
}

TEST(UndoList, TheStepBeyondTheCapacityDropsTheWholeOldestStep) {
  vUndoList list(30);
  // The oldest step holds 40 records (a long delete), then 29 single steps.
  list.beginGroup();
  for (int32_t i = 0; i < 40; ++i) list.add(record(i));
  list.endGroup();
  for (int32_t i = 0; i < 29; ++i) list.add(record(100 + i));
  EXPECT_EQ(list.stepCount(), 30);
  EXPECT_TRUE(list.completeHistory());
  // The 31st step: the 40 records go together, never a part of them.
  list.add(record(200));
  EXPECT_EQ(list.stepCount(), 30);
  EXPECT_EQ(list.count(), 30);
  EXPECT_FALSE(list.completeHistory());
  // A group longer than the capacity is still one step and is kept whole.
  vUndoList big(3);
  big.beginGroup();
  for (int32_t i = 0; i < 10; ++i) big.add(record(i));
  big.endGroup();
  EXPECT_EQ(big.count(), 10);
  EXPECT_EQ(big.stepCount(), 1);
}

} // namespace
