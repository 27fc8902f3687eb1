// The users dialog "Пользователи" (968): one user list, its users added,
// edited, copied and deleted, the prefix of all of them changed, imported
// from and exported to files and written as a text report; and the question
// dialog "Вопрос" (765) that confirms each deletion. The server users dialog
// derives from it: it reads the list of a data source (the local module
// base's central file or a document server's users file) and sends it back
// on OK. The work is the cores' (vusersdlgcore.h, vserveruserscore.h).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "admin/vserveruserscore.h"
#include "admin/vusersdlgcore.h"
#include "shell/vwxresizabledialog.h"

class vDataSource;
class vInfoModule;
class wxButton;
class wxListCtrl;
class wxListEvent;
class wxMenu;
class wxStaticBox;

// "Вопрос": the text and "Да" (1), "Нет" (7), "Всех" (6), "Отменить" (2);
// with single, "Всех" and "Отменить" are hidden. Ends with the button's id;
// "Нет" is the default button.
class CQuestionDlg : public wxDialog {
 public:
  CQuestionDlg(wxWindow* parent, const wxString& text, bool single);
};

class CUsersDlg : public CResizableDialog {
 public:
  enum : int {
    idList = 972,
    idAdd = 1339,
    idProperties = 1340,
    idRemove = 1341,
    idCopy = 1342,
    idImport = 1407,
    idExport = 1408,
    idToggle = 33098,
    idSelectAll = 33096,
    idUnselectAll = 33097,
    idPrefix = 33158,
    idReport = 33159,
  };

  // stream: the list's stream (not owned; null: the dialog stays empty
  // until the owner supplies one); modules: the list's data source's
  // modules, in its order.
  CUsersDlg(wxWindow* parent, vStream* stream, std::vector<vInfoModule*> modules,
            const wxString& title = wxString::FromUTF8("Пользователи"));
  ~CUsersDlg() override;

  vUsersDlgCore& core() { return users; }
  wxListCtrl* list() const { return listCtrl; }
  wxButton* okButton() const { return ok; }
  const std::vector<vInfoModule*>& moduleList() const { return modules; }

  // Rebuilds the rows from the list (the focused user stays focused).
  void fillList();
  void updateButtons();
  // The commands.
  void addUser();
  void editUser();
  void copyUser();
  void removeUsers();
  void changePrefix();
  void writeReport();
  void importList();
  void exportList();
  // The selected users in row order, and the focused one.
  std::vector<vSecUser*> selectedUsers() const;
  vSecUser* focusedUser() const;
  // The context menu at a point of the list.
  void showMenu(const wxPoint& at);

  // Where the dialog asks for a file: (save, filter, proposed name, default
  // extension, path out, filter index out); false when the user cancelled.
  // By default the toolkit's file dialog.
  std::function<bool(bool save, const wxString& filter, const wxString& name, const wxString& ext,
                     wxString& path, int& filterIndex)>
      choosePath;

  void EndModal(int code) override;

 protected:
  // OK: writes the list into the stream and closes; the server users
  // dialog sends it instead.
  virtual void onOk();
  // The user parameters dialog for a user (null: new), as a copy or not.
  bool runParams(vSecUser* user, bool copy);

  vUsersDlgCore users;
  std::vector<vInfoModule*> modules;
  wxListCtrl* listCtrl = nullptr;
  wxButton* ok = nullptr;
  wxButton* addButton = nullptr;
  wxButton* removeButton = nullptr;
  wxButton* propertiesButton = nullptr;
  wxButton* copyButton = nullptr;
  wxButton* importButton = nullptr;
  wxButton* exportButton = nullptr;

 private:
  void onKey(wxKeyEvent& event);
  void onColumnClick(wxListEvent& event);
  void saveSort();
  wxMenu* makeMenu();
  bool sortSaved = false;
};

// The users of one data source: request 45 reads them, OK sends them back
// with request 44 and the dialog closes once the source has stored them.
class CServerUsersDlg : public CUsersDlg {
 public:
  CServerUsersDlg(vDataSource& source, wxWindow* parent);
  ~CServerUsersDlg() override;

  // Sends the read request; false (nothing to show) when it cannot be sent.
  bool start();
  vServerUsersCore& server() { return *remote; }

 protected:
  void onOk() override;

 private:
  std::unique_ptr<vServerUsersCore> remote;
};

// Opens the users of a data source as a modal dialog over owner; true when
// it ended with OK (the source stored the list).
bool vRunServerUsers(vDataSource& source, wxWindow* owner);
