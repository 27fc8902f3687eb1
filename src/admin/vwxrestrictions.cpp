/*
 * Edits a user's restrictions on one module by showing the search form in a dialog, with one query
 * for each right. The form's search and exit commands are redirected to store() and cancel().
 * Choosing another right reads the form, hands its query to vRestrictionCore and loads the query
 * that comes back. Both endings pass through closeNow(), which saves the window's placement and
 * sets the result.
 */
#include "admin/vwxrestrictions.h"

#include <algorithm>

#include <wx/choice.h>
#include <wx/display.h>
#include <wx/gdicmn.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "admin/vwxuserparams.h"
#include "connect/vinfomodule.h"
#include "foundation/vinifile.h"
#include "searchforms/vwxsearchwindow.h"
#include "shell/vwxconnutil.h"

namespace {

constexpr const char* kSection = "InterfaceSecFind";
// These two are bits of the saved "Style" value, set in savePlacement() and tested in
// restorePlacement(). Both together make 0x21000000, which still fits the int32_t written to the
// profile.
constexpr long kMaximised = 0x1000000;
constexpr long kMinimised = 0x20000000;

// The search window's body whose "Выполнить поиск" and "Выход" are the
// sheet's "S" and "C".
class CSecSearchPanel : public CSearchWindow {
 public:
  // The sheet is still being constructed when it makes this panel, so the constructor only keeps
  // the reference and calls nothing on it.
  CSecSearchPanel(wxWindow* parent, vInfoModule* module, const vPrmList* stored,
                  CSecSearchSheet& sheet)
      : CSearchWindow(parent, module, stored), sheet(sheet) {
    fixModule();
    // What a search window does with its found documents has no place here.
    opener = nullptr;
    closeAfterSearch = false;
    keepParameters = false;
  }
  // The form's search command runs no search here; the query on screen becomes the restriction.
  void runSearch() override { sheet.store(); }
  void closeWindow() override { sheet.cancel(); }

 private:
  CSecSearchSheet& sheet;
};

} // namespace

// module must not be null: its name and id are read before the body runs.
CSecSearchSheet::CSecSearchSheet(CUserParamsDlg* dialog, vInfoModule* module, vSecUser& working)
    : wxDialog(
          dialog, wxID_ANY,
          wxString::FromUTF8("Ограничение прав доступа : ") + vWxFromCp(module->getQuotedName()),
          wxDefaultPosition, wxDefaultSize,
          wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX | wxMINIMIZE_BOX),
      restrictions(working, int32_t(module->getId())) {
  SetName("restrictionSheet");
  auto* body = new wxPanel(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticText(body, wxID_ANY, wxString::FromUTF8("Право:")), 0,
           wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  selector = new wxChoice(body, idRight);
  selector->SetName(wxString::FromUTF8("Право"));
  for (int32_t i = 0; i < vRestrictionCore::rightCount; ++i)
    selector->Append(wxString::FromUTF8(vRestrictionCore::rightName(i)));
  top->Add(selector, 0);
  sizer->Add(top, 0, wxALL, 6);
  // The read query first (the selector's first item), so that the window
  // opens with it.
  std::unique_ptr<vPrmList> first = restrictions.select(0, nullptr);
  panel = new CSecSearchPanel(body, module, first.get(), *this);
  sizer->Add(panel, 1, wxEXPAND);
  body->SetSizer(sizer);
  auto* whole = new wxBoxSizer(wxVERTICAL);
  whole->Add(body, 1, wxEXPAND);
  SetSizer(whole);
  // As large as the search window wants, within the screen; laid out at
  // that size before it is shown.
  const wxRect screen = wxGetClientDisplayRect();
  // A screen area of 1920 by 1080 gives 900 by 680; one of 800 by 600 gives nine tenths of it, 720
  // by 540.
  SetSize(std::min(900, screen.width * 9 / 10), std::min(680, screen.height * 9 / 10));
  Layout();
  // SetSelection() sends no wxEVT_CHOICE, so selectRight() does not run. The item agrees with the
  // right 0 already selected in the core.
  selector->SetSelection(0);
  selector->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { selectRight(selector->GetSelection()); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { cancel(); });
  // Esc is the search window's "Выход" (its key handler), not the dialog's.
  SetEscapeId(wxID_NONE);
}

CSecSearchSheet::~CSecSearchSheet() = default;

bool CSecSearchSheet::Show(bool show) {
  // Placement happens once, at the first showing, whether that comes through Show() or
  // ShowModal(). Centring goes first, so the sheet stays centred when no usable placement was
  // saved.
  if (show && !placed) {
    placed = true;
    CentreOnParent();
    restorePlacement();
  }
  return wxDialog::Show(show);
}

int CSecSearchSheet::ShowModal() {
  if (!placed) {
    placed = true;
    CentreOnParent();
    restorePlacement();
  }
  return wxDialog::ShowModal();
}

void CSecSearchSheet::selectRight(int index) {
  if (index == restrictions.current()) return;
  // The form has to be read before loadCriteria() replaces its contents, or the edits to the right
  // being left would be lost.
  std::unique_ptr<vPrmList> shown = vRestrictionCore::queryOf(panel->sheet());
  std::unique_ptr<vPrmList> next = restrictions.select(index, shown.get());
  panel->loadCriteria(next.get());
}

void CSecSearchSheet::store() {
  // A second press while the sheet is closing must not commit again.
  if (closing) return;
  std::unique_ptr<vPrmList> shown = vRestrictionCore::queryOf(panel->sheet());
  restrictions.commit(*shown);
  closeNow(true);
}

void CSecSearchSheet::cancel() {
  closeNow(false);
}

void CSecSearchSheet::closeNow(bool stored) {
  if (closing) return;
  // Never reset, so a sheet serves one showing: after this, store() and cancel() do nothing.
  closing = true;
  savePlacement();
  // EndModal() is only for a dialog in its modal loop; one shown with Show() is hidden and gets
  // its result from SetReturnCode().
  if (IsModal())
    EndModal(stored ? wxID_OK : wxID_CANCEL);
  else
    Hide();
  SetReturnCode(stored ? wxID_OK : wxID_CANCEL);
}

void CSecSearchSheet::restorePlacement() {
  // The size at the first show is the least the sheet may have.
  SetMinSize(GetSize());
  vIniFile* profile = vWxDialogProfile();
  if (!profile || !profile->findSection(kSection)) return;
  const long style = profile->getInt(kSection, "Style", 0);
  if (style & kMaximised) {
    Maximize(true);
    return;
  }
  // A minimised state is not restored; the sheet keeps its centred place.
  if (style & kMinimised) return;
  const wxRect now = GetRect();
  const int left = profile->getInt(kSection, "WindowLeft", now.GetLeft());
  // Right and bottom are saved one past the last pixel, because wxRect's GetRight() is inclusive.
  // With left 100 and width 900 it gives 999, 1000 is saved, and 1000 - 100 is the width again.
  const int right = profile->getInt(kSection, "WindowRight", now.GetRight() + 1);
  const int top = profile->getInt(kSection, "WindowTop", now.GetTop());
  const int bottom = profile->getInt(kSection, "WindowBottom", now.GetBottom() + 1);
  // A saved rectangle narrower or lower than the present size is dropped whole, its position
  // included.
  if (right - left >= now.width && bottom - top >= now.height)
    SetSize(left, top, right - left, bottom - top);
}

void CSecSearchSheet::savePlacement() {
  vIniFile* profile = vWxDialogProfile();
  if (!profile) return;
  const wxRect r = GetRect();
  long style = 0;
  // When this bit is set, restorePlacement() maximises the sheet without reading the four edges
  // saved below.
  if (IsMaximized()) style |= kMaximised;
  if (IsIconized()) style |= kMinimised;
  profile->setInt(kSection, "Style", int32_t(style));
  profile->setInt(kSection, "WindowLeft", r.GetLeft());
  profile->setInt(kSection, "WindowRight", r.GetRight() + 1);
  profile->setInt(kSection, "WindowTop", r.GetTop());
  profile->setInt(kSection, "WindowBottom", r.GetBottom() + 1);
}
