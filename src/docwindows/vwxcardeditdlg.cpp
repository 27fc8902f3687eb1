/*
 * Edits the field values of a card in a two-column list, with the model deciding what each click
 * or text means and the list only showing the result. A row is edited in a modal values dialog, in
 * a text control or in a choice laid over its cell. The two in-place editors report back through
 * endEdit, which passes the text to the model and redraws the row if it was accepted. The editing
 * flag is set while an in-place editor is open and keeps a second one from starting.
 */
#include "docwindows/vwxcardeditdlg.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/renderer.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <algorithm>

#include "connect/vshellhooks.h"
#include "docwindows/vcardfieldrules.h"
#include "foundation/vcodepage.h"
#include "shell/vwxconnutil.h"

namespace {

// The mark boxes: image 0 an empty box, image 1 a ticked one.
wxBitmap markImage(wxWindow* w, bool ticked) {
  wxBitmap bmp(16, 16);
  wxMemoryDC dc(bmp);
  dc.SetBackground(wxBrush(w->GetBackgroundColour()));
  dc.Clear();
  wxRendererNative::Get().DrawCheckBox(w, dc, wxRect(1, 1, 14, 14),
                                       ticked ? int(wxCONTROL_CHECKED) : 0);
  // The bitmap must be released from the drawing context before it is used elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bmp;
}

// The list's rows window (the generic list keeps its rows in a child
// window under the header).
wxWindow* rowsWindow(wxListCtrl* list) {
  for (wxWindow* child : list->GetChildren())
    if (wxString(child->GetClassInfo()->GetClassName()) == "wxListMainWindow") return child;
  // Where the list has no such child, it receives the mouse events itself.
  return list;
}

vDateTime now() {
  vDateTime t;
  t.setNow();
  return t;
}

} // namespace

// ------------------------------------------------------------ values dialog

CValuesDlg::CValuesDlg(wxWindow* parent, const vString& values)
    : CResizableDialog(parent, 641, "Введите значения", vWxDialogProfile()) {
  SetName("valuesDialog");
  wxString text = vWxFromCp(values);
  text.Replace("\r\n", "\n");
  valuesEdit = new wxTextCtrl(this, 1032, text, wxDefaultPosition, wxSize(300, 220),
                              wxTE_MULTILINE | wxHSCROLL);
  valuesEdit->SetName("values");
  okButton = new wxButton(this, wxID_OK, "OK");
  cancelButton = new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Отмена"));
  okButton->SetDefault();
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(okButton, 0, wxRIGHT, 6);
  buttons->Add(cancelButton, 0);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(valuesEdit, 1, wxEXPAND | wxALL, 8);
  all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
  SetSizerAndFit(all);
  // Tabbing into the values selects nothing.
  valuesEdit->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    e.Skip();
    // Deferred until the control's own focus handling is over, which could otherwise select the
    // text again afterwards.
    CallAfter([this] {
      const long at = valuesEdit->GetInsertionPoint();
      valuesEdit->SetSelection(at, at);
    });
  });
}

vString CValuesDlg::text() const {
  wxString t = valuesEdit->GetValue();
  // Line ends are first reduced to "\n", so the next step cannot turn an existing "\r\n" into
  // "\r\r\n".
  t.Replace("\r\n", "\n");
  t.Replace("\n", "\r\n");
  return vWxToCp(t);
}

void CValuesDlg::onSizeHook() {
  Layout();
}

// ------------------------------------------------------------ cell edit

CCellEdit::CCellEdit(wxWindow* parent, CCardEditDlg* d, int r, const wxRect& rect,
                     const wxString& text)
    : wxTextCtrl(parent, 447, text, rect.GetPosition(), rect.GetSize(),
                 wxTE_PROCESS_ENTER | wxBORDER_SIMPLE),
      dialog(d),
      row(r) {
  SetName("cellEdit");
  SetFont(parent->GetFont());
  SetFocus();
  SelectAll();
  Bind(wxEVT_CHAR, [this](wxKeyEvent& e) {
    const int k = e.GetKeyCode();
    // Set before finish, which hands this flag on to the dialog.
    if (k == WXK_ESCAPE) cancelled = true;
    if (k == WXK_ESCAPE || k == WXK_RETURN || k == WXK_NUMPAD_ENTER) {
      finish();
      return;
    }
    e.Skip();
    // The typed character enters the control only after this handler has skipped the event, so the
    // text is measured later. The box grows but does not shrink while typing.
    CallAfter([this] {
      // Widen to the text, up to the list's right edge.
      const int want = GetTextExtent(GetValue()).GetWidth() + 5;
      const int limit = GetParent()->GetClientSize().x - GetPosition().x;
      if (want > GetSize().x) SetSize(std::min(want, limit), -1);
    });
  });
  // Leaving the cell accepts its text, just as Enter does.
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    e.Skip();
    finish();
  });
}

// Runs its body once. endEdit moves the focus to the list, which raises the kill-focus event and
// calls this method again; done is set first, so that second call returns at once. Destruction is
// deferred because the control is still inside its own event handler.
void CCellEdit::finish() {
  if (done) return;
  done = true;
  dialog->endEdit(row, GetValue(), cancelled);
  CallAfter([this] { Destroy(); });
}

// ------------------------------------------------------------ card editing dialog

CCardEditDlg::CCardEditDlg(wxWindow* parent, vsFieldValueList* values)
    : CResizableDialog(parent, 642, "Редактирование карты", vWxDialogProfile()), model(values) {
  SetName("cardEditDialog");
  listCtrl = new wxListCtrl(this, 1069, wxDefaultPosition, wxSize(560, 260),
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
  listCtrl->SetName("cardFields");
  okButton = new wxButton(this, wxID_OK, "OK");
  cancelButton = new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Отмена"));
  okButton->SetName("ok");
  cancelButton->SetName("cancel");
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  buttons->Add(okButton, 0, wxRIGHT, 6);
  buttons->Add(cancelButton, 0);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(listCtrl, 1, wxEXPAND);
  all->Add(buttons, 0, wxEXPAND | wxALL, 4);
  SetSizerAndFit(all);

  stateImages = std::make_unique<wxImageList>(16, 16, true, 2);
  stateImages->Add(markImage(listCtrl, false));
  stateImages->Add(markImage(listCtrl, true));
  // SetImageList leaves ownership with the caller, so stateImages must live as long as the list
  // uses it.
  listCtrl->SetImageList(stateImages.get(), wxIMAGE_LIST_SMALL);
  // The columns share the width about one to two, less a margin: at 600 pixels they get 185 and
  // 390, leaving 25 free.
  const int w = listCtrl->GetClientSize().x;
  listCtrl->AppendColumn("Поле", wxLIST_FORMAT_LEFT, w / 3 - 15);
  listCtrl->AppendColumn("Значение", wxLIST_FORMAT_LEFT, 2 * w / 3 - 10);
  for (int i = 0; i < model.count(); ++i) {
    // The row index is also the model's index, and the other methods rely on the two staying
    // equal. A new row shows the empty box and no value; showRow fills in both.
    listCtrl->InsertItem(i, vWxFromCp(model.rows()[size_t(i)].name), 0);
  }
  // Gives Enter a row to act on before the user has clicked anything.
  if (model.count() > 0) listCtrl->SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);

  // The mark box: a click within its 16 pixels at the list's left edge.
  wxWindow* rows = rowsWindow(listCtrl);
  rows->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
    e.Skip();
    if (!editing) clickAt(e.GetPosition());
  });
  listCtrl->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent& e) {
    if (!editing) editRow(int(e.GetIndex()));
  });
  // The hook sees Enter before the default OK button can react to it.
  Bind(wxEVT_CHAR_HOOK, &CCardEditDlg::onCharHook, this);
}

CCardEditDlg::~CCardEditDlg() {
  // The image list is a member and is destroyed before the child windows, so the control must let
  // go of it first.
  listCtrl->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
}

void CCardEditDlg::onSizeHook() {
  Layout();
}

void CCardEditDlg::showRow(int row) {
  const auto& r = model.rows()[size_t(row)];
  listCtrl->SetItemImage(row, r.mark == vCardEditDlgCore::marked ? 1 : 0);
  listCtrl->SetItem(row, 1, vWxFromCp(r.cell));
}

void CCardEditDlg::clickAt(const wxPoint& p) {
  int flags = 0;
  const long row = listCtrl->HitTest(p, flags);
  if (row == wxNOT_FOUND) return;
  // The model judges from the x position whether the mark was hit; the row is redrawn only when it
  // reports a change.
  if (model.click(int(row), p.x, now())) showRow(int(row));
}

void CCardEditDlg::onCharHook(wxKeyEvent& event) {
  const int k = event.GetKeyCode();
  // During an edit Enter is passed on to the open editor, and with the focus on a button it works
  // that button. Otherwise it opens the text editor for the focused row, without asking the model
  // which editor suits it.
  if ((k == WXK_RETURN || k == WXK_NUMPAD_ENTER) && !editing && !event.HasAnyModifiers() &&
      FindFocus() != okButton && FindFocus() != cancelButton) {
    const long row = listCtrl->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (row != -1) {
      editCellText(int(row));
      return;
    }
  }
  event.Skip();
}

void CCardEditDlg::editRow(int row) {
  if (row < 0 || row >= model.count()) return;
  switch (model.editorFor(row)) {
    case vCardEditDlgCore::edValues: {
      // This dialog is modal, so its result is applied right here; the other two editors return at
      // once and finish later in endEdit.
      CValuesDlg values(this, model.valuesText(row));
      if (values.ShowModal() == wxID_OK) {
        model.applyValuesText(row, values.text(), now());
        showRow(row);
      }
      break;
    }
    case vCardEditDlgCore::edList: {
      int32_t selected = 0;
      const std::vector<vString> entries = model.entries(row, selected);
      editCellList(row, entries, selected);
      break;
    }
    case vCardEditDlgCore::edText:
      editCellText(row);
      break;
  }
}

bool CCardEditDlg::cellRect(int row, int extraRows, wxRect& rect) {
  // The row is scrolled into view first, so that the rectangle describes a place the user can see.
  listCtrl->EnsureVisible(row);
  wxRect item;
  if (!listCtrl->GetSubItemRect(row, 1, item)) return false;
  if (item.width <= (extraRows ? 9 : 4)) return false;
  rect = wxRect(item.x + 4, item.y, item.width - 3, item.height * (1 + extraRows));
  const int right = listCtrl->GetClientSize().x;
  // The editor is cut at the list's right edge: a cell at x 170 and 360 wide gives x 174 and width
  // 357, and in a client area of 500 the width becomes 326.
  if (rect.GetRight() > right) rect.width = right - rect.x;
  return true;
}

wxTextCtrl* CCardEditDlg::editCellText(int row) {
  wxRect rect;
  if (!cellRect(row, 0, rect)) return nullptr;
  // Set only once the cell has a usable rectangle; after a refusal no editor exists to clear the
  // flag again.
  editing = true;
  return new CCellEdit(listCtrl, this, row, rect, vWxFromCp(model.rows()[size_t(row)].cell));
}

wxChoice* CCardEditDlg::editCellList(int row, const std::vector<vString>& entries, int selected) {
  wxRect rect;
  if (!cellRect(row, 0, rect)) return nullptr;
  wxArrayString texts;
  for (const vString& e : entries) texts.Add(vWxFromCp(e));
  auto* choice = new wxChoice(listCtrl, 447, rect.GetPosition(), wxSize(rect.width, -1), texts);
  choice->SetName("cellList");
  choice->SetSelection(selected);
  editing = true;
  // Each handler holds its own copy of finish, so the flag is shared between them; whichever comes
  // first ends the edit and later calls do nothing.
  auto done = std::make_shared<bool>(false);
  auto finish = [this, choice, row, done](bool cancelled) {
    if (*done) return;
    *done = true;
    endEdit(row, choice->GetStringSelection(), cancelled);
    choice->CallAfter([choice] { choice->Destroy(); });
  };
  choice->Bind(wxEVT_CHOICE, [finish](wxCommandEvent&) { finish(false); });
  // The focused choice gets this event before the dialog does, so Escape ends the cell edit
  // instead of closing the dialog.
  choice->Bind(wxEVT_CHAR_HOOK, [finish](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) {
      finish(true);
      return;
    }
    if (e.GetKeyCode() == WXK_RETURN) {
      finish(false);
      return;
    }
    e.Skip();
  });
  choice->SetFocus();
  return choice;
}

void CCardEditDlg::endEdit(int row, const wxString& text, bool cancelled) {
  // Cleared on every outcome, or the list would accept no further edits.
  editing = false;
  if (!cancelled) {
    // A refused text sounds the bell and leaves the row as displayed; a cancelled edit does not
    // reach the model.
    if (model.endEdit(row, vWxToCp(text), now()))
      showRow(row);
    else
      wxBell();
  }
  listCtrl->SetFocus();
}
