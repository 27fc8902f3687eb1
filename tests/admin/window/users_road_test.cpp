// The users' road in the workstation as a user walks it, on the program's
// frame over the data sources scripts/run.sh sets up (the sample base in
// process and the document server on loopback, their passwords saved in
// servers.ini): "Сервис / Пользователи" by the keyboard, a source's users
// dialog, a user added with a Cyrillic login and OK; then the next login of
// that user passes, in process and at the server. And the "Пользователи"
// button of "Информационные компоненты".
#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "admin/vwxuserparams.h"
#include "admin/vwxusersdlg.h"
#include "admin/vwxusersmenu.h"
#include "connect/docserver_fixture.h"
#include "connect/vcentralusers.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vsavedpassword.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vworkfolder.h"
#include "shell/vwxcommands.h"
#include "shell/vwxinfocomp.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"
#include "storage/vsmodulebase.h"

namespace {

using namespace docserver_test;
namespace fs = std::filesystem;

template <class T>
T* shown() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<T*>(w); d && d->IsShown()) return d;
  return nullptr;
}

void key(int code, int modifiers = wxMOD_NONE) {
  wxUIActionSimulator sim;
  sim.Char(code, modifiers);
  wxtest::waitUntil([] { return false; }, 80);
}

bool xdotool(const std::string& args) {
  return std::system(("xdotool " + args).c_str()) == 0;
}

void clickButton(wxWindow* button) {
  wxUIActionSimulator sim;
  sim.MouseMove(button->GetScreenRect().GetPosition() + button->GetSize() / 2);
  wxtest::waitUntil([] { return false; }, 80);
  sim.MouseClick();
  wxtest::waitUntil([] { return false; }, 80);
}

class Script {
 public:
  void add(std::function<bool()> ready, std::function<void()> act) {
    steps.push_back({std::move(ready), std::move(act)});
  }
  void start() {
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (busy || next >= steps.size() || !steps[next].first()) return;
      busy = true;
      steps[next++].second();
      busy = false;
    });
    timer.Start(100);
  }
  bool done() const { return next >= steps.size(); }
  size_t at() const { return next; }

 private:
  std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps;
  size_t next = 0;
  bool busy = false;
  wxTimer timer;
};

class UsersRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(wxtest::start());
    static bool installed = [] {
      CMainFrame::addInstaller(vInstallUsers);
      return true;
    }();
    (void)installed;
  }
  void SetUp() override {
    ASSERT_FALSE(sampleBase().empty()) << "the sample base tool failed";
    scratch = std::make_unique<nettest::TempDir>();
    const std::string root = scratch->file("");
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    vCreateFolder((root + "/run").c_str());
    ResetUserWorkFolder();
    GetUserWorkFolder();
    local = root + "/local";
    remote = root + "/remote";
    ASSERT_TRUE(copyBase(local));
    ASSERT_TRUE(copyBase(remote));
    ASSERT_TRUE(writeUsers(remote + "/users.sam"));
    ASSERT_TRUE(server.start(remote)) << nettest::readFile(remote + "/docserver.out");
    // servers.ini as the run script writes it.
    vSetPasswordKeyPath((root + "/config/vlaw/password.key").c_str());
    const std::string work = GetUserWorkFolder().c_str();
    const std::string command = "echo '" + std::string(kPassword) +
                                "' | " VLAW_BUILD_DIR "/tools/vlawsources '" + work + "' '" +
                                local + "/base.dts' 127.0.0.1 " + std::to_string(server.port()) +
                                " " + kLogin + " > /dev/null";
    ASSERT_EQ(0, std::system(command.c_str()));
    SetSplashFlag(false);
    profile = std::make_unique<vIniFile>((root + "/vlaw.ini").c_str());
    frame = new CMainFrame(*profile, "");
    frame->Show();
    vMessageBoxSeams().show = [this](const char* text, uint32_t) {
      boxes.push_back(vFromCp1251(text));
      return int32_t(vIdNo);
    };
    vShellHooks().loginDialog = [](vDataSource&) { return false; };
    vShellHooks().connectionDialog = [](vDataSource&) { return false; };
    // The local base's users beside it: the same as the server's.
    vCreateFolder((root + "/engine").c_str());
    dbsSetEnginePath((root + "/engine").c_str());
    ASSERT_TRUE(writeUsers(centralUsersFilePath().c_str()));
    frame->ConnectAllServers();
    ASSERT_TRUE(wxtest::waitUntil(
        [&] {
          vDataSourceList* s = vDataSources();
          if (!s || s->getCount() < 2) return false;
          for (int32_t i = 0; i < s->getCount(); ++i)
            if (s->source(i)->getCount() == 0 || s->source(i)->getStateWord() == 0) return false;
          return true;
        },
        30000));
    ASSERT_TRUE(wxtest::waitUntil([&] { return frame->IsShownOnScreen() && frame->IsActive(); }));
  }
  void TearDown() override {
    if (CMainFrame* f = CMainFrame::instance()) {
      f->Close(true);
      wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; });
    }
    profile.reset();
    vMessageBoxSeams().show = nullptr;
    vShellHooks() = vShellHookTable();
    vSetPasswordKeyPath("");
    ResetUserWorkFolder();
  }

  // "Сервис" opened by its mnemonic, "Пользователи" entered, then the
  // submenu's item of the source: its position among the items.
  void openUsersOf(int item) {
    frame->Raise();
    xdotool("key alt+Cyrillic_es");
    wxtest::waitUntil([] { return false; }, 400);
    // From "Настройки..." down to "Пользователи", then into it.
    for (int i = 0; i < 3; ++i) key(WXK_DOWN);
    key(WXK_RIGHT);
    wxtest::waitUntil([] { return false; }, 300);
    for (int i = 0; i < item; ++i) key(WXK_DOWN);
    key(WXK_RETURN);
  }

  // The users dialog's walk: wait for the list, Insert, a Cyrillic login,
  // a password twice, Enter; then OK.
  void addUserWalk(Script& s, const std::string& login, const char* password, std::string& title,
                   int& rowsBefore) {
    s.add([] { return shown<CServerUsersDlg>() && shown<CServerUsersDlg>()->list()->GetItemCount() > 0; },
          [&] {
            CServerUsersDlg* d = shown<CServerUsersDlg>();
            title = d->GetTitle().utf8_string();
            rowsBefore = d->list()->GetItemCount();
            d->list()->SetFocus();
            key(WXK_INSERT);
          });
    s.add([] { return shown<CUserParamsDlg>() && shown<CUserParamsDlg>()->loginBox()->HasFocus(); },
          [login] { xdotool("type --delay 40 '" + login + "'"); });
    s.add(
        [login] {
          return shown<CUserParamsDlg>()->loginBox()->GetValue() == wxString::FromUTF8(login);
        },
        [password] {
          shown<CUserParamsDlg>()->passwordBox()->SetFocus();
          xdotool(std::string("type --delay 40 '") + password + "'");
          key(WXK_TAB);
          xdotool(std::string("type --delay 40 '") + password + "'");
        });
    s.add(
        [password] {
          auto* c = dynamic_cast<wxTextCtrl*>(
              shown<CUserParamsDlg>()->FindWindow(CUserParamsDlg::idConfirm));
          return c && c->GetValue() == password;
        },
        [] { key(WXK_RETURN); });
    s.add([&] { return !shown<CUserParamsDlg>(); },
          [] { clickButton(shown<CServerUsersDlg>()->okButton()); });
  }

  std::unique_ptr<nettest::TempDir> scratch;
  std::string local, remote;
  DocServerProcess server;
  std::unique_ptr<vIniFile> profile;
  CMainFrame* frame = nullptr;
  std::vector<std::string> boxes;
};

} // namespace

// "Сервис / Пользователи": both sources offered; the local base's users and
// the server's, each with a new user whose next login passes.
TEST_F(UsersRoad, ServiceMenuUsersOnBothRoads) {
  std::string title;
  int before = 0;
  {
    Script walk;
    addUserWalk(walk, "гость", "gost-pw1", title, before);
    walk.start();
    openUsersOf(0);
    ASSERT_TRUE(wxtest::waitUntil([&] { return walk.done() && !shown<CServerUsersDlg>(); }, 40000))
        << "step " << walk.at();
  }
  EXPECT_EQ("Пользователи", title);
  EXPECT_EQ(2, before);
  uint32_t super = 1;
  vStatus status;
  EXPECT_NE(nullptr, loadCentralUsers(vToCp1251("гость").c_str(), "gost-pw1", super, status))
      << "the next login reads the new central file";
  {
    Script walk;
    addUserWalk(walk, "филиал", "fil-pw1", title, before);
    walk.start();
    openUsersOf(1);
    ASSERT_TRUE(wxtest::waitUntil([&] { return walk.done() && !shown<CServerUsersDlg>(); }, 40000))
        << "step " << walk.at();
  }
  EXPECT_EQ("Пользователи сервера : \"127.0.0.1 : " + std::to_string(server.port()) + "\"", title);
  const std::string out = scratch->file("vlawreq.out");
  const std::string cmd = "VLAW_PASSWORD='fil-pw1' " VLAW_BUILD_DIR "/tools/vlawreq 127.0.0.1 " +
                          std::to_string(server.port()) + " " + vToCp1251("филиал") + " login > " +
                          out + " 2>&1";
  EXPECT_EQ(0, std::system(cmd.c_str())) << nettest::readFile(out);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// "Настройка модулей...": the server's item selected, its "Пользователи"
// button opens the server's users; Escape closes both.
TEST_F(UsersRoad, TheInformationComponentsButton) {
  std::string title;
  Script walk;
  walk.add([] { return shown<CInfoCompDlg>() && shown<CInfoCompDlg>()->IsShownOnScreen(); },
           [] {
             CInfoCompDlg* d = shown<CInfoCompDlg>();
             vDataSourceList* s = vDataSources();
             for (int32_t i = 0; i < s->getCount(); ++i)
               if (s->source(i)->getType() == dsRemoteServer) d->selectSource(s->source(i));
             wxWindow* users = d->FindWindow("users");
             ASSERT_TRUE(users && users->IsShown() && users->IsEnabled());
             clickButton(users);
           });
  walk.add([] { return shown<CServerUsersDlg>() && shown<CServerUsersDlg>()->list()->GetItemCount() > 0; },
           [&] {
             title = shown<CServerUsersDlg>()->GetTitle().utf8_string();
             key(WXK_ESCAPE);
           });
  walk.add([] { return !shown<CServerUsersDlg>(); }, [] { key(WXK_ESCAPE); });
  walk.start();
  wxCommandEvent open(wxEVT_MENU, vWindowIdOfCommand(cmModuleSettings));
  frame->GetEventHandler()->ProcessEvent(open);
  ASSERT_TRUE(wxtest::waitUntil([&] { return walk.done() && !shown<CInfoCompDlg>(); }, 30000))
      << "step " << walk.at();
  EXPECT_EQ("Пользователи сервера : \"127.0.0.1 : " + std::to_string(server.port()) + "\"", title);
}
