/*
 * Draws the drag pictures in memory, gives the drag manager its view of windows, screen points and
 * mouse capture, and feeds it one source window's mouse events. A press over an item starts
 * tracking, moves go to the manager, and a release looks up the target, calls the drop and ends
 * tracking. The manager reaches the toolkit through the seam, whose owner is the source window,
 * and cursors come from one shared table filled on first use.
 */
#include "shell/vwxdragdrop.h"

#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/utils.h>

namespace {

// A 32 x 32 cursor drawn by fn in black on white, the rest transparent.
wxCursor drawCursor(int hotX, int hotY, const std::function<void(wxDC&)>& fn) {
  wxBitmap bitmap(32, 32, 24);
  {
    // The inner block destroys the DC before the conversion: a bitmap must not be read while it is
    // still selected into one.
    wxMemoryDC dc(bitmap);
    // Pure green is the mask colour, so whatever fn leaves unpainted becomes transparent; fn must
    // not draw in this green itself.
    dc.SetBackground(wxBrush(wxColour(0, 255, 0)));
    dc.Clear();
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    fn(dc);
  }
  wxImage image = bitmap.ConvertToImage();
  image.SetMaskColour(0, 255, 0);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, hotX);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, hotY);
  return wxCursor(image);
}

void arrow(wxDC& dc, int x, int y) {
  const wxPoint p[] = {{0, 0}, {0, 16}, {4, 12}, {7, 18}, {9, 17}, {6, 11}, {11, 11}};
  dc.DrawPolygon(7, p, x, y);
}

void sheet(wxDC& dc, int x, int y) {
  dc.DrawRectangle(x, y, 11, 14);
  for (int i = 0; i < 3; ++i) dc.DrawLine(x + 2, y + 4 + 3 * i, x + 9, y + 4 + 3 * i);
}

void shortArrow(wxDC& dc, int dx, int dy) {
  // An arrow through the centre (14, 11) pointing along (dx, dy).
  const int cx = 14, cy = 11;
  wxPoint tip(cx + dx * 9, cy + dy * 9);
  wxPoint back(cx - dx * 7, cy - dy * 7);
  dc.SetPen(wxPen(*wxBLACK, 3));
  dc.DrawLine(back, tip);
  // The swapped dx and dy give the sideways offset, which is right only for unit directions along
  // an axis. For (1, 0) the tip is (23, 11) and the other corners are (17, 16) and (17, 6).
  const wxPoint head[] = {tip,
                          {tip.x - dx * 6 + dy * 5, tip.y - dy * 6 + dx * 5},
                          {tip.x - dx * 6 - dy * 5, tip.y - dy * 6 - dx * 5}};
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(*wxBLACK_BRUSH);
  dc.DrawPolygon(3, head);
}

} // namespace

CCursorTable& CCursorTable::instance() {
  static CCursorTable table;
  return table;
}

void CCursorTable::load() {
  isLoaded = true;
  cursors[curArrow] = wxCursor(wxCURSOR_ARROW);
  cursors[curDragging] = drawCursor(1, 1, [](wxDC& dc) {
    sheet(dc, 12, 14);
    arrow(dc, 1, 1);
  });
  cursors[curDropAllowed] = drawCursor(1, 1, [](wxDC& dc) {
    sheet(dc, 6, 8);
    arrow(dc, 1, 1);
  });
  // The hot spot is the top of the ring: centre 13 less radius 9 gives y = 4.
  cursors[curDropRefused] = drawCursor(17, 4, [](wxDC& dc) {
    dc.SetPen(wxPen(*wxBLACK, 3));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawCircle(17, 13, 9);
    dc.DrawLine(11, 7, 23, 19);
  });
  cursors[curHand] = wxCursor(wxCURSOR_HAND); // its point is the hot spot
  cursors[curIBeam] = wxCursor(wxCURSOR_IBEAM);
  cursors[curRight] = drawCursor(14, 11, [](wxDC& dc) { shortArrow(dc, 1, 0); });
  cursors[curLeft] = drawCursor(14, 11, [](wxDC& dc) { shortArrow(dc, -1, 0); });
  cursors[curDown] = drawCursor(14, 11, [](wxDC& dc) { shortArrow(dc, 0, 1); });
  cursors[curUp] = drawCursor(14, 11, [](wxDC& dc) { shortArrow(dc, 0, -1); });
  cursors[curPaperClip] = drawCursor(15, 2, [](wxDC& dc) {
    arrow(dc, 15, 2);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRoundedRectangle(4, 10, 6, 16, 3);
    dc.DrawRoundedRectangle(6, 14, 3, 9, 1);
  });
  blank = wxCursor(wxCURSOR_BLANK);
}

// Loading waits for the first request because cursors and bitmaps need a running toolkit. Negative
// numbers also get the blank cursor, and the check must precede the indexing.
const wxCursor& CCursorTable::cursor(int32_t number) {
  if (!isLoaded) load();
  if (number < 0 || number >= curCount) return blank;
  return cursors[number];
}

void CCursorTable::setCursor(int32_t number, wxWindow* window) {
  const wxCursor& c = cursor(number);
  if (window)
    window->SetCursor(c);
  else
    wxSetCursor(c);
}

// A handle must come from a wxWindow pointer, since it is cast straight back to one. With a null
// handle the point is returned unchanged.
vPoint32 vWxDragSeam::toScreen(vWindowHandle w, vPoint32 client) {
  wxPoint p(client.x, client.y);
  if (w) p = static_cast<wxWindow*>(const_cast<void*>(w))->ClientToScreen(p);
  return {p.x, p.y};
}

vWindowHandle vWxDragSeam::windowAt(vPoint32 screen) {
  return wxFindWindowAtPoint(wxPoint(screen.x, screen.y));
}

// GetMetric gives -1 where the platform has no such value; each axis then falls back to 4 pixels
// on its own.
vPoint32 vWxDragSeam::dragDistance() {
  int x = wxSystemSettings::GetMetric(wxSYS_DRAG_X);
  int y = wxSystemSettings::GetMetric(wxSYS_DRAG_Y);
  return {x > 0 ? x : 4, y > 0 ? y : 4};
}

void vWxDragSeam::setCursor(int32_t number) {
  CCursorTable::instance().setCursor(number, owner);
}

// The toolkit keeps a stack of captures, so a repeated request is ignored to keep one capture
// matched by one release.
void vWxDragSeam::capture(vWindowHandle w) {
  auto* window = static_cast<wxWindow*>(const_cast<void*>(w));
  if (window && !window->HasCapture()) window->CaptureMouse();
}

void vWxDragSeam::release(vWindowHandle w) {
  auto* window = static_cast<wxWindow*>(const_cast<void*>(w));
  if (window && window->HasCapture()) window->ReleaseMouse();
}

CDragSource::CDragSource(wxWindow* w, std::function<bool(wxPoint)> start,
                         std::function<void(CDragDropTarget*)> onDrop)
    : window(w), canStart(std::move(start)), drop(std::move(onDrop)) {
  // The seam needs its owner before the manager can use it. The handlers below hold this, so the
  // object must stay at its address and outlive the window's mouse events.
  seam.owner = window;
  dragManager.setSeam(&seam);
  dragManager.setOwner(window);
  window->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
    // Skip lets the window still do its own work on the press, such as taking the focus.
    e.Skip();
    if (canStart && canStart(e.GetPosition())) dragManager.beginTracking({e.GetX(), e.GetY()});
  });
  window->Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
    if (!dragManager.onMouseMove({e.GetX(), e.GetY()})) e.Skip();
  });
  window->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
    e.Skip();
    if (!dragManager.isTracking()) return;
    // The target is found and the drop called before endTracking; a release over no target just
    // ends the drag.
    CDragDropTarget* target = dragManager.targetAt({e.GetX(), e.GetY()});
    if (target && drop) drop(target);
    dragManager.endTracking();
  });
  // Without this the toolkit asserts when another window takes the mouse.
  window->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
    if (dragManager.isTracking()) dragManager.endTracking();
  });
}
