// The window of one document pane: a scrolled canvas that hosts the renderer
// of the descriptor it shows (a vDocPane of the document window, or on its
// own), receives the answers of that descriptor's requests and paints the
// renderer's paragraphs through the view engine's wx drawing. Long texts are
// laid out in idle slices of about 10 ms, so that keys and scrolling stay
// live; a click on a link follows it (a middle click in a new window).
#pragma once

#include <wx/scrolwin.h>

#include <functional>
#include <memory>

#include "connect/vclient.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vrutownd.h"

class CDocTextEditor;
class vSpellDictionaries;
class vViewDescriptor;
class wxBitmap;
class wxMemoryDC;
class vWxDraw;

// Sizes a window standing on a pane to the pane's room, once the pane has
// been laid out: a pane only a few pixels across would leave the scroll bars
// of a tree or an editor less room than GTK lets them have.
void vFillPane(wxWindow* child, const wxSize& room);
// The least width and height a pane is laid out in.
constexpr int kLeastPaneRoom = 48;

class CDocPane : public wxScrolledCanvas, public vDocPane {
 public:
  // window: the document window the pane belongs to (null: a pane of its
  // own, shown with showDescriptor).
  explicit CDocPane(wxWindow* parent, CrutoWnd* window = nullptr, int32_t kind = 11);
  ~CDocPane() override;

  // A pane of its own: shows the descriptor (taken over): makes its renderer
  // and sends its request.
  void showDescriptor(std::unique_ptr<vViewDescriptor> descriptor);
  vViewDescriptor* descriptor() const;
  vDescriptorRenderer* renderer() const;
  // Lays the text out again (a new width or scale); the top paragraph stays.
  void relayout();
  // The view scale changed: the text takes the fonts of the new scale and
  // is laid out again (the edited text too).
  void scaleChanged();

  // The pane's context menu for the element at pos (null: none) shown on a
  // window of the pane at a point of it.
  void popupMenu(const vTextPos& pos, vElement* e, wxWindow* on, const wxPoint& at);
  // While the window edits its document, the text is edited in an editor
  // canvas over the pane (vwxdoctextedit.h): made, re-bound to a new
  // renderer or put away as the pane's state asks.
  void syncEditor();
  CDocTextEditor* textEditor() const { return editor; }
  // The editor is there and edits a text.
  bool editorShows() const;

  // ---- vRendererHost ----
  vDrawContext* drawContext() override;
  int32_t clientWidth() override;
  int32_t clientHeight() override;
  void redraw(bool now) override;
  void redrawBand(int32_t top, int32_t bottom, bool now) override;
  void scrollBarsChanged() override;
  void openDescriptor(std::unique_ptr<vViewDescriptor> d, bool newWindow) override;
  vString documentKey() override;
  bool linkProperties(vLinkProperties& link) override;
  // The link properties dialog over the pane, given by the window that
  // makes it; false when cancelled. None: links are not edited here.
  std::function<bool(wxWindow* parent, vLinkProperties& link)> linkDialog;
  const vTextBookmarks* textBookmarks() override { return &bookmarks; }
  // The bookmark store's text bookmarks, given by the window that makes
  // the pane (before it shows a text). None: the text shows no bookmarks.
  vTextBookmarks bookmarks;
  // The spelling dictionaries the pane's editor checks with, given by the
  // window that makes the pane. None: no spelling check.
  std::shared_ptr<vSpellDictionaries> spelling;

  // ---- vAnswerTarget ----
  void onNotify(uint32_t code, const void* value) override;

 private:
  void onPaint(wxPaintEvent& event);
  void onIdle(wxIdleEvent& event);
  void onSize(wxSizeEvent& event);
  void onClick(wxMouseEvent& event);
  void onRightClick(wxMouseEvent& event);
  void onDoubleClick(wxMouseEvent& event);
  // The element under a point of the window, or null.
  vElement* elementAt(const wxPoint& at);
  // The position under a point of the window; false off the text.
  bool positionAt(const wxPoint& at, vTextPos& pos);

  std::unique_ptr<vViewDescriptor> shown;
  // The measuring context: a memory DC with the screen's metrics.
  std::unique_ptr<wxBitmap> measureBitmap;
  std::unique_ptr<wxMemoryDC> measureDc;
  std::unique_ptr<vWxDraw> measure;
  bool syncingScroll = false;
  void editorChanged();

  CDocTextEditor* editor = nullptr;
  // The key of the pane's listener for new fonts (the view scale).
  int32_t fontsListener = 0;
  // Wheel rotation short of a notch.
  int wheelRemainder = 0;
  bool relayoutQueued = false;
};
