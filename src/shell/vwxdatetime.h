// Small windows for entering values: the date chooser "Выбор даты" (a dialog
// and a pane that sits inside another window), the one-line input dialog and
// the masked date/time edit. The rules live in vdatetimemask.h; these units
// only forward events and show the results. Texts are code page 1251 at
// their interfaces.
#pragma once

#include <functional>

#include <string>

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include "foundation/vstring.h"
#include "shell/vdatetimemask.h"
#include "shell/vmessagebox.h"

class wxListBox;
class wxChoice;

// The days of a month in four columns, filled top to bottom (the chooser's
// day list). Sends wxEVT_LISTBOX on a choice and wxEVT_LISTBOX_DCLICK on a
// double click; arrows move by a day (up, down) or a column (left, right).
class CDayList : public wxControl {
 public:
  CDayList(wxWindow* parent, const wxString& name);
  void setCount(int days);
  int GetCount() const { return count; }
  void SetSelection(int day);
  int GetSelection() const { return selected; }
  int rows() const { return (count + 3) / 4; }

 protected:
  wxSize DoGetBestSize() const override;

 private:
  void onPaint(wxPaintEvent&);
  void onMouse(wxMouseEvent& event);
  void onKey(wxKeyEvent& event);
  int hit(wxPoint p) const;
  void choose(int day, wxEventType type);

  int count = 0;
  int selected = -1;
};

class CDateChooserDlg : public wxDialog {
 public:
  // target receives "%02d.%02d.%04d" on OK (may be null); the lists start
  // at firstYear and open on today.
  CDateChooserDlg(std::string* target, wxWindow* parent, int firstYear = 1901);
  vDateChooserModel& model() { return chooser; }
  // Shows the model's selection in the lists.
  void showModel();

 private:
  void fillDays();
  void confirm();

  std::string* target;
  vDateChooserModel chooser;
  wxListBox* years;
  wxListBox* months;
  CDayList* days;
};

class CDateChooserPane : public wxPanel {
 public:
  CDateChooserPane(std::string* target, wxWindow* parent, int firstYear = 1901);
  // Empty: today; else a day.month.year date.
  void setDate(const std::string& text);
  std::string getDate() const { return chooser.date(); }
  // Writes the date into the target when one was given.
  void save();

 private:
  void fillDays();
  void showModel();

  std::string* target;
  vDateChooserModel chooser;
  wxChoice* years;
  wxChoice* months;
  CDayList* days;
};

class CInputDataDlg : public wxDialog {
 public:
  // maxLength 0: no limit, else at most maxLength - 1 characters; digitsOnly
  // refuses every other character. On OK *value takes the edit's text.
  CInputDataDlg(wxWindow* parent, const wxString& caption, const wxString& prompt, vString* value,
                int maxLength, bool digitsOnly);
  wxTextCtrl* edit() { return field; }

 private:
  vString* value;
  wxTextCtrl* field;
};

class CDateTimeEdit : public wxTextCtrl {
 public:
  // box: where a date that fails its check is said (none: the program's box).
  CDateTimeEdit(wxWindow* parent, wxWindowID id = wxID_ANY, vMessageBox box = {});
  // mmDate or mmTime.
  void setMode(vMaskMode mode);
  void setText(const std::string& text);
  std::string text() const { return mask.text(); }
  // The message of the check when the focus leaves (empty: accepted).
  std::string check() const { return mask.check(); }

 private:
  void onChar(wxKeyEvent& event);
  void onKeyDown(wxKeyEvent& event);
  void onPaste(wxClipboardTextEvent& event);
  void onKillFocus(wxFocusEvent& event);
  void pasteClipboard();
  void feed(int32_t ch);
  void show();

  vDateTimeMask mask;
  vMessageBox box;
};
