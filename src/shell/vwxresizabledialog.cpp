#include "shell/vwxresizabledialog.h"

#include "foundation/vinifile.h"

namespace {

// The style word kept in "Style": a sizeable dialog's, with the maximised
// and minimised bits as the window has them.
constexpr uint32_t kSizeableDialogStyle = 0x10CC0000;

vRect32 toRect(const wxRect& r) {
  return vRect32{r.x, r.y, r.x + r.width, r.y + r.height};
}

} // namespace

CResizableDialog::CResizableDialog(wxWindow* parent, uint32_t templateId, const wxString& title,
                                   vIniFile* prof)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX),
      sizeLayout(templateId),
      profile(prof) {
  Bind(wxEVT_SIZE, &CResizableDialog::onSize, this);
}

bool CResizableDialog::Show(bool show) {
  if (show && !sizeLayout.shown()) restorePlacement();
  return wxDialog::Show(show);
}

void CResizableDialog::restorePlacement() {
  wxSize client = GetClientSize();
  SetMinClientSize(client);
  vIniFile empty;
  vResizableLayout::Placement p =
      sizeLayout.restore(profile ? *profile : empty, toRect(GetRect()), client.x, client.y);
  if (p.useStored && !p.maximised)
    SetSize(p.normal.left, p.normal.top, p.normal.width(), p.normal.bottom - p.normal.top);
  if (p.maximised) Maximize(true);
}

void CResizableDialog::savePlacement() {
  if (!profile || !sizeLayout.shown()) return;
  uint32_t style = kSizeableDialogStyle;
  if (IsMaximized()) style |= vWsMaximize;
  if (IsIconized()) style |= vWsMinimize;
  sizeLayout.save(*profile, style, toRect(GetRect()));
}

void CResizableDialog::EndModal(int code) {
  savePlacement();
  wxDialog::EndModal(code);
}

bool CResizableDialog::Destroy() {
  if (IsShown()) savePlacement();
  return wxDialog::Destroy();
}

void CResizableDialog::onSize(wxSizeEvent& event) {
  event.Skip(); // the sizers lay the children out
  vSizeKind kind = IsIconized() ? skMinimised : IsMaximized() ? skMaximised : skRestored;
  wxSize client = GetClientSize();
  if (sizeLayout.onSize(kind, client.x, client.y)) onSizeHook();
}

void CResizableDialog::moveControls(uint32_t flags, std::initializer_list<wxWindow*> controls) {
  for (wxWindow* w : controls) {
    if (!w) continue;
    wxRect r = w->GetRect(); // parent client coordinates
    vRect32 moved = vMoveRect(toRect(r), flags, sizeLayout.dx(), sizeLayout.dy());
    w->SetSize(moved.left, moved.top, moved.width(), moved.bottom - moved.top);
  }
}
