/*
 * Shows an animated figure in a shaped window that stays on top, with a balloon of texts, links,
 * documents and buttons beside it. Callbacks set by vCreateAssistant bring events in: fireEvent
 * records a context in the model and fetches its script, and onEvent plays the picture and fills
 * the balloon. A choice in the balloon goes through itemChosen to balloonCommand and, if allowed,
 * on to a window as a menu command. Two timers follow the focus and the program's place on the
 * desktop. Windows are kept as raw pointers, so windowLives is asked before a stored one is used.
 */
#include "shell/vwxassistant.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vlogger.h"
#include "foundation/vstring.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "shell/vcommandtable.h"
#include "shell/vmessagebox.h"
#include "shell/vwxbaseview.h"
#include "shell/vwxconnutil.h"
#include "shell/vwxmainframe.h"
#include "shell/vworkfolder.h"
#include "view/vparagraph.h"
#include "view/vpicturetimer.h"
#include "view/vview.h"
#include "view/vviewsettings.h"
#include "view/vwxdraw.h"
#include "view/vwxframeclock.h"
#include "view/vwxviewcanvas.h"

namespace {

// The commands of the figure's own context menu, handled in onContextMenu.
enum { idHideAssistant = 1437, idMotor = 1438 };

// The balloon's colours: pale yellow paper with black text, whatever the
// theme's tooltip colours (a dark theme would draw the balloon black).
const wxColour kPaper(255, 255, 225);
const wxColour kInk(0, 0, 0);
const wxColour kGreyInk(128, 128, 128);
const wxColour kLinkMark(0, 102, 204);

wxSize screenSize() {
  return wxGetDisplaySize();
}

// Joins the rectangles into one region. Empty or inverted ones are left out, so the result may
// itself be empty and callers have to deal with that.
wxRegion regionOf(const std::vector<vRegionRect>& rects) {
  wxRegion region;
  for (const vRegionRect& r : rects)
    if (r.right > r.left && r.bottom > r.top)
      region.Union(wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
  return region;
}

// The items' font: "Arial Cyr" is Liberation Sans here; the height is in
// pixels.
wxFont itemFont(int32_t height, bool bold, bool underline = false) {
  // Heights below 6 pixels are raised to 6, so a script without a usable height still gives a
  // readable font.
  wxFont font(wxFontInfo(wxSize(0, std::max(height, 6))).FaceName("Liberation Sans"));
  if (bold) font.SetNumericWeight(600);
  if (underline) font.SetUnderlined(true);
  return font;
}

// Greedy word wrap within width (0: one line).
std::vector<wxString> wrapLines(wxDC& dc, const wxString& text, int width) {
  // The caller must have set the font in dc, since the widths are measured with it. If "aa bb"
  // just fits, "aa bb cc" gives "aa bb" and "cc". A single word wider than width stays whole on
  // its own line.
  std::vector<wxString> lines;
  // The '\0' turns off wxSplit's escape character, which is a backslash by default; backslashes in
  // a text are then kept.
  for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
    wxString line;
    for (const wxString& word : wxSplit(paragraph, ' ', '\0')) {
      const wxString with = line.empty() ? word : line + " " + word;
      if (width > 0 && !line.empty() && dc.GetTextExtent(with).x > width) {
        lines.push_back(line);
        line = word;
      } else {
        line = with;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

wxArtID artOf(vAssistantIcon icon) {
  switch (icon) {
    case vAssistantIcon::error:
      return wxART_ERROR;
    case vAssistantIcon::question:
      return wxART_QUESTION;
    case vAssistantIcon::warning:
      return wxART_WARNING;
    case vAssistantIcon::information:
      return wxART_INFORMATION;
    default:
      return wxString();
  }
}

// Every live window of the program, for telling whether a context's window
// still exists.
bool windowLives(void* window) {
  // Searches the window tree from the top-level windows down. The pointer asked about is only
  // compared and never followed, so it may belong to a window that is long gone.
  std::vector<wxWindow*> stack(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
  while (!stack.empty()) {
    wxWindow* w = stack.back();
    stack.pop_back();
    if (w == window) return true;
    for (wxWindow* c : w->GetChildren()) stack.push_back(c);
  }
  return false;
}

// A modal dialog of the program stands in front of the window's top-level
// window (the tips at start): the toolkit leaves the other windows enabled,
// so it is asked of the dialogs.
bool modalDialogOver(wxWindow* window) {
  // A dialog does not count as standing over itself or its own children. With a null window there
  // is no such exception, and any shown modal dialog counts.
  wxWindow* top = window ? wxGetTopLevelParent(window) : nullptr;
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<wxDialog*>(w);
        dialog && dialog != top && dialog->IsModal() && dialog->IsShown())
      return true;
  return false;
}

// One of the program's windows is in front.
bool programInFront() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* tlw = dynamic_cast<wxTopLevelWindow*>(w); tlw && tlw->IsShown() && tlw->IsActive())
      return true;
  return false;
}

} // namespace

// ---- the picture ----

// An animated picture of the Assistant: its frames play on the frame clock
// into the Assistant window.
class vAssistantPicture : public vPicture {
 public:
  vAssistantPicture() = default;
};

// ---- the transparent window base ----

bool CTranspWnd::Create(wxWindow* owner, const wxRect& rect, const wxString& title) {
  // The handlers are bound only once the toolkit has made the window; on failure false is returned
  // and nothing is bound.
  if (!wxFrame::Create(owner, wxID_ANY, title, rect.GetPosition(), rect.GetSize(),
                       wxFRAME_SHAPED | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR |
                           wxBORDER_NONE))
    return false;
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_LEFT_DOWN, &CTranspWnd::onLeftDown, this);
  Bind(wxEVT_MOTION, &CTranspWnd::onMotion, this);
  Bind(wxEVT_LEFT_UP, &CTranspWnd::onLeftUp, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CTranspWnd::onCaptureLost, this);
  Bind(wxEVT_PAINT, &CTranspWnd::onPaint, this);
  Bind(wxEVT_SHOW, &CTranspWnd::onShow, this);
  return true;
}

void CTranspWnd::onShow(wxShowEvent& event) {
  event.Skip();
  // What lies behind, for frames that restore the background: only X11
  // lets a program read the screen.
  if (!event.IsShown() || wxGetOsVersion() & wxOS_WINDOWS) return;
  const wxRect r = GetScreenRect();
  if (r.IsEmpty()) return;
  // Copies the screen under the window's rectangle at the moment it is shown. The copy is not
  // renewed when the window moves later.
  background = wxBitmap(r.width, r.height);
  wxMemoryDC mem(background);
  wxScreenDC screen;
  mem.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
}

void CTranspWnd::onPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  Draw(dc);
}

void CTranspWnd::onLeftDown(wxMouseEvent& event) {
  // beginDrag overwrites the flag with whether it closed something on this press, and the line
  // after it turns that round. If the balloon was open, the flag ends false and the release does
  // not count as a click; otherwise it ends true until the mouse moves.
  clickFlag = true;
  // Pressing the figure must not take the keyboard away from the main window.
  if (wxWindow* main = wxTheApp->GetTopWindow(); main && main != this) main->SetFocus();
  beginDrag(clickFlag);
  clickFlag = !clickFlag;
  if (!HasCapture()) CaptureMouse();
  dragging = true;
  // Screen coordinates are used because the window moves with the mouse, so positions relative to
  // it would shift during the drag.
  last = wxGetMousePosition();
  event.Skip(false);
}

void CTranspWnd::onMotion(wxMouseEvent& event) {
  if (!dragging) return event.Skip();
  // The button went up without this window seeing it; the drag ends here instead of following a
  // mouse with no button held.
  if (!event.LeftIsDown()) return finishDrag();
  const wxPoint now = wxGetMousePosition();
  if (now != last) {
    // Even one pixel of movement makes this a drag and no longer a click.
    clickFlag = false;
    moveBy(now.x - last.x, now.y - last.y);
    last = now;
  }
}

void CTranspWnd::onLeftUp(wxMouseEvent& event) {
  if (!dragging) return event.Skip();
  // The release may lie further on than the last motion event, so the remaining distance is moved
  // first.
  const wxPoint now = wxGetMousePosition();
  if (now != last) {
    clickFlag = false;
    moveBy(now.x - last.x, now.y - last.y);
  }
  finishDrag();
}

void CTranspWnd::onCaptureLost(wxMouseCaptureLostEvent&) {
  if (dragging) finishDrag();
}

void CTranspWnd::finishDrag() {
  // Cleared first, so that a lost-capture event coming after this finds no drag and does not
  // finish it twice. endDrag runs before click, which means the picture is already moving again
  // when the click is handled.
  dragging = false;
  keepOnScreen();
  if (HasCapture()) ReleaseMouse();
  endDrag();
  if (clickFlag) click();
  clickFlag = false;
}

void CTranspWnd::keepOnScreen() {
  const wxRect r = GetRect();
  const wxSize s = screenSize();
  // A window at x = -20 whose kept left edge is 0 is moved by 0 - (-20) = 20 pixels. Nothing moves
  // when both edges already agree.
  const vLayoutRect kept = vKeepOnScreen({r.x, r.y, r.x + r.width, r.y + r.height}, s.x, s.y);
  if (kept.left != r.x || kept.top != r.y) moveBy(kept.left - r.x, kept.top - r.y);
}

void CTranspWnd::placeAt(const wxPoint& at) {
  // Remembers the intended place, which holdPlace compares with the real one. Code that moves the
  // figure has to come through here, or the next holdPlace puts it back.
  home = at;
  Move(at);
}

void CTranspWnd::holdPlace() {
  // The place (-1, -1) means none has been set yet. During a drag the window is left alone.
  if (!dragging && home != wxPoint(-1, -1) && IsShown() && GetPosition() != home) Move(home);
}

void CTranspWnd::moveBy(int dx, int dy) {
  // The picture is drawn at once, without waiting for a paint event, so it stays whole while being
  // dragged.
  placeAt(GetPosition() + wxPoint(dx, dy));
  wxClientDC dc(this);
  Draw(dc);
}

// ---- the balloon ----

// One item window of the balloon: a link (drawn here) or a text or document
// placeholder; buttons are the toolkit's.
struct vInfoWnd::Item {
  // The item's position in the script, by which onPaint finds its place in the layout again.
  int32_t index = 0;
  vInfoText item;
  wxRect rect; // client rectangle
  wxWindow* window = nullptr;
};

namespace {

// The pictures of a link's three states, 18 x 15 on a transparent ground:
// an arrow outlined (normal), filled (the mouse over it) and filled darker
// and one pixel lower and to the right (pressed).
enum vLinkState { linkNormal, linkHot, linkPressed };

// Each state's picture is drawn on first use and kept for the life of the program.
const wxBitmap& linkPicture(vLinkState state) {
  static wxBitmap pictures[3];
  wxBitmap& picture = pictures[state];
  if (picture.IsOk()) return picture;
  // This colour stands for transparent: the mask made from it below cuts it out, so the arrow must
  // not use it.
  const wxColour ground(255, 0, 255);
  wxBitmap bitmap(18, 15, 24);
  {
    // The inner block ends the drawing context before the mask is made, since a bitmap still
    // selected into a context must not be used elsewhere.
    wxMemoryDC dc(bitmap);
    dc.SetBackground(wxBrush(ground));
    dc.Clear();
    const int d = state == linkPressed ? 1 : 0;
    const wxPoint arrow[] = {{2 + d, 1 + d}, {15 + d, 7 + d}, {2 + d, 13 + d}};
    const wxColour dark(0, 70, 150);
    dc.SetPen(wxPen(state == linkPressed ? dark : kLinkMark, 2));
    dc.SetBrush(state == linkNormal ? wxBrush(kPaper)
                                    : wxBrush(state == linkHot ? kLinkMark : dark));
    dc.DrawPolygon(3, arrow);
  }
  bitmap.SetMask(new wxMask(bitmap, ground));
  picture = bitmap;
  return picture;
}

// A link item: its state's picture and its text, underlined while the mouse
// is over it or it is pressed, grey when its command is disabled; a press
// and release inside sends its command.
class CInfoLink : public wxWindow {
 public:
  CInfoLink(vInfoWnd* balloon, int id, const vInfoText& item, const wxRect& rect)
      : wxWindow(balloon, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE),
        balloon(balloon),
        item(item) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetCursor(wxCursor(wxCURSOR_HAND));
    SetName(vWxFromCp(item.text.c_str()));
    Bind(wxEVT_PAINT, &CInfoLink::onPaint, this);
    Bind(wxEVT_ENTER_WINDOW, [this](wxMouseEvent&) { setHot(true); });
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) {
      // While the button is down the motion handler alone decides whether the link looks hot, by
      // testing the pointer against the client area.
      if (!pressed) setHot(false);
    });
    // The toolkit keeps the pointer's events with the pressed window until
    // the button is released (its implicit grab), wherever the pointer goes.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
      if (!IsEnabled()) return;
      pressed = true;
      hot = true;
      Refresh();
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
      if (pressed) setHot(GetClientRect().Contains(e.GetPosition()));
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
      // Taken before pressed is cleared. Only a press that began here and ends inside counts, so
      // dragging off the link before letting go cancels it.
      const bool chosen = pressed && GetClientRect().Contains(e.GetPosition());
      pressed = false;
      // Sets the flag to the opposite of what is wanted, so that setHot sees a change and
      // repaints. Without this, a release inside the link would leave the pressed picture on
      // screen.
      hot = !GetClientRect().Contains(e.GetPosition());
      setHot(!hot);
      if (chosen && IsEnabled()) this->balloon->itemChosen(this->item.command, false);
    });
  }
  bool AcceptsFocus() const override { return false; }
  // The state the link is drawn in.
  vLinkState state() const { return pressed && hot ? linkPressed : hot ? linkHot : linkNormal; }

 private:
  void setHot(bool on) {
    if (hot == on) return;
    hot = on;
    Refresh();
  }
  void onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(kPaper));
    dc.Clear();
    // The link that mutes a script has no arrow, and its text starts at the left margin.
    const bool picture = item.command != vCmdNotShowAgain;
    const bool enabled = IsEnabled();
    // A disabled link is always drawn in its normal state, without underline or press effect.
    const vLinkState now = enabled ? state() : linkNormal;
    int x = 10;
    if (picture) {
      const wxBitmap& mark = linkPicture(now);
      dc.DrawBitmap(mark, x, (GetClientSize().y - mark.GetHeight()) / 2, true);
      x += mark.GetWidth() + 10;
    }
    dc.SetFont(itemFont(item.fontHeight, false, enabled && now != linkNormal));
    dc.SetTextForeground(enabled ? kInk : kGreyInk);
    // The text drops one pixel together with the pressed arrow.
    int y = now == linkPressed ? 1 : 0;
    for (const wxString& line :
         wrapLines(dc, vWxFromCp(item.text.c_str()), GetClientSize().x - x)) {
      dc.DrawText(line, x, y);
      y += dc.GetCharHeight();
    }
  }

  vInfoWnd* balloon;
  vInfoText item;
  bool hot = false;
  bool pressed = false;
};

// A document item: the view engine paints the stored document on the
// balloon's paper, and scrolls it when it is taller than its room; a click
// goes to the view (a selection, a link in the document).
class CInfoDocument : public vWxViewCanvas {
 public:
  // Laid out at the room's width.
  CInfoDocument(wxWindow* parent, int id, const std::vector<uint8_t>& bytes, const wxSize& room)
      : vWxViewCanvas(parent, id,
                      wxVSCROLL | wxHSCROLL | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE) {
    SetName("document");
    setPaper(vRgb(kPaper.Red(), kPaper.Green(), kPaper.Blue()));
    setBlinking(false);
    SetSize(room);
    // The stored bytes are put into a memory stream and it is wound back, since the view reads
    // from the stream's current position.
    vMemStream stream;
    stream.writeBlock(bytes.data(), uint32_t(bytes.size()));
    stream.seek(0);
    auto view = std::make_unique<vView>(this);
    view->readDocument(&stream);
    // A document that yields no paragraphs gets an empty one, so the view has something to lay
    // out.
    if (view->paragraphCount() == 0)
      view->addParagraph(new vParagraph(theViewSettings->styleOf(3), alignJustify, 10), false);
    setView(std::move(view));
  }
  vLayoutSize documentSize() const {
    const vSize s = getView()->documentSize();
    return {s.width, s.height};
  }
  // No scroll bar while the whole document shows: the view would offer its
  // blank band below the document's end, and a bar taller than a short
  // item does not fit in it.
  void setScrollBar(bool vertical, int32_t maximum, int32_t page, int32_t position) override {
    // There is no view yet while the constructor sets the size, so a zero size stands in and no
    // bar is shown.
    const vSize d = getView() ? getView()->documentSize() : vSize{};
    if ((vertical ? d.height : d.width) <= page) maximum = 0;
    vWxViewCanvas::setScrollBar(vertical, maximum, page, position);
  }
};

} // namespace

// The balloon starts hidden, at a size that build replaces each time it fills it.
vInfoWnd::vInfoWnd(CAssistantWnd* owner)
    : wxFrame(owner, wxID_ANY, "Info", wxDefaultPosition,
              wxSize(screenSize().x / 3, screenSize().y / 4),
              wxFRAME_SHAPED | wxSTAY_ON_TOP | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR |
                  wxBORDER_NONE),
      assistant(owner) {
  SetName("balloon");
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &vInfoWnd::onPaint, this);
  Bind(wxEVT_CHAR_HOOK, &vInfoWnd::onKey, this);

  // Closing from the window manager is a hide.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    // A close that cannot be refused goes on to the toolkit. Otherwise the window is kept for
    // later use, and a running modal question is first answered with -1, so that runModal returns.
    if (e.CanVeto()) {
      e.Veto();
      if (modalRun) itemChosen(-1, true);
      hideBalloon();
      return;
    }
    e.Skip();
  });
}

vInfoWnd::~vInfoWnd() {
  if (loop) loop->Exit(-1);
}

vBalloonMeasure vInfoWnd::measure() {
  // Hands the layout code functions that measure with this window's fonts. They capture this and
  // are meant to be used while the balloon exists.
  vBalloonMeasure m;
  m.text = [this](const std::string& text, int32_t height, bool bold, int32_t width, bool wrap) {
    wxClientDC dc(this);
    dc.SetFont(itemFont(height, bold));
    // With wrap off the width passed is 0, which wrapLines takes as no limit, so only line ends in
    // the text split it.
    const std::vector<wxString> lines = wrapLines(dc, vWxFromCp(text.c_str()), wrap ? width : 0);
    int widest = 0;
    for (const wxString& l : lines) widest = std::max(widest, dc.GetTextExtent(l).x);
    return vLayoutSize{widest, int32_t(lines.size()) * dc.GetCharHeight()};
  };
  m.lineHeight = [this](int32_t height, bool bold) {
    wxClientDC dc(this);
    dc.SetFont(itemFont(height, bold));
    return int32_t(dc.GetCharHeight());
  };
  // A document is read and laid out once, in its own window: the layout
  // measures it, build places it.
  m.document = [this](const std::vector<uint8_t>& bytes, int32_t width) {
    // The document view reads the shared view settings, so they must exist before the first
    // CInfoDocument is made.
    vEnsureViewSettings();
    const wxSize screen = screenSize();
    auto* doc =
        new CInfoDocument(this, wxID_ANY, bytes, wxSize(width, screen.y / 4 - 2 * vBalloonMargin));
    doc->Hide();
    // Kept in the order of measuring; build takes them from the front in that same order.
    measuredDocuments.push_back(doc);
    return doc->documentSize();
  };
  return m;
}

void vInfoWnd::clearItems() {
  for (auto& item : items)
    if (item->window) item->window->Destroy();
  // These are documents that were measured but never placed; build removes the placed ones from
  // this list, so none is destroyed twice.
  for (wxWindow* doc : measuredDocuments) doc->Destroy();
  measuredDocuments.clear();
  items.clear();
  buttons.clear();
}

void vInfoWnd::build(const std::vector<vInfoText>& script) {
  // The old windows go first, because the layout that follows adds new documents to
  // measuredDocuments.
  clearItems();
  shown = script;
  const wxSize screen = screenSize();
  layout = vLayoutBalloon(shown, screen.x, screen.y, measure());
  const wxRect a = assistant->GetScreenRect();
  place = vPlaceBalloon(layout, {a.x, a.y, a.x + a.width, a.y + a.height}, screen.x, screen.y);
  int id = 100;
  for (const vBalloonItemPlace& p : layout.places) {
    auto item = std::make_unique<Item>();
    item->index = p.item;
    item->item = shown[size_t(p.item)];
    // The layout counts from its own left edge. itemShift moves the items to where the chosen
    // balloon shape leaves room for them.
    item->rect = wxRect(p.rect.left + place.itemShift, p.rect.top, p.rect.width(), p.rect.height());
    if (item->item.type == vItemLink) {
      item->window = new CInfoLink(this, id, item->item, item->rect);
    } else if (item->item.type == vItemDocument && !measuredDocuments.empty()) {
      // Measured in layout order; the view lays it out again at its room.
      wxWindow* doc = measuredDocuments.front();
      measuredDocuments.erase(measuredDocuments.begin());
      doc->SetId(id);
      doc->SetSize(item->rect);
      doc->Show();
      item->window = doc;
    } else if (item->item.type == vItemButton) {
      auto* button = new wxButton(this, id, vWxFromCp(item->item.text.c_str()),
                                  item->rect.GetPosition(), item->rect.GetSize());
      button->SetFont(itemFont(item->item.fontHeight, false));
      button->SetName(button->GetLabel());
      const int32_t command = item->item.command;
      // The command is captured by value, so the handler does not depend on the item list, which
      // the next build empties.
      button->Bind(wxEVT_BUTTON, [this, command](wxCommandEvent&) { itemChosen(command, true); });
      buttons.push_back(button);
      item->window = button;
    }
    ++id;
    items.push_back(std::move(item));
  }
  SetSize(place.rect.left, place.rect.top, place.rect.width(), place.rect.height());
  std::vector<wxPoint> points;
  for (const vLayoutPoint& p :
       vBalloonOutline(place, place.rect.width(), place.rect.height(), true))
    points.emplace_back(p.x, p.y);
  outline = wxRegion(points.size(), points.data(), wxODDEVEN_RULE);
  // Set while the window may still be unmapped; clearing outlineMapped makes the first paint apply
  // the shape again.
  SetShape(outline);
  outlineMapped = false;
  refreshLinks();
}

void vInfoWnd::show(const std::vector<vInfoText>& script, void* key) {
  // A modal question keeps the balloon to itself; a script arriving meanwhile is not shown.
  if (modalRun) return;
  hideBalloon();
  // Set before build, which ends in refreshLinks and asks this window which commands are enabled.
  keyWindow = key;
  // The focus at this moment. followFocus keeps the balloon open as long as the focus has not left
  // this window.
  shownFocus = wxWindow::FindFocus();
  build(script);
  ShowWithoutActivating();
  Refresh();
  Update();
}

void vInfoWnd::hideBalloon() {
  if (IsShown()) Hide();
}

void vInfoWnd::refreshLinks() {
  auto* key = static_cast<wxWindow*>(keyWindow);
  if (!key || !windowLives(key)) return;
  for (auto& item : items) {
    if (item->item.type != vItemLink || !item->window) continue;
    // Asks the window the script belongs to, in the way a menu would, whether the command can be
    // used now. If no handler answers, the link keeps its present state.
    wxUpdateUIEvent ask(vWindowIdOfCommand(item->item.command));
    ask.SetEventObject(key);
    key->GetEventHandler()->ProcessEvent(ask);
    if (ask.GetSetEnabled()) item->window->Enable(ask.GetEnabled());
  }
}

int vInfoWnd::runModal(const std::vector<vInfoText>& script, int focusButton) {
  // The balloon can ask only one question at a time; a nested call gets -1 and leaves the running
  // one alone.
  if (modalRun) return -1;
  modalRun = true;
  // Stays the answer if the loop ends without an item having been chosen.
  modalResult = -1;
  hideBalloon();
  build(script);
  // Centred on the main window, the Assistant moved along beside it.
  wxPoint offset;
  if (wxWindow* main = assistant->mainWindow()) {
    const wxRect m = main->GetScreenRect();
    const wxRect b = GetScreenRect();
    // The distance between the two centres: a main window centred at (800, 500) and a balloon
    // centred at (1500, 600) give (-700, -100). Both windows move by it, so they keep their
    // position to each other.
    offset =
        wxPoint(m.x + m.width / 2 - (b.x + b.width / 2), m.y + m.height / 2 - (b.y + b.height / 2));
  }
  Move(GetPosition() + offset);
  assistant->placeAt(assistant->GetPosition() + offset);
  {
    // Every other window of the program waits, the Assistant too.
    wxWindowDisabler others(this);
    Show();
    Raise();
    // An index beyond the last button is drawn back into range, so a question with one button
    // still gets the focus when the second is asked for.
    if (!buttons.empty())
      buttons[size_t(std::clamp(focusButton, 0, int(buttons.size()) - 1))]->SetFocus();
    wxGUIEventLoop nested;
    // itemChosen needs this pointer to end the loop; it is valid only while Run is active.
    loop = &nested;
    nested.Run();
    loop = nullptr;
  }
  // The figure goes back by the same distance. This runs after the other windows have been enabled
  // again at the end of the block above.
  assistant->placeAt(assistant->GetPosition() - offset);
  hideBalloon();
  if (wxWindow* main = assistant->mainWindow()) {
    main->Raise();
    main->SetFocus();
  }
  modalRun = false;
  return modalResult;
}

void vInfoWnd::itemChosen(int32_t command, bool closes) {
  // During a question the choice is only stored and the loop ended. It is not sent to a window as
  // a command; the caller of runModal gets it.
  if (modalRun) {
    modalResult = command;
    if (loop) loop->Exit(command);
    return;
  }
  void* key = keyWindow;
  if (closes) hideBalloon();
  // Runs before the returns below, so muting a script and closing its context also happen for
  // choices that send no command.
  assistant->balloonCommand(command, closes);
  if (command == 0 || command == vCmdNotShowAgain) return;
  if (!vAssistantCommandAllowed(command)) {
    vLogFormat(0, "Assistant: a script's command %d is not one it may send; dropped", int(command));
    return;
  }
  // If the script's window has gone since the balloon opened, the command goes to the main window.
  wxWindow* target =
      key && windowLives(key) ? static_cast<wxWindow*>(key) : assistant->mainWindow();
  if (!target) return;
  wxCommandEvent event(wxEVT_MENU, vWindowIdOfCommand(command));
  event.SetEventObject(target);
  // Queued, not handled here: the command runs from the event loop after the click or key handler
  // of the balloon has returned.
  target->GetEventHandler()->AddPendingEvent(event);
}

void vInfoWnd::onKey(wxKeyEvent& event) {
  const int code = event.GetKeyCode();
  auto commandOf = [this](int32_t command) {
    for (auto& item : items)
      if (item->item.type == vItemButton && item->item.command == command) return true;
    return false;
  };
  wxWindow* focus = wxWindow::FindFocus();
  auto at = std::find(buttons.begin(), buttons.end(), focus);
  // Escape is swallowed in either case; a question without a cancelling button stays open.
  if (code == WXK_ESCAPE) {
    // Only a box with a cancelling button ends on Escape.
    if (modalRun && commandOf(vIdCancel)) itemChosen(vIdCancel, true);
    return;
  }
  if (code == WXK_RETURN || code == WXK_NUMPAD_ENTER || code == WXK_SPACE) {
    if (at != buttons.end()) {
      for (auto& item : items)
        if (item->window == *at) itemChosen(item->item.command, true);
    } else if (code != WXK_SPACE && modalRun && commandOf(vIdOk)) {
      itemChosen(vIdOk, true);
    }
    return;
  }
  if ((code == WXK_TAB || code == WXK_RIGHT || code == WXK_LEFT) && !buttons.empty()) {
    const bool back = code == WXK_LEFT || (code == WXK_TAB && event.ShiftDown());
    size_t i = at == buttons.end() ? 0 : size_t(at - buttons.begin());
    // Goes round at both ends: among three buttons, back from index 0 gives (0 + 3 - 1) % 3 = 2,
    // and forward from 2 gives 0.
    i = back ? (i + buttons.size() - 1) % buttons.size() : (i + 1) % buttons.size();
    buttons[i]->SetFocus();
    return;
  }
  event.Skip();
}

void vInfoWnd::onPaint(wxPaintEvent&) {
  // The outline set before the window was mapped does not reach the X
  // server: the first paint sets it again.
  if (!outlineMapped && outline.IsOk() && IsShownOnScreen()) {
    outlineMapped = true;
    SetShape(outline);
  }
  wxPaintDC dc(this);
  const wxSize size = GetClientSize();
  const wxColour back = kPaper;
  dc.SetBackground(wxBrush(back));
  dc.Clear();
  std::vector<wxPoint> points;
  for (const vLayoutPoint& p : vBalloonOutline(place, size.x, size.y, false))
    points.emplace_back(p.x, p.y);
  dc.SetBrush(wxBrush(back));
  dc.SetPen(wxPen(kInk));
  dc.DrawPolygon(int(points.size()), points.data());
  dc.SetTextForeground(kInk);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  for (auto& item : items) {
    // Links, documents and buttons are windows of their own and paint themselves.
    if (item->item.type != vItemText) continue;
    const vBalloonItemPlace* p = nullptr;
    for (const vBalloonItemPlace& q : layout.places)
      if (q.item == item->index) p = &q;
    if (!p) continue;
    int x = item->rect.x, y = item->rect.y;
    if (item->item.icon != vAssistantIcon::none)
      dc.DrawBitmap(
          wxArtProvider::GetBitmap(artOf(item->item.icon), wxART_MESSAGE_BOX, wxSize(32, 32)), x, y,
          true);
    dc.SetFont(itemFont(item->item.fontHeight, item->item.icon != vAssistantIcon::none));
    const std::vector<wxString> lines =
        wrapLines(dc, vWxFromCp(item->item.text.c_str()), item->rect.width - p->textIndent);
    y += p->textLower;
    for (size_t i = 0; i < lines.size(); ++i) {
      // Only the first line is indented; the following ones start at the item's left edge.
      dc.DrawText(lines[i], x + (i == 0 ? p->textIndent : 0), y);
      y += dc.GetCharHeight();
    }
  }
}

// ---- the Assistant window ----

namespace {

vFrameClock* frameClock() {
  // The frames of every animated picture run on one clock over wxTimer.
  static vWxFrameClock* clock = nullptr;
  // A clock installed elsewhere is left in place. One made here is never deleted, since pictures
  // may use it until the program ends.
  if (!vGetFrameClock()) {
    if (!clock) clock = new vWxFrameClock;
    vSetFrameClock(clock);
  }
  return vGetFrameClock();
}

} // namespace

// The drawing objects for one animation frame, kept from getDrawContext to releaseDrawContext. The
// member dc must stay declared before draw, which is built on it.
struct CAssistantWnd::FrameDraw {
  explicit FrameDraw(wxWindow* w) : dc(w), draw(dc) {}
  wxClientDC dc;
  vWxDraw draw;
};

CAssistantWnd::CAssistantWnd(const std::string& programFolder, vIniFile* profile,
                             wxWindow* mainWindow, SystemBox box)
    : model(programFolder, profile),
      main(mainWindow),
      systemBox(std::move(box)),
      focusTimer(this),
      foregroundTimer(this) {
  model.productName = vShellProductName();
}

CAssistantWnd::~CAssistantWnd() {
  // The timers and the picture call back into this window, so they are stopped and released before
  // the rest is taken down.
  focusTimer.Stop();
  foregroundTimer.Stop();
  picture.reset();
}

bool CAssistantWnd::Create(wxWindow*) {
  frameClock();
  model.loadSettings();
  const wxSize s = screenSize();
  // Without a saved place the figure stands at the right edge, half way down: on a 1920 x 1080
  // screen at (1770, 465). A saved place of (0, 0) counts as none.
  wxRect rect(s.x - 150, (s.y - 150) / 2, 150, 150);
  if (model.left() != 0 || model.top() != 0) rect.SetPosition(wxPoint(model.left(), model.top()));
  if (!CTranspWnd::Create(nullptr, rect)) return false;
  placeAt(rect.GetPosition());
  SetName("assistant");
  info = new vInfoWnd(this);
  // The figure stays hidden here; followForeground shows it once the program is in front and a
  // picture is loaded.
  Hide();
  Bind(wxEVT_CONTEXT_MENU, &CAssistantWnd::onContextMenu, this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent& e) {
    if (e.GetTimer().GetId() == focusTimer.GetId())
      followFocus();
    else
      followForeground();
  });
  // Both timers report to the same handler, so they need different ids to be told apart.
  focusTimer.SetOwner(this, 101);
  foregroundTimer.SetOwner(this, 102);
  focusTimer.Start(500);
  foregroundTimer.Start(1000);
  if (isActive() && setImage("idle")) {
    const wxSize p = pictureSize();
    SetSize(p);
    keepOnScreen();
    applyRegion();
  }
  return true;
}

wxSize CAssistantWnd::pictureSize() const {
  if (!picture) return wxSize(0, 0);
  // The size the picture file gives for its whole screen is preferred; if that is 0, the image's
  // own size is used.
  const int w = picture->getScreenWidth() ? picture->getScreenWidth() : picture->getWidth();
  const int h = picture->getScreenHeight() ? picture->getScreenHeight() : picture->getHeight();
  return wxSize(w, h);
}

void CAssistantWnd::showFailure(const std::string& text) {
  // The system's box: the Assistant is going off.
  if (systemBox)
    systemBox(text.c_str(), vMbOk | vMbIconHand);
  else
    vLog(text.c_str(), 0);
}

bool CAssistantWnd::setImage(const std::string& name) {
  if (name.empty()) return false;
  // The old picture and its outlines go together and before the loading, so after a failure
  // neither is left to be combined with the other's successor.
  picture.reset();
  regions.clear();
  std::string fileName;
  try {
    model.regionsFor(name, fileName, regions);
  } catch (const vAssException& e) {
    if (isActive()) {
      // Switched off before the message, so that the timers are stopped while the message box is
      // open.
      setActive(false);
      showFailure(e.text);
    }
    return false;
  }
  const std::string path = model.programFolder() + "Images/" + vPictureFileName(fileName);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto loaded = std::make_unique<vAssistantPicture>();
  vMemStream stream;
  stream.writeBlock(bytes.data(), uint32_t(bytes.size()));
  stream.seek(0);
  // A missing file leaves bytes empty and ends in the same branch as a file that cannot be read as
  // a GIF.
  if (bytes.empty() || !loaded->load(&stream, vPicture::kindGif)) {
    vString text;
    text.format(
        vToCp1251("Error. Assistant. Файл %s отсутствует или не содержит необходимых данных.")
            .c_str(),
        path.c_str());
    vLog(text.c_str(), 0);
    model.setCurrentPicture("");
    if (isActive()) {
      setActive(false);
      showFailure(text.c_str());
    }
    return false;
  }
  // From here on the picture asks this window for a drawing context for its frames.
  loaded->setNotifyWindow(this);
  picture = std::move(loaded);
  model.setCurrentPicture(name);
  return true;
}

void CAssistantWnd::applyRegion() {
  if (!picture || regions.empty()) return;
  // If there are fewer outlines than frames, the last outline serves the rest: frame 5 with three
  // outlines uses index 2.
  const size_t at = std::min(size_t(picture->getFrameIndex()), regions.size() - 1);
  std::vector<vRegionRect> rects;
  vRegionRects(regions[at], rects);
  wxRegion region = regionOf(rects);
  // An empty region hides the frame: a shape wholly outside the window.
  if (region.IsEmpty()) region = wxRegion(-2, -2, 1, 1);
  SetShape(region);
}

void CAssistantWnd::Draw(wxDC& dc) {
  if (!picture) return;
  // A shape set before the window was mapped does not reach the X server:
  // the first paint of a shown window sets it again.
  if (!shapeMapped && dynamic_cast<wxPaintDC*>(&dc)) {
    shapeMapped = true;
    applyRegion();
  }
  if (backgroundCopy().IsOk()) dc.DrawBitmap(backgroundCopy(), 0, 0);
  vWxDraw draw(dc);
  draw.setWindow(this);
  const wxSize s = pictureSize();
  picture->draw(&draw, vRect{0, 0, s.x, s.y}, true);
}

vDrawContext* CAssistantWnd::getDrawContext() {
  // Null tells the picture that there is nothing to draw on, as while the figure is hidden.
  if (!picture || !IsShown()) return nullptr;
  // The frame about to be drawn gets its outline first.
  const int32_t next =
      picture->getFrameIndex() >= picture->getFrameCount() ? 0 : picture->getFrameIndex() + 1;
  if (!regions.empty()) {
    std::vector<vRegionRect> rects;
    vRegionRects(regions[std::min(size_t(next), regions.size() - 1)], rects);
    wxRegion region = regionOf(rects);
    if (region.IsEmpty()) region = wxRegion(-2, -2, 1, 1);
    SetShape(region);
  }
  frameDraw = std::make_unique<FrameDraw>(this);
  frameDraw->draw.setWindow(this);
  return &frameDraw->draw;
}

void CAssistantWnd::releaseDrawContext(vDrawContext*) {
  frameDraw.reset();
  // Frame index 0 after a draw means the animation has come round to its start.
  if (picture && picture->getFrameIndex() == 0) cycleEnded();
}

void CAssistantWnd::cycleEnded() {
  vFrameClock* clock = vGetFrameClock();
  if (!clock || !picture || !picture->getTimerWindow()) return;
  const std::string current = model.currentPicture();
  // Decides what follows a finished round. A picture other than the default one stops where it is
  // if the focus still has a script, and otherwise gives way to the default picture. The default
  // picture, or any picture with an open balloon, rests for 60000 ms before its next round.
  if (!info->IsShown() &&
      vString(current.c_str()).compareNoCase(model.defaultPicture().c_str()) != 0) {
    vAssistantContext c;
    bool focused = false;
    try {
      focused = vFocusContext(model.shownContexts(), tree(), c);
    } catch (const vAssException&) {}
    if (focused) {
      clock->killTimer(picture->getTimerWindow(), vPictureTimerWindow::timerId);
      return;
    }
    // Not inside the picture's own frame call: the picture goes.
    CallAfter([this] { play(model.defaultPicture()); });
    clock->killTimer(picture->getTimerWindow(), vPictureTimerWindow::timerId);
    return;
  }
  clock->setTimer(picture->getTimerWindow(), vPictureTimerWindow::timerId, 60000);
}

void CAssistantWnd::stopFrames() {
  if (picture && picture->getTimerWindow() && vGetFrameClock())
    vGetFrameClock()->killTimer(picture->getTimerWindow(), vPictureTimerWindow::timerId);
}

void CAssistantWnd::startFrames() {
  // A delay of 0 is raised to 1, so the timer is always given a positive time.
  if (picture && picture->getTimerWindow())
    picture->getTimerWindow()->arm(std::max(picture->getDelay(), 1));
}

void CAssistantWnd::play(const std::string& name) {
  if (name.empty() || !isActive()) return;
  // Stopped before setImage replaces the picture whose timer this is.
  stopFrames();
  const bool wasShown = IsShown();
  if (!setImage(name)) {
    Hide();
    return;
  }
  const wxSize p = pictureSize();
  SetSize(p);
  // A new picture may be larger than the last and reach over the screen's edge at the same place.
  keepOnScreen();
  applyRegion();
  // An event must not bring the figure up over other programs: it appears only if it was already
  // visible or the program is in front, and not while it is hidden along with the program.
  if (!hiddenWithApp && (wasShown || programInFront())) {
    if (!IsShown()) ShowWithoutActivating();
    Refresh();
    Update();
  }
}

void CAssistantWnd::playNext() {
  const int32_t n = model.pictureCount();
  if (n == 0) return;
  // Goes round after the last picture: with three of them, 2 is followed by 0.
  motor = (motor + 1) % n;
  play(model.pictureAt(motor));
}

void CAssistantWnd::fireEvent(void* window, const std::string& path, const std::string& event) {
  // A new event closes the balloon of the last one, but leaves a question that is waiting for its
  // answer.
  if (info && info->IsShown() && !info->modal()) info->hideBalloon();
  try {
    const vAssistantContext c{path, event, window};
    if (model.resolve(c)) return;
    model.pushContext(window, path, event);
    if (const vAssistantScript* s = model.getScript(c)) {
      // A copy, because onEvent calls back into the model while it is still reading the script.
      const vAssistantScript copy = *s;
      onEvent(copy, window);
    }
  } catch (const vAssException& e) {
    if (isActive()) {
      setActive(false);
      showFailure(e.text);
    }
  }
}

void CAssistantWnd::onEvent(const vAssistantScript& script, void* window) {
  if (!isActive() || !programInFront()) return;
  // A context with an empty path comes from ownScript, which brings its script along. The script
  // is stored in the model here, once per window, so that it can be found again later.
  vAssistantContext last;
  if (model.findShownContext(window, last) && last.path.empty() && !model.hasPending(window))
    model.addPending(script, window);
  // A modal dialog in front of the window (the tips at start): the balloon
  // would cover the dialog and speak of a window the user cannot reach; it
  // waits until the dialog has gone.
  auto* target = static_cast<wxWindow*>(window);
  if (target && windowLives(target) && modalDialogOver(target)) {
    // There is one waiting place, so a later script takes it from an earlier one. followFocus
    // shows it when the dialog has gone.
    waitingScript = script;
    waitingWindow = window;
    return;
  }
  if (waitingWindow == window) waitingWindow = nullptr;
  play(script.picture);
  if (isActive() && info && !info->modal()) info->show(script.items, window);
}

void CAssistantWnd::fireIdleEvent(void* window, const std::string& path, const std::string& event) {
  // The end of an event: its context leaves the model, and the balloon is closed only if it
  // belongs to the same window.
  model.removeContext(window, path, event);
  if (info && info->IsShown() && !info->modal() && info->key() == window) info->hideBalloon();
}

int CAssistantWnd::messageBox(const char* text, uint32_t type) {
  // A box while the balloon already asks: the system's box answers it.
  if (info->modal()) {
    if (systemBox) return systemBox(text, type);
    return -1;
  }
  if (info->IsShown()) info->hideBalloon();
  const vAssistantScript& script = model.messageBoxScript(text, type);
  // Copied out of the model, because runModal runs an event loop in which other events can change
  // the script.
  const std::vector<vInfoText> items = script.items;
  return info->runModal(items, (type & vMbDefButton2) ? 1 : 0);
}

void CAssistantWnd::setActive(bool on) {
  // The model is told first, because play returns at once as long as the figure is not active.
  model.setVisible(on);
  if (on) {
    play(model.defaultPicture());
    foregroundTimer.Start(1000);
    focusTimer.Start(500);
    return;
  }
  // The place is stored while the window still stands there, before it is hidden.
  model.setPosition(GetPosition().x, GetPosition().y);
  if (info) info->hideBalloon();
  Hide();
  stopFrames();
  foregroundTimer.Stop();
  focusTimer.Stop();
}

void CAssistantWnd::saveSettings() {
  // When the figure is off, setActive has already stored its last place.
  if (isActive()) model.setPosition(GetPosition().x, GetPosition().y);
  model.saveSettings();
}

void CAssistantWnd::beginDrag(bool& click) {
  stopFrames();
  // Tells onLeftDown whether a balloon was open. Pressing the figure then ends the balloon's
  // context, so followFocus does not open the same one again.
  click = info->IsShown();
  if (!click) return;
  vAssistantContext c;
  try {
    if (model.findShownContext(info->key(), c)) {
      fireIdleEvent(c.window, c.path, c.event);
      info->hideBalloon();
    }
  } catch (const vAssException&) {}
}

void CAssistantWnd::endDrag() {
  applyRegion();
  startFrames();
}

void CAssistantWnd::balloonCommand(int32_t command, bool closes) {
  // Puts the outline back and lets the frames run on, as after a drag.
  endDrag();
  vAssistantContext c;
  try {
    if (!model.findShownContext(info->key(), c)) return;
  } catch (const vAssException&) {
    return;
  }
  // Muted before the next step, which takes the context out of the model. A link leaves closes
  // false and keeps its context.
  if (command == vCmdNotShowAgain) model.muteScriptOf(c);
  if (closes) fireIdleEvent(c.window, c.path, c.event);
}

void CAssistantWnd::onContextMenu(wxContextMenuEvent&) {
  wxMenu menu;
  menu.Append(idHideAssistant, "Скр&ыть Помощника");
  menu.AppendSeparator();
  menu.Append(idMotor, "Мотор!");
  const int chosen = GetPopupMenuSelectionFromUser(menu);
  // If the menu is left without a choice, chosen matches neither id and nothing happens.
  if (chosen == idHideAssistant) setActive(false);
  if (chosen == idMotor) playNext();
}

// Describes the program's windows as plain pointers and functions, so the model's focus search
// needs no toolkit types. The functions for parents and children follow the pointer they get, so
// it must be a live window.
vWindowTree CAssistantWnd::tree() const {
  vWindowTree t;
  t.parent = [](void* w) -> void* {
    auto* win = static_cast<wxWindow*>(w);
    return win->IsTopLevel() ? nullptr : win->GetParent();
  };
  t.isChild = [](void* w) { return !static_cast<wxWindow*>(w)->IsTopLevel(); };
  t.exists = windowLives;
  t.children = [](void* w) {
    std::vector<void*> out;
    std::vector<wxWindow*> stack{static_cast<wxWindow*>(w)};
    while (!stack.empty()) {
      wxWindow* x = stack.back();
      stack.pop_back();
      if (x != w) out.push_back(x);
      const wxWindowList& kids = x->GetChildren();
      // Pushed in reverse so they come off the stack in their own order: children A and B, with A1
      // inside A, are listed as A, A1, B.
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
    return out;
  };
  t.mainWindow = main;
  auto* frame = dynamic_cast<CMainFrame*>(main);
  t.mainClient = frame ? frame->children() : nullptr;
  wxWindow* focus = wxWindow::FindFocus();
  // The frame's own bars and boxes count as the main window itself; a page
  // of the workbook is a window of its own.
  if (focus && main && wxGetTopLevelParent(focus) == main && frame) {
    bool inPage = false;
    for (wxWindow* w = focus; w && w != main; w = w->GetParent())
      if (w->GetParent() == frame->children() && frame->children()->GetPageIndex(w) != wxNOT_FOUND)
        inPage = true;
    if (!inPage) focus = main;
  }
  // With no focus known but the main window active, the main window is taken as focused.
  if (!focus && main && static_cast<wxTopLevelWindow*>(main)->IsActive()) focus = main;
  t.focus = focus;
  t.activeWindow = focus ? wxGetTopLevelParent(focus) : nullptr;
  t.mainDisabled = main && (!main->IsEnabled() || modalDialogOver(main));
  return t;
}

void CAssistantWnd::followFocus() {
  if (!picture || !isActive()) {
    focusTimer.Stop();
    return;
  }
  try {
    vAssistantContext c;
    // A script held back by a dialog has its turn first. It is dropped if its window or context
    // has gone, and otherwise shown once the dialog is closed and the program is in front.
    if (waitingWindow && !info->modal()) {
      auto* target = static_cast<wxWindow*>(waitingWindow);
      if (!windowLives(target) || !model.findShownContext(waitingWindow, c)) {
        waitingWindow = nullptr;
      } else if (!modalDialogOver(target) && !hiddenWithApp && programInFront()) {
        const vAssistantScript script = waitingScript;
        // Cleared before onEvent, which may set it again if another dialog has come up.
        waitingWindow = nullptr;
        onEvent(script, target);
      }
    }
    const vWindowTree t = tree();
    const bool has = vFocusContext(model.shownContexts(), t, c);
    if (!info->IsShown()) {
      // Without a balloon, the script of the focused context is shown again. While the figure is
      // hidden with the program this waits.
      if (has && !hiddenWithApp)
        if (const vAssistantScript* s = model.getScript(c)) {
          const vAssistantScript copy = *s;
          onEvent(copy, c.window);
        }
    } else if (!info->modal()) {
      // Only a move of the focus hides it: a script shown while the focus
      // stood in a window without one (the greeting beside the search
      // window of the start) stays until the user goes elsewhere.
      if ((!has || c.window != info->key()) && IsEnabled() && !info->IsActive() &&
          programInFront() && wxWindow::FindFocus() != info->focusAtShow())
        info->hideBalloon();
      else
        info->refreshLinks();
    }
    for (const vAssistantContext& s : model.shownContexts())
      if (s.window && !windowLives(s.window)) {
        // Ending contexts changes the list being walked, so the loop stops here; further dead
        // windows are found on later ticks.
        model.endContextsOf(s.window);
        break;
      }
  } catch (const vAssException& e) {
    if (isActive()) {
      setActive(false);
      showFailure(e.text);
    }
  }
}

void CAssistantWnd::followForeground() {
  if (!isActive()) {
    foregroundTimer.Stop();
    return;
  }
  holdPlace();
  const bool front = programInFront();
  const bool iconic = main && static_cast<wxTopLevelWindow*>(main)->IsIconized();
  // A click that moves the focus between two windows of the program (onto
  // the balloon) leaves a moment with none of them active: only a second
  // tick without the program in front hides the Assistant.
  if (!front && !iconic && ++ticksBehind < 2) return;
  if (!front || iconic) {
    if (info->IsShown()) {
      info->Hide();
      // Remembers that a balloon went away with the program. An ordinary balloon is not reopened
      // directly on return, but a modal question is, since its loop is still waiting.
      hiddenWithApp = true;
    } else if (info->modal()) {
      hiddenWithApp = true;
    }
    if (IsShown()) Hide();
    stopFrames();
    focusTimer.Stop();
    return;
  }
  ticksBehind = 0;
  if (!IsShown() && picture) {
    ShowWithoutActivating();
    Refresh();
    if (hiddenWithApp && info->modal()) info->Show();
    startFrames();
    // The focus timer was stopped when the figure was hidden, so it has to be started again here.
    if (!focusTimer.IsRunning()) focusTimer.Start(500);
  }
  hiddenWithApp = false;
}

// ---- making one ----

CAssistantWnd* vCreateAssistant(wxWindow* mainWindow, vIniFile* profile, vMessageBoxes& seam) {
  // Returns null when there is to be no Assistant: in update mode, or when assist.ini is not in
  // the program folder. The seam is then left as it was.
  if (IsUpdateMode()) return nullptr;
  const std::string folder = vShellProgramFolder().c_str();
  if (!vFileExists((folder + "assist.ini").c_str())) return nullptr;
  // The window's box of the boxes, as they have it when asked.
  auto* assistant = new CAssistantWnd(folder, profile, mainWindow,
                                      [&seam](const char* text, uint32_t type) -> int32_t {
                                        // The seam is held by reference and asked at the time of
                                        // the message, so it must outlive the Assistant.
                                        if (seam.show) return seam.show(text, type);
                                        vLog(text, 0);
                                        return -1;
                                      });
  if (!assistant->Create(mainWindow)) {
    delete assistant;
    return nullptr;
  }
  seam.assistantOn = [assistant] { return assistant->isActive(); };
  seam.assistant = [assistant](const char* text, uint32_t type) {
    return int32_t(assistant->messageBox(text, type));
  };
  seam.fireEvent = [assistant](const char* event, void* window, const char* ini) {
    assistant->fireEvent(window, ini ? ini : "", event ? event : "");
  };
  seam.fireIdleEvent = [assistant](const char* event, void* window, const char* ini) {
    assistant->fireIdleEvent(window, ini ? ini : "", event ? event : "");
  };
  seam.ownScript = [assistant](const char* event, const vAssistantScript& script, void* window) {
    // fireEvent comes first: it records the context with an empty path that onEvent looks for when
    // it stores the script.
    assistant->fireEvent(window, "", event ? event : "");
    assistant->onEvent(script, window);
  };
  return assistant;
}

void vDestroyAssistant(CAssistantWnd* assistant, vMessageBoxes& seam) {
  if (!assistant) return;
  // The callbacks hold a bare pointer to the window, so they are taken out before it is destroyed.
  // The settings are saved while the window still has its position.
  seam.assistantOn = nullptr;
  seam.assistant = nullptr;
  seam.fireEvent = nullptr;
  seam.fireIdleEvent = nullptr;
  seam.ownScript = nullptr;
  assistant->saveSettings();
  assistant->Destroy();
}
