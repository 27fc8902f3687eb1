#include "shell/vwxresizabledialog.h"

#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/statbmp.h>

#include "foundation/vinifile.h"

namespace {

// The style word kept in "Style": a sizeable dialog's, with the maximised
// and minimised bits as the window has them.
constexpr uint32_t kSizeableDialogStyle = 0x10CC0000;
// The grip's window id.
constexpr int kGripId = 999;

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

wxStaticBitmap* vWxAddSizeGrip(wxWindow* w) {
  if (auto* have = dynamic_cast<wxStaticBitmap*>(w->FindWindow(kGripId))) return have;
  constexpr int side = 12;
  wxBitmap picture(side, side);
  {
    wxMemoryDC dc(picture);
    dc.SetBackground(wxBrush(w->GetBackgroundColour()));
    dc.Clear();
    const wxPen light(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    const wxPen dark(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    // Three ridges across the corner, each a dark line over a light one.
    for (int k = 0; k < 3; ++k) {
      const int from = 2 + 4 * k;
      dc.SetPen(dark);
      dc.DrawLine(side - 1, from, from, side - 1);
      dc.SetPen(light);
      dc.DrawLine(side - 1, from + 1, from + 1, side - 1);
    }
  }
  auto* grip = new wxStaticBitmap(w, kGripId, picture);
  grip->SetName("sizeGrip");
  // Found by its id at each size: the handler never holds a grip that went.
  auto place = [w] {
    if (wxWindow* g = w->FindWindow(kGripId)) {
      const wxSize client = w->GetClientSize();
      g->Move(client.x - side, client.y - side);
    }
  };
  place();
  w->Bind(wxEVT_SIZE, [place](wxSizeEvent& e) {
    e.Skip();
    place();
  });
  return grip;
}

bool CResizableDialog::Show(bool show) {
  if (show && !sizeLayout.shown()) {
    restorePlacement();
    vWxAddSizeGrip(this);
  }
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
  else if (!p.maximised)
    CentreOnParent(); // the first time: over its owner, not at the screen's corner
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
