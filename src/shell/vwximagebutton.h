// The program's picture button: a push button that shows one of four
// pictures for its normal, pressed, focused and disabled states, and that
// Enter presses while it has the focus (the dialog's default button is then
// not pressed). The search sheet's run, exit and clear buttons, the search
// pages and the administration pages use it.
#pragma once

#include <wx/bitmap.h>
#include <wx/bmpbuttn.h>

class CImageButton : public wxBitmapButton {
 public:
  CImageButton(wxWindow* parent, wxWindowID id, const wxString& name = "imageButton");

  // The four pictures (an invalid bitmap: no picture for that state). 0 when
  // the normal picture is missing (nothing changes then); 1 when every
  // picture given was set, else 0 (the normal one is set all the same).
  int LoadBitmaps(const wxBitmap& normal, const wxBitmap& selected = wxBitmap(),
                  const wxBitmap& focused = wxBitmap(), const wxBitmap& disabled = wxBitmap());
  // Whether a normal picture was set.
  bool hasNormal() const { return normalSet; }

 private:
  void onKey(wxKeyEvent& event);
  bool normalSet = false;
};
