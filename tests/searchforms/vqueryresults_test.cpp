// The query history of the wizard's lists over a module whose transport
// plays an answer of three result sets and records the portions asked.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "connect/connect_test_util.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodulelist.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "searchforms/vqueryresults.h"
#include "searchforms/vsearchquery.h"
#include "searchforms_test_util.h"

using namespace searchforms_test;

namespace {

struct Owner : vSearchQueryOwner {
  void onQueryNotify(uint32_t code) override { codes.push_back(code); }
  std::vector<uint32_t> codes;
};

// Three sets: documents of modules 1 and 2, of module 2, of module 3.
Played threeSets() {
  Played p;
  vSearchScope scope;
  scope.flag = 1; // more portions
  p.items.push_back(std::make_shared<vPrm>(static_cast<vStatus&>(scope)));
  const std::vector<std::vector<std::pair<int32_t, int32_t>>> sets = {
      {{1, 1010}, {1, 1011}, {2, 1020}}, {{2, 1021}, {2, 1022}}, {{3, 1030}}};
  for (const auto& docs : sets) {
    vDocSet set(100);
    for (auto& d : docs) set.add(d.first, d.second);
    p.items.push_back(std::make_shared<vPrm>(static_cast<vStatus&>(set)));
  }
  return p;
}

struct QueryHistory : connect_test::ShellFixture {
  void SetUp() override {
    ShellFixture::SetUp();
    createGlobalObjects(shell);
    vDataSources()->add(sourceOwned);
    module = fakeModule(source, 1);
    source.script = [](uint32_t, const vPrmList*) { return threeSets(); };
    query.setModule(module.get());
    query.addCriterion(
        std::make_unique<vSearchCriterion>(new vTextCondition(vTargetField, 7, "Law", 0), 1), 0);
    ASSERT_TRUE(query.search(&owner));
    ASSERT_TRUE(waitFor([&] { return !query.isWaiting() && query.resultCount() == 3; }));
  }
  void TearDown() override {
    vPumpAnswersUntil([] { return false; }, 20);
    query.cancel();
    module.reset();
    vActiveModules().forgetAll();
    destroyGlobalObjects();
    ShellFixture::TearDown();
  }
  RecordingSource* sourceOwned = new RecordingSource(shell);
  RecordingSource& source = *sourceOwned;
  std::unique_ptr<vInfoModule> module;
  vSearchQuery query{1, 9};
  Owner owner;
};

TEST_F(QueryHistory, WalksTheResultSetsThenAsksTheNextPortion) {
  vQueryHistory h(query, nullptr);
  EXPECT_EQ(h.hasBack(), 0);
  EXPECT_EQ(h.hasNext(), 1);
  EXPECT_EQ(h.getResultSet()->count(), 3);
  Owner list;
  const size_t asked = source.requests.size();
  ASSERT_TRUE(h.next(&list));
  ASSERT_TRUE(h.next(&list));
  EXPECT_EQ(h.getResultSet()->count(), 1); // the third set
  EXPECT_EQ(list.codes, (std::vector<uint32_t>{9, 9}));
  EXPECT_EQ(h.hasNext(), 0);
  EXPECT_EQ(source.requests.size(), asked); // no request for the sets
  // Past the last set: the query's next portion.
  h.next(&list);
  EXPECT_EQ(source.requests.size(), asked + 1);
  EXPECT_EQ(h.getCriteria(0).size(), 1u);
}

TEST_F(QueryHistory, AFilterDropsTheSetsItLeavesEmpty) {
  vDocSet filter(100);
  filter.add(2, 1020);
  vQueryHistory h(query, &filter);
  // Module 2 only: the first set keeps one document, the second both, the
  // third (module 3) goes.
  EXPECT_EQ(h.resultCount(), 2);
  EXPECT_EQ(h.getResultSet()->count(), 1);
  vDocSet none(100);
  none.add(9, 1001);
  vQueryHistory empty(query, &none);
  EXPECT_EQ(empty.resultCount(), 0);
  ASSERT_TRUE(empty.getResultSet());
  EXPECT_EQ(empty.getResultSet()->count(), 0);
}

TEST_F(QueryHistory, BackAtTheFirstSetWithTwoStagesAsksThePreviousPortion) {
  // A second portion: two stages.
  ASSERT_TRUE(query.next(&owner));
  ASSERT_TRUE(waitFor([&] { return !query.isWaiting(); }));
  ASSERT_EQ(query.stageCount(), 2u);
  vQueryHistory h(query, nullptr);
  EXPECT_EQ(h.stageCount(), 2u);
  EXPECT_EQ(h.hasBack(), 0);
  const size_t asked = source.requests.size();
  Owner list;
  h.back(&list);
  EXPECT_EQ(h.stageCount(), 1u);
  EXPECT_EQ(source.requests.size(), asked + 1);
}

} // namespace
