// vView: positions, caret, selection, mouse, links, typing and keys.
//
// A drag is driven by the host's events: beginDrag after an unhandled press,
// dragTo on every motion, dragTick from the host's timer while the pointer
// is outside the window, endDrag on button up or when the capture is lost.
// No loop of its own runs while the button is held, so no window can be
// deleted under a drag.
#include <algorithm>
#include <climits>
#include <cstring>

#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vview.h"
#include "view/vviewsettings.h"

namespace {

// Offset meaning "the end of the element". normalizePosition turns it into a real offset through
// offsetAt, so code that compares or does arithmetic on offsets should work on a normalized
// position. selectAll hands it to selectRange as it is.
constexpr uint32_t kEnd = 0x7FFFFFFF;
// The band around a table's frame in which an editable view offers the row
// and column selection (half of it each side of the edge).
constexpr int32_t kEdgeZone = 4;

// Elements that a single press picks as a whole: onLButtonDown puts the caret on them and reports
// the press as handled, so no drag starts from them.
bool isObjectType(vElementType t) {
  return t == etRule || t == etPicture || t == etFieldAnchor || t == etOle || t == etAttach;
}

// The container of a position: its cell in a table, else its paragraph.
vParagraph* containerOf(const vTextPos& pos) {
  if (pos.getCell()) return pos.getCell();
  return static_cast<vParagraph*>(pos.getParagraph());
}

} // namespace

// ---------------------------------------------------------------- positions

vParagraph* vView::hitParagraph(vPoint point, int32_t& localX, int32_t& localY) {
  // Below the last paragraph the last one answers, above the first the first one. localX and
  // localY are written only when a paragraph is returned.
  const int32_t docY = scrollY + point.y;
  vParagraph* p = paragraphAtY(docY);
  if (!p) p = docY > 0 ? paragraphAt(paragraphs.getCount() - 1) : paragraphAt(0);
  if (!p) return nullptr;
  // INT_MAX stands for "as far right as possible" and is passed on unchanged, since adding scrollX
  // to it would overflow. moveCaretByKey sends it for the End key.
  localX = point.x == INT_MAX ? INT_MAX : point.x + scrollX;
  localY = docY - p->getTop();
  return p;
}

void vView::positionFromPoint(vTextPos& pos, vPoint point) {
  int32_t x = 0, y = 0;
  vParagraph* p = hitParagraph(point, x, y);
  pos.reset();
  if (!p) return;
  pos.setParagraph(p);
  p->hitTest(x, y, clientSize().width, &pos, getDC(), false);
  // Set a second time so that the result names this paragraph whatever hitTest wrote into pos.
  pos.setParagraph(p);
}

// Repairs a position from the outside in: paragraph, then cell, then element, then offset. Each
// level is checked against the one just settled, so the order matters. A position whose paragraph
// has left the document falls back to the first paragraph. In an empty document it ends up without
// a paragraph, which callers must test for.
void vView::normalizePosition(vTextPos& pos) {
  if (!pos.getParagraph() || paragraphs.indexOf(pos.getParagraph()) < 0) {
    if (paragraphs.getCount() == 0) {
      pos.reset();
      return;
    }
    pos.reset();
    pos.setParagraph(paragraphAt(0));
  }
  auto* p = static_cast<vParagraph*>(pos.getParagraph());
  vParagraph* container = p;
  if (p->getType() == etTable) {
    auto* t = static_cast<vTable*>(p);
    if (!pos.getCell() || t->findChild(pos.getCell()) < 0) {
      if (t->getChildCount() == 0) {
        pos.set(nullptr, 0);
        return;
      }
      // The cell is looked up from the position's element first, so a position that lost only its
      // cell stays where it was. The first cell is the last resort.
      vTableCell* cell = t->cellOf(&pos);
      pos.setCell(cell ? cell : t->cellChild(0));
    }
    container = pos.getCell();
  } else {
    pos.setCell(nullptr);
  }
  vElement* e = pos.getElement();
  const int32_t oldIndex = e ? container->findChild(e) : -1;
  if (oldIndex < 0) {
    if (container->getChildCount() == 0) {
      pos.set(nullptr, 0);
      return;
    }
    e = container->getChild(0);
    pos.set(e, 0);
  }
  // An invisible element can't hold the caret. The first visible child from its index on is taken
  // at offset 0, failing that the nearest visible one before it, at its end. With children 0 to 3,
  // only 0 and 1 visible and the caret in 2, the result is the end of child 1.
  if (!e->isVisible()) {
    const int32_t from = std::max(oldIndex, 0);
    vElement* before = nullptr;
    vElement* taken = nullptr;
    for (int32_t k = 0; k < container->getChildCount(); ++k) {
      vElement* c = container->getChild(k);
      if (!c->isVisible()) continue;
      if (k < from + 1 && k != from) {
        before = c;
        continue;
      }
      taken = c;
      break;
    }
    if (taken)
      pos.set(taken, 0);
    else if (before)
      pos.set(before, kEnd);
    else
      pos.set(nullptr, 0);
    e = pos.getElement();
  }
  if (e && pos.getOffset() == kEnd) pos.set(e, e->offsetAt(INT_MAX, getDC()));
}

// Returns the address of the earlier argument, or null when the two are equal or neither has a
// paragraph. Callers compare the result with the address of what they passed in, so it must stay a
// pointer to the argument and not to a copy. Order is decided by paragraph, then cell, then
// element, then offset.
const vTextPos* vView::comparePositions(const vTextPos& a, const vTextPos& b) const {
  if (!a.getParagraph() && !b.getParagraph()) return nullptr;
  if (!a.getParagraph()) return &b;
  if (!b.getParagraph()) return &a;
  if (a.getParagraph() != b.getParagraph()) {
    return paragraphs.indexOf(a.getParagraph()) < paragraphs.indexOf(b.getParagraph()) ? &a : &b;
  }
  vParagraph* container = static_cast<vParagraph*>(a.getParagraph());
  if (a.getCell() && b.getCell()) {
    auto* t = static_cast<vTable*>(a.getParagraph());
    const int32_t ca = t->findChild(a.getCell()), cb = t->findChild(b.getCell());
    if (ca != cb) return ca < cb ? &a : &b;
    container = a.getCell();
  }
  if (!a.getElement() && !b.getElement()) return nullptr;
  // One without element: the second is taken as the earlier.
  if (!a.getElement() || !b.getElement()) return &b;
  const int32_t ia = container->findChild(a.getElement()),
                ib = container->findChild(b.getElement());
  if (ia != ib) return ia < ib ? &a : &b;
  if (a.getOffset() != b.getOffset()) return a.getOffset() < b.getOffset() ? &a : &b;
  return nullptr;
}

// The result is in document coordinates, with no scroll offset taken off; focusLink relies on
// that. An element that isn't found gives {0, 0}.
void vView::elementPoint(vElement* element, vPoint& out) {
  out = {};
  for (int32_t i = 0; i < paragraphs.getCount(); ++i) {
    vParagraph* p = paragraphAt(i);
    vTextPos pos;
    pos.setParagraph(p);
    if (p->getType() == etTable) {
      vTextPos probe;
      // A position holding nothing but the element is enough for cellOf to tell whether this table
      // contains it.
      probe.set(element, 0);
      vTableCell* cell = static_cast<vTable*>(p)->cellOf(&probe);
      if (!cell) continue;
      pos.setCell(cell);
    } else if (p->findChild(element) < 0) {
      continue;
    }
    pos.set(element, 0);
    vRect r;
    p->caretPoint(r, clientSize().width, pos, getDC());
    out = {r.left, p->getTop() + r.top};
    return;
  }
}

// ---------------------------------------------------------------- selection

void vView::recomputeSelectionSummary() {
  // Full recount after a range has changed. The attributes are the bits shared by all selected
  // paragraphs: starting from 15, paragraphs answering 7 and 13 leave 5.
  selectionPresent = 0;
  selectionAttributes = 0;
  for (int32_t i = 0; i < paragraphs.getCount(); ++i) {
    vParagraph* p = paragraphAt(i);
    if (!p->isSelected()) continue;
    if (!selectionPresent) selectionAttributes = 15;
    selectionAttributes &= p->commonAttributes();
    selectionPresent = 1;
    // A further AND can't bring a bit back, and selectionPresent is already set, so the remaining
    // paragraphs need no look.
    if (selectionAttributes == 0) break;
  }
}

// Accepts its ends in either order. Paragraphs strictly between the ends get null for both limits,
// the first one gets only a start, the last one only an end. When both ends lie in one paragraph
// it gets both in a single call.
void vView::flipRange(const vTextPos& a, const vTextPos& b) {
  const vTextPos* first = comparePositions(a, b);
  if (!first) return;
  const vTextPos& from = *first;
  const vTextPos& to = first == &a ? b : a;
  const int32_t i0 = paragraphs.indexOf(from.getParagraph());
  const int32_t i1 = paragraphs.indexOf(to.getParagraph());
  if (i0 < 0 || i1 < 0) return;
  for (int32_t i = i0; i <= i1; ++i) {
    vParagraph* p = paragraphAt(i);
    p->selectRange(i == i0 ? &from : nullptr, i == i1 ? &to : nullptr);
  }
  vParagraph* top = paragraphAt(i0);
  vParagraph* bottom = paragraphAt(i1);
  invalidateBand(top->getTop() - scrollY, bottom->getTop() + bottom->getHeight() - scrollY, false);
}

// Callers pass only the stretch the caret or pointer has just crossed, not the whole selection:
// dragTo gives the last and the new position, a shifted key the old and the new caret. The summary
// is recounted because it has to cover the whole document, not just this stretch.
void vView::setSelection(const vTextPos& a, const vTextPos& b) {
  if (!(a == b)) flipRange(a, b);
  recomputeSelectionSummary();
}

// Relies on selectionPresent. Code that selects something directly, without setSelection, must set
// that flag itself, or this returns early and the selection stays on screen.
void vView::clearSelection() {
  if (!selectionPresent) return;
  selectionAttributes = 0;
  for (int32_t i = 0; i < paragraphs.getCount(); ++i)
    if (paragraphAt(i)->isSelected()) paragraphAt(i)->clearSelection();
  selectionPresent = 0;
  if (host) host->invalidate(nullptr, false);
}

// The start is normalized to get a cell and a visible element. The end is built by hand from the
// last child, inside the last cell if the document ends with a table, and keeps the kEnd offset.
void vView::selectAll() {
  clearSelection();
  const int32_t n = paragraphs.getCount();
  if (n == 0) return;
  vTextPos a, b;
  a.setParagraph(paragraphAt(0));
  normalizePosition(a);
  vParagraph* last = paragraphAt(n - 1);
  b.setParagraph(last);
  if (last->getType() == etTable && last->getChildCount()) {
    auto* cell = static_cast<vTable*>(last)->cellChild(last->getChildCount() - 1);
    b.setCell(cell);
    b.set(cell->getChildCount() ? cell->getChild(cell->getChildCount() - 1) : nullptr, kEnd);
  } else {
    b.set(last->getChildCount() ? last->getChild(last->getChildCount() - 1) : nullptr, kEnd);
  }
  setSelection(a, b);
}

// -------------------------------------------------------------------- caret

void vView::invalidateBand(int32_t top, int32_t bottom, bool erase) {
  // Takes window coordinates and cuts them to the client area, so callers needn't check whether a
  // paragraph is on screen. A band wholly outside causes no host call.
  if (!host) return;
  const vSize s = clientSize();
  top = std::max(top, 0);
  bottom = std::min(bottom, s.height);
  if (top >= bottom) return;
  const vRect r{0, top, s.width, bottom};
  host->invalidate(&r, erase);
}

void vView::invalidateParagraph(const vElement* p, bool erase) {
  if (!p) return;
  const auto* q = static_cast<const vParagraph*>(p);
  invalidateBand(q->getTop() - scrollY, q->getTop() + q->getHeight() - scrollY, erase);
}

// For changes that move what follows: repaints from the paragraph's top to the bottom of the
// window, including space that the text no longer fills.
void vView::invalidateFrom(const vElement* p) {
  if (!p) return;
  invalidateBand(static_cast<const vParagraph*>(p)->getTop() - scrollY, clientSize().height, true);
}

void vView::hideCaret() {
  // A nonzero caretHeight is the record that the host is showing a caret, so repeated calls reach
  // the host just once.
  if (caretHeight && host) host->setCaret(nullptr);
  caretHeight = 0;
  caretRect = {};
}

// Brings the caret in line with anchor, and is to be called after anchor has been changed. It
// normalizes anchor first, scrolls if asked, and then shows a caret, selects an object, or hides
// the caret when the host lacks focus. Does nothing when caretMode is off.
void vView::updateCaret(bool scroll) {
  if (!caretMode || paragraphs.getCount() == 0) return;
  normalizePosition(anchor);
  vParagraph* p = caretParagraph();
  if (!p) return;
  updateStyleIndicator();
  updateLevelIndicator();
  vDrawContext* dc = getDC();
  const vSize s = clientSize();
  vRect r;
  int32_t h = p->caretPoint(r, s.width, anchor, dc);
  vPoint at{r.left - scrollX, r.top + p->getTop() - scrollY};
  h = h > 0 ? h - 1 : 0;
  // Kept below the window's height, so that in a very low window the visibility test below can
  // still be met.
  h = std::min(h, std::max(0, s.height - 2));
  if (scroll) {
    if (at.y < 0 || at.y > s.height - h) {
      // Scrolling goes further than strictly needed, to leave some context. With a window height
      // of 400, h = 15 and the caret at y = 390, the limit is 385, so it scrolls by 390 + 30 - 400
      // = 20 and the caret lands at 370 if the scroll goes through in full.
      if (at.y < 0)
        scrollBy(at.y - p->lineHeight(dc));
      else
        scrollBy(at.y + 2 * h - s.height);
      // Worked out again from scrollY rather than from the distance asked for, so the caret is
      // right even if scrollBy moved less.
      at.y = r.top + p->getTop() - scrollY;
    }
    if (at.x < 0 || at.x > s.width) {
      scrollXBy(at.x < 0 ? at.x - h : at.x + h - s.width);
      at.x = r.left - scrollX;
    }
  }
  vElement* e = anchor.getElement();
  // An element without a text caret at this offset is shown as selected instead. This is how a
  // press on a picture or rule selects it: onLButtonDown only sets anchor and calls this method.
  if (e && !e->hasTextCaret(anchor.getOffset())) {
    hideCaret();
    if (e->isVisible() && !e->isSelected()) {
      e->select(0, 1);
      // The same summary update as in recomputeSelectionSummary, done for one paragraph. 15 is the
      // starting mask for a selection that was empty until now, and an answer of 0xFF leaves the
      // mask alone.
      if (!selectionPresent) selectionAttributes = 15;
      const uint8_t bits = p->commonAttributes();
      if (bits != 0xFF) selectionAttributes &= bits;
      selectionPresent = 1;
      invalidateParagraph(p, false);
    }
    return;
  }
  // Scrolling and object selection above still take place without focus; only the caret itself is
  // withheld.
  if (!host || !host->hasFocus()) h = 0;
  if (h == 0) {
    hideCaret();
    return;
  }
  caretHeight = h;
  caretRect = {at.x, at.y, at.x + caretWidth, at.y + h};
  host->setCaret(&caretRect);
}

void vView::caretLineColumn(int32_t& line, int32_t& column) {
  line = column = 1;
  normalizePosition(anchor);
  vParagraph* cp = caretParagraph();
  if (!cp) return;
  vDrawContext* dc = getDC();
  // Lines before the caret's paragraph are counted from heights, not from real line breaks: a
  // paragraph 48 high with a line height of 16 adds 3. The lower bound of 1 keeps a zero line
  // height from dividing by zero.
  for (int32_t i = 0; i < paragraphs.getCount() && paragraphAt(i) != cp; ++i) {
    vParagraph* p = paragraphAt(i);
    const int32_t lh = std::max(1, p->lineHeight(dc));
    line += p->getHeight() / lh;
  }
  // The paragraph counts its columns from 1 already.
  int32_t l = 0, c = 1;
  cp->lineAndColumn(anchor, l, c);
  // l counts from 0 inside the paragraph and line already starts at 1, so the first line of the
  // first paragraph gives 1.
  line += l;
  column = c;
}

// -------------------------------------------------------------------- mouse

int32_t vView::tableEdge(vTable* table, int32_t x, int32_t y, int32_t& left) {
  // x and y are relative to the paragraph, as hitParagraph returns them. The frame is the union of
  // the cell rectangles: with left 10 and right 200, x from 8 to 12 is the left edge and 198 to
  // 202 the right one. Returns the cursor for the edge, or 0 for none.
  const int32_t w = clientSize().width;
  int32_t right = 0;
  left = INT_MAX;
  for (int32_t k = 0; k < table->getChildCount(); ++k) {
    const vRect r = table->cellRect(table->cellChild(k), w);
    left = std::min(left, r.left);
    right = std::max(right, r.right);
  }
  // left still at INT_MAX means that the table has no cells and so no edges.
  if (left == INT_MAX || x < left - kEdgeZone / 2 || x > right + kEdgeZone / 2) return 0;
  // The side edges are tested before top and bottom, so a corner counts as a side and selects a
  // row.
  if (std::abs(x - left) <= kEdgeZone / 2) return cursorTableLeft;
  if (std::abs(x - right) <= kEdgeZone / 2) return cursorTableRight;
  if (std::abs(y) <= kEdgeZone / 2) return cursorTableTop;
  if (std::abs(y - table->getHeight()) <= kEdgeZone / 2) return cursorTableBottom;
  return 0;
}

// True means the press is used up; false leaves it to the host, which may then start a drag. The
// cases run in order: table edge, object, and, in a view that isn't editable, icon, tree item and
// link.
bool vView::onLButtonDown(vPoint point, bool shift) {
  if (host) host->setFocus();
  setHotLink(nullptr);
  int32_t x = 0, y = 0;
  vParagraph* p = hitParagraph(point, x, y);
  if (!p) return false;
  vTextPos pos;
  pos.setParagraph(p);
  p->hitTest(x, y, clientSize().width, &pos, getDC(), false);
  pos.setParagraph(p);
  vElement* e = pos.getElement();

  // Table edges of an editable view select a row or a column.
  if (p->getType() == etTable && editable && pos.getCell()) {
    auto* t = static_cast<vTable*>(p);
    int32_t left = 0;
    const int32_t edge = tableEdge(t, x, y, left);
    if (edge) {
      // In a table that already holds a selection the old one is kept, so the new row or column is
      // selected on top of it.
      if (!t->isSelected()) clearSelection();
      int32_t columns = 0, rows = 0;
      t->dimensions(columns, rows);
      if (edge == cursorTableLeft || edge == cursorTableRight)
        t->selectRow(pos.getCell()->getRow());
      else
        t->selectColumn(t->columnOf(pos.getCell()));
      // selectRow and selectColumn bypass setSelection, so the summary has to be brought up to
      // date here; clearSelection would otherwise take the view for unselected.
      if (!selectionPresent) selectionAttributes = 15;
      const uint8_t bits = t->commonAttributes();
      if (bits != 0xFF) selectionAttributes &= bits;
      selectionPresent = 1;
      invalidateParagraph(t, false);
      anchor = pos;
      updateCaret(true);
      return true;
    }
  }
  if (e && isObjectType(e->getType())) {
    clearSelection();
    anchor = pos;
    anchor.set(e, 1);
    updateCaret(true);
    return true;
  }
  // In an editable view a press on a link or tree item is left unhandled, so it places the caret
  // or starts a drag like a press on plain text.
  if (!e || editable) return false;
  if (e->getType() == etMarcerIcon) return activateElement(e);
  if (e->getType() == etTreeItem) {
    toggleExpanded(pos);
    return true;
  }
  if (e->getLink()) {
    // followLink is given no element, so the link has to be made the hot one first.
    setHotLink(&pos);
    followLink(shift);
    return true;
  }
  return false;
}

// With shift the drag resumes where the last one ended and is carried on to the new point at once.
// Without shift the old selection goes, unless ctrl keeps it.
void vView::beginDrag(vPoint point, bool shift, bool ctrl) {
  vPoint start = point;
  if (shift) {
    // dragEnd keeps its y in document coordinates, so scrolling between two drags does no harm: an
    // end at window y 50 with scrollY 100 is stored as 150 and, at scrollY 120, comes back as 30.
    start = {dragEnd.x, dragEnd.y - scrollY};
  } else {
    if (!ctrl) clearSelection();
    dragEnd = {};
  }
  dragging = true;
  if (host) host->captureMouse(true);
  positionFromPoint(dragCurrent, start);
  normalizePosition(dragCurrent);
  dragPoint = start;
  // Needs dragging, dragCurrent and dragPoint to be set already: dragTo returns at once when no
  // drag is on, and selects from dragCurrent.
  if (shift) dragTo(point);
}

// Moves the loose end of the selection from dragCurrent to the point. Points outside the window
// are ignored here, because dragTick deals with them.
void vView::dragTo(vPoint point) {
  if (!dragging) return;
  const vSize s = clientSize();
  if (point.x < 0 || point.y < 0 || point.x >= s.width || point.y >= s.height) return;
  if (point == dragPoint) return;
  vTextPos next;
  positionFromPoint(next, point);
  normalizePosition(next);
  if (!(next == dragCurrent)) {
    setSelection(dragCurrent, next);
    dragCurrent = next;
  }
  dragPoint = point;
}

// Scrolls one step for each direction in which the pointer is outside, then selects up to the
// nearest point on the window's edge. Without a real scroll nothing is selected.
int32_t vView::dragTick(vPoint point) {
  if (!dragging) return 0;
  const vSize s = clientSize();
  bool scrolled = false;
  int32_t distance = 0;
  if (point.x < 0) {
    scrolled |= onHScroll(sbLineUp) != 0;
    point.x = 0;
  } else if (point.x > s.width) {
    scrolled |= onHScroll(sbLineDown) != 0;
    point.x = s.width;
  }
  if (point.y < 0) {
    distance = -point.y;
    scrolled |= onVScroll(sbLineUp) != 0;
    point.y = 0;
  } else if (point.y > s.height) {
    distance = point.y - s.height;
    scrolled |= onVScroll(sbLineDown) != 0;
    point.y = s.height;
  }
  if (scrolled) {
    vTextPos next;
    positionFromPoint(next, point);
    normalizePosition(next);
    normalizePosition(dragCurrent);
    if (!(next == dragCurrent)) {
      setSelection(dragCurrent, next);
      dragCurrent = next;
    }
    dragPoint = point;
  }
  // The delay shrinks as the pointer moves further above or below the window: 5 away gives 100, 40
  // gives 100 / 2 = 50, 80 gives 20. Sideways distance has no effect.
  return 100 / std::max(1, distance / 16);
}

void vView::endDrag() {
  if (!dragging) return;
  // Cleared before the capture is released: should the host answer the release by calling endDrag
  // again for the lost capture, that second call returns at once.
  dragging = false;
  anchor = dragCurrent;
  dragEnd = {dragPoint.x, dragPoint.y + scrollY};
  if (host) host->captureMouse(false);
  updateCaret(true);
}

// Tries the special cases before word selection: table edges, fields of an editable view,
// attachments. Only an etText element has a word selected.
bool vView::onLButtonDblClk(vPoint point, bool ctrl) {
  int32_t x = 0, y = 0;
  vParagraph* p = hitParagraph(point, x, y);
  if (!p) return false;
  if (p->getType() == etTable) {
    int32_t left = 0;
    // Swallowed without effect, so that a second click on an edge doesn't replace the row or
    // column selection with a word.
    if (tableEdge(static_cast<vTable*>(p), x, y, left)) return true;
  }
  vTextPos pos;
  pos.setParagraph(p);
  p->hitTest(x, y, clientSize().width, &pos, getDC(), false);
  pos.setParagraph(p);
  normalizePosition(pos);
  vElement* e = pos.getElement();
  if (!e) return false;
  if (editable) {
    if (e->getType() == etFieldAnchor) return activateElement(e);
    if (e->getType() == etFieldText) {
      // Text of a field stands for its anchor element, so a double click on either activates the
      // same one.
      if (vFieldAnchor* marker = static_cast<vFieldText*>(e)->getAnchor())
        return activateElement(marker);
    }
  }
  if (e->getType() != etText) {
    if (e->getType() == etAttach) {
      static_cast<vAttachElement*>(e)->open(this, false);
      return true;
    }
    return false;
  }
  auto* run = static_cast<vTextRun*>(e);
  run->selectWord(pos);
  // selectWord may leave nothing selected; the summary is touched only if it did select, because
  // it doesn't pass through setSelection.
  if (run->isSelected()) {
    if (!selectionPresent) selectionAttributes = 15;
    const uint8_t bits = p->commonAttributes();
    if (bits != 0xFF) selectionAttributes &= bits;
    selectionPresent = 1;
  }
  anchor = pos;
  anchor.set(run, run->selectionEdge(false));
  invalidateParagraph(p, false);
  return true;
}

void vView::onRButtonDown(vPoint point) {
  positionFromPoint(anchor, point);
  normalizePosition(anchor);
  // The selection survives when the click falls in any selected paragraph, even outside the
  // selected part of it, so that it is still there for whatever follows the click. The caret moves
  // in either case.
  if (!anchor.getParagraph() || !anchor.getParagraph()->isSelected()) clearSelection();
  updateCaret(true);
}

// Returns whether a cursor was chosen. Each way out without a tip clears the host's tip, so that
// an old one can't linger after the pointer has moved on.
bool vView::updateTip(vPoint point) {
  const vSize s = clientSize();
  auto noTip = [&] {
    if (host) host->setTip(nullptr, nullptr);
  };
  if (point.x < 0 || point.y < 0 || point.x >= s.width || point.y >= s.height ||
      paragraphs.getCount() == 0) {
    noTip();
    return false;
  }
  int32_t x = 0, y = 0;
  vParagraph* p = hitParagraph(point, x, y);
  if (!p) {
    noTip();
    return false;
  }
  int32_t cursor = 0;
  // Edge cursors appear only where onLButtonDown would act on the edge, that is, in an editable
  // view.
  if (editable && p->getType() == etTable) {
    int32_t left = 0;
    cursor = tableEdge(static_cast<vTable*>(p), x, y, left);
  }
  bool tipShown = false;
  if (!cursor) {
    vTextPos pos;
    pos.setParagraph(p);
    p->hitTest(x, y, s.width, &pos, getDC(), true);
    vElement* e = pos.getElement();
    // The link cursor is limited to views that aren't editable, matching what a press does there.
    // In an editable view a link in text gets the ordinary text cursor.
    if (e && !editable &&
        (e->getType() == etMarcerIcon || e->getType() == etTreeItem || e->getLink())) {
      cursor = cursorLink;
      if (e->getLink() && !e->getLink()->getTip().isEmpty() && host) {
        const vRect r{0, point.y - 10, std::max(s.width, 150), point.y + 10};
        host->setTip(e->getLink()->getTip().c_str(), &r);
        tipShown = true;
      }
    } else if (e && e->isText()) {
      cursor = cursorText;
    }
  }
  if (!tipShown) noTip();
  if (cursor && host) host->setCursor(cursor);
  return cursor != 0;
}

// -------------------------------------------------------------------- links

void vView::setHotLink(const vTextPos* pos) {
  // hotLink is the record of which link is drawn as focused, so the old one must lose its focus
  // before the record is overwritten. Otherwise two links could appear focused.
  if (vElement* old = hotLink.getElement()) {
    auto* container = containerOf(hotLink);
    if (old->getLink() && container && paragraphs.indexOf(hotLink.getParagraph()) >= 0) {
      container->setLinkFocused(old, false);
      invalidateParagraph(hotLink.getParagraph(), true);
    }
  }
  if (!pos) {
    hotLink.reset();
    return;
  }
  // A position without a link is stored as well, but then nothing is marked or repainted.
  hotLink = *pos;
  if (vElement* e = hotLink.getElement(); e && e->getLink()) {
    if (auto* container = containerOf(hotLink)) container->setLinkFocused(e, true);
    invalidateParagraph(hotLink.getParagraph(), true);
  }
}

void vView::focusLink(vParagraph* paragraph, vElement* element) {
  vTextPos pos;
  pos.setParagraph(paragraph);
  if (paragraph->getType() == etTable) {
    vTextPos probe;
    probe.set(element, 0);
    // Inside a table the cell must be filled in, since setHotLink marks the link through its
    // direct container.
    pos.setCell(static_cast<vTable*>(paragraph)->cellOf(&probe));
  }
  pos.set(element, 0);
  vPoint at;
  elementPoint(element, at);
  const int32_t h = clientSize().height;
  if (at.y < scrollY || at.y > scrollY + h) {
    // Puts the link at mid-window: with at.y = 1000, a height of 400 and scrollY = 0 it scrolls by
    // 800, and the link stands at 200. Both at.y and scrollY are document coordinates here.
    scrollBy(at.y - h / 2 - scrollY);
    if (host) host->invalidate(nullptr, true);
  }
  setHotLink(&pos);
}

void vView::nextLink(bool backward) {
  const int32_t n = paragraphs.getCount();
  if (n == 0) return;
  // Goes on from the hot link if there is one, else from the caret. A position whose paragraph
  // isn't in the document starts the search at paragraph 0 with no element.
  const vTextPos& from = hotLink.getParagraph() ? hotLink : anchor;
  int32_t start = std::max(0, paragraphs.indexOf(from.getParagraph()));
  vElement* after = paragraphs.indexOf(from.getParagraph()) >= 0 ? from.getElement() : nullptr;
  // The starting paragraph is asked from the carried element on; then the
  // others in the direction, wrapping round, and the starting one again
  // from its edge.
  for (int32_t step = 0; step <= n; ++step) {
    // Adding n keeps the backward index from going negative: with n = 5, start = 1 and step = 3 it
    // is (1 - 3 + 5) % 5 = 3. At step n both directions are back at start.
    const int32_t i = backward ? (start - step + n) % n : (start + step) % n;
    vParagraph* p = paragraphAt(i);
    vElement* found = p->nextLink(step == 0 ? after : nullptr, backward);
    if (found) {
      focusLink(p, found);
      return;
    }
  }
}

// ------------------------------------------------------------------ editing

bool vView::splitParagraph(vTextPos& pos, vParagraph* p) {
  // On success pos stands at the start of the new paragraph and documentHeight is settled, so the
  // caller must have p's height counted in beforehand. The caller restacks what follows.
  const int32_t index = paragraphs.indexOf(p);
  if (index < 0) return false;
  vDrawContext* dc = getDC();
  if (p->getType() == etTable) {
    auto* t = static_cast<vTable*>(p);
    vTextPos probe = pos;
    // moveCaret on a copy tells whether the caret is at the table's very start or end. Only there
    // does Enter make an empty paragraph before or after the table; elsewhere false leaves the key
    // to the table.
    const bool atStart = !t->moveCaret(keyLeft, &probe);
    probe = pos;
    const bool atEnd = !atStart && !t->moveCaret(keyRight, &probe);
    if (!atStart && !atEnd) return false;
    recordUndo(undoChanged, t, &pos);
    auto* np = new vParagraph(theViewSettings ? theViewSettings->styleOf(3) : baseStyle());
    np->measure(dc, nullptr);
    np->setLayoutWidth(clientSize().width);
    np->layout(dc, nullptr);
    documentHeight += np->getHeight();
    paragraphs.insert(np, atStart ? index : index + 1);
    recordUndo(undoInserted, np, nullptr);
    restack(index);
    pos.reset();
    pos.setParagraph(np);
    normalizePosition(pos);
    return true;
  }
  auto* np = new vParagraph(p->getStyle(), p->getAlignment(), p->getFirstIndent());
  np->setIndent(p->getIndent());
  np->setSpacing(p->getSpacing());
  np->setNoWrap(p->getNoWrap());
  // Recorded before any child moves, so that the undo entry holds p whole.
  recordUndo(undoChanged, p, &pos);
  vElement* e = pos.getElement();
  int32_t from = -1;
  if (e && p->getChildCount() > 0) {
    const int32_t i = p->findChild(e);
    if (i >= 0) {
      // With children A, B, C and the caret inside B, the tail of B becomes the new paragraph's
      // first child and the move starts at index 2, so C follows it and the order is kept.
      if (pos.getOffset() > 0 && pos.getOffset() < e->positionCount()) {
        if (vElement* tail = e->splitAt(pos.getOffset())) {
          np->addChild(tail);
        }
        from = i + 1;
      } else if (pos.getOffset() > 0) {
        from = i + 1; // at the element's end: the children after it move
      } else {
        // At offset 0 the move starts at the caret element itself, so the
        // text before the caret stays where it was.
        from = i;
      }
    }
  }
  // detachChild shifts the rest down, so the same index is taken again and again. from stays -1
  // when the caret has no element in p, and then nothing moves.
  if (from >= 0)
    while (p->getChildCount() > from) np->addChild(p->detachChild(p->getChild(from)));
  pos.reset();
  pos.setParagraph(np);
  documentHeight -= p->getHeight();
  layOut(p);
  documentHeight += p->getHeight();
  if (p->getWidth() > documentWidth) documentWidth = 0;
  np->measure(dc, nullptr);
  np->setLayoutWidth(clientSize().width);
  np->layout(dc, nullptr);
  np->setTop(p->getTop() + p->getHeight());
  paragraphs.insert(np, index + 1);
  documentHeight += np->getHeight();
  recordUndo(undoInserted, np, nullptr);
  normalizePosition(pos);
  return true;
}

bool vView::mergeNext(vParagraph* p) {
  // Returns true when nothing was changed, upon which typeChar restores the height it had
  // subtracted. False means that two paragraphs became one and anchor names the survivor.
  vParagraph* next = nextParagraph(p);
  if (!next) return true; // the document's end: nothing changes
  PagesPause pause(*this);
  vDrawContext* dc = getDC();
  if (next->getType() != etTable) {
    // Both entries are made before appendParagraph alters p and before next is deleted.
    recordUndo(undoChanged, p, &anchor);
    recordUndo(undoRemoved, next, nullptr);
    documentHeight -= next->getHeight();
    p->appendParagraph(&anchor, next, dc);
    anchor.setParagraph(p);
  } else {
    // Only an empty paragraph gives way to the table after it.
    if (p->textLength() != 0 || p->getChildCount() > 0) return true;
    // The caller has taken the paragraph's height out already.
    recordUndo(undoRemoved, p, nullptr);
    // The table takes over the vanished paragraph's place; typeChar restacks from there on.
    next->setTop(p->getTop());
    anchor.reset();
    anchor.setParagraph(next);
    normalizePosition(anchor);
    documentWidth = 0;
    paragraphs.removeAndDelete(paragraphs.indexOf(p));
    return false;
  }
  documentWidth = 0;
  paragraphs.removeAndDelete(paragraphs.indexOf(next));
  return false;
}

// The first selected paragraph is trimmed and kept, those in the middle are removed, and the last
// is trimmed and joined to the first. With paragraphs 2 to 4 of five selected, 3 disappears, the
// rest of 4 is appended to 2, and three remain.
bool vView::deleteSelection() {
  if (!selectionPresent) return false;
  PagesPause pause(*this);
  vParagraph* first = nullptr;
  vParagraph* lastTouched = nullptr;
  vDrawContext* dc = getDC();
  for (int32_t i = 0; i < paragraphs.getCount();) {
    vParagraph* p = paragraphAt(i);
    if (!p->isSelected()) {
      if (first) break;
      ++i;
      continue;
    }
    if (!first) {
      first = p;
      anchor.reset();
      anchor.setParagraph(p);
      // The caret's new place is read from the selection's start, so this must come before
      // p->deleteSelection takes that selection away.
      p->selectionBoundary(&anchor, true);
      anchor.setParagraph(p);
      recordUndo(undoChanged, p, &anchor);
      p->deleteSelection();
      ++i;
      continue;
    }
    vParagraph* after = paragraphAt(i + 1);
    // A selected paragraph without children that still has a successor doesn't count as last. It
    // is removed whole, as there is nothing in it to join.
    const bool last = !after || (!after->isSelected() && p->getChildCount() > 0);
    if (last) {
      recordUndo(undoChanged, p, nullptr);
      p->deleteSelection();
      documentHeight -= p->getHeight();
      layOut(p);
      documentHeight += p->getHeight();
      lastTouched = p;
      ++i;
      break;
    }
    recordUndo(undoRemoved, p, nullptr);
    documentHeight -= p->getHeight();
    // i isn't advanced, because the next paragraph has moved into this index.
    paragraphs.removeAndDelete(i);
  }
  if (first) normalizePosition(anchor);
  // A table at the start can't take in the text of another paragraph, so the two then stay
  // separate.
  if (lastTouched && first && lastTouched != first && first->getType() != etTable) {
    recordUndo(undoChanged, first, &anchor);
    recordUndo(undoRemoved, lastTouched, nullptr);
    documentHeight -= first->getHeight() + lastTouched->getHeight();
    first->appendParagraph(&anchor, lastTouched, dc);
    anchor.setParagraph(first);
    documentHeight += first->getHeight();
    documentWidth = 0;
    paragraphs.removeAndDelete(paragraphs.indexOf(lastTouched));
  }
  restack(0);
  relayoutCaretParagraph();
  clearSelection();
  recomputeSelectionSummary();
  return true;
}

// ch 0 means "delete what follows the caret"; Backspace is turned into it after a step to the
// left. Returns false when the key isn't taken.
bool vView::typeChar(uint32_t ch, int32_t mode, bool shift) {
  // One key is one undo step, whatever paragraphs it touched.
  struct Group {
    vUndoList& list;
    ~Group() { list.endGroup(); }
  } group{undoList};
  undoList.beginGroup();
  normalizePosition(anchor);
  vParagraph* p = caretParagraph();
  if (ch == 27 || !p) return false;
  if (mode == 3 && ch == '"') {
    vString before;
    anchor.textAround(before, true);
    const char* s = before.c_str();
    const char* open = std::strrchr(s, '\xAB');
    const char* close = std::strrchr(s, '\xBB');
    // Picks the quote from the text before the caret: after "«abc" the last opening quote is still
    // unclosed, so » is typed; after "«abc»", or with no quote at all, it is «.
    ch = (open && (!close || close < open)) ? 0xBB : 0xAB;
  }
  if (ch == '\t') {
    vTable* t = selectedTable();
    if (!t) return false;
    clearSelection();
    vTextPos moved = anchor;
    if (t->moveCaret(shift ? keyBackTab : keyTab, &moved)) {
      anchor = moved;
      updateCaret(true);
      return true;
    }
    if (shift) return moveCaretHorizontally(vkLeft);
  }
  vElement* e = anchor.getElement();
  // Behind a field's anchor only the forward delete is let through.
  if (e && e->getType() == etFieldAnchor && anchor.getOffset() != 0 && ch != 0) return false;
  if (e && e->getType() == etFieldText) {
    // Field text can't be edited from inside. At its end typing is allowed, unless another piece
    // of field text follows directly.
    if (anchor.getOffset() < uint32_t(e->length())) return false;
    vParagraph* c = containerOf(anchor);
    const int32_t i = c->findChild(e);
    vElement* next = i + 1 < c->getChildCount() ? c->getChild(i + 1) : nullptr;
    if (next && next->getType() == etFieldText) return false;
    anchor.set(e, kEnd);
  }
  // Both go one step left and then delete; 127 also selects the stretch passed over, so that
  // deleteSelection removes it. At a paragraph's start the step leads to the end of the previous
  // one, where the delete below joins the two.
  if (ch == 8 || ch == 127) {
    const vTextPos old = anchor;
    if (!moveCaretHorizontally(vkLeft)) return false;
    if (ch == 127) setSelection(anchor, old);
    ch = 0;
  }
  // For a delete, removing the selection is the whole job. Any other character goes on and is
  // inserted where the selection was.
  if (deleteSelection() && ch == 0) {
    updateCaret(true);
    return true;
  }
  // Fetched again, since deleteSelection may have deleted the paragraph p pointed to.
  p = caretParagraph();
  if (!p) return false;
  const int32_t oldTop = p->getTop();
  const int32_t oldHeight = p->getHeight();
  const int32_t oldWidth = p->getWidth();
  const int32_t heightBefore = documentHeight;
  // Taken out for the duration of the edit. Every way out below has to put it back, or the
  // document's height drifts with each key.
  documentHeight -= oldHeight;
  bool structural = false;
  if (ch == 0 && p->getType() != etTable) {
    vTextPos probe = anchor;
    // A copy that can't move right means that the caret is at the paragraph's end, so deleting
    // there joins the next paragraph.
    if (!p->moveCaret(keyRight, &probe)) {
      if (!nextParagraph(p)) {
        documentHeight = heightBefore;
        return true;
      }
      const bool keep = mergeNext(p);
      if (keep) {
        documentHeight = heightBefore;
        return true;
      }
      structural = true;
      p = caretParagraph();
      if (!p) return true;
      if (p->getType() == etTable) {
        restack(paragraphs.indexOf(p));
        updateScrollBars();
        if (host) host->invalidate(nullptr, true);
        updateCaret(true);
        return true;
      }
    }
  }
  if (ch == '\r' && !structural) {
    vTextPos pos = anchor;
    // splitParagraph does its own height accounting, so the subtraction is undone first and
    // repeated if the split is refused.
    documentHeight += oldHeight;
    if (splitParagraph(pos, p)) {
      anchor = pos;
      restack(paragraphs.indexOf(p));
      updateScrollBars();
      invalidateFrom(p);
      updateCaret(true);
      return true;
    }
    documentHeight -= oldHeight;
  }
  if (!structural) {
    recordUndo(undoChanged, p, &anchor);
    p->typeChar(char(ch), &anchor, getDC());
  }
  layOut(p, &anchor);
  if (anchor.getParagraph() != p && p->getType() != etTable) anchor.setParagraph(p);
  documentHeight += p->getHeight();
  // If this paragraph may have been the widest and its width changed, the stored maximum no longer
  // holds. 0 marks it as unknown, and the next line keeps that mark.
  if (oldWidth >= documentWidth && p->getWidth() != oldWidth) documentWidth = 0;
  documentWidth = documentWidth ? std::max(documentWidth, p->getWidth()) : 0;
  // With the total height unchanged nothing below has moved, so repainting this paragraph is
  // enough. After a join the following paragraphs are always restacked.
  if (documentHeight == heightBefore && !structural) {
    invalidateBand(oldTop - scrollY, oldTop + p->getHeight() - scrollY, true);
  } else {
    restack(paragraphs.indexOf(p));
    updateScrollBars();
    invalidateFrom(p);
  }
  if (documentWidth == 0) updateScrollBars();
  updateCaret(true);
  return true;
}

// --------------------------------------------------------------------- keys

bool vView::moveCaretHorizontally(uint32_t key) {
  // Leaves anchor alone and returns false at either end of the document. Otherwise the caret is
  // moved and shown.
  vParagraph* p = caretParagraph();
  if (!p) return false;
  vTextPos pos = anchor;
  bool moved = p->moveCaret(key == vkLeft ? keyLeft : keyRight, &pos);
  if (!moved) {
    vParagraph* other = key == vkLeft ? previousParagraph(p) : nextParagraph(p);
    if (!other) return false;
    pos.reset();
    pos.setParagraph(other);
    normalizePosition(pos);
    // Going left enters the neighbour at its end, going right at its start.
    other->moveCaret(key == vkLeft ? keyEnd : keyHome, &pos);
    pos.setParagraph(other);
    moved = true;
  }
  anchor = pos;
  normalizePosition(anchor);
  updateCaret(true);
  return moved;
}

// Turns the key into a point in the window and lets the hit test find the caret's new place.
// Tables need the second part, where the table moves the caret itself.
bool vView::moveCaretByKey(uint32_t key, bool ctrl) {
  vParagraph* p = caretParagraph();
  if (!p) return false;
  vDrawContext* dc = getDC();
  const vSize s = clientSize();
  vRect r;
  int32_t lh = p->caretPoint(r, s.width, anchor, dc);
  const bool inTable = p->getType() == etTable;
  vPoint at{r.left - scrollX, r.top + p->getTop() - scrollY};
  const int32_t page = std::max(s.height, lh);
  bool usePoint = true;
  switch (key) {
    case vkPrior:
      // hitParagraph adds scrollY again, so -scrollY is the document's top. With ctrl, Page Down
      // aims past the last paragraph, which then answers.
      at.y = ctrl ? -scrollY : at.y - page;
      break;
    case vkNext:
      at.y = ctrl ? documentHeight : at.y + page;
      break;
    case vkEnd:
      if (inTable) usePoint = false;
      at.x = INT_MAX;
      break;
    case vkHome:
      if (inTable) usePoint = false;
      at.x = -scrollX;
      break;
    case vkUp:
      // One unit above the caret's line, or one below it for the down key, is enough to fall into
      // the neighbouring line.
      at.y -= 1;
      break;
    case vkDown:
      at.y += lh + 1;
      break;
    default:
      return false;
  }
  const vTextPos old = anchor;
  if (usePoint) {
    vTextPos pos;
    positionFromPoint(pos, at);
    normalizePosition(pos);
    anchor = pos;
  }
  // The point led nowhere new within the cell, or wasn't used at all. The old caret is put back
  // and the table decides; if it refuses too, an upward or downward key leaves the table for the
  // neighbouring paragraph.
  if (inTable && (!usePoint || (anchor.getParagraph() == p && anchor.getCell() == old.getCell() &&
                                (anchor == old || anchor.getElement() == old.getElement())))) {
    anchor = old;
    uint32_t tk = key == vkPrior ? keyUp : key == vkNext ? keyDown : key;
    vTextPos moved = anchor;
    if (static_cast<vTable*>(p)->moveCaret(tk, &moved)) {
      anchor = moved;
    } else {
      vParagraph* other = (key == vkUp || key == vkPrior)    ? previousParagraph(p)
                          : (key == vkDown || key == vkNext) ? nextParagraph(p)
                                                             : nullptr;
      if (other) {
        anchor.reset();
        anchor.setParagraph(other);
        normalizePosition(anchor);
      }
    }
  }
  updateCaret(true);
  return true;
}

void vView::scrollByKey(uint32_t key, bool ctrl) {
  switch (key) {
    case vkPrior:
    case vkNext:
      if (ctrl) {
        // Deliberately out of range at both ends; the clamp on the next line brings it to 0 or to
        // the maximum.
        scrollY = key == vkPrior ? -1 : documentHeight;
        scrollY = std::clamp(scrollY, 0, maxScrollY());
        updateScrollBars();
        if (host) host->invalidate(nullptr, true);
      } else {
        onVScroll(key == vkPrior ? sbPageUp : sbPageDown);
      }
      break;
    case vkEnd:
      scrollX = maxScrollX();
      updateScrollBars();
      if (host) host->invalidate(nullptr, true);
      break;
    case vkHome:
      scrollX = 0;
      updateScrollBars();
      if (host) host->invalidate(nullptr, true);
      break;
    case vkLeft:
      onHScroll(sbLineUp);
      break;
    case vkRight:
      onHScroll(sbLineDown);
      break;
    case vkUp:
      onVScroll(sbLineUp);
      break;
    case vkDown:
      onVScroll(sbLineDown);
      break;
    default:
      break;
  }
}

// Tab and Enter walk and follow links only in a view that isn't editable. In an editable one false
// is returned, which leaves them free to be typed.
bool vView::handleNavigationKey(uint32_t key, bool shift, bool ctrl) {
  if (!caretParagraph()) normalizePosition(anchor);
  if (!caretParagraph()) return false;
  switch (key) {
    case vkTab:
      if (editable) return false;
      nextLink(shift);
      return true;
    case vkReturn:
      if (editable) return false;
      followLink(shift);
      return true;
    case vkSpace:
      // Ctrl+Shift+Space types a no-break space, 0xA0.
      if (editable && ctrl && shift) return typeChar(0xA0, 0);
      return false;
    case vkPrior:
    case vkNext:
    case vkEnd:
    case vkHome:
    case vkUp:
    case vkDown:
    case vkLeft:
    case vkRight: {
      // Without a caret the same keys scroll the view.
      if (!caretMode) {
        scrollByKey(key, ctrl);
        return true;
      }
      const vTextPos old = anchor;
      if (!shift) clearSelection();
      if (key == vkLeft || key == vkRight)
        moveCaretHorizontally(key);
      else
        moveCaretByKey(key, ctrl);
      // Only the stretch between the old and the new caret is passed, so old has to be saved
      // before the move.
      if (shift) setSelection(old, anchor);
      updateCaret(true);
      return true;
    }
    case vkDelete:
      if (editable) return typeChar(0, 0);
      return false;
    default:
      return false;
  }
}
