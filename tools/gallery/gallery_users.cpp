// The users' windows: the users list of the local module base with its
// three kinds of user, the user parameters with a rights grid of empty, "*"
// and "**" cells, the restriction sheet over it, the "Пользователи"
// submenu of "Сервис" with two sources, and the users of a document server
// on loopback ("Пользователи сервера : ...").
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/listctrl.h>
#include <wx/timer.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "admin/vwxrestrictions.h"
#include "admin/vwxuserparams.h"
#include "admin/vwxusersdlg.h"
#include "admin/vwxusersmenu.h"
#include "connect/vcentralusers.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vsystem.h"
#include "gallery/gallery.h"
#include "gallery/gallery_servers.h"
#include "protocol/vsprotocol.h"
#include "searchforms/vwxsearchwindow.h"
#include "shell/vwxmainframe.h"
#include "storage/vsmodulebase.h"
#include "users/vsecuserlist.h"

extern char** environ;

using namespace gallery;

namespace {

const char* kAdmin = "admin";
const char* kPassword = "gallery-pw";

vSecUser* user(vSecUserList& list, const char* login, const char* name, const char* comment,
               uint32_t id, bool super) {
  auto* u = new vSecUser;
  u->setFields(login, vToCp1251(name).c_str(), vToCp1251(comment).c_str(), 5, super ? 1 : 0,
               "RU77", id);
  u->setPassword(kPassword);
  list.add(u);
  list.noteId(id);
  return u;
}

// The users of the states: a super user, ordinary ones, an expired one; the
// first ordinary one reads module 1 (limited by a search) and writes none.
bool writeUsers(const std::string& path, bool server) {
  vSetPasswordIterations(2000);
  vSecUserList list;
  list.setPrefix("RU77");
  vSecUser* admin = user(list, kAdmin, "Администратор", "все права", 1, true);
  for (int32_t m : {1, 2}) admin->setModuleRights(m, true, true, true, true, true);
  vSecUser* ivanova = user(list, "ivanova", "Иванова Мария Петровна", "юридический отдел", 12,
                           false);
  ivanova->setModuleRights(1, true, false, false, true, true);
  ivanova->setModuleRights(2, true, true, false, false, false);
  user(list, "petrov", "Петров Сергей", "бухгалтерия", 7, false)
      ->setModuleRights(1, true, false, false, false, false);
  vSecUser* old = user(list, "sidorov", "Сидоров Антон", "уволен", 3, false);
  old->setExpires(vDateTime(2020, 6, 30, 23, 59, 59).getSeconds());
  if (server) user(list, "remote", "Удалённый читатель", "филиал", 20, false);
  vFileStream f;
  return f.openWrite(path.c_str()) && list.put(&f) && f.close();
}

// The menus the frame opens and the item highlighted last, as the keys move.
struct MenuWatch {
  explicit MenuWatch(wxWindow* window) : frame(window) {
    frame->Bind(wxEVT_MENU_OPEN, &MenuWatch::onOpen, this);
    frame->Bind(wxEVT_MENU_HIGHLIGHT, &MenuWatch::onHighlight, this);
  }
  ~MenuWatch() {
    frame->Unbind(wxEVT_MENU_OPEN, &MenuWatch::onOpen, this);
    frame->Unbind(wxEVT_MENU_HIGHLIGHT, &MenuWatch::onHighlight, this);
  }
  void onOpen(wxMenuEvent& e) {
    opened = e.GetMenu();
    e.Skip();
  }
  void onHighlight(wxMenuEvent& e) {
    e.Skip();
    // An item left (no item highlighted) is not a move.
    if (e.GetMenuId() == wxID_NONE) return;
    highlighted = e.GetMenuId();
    ++highlights;
  }
  wxWindow* frame;
  wxMenu* opened = nullptr;
  int highlighted = wxID_NONE;
  int highlights = 0;
};

void removeSources(vDataSourceList* list, std::initializer_list<vDataSource*> sources) {
  for (vDataSource* s : sources)
    for (int32_t i = 0; i < list->getCount(); ++i)
      if (list->source(i) == s) {
        list->removeAndDeleteAt(i);
        break;
      }
}

} // namespace

VLAW_GALLERY_STATES(320, "users") {
  int failed = 0;
  CMainFrame* frame = gallery.frame;
  vDataSourceList* list = vDataSources();
  if (!list) {
    fail("no data-source list");
    return 1;
  }
  const std::string tools = toolFolder();
  const std::string base = gallery.scratch + "/users-base";
  const std::string remote = gallery.scratch + "/users-remote";
  if (!run({tools + "/samplebase", base, "--modules", "2", "--docs", "12", "--seed", "31"}) ||
      !run({tools + "/samplebase", remote, "--modules", "1", "--docs", "12", "--seed", "31"}) ||
      !writeUsers(remote + "/users.sam", true)) {
    fail("the sample bases of the users were not made");
    return 1;
  }
  vCreateFolder((gallery.scratch + "/users-engine").c_str());
  const vString engine = dbsGetEnginePath();
  dbsSetEnginePath((gallery.scratch + "/users-engine").c_str());
  writeUsers(centralUsersFilePath().c_str(), false);
  vShellPort& shell = *list->shellShared();
  auto loginHook = shell.loginDialog;
  shell.loginDialog = [](vDataSource&) { return false; };
  auto* local = new vDataSource("localbase", (base + "/base.dts").c_str(), list->shellShared());
  local->setLocalLogin(vToCp1251("Локальная база").c_str(), kAdmin, kPassword);
  list->add(local);
  {
    Ended e;
    local->sendRequest(RQ_GETMODULELIST, 0, nullptr, &e, 0);
    settleUntil([&] { return e.done; });
  }
  local->activateAll();
  const int port = freePort();
  Child server;
  run({tools + "/../apps/docserver", remote, "--port", std::to_string(port)}, &server.pid);
  settleUntil([&] { return portAnswers(port); });
  auto* far = new vDataSource("127.0.0.1", std::to_string(port).c_str(), list->shellShared());
  far->setConnection(vToCp1251("Сервер филиала").c_str(), kAdmin, kPassword, false, "", "", "",
                     "", false);
  list->add(far);
  {
    Ended e;
    far->sendRequest(RQ_GETMODULELIST, 0, nullptr, &e, 0);
    settleUntil([&] { return e.done; });
  }

  {
    // The users of the local module base: ordinary, super and expired.
    CServerUsersDlg dialog(*local, frame);
    dialog.SetSize(wxSize(720, 420));
    dialog.CentreOnParent();
    dialog.start();
    present(&dialog);
    settleUntil([&] { return dialog.list()->GetItemCount() >= 4; });
    dialog.list()->SetItemState(1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    failed += !grab("users-list");

    // The parameters of Иванова; the row of module 1 selected.
    vSecUser* ivanova = dialog.core().list().findByLogin("ivanova");
    auto* params = new CUserParamsDlg(&dialog, dialog.core().list(), dialog.moduleList(), ivanova,
                                      false);
    params->baseOpen = [] { return true; };
    present(params);
    long row = -1;
    for (long i = 0; i < params->rights()->GetItemCount(); ++i)
      if (params->core().rows()[size_t(i)].moduleId == 1) row = i;
    if (row >= 0)
      params->rights()->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    settle();

    // The restriction sheet of reading on module 1, modal over the dialog:
    // two documents' numbers as its query, then "S".
    bool sheetSeen = false;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      CSecSearchSheet* sheet = params->restrictionSheet();
      if (sheetSeen || !sheet || !sheet->IsShownOnScreen()) return;
      sheetSeen = true;
      poll.Stop();
      wxTheApp->CallAfter([&, sheet] {
        sheet->search()->enterDocumentIds("1001 1003");
        focus(sheet);
        settle(600);
        failed += !grab("users-restriction-sheet");
        sheet->store();
      });
    });
    poll.Start(100);
    params->openRestrictions();
    poll.Stop();
    if (!sheetSeen) {
      fail("the restriction sheet did not open");
      ++failed;
    }
    settle(300);
    // The grid: "**", "*" and empty cells.
    focus(params);
    failed += !grab("users-rights-grid");
    params->Destroy();
    settle(200);
    dialog.Hide();
  }
  {
    // The "Пользователи" submenu of "Сервис": both sources. The program
    // installs the submenu's keeper as its frame is made; the gallery's
    // frame gets it here. The menu is
    // walked by keys as a user walks it, each key's effect seen before the
    // next: F10 and Right to "Сервис", Down until "Пользователи" is the
    // highlighted item (the disabled items are passed over), Right into it.
    // The keys go to the active window: the frame, once the dialogs over
    // it have gone (a click on its status bar, as a user gives it the
    // keyboard, when the window manager has not made it active).
    vInstallUsers(*frame);
    focus(frame);
    if (!settleUntil([&] { return frame->IsActive(); })) {
      wxUIActionSimulator click;
      click.MouseMove(frame->GetScreenRect().GetBottomRight() - wxPoint(40, 8));
      settle(100);
      click.MouseClick();
      settleUntil([&] { return frame->IsActive(); });
    }
    settle(300);
    wxMenuBar* bar = frame->GetMenuBar();
    const int at = bar ? bar->FindMenu(wxString::FromUTF8("Сервис")) : wxNOT_FOUND;
    wxMenu* service = at == wxNOT_FOUND ? nullptr : bar->GetMenu(size_t(at));
    wxMenuItem* usersItem = nullptr;
    for (wxMenuItem* item : service ? service->GetMenuItems() : wxMenuItemList())
      if (item->IsSubMenu() && item->GetItemLabelText() == wxString::FromUTF8("Пользователи"))
        usersItem = item;
    if (!usersItem) {
      fail("no \"Сервис / Пользователи\" menu");
      ++failed;
    } else {
      MenuWatch watch(frame);
      // The keys through the X server, as a keyboard sends them.
      auto press = [](const char* key) {
        std::system((std::string("xdotool key ") + key + " 2>/dev/null").c_str());
      };
      // F10 opens the menu bar's first menu; Right moves on, a menu at a
      // time, until "Сервис" is the open one.
      press("F10");
      settleUntil([&] { return watch.opened != nullptr; });
      for (size_t i = 0; i < bar->GetMenuCount() && watch.opened && watch.opened != service; ++i) {
        wxMenu* before = watch.opened;
        press("Right");
        settleUntil([&] { return watch.opened != before; });
      }
      bool reached = watch.opened == service;
      for (int i = 0; reached && i < 12 && watch.highlighted != usersItem->GetId(); ++i) {
        const int before = watch.highlights;
        press("Down");
        settleUntil([&] { return watch.highlights > before; });
      }
      reached = reached && watch.highlighted == usersItem->GetId();
      // The toolkit opens the submenu of an item highlighted by keys in a
      // moment of its own; Right when it has not (Right after it has moves
      // on to the next menu).
      if (reached) {
        const wxMenu* sub = usersItem->GetSubMenu();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (watch.opened != sub && std::chrono::steady_clock::now() < until) settle(20);
        if (watch.opened != sub) press("Right");
        reached = settleUntil([&] { return watch.opened == sub; });
      }
      // The submenu drawn with its items.
      settle(1500);
      if (!reached) {
        const std::string why =
            std::string("\"Сервис / Пользователи\" was not reached by the keys (") +
            (watch.opened == service ? "the menu opened" : "the menu did not open") +
            (frame->IsActive() ? "" : ", the frame not active") +
            (usersItem->IsEnabled() ? "" : ", the item disabled") + ")";
        fail(why.c_str());
        ++failed;
      } else {
        failed += !grab("users-submenu");
      }
      for (int i = 0; i < 3; ++i) press("Escape");
      settle(300);
    }
  }
  {
    // A document server's users: the caption names it.
    CServerUsersDlg dialog(*far, frame);
    dialog.SetSize(wxSize(720, 420));
    dialog.CentreOnParent();
    dialog.start();
    present(&dialog);
    settleUntil([&] { return dialog.list()->GetItemCount() >= 5; });
    failed += !grab("users-server");
    dialog.Hide();
  }
  removeSources(list, {far, local});
  shell.loginDialog = loginHook;
  dbsSetEnginePath(engine.c_str());
  return failed;
}
