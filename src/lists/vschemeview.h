// The link-scheme pane of a document window, without a window (CSchemeView):
// it asks the document's module for the document's links (request 93),
// keeps the answer's link records, makes cards of them through the module's
// link types, lets its model (CSchemeDoc) lay them out and decides what the
// window draws: the loading animation, the text of a scheme without linked
// documents, the legend strip, and the scaled scheme area with the shaded
// quadrants, the layer bands, the lines from the central card and the cards.
// Mouse, keys, the context menu and the commands are decided here too; the
// window (vwxschemepane.h) forwards its events and paints what this says.
//
// Re-centring on a card and going back and forward run through the document
// window's history (CrutoWnd::openDescriptor, goBack, goForward), so every
// scheme shown is an entry of the window's history.
//
// One request per pane: each new request cancels the pane's earlier ones,
// and the pane's requests are cancelled before it goes. A refused or failed
// request, or one that ends without an answer item, ends the loading with
// "Нет связанных документов" or the failure's text.
#pragma once

#include <cstdint>
#include <array>
#include <map>
#include <memory>
#include <vector>

#include "connect/vclient.h"
#include "docwindows/vrutownd.h"
#include "lists/vschemedoc.h"
#include "searchcore/vslncore.h"

class vInfoModule;

// Commands of the scheme.
enum vSchemeCommand : int32_t {
  cmdSchemeZoomIn = cmdPaneZoomIn,
  cmdSchemeZoomOut = cmdPaneZoomOut,
  cmdSchemeRefresh = 1502,
  cmdSchemeSettings = 1503,
  cmdSchemeGoTo = 1505,
  cmdSchemeBuild = 2201,
  cmdSchemeZoomInMenu = 2202,
  cmdSchemeZoomOutMenu = 2203,
  cmdSchemeSettingsMenu = 2204,
  // 33220 + i: the "Масштаб" submenu's step i.
  cmdSchemeZoomStep = 33220,
};

// The zoom steps: 30 to 100 percent by 10, the current index that of 100.
struct ZoomSteps {
  std::vector<int32_t> steps{30, 40, 50, 60, 70, 80, 90, 100};
  int32_t index = 7;

  int32_t count() const { return int32_t(steps.size()); }
  bool canZoomIn() const { return index < count() - 1; }
  bool canZoomOut() const { return index >= 1 && count() > 0 && index < count(); }
  void zoomIn() {
    if (canZoomIn()) ++index;
  }
  void zoomOut() {
    if (canZoomOut()) --index;
  }
  // 100 for an index outside the list.
  int32_t current() const;
  // The step of a percentage; the first step when it is not one.
  void select(int32_t percent);
};

// The loading animation: "загрузка схемы..." with a picture moving under
// it, 200 frames, a frame every 20 ms.
struct CSchemeProgress {
  static constexpr int32_t pictureWidth = 32;
  static constexpr int32_t pictureHeight = 24;
  int32_t frame = 0;
  int32_t frameCount = 200;
  int32_t period = 20;
  vIcon picture = iconNone;

  // The animation's size: the text's extent, its height grown by the
  // picture's.
  vPoint size(vDrawContext& dc) const;
  // Draws the frame at (0, 0) of dc (an off-screen bitmap of size()) and
  // advances the frame.
  void draw(vDrawContext& dc);
  void advance() { frame = (frame + 1) % frameCount; }
};

// One entry of the settings dialog's module flag list.
struct vModuleFlag {
  int32_t moduleId = 0;
  int32_t flag = 0;
};

// An item of the scheme's context menu: id 0 a separator; items with
// sub-items a submenu.
struct vSchemeMenuItem {
  int32_t id = 0;
  vString text; // code page 1251
  bool enabled = true;
  bool checked = false;
  std::vector<vSchemeMenuItem> sub;
};

// What the scheme asks of its window.
class vSchemePort {
 public:
  virtual ~vSchemePort() = default;
  // A context with the window's fonts for measuring.
  virtual vDrawContext* measureContext() = 0;
  virtual vPoint clientSize() = 0;
  virtual vPoint scrollPosition() = 0;
  virtual void setScrollSizes(vPoint total, vPoint page, vPoint line) = 0;
  // Scrolls to the position (kept inside the scroll range).
  virtual void scrollTo(vPoint position) = 0;
  // The size of a maximised window.
  virtual vPoint maximisedSize() = 0;
  // Invalidates the client rectangle (null: the whole client area) and
  // updates it at once when now is set.
  virtual void invalidate(const vRect* rect, bool now) = 0;
  // Timers 1 (the animation) and 2 (the legend following), one-shot.
  virtual void startTimer(int32_t id, int32_t ms) = 0;
  virtual void stopTimer(int32_t id) = 0;
  virtual int32_t messageBox(const char* text, uint32_t flags) = 0;
  virtual void setHelpCursor() = 0;
  // The settings dialog (794): true when it ended with OK.
  virtual bool runSettings(vInfoModule* central, std::vector<vModuleFlag>& flags,
                           vsLinkList& links) = 0;
  // The option that closes document windows with Esc.
  virtual bool closeWithEsc() { return false; }
  // The mouse is captured by the window itself.
  virtual bool mouseCaptured() { return false; }
  // Closes the host's window (Esc).
  virtual void closeHost() {}
  // The icons of a module, of a status value of it, and the program's icon
  // (580) for modules that are not there; iconNone without pictures.
  virtual vIcon moduleIcon(vInfoModule* module) { return iconNone; }
  virtual vIcon statusIcon(vInfoModule* module, int32_t status) { return iconNone; }
  virtual vIcon programIcon() { return iconNone; }
};

class CSchemeView : public vAnswerTarget, public vPaneContent, private vSchemeItemSink {
 public:
  static constexpr vColour stripColour = vRgb(245, 245, 245);
  static constexpr vColour alternateColour = vRgb(235, 235, 235);
  static constexpr int32_t followPeriod = 1000;
  enum Timer : int32_t { timerProgress = 1, timerFollow = 2 };

  // Enters every module of every data source as shown and makes every link
  // type of theirs shown.
  explicit CSchemeView(vSchemePort& port);
  ~CSchemeView() override;
  CSchemeView(const CSchemeView&) = delete;
  CSchemeView& operator=(const CSchemeView&) = delete;

  void setHostWindow(CrutoWnd* window) { host = window; }
  CrutoWnd* hostWindow() const { return host; }
  // The animation runs from here until the first answer.
  void initialUpdate();

  // ---- loading ----
  // Shows the scheme of the module's document: a new central document
  // sends request 93.
  void buildFromDocument(vInfoModule* module, int32_t docNo);
  void requestLinks();
  // Makes cards of the held link records and lays them out.
  void rebuild();
  void updateScrollSizes();
  void centreOnDocument();
  void redrawItem();
  bool isLoading() const { return loading != 0; }
  const vSchemeKey& centralKey() const { return central; }
  vsLinkList& links() { return linkList; }
  CSchemeDoc& model() { return doc; }
  const CSchemeDoc& model() const { return doc; }
  ZoomSteps& zoomSteps() { return zoom; }
  CSchemeProgress& progress() { return animation; }
  // The text shown while the scheme holds at most one card.
  vString emptyText() const;
  void setModuleShown(int32_t moduleId, int32_t shown);
  int32_t moduleShown(int32_t moduleId) const;

  // ---- a card from a link record ----
  // The card of one record, or false when the record is skipped (its module
  // or link type hidden, no link type); the link types are those of the
  // central module.
  bool makeItem(vsLinkRecord& record, vInfoModule* centralModule, CSchemeItem& item);

  // ---- drawing (the window sets the mapping) ----
  // The legend strip in screen units (the window's logical units with the
  // scroll position), only while the horizontal scroll is left of its end.
  void drawLegend(vDrawContext& dc);
  int32_t legendHeight();
  // The centred animation's or text's rectangle in the client area.
  vRect progressRect();
  void drawEmpty(vDrawContext& dc);
  // The visible part of the scheme in scheme units, and the origin in
  // scheme units.
  vRect visibleRect();
  vPoint originPoint();
  // The outlines (client coordinates) the clip excludes: of every card that
  // meets the visible rectangle, the cut corner moved by k units towards
  // the corner at zooms below 100.
  std::vector<std::array<vPoint, 5>> clipOutlines();
  // Quadrants, bands and lines, in scheme units (drawn under the clip).
  void drawBackground(vDrawContext& dc);
  // The cards to draw, in model order: those that meet the visible
  // rectangle.
  std::vector<CSchemeItem*> visibleCards();
  // After a paint of the scheme.
  void painted() { doc.setRedrawKey(vSchemeKey()); }
  // A card's rectangle in client coordinates.
  vRect clientRect(const CSchemeItem& item);

  // ---- timers ----
  void onTimer(int32_t id);

  // ---- mouse (client points) ----
  // True when a card set the cursor (the help cursor over "инфо").
  bool setCursorAt(vPoint client);
  void buttonDown(vPoint client);
  void buttonUp(vPoint client);
  void doubleClick(vPoint client);
  // The card under the point, -1 for none (its index: the tool's id).
  int32_t toolAt(vPoint client);
  // The tool's text: the card's document name.
  vString toolText(int32_t id) const;
  vPoint schemePoint(vPoint client);

  // ---- keys ----
  // Keys of the key table; true when handled.
  enum Key {
    keyEscape,
    keyPageUp,
    keyPageDown,
    keyUp,
    keyDown,
    keyLeft,
    keyRight,
    keyHome,
    keyEnd
  };
  bool onKey(Key key, bool control);
  // The window scrolled (scroll bar, wheel, keys): the legend follows.
  void scrolled();

  // ---- commands ----
  std::vector<vSchemeMenuItem> contextMenu();
  void onSettings();
  void buildForSelected();
  // Applies the current zoom step.
  void applyZoom();

  // ---- vPaneContent ----
  void showDocument(vInfoModule* module, int32_t docNo) override;
  void activated(bool on) override;
  bool cancelRequests() override;
  bool isWaiting() override;
  void windowGone() override;
  bool knowsCommand(int32_t id) const override;
  bool isCommandEnabled(int32_t id) const override;
  bool isCommandChecked(int32_t id) const override;
  bool onCommand(int32_t id) override;

  // ---- vAnswerTarget ----
  void onNotify(uint32_t code, const void* value) override;
  void onRequestFailed(uint32_t code, uint32_t statusCode) override;

 private:
  // ---- vSchemeItemSink ----
  void redrawCard(const vSchemeKey& key) override;
  void infoClicked(const vSchemeKey& key) override;
  void setHelpCursor() override { port.setHelpCursor(); }

  void loadingOn();
  void loadingOff();
  void endLoading(const vString& text);
  void followLegend();
  void restartFollowing();
  vInfoModule* centralModule() const;
  vRect clientRectOf(const vRect& schemeRect);

  vSchemePort& port;
  int32_t loading = 1;
  CSchemeProgress animation;
  vSchemeKey central;
  int32_t deactivated = 1;
  vsLinkList linkList;
  std::map<int32_t, int32_t> shownModules;
  int32_t legendOffset = 0;
  CSchemeDoc doc;
  CrutoWnd* host = nullptr;
  ZoomSteps zoom;
  // The scroll sizes' total, as last set.
  vPoint totalSize{0, 0};
  // Why the scheme holds nothing: empty for "Нет связанных документов".
  vString failure;
  // Set while the pane goes: nothing more is sent.
  bool closing = false;
};

// The link-type text of the settings dialog: "%s (%s)" with the forward and
// the backward name when they differ, else the forward name.
vString vLinkTypeText(const vString& forward, const vString& backward);
