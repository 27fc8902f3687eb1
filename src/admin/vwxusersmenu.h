// The users' commands of the workstation: the "Пользователи" submenu of
// "Сервис", made again each time "Сервис" opens with one item per data
// source whose session is a super user's (command cmUsersFirst + the
// source's index), and the "Пользователи" button of the information
// components dialog. Both open the server users dialog of the source.
#pragma once

class CMainFrame;
class vUsersMenu;
class wxMenu;

// Installs the submenu, its commands and the dialog's button with the frame.
void vInstallUsers(CMainFrame& frame);
// Fills the "Пользователи" submenu of a "Сервис" menu from the data
// sources, the items kept in menu; false when the menu is not "Сервис".
bool vBuildUsersMenu(wxMenu* service, vUsersMenu& menu);
