// The window that shows a base view: the real vViewHost.
//
// vWxViewCanvas is a plain wx window with its own scroll bars (the view owns
// its scroll offsets), which paints the view through vWxDraw on a buffered
// paint context, draws the 4-pixel caret there and blinks it with a timer,
// and forwards size, scroll bars, keys, characters, mouse, wheel and focus
// to the view. A drag follows the mouse by events (a timer scrolls while the
// pointer is outside), the middle button starts panning (vwxautoscroll.h).
// Document windows put their own vView into it, or derive from it.
#pragma once

#include <memory>
#include <string>

#include <wx/event.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "view/vpicture.h"
#include "view/vviewhost.h"

class vView;
class vWxDraw;
class wxMemoryDC;

// Ctrl+wheel over a view asks for another view scale: a command event that
// goes up to the frame, its int the notches (up: larger). The frame sets the
// scale and lays every view out again.
wxDECLARE_EVENT(vEVT_VIEW_ZOOM, wxCommandEvent);

class vWxViewCanvas : public wxWindow, public vViewHost, public vPictureNotifyWindow {
 public:
  static constexpr int caretBlinkMs = 500;

  // Both scroll bars always shown, keys wanted.
  static constexpr long defaultStyle =
      wxVSCROLL | wxHSCROLL | wxALWAYS_SHOW_SB | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE;

  vWxViewCanvas(wxWindow* parent, wxWindowID id = wxID_ANY, long style = defaultStyle);
  ~vWxViewCanvas() override;

  // The view shown; the canvas owns it. Made by the caller with this canvas
  // as its host.
  void setView(std::unique_ptr<vView> view);
  vView* getView() const { return view.get(); }
  // Lays the document out for the current size, updates the scroll bars and
  // repaints (after the paragraphs were added).
  void documentChanged();

  // The wx key code as a virtual key of the view; 0 when it has none.
  static uint32_t virtualKeyOf(int wxKeyCode);
  // The character of a key event in code page 1251; -1 when it has none
  // (a control key, or a character code page 1251 lacks).
  static int32_t characterOf(int keyCode, int unicodeKey);

  // ---- vViewHost ----
  vSize clientSize() override;
  vDrawContext* measureContext() override;
  void invalidate(const vRect* rect, bool erase) override;
  void updateNow() override;
  void setRedraw(bool on) override;
  void scrollWindow(int32_t dx, int32_t dy) override;
  void setScrollBar(bool vertical, int32_t maximum, int32_t page, int32_t position) override;
  void setCaret(const vRect* box) override;
  bool hasFocus() override;
  void setFocus() override;
  void captureMouse(bool on) override;
  void setCursor(int32_t index) override;
  void setTip(const char* text, const vRect* rect) override;
  vPictureNotifyWindow* notifyWindow() override { return this; }

  // ---- vPictureNotifyWindow: a frame is drawn by the next paint ----
  vDrawContext* getDrawContext() override;
  void releaseDrawContext(vDrawContext* dc) override;

  // What the tests and the gallery look at.
  bool caretVisible() const { return caretShown && blinkOn; }
  const vRect& caretBox() const { return caret; }
  const std::string& tipText() const { return tip; }
  bool isPanning() const { return panning; }
  // A steady caret (for pictures of the window); blinking by default.
  void setBlinking(bool on);
  void setPanning(bool on) { panning = on; }
  // The colour the canvas and the paragraphs are painted on (a balloon's
  // pale paper); by default the environment's window colour.
  void setPaper(vColour colour) {
    paper = colour;
    ownPaper = true;
  }

 private:
  void onPaint(wxPaintEvent& event);
  void onSize(wxSizeEvent& event);
  void onScroll(wxScrollWinEvent& event);
  void onKeyDown(wxKeyEvent& event);
  void onChar(wxKeyEvent& event);
  void onLeftDown(wxMouseEvent& event);
  void onLeftUp(wxMouseEvent& event);
  void onLeftDClick(wxMouseEvent& event);
  void onRightDown(wxMouseEvent& event);
  void onMiddleDown(wxMouseEvent& event);
  void onMotion(wxMouseEvent& event);
  void onWheel(wxMouseEvent& event);
  void onCaptureLost(wxMouseCaptureLostEvent& event);
  void onFocus(wxFocusEvent& event);
  void onBlinkTimer(wxTimerEvent& event);
  void onDragTimer(wxTimerEvent& event);
  void endDrag();

  std::unique_ptr<vView> view;
  std::unique_ptr<wxMemoryDC> measureDC;
  std::unique_ptr<vWxDraw> measureDraw;
  std::unique_ptr<wxMemoryDC> frameDC;
  wxTimer blinkTimer;
  wxTimer dragTimer;
  vRect caret;
  bool caretShown = false;
  bool blinkOn = true;
  bool blinking = true;
  int wheelRemainder = 0;
  std::string tip;
  bool panning = false;
  vColour paper = 0;
  bool ownPaper = false;
};
