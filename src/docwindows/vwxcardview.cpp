/*
 * Shows a card as a scrolled column of labels and value editors beside a pane for pickers. The
 * vCardEditor core holds the rows, layout, scroll state and focus rules; the windows pass it their
 * events, and it calls back into CVCardView to make editors and pickers, measure text and show
 * messages. Typed text is normalised in CFieldEdit, sent to the core, and a relayout then moves
 * the windows to the core's positions. A card must be shown before values are stored, and the
 * closing flag silences the handlers while the windows are destroyed.
 */
#include "docwindows/vwxcardview.h"

#include <wx/clipbrd.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>

#include "connect/vshellhooks.h"
#include "docwindows/vwxcardpickers.h"
#include "foundation/vcodepage.h"
#include "shell/vmessagebox.h"
#include "shell/vwxboxowner.h"
#include "shell/vwxdatetime.h"
#include "shell/vwxshortcutdlg.h"
#include "storage/vscard.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsscheme.h"
#include "view/vwxtext.h"

namespace {

wxColour sys(wxSystemColour c) {
  return wxSystemSettings::GetColour(c);
}

// A two-pixel 3-D frame inside a rectangle.
void drawFrame(wxDC& dc, const wxRect& r, bool sunken) {
  const wxColour face = sys(wxSYS_COLOUR_BTNFACE), light = sys(wxSYS_COLOUR_BTNHIGHLIGHT),
                 dark = sys(wxSYS_COLOUR_WINDOWFRAME), shadow = sys(wxSYS_COLOUR_BTNSHADOW);
  // Draws one ring a pixel wide. DrawLine leaves out its end point, so each line starts where the
  // last one stopped, and the bottom line runs on to l - 1 to cover the corner.
  auto edge = [&](int inset, const wxColour& topLeft, const wxColour& bottomRight) {
    const int l = r.x + inset, t = r.y + inset, rr = r.x + r.width - 1 - inset,
              b = r.y + r.height - 1 - inset;
    dc.SetPen(wxPen(topLeft));
    dc.DrawLine(l, b, l, t);
    dc.DrawLine(l, t, rr, t);
    dc.SetPen(wxPen(bottomRight));
    dc.DrawLine(rr, t, rr, b);
    dc.DrawLine(rr, b, l - 1, b);
  };
  if (sunken) {
    edge(0, shadow, light);
    edge(1, dark, face);
  } else {
    edge(0, face, dark);
    edge(1, light, shadow);
  }
}

// A window counts as inside itself, and a null window is inside nothing.
bool isInside(wxWindow* w, wxWindow* outer) {
  for (; w; w = w->GetParent())
    if (w == outer) return true;
  return false;
}

} // namespace

// Counts lines by placing words one after another, without drawing. With a width of 100, a blank
// of 5 and words of 60 and 50, the first word leaves x at 65; 65 + 50 is over 100, so the second
// starts line two. Empty text still takes one line, and a run of blanks counts as one.
int vWrappedTextHeight(wxDC& dc, const wxString& text, int width) {
  const int line = dc.GetCharHeight();
  if (width <= 0) return line;
  int lines = 1, x = 0;
  const wxString blank = " ";
  const int blankWidth = dc.GetTextExtent(blank).GetWidth();
  wxString word;
  auto place = [&] {
    if (word.empty()) return;
    const int w = dc.GetTextExtent(word).GetWidth();
    if (x > 0 && x + w > width) {
      ++lines;
      x = 0;
    }
    // A word longer than the line breaks where it must.
    x += w;
    // A word 250 wide on lines of 100 goes 250, 150, 50 and so adds two lines, with the next word
    // following at 50.
    while (x > width && width > 0) {
      ++lines;
      x -= width;
    }
    // The blank may carry x past the width without adding a line; a new line is counted when
    // another word comes.
    x += blankWidth;
    word.clear();
  };
  for (wxUniChar c : text) {
    if (c == ' ')
      place();
    else
      word += c;
  }
  place();
  return lines * line;
}

// ------------------------------------------------------------ body

mCardView::mCardView(wxWindow* parent, CVCardView* v)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxWANTS_CHARS,
               "cardBody"),
      view(v) {
  // wxAutoBufferedPaintDC needs this style: the background is then painted in onPaint and not
  // erased beforehand, which avoids flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // The bar stays shown (disabled) when the whole card fits.
  AlwaysShowScrollbars(false, true);
  Bind(wxEVT_PAINT, &mCardView::onPaint, this);
  Bind(wxEVT_SIZE, &mCardView::onSize, this);
  for (const wxEventTypeTag<wxScrollWinEvent>& t :
       {wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP,
        wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBRELEASE, wxEVT_SCROLLWIN_THUMBTRACK,
        wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM})
    Bind(t, &mCardView::onScroll, this);
  Bind(wxEVT_MOUSEWHEEL, &mCardView::onWheel, this);
  Bind(wxEVT_LEFT_DOWN, &mCardView::onLeftDown, this);
  Bind(wxEVT_MOTION, &mCardView::onMotion, this);
  Bind(wxEVT_LEFT_UP, &mCardView::onLeftUp, this);
  Bind(wxEVT_SET_FOCUS, &mCardView::onSetFocus, this);
  // Losing the mouse abandons the drag: the column widths stay as they were, and the repaint
  // removes the strip left on the screen.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
    tracking = false;
    overlay.Reset();
    Refresh();
  });
}

// Brings the windows into line with the core, which works out the positions first. Any change of
// scroll offset, width or row height has to end here, or the edit windows stay at their old
// places.
void mCardView::relayout() {
  vCardEditor& core = view->editor();
  const wxSize client = GetClientSize();
  core.relayout(client.y);
  for (const auto& r : core.rows()) {
    if (!r->values) continue;
    for (const auto& e : r->values->editors)
      if (CFieldEdit* w = view->editWindow(e.get())) {
        // The same least size of one pixel as in the CFieldEdit constructor, so an editor that has
        // not moved compares equal and is left alone.
        const wxRect want(e->x, e->y, std::max(e->width, 1), std::max(e->height, 1));
        if (w->GetRect() != want) w->SetSize(want);
      }
  }
  vCardScroll& s = core.scroll();
  SetScrollbar(wxVERTICAL, s.offset(), s.page(), s.total());
  Refresh();
}

void mCardView::onSize(wxSizeEvent& event) {
  event.Skip();
  vCardEditor& core = view->editor();
  // The value width follows from the client width and must be set before the layout that uses it.
  core.setValueWidth(vCardValueWidth(GetClientSize().x, core.labelWidth()));
  relayout();
}

void mCardView::scrollBy(int32_t step) {
  if (step == 0) return;
  view->editor().scroll().apply(step);
  relayout();
  // Paints at once, so the rows keep up with a run of scroll events.
  Update();
}

void mCardView::onScroll(wxScrollWinEvent& event) {
  if (event.GetOrientation() != wxVERTICAL) return;
  const wxEventType t = event.GetEventType();
  // Thumb tracking and the jumps to top and bottom keep csOther, and the core's step decides what
  // they do.
  int32_t code = csOther;
  if (t == wxEVT_SCROLLWIN_LINEUP) code = csLineUp;
  if (t == wxEVT_SCROLLWIN_LINEDOWN) code = csLineDown;
  if (t == wxEVT_SCROLLWIN_PAGEUP) code = csPageUp;
  if (t == wxEVT_SCROLLWIN_PAGEDOWN) code = csPageDown;
  if (t == wxEVT_SCROLLWIN_THUMBRELEASE) code = csThumbPosition;
  vCardScroll& s = view->editor().scroll();
  scrollBy(s.step(code, event.GetPosition(), s.offset()));
}

void mCardView::onWheel(wxMouseEvent& event) {
  scrollBy(view->editor().scroll().wheelStep(event.GetWheelRotation()));
}

void mCardView::ensureVisible(wxWindow* w) {
  const wxRect r = w->GetRect();
  const int32_t to = view->editor().scroll().ensureVisible(r.y, r.y + r.height);
  // The core answers with an offset, negative when no scroll is needed, while scrollBy takes a
  // step: a target of 120 at offset 80 gives 40.
  if (to >= 0) scrollBy(to - view->editor().scroll().offset());
}

void mCardView::onSetFocus(wxFocusEvent& event) {
  event.Skip();
  // The body passes the focus on to an editor chosen by the core. During destruction the focus can
  // land here too, and the core must not start an editor then.
  if (!view->isClosing()) view->editor().focusStart();
}

void mCardView::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(sys(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  vCardEditor& core = view->editor();
  const int32_t lw = core.labelWidth(), vw = core.valueWidth(), m = vCardEditor::margin;
  for (const auto& r : core.rows()) {
    // A row without values is a group heading: it spans both columns, has a sunken frame and gets
    // no value cell.
    const bool group = !r->values;
    const wxRect label(0, r->y, group ? lw + vw : lw, r->height);
    drawFrame(dc, label, group);
    dc.SetFont(r->label.bold ? view->boldFont() : GetFont());
    dc.SetTextForeground(r.get() == core.focusedRow() ? highlightColour()
                                                      : sys(wxSYS_COLOUR_BTNTEXT));
    const wxString text = vWxFromCp(r->label.labelText);
    int offset = 0;
    const int tw = dc.GetTextExtent(text).GetWidth();
    // A caption of 100 in a heading of 300 starts 100 in. One wider than the heading is not
    // centred, as a negative offset would cut off its beginning.
    if (group && tw < label.width) offset = (label.width - tw) / 2;
    int textX = label.x + m + offset;
    // State 0 means no box, 2 a ticked one, and any other value an empty one. The text moves 20 to
    // clear the box of 16 and a gap of 4.
    if (r->label.checkState != 0) {
      wxRendererNative::Get().DrawCheckBox(this, dc, wxRect(textX, r->y + m, 16, 16),
                                           r->label.checkState == 2 ? int(wxCONTROL_CHECKED) : 0);
      textX += 20;
    }
    // Keeps a long caption from running over the frame or into the value column.
    dc.SetClippingRegion(
        wxRect(label.x + m, label.y + m, label.width - 2 * m, label.height - 2 * m));
    dc.DrawText(text, textX, label.y + m);
    dc.DestroyClippingRegion();
    if (!group) drawFrame(dc, wxRect(lw, r->y, vw, r->height), true);
  }
}

void mCardView::drawTracker() {
  wxClientDC dc(this);
  wxDCOverlay draw(overlay, &dc);
  // Puts back the pixels under the strip's previous position before it is drawn at the new one.
  draw.Clear();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(*wxBLACK, wxBRUSHSTYLE_CROSSDIAG_HATCH));
  dc.DrawRectangle(trackerX, 0, 4, GetClientSize().y);
}

void mCardView::onLeftDown(wxMouseEvent& event) {
  if (tracking) return;
  const int32_t lw = view->editor().labelWidth();
  if (vCardSplitterHit(event.GetX(), 0, lw) == 0) {
    event.Skip();
    return;
  }
  // With the mouse captured, the drag goes on when the pointer leaves the window and the button
  // release is still received here.
  CaptureMouse();
  SetFocus();
  // Pending painting is finished before the strip appears, otherwise the overlay would save
  // outdated pixels and put them back later.
  Update();
  tracking = true;
  // The strip is 4 wide and straddles the column border: with a label width of 120 it covers 118
  // to 121.
  trackerX = lw - 2;
  drawTracker();
  SetCursor(wxCursor(wxCURSOR_SIZEWE));
}

void mCardView::onMotion(wxMouseEvent& event) {
  if (!tracking) {
    SetCursor(wxCursor(vCardSplitterHit(event.GetX(), 0, view->editor().labelWidth())
                           ? wxCURSOR_SIZEWE
                           : wxCURSOR_ARROW));
    event.Skip();
    return;
  }
  const int x = vCardTrackerX(event.GetX(), GetClientSize().x);
  if (x == trackerX) return;
  trackerX = x;
  drawTracker();
}

void mCardView::onLeftUp(wxMouseEvent& event) {
  if (!tracking) {
    // A release without a drag is a click. The core decides whether it hit a label that reacts,
    // and the body repaints if so.
    if (view->editor().clickLabel(event.GetX(), event.GetY())) Refresh();
    event.Skip();
    return;
  }
  if (HasCapture()) ReleaseMouse();
  {
    // The block makes sure that both drawing objects are gone before the overlay is reset, since
    // wxDCOverlay still uses it in its destructor.
    wxClientDC dc(this);
    wxDCOverlay draw(overlay, &dc);
    draw.Clear();
  }
  overlay.Reset();
  tracking = false;
  vCardEditor& core = view->editor();
  const int right = GetClientSize().x;
  core.setLabelWidth(vCardSplitterDrop(event.GetX(), right));
  // The label width is read back from the core, so the two columns always add up to the client
  // width: 500 with a label of 180 leaves 320.
  core.setValueWidth(right - core.labelWidth());
  relayout();
}

// ------------------------------------------------------------ locator

mLocatorView::mLocatorView(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
  SetName("cardLocator");
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &mLocatorView::onPaint, this);
  Bind(wxEVT_SIZE, &mLocatorView::onSize, this);
  // An empty handler without Skip ends wheel events here.
  Bind(wxEVT_MOUSEWHEEL, [](wxMouseEvent&) {});
}

wxRect mLocatorView::innerRect() const {
  const wxSize c = GetClientSize();
  // Leaves 12 pixels at the left, right and bottom, and 23 at the top for the grip bars and frame.
  // A client area of 300 by 200 gives 276 by 165.
  return wxRect(12, 23, std::max(0, c.x - 24), std::max(0, c.y - 35));
}

void mLocatorView::onSize(wxSizeEvent& event) {
  event.Skip();
  const wxRect inner = innerRect();
  // Hidden pickers are resized as well, so each already fits when it is shown.
  for (wxWindow* child : GetChildren())
    if (child->GetRect() != inner) child->SetSize(inner);
  Refresh();
}

void mLocatorView::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxColour face = sys(wxSYS_COLOUR_BTNFACE), light = sys(wxSYS_COLOUR_BTNHIGHLIGHT),
                 shadow = sys(wxSYS_COLOUR_BTNSHADOW);
  dc.SetBackground(wxBrush(face));
  dc.Clear();
  const wxSize c = GetClientSize();
  auto rect3d = [&](int x, int y, int w, int h, const wxColour& tl, const wxColour& br) {
    dc.SetPen(wxPen(tl));
    dc.DrawLine(x, y + h - 1, x, y);
    dc.DrawLine(x, y, x + w - 1, y);
    dc.SetPen(wxPen(br));
    dc.DrawLine(x + w - 1, y, x + w - 1, y + h - 1);
    dc.DrawLine(x + w - 1, y + h - 1, x - 1, y + h - 1);
  };
  // Two raised grip bars across the top.
  rect3d(7, 7, c.x - 14, 3, light, shadow);
  rect3d(7, 11, c.x - 14, 3, light, shadow);
  // The frame around the picker.
  rect3d(7, 18, c.x - 14, c.y - 25, face, *wxBLACK);
  // Each ring lies one pixel inside the last. The innermost starts at 11, 22, so the picker at 12,
  // 23 just fits within it.
  rect3d(8, 19, c.x - 16, c.y - 27, light, shadow);
  rect3d(9, 20, c.x - 18, c.y - 29, face, face);
  rect3d(10, 21, c.x - 20, c.y - 31, shadow, light);
  rect3d(11, 22, c.x - 22, c.y - 33, *wxBLACK, face);
}

// ------------------------------------------------------------ frame

mCardFrame::mCardFrame(wxWindow* parent, CVCardView* view, int32_t mode)
    : wxSplitterWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxSP_3D | wxSP_LIVE_UPDATE, "cardFrame"),
      paneMode(mode) {
  body = new mCardView(this, view);
  locator = new mLocatorView(this);
  SetMinimumPaneSize(30);
  SplitVertically(body, locator, 0);
  Bind(wxEVT_SIZE, &mCardFrame::onSize, this);
}

void mCardFrame::onSize(wxSizeEvent& event) {
  event.Skip();
  int32_t left = 0, right = 0;
  // The first width that vCardFirstSplit accepts places the sash. Clearing firstShow then keeps
  // later resizes from undoing a position the user has dragged it to.
  if (firstShow && vCardFirstSplit(event.GetSize().x, left, right)) {
    SetSashPosition(left);
    firstShow = false;
  }
}

// ------------------------------------------------------------ value editors

namespace {

long editStyle(const mElmField& row, long extra) {
  // Without the two process flags, Tab and Enter would go to the dialog's own navigation and not
  // reach navigationKey.
  long style = wxBORDER_NONE | wxTE_PROCESS_TAB | wxTE_PROCESS_ENTER | extra;
  vsField* f = row.value ? row.value->getField() : nullptr;
  // A memo has no scroll bar of its own, because relayout resizes it as its text changes.
  if (f && f->getType() == ftMemo) style |= wxTE_MULTILINE | wxTE_NO_VSCROLL;
  return style;
}

} // namespace

CFieldEdit::CFieldEdit(mCardView* b, mElmField& r, mElmValueEdit& e, long extraStyle)
    : wxTextCtrl(b, 10000, e.date ? wxString() : vWxFromCp(e.text), wxPoint(e.x, e.y),
                 wxSize(std::max(e.width, 1), std::max(e.height, 1)), editStyle(r, extraStyle)),
      body(b),
      row(r),
      editor(e) {
  SetName(vWxFromCp(r.label.labelText).Trim());
  // A borderless entry would take the theme's dimmed text colour.
  SetForegroundColour(sys(wxSYS_COLOUR_WINDOWTEXT));
  // The date mask keeps its own ten characters: a full native limit would
  // swallow the keys that overwrite them.
  if (e.maxLength > 0 && !e.date && !(GetWindowStyle() & wxTE_MULTILINE)) SetMaxLength(e.maxLength);
  // The base for undo. It is taken before onText is bound, so filling the box does not count as an
  // edit.
  lastText = GetValue();
  e.openingText = e.text;
  e.modifiedState = 0;
  Bind(wxEVT_CHAR, [this](wxKeyEvent& ev) {
    if (ignoring()) {
      ev.Skip();
      return;
    }
    handleChar(ev);
  });
  Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& ev) {
    if (ignoring()) {
      ev.Skip();
      return;
    }
    handleKeyDown(ev);
  });
  Bind(wxEVT_TEXT, &CFieldEdit::onText, this);
  Bind(wxEVT_SET_FOCUS, &CFieldEdit::onSetFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CFieldEdit::onKillFocus, this);
}

vCardEditCommand CFieldEdit::editCommandOf(const wxKeyEvent& event) {
  const vShortcut key = vShortcutOfKeyEvent(event);
  int32_t k = key.key;
  switch (event.GetKeyCode()) {
    // Backspace, and Insert and Delete on either part of the keyboard, get their ek codes; other
    // keys keep the code from the shortcut.
    case WXK_BACK:
      k = ekBackspace;
      break;
    case WXK_INSERT:
    case WXK_NUMPAD_INSERT:
      k = ekInsert;
      break;
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
      k = ekDelete;
      break;
    default:
      break;
  }
  return vCardEditKeyCommand(k, (key.flags & vModControl) != 0, (key.flags & vModShift) != 0,
                             (key.flags & vModAlt) != 0);
}

bool CFieldEdit::ignoring() const {
  // A detached editor is waiting to be destroyed and its card row may be gone, so its handlers
  // must not reach the core.
  return detached || body->cardView()->isClosing();
}

void CFieldEdit::textToCard(const wxString& text, bool undoing) {
  // The core comes first because the new text can change the row's height. The layout then moves
  // the window, and scrolling it into view needs that final rectangle.
  body->cardView()->editor().textEdited(&editor, vWxToCp(text), undoing);
  if (GetWindowStyle() & wxTE_MULTILINE) body->relayout();
  if (HasFocus()) body->ensureVisible(this);
}

void CFieldEdit::replaceText() {
  // The text comes from the core, so it must not be sent back as an edit. The text it replaces
  // still becomes an undo step if it differs.
  quiet = true;
  ChangeValue(vWxFromCp(editor.text));
  SetInsertionPointEnd();
  quiet = false;
  if (GetValue() != lastText) undoStack.push_back(lastText);
  lastText = GetValue();
}

void CFieldEdit::undo() {
  if (undoStack.empty()) return;
  const wxString previous = undoStack.back();
  undoStack.pop_back();
  // The quiet flag keeps onText from recording the restored text as a new step. The core is told
  // separately, with the undoing mark set.
  quiet = true;
  ChangeValue(previous);
  SetInsertionPointEnd();
  quiet = false;
  lastText = previous;
  textToCard(previous, true);
}

bool CFieldEdit::navigationKey(wxKeyEvent& event) {
  const int k = event.GetKeyCode();
  char key = 0;
  if (k == WXK_RETURN || k == WXK_NUMPAD_ENTER) key = '\r';
  if (k == WXK_TAB) key = '\t';
  if (!key || event.ControlDown() || event.AltDown()) return false;
  const vCardKeyMove move = vCardNavigationKey(key, event.ShiftDown(), editor.text);
  // kmNone means the key has no navigation meaning here, and the caller handles it as ordinary
  // input.
  if (move == kmNone) return false;
  body->cardView()->editor().navigate(&editor, move);
  return true;
}

void CFieldEdit::handleChar(wxKeyEvent& event) {
  // The Russian layout's Shift+2 (the key of the digit 2, X key code 11)
  // types typographic quotes.
  if (event.GetUnicodeKey() == '"' && event.GetRawKeyFlags() == 11) {
    // WriteText raises a text event, so the quote goes through onText and undo like a typed
    // letter.
    WriteText(vWxFromCp(vString(vQuoteFor(vWxToCp(GetValue()).c_str()))));
    return;
  }
  if (navigationKey(event)) return;
  event.Skip();
}

bool CFieldEdit::arrowKey(wxKeyEvent& event) {
  const int k = event.GetKeyCode();
  if ((k != WXK_UP && k != WXK_DOWN) || event.HasAnyModifiers()) return false;
  long from = 0, to = 0, x = 0, y = 0;
  GetSelection(&from, &to);
  PositionToXY(to, &x, &y);
  if (k == WXK_UP && y == 0) {
    body->cardView()->editor().navigate(&editor, cmvPrevious);
    return true;
  }
  if (k == WXK_DOWN && y >= GetNumberOfLines() - 1) {
    body->cardView()->editor().navigate(&editor, cmvNext);
    return true;
  }
  return false;
}

void CFieldEdit::handleKeyDown(wxKeyEvent& event) {
  if (arrowKey(event)) return;
  const vShortcut key = vShortcutOfKeyEvent(event);
  // Ctrl+Shift+Space types a no-break space.
  if (key.key == ' ' && key.flags == (vModControl | vModShift)) {
    WriteText(wxString(wxUniChar(0xA0)));
    return;
  }
  // These commands are carried out here, and the key is used up even when the control has nothing
  // to cut, copy or paste.
  switch (editCommandOf(event)) {
    case ecUndo:
      undo();
      return;
    case ecCut:
      if (CanCut()) Cut();
      return;
    case ecCopy:
      if (CanCopy()) Copy();
      return;
    case ecPaste:
      if (CanPaste()) Paste();
      return;
    default:
      break;
  }
  event.Skip();
  // The native control handles the key after this method returns, so scrolling to the editor waits
  // until that is done.
  CallAfter([this] {
    if (!ignoring() && HasFocus()) body->ensureVisible(this);
  });
}

void CFieldEdit::onText(wxCommandEvent&) {
  if (quiet || ignoring()) return;
  const wxString shown = GetValue();
  vString text = vWxToCp(shown);
  vNormaliseFieldText(text);
  if (editor.upperCase) text.toUpper();
  // Converting back shows what the card can hold: characters changed by the code page, the
  // normalising or the upper case are replaced in the box as well.
  wxString wanted = vWxFromCp(text);
  if (wanted != shown) {
    long from = 0, to = 0;
    GetSelection(&from, &to);
    quiet = true;
    // With "AB" in an upper case field, typing c shows "ABc", which is quietly replaced by "ABC".
    // The selection is put back by hand because ChangeValue loses it, and is cut to the new length
    // in case the text got shorter.
    ChangeValue(wanted);
    SetSelection(std::min<long>(from, long(wanted.length())),
                 std::min<long>(to, long(wanted.length())));
    quiet = false;
  }
  // If normalising took the change back, there is no undo step and nothing for the core.
  if (wanted == lastText) return;
  undoStack.push_back(lastText);
  lastText = wanted;
  textToCard(wanted, false);
}

void CFieldEdit::onSetFocus(wxFocusEvent& event) {
  event.Skip();
  if (ignoring()) return;
  CVCardView* view = body->cardView();
  // The core may answer false, and then neither scrolling nor repainting follows.
  if (!view->editor().focusEnter(&editor)) return;
  body->ensureVisible(this);
  // The label of the focused row is drawn in the highlight colour, so the labels are repainted.
  body->Refresh();
}

void CFieldEdit::onKillFocus(wxFocusEvent& event) {
  event.Skip();
  if (ignoring()) return;
  // Must come before focusLeave: a date edit uses it to hand its final text to the core.
  beforeLeave();
  CVCardView* view = body->cardView();
  mFieldPicker* p = view->picker(&row);
  // The core is told whether the focus went into this row's own picker, which is different from
  // leaving the row. When the focus leaves the program, the window can be null and counts as
  // outside.
  const bool toPicker = p && p->window() && isInside(event.GetWindow(), p->window());
  view->editor().focusLeave(&editor, toPicker);
}

CFieldDateEdit::CFieldDateEdit(mCardView* b, mElmField& r, mElmValueEdit& e) : CFieldEdit(b, r, e) {
  // The base constructor left the box empty for a date. The masked text is set here and lastText
  // taken again, so that emptiness does not become an undo step.
  setMasked(e.text);
  lastText = GetValue();
  Bind(wxEVT_TEXT_PASTE, &CFieldDateEdit::onPaste, this);
}

void CFieldDateEdit::setMasked(const vString& text) {
  // The mask takes the text first, and the box shows the mask's form of it.
  dateMask.setText(text.c_str());
  quiet = true;
  ChangeValue(vWxFromCp(dateMask.text()));
  quiet = false;
}

void CFieldDateEdit::replaceText() {
  setMasked(editor.text);
  SetInsertionPointEnd();
  lastText = GetValue();
}

void CFieldDateEdit::putChar(char c) {
  long from = 0, to = 0;
  GetSelection(&from, &to);
  int32_t caret = 0;
  // The mask works from the start of the selection and returns the new caret. When it refuses the
  // character, the text, the undo stack and the core stay untouched.
  if (!dateMask.put(c, int32_t(from), caret)) return;
  quiet = true;
  ChangeValue(vWxFromCp(dateMask.text()));
  SetInsertionPoint(caret);
  quiet = false;
  undoStack.push_back(lastText);
  lastText = GetValue();
  textToCard(lastText, false);
}

void CFieldDateEdit::handleChar(wxKeyEvent& event) {
  if (navigationKey(event)) return;
  if (event.ControlDown() || event.AltDown()) {
    event.Skip();
    return;
  }
  const int c = event.GetUnicodeKey();
  // Digits and Backspace go to the mask. Other characters are swallowed, because without Skip the
  // native control never inserts them.
  if ((c >= '0' && c <= '9') || c == WXK_BACK) putChar(char(c));
}

void CFieldDateEdit::handleKeyDown(wxKeyEvent& event) {
  const vCardEditCommand command = editCommandOf(event);
  // A date is cut whole: copied, then the mask emptied as Delete does.
  if (command == ecCut && CanCopy()) Copy();
  // Handled before the base method, whose Cut would remove just the selected characters and break
  // the mask. Delete with a modifier held is left to the command table.
  if (command == ecCut || (event.GetKeyCode() == WXK_DELETE && !event.HasAnyModifiers())) {
    setMasked("");
    undoStack.push_back(lastText);
    lastText = GetValue();
    textToCard(lastText, false);
    return;
  }
  CFieldEdit::handleKeyDown(event);
}

void CFieldDateEdit::onPaste(wxClipboardTextEvent&) {
  if (ignoring()) return;
  wxString text;
  if (wxTheClipboard->Open()) {
    wxTextDataObject data;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data))
      text = data.GetText();
    wxTheClipboard->Close();
  }
  // Only the first line of the clipboard text is used. Each ASCII character is then put in as if
  // typed, so the mask judges every one and each accepted one is its own undo step.
  text = text.BeforeFirst('\n').BeforeFirst('\r');
  for (wxUniChar c : text)
    if (c.IsAscii()) putChar(char(c.GetValue()));
}

void CFieldDateEdit::beforeLeave() {
  body->cardView()->editor().dateLeft(&editor, vWxToCp(GetValue()));
}

// ------------------------------------------------------------ card view

CVCardView::CVCardView(wxWindow* parent, int32_t mode)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "cardView"),
      paneMode(mode),
      core(*this) {
  bold = GetFont().Bold();
  // A bold font less than 12 pixels high is raised to 12, so one of 10 becomes 12. A height of
  // zero is left alone.
  if (bold.GetPixelSize().y > 0 && bold.GetPixelSize().y < 12) bold.SetPixelSize(wxSize(0, 12));
  // The core is already constructed at this point, which matters because the body's size handler
  // asks for it.
  cardFrame = new mCardFrame(this, this, mode);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(cardFrame, 1, wxEXPAND);
  SetSizer(sizer);
  Bind(wxEVT_CHAR_HOOK, &CVCardView::onCharHook, this);
  Bind(wxEVT_SET_FOCUS, &CVCardView::onSetFocus, this);
}

CVCardView::~CVCardView() {
  // The flag comes first, as destroying a focused edit can raise focus events. The children go
  // here and not in the base destructor, while the core and the maps their handlers use still
  // exist.
  closing = true;
  DestroyChildren();
}

bool CVCardView::showCard(vInfoModule* module, vsCard* card) {
  return card && showValues(module, &card->getValues());
}

bool CVCardView::showValues(vInfoModule* module, vsFieldValueList* values) {
  // A view takes one card in its life; a second call is refused and changes nothing.
  if (core.card() || !values) return false;
  cardModule = module;
  if (!core.setCard(values, paneMode)) return false;
  mCardView* body = cardFrame->cardView();
  core.setValueWidth(vCardValueWidth(body->GetClientSize().x, core.labelWidth()));
  // setCard has made the rows and editors, and each editor gets its window here. The order
  // matters: relayout finds the windows through the map, and focusStart needs them in place.
  for (const auto& r : core.rows()) {
    if (!r->values) continue;
    for (const auto& e : r->values->editors) editorAdded(*r, *e);
  }
  body->relayout();
  core.focusStart();
  return true;
}

void CVCardView::storeValues() {
  // One moment is taken and passed for the whole store.
  vDateTime now;
  now.setNow();
  core.storeValues(now);
}

void CVCardView::storeValuesInto(vsFieldValueList& target) {
  vDateTime now;
  now.setNow();
  core.storeValuesInto(target, now);
}

void CVCardView::applyChoice() {
  core.applyChoice();
}

CFieldEdit* CVCardView::editWindow(const mElmValueEdit* e) const {
  auto it = edits.find(e);
  // An editor without a window gives null, and the callers rely on that to skip it.
  return it == edits.end() ? nullptr : it->second;
}

mFieldPicker* CVCardView::picker(const mElmField* row) const {
  auto it = pickers.find(row);
  return it == pickers.end() ? nullptr : it->second.picker;
}

void CVCardView::editorAdded(mElmField& row, mElmValueEdit& e) {
  mCardView* body = cardFrame->cardView();
  CFieldEdit* w = e.date ? new CFieldDateEdit(body, row, e) : new CFieldEdit(body, row, e);
  edits[&e] = w;
}

void CVCardView::editorRemoved(mElmField&, mElmValueEdit& e) {
  CFieldEdit* w = editWindow(&e);
  if (!w) return;
  // Out of the map first, so that relayout and focus calls no longer find the window; detaching
  // then silences its handlers.
  edits.erase(&e);
  w->detach();
  w->Hide();
  // The core may ask for the removal from inside this window's own text or focus event, so
  // destroying it waits until that event is over.
  w->CallAfter([w] { w->Destroy(); });
}

void CVCardView::focusEditor(mElmField&, mElmValueEdit& e) {
  // The focus moves after the current event, since changing it inside a focus handler would nest
  // the two. The captured pointer serves as a map key and is never dereferenced.
  CallAfter([this, target = &e] {
    if (CFieldEdit* w = editWindow(target)) w->SetFocus();
  });
}

void CVCardView::showEditorText(mElmField&, mElmValueEdit& e) {
  if (CFieldEdit* w = editWindow(&e)) w->replaceText();
}

bool CVCardView::createPicker(mElmField& row) {
  mLocatorView* locator = cardFrame->locatorView();
  vsField* field = row.value ? row.value->getField() : nullptr;
  PickerSlot slot;
  switch (row.shape.picker) {
    case cpDictionary: {
      auto* list = new CDictListBox;
      // The slot frees the list if create fails. Once made, the list is a child window that its
      // parent deletes, so the slot has to give it up or it would be deleted twice.
      slot.owned.reset(list);
      if (!list->create(locator)) return false;
      (void)slot.owned.release(); // the locator's child now
      slot.picker = list;
      // Set before filling, because addEntry measures the entries in this font.
      list->SetFont(GetFont());
      list->fillFor(field, cardModule);
      break;
    }
    case cpDate: {
      auto* pane = new CFieldDatePane(row.shape.firstYear);
      // Unlike the list, this object is not a window: the slot goes on owning it, and just the
      // pane inside belongs to the locator. The rubric tree below works the same way.
      slot.owned.reset(pane);
      if (!pane->create(locator)) return false;
      slot.picker = pane;
      break;
    }
    case cpRubric: {
      auto* tree = new CRubricTree;
      slot.owned.reset(tree);
      if (!tree->create(locator)) return false;
      slot.picker = tree;
      tree->treeWindow()->SetFont(GetFont());
      tree->fillFor(field, cardModule);
      break;
    }
    default:
      return false;
  }
  // Every picker's request ends in the same core call as Alt+W.
  slot.picker->apply = [this] { applyChoice(); };
  slot.picker->window()->SetSize(locator->innerRect());
  pickers[&row] = std::move(slot);
  return true;
}

void CVCardView::showPicker(mElmField& row, bool show) {
  if (mFieldPicker* p = picker(&row); p && p->window()) {
    // The locator may have changed size since the picker was made.
    if (show) p->window()->SetSize(cardFrame->locatorView()->innerRect());
    p->window()->Show(show);
  }
}

vString CVCardView::pickerText(mElmField& row) {
  mFieldPicker* p = picker(&row);
  return p ? p->getText() : vString();
}

void CVCardView::pickerFollow(mElmField& row, const vString& text) {
  if (mFieldPicker* p = picker(&row)) p->setText(text);
}

int32_t CVCardView::textHeight(const vString& text, int32_t width, bool wrap) {
  wxClientDC dc(cardFrame->cardView());
  dc.SetFont(GetFont());
  const wxString t = vWxFromCp(text);
  if (wrap) return vWrappedTextHeight(dc, t, width);
  // Empty text is measured as a blank, so an empty value still gets the height of a line.
  return dc.GetTextExtent(t.empty() ? wxString(" ") : t).GetHeight();
}

void CVCardView::layoutChanged() {
  cardFrame->cardView()->relayout();
}

void CVCardView::checkChanged(mElmField& row) {
  // Repaints just the corner of the row that holds the mark box.
  cardFrame->cardView()->RefreshRect(wxRect(0, row.y, 30, 30));
}

void CVCardView::reportModified(int32_t state) {
  if (onModified) onModified(state);
}

void CVCardView::message(const char* text) {
  // The box is modal and would disturb the event that led to it, so it opens afterwards. The text
  // is copied because the caller's pointer need not last that long.
  CallAfter([this, t = std::string(text)] { vAskWindowBox(this, t.c_str(), vMbOk); });
}

void CVCardView::onCharHook(wxKeyEvent& event) {
  const vShortcut key = vShortcutOfKeyEvent(event);
  // The hook sees the key before the focused child does, so Alt+W works from an edit as well as
  // from a picker.
  if (key.key == 'W' && key.flags == vModAlt) {
    applyChoice();
    return;
  }
  event.Skip();
}

void CVCardView::onSetFocus(wxFocusEvent& event) {
  event.Skip();
  // Passes the focus to the body, whose own handler lets the core choose the editor. Before a card
  // is shown there is none to choose.
  if (core.card()) cardFrame->cardView()->SetFocus();
}
