// The search wizard's field pages over a fake wizard that keeps a real
// query and records every call the pages make (criteria added and removed,
// the steps, the buttons), and a scripted module for the value list and the
// speed search.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchquery.h"
#include "searchforms/vvaluelist.h"
#include "searchforms/vwizardpages.h"
#include "searchforms_test_util.h"

using namespace searchforms_test;

namespace {

// Added criteria land in the query itself, so tests read them back through criteria(). Removals,
// steps, button states and going back are logged separately, so the order of calls of different
// kinds isn't recorded.
class FakeWizard : public vSearchWizard {
 public:
  // The second argument must stay the same 0 here, in removeCriteria() and in criteria(), or the
  // tests would look at a different set from the one the pages change.
  int32_t addCriterion(std::unique_ptr<vSearchCriterion> c) override {
    return q.addCriterion(std::move(c), 0);
  }
  // The field is logged before the query is touched, so a removal that finds nothing to remove
  // still leaves an entry.
  void removeCriteria(int32_t field) override {
    removed.push_back(field);
    q.removeCriteria(field, 0);
  }
  void goNext(int32_t next, int32_t result) override { steps.push_back({next, result}); }
  void goBack() override { ++backs; }
  void setWaiting(int32_t buttons) override { waiting.push_back(buttons); }
  vSearchQuery* query() override { return &q; }

  const vCriterionArray& criteria() const { return q.getCriteria(0); }
  vSearchQuery q{1, 0};
  std::vector<int32_t> removed;
  std::vector<std::pair<int32_t, int32_t>> steps;
  std::vector<int32_t> waiting;
  int32_t backs = 0;
};

// A module description from its text.
std::unique_ptr<vIniFile> description(const std::string& text) {
  // The text is written into a memory stream and then rewound, since writing leaves the position
  // at its end and the parser would find nothing there. The stream dies on return, so callers rely
  // on the vIniFile having read all it needs in its constructor.
  vMemStream m(uint32_t(text.size() + 16), 256);
  m.writeBlock(text.data(), uint32_t(text.size()));
  m.seek(0);
  return std::make_unique<vIniFile>(&m);
}

// The second section leaves out Weight, Choice3, Need and Tz on purpose, so that reading it shows
// the default of each.
const char* const kDescription =
    "[WizardPage3]\r\nPageName=Who\r\nDesc=Who issued it\r\nWeight=7\r\nChoice1=4\r\n"
    "Choice2=5\r\nChoice3=6\r\nResult=9\r\nNeed=Yes\r\nTz=1\r\n"
    "[WizardPage4]\r\nPageName=Words\r\nChoice1=11\r\nChoice2=12\r\nResult=13\r\n";

TEST(WizardPageKeys, AreReadFromThePagesSectionWithDefaults) {
  auto ini = description(kDescription);
  const vWizardPageKeys k = vWizardPageKeys::read(ini.get(), "WizardPage3");
  EXPECT_STREQ("Who issued it", k.desc.c_str());
  EXPECT_EQ(7, k.weight);
  EXPECT_EQ(4, k.choice[0]);
  EXPECT_EQ(5, k.choice[1]);
  EXPECT_EQ(6, k.choice[2]);
  EXPECT_EQ(9, k.result);
  EXPECT_TRUE(k.need);
  EXPECT_TRUE(k.tz);
  const vWizardPageKeys plain = vWizardPageKeys::read(ini.get(), "WizardPage4");
  EXPECT_EQ(0, plain.weight);
  EXPECT_FALSE(plain.need);
  EXPECT_FALSE(plain.tz);
  EXPECT_EQ(12, plain.choice[1]);
  EXPECT_EQ(0, plain.choice[2]);
  // A null description is accepted too and gives a result of 0, although the section name is one
  // that exists in the text.
  const vWizardPageKeys none = vWizardPageKeys::read(nullptr, "WizardPage3");
  EXPECT_EQ(0, none.result);
}

// ------------------------------------------------------------ field values

class WizardFieldValues : public ::testing::Test {
 protected:
  // Fills the list through the scripted module and returns only once all four values have arrived.
  // If an ASSERT here fails, gtest skips the test body, so no test runs on a half-filled list.
  void SetUp() override {
    source.script = [](uint32_t code, const vPrmList* list) {
      Played p;
      if (code != 88) return p;
      // From the start: the whole field, then its end.
      if (list->getCount() > 4) {
        // A request with more than four parameters gets the number alone and no values, which
        // keeps the list at four however often it asks on.
        p.items.push_back(std::make_shared<vPrm>(int32_t(2)));
        return p;
      }
      // The tests name values by row, so this order matters: row 0 is "Минфин России", row 2
      // "Президент РФ" and row 3 "ФНС России".
      for (const char* v : {"Минфин России", "Правительство РФ", "Президент РФ", "ФНС России"})
        p.items.push_back(std::make_shared<vPrm>(cp(v).c_str()));
      p.items.push_back(std::make_shared<vPrm>(int32_t(2)));
      return p;
    };
    module = fakeModule(source, 1);
    list.attach(module.get(), nullptr, 88, 1, 8);
    ASSERT_TRUE(list.fitRows(6, 0));
    // Answers arrive while the wait pumps them, so both conditions are needed: the list has
    // stopped asking and it holds all four values.
    ASSERT_TRUE(waitFor([&] { return !list.isWaiting() && list.count() == 4; }));
    keys.weight = 5;
    // Choices and result all differ, so the number in a recorded step tells which key the page
    // used.
    keys.choice[0] = 21;
    keys.choice[1] = 22;
    keys.choice[2] = 23;
    keys.result = 30;
  }
  void TearDown() override {
    // The predicate is never true, so this pumps for its full limit and late answers are delivered
    // while the list, module and source still exist.
    vPumpAnswersUntil([] { return false; }, 20);
  }

  // Members are destroyed in reverse order: the list goes before the module it is attached to, and
  // the module before the source it was made from.
  RecordingSource source;
  std::unique_ptr<vInfoModule> module;
  vValueListModel list;
  vWizardPageKeys keys;
};

TEST_F(WizardFieldValues, EachAnswerStepsToItsChoiceAndFoundAddsTheValues) {
  struct Case {
    const char* name;
    int32_t answer;
    std::vector<int32_t> marks;
    int32_t current;
    std::vector<std::string> criteria; // texts, in order
    int32_t next;                      // -1: no step
  };
  // In the case with two marks, rows 0 and 3 are marked while row 2 is current. Two criteria come
  // out and row 2 is ignored, then the step is 21 with result 30. The current row counts only when
  // nothing is marked, as the first case shows. The other answers add no criteria even though row
  // 1 is marked.
  const Case cases[] = {
      {"found, nothing marked: the current value", waFound, {}, 2, {"Президент РФ"}, 21},
      {"found, two marked", waFound, {0, 3}, 2, {"Минфин России", "ФНС России"}, 21},
      {"not in the list", waNotListed, {1}, 2, {}, 22},
      {"do not know", waUnknown, {1}, 2, {}, 23},
      {"no answer", waNone, {1}, 2, {}, -1},
  };
  for (const Case& c : cases) {
    FakeWizard wizard;
    vWizFieldValuesCore page(wizard, list, keys, 8);
    // The cases share one list. Without clearing, toggleMark() would switch off a mark left by the
    // case before instead of setting it.
    list.clearMarks();
    for (int32_t m : c.marks) list.toggleMark(m);
    list.selectItem(c.current);
    page.answer = c.answer;
    page.next();
    ASSERT_EQ(c.criteria.size(), wizard.criteria().size()) << c.name;
    for (size_t i = 0; i < c.criteria.size(); ++i) {
      // The cast gives null for any other kind of condition, and the ASSERT below stops the test
      // before the pointer is used.
      auto* t = dynamic_cast<vTextCondition*>(wizard.criteria()[i]->getCondition());
      ASSERT_TRUE(t) << c.name;
      EXPECT_EQ(cp(c.criteria[i].c_str()), t->text.c_str()) << c.name;
      EXPECT_EQ(1, t->target) << c.name;
      EXPECT_EQ(8, t->field) << c.name;
      EXPECT_EQ(0, t->valueId) << c.name;
      EXPECT_EQ(5, t->weight) << c.name << ": the section's weight";
    }
    if (c.next < 0) {
      EXPECT_TRUE(wizard.steps.empty()) << c.name;
    } else {
      ASSERT_EQ(1u, wizard.steps.size()) << c.name;
      EXPECT_EQ(c.next, wizard.steps[0].first) << c.name;
      EXPECT_EQ(30, wizard.steps[0].second) << c.name;
    }
    // The user's marks stay; the current value was taken for the step alone.
    EXPECT_EQ(c.marks.size(), list.markedValues().size()) << c.name;
  }
}

TEST_F(WizardFieldValues, ClearingMovingShowingAgainAndGoingBack) {
  FakeWizard wizard;
  vWizFieldValuesCore page(wizard, list, keys, 8);
  EXPECT_EQ(waUnknown, page.answer);
  // The field's first value is no answer; any other is "Вот он!".
  list.selectItem(0);
  // The test calls the handler itself after moving the selection, because the page learns of the
  // move only through this call here. Row 0 leaves the answer at waUnknown, row 2 turns it into
  // waFound.
  page.onCurrentChanged();
  EXPECT_EQ(waUnknown, page.answer);
  list.selectItem(2);
  page.onCurrentChanged();
  EXPECT_EQ(waFound, page.answer);
  list.toggleMark(1);
  page.clear();
  EXPECT_EQ(waUnknown, page.answer);
  EXPECT_TRUE(list.markedValues().empty());

  // A value chosen, then the page shown again: its criteria go.
  page.answer = waFound;
  // clear() has emptied the marks, so the one criterion expected below comes from the current
  // value.
  page.next();
  ASSERT_EQ(1u, wizard.criteria().size());
  page.fitContents();
  // A single entry also shows that next() removed nothing itself; taking back earlier criteria is
  // left to fitContents().
  EXPECT_EQ(std::vector<int32_t>{8}, wizard.removed);
  EXPECT_TRUE(wizard.criteria().empty());
  page.back();
  EXPECT_EQ(1, wizard.backs);
}

// ------------------------------------------------------------------ words

TEST(WizardWords, OneCriterionPerWordAsTypedAndTheStepByWords) {
  struct Case {
    const char* name;
    std::vector<const char*> words;
    bool ignoreEndings;
    bool tz;
    int32_t next;
  };
  // The second and third cases both ignore endings and differ only in tz, which separates the
  // effect of the two flags. The last case has no words and must still step, to 12 instead of 11.
  const Case cases[] = {
      {"two words", {"налог", "сбор*"}, false, false, 11},
      {"endings ignored", {"налог"}, true, false, 11},
      {"fixed endings", {"закон"}, true, true, 11},
      {"no words", {}, true, false, 12},
  };
  for (const Case& c : cases) {
    FakeWizard wizard;
    vWizardPageKeys keys;
    keys.weight = 3;
    keys.choice[0] = 11;
    keys.choice[1] = 12;
    keys.result = 13;
    keys.tz = c.tz;
    vWizWordsCore page(wizard, keys, 6);
    EXPECT_EQ(c.tz, page.endingsFixed()) << c.name;
    std::vector<vString> words;
    for (const char* w : c.words) words.emplace_back(cp(w).c_str());
    page.next(words, c.ignoreEndings);
    ASSERT_EQ(c.words.size(), wizard.criteria().size()) << c.name;
    for (size_t i = 0; i < c.words.size(); ++i) {
      auto* w = dynamic_cast<vWordListCondition*>(wizard.criteria()[i]->getCondition());
      ASSERT_TRUE(w) << c.name;
      EXPECT_EQ(1, w->target) << c.name;
      EXPECT_EQ(6, w->field) << c.name;
      ASSERT_EQ(1, w->wordCount()) << c.name;
      // The text must come through unchanged, including the star in "сбор*".
      EXPECT_EQ(cp(c.words[i]), w->wordText(0).c_str()) << c.name << ": as typed";
      EXPECT_EQ(c.ignoreEndings, (w->options & 0x40) != 0) << c.name;
      // keywordSearch follows the section's tz and not the caller's ignoreEndings: "endings
      // ignored" expects 0, "fixed endings" expects 1.
      EXPECT_EQ(c.tz ? 1 : 0, w->keywordSearch) << c.name;
      EXPECT_EQ(3, w->weight) << c.name;
    }
    ASSERT_EQ(1u, wizard.steps.size()) << c.name;
    EXPECT_EQ(c.next, wizard.steps[0].first) << c.name;
    EXPECT_EQ(13, wizard.steps[0].second) << c.name;
  }
}

TEST(WizardWords, NeedKeepsNextForAKnownWordAndShowingRemovesTheFieldsCriteria) {
  for (bool need : {true, false}) {
    FakeWizard wizard;
    vWizardPageKeys keys;
    keys.need = need;
    vWizWordsCore page(wizard, keys, 6);
    page.onEditChanged(false);
    page.onEditChanged(true);
    page.fitContents(false);
    if (need) {
      // One entry for each call above: 1 for no known word, 3 for a known one, and 1 again when
      // the page is shown without one.
      EXPECT_EQ((std::vector<int32_t>{1, 3, 1}), wizard.waiting);
    } else {
      EXPECT_TRUE(wizard.waiting.empty()) << "without Need the buttons are the wizard's";
    }
    EXPECT_EQ(std::vector<int32_t>{6}, wizard.removed);
    page.back();
    EXPECT_EQ(1, wizard.backs);
  }
}

// ------------------------------------------------------------ speed search

class WizardSpeedSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The script captures the fixture and reads shortAnswer when a request comes, so a test may
    // set the flag after SetUp() has run.
    source.script = [this](uint32_t code, const vPrmList*) {
      Played p;
      if (code != 95) return p;
      for (const char* w : {"НАЛОГ", "СБОР"}) {
        vSearchCriterion c(new vWordListCondition(1, 4), 1);
        static_cast<vWordListCondition*>(c.getCondition())->addWord(cp(w).c_str());
        vPrmList out;
        // The answer is built by a real criterion's toPrm(), so the page parses the same form that
        // criteria write. The parameter is copied because the list holding it ends with this turn
        // of the loop.
        c.toPrm(out);
        p.items.push_back(std::make_shared<vPrm>(*out.getPrm(0)));
      }
      // Three items are announced but two are sent, which makes the answer incomplete.
      if (shortAnswer) p.announced = 3;
      return p;
    };
    module = fakeModule(source, 1);
    keys.result = 17;
  }
  void TearDown() override {
    vPumpAnswersUntil([] { return false; }, 20);
  }

  RecordingSource source;
  std::unique_ptr<vInfoModule> module;
  vWizardPageKeys keys;
  bool shortAnswer = false;
};

TEST_F(WizardSpeedSearch, TheAnsweredConditionsBecomeTheQueryAndTheStepGoesToTheResult) {
  FakeWizard wizard;
  // A criterion of an earlier visit: showing the page empties the query.
  wizard.addCriterion(std::make_unique<vSearchCriterion>(new vTextCondition(1, 8, "x", 0), 1));
  vWizSpeedSearchCore page(wizard, module.get(), keys);
  page.fitContents(false);
  // The page passes field 0, and the criterion on field 8 goes with it: here the whole query is
  // emptied, unlike the other pages, which remove their own field.
  EXPECT_EQ(std::vector<int32_t>{0}, wizard.removed);
  EXPECT_TRUE(wizard.criteria().empty());
  EXPECT_EQ(std::vector<int32_t>{1}, wizard.waiting);
  page.onEditChanged(true);
  EXPECT_EQ(3, wizard.waiting.back());

  // An earlier find condition keeps nothing but what it is given.
  vWordListCondition earlier;
  earlier.addWord("OLD");
  earlier.options = 0x8;
  vMemStream m(256, 256);
  earlier.put(&m);
  // next() takes the stored condition as plain bytes and rewrites them in place, so the stream's
  // content is copied into a vector of exactly that length.
  std::vector<uint8_t> find(static_cast<const uint8_t*>(m.getBuffer()),
                            static_cast<const uint8_t*>(m.getBuffer()) + m.getContentSize());

  const std::string text = cp("налоги на доходы 2024");
  ASSERT_TRUE(page.next(vString(text.c_str()), true, &find));
  // next() returning true means only that the request went out. Criteria and step follow when the
  // answer is pumped, so the checks must wait for the step.
  ASSERT_TRUE(waitFor([&] { return !wizard.steps.empty(); }));
  // One request, the typed text as one entry of the speed-search condition.
  ASSERT_EQ(1u, source.requests.size());
  EXPECT_EQ(95u, source.requests[0].code);
  ASSERT_EQ(1, source.requests[0].list->getCount());
  // The sent parameter is turned back into a condition, so the checks read its fields and don't
  // depend on how it is encoded.
  std::unique_ptr<vSearchCondition> sent(vConditionFromPrm(*source.requests[0].list->getPrm(0)));
  auto* w = dynamic_cast<vWordListCondition*>(sent.get());
  ASSERT_TRUE(w);
  EXPECT_EQ(2, w->target);
  EXPECT_EQ(8, w->field);
  ASSERT_EQ(1, w->wordCount());
  EXPECT_EQ(text, w->wordText(0).c_str()) << "as typed, not upper-cased";
  EXPECT_NE(0, w->options & 0x40);

  // One criterion for each answered condition, "НАЛОГ" and "СБОР"; the typed text itself is not
  // added.
  ASSERT_EQ(2u, wizard.criteria().size());
  EXPECT_EQ(3, wizard.q.currentScope()->value) << "the result kind";
  // Both halves of the step come from keys.result, as this page uses none of the choices.
  EXPECT_EQ((std::pair<int32_t, int32_t>{17, 17}), wizard.steps[0]);

  // The stored find condition took the options and the words.
  vMemStream in(uint32_t(find.size()), 256);
  in.writeBlock(find.data(), uint32_t(find.size()));
  in.seek(0);
  vWordListCondition stored;
  ASSERT_TRUE(stored.get(&in));
  // A count of one proves that "OLD" was replaced and not added to. The four typed words are
  // stored as one entry.
  ASSERT_EQ(1, stored.wordCount());
  EXPECT_EQ(text, stored.wordText(0).c_str());
  EXPECT_EQ(w->options, stored.options);

  page.back();
  EXPECT_EQ(1, wizard.backs);
  EXPECT_FALSE(page.next(vString(""), true, nullptr)) << "no text, no request";
}

TEST_F(WizardSpeedSearch, AnAnswerShortOfItsItemsLeavesThePageWhereItIs) {
  shortAnswer = true;
  FakeWizard wizard;
  vWizSpeedSearchCore page(wizard, module.get(), keys);
  // The request itself succeeds, so next() returns true; the shortage shows only once the answer
  // is in.
  ASSERT_TRUE(page.next(vString(cp("налог").c_str()), false, nullptr));
  // The expected outcome is that nothing happens, so there is no event to wait for and the pump
  // runs to its limit.
  vPumpAnswersUntil([] { return false; }, 200);
  EXPECT_FALSE(page.isWaiting());
  // The two conditions that did arrive are dropped as well, so a partial answer never reaches the
  // query.
  EXPECT_TRUE(wizard.criteria().empty());
  EXPECT_TRUE(wizard.steps.empty());
}

} // namespace
