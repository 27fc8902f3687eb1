// The connection windows under a virtual display: a local base added as
// DEMO through its dialog (both modules listed and active), a wrong
// password keeping the dialog with the error, the information components'
// keys (Space, Insert, Delete, Alt+Enter) and its tree that cannot be
// collapsed, a window closed while its answer is on the way, the module
// box's texts, and the login dialog the request road opens.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dataview.h>
#include <wx/dcmemory.h>
#include <wx/timer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <functional>
#include <memory>

#include "connect/docserver_fixture.h"
#include "connect/vcentralusers.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "shell/vappsettings.h"
#include "shell/vmessagebox.h"
#include "shell/vwindowkinds.h"
#include "shell/vworkfolder.h"
#include "shell/vwxapp.h"
#include "shell/vwxconndlgs.h"
#include "shell/vwxbuttons.h"
#include "shell/vwxconnmenu.h"
#include "shell/vwxhotkeys.h"
#include "shell/vwxinfocomp.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxmodulecombo.h"
#include "shell/vwxmoduledlgs.h"
#include "shell/vwxservercontrol.h"
#include "shell/vwxsplash.h"
#include "storage/storage_test_util.h"
#include "storage/vsmodulebase.h"
#include "protocol/vsprotocol.h"
#include "users/vsecuserlist.h"
#include "wxwait.h"
#include "shell/window/wxapp_once.h"

namespace {

using storage_test::ScratchDir;
constexpr const char* kDemoPassword = "demo-pw";

class ConnWindows : public ::testing::Test {
 protected:
  // The binary's one application (the toolkit cannot start twice).
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    using namespace docserver_test;
    ASSERT_FALSE(sampleBase().empty()) << "the sample base tool failed";
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (scratch / "run").c_str(), 1);
    vCreateFolder((scratch / "run").c_str());
    ResetUserWorkFolder();
    GetUserWorkFolder();
    local = scratch / "local";
    ASSERT_TRUE(copyBase(local));
    SetSplashFlag(false);
    profile = std::make_unique<vIniFile>((scratch / "vlaw.ini").c_str());
    messages.clear();
    frame = new CMainFrame(*profile, "", box());
    wxtest::showActive(frame);
    std::string engine = scratch / "engine";
    vCreateFolder(engine.c_str());
    dbsSetEnginePath(engine.c_str());
    ASSERT_TRUE(writeLocalUsers());
  }
  // The local base's users: DEMO, and the tester (a super user).
  static bool writeLocalUsers() {
    vSetPasswordIterations(2000);
    vSecUserList list;
    auto* demo = new vSecUser;
    demo->setFields("DEMO", "Demo", "", 5, 0, "VP", 1);
    demo->setPassword(kDemoPassword);
    demo->setModuleRights(1, true, false, false, false, false);
    demo->setModuleRights(2, true, false, false, false, false);
    list.add(demo);
    auto* t = new vSecUser;
    t->setFields(docserver_test::kLogin, "Test user", "", 5, 1, "VP", 2);
    t->setPassword(docserver_test::kPassword);
    t->setModuleRights(1, true, true, true, true, true);
    t->setModuleRights(2, true, true, true, true, true);
    list.add(t);
    vFileStream f;
    return f.openWrite(centralUsersFilePath().c_str()) && list.put(&f) && f.close();
  }
  void TearDown() override {
    if (frame) {
      frame->Close(true);
      EXPECT_TRUE(wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; }));
    }
    profile.reset();
    ResetUserWorkFolder();
  }

  // The components dialog shown over the frame with the keyboard; null
  // when it did not come up.
  CInfoCompDlg* showComponents() {
    auto* dlg = new CInfoCompDlg(frame);
    dlg->Show();
    if (!wxtest::waitUntil([&] { return dlg->IsShownOnScreen(); })) return nullptr;
    dlg->Raise();
    return wxtest::waitUntil([&] { return dlg->IsActive(); }) ? dlg : nullptr;
  }

  // The sample base added as DEMO through the local base dialog.
  vDataSource* addDemo(const char* password, std::string* hint = nullptr, bool save = false) {
    vDataSource* s = nullptr;
    auto* dlg = new CLocalBaseDlg(vDlgNew, &s, frame);
    dlg->Show();
    static_cast<wxTextCtrl*>(dlg->FindWindowByName("path"))
        ->SetValue(wxString::FromUTF8(local + "/base.dts"));
    static_cast<wxTextCtrl*>(dlg->FindWindowByName("name"))->SetValue("DEMO");
    static_cast<wxComboBox*>(dlg->FindWindowByName("login"))->SetValue("DEMO");
    static_cast<wxTextCtrl*>(dlg->FindWindowByName("password"))->SetValue(password);
    static_cast<wxCheckBox*>(dlg->FindWindowByName("savePassword"))->SetValue(save);
    dlg->OnOk();
    EXPECT_TRUE(wxtest::waitUntil(
        [&] { return dlg->GetReturnCode() == wxID_OK || dlg->FindWindowByName("ok")->IsEnabled(); },
        20000))
        << "waiting " << dlg->waiting() << " shown " << dlg->IsShown() << " hint "
        << dlg->hint().utf8_string() << " code " << dlg->GetReturnCode();
    wxtest::waitUntil([] { return false; }, 100);
    const bool accepted = dlg->GetReturnCode() == wxID_OK;
    if (hint)
      *hint = dlg->hint().utf8_string();
    else if (!accepted) {
      ADD_FAILURE() << "refused: " << dlg->hint().utf8_string();
    }
    if (!accepted) {
      EXPECT_TRUE(dlg->IsShown()) << "a refused login keeps the dialog";
      dlg->OnCancel();
    }
    dlg->Destroy();
    EXPECT_TRUE(wxtest::waitUntil([] { return !wxWindow::FindWindowByName("localBase"); }));
    return accepted ? s : nullptr;
  }

  ScratchDir scratch;
  std::string local;
  std::unique_ptr<vIniFile> profile;
  CMainFrame* frame = nullptr;
  std::vector<std::string> messages;
  int32_t answer = vIdNo;
  // The frame's window box: keeps the texts in UTF-8 and answers answer.
  CMainFrame::MessageBoxShow box() {
    return [this](const char* text, uint32_t) {
      messages.emplace_back(vFromCp1251(text));
      return answer;
    };
  }
};

// Acts on a named window once it is open, looked for by a timer, so that it
// also runs inside the window's own modal loop.
class WhenOpen : public wxTimer {
 public:
  WhenOpen(const char* name, std::function<void(wxWindow*)> act) : name(name), act(std::move(act)) {
    Start(20);
  }
  void Notify() override {
    if (wxWindow* w = wxWindow::FindWindowByName(name)) {
      Stop();
      act(w);
    }
  }

 private:
  wxString name;
  std::function<void(wxWindow*)> act;
};

int countSources(int32_t type) {
  int n = 0;
  for (int32_t i = 0; vDataSources() && i < vDataSources()->getCount(); ++i)
    n += vDataSources()->source(i)->getType() == type;
  return n;
}

TEST_F(ConnWindows, TheMenuOpensTheComponents) {
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(nullptr, bar);
  wxMenuItem* item = bar->FindItem(vIdInfoComponents());
  ASSERT_NE(nullptr, item);
  EXPECT_EQ("Настройка модулей...", item->GetItemLabelText().utf8_string());
  // The command opens the dialog modally once the menu has closed; a timer
  // of its modal loop closes it.
  bool seen = false;
  wxTimer poll;
  poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto* dlg = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("infoComponents"));
    if (seen || !dlg || !dlg->IsModal()) return;
    seen = dlg->GetTitle() == wxString::FromUTF8("Информационные компоненты");
    dlg->EndModal(wxID_OK);
  });
  poll.Start(50);
  wxCommandEvent open(wxEVT_MENU, vIdInfoComponents());
  frame->ProcessWindowEvent(open);
  EXPECT_TRUE(wxtest::waitUntil(
      [&] { return seen && !wxWindow::FindWindowByName("infoComponents"); }, 15000));
  poll.Stop();
}

TEST_F(ConnWindows, DemoBaseAddedAndAWrongPasswordKeepsTheDialog) {
  const int before = countSources(dsLocalBase);
  vDataSource* demo = addDemo(kDemoPassword);
  ASSERT_NE(nullptr, demo);
  EXPECT_EQ(2, demo->getCount()) << "both modules listed";
  demo->activateAll();
  EXPECT_TRUE(demo->allActive());
  EXPECT_EQ(before + 1, countSources(dsLocalBase));

  // A wrong password is refused; Cancel takes the source the dialog made
  // out of the list again.
  std::string hint;
  EXPECT_EQ(nullptr, addDemo("wrong", &hint));
  EXPECT_NE("Для демо-входа используйте имя DEMO.", hint);
  EXPECT_FALSE(hint.empty());
  EXPECT_EQ(before + 1, countSources(dsLocalBase));
}

// Outside readers of the list the dialog saved: crudini finds the DEMO
// source with its password kept only in its protected form, and
// inotifywait sees the file renamed into the work folder.
TEST_F(ConnWindows, TheSavedListSeenFromOutside) {
  const std::string work = GetUserWorkFolder().c_str();
  const std::string events = scratch / "events.txt";
  nettest::Process watch;
  const bool watching =
      nettest::programExists("/usr/bin/inotifywait") &&
      watch.start({"/usr/bin/inotifywait", "-m", "-e", "moved_to", "--format", "%e %f", work},
                  events);
  if (watching)
    wxtest::waitUntil(
        [&] { return nettest::readFile(events).find("Watches established") != std::string::npos; },
        3000);
  vDataSource* demo = addDemo(kDemoPassword, nullptr, true);
  ASSERT_NE(nullptr, demo);
  const std::string list = work + "servers.ini";
  const std::string text = nettest::readFile(list);
  EXPECT_EQ(std::string::npos, text.find(kDemoPassword)) << "no clear password";
  // The file is code page 1251: crudini reads it turned into UTF-8.
  const std::string utf8 = scratch / "servers.utf8.ini";
  ASSERT_EQ(0, std::system(("iconv -f CP1251 -t UTF-8 '" + list + "' > '" + utf8 + "'").c_str()));
  bool found = false;
  for (int i = 0; i < 8 && !found; ++i) {
    const std::string section = "Server" + std::to_string(i);
    auto get = [&](const char* key) {
      std::string out = scratch / "crudini.txt";
      std::string cmd =
          "crudini --get '" + utf8 + "' " + section + " " + key + " > '" + out + "' 2>/dev/null";
      if (std::system(cmd.c_str()) != 0) return std::string();
      std::string v = nettest::readFile(out);
      while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
      return v;
    };
    if (get("Name") != "DEMO") continue;
    found = true;
    EXPECT_EQ("localbase", get("Host"));
    EXPECT_EQ("DEMO", get("LN"));
    EXPECT_EQ("1", get("SavePass"));
    const std::string lp = get("LP");
    EXPECT_FALSE(lp.empty()) << "the password is kept, protected";
    EXPECT_EQ(std::string::npos, lp.find(kDemoPassword));
  }
  EXPECT_TRUE(found) << text;
  if (!watching) {
    GTEST_SKIP() << "inotifywait is not installed (scripts/install-deps.sh)";
  }
  EXPECT_TRUE(wxtest::waitUntil(
      [&] { return nettest::readFile(events).find("MOVED_TO servers.ini") != std::string::npos; },
      3000))
      << nettest::readFile(events);
}

TEST_F(ConnWindows, ComponentsKeysAndATreeThatStaysOpen) {
  vDataSource* demo = addDemo(kDemoPassword);
  ASSERT_NE(nullptr, demo);
  demo->activateAll();
  CInfoCompDlg* dlg = showComponents();
  ASSERT_NE(nullptr, dlg);
  ASSERT_TRUE(dlg->selectSource(demo));
  wxTreeListCtrl* tree = dlg->tree();
  wxTreeListItem row = dlg->itemOf(demo);
  EXPECT_EQ(wxCHK_CHECKED, tree->GetCheckedState(row));
  // Space on the source deactivates both modules, again activates them.
  tree->GetDataView()->SetFocus();
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxWindow::FindFocus() != nullptr; }));
  wxUIActionSimulator sim;
  sim.Char(WXK_SPACE);
  EXPECT_TRUE(wxtest::waitUntil([&] { return !vActiveModules().contains(demo->module(0)); }));
  EXPECT_FALSE(vActiveModules().contains(demo->module(1)));
  EXPECT_EQ(wxCHK_UNCHECKED, tree->GetCheckedState(row));
  sim.Char(WXK_SPACE);
  EXPECT_TRUE(wxtest::waitUntil([&] { return demo->allActive(); }));
  // A module: Space deactivates it alone.
  ASSERT_TRUE(dlg->selectModule(demo->module(0)));
  sim.Char(WXK_SPACE);
  EXPECT_TRUE(wxtest::waitUntil([&] { return !vActiveModules().contains(demo->module(0)); }));
  EXPECT_TRUE(vActiveModules().contains(demo->module(1)));
  // Only a super user of the local base deletes a module: Delete on a
  // module of DEMO asks nothing and keeps it.
  answer = vIdNo;
  sim.Char(WXK_DELETE);
  wxtest::waitUntil([] { return false; }, 200);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(2, demo->getCount());
  // Insert on a module of a base without a super user does nothing.
  sim.Char(WXK_INSERT);
  wxtest::waitUntil([] { return false; }, 200);
  EXPECT_EQ(nullptr, wxWindow::FindWindowByName("module"));
  // The source can be deleted: Delete asks, No keeps it.
  ASSERT_TRUE(dlg->selectSource(demo));
  messages.clear();
  sim.Char(WXK_DELETE);
  EXPECT_TRUE(wxtest::waitUntil([&] { return !messages.empty(); }, 3000));
  EXPECT_EQ("Вы действительно хотите удалить элемент ?", messages.empty() ? "" : messages[0]);
  EXPECT_TRUE(dlg->itemOf(demo).IsOk());
  // Alt+Enter on the source opens its dialog, filled from the source.
  bool shown = false;
  WhenOpen props("localBase", [&](wxWindow* w) {
    auto* name = static_cast<wxTextCtrl*>(w->FindWindowByName("name"));
    shown = name && name->GetValue() == "DEMO" && isLocalBaseDlgOpen();
    static_cast<wxDialog*>(w)->EndModal(wxID_CANCEL);
  });
  sim.Char(WXK_RETURN, wxMOD_ALT);
  EXPECT_TRUE(wxtest::waitUntil([&] { return shown; }, 8000));
  EXPECT_TRUE(wxtest::waitUntil([] { return !isLocalBaseDlgOpen(); }, 3000));
  // The tree refuses to collapse.
  tree->SetFocus();
  sim.Char(WXK_LEFT, wxMOD_SHIFT);
  sim.Char('-');
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_TRUE(tree->IsExpanded(row));
  dlg->Destroy();
  wxtest::waitUntil([] { return false; }, 100);
}

// Only a row that can be ticked has a box: a group (bold) has none, and a
// click where a box would stand ticks nothing; a click on a source's box
// switches its modules.
TEST_F(ConnWindows, ComponentsBoxesOnlyOnRowsThatTick) {
  vDataSource* demo = addDemo(kDemoPassword);
  ASSERT_NE(nullptr, demo);
  demo->activateAll();
  CInfoCompDlg* dlg = showComponents();
  ASSERT_NE(nullptr, dlg);
  wxTreeListCtrl* tree = dlg->tree();
  wxDataViewCtrl* view = tree->GetDataView();
  const wxTreeListItem group = tree->GetFirstChild(tree->GetRootItem());
  const wxTreeListItem row = dlg->itemOf(demo);
  ASSERT_TRUE(group.IsOk() && row.IsOk());
  for (wxTreeListItem g = group; g.IsOk(); g = tree->GetNextSibling(g))
    EXPECT_EQ(wxCHK_UNDETERMINED, tree->GetCheckedState(g)) << tree->GetItemText(g).utf8_string();
  EXPECT_EQ(wxCHK_CHECKED, tree->GetCheckedState(row));
  // The point where a row's box stands, on the screen.
  auto boxOf = [&](wxTreeListItem item) {
    const wxRect cell = view->GetItemRect(wxDataViewItem(item.GetID()), view->GetColumn(0));
    return view->GetMainWindow()->ClientToScreen(wxPoint(cell.x + 8, cell.y + cell.height / 2));
  };
  wxUIActionSimulator sim;
  // The click taken by the program: its release has passed the event loop.
  auto click = [&](const wxPoint& at) {
    sim.MouseMove(at);
    wxtest::waitUntil([&] { return wxGetMousePosition() == at; }, 2000);
    wxtest::clickPointer();
  };
  click(boxOf(group));
  EXPECT_EQ(wxCHK_UNDETERMINED, tree->GetCheckedState(group));
  EXPECT_TRUE(demo->allActive());
  click(boxOf(row));
  EXPECT_TRUE(wxtest::waitUntil([&] { return !vActiveModules().contains(demo->module(0)); }, 5000))
      << "the source's box did not switch its modules";
  EXPECT_FALSE(vActiveModules().contains(demo->module(1)));
  EXPECT_EQ(wxCHK_UNCHECKED, tree->GetCheckedState(row));
  demo->activateAll();
  dlg->Destroy();
  wxtest::waitUntil([] { return false; }, 100);
}

TEST_F(ConnWindows, AWindowClosedMidAnswerGetsNothing) {
  // A management window over an address where nothing listens goes while
  // its procedure runs; then a local dialog goes before its answer.
  int port = nettest::freeLoopbackPort();
  auto* control = new CServerControlDlg("127.0.0.1", port, "a", "b", false, "", 0, "", "", frame);
  control->Show();
  wxtest::waitUntil([] { return false; }, 30);
  control->Destroy();
  wxtest::waitUntil([] { return false; }, 300);

  vDataSource* s = nullptr;
  auto* dlg = new CLocalBaseDlg(vDlgNew, &s, frame);
  static_cast<wxTextCtrl*>(dlg->FindWindowByName("path"))
      ->SetValue(wxString::FromUTF8(local + "/base.dts"));
  dlg->OnOk();
  dlg->Destroy();
  wxtest::waitUntil([] { return false; }, 300);
  SUCCEED() << "nothing reached the windows that went (the address sanitizer watches)";
}

TEST_F(ConnWindows, TheLoginDialogOfTheRoadResendsAfterIt) {
  vDataSource* demo = addDemo(kDemoPassword);
  ASSERT_NE(nullptr, demo);
  demo->setLocalLogin("DEMO", docserver_test::kLogin, "wrong");
  // The road opens the dialog inside the failed answer's handling; the
  // user types the right password and presses OK.
  bool opened = false;
  wxTheApp->CallAfter([&] {
    wxtest::waitUntil([] { return wxWindow::FindWindowByName("localBase") != nullptr; });
    auto* dlg = static_cast<CLocalBaseDlg*>(wxWindow::FindWindowByName("localBase"));
    if (!dlg) return;
    opened = isLocalBaseDlgOpen();
    static_cast<wxTextCtrl*>(dlg->FindWindowByName("password"))
        ->SetValue(docserver_test::kPassword);
    dlg->OnOk();
  });
  struct Window : vAnswerTarget {
    int ends = 0;
    int failures = 0;
    void onNotify(uint32_t, const void* value) override {
      if (!value) ++ends;
    }
    void onRequestFailed(uint32_t, uint32_t) override { ++failures; }
  } window;
  demo->sendRequest(1, 0, nullptr, &window, 0);
  // The failed request ends before the dialog; the resent one ends after
  // it without a failure.
  EXPECT_TRUE(wxtest::waitUntil([&] { return window.ends == 2 && !isLocalBaseDlgOpen(); }, 20000))
      << window.ends << " ends";
  EXPECT_TRUE(opened);
  EXPECT_EQ(1, window.failures) << "the resent request went through";
  EXPECT_EQ(docserver_test::kLogin, std::string(demo->getLogin().c_str()));
}

// A request to a server that is gone asks with the connection dialog after
// its failing call. The program closing first, before the dialog opened or
// while it is open, answers it "Отмена": the dialog neither stays nor
// outlives its data source, and the frame, its parent, does not delete it
// from under its caller (the address sanitizer watches).
TEST_F(ConnWindows, TheFrameClosingCancelsAPendingConnectionDialog) {
  for (const bool dialogOpen : {false, true}) {
    SCOPED_TRACE(dialogOpen ? "the dialog open" : "the dialog still to come");
    if (!frame) {
      frame = new CMainFrame(*profile, "", box());
      wxtest::showActive(frame);
    }
    ASSERT_NE(nullptr, vDataSources());
    auto* gone = new vDataSource("127.0.0.1", std::to_string(nettest::freeLoopbackPort()).c_str(),
                                 vDataSources()->shellShared());
    gone->setConnection("gone", docserver_test::kLogin, "pw", false, "", "", "", "", false);
    ASSERT_NE(nullptr, vDataSources());
    vDataSources()->add(gone);
    struct Window : vAnswerTarget {
      std::function<void()> onEnd;
      int failures = 0;
      void onNotify(uint32_t, const void* value) override {
        if (!value && onEnd) onEnd();
      }
      void onRequestFailed(uint32_t, uint32_t) override { ++failures; }
    } window;
    bool shown = false, ended = false;
    WhenOpen inside("remoteServer", [&](wxWindow* dlg) {
      shown = dlg->IsShown();
      frame->Close(true);
    });
    window.onEnd = [&] {
      ended = true;
      // The user closes the program as the failure comes: the dialog's
      // turn has not come yet.
      if (!dialogOpen && CMainFrame::instance()) CMainFrame::instance()->Close(true);
    };
    gone->sendRequest(RQ_NOP, 1, nullptr, &window, 0);
    EXPECT_TRUE(wxtest::waitUntil([] { return CMainFrame::instance() == nullptr; }, 30000));
    frame = nullptr;
    wxtest::waitUntil([] { return false; }, 300);
    EXPECT_TRUE(ended);
    EXPECT_EQ(1, window.failures);
    EXPECT_EQ(dialogOpen, shown) << "a dialog over a frame that went";
    EXPECT_EQ(nullptr, wxWindow::FindWindowByName("remoteServer"));
    EXPECT_FALSE(isRemoteServerDlgOpen());
  }
}

TEST_F(ConnWindows, TheToolbarBoxShowsTheModuleStates) {
  vDataSource* demo = addDemo(kDemoPassword);
  ASSERT_NE(nullptr, demo);
  demo->activateAll();
  auto* box = new CToolbarModuleCombo(frame);
  ASSERT_EQ(size_t(vActiveModules().getCount()), box->items().size());
  vInfoModule* m = demo->module(0);
  m->setShared(false);
  box->Refill();
  bool found = false;
  for (const auto& item : box->items())
    if (item.module == m) {
      found = true;
      EXPECT_NE(std::string::npos, vFromCp1251(item.text.c_str()).find(" Заблокирован"));
    }
  EXPECT_TRUE(found);
  m->setShared(true);
  box->Destroy();
}

// The toolbar's module box is the program's toolbar module box: the same
// class as any other, refilled by the frame's refresh.
TEST_F(ConnWindows, TheToolbarsModuleBoxIsTheOneModuleBoxClass) {
  vDataSource* demo = addDemo(kDemoPassword);
  ASSERT_NE(nullptr, demo);
  demo->activateAll();
  frame->shell().refillModuleBoxes();
  auto* box = dynamic_cast<CToolbarModuleCombo*>(wxWindow::FindWindowByName("moduleBox", frame));
  ASSERT_NE(nullptr, box) << "the standard bar's box";
  EXPECT_EQ(size_t(vActiveModules().getCount()), box->items().size());
  EXPECT_EQ(size_t(box->GetCount()), box->items().size());
  ASSERT_EQ(2u, box->items().size());

  // A choice makes the module current; the start option "search on module
  // choice" opens a search window on it, else the Assistant hears of it.
  std::vector<uint16_t> searches;
  frame->kinds().registerKind(wkSearch, "search", [&](const vOpenRequest& r) {
    searches.push_back(r.moduleId);
    return true;
  });
  std::vector<std::string> events;
  frame->messageBoxes()->fireEvent = [&](const char* e, void*, const char*) {
    events.push_back(e);
  };
  frame->messageBoxes()->fireIdleEvent = [&](const char* e, void*, const char*) {
    events.push_back(std::string("idle ") + e);
  };
  auto choose = [&](int row) {
    box->SetSelection(row);
    wxCommandEvent chosen(wxEVT_COMBOBOX, box->GetId());
    chosen.SetEventObject(box);
    chosen.SetInt(row);
    box->GetEventHandler()->ProcessEvent(chosen);
  };
  frame->settings().startOptions[soSearchOnModuleChoice] = 0;
  choose(1);
  EXPECT_EQ(box->moduleAt(1), vActiveModules().getCurrent());
  EXPECT_TRUE(searches.empty());
  EXPECT_EQ((std::vector<std::string>{"ModuleChanged", "idle StartProgram"}), events);
  frame->settings().startOptions[soSearchOnModuleChoice] = 1;
  events.clear();
  choose(0);
  EXPECT_EQ(box->moduleAt(0), vActiveModules().getCurrent());
  EXPECT_EQ((std::vector<uint16_t>{uint16_t(box->moduleAt(0)->getId())}), searches);
  EXPECT_TRUE(events.empty());
  frame->settings().startOptions[soSearchOnModuleChoice] = 0;
  frame->messageBoxes()->fireEvent = nullptr;
  frame->messageBoxes()->fireIdleEvent = nullptr;

  demo->deactivateAll();
  EXPECT_TRUE(box->items().empty()) << "the deactivation refilled it";
}

// A dialog's module box driven by keys and the mouse: the current module
// selected, Down and a choice in the dropped list, and a box that asks for
// a right the user lacks: " Нет прав" and no module given out.
TEST_F(ConnWindows, ADialogsModuleBoxByKeysAndMouse) {
  vDataSource* demo = addDemo(kDemoPassword);
  ASSERT_NE(nullptr, demo);
  demo->activateAll();
  ASSERT_EQ(2, vActiveModules().getCount());
  vActiveModules().setCurrentById(int32_t(vActiveModules().module(0)->getId()));
  auto* dlg = new wxDialog(frame, wxID_ANY, "box", wxDefaultPosition, wxSize(400, 200));
  auto* box = new CModuleCombo(dlg, 1000);
  box->SetPosition(wxPoint(20, 20));
  box->fill(mrRead);
  dlg->Show();
  ASSERT_TRUE(wxtest::waitUntil([&] { return dlg->IsShownOnScreen(); }));
  dlg->Raise();
  ASSERT_TRUE(wxtest::waitUntil([&] { return dlg->IsActive(); }));
  ASSERT_EQ(2u, box->items().size());
  EXPECT_EQ(0, box->GetSelection()) << "the current module";
  EXPECT_EQ(vActiveModules().module(0), box->getSelected());
  for (const auto& item : box->items()) {
    EXPECT_FALSE(item.grey);
    vString title;
    item.module->getTitle(title);
    EXPECT_EQ(vFromCp1251(title.c_str()), vFromCp1251(item.text.c_str()));
  }
  int chosen = 0;
  box->Bind(wxEVT_COMBOBOX, [&](wxCommandEvent& e) {
    ++chosen;
    e.Skip();
  });
  wxUIActionSimulator sim;
  box->SetFocus();
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxWindow::FindFocus() != nullptr; }));
  sim.Char(WXK_DOWN);
  EXPECT_TRUE(wxtest::waitUntil([&] { return box->GetSelection() == 1; }));
  EXPECT_EQ(vActiveModules().module(1), box->getSelected());
  // The mouse drops the list; Up and Enter choose the first row.
  sim.MouseMove(box->ClientToScreen(wxPoint(box->GetSize().x - 8, box->GetSize().y / 2)));
  sim.MouseClick();
  ASSERT_TRUE(wxtest::waitUntil([&] { return box->IsPopupShown(); }));
  // Two rows: the list is three rows high (one to spare).
  EXPECT_GE(box->GetPopupControl()->GetControl()->GetSize().y, 3 * vModuleBoxItemHeight);
  sim.Char(WXK_UP);
  sim.Char(WXK_RETURN);
  EXPECT_TRUE(wxtest::waitUntil([&] { return !box->IsPopupShown() && chosen > 0; }));
  EXPECT_EQ(0, box->GetSelection());
  // The user lacks the edit right: the rows say so and nothing is given.
  box->fill(mrEdit);
  ASSERT_EQ(2u, box->items().size());
  for (const auto& item : box->items()) {
    EXPECT_TRUE(item.grey);
    EXPECT_NE(std::string::npos, vFromCp1251(item.text.c_str()).find(" Нет прав"));
  }
  EXPECT_NE(-1, box->GetSelection());
  EXPECT_EQ(nullptr, box->getSelected());
  dlg->Destroy();
  wxtest::waitUntil([] { return false; }, 100);
}

// A box whose rows the test draws itself.
template <class Box>
struct DrawnBox : Box {
  using Box::Box;
  using CModuleComboBase::OnDrawItem;
};

// The rows the drawing of box's first item inks into a rectangle of the
// given height (rows of any pixel right of the icon far from the
// background): first and last, -1 when none.
template <class Box>
std::pair<int, int> inkedRows(const DrawnBox<Box>& box, int height) {
  wxBitmap bmp(400, height);
  {
    wxMemoryDC dc(bmp);
    box.OnDrawItem(dc, wxRect(0, 0, 400, height), 0, 0);
  }
  wxImage image = bmp.ConvertToImage();
  const int bgR = image.GetRed(399, 0), bgG = image.GetGreen(399, 0), bgB = image.GetBlue(399, 0);
  int first = -1, last = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 20; x < 400; ++x) {
      const int d = std::abs(image.GetRed(x, y) - bgR) + std::abs(image.GetGreen(x, y) - bgG) +
                    std::abs(image.GetBlue(x, y) - bgB);
      if (d > 200) {
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  return {first, last};
}

// Both module boxes write their rows in the settings' list font, one line
// of it centred in the row: a list font three times the dialogs' fills a
// tall row about its middle.
TEST_F(ConnWindows, TheModuleBoxesDrawInTheListFont) {
  vDataSource* demo = addDemo(kDemoPassword);
  ASSERT_NE(nullptr, demo);
  demo->activateAll();
  frame->settings().docListFont.height = -36;
  constexpr int kRow = 80;
  auto check = [&](auto* box, const char* which) {
    ASSERT_FALSE(box->items().empty()) << which;
    const auto [first, last] = inkedRows(*box, kRow);
    ASSERT_GE(first, 0) << which << ": nothing written";
    EXPECT_GE(last - first, 22) << which << ": the text is not in the list font";
    EXPECT_NEAR(kRow / 2, (first + last) / 2, 6) << which << ": rows " << first << "-" << last;
    box->Destroy();
  };
  check(new DrawnBox<CToolbarModuleCombo>(frame), "toolbar box");
  auto* dialogBox = new DrawnBox<CModuleCombo>(frame, 1000);
  dialogBox->fill(mrRead);
  check(dialogBox, "dialog box");
}

// The hint of the source dialogs is the blinking status label, started as
// the dialog opens (its timing is the label's own test).
TEST_F(ConnWindows, TheLoginHintBlinks) {
  vDataSource* s = nullptr;
  auto* dlg = new CLocalBaseDlg(vDlgNew, &s, frame);
  dlg->Show();
  CStatusLabel* hint = dlg->hintControl();
  ASSERT_NE(nullptr, hint);
  EXPECT_EQ(hint, dlg->FindWindowByName("hint"));
  EXPECT_EQ("Для демо-входа используйте имя DEMO.", hint->GetLabel().utf8_string());
  EXPECT_EQ(2, hint->phase()) << "the start steps once from 1";
  EXPECT_TRUE(wxtest::waitUntil([&] { return hint->phase() == 3; }, 3000)) << "its timer runs";
  dlg->OnCancel();
  dlg->Destroy();
  wxtest::waitUntil([] { return false; }, 100);
}

// What the frame gives its module dialogs: a hot key is looked up in the
// frame's shortcut table, and a module's new keys become the frame's
// accelerators at once.
TEST_F(ConnWindows, HotKeysAskTheFramesShortcutsAndBecomeItsKeys) {
  const vConnWindowHooks frameKeys = vFrameModuleKeys(*frame);
  struct Case {
    uint16_t word;
    const char* question; // empty: the key is free
  };
  const Case cases[] = {
      {uint16_t((vHotKeyControl << 8) | 'O'),
       "Комбинация клавиш \"Ctrl+O\" уже назначена для команды: Открыть. Продолжить?"},
      {uint16_t(((vHotKeyControl | vHotKeyShift) << 8) | 'M'),
       "Комбинация клавиш \"Ctrl+Shift+M\" уже назначена для команды: Выбрать модуль. Продолжить?"},
      {uint16_t((vHotKeyControl << 8) | 'M'), ""},
      {uint16_t((vHotKeyAlt << 8) | 0x76), ""},
      {0, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.question, vFromCp1251(vHotKeyConflict(c.word, frameKeys).c_str())) << c.word;

  vDataSource* demo = addDemo(kDemoPassword);
  ASSERT_NE(nullptr, demo);
  vInfoModule* m = demo->module(0);
  const uint16_t show = uint16_t(((vHotKeyControl | vHotKeyAlt) << 8) | '1');
  m->setHotKeys(show, 0);
  ASSERT_TRUE(frameKeys.moduleKeysChanged);
  frameKeys.moduleKeysChanged(m, show, 0);
  const vHotKeyTable& keys = frame->moduleHotKeys()->table();
  EXPECT_EQ(m->getHotKeyId(), keys.find(vModControl | vModAlt, '1'));
  // Changed again: the old key goes.
  const uint16_t other = uint16_t(((vHotKeyControl | vHotKeyAlt) << 8) | '2');
  m->setHotKeys(other, 0);
  frameKeys.moduleKeysChanged(m, other, 0);
  EXPECT_EQ(0, keys.find(vModControl | vModAlt, '1'));
  EXPECT_EQ(m->getHotKeyId(), keys.find(vModControl | vModAlt, '2'));
  m->setHotKeys(0, 0);
  frameKeys.moduleKeysChanged(m, 0, 0);
  EXPECT_EQ(0, keys.find(vModControl | vModAlt, '2'));
  EXPECT_NE(nullptr, frame->GetMenuBar());
}

// The module dialog asks about a hot key and tells of new keys through what
// its maker gave it: a key another command has is kept only on "Да", and
// unchanged keys are told to nobody.
TEST_F(ConnWindows, TheModuleDialogUsesTheKeysItIsGiven) {
  vDataSource* demo = addDemo(kDemoPassword);
  ASSERT_NE(nullptr, demo);
  vInfoModule* m = demo->module(0);
  m->setHotKeys(0, 0);
  const uint16_t taken = uint16_t((vHotKeyControl << 8) | 'K');
  std::vector<int32_t> told;
  vConnWindowHooks keys;
  keys.findShortcut = [&](uint16_t word, vString& description) {
    description = vToCp1251("Ключ").c_str();
    return word == taken;
  };
  keys.moduleKeysChanged = [&](vInfoModule* changed, int32_t show, int32_t) {
    EXPECT_EQ(m, changed);
    told.push_back(show);
  };
  auto* dlg = new CModuleDlg(demo, &m, 2, frame, keys);
  dlg->showKey()->SetHotKey(taken);
  messages.clear();
  answer = vIdNo;
  dlg->OnOk();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("Комбинация клавиш \"Ctrl+K\" уже назначена для команды: Ключ. Продолжить?",
            messages[0]);
  EXPECT_TRUE(told.empty()) << "refused: the module keeps its keys";
  EXPECT_EQ(0, m->getHotKey());
  answer = vIdYes;
  dlg->OnOk();
  EXPECT_EQ(std::vector<int32_t>{taken}, told);
  EXPECT_EQ(taken, m->getHotKey());
  dlg->Destroy();
  // The same keys again: nothing asked, nobody told.
  messages.clear();
  auto* again = new CModuleDlg(demo, &m, 2, frame, keys);
  again->OnOk();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(1u, told.size());
  again->Destroy();
  m->setHotKeys(0, 0);
  wxtest::waitUntil([] { return false; }, 100);
}

} // namespace
