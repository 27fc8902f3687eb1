/*
 * Connects a vView to a wx window: wx events become calls on the view, and the view's requests
 * come back through the host methods as repaints, scroll bar settings, caret, cursor and tip
 * changes. Host methods only invalidate areas; the next paint event draws the view and then the
 * caret over it. The handlers check for a view first, so the canvas may exist before setView.
 * Caret box, visibility and blink phase are shared by setCaret, setBlinking, the blink timer and
 * painting, while a drag runs on mouse events plus a one-shot timer that rearms itself.
 */
#include "view/vwxviewcanvas.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/app.h>
#include <wx/tooltip.h>

#include "foundation/vcodepage.h"
#include "view/vview.h"
#include "view/vviewsettings.h"
#include "view/vwxautoscroll.h"
#include "view/vwxdraw.h"
#include "view/vwxlaunch.h"
#include "view/vwxtext.h"

namespace {

wxColour toWx(vColour c) {
  return wxColour(vRed(c), vGreen(c), vBlue(c));
}

// One table from wx key codes to the view's virtual keys.
struct KeyMap {
  int wx;
  uint32_t vk;
};
// Searched from the top, first match wins. Numpad keys have wx codes of their own, so each needs
// its own row. A key without a row is skipped by onKeyDown and can still arrive as a character.
constexpr KeyMap kKeys[] = {
    {WXK_TAB, vkTab},
    {WXK_RETURN, vkReturn},
    {WXK_NUMPAD_ENTER, vkReturn},
    {WXK_SPACE, vkSpace},
    {WXK_PAGEUP, vkPrior},
    {WXK_NUMPAD_PAGEUP, vkPrior},
    {WXK_PAGEDOWN, vkNext},
    {WXK_NUMPAD_PAGEDOWN, vkNext},
    {WXK_END, vkEnd},
    {WXK_NUMPAD_END, vkEnd},
    {WXK_HOME, vkHome},
    {WXK_NUMPAD_HOME, vkHome},
    {WXK_LEFT, vkLeft},
    {WXK_NUMPAD_LEFT, vkLeft},
    {WXK_UP, vkUp},
    {WXK_NUMPAD_UP, vkUp},
    {WXK_RIGHT, vkRight},
    {WXK_NUMPAD_RIGHT, vkRight},
    {WXK_DOWN, vkDown},
    {WXK_NUMPAD_DOWN, vkDown},
    {WXK_DELETE, vkDelete},
    {WXK_NUMPAD_DELETE, vkDelete},
};

// What the document model asks of the desktop: showing a file with its
// application, a path to save to, an error. Installed by the first canvas
// unless the program installed its own.
void installDesktopHooks() {
  vViewEnvironment& env = vViewEnv();
  if (!env.launchFile) vInstallWxLaunch();
  // The lambdas capture nothing, so they stay valid after the canvas that installed them is gone.
  if (!env.askSavePath)
    env.askSavePath = [](const char* suggested, vString& out) {
      const wxString name = vWxFromCp(suggested ? suggested : "");
      const wxString path =
          wxFileSelector(wxString::FromUTF8("Сохранить как"), wxEmptyString, name, wxEmptyString,
                         wxFileSelectorDefaultWildcardStr, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
      // An empty path means the dialog was cancelled; out is then left as it was.
      if (path.empty()) return false;
      out.assign(path.utf8_str());
      return true;
    };
  if (!env.showError)
    env.showError = [](const char* text) {
      wxMessageBox(vWxFromCp(text ? text : ""),
                   wxTheApp ? wxTheApp->GetAppDisplayName() : wxString(), wxOK | wxICON_ERROR);
    };
}

} // namespace

vWxViewCanvas::vWxViewCanvas(wxWindow* parent, wxWindowID id, long style)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, style),
      blinkTimer(this),
      dragTimer(this) {
  SetName("baseview");
  installDesktopHooks();
  // Link tips show after 200 ms.
  wxToolTip::SetDelay(200);
  // wxAutoBufferedPaintDC requires this style. It also means that no background is erased before
  // the paint, so onPaint must fill the whole area itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  measureDC = std::make_unique<wxMemoryDC>();
  // A memory context needs a bitmap selected before it can measure text; one pixel is enough
  // because nothing is shown from it.
  measureDC->SelectObjectAsSource(wxBitmap(1, 1));
  measureDraw = std::make_unique<vWxDraw>(*measureDC);
  Bind(wxEVT_PAINT, &vWxViewCanvas::onPaint, this);
  Bind(wxEVT_SIZE, &vWxViewCanvas::onSize, this);
  for (auto type : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
                    wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
                    wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
    Bind(type, &vWxViewCanvas::onScroll, this);
  Bind(wxEVT_KEY_DOWN, &vWxViewCanvas::onKeyDown, this);
  Bind(wxEVT_CHAR, &vWxViewCanvas::onChar, this);
  Bind(wxEVT_LEFT_DOWN, &vWxViewCanvas::onLeftDown, this);
  Bind(wxEVT_LEFT_UP, &vWxViewCanvas::onLeftUp, this);
  Bind(wxEVT_LEFT_DCLICK, &vWxViewCanvas::onLeftDClick, this);
  Bind(wxEVT_RIGHT_DOWN, &vWxViewCanvas::onRightDown, this);
  Bind(wxEVT_MIDDLE_DOWN, &vWxViewCanvas::onMiddleDown, this);
  Bind(wxEVT_MOTION, &vWxViewCanvas::onMotion, this);
  Bind(wxEVT_MOUSEWHEEL, &vWxViewCanvas::onWheel, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &vWxViewCanvas::onCaptureLost, this);
  Bind(wxEVT_SET_FOCUS, &vWxViewCanvas::onFocus, this);
  Bind(wxEVT_KILL_FOCUS, &vWxViewCanvas::onFocus, this);
  // Both timers report to this window, so only the id decides which handler runs.
  Bind(wxEVT_TIMER, &vWxViewCanvas::onBlinkTimer, this, blinkTimer.GetId());
  Bind(wxEVT_TIMER, &vWxViewCanvas::onDragTimer, this, dragTimer.GetId());
}

vWxViewCanvas::~vWxViewCanvas() {
  blinkTimer.Stop();
  dragTimer.Stop();
  // wx does not allow a window to be destroyed while it still holds the mouse capture.
  if (HasCapture()) ReleaseMouse();
  // The view's paragraphs (and their pictures) go before the contexts.
  view.reset();
}

void vWxViewCanvas::setView(std::unique_ptr<vView> v) {
  view = std::move(v);
  documentChanged();
}

wxDEFINE_EVENT(vEVT_VIEW_ZOOM, wxCommandEvent);

void vWxViewCanvas::documentChanged() {
  if (!view) return;
  // The layout runs before the scroll bars are updated, so that they reflect the new document
  // size.
  view->relayoutAll(true);
  view->updateScrollBars();
  Refresh();
}

uint32_t vWxViewCanvas::virtualKeyOf(int code) {
  for (const KeyMap& k : kKeys)
    if (k.wx == code) return k.vk;
  return 0;
}

int32_t vWxViewCanvas::characterOf(int keyCode, int unicodeKey) {
  // These keys are matched by key code and give their control characters directly; other
  // characters below 32 are refused further down.
  switch (keyCode) {
    case WXK_BACK:
      return 8;
    case WXK_TAB:
      return 9;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      return 13;
    case WXK_ESCAPE:
      return 27;
    default:
      break;
  }
  if (unicodeKey == WXK_NONE || unicodeKey < 32) return -1;
  const wxString one{wxUniChar(unicodeKey)};
  const std::string bytes = vToCp1251(std::string(one.utf8_str()));
  // A character code page 1251 lacks comes back as '?': refused, not typed.
  if (bytes.size() != 1 || (bytes[0] == '?' && unicodeKey != '?')) return -1;
  // The cast keeps the upper half of the code page positive. Cyrillic А (U+0410) is byte 0xC0 and
  // must return 192; as a signed char it would be -64, which onChar takes for no character.
  return uint8_t(bytes[0]);
}

// ---------------------------------------------------------------- the host

vSize vWxViewCanvas::clientSize() {
  const wxSize s = GetClientSize();
  return {s.GetWidth(), s.GetHeight()};
}

vDrawContext* vWxViewCanvas::measureContext() {
  return measureDraw.get();
}

// The erase flag is ignored because onPaint clears the background anyway. A null rect repaints the
// whole client area.
void vWxViewCanvas::invalidate(const vRect* rect, bool) {
  if (rect)
    RefreshRect(wxRect(rect->left, rect->top, rect->width(), rect->height()), false);
  else
    Refresh(false);
}

void vWxViewCanvas::setRedraw(bool on) {
  // wx counts freezes, so two calls with false need two with true before drawing resumes. The
  // IsFrozen check permits a true without an earlier false, on which Thaw would assert.
  if (!on) {
    Freeze();
  } else if (IsFrozen()) {
    Thaw();
  }
}

void vWxViewCanvas::updateNow() {
  // Painting waits for the paint event: nothing is drawn outside it.
}

void vWxViewCanvas::scrollWindow(int32_t, int32_t) {
  // The whole client area is painted again from the buffer; moving the old
  // pixels first saves nothing with a buffered paint.
  Refresh(false);
}

void vWxViewCanvas::setScrollBar(bool vertical, int32_t maximum, int32_t page, int32_t position) {
  const int orient = vertical ? wxVERTICAL : wxHORIZONTAL;
  // A zero range leaves nothing to scroll. Otherwise maximum is the full range and page the thumb,
  // so 1000 and 400 allow positions from 0 to 600.
  if (maximum <= 0)
    SetScrollbar(orient, 0, 0, 0);
  else
    SetScrollbar(orient, position, page, maximum);
}

void vWxViewCanvas::setCaret(const vRect* box) {
  // Reads the fields when called: the first call repaints the old box, the second the new one.
  // Assigning the new box before the first call would leave the old caret on the screen.
  auto refreshCaret = [this] {
    if (caretShown)
      RefreshRect(wxRect(caret.left, caret.top, caret.width(), caret.height()), false);
  };
  refreshCaret();
  caretShown = box != nullptr;
  if (box) caret = *box;
  // A moved caret shows at once, whatever phase the blink was in.
  blinkOn = true;
  refreshCaret();
  if (caretShown && blinking && !blinkTimer.IsRunning()) blinkTimer.Start(caretBlinkMs);
  if (!caretShown) blinkTimer.Stop();
}

bool vWxViewCanvas::hasFocus() {
  return HasFocus();
}

void vWxViewCanvas::setFocus() {
  if (!HasFocus()) SetFocus();
}

void vWxViewCanvas::captureMouse(bool on) {
  // The checks keep capture and release paired: wx stacks repeated captures and asserts on a
  // release without one.
  if (on && !HasCapture()) CaptureMouse();
  if (!on && HasCapture()) ReleaseMouse();
}

void vWxViewCanvas::setCursor(int32_t index) {
  switch (index) {
    case cursorLink:
      SetCursor(wxCursor(wxCURSOR_HAND));
      break;
    case cursorText:
      SetCursor(wxCursor(wxCURSOR_IBEAM));
      break;
    case cursorTableLeft:
      SetCursor(wxCursor(wxCURSOR_POINT_RIGHT));
      break;
    case cursorTableRight:
      SetCursor(wxCursor(wxCURSOR_POINT_LEFT));
      break;
    case cursorTableTop:
    case cursorTableBottom:
      SetCursor(wxCursor(wxCURSOR_SIZENS));
      break;
    default:
      SetCursor(wxNullCursor);
      break;
  }
}

void vWxViewCanvas::setTip(const char* text, const vRect* rect) {
  // The rect only tells whether there is a tip; without it the text is ignored. An unchanged tip
  // returns early, so repeated calls during mouse motion do not set the tooltip again.
  const std::string now = rect && text ? vFromCp1251(text) : std::string();
  if (now == tip) return;
  tip = now;
  if (tip.empty())
    UnsetToolTip();
  else
    SetToolTip(wxString::FromUTF8(tip.c_str()));
}

void vWxViewCanvas::setBlinking(bool on) {
  blinking = on;
  // Leaves the caret in its visible phase, so with the timer stopped it stays steady.
  blinkOn = true;
  if (!on) blinkTimer.Stop();
  if (on && caretShown && !blinkTimer.IsRunning()) blinkTimer.Start(caretBlinkMs);
  if (caretShown) RefreshRect(wxRect(caret.left, caret.top, caret.width(), caret.height()), false);
}

vDrawContext* vWxViewCanvas::getDrawContext() {
  // The frame is drawn into a scratch context; the paint that follows draws
  // the picture as it now stands.
  frameDC = std::make_unique<wxMemoryDC>();
  frameDC->SelectObjectAsSource(wxBitmap(1, 1));
  return new vWxDraw(*frameDC);
}

void vWxViewCanvas::releaseDrawContext(vDrawContext* dc) {
  // The drawing object refers to frameDC and must go before it. The repaint then brings the new
  // frame to the screen.
  delete dc;
  frameDC.reset();
  Refresh(false);
}

// ------------------------------------------------------------------- events

void vWxViewCanvas::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const vViewEnvironment& env = vViewEnv();
  const vColour back = ownPaper ? paper : env.window;
  dc.SetBackground(wxBrush(toWx(back)));
  dc.Clear();
  if (!view) return;
  {
    vWxDraw draw(dc);
    draw.setWindow(this);
    draw.setBackColour(back);
    view->paint(&draw);
  }
  // Drawn last so that it lies over the text, and without a pen so that no outline is added to the
  // box.
  if (caretVisible()) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(toWx(env.windowText)));
    dc.DrawRectangle(caret.left, caret.top, caret.width(), caret.height());
  }
}

void vWxViewCanvas::onSize(wxSizeEvent& event) {
  if (view) {
    // The view adapts to the new size first, since the caret box depends on the layout.
    view->afterResize();
    view->updateCaret(false);
  }
  Refresh(false);
  event.Skip();
}

void vWxViewCanvas::onScroll(wxScrollWinEvent& event) {
  if (!view) return;
  const bool vertical = event.GetOrientation() == wxVERTICAL;
  const wxEventType t = event.GetEventType();
  // The track value matters for sbThumbTrack: the top is 0, the bottom a position far beyond
  // ordinary documents, and dragging or releasing the thumb uses the event's position.
  int32_t code = -1, track = 0;
  if (t == wxEVT_SCROLLWIN_LINEUP)
    code = sbLineUp;
  else if (t == wxEVT_SCROLLWIN_LINEDOWN)
    code = sbLineDown;
  else if (t == wxEVT_SCROLLWIN_PAGEUP)
    code = sbPageUp;
  else if (t == wxEVT_SCROLLWIN_PAGEDOWN)
    code = sbPageDown;
  else if (t == wxEVT_SCROLLWIN_TOP)
    code = sbThumbTrack;
  else if (t == wxEVT_SCROLLWIN_BOTTOM)
    code = sbThumbTrack, track = INT32_MAX / 2;
  else
    code = sbThumbTrack, track = event.GetPosition();
  if (vertical)
    view->onVScroll(code, track);
  else
    view->onHScroll(code, track);
  view->updateCaret(false);
}

void vWxViewCanvas::onKeyDown(wxKeyEvent& event) {
  const uint32_t vk = view ? virtualKeyOf(event.GetKeyCode()) : 0;
  // A key the view takes is not skipped, so no character event follows. Enter, if not taken here,
  // goes on to onChar and becomes character 13.
  if (vk && view->handleNavigationKey(vk, event.ShiftDown(), event.ControlDown())) return;
  event.Skip();
}

void vWxViewCanvas::onChar(wxKeyEvent& event) {
  // Ctrl and Alt combinations are passed on instead of being typed.
  if (!view || !view->isEditable() || event.ControlDown() || event.AltDown()) {
    event.Skip();
    return;
  }
  const int32_t ch = characterOf(event.GetKeyCode(), event.GetUnicodeKey());
  if (ch < 0 || !view->typeChar(uint32_t(ch), 0, event.ShiftDown())) event.Skip();
}

static vPoint pointOf(const wxMouseEvent& e) {
  return {e.GetX(), e.GetY()};
}

void vWxViewCanvas::onLeftDown(wxMouseEvent& event) {
  if (!view) return;
  // The event is not skipped, so the default focus change on a click does not happen and is made
  // here.
  SetFocus();
  // True means the view has dealt with the click, and no drag begins.
  if (view->onLButtonDown(pointOf(event), event.ShiftDown())) return;
  view->beginDrag(pointOf(event), event.ShiftDown(), event.ControlDown());
  dragTimer.Start(50, wxTIMER_ONE_SHOT);
}

void vWxViewCanvas::endDrag() {
  // Reached from button release, capture loss and a motion without the button; isDragging keeps a
  // second arrival from ending the drag twice.
  dragTimer.Stop();
  if (view && view->isDragging()) view->endDrag();
}

void vWxViewCanvas::onLeftUp(wxMouseEvent&) {
  endDrag();
}

void vWxViewCanvas::onCaptureLost(wxMouseCaptureLostEvent&) {
  endDrag();
}

void vWxViewCanvas::onLeftDClick(wxMouseEvent& event) {
  if (view && !view->onLButtonDblClk(pointOf(event), event.ControlDown())) event.Skip();
}

void vWxViewCanvas::onRightDown(wxMouseEvent& event) {
  if (view) view->onRButtonDown(pointOf(event));
  event.Skip();
}

void vWxViewCanvas::onMiddleDown(wxMouseEvent&) {
  if (view && !panning) vWxStartAutoScroll(this);
}

void vWxViewCanvas::onMotion(wxMouseEvent& event) {
  if (!view) return;
  if (view->isDragging()) {
    // The release may have happened where this window did not see it; the drag then ends at the
    // next motion.
    if (event.LeftIsDown())
      view->dragTo(pointOf(event));
    else
      endDrag();
    return;
  }
  if (!view->updateTip(pointOf(event))) SetCursor(wxNullCursor);
}

void vWxViewCanvas::onDragTimer(wxTimerEvent&) {
  // Not rearming here is what ends the chain of one-shot timers after a drag.
  if (!view || !view->isDragging()) return;
  const wxPoint at = ScreenToClient(wxGetMousePosition());
  const wxSize s = GetClientSize();
  int delay = 50;
  // Inside the window onMotion does the dragging and the timer only keeps watch every 50 ms.
  // Outside, dragTick scrolls and picks the next delay, raised to at least 10 ms. In a window 400
  // wide, x = 400 still counts as inside and 401 as outside.
  if (at.x < 0 || at.y < 0 || at.x > s.GetWidth() || at.y > s.GetHeight())
    delay = view->dragTick({at.x, at.y});
  dragTimer.Start(std::max(delay, 10), wxTIMER_ONE_SHOT);
}

void vWxViewCanvas::onWheel(wxMouseEvent& event) {
  if (!view) return;
  // GTK reports small deltas of smooth scrolling: they add up to notches.
  wheelRemainder += event.GetWheelRotation();
  const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
  // With a delta of 120, three rotations of 50 give 0, 0 and 1 notch and leave 30. Division
  // truncates towards zero, so -150 gives -1 and leaves -30, the same in both directions.
  const int notches = wheelRemainder / delta;
  wheelRemainder -= notches * delta;
  const int lines = event.GetLinesPerAction() > 0 ? event.GetLinesPerAction() : 3;
  if (notches == 0) return;
  // Zooming replaces scrolling: the command event climbs through the parent windows, and this view
  // does not move.
  if (event.ControlDown() && event.GetWheelAxis() == wxMOUSE_WHEEL_VERTICAL) {
    wxCommandEvent zoom(vEVT_VIEW_ZOOM, GetId());
    zoom.SetEventObject(this);
    zoom.SetInt(notches);
    ProcessWindowEvent(zoom);
    return;
  }
  // The signs differ: a wheel turned up is positive but must lower the vertical offset, while
  // positive horizontal rotation moves right. One notch up at 3 lines scrolls by -3 * lineStep.
  if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL)
    view->scrollXBy(notches * lines * vView::lineStep);
  else
    view->scrollBy(-notches * lines * vView::lineStep);
  view->updateCaret(false);
}

void vWxViewCanvas::onFocus(wxFocusEvent& event) {
  // Serves both gaining and losing focus; the view decides anew about its caret. wx needs focus
  // events skipped for its own handling.
  if (view) view->updateCaret(false);
  event.Skip();
}

void vWxViewCanvas::onBlinkTimer(wxTimerEvent&) {
  if (!caretShown) {
    blinkTimer.Stop();
    return;
  }
  blinkOn = !blinkOn;
  // Only the caret box is repainted; the changed phase takes effect in onPaint through
  // caretVisible.
  RefreshRect(wxRect(caret.left, caret.top, caret.width(), caret.height()), false);
}
