// The link scheme's window: a scrolled window inside the document window's
// pane of kind 93 over the scheme's core (CSchemeView, vschemeview.h). It
// paints what the core decides: the loading animation and the empty text in
// client coordinates; otherwise the legend strip unscaled (170 pixels at
// every zoom), then the scheme area under a user scale of zoom / 100, its
// quadrants, bands and lines clipped by a region from which the cards'
// outlines are cut, and each card drawn through a memory bitmap of its own.
//
// Timers 1 (the animation) and 2 (the legend following the scroll position)
// are wxTimers; the card under the mouse gives the tooltip, and "инфо" the
// question-arrow cursor. The context menu ("Масштаб" with the steps 30% to
// 100%, zoom in and out, refresh, settings) and the document window's keys
// (Ctrl with the keypad's plus and minus) run the core's commands.
#pragma once

#include <wx/scrolwin.h>
#include <wx/timer.h>

#include <map>
#include <memory>

#include "docwindows/vwxdocwindow.h"
#include "lists/vschemeview.h"

class CDocPane;
class vWxDraw;
class wxMemoryDC;

class CSchemePane : public wxScrolledWindow, public vSchemePort {
 public:
  CSchemePane(CDocPane& pane, CrutoWnd& window);
  ~CSchemePane() override;

  CSchemeView& core() { return *view; }
  // Paints the scheme into dc as the window's paint does (the gallery and
  // the tests draw it into a bitmap of the client size).
  void paintTo(wxDC& dc);

  // ---- vSchemePort ----
  vDrawContext* measureContext() override;
  vPoint clientSize() override;
  vPoint scrollPosition() override;
  void setScrollSizes(vPoint total, vPoint page, vPoint line) override;
  void scrollTo(vPoint position) override;
  vPoint maximisedSize() override;
  void invalidate(const vRect* rect, bool now) override;
  void startTimer(int32_t id, int32_t ms) override;
  void stopTimer(int32_t id) override;
  int32_t messageBox(const char* text, uint32_t flags) override;
  void setHelpCursor() override;
  bool runSettings(vInfoModule* central, std::vector<vModuleFlag>& flags,
                   vsLinkList& links) override;
  bool closeWithEsc() override;
  bool mouseCaptured() override;
  void closeHost() override;
  vIcon moduleIcon(vInfoModule* module) override;
  vIcon statusIcon(vInfoModule* module, int32_t status) override;
  vIcon programIcon() override;

 private:
  void onPaint(wxPaintEvent& event);
  void onSize(wxSizeEvent& event);
  void onMotion(wxMouseEvent& event);
  void onLeave(wxMouseEvent& event);
  void onButtonDown(wxMouseEvent& event);
  void onLeftUp(wxMouseEvent& event);
  void onDoubleClick(wxMouseEvent& event);
  void onContextMenu(wxContextMenuEvent& event);
  void onMenu(wxCommandEvent& event);
  void onKey(wxKeyEvent& event);
  void onWheel(wxMouseEvent& event);
  void onScroll(wxScrollWinEvent& event);
  void onTimer(wxTimerEvent& event);
  void drawScheme(wxDC& dc);
  void updateTip(const wxPoint& at);

  CDocPane& pane;
  std::unique_ptr<CSchemeView> view;
  wxTimer progressTimer;
  wxTimer followTimer;
  std::unique_ptr<wxBitmap> measureBitmap;
  std::unique_ptr<wxMemoryDC> measureDc;
  std::unique_ptr<vWxDraw> measure;
  vPoint line{20, 20};
  vPoint page{200, 200};
  bool helpCursor = false;
  int32_t tip = -2;
  // Set while a paint of the window runs (an invalidation then waits).
  bool painting = false;
};

// The document window's panes of the link scheme (kind 93), for
// vInstallDocumentWindows and the document windows made elsewhere.
vPaneMakers vLinkSchemePanes();

// The program's pictures of the scheme, our own drawings: the program's
// icon (580), a module's picture (its own icon, or one of the program's
// books), the picture of a status value and the animation's picture.
vIcon vSchemeProgramIcon();
vIcon vSchemeModuleIcon(vInfoModule* module);
vIcon vSchemeStatusIcon(vInfoModule* module, int32_t status);
vIcon vSchemeAnimationPicture();
