/*
 * Checks how document sets matched by several conditions are combined into one result with
 * relevances. For vWeightedDocSet the path is addCondition, prepare, which computes the weights,
 * then collect, once per round; the tests read and overwrite its public fields between these
 * calls. For vDocSetEx, sets are added with fixed weights and then either ranked or intersected. A
 * result has either one relevance for the whole set or a ranked list with one per document.
 */
#include "searchcore/vweighteddocset.h"

#include <gtest/gtest.h>

#include <vector>

#include "searchcore/vsearchcond.h"

namespace {

// An empty list gives an empty set, which stands for a condition that matches no document.
vLongSet* numbers(std::initializer_list<uint32_t> list) {
  auto* s = new vLongSet(64, 64);
  for (uint32_t n : list) s->add(n);
  return s;
}

// Ranges with the same start nest: range(1000, 30) holds 1000 to 1029, all of them also in
// range(1000, 99).
vLongSet* range(uint32_t from, uint32_t n) {
  auto* s = new vLongSet(64, 64);
  for (uint32_t i = 0; i < n; ++i) s->add(from + i);
  return s;
}

// Relevances in list order; empty when the set has one relevance for all its documents.
std::vector<int32_t> rankedRelevances(vDocSet& s) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < s.getRanked().getCount(); ++i)
    out.push_back(s.getRanked().entry(i)->getRelevance());
  return out;
}

TEST(WeightedDocSet, ConditionsOnOneFieldAreAlternatives) {
  vWeightedDocSet w(1);
  w.addCondition(new vTextCondition(1, 7, "a", 0), numbers({1000, 1001}));
  w.addCondition(new vTextCondition(1, 7, "b", 0), numbers({1002}));
  w.addCondition(new vTextCondition(1, 8, "c", 0), numbers({1003}));
  w.mergeRelated();
  // The first two conditions share field 7, so each ends with the union of both sets, 2 + 1 = 3
  // documents. The condition on field 8 keeps its own one.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(w.conditionSets.item(i)->getCount(), 3) << i;
  EXPECT_EQ(w.conditionSets.item(2)->getCount(), 1);
}

TEST(WeightedDocSet, WeightsFollowTheShareOfCandidates) {
  // 100 candidates; conditions matched by 30, 99, 100 and none of them.
  struct Case {
    const char* name;
    vLongSet* set;
    int32_t weight;
  };
  // The weight is 100 minus the matched percentage, so a rarer condition counts more: 100 - 30 =
  // 70. Matching every candidate would give 0 but is raised to 1; only a condition that matches
  // nothing gets 0. The sum is 70 + 1 + 1 + 0 = 72.
  const Case cases[] = {
      {"30 of 100", range(1000, 30), 70},
      {"99 of 100", range(1000, 99), 1},
      {"100 of 100", range(1000, 100), 1},
      {"none", numbers({}), 0},
  };
  vWeightedDocSet w(1);
  for (const Case& c : cases) w.addCondition(new vNumberCondition(1, 9, 1, 1), c.set);
  EXPECT_TRUE(w.prepare(4, 10));
  ASSERT_EQ(w.weights.getCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(w.weights[i], cases[i].weight) << cases[i].name;
  EXPECT_EQ(w.totalWeight, 72);
}

TEST(WeightedDocSet, Rounds) {
  struct Case {
    const char* name;
    std::vector<vLongSet*> sets;
    std::vector<int32_t> weights; // overwrite after prepare (empty: computed)
    int32_t wanted, percent;
    int32_t relevance;           // of the set afterwards
    std::vector<int32_t> ranked; // relevances left in the list
    int32_t members;             // documents in the result part
  };
  std::vector<Case> cases;
  cases.push_back({"percent 100, all met: the intersection, exact",
                   {numbers({1000, 1001, 1002}), numbers({1001, 1002, 1003})},
                   {},
                   5,
                   100,
                   100,
                   {},
                   2});
  // Weights 40, 40, 20 (total 100): documents scoring 80, 80, 40.
  cases.push_back({"80 80 40 with wanted 2: uniform 80",
                   {numbers({1000, 1001, 1002}), numbers({1000, 1001}), numbers({})},
                   {40, 40, 20},
                   2,
                   80,
                   80,
                   {},
                   2});
  // Only 1000 and 1001 reach 80, fewer than the 4 wanted, so 1002 with its 40 is let in too. The
  // relevances now differ, hence the ranked list and 0 for the set.
  cases.push_back({"80 80 40 with wanted 4: ranked",
                   {numbers({1000, 1001, 1002}), numbers({1000, 1001}), numbers({})},
                   {40, 40, 20},
                   4,
                   80,
                   0,
                   {80, 80, 40},
                   3});
  cases.push_back({"total weight 0: no division, lowest relevance 1",
                   {numbers({1000}), numbers({1001})},
                   {0, 0},
                   4,
                   50,
                   1,
                   {},
                   2});
  for (Case& c : cases) {
    vWeightedDocSet w(3);
    for (vLongSet* s : c.sets) w.addCondition(new vNumberCondition(1, 9, 1, 1), s);
    w.prepare(4, c.wanted);
    if (!c.weights.empty()) {
      // prepare has already filled the weights and their total, so the overwrite comes after it
      // and the total is summed again; scores are shares of that total.
      w.totalWeight = 0;
      for (size_t i = 0; i < c.weights.size(); ++i) {
        w.weights[int32_t(i)] = c.weights[i];
        w.totalWeight += c.weights[i];
      }
    }
    w.collect(4, c.percent);
    EXPECT_EQ(w.getRelevance(), c.relevance) << c.name;
    EXPECT_EQ(rankedRelevances(w), c.ranked) << c.name;
    EXPECT_EQ(w.resultPart->getCount(), c.members) << c.name;
  }
}

TEST(WeightedDocSet, LaterRoundExcludesTakenDocuments) {
  vWeightedDocSet w(3);
  w.addCondition(new vNumberCondition(1, 9, 1, 1), numbers({1000, 1001}));
  w.addCondition(new vNumberCondition(1, 8, 1, 1), numbers({1000, 1002}));
  w.prepare(4, 1);
  w.collect(4, 100);
  ASSERT_EQ(w.getRelevance(), 100);
  ASSERT_TRUE(w.resultPart->contains(1000));
  // The driver gives the round's documents out and asks for the next round.
  w.taken.add(1000);
  w.resultPart->clear();
  // 1000 is now in taken. 1001 and 1002 each meet one of two equally weighted conditions, so the
  // round asked for 100 percent comes down to 50.
  w.collect(4, 100);
  EXPECT_FALSE(w.resultPart->contains(1000));
  EXPECT_EQ(w.resultPart->getCount(), 2);
  EXPECT_EQ(w.getRelevance(), 50);
}

TEST(WeightedDocSet, TrimKeepsEntriesAboveTheThreshold) {
  vWeightedDocSet w(3);
  // Relevance 0 goes with a ranked list, so each document is entered both there and in the result
  // part, and trim has to drop 1002 from both.
  w.setRelevance(0);
  for (auto [d, r] : {std::pair{1000, 80}, {1001, 70}, {1002, 50}}) {
    w.getRanked().add(new vRankedDoc(3, d, r));
    w.resultPart->add(uint32_t(d));
  }
  w.trim(60);
  EXPECT_EQ(rankedRelevances(w), (std::vector<int32_t>{80, 70}));
  EXPECT_EQ(w.resultPart->getCount(), 2);
  EXPECT_FALSE(w.resultPart->contains(1002));
}

TEST(DocSetEx, RankExactAndTrim) {
  vDocSetEx x(2);
  x.addSet(numbers({1000, 1001, 1002}), 1);
  x.addSet(numbers({1001, 1002}), 1);
  x.addSet(numbers({1002}), 2);
  x.rank(0, 10);
  // The weights add up to 1 + 1 + 2 = 4. Document 1002 is in all sets (4/4), 1001 in the first two
  // (2/4) and 1000 in the first (1/4); the best comes first.
  EXPECT_EQ(rankedRelevances(x), (std::vector<int32_t>{100, 50, 25}));
  EXPECT_TRUE(x.isRanked());
  x.trimToCount(1);
  EXPECT_EQ(rankedRelevances(x), (std::vector<int32_t>{100}));
  EXPECT_EQ(x.count(), 1);

  vDocSetEx e(2);
  e.addSet(numbers({1000, 1001}), 1);
  e.addSet(numbers({1001}), 1);
  // exact keeps the intersection and takes the relevance as given, here above 100.
  e.exact(200);
  EXPECT_EQ(e.getRelevance(), 200);
  EXPECT_TRUE(e.contains(2, 1001));
  EXPECT_FALSE(e.contains(2, 1000));
  e.releaseSets();
  x.releaseSets();
}

TEST(DocSetEx, ZeroTotalWeightGivesRelevanceZero) {
  vDocSetEx x(2);
  x.addSet(numbers({1000}), 0);
  x.rank(0, 10);
  // With nothing to divide by, the document stays listed with relevance 0, while vWeightedDocSet
  // gives 1 in the like case.
  EXPECT_EQ(rankedRelevances(x), (std::vector<int32_t>{0}));
  x.releaseSets();
}

} // namespace
