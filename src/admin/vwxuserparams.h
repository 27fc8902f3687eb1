// The user parameters dialog "Параметры пользователя" (969): the login,
// names, password, UIN, super-user flag and end of access of one user, and
// the rights grid of the list's modules, whose cells a click (or the keys 1
// to 5 on the focused row) grants and takes back; from it the restriction
// sheet limits a right to what a search finds. The work is the core's
// (vuserparamscore.h); the list changes only when OK succeeds.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <wx/listctrl.h>

#include "admin/vuserparamscore.h"
#include "shell/vwxresizabledialog.h"

class CDateTimeEdit;
class CImageButton;
class CSecSearchSheet;
class vInfoModule;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxTextCtrl;

// The rights grid: one row per module, the right cells drawn as pictures
// (empty, "*", "**"); a press on a cell's picture changes it by the core's
// rule.
class CRightsListCtrl : public wxListCtrl {
 public:
  CRightsListCtrl(wxWindow* parent, vUserParamsCore& core);

  // The module column's pictures: one per module, after the cell pictures.
  void setModules(const std::vector<vInfoModule*>& modules);
  // Shows the core's rows (row r is the list's item r).
  void showRow(int32_t row);
  void showAll();
  // The picture of a right cell (column 2 to 6) of an item, in the list's
  // client co-ordinates; empty when it is not in sight.
  wxRect cellPicture(long item, int column) const;
  // A press at a point of the list's client area: the cell whose picture
  // it hits changes. True when one did.
  bool pressAt(const wxPoint& at);
  // The row of the focused item, -1 when none.
  long focusedRow() const;

  // Called after a cell changed (the dialog enables its buttons).
  std::function<void()> changed;

 private:
  void onPress(wxMouseEvent& event);
  void onKey(wxKeyEvent& event);

  vUserParamsCore& core;
};

class CUserParamsDlg : public CResizableDialog {
 public:
  enum : int {
    idLogin = 974,
    idFullName = 975,
    idComment = 182,
    idPassword = 979,
    idConfirm = 981,
    idPrefix = 982,
    idNumber = 980,
    idSuper = 977,
    idEdition = 1498,
    idWillClose = 1298,
    idDate = 1297,
    idCalendar = 1026,
    idRights = 973,
    idRestrict = 3,
  };

  // list: the users dialog's list; modules: its module list; user null for
  // a new user; copy: a new user made as a copy of user.
  CUserParamsDlg(wxWindow* parent, vSecUserList& list, const std::vector<vInfoModule*>& modules,
                 vSecUser* user, bool copy);
  ~CUserParamsDlg() override;

  vUserParamsCore& core() { return params; }
  CRightsListCtrl* rights() const { return grid; }
  wxButton* restrictButton() const { return restrict; }
  wxTextCtrl* loginBox() const { return login; }
  wxTextCtrl* passwordBox() const { return password; }
  // The restriction sheet while it is open, else null.
  CSecSearchSheet* restrictionSheet() const { return sheet; }

  // Command 6 of the restriction sheet: the selected row shows the working
  // copy again; the sheet is gone.
  void onSheetClosed(bool stored);
  // Opens the restriction sheet for the selected row's module.
  void openRestrictions();
  // OK: the boxes into the core, its checks, the list changed.
  void onOk();

  // Whether the program's own module base is open (the restriction sheet
  // runs its counts there); by default the module base of this process.
  std::function<bool()> baseOpen;

 private:
  void readBoxes();
  void enableDate();
  void updateRestrict();
  vInfoModule* selectedModule() const;

  vUserParamsCore params;
  std::vector<vInfoModule*> modules;
  wxTextCtrl* login = nullptr;
  wxTextCtrl* fullName = nullptr;
  wxTextCtrl* comment = nullptr;
  wxTextCtrl* password = nullptr;
  wxTextCtrl* confirm = nullptr;
  wxTextCtrl* prefix = nullptr;
  wxTextCtrl* number = nullptr;
  wxCheckBox* super = nullptr;
  wxChoice* edition = nullptr;
  wxCheckBox* willClose = nullptr;
  CDateTimeEdit* date = nullptr;
  CImageButton* calendar = nullptr;
  CRightsListCtrl* grid = nullptr;
  wxButton* restrict = nullptr;
  CSecSearchSheet* sheet = nullptr;
  bool filled = false;
  bool ended = false;
};
