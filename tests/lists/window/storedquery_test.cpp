// The search window's stored-query tab ("Запросы") under a virtual display:
// the bookmark tree of the module's bookmarks, driven with the mouse as a
// user would. A document list double-clicked or dragged onto a list becomes
// a criterion holding its documents; a stored query loads its criteria and
// exclusions with one count and adds nothing the second time; a folder does
// not drag. A recording source counts.
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "lists/vsmarcer.h"
#include "lists/vsmarcerfiling.h"
#include "lists/vwxbookmarktree.h"
#include "lists/vwxfavourites.h"
#include "searchforms/vwxwordpages.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vsearchpages.h"
#include "searchforms/vwxsearchwindow.h"
#include "searchforms/window/search_stage.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

using namespace searchforms_test;

namespace {

vString cps(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

class StoredQueryTab : public ::testing::Test, protected SearchStage {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    buildStage("vlaw-storedquery", 1);
    source->script = [this](uint32_t code, const vPrmList*) {
      if (code != 9) return Played{};
      ++counts;
      return searchAnswer(1, {{1001, 100}, {1002, 100}});
    };
    vSetMarcerModuleCheck([](int32_t) { return true; });
    store = std::make_unique<vsMarcer>(vMarcerWxHost(), folder + "/marks");
    vsMarcer::setInstance(store.get());
    vIniFile ini;
    ASSERT_TRUE(store->loadPaths(ini));
    fillStore(int32_t(modules[0]->getId()));
    vInstallStoredQueryPage();
  }
  void TearDown() override {
    tearDownStage();
    vStoredQueryPageMaker() = nullptr;
    vsMarcer::setInstance(nullptr);
    store.reset();
  }

  // A folder holding a document list of three documents and a stored query
  // of two criteria and one exclusion.
  void fillStore(int32_t moduleId) {
    vsMarcerItem* top = store->root()->items()[0].get();
    auto folderItem = vsMarcerItem::makeNamed(vsMarcerItem::kindFolder, cps("Налоги"));
    vsMarcerItem* f = folderItem.get();
    store->addItem(std::move(folderItem), top);

    auto list = vsMarcerItem::makeNamed(vsMarcerItem::kindList, cps("Доходы"));
    auto d = vsNewListDescriptor(moduleId);
    vDocSet set(100);
    for (int32_t doc : {1001, 1005, 1009}) set.add(moduleId, doc);
    ASSERT_TRUE(vsSetDescriptorDocSet(*d, set));
    list->setDescriptor(std::move(d));
    store->addItem(std::move(list), f);

    RecordingHost host;
    vSearchSheetCore other(modules[0].get(), &host);
    other.setReady(0);
    other.criteriaList().addCriterion(vDictionaryCriterion(7, "A", 1));
    other.criteriaList().addCriterion(vDictionaryCriterion(7, "B", 2));
    other.exclusionList().addCriterion(vDictionaryCriterion(12, "C", 3));
    auto query = vsMakeQueryBookmark(moduleId, 9, other.storedForm(), cps("Сборы"));
    ASSERT_TRUE(query);
    store->addItem(std::move(query), f);
  }

  void open() {
    window = showSearchWindow();
    ASSERT_TRUE(window->IsShownOnScreen());
    ASSERT_EQ(4u, window->tabs()->GetPageCount());
    window->tabs()->SetSelection(3);
    CConditionTreePage* page = nullptr;
    for (CSearchPagePanel* p : window->pagesOf(3))
      if (p && p->type() == spStoredQuery) page = dynamic_cast<CConditionTreePage*>(p);
    ASSERT_TRUE(page) << "the stored-query page is the bookmark tree";
    tree = page->tree();
    ASSERT_TRUE(wxtest::waitUntil([&] { return tree->IsShownOnScreen(); }));
    ASSERT_TRUE(wxtest::waitUntil([&] { return window->resultLine()->found() == 2; }));
    // The store is read again (as after any bookmark is saved): the tree
    // fills itself anew and holds none of the old items.
    wxtest::waitUntil([] { return false; }, 300);
    vBookmarksChanged();
    tree->ExpandAll();
    wxtest::waitUntil([] { return false; }, 200);
  }

  wxTreeItemId node(const char* utf8) {
    wxTreeItemId found;
    std::function<void(wxTreeItemId)> walk = [&](wxTreeItemId from) {
      wxTreeItemIdValue cookie;
      for (wxTreeItemId c = tree->GetFirstChild(from, cookie); c.IsOk();
           c = tree->GetNextChild(from, cookie)) {
        if (tree->GetItemText(c).utf8_string() == utf8) found = c;
        walk(c);
      }
    };
    walk(tree->GetRootItem());
    return found;
  }
  // The middle of an item's label on screen.
  wxPoint labelOf(const char* utf8) {
    const wxTreeItemId id = node(utf8);
    EXPECT_TRUE(id.IsOk()) << utf8;
    wxRect r;
    if (!id.IsOk() || !tree->GetBoundingRect(id, r, true)) return wxPoint();
    return tree->ClientToScreen(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
  }
  void moveTo(wxPoint screen) {
    wxUIActionSimulator sim;
    sim.MouseMove(screen);
    wxtest::waitUntil([&] { return wxGetMousePosition() == screen; }, 2000);
  }
  // Presses on the label, moves in steps onto the window and lets go.
  void drag(const char* utf8, wxWindow* onto) {
    wxUIActionSimulator sim;
    const wxPoint from = labelOf(utf8);
    const wxRect to = onto->GetScreenRect();
    const wxPoint end(to.x + to.width / 2, to.y + to.height / 2);
    moveTo(from);
    sim.MouseDown();
    wxtest::waitUntil([] { return false; }, 100);
    for (int step = 1; step <= 8; ++step) {
      moveTo(from + (end - from) * step / 8);
      wxtest::waitUntil([] { return false; }, 30);
    }
    sim.MouseUp();
    wxtest::waitUntil([] { return false; }, 200);
  }
  void doubleClick(const char* utf8) {
    moveTo(labelOf(utf8));
    wxUIActionSimulator sim;
    sim.MouseDblClick();
  }

  std::unique_ptr<vsMarcer> store;
  CSearchWindow* window = nullptr;
  CBookmarkTree* tree = nullptr;
  int counts = 0;
};

TEST_F(StoredQueryTab, ADocumentListBecomesACriterionHoldingItsSetByDoubleClickOrDrag) {
  open();
  ASSERT_TRUE(node("Налоги").IsOk());
  doubleClick("Доходы");
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->sheet().criteriaList().count() == 1; }));
  auto* c = dynamic_cast<vDocSetCondition*>(
      window->sheet().criteriaList().criterionAt(0)->getCondition());
  ASSERT_TRUE(c);
  EXPECT_EQ(2, c->target);
  EXPECT_EQ(5, c->field);
  EXPECT_EQ(3, c->docSet.count());
  EXPECT_EQ(1, window->criteriaList()->GetItemCount());

  // Dragged onto the exclusion list: it excludes those documents (the
  // criterion goes first: the sheet refuses one equal to either list's).
  window->sheet().criteriaList().clearAll();
  window->toggleExclusions();
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->exclusionList()->IsShownOnScreen(); }));
  drag("Доходы", window->exclusionList());
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->sheet().exclusionList().count() == 1; }));
  EXPECT_TRUE(dynamic_cast<vDocSetCondition*>(
      window->sheet().exclusionList().criterionAt(0)->getCondition()));
}

TEST_F(StoredQueryTab, AStoredQueryLoadsItsListsWithOneCountAndOnlyOnce) {
  open();
  ASSERT_FALSE(window->exclusionsShown());
  const int before = counts;
  doubleClick("Сборы");
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->sheet().criteriaList().count() == 2; }));
  EXPECT_EQ(1, window->sheet().exclusionList().count());
  EXPECT_TRUE(window->exclusionsShown()) << "the loaded exclusion is shown";
  ASSERT_TRUE(wxtest::waitUntil([&] { return counts == before + 1; }));
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(before + 1, counts) << "one count for the whole query";

  doubleClick("Сборы");
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(2, window->sheet().criteriaList().count()) << "duplicates refused";
  EXPECT_EQ(1, window->sheet().exclusionList().count());
}

TEST_F(StoredQueryTab, ItemsShowTheStoresPicturesAFolderOpenOrClosedAsShown) {
  open();
  EXPECT_EQ(vMarcerImageList(), tree->GetImageList());
  const wxTreeItemId folderId = node("Налоги");
  ASSERT_TRUE(folderId.IsOk());
  ASSERT_TRUE(tree->IsExpanded(folderId));
  EXPECT_EQ(0, tree->GetItemImage(folderId)) << "an open folder";
  EXPECT_EQ(3, tree->GetItemImage(node("Доходы"))) << "a document list";
  EXPECT_EQ(5, tree->GetItemImage(node("Сборы"))) << "a stored query";
  EXPECT_EQ(5, tree->GetItemImage(node("Сборы"), wxTreeItemIcon_Selected));
  tree->Collapse(folderId);
  EXPECT_EQ(1, tree->GetItemImage(folderId)) << "a closed folder";
  tree->Expand(folderId);
  EXPECT_EQ(0, tree->GetItemImage(folderId));
}

TEST_F(StoredQueryTab, AFolderDoesNotDrag) {
  open();
  drag("Налоги", window->criteriaList());
  EXPECT_EQ(0, window->sheet().criteriaList().count());
  EXPECT_EQ(0, window->criteriaList()->GetItemCount());
  // A list dragged the same way does reach the criteria.
  drag("Доходы", window->criteriaList());
  EXPECT_TRUE(wxtest::waitUntil([&] { return window->sheet().criteriaList().count() == 1; }));
}

} // namespace
