// "Информационные компоненты": every data source and its modules in one
// tree under four groups, with the commands to add, delete and edit them,
// to switch a server off line, to activate modules (the box of each row),
// to search a folder tree for modules, and to manage a server. The core is
// connect/vinfocomp.h; this window shows it and asks the other dialogs.
#pragma once

#include <functional>

#include <wx/dialog.h>
#include <wx/treelist.h>

#include "connect/vclient.h"
#include "connect/vconndialogs.h"
#include "connect/vinfocomp.h"
#include "shell/vwxresizabledialog.h"

class wxButton;
class wxImageList;

// Opens the users of a data source for editing (the administration's
// dialog), owned by the window given; null: the command is not offered.
using vUsersOpener = std::function<void(vDataSource& source, wxWindow* owner)>;

class CInfoCompDlg : public CResizableDialog, public vAnswerTarget {
 public:
  // moduleKeys go to the module dialogs it opens.
  explicit CInfoCompDlg(wxWindow* parent, vUsersOpener usersOpener = nullptr,
                        vConnWindowHooks moduleKeys = {});
  ~CInfoCompDlg() override;

  // The commands (buttons, keys, menu).
  void Add();
  void Delete();
  void Properties();
  void ToggleOffLine();
  void Toggle();
  void SearchModules();
  void ManageServer();
  // "Пользователи": the users of the selected data source.
  void Users();

  // The selected item, and selecting the item of a source or module.
  vInfoItem selected() const;
  bool selectSource(vDataSource* source);
  bool selectModule(vInfoModule* module);
  wxTreeListCtrl* tree() { return treeCtrl; }
  // The item of a source (an invalid item when none).
  wxTreeListItem itemOf(vDataSource* source) const;
  void Fill();
  void RefreshImages();

  // vAnswerTarget: module lists of added or changed sources.
  void onNotify(uint32_t code, const void* value) override;

 private:
  vInfoItem itemAt(wxTreeListItem item) const;
  void setButtons();
  void fillModules(wxTreeListItem sourceItem, vDataSource* source);
  void showMenu();
  void onChar(wxKeyEvent& event);
  bool confirmClose(bool closeBox);

  wxTreeListCtrl* treeCtrl = nullptr;
  wxImageList* images = nullptr;
  wxTreeListItem groups[4];
  wxButton* addButton = nullptr;
  wxButton* deleteButton = nullptr;
  wxButton* propertiesButton = nullptr;
  wxButton* offlineButton = nullptr;
  wxButton* usersButton = nullptr;
  vUsersOpener openUsers;
  vConnWindowHooks moduleKeys;
};

// Opens the dialog modally over the main frame ("Настройка модулей...").
void OpenInfoComponents(wxWindow* parent, vUsersOpener usersOpener = nullptr,
                        vConnWindowHooks moduleKeys = {});
