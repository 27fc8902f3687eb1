// The favourites window under a virtual display, driven as a user would.
#include "lists/vwxfavourites.h"

#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "lists/vsmarcer.h"
#include "shell/vmessagebox.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

namespace fs = std::filesystem;

namespace {

// Runs the favourites window over a real folder tree in a temporary directory, so that the tests
// can compare what the tree shows with what is on disk. The fixture makes the folders, loads them
// into a store, registers that store as the shared instance and builds the window on it inside a
// frame. Tests then act through simulated input or the window's own methods, and look tree items
// up by label. The store and the watcher answer in their own time, so checks wait with the event
// loop running. The window refers to the store, which must therefore outlive it.
struct Fixture : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(wxtest::start());
    std::string pattern = fs::temp_directory_path().string() + "/favwinXXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the writable buffer, and the
    // path is copied to work only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    work = pattern;
    fs::create_directories(work + "/Закладки/A");
    fs::create_directories(work + "/Закладки/B");
    fs::create_directories(work + "/extra");
    vSetMarcerModuleCheck([](int32_t) { return true; });
    store = std::make_unique<vsMarcer>(vMarcerWxHost(), work);
    vsMarcer::setInstance(store.get());
    vIniFile ini;
    ini.setString("MarcersPaths", "Path0", (work + "/extra").c_str());
    ASSERT_TRUE(store->loadPaths(ini));
    frame = new wxFrame(nullptr, wxID_ANY, "favourites", wxPoint(20, 20), wxSize(800, 500));
    // Stands in for the message box: it keeps the text, converted from code page 1251 to UTF-8 for
    // comparison with the literals here, and answers at once so that no modal box stops a test.
    window = new CFavouritesWindow(frame, *store, [this](const char* text, uint32_t) {
      asked.push_back(vFromCp1251(text));
      return int32_t(7); // No
    });
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen(); }));
    // A condition that never holds turns the wait into a fixed pause, here 200 ms; its result is
    // ignored because running out of time is the intent.
    wxtest::waitUntil([] { return false; }, 200);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a failed assertion in SetUp, so the frame may still be
    // null. Destroy only schedules the deletion of a top-level window; the pause below lets it
    // happen, child window included, before the store goes.
    if (frame) frame->Destroy();
    wxtest::waitUntil([] { return false; }, 100);
    vsMarcer::setInstance(nullptr);
    store.reset();
    std::error_code ec;
    fs::remove_all(work, ec);
  }

  // Walks the tree depth first and compares whole labels. The root item itself is not compared,
  // the last match wins when a label occurs twice, and an invalid id comes back when there is
  // none.
  wxTreeItemId node(const char* utf8) {
    wxTreeItemId found;
    std::function<void(wxTreeItemId)> walk = [&](wxTreeItemId from) {
      wxTreeItemIdValue cookie;
      for (wxTreeItemId c = window->tree()->GetFirstChild(from, cookie); c.IsOk();
           c = window->tree()->GetNextChild(from, cookie)) {
        if (window->tree()->GetItemText(c).utf8_string() == utf8) found = c;
        walk(c);
      }
    };
    walk(window->tree()->GetRootItem());
    return found;
  }

  std::vector<std::string> labels() {
    std::vector<std::string> out;
    std::function<void(wxTreeItemId)> walk = [&](wxTreeItemId from) {
      wxTreeItemIdValue cookie;
      for (wxTreeItemId c = window->tree()->GetFirstChild(from, cookie); c.IsOk();
           c = window->tree()->GetNextChild(from, cookie)) {
        out.push_back(window->tree()->GetItemText(c).utf8_string());
        walk(c);
      }
    };
    walk(window->tree()->GetRootItem());
    return out;
  }

  std::string work;
  std::unique_ptr<vsMarcer> store;
  wxFrame* frame = nullptr;
  CFavouritesWindow* window = nullptr;
  // The texts of the window's boxes (UTF-8), each answered "Нет".
  std::vector<std::string> asked;
};

} // namespace

TEST_F(Fixture, ChoosingAFolderShowsItDrawnOpenAlone) {
  std::ofstream(work + "/Закладки/A/mark.vnq").close(); // a note: not listed
  frame->Move(40, 60);
  // The watcher's reload of that file comes first (it rebuilds the tree).
  wxtest::waitUntil([] { return false; }, 400);
  auto currentName = [&] {
    vsMarcerItem* f = store->currentFolder();
    return f ? std::string(f->getBaseName().c_str()) : std::string();
  };
  wxTreeItemId id = node("A");
  ASSERT_TRUE(id.IsOk());
  window->tree()->EnsureVisible(id);
  // The tree places its rows when it is idle: "A" is below "Закладки".
  wxRect rect;
  ASSERT_TRUE(wxtest::waitUntil(
      [&] { return window->tree()->GetBoundingRect(id, rect, true) && rect.y > 0; }, 3000));
  frame->Raise();
  window->tree()->SetFocus();
  // The window manager places the frame in its own time: aim by where the
  // pointer lands in the tree, as the tree itself reports it, and correct
  // until it is on the row's label.
  wxPoint seen(-1, -1);
  // Skip lets the tree handle the motion as well, so the recorder does not change its behaviour.
  auto track = [&](wxMouseEvent& e) {
    seen = e.GetPosition();
    e.Skip();
  };
  window->tree()->Bind(wxEVT_MOTION, track);
  // Aims at most 12 pixels into the label and halfway down: a label of 60 by 18 gives an offset of
  // (12, 9), a label 10 wide gives (5, 9).
  const wxPoint aim = rect.GetPosition() + wxPoint(std::min(rect.width / 2, 12), rect.height / 2);
  wxUIActionSimulator sim;
  wxPoint at = window->tree()->ClientToScreen(aim);
  bool onRow = false;
  for (int attempt = 0; attempt < 5 && !onRow; ++attempt) {
    // Clears the last position, so that the wait below accepts only a motion event from this
    // attempt.
    seen = wxPoint(-1, -1);
    sim.MouseMove(at + wxPoint(attempt % 2, 0)); // a move the server reports
    sim.MouseMove(at);
    if (!wxtest::waitUntil([&] { return seen != wxPoint(-1, -1) && wxGetMousePosition() == at; },
                           1500))
      continue;
    wxtest::waitUntil([] { return false; }, 50);
    onRow = rect.Contains(seen);
    // Shifts the screen target by the error seen: with the aim at y 40 and the pointer reported at
    // y 64, the next attempt goes 24 pixels higher.
    if (!onRow) at += aim - seen;
  }
  // wxWidgets finds a bound functor by its address, hence the named lambda. It must go before the
  // assertion below, which can leave the test while the handler still refers to a local.
  window->tree()->Unbind(wxEVT_MOTION, track);
  ASSERT_TRUE(onRow) << "pointer at " << seen.x << "," << seen.y << " of the tree, row at "
                     << rect.x << "," << rect.y;
  sim.MouseClick();
  ASSERT_TRUE(wxtest::waitUntil([&] { return currentName() == "A"; }, 5000))
      << currentName() << " path " << store->currentPath() << " sel "
      << window->tree()->GetItemText(window->tree()->GetSelection()).utf8_string();
  EXPECT_EQ(window->tree()->GetSelection(), id);
  int open = 0;
  for (const char* name : {"Закладки", "A", "B", "История запросов", "extra"}) {
    wxTreeItemId n = node(name);
    ASSERT_TRUE(n.IsOk()) << name;
    const int image = window->tree()->GetItemImage(n);
    // Image 0 is the open folder and 1 the closed one; the count checks that just one of the five
    // is open.
    if (image == 0) ++open;
    EXPECT_EQ(image, std::string(name) == "A" ? 0 : 1) << name;
  }
  EXPECT_EQ(open, 1);
  EXPECT_EQ(window->list()->GetItemCount(), 0); // A holds only a note
}

TEST_F(Fixture, RootsRefuseRenameAndTheExtraRootAsksToDisconnect) {
  wxTreeItemId b = node("Закладки");
  ASSERT_TRUE(b.IsOk());
  window->tree()->SelectItem(b);
  window->tree()->EditLabel(b);
  wxtest::waitUntil([] { return false; }, 100);
  // No edit control after the pause means that the tree refused to edit the root's label.
  EXPECT_EQ(window->tree()->GetEditControl(), nullptr);
  window->deleteSelected(); // "Закладки": nothing asked, nothing removed
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(fs::is_directory(work + "/Закладки"));
  window->tree()->SelectItem(node("extra"));
  window->deleteSelected();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Отключиться от 'extra'");
  // The box was answered No, so both roots stay: "Закладки" and "extra".
  EXPECT_EQ(store->rootPaths().size(), 2u);
}

TEST_F(Fixture, NewFoldersAreNumbered) {
  window->tree()->SelectItem(node("Закладки"));
  window->addFolder();
  ASSERT_TRUE(wxtest::waitUntil([&] { return node("Новая папка").IsOk(); }, 5000));
  // The folder just added has become the current one, so the parent is selected again to make the
  // second folder its sibling. The number follows the name without a space.
  window->tree()->SelectItem(node("Закладки"));
  window->addFolder();
  ASSERT_TRUE(wxtest::waitUntil([&] { return node("Новая папка2").IsOk(); }, 5000));
  EXPECT_TRUE(fs::is_directory(work + "/Закладки/Новая папка"));
  EXPECT_TRUE(fs::is_directory(work + "/Закладки/Новая папка2"));
  // The new folder is the current one, drawn open.
  EXPECT_EQ(window->tree()->GetItemImage(node("Новая папка2")), 0);
}

TEST_F(Fixture, AFolderMadeByAnotherProgramShowsWithinASecond) {
  // Give the watcher its watches first.
  wxtest::waitUntil([] { return false; }, 200);
  const auto start = std::chrono::steady_clock::now();
  fs::create_directory(work + "/Закладки/B/Чужая");
  // The wait is longer than the limit checked below, so a reload of, say, 1500 ms fails with its
  // measured time and not merely as a timeout.
  ASSERT_TRUE(wxtest::waitUntil([&] { return node("Чужая").IsOk(); }, 3000));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  std::printf("shown after %lld ms\n", static_cast<long long>(ms));
  EXPECT_LT(ms, 1000);
}

// The clipboard holds a folder as "Marcer Format", which other programs see
// among its targets, and pasting it files a copy in the current folder.
TEST_F(Fixture, CopiedFolderIsOnTheClipboardAndPastes) {
  std::filesystem::create_directories(work + "/Закладки/A/Inner");
  // The folder was made behind the store's back: the store reads the disk again first, then the
  // tree is rebuilt from it.
  store->load();
  window->reloadTree();
  window->tree()->SelectItem(node("A"));
  ASSERT_TRUE(window->copySelected(false));
  if (std::filesystem::exists("/usr/bin/xclip")) {
    const std::string out = work + "/targets.txt";
    // The trailing ampersand matters: this process owns the clipboard, and waiting for xclip in
    // the foreground would block the event loop that has to answer it. The zero status therefore
    // says only that the shell started the command.
    const std::string cmd = "xclip -selection clipboard -t TARGETS -o > '" + out + "' 2>&1 &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The program answers the request while the event loop runs.
    wxtest::waitUntil(
        [&] {
          std::ifstream in(out);
          std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
          return all.find("Marcer Format") != std::string::npos;
        },
        5000);
    std::ifstream in(out);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("Marcer Format"), std::string::npos) << all;
  }
  window->tree()->SelectItem(node("B"));
  // Pasting goes to the store's current folder, which follows the tree's selection with a delay.
  ASSERT_TRUE(wxtest::waitUntil([&] {
    vsMarcerItem* f = store->currentFolder();
    return f && std::string(f->getBaseName().c_str()) == "B";
  }));
  ASSERT_TRUE(window->paste());
  EXPECT_TRUE(std::filesystem::is_directory(work + "/Закладки/B/A/Inner"));
  EXPECT_TRUE(std::filesystem::is_directory(work + "/Закладки/A/Inner")); // copied, not moved
}

// "Свойства..." is for text and query bookmarks only; nothing of the window
// prints until a tree printer is there, which is then handed the folders.
TEST_F(Fixture, PropertiesForTextAndQueryBookmarksAndThePrintingHook) {
  vsMarcerItem* b = store->root()->items().front().get();
  auto named = [](int32_t kind, const char* utf8) {
    auto item = vsMarcerItem::makeNamed(kind, vString(vToCp1251(utf8).c_str()));
    item->setDescriptor(vsMarcerDescriptor::make(kind == vsMarcerItem::kindText
                                                     ? vsMarcerDescriptor::classPlain
                                                     : vsMarcerDescriptor::classDocList,
                                                 1, kind == vsMarcerItem::kindText ? 11 : 9));
    return item;
  };
  const struct {
    int32_t kind;
    bool properties;
  } cases[] = {{vsMarcerItem::kindText, true},
               {vsMarcerItem::kindQuery, true},
               {vsMarcerItem::kindList, false},
               {vsMarcerItem::kindFolder, false}};
  for (const auto& c : cases) {
    auto item = c.kind == vsMarcerItem::kindFolder ? vsMarcerItem::makeNamed(c.kind, vString("F"))
                                                   : named(c.kind, "M");
    // The pointer is taken before the move, which empties item; the object itself lives on under
    // its new parent.
    vsMarcerItem* raw = item.get();
    b->addChild(std::move(item));
    EXPECT_EQ(window->hasProperties(raw), c.properties) << c.kind;
  }
  EXPECT_FALSE(window->hasProperties(b)) << "a root";
  EXPECT_FALSE(window->hasProperties(nullptr));

  EXPECT_FALSE(window->canPrint());
  EXPECT_FALSE(window->print(false));
  wxTreeCtrl* printed = nullptr;
  // The hook belongs to the class, not to one window. Returning the opposite of preview shows that
  // print passes both the flag and the result through: print(false) gives true.
  CFavouritesWindow::treePrinter() = [&](wxTreeCtrl& tree, bool preview) {
    printed = &tree;
    return !preview;
  };
  EXPECT_TRUE(window->canPrint());
  EXPECT_TRUE(window->print(false));
  EXPECT_EQ(printed, window->tree());
  // Cleared because the hook outlasts the test, while the lambda refers to its local variable.
  CFavouritesWindow::treePrinter() = nullptr;
}
