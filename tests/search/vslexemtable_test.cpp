// The lexem table: relevance bounds, the cascade of kinds, the levels and
// their buckets, rescaling and the disjoint list, checked against results
// worked out by hand from the ranking rules.
#include "search/vslexemtable.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kModule = 1;

vModuleDocSet* part(std::initializer_list<uint32_t> documents, int32_t module = kModule) {
  auto* p = new vModuleDocSet(module);
  for (uint32_t d : documents) p->add(d);
  return p;
}

// The answer as (relevance, documents of the module) pairs, in list order.
using Ranked = std::vector<std::pair<int32_t, std::set<uint32_t>>>;

Ranked ranked(vRankedDocSetList& list, int32_t module = kModule) {
  Ranked out;
  for (int32_t i = 0; i < list.getCount(); ++i) {
    vDocSet* set = list.set(i);
    std::set<uint32_t> documents;
    if (vModuleDocSet* p = set->findModule(module)) {
      vModuleDocSet copy(*p);
      for (uint32_t d = copy.first(); d != vLongSet::none; d = copy.next()) documents.insert(d);
    }
    out.emplace_back(set->getRelevance(), documents);
  }
  return out;
}

TEST(LexemTable, RescalesAsTheExamplesSay) {
  struct Case {
    const char* name;
    int32_t relevance, lexems, high, low, expected;
  };
  const Case cases[] = {
      {"one lexem of kind 0", 1, 1, 10, 0, 100},
      {"two lexems, both in one document", 8, 2, 44, 3, 56},
      {"two lexems, never together", 4, 2, 44, 3, 51},
      {"below the low bound stays at 1", -500, 2, 44, 3, 1},
      {"no lexem leaves the value", 7, 0, 44, 3, 7},
      {"equal bounds leave the value", 7, 2, 3, 3, 7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vsRescaleRelevance(c.relevance, c.lexems, c.high, c.low), c.expected) << c.name;
}

TEST(LexemTable, OneLexemOfTextWordsIsTheWholeAnswerAtOneHundred) {
  vLexemTable table;
  table.addModuleSet(part({1001, 1002}), lexemText, 0);
  vRankedDocSetList out;
  table.combine(out);
  EXPECT_EQ(table.getHigh(), 10);
  EXPECT_EQ(table.getLow(), 0);
  EXPECT_EQ(ranked(out), (Ranked{{100, {1001, 1002}}}));
}

TEST(LexemTable, TwoLexemsOfTextWords) {
  {
    // A document holds both: only the documents of every lexem.
    vLexemTable table;
    table.addModuleSet(part({1, 2}), lexemText, 0);
    table.addModuleSet(part({1, 3}), lexemText, 1);
    vRankedDocSetList out;
    table.combine(out);
    EXPECT_EQ(table.getHigh(), 44);
    EXPECT_EQ(table.getLow(), 3);
    out.makeDisjoint();
    EXPECT_EQ(ranked(out), (Ranked{{56, {1}}}));
  }
  {
    // None holds both: one set of all their documents.
    vLexemTable table;
    table.addModuleSet(part({1}), lexemText, 0);
    table.addModuleSet(part({2}), lexemText, 1);
    vRankedDocSetList out;
    table.combine(out);
    out.makeDisjoint();
    EXPECT_EQ(ranked(out), (Ranked{{51, {1, 2}}}));
  }
}

TEST(LexemTable, StrongerKindsAddLevelsAndTheListBecomesDisjoint) {
  // Worked by hand: base 4, high 44, low 3. All lexems {1,2} at 8; level 1
  // {1,2} at 13 and its bucket of two {1} at 18; level 2 {1} at 24 and its
  // bucket {1} at 28. Rescaled 80, 75, 68, 62, 56; disjoint: {1} at 80 and
  // {2} at 62.
  vLexemTable table;
  table.addModuleSet(part({1, 2, 3}), lexemText, 0);
  table.addModuleSet(part({1}), lexemName, 0);
  table.addModuleSet(part({1, 4}), lexemText, 1);
  table.addModuleSet(part({1, 2}), lexemKeyword, 1);
  vRankedDocSetList out;
  table.combine(out);
  EXPECT_EQ(ranked(out), (Ranked{{80, {1}}, {75, {1}}, {68, {1}}, {62, {1, 2}}, {56, {1, 2}}}));
  out.makeDisjoint();
  EXPECT_EQ(ranked(out), (Ranked{{80, {1}}, {62, {2}}}));
  for (int32_t i = 0; i < out.getCount(); ++i) EXPECT_GE(out.set(i)->getRelevance(), 1);
}

TEST(LexemTable, ALexemWithoutDocumentsIsDroppedBeforeRanking) {
  // Lexem 1 found nothing: P0 3 (base 7, high 102, low 6), P 2. All
  // lexems {1} at 14, rescaled with c 50 to 54.
  vLexemTable table;
  table.addModuleSet(part({1, 2}), lexemText, 0);
  table.addModuleSet(part({}), lexemText, 1);
  table.addModuleSet(part({1}), lexemText, 2);
  vRankedDocSetList out;
  table.combine(out);
  out.makeDisjoint();
  EXPECT_EQ(table.getHigh(), 102);
  EXPECT_EQ(ranked(out), (Ranked{{54, {1}}}));
}

TEST(LexemTable, PartsAreUnitedPerModuleAndBadOnesDropped) {
  vLexemTable table;
  table.addModuleSet(part({1}), lexemText, 0);
  table.addModuleSet(part({2}), lexemText, 0);    // same module: united
  table.addModuleSet(part({7}, 2), lexemText, 0); // another module: a part of its own
  table.addModuleSet(part({9}), 4, 0);            // no such kind
  table.addModuleSet(part({9}), -1, 0);           // no such kind
  table.addModuleSet(part({9}), lexemText, -1);   // no lexem number
  table.addModuleSet(nullptr, lexemText, 0);
  EXPECT_EQ(table.getPositionCount(), 1);
  vRankedDocSetList out;
  table.combine(out);
  ASSERT_EQ(out.getCount(), 1);
  EXPECT_EQ(ranked(out), (Ranked{{100, {1, 2}}}));
  EXPECT_EQ(ranked(out, 2), (Ranked{{100, {7}}}));

  // Nothing at all: the list stays as it was.
  vLexemTable empty;
  vRankedDocSetList untouched;
  untouched.add(new vDocSet(5));
  empty.combine(untouched);
  EXPECT_EQ(untouched.getCount(), 1);
}

} // namespace

namespace {

// The ranked sets of both modules, each document divided by scale.
std::vector<std::pair<int32_t, std::set<std::pair<int32_t, uint32_t>>>> rankedBoth(
    vRankedDocSetList& list, uint32_t scale) {
  std::vector<std::pair<int32_t, std::set<std::pair<int32_t, uint32_t>>>> out;
  for (int32_t i = 0; i < list.getCount(); ++i) {
    vDocSet* set = list.set(i);
    std::set<std::pair<int32_t, uint32_t>> documents;
    for (int32_t p = 0; p < set->getCount(); ++p) {
      vModuleDocSet copy(*set->part(p));
      for (uint32_t d = copy.first(); d != vLongSet::none; d = copy.next())
        documents.emplace(copy.moduleId, d / scale);
    }
    out.emplace_back(set->getRelevance(), documents);
  }
  return out;
}

TEST(LexemTable, CountingHoldersAgreesWithAskingEverySet) {
  // The same random tables over close numbers (counted per number) and over
  // numbers spread far apart (each set asked about each document): the
  // same ranked sets.
  uint32_t seed = 12345;
  auto random = [&](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  for (int32_t round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const int32_t lexems = 2 + int32_t(random(8));
    std::vector<std::tuple<int32_t, int32_t, int32_t, std::vector<uint32_t>>> parts;
    for (int32_t lexem = 0; lexem < lexems; ++lexem)
      for (int32_t kind = 0; kind < vsLexemKinds; ++kind) {
        if (kind > 0 && random(3) != 0) continue;
        for (int32_t module : {1, 2}) {
          std::vector<uint32_t> documents;
          const uint32_t n = random(40);
          for (uint32_t k = 0; k < n; ++k) documents.push_back(1 + random(120));
          parts.emplace_back(lexem, kind, module, documents);
        }
      }
    std::vector<std::pair<int32_t, std::set<std::pair<int32_t, uint32_t>>>> answers[2];
    const uint32_t scales[2] = {1, 100000};
    for (int32_t k = 0; k < 2; ++k) {
      vLexemTable table;
      for (const auto& [lexem, kind, module, documents] : parts) {
        auto* p = new vModuleDocSet(module);
        for (uint32_t d : documents) p->add(d * scales[k]);
        table.addModuleSet(p, kind, lexem);
      }
      vRankedDocSetList out;
      table.combine(out);
      answers[k] = rankedBoth(out, scales[k]);
    }
    EXPECT_EQ(answers[0], answers[1]);
    EXPECT_FALSE(answers[0].empty());
  }
}

} // namespace
