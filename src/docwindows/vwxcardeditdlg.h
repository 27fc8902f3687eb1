// The card editing dialog "Редактирование карты" (642) of a group change of
// document cards, and the values dialog "Введите значения" (641) it opens
// for fields that take several values. The card editing dialog lists the
// card's fields after the five built-in ones with a mark box, the name and
// the value; a click on the box marks or unmarks the row (a marked value is
// applied to every document of the change), a double click or Enter edits
// the value in place (a text edit, a drop-down of the dictionary, or the
// values dialog). The rules live in vcardeditdlgcore.h.
#pragma once

#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <memory>

#include "docwindows/vcardeditdlgcore.h"
#include "shell/vwxresizabledialog.h"

class vsFieldValueList;
class wxImageList;

class CValuesDlg : public CResizableDialog {
 public:
  // values: the texts, each followed by "\r\n" (code page 1251).
  CValuesDlg(wxWindow* parent, const vString& values);
  // The edited text, lines ended by "\r\n".
  vString text() const;
  wxTextCtrl* edit() const { return valuesEdit; }

 private:
  void onSizeHook() override;

  wxTextCtrl* valuesEdit;
  wxButton* okButton;
  wxButton* cancelButton;
};

class CCardEditDlg;

// The in-place edit of a cell: its text goes to the dialog when it loses
// the focus (none after Escape).
class CCellEdit : public wxTextCtrl {
 public:
  CCellEdit(wxWindow* parent, CCardEditDlg* dialog, int row, const wxRect& rect,
            const wxString& text);

 private:
  void finish();
  CCardEditDlg* dialog;
  int row;
  bool cancelled = false;
  bool done = false;
};

class CCardEditDlg : public CResizableDialog {
 public:
  // The values are edited in place; the caller keeps those with a date.
  CCardEditDlg(wxWindow* parent, vsFieldValueList* values);
  ~CCardEditDlg() override;

  vCardEditDlgCore& core() { return model; }
  wxListCtrl* list() const { return listCtrl; }
  bool isEditing() const { return editing; }

  // Opens the editor that suits a row's field.
  void editRow(int row);
  // The in-place text edit or dictionary list of the value column; null
  // when the cell cannot be shown.
  wxTextCtrl* editCellText(int row);
  wxChoice* editCellList(int row, const std::vector<vString>& entries, int selected);
  // The end of an in-place edit: a text (cancelled: none).
  void endEdit(int row, const wxString& text, bool cancelled);
  // A click at a point of the list's rows.
  void clickAt(const wxPoint& point);

 private:
  void onSizeHook() override;
  void showRow(int row);
  bool cellRect(int row, int extraRows, wxRect& rect);
  void onCharHook(wxKeyEvent& event);

  vCardEditDlgCore model;
  wxListCtrl* listCtrl;
  wxButton* okButton;
  wxButton* cancelButton;
  std::unique_ptr<wxImageList> stateImages;
  bool editing = false;
};
