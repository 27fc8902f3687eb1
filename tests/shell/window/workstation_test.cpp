// The workstation's windows under a virtual display: the splash ends on a
// key, a second start hands its link over and ends, the frame keeps its
// placement and start module across a restart.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/evtloop.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpwnd.h>
#include <wx/html/htmlwin.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/dcclient.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vcentralusers.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodulelist.h"
#include "connect/vsavedpassword.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vwindowkinds.h"
#include "shell/vwxcommands.h"
#include "shell/vwxhelp.h"
#include "shell/vworkfolder.h"
#include "shell/vwxapp.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxbaseview.h"
#include "shell/vwxhotkeys.h"
#include "shell/vwxsplash.h"
#include "shell/vwxstatusbar.h"
#include "storage/storage_test_util.h"
#include "storage/vsmodulebase.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vview.h"
#include "view/vwxviewcanvas.h"
#include "wxapp_once.h"
#include "common/wxlayout.h"
#include "wxwait.h"

namespace {

using storage_test::ScratchDir;

class Workstation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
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
    wxtest::showActive(frame);
    return frame;
  }
  void closeFrame(CMainFrame* frame) {
    frame->Close(true);
    EXPECT_TRUE(wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; }));
    profile.reset();
  }

  ScratchDir scratch;
  std::string profilePath;
  std::unique_ptr<vIniFile> profile;
};

TEST_F(Workstation, AClickEndsTheSplash) {
  SetSplashFlag(true);
  CMainFrame* frame = openFrame();
  ASSERT_NE(nullptr, CSplashWnd::current()) << "the frame shows the splash";
  ASSERT_TRUE(wxtest::waitUntil([] { return CSplashWnd::current()->IsShownOnScreen(); }));
  wxUIActionSimulator sim;
  wxRect splash = CSplashWnd::current()->GetScreenRect();
  wxPoint middle(splash.GetLeft() + splash.GetWidth() / 2,
                 splash.GetTop() + splash.GetHeight() / 2);
  sim.MouseMove(middle);
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxGetMousePosition() == middle; }));
  sim.MouseClick();
  EXPECT_TRUE(wxtest::waitUntil([] { return CSplashWnd::current() == nullptr; }));
  SetSplashFlag(false);
  // The status line greets the user.
  EXPECT_EQ("Работайте ( Помощь - F1 )", frame->GetStatusBar()->GetStatusText(0).utf8_string());
  closeFrame(frame);
}

// The two data sources of the program: a sample base opened in process and
// the document server on loopback over another copy of it, with the
// server's password saved in servers.ini. Both module lists arrive without
// a question to the user, and then the main window is up: the splash goes.
TEST_F(Workstation, BothSourcesModulesArriveAndTheSplashGoesWhenTheWindowIsUp) {
  using namespace docserver_test;
  ASSERT_FALSE(sampleBase().empty()) << "the sample base tool failed";
  std::string local = scratch / "local", remote = scratch / "remote";
  ASSERT_TRUE(copyBase(local));
  ASSERT_TRUE(copyBase(remote));
  ASSERT_TRUE(writeUsers(remote + "/users.sam"));
  DocServerProcess server;
  ASSERT_TRUE(server.start(remote)) << nettest::readFile(remote + "/docserver.out");
  // The list as the run script writes it: the password on standard input,
  // kept encrypted with the workstation's key.
  vSetPasswordKeyPath(scratch / "config/vlaw/password.key");
  std::string work = GetUserWorkFolder().c_str();
  std::string command = "echo '" + std::string(kPassword) +
                        "' | " VLAW_BUILD_DIR "/tools/vlawsources '" + work + "' '" + local +
                        "/base.dts' 127.0.0.1 " + std::to_string(server.port()) + " " + kLogin;
  ASSERT_EQ(0, std::system(command.c_str()));
  std::string list = nettest::readFile(work + "servers.ini");
  EXPECT_EQ(std::string::npos, list.find(kPassword));
  struct stat st {};
  ASSERT_EQ(0, ::stat((work + "servers.ini").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  SetSplashFlag(true);
  CMainFrame* frame = openFrame();
  std::vector<std::string> boxes;
  frame->messageBoxes()->show = [&](const char* text, uint32_t) {
    boxes.emplace_back(text);
    return vIdNo;
  };
  // No login dialog: the saved passwords are used.
  frame->shell().loginDialog = [&](vDataSource&) {
    boxes.emplace_back("local login asked");
    return false;
  };
  frame->shell().connectionDialog = [&](vDataSource&) {
    boxes.emplace_back("server login asked");
    return false;
  };
  // The local base's users: the same as the server's, in an engine folder
  // of the test's own.
  std::string engine = scratch / "engine";
  vCreateFolder(engine.c_str());
  dbsSetEnginePath(engine.c_str());
  ASSERT_TRUE(writeUsers(centralUsersFilePath().c_str()));
  frame->ConnectAllServers();
  vDataSourceList* sources = vDataSources();
  ASSERT_NE(nullptr, sources);
  ASSERT_EQ(2, sources->getCount());
  // Both ask the program through the frame's port, which carries the work
  // folder (their caches) and the profile (their modules' view settings).
  for (int32_t i = 0; i < sources->getCount(); ++i)
    EXPECT_EQ(&sources->source(i)->shell(), &frame->shell()) << i;
  EXPECT_STREQ(frame->shell().userWorkFolder().c_str(), GetUserWorkFolder().c_str());
  EXPECT_NE(nullptr, frame->shell().profile);
  auto modulesOf = [&](int type) {
    for (int32_t i = 0; i < sources->getCount(); ++i)
      if (sources->source(i)->getType() == type) return sources->source(i)->getCount();
    return -1;
  };
  EXPECT_TRUE(wxtest::waitUntil(
      [&] { return modulesOf(dsLocalBase) == 2 && modulesOf(dsRemoteServer) == 2; }, 30000))
      << "local " << modulesOf(dsLocalBase) << ", server " << modulesOf(dsRemoteServer);
  EXPECT_TRUE(wxtest::waitUntil([&] { return !frame->firstModuleListPending(); }));
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes.front());
  EXPECT_TRUE(wxtest::waitUntil([&] { return frame->isUp(); }));
  EXPECT_EQ(CSplashWnd::current(), nullptr);
  SetSplashFlag(false);
  closeFrame(frame);
  vSetPasswordKeyPath("");
}

// The splash holds the keyboard while the frame starts; its first key ends
// it.
TEST_F(Workstation, AKeyEndsTheSplash) {
  SetSplashFlag(true);
  CMainFrame* frame = openFrame();
  ASSERT_NE(nullptr, CSplashWnd::current());
  ASSERT_TRUE(wxtest::waitUntil([] { return CSplashWnd::current()->IsShownOnScreen(); }));
  EXPECT_TRUE(wxtest::waitUntil([] { return wxWindow::FindFocus() == CSplashWnd::current(); }));
  wxUIActionSimulator sim;
  sim.Char(WXK_SPACE);
  EXPECT_TRUE(wxtest::waitUntil([] { return CSplashWnd::current() == nullptr; }));
  SetSplashFlag(false);
  closeFrame(frame);
}

// A box of the program never opens under the splash, which stays on top of
// the program's windows: the splash goes first, and the box is the window
// the user answers (here by Enter).
TEST_F(Workstation, ABoxEndsTheSplashBeforeItShows) {
  SetSplashFlag(true);
  CMainFrame* frame = openFrame();
  ASSERT_NE(nullptr, CSplashWnd::current());
  ASSERT_TRUE(wxtest::waitUntil([] { return CSplashWnd::current()->IsShownOnScreen(); }));
  int probes = 0;
  bool splashWhileBoxShows = true;
  bool answered = false;
  // Inside the box's own loop: the splash is gone, and Enter answers it
  // (again each second, until the box has the keyboard).
  wxTimer probe;
  probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (probes++ == 0) splashWhileBoxShows = CSplashWnd::current() != nullptr;
    wxUIActionSimulator().Char(WXK_RETURN);
  });
  frame->CallAfter([&] {
    probe.Start(1000);
    AfxMessageBoxEx(vToCp1251("Модуль не отвечает.").c_str(), vMbOk | vMbIconExclamation);
    answered = true;
    probe.Stop();
  });
  EXPECT_TRUE(wxtest::waitUntil([&] { return answered; }, 30000));
  EXPECT_GT(probes, 0);
  EXPECT_FALSE(splashWhileBoxShows);
  EXPECT_EQ(CSplashWnd::current(), nullptr);
  SetSplashFlag(false);
  closeFrame(frame);
}

// F1 on the frame shows the frame's page of the program's help book; a
// command's request shows the commands' page; an unknown dialog nothing.
TEST_F(Workstation, F1OpensTheFramesHelpTopic) {
  CMainFrame* frame = openFrame();
  frame->setHelp(std::make_unique<CHelp>(VLAW_BUILD_DIR "/apps/vlaw.hhp"));
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen() && frame->IsActive(); }));
  frame->children()->SetFocus();
  wxUIActionSimulator sim;
  sim.Char(WXK_F1);
  auto opened = [&]() -> wxString {
    wxHtmlHelpController* help = frame->help() ? frame->help()->controller() : nullptr;
    if (!help || !help->GetHelpWindow() || !help->GetHelpWindow()->GetHtmlWindow()) return "";
    return help->GetHelpWindow()->GetHtmlWindow()->GetOpenedPage();
  };
  EXPECT_TRUE(wxtest::waitUntil([&] { return opened().EndsWith("main.htm"); })) << opened();
  // The page as drawn (not its source), its Russian text read right.
  wxString shown = frame->help()->controller()->GetHelpWindow()->GetHtmlWindow()->ToText();
  EXPECT_TRUE(shown.Strip(wxString::both)
                  .StartsWith(wxString::FromUTF8("Главное окно\nГлавное окно программы.")))
      << shown.utf8_string();

  EXPECT_TRUE(frame->showHelp(0x10000 + 32771));
  EXPECT_TRUE(wxtest::waitUntil([&] { return opened().EndsWith("commands.htm"); })) << opened();
  EXPECT_TRUE(frame->showHelp(0x20000 + 968));
  EXPECT_TRUE(wxtest::waitUntil([&] { return opened().EndsWith("users.htm"); })) << opened();
  EXPECT_FALSE(frame->showHelp(0x20000 + 106));
  EXPECT_TRUE(opened().EndsWith("users.htm"));
  // "Что это?" from the Help menu opens the page F1 opens.
  wxMenuItem* whatsThis = frame->GetMenuBar()->FindItem(vWindowIdOfCommand(cmWhatsThis));
  ASSERT_NE(nullptr, whatsThis);
  EXPECT_EQ("Что это?", whatsThis->GetItemLabelText().utf8_string());
  wxCommandEvent menu(wxEVT_MENU, vWindowIdOfCommand(cmWhatsThis));
  frame->GetEventHandler()->ProcessEvent(menu);
  EXPECT_TRUE(wxtest::waitUntil([&] { return opened().EndsWith("main.htm"); })) << opened();
  // The toolkit's help window speaks Russian: its tabs.
  std::vector<std::string> tabs;
  std::function<void(wxWindow*)> collect = [&](wxWindow* w) {
    if (auto* book = dynamic_cast<wxNotebook*>(w))
      for (size_t i = 0; i < book->GetPageCount(); ++i)
        tabs.push_back(book->GetPageText(i).utf8_string());
    for (wxWindow* c : w->GetChildren()) collect(c);
  };
  collect(frame->help()->controller()->GetHelpWindow());
  EXPECT_NE(std::find(tabs.begin(), tabs.end(), "Содержание"), tabs.end())
      << ::testing::PrintToString(tabs);
  EXPECT_EQ(std::find(tabs.begin(), tabs.end(), "Contents"), tabs.end());
  if (wxFrame* window = frame->help()->controller()->GetFrame()) window->Close(true);
  closeFrame(frame);
}

// Every command of the table runs something once the frame is up, or names
// the library that will give it its handler (and stays disabled till then).
TEST_F(Workstation, EveryCommandHasAHandlerOrNamesWhoGivesIt) {
  CMainFrame* frame = openFrame();
  const vCommandTable& table = frame->commands().table();
  const vCommandState state = frame->commands().state();
  for (const vCommandRow& row : table.rows()) {
    if (!row.registeredLater) {
      EXPECT_TRUE(row.handler) << row.id << " " << row.text;
      continue;
    }
    EXPECT_FALSE(row.laterReason.empty()) << row.id;
    if (!row.handler && row.rule != erNoChange) {
      EXPECT_FALSE(table.update(row.id, state).enable) << row.id << ": disabled until registered";
    }
  }
  closeFrame(frame);
}

// The program started as a user starts it, in folders of the scratch folder
// (its own temporary folder, home, settings and instance folder).
struct StartedProgram {
  pid_t pid = -1;
  std::string tempFolder; // "<TMPDIR>vlaw-<uid>-<pid as %08X>"
  std::string output;     // its standard output and error
};

StartedProgram startProgram(const ScratchDir& scratch) {
  const std::string tmp = scratch / "tmp";
  for (const char* folder : {"tmp", "home", "own-config", "own-run", "state", "data", "cache"})
    vCreateFolder((scratch / folder).c_str());
  ::chmod((scratch / "own-run").c_str(), 0700);
  const std::vector<std::string> mine = {"TMPDIR=" + tmp,
                                         "HOME=" + scratch / "home",
                                         "XDG_CONFIG_HOME=" + scratch / "own-config",
                                         "XDG_RUNTIME_DIR=" + scratch / "own-run",
                                         "XDG_STATE_HOME=" + scratch / "state",
                                         "XDG_DATA_HOME=" + scratch / "data",
                                         "XDG_CACHE_HOME=" + scratch / "cache",
                                         "ASAN_OPTIONS=detect_leaks=0"};
  std::vector<std::string> env = mine;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(mine.begin(), mine.end(),
                     [&](const std::string& m) { return m.rfind(name, 0) == 0; }))
      env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = VLAW_BUILD_DIR "/apps/vlaw";
  char* argv[] = {program.data(), nullptr};
  // Its output to a file of the scratch folder, its signals as a shell's
  // child has them (none blocked or ignored).
  StartedProgram started;
  started.output = scratch / "output.txt";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, started.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (::posix_spawn(&started.pid, program.c_str(), &files, &attributes, argv, envp.data()) != 0)
    started.pid = -1;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  char name[64];
  std::snprintf(name, sizeof name, "vlaw-%u-%08X", unsigned(::geteuid()), unsigned(started.pid));
  started.tempFolder = tmp + "/" + name;
  return started;
}

// The names of the process's windows the window manager shows, as xdotool
// (outside the program) finds them.
std::string shownWindows(pid_t pid) {
  const std::string command = "xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                              " --name . getwindowname %@ 2>/dev/null";
  std::string names;
  if (FILE* out = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out)) names += buffer;
    ::pclose(out);
  }
  return names;
}

// Waits up to `seconds` for the process to end; its wait status, or -1.
int waitEnd(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

TEST_F(Workstation, ASignalEndsTheProgramAndItsTemporaryFolderGoes) {
  // The signal as soon as a window shows, and while the first start's tips
  // stand modal over the frame (a dialog's loop of its own).
  struct Case {
    const char* when;
    const char* window; // the window awaited before the signal; null: any
  };
  const Case cases[] = {{"a window up", nullptr}, {"the tips in front", "Знакомство с системой"}};
  for (const Case& c : cases) {
    ScratchDir own;
    const StartedProgram vlaw = startProgram(own);
    ASSERT_GT(vlaw.pid, 0) << c.when;
    // Up: the window shown, the temporary folder made.
    std::string shown;
    EXPECT_TRUE(wxtest::waitUntil(
        [&] {
          shown = shownWindows(vlaw.pid);
          return c.window ? shown.find(c.window) != std::string::npos : !shown.empty();
        },
        60000))
        << c.when << ": " << shown;
    EXPECT_TRUE(vFileExists(vlaw.tempFolder.c_str())) << c.when << ": " << vlaw.tempFolder;
    ASSERT_EQ(0, ::kill(vlaw.pid, SIGTERM)) << c.when;
    const int status = waitEnd(vlaw.pid, 30);
    if (status == -1) {
      ::kill(vlaw.pid, SIGKILL);
      ::waitpid(vlaw.pid, nullptr, 0);
    }
    // It ended by the signal, as a program killed does, its folder gone
    // first, and no window was taken down meanwhile (nothing of the toolkit
    // printed).
    const std::string output = storage_test::readFile(vlaw.output);
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << c.when << ": status " << status << ", windows:\n"
        << shown << "output:\n"
        << output;
    EXPECT_FALSE(vFileExists(vlaw.tempFolder.c_str())) << c.when << ": " << vlaw.tempFolder;
    EXPECT_EQ(std::string::npos, output.find("CRITICAL")) << c.when << ":\n" << output;
  }
}

TEST_F(Workstation, ASecondStartHandsItsLinkOverAndEnds) {
  CMainFrame* frame = openFrame();
  std::vector<vOpenRequest> opened;
  frame->kinds().registerKind(wkText, "text", [&](const vOpenRequest& r) {
    opened.push_back(r);
    return true;
  });
  // The first instance answers for any module in this test.
  std::string command =
      "XDG_RUNTIME_DIR=" + scratch / "run" + " " VLAW_BUILD_DIR "/apps/vlaw vQ://12/3456";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // Module 12 is not connected: the absent-module message, nothing opened.
  std::vector<std::string> boxes;
  frame->messageBoxes()->show = [&](const char* text, uint32_t) {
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
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen() && frame->IsMaximized(); }));
  bar->showProgress(40, 100);
  EXPECT_EQ("Идет процесс ...", bar->GetStatusText(0).utf8_string());
  wxRect strip = bar->progressRect();
  const int filled = strip.width * 40 / 100;
  EXPECT_EQ(filled, bar->model().filledWidth(strip.width));

  // The screen as the X server holds it, read by ImageMagick: the strip's
  // left 40 % in the highlight colour, the rest in the button face colour.
  const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  ASSERT_NE(highlight, face);
  std::string shot = scratch / "screen.png";
  std::vector<std::string> seen;
  auto matches = [&] {
    seen.clear();
    // Where the strip is now (the window manager may still move or size
    // the frame).
    wxRect now = bar->progressRect();
    const int part = now.width * 40 / 100;
    wxPoint origin = bar->GetScreenPosition() + now.GetTopLeft();
    const int y = origin.y + now.height / 2;
    const std::pair<int, wxColour> samples[] = {{origin.x + 1, highlight},
                                                {origin.x + part - 2, highlight},
                                                {origin.x + part + 2, face},
                                                {origin.x + now.width - 2, face}};
    if (std::system(("import -window root '" + shot + "'").c_str()) != 0) return false;
    bool all = true;
    for (const auto& [x, colour] : samples) {
      std::string command = "convert '" + shot + "' -format '%[hex:p{" + std::to_string(x) + "," +
                            std::to_string(y) + "}]' info:";
      std::string hex;
      if (FILE* p = popen(command.c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, p)) hex = line;
        pclose(p);
      }
      seen.push_back(hex);
      all = all && hex.substr(0, 6) == colour.GetAsString(wxC2S_HTML_SYNTAX).Mid(1).utf8_string();
    }
    return all;
  };
  EXPECT_TRUE(wxtest::waitUntil(matches, 20000))
      << seen[0] << " " << seen[1] << " | " << seen[2] << " " << seen[3];
  bar->endProgress();
  EXPECT_EQ("Работайте ( Помощь - F1 )", bar->GetStatusText(0).utf8_string());
  closeFrame(frame);
}

// A text of the sample base fetched in process (request 11) opens in a base
// view page, lays out with the screen's fonts and goes to its last heading.
TEST_F(Workstation, AModuleTextOpensInABaseView) {
  using namespace docserver_test;
  ASSERT_FALSE(sampleBase().empty()) << "the sample base tool failed";
  std::string local = scratch / "local";
  ASSERT_TRUE(copyBase(local));
  vSetPasswordKeyPath(scratch / "config/vlaw/password.key");
  std::string work = GetUserWorkFolder().c_str();
  // The second source is a server nobody answers at (port 1).
  std::string command = "echo '" + std::string(kPassword) +
                        "' | " VLAW_BUILD_DIR "/tools/vlawsources '" + work + "' '" + local +
                        "/base.dts' 127.0.0.1 1 " + kLogin;
  ASSERT_EQ(0, std::system(command.c_str()));
  CMainFrame* frame = openFrame();
  frame->messageBoxes()->show = [](const char*, uint32_t) { return vIdNo; };
  frame->shell().connectionDialog = [](vDataSource&) { return false; };
  std::string engine = scratch / "engine";
  vCreateFolder(engine.c_str());
  dbsSetEnginePath(engine.c_str());
  ASSERT_TRUE(writeUsers(centralUsersFilePath().c_str()));
  frame->ConnectAllServers();
  ASSERT_TRUE(wxtest::waitUntil([] { return vActiveModules().getCurrent() != nullptr; }, 30000));
  wxAuiNotebook* book = frame->children();
  const size_t pages = book->GetPageCount();
  ASSERT_TRUE(vOpenModuleText(*frame, 1003));
  ASSERT_TRUE(wxtest::waitUntil([&] { return book->GetPageCount() > pages; }, 30000));
  auto* canvas = dynamic_cast<vWxViewCanvas*>(book->GetPage(book->GetPageCount() - 1));
  ASSERT_NE(canvas, nullptr);
  vView* view = canvas->getView();
  ASSERT_GT(view->paragraphCount(), 4);
  ASSERT_TRUE(wxtest::waitUntil([&] { return canvas->IsShownOnScreen(); }));
  int32_t y = 0;
  for (int32_t i = 0; i < view->paragraphCount(); ++i) {
    EXPECT_EQ(view->paragraphAt(i)->getTop(), y);
    y += view->paragraphAt(i)->getHeight();
  }
  EXPECT_EQ(view->documentSize().height, y);
  EXPECT_GT(y, canvas->GetClientSize().y / 4) << "laid out with real fonts";
  vParagraph* heading = nullptr;
  for (int32_t i = view->paragraphCount() - 1; i >= 0 && !heading; --i)
    if (view->paragraphAt(i)->isHeadingStyle()) heading = view->paragraphAt(i);
  ASSERT_NE(heading, nullptr);
  vAnchor* name = heading->nextAnchor(nullptr);
  ASSERT_NE(name, nullptr);
  view->goToAnchor(name->getName().c_str());
  view->updateScrollBars();
  EXPECT_EQ(view->getScrollY(), std::min(heading->getTop(), view->maxScrollY()));
  closeFrame(frame);
  vSetPasswordKeyPath("");
}

// Module hot keys are accelerators of the frame: a key the data-source list
// registers reaches its command in the Latin layout and, in the Russian
// one, by the Russian letter on the same key; a key taken already or of no
// known key is refused.
TEST_F(Workstation, ModuleHotKeysWorkInTheLatinAndRussianLayouts) {
  CMainFrame* frame = openFrame();
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen() && frame->IsActive(); }));
  CFrameHotKeys* keys = frame->moduleHotKeys();
  ASSERT_NE(nullptr, keys);
  ASSERT_TRUE(frame->shell().setHotKey(true, 7, vModControl | vModShift, 'L'));
  ASSERT_TRUE(frame->shell().setHotKey(true, 8, vModControl | vModShift, 'K'));
  EXPECT_FALSE(frame->shell().setHotKey(true, 9, vModControl | vModShift, 'L')) << "taken";
  EXPECT_FALSE(frame->shell().setHotKey(true, 10, vModControl, 0xFF)) << "no such key";

  wxUIActionSimulator sim;
  sim.Char('l', wxMOD_CONTROL | wxMOD_SHIFT);
  EXPECT_TRUE(wxtest::waitUntil([&] { return keys->lastId() == 7; })) << keys->lastId();
  // No data source has the key's module: nothing is switched.
  EXPECT_EQ(vHotKeyResult::notHandled, keys->lastResult());

  // The Russian layout: the key of K gives the letter Л.
  ASSERT_TRUE(wxtest::setLayout("ru"));
  const int typed = std::system("xdotool key ctrl+shift+Cyrillic_el");
  EXPECT_TRUE(wxtest::waitUntil([&] { return keys->lastId() == 8; })) << keys->lastId();
  wxtest::setLayout("us");
  EXPECT_EQ(0, typed);

  EXPECT_TRUE(frame->shell().setHotKey(false, 7, 0, 0));
  EXPECT_TRUE(frame->shell().setHotKey(false, 8, 0, 0));
  closeFrame(frame);
}

// The status bar keeps nothing of a window no longer current: the pane that
// showed a document's state ("ДЕЙСТВУЕТ") empties when the user clicks
// another window's tab or the window closes, and a request's progress whose
// end never came goes once no request is under way.
TEST_F(Workstation, TheStatusBarKeepsNothingOfAnotherWindow) {
  CMainFrame* frame = openFrame();
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen(); }));
  CMainStatusBar* bar = frame->statusBar();
  auto* first = new wxPanel(frame->children());
  auto* second = new wxPanel(frame->children());
  frame->addChild(first, "first");
  frame->addChild(second, "second");
  const wxString state = wxString::FromUTF8("ДЕЙСТВУЕТ");
  wxtest::waitUntil([] { return false; }, 200);
  bar->SetStatusText(state, 1);

  // A click on the first window's tab.
  wxAuiTabCtrl* tabs = nullptr;
  int index = -1;
  ASSERT_TRUE(frame->children()->FindTab(first, &tabs, &index));
  const wxRect tab = tabs->GetPage(size_t(index)).rect;
  const wxPoint at =
      tabs->ClientToScreen(wxPoint(tab.GetLeft() + 10, tab.GetTop() + tab.GetHeight() / 2));
  wxUIActionSimulator sim;
  sim.MouseMove(at);
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxGetMousePosition() == at; }));
  sim.MouseClick();
  ASSERT_TRUE(wxtest::waitUntil([&] { return frame->children()->GetCurrentPage() == first; }));
  EXPECT_TRUE(wxtest::waitUntil([&] { return bar->GetStatusText(1) == " "; }))
      << bar->GetStatusText(1);

  // The current window closes; the other one's state is not left either.
  bar->SetStatusText(state, 1);
  wxtest::waitUntil([] { return false; }, 200);
  ASSERT_TRUE(frame->closeChild(first));
  EXPECT_TRUE(wxtest::waitUntil([&] { return bar->GetStatusText(1) == " "; }))
      << bar->GetStatusText(1);

  // A progress started by a request whose end was not reported.
  struct Target : vAnswerTarget {
    void onNotify(uint32_t, const void*) override {}
  } target;
  frame->shell().stepProgress(&target, 0, 1);
  ASSERT_TRUE(bar->model().inProgress());
  EXPECT_TRUE(wxtest::waitUntil([&] { return !bar->model().inProgress(); }));
  EXPECT_EQ(bar->GetStatusText(0), wxString::FromUTF8("Работайте ( Помощь - F1 )"));
  closeFrame(frame);
}

// The status panes are as wide as the texts they are sized by; the message
// pane takes the rest of the maximised frame on the 1280-pixel screen.
TEST_F(Workstation, StatusPanesTakeTheWidthsOfTheirTexts) {
  CMainFrame* frame = openFrame();
  frame->Maximize();
  ASSERT_TRUE(
      wxtest::waitUntil([&] { return frame->IsShownOnScreen() && frame->GetSize().x >= 1200; }));
  CMainStatusBar* bar = frame->statusBar();
  wxClientDC dc(bar);
  dc.SetFont(bar->GetFont());
  const wxString texts[] = {
      "",    wxString(' ', 70), wxString::FromUTF8("Выбрано %lu Объем %lu Кб   "), "CAP", "NUM",
      "SCRL"};
  ASSERT_EQ(6, bar->GetFieldsCount());
  int others = 0;
  for (int i = 1; i < 6; ++i) {
    wxRect r;
    ASSERT_TRUE(bar->GetFieldRect(i, r));
    const int text = dc.GetTextExtent(texts[i]).x;
    EXPECT_GE(r.width, text) << i;
    EXPECT_LE(r.width, text + 16) << i;
    others += r.width;
  }
  wxRect message;
  ASSERT_TRUE(bar->GetFieldRect(0, message));
  EXPECT_GT(message.width, bar->GetClientSize().x - others - 40);
  EXPECT_EQ(1280, wxGetDisplaySize().x);
  closeFrame(frame);
}

} // namespace
