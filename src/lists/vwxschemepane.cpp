/*
 * Hosts a CSchemeView, a diagram of linked cards, in a scrolled wx window. Control runs both ways:
 * wx events are translated and passed to the view, and the view calls back through the port
 * methods for scrolling, timers, repainting, pictures and message boxes. Because of these
 * callbacks the measuring context and the timers must exist before the view starts. Painting
 * chooses between a progress picture, an empty notice and the full scheme of legend, background
 * and cards. Module, status and program pictures are converted to keyed icons for the view engine.
 */
#include "lists/vwxschemepane.h"

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/region.h>
#include <wx/settings.h>

#include <map>
#include <vector>

#include "connect/vinfomodule.h"
#include "connect/vshellhooks.h"
#include "docwindows/vwxdocpane.h"
#include "foundation/vcodepage.h"
#include "foundation/vsystem.h"
#include "lists/vwxschemesettings.h"
#include "shell/vappsettings.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxmodulecombo.h"
#include "shell/vwxsvgicons.h"
#include "view/vwxdraw.h"

namespace {

// The colour the card bitmaps leave transparent.
const wxColour kCardKey(255, 0, 255);
// The same magenta as kCardKey, and as the bytes registerPicture writes for clear pixels; it reads
// alike in red-green-blue and blue-green-red order.
constexpr uint32_t kIconKey = 0xFF00FF;

// A picture registered with the view engine's icons: rows bottom-up, blue,
// green, red; pixels that are mostly transparent become the key colour.
vIcon registerPicture(const wxBitmap& bitmap) {
  // A bitmap that could not be made gives iconNone, not an empty picture.
  if (!bitmap.IsOk()) return iconNone;
  wxImage image = bitmap.ConvertToImage();
  const int w = image.GetWidth(), h = image.GetHeight();
  std::vector<uint8_t> bits(size_t(w) * size_t(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Flips the rows: in a 16 by 16 picture the top row, y = 0, starts at byte 15 * 16 * 3 = 720
      // and the bottom one at byte 0. Rows are packed without padding, which is why the stride
      // below is w * 3.
      uint8_t* out = &bits[(size_t(h - 1 - y) * size_t(w) + size_t(x)) * 3];
      // Keyed icons know no half transparency, so alpha is cut at the middle: 127 becomes the key
      // colour, 128 keeps its colour in full.
      const bool clear = (image.HasAlpha() && image.GetAlpha(x, y) < 128) ||
                         (image.HasMask() && image.GetRed(x, y) == image.GetMaskRed() &&
                          image.GetGreen(x, y) == image.GetMaskGreen() &&
                          image.GetBlue(x, y) == image.GetMaskBlue());
      if (clear) {
        out[0] = 0xFF;
        out[1] = 0x00;
        out[2] = 0xFF;
      } else {
        out[0] = image.GetBlue(x, y);
        out[1] = image.GetGreen(x, y);
        out[2] = image.GetRed(x, y);
      }
    }
  vBitmapRef ref;
  ref.bits = bits.data();
  ref.width = w;
  ref.height = h;
  ref.stride = w * 3;
  return vRegisterIconPicture(ref, kIconKey);
}

// The return value alone is ambiguous, as an unlisted key also yields keyEscape; callers must look
// at known first. The keypad's navigation keys have their own wx codes and map to the same view
// keys.
CSchemeView::Key keyOf(int code, bool& known) {
  known = true;
  switch (code) {
    case WXK_ESCAPE:
      return CSchemeView::keyEscape;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
      return CSchemeView::keyPageUp;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
      return CSchemeView::keyPageDown;
    case WXK_UP:
    case WXK_NUMPAD_UP:
      return CSchemeView::keyUp;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
      return CSchemeView::keyDown;
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
      return CSchemeView::keyLeft;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
      return CSchemeView::keyRight;
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
      return CSchemeView::keyHome;
    case WXK_END:
    case WXK_NUMPAD_END:
      return CSchemeView::keyEnd;
    default:
      known = false;
      return CSchemeView::keyEscape;
  }
}

} // namespace

// ------------------------------------------------------------ pictures

vIcon vSchemeProgramIcon() {
  // Registered on the first call and reused from then on.
  static const vIcon icon = registerPicture(vWxProgramIconBitmap(16));
  return icon;
}

// Goes through registerPicture again on each call with a module; only the program icon, used for a
// null module, is kept.
vIcon vSchemeModuleIcon(vInfoModule* module) {
  if (!module) return vSchemeProgramIcon();
  return registerPicture(vWxModuleBitmap(module->getIcon()));
}

vIcon vSchemeStatusIcon(vInfoModule* module, int32_t status) {
  // The status field's picture of the value, from the module's folder;
  // without one, the program's icon.
  vString file = module ? module->getStatusIcon(status) : vString();
  // Without a module the name is empty, so module is not dereferenced inside.
  if (!file.isEmpty()) {
    vString path = file;
    // A name starting with a slash is used as it is. Any other is appended straight to the
    // module's folder, with no slash put between them.
    if (file.c_str()[0] != '/') {
      path = module->getDbPath();
      path.append(file);
    }
    vModuleIcon picture;
    if (vLoadIconFile(path.c_str(), picture)) return registerPicture(vWxModuleBitmap(picture));
  }
  return vSchemeProgramIcon();
}

vIcon vSchemeAnimationPicture() {
  // A card with its cut corner and the lines of a name, travelling under
  // the text.
  static const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='24' viewBox='0 0 32 24'>"
      "<path d='M4.5 2.5h17l5 5v14h-22z' fill='#f6f6ff' stroke='#3050a0'/>"
      "<path d='M21.5 2.5v5h5' fill='none' stroke='#3050a0'/>"
      "<path d='M7 11h16M7 14h16M7 17h11' stroke='#ff0080' stroke-width='1.5'/>"
      "</svg>";
  // Rendered at the size CSchemeProgress declares, whatever the drawing's own 32 by 24, and
  // registered once.
  static const vIcon icon = registerPicture(
      vWxSvgBitmap(svg, CSchemeProgress::pictureWidth, CSchemeProgress::pictureHeight));
  return icon;
}

// ------------------------------------------------------------ the pane

CSchemePane::CSchemePane(CDocPane& p, CrutoWnd& window)
    : wxScrolledWindow(&p, wxID_ANY, wxPoint(0, 0), p.GetClientSize(),
                       wxHSCROLL | wxVSCROLL | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE),
      pane(p),
      progressTimer(this, CSchemeView::timerProgress),
      followTimer(this, CSchemeView::timerFollow) {
  SetName("scheme");
  // wx does not erase the background in this style, so paintTo has to clear the whole area itself.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(*wxWHITE);
  // Otherwise the scrolled window would use the arrow and page keys itself, and onKey is meant to
  // offer them to the view.
  DisableKeyboardScrolling();
  // A memory DC needs a bitmap selected to measure text; this one is not shown, so its size does
  // not matter. Each of the three objects uses the one before it.
  measureBitmap = std::make_unique<wxBitmap>(8, 8);
  measureDc = std::make_unique<wxMemoryDC>(*measureBitmap);
  measure = std::make_unique<vWxDraw>(*measureDc);
  view = std::make_unique<CSchemeView>(*this);
  view->setHostWindow(&window);
  view->progress().picture = vSchemeAnimationPicture();
  // The pane receives a plain pointer; the view stays owned by this window.
  pane.setContent(view.get());

  Bind(wxEVT_PAINT, &CSchemePane::onPaint, this);
  Bind(wxEVT_SIZE, &CSchemePane::onSize, this);
  Bind(wxEVT_MOTION, &CSchemePane::onMotion, this);
  Bind(wxEVT_LEAVE_WINDOW, &CSchemePane::onLeave, this);
  Bind(wxEVT_LEFT_DOWN, &CSchemePane::onButtonDown, this);
  Bind(wxEVT_RIGHT_DOWN, &CSchemePane::onButtonDown, this);
  Bind(wxEVT_LEFT_UP, &CSchemePane::onLeftUp, this);
  Bind(wxEVT_LEFT_DCLICK, &CSchemePane::onDoubleClick, this);
  Bind(wxEVT_CONTEXT_MENU, &CSchemePane::onContextMenu, this);
  Bind(wxEVT_MENU, &CSchemePane::onMenu, this);
  Bind(wxEVT_KEY_DOWN, &CSchemePane::onKey, this);
  Bind(wxEVT_MOUSEWHEEL, &CSchemePane::onWheel, this);
  Bind(wxEVT_TIMER, &CSchemePane::onTimer, this);
  for (const wxEventTypeTag<wxScrollWinEvent>& type :
       {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
        wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
        wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
    Bind(type, &CSchemePane::onScroll, this);
  // Comes last because the view may now call back through the port, which needs the measuring
  // context, the timers and the handlers above.
  view->initialUpdate();
  view->updateScrollSizes();
}

CSchemePane::~CSchemePane() {
  // Destroyed with the pane window, whose own part has gone by now: the
  // pane is not touched.
  view.reset();
  // Timer events come from the event loop, so none can arrive between dropping the view and these
  // stops. Once stopped, the timers no longer call onTimer, which uses the view unchecked.
  progressTimer.Stop();
  followTimer.Stop();
}

// ------------------------------------------------------------ vSchemePort

vDrawContext* CSchemePane::measureContext() {
  return measure.get();
}

vPoint CSchemePane::clientSize() {
  const wxSize s = GetClientSize();
  return {s.x, s.y};
}

vPoint CSchemePane::scrollPosition() {
  // The unscrolled position of the window's corner is the distance scrolled so far, in pixels.
  const wxPoint at = CalcUnscrolledPosition(wxPoint(0, 0));
  return {at.x, at.y};
}

void CSchemePane::setScrollSizes(vPoint total, vPoint pageSize, vPoint lineSize) {
  page = pageSize;
  // At least 1, since line divides here and in scrollTo.
  line = {std::max(1, lineSize.x), std::max(1, lineSize.y)};
  // Scroll units of a line; positions are multiples of them.
  const wxPoint at = CalcUnscrolledPosition(wxPoint(0, 0));
  // Sizes round up so that the last pixels can be reached: 1005 pixels at 20 a line make (1005 +
  // 19) / 20 = 51 units. The position rounds down, 130 becoming unit 6. The final true suppresses
  // the repaint.
  SetScrollbars(line.x, line.y, (total.x + line.x - 1) / line.x, (total.y + line.y - 1) / line.y,
                at.x / line.x, at.y / line.y, true);
}

void CSchemePane::scrollTo(vPoint position) {
  // Lands on the line at or before the position: at 20 pixels a line, 55 goes to unit 2, which is
  // pixel 40.
  Scroll(std::max(0, position.x) / line.x, std::max(0, position.y) / line.y);
}

vPoint CSchemePane::maximisedSize() {
  const wxRect area = wxDisplay(this).GetClientArea();
  return {area.GetWidth(), area.GetHeight()};
}

// Marks the rectangle, or the whole window for null, as needing a repaint. Negative extents are
// raised to 0.
void CSchemePane::invalidate(const vRect* rect, bool now) {
  if (rect)
    RefreshRect(
        wxRect(rect->left, rect->top, std::max(0, rect->width()), std::max(0, rect->height())),
        false);
  else
    Refresh(false);
  // Update paints before it returns, so a view that invalidates while being drawn would re-enter
  // paintTo; the painting flag prevents that. The mark stays, and the repaint follows later.
  if (now && !painting && IsShownOnScreen()) Update();
}

// Fires once, so the view has to start it again for another tick. Any id but timerProgress means
// the follow timer, and a delay below 1 ms becomes 1.
void CSchemePane::startTimer(int32_t id, int32_t ms) {
  wxTimer& t = id == CSchemeView::timerProgress ? progressTimer : followTimer;
  t.StartOnce(std::max(1, int(ms)));
}

void CSchemePane::stopTimer(int32_t id) {
  wxTimer& t = id == CSchemeView::timerProgress ? progressTimer : followTimer;
  t.Stop();
}

int32_t CSchemePane::messageBox(const char* text, uint32_t flags) {
  return vAskWindowBox(this, text, flags);
}

// Only records the wish during a setCursorAt call; onMotion then changes the real cursor.
void CSchemePane::setHelpCursor() {
  helpCursor = true;
}

bool CSchemePane::runSettings(vInfoModule* central, std::vector<vModuleFlag>& flags,
                              vsLinkList& links) {
  CSchemeSettingsDlg dialog(central, flags, links, this);
  return dialog.ShowModal() == wxID_OK;
}

bool CSchemePane::closeWithEsc() {
  CMainFrame* main = CMainFrame::instance();
  return main && main->settings().startOptions[soCloseWithEsc];
}

bool CSchemePane::mouseCaptured() {
  return HasCapture();
}

void CSchemePane::closeHost() {
  // A pane whose parent is some other window ignores the request.
  if (auto* window = dynamic_cast<CChildTxtFrame*>(pane.GetParent())) window->closeFrame();
}

vIcon CSchemePane::moduleIcon(vInfoModule* module) {
  return vSchemeModuleIcon(module);
}

vIcon CSchemePane::statusIcon(vInfoModule* module, int32_t status) {
  return vSchemeStatusIcon(module, status);
}

vIcon CSchemePane::programIcon() {
  return vSchemeProgramIcon();
}

// ------------------------------------------------------------ painting

void CSchemePane::onPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  paintTo(dc);
}

void CSchemePane::paintTo(wxDC& dc) {
  painting = true;
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (view->isLoading()) {
    const vRect r = view->progressRect();
    // A bitmap cannot be created with an empty side.
    if (r.width() > 0 && r.height() > 0) {
      wxBitmap frame(r.width(), r.height(), 24);
      {
        // The picture is composed off screen and copied in one step, which avoids flicker. The
        // block ends before DrawBitmap so that the memory DC releases the bitmap first.
        wxMemoryDC memory(frame);
        vWxDraw draw(memory);
        view->progress().draw(draw);
      }
      dc.DrawBitmap(frame, r.left, r.top);
    }
  } else if (view->model().getItems().size() <= 1) {
    // A lone card counts as empty too.
    vWxDraw draw(dc);
    view->drawEmpty(draw);
  } else {
    drawScheme(dc);
  }
  painting = false;
}

void CSchemePane::drawScheme(wxDC& dc) {
  // Moves the origin by the scroll position, so the drawing below uses unscrolled coordinates.
  DoPrepareDC(dc);
  {
    vWxDraw draw(dc);
    // Drawn before the scale is set, so the legend keeps its size at any zoom.
    view->drawLegend(draw);
  }
  // The scheme area under the zoom; its background never paints over a
  // card.
  const double scale = view->model().getZoom() / 100.0;
  // At a zoom of 150 the scale is 1.5: a card drawn at x = 100 with a width of 80 covers pixels
  // 150 to 270, before scrolling.
  dc.SetUserScale(scale, scale);
  const wxSize client = GetClientSize();
  // This region is in device pixels, untouched by scale and scroll, so the outlines taken out of
  // it must be in window pixels as well.
  wxRegion clip(0, 0, client.x, client.y);
  for (const std::array<vPoint, 5>& outline : view->clipOutlines()) {
    wxPoint points[5];
    for (size_t i = 0; i < 5; ++i) points[i] = wxPoint(outline[i].x, outline[i].y);
    clip.Subtract(wxRegion(5, points, wxWINDING_RULE));
  }
  dc.SetDeviceClippingRegion(clip);
  {
    vWxDraw draw(dc);
    view->drawBackground(draw);
  }
  // The clip leaves out the places of the cards, so it must go before they are drawn.
  dc.DestroyClippingRegion();
  const vPoint origin = view->originPoint();
  for (CSchemeItem* card : view->visibleCards()) {
    // Each card is drawn at its unscaled size; the user scale set on dc stretches it when the
    // bitmap is copied.
    wxBitmap bitmap(card->width, card->height, 24);
    {
      wxMemoryDC memory(bitmap);
      memory.SetBackground(wxBrush(kCardKey));
      memory.Clear();
      // The outline is drawn crisp, so the key colour never blends into it.
      vWxDraw draw(memory);
      card->drawCard(draw);
    }
    // Whatever drawCard left in the key colour becomes transparent and shows the background. The
    // mask is made after the block because the bitmap must first be released by its memory DC; the
    // bitmap then owns the mask.
    bitmap.SetMask(new wxMask(bitmap, kCardKey));
    dc.DrawBitmap(bitmap, card->x + origin.x, card->y + origin.y, true);
  }
  dc.SetUserScale(1, 1);
  // The loading and empty states do not report here; the view hears of a paint only after the
  // cards are drawn.
  view->painted();
}

void CSchemePane::onSize(wxSizeEvent& event) {
  event.Skip();
  if (view) view->updateScrollSizes();
  Refresh(false);
}

// ------------------------------------------------------------ mouse

void CSchemePane::updateTip(const wxPoint& at) {
  const int32_t id = view->toolAt({at.x, at.y});
  // Returning early keeps a visible tip from being reset at each mouse move. A negative id means
  // there is no tool under the mouse.
  if (id == tip) return;
  tip = id;
  if (id >= 0)
    SetToolTip(vWxFromCp(view->toolText(id)));
  else
    UnsetToolTip();
}

void CSchemePane::onMotion(wxMouseEvent& event) {
  event.Skip();
  // The flag is cleared, the view may set it again through setHelpCursor, and the cursor changes
  // only if the outcome differs from before.
  const bool before = helpCursor;
  helpCursor = false;
  view->setCursorAt({event.GetX(), event.GetY()});
  if (helpCursor != before)
    SetCursor(helpCursor ? wxCursor(wxCURSOR_QUESTION_ARROW) : wxNullCursor);
  updateTip(event.GetPosition());
}

void CSchemePane::onLeave(wxMouseEvent& event) {
  event.Skip();
  // No more motion events come from outside the window, so the question cursor is taken back here.
  if (helpCursor) {
    helpCursor = false;
    SetCursor(wxNullCursor);
  }
}

void CSchemePane::onButtonDown(wxMouseEvent& event) {
  // Keys reach onKey only while this window has the focus.
  SetFocus();
  view->buttonDown({event.GetX(), event.GetY()});
  // The right button's press goes on to the context menu.
  event.Skip();
}

void CSchemePane::onLeftUp(wxMouseEvent& event) {
  event.Skip();
  view->buttonUp({event.GetX(), event.GetY()});
}

void CSchemePane::onDoubleClick(wxMouseEvent& event) {
  event.Skip();
  // The position is copied because the event no longer exists when the delayed call runs. A call
  // still pending when this window is destroyed is dropped by wx.
  const vPoint at{event.GetX(), event.GetY()};
  // After the click: the window may show another entry.
  CallAfter([this, at] { view->doubleClick(at); });
}

namespace {

void fillMenu(wxMenu& menu, const std::vector<vSchemeMenuItem>& items) {
  for (const vSchemeMenuItem& item : items) {
    // Id 0 marks a separator only without a submenu; with one it is the parent entry handled
    // below.
    if (item.id == 0 && item.sub.empty()) {
      menu.AppendSeparator();
      continue;
    }
    wxString text = vWxFromCp(item.text);
    // A shortcut named in words ("Ctrl и Сер.+") is no accelerator the menu
    // can show on the right: it follows the item's text in brackets.
    const int tab = text.Find('\t');
    // "Zoom\tCtrl и Сер.+" becomes "Zoom (Ctrl и Сер.+)", while "Find\tCtrl+F" keeps its tab and
    // wx shows the shortcut on the right.
    if (tab != wxNOT_FOUND && !text.Mid(tab + 1).IsAscii())
      text = text.Left(tab).Trim() + " (" + text.Mid(tab + 1) + ")";
    if (!item.sub.empty()) {
      auto* sub = new wxMenu;
      fillMenu(*sub, item.sub);
      // The parent menu takes ownership, so the whole tree goes when the menu in onContextMenu
      // does.
      menu.AppendSubMenu(sub, text);
      continue;
    }
    // Only the hundred ids from cmdSchemeZoomStep on, up to + 99, carry a check mark. Others are
    // made as normal items, on which Check must not be called.
    const bool checkable = item.id >= cmdSchemeZoomStep && item.id < cmdSchemeZoomStep + 100;
    wxMenuItem* made = menu.Append(vWindowIdOfCommand(item.id), text, wxEmptyString,
                                   checkable ? wxITEM_CHECK : wxITEM_NORMAL);
    made->Enable(item.enabled);
    if (checkable) made->Check(item.checked);
  }
}

} // namespace

void CSchemePane::onContextMenu(wxContextMenuEvent& event) {
  wxMenu menu;
  fillMenu(menu, view->contextMenu());
  wxPoint at = event.GetPosition();
  // A menu asked for from the keyboard has no position and opens in the middle, at 400, 300 in a
  // window of 800 by 600. A mouse position comes in screen coordinates.
  at = at == wxDefaultPosition ? wxPoint(GetClientSize().x / 2, GetClientSize().y / 2)
                               : ScreenToClient(at);
  // Returns only when the menu is closed, so a menu on the stack is enough; the chosen command
  // arrives in onMenu.
  PopupMenu(&menu, at);
}

void CSchemePane::onMenu(wxCommandEvent& event) {
  const int32_t id = vCommandOfWindowId(event.GetId());
  // Commands the view does not know travel on to the parent windows.
  if (id == 0 || !view->knowsCommand(id)) {
    event.Skip();
    return;
  }
  // The command's own window: the document window's core runs it (back and
  // forward through its history).
  CrutoWnd* host = view->hostWindow();
  if (host)
    host->onCommand(id);
  else
    view->onCommand(id);
}

// ------------------------------------------------------------ keys and scrolling

void CSchemePane::onKey(wxKeyEvent& event) {
  bool known = false;
  const CSchemeView::Key key = keyOf(event.GetKeyCode(), known);
  // known is tested first, as an unlisted key would otherwise reach the view as Escape. Alt
  // combinations and keys the view declines are skipped for others to handle.
  if (!known || event.AltDown() || !view->onKey(key, event.ControlDown())) event.Skip();
}

void CSchemePane::onWheel(wxMouseEvent& event) {
  event.Skip();
  // The scrolling itself happens after this handler returns, through Skip; the delayed call lets
  // the view see the new position.
  CallAfter([this] { view->scrolled(); });
}

void CSchemePane::onScroll(wxScrollWinEvent& event) {
  event.Skip();
  // The view is told of vertical movement only.
  if (event.GetOrientation() == wxVERTICAL) CallAfter([this] { view->scrolled(); });
}

void CSchemePane::onTimer(wxTimerEvent& event) {
  view->onTimer(event.GetId());
}

// ------------------------------------------------------------ the panes

vPaneMakers vLinkSchemePanes() {
  // Maps the pane kind to a function that creates its window. The new pane is a child of the
  // CDocPane, so wx destroys it along with its parent and the caller must not delete it.
  vPaneMakers makers;
  makers[vkDocLinksWithSelf] = [](CDocPane& pane, CrutoWnd& window) -> wxWindow* {
    return new CSchemePane(pane, window);
  };
  return makers;
}
