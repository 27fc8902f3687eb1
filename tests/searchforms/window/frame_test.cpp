// The search window inside the workstation's main frame: "Поиск
// документов..." opens it for the current module as a page of the frame,
// and closing it writes the window placement of "InterfaceFindDialog" into
// the profile, as crudini reads it.
#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/uiaction.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vinifile.h"
#include "foundation/vprm.h"
#include "foundation/vsystem.h"
#include "samplegen.h"
#include "searchforms/vqueryfile.h"
#include "searchforms/vsearchpages.h"
#include "searchforms/vwxsearchwindow.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vwxcommands.h"
#include "shell/vwxsplash.h"
#include "shell/vworkfolder.h"
#include "shell/vwxmainframe.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

namespace fs = std::filesystem;

namespace {

std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class FrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(wxtest::start());
    static bool installed = [] {
      CMainFrame::addInstaller([](CMainFrame& frame) { vInstallSearchForms(frame); });
      return true;
    }();
    (void)installed;
  }
  void SetUp() override {
    scratch =
        (fs::temp_directory_path() / ("vlaw-searchframe-" + std::to_string(getpid()))).string();
    fs::create_directories(scratch + "/run");
    setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch + "/run").c_str(), 1);
    ResetUserWorkFolder();
    GetUserWorkFolder();
    SetSplashFlag(false);
  }
  void TearDown() override {
    if (CMainFrame* left = CMainFrame::instance()) {
      vActiveModules().forgetAll();
      module.reset();
      left->Close(true);
      wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; });
    }
    module.reset();
    ResetUserWorkFolder();
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }

  // A module of the local base made from the sample description, current.
  // No base is open in this process: a request to the local base must not
  // ask for a login.
  void openSampleModule() {
    CMainFrame::instance()->shell().connectionDialog = [](vDataSource&) { return false; };
    vsSampleOptions options;
    options.modules = 1;
    options.documents = 4;
    vsSampleGenerator generator(options);
    ASSERT_TRUE(generator.layout((scratch + "/base").c_str()));
    std::string description;
    ASSERT_TRUE(generator.makeDescription(0, description));
    const std::string mdf = scratch + "/law.mdf";
    FILE* f = std::fopen(mdf.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(description.data(), 1, description.size(), f);
    std::fclose(f);
    vDataSource* local = vDataSources() ? vDataSources()->findLocalBase() : nullptr;
    module = std::make_unique<vInfoModule>(mdf.c_str(), "", "", "", local);
    module->setFlags(0x10000);
    module->setSession(vRemoteSessionMarker());
    vActiveModules().add(module.get());
    vActiveModules().setCurrentById(int32_t(module->getId()));
  }

  // The main frame on a profile of the scratch folder, the sample module
  // current, and "Поиск документов..." run: the search window is the page
  // after the `before` pages the frame had.
  void openFrameAndSearchWindow(CMainFrame*& frame, CSearchWindow*& window, size_t& before) {
    profile = std::make_unique<vIniFile>((scratch + "/vlaw.ini").c_str());
    frame = new CMainFrame(*profile, "", box());
    wxtest::showActive(frame);
    CMainFrame* shown = frame;
    ASSERT_TRUE(wxtest::waitUntil([&] { return shown->IsShownOnScreen(); }));
    openSampleModule();
    ASSERT_FALSE(HasFatalFailure());
    before = frame->children()->GetPageCount();
    wxCommandEvent menu(wxEVT_MENU, vWindowIdOfCommand(cmFindDocuments));
    frame->GetEventHandler()->ProcessEvent(menu);
    const size_t pages = before;
    ASSERT_TRUE(wxtest::waitUntil([&] { return shown->children()->GetPageCount() == pages + 1; }));
    window = dynamic_cast<CSearchWindow*>(frame->children()->GetPage(before));
    ASSERT_TRUE(window);
  }

  std::string scratch;
  std::unique_ptr<vIniFile> profile;
  std::unique_ptr<vInfoModule> module;
  std::vector<std::string> messages;
  // The frame's window box: keeps the texts, answers OK.
  CMainFrame::MessageBoxShow box() {
    return [this](const char* text, uint32_t) {
      messages.emplace_back(text);
      return 1;
    };
  }
};

TEST_F(FrameTest, FindDocumentsOpensTheWindowAQueryFileReopensItAndThePlacementIsWritten) {
  const std::string profilePath = scratch + "/vlaw.ini";
  CMainFrame* frame = nullptr;
  CSearchWindow* window = nullptr;
  size_t before = 0;
  openFrameAndSearchWindow(frame, window, before);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(module.get(), window->module());
  EXPECT_EQ(frame->children()->GetPageText(before).utf8_string(), "Поиск документов");
  EXPECT_EQ(4u, window->tabs()->GetPageCount());

  // A query saved as a file opens again with its criteria.
  window->sheet().criteriaList().addCriterion(vDictionaryCriterion(7, "x", 2));
  window->sheet().exclusionList().addCriterion(vDictionaryCriterion(7, "y", 3));
  const std::string query = scratch + "/query.vfq";
  ASSERT_TRUE(window->saveQuery(query));
  // "Сделать закладку ..." is offered the same criteria under the same name.
  {
    int32_t moduleId = 0;
    uint8_t kind = 0;
    std::unique_ptr<vPrmList> criteria;
    vString name;
    ASSERT_TRUE(window->queryBookmark(moduleId, kind, criteria, name));
    vQueryFile saved;
    ASSERT_TRUE(saved.read(query));
    EXPECT_EQ(moduleId, int32_t(module->getId()));
    EXPECT_EQ(kind, 9);
    ASSERT_TRUE(criteria && saved.parameters);
    EXPECT_EQ(criteria->getCount(), saved.parameters->getCount());
    EXPECT_STREQ(name.c_str(), saved.name.c_str());
  }
  window->closeWindow();
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->children()->GetPageCount() == before; }));
  ASSERT_TRUE(frame->openTarget(query));
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->children()->GetPageCount() == before + 1; }));
  auto* reopened = dynamic_cast<CSearchWindow*>(frame->children()->GetPage(before));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(1, reopened->criteriaList()->GetItemCount());
  EXPECT_EQ(1, reopened->exclusionList()->GetItemCount());
  EXPECT_TRUE(reopened->exclusionsShown());
  reopened->closeWindow();
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->children()->GetPageCount() == before; }));
  // A query of a module that is not connected: said, and the current
  // module's window opens without it.
  vQueryFile other;
  ASSERT_TRUE(other.read(query));
  other.moduleId = 77;
  ASSERT_TRUE(other.write(query));
  messages.clear();
  ASSERT_TRUE(frame->openTarget(query));
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->children()->GetPageCount() == before + 1; }));
  bool said = false;
  for (const std::string& m : messages) said = said || m.find("\"77\"") != std::string::npos;
  EXPECT_TRUE(said) << "the message names the module id";
  reopened = dynamic_cast<CSearchWindow*>(frame->children()->GetPage(before));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(0, reopened->criteriaList()->GetItemCount());
  ASSERT_TRUE(wxtest::waitUntil([&] { return reopened->GetSize().x > 100; }));
  reopened->closeWindow();
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->children()->GetPageCount() == before; }));
  if (std::system("crudini --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no crudini";
  }
  EXPECT_EQ(run("crudini --get '" + profilePath + "' InterfaceFindDialog Style"), "16777216");
  const int left =
      std::atoi(run("crudini --get '" + profilePath + "' InterfaceFindDialog WindowLeft").c_str());
  const int right =
      std::atoi(run("crudini --get '" + profilePath + "' InterfaceFindDialog WindowRight").c_str());
  EXPECT_GT(right, left);
}

// The main frame shown and maximised, then its search window opened by a
// click on the toolbar's button, as at the program's start: GTK warns of no
// widget (a menu bar narrower than its menus, a control laid out at a
// negative size) on the error output.
TEST_F(FrameTest, TheFrameAndItsSearchWindowOpenWithoutAGtkWarning) {
  // The error output goes to a file for the time of the test.
  const std::string log = scratch + "/stderr.txt";
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  ::dup2(file, 2);
  ::close(file);
  auto restore = [&] {
    std::fflush(stderr);
    ::dup2(saved, 2);
  };

  profile = std::make_unique<vIniFile>((scratch + "/vlaw.ini").c_str());
  auto* frame = new CMainFrame(*profile, "", box());
  wxtest::showActive(frame);
  openSampleModule();
  const bool shown = wxtest::waitUntil(
      [&] { return frame->IsShownOnScreen() && frame->IsMaximized() && frame->IsActive(); });
  const int toolId = vWindowIdOfCommand(cmFindDocuments);
  wxAuiToolBar* bar = nullptr;
  for (wxWindow* child : frame->GetChildren())
    if (auto* b = dynamic_cast<wxAuiToolBar*>(child); b && b->FindTool(toolId)) bar = b;
  const bool enabled = bar && wxtest::waitUntil([&] {
                         frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
                         return bar->GetToolEnabled(toolId) && bar->IsShownOnScreen();
                       });
  const size_t before = frame->children()->GetPageCount();
  if (enabled) {
    const wxPoint at = bar->ClientToScreen(bar->GetToolRect(toolId).GetPosition() + wxPoint(8, 8));
    wxUIActionSimulator sim;
    sim.MouseMove(at);
    wxtest::waitUntil([] { return false; }, 100);
    sim.MouseClick();
  }
  CSearchWindow* window = nullptr;
  wxtest::waitUntil([&] {
    if (frame->children()->GetPageCount() == before + 1)
      window = dynamic_cast<CSearchWindow*>(frame->children()->GetPage(before));
    return window && window->IsShownOnScreen() && window->GetSize().x > 600;
  });
  // Its layout settles.
  wxtest::waitUntil([] { return false; }, 500);
  restore();
  ASSERT_TRUE(shown);
  ASSERT_TRUE(enabled);
  ASSERT_TRUE(window);
  std::string said;
  if (FILE* f = std::fopen(log.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, f))
      if (std::strstr(line, "Gtk-") || std::strstr(line, "GLib-")) said += line;
    std::fclose(f);
  }
  EXPECT_EQ(said, "");
  window->closeWindow();
}

// The toolbar's "Поиск документов" button, clicked with the pointer, opens
// the search window as the menu command does.
TEST_F(FrameTest, TheToolbarButtonOpensTheSearchWindow) {
  profile = std::make_unique<vIniFile>((scratch + "/vlaw.ini").c_str());
  auto* frame = new CMainFrame(*profile, "", box());
  wxtest::showActive(frame);
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen(); }));
  openSampleModule();
  ASSERT_FALSE(HasFatalFailure());
  const int toolId = vWindowIdOfCommand(cmFindDocuments);
  wxAuiToolBar* bar = nullptr;
  for (wxWindow* child : frame->GetChildren())
    if (auto* b = dynamic_cast<wxAuiToolBar*>(child); b && b->FindTool(toolId)) bar = b;
  ASSERT_TRUE(bar) << "no toolbar holds the button";
  // The button is enabled once the frame's update pass has seen the module.
  ASSERT_TRUE(wxtest::waitUntil([&] {
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    return bar->GetToolEnabled(toolId) && bar->IsShownOnScreen();
  }));
  // The pointer reaches the frame once the window manager has placed it and
  // made it the active window.
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsActive(); }));
  const wxPoint at = bar->ClientToScreen(bar->GetToolRect(toolId).GetPosition() + wxPoint(8, 8));
  const size_t before = frame->children()->GetPageCount();
  wxUIActionSimulator sim;
  sim.MouseMove(at);
  wxtest::waitUntil([] { return false; }, 100);
  sim.MouseClick();
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->children()->GetPageCount() == before + 1; }));
  auto* window = dynamic_cast<CSearchWindow*>(frame->children()->GetPage(before));
  ASSERT_TRUE(window);
  EXPECT_EQ(module.get(), window->module());
  window->closeWindow();
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->children()->GetPageCount() == before; }));
}

// The frame's "Обновить" and "Стоп" (toolbar "Стандартная") act on the search
// window while it is the active one: "Обновить" is enabled while no page of
// the shown tab waits, and a click asks the tab's pages and the count again;
// "Стоп" stays grey while nothing waits.
TEST_F(FrameTest, TheToolbarsRefreshAndStopActOnTheSearchWindow) {
  CMainFrame* frame = nullptr;
  CSearchWindow* window = nullptr;
  size_t before = 0;
  openFrameAndSearchWindow(frame, window, before);
  ASSERT_FALSE(HasFatalFailure());
  const int refreshId = vWindowIdOfCommand(swRefresh);
  const int stopId = vWindowIdOfCommand(swStop);
  wxAuiToolBar* bar = nullptr;
  for (wxWindow* child : frame->GetChildren())
    if (auto* b = dynamic_cast<wxAuiToolBar*>(child); b && b->FindTool(refreshId)) bar = b;
  ASSERT_TRUE(bar) << "no toolbar holds the button";
  // Once the pages' first requests have ended (the toolbar follows at its
  // next idle pass).
  ASSERT_TRUE(wxtest::waitUntil([&] {
    frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    return bar->GetToolEnabled(refreshId) && !bar->GetToolEnabled(stopId) &&
           bar->IsShownOnScreen() && !window->canStopTab();
  }));
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsActive(); }));
  const int32_t counts = window->sheet().countsSent();
  wxUIActionSimulator sim;
  sim.MouseMove(bar->ClientToScreen(bar->GetToolRect(refreshId).GetPosition() + wxPoint(8, 8)));
  wxtest::waitUntil([] { return false; }, 100);
  sim.MouseClick();
  EXPECT_TRUE(wxtest::waitUntil([&] { return window->sheet().countsSent() == counts + 1; }))
      << "a click on \"Обновить\" counts the criteria again";
  window->closeWindow();
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->children()->GetPageCount() == before; }));
  // Without a search window "Стоп" is grey again.
  EXPECT_TRUE(wxtest::waitUntil([&] { return !bar->GetToolEnabled(stopId); }));
}

} // namespace
