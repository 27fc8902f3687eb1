// The navigator's model and the window services without a window: the road
// of the history, the links of a branch grouped by type (cycles dropped, one
// load at a time, stray answers ignored), the selected-paragraphs branch, a
// branch saved as a document list; the keys and "vx:/" references, the
// bookmark's name and descriptor, request 27, the link-type entries, the
// placement of the hypertext-link window, the module dialog's answer and the
// keyed records of the check lists.
#include <gtest/gtest.h>

#include <filesystem>

#include "connect/vinfomodulelist.h"
#include "docwindows/vdocservices.h"
#include "docwindows/vhistory.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vnavigator.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextloader.h"
#include "docwindows_test_util.h"
#include "foundation/vinifile.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vdocset.h"
#include "searchcore/vslncore.h"
#include "storage/vsscheme.h"
#include "view/vparagraph.h"

using namespace docwindows_test;

namespace {

// Scripted, except that request 37 waits for the test.
class NavSource : public ScriptedSource {
 public:
  // Link requests are answered by no one here: the call records the parameters and the waiting
  // target, and the test later plays the server by calling onNotify on that target. This leaves
  // the model in its loading state for as long as a test wants to look at it. Other codes take the
  // scripted path of the base class.
  bool sendRequest(uint32_t code, int32_t moduleId, vPrmList* list, vAnswerTarget* target,
                   int32_t flags) override {
    if (code != RQ_GETDOCLINKS)
      return ScriptedSource::sendRequest(code, moduleId, list, target, flags);
    // The recorded request takes ownership of the list, so a test can still read the parameters
    // after the send.
    requests.push_back({code, moduleId, std::unique_ptr<vPrmList>(list)});
    // Filled for link requests alone, so its indexes need not match those of requests; back() is
    // the target of the latest link request.
    targets.push_back(target);
    return true;
  }
  int32_t linkRequests() const {
    int32_t n = 0;
    for (const auto& r : requests) n += r.code == RQ_GETDOCLINKS;
    return n;
  }
  std::vector<vAnswerTarget*> targets;
};

struct Link {
  uint32_t module, doc;
  char kind;
  int32_t value;
  const char* title;
};

// One answer item of request 37: the list in its stored form.
std::unique_ptr<vPrm> linkAnswer(std::initializer_list<Link> links) {
  // Titles are written as UTF-8 literals and converted by cp before they are stored; texts()
  // converts back, so expectations can be plain literals too.
  vsLinkList list;
  for (const Link& l : links) {
    auto* r = new vsLinkRecord(l.module, l.doc, 0, l.kind, l.value);
    r->setText(cp(l.title).c_str(), 0);
    list.add(r);
  }
  return std::make_unique<vPrm>(static_cast<vStatus&>(list));
}

// Four paragraphs with anchors l1 to l4. Paragraph indexes start at 0, so paragraph(1) is the one
// anchored l2; the line numbers expected in the selection test depend on this.
const char* kText =
    "<!><HTML><BODY><P><A NAME=\"l1\"></A>first</P><P><A NAME=\"l2\"></A>second</P>"
    "<P><A NAME=\"l3\"></A>third</P><P><A NAME=\"l4\"></A>fourth</P></BODY></HTML>";

// The fixture is itself the model's listener and counts insertions. Members are destroyed in
// reverse order, so the model goes before the history, the module and the source it was working
// with; keep the declarations in this order.
class Navigator : public ::testing::Test, public vNavListener {
 protected:
  // Builds a history of documents 1000 to 1003 in module 7. Tests refresh at index 2, document
  // 1002, so there are two entries above the current one and one after it that must stay out of
  // the road.
  void SetUp() override {
    vRegisterTextLoaders();
    module = scriptedModule(source, 7);
    vActiveModules().add(module.get());
    source.script[11].reset(rawTextAnswer(kText));
    for (int32_t n : {1000, 1001, 1002, 1003}) {
      auto* params = new vPrmList;
      params->add(new vPrm(n));
      auto e = std::make_unique<vHistoryEntry>(
          std::make_unique<vModuleTextDescriptor>(module.get(), uint8_t(vkDocText), params));
      e->info.docNo = uint32_t(n);
      e->info.moduleId = 7;
      e->info.name.assign(cp(("Документ " + std::to_string(n)).c_str()).c_str());
      history.append(std::move(e));
    }
    nav.setListener(this);
  }
  // The active list is shared by the whole process and holds a bare pointer, so the module must
  // leave it before the fixture destroys the module.
  void TearDown() override { vActiveModules().remove(module.get()); }
  void inserted(vNavNode*) override { ++insertions; }

  std::vector<std::string> texts(const std::vector<std::unique_ptr<vNavNode>>& list) {
    std::vector<std::string> out;
    for (const auto& n : list) out.push_back(vFromCp1251(n->text().c_str()));
    return out;
  }
  vNavNode* current() { return nav.selection(); }
  // Valid after a refresh that left a selection: both the selection and its first child are used
  // unchecked.
  vNavNode* whole() { return current()->children.front().get(); }
  // Selection tests call this first, because paragraphs exist once the descriptor has been shown
  // and has a renderer. The entry must hold a vkDocText descriptor, as those from SetUp do.
  vDescriptorRenderer* showText(vHistoryEntry* e) {
    vViewDescriptor* d = e->find(vkDocText);
    pane.shown = d;
    d->show(&pane, false);
    return d->renderer();
  }

  NavSource source;
  std::unique_ptr<vInfoModule> module;
  vHistoryList history;
  vNavigatorModel nav;
  FakePane pane;
  int32_t insertions = 0;
};

} // namespace

// The road is a chain: each document is the first child of the one before it. The walk stops at
// the whole-document branch under 1002, whose kind is not navDocument, so 1003 would appear in the
// list if it were wrongly included.
TEST_F(Navigator, RoadShowsTheEntriesUpToTheCurrentOneNested) {
  nav.refresh(module.get(), history.at(2), history);
  ASSERT_EQ(nav.roots().size(), 1u);
  vNavNode* n = nav.roots()[0].get();
  std::vector<std::string> road;
  while (n && n->kind == navDocument) {
    road.push_back(vFromCp1251(n->text().c_str()));
    EXPECT_TRUE(n->expanded);
    n = n->children.empty() ? nullptr : n->children.front().get();
  }
  EXPECT_EQ(road, (std::vector<std::string>{"Документ 1000", "Документ 1001", "Документ 1002"}));
  ASSERT_NE(current(), nullptr);
  EXPECT_EQ(current()->record->getDocument(), 1002u);
  EXPECT_EQ(texts(current()->children), std::vector<std::string>{"весь документ"});
  // The same document again: nothing is rebuilt.
  const int32_t before = insertions;
  // A listener call for any inserted node would raise the counter, so an equal count shows that
  // the tree was left alone.
  nav.refresh(module.get(), history.at(2), history);
  EXPECT_EQ(insertions, before);
}

TEST_F(Navigator, LinksAreGroupedByCaptionAndTheRoadIsLeftOut) {
  nav.refresh(module.get(), history.at(2), history);
  ASSERT_TRUE(nav.itemExpanding(whole(), true));
  // An ASSERT, since the lines below call back() on vectors that would be empty had no request
  // been sent.
  ASSERT_EQ(source.linkRequests(), 1);
  EXPECT_EQ(source.requests.back().list->getInt(0), 1002);
  EXPECT_TRUE(nav.isLoading());
  EXPECT_EQ(texts(whole()->children), std::vector<std::string>{"Загрузка..."});
  // Kind 0 twice (values 1 and 2: one caption, one group), kind 1 (its own
  // group of the same caption), a similarity, and links back to the shown
  // document and to one higher on the road.
  auto item = linkAnswer({{7, 2001, 'a', 1, "Закон"},
                          {7, 2002, 'a', 2, "Указ"},
                          {7, 2003, 'b', 1, "Письмо"},
                          {7, 2004, 'a' - 1, 0, "Похожий"},
                          {7, 1002, 'a', 1, "Сам документ"},
                          {7, 1000, 'b', 1, "Начало пути"}});
  // An answer comes in two steps: a call with the item, then a call with null that ends the load.
  source.targets.back()->onNotify(RQ_GETDOCLINKS, item.get());
  source.targets.back()->onNotify(RQ_GETDOCLINKS, nullptr);
  EXPECT_FALSE(nav.isLoading());
  // Six links go in and four come out: 1002 is the shown document and 1000 is its root, so both
  // are dropped. Kind separates groups even when captions match, which is why the same caption
  // appears twice, and the similarity group comes first although it was sent fourth.
  EXPECT_EQ(texts(whole()->children),
            (std::vector<std::string>{"похож на", "ссылается", "ссылается"}));
  EXPECT_EQ(texts(whole()->children[1]->children), (std::vector<std::string>{"Закон", "Указ"}));
  EXPECT_EQ(texts(whole()->children[2]->children), std::vector<std::string>{"Письмо"});
  EXPECT_EQ(texts(whole()->children[0]->children), std::vector<std::string>{"Похожий"});
  // Loaded once: opening again sends nothing.
  EXPECT_TRUE(nav.itemExpanding(whole(), true));
  EXPECT_EQ(source.linkRequests(), 1);
  // The link of a document item.
  EXPECT_STREQ(vNavigatorModel::linkOf(whole()->children[1]->children[0].get()).c_str(),
               "/7/2001#l0?l0");
}

TEST_F(Navigator, OneLoadAtATimeAndStrayAnswersAreIgnored) {
  nav.refresh(module.get(), history.at(2), history);
  // An answer nobody waits for changes nothing.
  auto stray = linkAnswer({{7, 3000, 'a', 1, "Лишний"}});
  // Calls the model directly with no load under way. The branch must stay without children, even
  // without the placeholder, which appears on opening.
  nav.onNotify(RQ_GETDOCLINKS, stray.get());
  nav.onNotify(RQ_GETDOCLINKS, nullptr);
  EXPECT_EQ(texts(whole()->children), std::vector<std::string>{});
  ASSERT_TRUE(nav.itemExpanding(whole(), true));
  vNavNode* road = nav.roots()[0].get();
  // The node is document 1001, one level below the root. Opening it while 1002 is still loading is
  // refused, and the request count stays at 1.
  EXPECT_FALSE(nav.itemExpanding(road->children.front().get(), true));
  EXPECT_EQ(source.linkRequests(), 1);
  // An empty answer closes the branch and leaves the placeholder: opening it
  // again loads again.
  source.targets.back()->onNotify(RQ_GETDOCLINKS, nullptr);
  EXPECT_FALSE(nav.isLoading());
  EXPECT_FALSE(whole()->expanded);
  EXPECT_TRUE(nav.itemExpanding(whole(), true));
  EXPECT_EQ(source.linkRequests(), 2);
  EXPECT_EQ(texts(whole()->children), std::vector<std::string>{"Загрузка..."});
}

// Refreshing the same document keeps its node but brings the selection branch up to date, so
// parent stays usable throughout while the branch beneath it comes and goes.
TEST_F(Navigator, SelectedParagraphsBranchFollowsTheSelection) {
  vDescriptorRenderer* r = showText(history.at(2));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->paragraphCount(), 4);
  nav.refresh(module.get(), history.at(2), history);
  vNavNode* parent = current();
  EXPECT_EQ(texts(parent->children), std::vector<std::string>{"весь документ"});
  r->paragraph(1)->selectRange(nullptr, nullptr);
  r->paragraph(2)->selectRange(nullptr, nullptr);
  nav.refresh(module.get(), history.at(2), history);
  EXPECT_EQ(texts(parent->children),
            (std::vector<std::string>{"весь документ", "выделенные абзацы"}));
  // Paragraphs 1 and 2 carry l2 and l3, yet the lines start at 1: the number before the first
  // selected paragraph is included. With paragraph 2 alone the list is 2, 3.
  EXPECT_EQ(nav.lines(), (std::vector<int32_t>{1, 2, 3}));
  // Opening it asks for the links of those lines.
  vNavNode* selection = parent->children[1].get();
  ASSERT_TRUE(nav.itemExpanding(selection, true));
  const vPrmList& asked = *source.requests.back().list;
  // The document number comes first and the lines follow: 1002, 1, 2, 3.
  ASSERT_EQ(asked.getCount(), 4);
  EXPECT_EQ(asked.getInt(0), 1002);
  EXPECT_EQ(asked.getInt(3), 3);
  // Ends the pending load before the selection changes. The next refresh replaces the branch, so
  // the selection pointer must not be used after it; the checks go through parent again.
  source.targets.back()->onNotify(RQ_GETDOCLINKS, nullptr);
  // Another selection replaces the branch; none removes it.
  r->paragraph(1)->clearSelection();
  nav.refresh(module.get(), history.at(2), history);
  EXPECT_EQ(parent->children.size(), 2u);
  EXPECT_EQ(nav.lines(), (std::vector<int32_t>{2, 3}));
  // The new branch starts empty, without the placeholder left by the earlier opening.
  EXPECT_TRUE(parent->children[1]->children.empty());
  r->paragraph(2)->clearSelection();
  nav.refresh(module.get(), history.at(2), history);
  EXPECT_EQ(texts(parent->children), std::vector<std::string>{"весь документ"});
}

TEST_F(Navigator, SelectionGoneBeforeOpeningLeavesNoLoadBehind) {
  vDescriptorRenderer* r = showText(history.at(2));
  r->paragraph(0)->selectRange(nullptr, nullptr);
  nav.refresh(module.get(), history.at(2), history);
  vNavNode* selection = current()->children[1].get();
  // Cleared without a refresh, so the node still exists while the selection it stands for is gone.
  r->paragraph(0)->clearSelection();
  EXPECT_FALSE(nav.itemExpanding(selection, true));
  EXPECT_FALSE(nav.isLoading());
  EXPECT_EQ(source.linkRequests(), 0);
  // Opening another branch succeeds, which it could not do if the refused opening had left the
  // model marked as loading.
  EXPECT_TRUE(nav.itemExpanding(whole(), true));
  EXPECT_EQ(source.linkRequests(), 1);
}

TEST_F(Navigator, BranchSavedAsADocumentListReadsBack) {
  nav.refresh(module.get(), history.at(2), history);
  nav.itemExpanding(whole(), true);
  auto item = linkAnswer({{7, 2001, 'a', 1, "Закон"}, {7, 2002, 'b', 1, "Указ"}});
  source.targets.back()->onNotify(RQ_GETDOCLINKS, item.get());
  source.targets.back()->onNotify(RQ_GETDOCLINKS, nullptr);
  vDocSet set(-1);
  nav.collectBranch(nav.roots()[0].get(), set);
  const std::string path = (std::filesystem::temp_directory_path() / "nav-branch.vdq").string();
  ASSERT_TRUE(set.save(path.c_str()));
  vDocSet back(-1);
  ASSERT_TRUE(back.load(path.c_str()));
  // Three documents of the road, 1000 to 1002, plus the links 2001 and 2002. The group and
  // whole-document nodes add nothing to the count.
  EXPECT_EQ(back.count(), 5);
  for (int32_t d : {1000, 1001, 1002, 2001, 2002}) EXPECT_TRUE(back.contains(7, d)) << d;
  std::filesystem::remove(path);
}

// ------------------------------------------------------------ services

TEST(DocServices, KeysAndReferences) {
  // The fourth argument repeats the anchor after a question mark, the form vOfferedLinkKey also
  // produces from a key that has an anchor but no such part. Keys without an anchor and web
  // addresses come back unchanged.
  EXPECT_STREQ(vDocumentKeyOf(7, 123).c_str(), "/7/123");
  EXPECT_STREQ(vDocumentKeyOf(7, 123, "l5").c_str(), "/7/123#l5");
  EXPECT_STREQ(vDocumentKeyOf(7, 123, "l5", true).c_str(), "/7/123#l5?l5");
  EXPECT_STREQ(vLinkReference(vDocumentKeyOf(7, 123, "l5", true)).c_str(),
               "vx:/"
               "/7/123#l5?l5");
  EXPECT_STREQ(vOfferedLinkKey("/7/123#l5").c_str(), "/7/123#l5?l5");
  EXPECT_STREQ(vOfferedLinkKey("/7/123").c_str(), "/7/123");
  EXPECT_STREQ(vOfferedLinkKey("https://example.org/").c_str(), "https://example.org/");
}

// The link a selection gets: a target in the edited document itself
// becomes a local link, anything else stays as offered.
TEST(DocServices, LinkTextOfAnOfferedTarget) {
  // Module and document must both match in full: 1230 merely begins with 123, and a web address
  // ending in the same path is still foreign. A missing or empty anchor becomes l0, the start of
  // the document.
  struct Case {
    const char* key;
    const char* link;
  } cases[] = {
      {"/7/123#l5?l5", "#l5"},
      {"/7/123", "#l0"},
      {"/7/123#", "#l0"},
      {"/7/124#l5?l5", "/7/124#l5?l5"},
      {"/8/123#l5?l5", "/8/123#l5?l5"},
      {"/7/1230", "/7/1230"},
      {"https://example.org/7/123", "https://example.org/7/123"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(vLinkTextFor(c.key, 7, 123).c_str(), c.link) << c.key;
}

TEST(DocServices, BookmarkNameAndDescriptorKeepTheSearchWordsAfterThePosition) {
  std::string longName(70, 'x');
  // With no given name the second argument is used, cut to 64 characters: 70 go in, the first 64
  // come out.
  EXPECT_EQ(std::string(vBookmarkName(vString(), vString(longName.c_str())).c_str()),
            longName.substr(0, 64));
  EXPECT_STREQ(vBookmarkName(vString("given"), vString(longName.c_str())).c_str(), "given");
  auto* params = new vPrmList;
  params->add(new vPrm(int32_t(1000)));
  params->add(new vPrm("l2"));
  params->add(new vPrm("words"));
  vViewDescriptor shown(nullptr, uint8_t(vkDocText), params);
  // The parameters are document, position, search words. The new position replaces index 1 and the
  // words keep index 2; when the list holds just the document, as below, the position is appended.
  auto kept = vBookmarkDescriptor(shown, vString("l7"));
  ASSERT_EQ(kept->getParameters()->getCount(), 3);
  EXPECT_EQ(kept->getParameters()->getInt(0), 1000);
  EXPECT_STREQ(kept->getParameters()->getText(1), "l7");
  EXPECT_STREQ(kept->getParameters()->getText(2), "words");
  auto* one = new vPrmList;
  one->add(new vPrm(int32_t(1000)));
  vViewDescriptor bare(nullptr, uint8_t(vkDocText), one);
  auto keptBare = vBookmarkDescriptor(bare, vString("l7"));
  ASSERT_EQ(keptBare->getParameters()->getCount(), 2);
  EXPECT_STREQ(keptBare->getParameters()->getText(1), "l7");
  // Other kinds are kept as they are.
  vViewDescriptor card(nullptr, uint8_t(vkDocCard), new vPrmList(shown.getParameters()));
  EXPECT_EQ(vBookmarkDescriptor(card, vString("l7"))->getParameters()->getCount(), 3);
}

TEST(DocServices, LinkTypeEntriesAndBackNames) {
  const std::string ini =
      cp("[LinkType]\r\nLinkType=3\r\nLinkType1=ссылается\r\nLinkType1Back=ссылается\r\n"
         "LinkType2=изменяет\r\nLinkType2Back=изменён\r\nLinkType3=дополняет\r\n"
         "LinkType3Back=дополняет\r\n");
  vMemStream stream;
  stream.writeBlock(ini.data(), uint32_t(ini.size()));
  // Writing left the stream at its end, so it is rewound before the ini reader starts.
  stream.seek(0);
  vIniFile file(&stream);
  vsLinkTypeList types(file);
  ASSERT_EQ(types.getCount(), 3);
  std::vector<std::pair<std::string, int32_t>> got;
  // Type n, counted from 1, has forward code 2(n-1) and back code one higher. A back name equal to
  // the forward one gets no entry, so type 1 gives 0, type 2 gives 2 and 3, and type 3 gives 4
  // without 5.
  for (const auto& e : vLinkTypeEntries(&types))
    got.emplace_back(vFromCp1251(e.name.c_str()), e.code);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int32_t>>{
                     {"ссылается", 0}, {"изменяет", 2}, {"изменён", 3}, {"дополняет", 4}}));
  EXPECT_TRUE(vLinkTypeEntries(nullptr).empty());
  // One type: one entry, whatever its back name.
  const std::string single = cp("[LinkType]\r\nLinkType=1\r\nLinkType1=a\r\nLinkType1Back=b\r\n");
  vMemStream s2;
  s2.writeBlock(single.data(), uint32_t(single.size()));
  s2.seek(0);
  vIniFile f2(&s2);
  vsLinkTypeList one(f2);
  EXPECT_EQ(vLinkTypeEntries(&one).size(), 1u);
}

TEST(DocServices, HypertextLinkWindowPlacement) {
  const struct {
    int32_t left, top, x, y;
  } cases[] = {{-1, -1, 1000, 0},  {-1, 50, 1000, 0},   {100, -1, 1000, 0},
               {100, 50, 100, 50}, {1300, 50, 1000, 0}, {100, 900, 1000, 0}};
  for (const auto& c : cases) {
    int32_t x = 0, y = 0;
    // A window 280 wide on a 1280 by 800 screen defaults to x = 1280 - 280 = 1000, y = 0. The
    // saved position is taken or dropped as a pair: one coordinate of -1, a left of 1300 or a top
    // of 900 discards both.
    vMakeLinkPlacement(c.left, c.top, 280, 1280, 800, x, y);
    EXPECT_EQ(x, c.x) << c.left << "," << c.top;
    EXPECT_EQ(y, c.y) << c.left << "," << c.top;
  }
}

TEST(DocServices, ModuleDialogAnswerAndKeyedRecords) {
  vCardLogView one;
  one.onItem(vString("dates"));
  EXPECT_STREQ(one.dates.c_str(), "dates");
  EXPECT_TRUE(one.authors.isEmpty());
  vCardLogView three;
  // The first item fills dates and each later one overwrites authors, so a2 is what remains.
  for (const char* t : {"d", "a1", "a2"}) three.onItem(vString(t));
  EXPECT_STREQ(three.dates.c_str(), "d");
  EXPECT_STREQ(three.authors.c_str(), "a2");

  std::vector<std::unique_ptr<keyValueEntry>> list;
  list.push_back(std::make_unique<keyValueEntry>(3, 0xFF));
  int32_t value = 42;
  // A failed lookup leaves the output as it was, so a caller can preset a default.
  EXPECT_FALSE(keyValueLookup(list, 4, value));
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(keyValueLookup(list, 3, value));
  EXPECT_EQ(value, 0xFF);
  // The result means "the value changed": storing the same 0xFF gives false, 0x10 gives true, and
  // the unknown key 9 gives false.
  EXPECT_FALSE(keyValueSet(list, 3, 0xFF));
  EXPECT_TRUE(keyValueSet(list, 3, 0x10));
  EXPECT_FALSE(keyValueSet(list, 9, 1));
  EXPECT_EQ(keyValueFind(list, 3)->value, 0x10);
}
