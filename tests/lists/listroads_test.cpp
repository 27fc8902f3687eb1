// A document list over the two real roads: the in-process client over a
// sample base and the document server on loopback with a copy of it. The
// rows come 20 at a time with the names the service gives, alike on both
// roads, and a sort order asked for with request 86 comes back and is used
// by the row requests that follow.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/samplephrase.h"
#include "connect/vanswerbridge.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vlogger.h"
#include "docwindows/vdoctextdescriptor.h"
#include "connect/vdoclinksworker.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vlistdocument.h"
#include "lists/vlawlistrenderer.h"
#include "lists/vsortparams.h"
#include "recorddb/dbopen.h"
#include "samplegen.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vsearchcriterion.h"
#include "storage/vscard.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestcode.h"

using namespace docserver_test;

namespace {

// A list window without a display: requests go through the descriptor's
// module; one is open from its sending to its end.
class RoadWindow : public vListHost, public vAnswerTarget {
 public:
  RoadWindow() : list(*this) {}
  ~RoadWindow() override { list.setDescriptor(nullptr); }
  vDrawContext* measureContext() override { return &dc; }
  int32_t clientWidth() override { return 500; }
  int32_t clientHeight() override { return 300; }
  void setScrollBar(int32_t, int32_t) override {}
  void invalidate(bool) override {}
  bool sendRequest(vDocListDescriptor* d, uint8_t code, vPrmList* request, int32_t flags) override {
    open = true;
    ++sent;
    if (code == lrRows) ++rowRequests;
    if (!d->request(code, request, this, flags)) open = false;
    return open;
  }
  bool isWaiting() override { return open; }
  void cancelRequests() override {}
  bool askYesNo(const vString&) override { return true; }
  bool inProcess(vInfoModule* m) override { return m && m->isLocal(); }
  void listFilled(const char* event) override { events.push_back(event); }
  void onNotify(uint32_t code, const void* value) override {
    if (!value) open = false;
    list.onAnswer(code, static_cast<const vPrm*>(value));
  }
  // Paints until every row that fits is there (or nothing more comes).
  bool paintUntilQuiet() {
    for (int i = 0; i < 50; ++i) {
      list.draw(&dc);
      if (!open) return true;
      if (!vPumpAnswersUntil([&] { return !open; }, 30000)) return false;
    }
    return !open;
  }

  vFakeDraw dc;
  CLawListRenderer list;
  bool open = false;
  int sent = 0, rowRequests = 0;
  std::vector<std::string> events;
};

class ListRoads : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    if (sampleBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    vRegisterDocLinksWorker();
    setUpModuleRoads(copyBase);
  }

  // The list of every document of module 1 (1000 and up, as many as the
  // sample base holds).
  std::unique_ptr<vDocListDescriptor> allDocuments(vInfoModule* m) {
    auto d = std::make_unique<vDocListDescriptor>(m, 9, nullptr);
    vLongSet numbers;
    for (uint32_t n = 1000; n < 1012; ++n) numbers.add(n);
    d->setContent(new vDocSet(1, &numbers, -1));
    return d;
  }
  // The generator of the sample base the roads serve (the tool's modules,
  // documents and seed), laid out so its documents can be read back.
  std::unique_ptr<vsSampleGenerator> sampleGenerator() {
    return sampleBaseGenerator(scratch->file("layout"));
  }
  std::vector<std::string> rowNames(CLawListRenderer& r) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < r.rowCount(); ++i)
      out.push_back(r.findRow(i) ? std::string(r.findRow(i)->name.c_str()) : "(missing)");
    return out;
  }
};

} // namespace

TEST_F(ListRoads, RowsAndSortOrderAlikeOnBothRoads) {
  struct Road {
    const char* name;
    vInfoModule* module;
  } roads[] = {{"in process", nearModule.get()}, {"document server", farModule}};
  std::vector<std::string> names, sortedNames;
  // A sortable card field of the module.
  int32_t field = 0;
  for (const vSortField& f : vSortFieldsOf(nearModule.get()))
    if (f.sortable && field == 0) field = f.id;
  for (const Road& road : roads) {
    RoadWindow window;
    auto d = allDocuments(road.module);
    window.list.setDescriptor(d.get());
    ASSERT_EQ(window.list.rowCount(), 12) << road.name;
    ASSERT_TRUE(window.paintUntilQuiet()) << road.name;
    EXPECT_EQ(window.list.loadedCount(), 12) << road.name;
    EXPECT_EQ(window.rowRequests, 1) << road.name << ": one portion of 20 covers 12 rows";
    const std::vector<std::string> got = rowNames(window.list);
    for (const std::string& n : got) EXPECT_FALSE(n.empty() || n == "(missing)") << road.name;
    if (names.empty())
      names = got;
    else {
      EXPECT_EQ(got, names) << road.name;
    }

    if (field == 0) continue;
    // The sort order of that field, with the sink in process only.
    road.module->getSortSpec().clear();
    road.module->getSortSpec().setField(0, field);
    window.list.requestSortOrder();
    ASSERT_TRUE(vPumpAnswersUntil([&] { return !window.open; }, 30000)) << road.name;
    ASSERT_NE(window.list.sortOrder(), nullptr) << road.name;
    EXPECT_EQ(window.list.loadedCount(), 0) << road.name << ": rows asked for again";
    ASSERT_TRUE(window.paintUntilQuiet()) << road.name;
    const std::vector<std::string> sorted = rowNames(window.list);
    if (sortedNames.empty())
      sortedNames = sorted;
    else {
      EXPECT_EQ(sorted, sortedNames) << road.name;
    }
    road.module->getSortSpec().clear();
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// The words a search list gives the documents opened from it, read against
// the sample module's own field scheme: the words of a words-in-text
// condition; with the looser rule also the pieces of a text condition on a
// field without a dictionary of a line or word type; nothing of other
// targets, of dictionary or date fields, or of the exclusions after -1.
TEST_F(ListRoads, SearchWordsOfAListAndTheDocumentsItOpens) {
  vInfoModule* m = nearModule.get();
  ASSERT_NE(m->getScheme(), nullptr);
  auto* params = new vPrmList;
  auto add = [&](vStatus* c) {
    params->add(new vPrm(*c));
    delete c;
  };
  auto* words = new vWordListCondition(1, 4);
  words->options = 0x45;
  words->addWord("alpha");
  words->addWord("beta");
  add(words);
  auto* name = new vTextCondition(1, 3, vToCp1251("закон о налогах").c_str(), 0);
  name->options = 0x49;
  add(name);
  add(new vTextCondition(1, sfKind, vToCp1251("Закон").c_str(), 1));
  add(new vTextCondition(1, sfAuthority, vToCp1251("Министерство финансов").c_str(), 0));
  add(new vTextCondition(2, 6, "1200", 1200));
  add(new vDateCondition(1, sfDateAccept, vDate(2020, 1, 1), vDate(2020, 12, 31)));
  params->add(new vPrm(int32_t(-1)));
  auto* excluded = new vWordListCondition(1, 4);
  excluded->addWord("gamma");
  add(excluded);
  auto texts = [](const vWordListCondition& w) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < w.wordCount(); ++i) out.push_back(vFromCp1251(w.wordText(i).c_str()));
    return out;
  };

  RoadWindow window;
  vDocListDescriptor list(m, 9, params);
  list.setContent(new vDocSet(1, nullptr, -1));
  window.list.setDescriptor(&list);
  struct Case {
    bool wordsOnly;
    std::vector<std::string> words;
    int32_t options;
  } cases[] = {
      {true, {"alpha", "beta"}, 0x45},
      {false, {"alpha", "beta", "закон", "о", "налогах", "Министерство", "финансов"}, 0x49},
  };
  for (const Case& c : cases) {
    vWordListCondition out(1, 4);
    EXPECT_EQ(window.list.collectSearchWords(out, c.wordsOnly), int32_t(c.words.size()));
    EXPECT_EQ(texts(out), c.words) << c.wordsOnly;
    EXPECT_EQ(out.options, c.options) << c.wordsOnly;
  }
  // A list that no search made gives none.
  vDocListDescriptor plain(m, 12, new vPrmList(params));
  plain.setContent(new vDocSet(1, nullptr, -1));
  window.list.setDescriptor(&plain);
  vWordListCondition none(1, 4);
  EXPECT_EQ(window.list.collectSearchWords(none, false), 0);
  window.list.setDescriptor(nullptr);

  // What the list opens: the text at its first hit (the words last, a hit
  // anchor), the contents and the card with the words after the number.
  vWordListCondition two(1, 4);
  two.addWord("alpha");
  two.addWord("beta");
  struct Open {
    uint8_t kind;
    const vWordListCondition* words;
    int32_t items;
    bool anchor;
  } opens[] = {{lsText, &two, 3, true},
               {lsContents, &two, 3, false},
               {lsCard, &two, 2, false},
               {lsText, nullptr, 1, false},
               {lsCard, &none, 1, false}};
  for (const Open& o : opens) {
    std::unique_ptr<vViewDescriptor> d = vListRowDescriptor(m, o.kind, 1003, o.words);
    ASSERT_NE(d, nullptr) << int(o.kind);
    EXPECT_EQ(d->getKind(), o.kind);
    EXPECT_EQ(d->getModule(), m);
    if (o.kind == lsCard) {
      EXPECT_NE(dynamic_cast<vDocTextDescriptor*>(d.get()), nullptr);
    } else {
      EXPECT_NE(dynamic_cast<vModuleTextDescriptor*>(d.get()), nullptr);
    }
    vPrmList* p = d->getParameters();
    ASSERT_EQ(p->getCount(), o.items) << int(o.kind);
    EXPECT_EQ(p->getInt(0), 1003);
    if (o.items > 1) {
      std::unique_ptr<vSearchCondition> last(vConditionFromPrm(*p->getPrm(o.items - 1)));
      ASSERT_NE(last, nullptr) << int(o.kind);
      ASSERT_EQ(last->kind, 3);
      EXPECT_EQ(texts(static_cast<vWordListCondition&>(*last)),
                (std::vector<std::string>{"alpha", "beta"}));
    }
    auto* anchor = dynamic_cast<vHitAnchor*>(d->getContent());
    EXPECT_EQ(anchor != nullptr, o.anchor) << int(o.kind);
    if (anchor) {
      EXPECT_EQ(anchor->hitCount, 2);
    }
  }
  EXPECT_EQ(vListRowDescriptor(m, 12, 1003, &two), nullptr);
  EXPECT_EQ(vListRowDescriptor(nullptr, lsText, 1003, &two), nullptr);
}

namespace {

// The body's words in upper case, blank-separated, without markup.
std::string plainUpper(const std::string& body) {
  std::string out;
  bool inTag = false;
  for (char ch : body) {
    if (ch == '<') inTag = true;
    if (!inTag) out += ch;
    if (ch == '>') {
      inTag = false;
      out += ' ';
    }
  }
  vString upper(out.c_str());
  upper.toUpper();
  return upper.c_str();
}

} // namespace

// "Поиск слов и словосочетаний" over a list: the occurrences go to linked
// lines, else a new list of kind 12 fills itself through request 12 with
// the documents that hold the words, alike on both roads.
TEST_F(ListRoads, AWordSearchOverAListFillsANewListAlikeOnBothRoads) {
  const std::unique_ptr<vsSampleGenerator> made = sampleGenerator();
  ASSERT_TRUE(made);
  vsSampleGenerator& generator = *made;
  const std::vector<std::string> words = samplePhrase(generator, 12);
  ASSERT_EQ(words.size(), 2u);
  vWordListCondition condition(1, 4);
  condition.options &= ~0x40;
  for (const std::string& w : words) condition.addWord(w.c_str());
  auto d = allDocuments(nearModule.get());
  vDocSet& set = *d->docSet();

  // The choice of the result, and what refuses.
  condition.view = 1;
  vListWordSearch lines = vListWordSearchTarget(nearModule.get(), set, condition, 0xFF);
  ASSERT_NE(lines.lines, nullptr);
  EXPECT_EQ(lines.documents, nullptr);
  EXPECT_EQ(lines.lines->getKind(), 12);
  ASSERT_EQ(lines.lines->getParameters()->getCount(), 3);
  EXPECT_EQ(lines.lines->getParameters()->getInt(2), 0xFF);
  vWordListCondition none(1, 4);
  vDocSet empty(-1);
  EXPECT_FALSE(vListWordSearchTarget(nearModule.get(), set, none, 0xFF).lines);
  EXPECT_FALSE(vListWordSearchTarget(nearModule.get(), empty, condition, 0xFF).lines);
  EXPECT_FALSE(vListWordSearchTarget(nullptr, set, condition, 0xFF).lines);

  condition.view = 0;
  struct Road {
    const char* name;
    vInfoModule* module;
  } roads[] = {{"in process", nearModule.get()}, {"document server", farModule}};
  std::vector<std::string> names;
  for (const Road& road : roads) {
    vListWordSearch target = vListWordSearchTarget(road.module, set, condition, 0xFF);
    ASSERT_NE(target.documents, nullptr) << road.name;
    EXPECT_EQ(target.lines, nullptr);
    EXPECT_EQ(target.documents->getKind(), 12);
    RoadWindow window;
    window.list.setDescriptor(target.documents.get());
    ASSERT_TRUE(vPumpAnswersUntil([&] { return !window.open; }, 60000)) << road.name;
    ASSERT_TRUE(window.paintUntilQuiet()) << road.name;
    ASSERT_GT(window.list.rowCount(), 0) << road.name;
    const std::vector<std::string> got = rowNames(window.list);
    for (int32_t i = 0; i < window.list.rowCount(); ++i) {
      CLawListRow* row = window.list.findRow(i);
      ASSERT_NE(row, nullptr) << road.name;
      const std::string plain = plainUpper(
          generator.makeBody(0, int32_t(row->docNo) - int32_t(generator.getModule(0).docNo(0))));
      for (const std::string& w : words) {
        vString upper(w.c_str());
        upper.toUpper();
        EXPECT_NE(plain.find(upper.c_str()), std::string::npos) << road.name << " " << row->docNo;
      }
    }
    if (names.empty())
      names = got;
    else {
      EXPECT_EQ(got, names) << road.name;
    }
    window.list.setDescriptor(nullptr);
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// A search list that has no documents yet (as a list file or bookmark may
// keep it) sends its search itself: the documents the service finds for a
// phrase of the sample base fill it alike on both roads, every document
// whose text holds the words among them, and the Assistant hears of a list
// made by words.
TEST_F(ListRoads, AListsOwnSearchFillsItAlikeOnBothRoads) {
  const std::unique_ptr<vsSampleGenerator> made = sampleGenerator();
  ASSERT_TRUE(made);
  vsSampleGenerator& generator = *made;
  const std::vector<std::string> words = samplePhrase(generator, 12);
  ASSERT_EQ(words.size(), 2u);
  struct Road {
    const char* name;
    vInfoModule* module;
  } roads[] = {{"in process", nearModule.get()}, {"document server", farModule}};
  std::vector<std::string> names;
  for (const Road& road : roads) {
    auto* params = new vPrmList;
    vWordListCondition condition(1, 4);
    condition.options &= ~0x40;
    for (const std::string& w : words) condition.addWord(w.c_str());
    params->add(new vPrm(condition));
    params->add(new vPrm(int32_t(-1)));
    vDocListDescriptor searched(road.module, 9, params);
    RoadWindow window;
    window.list.setDescriptor(&searched);
    ASSERT_TRUE(vPumpAnswersUntil([&] { return !window.open; }, 60000)) << road.name;
    ASSERT_NE(searched.docSet(), nullptr) << road.name;
    ASSERT_GT(window.list.rowCount(), 0) << road.name;
    EXPECT_EQ(window.events, std::vector<std::string>{"DocListWithWord"}) << road.name;
    ASSERT_TRUE(window.paintUntilQuiet()) << road.name;
    // Every document whose text holds both words is in the list (the
    // search may also find word forms and names).
    for (int32_t i = 0; i < generator.getModule(0).documents; ++i) {
      const std::string plain = plainUpper(generator.makeBody(0, i));
      bool both = true;
      for (const std::string& w : words) {
        vString upper(w.c_str());
        upper.toUpper();
        both = both && plain.find(upper.c_str()) != std::string::npos;
      }
      if (both) {
        EXPECT_TRUE(searched.docSet()->contains(1, int32_t(generator.getModule(0).docNo(i))))
            << road.name << " " << generator.getModule(0).docNo(i);
      }
    }
    const std::vector<std::string> got = rowNames(window.list);
    if (names.empty())
      names = got;
    else {
      EXPECT_EQ(got, names) << road.name;
    }
    window.list.setDescriptor(nullptr);
  }
  EXPECT_TRUE(messages.empty()) << messages.front();
}
