// A lawyer's day in the workstation, on both roads (through the document
// server on loopback, then the module base in process), in the main frame
// with every window library installed as the program installs them, driven
// by real input: a search by card (a kind of document and words of the
// quick search) from the toolbar's button, the list it opens, the document
// at its first hit, F3, a link followed with the pointer and Backspace back,
// Alt+B filing a bookmark, F4 editing under the lock, F2, the edit window
// closed (the lock given back), a second user editing, Ctrl+P to the print
// dialog's file printer and Ctrl+E exporting HTML. Each step's result is
// printed; the outside checks are pdftotext, the server's answer to a
// second login (tools/vlawreq) and the files on disk.
#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/checklst.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/timer.h>
#include <wx/settings.h>
#include <wx/uiaction.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/wxlayout.h"
#include "common/wxprintfile.h"
#include "connect/docserver_fixture.h"
#include "connect/vcentralusers.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vsavedpassword.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vdocedit.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocwindow.h"
#include "docwindows/vwxexport.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "lists/vwxlawlistview.h"
#include "lists/vwxworkstation.h"
#include "searchforms/vwxsearchwindow.h"
#include "searchforms/vwxwordedit.h"
#include "searchforms/vwxwordpages.h"
#include "shell/vcommandtable.h"
#include "shell/vtoolbarmodel.h"
#include "shell/vmessagebox.h"
#include "shell/vworkfolder.h"
#include "shell/vwxcommands.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxscreen.h"
#include "shell/window/wxwait.h"
#include "storage/vsmodulebase.h"
#include "users/vsecuserlist.h"
#include "view/vparagraph.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"
#include "view/vwxprint.h"

namespace fs = std::filesystem;
using namespace docserver_test;

namespace {

constexpr const char* kSecond = "second";

std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    const int s = pclose(p);
    if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  }
  return out;
}

// The tester and a second user with every right on both modules.
bool writeDayUsers(const std::string& path) {
  vSetPasswordIterations(2000);
  vSecUserList list;
  int32_t id = 1;
  for (const char* login : {kLogin, kSecond}) {
    auto* u = new vSecUser;
    u->setFields(login, login, "", 5, 1, "VP", id++);
    u->setPassword(kPassword);
    u->setModuleRights(1, true, true, true, true, true);
    u->setModuleRights(2, true, true, true, true, true);
    list.add(u);
  }
  vFileStream f;
  return f.openWrite(path.c_str()) && list.put(&f) && f.close();
}

// Types text with xdotool in the ru layout while the event loop runs; the
// layout goes back only once the text has arrived (the toolkit reads a key
// in the layout of the moment it handles it, which comes late under load).
bool typeRussian(const std::string& utf8, const std::function<bool()>& arrived) {
  if (!wxtest::setLayout("ru")) return false;
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"xdotool", "type", "--delay", "40", utf8.c_str(), nullptr};
  pid_t pid = 0;
  const bool started =
      posix_spawnp(&pid, "xdotool", &quiet, nullptr, const_cast<char**>(argv), environ) == 0;
  posix_spawn_file_actions_destroy(&quiet);
  bool exited = !started;
  const bool done = started && wxtest::waitUntil(
                                   [&] {
                                     int status = 0;
                                     if (!exited && ::waitpid(pid, &status, WNOHANG) == pid)
                                       exited = true;
                                     return exited && arrived();
                                   },
                                   30000);
  if (!exited) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  wxtest::setLayout("us");
  return done;
}

// Presses keys in the next modal dialog that opens (from the dialog's own
// loop), and notes its title.
struct ModalKeys {
  explicit ModalKeys(std::vector<int> k) : keys(std::move(k)) {
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShownOnScreen()) {
          if (!d->IsActive()) return; // the keys go once it has the keyboard
          title = d->GetTitle().utf8_string();
          timer.Stop();
          wxUIActionSimulator sim;
          for (int key : keys) sim.Char(key);
          return;
        }
    });
    timer.Start(100);
  }
  std::vector<int> keys;
  wxTimer timer;
  std::string title;
};

class Day : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(wxtest::start());
    // The export file dialog is answered by the step that exports.
    vWorkstationDialogs dialogs;
    dialogs.exportFile = [](wxWindow*, const vString&, vExportChoice& choice) {
      return exportAnswer && exportAnswer(choice);
    };
    vInstallWorkstationWindows(dialogs);
  }
  // What the export file dialog answers (unset: Cancel).
  static inline std::function<bool(vExportChoice&)> exportAnswer;
  void TearDown() override {
    closeFrame();
    vSetPasswordKeyPath("");
    ResetUserWorkFolder();
    std::printf("\nThe day's steps:\n");
    for (const std::string& s : steps) std::printf("  %s\n", s.c_str());
    // Messages of a road cut short by a failure.
    for (const std::string& b : boxes) std::printf("  message: %s\n", b.c_str());
  }

  void step(const std::string& road, const std::string& what, const std::string& result) {
    steps.push_back(road + ": " + what + ": " + result);
  }

  // The frame over a work folder of the road's own, its data sources the
  // road's: the server, or the base in process.
  void openFrame(const std::string& road, bool server) {
    const std::string home = scratch / road;
    fs::create_directories(home + "/run");
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    ResetUserWorkFolder();
    vSetPasswordKeyPath(home + "/config/vlaw/password.key");
    work = GetUserWorkFolder().c_str();
    // The road's source alone: the server, or the base in process.
    const std::string sources = server
                                    ? "--server 127.0.0.1 " + std::to_string(serverProcess.port())
                                    : "--base '" + local + "/base.dts'";
    const std::string command = "echo '" + std::string(kPassword) +
                                "' | " VLAW_BUILD_DIR "/tools/vlawsources '" + work + "' " +
                                sources + " " + kLogin + " >/dev/null";
    ASSERT_EQ(0, std::system(command.c_str()));
    auto answerBox = [this](const char* text, uint32_t) {
      boxes.push_back(vFromCp1251(text));
      return int32_t(vIdYes);
    };
    profile = std::make_unique<vIniFile>((home + "/vlaw.ini").c_str());
    SetSplashFlag(false);
    frame = new CMainFrame(*profile, "", answerBox);
    frame->shell().connectionDialog = [](vDataSource&) { return false; };
    frame->shell().loginDialog = [](vDataSource&) { return false; };
    // The frame reads the program's settings, which name the engine folder
    // (none: the program's own): the base in process reads the test's users.
    if (!engine.empty()) dbsSetEnginePath(engine.c_str());
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen(); }));
    frame->ConnectAllServers();
    const int wanted = server ? dsRemoteServer : dsLocalBase;
    ASSERT_TRUE(wxtest::waitUntil(
        [&] {
          for (int32_t i = 0; i < vActiveModules().getCount(); ++i) {
            vInfoModule* m = vActiveModules().module(i);
            if (m->getId() == 1 && m->getDataSource() && m->getDataSource()->getType() == wanted) {
              module = m;
              return true;
            }
          }
          return false;
        },
        60000))
        << road << ": no module";
    vActiveModules().setCurrentById(1);
    ASSERT_EQ(module, vActiveModules().getCurrent());
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsActive(); }));
  }
  void closeFrame() {
    if (CMainFrame* f = CMainFrame::instance()) {
      f->Close(true);
      wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; }, 20000);
    }
    frame = nullptr;
    module = nullptr;
    profile.reset();
  }

  template <class T>
  T* activePage() {
    wxAuiNotebook* book = frame->children();
    return book->GetSelection() == wxNOT_FOUND
               ? nullptr
               : dynamic_cast<T*>(book->GetPage(size_t(book->GetSelection())));
  }
  template <class T>
  static T* shownChild(wxWindow* w) {
    for (wxWindow* c : w->GetChildren()) {
      if (auto* t = dynamic_cast<T*>(c); t && t->IsShownOnScreen()) return t;
      if (T* t = shownChild<T>(c)) return t;
    }
    return nullptr;
  }
  void clickAt(const wxPoint& at) {
    wxUIActionSimulator sim;
    sim.MouseMove(at);
    wxtest::waitUntil([&] { return wxGetMousePosition() == at; }, 2000);
    sim.MouseClick();
  }
  void clickOn(wxWindow* w) {
    const wxRect r = w->GetScreenRect();
    clickAt(wxPoint(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2));
  }
  // The selected tab's document window once its text is laid out whole;
  // null before.
  CChildTxtFrame* shownText() {
    CChildTxtFrame* text = activePage<CChildTxtFrame>();
    auto* r = text && text->currentPane()
                  ? dynamic_cast<vTextRenderer*>(text->currentPane()->renderer())
                  : nullptr;
    return r && r->isComplete() ? text : nullptr;
  }
  // Clicks on a window until it (or a window inside it) has the keyboard,
  // as a user clicks again when the first click came too early.
  bool giveKeys(wxWindow* w) {
    auto inside = [w] {
      wxWindow* f = wxWindow::FindFocus();
      return f && (f == w || w->IsDescendant(f));
    };
    for (int i = 0; i < 3 && !inside(); ++i) {
      clickOn(w);
      wxtest::waitUntil(inside, 5000);
    }
    return inside();
  }
  // The pixels of the pane on the screen that show a hit: the words' colour,
  // or the selection's where the current hit stands selected.
  static int hitPixels(wxWindow* pane) {
    const vColour c = theViewSettings ? theViewSettings->colours[vViewSettings::word] : 0x0000FF;
    const wxColour selected = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
    const wxImage image = wxtest::screenPixels(pane->GetScreenRect());
    auto near = [&](int x, int y, int r, int g, int b) {
      return std::abs(image.GetRed(x, y) - r) < 40 && std::abs(image.GetGreen(x, y) - g) < 40 &&
             std::abs(image.GetBlue(x, y) - b) < 40;
    };
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x)
        if (near(x, y, int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)) ||
            near(x, y, selected.Red(), selected.Green(), selected.Blue()))
          ++n;
    return n;
  }
  // The pane's point over the first link of a paragraph in sight; false
  // when none shows.
  static bool linkInSight(CDocPane* pane, wxPoint& at) {
    vDescriptorRenderer* r = pane->renderer();
    int top = 0;
    pane->CalcUnscrolledPosition(0, 0, nullptr, &top);
    const int bottom = top + pane->GetClientSize().y;
    for (int32_t i = 0; r && i < r->paragraphCount(); ++i) {
      vParagraph* p = r->paragraph(i);
      if (p->getTop() + p->getHeight() < top || p->getTop() > bottom - 20) continue;
      for (int32_t k = 0; k < p->getChildCount(); ++k) {
        vElement* e = p->getChild(k);
        if (!e->getLink() || e->getType() != etText || e->length() < 3) continue;
        vTextPos pos;
        pos.setParagraph(p);
        pos.set(e, 1);
        vRect caret;
        p->caretPoint(caret, pane->clientWidth(), pos, pane->drawContext());
        int x = 0, y = 0;
        pane->CalcScrolledPosition(caret.left + 2, p->getTop() + caret.top + 4, &x, &y);
        if (y < 0 || y > pane->GetClientSize().y - 4) continue;
        at = pane->ClientToScreen(wxPoint(x, y));
        return true;
      }
    }
    return false;
  }

  // A click on the close button of a window's tab (the active tab's right
  // end).
  void closeTab(wxWindow* page) {
    wxAuiNotebook* book = frame->children();
    book->SetSelection(size_t(book->GetPageIndex(page)));
    clickTab(page, true);
  }
  // A click on a window's tab: its middle, or its close button.
  void clickTab(wxWindow* page, bool closeButton) {
    wxAuiTabCtrl* tabs = nullptr;
    int index = -1;
    ASSERT_TRUE(frame->children()->FindTab(page, &tabs, &index));
    ASSERT_TRUE(wxtest::waitUntil([&] {
      return tabs->IsShownOnScreen() && tabs->GetPage(size_t(index)).rect.width > 0 &&
             (!closeButton || tabs->GetActivePage() == index);
    }));
    const wxRect r = tabs->GetPage(size_t(index)).rect;
    const int x = closeButton ? r.GetRight() - 9 : r.GetLeft() + r.GetWidth() / 3;
    clickAt(tabs->ClientToScreen(wxPoint(x, r.GetTop() + r.GetHeight() / 2)));
  }

  // The whole day on one road.
  void walk(const std::string& road, bool server);

  fs::path scratch = [] {
    std::string pattern = (fs::temp_directory_path() / "vlaw-dayXXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()) ? pattern : std::string("/tmp/vlaw-day"));
  }();
  std::string local, remote, work;
  // The folder the base in process reads its users from.
  std::string engine;
  DocServerProcess serverProcess;
  std::unique_ptr<vIniFile> profile;
  CMainFrame* frame = nullptr;
  vInfoModule* module = nullptr;
  std::vector<std::string> boxes;
  std::vector<std::string> steps;
};

void Day::walk(const std::string& road, bool server) {
  openFrame(road, server);
  ASSERT_FALSE(HasFatalFailure());
  wxUIActionSimulator sim;

  // 1. Search by card: the toolbar's button, a kind of document checked
  // with Space, words of the quick search with Enter, Ctrl+Enter.
  const int toolId = vWindowIdOfCommand(cmFindDocuments);
  wxAuiToolBar* bar = nullptr;
  for (wxWindow* child : frame->GetChildren())
    if (auto* b = dynamic_cast<wxAuiToolBar*>(child); b && b->FindTool(toolId)) bar = b;
  ASSERT_TRUE(bar);
  ASSERT_TRUE(wxtest::waitUntil([&] {
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    return bar->GetToolEnabled(toolId) && bar->IsShownOnScreen();
  }));
  // The new search window is the selected tab once it is in (the start may
  // have opened one already, which the click leaves behind it).
  const size_t pagesBefore = frame->children()->GetPageCount();
  clickAt(bar->ClientToScreen(bar->GetToolRect(toolId).GetPosition() + wxPoint(8, 8)));
  CSearchWindow* search = nullptr;
  ASSERT_TRUE(wxtest::waitUntil([&] {
    return frame->children()->GetPageCount() > pagesBefore &&
           (search = activePage<CSearchWindow>()) != nullptr && search->IsShownOnScreen();
  }));
  search->enterPicksParameters = true;
  search->tabs()->SetSelection(0);
  wxCheckListBox* kinds = nullptr;
  ASSERT_TRUE(wxtest::waitUntil([&] {
    kinds = shownChild<wxCheckListBox>(search->tabs()->GetPage(0));
    return kinds && kinds->GetCount() > 0;
  }));
  // A click gives the list the keyboard (again when the first came before
  // the page was in place); Space then checks its first kind.
  ASSERT_TRUE(giveKeys(kinds)) << "the kinds list took no focus";
  kinds->SetSelection(0);
  wxtest::pressKey(WXK_SPACE);
  ASSERT_TRUE(wxtest::waitUntil([&] { return search->sheet().criteriaList().count() == 1; }, 20000))
      << "Space checked no kind";
  search->tabs()->SetSelection(1);
  CWordEdit* words = nullptr;
  for (CSearchPagePanel* p : search->pagesOf(1))
    if (auto* w = dynamic_cast<CWordsPage*>(p); w && p->type() == spFreeText) words = w->editor();
  ASSERT_TRUE(words);
  words->offerCompletions = false;
  // The page is laid out and shown once its tab is: then a click on the
  // field gives it the keyboard (again when the first click came before
  // the window manager had raised the frame).
  ASSERT_TRUE(wxtest::waitUntil([&] { return words->IsShownOnScreen(); }));
  ASSERT_TRUE(giveKeys(words)) << "the words field took no focus";
  ASSERT_TRUE(typeRussian("закон ",
                          [&] {
                            // The editor keeps a blank between words: "закон" as a word.
                            return words->GetValue().Strip(wxString::both) ==
                                   wxString::FromUTF8("закон");
                          }))
      << "typed \"закон \", the field holds \"" << words->GetValue().utf8_string() << "\"";
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(
      wxtest::waitUntil([&] { return search->sheet().criteriaList().count() >= 2; }, 20000));
  sim.Char(WXK_RETURN, wxMOD_CONTROL);
  CLawListView* list = nullptr;
  ASSERT_TRUE(wxtest::waitUntil(
      [&] { return (list = activePage<CLawListView>()) && list->renderer().rowCount() > 0; },
      30000));
  step(road, "search by card (kind and \"закон\")",
       std::to_string(list->renderer().rowCount()) + " documents in \"" +
           list->titleText().utf8_string() + "\"");

  // 2. The list: Enter on its first row opens the document at its first hit.
  // A click in the list gives it the keyboard (again when the first came
  // before the list was in place); Home then goes to its first row.
  ASSERT_TRUE(giveKeys(list)) << "the list took no focus";
  wxtest::pressKey(WXK_HOME);
  wxtest::pressKey(WXK_RETURN);
  CChildTxtFrame* text = nullptr;
  ASSERT_TRUE(wxtest::waitUntil([&] { return (text = shownText()) != nullptr; }, 30000));
  CDocPane* pane = text->currentPane();
  uint32_t firstDoc = text->core().currentEntry()->info.docNo;
  EXPECT_TRUE(wxtest::waitUntil([&] { return hitPixels(pane) > 20; }, 5000)) << "no hit in sight";
  step(road, "list -> document at the first hit",
       "document " + std::to_string(firstDoc) + ", " + std::to_string(hitPixels(pane)) +
           " pixels of the hit colour in sight");

  // 3. F3: the next place of the words, selected.
  pane->SetFocus();
  sim.Char(WXK_F3);
  vString found;
  EXPECT_TRUE(wxtest::waitUntil([&] { return text->core().copySelection(&found); }, 5000));
  step(road, "F3", "selected \"" + vFromCp1251(found.c_str()) + "\"");

  // The zoom box: 150 typed and Enter lays the text out larger (the
  // program's own view settings, read from its profile, take the scale),
  // then 100 again.
  {
    auto* zoom = dynamic_cast<wxComboBox*>(static_cast<wxWindow*>(vToolbarControl(cmZoom)));
    ASSERT_TRUE(zoom);
    ASSERT_TRUE(wxtest::waitUntil([&] { return zoom->IsEnabled(); }));
    auto height = [&] {
      vDescriptorRenderer* r = pane->renderer();
      int32_t most = 0;
      for (int32_t i = 0; r && i < r->paragraphCount() && i < 20; ++i)
        most = std::max(most, r->paragraph(i)->getHeight());
      return most;
    };
    const int32_t before = height();
    auto typeScale = [&](const char* value) {
      clickOn(zoom);
      zoom->SetValue("");
      sim.Text(value);
      wxtest::waitUntil([&] { return zoom->GetValue() == value; }, 2000);
      sim.Char(WXK_RETURN);
    };
    typeScale("150");
    EXPECT_TRUE(wxtest::waitUntil([&] { return height() >= before * 14 / 10; }, 5000))
        << before << " -> " << height();
    const int32_t larger = height();
    step(road, "zoom 150 %",
         "the tallest of the first paragraphs " + std::to_string(before) + " -> " +
             std::to_string(larger) + " pixels, the box \"" + zoom->GetValue().utf8_string() +
             "\"");
    EXPECT_EQ("150%", zoom->GetValue().utf8_string());
    typeScale("100");
    EXPECT_TRUE(wxtest::waitUntil([&] { return height() == before; }, 5000)) << height();
  }

  // 4. A link followed with the pointer, Backspace back.
  // Not every document cites another: the next rows of the list are read
  // until one shows a link.
  wxPoint at;
  auto findLink = [&] {
    pane->SetFocus();
    for (int i = 0; i < 40 && !linkInSight(pane, at); ++i) sim.Char(WXK_PAGEDOWN);
    return linkInSight(pane, at);
  };
  for (int row = 1; row < 12 && !findLink(); ++row) {
    wxAuiNotebook* book = frame->children();
    book->SetSelection(size_t(book->GetPageIndex(list)));
    ASSERT_TRUE(wxtest::waitUntil([&] { return list->IsShownOnScreen(); }));
    ASSERT_TRUE(giveKeys(list));
    wxtest::pressKey(WXK_HOME);
    for (int k = 0; k < row; ++k) wxtest::pressKey(WXK_DOWN);
    wxtest::pressKey(WXK_RETURN);
    ASSERT_TRUE(wxtest::waitUntil(
        [&] {
          text = shownText();
          return text && text->core().currentEntry() &&
                 text->core().currentEntry()->info.docNo != firstDoc;
        },
        30000))
        << "row " << row << " of the list opened no other document";
    pane = text->currentPane();
    firstDoc = text->core().currentEntry()->info.docNo;
  }
  ASSERT_TRUE(linkInSight(pane, at)) << "no link in the first documents of the list";
  const int32_t entries = text->core().history().count();
  clickAt(at);
  ASSERT_TRUE(wxtest::waitUntil(
      [&] {
        text = activePage<CChildTxtFrame>();
        return text && text->core().history().count() > entries && text->core().currentEntry() &&
               text->core().currentEntry()->info.docNo != firstDoc &&
               text->core().currentEntry()->info.docNo != 0;
      },
      30000))
      << "the link led nowhere";
  const uint32_t linked = text->core().currentEntry()->info.docNo;
  text->currentPane()->SetFocus();
  sim.Char(WXK_BACK);
  EXPECT_TRUE(wxtest::waitUntil([&] { return text->core().currentEntry()->info.docNo == firstDoc; },
                                30000));
  step(road, "link and back",
       "to document " + std::to_string(linked) + ", back to " +
           std::to_string(text->core().currentEntry()->info.docNo));

  // 5. Alt+B: the bookmark dialog, Enter files it.
  text->currentPane()->SetFocus();
  const std::string folder = work + "Закладки";
  auto bookmarks = [&] {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it); ++it)
      if (it->path().extension() == ".vtq") ++n;
    return n;
  };
  const size_t marksBefore = bookmarks();
  {
    ModalKeys enter({WXK_RETURN});
    sim.Char('b', wxMOD_ALT);
    EXPECT_TRUE(wxtest::waitUntil([&] { return bookmarks() > marksBefore; }, 10000))
        << "no bookmark filed (" << enter.title << ")";
    step(road, "bookmark (Alt+B, Enter)",
         std::to_string(bookmarks() - marksBefore) + " new .vtq in \"Закладки\" (dialog \"" +
             enter.title + "\")");
  }

  // 6. F4: the edit window under the lock; a second user is refused.
  const std::string req = "VLAW_PASSWORD='" + std::string(kPassword) +
                          "' " VLAW_BUILD_DIR "/tools/vlawreq 127.0.0.1 " +
                          std::to_string(serverProcess.port()) + " " + kSecond +
                          " raw 23 1 i:" + std::to_string(firstDoc) + " 2>/dev/null";
  // The server answers a refusal with its text, and the source with its bytes.
  const std::string refusal = "уже открыт для редактирования";
  auto secondUserAdmitted = [&] {
    int status = 0;
    const std::string answer = run(req, &status);
    return status == 0 && answer.find(refusal) == std::string::npos &&
           answer.find("binary") != std::string::npos;
  };
  text->currentPane()->SetFocus();
  sim.Char(WXK_F4);
  CChildTxtFrame* edit = nullptr;
  ASSERT_TRUE(wxtest::waitUntil(
      [&] {
        edit = activePage<CChildTxtFrame>();
        return edit && edit->core().isEditMode() && edit->core().editSession() &&
               edit->core().currentEntry() && edit->core().currentEntry()->card;
      },
      30000))
      << "no edit window";
  std::string refused = "in process: one user";
  if (server) {
    const bool admitted = secondUserAdmitted();
    EXPECT_FALSE(admitted) << "the second user got the lock while it was held";
    refused = admitted ? "the second user ADMITTED" : "the second user refused";
  }
  step(road, "F4 edit under the lock", refused);

  // 7. Typed words and F2: saved.
  ASSERT_TRUE(giveKeys(edit->currentPane())) << "the edit window took no focus";
  sim.Char(WXK_HOME, wxMOD_CONTROL);
  sim.Text("DAY ");
  EXPECT_TRUE(wxtest::waitUntil([&] { return edit->core().isModified(); }, 5000));
  sim.Char(WXK_F2);
  EXPECT_TRUE(wxtest::waitUntil(
      [&] { return !edit->core().isModified() && edit->core().editSession()->inFlight() == 0; },
      30000));
  step(road, "type and F2", edit->core().isModified() ? "still modified" : "saved");

  // 8. The edit window closed by its tab's close button: the lock goes.
  const size_t pagesOpen = frame->children()->GetPageCount();
  closeTab(edit);
  ASSERT_TRUE(
      wxtest::waitUntil([&] { return frame->children()->GetPageCount() < pagesOpen; }, 30000));
  edit = nullptr;

  // 9. A second user edits.
  if (server) {
    const bool admitted = wxtest::waitUntil(secondUserAdmitted, 10000);
    EXPECT_TRUE(admitted) << "the lock was kept after the edit window closed";
    step(road, "close (lock released), a second user edits",
         admitted ? "the second user admitted" : "the second user REFUSED");
  } else {
    text = activePage<CChildTxtFrame>();
    ASSERT_TRUE(text);
    text->currentPane()->SetFocus();
    sim.Char(WXK_F4);
    bool admitted = wxtest::waitUntil(
        [&] {
          edit = activePage<CChildTxtFrame>();
          return edit && edit->core().isEditMode() && edit->core().currentEntry() &&
                 edit->core().currentEntry()->card;
        },
        30000);
    EXPECT_TRUE(admitted) << "the lock was kept after the edit window closed";
    step(road, "close (lock released), editing again", admitted ? "admitted" : "REFUSED");
    if (admitted) {
      const size_t open = frame->children()->GetPageCount();
      closeTab(edit);
      wxtest::waitUntil([&] { return frame->children()->GetPageCount() < open; }, 30000);
    }
  }

  // 10. Ctrl+P, the dialog's file printer. The edit window took the reading
  // window's place and went with its close: where no document window is in
  // front, the document is read again from the list (its tab, Enter).
  text = activePage<CChildTxtFrame>();
  if (!text) {
    clickTab(list, false);
    ASSERT_TRUE(wxtest::waitUntil([&] { return activePage<CLawListView>() == list; }));
    ASSERT_TRUE(giveKeys(list)) << "the list took no focus";
    wxtest::pressKey(WXK_HOME);
    wxtest::pressKey(WXK_RETURN);
    ASSERT_TRUE(wxtest::waitUntil([&] { return (text = shownText()) != nullptr; }, 30000));
    step(road, "the document read again from the list",
         "document " + std::to_string(text->core().currentEntry()->info.docNo));
  }
#ifdef __WXGTK__
  const std::string pdf = (scratch / (road + ".pdf")).string();
  const auto answer = wxtest::printNextDialogToFile(vWxPrintData(), pdf);
  ASSERT_TRUE(answer);
  text->currentPane()->SetFocus();
  sim.Char('p', wxMOD_CONTROL);
  EXPECT_TRUE(wxtest::waitUntil(
      [&] { return answer->finished() && fs::exists(pdf) && fs::file_size(pdf) > 1000; }, 60000))
      << (answer->answered() ? "no file" : "the print dialog was never ready");
  const std::string printed = run("pdftotext '" + pdf + "' - 2>/dev/null");
  const std::string name = vFromCp1251(text->core().currentEntry()->info.name.c_str());
  step(road, "print to a PDF file",
       fs::exists(pdf) ? std::to_string(fs::file_size(pdf)) + " bytes, " +
                             std::to_string(printed.size()) + " characters of text"
                       : "NO FILE");
  EXPECT_GT(printed.size(), 200u);
#endif

  // 11. Ctrl+E: HTML export (the file dialog answered by the test).
  const std::string html = (scratch / (road + ".html")).string();
  exportAnswer = [&](vExportChoice& c) {
    c.path = html;
    c.format = 2;
    return true;
  };
  // The export takes the selection when there is one (the link's word
  // stays selected after the way back), else the whole document.
  ASSERT_TRUE(giveKeys(text->currentPane()));
  vString selected;
  const bool partial = text->core().copySelection(&selected);
  wxtest::pressKey('E', wxMOD_CONTROL);
  EXPECT_TRUE(wxtest::waitUntil(
      [&] {
        std::error_code ec;
        return fs::exists(html) && fs::file_size(html, ec) > (partial ? 200u : 500u);
      },
      30000));
  exportAnswer = nullptr;
  std::string head;
  if (std::ifstream in{html, std::ios::binary}) head.assign(std::istreambuf_iterator<char>(in), {});
  if (partial) {
    EXPECT_NE(head.find(selected.c_str()), std::string::npos) << vFromCp1251(head.c_str());
  } else {
    EXPECT_GT(head.size(), 500u) << vFromCp1251(head.c_str());
  }
  EXPECT_EQ(0u, head.find("<!DOCTYPE HTML")) << head.substr(0, 80);
  EXPECT_NE(head.find("<TITLE>"), std::string::npos);
  step(road, "export (Ctrl+E, HTML)",
       std::to_string(head.size()) + " bytes" +
           (partial ? " (the selection \"" + vFromCp1251(selected.c_str()) + "\")" : "") + ", " +
           (head.find("<!DOCTYPE HTML") == 0 ? "doctype" : "no doctype") + ", " +
           (head.find("<TITLE>") != std::string::npos ? "title" : "no title"));
  if (!boxes.empty()) step(road, "messages said", std::to_string(boxes.size()));
  for (const std::string& b : boxes) step(road, "  message", b);
  boxes.clear();
  closeFrame();
}

} // namespace

// Longer than CI allows a window test: run by hand (README, "Keeping CI within
// its time").
TEST_F(Day, DISABLED_TheWholeDayOnBothRoads) {
  ASSERT_FALSE(showcaseBase().empty()) << "the sample base tool failed";
  local = (scratch / "local").string();
  remote = (scratch / "remote").string();
  ASSERT_TRUE(copyShowcase(local));
  ASSERT_TRUE(copyShowcase(remote));
  ASSERT_TRUE(writeDayUsers(remote + "/users.sam"));
  ASSERT_TRUE(serverProcess.start(remote)) << nettest::readFile(remote + "/docserver.out");
  // The base in process reads its users from an engine folder of the test's
  // (named to the module base once the frame has made it).
  engine = (scratch / "engine").string();
  fs::create_directories(engine);
  ASSERT_TRUE(writeDayUsers(engine + "/central.sam"));
  // The server first: the base opened in process stays open until exit.
  walk("document server", true);
  walk("in process", false);
}
