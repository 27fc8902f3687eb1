/*
 * Date and text entry controls: a modal date chooser, the same chooser as a pane, a one-line input
 * dialog and a masked date edit. In both choosers the lists send their selection to a
 * vDateChooserModel, and the day list is then set again from the model. The dialog stores the date
 * in the caller's string when it is confirmed, the pane when save() is called. The masked edit
 * keeps its text in a mask object; the control only shows it. Model and mask texts are CP1251 and
 * are converted on their way to and from the controls.
 */
#include "shell/vwxdatetime.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/valtext.h>
#include <wx/wrapsizer.h>

#include <algorithm>
#include <ctime>

#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxmainframe.h"
#include "view/vwxtext.h"

namespace {

struct Today {
  int year, month, day;
};
// The C library counts years from 1900 and months from 0, so tm_year 124 with tm_mon 1 becomes
// 2024 and 2.
Today today() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// UTF-8 texts indexed by month minus one; the month lists are filled in this order, so their row
// numbers match the model's month entries.
const char* const monthNames[12] = {"январь",   "февраль", "март",   "апрель",
                                    "май",      "июнь",    "июль",   "август",
                                    "сентябрь", "октябрь", "ноябрь", "декабрь"};

vDateChooserModel todaysModel(int firstYear) {
  Today t = today();
  return vDateChooserModel(firstYear, t.year, t.month, t.day);
}

} // namespace

// ---- the day list ----

CDayList::CDayList(wxWindow* parent, const wxString& name)
    : wxControl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                wxBORDER_SUNKEN | wxWANTS_CHARS) {
  SetName(name);
  // wxAutoBufferedPaintDC in onPaint() requires this style; the whole background is then painted
  // there.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CDayList::onPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CDayList::onMouse, this);
  // The second press of a double click arrives as its own event and not as another
  // wxEVT_LEFT_DOWN, so both go to onMouse().
  Bind(wxEVT_LEFT_DCLICK, &CDayList::onMouse, this);
  Bind(wxEVT_KEY_DOWN, &CDayList::onKey, this);
  // The dotted frame of the chosen day is drawn only with the focus, so gaining or losing it needs
  // a repaint. Skip() leaves the default focus handling in place.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    Refresh();
    e.Skip();
  });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    Refresh();
    e.Skip();
  });
}

// Room for four columns of eight cells, 32 in all, so a month of 31 days fits. With a character
// height of 16 a cell is 22 high and the control asks for 8 * 22 + 4 = 180.
wxSize CDayList::DoGetBestSize() const {
  const int h = GetCharHeight() + 6;
  const int w = GetTextExtent("   00").x + 10;
  return wxSize(4 * w + 4, 8 * h + 4);
}

void CDayList::setCount(int days) {
  count = days;
  // Keeps the selection inside the new month: entry 30 (the 31st) becomes 27 when the count drops
  // to 28. A count of 0 leaves -1, no selection. No event is sent.
  if (selected >= count) selected = count - 1;
  Refresh();
}

// Days count from 0; a value out of range clears the selection. Unlike choose() it sends no event,
// so the choosers can set the day from their model without being called back.
void CDayList::SetSelection(int day) {
  selected = day >= 0 && day < count ? day : -1;
  Refresh();
}

// Turns a point into a day counted from 0, or -1. Days run down the columns: if rows() is 8 and
// cells are 30 by 20, the point (65, 45) lies in column 2, row 2, which is day 2 * 8 + 2 = 18. The
// cell sizes must agree with those in onPaint().
int CDayList::hit(wxPoint p) const {
  if (count == 0) return -1;
  wxSize client = GetClientSize();
  // At least 1, since a control squeezed below four pixels would otherwise cause a division by
  // zero.
  const int cellW = std::max(1, client.x / 4);
  const int cellH = std::max(1, client.y / std::max(1, rows()));
  int day = (p.x / cellW) * rows() + p.y / cellH;
  // The row check rejects the strip left under the last row by the integer division. Without it a
  // click there would count as the first row of the next column.
  return day >= 0 && day < count && p.y / cellH < rows() ? day : -1;
}

// The common end of mouse and keyboard choices. The selection is set before the event goes out
// because handlers run inside ProcessWindowEvent() and read GetSelection(). The event types are
// those of wxListBox, so the choosers bind to this control as to a list box.
void CDayList::choose(int day, wxEventType type) {
  if (day < 0 || day >= count) return;
  selected = day;
  Refresh();
  wxCommandEvent event(type, GetId());
  event.SetEventObject(this);
  event.SetInt(day);
  ProcessWindowEvent(event);
}

void CDayList::onMouse(wxMouseEvent& event) {
  // The event is not skipped, so the focus has to be taken here for the arrow keys to work after a
  // click.
  SetFocus();
  int day = hit(event.GetPosition());
  if (day < 0) return;
  choose(day, wxEVT_LISTBOX);
  // The plain selection goes first: the dialog confirms on the double click, and by then its model
  // must already hold this day.
  if (event.ButtonDClick()) choose(day, wxEVT_LISTBOX_DCLICK);
}

void CDayList::onKey(wxKeyEvent& event) {
  // With nothing selected the keys start from the first day, so Down selects the second one and Up
  // does nothing.
  int day = selected < 0 ? 0 : selected;
  switch (event.GetKeyCode()) {
    case WXK_UP:
      day -= 1;
      break;
    case WXK_DOWN:
      day += 1;
      break;
    case WXK_LEFT:
      // Left and Right move by a whole column, as the days run downwards.
      day -= rows();
      break;
    case WXK_RIGHT:
      day += rows();
      break;
    case WXK_HOME:
      day = 0;
      break;
    case WXK_END:
      day = count - 1;
      break;
    default:
      event.Skip();
      return;
  }
  // A step past either end is dropped without wrapping or stopping at the last day: from entry 27
  // of 31 with 8 rows, Right gives 35 and the selection stays. End in an empty list gives -1 and
  // is dropped too.
  if (day >= 0 && day < count) choose(day, wxEVT_LISTBOX);
}

void CDayList::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  wxSize client = GetClientSize();
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX)));
  dc.Clear();
  if (count == 0) return;
  // The same division as in hit(); change both together, or clicks will land on other days than
  // those drawn.
  const int cellW = client.x / 4;
  const int cellH = client.y / std::max(1, rows());
  dc.SetFont(GetFont());
  for (int day = 0; day < count; ++day) {
    // Column by division, row by remainder: with 8 rows, day 10 is drawn in column 1, row 2.
    wxRect cell((day / rows()) * cellW, (day % rows()) * cellH, cellW, cellH);
    const bool chosen = day == selected;
    if (chosen) {
      dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawRectangle(cell);
      if (HasFocus()) {
        dc.SetPen(
            wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT), 1, wxPENSTYLE_DOT));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(cell.Deflate(1));
      }
    }
    dc.SetTextForeground(wxSystemSettings::GetColour(chosen ? wxSYS_COLOUR_HIGHLIGHTTEXT
                                                            : wxSYS_COLOUR_LISTBOXTEXT));
    dc.DrawLabel(vWxFromCp(vDateChooserModel::dayText(day)), cell.Deflate(2, 0),
                 wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
  }
}

// ---- the date chooser dialog ----

CDateChooserDlg::CDateChooserDlg(std::string* out, wxWindow* parent, int firstYear)
    : wxDialog(parent, wxID_ANY, "Выбор даты"), target(out), chooser(todaysModel(firstYear)) {
  SetName("dateChooser");
  auto* lists = new wxBoxSizer(wxHORIZONTAL);
  // Makes one captioned list and stores it in the member passed by reference. The day column is
  // built by hand below because CDayList is not a wxListBox.
  auto column = [&](const char* caption, wxListBox*& box, const char* name, long style, int width) {
    auto* col = new wxBoxSizer(wxVERTICAL);
    col->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(caption)), 0, wxBOTTOM, 4);
    box = new wxListBox(this, wxID_ANY, wxDefaultPosition, wxSize(width, 180), 0, nullptr, style);
    box->SetName(name);
    box->SetToolTip(wxString::FromUTF8(caption));
    col->Add(box, 1, wxEXPAND);
    lists->Add(col, 0, wxEXPAND | wxALL, 6);
  };
  {
    auto* col = new wxBoxSizer(wxVERTICAL);
    col->Add(new wxStaticText(this, wxID_ANY, "День"), 0, wxBOTTOM, 4);
    days = new CDayList(this, "days");
    days->SetToolTip("День");
    col->Add(days, 1, wxEXPAND);
    lists->Add(col, 0, wxEXPAND | wxALL, 6);
  }
  column("Месяц", months, "months", wxLB_SINGLE, 110);
  column("Год", years, "years", wxLB_SINGLE, 80);
  for (const char* m : monthNames) months->Append(wxString::FromUTF8(m));
  for (int i = 0; i < chooser.yearCount(); ++i) years->Append(vWxFromCp(chooser.yearText(i)));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(lists, 1, wxEXPAND);
  sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 6);
  if (wxWindow* cancel = FindWindow(wxID_CANCEL)) cancel->SetLabel("Отмена");
  SetSizerAndFit(sizer);
  // Comes after the month and year rows are added, since it selects among them. The chooser opens
  // on today's date; the caller's string is not read.
  showModel();

  // The length of a month depends on the year as well, because of February, so both lists end in
  // fillDays().
  years->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
    chooser.selectYear(years->GetSelection());
    fillDays();
  });
  months->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) {
    chooser.selectMonth(months->GetSelection());
    fillDays();
  });
  days->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { chooser.selectDay(days->GetSelection()); });
  for (wxWindow* box : {static_cast<wxWindow*>(years), static_cast<wxWindow*>(months),
                        static_cast<wxWindow*>(days)})
    box->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { confirm(); });
  // Takes the place of the dialog's own OK handling: the event is not skipped, and confirm() ends
  // the dialog itself. Cancel keeps the default handling and leaves the caller's string alone.
  Bind(
      wxEVT_BUTTON, [this](wxCommandEvent&) { confirm(); }, wxID_OK);
  CentreOnParent();
}

void CDateChooserDlg::showModel() {
  years->SetSelection(chooser.yearEntry());
  // The list shows only part of its years at a time, so the selected one is scrolled into view.
  years->EnsureVisible(chooser.yearEntry());
  months->SetSelection(chooser.monthEntry());
  fillDays();
}

// Takes both the number of days and the chosen day from the model after a change of month or year.
// The model's day has the last word over the clipping done in setCount().
void CDateChooserDlg::fillDays() {
  if (days->GetCount() != chooser.dayCount()) days->setCount(chooser.dayCount());
  days->SetSelection(chooser.dayEntry());
}

void CDateChooserDlg::confirm() {
  // Written before the modal loop ends, so the date is there when ShowModal() returns. A null
  // target means the date is not stored.
  if (target) *target = chooser.date();
  EndModal(wxID_OK);
}

// ---- the pane ----

CDateChooserPane::CDateChooserPane(std::string* out, wxWindow* parent, int firstYear)
    : wxPanel(parent, wxID_ANY), target(out), chooser(todaysModel(firstYear)) {
  SetName("datePane");
  months = new wxChoice(this, wxID_ANY);
  months->SetName("months");
  for (int i = 0; i < 12; ++i) {
    char prefix[8];
    // The number goes before the name, so the third row reads "03 март".
    std::snprintf(prefix, sizeof prefix, "%02d ", i + 1);
    months->Append(wxString::FromUTF8(prefix) + wxString::FromUTF8(monthNames[i]));
  }
  years = new wxChoice(this, wxID_ANY);
  years->SetName("years");
  for (int i = 0; i < chooser.yearCount(); ++i) years->Append(vWxFromCp(chooser.yearText(i)));
  days = new CDayList(this, "days");
  // Each box under its caption, the year beside the month while both fit,
  // else under it: neither box is cut to "..." in a narrow pane.
  years->SetMinSize(wxSize(years->GetBestSize().x, -1));
  // The month box may be narrower than its longest name needs, at most 150 pixels as a minimum;
  // the year box keeps its full best width.
  months->SetMinSize(wxSize(std::min(months->GetBestSize().x, 150), -1));
  auto* monthColumn = new wxBoxSizer(wxVERTICAL);
  monthColumn->Add(new wxStaticText(this, wxID_ANY, "Месяц"), 0, wxBOTTOM, 2);
  monthColumn->Add(months, 0, wxEXPAND);
  auto* yearColumn = new wxBoxSizer(wxVERTICAL);
  yearColumn->Add(new wxStaticText(this, wxID_ANY, "Год"), 0, wxBOTTOM, 2);
  yearColumn->Add(years, 0, wxEXPAND);
  auto* top = new wxWrapSizer(wxHORIZONTAL);
  top->Add(monthColumn, 1, wxRIGHT | wxBOTTOM, 6);
  top->Add(yearColumn, 0, wxBOTTOM, 6);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(top, 0, wxEXPAND | wxBOTTOM, 4);
  sizer->Add(new wxStaticText(this, wxID_ANY, "День"), 0);
  sizer->Add(days, 1, wxEXPAND);
  SetSizerAndFit(sizer);
  showModel();
  years->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    chooser.selectYear(years->GetSelection());
    fillDays();
  });
  months->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) {
    chooser.selectMonth(months->GetSelection());
    fillDays();
  });
  days->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { chooser.selectDay(days->GetSelection()); });
}

// An empty text means today. The year rows are not filled again, so the new model is made with the
// same first year to keep its entries in line with them. The caller's string changes only in
// save().
void CDateChooserPane::setDate(const std::string& text) {
  if (text.empty())
    chooser = todaysModel(chooser.firstYear());
  else
    chooser.setDate(text);
  showModel();
}

void CDateChooserPane::showModel() {
  years->SetSelection(chooser.yearEntry());
  months->SetSelection(chooser.monthEntry());
  fillDays();
}

void CDateChooserPane::fillDays() {
  if (days->GetCount() != chooser.dayCount()) days->setCount(chooser.dayCount());
  days->SetSelection(chooser.dayEntry());
}

void CDateChooserPane::save() {
  if (target) *target = chooser.date();
}

// ---- the input dialog ----

CInputDataDlg::CInputDataDlg(wxWindow* parent, const wxString& caption, const wxString& prompt,
                             vString* out, int maxLength, bool digitsOnly)
    : wxDialog(parent, wxID_ANY, caption), value(out) {
  SetName("inputData");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(this, wxID_ANY, prompt), 0, wxALL, 8);
  // A null value is allowed: the field starts empty and OK stores nothing.
  field = new wxTextCtrl(this, wxID_ANY, out ? vWxFromCp(out->c_str()) : wxString(),
                         wxDefaultPosition, wxSize(280, -1));
  field->SetName("value");
  // maxLength counts a closing zero as in a character buffer, so 10 lets the user type 9
  // characters. Zero or less sets no limit.
  if (maxLength > 0) field->SetMaxLength(unsigned(maxLength - 1));
  if (digitsOnly) field->SetValidator(wxTextValidator(wxFILTER_DIGITS));
  sizer->Add(field, 0, wxEXPAND | wxLEFT | wxRIGHT, 8);
  sizer->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  if (wxWindow* cancel = FindWindow(wxID_CANCEL)) cancel->SetLabel("Отмена");
  SetSizerAndFit(sizer);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent& e) {
        // A failed check leaves the dialog open and the caller's string as it was.
        if (!Validate()) return;
        if (value) value->assign(vToCp1251(field->GetValue().utf8_string()).c_str());
        // The default handler closes the dialog, so the value has to be stored before this point.
        e.Skip();
      },
      wxID_OK);
  CentreOnParent();
}

// ---- the masked edit ----

CDateTimeEdit::CDateTimeEdit(wxWindow* parent, wxWindowID id, vMessageBox given)
    : wxTextCtrl(parent, id, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER),
      box(std::move(given)) {
  SetName("dateTimeEdit");
  mask.setText("00.00.0000");
  ChangeValue(vWxFromCp(mask.text()));
  SetMaxLength(unsigned(mask.maskLength()));
  Bind(wxEVT_CHAR, &CDateTimeEdit::onChar, this);
  Bind(wxEVT_KEY_DOWN, &CDateTimeEdit::onKeyDown, this);
  Bind(wxEVT_TEXT_PASTE, &CDateTimeEdit::onPaste, this);
  Bind(wxEVT_KILL_FOCUS, &CDateTimeEdit::onKillFocus, this);
  // Whatever reaches the text by another road (an input method) is undone.
  Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    // show() uses ChangeValue(), which sends no wxEVT_TEXT, so putting the text back does not call
    // this handler again.
    if (vToCp1251(GetValue().utf8_string()) != mask.text()) show();
  });
}

// The mode goes first, because the empty mask and its length are asked for afterwards. The text
// entered so far is replaced.
void CDateTimeEdit::setMode(vMaskMode mode) {
  mask.setMode(mode);
  setText(mask.emptyMask());
}

void CDateTimeEdit::setText(const std::string& text) {
  // The mask's length may have changed with the mode, so the control's limit is renewed with each
  // new text.
  SetMaxLength(unsigned(mask.maskLength()));
  mask.setText(text);
  show();
}

void CDateTimeEdit::show() {
  ChangeValue(vWxFromCp(mask.text()));
  // Replacing the text moves the insertion point, so the caret is set from the mask after it.
  SetInsertionPoint(mask.caret());
  ShowPosition(mask.caret());
}

// Every key goes through the mask: on this toolkit a text control takes
// printable keys through its input method, so digits are taken at key-down,
// before the control sees them; Backspace and other keys arrive as
// characters.
void CDateTimeEdit::onChar(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_TAB || key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE) {
    event.Skip(); // navigation and the dialog's keys
    return;
  }
  // The event is not skipped, so the control does no editing of its own here; what the key changes
  // is for the mask to decide.
  feed(key == WXK_BACK ? vKeyBackspace : 0);
}

// The user may have moved the caret by mouse, so the mask first takes the start of the control's
// selection. The end of the selection is not used. The control is redrawn only if the mask reports
// a change.
void CDateTimeEdit::feed(int32_t ch) {
  long from = 0, to = 0;
  GetSelection(&from, &to);
  mask.setCaret(int32_t(from));
  if (mask.onChar(ch)) show();
}

void CDateTimeEdit::onKeyDown(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) return; // swallowed
  // Shift+Insert is the other usual paste key and goes through the mask as well.
  if (key == WXK_INSERT && event.ShiftDown()) {
    pasteClipboard();
    return;
  }
  if (event.ControlDown() || event.AltDown()) {
    // No paste, cut or any other editing by Ctrl; the dialog's keys pass.
    if (key == 'V' || key == 'X' || key == 'Z' || key == 'Y') return;
    event.Skip();
    return;
  }
  // A digit may come from the main row, from the number pad (pad 7 gives '0' + 7), or from a key
  // whose code is something else but whose character is a digit.
  int digit = -1;
  if (key >= '0' && key <= '9' && !event.ShiftDown())
    digit = key;
  else if (key >= WXK_NUMPAD0 && key <= WXK_NUMPAD9)
    digit = '0' + (key - WXK_NUMPAD0);
  else if (event.GetUnicodeKey() >= '0' && event.GetUnicodeKey() <= '9')
    digit = int(event.GetUnicodeKey());
  // Returning without Skip() also stops the character event that would follow, so a digit is fed
  // only once.
  if (digit >= 0) {
    feed(digit);
    return;
  }
  // A printable key is dropped; the others (Backspace, arrows, Tab, Enter)
  // go on.
  if (event.GetUnicodeKey() != WXK_NONE && event.GetUnicodeKey() >= 32 && key != WXK_BACK) return;
  // After the skip the toolkit goes on to send the character event, which is how Backspace reaches
  // onChar().
  event.Skip();
}

void CDateTimeEdit::onPaste(wxClipboardTextEvent&) {
  pasteClipboard(); // the edit's own paste never runs
}

void CDateTimeEdit::pasteClipboard() {
  std::string text;
  if (wxTheClipboard->Open()) {
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
      wxTextDataObject data;
      if (wxTheClipboard->GetData(data)) text = vToCp1251(data.GetText().utf8_string());
    }
    // Closed before the mask is touched, and only if it was opened: an open clipboard is held back
    // from other programs.
    wxTheClipboard->Close();
  }
  if (text.empty()) return;
  long from = 0, to = 0;
  GetSelection(&from, &to);
  mask.setCaret(int32_t(from));
  // As with typed keys, the mask starts at the caret and decides what to take; if it refuses, the
  // control stays as it was.
  if (mask.paste(text)) show();
}

// Checks the date when the user leaves the field. An empty message from the mask means there is
// nothing to report.
void CDateTimeEdit::onKillFocus(wxFocusEvent& event) {
  event.Skip();
  mask.setText(vToCp1251(GetValue().utf8_string()));
  std::string message = mask.check();
  if (message.empty()) return;
  // The box waits until the focus change is over, because opening a modal window in the middle of
  // it would move the focus again. The message is captured by value, as the local string is gone
  // by then.
  CallAfter([this, message] { vAskWindowBox(box, this, message.c_str(), vMbIconError); });
}
