// Two small owner-drawn controls. COwnerDrawButton is the flat picture
// button: no frame while the mouse is elsewhere, a thin raised frame while it
// is over it, a sunken frame and the picture shifted by one pixel while
// pressed, the picture greyed while disabled; pixels of one colour in the
// picture are transparent. CStatusLabel is a bold label whose text blinks
// (four ticks of 500 ms shown, one hidden) once startBlink was called, until
// the window goes.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/timer.h>

class COwnerDrawButton : public wxControl {
 public:
  COwnerDrawButton(wxWindow* parent, wxWindowID id, const wxString& name = "imageButton");

  // Sets the pictures (second: shown while the mouse is elsewhere; may be
  // invalid); pixels of the transparent colours become transparent.
  // Returns 0, 1 when a picture is missing, 2 when its mask cannot be made.
  int loadBitmaps(const wxBitmap& first, const wxColour& transparent,
                  const wxBitmap& second = wxBitmap(),
                  const wxColour& secondTransparent = wxColour());
  // The window takes the first picture's size.
  void sizeToImage();

  bool Enable(bool enable = true) override;
  bool AcceptsFocus() const override { return IsEnabled(); }
  bool isHot() const { return mouseOver; }
  bool isPressed() const { return pressed; }
  // States for pictures of the states (the gallery).
  void setHot(bool on);
  void setPressedLook(bool on);

  bool flat = true;
  bool drawFrame = true;
  bool showDisabledImage = true;
  wxPoint pressShift{1, 1};

 protected:
  wxSize DoGetBestSize() const override;

 private:
  void onPaint(wxPaintEvent&);
  void onEnter(wxMouseEvent&);
  void onLeave(wxMouseEvent&);
  void onDown(wxMouseEvent&);
  void onUp(wxMouseEvent&);
  void onCaptureLost(wxMouseCaptureLostEvent&);
  void onKey(wxKeyEvent&);
  void cancelHot();
  void click();

  wxBitmap picture, secondPicture;
  bool mouseOver = false;
  bool pressed = false;
  bool held = false;
};

class CStatusLabel : public wxControl {
 public:
  CStatusLabel(wxWindow* parent, wxWindowID id, const wxString& text);
  // A new text is drawn at once (word-wrapped to the label's width).
  void SetLabel(const wxString& text) override;
  // The first call starts the 500 ms timer; every call steps the phase.
  void startBlink();
  int phase() const { return blinkPhase; }
  bool textShown() const { return blinkPhase != 0; }

 protected:
  wxSize DoGetBestSize() const override;

 private:
  void step();
  void onPaint(wxPaintEvent&);

  wxTimer timer;
  int blinkPhase = 1;
  bool running = false;
};
