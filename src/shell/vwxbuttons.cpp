/*
 * Draws and drives a picture button and a blinking label. Mouse, focus and capture events change
 * the button's three flags, and onPaint derives the whole look from them. A release inside the
 * button and the confirming keys both end in click(), which sends the button event. The label's
 * timer steps a counter through five phases, and its paint handler leaves the text out in phase 0.
 */
#include "shell/vwxbuttons.h"

#include <algorithm>
#include <vector>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

namespace {

wxColour sys(wxSystemColour c) {
  return wxSystemSettings::GetColour(c);
}

// A one-pixel frame: light colour along the top and left, dark along the
// bottom and right.
void frame3d(wxDC& dc, const wxRect& r, const wxColour& light, const wxColour& dark) {
  // DrawLine leaves out its end point. In a 10 by 10 rectangle at the origin the light lines cover
  // 0 to 8, and the dark ones take the bottom row and the right column, including the corners at
  // (9,0) and (0,9).
  dc.SetPen(wxPen(light));
  dc.DrawLine(r.x, r.y, r.x + r.width - 1, r.y);
  dc.DrawLine(r.x, r.y, r.x, r.y + r.height - 1);
  dc.SetPen(wxPen(dark));
  dc.DrawLine(r.x, r.y + r.height - 1, r.x + r.width, r.y + r.height - 1);
  dc.DrawLine(r.x + r.width - 1, r.y, r.x + r.width - 1, r.y + r.height - 1);
}

// An invalid colour means no transparency and counts as success. SetMask hands the mask to the
// bitmap, so it is deleted here only when it could not be made.
bool masked(wxBitmap& bitmap, const wxColour& transparent) {
  if (!transparent.IsOk()) return true;
  auto* mask = new wxMask(bitmap, transparent);
  if (!mask->GetBitmap().IsOk()) {
    delete mask;
    return false;
  }
  bitmap.SetMask(mask);
  return true;
}

} // namespace

COwnerDrawButton::COwnerDrawButton(wxWindow* parent, wxWindowID id, const wxString& name)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxWANTS_CHARS) {
  SetName(name);
  // wxAutoBufferedPaintDC needs this style, since the paint handler draws the whole background
  // itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &COwnerDrawButton::onPaint, this);
  Bind(wxEVT_ENTER_WINDOW, &COwnerDrawButton::onEnter, this);
  Bind(wxEVT_LEAVE_WINDOW, &COwnerDrawButton::onLeave, this);
  Bind(wxEVT_LEFT_DOWN, &COwnerDrawButton::onDown, this);
  Bind(wxEVT_LEFT_DCLICK, &COwnerDrawButton::onDown, this); // a quick second click is a click
  Bind(wxEVT_LEFT_UP, &COwnerDrawButton::onUp, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &COwnerDrawButton::onCaptureLost, this);
  Bind(wxEVT_KEY_DOWN, &COwnerDrawButton::onKey, this);
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    cancelHot();
    e.Skip();
  });
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    Refresh();
    e.Skip();
  });
}

// The old pictures go first, so any failure leaves the button without one. The masks are put on
// copies made by GetSubBitmap, and both must succeed before either picture is taken.
int COwnerDrawButton::loadBitmaps(const wxBitmap& first, const wxColour& transparent,
                                  const wxBitmap& second, const wxColour& secondTransparent) {
  picture = wxBitmap();
  secondPicture = wxBitmap();
  if (!first.IsOk()) return 1;
  wxBitmap a = first.GetSubBitmap(wxRect(0, 0, first.GetWidth(), first.GetHeight()));
  if (!masked(a, transparent)) return 2;
  wxBitmap b;
  if (second.IsOk()) {
    b = second.GetSubBitmap(wxRect(0, 0, second.GetWidth(), second.GetHeight()));
    if (!masked(b, secondTransparent)) return 2;
  }
  picture = a;
  secondPicture = b;
  InvalidateBestSize();
  Refresh();
  return 0;
}

void COwnerDrawButton::sizeToImage() {
  if (picture.IsOk()) SetSize(picture.GetWidth(), picture.GetHeight());
}

// Leaves three pixels on each side for the frames: a 16 by 16 picture asks for 22 by 22.
// sizeToImage leaves no such room.
wxSize COwnerDrawButton::DoGetBestSize() const {
  if (picture.IsOk()) return wxSize(picture.GetWidth() + 6, picture.GetHeight() + 6);
  return wxSize(24, 24);
}

bool COwnerDrawButton::Enable(bool enable) {
  // Has to come before the disabling, while the button still holds the focus and can pass it on.
  if (!enable && HasFocus()) Navigate(); // the focus goes to the next control
  bool changed = wxControl::Enable(enable);
  if (!enable) cancelHot();
  Refresh();
  return changed;
}

void COwnerDrawButton::setHot(bool on) {
  mouseOver = on;
  Refresh();
}

void COwnerDrawButton::setPressedLook(bool on) {
  pressed = on;
  Refresh();
}

void COwnerDrawButton::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  wxRect r(GetClientSize());
  const bool disabled = !IsEnabled();
  const bool down = pressed;
  // The face is the bar's own background, so the picture sits on it.
  dc.SetBrush(wxBrush(GetParent()->GetBackgroundColour()));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(r);
  // The focus frame takes the outer pixel, and everything drawn later goes inside the shrunken
  // rectangle.
  if (!flat && (HasFocus())) {
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(r);
    r.Deflate(1);
  }
  if (down) {
    if (flat && drawFrame)
      frame3d(dc, r, sys(wxSYS_COLOUR_BTNSHADOW), sys(wxSYS_COLOUR_BTNHIGHLIGHT));
    else if (!flat) {
      dc.SetPen(wxPen(sys(wxSYS_COLOUR_BTNSHADOW)));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawRectangle(r);
    }
  } else if (flat) {
    if (mouseOver && drawFrame)
      frame3d(dc, r, sys(wxSYS_COLOUR_BTNHIGHLIGHT), sys(wxSYS_COLOUR_BTNSHADOW));
  } else {
    frame3d(dc, r, sys(wxSYS_COLOUR_BTNHIGHLIGHT), sys(wxSYS_COLOUR_3DDKSHADOW));
    wxRect inner = r;
    inner.Deflate(1);
    frame3d(dc, inner, sys(wxSYS_COLOUR_3DLIGHT), sys(wxSYS_COLOUR_BTNSHADOW));
  }
  const wxBitmap& shown = (mouseOver || down || !secondPicture.IsOk()) ? picture : secondPicture;
  if (!shown.IsOk()) return;
  // A 16 pixel picture in a 24 pixel face starts at 4, or at 5 while pressed with the default
  // shift.
  int x = r.x + (r.width - shown.GetWidth()) / 2;
  int y = r.y + (r.height - shown.GetHeight()) / 2;
  if (down) {
    x += pressShift.x;
    y += pressShift.y;
  }
  if (disabled && showDisabledImage) {
    // Greyed on the background: the transparent pixels stay the bar's.
    dc.DrawBitmap(shown.ConvertToDisabled(), x, y, true);
  } else {
    dc.DrawBitmap(shown, x, y, true);
  }
}

void COwnerDrawButton::onEnter(wxMouseEvent& event) {
  event.Skip();
  // A button held down elsewhere does not light this one.
  if (!IsEnabled() || (event.LeftIsDown() && !held)) return;
  if (!mouseOver) {
    mouseOver = true;
    Refresh();
  }
}

void COwnerDrawButton::onLeave(wxMouseEvent& event) {
  event.Skip();
  // Only the pressed look goes; held and the capture stay, so onUp still receives the release and
  // judges it by its position.
  if (held) {
    pressed = false;
    Refresh();
    return;
  }
  cancelHot();
}

void COwnerDrawButton::cancelHot() {
  if (!mouseOver) return;
  mouseOver = false;
  if (flat) Refresh();
}

void COwnerDrawButton::onDown(wxMouseEvent&) {
  if (!IsEnabled()) return;
  SetFocus();
  held = pressed = true;
  // The capture brings the release here even when the mouse has left the button.
  if (!HasCapture()) CaptureMouse();
  Refresh();
}

// A release without a press on this button is ignored. The flags and the capture are cleared
// before click(), because its handler may open a dialog, which must not start with the mouse
// captured.
void COwnerDrawButton::onUp(wxMouseEvent& event) {
  if (!held) return;
  const bool inside = wxRect(GetClientSize()).Contains(event.GetPosition());
  held = pressed = false;
  if (HasCapture()) ReleaseMouse();
  if (!inside) cancelHot();
  Refresh();
  if (inside) click();
}

// The capture is already gone here, so it is not released again, and the press ends without a
// click.
void COwnerDrawButton::onCaptureLost(wxMouseCaptureLostEvent&) {
  held = pressed = false;
  cancelHot();
  Refresh();
}

void COwnerDrawButton::onKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_SPACE || key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    click();
    return;
  }
  // wxWANTS_CHARS delivers Tab to this control, so moving the focus has to be done by hand.
  if (key == WXK_TAB) {
    Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward
                               : wxNavigationKeyEvent::IsForward);
    return;
  }
  event.Skip();
}

void COwnerDrawButton::click() {
  wxCommandEvent click(wxEVT_BUTTON, GetId());
  click.SetEventObject(this);
  ProcessWindowEvent(click);
}

// ---- the blinking label ----

CStatusLabel::CStatusLabel(wxWindow* parent, wxWindowID id, const wxString& text)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE), timer(this, 1000) {
  // The 1000 given to the timer is its id; the interval is set in startBlink.
  SetLabel(text);
  SetName("statusLabel");
  SetFont(GetFont().Bold());
  Bind(wxEVT_PAINT, &CStatusLabel::onPaint, this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { step(); });
}

wxSize CStatusLabel::DoGetBestSize() const {
  wxClientDC dc(const_cast<CStatusLabel*>(this));
  dc.SetFont(GetFont());
  wxSize s = dc.GetMultiLineTextExtent(GetLabel());
  return wxSize(s.x + 8, s.y + 6);
}

// The guard keeps later calls from restarting the timer and so delaying its next tick.
void CStatusLabel::startBlink() {
  if (!running) {
    timer.Start(500);
    running = true;
  }
  step();
}

// The phases run 1, 2, 3, 4, 0 and round again. Only 0 and 1 change what is seen, so only they
// repaint. After the first startBlink the phase is 2, and the third tick hides the text.
void CStatusLabel::step() {
  blinkPhase = blinkPhase + 1 == 5 ? 0 : blinkPhase + 1;
  if (blinkPhase == 0 || blinkPhase == 1) Refresh();
}

void CStatusLabel::SetLabel(const wxString& text) {
  wxControl::SetLabel(text);
  InvalidateBestSize();
  Refresh();
}

namespace {

// The text broken at blanks into lines no wider than width (a word wider
// than the width stands on a line of its own).
std::vector<wxString> wrapLines(wxDC& dc, const wxString& text, int width) {
  std::vector<wxString> lines;
  for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
    wxString line;
    for (const wxString& word : wxSplit(paragraph, ' ', '\0')) {
      wxString longer = line.empty() ? word : line + " " + word;
      // The test for an empty line keeps a too wide word from leaving an empty line before it.
      if (!line.empty() && dc.GetTextExtent(longer).x > width) {
        lines.push_back(line);
        line = word;
      } else {
        line = longer;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

} // namespace

void CStatusLabel::onPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  wxRect r(GetClientSize());
  dc.SetBrush(wxBrush(sys(wxSYS_COLOUR_BTNFACE)));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(r);
  if (blinkPhase == 0) return;
  dc.SetFont(GetFont());
  dc.SetTextForeground(sys(wxSYS_COLOUR_BTNTEXT));
  // Word-wrapped and centred: each line across, the block down.
  const std::vector<wxString> lines = wrapLines(dc, GetLabel(), r.width - 4);
  const int lineHeight = dc.GetCharHeight();
  // Two lines of 16 pixels in a height of 40 start at 4; a block taller than the label starts at
  // the top instead of above it.
  int y = r.y + std::max(0, (r.height - lineHeight * int(lines.size())) / 2);
  for (const wxString& line : lines) {
    dc.DrawText(line, r.x + (r.width - dc.GetTextExtent(line).x) / 2, y);
    y += lineHeight;
  }
}
