#include "shell/vwximagebutton.h"

#include <algorithm>

CImageButton::CImageButton(wxWindow* parent, wxWindowID id, const wxString& name)
    // A picture alone: a label given for the tip and the screen reader must
    // not squeeze the picture into a sliver beside its text.
    : wxBitmapButton(parent, id, wxBitmap(16, 16), wxDefaultPosition, wxDefaultSize, wxBU_NOTEXT,
                     wxDefaultValidator, name) {
  Bind(wxEVT_KEY_DOWN, &CImageButton::onKey, this);
}

int CImageButton::LoadBitmaps(const wxBitmap& normal, const wxBitmap& selected,
                              const wxBitmap& focused, const wxBitmap& disabled) {
  if (!normal.IsOk()) return 0;
  SetBitmap(normal);
  normalSet = true;
  // Each state's picture is set on its own, even when another is missing.
  bool all = true;
  const wxBitmap* states[] = {&selected, &focused, &disabled};
  for (int i = 0; i < 3; ++i) {
    const wxBitmap& b = *states[i];
    if (!b.IsOk()) {
      all = false;
      continue;
    }
    if (i == 0) SetBitmapPressed(b);
    if (i == 1) SetBitmapFocus(b);
    if (i == 2) SetBitmapDisabled(b);
  }
  // Room for the picture inside the theme's own border and padding: a
  // button only 8 pixels wider than its picture shows a sliver of it.
  InvalidateBestSize();
  const wxSize best = GetBestSize();
  SetInitialSize(
      wxSize(std::max(best.x, normal.GetWidth() + 8), std::max(best.y, normal.GetHeight() + 8)));
  return all ? 1 : 0;
}

void CImageButton::onKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key != WXK_RETURN && key != WXK_NUMPAD_ENTER) {
    event.Skip();
    return;
  }
  // Enter is taken here: a click for the parent when the button has the
  // focus, never the dialog's default button.
  if (HasFocus()) {
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    GetEventHandler()->ProcessEvent(click);
  }
}
