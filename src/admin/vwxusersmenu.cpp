#include "admin/vwxusersmenu.h"

#include <wx/menu.h>

#include <memory>

#include "admin/vserveruserscore.h"
#include "admin/vwxusersdlg.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "shell/vcommandtable.h"
#include "shell/vwxcommands.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxmainframe.h"

namespace {

// The "Пользователи" item of the "Сервис" menu: the one whose submenu is
// kept by this library.
wxMenuItem* usersItem(wxMenu* service) {
  for (wxMenuItem* item : service->GetMenuItems())
    if (item->IsSubMenu() && item->GetItemLabelText() == wxString::FromUTF8("Пользователи"))
      return item;
  return nullptr;
}

} // namespace

bool vBuildUsersMenu(wxMenu* service, vUsersMenu& menu) {
  // "Сервис" is the menu that holds "Строка окон".
  if (!service || !service->FindChildItem(vWindowIdOfCommand(cmWindowBar))) return false;
  wxMenuItem* item = usersItem(service);
  if (!item) return false;
  wxMenu* sub = item->GetSubMenu();
  while (sub->GetMenuItemCount() > 0) sub->Destroy(sub->FindItemByPosition(0));
  if (vDataSourceList* sources = vDataSources())
    menu.build(*sources);
  else
    menu = vUsersMenu();
  for (const vUsersMenuItem& entry : menu.items())
    sub->Append(vWindowIdOfCommand(entry.command), vWxFromCp(entry.text));
  item->Enable(!menu.items().empty());
  return true;
}

void vInstallUsers(CMainFrame& frame) {
  frame.usersOpener = [](vDataSource& source, wxWindow* owner) { vRunServerUsers(source, owner); };
  // The items as last built, for the commands.
  auto menu = std::make_shared<vUsersMenu>();
  frame.Bind(wxEVT_MENU_OPEN, [menu](wxMenuEvent& event) {
    vBuildUsersMenu(event.GetMenu(), *menu);
    event.Skip();
  });
  frame.commands().table().registerHandler(cmUsersFirst, [&frame, menu](int32_t command) {
    // Opened once the menu has closed: a modal dialog started from inside
    // the menu's activation may stay unmapped under GTK.
    frame.CallAfter([&frame, menu, command] {
      vDataSource* source = menu->find(command);
      if (!source) return;
      if (vRunServerUsers(*source, &frame)) frame.ConnectAllServers();
    });
  });
}
