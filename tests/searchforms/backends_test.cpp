// One suite over the in-process client on a sample base and the document
// server on loopback: the counts a sheet shows for a kind, a date range and
// a rubric equal those of the request tool for the same record written by
// hand (Python's struct), and the classifier reads the service's real rubric
// answer (depths from 1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vanswerbridge.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/varray.h"
#include "foundation/vsystem.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vclassifier.h"
#include "searchforms/vsearchpages.h"
#include "searchforms/vsearchsheetcore.h"
#include "searchforms/vvaluelist.h"
#include "searchforms/vwizard.h"
#include "searchforms/vwordcheck.h"
#include "searchforms_test_util.h"
#include "storage/vsrequestcode.h"
#include "storage/vsscheme.h"

using namespace docserver_test;
using namespace searchforms_test;

namespace {

// Collects the text items of an answer.
struct Texts : vAnswerTarget {
  std::vector<std::string> items;
  bool ended = false;
  // A null value marks the end of the answer. Texts are read up to their terminating zero and kept
  // in cp1251, as they arrive.
  void onNotify(uint32_t code, const void* value) override {
    auto* p = static_cast<const vPrm*>(value);
    if (!p)
      ended = true;
    else if (code != RQ_GETMODULELIST && p->getType() == vPrm::typeText)
      items.emplace_back(static_cast<const char*>(p->getData()));
  }
};

// Gives each test two roads to the same sample data, nearModule in process and farModule through
// the server, and the request tool as the independent reference. sheetCount runs a criterion
// through a real sheet; toolCount and toolSpeedSearch start the tool, write its output to a
// scratch file and parse that text.
class SearchBackends : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    if (sampleBase().empty()) {
      // The failure returns from SetUp at once, so the roads are not built on a missing base, and
      // gtest then skips the test body.
      GTEST_FAIL() << "the sample base tool failed";
    }
    setUpModuleRoads(copyBase);
  }

  // The count the sheet shows for one criterion.
  int32_t sheetCount(vInfoModule* m, const vSearchCriterion& c, std::string* line = nullptr) {
    // Declared before the sheet, so it is destroyed after it and the sheet's host pointer stays
    // valid for the sheet's whole life.
    RecordingHost host;
    vSearchSheetCore sheet(m, &host);
    sheet.criteriaList().addCriterion(std::make_unique<vSearchCriterion>(c));
    // A result line alone is not enough: the query must also have stopped waiting before its
    // result set is read. Without a set the method returns -1, which cannot be mistaken for a
    // count of 0.
    EXPECT_TRUE(waitFor([&] { return !host.lines.empty() && !sheet.getQuery()->isWaiting(); }));
    if (line && !host.lines.empty()) *line = host.lines.back();
    vDocSet* set = sheet.getQuery()->getResultSet();
    return set ? set->count() : -1;
  }

  // The count of the request tool for a record: the scope and one condition
  // (hex), then the separator.
  // scopeValue: the scope's result kind (3 the sheet's, 4 the wizard's).
  int32_t toolCount(const std::string& conditionHex, int32_t scopeValue = 3) {
    // The scope is packed little-endian without padding: four 4-byte numbers and the 3 bytes of
    // ";1;", 19 bytes in all. python() puts the program between single quotes for the shell, so a
    // program must not contain any itself.
    const std::string scope = python(R"PY(
import struct
m = ";1;".encode("cp1251")
print((struct.pack("<iiiI", )PY" + std::to_string(scopeValue) +
                                     R"PY(, 100, 1, len(m)) + m).hex())
)PY");
    const std::string out = scratch->file("vlawreq.out");
    // The hex is pasted in as it is, so a caller can pass several conditions joined by " x:".
    // Error output goes to the same file, where a failed run leaves its message.
    const std::string cmd = std::string("VLAW_PASSWORD='") + kPassword +
                            "' " VLAW_BUILD_DIR "/tools/vlawreq 127.0.0.1 " +
                            std::to_string(server.port()) + " " + kLogin + " raw 9 1 x:" + scope +
                            " x:" + conditionHex + " i:-1 > " + out + " 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      // Nothing found prints the plain answer and exits 1.
      const std::string text = nettest::readFile(out);
      // Exit status 1 alone does not tell an empty result from a failed run. Without a "result "
      // line the method returns -2, which no real count can equal.
      if (text.find("result ") == std::string::npos) return -2;
    }
    const std::string text = nettest::readFile(out);
    const size_t found = text.find("found ");
    // Skips the 6 characters of "found "; atoi then stops at the first character that is not a
    // digit. An answer without that word counts as 0.
    return found == std::string::npos ? 0 : std::atoi(text.c_str() + found + 6);
  }

  // The request tool's speed search (95) of one condition (hex): the
  // conditions it answers, each as hex.
  std::vector<std::string> toolSpeedSearch(const std::string& conditionHex) {
    // A file of its own, so that the calling test can quote it in its failure message after
    // toolCount has written another.
    const std::string out = scratch->file("vlawreq95.out");
    const std::string cmd = std::string("VLAW_PASSWORD='") + kPassword +
                            "' " VLAW_BUILD_DIR "/tools/vlawreq 127.0.0.1 " +
                            std::to_string(server.port()) + " " + kLogin +
                            " raw 95 1 x:" + conditionHex + " --hex > " + out + " 2>&1";
    std::system(cmd.c_str());
    std::vector<std::string> conditions;
    const std::string text = nettest::readFile(out);
    size_t at = 0;
    // Each match is one answered condition: the hex starts after the 7 characters of " bytes " and
    // runs to the end of the line. A run that prints no such line gives an empty list, which the
    // caller has to check.
    while ((at = text.find(" bytes ", at)) != std::string::npos) {
      at += 7;
      const size_t end = text.find('\n', at);
      conditions.push_back(text.substr(at, end - at));
    }
    return conditions;
  }
};

std::string hexArg(const std::string& s) {
  return hexOf(s);
}

TEST_F(SearchBackends, CountsOfAKindADateRangeAndARubricEqualTheRequestToolOnBothRoads) {
  vsField* kindField = nearModule->getScheme()->findField(7);
  ASSERT_TRUE(kindField && kindField->getDictionary() &&
              kindField->getDictionary()->getCount() > 0);
  // The name stays in cp1251 and is put into the Python program as hex, so neither quotes nor
  // non-ASCII letters in it can upset the shell or the script.
  const std::string kindName = kindField->getDictionary()->item(0)->c_str();

  // The rubric tree as the service answers it.
  Texts rubrics;
  auto* in = new vPrmList;
  in->add(new vPrm(int32_t(13)));
  ASSERT_TRUE(nearModule->request(RQ_GETFIELDVALUES, in, &rubrics, 0));
  ASSERT_TRUE(waitFor([&] { return rubrics.ended; }));
  vClassifierModel tree;
  for (const std::string& r : rubrics.items) EXPECT_TRUE(tree.addRecord(r.data(), r.size())) << r;
  tree.finishLoading();
  ASSERT_FALSE(tree.nodes().empty());
  EXPECT_EQ(1, tree.nodes().front().depth); // the top level is numbered 1
  // Looks for the first node that has a parent, so that the rubric's path has more than one level;
  // -1 means none was found.
  int32_t leaf = -1;
  for (size_t i = 0; i < tree.nodes().size() && leaf < 0; ++i)
    if (tree.nodes()[i].parent >= 0) leaf = int32_t(i);
  ASSERT_GE(leaf, 0) << "the sample rubrics have no second level";
  std::unique_ptr<vSearchCriterion> rubric = tree.criterionFor(leaf, 13, false);
  auto* rubricText = static_cast<vTextCondition*>(rubric->getCondition());

  int32_t message = 0;
  std::unique_ptr<vSearchCriterion> dates =
      vDateCriterion(10, false, "01.01.2005", "31.12.2015", &message);
  ASSERT_TRUE(dates);
  // Points into the condition owned by the criterion. Moving the unique_ptr into the case list
  // later does not move the condition itself, so this pointer and rubricText stay valid.
  auto* range = static_cast<vDateTimeCondition*>(dates->getCondition());

  struct Case {
    const char* name;
    std::unique_ptr<vSearchCriterion> criterion;
    std::string hex; // the condition, written by hand
  };
  // Filled by push_back because the unique_ptr makes Case move-only, and an initializer list would
  // have to copy its elements.
  std::vector<Case> cases;
  cases.push_back(
      {"kind", vDictionaryCriterion(7, kindName.c_str(), 1),
       python("import struct,binascii\nt=binascii.unhexlify(\"" + hexArg(kindName) +
              "\")\nprint((struct.pack(\"<iiiiiIiI\",1,1,7,1,0x41,0,1,len(t))+t).hex())")});
  // All three records begin with the same eight 4-byte numbers, the third being the field: 7, 10
  // or 13. The text records end with a length and the text, the date record with its two bounds.
  // The seconds come from the criterion itself, so this row checks the layout and the count, not
  // the conversion of dates.
  cases.push_back({"date range", std::move(dates),
                   python("import struct\nprint(struct.pack(\"<iiiiiIII\",2,1,10,1,0x41,0," +
                          std::to_string(range->from.getSeconds()) + "," +
                          std::to_string(range->to.getSeconds()) + ").hex())")});
  const std::string path(rubricText->text.c_str());
  cases.push_back({"rubric", std::move(rubric),
                   python("import struct,binascii\nt=binascii.unhexlify(\"" + hexArg(path) +
                          "\")\nprint((struct.pack(\"<iiiiiIiI\",1,1,13,1,0x41,0," +
                          std::to_string(rubricText->valueId) + ",len(t))+t).hex())")});
  for (Case& c : cases) {
    ASSERT_FALSE(c.hex.empty()) << c.name;
    const int32_t expected = toolCount(c.hex);
    // A count above 0 is required, since equal zeros would prove nothing; this also stops on the
    // -2 of a failed tool run.
    ASSERT_GT(expected, 0) << c.name;
    std::string line;
    EXPECT_EQ(sheetCount(nearModule.get(), *c.criterion, &line), expected)
        << c.name << " in process";
    EXPECT_EQ(sheetCount(farModule, *c.criterion), expected) << c.name << " over the server";
    EXPECT_NE(line.find(std::to_string(expected)), std::string::npos) << line;
  }

  // A search without criteria hands the same set on both roads.
  int32_t counts[2] = {-1, -1};
  vInfoModule* modules[2] = {nearModule.get(), farModule};
  for (int i = 0; i < 2; ++i) {
    RecordingHost host;
    vSearchSheetCore sheet(modules[i], &host);
    // Here the result is read from the documents handed to the host, not from the query's result
    // set as in sheetCount.
    ASSERT_TRUE(sheet.search());
    ASSERT_TRUE(waitFor([&] { return !host.handed.empty(); }));
    counts[i] = host.handed[0].documents->count();
  }
  EXPECT_EQ(counts[0], 12); // the sample base's documents of module 1
  EXPECT_EQ(counts[0], counts[1]);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST_F(SearchBackends, ValueListAndSpeedSearchCountsEqualTheRequestToolOnBothRoads) {
  vInfoModule* modules[2] = {nearModule.get(), farModule};
  // The issuing authority's values as the value list pages them in.
  std::vector<std::string> values[2];
  for (int road = 0; road < 2; ++road) {
    vValueListModel list;
    list.attach(modules[road], nullptr, RQ_GETFIELDVALUES, 1, 8);
    ASSERT_TRUE(list.fitRows(200, 0));
    ASSERT_TRUE(waitFor([&] { return !list.isWaiting(); }));
    for (int32_t i = 0; i < list.count(); ++i) values[road].emplace_back(list.item(i).text.c_str());
  }
  // At least two values are needed for the first and the last, tried below, to be different
  // entries.
  ASSERT_GE(values[0].size(), 2u);
  EXPECT_EQ(values[0], values[1]);
  for (const std::string& value : {values[0].front(), values[0].back()}) {
    const std::string hex =
        python("import struct,binascii\nt=binascii.unhexlify(\"" + hexArg(value) +
               "\")\nprint((struct.pack(\"<iiiiiIiI\",1,1,8,1,0x41,0,0,len(t))+t).hex())");
    const int32_t expected = toolCount(hex);
    ASSERT_GT(expected, 0) << value;
    for (int road = 0; road < 2; ++road) {
      RecordingHost host;
      vSearchSheetCore sheet(modules[road], &host);
      vValueListModel list;
      list.attach(modules[road], &sheet, RQ_GETFIELDVALUES, 1, 8);
      ASSERT_TRUE(list.fitRows(200, 0));
      ASSERT_TRUE(waitFor([&] { return !list.isWaiting(); }));
      // The value is looked up again by its cp1251 text in this road's own list, so no position is
      // carried over from the first listing; -1 means it is not there.
      int32_t at = -1;
      for (int32_t i = 0; i < list.count(); ++i)
        if (value == list.item(i).text.c_str()) at = i;
      ASSERT_GE(at, 0);
      list.selectItem(at);
      // One marked item must add exactly one criterion; that alone sets off the count waited for
      // next.
      ASSERT_EQ(1, list.addMarkedTo(&sheet.criteriaList()));
      ASSERT_TRUE(waitFor([&] { return !host.lines.empty() && !sheet.getQuery()->isWaiting(); }));
      vDocSet* set = sheet.getQuery()->getResultSet();
      EXPECT_EQ(expected, set ? set->count() : -1) << value << " road " << road;
    }
  }

  // "закон" typed into the quick search: the tool's speed search, its
  // conditions counted by the tool, against the sheet's count.
  const std::string speedHex = python(R"PY(
import struct
def t(s): b = s.encode("cp1251"); return struct.pack("<BI", 0, len(b)) + b
words = struct.pack("<I", 1) + t("ЗАКОН")
print((struct.pack("<iiiiiI", 3, 2, 8, 1, 0x141, 0) + struct.pack("<iHHHi", 1, 0, 1, 0, 0) + words).hex())
)PY");
  const std::vector<std::string> conditions = toolSpeedSearch(speedHex);
  ASSERT_FALSE(conditions.empty()) << "the tool's speed search answered no condition: "
                                   << nettest::readFile(scratch->file("vlawreq95.out"));
  std::string joined;
  // toolCount puts "x:" before the first condition only, so the others bring their own: A and B
  // become "A x:B" here and "x:A x:B" on the command line.
  for (const std::string& c : conditions) joined += (joined.empty() ? "" : " x:") + c;
  const int32_t expected = toolCount(joined);
  ASSERT_GT(expected, 0);
  for (int road = 0; road < 2; ++road) {
    RecordingHost host;
    vSearchSheetCore sheet(modules[road], &host);
    vWordCheck rules;
    vSpeedSearchAnswer answer;
    answer.reset();
    size_t taken = 0;
    // Runs when the answer ends and passes the criteria on to the sheet. It captures by reference,
    // so sheet and taken must live until the answer has ended, and it must be set before the
    // request goes out.
    answer.onEnd = [&](std::vector<std::unique_ptr<vSearchCriterion>>& criteria) {
      taken = criteria.size();
      vAddCriteriaCounted(sheet, std::move(criteria));
    };
    std::unique_ptr<vPrmList> list = vSpeedSearchRequest(rules, cp("закон").c_str(), true);
    ASSERT_TRUE(list);
    // The word typed in lower case must give the same bytes as the hand-written record with
    // "ЗАКОН": 24 for the head, 14 for the options and 14 for the word list, 52 in all. Read
    // before release() below gives the list away.
    EXPECT_EQ(speedHex, hexOf(std::string(static_cast<const char*>(list->getPrm(0)->getData()),
                                          size_t(list->getPrm(0)->getSize()))));
    sheet.setReady(0);
    ASSERT_TRUE(modules[road]->request(95, list.release(), &answer, 0));
    ASSERT_TRUE(waitFor([&] { return answer.isEnded(); }));
    // The program must take over as many conditions as the tool received for the same request.
    EXPECT_EQ(conditions.size(), taken) << "road " << road;
    ASSERT_TRUE(waitFor([&] { return !host.lines.empty() && !sheet.getQuery()->isWaiting(); }));
    vDocSet* set = sheet.getQuery()->getResultSet();
    EXPECT_EQ(expected, set ? set->count() : -1) << "road " << road;
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}

} // namespace

namespace {

// The wizard's window as a list of what it was asked.
class WizardView : public vWizardView {
 public:
  void showPage(int32_t n) override { shown.push_back(n); }
  void discardPages() override {}
  void setButtons(int32_t) override {}
  void setPageEnabled(bool) override {}
  // Keeps only the latest text, while pages, messages and lists are collected in order.
  void setAnswerText(const vString& text) override { answer = utf(text); }
  void showMessage(const vString& text) override { messages.push_back(utf(text)); }
  void openList(const vFoundDocuments& f) override { lists.push_back(f); }
  bool pageBusy() override { return false; }
  std::vector<int32_t> shown;
  std::string answer;
  std::vector<std::string> messages;
  std::vector<vFoundDocuments> lists;
};

} // namespace

TEST_F(SearchBackends, TheSampleWizardsStepsCountAsTheRequestToolOnBothRoads) {
  vsField* kindField = nearModule->getScheme()->findField(7);
  ASSERT_TRUE(kindField && kindField->getDictionary());
  const std::string kindName = kindField->getDictionary()->item(0)->c_str();
  // The kind's condition and the date range of "Двухтысячные" as the tool
  // is to send them, written by hand (weight 1, the pages' "Weight").
  const std::string kindHex =
      python("import struct,binascii\nt=binascii.unhexlify(\"" + hexArg(kindName) +
             "\")\nprint((struct.pack(\"<iiiiiIiI\",1,1,7,1,0x41,0,1,len(t))+t).hex())");
  // The bounds are seconds from 1 January 1901, worked out here without the program's date
  // classes. 1 January 2000 is 36159 days later, 36159 * 86400 = 3124137600, which is more than a
  // signed 32-bit number holds, so they are packed as unsigned.
  const std::string dateHex = python(
      "import struct,calendar\ns=lambda y,m,d: calendar.timegm((y,m,d,0,0,0))-"
      "calendar.timegm((1901,1,1,0,0,0))\nprint(struct.pack(\"<iiiiiIII\",2,1,10,1,0x41,0,"
      "s(2000,1,1),s(2009,12,31)).hex())");
  const int32_t kindCount = toolCount(kindHex, 4);
  const int32_t bothCount = toolCount(kindHex + " x:" + dateHex, 4);
  ASSERT_GT(kindCount, 0);
  // The date range is added to the kind, so it can only narrow the result.
  ASSERT_GE(kindCount, bothCount);

  vInfoModule* modules[2] = {nearModule.get(), farModule};
  for (int road = 0; road < 2; ++road) {
    WizardView view;
    vWizardCore wizard(view, nullptr);
    wizard.start();
    ASSERT_TRUE(wizard.chooseModule(modules[road], {}));
    // The sample's chain: the question, then the kind's dictionary page.
    ASSERT_GE(wizard.getPages().size(), 8u);
    EXPECT_EQ(wizard.getPages()[3].kind, wpDictionary);
    EXPECT_EQ(wizard.getPages()[5].kind, wpDate);
    EXPECT_EQ(wizard.getPages()[6].kind, wpResult);
    EXPECT_EQ(wizard.getPages()[7].kind, wpDocList);
    wizard.goNext(3, 6);
    ASSERT_EQ(wizard.currentPage(), 3);

    // Both roads get the entries of the same dictionary, so entry 0, toggled below, is the kind
    // whose name went into kindHex.
    std::vector<vString> entries;
    for (int32_t i = 0; i < kindField->getDictionary()->getCount(); ++i)
      entries.push_back(*kindField->getDictionary()->item(i));
    vIniFile* d = modules[road]->getDescription();
    vWizDictionaryCore kinds(wizard, vWizardPageKeys::read(d, "WizardPage3"), 7, entries);
    kinds.toggle(0);
    kinds.next();
    ASSERT_TRUE(waitFor([&] { return !wizard.isCountOutdated(); })) << road;
    EXPECT_EQ(view.answer.find(std::to_string(kindCount)) != std::string::npos, true)
        << view.answer << " road " << road;
    ASSERT_TRUE(wizard.query()->getResultSet());
    EXPECT_EQ(wizard.query()->getResultSet()->count(), kindCount) << road;
    // The sample base is small: 16 documents or fewer go to the result page.
    if (kindCount <= 16) {
      EXPECT_EQ(wizard.currentPage(), 6) << road;
      // One step back from the result page, so that the date step below has to bring the wizard to
      // page 6 itself.
      wizard.goBack();
    } else {
      EXPECT_EQ(wizard.currentPage(), 5) << road;
    }

    // The date page of the sample, its second range ("Двухтысячные").
    vWizDateCore date(wizard, d, "WizardPage5", 10, false);
    // init comes first, as the kinds are read right after it; choosing a kind then gives the
    // occurrences to choose from. Both indexes start at 0, so 1 is the second entry.
    date.init();
    ASSERT_GE(date.kinds.size(), 2u);
    date.chooseKind(1);
    ASSERT_GE(date.occurrenceTexts.size(), 2u);
    date.chooseOccurrence(1);
    // The chosen occurrence sets both ends of the range, the same days as in dateHex.
    EXPECT_EQ(utf(date.from), "01.01.2000");
    EXPECT_EQ(utf(date.to), "31.12.2009");
    EXPECT_EQ(date.next(), 0);
    ASSERT_TRUE(waitFor([&] { return !wizard.isCountOutdated(); })) << road;
    ASSERT_TRUE(wizard.query()->getResultSet());
    // The kind chosen on the earlier page still applies, so the count is that of both conditions
    // together.
    EXPECT_EQ(wizard.query()->getResultSet()->count(), bothCount) << road;
    EXPECT_EQ(wizard.currentPage(), 6) << road;

    // The result page's step to "DocList": the list of the found documents.
    wizard.goNext(7, 7);
    // Exactly one list: the steps before this one must not have opened any. Opening it leaves the
    // wizard on the result page.
    ASSERT_EQ(view.lists.size(), 1u);
    EXPECT_EQ(view.lists[0].documents->count(), bothCount);
    EXPECT_EQ(wizard.currentPage(), 6);
    EXPECT_TRUE(view.messages.empty());
  }
  // These are the fixture's messages from both roads; the wizard's own are checked in the loop
  // through its view.
  EXPECT_TRUE(messages.empty()) << messages.front();
}
