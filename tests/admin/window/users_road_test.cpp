// The users' road in the workstation as a user walks it, on the program's
// frame over the data sources scripts/run.sh sets up (the sample base in
// process and the document server on loopback, their passwords saved in
// servers.ini): "Сервис / Пользователи" by the keyboard, a source's users
// dialog, a user added with a Cyrillic login and OK; then the next login of
// that user passes, in process and at the server. And the "Пользователи"
// button of "Информационные компоненты".
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/evtloop.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "admin/vadminexecutor.h"
#include "admin/vjobqueue.h"
#include "admin/vserveruserscore.h"
#include "admin/vwxadminsheet.h"
#include "admin/vwxmodulewizard.h"
#include "admin/vwxprocessdlg.h"
#include "admin/vwxuserparams.h"
#include "admin/vwxusersdlg.h"
#include "admin/vwxusersmenu.h"
#include "common/scratch_frame.h"
#include "connect/docserver_fixture.h"
#include "connect/vcentralusers.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vsavedpassword.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "view/vwxtext.h"
#include "shell/vcommandtable.h"
#include "shell/vmodulejobs.h"
#include "shell/vmessagebox.h"
#include "shell/vworkfolder.h"
#include "shell/vwxcommands.h"
#include "shell/vwxinfocomp.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxapp_once.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "shell/vwxmodulecombo.h"
#include "users/vsecuser.h"
#include "shell/window/wxwait.h"
#include "users_steps.h"
#include "storage/vsmodulebase.h"

namespace {

using namespace docserver_test;
using namespace userstest;

class UsersRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(wxtest::start());
    // The administration's installers, as the program has them.
    static bool installed = [] {
      CMainFrame::addInstaller(vInstallAdmin);
      CMainFrame::addInstaller(vInstallUsers);
      return true;
    }();
    (void)installed;
  }
  void SetUp() override {
    ASSERT_FALSE(sampleBase().empty()) << "the sample base tool failed";
    scratch = std::make_unique<nettest::TempDir>();
    const std::string root = scratch->file(".");
    shell.useFolders(root);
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
    shell.answer = [](uint32_t) { return int32_t(vIdNo); };
    ASSERT_NO_FATAL_FAILURE(shell.openFrame());
    frame = shell.frame;
    frame->shell().loginDialog = [](vDataSource&) { return false; };
    frame->shell().connectionDialog = [](vDataSource&) { return false; };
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
    shell.close();
    vSetPasswordKeyPath("");
  }

  // The menu path walked by keys on a thread (see MenuKeys) while the
  // program's own event loop runs the walk's steps. True when the keys
  // reached their item and the walk ended with every dialog closed.
  bool walkFromMenu(const std::function<bool(MenuKeys&)>& path, Script& walk) {
    frame->Raise();
    wxtest::waitUntil([&] { return frame->IsActive(); }, 3000);
    MenuKeys menus(frame);
    std::atomic<bool> reached{false}, keysDone{false};
    std::thread keys([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      reached = path(menus);
      if (!reached) {
        shot("menu-not-reached");
        MenuKeys::press("Escape Escape Escape");
      }
      keysDone = true;
    });
    walk.start();
    wxGUIEventLoop loop;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    bool ended = false;
    wxTimer check;
    check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      ended = keysDone && reached && walk.done() && !exists<CServerUsersDlg>() &&
              !exists<CUserParamsDlg>() && !exists<CInfoCompDlg>() && !exists<CModuleWizardSheet>();
      const bool over = ended || (keysDone && !reached) || std::chrono::steady_clock::now() > until;
      // Only the running loop may be ended: while a dialog's modal loop
      // runs inside this one (the script's steps run in it), this loop
      // waits for the dialog to return (the script ends a dialog whose
      // step never comes).
      if (over && wxEventLoopBase::GetActive() == &loop) loop.Exit();
    });
    check.Start(100);
    loop.Run();
    check.Stop();
    keys.join();
    return ended;
  }

  // "Сервис" of the menu bar, and its item with a submenu of that text.
  wxMenu* serviceMenu(int& at) {
    wxMenuBar* bar = frame->GetMenuBar();
    at = bar->FindMenu(wxString::FromUTF8("Сервис"));
    return at == wxNOT_FOUND ? nullptr : bar->GetMenu(size_t(at));
  }
  wxMenuItem* submenuItem(wxMenu* menu, const char* text) {
    for (wxMenuItem* item : menu->GetMenuItems())
      if (item->IsSubMenu() && item->GetItemLabelText() == wxString::FromUTF8(text)) return item;
    return nullptr;
  }

  // "Сервис / Пользователи" and the submenu's item of the source (its
  // position among the items), by keys; the walk's steps meanwhile.
  bool openUsersOf(size_t item, Script& walk) {
    int at = 0;
    wxMenu* service = serviceMenu(at);
    wxMenuItem* users = service ? submenuItem(service, "Пользователи") : nullptr;
    if (!users) return false;
    // The submenu's items as the menu builds them when "Сервис" opens.
    vUsersMenu built;
    built.build(*vDataSources());
    if (item >= built.items().size()) return false;
    const int target = vWindowIdOfCommand(built.items()[item].command);
    const int usersId = users->GetId();
    const wxMenu* sub = users->GetSubMenu();
    return walkFromMenu(
        [=](MenuKeys& keys) {
          if (!keys.openMenu(at, service) || !keys.highlight(usersId) || !keys.enter(sub) ||
              !keys.highlight(target))
            return false;
          shot("road-menu");
          MenuKeys::press("Return");
          return true;
        },
        walk);
  }

  // The users dialog's walk: wait for the list, Insert, a Cyrillic login,
  // a password twice, Enter; then OK.
  void addUserWalk(Script& s, const std::string& login, const std::string& password,
                   std::string& title, int& rowsBefore) {
    auto users = [] { return shown<CServerUsersDlg>(); };
    auto params = [] { return shown<CUserParamsDlg>(); };
    auto confirm = [params] {
      return dynamic_cast<wxTextCtrl*>(params()->FindWindow(CUserParamsDlg::idConfirm));
    };
    s.add([users] { return users() && users()->list()->GetItemCount() > 0; },
          [&, users] {
            title = users()->GetTitle().utf8_string();
            rowsBefore = users()->list()->GetItemCount();
            users()->list()->SetFocus();
          });
    s.add([users] { return users()->list()->HasFocus(); }, [] { key(WXK_INSERT); });
    s.add([params] { return params() && params()->IsShownOnScreen(); },
          [params] { focusIn(params(), params()->loginBox()); });
    s.add([params] { return hasKeyboard(params(), params()->loginBox()); },
          [params, login] { typeInto(params()->loginBox(), login); });
    s.add([params, login] { return params()->loginBox()->GetValue() == wxString::FromUTF8(login); },
          [params] { focusIn(params(), params()->passwordBox()); });
    s.add([params] { return hasKeyboard(params(), params()->passwordBox()); },
          [params, password] { typeInto(params()->passwordBox(), password); });
    s.add([params, password] { return params()->passwordBox()->GetValue() == password; },
          [params, confirm] { focusIn(params(), confirm()); });
    s.add([params, confirm] { return hasKeyboard(params(), confirm()); },
          [confirm, password] { typeInto(confirm(), password); });
    s.add([confirm, password] { return confirm()->GetValue() == password; },
          [] { key(WXK_RETURN); });
    s.add([] { return !exists<CUserParamsDlg>(); }, [users] { clickButton(users()->okButton()); });
  }

  // The server's display name, as servers.ini has it.
  std::string serverName() {
    vDataSourceList* s = vDataSources();
    for (int32_t i = 0; s && i < s->getCount(); ++i)
      if (s->source(i)->getType() == dsRemoteServer)
        return vFromCp1251(s->source(i)->getName().c_str());
    return "";
  }

  std::unique_ptr<nettest::TempDir> scratch;
  std::string local, remote;
  DocServerProcess server;
  wxtest::ScratchFrame shell;
  CMainFrame* frame = nullptr;
  std::vector<std::string>& boxes = shell.boxes;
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
    ASSERT_TRUE(openUsersOf(0, walk)) << "step " << walk.at();
  }
  EXPECT_EQ("Пользователи", title);
  EXPECT_EQ(3, before) << "the fixture's three users";
  uint32_t super = 1;
  vStatus status;
  EXPECT_NE(nullptr, loadCentralUsers(vToCp1251("гость").c_str(), "gost-pw1", super, status))
      << "the next login reads the new central file";
  {
    Script walk;
    addUserWalk(walk, "филиал", "fil-pw1", title, before);
    ASSERT_TRUE(openUsersOf(1, walk)) << "step " << walk.at();
  }
  EXPECT_EQ("Пользователи сервера : \"" + serverName() + "\"", title);
  const std::string out = scratch->file("vlawreq.out");
  const std::string cmd = "VLAW_PASSWORD='fil-pw1' " VLAW_BUILD_DIR "/tools/vlawreq 127.0.0.1 " +
                          std::to_string(server.port()) + " филиал login > " + out + " 2>&1";
  // The request tool takes its login in UTF-8.
  EXPECT_EQ(0, std::system(cmd.c_str())) << nettest::readFile(out);
  EXPECT_TRUE(boxes.empty()) << boxes.front();
}

// "Сервис / Настройка модулей..." by keys, the server's row reached with
// Down in the tree, its "Пользователи" button opens the server's users;
// Escape closes both.
TEST_F(UsersRoad, TheInformationComponentsButton) {
  std::string title;
  vDataSource* server = nullptr;
  for (int32_t i = 0; i < vDataSources()->getCount(); ++i)
    if (vDataSources()->source(i)->getType() == dsRemoteServer) server = vDataSources()->source(i);
  ASSERT_NE(server, nullptr);
  auto infoComp = [] { return shown<CInfoCompDlg>(); };
  Script walk;
  walk.add([&] { return infoComp() && infoComp()->IsShownOnScreen(); },
           [&] { focusIn(infoComp(), infoComp()->tree()->GetDataView()); });
  walk.add([&] { return infoComp()->IsActive(); }, [] { key(WXK_HOME); });
  // Down (or Up, should a key under load have moved two rows) until the
  // server's row is the selected one, each key's move seen before the next;
  // a key the tree did not take is pressed again after a while, the tree
  // given the keyboard first.
  auto rowOf = [&](auto wanted) {
    wxTreeListCtrl* tree = infoComp()->tree();
    int row = 0;
    for (wxTreeListItem i = tree->GetFirstItem(); i.IsOk(); i = tree->GetNextItem(i), ++row)
      if (wanted(i)) return row;
    return -1;
  };
  auto selectedRow = [&] {
    const wxTreeListItem at = infoComp()->tree()->GetSelection();
    return rowOf([&](wxTreeListItem i) { return i == at; });
  };
  auto serverRow = [&] {
    const wxString name = vWxFromCp(server->getName());
    return rowOf([&](wxTreeListItem i) { return infoComp()->tree()->GetItemText(i) == name; });
  };
  auto onServer = [&] { return selectedRow() == serverRow(); };
  int before = -1;
  auto pressed = std::chrono::steady_clock::now();
  for (int i = 0; i < 30; ++i)
    walk.add(
        [&] {
          return before < 0 || selectedRow() != before ||
                 std::chrono::steady_clock::now() - pressed > std::chrono::seconds(3);
        },
        [&] {
          if (onServer()) {
            before = -1;
            return;
          }
          before = selectedRow();
          pressed = std::chrono::steady_clock::now();
          wxWindow* view = infoComp()->tree()->GetDataView();
          if (!view->HasFocus()) view->SetFocus();
          key(before < serverRow() ? WXK_DOWN : WXK_UP);
        });
  walk.add(
      [&] {
        wxWindow* users = infoComp()->FindWindow("users");
        return onServer() && users && users->IsShown() && users->IsEnabled();
      },
      [&] { clickButton(infoComp()->FindWindow("users")); });
  walk.add(
      [] {
        return shown<CServerUsersDlg>() && shown<CServerUsersDlg>()->list()->GetItemCount() > 0;
      },
      [&] {
        title = shown<CServerUsersDlg>()->GetTitle().utf8_string();
        key(WXK_ESCAPE);
      });
  walk.add([] { return !exists<CServerUsersDlg>(); }, [] { key(WXK_ESCAPE); });
  int at = 0;
  wxMenu* service = serviceMenu(at);
  ASSERT_NE(service, nullptr);
  const int settings = vWindowIdOfCommand(cmModuleSettings);
  ASSERT_TRUE(walkFromMenu(
      [=](MenuKeys& keys) {
        if (!keys.openMenu(at, service) || !keys.highlight(settings)) return false;
        MenuKeys::press("Return");
        return true;
      },
      walk))
      << "step " << walk.at();
  EXPECT_EQ("Пользователи сервера : \"" + serverName() + "\"", title);
}

namespace {

// The module wizard on the program's local base: a module designed from
// "Файл / Новый модуль" joins the base, and its description edited again
// reloads it in place.
class ModuleWizardRoad : public UsersRoad {
 protected:
  static void SetUpTestSuite() {
    UsersRoad::SetUpTestSuite();
    static bool installed = [] {
      CMainFrame::addInstaller(vInstallModuleWizard);
      return true;
    }();
    (void)installed;
  }

  static CModuleWizardSheet* wizard() { return shown<CModuleWizardSheet>(); }
  static bool onPage(const char* name) {
    return wizard() && wizard()->IsActive() && wizard()->GetCurrentPage() &&
           wizard()->GetCurrentPage()->GetName() == wxString::FromUTF8(name);
  }
  static wxWindow* forward() { return wizard()->FindWindow(wxID_FORWARD); }
  // Tab until the button has the focus, then the space bar.
  static void press(wxWindow* button) {
    for (int i = 0; i < 30 && wxWindow::FindFocus() != button; ++i) key(WXK_TAB);
    key(WXK_SPACE);
  }
  // From the given page on, "Дальше" on every page and "Готово" on the last.
  static void forwardToTheEnd(Script& s, std::vector<const char*> pages) {
    for (const char* page : pages)
      s.add([page] { return onPage(page) && forward()->IsEnabled(); }, [] { press(forward()); });
  }

  // What a command prints on its standard output.
  static std::string outputOf(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
      char buffer[512];
      while (fgets(buffer, sizeof buffer, p)) out += buffer;
      pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // Module list file's DBPath entries, as crudini reads them, made absolute.
  std::vector<std::string> listedDescriptions(const std::string& file, int32_t count) {
    std::vector<std::string> paths;
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    for (int32_t i = 0; i < count; ++i) {
      const std::string out = outputOf("crudini --get '" + file + "' Module" + std::to_string(i) +
                                       " DBPath 2>/dev/null");
      if (out.empty()) continue;
      std::filesystem::path path(out);
      if (path.is_relative()) path = folder / path;
      paths.push_back(std::filesystem::weakly_canonical(path).string());
    }
    return paths;
  }

  // The documents a search of the module finds under the condition, or -1.
  int32_t documentsFound(vInfoModule& m, vSearchCondition& condition) {
    struct Answer : vAnswerTarget {
      void onNotify(uint32_t, const void* value) override {
        if (!value)
          ended = true;
        else
          items.add(new vPrm(*static_cast<const vPrm*>(value)));
      }
      void onRequestFailed(uint32_t, uint32_t statusCode) override { failed = statusCode; }
      bool ended = false;
      uint32_t failed = 0;
      vPrmList items;
    } answer;
    vSearchScope scope;
    scope.addModule(int32_t(m.getId()));
    auto* in = new vPrmList;
    in->add(new vPrm(static_cast<vStatus&>(scope)));
    in->add(new vPrm(static_cast<vStatus&>(condition)));
    m.request(RQ_SEARCHDOCS, in, &answer, 0);
    if (!wxtest::waitUntil([&] { return answer.ended; }, 60000)) return -1;
    EXPECT_EQ(answer.failed, 0u) << "the search failed";
    if (answer.items.getCount() < 2) return -1;
    vDocSet found;
    vMemStream stream(uint32_t(answer.items.getPrm(1)->getSize()) + 16, 16);
    stream.writeBlock(answer.items.getPrm(1)->getData(),
                      uint32_t(answer.items.getPrm(1)->getSize()));
    stream.seek(0);
    return found.get(&stream) ? found.count() : -1;
  }
  // Every document with a text.
  int32_t documentsFound(vInfoModule& m) {
    vNumberCondition texts(2, 1, 0, 0);
    return documentsFound(m, texts);
  }
  // The documents whose card field holds the text (UTF-8), and those whose
  // text holds the word.
  int32_t cardsFound(vInfoModule& m, int32_t field, const char* text) {
    vTextCondition c(1, field, vToCp1251(text).c_str(), 0);
    return documentsFound(m, c);
  }
  int32_t textsFound(vInfoModule& m, const char* word) {
    vWordListCondition c(1, 4);
    c.addWord(vToCp1251(word).c_str());
    return documentsFound(m, c);
  }

  // The program's way to load documents into a module: "Администрирование
  // модулей" opened on its load page with the files, the page's jobs queued
  // (the load, then the index), run, the process window left by "Выход" and
  // the sheet closed. The log of the process window.
  std::string loadThroughTheSheet(const std::string& files, vInfoModule* expected) {
    frame->showAdminSheet(vAdminLoadPage, vToCp1251(files).c_str(), true);
    CModuleAdminSheet* sheet = CModuleAdminSheet::current();
    if (!sheet) {
      ADD_FAILURE() << "no administration sheet";
      return "";
    }
    EXPECT_GE(sheet->queue().count(), 2) << "the load and the index after it";
    for (int32_t i = 0; i < sheet->queue().count(); ++i)
      EXPECT_EQ(sheet->queue().job(i)->getModule(), expected) << "job " << i;
    sheet->startJobs();
    EXPECT_TRUE(wxtest::waitUntil(
        [&] {
          for (int32_t i = 0; i < sheet->queue().count(); ++i)
            if (sheet->queue().job(i)->getState() != jsDone) return false;
          return !sheet->executor().isBusy();
        },
        120000))
        << "the jobs did not end: " << [&] {
             std::string states;
             for (int32_t i = 0; i < sheet->queue().count(); ++i)
               states += std::to_string(sheet->queue().job(i)->getState()) + " ";
             for (wxWindow* w : wxTopLevelWindows)
               if (w->IsShown()) states += "[" + w->GetLabel().utf8_string() + "]";
             states += "\n" + outputOf("for f in '" + std::string(expected->getDbPath().c_str()) +
                                       "'/LOGIN/*; do echo \"$f\"; cat \"$f\"; echo; done");
             states += "\npid " + std::to_string(getpid());
             return states;
           }();
    std::string log;
    if (CProcessDlg* process = CProcessDlg::current()) {
      if (auto* text = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("log", process)))
        log = text->GetValue().utf8_string();
      shot("load-process");
      wxWindow* exit = wxWindow::FindWindowByName("exit", process);
      if (exit && wxtest::waitUntil([&] { return exit->IsEnabled(); })) clickButton(exit);
      EXPECT_TRUE(wxtest::waitUntil([] { return CProcessDlg::current() == nullptr; }));
    }
    sheet->Close();
    EXPECT_TRUE(wxtest::waitUntil([] { return CModuleAdminSheet::current() == nullptr; }));
    return log;
  }
};

} // namespace

// A new module with the wizard's proposals and one field added: it joins
// the local base and its module list file (read anew it opens the module,
// and servers.ini has it active), becomes the toolbar's current module,
// shows and gives its creator every right and answers a search with no
// document; its description holds the added field as an INI reader reads
// it. A document written by hand for its fields is loaded by the
// administration's load page and is found by the new field and by a word of
// its text. Its description opened again and renamed reloads the same
// module, no second one joins, and the document is still found.
TEST_F(ModuleWizardRoad, ANewModuleWithAFieldJoinsTheLocalBaseAndItsEditReloadsIt) {
  vDataSource* base = vDataSources()->findLocalBase();
  ASSERT_NE(base, nullptr);
  const int32_t modulesBefore = base->getCount();
  int32_t id = 0;
  std::string target;
  {
    Script walk;
    // The wizard given the keyboard as a user gives it (a click on its frame
    // when the window manager has not), then Enter.
    walk.add([] { return wizard() && wizard()->GetCurrentPage(); },
             [] { focusIn(wizard(), forward()); });
    walk.add([] { return onPage("Начало..."); }, [] { key(WXK_RETURN); });
    forwardToTheEnd(walk, {"Описание модуля"});
    // "Добавить": a field "Автор" of the type "Строка".
    walk.add([] { return onPage("Поля модуля"); },
             [] { press(wxWindow::FindWindowByName("add", wizard()->GetCurrentPage())); });
    walk.add([] { return shown<CFieldDlg>() && shown<CFieldDlg>()->nameEdit()->HasFocus(); },
             [] { typeInto(shown<CFieldDlg>()->nameEdit(), "Автор"); });
    walk.add(
        [] { return shown<CFieldDlg>()->nameEdit()->GetValue() == wxString::FromUTF8("Автор"); },
        [] { chooseByKeys(shown<CFieldDlg>()->typeChoice(), 0, 1); });
    walk.add([] { return shown<CFieldDlg>()->typeChoice()->GetSelection() == 0; },
             [] { press(wxWindow::FindWindowByName("ok", shown<CFieldDlg>())); });
    walk.add([] { return !exists<CFieldDlg>() && onPage("Поля модуля"); }, [] {});
    forwardToTheEnd(walk, {"Поля модуля", "Страницы поиска"});
    walk.add([] { return onPage("Гипертекст"); },
             [&] {
               id = wizard()->core().working().getId();
               target = wizard()->core().targetPath().c_str();
               press(forward());
             });
    int at = 0;
    wxMenuBar* bar = frame->GetMenuBar();
    at = bar->FindMenu(wxString::FromUTF8("Файл"));
    ASSERT_NE(at, wxNOT_FOUND);
    wxMenu* file = bar->GetMenu(size_t(at));
    const int item = vWindowIdOfCommand(cmNewModule);
    const bool walked = walkFromMenu(
        [=](MenuKeys& keys) {
          if (!keys.openMenu(at, file) || !keys.highlight(item)) return false;
          MenuKeys::press("Return");
          return true;
        },
        walk);
    for (const std::string& box : boxes) ADD_FAILURE() << "a box: " << box;
    ASSERT_TRUE(walked) << "step " << walk.at();
  }
  ASSERT_GT(id, 10000);
  vInfoModule* made = base->findModule(id);
  ASSERT_NE(made, nullptr) << "the module joined the local base";
  EXPECT_EQ(base->getCount(), modulesBefore + 1);
  const std::vector<std::string> listed =
      listedDescriptions(base->getBaseFile().c_str(), base->getCount());
  EXPECT_EQ(
      std::count(listed.begin(), listed.end(), std::filesystem::weakly_canonical(target).string()),
      1)
      << "the module list file names the description once";
  // The next start opens it: the base file read anew holds it, and
  // servers.ini has it active.
  {
    vDataSource again("localbase", base->getBaseFile().c_str(), vDataSources()->shellShared());
    EXPECT_NE(again.findModule(id), nullptr) << "the base file read anew";
  }
  const std::string servers = std::string(GetUserWorkFolder().c_str()) + "servers.ini";
  const std::string active = outputOf(
      "python3 -c 'import configparser,re,sys\n"
      "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
      "c.optionxform = str\n"
      "c.read(sys.argv[1], encoding=\"cp1251\")\n"
      "print(\",\".join(c.get(s, \"Active\", fallback=\"-\") for s in c.sections()"
      " if re.fullmatch(r\"Server\\d+Module\" + sys.argv[2], s)))' '" +
      servers + "' " + std::to_string(id));
  EXPECT_EQ(active, "True") << servers;
  auto* box = dynamic_cast<CToolbarModuleCombo*>(wxWindow::FindWindowByName("moduleBox", frame));
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(wxtest::waitUntil([&] { return box->moduleAt(box->GetSelection()) == made; }, 5000))
      << "the new module is the toolbar's current one";
  // The frame's search command goes by the rights the module shows.
  EXPECT_TRUE(wxtest::waitUntil([&] { return made->canRead() && made->canAdmin(); }, 10000))
      << "the module shows its creator's rights";
  EXPECT_EQ(documentsFound(*made), 0);
  uint32_t isSuper = 0;
  vStatus status;
  vSecUser* creator = loadCentralUsers(kLogin, kPassword, isSuper, status);
  ASSERT_NE(creator, nullptr);
  EXPECT_TRUE(creator->canRead(id) && creator->canWrite(id) && creator->canAdminister(id) &&
              creator->canCopy(id) && creator->canAttach(id))
      << std::hex << creator->rightsWord(id);

  // The description as a reader of INI files reads it: the added field is
  // the twelfth, its keys in the section the mapping names (or in the
  // mapping itself).
  auto addedField = [&] {
    const std::string s =
        outputOf("iconv -f cp866 -t utf-8 '" + target +
                 "' | python3 -c 'import configparser,sys\n"
                 "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
                 "c.optionxform = str\n"
                 "c.read_string(sys.stdin.read())\n"
                 "s = c.get(\"Module.12\", \"Section\", fallback=\"Module.12\")\n"
                 "print(s, c.get(s, \"Name\").strip(chr(34)), c.get(s, \"ID\"),\n"
                 "      c.get(\"Module\", \"FieldCount\"))'");
    return s.substr(s.find(' ') + 1);
  };
  EXPECT_EQ(addedField(), "Автор 12 12");
  const std::string fieldSection =
      outputOf("iconv -f cp866 -t utf-8 '" + target +
               "' | python3 -c 'import configparser,sys\n"
               "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
               "c.optionxform = str\n"
               "c.read_string(sys.stdin.read())\n"
               "print(c.get(\"Module.12\", \"Section\", fallback=\"Module.12\"))'");

  // A document written for the module's fields: its card in the stored
  // form (the sections of the description's fields, each with its values),
  // its text after the head.
  const std::string sources = scratch->file("sources");
  vCreateFolder(sources.c_str());
  const std::string document = sources + "/1.sdf";
  {
    auto field = [](const std::string& name, const std::string& value) {
      return "[" + name +
             "]\r\nModify=17.12.2026 10:00:00\r\nOwner=tester\r\nLinked=False\r\nCount=1\r\n"
             "Value1=" +
             value + "\r\n\r\n";
    };
    const std::string text =
        "<!><HTML><HEAD><META HTTP-EQUIV=\"Card\" CONTENT='\r\n[Template]\r\nID=0\r\n\r\n" +
        field("DocName", "Положение о личном модуле") + field("DocType", "Положение") +
        field("DocDate", "15.03.2024") + field("DocNumber", "17-П") +
        field(fieldSection, "Ломоносов") +
        "[DocText]\r\nModify=17.12.2026 10:00:00\r\nOwner=tester\r\n\r\n[]\r\n\r\n"
        "'></HEAD>\r\n<BODY><P ALIGN=justify><A NAME=\"l1\"></A>Черноплодная рябина растет у "
        "старой дороги.</P></BODY>\r\n";
    nettest::writeFile(document, vToCp1251(text));
  }
  // The searches above left the module with users: the load asks to free
  // it, and the user agrees.
  boxes.clear();
  shell.answer = [](uint32_t type) { return int32_t((type & 0xF) == vMbYesNo ? vIdYes : vIdOk); };
  const std::string log = loadThroughTheSheet(document, made);
  shell.answer = [](uint32_t) { return int32_t(vIdNo); };
  EXPECT_NE(log.find("Обработано 1 (1 успешно ) документов."), std::string::npos) << log;
  for (const std::string& box : boxes)
    if (box.find("занят пользователями. Освободить?") == std::string::npos) {
      ADD_FAILURE() << "a box: " << box;
    }
  EXPECT_EQ(documentsFound(*made), 1) << log;
  EXPECT_EQ(cardsFound(*made, 12, "Ломоносов"), 1) << "by the added field";
  EXPECT_EQ(cardsFound(*made, 12, "Державин"), 0);
  EXPECT_EQ(textsFound(*made, "черноплодная"), 1) << "by a word of its text";
  EXPECT_EQ(textsFound(*made, "брусника"), 0);

  // "Открыть" on the description: renamed, then "Готово".
  {
    Script edit;
    edit.add(
        [] { return onPage("Описание модуля"); },
        [] { focusIn(wizard(), wxWindow::FindWindowByName("name", wizard()->GetCurrentPage())); });
    edit.add([] { return wxWindow::FindFocus() && wxWindow::FindFocus()->GetName() == "name"; },
             [] {
               key('A', wxMOD_CONTROL);
               typeInto(static_cast<wxTextCtrl*>(wxWindow::FindFocus()), "Renamed");
             });
    edit.add(
        [] {
          auto* name = static_cast<wxTextCtrl*>(
              wxWindow::FindWindowByName("name", wizard()->GetCurrentPage()));
          return name->GetValue() == "Renamed";
        },
        [] { press(forward()); });
    forwardToTheEnd(edit, {"Поля модуля", "Страницы поиска", "Гипертекст"});
    edit.start();
    EXPECT_TRUE(vRunModuleWizard(frame, target));
    EXPECT_TRUE(edit.done()) << "step " << edit.at();
  }
  EXPECT_EQ(base->getCount(), modulesBefore + 1) << "no second module";
  ASSERT_EQ(base->findModule(id), made) << "the same module, reloaded";
  EXPECT_EQ(vFromCp1251(made->getName().c_str()), "Renamed");
  EXPECT_EQ(addedField(), "Автор 12 12") << "the edit keeps the added field";
  EXPECT_EQ(cardsFound(*made, 12, "Ломоносов"), 1) << "the document stays found";
  EXPECT_EQ(textsFound(*made, "черноплодная"), 1);
  EXPECT_EQ(listedDescriptions(base->getBaseFile().c_str(), base->getCount()).size(),
            size_t(modulesBefore + 1));
}
