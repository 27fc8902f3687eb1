// The window of one document pane: a scrolled canvas that hosts the renderer
// of the descriptor it shows (vRendererHost), receives the answers of that
// descriptor's requests (vAnswerTarget) and paints the renderer's paragraphs
// through the view engine's wx drawing. Long texts are laid out in idle
// slices of about 10 ms, so that keys and scrolling stay live; a click on a
// link follows it. CDocWindow puts a text pane and a card pane side by side
// for one module document, as a page of the main frame's children.
#pragma once

#include <wx/panel.h>
#include <wx/scrolwin.h>

#include <memory>

#include "connect/vclient.h"
#include "docwindows/vdescriptorrenderer.h"

class vInfoModule;
class vViewDescriptor;
class vWordListCondition;
class wxBitmap;
class wxMemoryDC;
class vWxDraw;

class CDocPane : public wxScrolledCanvas, public vRendererHost, public vAnswerTarget {
 public:
  explicit CDocPane(wxWindow* parent);
  ~CDocPane() override;

  // Shows the descriptor (taken over): makes its renderer and sends its
  // request.
  void showDescriptor(std::unique_ptr<vViewDescriptor> descriptor);
  vViewDescriptor* descriptor() const { return shown.get(); }
  vDescriptorRenderer* renderer() const;

  // ---- vRendererHost ----
  vDrawContext* drawContext() override;
  int32_t clientWidth() override;
  int32_t clientHeight() override;
  vAnswerTarget* answerTarget() override { return this; }
  void redraw(bool now) override;
  void scrollBarsChanged() override;
  void openDescriptor(std::unique_ptr<vViewDescriptor> d, bool newWindow) override;
  vString documentKey() override;

  // ---- vAnswerTarget ----
  void onNotify(uint32_t code, const void* value) override;
  void onRequestFailed(uint32_t code, uint32_t statusCode) override;

 private:
  void onPaint(wxPaintEvent& event);
  void onIdle(wxIdleEvent& event);
  void onSize(wxSizeEvent& event);
  void onClick(wxMouseEvent& event);

  std::unique_ptr<vViewDescriptor> shown;
  // The measuring context: a memory DC with the screen's metrics.
  std::unique_ptr<wxBitmap> measureBitmap;
  std::unique_ptr<wxMemoryDC> measureDc;
  std::unique_ptr<vWxDraw> measure;
  bool syncingScroll = false;
};

class CDocWindow : public wxPanel {
 public:
  // A window of document docNo of the module: its text (opening at anchor,
  // at the first of the search words when given) and its card.
  CDocWindow(wxWindow* parent, vInfoModule* module, int32_t docNo, const char* anchor = "",
             const vWordListCondition* hits = nullptr);
  CDocPane* textPane() const { return text; }
  CDocPane* cardPane() const { return card; }
  // Asks for the text's back links (request 98).
  void requestBackLinks();

 private:
  vInfoModule* module;
  int32_t docNo;
  CDocPane* text = nullptr;
  CDocPane* card = nullptr;
};
