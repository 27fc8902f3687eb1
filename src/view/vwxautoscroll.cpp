/*
 * Pans a canvas's view while a small round popup is shown, its cursor telling the direction.
 * vWxStartAutoScroll first asks a throwaway vAutoScroll whether panning can start, then warps the
 * pointer and creates the popup, whose start() takes the mouse capture and runs a timer. Each tick
 * hands the pointer's position to the popup's own vAutoScroll, and the direction it returns picks
 * the cursor. A button, a key or the loss of the capture leads to end(), which undoes start() and
 * destroys the popup.
 */
#include "view/vwxautoscroll.h"

#include <memory>

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/popupwin.h>
#include <wx/region.h>
#include <wx/timer.h>

#include "view/vautoscroll.h"
#include "view/vview.h"
#include "view/vwxviewcanvas.h"

namespace {

constexpr int kSide = vAutoScroll::markerSide;
// Subtracted from the press point at the start and added back in end(): a press at (200, 120)
// gives the origin (185, 105).
constexpr int kWarp = 15;

// A filled triangle pointing in a direction, centred at (cx, cy).
void arrow(wxDC& dc, int cx, int cy, vPanDirection d, int size) {
  // The base runs through (cx, cy) and the tip lies size ahead: up from (15, 9) with size 4 has
  // its tip at (15, 5) and its base from (11, 9) to (19, 9).
  wxPoint p[3];
  switch (d) {
    case panUp:
      p[0] = {cx, cy - size}, p[1] = {cx - size, cy}, p[2] = {cx + size, cy};
      break;
    case panDown:
      p[0] = {cx, cy + size}, p[1] = {cx - size, cy}, p[2] = {cx + size, cy};
      break;
    case panLeft:
      p[0] = {cx - size, cy}, p[1] = {cx, cy - size}, p[2] = {cx, cy + size};
      break;
    case panRight:
      p[0] = {cx + size, cy}, p[1] = {cx, cy - size}, p[2] = {cx, cy + size};
      break;
    default:
      return;
  }
  dc.DrawPolygon(3, p);
}

// The marker: a ring with the arrows of the directions that scroll.
void drawMarker(wxDC& dc, bool vertical, bool horizontal) {
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.SetPen(wxPen(*wxBLACK, 1));
  dc.DrawEllipse(2, 2, 27, 27);
  dc.SetBrush(*wxBLACK_BRUSH);
  dc.DrawCircle(15, 15, 2);
  if (vertical) {
    arrow(dc, 15, 9, panUp, 4);
    arrow(dc, 15, 21, panDown, 4);
  }
  if (horizontal) {
    arrow(dc, 9, 15, panLeft, 4);
    arrow(dc, 21, 15, panRight, 4);
  }
}

// Our own cursors: a dot in a ring (neutral) or an arrow of the direction,
// hot spot in the middle.
wxCursor panCursor(vPanDirection d) {
  wxBitmap bitmap(32, 32, 24);
  {
    // The block ends the memory DC, which releases the bitmap before it is converted.
    wxMemoryDC dc(bitmap);
    // Must equal the mask colour set below, which makes these pixels transparent.
    dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
    dc.Clear();
    dc.SetPen(wxPen(*wxWHITE, 1));
    dc.SetBrush(*wxBLACK_BRUSH);
    if (d == panNeutral) {
      dc.DrawCircle(16, 16, 5);
    } else {
      dc.DrawCircle(16, 16, 2);
      const int dx = d == panLeft ? -8 : d == panRight ? 8 : 0;
      const int dy = d == panUp ? -8 : d == panDown ? 8 : 0;
      arrow(dc, 16 + dx, 16 + dy, d, 6);
    }
  }
  wxImage image = bitmap.ConvertToImage();
  image.SetMaskColour(255, 0, 255);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 16);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 16);
  return wxCursor(image);
}

class CAutoScrollWnd : public wxPopupWindow {
 public:
  CAutoScrollWnd(vWxViewCanvas* owner, vPoint origin)
      : wxPopupWindow(owner, wxBORDER_NONE | wxFRAME_SHAPED),
        owner(owner),
        rules(owner->getView(), origin),
        timer(this) {
    SetName("autoscroll");
    // wxAutoBufferedPaintDC requires this style.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    const wxPoint at = owner->ClientToScreen(wxPoint(origin.x, origin.y));
    SetSize(at.x, at.y, kSide, kSide);
    // The window is the ellipse inside (2, 2, 29, 29).
    wxBitmap shape(kSide, kSide, 24);
    {
      wxMemoryDC dc(shape);
      dc.SetBackground(*wxBLACK_BRUSH);
      dc.Clear();
      dc.SetBrush(*wxWHITE_BRUSH);
      dc.SetPen(*wxWHITE_PEN);
      dc.DrawEllipse(2, 2, 27, 27);
    }
    // Black pixels fall outside the region, so only the white ellipse belongs to the window.
    SetShape(wxRegion(shape, *wxBLACK));
    Bind(wxEVT_PAINT, &CAutoScrollWnd::onPaint, this);
    Bind(wxEVT_TIMER, &CAutoScrollWnd::onTimer, this);
    for (auto t : {wxEVT_LEFT_DOWN, wxEVT_MIDDLE_DOWN, wxEVT_RIGHT_DOWN})
      Bind(t, [this](wxMouseEvent&) { end(); });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { end(); });
    Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent&) { end(); });
  }

  void start() {
    owner->setPanning(true);
    Show();
    CaptureMouse();
    SetCursor(panCursor(panNeutral));
    timer.Start(vAutoScroll::tickMs);
  }

  void end() {
    // Several events can lead here; the pointer is warped and the window destroyed only once.
    if (ending) return;
    ending = true;
    timer.Stop();
    // After a lost capture there is nothing to release.
    if (HasCapture()) ReleaseMouse();
    SetCursor(wxNullCursor);
    owner->setPanning(false);
    const vPoint o = rules.getOrigin();
    owner->WarpPointer(o.x + kWarp, o.y + kWarp);
    Destroy();
  }

 private:
  void onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    drawMarker(dc, rules.canScrollVertically(), rules.canScrollHorizontally());
  }

  void onTimer(wxTimerEvent&) {
    // Polled rather than taken from motion events, so scrolling goes on while the pointer rests.
    const wxPoint at = owner->ScreenToClient(wxGetMousePosition());
    const vPanDirection d = rules.tick({at.x, at.y});
    // A cursor is drawn anew for each change only; shown starts neutral, like the cursor set in
    // start().
    if (d != shown) {
      shown = d;
      SetCursor(panCursor(d));
    }
    owner->Update();
  }

  vWxViewCanvas* owner;
  vAutoScroll rules;
  wxTimer timer;
  vPanDirection shown = panNeutral;
  bool ending = false;
};

} // namespace

bool vWxStartAutoScroll(vWxViewCanvas* canvas) {
  vView* view = canvas->getView();
  if (!view) return false;
  // The pointer moves 15 pixels up and left; that point is the origin, and
  // the marker covers the 30 x 30 pixels from it (the press point in its
  // middle).
  const wxPoint mouse = canvas->ScreenToClient(wxGetMousePosition());
  const vPoint origin{mouse.x - kWarp, mouse.y - kWarp};
  vAutoScroll probe(view, origin);
  if (!probe.canStart()) return false;
  canvas->WarpPointer(origin.x, origin.y);
  // Not deleted here: end() destroys it.
  auto* window = new CAutoScrollWnd(canvas, origin);
  window->start();
  return true;
}
