// Condition evaluation on a small generated module with a few documents of
// chosen values added: text folding and prefixes, long values sharing their
// first 64 characters, dictionary items, value ids, rubric paths, unsigned
// number ranges, the arrival and change dates of updates, the special
// targets, conditions that do not fit their field, and the document filter.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "recorddb/dbnav.h"
#include "recorddb/dbschemas.h"
#include "search/search_module_fixture.h"

namespace {

using search_test::cp;
using search_test::SearchModuleTest;
using Docs = std::set<uint32_t>;

vDateTime at(int32_t ymd, int32_t hour) {
  vDateTime d;
  d.fromYmd(ymd);
  d.addSeconds(int64_t(hour) * 3600);
  return d;
}

class ConditionEval : public SearchModuleTest {};

TEST_F(ConditionEval, LineTextsFoldAndMatchWholeValuesOrPrefixes) {
  const vDateTime date = at(20300101, 10);
  const std::string long64(64, 'L');
  const uint32_t abc = storeVariant(0, {{sfAuthority, {"ABC"}}, {sfKeywords, {"abc"}}}, date);
  const uint32_t abcd = storeVariant(1, {{sfAuthority, {"ABCD"}}, {sfKeywords, {"abcd"}}}, date);
  const uint32_t abcDef =
      storeVariant(2, {{sfAuthority, {"ABC DEF"}}, {sfKeywords, {"abc def"}}}, date);
  const uint32_t xabc = storeVariant(3, {{sfAuthority, {"XABC"}}, {sfKeywords, {"xabc"}}}, date);
  // A value longer than the 64 characters of its record's name.
  const uint32_t longer = storeVariant(4, {{sfAuthority, {long64 + "-first"}}}, date);
  reopen();

  // Keywords fold to upper case: abc* reads ABC* afterwards.
  vTextCondition prefix(1, sfKeywords, "abc*", 0);
  EXPECT_EQ(eval(prefix), (Docs{abc, abcd, abcDef}));
  EXPECT_EQ(std::string(prefix.text.c_str()), "ABC*");
  struct Case {
    int32_t field;
    std::string text;
    Docs expected;
  };
  const Case cases[] = {
      {sfKeywords, "abc", {abc}},
      {sfKeywords, "ABC DEF", {abcDef}},
      {sfKeywords, "ab", {}},
      // Authority keeps its case ("Case=NO"): the lower-case text is another value.
      {sfAuthority, "abc*", {}},
      {sfAuthority, "ABC*", {abc, abcd, abcDef}},
      {sfAuthority, "XABC", {xabc}},
      // Texts alike in their first 64 characters: the whole value decides.
      {sfAuthority, long64 + "-first", {longer}},
      {sfAuthority, long64 + "-second", {}},
      {sfAuthority, long64, {}},
      {sfAuthority, long64 + "-", {}},
      {sfAuthority, long64 + "*", {longer}},
      {sfAuthority, long64 + "-f*", {longer}},
      {sfAuthority, long64 + "-s*", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(evalText(c.field, c.text), c.expected) << c.text;
}

TEST_F(ConditionEval, DictionaryItemsAndValueIds) {
  // The documents of each kind, from the generated cards.
  std::map<std::string, Docs> byKind;
  for (int32_t i = 0; i < documents; ++i) {
    std::unique_ptr<vsCard> card = makeCard(i);
    byKind[card->getValue(sfKind)->getValue(0).c_str()].insert(sample().docNo(i));
  }
  ASSERT_FALSE(byKind.empty());
  for (const auto& [item, docs] : byKind) {
    // The text is ignored; the value id names the item.
    EXPECT_EQ(evalText(sfKind, "whatever", std::stoi(item)), docs) << item;
  }
  EXPECT_EQ(evalText(sfKind, "1", 9999), Docs{});

  // An empty text on a field without a dictionary looks the value up by id.
  const uint32_t doc = storeVariant(0, {{sfAuthority, {"VALUE BY ID"}}}, at(20300101, 10));
  reopen();
  uint8_t key[67] = {};
  key[0] = uint8_t(sfAuthority);
  std::memcpy(key + 2, "VALUE BY ID", 11);
  uint8_t rec[554];
  ASSERT_EQ(d_findkeyread(lawdb::PSTRVALKEY, key, rec), 0);
  const int32_t id = int32_t(rec[0] | rec[1] << 8 | rec[2] << 16 | uint32_t(rec[3]) << 24);
  EXPECT_EQ(evalText(sfAuthority, "", id), Docs{doc});
  EXPECT_EQ(evalText(sfAuthority, "", id + 100000), Docs{});
}

TEST_F(ConditionEval, ShortLinesMatchWholeValuesOrPrefixes) {
  const vDateTime date = at(20300101, 10);
  const uint32_t a = storeVariant(0, {{sfNumber, {"12345678901234-A"}}}, date);
  const uint32_t b = storeVariant(1, {{sfNumber, {"12345678901234-B"}}}, date);
  const uint32_t c = storeVariant(2, {{sfNumber, {"12345678901234"}}}, date);
  const uint32_t d = storeVariant(3, {{sfNumber, {"77-x"}}}, date);
  reopen();
  struct Case {
    std::string text;
    Docs expected;
  };
  const Case cases[] = {
      {"12345678901234-A", {a}},
      {"12345678901234", {c}},
      {"12345678901234*", {a, b, c}},
      {"12345678901234-*", {a, b}},
      {"77-X", {d}}, // folded: the field has no "Case=NO"
      {"77-x", {d}},
      {"77*", {d}},
      {"77", {}},
      {"8*", {}},
  };
  for (const Case& k : cases) EXPECT_EQ(evalText(sfNumber, k.text), k.expected) << k.text;
}

TEST_F(ConditionEval, RubricPathsNameTheDeepestNodeFirst) {
  const vDateTime date = at(20300101, 10);
  const uint32_t ab = storeVariant(0, {{sfRubric, {"A\\B"}}}, date);
  const uint32_t ac = storeVariant(1, {{sfRubric, {"A\\C"}}}, date);
  const uint32_t ba = storeVariant(2, {{sfRubric, {"B\\A"}}}, date);
  reopen();
  struct Case {
    std::string path;
    Docs expected;
  };
  const Case cases[] = {
      {"B-<-A", {ab}}, {"C-<-A", {ac}}, {"A", {ab, ac}}, {"A-<-B", {ba}},
      {"B", {ba}},     {"X-<-A", {}},   {"A-<-X", {}},   {"b-<-a", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(evalText(sfRubric, c.path), c.expected) << c.path;
}

TEST_F(ConditionEval, NumberRangesAreUnsignedAndIncludeBothEnds) {
  const vDateTime date = at(20300101, 10);
  const uint32_t five = storeVariant(0, {{sfPages, {"5"}}}, date);
  const uint32_t ten = storeVariant(1, {{sfPages, {"10"}}}, date);
  const uint32_t minus = storeVariant(2, {{sfPages, {"-1"}}}, date);
  reopen();
  struct Case {
    int32_t from, to;
    Docs expected;
  };
  const Case cases[] = {
      {5, 5, {five}},
      {10, 5, {}},
      {5, 10, {five, ten}},
      // -1 is 0xFFFFFFFF: after every positive value.
      {1000, -1, {minus}},
      {-1, -1, {minus}},
      {int32_t(0x80000000), -2, {}},
  };
  for (const Case& c : cases) {
    Docs found = evalNumber(sfPages, c.from, c.to);
    // Generated documents have small page counts; keep the stored ones.
    for (auto it = found.begin(); it != found.end();)
      it = *it < sample().docNo(documents) ? found.erase(it) : std::next(it);
    EXPECT_EQ(found, c.expected) << c.from << ".." << c.to;
  }
}

TEST_F(ConditionEval, UpdateDatesAndTheLastUpdate) {
  // Two documents received late on one day, one stored earlier and changed
  // that day.
  const uint32_t early = storeVariant(0, {}, at(20300101, 9));
  const uint32_t first = storeVariant(1, {}, at(20300102, 9));
  const uint32_t second = storeVariant(2, {}, at(20300102, 15));
  std::unique_ptr<vsCard> card = makeCard(0);
  card->setDocNo(early);
  vsFieldValue* keywords = card->getValue(sfKeywords);
  keywords->addValue("changed");
  keywords->setDate(at(20300102, 12));
  ASSERT_EQ(store(*card, at(20300102, 12)), 1);
  reopen();

  // Field 1: received from the second of `from` to the end of `to`'s day.
  vDateTimeCondition arrived(1, 1, at(20300102, 10), at(20300102, 10));
  EXPECT_EQ(eval(arrived), Docs{second});
  vDateTimeCondition wholeDays(1, 1, at(20300101, 0), at(20300102, 0));
  EXPECT_EQ(eval(wholeDays), (Docs{early, first, second}));
  // Field 2: changed but not received.
  vDateTimeCondition changed(1, 2, at(20300102, 0), at(20300102, 0));
  EXPECT_EQ(eval(changed), Docs{early});

  // Special targets 3 and 4: the last update day.
  EXPECT_EQ(evalNumber(3, 0, 0, 2), (Docs{first, second}));
  EXPECT_EQ(evalNumber(4, 0, 0, 2), Docs{early});
}

TEST_F(ConditionEval, SpecialTargetsAndMisfits) {
  const Docs all = allDocuments();
  const uint32_t one = sample().docNo(3);
  // Texts and no texts split the module; every generated document has one.
  EXPECT_EQ(evalNumber(1, 0, 0, 2), all);
  EXPECT_EQ(evalNumber(2, 0, 0, 2), Docs{});
  // One document by number, only when it belongs to the module.
  EXPECT_EQ(evalNumber(6, int32_t(one), 0, 2), Docs{one});
  EXPECT_EQ(evalNumber(6, 999999, 0, 2), Docs{});
  vTextCondition byValueId(2, 6, "", int32_t(one));
  EXPECT_EQ(eval(byValueId), Docs{one});
  // The module's part of a document set; another module's part is no part.
  vDocSet set;
  set.add(moduleId(), int32_t(one));
  set.add(moduleId() + 1, int32_t(sample().docNo(4)));
  vDocSetCondition part(2, 5, "", &set);
  EXPECT_EQ(eval(part), Docs{one});
  vDocSet elsewhere;
  elsewhere.add(moduleId() + 1, int32_t(one));
  vDocSetCondition none(2, 5, "", &elsewhere);
  EXPECT_EQ(eval(none), Docs{});
  EXPECT_EQ(evalNumber(7, 0, 0, 2), Docs{});
  EXPECT_EQ(evalNumber(0, 0, 0, 2), Docs{});

  // A kind that does not fit the field's type, a field the module lacks, a
  // built-in field without values: no documents, no crash.
  vDateTimeCondition dateOnLine(1, sfAuthority, at(19020101, 0), at(21000101, 0));
  EXPECT_EQ(eval(dateOnLine), Docs{});
  EXPECT_EQ(evalText(sfDateAccept, "1"), Docs{});
  EXPECT_EQ(evalNumber(sfDateAccept, 0, -1), Docs{});
  EXPECT_EQ(evalText(99, "ABC"), Docs{});
  EXPECT_EQ(evalText(sfNote, "ABC"), Docs{});
  vWordListCondition wordsOnLine(1, sfAuthority);
  wordsOnLine.addWord("ABC");
  EXPECT_EQ(eval(wordsOnLine), Docs{});
}

// The session's document filter: a search session whose filter hides a
// document never finds it.
class FilteredSession : public vsSearchSession {
 public:
  explicit FilteredSession(uint32_t hidden) : hidden(hidden) {}
  void intersectDocumentFilter(vsModule* module, vLongSet& set) override {
    vsSearchSession::intersectDocumentFilter(module, set);
    set.remove(hidden);
  }
  uint32_t hidden;
};

TEST_F(ConditionEval, EveryResultPassesTheDocumentFilter) {
  const uint32_t hidden = sample().docNo(2);
  FilteredSession filtered(hidden);
  ASSERT_TRUE(filtered.checkModule(moduleId()));
  vNumberCondition texts(2, 1, 0, 0);
  vNumberCondition byNumber(2, 6, int32_t(hidden), 0);
  vTextCondition prefix(1, sfRegNumber, "*", 0);
  vDateTimeCondition dates(1, sfDateAccept, at(19020101, 0), at(21000101, 0));
  for (vSearchCondition* c :
       std::initializer_list<vSearchCondition*>{&texts, &byNumber, &prefix, &dates}) {
    vLongSet result;
    ASSERT_EQ(filtered.evalCondition(module(), result, *c), 1);
    EXPECT_FALSE(result.contains(hidden)) << c->kind;
    vLongSet unfiltered;
    search->evalCondition(module(), unfiltered, *c);
    EXPECT_TRUE(unfiltered.contains(hidden)) << c->kind;
  }
}

TEST(ConditionMergeGroup, GroupsOfTargetsAndFields) {
  struct Case {
    int32_t target, field, group;
  };
  const Case cases[] = {
      {2, 1, 1},  {2, 2, 1},  {2, 3, 3}, {2, 4, 3}, {2, 5, 5},   {2, 6, 6},
      {1, 3, -1}, {1, 4, -1}, {1, 7, 7}, {1, 1, 1}, {0, 12, 12}, {3, 4, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(conditionMergeGroup(c.target, c.field), c.group) << c.target << "/" << c.field;
}

} // namespace
