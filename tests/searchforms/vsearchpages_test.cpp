// The search card without windows: the quadrant rectangles of a tab, the
// date and number criteria (bad texts, reversed ranges), and the classifier
// model: records, depths, paths, sorting, the filter's ranking.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "searchcore/vsearchcond.h"
#include "searchforms/vclassifier.h"
#include "searchforms/vsearchpages.h"
#include "searchforms_test_util.h"

using namespace searchforms_test;

namespace {

// Flattens a rectangle to "left,top,right,bottom", so the table below can hold plain literals and
// a failed comparison prints both rectangles in readable form.
std::string str(const vQuadRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// The arrays run top left, top right, bottom left, bottom right. An absent page gets the empty
// rectangle "0,0,0,0" whatever its stretch flag says.
TEST(Quadrants, RectanglesFollowTheTableNotAGrid) {
  const vQuadRect client{0, 0, 600, 400};
  // The size a page takes when it does not stretch. In the second case the top right page is 200
  // wide and 90 high, so it starts at 600 - 200 = 400 and the top left page ends there.
  const vQuadSize date{200, 90};
  struct Case {
    const char* name;
    bool present[4];
    bool stretch[4];
    const char* rects[4];
  } cases[] = {
      {"one stretching page takes the tab",
       {true, false, false, false},
       {true, true, true, true},
       {"0,0,600,400", "0,0,0,0", "0,0,0,0", "0,0,0,0"}},
      {"a date page at the top right pushes the top left; no bottom left: full height",
       {true, true, false, false},
       {true, false, true, true},
       {"0,0,400,400", "400,0,600,90", "0,0,0,0", "0,0,0,0"}},
      {"two bottom pages under a date page and a stretching top right",
       {true, true, true, true},
       {false, true, true, true},
       {"0,0,200,90", "200,0,600,200", "0,200,300,400", "300,200,600,400"}},
      {"the sample card: kind, date, rubric, authority",
       {true, true, true, true},
       {true, false, true, true},
       {"0,0,400,200", "400,0,600,90", "0,200,300,400", "300,200,600,400"}},
      {"quadrant 4 alone does not shorten the top left",
       {true, false, false, true},
       {true, true, true, true},
       {"0,0,600,400", "0,0,0,0", "0,0,0,0", "300,200,600,400"}},
  };
  // In the third case the fixed top left page takes 200 by 90, and the top right one stretches
  // from x 200 down to half the height, 400 / 2 = 200. The bottom pair splits the width at 600 / 2
  // = 300. In the last case quadrants 1 and 4 overlap, and that is the expected result.
  for (const Case& c : cases) {
    // All four pages are offered the same own size; it shows up in the result just where the
    // stretch flag is false.
    const vQuadSize own[4] = {date, date, date, date};
    vQuadRect out[4];
    vLayoutQuadrants(client, c.present, c.stretch, own, out);
    for (int q = 0; q < 4; ++q)
      EXPECT_EQ(str(out[q]), c.rects[q]) << c.name << ", quadrant " << q + 1;
  }
}

// A row pairs the texts typed with the message code and the kind of condition expected. Message 0
// means no complaint and kind 0 means no criterion. The last row has both: an empty number field
// yields nothing to search for, yet it is not an error.
TEST(DateAndNumberPages, CriteriaAndRefusals) {
  struct Case {
    const char* name;
    bool number;
    bool longDate;
    const char* from;
    const char* to;
    int32_t message;
    int32_t kind;
  } cases[] = {
      {"one date", false, false, "05.03.2001", nullptr, 0, 2},
      {"a range", false, false, "01.01.2000", "31.12.2036", 0, 2},
      {"beyond 2036", false, false, "01.01.2000", "01.01.2037", vMsgBadDate, 0},
      {"not a date", false, false, "5 марта", nullptr, vMsgBadDate, 0},
      {"31 February", false, false, "31.02.2001", nullptr, vMsgBadDate, 0},
      {"reversed dates", false, false, "02.01.2001", "01.01.2001", vMsgReversedRange, 0},
      {"a long date to 2100", false, true, "01.01.1750", "01.01.2100", 0, 5},
      {"one number", true, false, "15", nullptr, 0, 6},
      {"a number range", true, false, "5", "10", 0, 6},
      {"a reversed number range", true, false, "10", "5", vMsgReversedRange, 0},
      {"no number", true, false, "", nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    // Starts at -1, a value no row expects, so the check for 0 also proves that success writes the
    // message.
    int32_t message = -1;
    // The lower date text goes through cp because one row holds Cyrillic letters. A null upper
    // text means a single value was entered, not a range.
    std::unique_ptr<vSearchCriterion> cr =
        c.number ? vNumberCriterion(17, c.from, c.to, &message)
                 : vDateCriterion(10, c.longDate, cp(c.from).c_str(), c.to, &message);
    EXPECT_EQ(message, c.message) << c.name;
    // A null criterion is read as kind 0, so refused rows can share this check with accepted ones.
    EXPECT_EQ(cr ? cr->getCondition()->kind : 0, c.kind) << c.name;
  }
  // One day: from its midnight to its last second.
  int32_t message = 0;
  auto one = vDateCriterion(10, false, "05.03.2001", nullptr, &message);
  auto* range = dynamic_cast<vDateTimeCondition*>(one->getCondition());
  ASSERT_TRUE(range);
  EXPECT_EQ(range->from.getSeconds(), vDateTime(2001, 3, 5).getSeconds());
  // The end is inclusive: 24 * 3600 - 1 = 86399 seconds after midnight, that is 23:59:59 of the
  // same day.
  EXPECT_EQ(range->to.getSeconds() - range->from.getSeconds(), 86399u);
  EXPECT_EQ(utf(vSearchPageMessage(vMsgReversedRange).c_str()),
            "Некорректный диапазон дат. Дата начала больше даты окончания.");
}

// ---- the classifier

std::string rec(int id, int depth, int mark, const char* caption) {
  // The fields are id, depth, a constant 0, mark and caption, parted by byte 1. "0\x01" is a
  // literal of its own because a hex escape has no length limit: written together, "\x010" would
  // be read as one character.
  return std::to_string(id) + "\x01" + std::to_string(depth) + "\x01" + "0\x01" +
         std::to_string(mark) + "\x01" + cp(caption);
}

// The order matters: the old nodes are dropped, the records are added in the order given, since
// depth is resolved against earlier records, and finishLoading closes the load.
void load(vClassifierModel& m, const std::vector<std::string>& records) {
  m.clear();
  for (const std::string& r : records) m.addRecord(r.data(), r.size());
  m.finishLoading();
}

// Writes the tree as one line in display order, with a dot for each level of depth and a semicolon
// after each caption, so nesting and sorting are checked together.
std::string outline(const vClassifierModel& m) {
  std::string out;
  // A std::function rather than auto, because the lambda has to call itself by name for the
  // children.
  std::function<void(const std::vector<vClassifierModel::Item>&, int)> walk =
      [&](const std::vector<vClassifierModel::Item>& l, int depth) {
        for (const auto& i : l) {
          out += std::string(size_t(depth), '.') + utf(m.node(i.node).caption) + ";";
          walk(i.children, depth + 1);
        }
      };
  walk(m.items(), 0);
  return out;
}

TEST(Classifier, RecordsDepthsPathsAndImages) {
  vClassifierModel m;
  struct Case {
    const char* name;
    std::string record;
    bool taken;
  } cases[] = {
      {"plain", rec(5, 1, 0, "Налоги"), true},
      {"runs of separators are one",
       "6\x01\x01"
       "2\x01"
       "0\x01"
       "1\x01" +
           cp("Сборы"),
       true},
      {"a missing field",
       "7\x01"
       "1\x01"
       "0\x01" +
           cp("Нет"),
       false},
      {"an empty caption",
       "8\x01"
       "1\x01"
       "0\x01"
       "0\x01",
       false},
      {"depth -1", rec(9, -1, 0, "Минус"), false},
      {"depth 48", rec(10, 48, 0, "Глубоко"), true},
      {"depth 49", rec(11, 49, 0, "Слишком"), false},
      {"a number that is not one reads 0",
       "x\x01"
       "1\x01"
       "0\x01"
       "0\x01" +
           cp("Иное"),
       true},
  };
  // The model is cleared before each record, so a depth of 48 is judged without any parent
  // present.
  for (const Case& c : cases) {
    m.clear();
    EXPECT_EQ(m.addRecord(c.record.data(), c.record.size()), c.taken) << c.name;
  }

  // The service numbers depths from 1; a depth 3 after a depth 1 hangs under
  // the last depth 2 inserted before it.
  load(m, {rec(1, 1, 0, "Финансы"), rec(2, 2, 1, "Налоги"), rec(3, 1, 0, "Армия"),
           rec(4, 3, 0, "Сборы"), rec(5, 2, 0, "Бюджет")});
  // Siblings are sorted by caption, so "Армия" precedes "Финансы" although it arrived later.
  // Record 4 (depth 3) hangs under record 2, the last of depth 2 so far, and record 5 (depth 2)
  // under record 3, the last of depth 1.
  EXPECT_EQ(outline(m), "Армия;.Бюджет;Финансы;.Налоги;..Сборы;");
  ASSERT_EQ(5u, m.nodes().size());
  // Node indexes follow arrival, not the sorted outline: index 1 is record 2. Its two paths run in
  // opposite directions, the first from the leaf up and the backslash one from the root down.
  const vClassifierNode& taxes = m.node(1);
  EXPECT_EQ(utf(taxes.path), "Налоги-<-Финансы");
  EXPECT_EQ(utf(m.backslashPath(1)), "Финансы\\Налоги");
  EXPECT_EQ(2, vClassifierModel::imageOf(taxes, false));
  EXPECT_EQ(3, vClassifierModel::imageOf(taxes, true));
  EXPECT_EQ(0, vClassifierModel::imageOf(m.node(0), false));
  // The criterion of a node: its path, its id (0 for a composite module).
  auto c = m.criterionFor(1, 13, false);
  auto* t = dynamic_cast<vTextCondition*>(c->getCondition());
  ASSERT_TRUE(t);
  EXPECT_EQ(utf(t->text), "Налоги-<-Финансы");
  // The value is the record's id 2, not the node index 1 passed in.
  EXPECT_EQ(2, t->valueId);
  EXPECT_EQ(0, dynamic_cast<vTextCondition*>(m.criterionFor(1, 13, true)->getCondition())->valueId);
  // A path asked for before the answer is selected when loading ends.
  m.setPendingPath(cp("Финансы\\Бюджет").c_str());
  load(m, {rec(1, 1, 0, "Финансы"), rec(5, 2, 0, "Бюджет")});
  // load clears the model before adding, so the pending path has to survive clear() for this
  // selection to work.
  EXPECT_EQ(utf(m.node(m.selected()).caption), "Бюджет");
}

TEST(Classifier, TheFilterRanksByNormalisedMatchesThenCaption) {
  vClassifierModel m;
  // A stub normaliser: drops a final "и" or "ы" (plural to singular).
  m.setNormaliser([](const vString& w) {
    // Works on single bytes of the Cyrillic code page. The length check leaves short words alone;
    // without it the conjunction "и" would shrink to an empty word.
    std::string s = w.c_str();
    const std::string i = cp("и"), y = cp("ы");
    if (s.size() > 3 && (s.back() == i[0] || s.back() == y[0])) s.pop_back();
    return vString(s.c_str());
  });
  load(m, {rec(1, 1, 0, "Налоги и сборы"), rec(2, 2, 0, "Налог на прибыль"),
           rec(3, 1, 0, "Сбор за мусор"), rec(4, 1, 0, "Армия"), rec(5, 2, 0, "Агент сборов")});
  // The filter becomes "налог" and "сбор". Four captions contain a word that starts with one of
  // them, whatever its case; "сборов" counts although the stub leaves it unchanged. "Армия" drops
  // out.
  EXPECT_EQ(4, m.setFilter(cp("налоги, сборы").c_str()));
  std::string order;
  for (const auto& i : m.items()) order += utf(m.node(i.node).caption) + ";";
  // Both words first; then one word each, by caption.
  EXPECT_EQ(order, "Налоги и сборы;Агент сборов;Налог на прибыль;Сбор за мусор;");
  // A filter that matches nothing, then a new one: filtered from the node
  // array again.
  EXPECT_EQ(0, m.setFilter(cp("космос").c_str()));
  // Were the filter applied to the previous, empty result, this would find 0.
  EXPECT_EQ(1, m.setFilter(cp("армия").c_str()));
  // A null filter brings all five nodes back, nested as after loading, while the filtered list was
  // flat: "Агент сборов" stood at the top level there.
  EXPECT_EQ(5, m.setFilter(nullptr));
  EXPECT_EQ(outline(m), "Армия;.Агент сборов;Налоги и сборы;.Налог на прибыль;Сбор за мусор;");
}

TEST(Classifier, WordsSplitAtEveryByteThatIsNotALetterOrDigit) {
  // "Ё" is worth its place here: in the Cyrillic code page it lies outside the run of the other
  // letters, so a plain range check would split the word at it.
  EXPECT_EQ(vClassifierModel::splitWords(cp("Налоги, сборы-2024 (Ёлка)").c_str()),
            (std::vector<std::string>{cp("Налоги"), cp("сборы"), "2024", cp("Ёлка")}));
}

} // namespace
