// The list window's rules without a window: which commands are offered in
// which state of the list, what each key press means, where the keys and
// the scroll bar move the current row and the top row (rows of a known
// height in a client area that shows ten and a half of them), the question
// before a modified list closes, and cutting rows to the clipboard.
#include "lists/vlawlistcore.h"

#include <gtest/gtest.h>

#include <any>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vlawlistdoc.h"
#include "lists/vlistclipboard.h"
#include "lists/vlistdocument.h"
#include "searchcore/vdocset.h"
#include "searchforms/vfoundset.h"
#include "shell/vmessagebox.h"
#include "storage/vscard.h"
#include "view/vobject.h"

namespace {

std::string utf(const vString& s) {
  return vFromCp1251(s.c_str());
}

// The list window as the rules see it: requests wait until the test answers
// them (as the service would, a backward window ending at its start), the
// clipboard and the dialogs are scripted.
class FakeListWindow : public vListHost, public vLawListPort {
 public:
  // ---- vListHost ----
  vDrawContext* measureContext() override { return &dc; }
  int32_t clientWidth() override { return 400; }
  int32_t clientHeight() override { return height; }
  void setScrollBar(int32_t, int32_t) override {}
  void invalidate(bool) override {}
  bool sendRequest(vDocListDescriptor*, uint8_t code, vPrmList* list, int32_t) override {
    std::unique_ptr<vPrmList> owned(list);
    if (code == lrRows) pending.push_back({list->getInt(0), list->getInt(1), list->getInt(2)});
    return true;
  }
  bool isWaiting() override { return busy || !pending.empty(); }
  void cancelRequests() override { pending.clear(); }
  bool askYesNo(const vString&) override { return true; }
  bool inProcess(vInfoModule*) override { return true; }
  void openCurrentText() override { core->openDocument(lsText); }
  void closeList() override { core->closeList(); }
  void setModified() override { doc->setModified(true); }

  // ---- vLawListPort ----
  vAnswerTarget* answerTarget() override { return nullptr; }
  int32_t messageBox(const vString& text, uint32_t) override {
    messages.push_back(utf(text));
    return answer;
  }
  bool openWindow(const vOpenRequest& request) override {
    opened.push_back(request);
    return true;
  }
  void closeWindow() override { ++closes; }
  void showContextMenu(int32_t x, int32_t y) override { menus.push_back({x, y}); }
  void putRows(const vListClipboardRows& rows) override { clipboard = rows; }
  bool clipboardHasSet() override { return !clipboard.set.empty(); }
  bool clipboardSet(std::vector<uint8_t>& bytes) override {
    bytes = clipboard.set;
    return !bytes.empty();
  }
  bool askSavePath(const std::string&, std::string& path) override {
    if (savePath.empty()) return false;
    path = savePath;
    return true;
  }

  // Answers the row requests until none is open.
  void settle(CLawListRenderer& list) {
    while (!pending.empty()) {
      const Pending p = pending.front();
      pending.erase(pending.begin());
      vDocSet* set = list.content();
      int32_t start = p.start, n = p.count;
      if (p.direction != 2) {
        if (start < n) {
          n = start + 1;
          start = 0;
        } else {
          start = start + 1 - n;
        }
      }
      for (int32_t i = start; set && i < start + n && i < set->count(); ++i) {
        int32_t moduleId = 0;
        const int32_t docNo = set->at(i, &moduleId);
        vsDocInfo info;
        info.requester = i;
        info.docNo = uint32_t(docNo);
        info.moduleId = moduleId;
        info.length = 2048;
        info.name.format("Document %d", int(docNo));
        for (int32_t m : members) info.setMember(m, true);
        vPrm item(info);
        list.onAnswer(lrRows, &item);
      }
      list.onAnswer(lrRows, nullptr);
    }
  }

  struct Pending {
    int32_t direction, count, start;
  };
  vFakeDraw dc;
  int32_t height = 400;
  std::vector<Pending> pending;
  // Another request of the window is under way.
  bool busy = false;
  // The properties every answered row carries.
  std::vector<int32_t> members{5};
  int32_t answer = vIdNo;
  std::vector<std::string> messages;
  std::vector<vOpenRequest> opened;
  std::vector<std::pair<int32_t, int32_t>> menus;
  vListClipboardRows clipboard;
  std::string savePath;
  int closes = 0;
  vLawListCore* core = nullptr;
  CLawListDoc* doc = nullptr;
};

struct ListCore : ::testing::Test {
  ListCore() {
    window.core = &core;
    window.doc = &doc;
    module.setFlags(vsRightRead);
    // Rows find their module through the list alone.
    vActiveModules().forgetAll();
  }
  ~ListCore() override { list.setDescriptor(nullptr); }

  // A list of the documents (module 7 from 1000 unless given), with the
  // module or none; its rows read when asked.
  void show(int32_t n, vInfoModule* of, bool read = true, vDocSet* documents = nullptr) {
    auto d = std::make_unique<vDocListDescriptor>(of, 9, nullptr);
    d->setModuleId(7);
    if (documents) {
      d->setContent(new vDocSet(documents));
    } else {
      vLongSet numbers;
      for (int32_t i = 0; i < n; ++i) numbers.add(uint32_t(1000 + i));
      d->setContent(new vDocSet(7, &numbers, -1));
    }
    list.setDescriptor(nullptr);
    doc.takeDescriptor(std::move(d));
    list.setDescriptor(doc.descriptor());
    list.draw(&window.dc);
    if (read) window.settle(list);
  }
  // Ten and a half rows fit: the eleventh shows only its upper half.
  void tenAndAHalfRows() {
    const CLawListRow* row = list.findRow(0);
    ASSERT_NE(row, nullptr);
    rowHeight = row->height();
    ASSERT_GT(rowHeight, 2);
    window.height = 10 * rowHeight + rowHeight / 2;
  }
  // Repaints and answers until the rows on the screen are read.
  void paint() {
    for (int i = 0; i < 4; ++i) {
      list.draw(&window.dc);
      window.settle(list);
    }
  }

  struct Source : vDataSource {
    Source() : vDataSource("", "") {}
  } source;
  vInfoModule module{7, &source};
  FakeListWindow window;
  CLawListDoc doc;
  CLawListRenderer list{window};
  vLawListCore core{window, list, doc};
  int32_t rowHeight = 0;
};

vListKeyPress press(vListKeyCode key, const char* mods = "", int32_t letter = 0) {
  vListKeyPress p;
  p.key = key;
  p.letter = letter;
  const std::string m = mods;
  p.ctrl = m.find('c') != std::string::npos;
  p.shift = m.find('s') != std::string::npos;
  p.alt = m.find('a') != std::string::npos;
  return p;
}

} // namespace

// Every command of the list against the states a list goes through: the
// commands offered in each; all others are off.
TEST_F(ListCore, CommandsOfferedInEachStateOfTheList) {
  const uint32_t allRights = vsRightRead | vsRightEdit | vsRightCopy;
  const std::vector<int32_t> everyProperty{1, 2, 5, int32_t(vsRightEdit), int32_t(vsRightCopy)};
  // Offered whenever rows are read, the window is idle and the list has a
  // module and rows with a text.
  const std::set<int32_t> readRows{lcToggle,   lcCopy,     lcLinkHere,  lcSelectAll,   lcCut,
                                   lcGoTo,     lcPrint,    lcPreview,   lcRemove,      lcText,
                                   lcSort,     lcRefresh,  lcSave,      lcSaveAs,      lcWordSearch,
                                   lcDocMark1, lcDocMark2, lcDocModule, lcSearchInList};
  auto with = [&](std::set<int32_t> s, std::initializer_list<int32_t> more) {
    s.insert(more);
    return s;
  };
  auto without = [&](std::set<int32_t> s, std::initializer_list<int32_t> less) {
    for (int32_t id : less) s.erase(id);
    return s;
  };
  const std::set<int32_t> editable =
      with(readRows, {lcCard, lcContents, lcEditDocument, lcEditCard, lcMarkModify, lcMarkRemove,
                      lcEditCards, lcExport, lcGroup});
  vDocSet twoModules(-1);
  for (int32_t i = 0; i < 3; ++i) twoModules.add(7, 1000 + i);
  twoModules.add(8, 2000);

  struct Case {
    const char* name;
    int32_t rows;
    bool read;
    bool withModule;
    uint32_t rights;
    const char* sourceFolder;
    std::vector<int32_t> properties;
    bool busy;
    bool selectFirst;
    bool clipboardSet;
    vDocSet* documents;
    std::set<int32_t> offered;
  };
  const Case cases[] = {
      {"an empty list",
       0,
       true,
       true,
       vsRightRead,
       "",
       {5},
       false,
       false,
       false,
       nullptr,
       {lcRefresh, lcSave, lcSaveAs, lcDocMark1, lcDocMark2}},
      {"rows asked for, none read yet",
       30,
       false,
       true,
       vsRightRead,
       "",
       {5},
       false,
       false,
       false,
       nullptr,
       {lcStop, lcDocMark1, lcDocMark2}},
      {"rows read", 30, true, true, vsRightRead, "", {5}, false, false, false, nullptr, readRows},
      {"rows read while another request runs",
       30,
       true,
       true,
       vsRightRead,
       "",
       {5},
       true,
       false,
       false,
       nullptr,
       {lcToggle, lcCopy, lcLinkHere, lcStop, lcSave, lcSaveAs, lcDocMark1, lcDocMark2,
        lcDocModule}},
      {"a list without a module",
       30,
       true,
       false,
       vsRightRead,
       "",
       {5},
       false,
       false,
       false,
       nullptr,
       without(readRows, {lcSort, lcWordSearch, lcDocModule})},
      {"rows without a text",
       30,
       true,
       true,
       vsRightRead,
       "",
       {2},
       false,
       false,
       false,
       nullptr,
       with(without(readRows, {lcText}), {lcCard})},
      {"a row selected, a set on the clipboard",
       30,
       true,
       true,
       vsRightRead,
       "",
       {5},
       false,
       true,
       true,
       nullptr,
       with(readRows, {lcUnselectAll, lcPaste})},
      {"an editing module with its sources", 30, true, true, allRights, "/src", everyProperty,
       false, false, false, nullptr, editable},
      {"an editing module without a source folder", 30, true, true, allRights, "", everyProperty,
       false, false, false, nullptr,
       without(editable, {lcEditDocument, lcEditCard, lcMarkModify, lcMarkRemove})},
      {"an editing module, rows without the edit right",
       30,
       true,
       true,
       allRights,
       "/src",
       {1, 2, 5, int32_t(vsRightCopy)},
       false,
       false,
       false,
       nullptr,
       without(editable, {lcEditDocument, lcEditCard, lcMarkModify, lcMarkRemove, lcEditCards})},
      {"an editing module without the copy right", 30, true, true, vsRightRead | vsRightEdit,
       "/src", everyProperty, false, false, false, nullptr, without(editable, {lcExport, lcGroup})},
      {"documents of two modules", 0, true, true, allRights, "/src", everyProperty, false, false,
       false, &twoModules, without(editable, {lcEditCards, lcGroup})},
  };
  std::vector<int32_t> commands;
  for (int32_t id = 0; id < 60000; ++id)
    if (vLawListCore::knowsCommand(id)) commands.push_back(id);
  ASSERT_EQ(commands.size(), 33u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module.setFlags(c.rights);
    module.setFolders(c.sourceFolder, "", "");
    window.members = c.properties;
    window.busy = false;
    window.clipboard = {};
    show(c.rows, c.withModule ? &module : nullptr, c.read, c.documents);
    if (c.selectFirst) list.toggleSelection(0);
    if (c.clipboardSet) window.clipboard.set = {1, 2, 3};
    window.busy = c.busy;
    for (int32_t id : commands)
      EXPECT_EQ(core.isEnabled(id), c.offered.count(id) == 1) << "command " << id;
    // The attachment commands are always offered (the menu only lists what
    // the row has).
    EXPECT_TRUE(core.isEnabled(CLawListRenderer::attachmentCommandFirst));
    EXPECT_FALSE(core.isEnabled(CLawListRenderer::attachmentCommandLast + 1));
    window.busy = false;
    window.settle(list);
  }
}

// What each key press means, in every keyboard layout (the letter is the
// key's position).
TEST(ListKeys, EachKeyPressMeansOneThing) {
  using K = vListKeyCode;
  using A = vListKeyAction;
  struct Case {
    const char* name;
    vListKeyPress press;
    vListKeyAction action;
  };
  const Case cases[] = {
      {"Shift+F10", press(K::f10, "s"), {A::contextMenu, 0}},
      {"Ctrl+Shift+F10", press(K::f10, "cs"), {A::contextMenu, 0}},
      {"F10", press(K::f10), {}},
      {"Ctrl+F9", press(K::f9, "c"), {A::command, lcLinkHere}},
      {"Ctrl+Alt+F9", press(K::f9, "ca"), {}},
      {"F4", press(K::f4), {A::command, lcEditDocument}},
      {"Shift+F4", press(K::f4, "s"), {A::command, lcDocMark1}},
      {"Shift+F5", press(K::f5, "s"), {A::command, lcDocMark2}},
      {"Ctrl+Shift+F4", press(K::f4, "cs"), {}},
      {"F5", press(K::f5), {}},
      {"F2", press(K::f2), {A::command, lcSave}},
      {"Alt+G", press(K::other, "a", 'G'), {A::command, lcGoTo}},
      {"Alt+I", press(K::other, "a", 'I'), {A::command, lcDocModule}},
      {"Alt+S", press(K::other, "a", 'S'), {A::command, lcSort}},
      {"Ctrl+Alt+S saves", press(K::other, "ca", 'S'), {A::command, lcSave}},
      {"Ctrl+A", press(K::other, "c", 'A'), {A::command, lcSelectAll}},
      {"Ctrl+C", press(K::other, "c", 'C'), {A::command, lcCopy}},
      {"Ctrl+V", press(K::other, "c", 'V'), {A::command, lcPaste}},
      {"Ctrl+X", press(K::other, "c", 'X'), {A::command, lcCut}},
      {"Ctrl+P", press(K::other, "c", 'P'), {A::command, lcPrint}},
      {"Ctrl+T", press(K::other, "c", 'T'), {A::command, lcWordSearch}},
      {"Ctrl+E", press(K::other, "c", 'E'), {A::command, lcExport}},
      {"Ctrl+Shift+C", press(K::other, "cs", 'C'), {}},
      {"Ctrl+Q", press(K::other, "c", 'Q'), {}},
      {"a letter alone", press(K::other, "", 'C'), {}},
      {"Enter", press(K::enter), {A::command, lcText}},
      {"Insert", press(K::insert), {A::command, lcToggle}},
      {"Ctrl+Insert", press(K::insert, "c"), {A::command, lcCopy}},
      {"Shift+Insert", press(K::insert, "s"), {A::command, lcPaste}},
      {"Delete", press(K::del), {A::command, lcRemove}},
      {"Shift+Delete", press(K::del, "s"), {A::command, lcCut}},
      {"Escape", press(K::escape), {A::listKey, lkEscape}},
      {"Space", press(K::space), {A::listKey, lkSpace}},
      {"PageDown", press(K::pageDown), {A::listKey, lkPageDown}},
      {"Ctrl+PageUp", press(K::pageUp, "c"), {A::listKey, lkPageUp}},
      {"Ctrl+End", press(K::end, "c"), {A::listKey, lkEnd}},
      {"Home", press(K::home), {A::listKey, lkHome}},
      {"Up", press(K::up), {A::listKey, lkUp}},
      {"Ctrl+Down", press(K::down, "c"), {A::listKey, lkDown}},
      {"another key", press(K::other), {}},
  };
  for (const Case& c : cases) {
    const vListKeyAction got = vLawListCore::keyAction(c.press);
    EXPECT_EQ(got.kind, c.action.kind) << c.name;
    EXPECT_EQ(got.value, c.action.value) << c.name;
  }
}

// The context menu offers list commands only, each once, in closed
// submenus; the keys a label shows after its tab run that item's command.
TEST(ListMenu, EachItemIsAListCommandAndTheKeysItShowsRunIt) {
  using K = vListKeyCode;
  static const std::pair<const char*, K> named[] = {
      {"Ins", K::insert}, {"Del", K::del}, {"F4", K::f4}, {"F9", K::f9}, {"F2", K::f2}};
  std::set<int32_t> seen;
  int depth = 0;
  int keysChecked = 0;
  for (const vListMenuEntry& e : vLawListCore::contextMenu()) {
    if (e.kind == vListMenuEntry::submenu) ++depth;
    if (e.kind == vListMenuEntry::submenuEnd) ASSERT_GT(depth--, 0) << "an end with no submenu";
    if (e.kind != vListMenuEntry::item) continue;
    const std::string label = e.label;
    EXPECT_TRUE(vLawListCore::knowsCommand(e.command)) << label;
    EXPECT_TRUE(seen.insert(e.command).second) << label << " twice";
    const size_t tab = label.find('\t');
    if (tab == std::string::npos) continue;
    vListKeyPress press;
    std::string keys = label.substr(tab + 1);
    for (size_t plus; (plus = keys.find('+')) != std::string::npos; keys.erase(0, plus + 1)) {
      const std::string mod = keys.substr(0, plus);
      press.ctrl |= mod == "Ctrl";
      press.alt |= mod == "Alt";
      press.shift |= mod == "Shift";
    }
    for (const auto& [name, key] : named)
      if (keys == name) press.key = key;
    if (press.key == K::other && keys.size() == 1) press.letter = keys[0];
    const vListKeyAction action = vLawListCore::keyAction(press);
    EXPECT_EQ(action.kind, vListKeyAction::command) << label;
    EXPECT_EQ(action.value, e.command) << label;
    ++keysChecked;
  }
  EXPECT_EQ(depth, 0) << "a submenu left open";
  EXPECT_GT(keysChecked, 0);
}

// Where the keys take the current row and the top row. The client area
// shows ten whole rows and half of the eleventh: PageDown makes the current
// row the top one and goes to the last row that is wholly visible, never to
// the half one below it.
TEST_F(ListCore, KeysMoveTheCurrentRowByWholeRows) {
  struct Case {
    const char* name;
    int32_t fromTop, fromCurrent;
    vListKeyPress press;
    int32_t top, current;
  };
  using K = vListKeyCode;
  const Case cases[] = {
      {"PageDown from the top", 0, 0, press(K::pageDown), 0, 9},
      {"PageDown from the last whole row", 0, 9, press(K::pageDown), 9, 18},
      {"PageDown from the middle of the page", 0, 4, press(K::pageDown), 4, 13},
      {"PageUp from the last whole row", 9, 18, press(K::pageUp), 9, 9},
      {"PageUp from the top row", 9, 9, press(K::pageUp), 0, 0},
      {"Down onto the half row scrolls it in", 0, 9, press(K::down), 1, 10},
      {"Down", 0, 3, press(K::down), 0, 4},
      {"Up at the first row", 0, 0, press(K::up), 0, 0},
      {"Up above the top row", 5, 5, press(K::up), 4, 4},
      {"Ctrl+PageUp", 9, 12, press(K::pageUp, "c"), 0, 0},
      {"Ctrl+Home", 9, 12, press(K::home, "c"), 0, 0},
      {"Home alone stays", 9, 12, press(K::home), 9, 12},
      {"End alone stays", 0, 3, press(K::end), 0, 3},
  };
  module.setFlags(vsRightRead);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(60, &module);
    tenAndAHalfRows();
    list.setTopRow(c.fromTop);
    paint();
    list.setCurrentRow(c.fromCurrent);
    ASSERT_EQ(list.topRow(), c.fromTop);
    EXPECT_TRUE(core.keyDown(c.press));
    paint();
    EXPECT_EQ(list.topRow(), c.top);
    EXPECT_EQ(list.currentRow(), c.current);
    vRect r;
    EXPECT_TRUE(list.rowRect(list.currentRow(), r, true)) << "the current row is wholly shown";
  }
}

// Keys before any row is read go on to the window; a command key is taken
// even when its command is off; Insert selects and moves on; Ctrl+End goes
// to the last row once its rows are read; Shift+F10 asks for the menu at
// (5, 5); Enter opens the current row's text.
TEST_F(ListCore, KeysWithTheirEffects) {
  using K = vListKeyCode;
  show(60, &module, false);
  EXPECT_FALSE(core.keyDown(press(K::down)));
  EXPECT_FALSE(core.keyDown(press(K::other)));
  EXPECT_TRUE(core.keyDown(press(K::insert)));
  EXPECT_EQ(list.selectedCount(), 0);
  window.settle(list);

  EXPECT_TRUE(core.keyDown(press(K::insert)));
  EXPECT_TRUE(list.findRow(0)->isSelected());
  EXPECT_EQ(list.currentRow(), 1);

  EXPECT_TRUE(core.keyDown(press(K::end, "c")));
  window.settle(list);
  EXPECT_EQ(list.currentRow(), 59);
  ASSERT_NE(list.findRow(59), nullptr);

  EXPECT_TRUE(core.keyDown(press(K::up, "c")));
  EXPECT_EQ(list.currentRow(), 0) << "Ctrl+Up goes to the selected row above";

  EXPECT_TRUE(core.keyDown(press(K::f10, "s")));
  EXPECT_EQ(window.menus, (std::vector<std::pair<int32_t, int32_t>>{{5, 5}}));

  EXPECT_TRUE(core.keyDown(press(K::enter)));
  ASSERT_EQ(window.opened.size(), 1u);
  EXPECT_EQ(window.opened[0].kind, wkText);
  EXPECT_EQ(window.opened[0].documentNumber, 1000u);
}

// The scroll bar moves the top row by whole rows and leaves the current
// row where it is.
TEST_F(ListCore, TheScrollBarMovesTheTopRow) {
  struct Case {
    const char* name;
    int32_t fromTop;
    vListScroll how;
    int32_t position;
    int32_t top;
  };
  const Case cases[] = {
      {"page down", 0, vListScroll::pageDown, 0, 9},
      {"page up", 9, vListScroll::pageUp, 0, 0},
      {"line down", 0, vListScroll::lineDown, 0, 1},
      {"line up", 5, vListScroll::lineUp, 0, 4},
      {"line up at the top", 0, vListScroll::lineUp, 0, 0},
      {"thumb released", 0, vListScroll::thumbRelease, 25, 25},
      {"thumb tracked", 3, vListScroll::thumbTrack, 25, 3},
      {"to the top", 20, vListScroll::top, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(60, &module);
    tenAndAHalfRows();
    list.setTopRow(c.fromTop);
    paint();
    EXPECT_EQ(core.scroll(c.how, c.position), c.top);
    EXPECT_EQ(list.currentRow(), 0);
  }
}

// Escape closes the window; a modified list asks first, and only Cancel or
// a save that did not happen keeps it open. A second Escape while the
// window goes asks nothing more.
TEST_F(ListCore, EscapeAsksBeforeAModifiedListCloses) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("vlaw_listcore_" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(folder);
  struct Case {
    const char* name;
    bool modified;
    int32_t answer;
    std::string savePath;
    int questions;
    int closes;
    bool saved;
  };
  const Case cases[] = {
      {"not modified", false, vIdYes, "", 0, 1, false},
      {"modified, Cancel", true, vIdCancel, "", 1, 0, false},
      {"modified, No", true, vIdNo, "", 1, 1, false},
      {"modified, Yes, no file named", true, vIdYes, "", 1, 0, false},
      {"modified, Yes, saved", true, vIdYes, folder + "/list.vdq", 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vLawListCore rules(window, list, doc);
    window.core = &rules;
    window.messages.clear();
    window.closes = 0;
    window.answer = c.answer;
    window.savePath = c.savePath;
    show(5, &module);
    doc.setModified(c.modified);
    EXPECT_TRUE(rules.keyDown(press(vListKeyCode::escape)));
    EXPECT_EQ(int(window.messages.size()), c.questions);
    if (c.questions) {
      EXPECT_EQ(window.messages[0], "Сохранить изменения в списке документов?");
    }
    EXPECT_EQ(window.closes, c.closes);
    EXPECT_EQ(rules.isClosing(), c.closes == 1);
    EXPECT_EQ(std::filesystem::exists(folder + "/list.vdq"), c.saved);
    rules.keyDown(press(vListKeyCode::escape));
    EXPECT_EQ(window.closes, c.closes == 1 ? 1 : 0) << "no second close";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  std::filesystem::remove_all(folder);
  window.core = &core;
}

// "Вырезать" puts the marked rows on the clipboard (their text, RTF and set)
// and takes them out of the list; "Вставить" adds to another list those of
// their documents it does not hold yet.
TEST_F(ListCore, CutRowsAndPasteThemIntoAnotherList) {
  show(10, &module);
  list.toggleSelection(2);
  list.toggleSelection(5);
  ASSERT_TRUE(core.runCommand(lcCut));
  EXPECT_EQ(list.rowCount(), 8);
  EXPECT_TRUE(doc.isModified());
  EXPECT_NE(utf(window.clipboard.text).find("Document 1002"), std::string::npos);
  EXPECT_NE(window.clipboard.rtf.find("Document 1005"), std::string::npos);
  vDocSet cut(-1);
  ASSERT_TRUE(vReadListSet(window.clipboard.set.data(), window.clipboard.set.size(), cut));
  EXPECT_EQ(cut.count(), 2);
  EXPECT_TRUE(cut.contains(7, 1002));
  EXPECT_TRUE(cut.contains(7, 1005));

  show(3, &module);
  ASSERT_TRUE(core.isEnabled(lcPaste));
  ASSERT_TRUE(core.runCommand(lcPaste));
  EXPECT_EQ(list.rowCount(), 4) << "1002 was there already";
  EXPECT_TRUE(list.content()->contains(7, 1005));
}

// What a list window opens for a request: a copy of a handed list, a
// search's found documents, a list file (titled by its file name when it
// has no title), or a new list of the current module; a file that cannot be read
// gives the text to show and no window.
TEST_F(ListCore, TheListARequestOpens) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / ("vlaw_listopen_" + std::to_string(getpid())))
          .string();
  std::filesystem::create_directories(folder);
  vLongSet three;
  for (uint32_t i = 0; i < 3; ++i) three.add(1000 + i);
  auto handed = std::make_shared<vDocListDescriptor>(&module, 9, nullptr);
  handed->setModuleId(7);
  handed->setContent(new vDocSet(7, &three, -1));
  // A list file of a module not connected here: the list has no title of
  // its own.
  const std::string file = folder + "/Мой список.vdq";
  vStatus status;
  ASSERT_TRUE(vWriteListFile(file, *handed, status));
  vFoundDocuments found;
  found.moduleId = 7;
  vLongSet two;
  two.add(5);
  two.add(6);
  found.documents = std::make_shared<vDocSet>(7, &two, -1);

  struct Case {
    const char* name;
    std::any payload;
    std::string path;
    bool opened;
    int32_t documents; // -1: no list
    std::string title; // checked when not empty
  };
  const Case cases[] = {
      {"a handed list", handed, "", true, 3, ""},
      {"found documents", found, "", true, 2, ""},
      {"a list file", {}, file, true, 3, "Мой список.vdq"},
      {"a missing list file", {}, folder + "/none.vdq", false, -1, ""},
      {"nothing: a new list", {}, "", true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLawListDoc opened;
    vOpenRequest request;
    request.kind = wkDocList;
    request.payload = c.payload;
    request.path = c.path;
    vString error;
    EXPECT_EQ(vFillListDocument(opened, request, &module, error), c.opened);
    EXPECT_EQ(error.isEmpty(), c.opened);
    if (c.documents < 0) continue;
    ASSERT_NE(opened.descriptor(), nullptr);
    EXPECT_NE(opened.descriptor(), handed.get()) << "the window keeps its own copy";
    ASSERT_NE(opened.descriptor()->docSet(), nullptr);
    EXPECT_EQ(opened.descriptor()->docSet()->count(), c.documents);
    if (!c.title.empty()) {
      EXPECT_EQ(utf(opened.title()), c.title);
    }
  }
  std::filesystem::remove_all(folder);
}
