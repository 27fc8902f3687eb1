// The bookmark dialogs under a virtual display: "Избранное" for a new text
// bookmark, its replace question, the edit of an existing bookmark, the
// document-list variant, and "Добавить в список".
#include "lists/vwxfavouritesdlg.h"

#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "lists/vsmarcer.h"
#include "lists/vsmarcerfiling.h"
#include "lists/vwxfavourites.h"
#include "searchcore/vdocset.h"
#include "shell/vmessagebox.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "shell/window/wxwatch.h"

namespace fs = std::filesystem;

namespace {

vString cp(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

// The path "x" only serves to construct the item; vsNameBookmark then gives it the real name.
// Texts pass through cp because items hold code page 1251 while the literals here are UTF-8.
std::unique_ptr<vsMarcerItem> textMark(const char* utf8, const char* comment = "") {
  auto item = std::make_unique<vsTextMarcer>(
      "x", vsMarcerDescriptor::make(vsMarcerDescriptor::classPlain, 1, 11));
  vsNameBookmark(*item, cp(utf8));
  item->comment = cp(comment);
  item->description = cp("Закон о недрах");
  item->setColor(vsTextMarcer::defaultColour);
  return item;
}

std::unique_ptr<vsMarcerItem> listMark(const char* utf8) {
  auto item = vsMarcerItem::makeNamed(vsMarcerItem::kindList, cp(utf8));
  item->setDescriptor(vsNewListDescriptor(1));
  return item;
}

// Gives each test its own temporary folder, a store that works in it and a parent frame. The
// dialogs are not handed the store, so it has to be set as the shared instance before one is
// built.
struct Dialogs : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(wxtest::start());
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name only
    // after the call.
    std::string pattern = fs::temp_directory_path().string() + "/bmdlgXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    work = pattern;
    // Accepts each module id, so the bookmarks made here do not depend on which modules there are.
    vSetMarcerModuleCheck([](int32_t) { return true; });
    store = std::make_unique<vsMarcer>(vMarcerWxHost(), work);
    vsMarcer::setInstance(store.get());
    vIniFile ini;
    ASSERT_TRUE(store->loadPaths(ini));
    frame = new wxFrame(nullptr, wxID_ANY, "dialogs", wxPoint(20, 20), wxSize(300, 200));
    wxtest::showActive(frame);
  }
  void TearDown() override {
    // The frame is still null if SetUp stopped early. Destroy only schedules the deletion of a
    // top-level window, so the wait below, whose condition is never true, lets the event loop
    // carry it out while the store still exists.
    if (frame) frame->Destroy();
    wxtest::waitUntil([] { return false; }, 150);
    // The shared pointer is cleared before the store is deleted, so that it never points at a dead
    // object.
    vsMarcer::setInstance(nullptr);
    store.reset();
    std::error_code ec;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // break the teardown.
    fs::remove_all(work, ec);
  }
  // The pointer leads into the store's own tree. Tests ask for it again after store->load() and do
  // not keep it across the reload.
  vsMarcerItem* bookmarks() { return store->root()->items().front().get(); }
  std::string b() const { return work + "/Закладки/"; }

  std::string work;
  std::unique_ptr<vsMarcer> store;
  wxFrame* frame = nullptr;
};

// Lists the labels depth first, each parent before its children, and leaves out the root itself. A
// std::function is used because the lambda has to call itself, and each level of the walk has its
// own cookie.
std::vector<std::string> treeLabels(wxTreeCtrl* tree) {
  std::vector<std::string> out;
  std::function<void(wxTreeItemId)> walk = [&](wxTreeItemId from) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(from, cookie); c.IsOk();
         c = tree->GetNextChild(from, cookie)) {
      out.push_back(tree->GetItemText(c).utf8_string());
      walk(c);
    }
  };
  walk(tree->GetRootItem());
  return out;
}

} // namespace

TEST_F(Dialogs, TextBookmarkOpensCompactAndShowsItsFolders) {
  CFavoritesDlg dialog(frame, textMark("Статья 12", "прочитать"));
  dialog.Show();
  ASSERT_TRUE(wxtest::waitUntil([&] { return dialog.IsShownOnScreen(); }));
  EXPECT_TRUE(dialog.isCompact());
  EXPECT_EQ(dialog.nameEdit()->GetValue().utf8_string(), "Статья 12");
  EXPECT_EQ(dialog.commentEdit()->GetValue().utf8_string(), "прочитать");
  EXPECT_TRUE(dialog.colourButton()->IsShown());
  EXPECT_EQ(dialog.colourButton()->colour(), vsTextMarcer::defaultColour);
  auto* include = wxDynamicCast(dialog.FindWindow(1369), wxStaticText);
  ASSERT_NE(include, nullptr);
  EXPECT_FALSE(include->IsShown());
  // The folder tree lies below the compact dialog's client area.
  EXPECT_GE(dialog.tree()->GetPosition().y, dialog.GetClientSize().y);
  const int compactHeight = dialog.GetSize().y;
  dialog.expand();
  EXPECT_GT(dialog.GetSize().y, compactHeight);
  // The added 1 lets the tree's lower edge coincide with the end of the client area but not pass
  // it.
  EXPECT_LT(dialog.tree()->GetPosition().y + dialog.tree()->GetSize().y,
            dialog.GetClientSize().y + 1);
  EXPECT_EQ(treeLabels(dialog.tree()), (std::vector<std::string>{"Закладки", "История запросов"}));

  // "Новая ..." twice: Новая папка, then Новая папка2, whose label is being
  // edited.
  dialog.tree()->SelectItem(dialog.tree()->firstTopLevel());
  ASSERT_NE(dialog.tree()->addItem(nullptr), nullptr);
  // The second argument discards the edit, so the folder keeps the proposed name. The edit has to
  // end before the selection moves.
  if (dialog.tree()->GetEditControl())
    dialog.tree()->EndEditLabel(dialog.tree()->GetSelection(), true);
  // The new folder was left selected; going back to the top folder makes the second one its
  // sibling and not its child, which is why its name needs a number.
  dialog.tree()->SelectItem(dialog.tree()->firstTopLevel());
  ASSERT_NE(dialog.tree()->addItem(nullptr), nullptr);
  // The edit box may open only once events are handled, so it is waited for, up to two seconds.
  ASSERT_TRUE(wxtest::waitUntil([&] { return dialog.tree()->GetEditControl() != nullptr; }, 2000));
  EXPECT_EQ(dialog.tree()->GetItemText(dialog.tree()->GetSelection()).utf8_string(),
            "Новая папка2");
  dialog.tree()->EndEditLabel(dialog.tree()->GetSelection(), true);
  EXPECT_TRUE(fs::is_directory(b() + "Новая папка"));
  EXPECT_TRUE(fs::is_directory(b() + "Новая папка2"));

  // Filed in the selected folder.
  ASSERT_TRUE(dialog.accept());
  ASSERT_NE(dialog.result(), nullptr);
  EXPECT_TRUE(fs::exists(b() + "Новая папка2/Статья 12.vtq"));
}

TEST_F(Dialogs, ReplacingAskedFirstAndNoKeepsTheDialogOpen) {
  store->addItem(textMark("Акт", "старый"), bookmarks());
  std::vector<std::string> asked;
  // The callback captures the answer by reference, so the same dialog can first be told no and
  // later yes.
  int32_t answer = vIdNo;
  CFavoritesDlg dialog(frame, textMark("Акт", "новый"), [&](const char* text, uint32_t) {
    asked.push_back(vFromCp1251(text));
    return answer;
  });
  dialog.Show();
  EXPECT_FALSE(dialog.accept());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Закладка с именем \"Акт\" уже существует. Заменить?");
  EXPECT_TRUE(dialog.IsShown());
  EXPECT_EQ(dialog.nameEdit()->GetValue().utf8_string(), "Акт");
  answer = vIdYes;
  EXPECT_TRUE(dialog.accept());
  // Saying yes must overwrite the old bookmark and not step aside to a numbered name, as
  // same-named siblings do.
  EXPECT_FALSE(fs::exists(b() + "Акт2.vtq"));
  // Loaded again from disk, so the count below speaks of the files and not of what the store had
  // in memory.
  store->load();
  int named = 0;
  for (auto& c : bookmarks()->items())
    if (c->getBaseName().compare(cp("Акт").c_str()) == 0) {
      ++named;
      EXPECT_STREQ(c->comment.c_str(), cp("новый").c_str());
    }
  EXPECT_EQ(named, 1);
}

TEST_F(Dialogs, EditingUnderANewNameLeavesNoOldFile) {
  store->addItem(textMark("Было"), bookmarks());
  vsMarcerItem* item = nullptr;
  for (auto& c : bookmarks()->items())
    if (c->kind() == vsMarcerItem::kindText) item = c.get();
  ASSERT_NE(item, nullptr);
  // This constructor takes a plain pointer to an item that the store goes on owning, where a new
  // bookmark is handed over as a unique_ptr.
  CFavoritesDlg dialog(frame, item);
  dialog.Show();
  // No "Создать в >>" when editing.
  EXPECT_FALSE(dialog.FindWindow(1177)->IsShown());
  dialog.nameEdit()->SetValue(wxString::FromUTF8("Стало"));
  ASSERT_TRUE(dialog.accept());
  EXPECT_FALSE(fs::exists(b() + "Было.vtq"));
  EXPECT_TRUE(fs::exists(b() + "Стало.vtq"));
}

TEST_F(Dialogs, DocumentListChoosesWhichDocumentsItKeeps) {
  vDocSet current, selected;
  current.add(1, 77);
  // Has to exist before the dialog is built, or complaints made during construction would be
  // missed. GTK marks its serious messages with the word CRITICAL.
  wxtest::StderrCapture toolkit;
  CListFavoritesDlg dialog(frame, listMark("Подборка"), &current, &selected);
  dialog.Show();
  // Its radio buttons are laid out without a complaint from the toolkit.
  ASSERT_TRUE(wxtest::waitUntil([&] { return dialog.IsShownOnScreen(); }));
  wxtest::InputTaken::settle();
  EXPECT_EQ(toolkit.text().find("CRITICAL"), std::string::npos) << toolkit.text();
  auto* include = wxDynamicCast(dialog.FindWindow(1369), wxStaticText);
  ASSERT_NE(include, nullptr);
  EXPECT_TRUE(include->IsShown());
  EXPECT_FALSE(dialog.commentEdit()->IsShown());
  EXPECT_FALSE(dialog.FindWindow(165)->IsShown());
  EXPECT_FALSE(dialog.colourButton()->IsShown());
  EXPECT_TRUE(dialog.radio(0)->GetValue());
  // The set of selected documents is empty, so its button is off; the current set holds one
  // document, so its button can be chosen.
  EXPECT_FALSE(dialog.radio(1)->IsEnabled());
  EXPECT_TRUE(dialog.radio(2)->IsEnabled());
  dialog.radio(2)->SetValue(true);
  ASSERT_TRUE(dialog.accept());
  ASSERT_NE(dialog.result(), nullptr);
  vDocSet kept;
  // Reads the documents back out of the result's descriptor, which shows that the chosen button
  // decided its content and not just its look.
  ASSERT_TRUE(vsDescriptorDocSet(*dialog.result()->getDescriptor(), kept));
  EXPECT_EQ(kept.count(), 1);
  EXPECT_TRUE(kept.contains(1, 77));
}

TEST_F(Dialogs, AddToListShowsListsAndNamesNewOnes) {
  // One bookmark of each kind goes into the store, so the tree below proves that only the document
  // list passes the filter.
  store->addItem(textMark("Текст"), bookmarks());
  auto query = std::make_unique<vsQueryMarcer>(
      "Запрос.vfq", vsMarcerDescriptor::make(vsMarcerDescriptor::classDocList, 1, 9));
  store->addItem(std::move(query), bookmarks());
  store->addItem(listMark("Документы"), bookmarks());
  vDocSet all;
  all.add(1, 501);
  wxtest::StderrCapture toolkit;
  CAddToListDlg dialog(frame, cp("Документы"), &all, nullptr, nullptr);
  dialog.Show();
  ASSERT_TRUE(wxtest::waitUntil([&] { return dialog.IsShownOnScreen(); }));
  wxtest::InputTaken::settle();
  EXPECT_EQ(toolkit.text().find("CRITICAL"), std::string::npos) << toolkit.text();
  // Only "Все" can be chosen; no text, query or history in the tree.
  EXPECT_TRUE(dialog.radio(0)->GetValue());
  EXPECT_FALSE(dialog.radio(1)->IsEnabled());
  EXPECT_FALSE(dialog.radio(2)->IsEnabled());
  EXPECT_EQ(treeLabels(dialog.tree()), (std::vector<std::string>{"Закладки", "Документы"}));
  EXPECT_FALSE(dialog.okButton()->IsEnabled());

  // The given name is taken: Новый список, then Новый список2.
  dialog.tree()->SelectItem(dialog.tree()->firstTopLevel());
  vsMarcerItem* first = dialog.newList();
  ASSERT_NE(first, nullptr);
  // Discarding the label edit keeps the name that newList proposed.
  dialog.tree()->EndEditLabel(dialog.tree()->GetSelection(), true);
  EXPECT_STREQ(first->getBaseName().c_str(), cp("Новый список").c_str());
  vsMarcerItem* second = dialog.newList(); // after the selected list
  ASSERT_NE(second, nullptr);
  dialog.tree()->EndEditLabel(dialog.tree()->GetSelection(), true);
  EXPECT_STREQ(second->getBaseName().c_str(), cp("Новый список2").c_str());
  // A new list is left selected, and a selected list is what turns OK on.
  EXPECT_TRUE(dialog.okButton()->IsEnabled());
  EXPECT_TRUE(fs::exists(b() + "Новый список2.vdq"));

  // A folder selected: OK is off; the list again: on, and OK adds the
  // document.
  dialog.tree()->SelectItem(dialog.tree()->firstTopLevel());
  EXPECT_FALSE(dialog.okButton()->IsEnabled());
  wxTreeItemId listNode;
  wxTreeItemIdValue cookie;
  // The list is found by its label among the children of the top folder, since two new lists now
  // stand beside it.
  for (wxTreeItemId c = dialog.tree()->GetFirstChild(dialog.tree()->firstTopLevel(), cookie);
       c.IsOk(); c = dialog.tree()->GetNextChild(dialog.tree()->firstTopLevel(), cookie))
    if (dialog.tree()->GetItemText(c).utf8_string() == "Документы") listNode = c;
  ASSERT_TRUE(listNode.IsOk());
  dialog.tree()->SelectItem(listNode);
  EXPECT_TRUE(dialog.okButton()->IsEnabled());
  dialog.accept();
  // The check goes through a reload, so the document must have reached the list's file and not
  // only the item in memory.
  store->load();
  vsMarcerItem* saved = nullptr;
  for (auto& c : bookmarks()->items())
    if (c->kind() == vsMarcerItem::kindList &&
        c->getBaseName().compare(cp("Документы").c_str()) == 0)
      saved = c.get();
  ASSERT_NE(saved, nullptr);
  vDocSet got;
  ASSERT_TRUE(vsDescriptorDocSet(*saved->getDescriptor(), got));
  EXPECT_TRUE(got.contains(1, 501));
}

// A window that offers its document: the commands' dialogs run for it.
TEST_F(Dialogs, ABookmarkSourceGivesTheDialogsTheirContent) {
  // Stands in for a document window. Only the set of all documents is filled; the two unnamed ones
  // stay as they were passed in.
  struct Source : vBookmarkSource {
    std::unique_ptr<vsMarcerItem> makeBookmark() override { return textMark("Из окна"); }
    bool listDocuments(vString& name, vDocSet& all, vDocSet&, vDocSet&) override {
      name = cp("Из окна");
      all.add(1, 9);
      return true;
    }
  } source;
  // The dialog is answered as soon as it shows.
  bool shown = false;
  // Queued before vMakeBookmark, because that call comes back only after the dialog is answered;
  // the queued function runs from the event loop in the meantime.
  wxTheApp->CallAfter([&] {
    // The parent frame is in this list too, so the cast picks out the dialog.
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<CFavoritesDlg*>(w)) {
        shown = true;
        d->accept();
      }
  });
  EXPECT_TRUE(vMakeBookmark(frame, source));
  // Proves that the bookmark went through the dialog and was not filed without asking.
  EXPECT_TRUE(shown);
  EXPECT_TRUE(fs::exists(b() + "Из окна.vtq"));
}
