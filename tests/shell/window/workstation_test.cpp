// The workstation's windows under a virtual display: the splash ends on a
// key, a second start hands its link over and ends, the frame keeps its
// placement and start module across a restart.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/uiaction.h>

#include <cstdlib>
#include <memory>

#include "connect/vshellhooks.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "shell/vwindowkinds.h"
#include "shell/vworkfolder.h"
#include "shell/vwxapp.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/vwxstatusbar.h"
#include "storage/storage_test_util.h"
#include "wxwait.h"

namespace {

using storage_test::ScratchDir;

// The application's event filter, as the program's application object has it.
class TestApp : public wxApp {
 public:
  int FilterEvent(wxEvent& event) override {
    SplashFilterInput(event);
    return Event_Skip;
  }
};

class Workstation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static char name[] = "workstation_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    vWxUtf8Texts();
    wxApp::SetInstance(new TestApp);
    ASSERT_TRUE(wxEntryStart(argc, argv));
    wxTheApp->CallOnInit();
    // The event loop the waits run.
    loop = new wxEventLoop;
    wxEventLoopBase::SetActive(loop);
  }
  static void TearDownTestSuite() {
    wxEventLoopBase::SetActive(nullptr);
    delete loop;
    wxEntryCleanup();
  }
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch / "run").c_str(), 1);
    vCreateFolder((scratch / "run").c_str());
    ResetUserWorkFolder();
    GetUserWorkFolder();
    profilePath = scratch / "vlaw.ini";
  }
  void TearDown() override { ResetUserWorkFolder(); }

  // A frame over a profile of the scratch folder; the last one is closed
  // and destroyed first.
  CMainFrame* openFrame(const std::string& target = "") {
    profile = std::make_unique<vIniFile>(profilePath.c_str());
    auto* frame = new CMainFrame(*profile, target);
    frame->Show();
    return frame;
  }
  void closeFrame(CMainFrame* frame) {
    frame->Close(true);
    EXPECT_TRUE(wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; }));
    profile.reset();
  }

  static wxEventLoop* loop;
  ScratchDir scratch;
  std::string profilePath;
  std::unique_ptr<vIniFile> profile;
};
wxEventLoop* Workstation::loop = nullptr;

TEST_F(Workstation, AClickEndsTheSplash) {
  SetSplashFlag(true);
  CMainFrame* frame = openFrame();
  ASSERT_NE(nullptr, CSplashWnd::current()) << "the frame shows the splash";
  ASSERT_TRUE(wxtest::waitUntil([] { return CSplashWnd::current()->IsShownOnScreen(); }));
  wxUIActionSimulator sim;
  wxRect splash = CSplashWnd::current()->GetScreenRect();
  wxPoint middle(splash.GetLeft() + splash.GetWidth() / 2, splash.GetTop() + splash.GetHeight() / 2);
  sim.MouseMove(middle);
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxGetMousePosition() == middle; }));
  sim.MouseClick();
  EXPECT_TRUE(wxtest::waitUntil([] { return CSplashWnd::current() == nullptr; }));
  SetSplashFlag(false);
  // The status line greets the user.
  EXPECT_EQ("Работайте ( Помощь - F1 )", frame->GetStatusBar()->GetStatusText(0).utf8_string());
  closeFrame(frame);
}

TEST_F(Workstation, ASecondStartHandsItsLinkOverAndEnds) {
  CMainFrame* frame = openFrame();
  std::vector<vOpenRequest> opened;
  frame->kinds().registerKind(wkText, "text", [&](const vOpenRequest& r) {
    opened.push_back(r);
    return true;
  });
  // The first instance answers for any module in this test.
  std::string command = "XDG_RUNTIME_DIR=" + scratch / "run" + " " VLAW_BUILD_DIR "/apps/vlaw vQ://12/3456";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // Module 12 is not connected: the absent-module message, nothing opened.
  std::vector<std::string> boxes;
  vShellHooks().messageBox = [&](const char* text, uint32_t) {
    boxes.emplace_back(text);
    return vIdNo;
  };
  EXPECT_TRUE(wxtest::waitUntil([&] { return !boxes.empty(); }));
  EXPECT_TRUE(opened.empty());
  closeFrame(frame);
}

TEST_F(Workstation, ARestartKeepsThePlacementAndTheStartModule) {
  // A window that was not maximised last time (without a window manager
  // a maximised one would stay so).
  {
    vIniFile first(profilePath.c_str());
    first.setInt("PosSection", "MainStyle", int32_t(0x00CF0000));
    first.save();
  }
  CMainFrame* frame = openFrame();
  frame->SetSize(40, 30, 700, 500);
  EXPECT_TRUE(wxtest::waitUntil([&] { return frame->GetSize() == wxSize(700, 500); }));
  frame->settings().startOptions[soStartModule] = 2;
  closeFrame(frame);
  {
    vIniFile saved(profilePath.c_str());
    EXPECT_EQ(2, saved.getInt("ModuleSection", "CurrentModule", 0));
    EXPECT_EQ(int32_t(0x00CF0000), saved.getInt("PosSection", "MainStyle", 0));
  }
  frame = openFrame();
  EXPECT_TRUE(wxtest::waitUntil([&] { return frame->GetSize() == wxSize(700, 500); }));
  EXPECT_FALSE(frame->IsMaximized());
  EXPECT_EQ(2, frame->settings().startOptions[soStartModule]);
  closeFrame(frame);
}

TEST_F(Workstation, TheProgressStripFillsAtOnce) {
  CMainFrame* frame = openFrame();
  auto* bar = static_cast<CMainStatusBar*>(frame->GetStatusBar());
  bar->showProgress(40, 100);
  EXPECT_EQ("Идет процесс ...", bar->GetStatusText(0).utf8_string());
  EXPECT_EQ(bar->progressRect().width * 40 / 100, bar->model().filledWidth(bar->progressRect().width));
  bar->endProgress();
  EXPECT_EQ("Работайте ( Помощь - F1 )", bar->GetStatusText(0).utf8_string());
  closeFrame(frame);
}

} // namespace
