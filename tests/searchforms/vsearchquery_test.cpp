// The search query and the sheet's core over the recording fake: the request
// record against bytes written by hand with Python's struct module, the
// roads of codes 9, 95 and 106, the portions, the answer texts, the count of
// an answer, the parameter lists' rules and the entry of document ids.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/connect_test_util.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "searchforms/vsearchquery.h"
#include "searchforms/vsearchsheetcore.h"
#include "fake_port.h"
#include "searchforms_test_util.h"

using namespace searchforms_test;

namespace {

// The fake port with a second module of its source; searches answer with
// answerDocs.
class QueryOverFake : public FakePortTest {
 protected:
  // The base set-up comes first because the second module is built on its source. The script reads
  // answerDocs when a request arrives, so a test can change the documents later without replacing
  // the script.
  void SetUp() override {
    FakePortTest::SetUp();
    other = fakeModule(source, 2);
    vActiveModules().add(other.get());
    source.script = [this](uint32_t code, const vPrmList*) {
      if (code == 9 || code == 106) return searchAnswer(1, answerDocs);
      return Played{};
    };
  }
  // The condition is false throughout, so the pump runs for its full time and late answers are
  // delivered while both modules still exist. The second module then goes before the base tears
  // down the source it was built on.
  void TearDown() override {
    vPumpAnswersUntil([] { return false; }, 20);
    other.reset();
    FakePortTest::TearDown();
  }
  // Builds a text criterion for target 1, the fixture's own module. The value is given in the
  // source file's encoding and converted to cp1251 here.
  static std::unique_ptr<vSearchCriterion> text(int32_t field, const char* value, int32_t mode) {
    return std::make_unique<vSearchCriterion>(
        new vTextCondition(1, field, vToCp1251(value).c_str(), mode), 1);
  }

  std::unique_ptr<vInfoModule> other;
  // Pairs of document id and relevance; 100 is an exact match.
  std::vector<std::pair<int32_t, int32_t>> answerDocs = {{1000, 100}, {1001, 100}};
};

// Keeps the notifications in order of arrival. The tests wait until a code appears here before
// they look at the query's result.
struct Owner : vSearchQueryOwner {
  void onQueryNotify(uint32_t code) override { codes.push_back(code); }
  std::vector<uint32_t> codes;
};

// Target 2 in the third criterion stands for the second module. On the wire it does not become an
// item of its own but widens the scope's module list to ";1;;2;".
TEST_F(QueryOverFake, TheRecordOfTwoCriteriaAFurtherModuleAndAnExclusionIsTheHandWrittenOne) {
  RecordingHost host;
  vSearchSheetCore sheet(module.get(), &host);
  // Not ready while the lists are filled, so the additions are treated like the loading of a
  // stored query.
  sheet.setReady(0);
  ASSERT_EQ(1, sheet.criteriaList().addCriterion(text(7, "Указ", 2)));
  ASSERT_EQ(1, sheet.criteriaList().addCriterion(
                   std::make_unique<vSearchCriterion>(new vNumberCondition(1, 17, 5, 10), 1)));
  ASSERT_EQ(1, sheet.criteriaList().addCriterion(
                   std::make_unique<vSearchCriterion>(new vTextCondition(2, 7, "", 2), 1)));
  ASSERT_EQ(1, sheet.exclusionList().addCriterion(text(12, "Утратил силу", 2)));
  sheet.setReady(1);
  // Drops whatever went out during the set-up, so that request 0 below is the one made by
  // runQuery.
  source.requests.clear();
  ASSERT_TRUE(sheet.runQuery(vSearchSheetCore::modeCount));
  ASSERT_EQ(1u, source.requests.size());
  EXPECT_EQ(9u, source.requests[0].code);
  EXPECT_EQ(1, source.requests[0].moduleId);

  // The same record, byte by byte, from the formats' tables.
  const std::string expected = python(R"PY(
import struct
def text(s): b = s.encode("cp1251"); return struct.pack("<I", len(b)) + b
def item(b): return struct.pack("<BI", 2, len(b)) + b
def base(kind, target, field): return struct.pack("<iiiiiI", kind, target, field, 1, 0x41, 0)
scope = struct.pack("<iii", 3, 100, 1) + text(";1;;2;")
kind = base(1, 1, 7) + struct.pack("<i", 2) + text("Указ")
pages = base(6, 1, 17) + struct.pack("<ii", 5, 10)
status = base(1, 1, 12) + struct.pack("<i", 2) + text("Утратил силу")
rec = struct.pack("<I", 5) + item(scope) + item(kind) + item(pages) + struct.pack("<Bi", 1, -1) + item(status)
print(rec.hex())
)PY");
  // An empty text would mean the script printed nothing; stopping here keeps that apart from a
  // real difference in the bytes.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(hexOf(wireOf(*source.requests[0].list)), expected);

  // The stored form keeps the further module before the -1, as a block.
  std::unique_ptr<vPrmList> stored = sheet.storedForm();
  // Also five items, but not the same five as on the wire: three criteria, the -1 and the
  // exclusion. There is no scope, and the further module takes a place of its own at index 2,
  // which moves the -1 to index 3.
  ASSERT_EQ(5, stored->getCount());
  EXPECT_EQ(-1, stored->getInt(3));
  std::unique_ptr<vSearchCondition> further(vConditionFromPrm(*stored->getPrm(2)));
  ASSERT_TRUE(further);
  EXPECT_EQ(2, further->target);
  EXPECT_EQ(7, further->field);
}

// Without criteria code 9 still has a meaning, a search over the scope alone. For the other two
// codes search() returns false and no request leaves.
TEST_F(QueryOverFake, CodeNineIsSentWithoutCriteriaOtherCodesAreNot) {
  struct Case {
    uint16_t code;
    bool sent;
  } cases[] = {{9, true}, {106, false}, {101, false}};
  for (const Case& c : cases) {
    source.requests.clear();
    vSearchQuery q(1, c.code);
    Owner owner;
    EXPECT_EQ(c.sent, q.search(&owner)) << c.code;
    ASSERT_EQ(c.sent ? 1u : 0u, source.requests.size()) << c.code;
    if (!c.sent) continue;
    // The scope and the separator.
    vPrmList& r = *source.requests[0].list;
    // Even with both groups empty the -1 is sent, because it marks where the criteria end and the
    // exclusions begin.
    ASSERT_EQ(2, r.getCount());
    EXPECT_EQ(vPrm::typeBinary, r.getPrm(0)->getType());
    EXPECT_EQ(-1, r.getInt(1));
  }
}

TEST_F(QueryOverFake, AQuickSearchGoesAs95WithoutScopeThenAs106WithIt) {
  // The service turns the phrase into two conditions.
  source.script = [](uint32_t code, const vPrmList*) {
    Played p;
    if (code == 95) {
      // Two conditions unlike the phrase, so the count of criteria after the answer shows whether
      // they have taken its place.
      vTextCondition a(1, 8, "X", 0), b(1, 7, "Y", 3);
      p.items.push_back(std::make_shared<vPrm>(static_cast<vStatus&>(a)));
      p.items.push_back(std::make_shared<vPrm>(static_cast<vStatus&>(b)));
      return p;
    }
    return searchAnswer(1, {{1000, 100}});
  };
  // The query is created with code 9, yet its first request goes out as 95, as the phrase is its
  // criterion and has to be turned into conditions first.
  vSearchQuery q(1, 9);
  auto* phrase = new vWordListCondition(2, 8);
  phrase->setWords("trade law");
  q.addCriterion(std::make_unique<vSearchCriterion>(phrase, 1), 0);
  Owner owner;
  ASSERT_TRUE(q.search(&owner));
  ASSERT_TRUE(waitFor([&] { return !owner.codes.empty(); }));
  ASSERT_EQ(1u, source.requests.size());
  EXPECT_EQ(95u, source.requests[0].code);
  ASSERT_EQ(2, source.requests[0].list->getCount()); // the phrase and the -1, no scope
  // The owner is told 106, the code the query has moved on to, not the 95 that was sent. It must
  // call search() again to get documents; the first answer brings conditions.
  EXPECT_EQ(106u, owner.codes[0]);
  EXPECT_EQ(106, q.getRequestCode());
  ASSERT_EQ(2u, q.getCriteria(0).size());

  owner.codes.clear();
  ASSERT_TRUE(q.search(&owner));
  ASSERT_TRUE(waitFor([&] { return !owner.codes.empty(); }));
  ASSERT_EQ(2u, source.requests.size());
  EXPECT_EQ(106u, source.requests[1].code);
  vSearchScope scope;
  vPrm* first = source.requests[1].list->getPrm(0);
  vMemStream in(0, 64);
  in.writeBlock(first->getData(), uint32_t(first->getSize()));
  // Writing leaves the stream at its end; without the rewind the scope would be read from there
  // and fail.
  in.seek(0);
  EXPECT_TRUE(scope.get(&in)); // the scope in front again
  // The scope, the two conditions from the service and the -1.
  EXPECT_EQ(4, source.requests[1].list->getCount());
  EXPECT_EQ(106u, owner.codes[0]);
  EXPECT_EQ(106, q.getRequestCode()); // stays 106
}

// Portions are cut by relevance, not by position: the next request lowers the scope's limit to
// just under the relevance of the last document received.
TEST_F(QueryOverFake, TheNextPortionAsksBelowTheLastRelevance) {
  answerDocs = {{1000, 90}, {1001, 60}, {1002, 37}};
  source.script = [this](uint32_t, const vPrmList*) { return searchAnswer(1, answerDocs, 1); };
  vSearchQuery q(1, 9);
  Owner owner;
  ASSERT_TRUE(q.search(&owner));
  ASSERT_TRUE(waitFor([&] { return owner.codes.size() == 1; }));
  EXPECT_EQ(1, q.hasNext());
  EXPECT_EQ(0, q.hasBack());
  ASSERT_TRUE(q.next(&owner));
  ASSERT_TRUE(waitFor([&] { return owner.codes.size() == 2; }));
  // Decodes the scope from item 0 of a recorded request, so the limit checked is the one really
  // sent and not the query's own copy.
  auto scopeOf = [&](size_t i) {
    vSearchScope s;
    vPrm* p = source.requests[i].list->getPrm(0);
    vMemStream in(0, 64);
    in.writeBlock(p->getData(), uint32_t(p->getSize()));
    in.seek(0);
    s.get(&in);
    return s;
  };
  EXPECT_EQ(100, scopeOf(0).limit);
  // The last document had relevance 37, so the next portion starts at 37 - 1 = 36. Asking for 37
  // again would repeat that document.
  EXPECT_EQ(36, scopeOf(1).limit);
  EXPECT_EQ(1, q.hasBack());
  // Back with one stage left asks for the first portion again.
  ASSERT_TRUE(q.back(&owner));
  ASSERT_TRUE(q.back(&owner));
  // At least three, not exactly three, since two calls of back() were made and the number of
  // notifications is not what is tested. The last request is likewise found from the end of the
  // list.
  ASSERT_TRUE(waitFor([&] { return owner.codes.size() >= 3; }));
  EXPECT_EQ(100, scopeOf(source.requests.size() - 1).limit);
}

// Relevance 100 at both ends gives the exact wording, two different ends a range such as 80%-40%,
// and equal ends below 100 a single figure. The noun follows the Russian plural rules: 21
// документ, 3 документа, 5 документов. No documents give an empty text.
TEST_F(QueryOverFake, AnswerTextsFollowTheRelevancesOfTheFirstAndLastDocuments) {
  struct Case {
    const char* name;
    std::vector<int32_t> relevances;
    const char* text;
  } cases[] = {
      {"21 of 100", std::vector<int32_t>(21, 100), "Запросу соответствует 21 документ"},
      {"80 down to 40",
       {80, 70, 60, 50, 40},
       "Запросу примерно(80%-40%) соответствует 5 документов"},
      {"three of 60", {60, 60, 60}, "Запросу примерно(60%) соответствует 3 документа"},
      {"none", {}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int32_t, int32_t>> docs;
    for (size_t i = 0; i < c.relevances.size(); ++i)
      docs.push_back({int32_t(1000 + i), c.relevances[i]});
    source.script = [&](uint32_t, const vPrmList*) { return searchAnswer(1, docs); };
    vSearchQuery q(1, 9);
    Owner owner;
    ASSERT_TRUE(q.search(&owner)) << c.name;
    // The text is built from the result, so it is asked for after the answer has arrived; search()
    // merely sends the request.
    ASSERT_TRUE(waitFor([&] { return !owner.codes.empty(); })) << c.name;
    vString text;
    q.answerText(text);
    EXPECT_EQ(utf(text), c.text) << c.name;
  }
}

TEST_F(QueryOverFake, AnAnswerShortOfItsAnnouncedCountIsNotTaken) {
  vSearchQuery q(1, 9);
  Owner owner;
  ASSERT_TRUE(q.search(&owner));
  ASSERT_TRUE(waitFor([&] { return !owner.codes.empty(); }));
  ASSERT_EQ(2, q.getResultSet()->count());
  // Announced three items, two came: the earlier result stays.
  answerDocs = {{1000, 100}, {1001, 100}, {1002, 100}, {1003, 100}};
  source.script = [this](uint32_t, const vPrmList*) {
    Played p = searchAnswer(1, answerDocs);
    // The announced count is of the answer's items, not of its documents: the four documents
    // travel inside the two items.
    p.announced = 3;
    return p;
  };
  owner.codes.clear();
  ASSERT_TRUE(q.search(&owner));
  ASSERT_TRUE(waitFor([&] { return !owner.codes.empty(); }));
  EXPECT_EQ(nullptr, q.getResultSet());
}

TEST_F(QueryOverFake, SixteenDocumentsAreASmallResultSeventeenAreNot) {
  // Both sides of the limit: 16 is still small, 17 is the first count that is not.
  for (int32_t n : {16, 17}) {
    answerDocs.clear();
    for (int32_t i = 0; i < n; ++i) answerDocs.push_back({1000 + i, 100});
    vSearchQuery q(1, 9);
    Owner owner;
    ASSERT_TRUE(q.search(&owner));
    ASSERT_TRUE(waitFor([&] { return !owner.codes.empty(); }));
    EXPECT_EQ(n == 16 ? 1 : 0, q.isSmallResult()) << n;
  }
}

TEST_F(QueryOverFake, RemovingEveryCriterionEmptiesBothGroups) {
  vSearchQuery q(1, 9);
  q.addCriterion(text(7, "Указ", 2), 1);
  EXPECT_EQ(0, q.addCriterion(text(7, "Указ", 2), 1)); // equal: refused
  // The criterion was put in group 1, and this call with zeros still removes it. The return value
  // tells whether anything was there: 1 now, 0 when repeated on the empty query.
  EXPECT_EQ(1, q.removeCriteria(0, 0));
  EXPECT_TRUE(q.getCriteria(0).empty());
  EXPECT_TRUE(q.getCriteria(1).empty());
  EXPECT_EQ(0, q.removeCriteria(0, 0));
}

// ---- the sheet's core

class SheetOverFake : public QueryOverFake {
 protected:
  size_t searches() const {
    size_t n = 0;
    for (auto& r : source.requests) n += r.code == 9 ? 1 : 0;
    return n;
  }
};

TEST_F(SheetOverFake, TheFiftyFirstCriterionIsRefusedWithMessage811OnlyWhenReady) {
  RecordingHost host;
  vSearchSheetCore sheet(module.get(), &host);
  sheet.setReady(0);
  // The numbers differ from one pass to the next because an equal criterion would be refused, and
  // the list would not reach 50.
  for (int32_t i = 0; i < 50; ++i)
    ASSERT_EQ(1, sheet.criteriaList().addCriterion(
                     std::make_unique<vSearchCriterion>(new vNumberCondition(1, 17, i, i), 1)));
  EXPECT_EQ(0, sheet.criteriaList().addCriterion(
                   std::make_unique<vSearchCriterion>(new vNumberCondition(1, 17, 99, 99), 1)));
  EXPECT_TRUE(host.boxes.empty()); // loading a stored query: silent
  sheet.setReady(1);
  // Uses 98 rather than 99, so it is a new criterion in its own right and the limit is what
  // refuses it. Now that the sheet is ready, the same refusal shows a box.
  EXPECT_EQ(0, sheet.criteriaList().addCriterion(
                   std::make_unique<vSearchCriterion>(new vNumberCondition(1, 17, 98, 98), 1)));
  ASSERT_EQ(1u, host.boxes.size());
  EXPECT_EQ(host.boxes[0],
            cp("Количество параметров поиска больше 50.\nПараметр добавлен не будет."));
  EXPECT_EQ(50, sheet.criteriaList().count());
}

TEST_F(SheetOverFake, ACriterionEqualToOneOfEitherListIsRefused) {
  RecordingHost host;
  vSearchSheetCore sheet(module.get(), &host);
  ASSERT_EQ(1, sheet.exclusionList().addCriterion(text(7, "Указ", 2)));
  // The check for equality looks across both lists, so one condition cannot be both required and
  // excluded.
  EXPECT_EQ(0, sheet.criteriaList().addCriterion(text(7, "Указ", 2)));
  EXPECT_EQ(0, sheet.exclusionList().addCriterion(text(7, "Указ", 2)));
  // The mode is part of the comparison: the same field and text with mode 3 instead of 2 is
  // another criterion.
  EXPECT_EQ(1, sheet.criteriaList().addCriterion(text(7, "Указ", 3)));
  // Duplicates are refused without a box, unlike a criterion over the limit of 50.
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(SheetOverFake, ABulkChangeSendsOneCount) {
  RecordingHost host;
  vSearchSheetCore sheet(module.get(), &host);
  for (int32_t i = 0; i < 4; ++i)
    sheet.criteriaList().addCriterion(
        std::make_unique<vSearchCriterion>(new vNumberCondition(1, 17, i, i), 1));
  // The sheet is ready from the start, so each of the four additions sent its own count.
  EXPECT_EQ(4, sheet.countsSent());
  // Three selected items: three removals announced, one count.
  host.changes.clear();
  // The indexes come unsorted on purpose. Removing them one by one in this order would shift the
  // later ones; the list must end with just the item that was at index 1.
  sheet.criteriaList().deleteSelected({2, 0, 3});
  EXPECT_EQ(5, sheet.countsSent());
  EXPECT_EQ((std::vector<int32_t>{4, 4, 4}), host.changes);
  EXPECT_EQ(1, sheet.criteriaList().count());
  // A stored query filled in: no count until it is in (then one, asked by
  // the window).
  std::unique_ptr<vPrmList> stored = sheet.storedForm();
  vSearchSheetCore second(module.get(), &host);
  // The count is taken before filling, so the comparison holds whatever the new sheet sent while
  // it was being built.
  const int32_t before = second.countsSent();
  second.fillParameters(stored.get());
  EXPECT_EQ(before, second.countsSent());
  EXPECT_EQ(1, second.criteriaList().count());
  // Filling leaves the sheet ready, so the addition below is counted as a user's change again.
  EXPECT_EQ(1, second.isReady());
  // Clearing both lists: one count per list that had items.
  second.exclusionList().addCriterion(text(7, "Указ", 2));
  const int32_t counts = second.countsSent();
  second.criteriaList().clearAll();
  second.exclusionList().clearAll();
  // Each list held one item. Clearing costs one count per list, however many items go.
  EXPECT_EQ(counts + 2, second.countsSent());
}

TEST_F(SheetOverFake, DocumentIdsEnteredAsOneLineAddOneCriterionPerNumberFrom1000) {
  RecordingHost host;
  vSearchSheetCore sheet(module.get(), &host);
  // 15 is below 1000 and "abc" is no number, so both are skipped without stopping the rest of the
  // line. 1000 itself is accepted: the lower bound is inclusive.
  EXPECT_EQ(2, sheet.enterDocumentIds("15 1200 abc 1000"));
  ASSERT_EQ(2, sheet.criteriaList().count());
  // The criteria keep the order in which the numbers were typed; they are not sorted.
  EXPECT_EQ(utf(sheet.criteriaList().criterionAt(0)->getCaption()), "Идентификатор : 1200");
  EXPECT_EQ(utf(sheet.criteriaList().criterionAt(1)->getCaption()), "Идентификатор : 1000");
  EXPECT_EQ(utf(sheet.criteriaList().columnText(*sheet.criteriaList().criterionAt(0))),
            "Дополнительно");
  // The same line again adds nothing.
  EXPECT_EQ(0, sheet.enterDocumentIds("1200 1000"));
}

// Unlike the query's own answer text, this line names just the first document's relevance (80%,
// not 80%-40%) and says "0 документов" where the other is empty. The number passed to the host is
// 12 for the exact result and 0 for the approximate one.
TEST_F(SheetOverFake, TheResultLineHasTheSheetsTwoFormsRedWhenNotExact) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> docs;
    const char* line;
    int32_t found;
  } cases[] = {
      {"exact 12", {}, "Запросу соответствует 12 документов", 12},
      {"approximate",
       {{1000, 80}, {1001, 40}},
       "Запросу примерно(80%) соответствует 2 документа",
       0},
      {"none", {}, "Запросу соответствует 0 документов", 0},
  };
  // The first row's twelve documents are filled in here, as the table holds an empty list for
  // them.
  cases[0].docs.clear();
  for (int32_t i = 0; i < 12; ++i) cases[0].docs.push_back({1000 + i, 100});
  for (const Case& c : cases) {
    answerDocs = c.docs;
    RecordingHost host;
    vSearchSheetCore sheet(module.get(), &host);
    ASSERT_TRUE(sheet.runQuery(vSearchSheetCore::modeCount)) << c.name;
    ASSERT_TRUE(waitFor([&] { return !host.lines.empty(); })) << c.name;
    EXPECT_EQ(host.lines.back(), c.line) << c.name;
    EXPECT_EQ(host.found, c.found) << c.name;
  }
}

TEST_F(SheetOverFake, ASearchHandsTheFoundSetWithItsRequest) {
  RecordingHost host;
  vSearchSheetCore sheet(module.get(), &host);
  sheet.criteriaList().addCriterion(text(7, "Указ", 2));
  // Adding the criterion has already sent a count. Waiting for its line first keeps that answer
  // from being mixed up with the one to the search.
  ASSERT_TRUE(waitFor([&] { return !host.lines.empty(); }));
  ASSERT_TRUE(sheet.search());
  ASSERT_TRUE(waitFor([&] { return !host.handed.empty(); }));
  const vFoundDocuments& f = host.handed[0];
  EXPECT_EQ(1, f.moduleId);
  EXPECT_EQ(2, f.documents->count());
  ASSERT_TRUE(f.request);
  // The request handed over is the stored form, which can be filled into another sheet, and so it
  // has no scope.
  EXPECT_EQ(2, f.request->getCount()); // the criterion and the -1: no scope
  ASSERT_TRUE(f.query);
  EXPECT_EQ(1u, f.query->getCriteria(0).size());
}

// "Результат в разные окна": a result spread over three modules gives one
// hand-over per module that is still active, each restricted to it; without
// the option one hand-over holds it all. The placement and history step
// comes before the lists, the closing step after them.
TEST_F(SheetOverFake, PerModuleResultsGoOnePerActiveModuleInOrder) {
  source.script = [](uint32_t code, const vPrmList*) {
    Played p;
    if (code != 9) return p;
    vSearchScope scope;
    scope.flag = 0;
    p.items.push_back(std::make_shared<vPrm>(static_cast<vStatus&>(scope)));
    vDocSet set(100);
    // Three documents for module 1 and one each for modules 2 and 3. The last one of module 1
    // comes after the others, so splitting has to gather a module's documents from the whole set.
    for (auto [m, n] : {std::pair{1, 1000}, {1, 1001}, {2, 1005}, {3, 1007}, {1, 1002}})
      set.add(m, n);
    p.items.push_back(std::make_shared<vPrm>(static_cast<vStatus&>(set)));
    return p;
  };
  // Records the order of the three callbacks. The base is still called for a hand-over, because
  // handed is filled there.
  struct Host : RecordingHost {
    void onSearchAnswered() override { steps.push_back("answered"); }
    void onFoundDocuments(const vFoundDocuments& f) override {
      steps.push_back("list " + std::to_string(f.moduleId));
      RecordingHost::onFoundDocuments(f);
    }
    void onSearchDone() override { steps.push_back("done"); }
    std::vector<std::string> steps;
  };
  for (bool multi : {true, false}) {
    Host host;
    vSearchSheetCore sheet(module.get(), &host);
    sheet.multiWindowResult = multi;
    sheet.criteriaList().addCriterion(text(7, "Указ", 2));
    ASSERT_TRUE(waitFor([&] { return !host.lines.empty(); }));
    ASSERT_TRUE(sheet.search());
    // Waits for the closing step rather than the first hand-over, so the comparison sees the full
    // sequence.
    ASSERT_TRUE(waitFor([&] { return !host.steps.empty() && host.steps.back() == "done"; }));
    if (!multi) {
      EXPECT_EQ(host.steps, (std::vector<std::string>{"answered", "list 1", "done"}));
      // All five documents stay together here, including the one of module 3, which is not active.
      EXPECT_EQ(host.handed[0].documents->count(), 5);
      continue;
    }
    // Module 3 is not active: no list for it.
    EXPECT_EQ(host.steps, (std::vector<std::string>{"answered", "list 1", "list 2", "done"}));
    ASSERT_EQ(host.handed.size(), 2u);
    // Module 1 has three documents and module 2 has one, in the order of the hand-overs.
    const int32_t counts[] = {3, 1};
    for (size_t i = 0; i < 2; ++i) {
      const vFoundDocuments& f = host.handed[i];
      const int32_t id = int32_t(i) + 1;
      EXPECT_EQ(f.documents->count(), counts[i]);
      EXPECT_EQ(f.documents->firstModule(), id);
      ASSERT_TRUE(f.query && f.request);
      const vSearchScope* scope = f.query->currentScope();
      // Each hand-over carries a query of its own whose scope names one module, ";1;" or ";2;",
      // with the criterion kept. A further search from that window stays within its module.
      EXPECT_STREQ(scope->moduleList.c_str(), (";" + std::to_string(id) + ";").c_str());
      EXPECT_EQ(f.query->getCriteria(0).size(), 1u);
    }
  }
}

// A search that closes the window leaves the lists' stored form with the
// module when asked to keep it, and forgets an older one otherwise; the next
// sheet of the module fills its lists from it.
TEST_F(SheetOverFake, TheRememberedQueryOfAModule) {
  RecordingHost host;
  {
    // The sheet lives in an inner block so that it is gone before the query is read: the
    // remembered form must not depend on the sheet that left it.
    vSearchSheetCore sheet(module.get(), &host);
    sheet.criteriaList().addCriterion(text(7, "Указ", 2));
    sheet.exclusionList().addCriterion(text(8, "Суд", 3));
    sheet.rememberQuery(true);
  }
  const vPrmList* kept = vSearchSheetCore::rememberedQuery(module.get());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->getCount(), 3); // criterion, -1, exclusion
  // The form is kept per module; the second module has none although it shares the source.
  EXPECT_EQ(vSearchSheetCore::rememberedQuery(other.get()), nullptr);
  vSearchSheetCore next(module.get(), &host);
  next.fillParameters(kept);
  EXPECT_EQ(next.criteriaList().count(), 1);
  EXPECT_EQ(next.exclusionList().count(), 1);
  // This discards the form that kept points to, so kept must not be read from here on.
  next.rememberQuery(false);
  EXPECT_EQ(vSearchSheetCore::rememberedQuery(module.get()), nullptr);
}

} // namespace
