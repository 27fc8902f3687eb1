// The search wizard without windows: its pages read from a description
// written here, the navigation over a module whose transport plays scripted
// count answers, and the module choice, question, date, rubric and
// dictionary page cores.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "connect/connect_test_util.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchpages.h"
#include "searchforms/vsearchquery.h"
#include "searchforms/vwizard.h"
#include "searchforms_test_util.h"
#include "storage/storage_test_util.h"
#include "storage/vsscheme.h"

using namespace searchforms_test;

namespace {

std::unique_ptr<vIniFile> iniOf(const std::string& text) {
  vMemStream m(uint32_t(text.size() + 16), 256);
  m.writeBlock(text.data(), uint32_t(text.size()));
  m.seek(0);
  return std::make_unique<vIniFile>(&m);
}

// What the wizard asked of its window.
class FakeView : public vWizardView {
 public:
  void showPage(int32_t n) override {
    shown.push_back(n);
    if (onShow) onShow(n);
  }
  void discardPages() override { ++discards; }
  void setButtons(int32_t bits) override { buttons = bits; }
  void setPageEnabled(bool on) override { enabled = on; }
  void setAnswerText(const vString& text) override { answer = utf(text); }
  void showMessage(const vString& text) override { messages.push_back(utf(text)); }
  void openList(const vFoundDocuments& f) override { lists.push_back(f); }
  bool pageBusy() override { return busy; }

  std::vector<int32_t> shown;
  std::function<void(int32_t)> onShow;
  int32_t discards = 0;
  int32_t buttons = -1;
  bool enabled = true;
  bool busy = false;
  std::string answer;
  std::vector<std::string> messages;
  std::vector<vFoundDocuments> lists;
};

// A module description: the fields of the pages and a chain of seven
// sections, the fourth without a name (so the later ones move down).
const char* const kDescription = R"(
[Module]
Id=5
Name=Five
FieldCount=6
[Module.1]
Section=WrdText
[WrdText]
Name=Words
ID=4
[Module.2]
Section=DocKind
[DocKind]
Name=Kind
ID=7
FieldType=Line
DictionaryItems=2
DictionaryItems1=Law
DictionaryItems2=Decree
[Module.3]
Section=Authority
[Authority]
Name=Authority
ID=8
FieldType=Line
[Module.4]
Section=DateAccept
[DateAccept]
Name=Accepted
ID=10
FieldType=Date
[Module.5]
Section=DateStart
[DateStart]
Name=Start
ID=11
FieldType=LongDate
[Module.6]
Section=Rubric
[Rubric]
Name=Rubric
ID=13
FieldType=Rubric
[Wizard]
PageCount=9
SpeedPage=3
HelpA=Answer the question
HelpD=Pick the date
[WizardPage1]
PageName=Question
Choice1Name=One
Choice1=2
Choice2Name=Two
Choice2=3
Result=6
Help=HelpA
[WizardPage2]
PageName=Kind
Field=7
Choice1=3
Choice2=3
Result=6
[WizardPage3]
PageName=Date
Field=10
Choice1=5
Choice2=5
Result=6
Help=HelpD
[WizardPage4]
Desc=no name: no page
[WizardPage5]
PageName=Rubric
Field=13
Choice1=5
Result=6
[WizardPage6]
PageName=Start
Field=11
Choice1=9
Result=6
[WizardPage7]
PageName=Result
Type=infopage
Choice1=7
DateField=10
StatusField=7
StatusValue=2
[WizardPage8]
PageName=List
Type=DocList
[WizardPage9]
PageName=Number field
Field=99
[Occurrences]
Desc=Where do the words stand?
)";

// The source is one of the program's data sources, as the query's channels
// expect.
struct WizardFixture : connect_test::ShellFixture {
  void SetUp() override {
    ShellFixture::SetUp();
    createGlobalObjects(shell);
    vDataSources()->add(sourceOwned);
    path = scratch / "five.mdf";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs(kDescription, f);
    std::fclose(f);
    module = std::make_unique<vInfoModule>(path.c_str(), "", "", "", sourceOwned);
    module->setFlags(0x10000u);
    module->setSession(vRemoteSessionMarker());
    // Every count answers with `found` documents.
    source.script = [this](uint32_t, const vPrmList*) {
      std::vector<std::pair<int32_t, int32_t>> docs;
      // (Numbers from 1000, as every fixture's sets hold them.)
      for (int32_t i = 1; i <= found; ++i) docs.push_back({1000 + i, 100});
      return searchAnswer(5, docs);
    };
  }
  // A criterion of the kind field.
  std::unique_ptr<vSearchCriterion> kind(const char* text) {
    return std::make_unique<vSearchCriterion>(new vTextCondition(vTargetField, 7, text, 0), 1);
  }
  void answered() {
    ASSERT_TRUE(waitFor([&] { return !wizard.isCountOutdated(); }));
  }
  void TearDown() override {
    vPumpAnswersUntil([] { return false; }, 20);
    if (wizard.query()) wizard.query()->cancel();
    module.reset();
    vActiveModules().forgetAll();
    destroyGlobalObjects();
    ShellFixture::TearDown();
  }

  std::string path;
  RecordingSource* sourceOwned = new RecordingSource(shell);
  RecordingSource& source = *sourceOwned;
  std::unique_ptr<vInfoModule> module;
  int32_t found = 40;
  FakeView view;
  vWizardCore wizard{view, nullptr};
};

TEST_F(WizardFixture, PagesAreNumberedByPlaceAndHelpComesFromTheSectionOfThatNumber) {
  wizard.start();
  ASSERT_TRUE(wizard.chooseModule(module.get(), {}));
  const std::vector<vWizardPage>& pages = wizard.getPages();
  // Page 0 is the module choice; section 4 has no name and field 99 is not
  // in the scheme, so neither makes a page.
  struct Row {
    vWizardPageKind kind;
    const char* section;
    bool longDate;
  };
  const Row rows[] = {
      {wpModules, "", false},
      {wpChoice, "WizardPage1", false},
      {wpDictionary, "WizardPage2", false},
      {wpDate, "WizardPage3", false},
      {wpRubric, "WizardPage5", false},
      {wpDate, "WizardPage6", true},
      {wpResult, "WizardPage7", false},
      {wpDocList, "WizardPage8", false},
  };
  ASSERT_EQ(pages.size(), std::size(rows));
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].kind, rows[i].kind) << i;
    EXPECT_STREQ(pages[i].section.c_str(), rows[i].section) << i;
    EXPECT_EQ(pages[i].longDate, rows[i].longDate) << i;
  }
  // Page 3 is section 3's; page 4 is section 5's, yet its help is read from
  // [WizardPage4] (which names none).
  EXPECT_EQ(utf(wizard.helpOf(1)), "Answer the question");
  EXPECT_EQ(utf(wizard.helpOf(3)), "Pick the date");
  EXPECT_EQ(utf(wizard.helpOf(4)), "");
  EXPECT_EQ(utf(wizard.helpOf(0)), "");
}

TEST_F(WizardFixture, NavigationCountsAfterAChangeAndJumpsToTheResultPage) {
  wizard.start();
  EXPECT_EQ(view.shown, std::vector<int32_t>{0});
  // Page 0 enables only "Дальше >".
  EXPECT_EQ(view.buttons, vSearchWizard::nextButton);

  ASSERT_TRUE(wizard.chooseModule(module.get(), {9}));
  // The menu's wizard (code 0) starts at page 1, not at "SpeedPage"; its
  // query counts documents (9) over the chosen and the further module.
  EXPECT_EQ(wizard.getPath(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(wizard.query()->getRequestCode(), vRqSearchDocs);
  EXPECT_TRUE(wizard.query()->currentScope()->hasModule(5));
  EXPECT_TRUE(wizard.query()->currentScope()->hasModule(9));
  EXPECT_FALSE(wizard.query()->currentScope()->hasModule(6));
  EXPECT_EQ(wizard.query()->currentScope()->value, 4);
  EXPECT_EQ(view.buttons, vSearchWizard::nextButton | vSearchWizard::backButton);
  EXPECT_EQ(view.discards, 1);

  // A step without a change goes on at once.
  wizard.goNext(2, 6);
  EXPECT_EQ(wizard.getPath(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_TRUE(source.requests.empty());

  // A step after a change waits for the count, both buttons off.
  EXPECT_EQ(wizard.addCriterion(kind("Law")), 1);
  EXPECT_EQ(wizard.addCriterion(kind("Law")), 0); // an equal one is refused
  wizard.goNext(3, 6);
  answered();
  ASSERT_EQ(source.requests.size(), 1u);
  EXPECT_EQ(source.requests[0].code, 9u);
  EXPECT_EQ(wizard.getPath(), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(view.answer, "Запросу соответствует 40 документов");
  EXPECT_EQ(view.buttons, vSearchWizard::nextButton | vSearchWizard::backButton);

  // A target already on the path goes to the result page.
  wizard.goNext(2, 6);
  EXPECT_EQ(wizard.currentPage(), 6);
  wizard.goBack();
  EXPECT_EQ(wizard.currentPage(), 3);

  // 16 documents or fewer: the result page, whatever the target.
  found = 16;
  wizard.addCriterion(kind("Decree"));
  wizard.goNext(4, 6);
  answered();
  EXPECT_EQ(wizard.getPath(), (std::vector<int32_t>{0, 1, 2, 3, 6}));
  EXPECT_EQ(view.answer, "Запросу соответствует 16 документов");
}

TEST_F(WizardFixture, PastTheLastPageAndTheListLeaveTheWizardWhereItWas) {
  wizard.start();
  ASSERT_TRUE(wizard.chooseModule(module.get(), {}));
  wizard.addCriterion(kind("Law"));
  wizard.goNext(6, 6);
  answered();
  ASSERT_EQ(wizard.currentPage(), 6);

  // A page past the last: the message, the page stays with its buttons.
  wizard.goNext(20, 20);
  EXPECT_EQ(view.messages,
            std::vector<std::string>{"Стратегия пока не реализована. Обратитесь к разработчику."});
  EXPECT_EQ(wizard.getPath(), (std::vector<int32_t>{0, 1, 6}));
  EXPECT_EQ(view.buttons, vSearchWizard::nextButton | vSearchWizard::backButton);

  // "DocList": a list of the found documents with a copy of the query; the
  // wizard stays on the page before.
  view.shown.clear();
  wizard.goNext(7, 7);
  ASSERT_EQ(view.lists.size(), 1u);
  const vFoundDocuments& list = view.lists[0];
  EXPECT_EQ(list.moduleId, 5);
  EXPECT_EQ(list.requestCode, 9);
  ASSERT_TRUE(list.documents);
  EXPECT_EQ(list.documents->count(), 40);
  ASSERT_TRUE(list.query);
  EXPECT_EQ(list.query->getCriteria(0).size(), 1u);
  EXPECT_EQ(wizard.getPath(), (std::vector<int32_t>{0, 1, 6}));
  EXPECT_EQ(view.shown, std::vector<int32_t>{6});

  // Back to the module page and on again: a new query, the earlier pages'
  // windows go (once per building).
  wizard.goBack();
  wizard.goBack();
  EXPECT_EQ(wizard.getPath(), std::vector<int32_t>{0});
  EXPECT_EQ(view.buttons, vSearchWizard::nextButton);
  ASSERT_TRUE(wizard.chooseModule(module.get(), {}));
  EXPECT_EQ(view.discards, 2);
  EXPECT_TRUE(wizard.query()->getCriteria(0).empty());
}

TEST_F(WizardFixture, WithdrawingCriteriaRecountsOnlyWhatIsLeft) {
  wizard.start();
  ASSERT_TRUE(wizard.chooseModule(module.get(), {}));
  wizard.addCriterion(kind("Law"));
  auto date = std::make_unique<vSearchCriterion>(
      new vDateTimeCondition(vTargetField, 10, vDateTime(2000, 1, 1), vDateTime(2001, 1, 1)), 1);
  wizard.addCriterion(std::move(date));
  // The date page withdraws its own: the kind is left, so a count follows.
  wizard.removeCriteria(10);
  answered();
  EXPECT_EQ(source.requests.size(), 1u);
  EXPECT_EQ(view.answer, "Запросу соответствует 40 документов");
  // Nothing left: no count, and the text goes.
  wizard.removeCriteria(7);
  EXPECT_FALSE(wizard.isCountOutdated());
  EXPECT_EQ(source.requests.size(), 1u);
  EXPECT_EQ(view.answer, "");
  // So do the documents that count found: neither a step back nor a page
  // further on shows or takes them.
  EXPECT_EQ(wizard.query()->getResultSet(), nullptr);
  vWizOccurrenceCore occurrences(wizard, module.get(), "Occurrences");
  EXPECT_FALSE(occurrences.hasDocuments());
  wizard.goNext(2, 6);
  wizard.goBack();
  EXPECT_EQ(view.answer, "");
  wizard.goNext(7, 7);
  ASSERT_EQ(view.lists.size(), 1u);
  ASSERT_TRUE(view.lists[0].documents);
  EXPECT_EQ(view.lists[0].documents->count(), 0);
}

TEST_F(WizardFixture, APageWaitEndsOnlyWhenNeitherThePageNorTheQueryHasARequest) {
  wizard.start();
  view.busy = true; // the page's tree is still loading when it is shown
  ASSERT_TRUE(wizard.chooseModule(module.get(), {}));
  EXPECT_TRUE(wizard.isWaiting());
  EXPECT_EQ(view.buttons, 0);
  EXPECT_FALSE(view.enabled);
  view.busy = false;
  wizard.checkWait();
  EXPECT_FALSE(wizard.isWaiting());
  EXPECT_TRUE(view.enabled);
  EXPECT_EQ(view.buttons, vSearchWizard::nextButton | vSearchWizard::backButton);
}

// The wizard counts with the search whose group after the separator
// removes documents: the page's restrictions narrow the result from the
// first group, and each goes by itself, never a page's own criterion of the
// same field.
TEST_F(WizardFixture, TheResultPageRestrictsTheResultAndListsTheChosenModules) {
  wizard.start();
  ASSERT_TRUE(wizard.chooseModule(module.get(), {}));
  wizard.addCriterion(kind("Law"));
  vWizResultCore page(wizard, module.get(), "WizardPage7");
  EXPECT_EQ(utf(page.dateName), "Accepted");
  EXPECT_EQ(utf(page.statusText), "DECREE"); // the field keeps capitals
  const vCriterionArray& first = wizard.query()->getCriteria(0);
  const vCriterionArray& second = wizard.query()->getCriteria(1);
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& c : first) out.push_back(utf(c->getCondition()->describe()));
    return out;
  };
  // Shown twice with the status box checked: one criterion, sent before
  // the group separator (the request: scope, two conditions, -1).
  struct Owner : vSearchQueryOwner {
    void onQueryNotify(uint32_t code) override { ++answers; }
    int answers = 0;
  } owner;
  ASSERT_TRUE(page.run(&owner));
  ASSERT_TRUE(page.run(&owner));
  ASSERT_TRUE(waitFor([&] { return owner.answers == 2; }));
  EXPECT_TRUE(second.empty());
  ASSERT_EQ(texts(), (std::vector<std::string>{"Law", "DECREE"}));
  auto* status = dynamic_cast<vTextCondition*>(first[1]->getCondition());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->field, 7);
  EXPECT_EQ(status->valueId, 2);
  const vPrmList& sent = *source.requests.back().list;
  ASSERT_EQ(sent.getCount(), 4);
  EXPECT_EQ(sent.getPrm(3)->getType(), vPrm::typeInt);
  EXPECT_EQ(sent.getInt(3), -1);
  // Unchecked: the restriction goes, the kind of the same field stays, and
  // the query runs again.
  const size_t asked = source.requests.size();
  page.setStatus(false);
  ASSERT_TRUE(page.run(&owner));
  EXPECT_EQ(source.requests.size(), asked + 1);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Law"}));
  // A page that withdrew its field's criteria took the restriction too:
  // shown again, the page restores it.
  page.setStatus(true);
  wizard.removeCriteria(7);
  ASSERT_TRUE(page.run(&owner));
  EXPECT_EQ(texts(), (std::vector<std::string>{"DECREE"}));
  wizard.addCriterion(kind("Law"));
  page.setStatus(false);
  // The date box: bad dates are refused and uncheck it.
  page.from.assign("32.01.2000");
  EXPECT_EQ(page.setDate(true), 228);
  EXPECT_FALSE(page.dateOn);
  page.from.assign("01.02.2000");
  page.to.assign("01.01.2000");
  EXPECT_EQ(page.setDate(true), 284);
  // Without a date of its field in the query the box's range is a
  // criterion of the first group, and goes with the box.
  page.to.assign("01.03.2000");
  EXPECT_EQ(page.setDate(true), 0);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1]->getCondition()->field, 10);
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(page.setDate(false), 0);
  EXPECT_EQ(texts(), (std::vector<std::string>{"Law"}));
  // Beside a date page's range, which the first group would unite with the
  // box's, the box narrows the result: the days before and after its range
  // go into the second group (whose documents are removed); the page's
  // range stays.
  using Range = std::pair<uint32_t, uint32_t>;
  auto excluded = [&](size_t i) {
    auto* d = dynamic_cast<vDateTimeCondition*>(second[i]->getCondition());
    return d && d->field == 10 ? Range{d->from.getSeconds(), d->to.getSeconds()} : Range{};
  };
  auto days = [](vDateTime a, vDateTime b) { return Range{a.getSeconds(), b.getSeconds()}; };
  wizard.addCriterion(vDateCriterion(10, false, "01.01.1990", "31.12.1999", nullptr));
  EXPECT_EQ(page.setDate(true), 0);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(excluded(0), days(vDateTime(1901, 1, 1), vDateTime(2000, 1, 31, 23, 59, 59)));
  EXPECT_EQ(excluded(1), days(vDateTime(2000, 3, 2), vDateTime(2036, 12, 31, 23, 59, 59)));
  // Another range replaces both; a range from the field's first day needs
  // nothing before it.
  page.from.assign("01.01.1901");
  page.to.assign("01.04.2000");
  EXPECT_EQ(page.setDate(true), 0);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(excluded(0), days(vDateTime(2000, 4, 2), vDateTime(2036, 12, 31, 23, 59, 59)));
  // The counts by module of the answer (40 documents of module 5).
  ASSERT_TRUE(page.run(&owner));
  ASSERT_TRUE(waitFor([&] { return !wizard.query()->isWaiting(); }));
  EXPECT_EQ(page.counts(), (std::vector<std::pair<int32_t, int32_t>>{{5, 40}}));
  // The list of the chosen modules, and of none.
  vFoundDocuments all = page.found({5});
  ASSERT_TRUE(all.documents && all.query);
  EXPECT_EQ(all.documents->count(), 40);
  EXPECT_TRUE(all.query->currentScope()->hasModule(5));
  vFoundDocuments none = page.found({});
  ASSERT_TRUE(none.documents);
  EXPECT_EQ(none.documents->count(), 0);
  // "< Назад": both restrictions are withdrawn (the earlier pages count
  // without them), the status box checked for the next showing.
  page.setStatus(true);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 1u);
  page.back();
  EXPECT_FALSE(page.dateOn);
  EXPECT_TRUE(page.statusOn);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(utf(first[0]->getCondition()->describe()), "Law");
  EXPECT_EQ(first[1]->getCondition()->field, 10);
  EXPECT_TRUE(second.empty());
}

// The list of occurrences of the result page: the words are the texts of
// the first group's criteria on line fields (a date adds none), the list
// covers the chosen modules' documents, and the stored find condition
// takes the words and lends only its endings bit.
TEST_F(WizardFixture, TheResultPagesOccurrencesTakeTheLineCriteriasTexts) {
  wizard.start();
  ASSERT_TRUE(wizard.chooseModule(module.get(), {}));
  wizard.addCriterion(kind("Law"));
  wizard.addCriterion(vDateCriterion(10, false, "01.01.2000", "31.12.2000", nullptr));
  vWizResultCore page(wizard, module.get(), "WizardPage7");
  struct Owner : vSearchQueryOwner {
    void onQueryNotify(uint32_t) override {}
  } owner;
  ASSERT_TRUE(page.run(&owner));
  ASSERT_TRUE(waitFor([&] { return !wizard.query()->isWaiting(); }));
  // United sets count as the first one here (a single set).
  EXPECT_EQ(page.counts(true), (std::vector<std::pair<int32_t, int32_t>>{{5, 40}}));

  vWordListCondition before(vTargetField, 4);
  before.options = 0x01 | 0x04; // no endings bit
  before.addWord("old");
  std::vector<uint8_t> stored;
  vStoreFindCondition(before, stored);
  const vOccurrenceList list = page.occurrences({5}, &stored, 0x123456);
  EXPECT_EQ(list.moduleId, 5);
  ASSERT_TRUE(list.parameters);
  ASSERT_EQ(list.parameters->getCount(), 3);
  vDocSet documents(-1);
  ASSERT_TRUE(readItem(*list.parameters, 0, documents));
  EXPECT_EQ(documents.count(), 40);
  vWordListCondition words;
  ASSERT_TRUE(readItem(*list.parameters, 1, words));
  ASSERT_EQ(words.wordCount(), 1);
  EXPECT_EQ(utf(words.wordText(0)), "Law");
  EXPECT_EQ(words.options & (0x20 | 0x100 | 0x40), 0x20 | 0x100);
  EXPECT_EQ(words.view, 1);
  EXPECT_EQ(list.parameters->getInt(2), 0x123456);
  vWordListCondition after;
  ASSERT_TRUE(vReadFindCondition(stored, after));
  ASSERT_EQ(after.wordCount(), 1);
  EXPECT_EQ(utf(after.wordText(0)), "Law");
  EXPECT_EQ(after.options, 0x01 | 0x04);
  // No module chosen in the diagram: an empty set.
  const vOccurrenceList none = page.occurrences({}, nullptr, 0);
  vDocSet empty(-1);
  ASSERT_TRUE(none.parameters && readItem(*none.parameters, 0, empty));
  EXPECT_EQ(empty.count(), 0);
}

// ------------------------------------------------------------------ pages

TEST(WizardQuadrants, StretchingAndFixedPagesShareTheClientArea) {
  const vRect c{0, 0, 400, 300};
  struct Case {
    const char* name;
    vWizardSlot slots[4];
    vRect expected[4];
  };
  const Case cases[] = {
      {"one stretching page takes everything",
       {{true, true, 0, 0}, {}, {}, {}},
       {{0, 0, 400, 300}, {}, {}, {}}},
      {"two stretching pages side by side",
       {{true, true, 0, 0}, {true, true, 0, 0}, {}, {}},
       {{0, 0, 200, 300}, {200, 0, 400, 300}, {}, {}}},
      {"a fixed page sits in its corner",
       {{true, true, 0, 0}, {}, {}, {true, false, 120, 80}},
       {{0, 0, 400, 300}, {}, {}, {280, 220, 400, 300}}},
      {"four stretching pages: halves",
       {{true, true, 0, 0}, {true, true, 0, 0}, {true, true, 0, 0}, {true, true, 0, 0}},
       {{0, 0, 200, 150}, {200, 0, 400, 150}, {0, 150, 200, 300}, {200, 150, 400, 300}}},
  };
  for (const Case& k : cases) {
    vRect out[4];
    vWizardQuadrants(c, k.slots, out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], k.expected[i]) << k.name << " slot " << i + 1;
  }
}

// A wizard that records what the pages ask.
class RecordingWizard : public vSearchWizard {
 public:
  int32_t addCriterion(std::unique_ptr<vSearchCriterion> c) override {
    return q.addCriterion(std::move(c), 0);
  }
  void removeCriteria(int32_t field) override { q.removeCriteria(field, 0); }
  void goNext(int32_t next, int32_t result) override { steps.push_back({next, result}); }
  void goBack() override { ++backs; }
  void setWaiting(int32_t) override {}
  vSearchQuery* query() override { return &q; }
  const vCriterionArray& criteria() const { return q.getCriteria(0); }
  vSearchQuery q{1, 9};
  std::vector<std::pair<int32_t, int32_t>> steps;
  int32_t backs = 0;
};

TEST(WizardQuestion, AnswersEndAtTheFirstEmptyOneAndTheCheckedOneLeads) {
  auto ini = iniOf(
      "[P]\r\nDesc=Which?\r\nChoice1Name=A\r\nChoice1=4\r\nChoice2Name=B\r\nChoice2=5\r\n"
      "Choice4Name=D\r\nChoice4=8\r\nResult=9\r\n");
  RecordingWizard w;
  vWizChoiceCore page(w, ini.get(), "P");
  ASSERT_EQ(page.answers.size(), 2u);
  EXPECT_EQ(utf(page.desc), "Which?");
  EXPECT_EQ(page.checked, 1);
  page.next();
  page.checked = 2;
  page.next();
  page.checked = 3; // not offered: no step
  page.next();
  EXPECT_EQ(w.steps, (std::vector<std::pair<int32_t, int32_t>>{{4, 9}, {5, 9}}));
  EXPECT_TRUE(w.criteria().empty());
}

TEST(WizardModules, TheChosenModuleIsNeverListedAndAllIsCheckedWhenNoneIsUnchecked) {
  RecordingSource source;
  auto a = fakeModule(source, 1), b = fakeModule(source, 2), c = fakeModule(source, 3);
  auto unreadable = fakeModule(source, 4);
  unreadable->setFlags(0);
  vWizModulesCore page;
  page.fill(b.get(), {a.get(), b.get(), c.get(), unreadable.get()});
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].module, a.get());
  EXPECT_EQ(page.items[1].module, c.get());
  EXPECT_FALSE(page.allChecked());
  page.toggle(0);
  EXPECT_FALSE(page.allChecked());
  page.toggle(1);
  EXPECT_TRUE(page.allChecked());
  EXPECT_EQ(page.further(), (std::vector<int32_t>{1, 3}));
  page.toggle(0);
  EXPECT_FALSE(page.allChecked());
  page.setAll(true);
  EXPECT_EQ(page.further(), (std::vector<int32_t>{1, 3}));
  // Another module chosen: the list is filled again, unchecked.
  page.fill(a.get(), {a.get(), b.get(), c.get()});
  EXPECT_EQ(page.items[0].module, b.get());
  EXPECT_FALSE(page.items[0].checked);
  // Nothing to list: nothing is unchecked.
  page.fill(a.get(), {a.get()});
  EXPECT_TRUE(page.allChecked());
}

// ------------------------------------------------------------------- date

const char* const kEvents =
    "[D]\r\nDesc=When?\r\nEvents=Ev\r\nWeight=3\r\nChoice1=4\r\nChoice2=5\r\nResult=9\r\n"
    "[Ev]\r\nOnDate1=Day\r\nOnDateRange1=Range\r\nOnAfter2=Day\r\nOnBefore1=Day\r\n"
    "[Day]\r\nName=A day\r\nDay1=First;12.12.1993\r\nDay2=;01.01.2000\r\nDay3=Week around;5\r\n"
    "Day4=Five and ten;5;10\r\n"
    "[Range]\r\nName=Years\r\nRange1=Nineties;01.01.1990;31.12.1999\r\n";

TEST(WizardDate, EventsAreReadByKindWithEmptyTextsSkipped) {
  auto ini = iniOf(kEvents);
  RecordingWizard w;
  vWizDateCore page(w, ini.get(), "D", 10, false);
  // No "OnAfter1": no "после", though "OnAfter2" is there.
  EXPECT_EQ(page.kinds, (std::vector<int32_t>{vWizDateCore::kindDate, vWizDateCore::kindRange,
                                              vWizDateCore::kindBefore}));
  page.init();
  EXPECT_EQ(page.answer, 2);
  EXPECT_EQ(utf(page.from), "");
  ASSERT_EQ(page.eventNames.size(), 1u);
  EXPECT_EQ(utf(page.eventNames[0]), "A day");
  ASSERT_EQ(page.occurrenceTexts.size(), 3u); // the one without a text is not offered
  EXPECT_EQ(utf(page.occurrenceTexts[1]), "Week around");

  struct Case {
    int32_t kind, occurrence;
    const char *from, *to; // typed before the choice
    const char *shownFrom, *shownTo;
    int32_t before, after;
    bool fromEnabled, toEnabled;
  };
  const Case cases[] = {
      // "дата": one day, "по:" off.
      {0, 0, "", "", "12.12.1993", "12.12.1993", 0, 0, true, false},
      // A number widens the edits' dates on both sides; 5;10 before and after.
      {0, 1, "03.03.2003", "", "03.03.2003", "03.03.2003", 5, 5, true, false},
      {0, 2, "03.03.2003", "", "03.03.2003", "03.03.2003", 5, 10, true, false},
      // "диапазон": both dates of the occurrence.
      {1, 0, "", "", "01.01.1990", "31.12.1999", 0, 0, true, true},
      // "раньше": from the first day the field takes to the date.
      {2, 0, "", "", "01.01.1901", "12.12.1993", 0, 0, false, true},
  };
  for (const Case& k : cases) {
    page.chooseKind(k.kind);
    page.from.assign(k.from);
    page.to.assign(k.to);
    page.chooseOccurrence(k.occurrence);
    EXPECT_EQ(utf(page.from), k.shownFrom) << k.kind << "/" << k.occurrence;
    EXPECT_EQ(utf(page.to), k.shownTo) << k.kind << "/" << k.occurrence;
    EXPECT_EQ(page.before, k.before) << k.kind << "/" << k.occurrence;
    EXPECT_EQ(page.after, k.after) << k.kind << "/" << k.occurrence;
    EXPECT_EQ(page.fromEnabled, k.fromEnabled) << k.kind << "/" << k.occurrence;
    EXPECT_EQ(page.toEnabled, k.toEnabled) << k.kind << "/" << k.occurrence;
    EXPECT_EQ(page.answer, 1);
  }
}

TEST(WizardDate, TheStepAddsTheWidenedRangeOrRefusesBadDates) {
  auto ini = iniOf(kEvents);
  for (bool longDate : {false, true}) {
    RecordingWizard w;
    vWizDateCore page(w, ini.get(), "D", longDate ? 11 : 10, longDate);
    page.init();
    // "дата" with 5;10: the day, 5 days before and 10 after.
    page.chooseKind(0);
    page.from.assign("03.03.2003");
    page.chooseOccurrence(2);
    page.to.assign("31.12.2030"); // "дата" ends on its start day whatever "по:" holds
    EXPECT_EQ(page.next(), 0);
    ASSERT_EQ(w.criteria().size(), 1u);
    vSearchCondition* c = w.criteria()[0]->getCondition();
    EXPECT_EQ(c->weight, 3);
    EXPECT_EQ(c->field, longDate ? 11 : 10);
    if (longDate) {
      auto* d = dynamic_cast<vDateCondition*>(c);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->from.getDayNumber(), vDate(2003, 2, 26).getDayNumber());
      EXPECT_EQ(d->to.getDayNumber(), vDate(2003, 3, 13).getDayNumber());
    } else {
      // Both ends at 00:00:00.
      auto* d = dynamic_cast<vDateTimeCondition*>(c);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->from.getSeconds(), vDateTime(2003, 2, 26).getSeconds());
      EXPECT_EQ(d->to.getSeconds(), vDateTime(2003, 3, 13).getSeconds());
    }
    EXPECT_EQ(w.steps, (std::vector<std::pair<int32_t, int32_t>>{{4, 9}}));

    // Refused: the page stays, nothing is added.
    struct Bad {
      const char *from, *to;
      int32_t message;
    };
    const Bad bad[] = {{"31.02.2003", "01.03.2003", 228},
                       {"abc", "01.03.2003", 228},
                       {"02.03.2003", "01.03.2003", 284}};
    for (const Bad& b : bad) {
      page.chooseKind(1);
      page.from.assign(b.from);
      page.to.assign(b.to);
      page.answer = 1;
      page.before = page.after = 0;
      EXPECT_EQ(page.next(), b.message) << b.from << " " << b.to;
    }
    EXPECT_EQ(w.criteria().size(), 1u);
    EXPECT_EQ(w.steps.size(), 1u);

    // "Не знаю": nothing added, "Choice2".
    page.answer = 2;
    EXPECT_EQ(page.next(), 0);
    EXPECT_EQ(w.criteria().size(), 1u);
    EXPECT_EQ(w.steps.back(), (std::pair<int32_t, int32_t>{5, 9}));
  }
}

TEST(WizardDate, WithoutEventsOnlyTypedDatesAreOffered) {
  auto ini = iniOf("[D]\r\nDesc=When?\r\nChoice1=4\r\n");
  RecordingWizard w;
  vWizDateCore page(w, ini.get(), "D", 10, false);
  page.init();
  EXPECT_TRUE(page.kinds.empty());
  EXPECT_TRUE(page.eventNames.empty());
  page.from.assign("01.01.2001");
  page.to.assign("01.02.2001");
  page.edited();
  EXPECT_EQ(page.next(), 0);
  EXPECT_EQ(w.criteria().size(), 1u);
}

// ------------------------------------------------------ rubric, dictionary

TEST(WizardRubric, TheFilterTakesTheTextWordsLongerThanTwoCharacters) {
  vSearchQuery q(1, 9);
  auto words = [](int32_t field, std::vector<const char*> list) {
    auto* c = new vWordListCondition(vTargetField, field);
    for (const char* w : list) c->addWord(w);
    return std::make_unique<vSearchCriterion>(c, 1);
  };
  q.addCriterion(words(4, {"tax", "of", "land"}), 0);
  q.addCriterion(words(3, {"name"}), 0); // words of the name: not the text's
  q.addCriterion(words(4, {"ab", "code"}), 0);
  q.addCriterion(words(4, {"zone"}), 1); // the second group is not read
  EXPECT_EQ(utf(vWizardRubricFilter(&q)), "tax land code ");
  EXPECT_EQ(utf(vWizardRubricFilter(nullptr)), "");

  // "Вот так!" adds the rubrics with the page's weight; "Не знаю" nothing.
  RecordingWizard w;
  vWizardPageKeys keys;
  keys.weight = 6;
  keys.choice[0] = 3;
  keys.choice[1] = 4;
  keys.result = 9;
  std::vector<std::unique_ptr<vSearchCriterion>> rubrics;
  rubrics.push_back(
      std::make_unique<vSearchCriterion>(new vTextCondition(vTargetField, 13, "A\\B", 2), 1));
  vWizRubricNext(w, keys, 1, std::move(rubrics));
  ASSERT_EQ(w.criteria().size(), 1u);
  EXPECT_EQ(w.criteria()[0]->getCondition()->weight, 6);
  vWizRubricNext(w, keys, 2, {});
  vWizRubricNext(w, keys, 0, {});
  EXPECT_EQ(w.steps, (std::vector<std::pair<int32_t, int32_t>>{{3, 9}, {4, 9}}));
}

TEST(WizardDictionary, CheckedEntriesBecomeCriteriaAndNoneFollowsTheSecondChoice) {
  RecordingWizard w;
  vWizardPageKeys keys;
  keys.weight = 2;
  keys.choice[0] = 5;
  keys.choice[1] = 6;
  keys.result = 9;
  vWizDictionaryCore page(w, keys, 7, {vString("Law"), vString("Decree"), vString("Order")});
  page.next();
  EXPECT_TRUE(w.criteria().empty());
  page.toggle(2);
  page.toggle(0);
  page.toggle(0);
  page.toggle(1);
  page.next();
  ASSERT_EQ(w.criteria().size(), 2u);
  auto* first = dynamic_cast<vTextCondition*>(w.criteria()[0]->getCondition());
  auto* second = dynamic_cast<vTextCondition*>(w.criteria()[1]->getCondition());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(utf(first->text), "Decree");
  EXPECT_EQ(first->valueId, 2);
  EXPECT_EQ(utf(second->text), "Order");
  EXPECT_EQ(second->valueId, 3);
  EXPECT_EQ(first->weight, 2);
  EXPECT_EQ(w.steps, (std::vector<std::pair<int32_t, int32_t>>{{6, 9}, {5, 9}}));
  // Shown again: the page's criteria go.
  page.fitContents();
  EXPECT_TRUE(w.criteria().empty());
}

} // namespace

// ---------------------------------------------------------- occurrences

namespace {

// The stored form's fixed fields, read at their offsets: kind, target,
// field, weight, options, the (empty) value count, then the word list's
// view, distance, block size and most occurrences.
struct StoredHead {
  int32_t kind, target, field, weight, options;
  uint32_t values;
  int32_t view;
  uint16_t distance, block, most;
};
StoredHead headOf(const std::vector<uint8_t>& b) {
  StoredHead h{};
  if (b.size() < 34) return h;
  std::memcpy(&h.kind, &b[0], 4);
  std::memcpy(&h.target, &b[4], 4);
  std::memcpy(&h.field, &b[8], 4);
  std::memcpy(&h.weight, &b[12], 4);
  std::memcpy(&h.options, &b[16], 4);
  std::memcpy(&h.values, &b[20], 4);
  std::memcpy(&h.view, &b[24], 4);
  std::memcpy(&h.distance, &b[28], 2);
  std::memcpy(&h.block, &b[30], 2);
  std::memcpy(&h.most, &b[32], 2);
  return h;
}

} // namespace

TEST(WizardOccurrences, TheOptionWordFollowsTheChoices) {
  RecordingWizard w;
  vWizOccurrenceCore page(w, nullptr, nullptr);
  struct Case {
    bool adjacent, paragraphs, order, endings, reverse;
    int32_t word;
  };
  // 1, then 0x80 adjacent or else 0x20 paragraphs, 0x04 order, 0x40
  // endings, 0x100 reverse.
  const Case cases[] = {
      {false, false, false, false, false, 0x001}, {false, true, false, false, false, 0x021},
      {true, true, false, false, false, 0x081},   {true, false, true, true, true, 0x1C5},
      {false, true, true, false, true, 0x125},    {false, false, false, true, false, 0x041},
  };
  for (const Case& c : cases) {
    page.adjacent = c.adjacent;
    page.paragraphs = c.paragraphs;
    page.order = c.order;
    page.ignoreEndings = c.endings;
    page.reverse = c.reverse;
    EXPECT_EQ(page.optionWord(), c.word)
        << c.adjacent << c.paragraphs << c.order << c.endings << c.reverse;
  }
}

TEST(WizardOccurrences, TheStoredChoicesComeBackWithTheQuerysWordsAndTheStepKeepsThem) {
  RecordingWizard w;
  // A words page searched two words in field 4; another field's words and
  // a line criterion lend none.
  auto* text = new vWordListCondition(vTargetField, 4);
  text->addWord("tax");
  text->addWord("levy");
  w.addCriterion(std::make_unique<vSearchCriterion>(text, 1));
  auto* title = new vWordListCondition(vTargetField, 3);
  title->addWord("title");
  w.addCriterion(std::make_unique<vSearchCriterion>(title, 1));
  w.addCriterion(
      std::make_unique<vSearchCriterion>(new vTextCondition(vTargetField, 7, "Law", 0), 1));

  // Stored: distance 0 (shown 1), paragraphs, reverse order, block 3, at
  // most 25, and a word of its own.
  vWordListCondition stored(vTargetField, 4);
  stored.options = 0x01 | 0x20 | 0x100;
  stored.distance = 0;
  stored.contextLines = 3;
  stored.fragmentLimit = 25;
  stored.addWord("duty");
  std::vector<uint8_t> bytes;
  vStoreFindCondition(stored, bytes);

  vWizOccurrenceCore page(w, nullptr, "Occurrences");
  page.load(bytes);
  EXPECT_EQ(page.distance, 1);
  EXPECT_EQ(page.blockSize, 3);
  EXPECT_EQ(page.maxCount, 25);
  EXPECT_TRUE(page.paragraphs);
  EXPECT_TRUE(page.reverse);
  EXPECT_FALSE(page.adjacent);
  EXPECT_TRUE(page.distanceEnabled());
  EXPECT_FALSE(page.order);
  EXPECT_FALSE(page.ignoreEndings);
  EXPECT_EQ(utf(page.words), "duty tax levy");

  // Order and endings are only ever checked by the stored options.
  page.order = page.ignoreEndings = true;
  page.load(bytes);
  EXPECT_TRUE(page.order);
  EXPECT_TRUE(page.ignoreEndings);

  // An empty editor: nothing opens, the stored condition stays.
  const std::vector<uint8_t> kept = bytes;
  EXPECT_FALSE(page.open({}, bytes, 255).parameters);
  EXPECT_EQ(bytes, kept);

  // All words adjacent, distance 4, block 2, at most 7: the list and the
  // stored condition both carry them.
  page.adjacent = true;
  page.order = false;
  page.ignoreEndings = false;
  page.reverse = false;
  page.distance = 4;
  page.blockSize = 2;
  page.maxCount = 7;
  EXPECT_FALSE(page.distanceEnabled());
  const vOccurrenceList list = page.open({vString("tax"), vString("levy")}, bytes, 255);
  ASSERT_TRUE(list.parameters);
  ASSERT_EQ(list.parameters->getCount(), 3);
  EXPECT_EQ(list.parameters->getInt(2), 255);
  const StoredHead head = headOf(bytes);
  EXPECT_EQ(head.kind, 3);
  EXPECT_EQ(head.options, 0x81);
  EXPECT_EQ(head.values, 0u);
  EXPECT_EQ(head.view, 1);
  EXPECT_EQ(head.distance, 3);
  EXPECT_EQ(head.block, 2);
  EXPECT_EQ(head.most, 7);
  vWordListCondition back;
  ASSERT_TRUE(vReadFindCondition(bytes, back));
  ASSERT_EQ(back.wordCount(), 2);
  EXPECT_EQ(utf(back.wordText(0)), "tax");
  EXPECT_EQ(utf(back.wordText(1)), "levy");
  // Shown again: what was chosen is offered (the query's words join the
  // stored ones).
  vWizOccurrenceCore again(w, nullptr, "Occurrences");
  again.load(bytes);
  EXPECT_TRUE(again.adjacent);
  EXPECT_EQ(again.distance, 4);
  EXPECT_EQ(again.blockSize, 2);
  EXPECT_EQ(again.maxCount, 7);
  EXPECT_EQ(utf(again.words), "tax levy tax levy");
}

// A query that has counted nothing lists nothing: the page searches its
// words first, and lists the set that search found.
TEST_F(WizardFixture, TheOccurrencePageSearchesItsWordsWhenNothingWasCounted) {
  wizard.start();
  ASSERT_TRUE(wizard.chooseModule(module.get(), {}));
  vWizOccurrenceCore page(wizard, module.get(), "Occurrences");
  EXPECT_EQ(utf(page.desc), "Where do the words stand?");
  EXPECT_FALSE(page.hasDocuments());
  struct Owner : vSearchQueryOwner {
    void onQueryNotify(uint32_t code) override { last = code; }
    uint32_t last = 0;
  } owner;
  const size_t asked = source.requests.size();
  EXPECT_FALSE(page.searchWords({}, &owner));
  ASSERT_TRUE(page.searchWords({vString("tax")}, &owner));
  ASSERT_TRUE(waitFor([&] { return owner.last != 0; }));
  ASSERT_EQ(source.requests.size(), asked + 1);
  // It asks the wizard's modules for the wizard's kind of result.
  vSearchScope asked0;
  ASSERT_TRUE(readItem(*source.requests.back().list, 0, asked0));
  EXPECT_TRUE(asked0.hasModule(5));
  EXPECT_FALSE(asked0.hasModule(6));
  EXPECT_EQ(asked0.value, 4);
  EXPECT_TRUE(page.hasDocuments());
  // The wizard's own query is untouched.
  EXPECT_TRUE(wizard.query()->getCriteria(0).empty());
  std::vector<uint8_t> stored;
  const vOccurrenceList list = page.open({vString("tax")}, stored, 0);
  ASSERT_TRUE(list.parameters);
  vDocSet documents(-1);
  ASSERT_TRUE(readItem(*list.parameters, 0, documents));
  EXPECT_EQ(documents.count(), 40);
  // Shown again, the page's own search is forgotten.
  page.load(stored);
  EXPECT_FALSE(page.hasDocuments());
}
