/*
 * Builds the user dialog and its rights grid over one vUserParamsCore, which the dialog owns and
 * the grid refers to. The constructor fills the boxes from the core once. After that, grid presses
 * and digit keys change the core at once, while box texts stay in the controls until onOk calls
 * readBoxes. The core then accepts or refuses the whole set, and a refusal leaves the dialog open
 * with the focus on the box to correct. The pointer sheet is set only while the restriction sheet
 * runs, and blocks both OK and a second sheet.
 */
#include "admin/vwxuserparams.h"

#include <wx/brush.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/graphics.h>
#include <wx/imaglist.h>
#include <wx/pen.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include <algorithm>
#include <memory>

#include "admin/vwxrestrictions.h"
#include "admin/vwxusersart.h"
#include "connect/vinfomodule.h"
#include "connect/vprogramsettings.h"
#include "foundation/vcodepage.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxdatetime.h"
#include "shell/vwximagebutton.h"
#include "shell/vwxmodulecombo.h"
#include "storage/vsmodulebase.h"

namespace {

constexpr uint32_t kParamsDialogId = 969;
// The right columns: 2 to 6.
constexpr int kFirstRightColumn = 2;

// For this file's own UTF-8 literals; strings from the core and the modules go through vWxFromCp
// instead.
wxString utf(const char* text) {
  return wxString::FromUTF8(text);
}

// The calendar button's picture.
wxBitmap calendarBitmap() {
  // The alpha is set to 0 everywhere first, so that only what is drawn becomes visible and the
  // rest of the square stays transparent.
  wxImage image(16, 16);
  image.InitAlpha();
  std::fill_n(image.GetAlpha(), 16 * 16, 0);
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
  gc->SetPen(wxPen(wxColour(40, 60, 90), 1));
  gc->SetBrush(wxBrush(*wxWHITE));
  gc->DrawRectangle(1.5, 2.5, 13, 12);
  gc->SetBrush(wxBrush(wxColour(200, 50, 40)));
  gc->DrawRectangle(1.5, 2.5, 13, 3);
  gc->SetPen(wxPen(wxColour(40, 60, 90), 1));
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) gc->DrawRectangle(3 + c * 3, 7 + r * 2.5, 1, 1);
  // The context writes its drawing back into the image when it is destroyed, so it must go before
  // the image is turned into a bitmap.
  gc.reset();
  return wxBitmap(image);
}

} // namespace

// ------------------------------------------------------------ the grid

CRightsListCtrl::CRightsListCtrl(wxWindow* parent, vUserParamsCore& c)
    : wxListCtrl(parent, CUserParamsDlg::idRights, wxDefaultPosition, wxSize(620, 200),
                 wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN),
      core(c) {
  SetName(utf("Права доступа"));
  SetToolTip(
      utf("Щелчок по значку или клавиши 1–5 выбранной строки: чтение, запись, "
          "администрирование, копирование, аттачи"));
  // AssignImageList below hands the list over to the control, which deletes it; it must not be
  // deleted here.
  auto* images = new wxImageList(16, 16, true, 8);
  // Images 0 to 3: the picture of a cell is image (length of its text + 1).
  images->Add(vRightCellBitmap(rcEmpty));
  images->Add(vRightCellBitmap(rcEmpty));
  images->Add(vRightCellBitmap(rcGranted));
  images->Add(vRightCellBitmap(rcRestricted));
  AssignImageList(images, wxIMAGE_LIST_SMALL);
  const int wide = GetTextExtent("WWWWWWWWWW").x;
  const int id = GetTextExtent("WWWWW").x;
  const int right = GetTextExtent("WWWWWWW").x;
  AppendColumn(utf("Модуль"), wxLIST_FORMAT_LEFT, wide);
  AppendColumn("ID", wxLIST_FORMAT_LEFT, id);
  for (const char* title : {"Чтение", "Запись", "Администрирование", "Копирование", "Аттачи"})
    AppendColumn(utf(title), wxLIST_FORMAT_LEFT, right);
  // Presses reach the windows the toolkit's list is made of (its rows and
  // its header), not the list itself.
  for (wxWindow* part : GetChildren()) {
    // The second press of a quick pair arrives as a double click, not as a button press. Without
    // the second binding, two quick clicks on a cell would change it only once.
    part->Bind(wxEVT_LEFT_DOWN, &CRightsListCtrl::onPress, this);
    part->Bind(wxEVT_LEFT_DCLICK, &CRightsListCtrl::onPress, this);
  }
  Bind(wxEVT_KEY_DOWN, &CRightsListCtrl::onKey, this);
}

// Rebuilds the items from the core's rows, so that item r stays row r; showRow, pressAt and onKey
// pass item numbers to the core as row numbers. The list must therefore not be sorted or filtered
// on its own.
void CRightsListCtrl::setModules(const std::vector<vInfoModule*>& modules) {
  DeleteAllItems();
  wxImageList* images = GetImageList(wxIMAGE_LIST_SMALL);
  const std::vector<vRightsRow>& rows = core.rows();
  for (size_t r = 0; r < rows.size(); ++r) {
    // A row whose id matches no module still gets an item, to keep the numbering, but with an
    // empty name, no picture and a null pointer as its data.
    vInfoModule* module = nullptr;
    for (vInfoModule* m : modules)
      if (int32_t(m->getId()) == rows[r].moduleId) module = m;
    int image = -1;
    // Module pictures are added behind the four cell pictures, so the first one gets index 4 and
    // the cell indexes 1 to 3 stay valid.
    if (module) image = images->Add(vWxModuleBitmap(module->getIcon()));
    const wxString name = module ? vWxFromCp(module->getQuotedName()) : wxString();
    const long item = InsertItem(long(r), name, image < 0 ? -1 : image);
    SetItem(item, 1, wxString::Format("%d", int(rows[r].moduleId)));
    // The item holds the bare module pointer, which selectedModule reads back; the modules must
    // outlive the grid's items.
    SetItemPtrData(item, wxUIntPtr(module));
    showRow(int32_t(r));
  }
}

void CRightsListCtrl::showRow(int32_t row) {
  // Row -1 (no selection) and rows without an item yet are ignored, so callers may pass what
  // GetNextItem gave.
  if (row < 0 || size_t(row) >= core.rows().size() || row >= GetItemCount()) return;
  const vRightsRow& r = core.rows()[size_t(row)];
  for (int c = 0; c < rkCount; ++c) {
    // An empty text gives image 1, "*" gives 2 and "**" gives 3. The cell itself gets an empty
    // text, so only the picture shows.
    const int image = int(std::string(vRightCellText(r.cells[c])).size()) + 1;
    SetItem(row, kFirstRightColumn + c, "", image);
  }
}

void CRightsListCtrl::showAll() {
  for (int32_t r = 0; r < GetItemCount(); ++r) showRow(r);
}

// The square is centred in the height of the cell: a cell at y 40 and 20 high gives y 40 + (20 -
// 16) / 2 = 42. If the toolkit gives no usable icon rectangle, the square is taken 2 pixels from
// the cell's left edge.
wxRect CRightsListCtrl::cellPicture(long item, int column) const {
  wxRect cell;
  if (!GetSubItemRect(item, column, cell, wxLIST_RECT_BOUNDS)) return wxRect();
  wxRect icon;
  // The toolkit draws a sub-item's picture at the cell's left; the square
  // pressed is the picture's 16 pixels.
  if (GetSubItemRect(item, column, icon, wxLIST_RECT_ICON) && icon.width > 0 && icon.width <= 20)
    return wxRect(icon.x, cell.y + (cell.height - 16) / 2, 16, 16);
  return wxRect(cell.x + 2, cell.y + (cell.height - 16) / 2, 16, 16);
}

// Finds the row by height alone, then tests the picture square of each right column. A press
// beside a picture changes nothing and returns false.
bool CRightsListCtrl::pressAt(const wxPoint& at) {
  for (long item = 0; item < GetItemCount(); ++item) {
    wxRect row;
    if (!GetItemRect(item, row) || at.y < row.y || at.y >= row.y + row.height) continue;
    for (int column = kFirstRightColumn; column < kFirstRightColumn + rkCount; ++column) {
      if (GetColumnWidth(column) < 16) continue; // too narrow: nothing is drawn
      const wxRect square = cellPicture(item, column);
      if (!square.Contains(at)) continue;
      core.clickCell(int32_t(item), column - kFirstRightColumn);
      showRow(int32_t(item));
      if (changed) changed();
      return true;
    }
    // The point lies in one row only, so the rows below need no test.
    return false;
  }
  return false;
}

long CRightsListCtrl::focusedRow() const {
  return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
}

void CRightsListCtrl::onPress(wxMouseEvent& event) {
  // The point in the list's client co-ordinates, where its rectangles are.
  auto* from = dynamic_cast<wxWindow*>(event.GetEventObject());
  // The event's position is relative to the child window that was pressed. Going through screen
  // co-ordinates makes it relative to the list, which matters when that child, such as the rows
  // below a header, does not start at the list's origin.
  const wxPoint at = ScreenToClient((from ? from : this)->ClientToScreen(event.GetPosition()));
  pressAt(at);
  // The list selects the row as usual.
  event.Skip();
}

void CRightsListCtrl::onKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const long row = focusedRow();
  // Key '1' stands for cell 0 (column 2) and '5' for cell 4 (column 6). A key used here is not
  // skipped, so the list does not also handle it; other keys, and digits with a modifier, go on to
  // the list.
  if (row >= 0 && !event.HasAnyModifiers() && key >= '1' && key <= '5') {
    core.clickCell(int32_t(row), key - '1');
    showRow(int32_t(row));
    if (changed) changed();
    return;
  }
  event.Skip();
}

// ------------------------------------------------------------ the dialog

CUserParamsDlg::CUserParamsDlg(wxWindow* parent, vSecUserList& list,
                               const std::vector<vInfoModule*>& mods, vSecUser* user, bool copy)
    : CResizableDialog(parent, kParamsDialogId, utf("Параметры пользователя"), vWxDialogProfile()),
      params(
          list,
          [&] {
            // The core wants the ids only. They are taken from the parameter mods, because params
            // is declared before the member modules and so is built first.
            std::vector<int32_t> ids;
            for (vInfoModule* m : mods) ids.push_back(int32_t(m->getId()));
            return ids;
          }(),
          user, copy),
      modules(mods) {
  SetId(int(kParamsDialogId));
  SetName("userParams");
  // Only a default: the owner may replace baseOpen after construction, and updateRestrict asks it
  // anew each time.
  baseOpen = [] { return dbsGetBase() != nullptr; };
  {
    wxIcon icon;
    icon.CopyFromBitmap(vUserBitmap(uiOrdinary));
    SetIcon(icon);
  }
  auto text = [this](int id, const char* name, long style = 0) {
    auto* box = new wxTextCtrl(this, id, "", wxDefaultPosition, wxSize(260, -1), style);
    box->SetName(utf(name));
    box->SetMaxLength(80);
    return box;
  };
  login = text(idLogin, "Имя");
  fullName = text(idFullName, "Полное имя");
  comment = text(idComment, "Комментарий");
  password = text(idPassword, "Пароль", wxTE_PASSWORD);
  confirm = text(idConfirm, "Подтверждение пароля", wxTE_PASSWORD);
  prefix = text(idPrefix, "Префикс");
  number = new wxTextCtrl(this, idNumber, "", wxDefaultPosition, wxSize(100, -1), 0,
                          wxTextValidator(wxFILTER_DIGITS));
  number->SetName(utf("Номер"));
  // Ten digits hold the largest 32-bit number, 4294967295, but also larger ones; readBoxes checks
  // the range.
  number->SetMaxLength(10);
  super = new wxCheckBox(this, idSuper, utf("Суперпользователь"));
  edition = new wxChoice(this, idEdition);
  edition->SetName(utf("Система"));
  for (const char* e : {"Тевара", "Мерадина", "Весторин II"}) edition->Append(utf(e));
  willClose = new wxCheckBox(this, idWillClose, utf("Будет закрыт"));
  date = new CDateTimeEdit(this, idDate);
  date->SetName(utf("Дата закрытия"));
  calendar = new CImageButton(this, idCalendar, "IDC_DATE");
  calendar->LoadBitmaps(calendarBitmap());
  calendar->SetToolTip(utf("Выбор даты"));
  // The grid keeps a reference to params, so the core must exist before it and stay at its
  // address.
  grid = new CRightsListCtrl(this, params);
  restrict = new wxButton(this, idRestrict, utf("Ограничение прав доступа пользователя"));
  restrict->SetName("restrict");
  auto* ok = new wxButton(this, wxID_OK, "OK");
  auto* cancel = new wxButton(this, wxID_CANCEL, utf("Отмена"));
  ok->SetName("ok");
  cancel->SetName("cancel");

  auto* fields = new wxFlexGridSizer(2, 6, 8);
  fields->AddGrowableCol(1);
  auto label = [this](const char* t) { return new wxStaticText(this, wxID_ANY, utf(t)); };
  const std::pair<const char*, wxWindow*> rows[] = {
      {"Имя", login},       {"Полное имя", fullName},          {"Комментарий", comment},
      {"Пароль", password}, {"Подтверждение пароля", confirm},
  };
  for (const auto& [caption, box] : rows) {
    fields->Add(label(caption), 0, wxALIGN_CENTER_VERTICAL);
    fields->Add(box, 1, wxEXPAND);
  }
  fields->Add(label("UIN"), 0, wxALIGN_CENTER_VERTICAL);
  auto* uin = new wxBoxSizer(wxHORIZONTAL);
  uin->Add(prefix, 1, wxEXPAND);
  uin->Add(new wxStaticText(this, wxID_ANY, "-"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 4);
  uin->Add(number, 0);
  fields->Add(uin, 1, wxEXPAND);
  fields->Add(label("Система"), 0, wxALIGN_CENTER_VERTICAL);
  fields->Add(edition, 0);
  fields->AddSpacer(0);
  fields->Add(super, 0);
  fields->AddSpacer(0);
  auto* closing = new wxBoxSizer(wxHORIZONTAL);
  closing->Add(willClose, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  closing->Add(date, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  closing->Add(calendar, 0, wxALIGN_CENTER_VERTICAL);
  fields->Add(closing, 0);

  auto* side = new wxBoxSizer(wxVERTICAL);
  side->Add(ok, 0, wxEXPAND | wxBOTTOM, 4);
  side->Add(cancel, 0, wxEXPAND);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(fields, 1, wxEXPAND | wxRIGHT, 12);
  top->Add(side, 0);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(top, 0, wxEXPAND | wxALL, 8);
  all->Add(grid, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
  all->Add(restrict, 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(all);
  SetDefaultItem(ok);

  // The boxes from the working copy (no change events yet).
  login->ChangeValue(vWxFromCp(params.login));
  fullName->ChangeValue(vWxFromCp(params.fullName));
  comment->ChangeValue(vWxFromCp(params.description));
  password->ChangeValue(vWxFromCp(params.password));
  confirm->ChangeValue(vWxFromCp(params.confirmation));
  prefix->ChangeValue(vWxFromCp(params.prefix));
  number->ChangeValue(wxString::Format("%u", unsigned(params.number)));
  super->SetValue(params.super);
  edition->SetSelection(params.editionItem);
  // Nothing here enables the box again, so the user cannot change the item that readBoxes later
  // reads back.
  edition->Disable();
  willClose->SetValue(params.willClose);
  date->setText(params.date.c_str());
  grid->setModules(modules);
  enableDate();
  restrict->Disable();
  filled = true;

  // Any edit marks the password as changed, even one that restores the old text; the mark is not
  // taken back here.
  password->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    if (filled) params.passwordChanged = true;
  });
  willClose->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { enableDate(); });
  calendar->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // The chooser writes into this local string, and the date box changes only on OK with a date
    // chosen; otherwise its text stays.
    std::string chosen;
    CDateChooserDlg chooser(&chosen, this);
    if (chooser.ShowModal() == wxID_OK && !chosen.empty()) date->setText(chosen);
  });
  grid->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
    updateRestrict();
    e.Skip();
  });
  grid->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent& e) {
    updateRestrict();
    e.Skip();
  });
  // Both states are set because selectedModule accepts only a row that is selected and focused.
  grid->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    // A grid left without a selection selects its first row.
    if (grid->GetItemCount() > 0 && grid->GetSelectedItemCount() == 0)
      grid->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    e.Skip();
  });
  restrict->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { openRestrictions(); });
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onOk(); });
  // Enter in a box or in the rights grid is OK, as on the dialog's default
  // button (the grid would take it as the activation of its row).
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    wxWindow* focused = wxWindow::FindFocus();
    // The focus may be on the grid or on one of the windows it is made of, so the parent is
    // compared too.
    const bool inGrid = focused && (focused == grid || focused->GetParent() == grid);
    // With the focus on a button, Enter is passed on, so Enter on Cancel still cancels.
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !e.HasAnyModifiers() &&
        (dynamic_cast<wxTextCtrl*>(focused) || inGrid)) {
      onOk();
      return;
    }
    e.Skip();
  });
  CentreOnParent();
}

CUserParamsDlg::~CUserParamsDlg() = default;

void CUserParamsDlg::enableDate() {
  const bool on = willClose->GetValue();
  date->Enable(on);
  calendar->Enable(on);
}

// Null when nothing is selected, when the focus is on another row than the selection, or when the
// row's id had no module.
vInfoModule* CUserParamsDlg::selectedModule() const {
  const long row = grid->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row < 0 || row != grid->focusedRow()) return nullptr;
  return reinterpret_cast<vInfoModule*>(grid->GetItemData(row));
}

void CUserParamsDlg::updateRestrict() {
  vProgramSettings* settings = vProgramSettings::global();
  vInfoModule* m = selectedModule();
  // The test of m must stay first, since the later arguments use it. Without program settings the
  // additional rights count as on.
  restrict->Enable(m != nullptr && !sheet &&
                   vRestrictionAllowed(settings ? settings->getAdditionalRights() : true,
                                       m->isInActiveList(), m->isComposite(),
                                       baseOpen && baseOpen()));
}

void CUserParamsDlg::openRestrictions() {
  vInfoModule* m = selectedModule();
  if (!m || sheet) return;
  // The sheet lives on the stack for the modal run and edits the core's working copy, so its
  // changes reach the user list only through this dialog's OK.
  CSecSearchSheet window(this, m, params.working());
  sheet = &window;
  restrict->Disable();
  const bool stored = window.ShowModal() == wxID_OK;
  onSheetClosed(stored);
  Raise();
}

void CUserParamsDlg::onSheetClosed(bool stored) {
  // Cleared before updateRestrict, which keeps the button disabled as long as a sheet is set.
  sheet = nullptr;
  if (stored) {
    const long row = grid->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    params.refreshRow(int32_t(row));
    grid->showRow(int32_t(row));
  }
  updateRestrict();
}

void CUserParamsDlg::readBoxes() {
  params.login = vWxToCp(login->GetValue());
  params.fullName = vWxToCp(fullName->GetValue());
  params.description = vWxToCp(comment->GetValue());
  params.password = vWxToCp(password->GetValue());
  params.confirmation = vWxToCp(confirm->GetValue());
  params.prefix = vWxToCp(prefix->GetValue());
  unsigned long n = 0;
  // An empty box, or a number above 4294967295 such as 9999999999, becomes 0.
  params.number = number->GetValue().ToULong(&n) && n <= 0xFFFFFFFFul ? uint32_t(n) : 0;
  params.super = super->GetValue();
  params.editionItem = edition->GetSelection();
  params.willClose = willClose->GetValue();
  params.date = vString(date->text().c_str());
}

// Reads the boxes, then lets the core check and store them. The core may ask a yes/no question on
// the way, with No as the default answer; on a refusal it fills why with a message and the box to
// focus.
void CUserParamsDlg::onOk() {
  // Once: a second OK (Enter and the button) finds the dialog ending.
  if (sheet || ended) return;
  readBoxes();
  vUserParamsCore::Refusal why;
  const bool done = params.ok(why, [this](const char* question) {
    return vAskWindowBox(this, question, vMbYesNo | vMbIconQuestion | vMbDefButton2) == vIdYes;
  });
  if (done) {
    ended = true;
    // EndModal is valid only in a modal run; a dialog shown otherwise is just hidden, and the
    // return code set below tells its owner the result in both cases.
    if (IsModal())
      EndModal(wxID_OK);
    else
      Hide();
    SetReturnCode(wxID_OK);
    return;
  }
  // A refusal with an empty message shows no box, but the focus still moves to the field named.
  if (!why.message.isEmpty()) vAskWindowBox(this, why.message.c_str(), vMbOk | vMbIconHand);
  switch (why.focus) {
    case pfLogin:
      login->SetFocus();
      break;
    case pfPassword:
      password->SetFocus();
      break;
    case pfNumber:
      number->SetFocus();
      break;
    case pfDate:
      date->SetFocus();
      break;
    default:
      break;
  }
}
