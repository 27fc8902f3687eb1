// vView: structure, layout, painting, scrolling, relayout, trees, anchors,
// numbering and saving. The interactive half is in vviewinput.cpp.
#include "view/vview.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "view/vhtmlreader.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vpicturetimer.h"
#include "view/vtable.h"
#include "view/vviewdocument.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"
#include "view/vwriter.h"

vView::vView(vViewHost* host) : host(host) {}

vView::~vView() {
  // The positions point into the paragraphs: forget them first.
  anchor.reset();
  hotLink.reset();
  dragCurrent.reset();
}

vSize vView::clientSize() {
  return host ? host->clientSize() : vSize{};
}

vDrawContext* vView::getDC() {
  return host ? host->measureContext() : nullptr;
}

vRect vView::clientRect() {
  const vSize s = clientSize();
  return {0, 0, s.width, s.height};
}

vParagraphStyle* vView::baseStyle() {
  return theViewSettings ? theViewSettings->styleOf(3) : nullptr;
}

// The setting lives in theViewSettings and not in the view, so views that share it differ here
// only by their own editable flag. A read-only view hides the fields whatever the setting says.
bool vView::hiddenFieldsShown() {
  return editable && theViewSettings && theViewSettings->showHidden;
}

// ---------------------------------------------------------------- structure

vParagraph* vView::paragraphAt(int32_t index) const {
  // Callers walk off either end on purpose: nextParagraph asks for the index after the last one
  // and relies on getting null to end its loop.
  if (index < 0 || index >= paragraphs.getCount()) return nullptr;
  return static_cast<vParagraph*>(paragraphs.at(index));
}

vParagraph* vView::nextParagraph(const vElement* p) const {
  const int32_t i = paragraphs.indexOf(p);
  // The test for a negative index matters, because -1 + 1 would otherwise return the first
  // paragraph as the successor of an element that is not in the list.
  return i < 0 ? nullptr : paragraphAt(i + 1);
}

vParagraph* vView::previousParagraph(const vElement* p) const {
  const int32_t i = paragraphs.indexOf(p);
  // One test covers both cases without a predecessor: the first paragraph (0) and an element that
  // is not in the list (negative).
  return i <= 0 ? nullptr : paragraphAt(i - 1);
}

// Only the paragraph itself changes here. documentHeight, documentWidth and the tops of the
// paragraphs below are left to the caller, which corrects them from the new height and then calls
// restack. Without a drawing context nothing is laid out and the change is 0.
int32_t vView::layOut(vParagraph* p, vTextPos* pos) {
  vDrawContext* dc = getDC();
  const int32_t old = p->getHeight();
  if (!dc) return 0;
  p->measure(dc, pos);
  p->setLayoutWidth(clientSize().width);
  p->layout(dc, pos);
  return p->getHeight() - old;
}

// The view owns p from here on. After a null result for a refused table the caller's pointer is
// dangling and must not be used again.
vParagraph* vView::addParagraph(vParagraph* p, bool layOutNow) {
  if (!p) return nullptr;
  vTable* table = p->getType() == etTable ? static_cast<vTable*>(p) : nullptr;
  if (table) {
    // A table without cells is refused (normalising would give it an empty
    // cell of its own).
    if (table->getChildCount() == 0) {
      delete p;
      return nullptr;
    }
    table->normalize();
  }
  // Pictures: a module picture asks the view for a loader, others read their
  // file now (only when the user inserted them).
  for (vElement* e = p->nextPicture(nullptr); e; e = p->nextPicture(e))
    static_cast<vPictureElement*>(e)->loadOrRequest(this);
  // Without a context the paragraph is still appended, only unmeasured. With layOutNow false it is
  // measured but gets no top and does not count in the document size until a relayout pass.
  if (vDrawContext* dc = getDC()) {
    p->measure(dc, nullptr);
    if (layOutNow) {
      p->setLayoutWidth(clientSize().width);
      p->layout(dc, nullptr);
      // The old document height is the new paragraph's top: at a height of 200, a paragraph 40
      // high gets top 200 and the document grows to 240. The top must therefore be set before the
      // height is added.
      p->setTop(documentHeight);
      documentHeight += p->getHeight();
      documentWidth = std::max(documentWidth, p->getWidth());
    }
  }
  if (table) table->reconcileBorders();
  paragraphs.add(p);
  return p;
}

int32_t vView::readDocument(vStream* source, bool htmlMode, bool* ended) {
  if (ended) *ended = false;
  // Without the styles nothing is read and ended stays false, so a caller that tests only ended
  // sees the same result as for a damaged document.
  if (!theViewSettings || !theViewSettings->styleOf(3)) return 0;
  // The reader takes the styles of kinds 0, 1, 2, 3, 4, 6, 5 in this order.
  vParagraphStyle* styles[7];
  const uint32_t kinds[7] = {0, 1, 2, 3, 4, 6, 5};
  for (int i = 0; i < 7; ++i) styles[i] = theViewSettings->styleOf(kinds[i]);
  vHtmlReader reader(source, styles, hiddenFieldsShown());
  reader.setHtmlMode(htmlMode);
  int32_t added = 0;
  for (;;) {
    int32_t status = 0;
    vParagraph* p = reader.next(status);
    if (!p) {
      // The reader returns null both at the proper end and when it has to stop early; only status
      // 1 tells the first case from the second.
      if (ended) *ended = status == 1;
      break;
    }
    // A table without cells is deleted by addParagraph and does not count, so the result is the
    // number of paragraphs really in the list.
    if (addParagraph(p, false)) ++added;
  }
  if (reader.hasFields()) refreshFields();
  // The embedded items follow the text, one for each embedded object in
  // document order; the first that cannot be read ends them.
  for (vElement* e = nextOleElement(nullptr); e; e = nextOleElement(e)) {
    auto* ole = static_cast<vOleElement*>(e);
    // Elements that got their item in an earlier call are passed over, so a second document read
    // into the same view takes its items from its own stream only.
    if (ole->getItem()) continue;
    if (!ole->loadItem(source, document)) break;
  }
  return added;
}

void vView::setDocument(CViewDocument* d) {
  document = d;
  if (!document) return;
  for (vElement* e = nextOleElement(nullptr); e; e = nextOleElement(e)) {
    vOleItem* item = static_cast<vOleElement*>(e)->getItem();
    // Until now such an item had no document to own it; the unique_ptr hands it over. The test on
    // item->document keeps an item that already belongs to a document from getting a second owner,
    // which would delete it twice.
    if (item && !item->document) document->adopt(std::unique_ptr<vOleItem>(item));
  }
}

vParagraph* vView::paragraphAtY(int32_t y) const {
  const int32_t n = paragraphs.getCount();
  if (n == 0) return nullptr;
  // Tops grow with the index: the last paragraph whose top is at or above y.
  int32_t lo = 0, hi = n - 1, found = -1;
  // With tops 0, 40, 40, 100 and y = 40 the search tries index 1 (fits), then 2 (fits), then 3
  // (too low) and ends with found = 2. The step back further down then gives index 1, the first
  // with that top. The search needs tops in ascending order, which restack provides.
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    if (paragraphAt(mid)->getTop() <= y) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (found < 0) return nullptr;
  // Empty (zero-height) paragraphs share their top with the next one: the
  // first paragraph with exactly this top is the one at y.
  vParagraph* p = paragraphAt(found);
  if (p->getTop() == y) {
    while (found > 0 && paragraphAt(found - 1)->getTop() == y) --found;
    return paragraphAt(found);
  }
  // Only the last paragraph can end above y; under each of the others the next one begins at once,
  // so y below its bottom would have found that next one.
  if (found == n - 1 && y >= p->getTop() + p->getHeight()) return nullptr;
  return p;
}

// Only paragraphs from the top of the window down are tried, so the cost depends on what is
// visible and not on the document's length. The y returned is negative when the window's top cuts
// through the target.
bool vView::paragraphRect(const vElement* target, vRect& out) {
  if (!target) return false;
  const vSize s = clientSize();
  for (vParagraph* p = paragraphAtY(scrollY); p; p = nextParagraph(p)) {
    const int32_t y = p->getTop() - scrollY;
    if (y >= s.height) break;
    if (p == target) {
      out = {0, y, s.width, s.height};
      return true;
    }
  }
  return false;
}

// The paragraph before from must already have its right top and height, as everything below builds
// on its bottom. With heights 30, 50, 20 and from = 2 the third paragraph gets top 80. from may
// equal the paragraph count, and then nothing moves; documentHeight is not touched.
void vView::restack(int32_t from) {
  int32_t y = from > 0 ? paragraphAt(from - 1)->getTop() + paragraphAt(from - 1)->getHeight() : 0;
  for (int32_t i = std::max(from, 0); i < paragraphs.getCount(); ++i) {
    vParagraph* p = paragraphAt(i);
    p->setTop(y);
    y += p->getHeight();
  }
}

// ----------------------------------------------------------------- painting

void vView::paint(vDrawContext* dc) {
  vParagraphStyle* style = baseStyle();
  vLogFont previous;
  // The font in use is remembered and put back at the end, under the same condition, so the host
  // gets its context back with the font it had.
  if (style && style->font()) previous = dc->selectFont(style->font()->getLogFont());
  vPictureWindowList::instance().markNotDrawn(host ? host->notifyWindow() : nullptr);
  const vSize s = clientSize();
  vParagraph* p = paragraphAtY(scrollY);
  if (!p) {
    // No paragraph covers the window's top, as in an empty document, so the whole client area gets
    // the window colour.
    dc->fillRect({0, 0, s.width, s.height}, vViewEnv().window);
  } else {
    const bool marks = hiddenFieldsShown();
    int32_t y = p->getTop() - scrollY;
    while (p && y < s.height) {
      // Both sides move by scrollX, which keeps the width: scrolled by 50 in a client 400 wide,
      // the paragraph gets -50 to 350. The bottom is the client's, not the paragraph's.
      vRect r{-scrollX, y, s.width - scrollX, s.height};
      p->draw(dc, &r, marks);
      // The height is taken after drawing and the next top is set from it, so the paragraphs shown
      // stay without gaps or overlaps even if drawing changed a height.
      y += p->getHeight();
      p = nextParagraph(p);
      if (p) p->setTop(scrollY + y);
    }
  }
  if (style && style->font()) dc->selectFont(previous);
}

// ---------------------------------------------------------------- scrolling

int32_t vView::maxScrollY() {
  // The extra lineStep leaves a strip of background under the text: 1000 pixels of document in a
  // client of 400 scroll to 630, not 600. Even a document of 380 can scroll by 10 there.
  return std::max(0, documentHeight + lineStep - clientSize().height);
}

int32_t vView::maxScrollX() {
  return std::max(0, documentWidth - clientSize().width + lineStep);
}

void vView::updateScrollBars() {
  const vSize s = clientSize();
  if (!host) return;
  int32_t vmax = 0;
  if (s.height < documentHeight + lineStep)
    vmax = documentHeight + lineStep;
  else
    scrollY = 0;
  // The document may have shrunk since the last call, so the offset is pulled back into range
  // before the host hears of it.
  scrollY = std::min(scrollY, maxScrollY());
  host->setScrollBar(true, vmax, s.height, scrollY);
  // A width of 0 stands for "not known": code that cannot tell which paragraph is now the widest
  // sets it to 0, and it is taken from all paragraphs again here.
  if (documentWidth == 0)
    for (int32_t i = 0; i < paragraphs.getCount(); ++i)
      documentWidth = std::max(documentWidth, paragraphAt(i)->getWidth());
  // Here the extra lineStep counts only once the document is really wider than the window; a
  // document that fits gets range 0 and scrollX returns to 0.
  const int32_t hmax = s.width < documentWidth ? documentWidth + lineStep : 0;
  scrollX = hmax == 0 ? 0 : std::min(scrollX, maxScrollX());
  host->setScrollBar(false, hmax, s.width, scrollX);
}

int32_t vView::onVScroll(int32_t code, int32_t track) {
  const vSize s = clientSize();
  const int32_t old = scrollY;
  int32_t target = old;
  switch (code) {
    case sbLineUp:
      target -= lineStep;
      break;
    case sbLineDown:
      target += lineStep;
      break;
    case sbPageUp:
      target -= s.height;
      break;
    case sbPageDown:
      target += s.height;
      break;
    case sbThumbTrack:
      target = track;
      break;
    default:
      return 0;
  }
  // The target may lie outside the document, as scrollBy does the clamping. The result is the
  // distance really moved, 0 at either end.
  return scrollBy(target - old);
}

int32_t vView::scrollBy(int32_t dy) {
  const int32_t old = scrollY;
  vParagraph* first = paragraphAtY(scrollY);
  // The result follows the clamped target: at 600 with a maximum of 630, a request for 400 moves
  // by 30 and returns 30.
  int32_t target = std::clamp(old + dy, 0, maxScrollY());
  if (target == old) return 0;
  int32_t shift = 0;
  // Scrolling up brings in paragraphs above the first visible one. If layoutHook moved that
  // paragraph's top, the pixels on screen would have to move by the same amount. In vView the hook
  // is empty, so shift stays 0.
  if (target < old && first) {
    const int32_t before = first->getTop();
    layoutHook();
    shift = first->getTop() - before;
  }
  scrollY = target;
  if (host) {
    // The content moves against the scroll position: going from 100 to 130 shifts the pixels by
    // -30. scrollY must already hold the new value, since updateNow paints from it.
    host->scrollWindow(0, old - target + shift);
    host->updateNow();
    updateScrollBars();
  }
  return target - old;
}

int32_t vView::onHScroll(int32_t code, int32_t track) {
  const vSize s = clientSize();
  int32_t target = scrollX;
  switch (code) {
    case sbLineUp:
      target -= lineStep;
      break;
    case sbLineDown:
      target += lineStep;
      break;
    case sbPageUp:
      target -= s.width;
      break;
    case sbPageDown:
      target += s.width;
      break;
    case sbThumbTrack:
      target = track;
      break;
    default:
      return 0;
  }
  const int32_t old = scrollX;
  target = std::clamp(target, 0, maxScrollX());
  if (target == old) return 0;
  scrollX = target;
  if (host) {
    host->scrollWindow(old - target, 0);
    host->updateNow();
    updateScrollBars();
  }
  return target - old;
}

int32_t vView::scrollXBy(int32_t dx) {
  const int32_t old = scrollX;
  int32_t target = std::max(0, old + dx);
  const int32_t w = clientSize().width;
  // A document 500 wide in a client of 400 stops at 500 + 30 - 400 = 130.
  if (documentWidth > w) target = std::min(target, documentWidth + lineStep - w);
  if (documentWidth <= w) target = 0;
  if (target == old) return 0;
  scrollX = target;
  if (host) {
    host->scrollWindow(old - target, 0);
    updateScrollBars();
  }
  return target - old;
}

// ----------------------------------------------------------------- anchors

void vView::goToAnchor(const char* name) {
  // Set before the search, so an empty or unknown name leaves the view at the document's top with
  // the caret position unchanged. Nothing is repainted here and the scroll bars are not updated;
  // that is the caller's part.
  scrollY = 0;
  if (!name || !*name) return;
  for (int32_t i = 0; i < paragraphs.getCount(); ++i) {
    vParagraph* p = paragraphAt(i);
    for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a)) {
      if (std::strcmp(a->getName().c_str(), name) != 0) continue;
      // A table's anchors lie in its cells; the top of the element is asked
      // of the table.
      int32_t y =
          p->getType() == etTable ? static_cast<vTable*>(p)->elementTopOf(a) : p->elementTop(a);
      scrollY = std::clamp(y, 0, maxScrollY());
      anchor.reset();
      anchor.setParagraph(p);
      if (p->getType() == etTable) {
        // cellOf works on a position, not on an element, so a temporary one is made on the anchor
        // to find the cell that holds it.
        vTextPos probe;
        probe.set(a, 0);
        anchor.setCell(static_cast<vTable*>(p)->cellOf(&probe));
      }
      anchor.set(a, 0);
      return;
    }
  }
}

// Together with positionFromAnchor this turns a place in the text into an anchor and a character
// count, and back. A position on an anchor itself gives that anchor and offset 0.
vAnchor* vView::anchorOfPosition(const vTextPos& pos, int32_t& offset) {
  offset = 0;
  vElement* e = pos.getElement();
  if (e && e->getType() == etAnchor) return static_cast<vAnchor*>(e);
  auto* p = static_cast<vParagraph*>(pos.getParagraph());
  int32_t index = paragraphs.indexOf(p);
  if (index < 0) return nullptr;
  // The offset counts characters from the start of the paragraph of the
  // anchor returned.
  offset = p->charOffsetOf(e) + int32_t(pos.getOffset() == 0x7FFFFFFF ? 0 : pos.getOffset());
  vAnchor* found = p->previousAnchor(e);
  // Each step back to an earlier paragraph adds that paragraph's whole text length. A position at
  // character 5 with no anchor before it in its paragraph, after one of 20 characters that holds
  // "l3", gives "l3" and 25. If no anchor is found at all, the result is null and the offset
  // counts from the document's start.
  while (index > 0) {
    if (!found) {
      p = paragraphAt(--index);
      offset += p->textLength();
      found = p->previousAnchor(nullptr);
    } else if (found->getName().c_str()[0] == 'h') {
      found = p->previousAnchor(found);
    } else {
      break;
    }
  }
  return found;
}

void vView::positionFromAnchor(vTextPos& pos, const char* name, int32_t offset) {
  const int32_t n = paragraphs.getCount();
  // Taken before the reset, because pos also says where the search begins. A position outside the
  // document starts it at the first paragraph.
  const int32_t from = std::max(0, paragraphs.indexOf(pos.getParagraph()));
  pos.reset();
  if (n == 0) return;
  int32_t start = 0;
  if ((name && *name) || offset) {
    start = -1;
    for (int32_t i = from; i < n && start < 0; ++i) {
      // An offset without a name counts from the paragraph pos was in; with neither name nor
      // offset the result is the document's start.
      if (!name || !*name) {
        start = i;
        break;
      }
      vParagraph* p = paragraphAt(i);
      for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a))
        if (std::strcmp(a->getName().c_str(), name) == 0) {
          start = i;
          break;
        }
    }
  }
  if (start < 0) {
    pos.setParagraph(paragraphAt(0));
    normalizePosition(pos);
    return;
  }
  int32_t i = start;
  // The offset is used up paragraph by paragraph: 25 over texts of 20 and 30 characters ends in
  // the second at character 5. An offset equal to a text's length goes to the start of the next
  // paragraph. The last paragraph takes whatever remains.
  while (i + 1 < n && offset >= paragraphAt(i)->textLength()) {
    offset -= paragraphAt(i)->textLength();
    ++i;
  }
  vParagraph* p = paragraphAt(i);
  pos.setParagraph(p);
  p->positionAtChar(&pos, offset);
  normalizePosition(pos);
}

// ------------------------------------------------------------ hidden fields

void vView::toggleHiddenFields() {
  if (theViewSettings) theViewSettings->showHidden = theViewSettings->showHidden ? 0 : 1;
  // Asked again after the switch and not copied from the setting, because a read-only view keeps
  // the fields hidden either way.
  const bool show = hiddenFieldsShown();
  for (int32_t i = 0; i < paragraphs.getCount(); ++i) {
    vParagraph* p = paragraphAt(i);
    bool any = false;
    for (vElement* e = p->nextOfType(nullptr, etFieldAnchor); e;
         e = p->nextOfType(e, etFieldAnchor)) {
      static_cast<vFieldAnchor*>(e)->setVisible(show);
      any = true;
    }
    if (!any) continue;
    // The old height is taken off before the layout and the new one added after it, which keeps
    // the total right without adding up all paragraphs. The tops are put right once, after the
    // loop.
    documentHeight -= p->getHeight();
    layOut(p);
    documentHeight += p->getHeight();
    if (p->getWidth() > documentWidth) documentWidth = 0;
  }
  restack(0);
  updateCaret(true);
  if (host) host->invalidate(nullptr, true);
}

// ----------------------------------------------------------------- relayout

void vView::relayoutAll(bool measure) {
  // Without a caret the anchor is set to the text at the window's top left corner, so that the
  // same text can be scrolled back to the top afterwards. It has to happen while the old layout is
  // still valid.
  if (!caretMode) positionFromPoint(anchor, {0, 0});
  documentHeight = documentWidth = 0;
  for (int32_t i = 0; i < paragraphs.getCount(); ++i) {
    vParagraph* p = paragraphAt(i);
    p->setStyle(p->getStyle());
    if (!measure) continue;
    // Only the paragraph that holds the anchor gets it, so that the new line breaks keep it on its
    // character.
    layOut(p, anchor.getParagraph() == p ? &anchor : nullptr);
    p->setTop(documentHeight);
    documentHeight += p->getHeight();
    documentWidth = std::max(documentWidth, p->getWidth());
  }
  if (!measure) return;
  normalizePosition(anchor);
  layoutHook();
  if (!caretMode && anchor.getParagraph()) {
    vPoint at;
    auto* p = static_cast<vParagraph*>(anchor.getParagraph());
    if (anchor.getElement()) {
      vRect caret;
      p->caretPoint(caret, clientSize().width, anchor, getDC());
      at.y = p->getTop() + caret.top;
    } else {
      at.y = p->getTop();
    }
    scrollY = std::clamp(at.y, 0, maxScrollY());
  }
  updateScrollBars();
  if (host) host->invalidate(nullptr, true);
  updateCaret(false);
}

void vView::relayoutCaretParagraph() {
  auto* p = caretParagraph();
  if (!p) return;
  const int32_t oldWidth = p->getWidth();
  const int32_t oldHeight = p->getHeight();
  documentHeight -= oldHeight;
  layOut(p, &anchor);
  documentHeight += p->getHeight();
  // With the height unchanged the paragraphs below still have the right tops, which saves a walk
  // through the rest of the document on most keystrokes.
  if (p->getHeight() != oldHeight) restack(paragraphs.indexOf(p) + 1);
  if (oldWidth >= documentWidth && p->getWidth() < oldWidth) documentWidth = 0;
  documentWidth = std::max(documentWidth, p->getWidth());
  updateScrollBars();
  if (host) host->invalidate(nullptr, true);
  updateCaret(true);
}

void vView::afterResize() {
  vParagraph* top = paragraphAtY(scrollY);
  // The distance of the window's top from the paragraph's top, kept over the relayout: with top
  // 300 and scrollY 320 it is 20, and if the paragraph then starts at 450 the view goes to 470.
  const int32_t before = top ? scrollY - top->getTop() : 0;
  scrollX = 0;
  relayout();
  updateScrollBars();
  // relayout is a hook that a derived view overrides, so the paragraph is looked up again before
  // it is used; if it has left the list, scrollY stays as relayout left it.
  if (top && paragraphs.indexOf(top) >= 0) {
    const int32_t after = scrollY - top->getTop();
    if (after != before) {
      scrollY = std::clamp(top->getTop() + before, 0, maxScrollY());
      updateScrollBars();
      if (host) host->invalidate(nullptr, true);
    }
  }
}

// -------------------------------------------------------------------- trees

void vView::toggleExpanded(const vTextPos& pos) {
  auto* p = static_cast<vParagraph*>(pos.getParagraph());
  if (!p || paragraphs.indexOf(p) < 0) return;
  // The whole list is passed along because folding an item concerns other paragraphs than the item
  // itself; the relayout that follows is what closes or opens the gap.
  p->setExpanded(!p->isExpanded(), paragraphs);
  relayout();
  updateScrollBars();
  if (host) host->invalidate(nullptr, true);
}

void vView::setAllParagraphsFlag(bool expanded) {
  for (int32_t i = 0; i < paragraphs.getCount(); ++i)
    if (paragraphAt(i)->treeItem()) paragraphAt(i)->setExpanded(expanded, paragraphs);
  relayout();
  updateScrollBars();
  if (host) host->invalidate(nullptr, true);
}

vElement* vView::firstVisibleElement() {
  vParagraph* p = paragraphAtY(scrollY);
  if (!p) return nullptr;
  vTextPos pos;
  pos.setParagraph(p);
  // The hit test takes coordinates local to the paragraph, hence the distance from its top to the
  // window's top.
  if (!p->hitTest(0, scrollY - p->getTop(), clientSize().width, &pos, getDC(), false))
    return nullptr;
  return pos.getElement();
}

// --------------------------------------------------- numbering and contents

void vView::numberHeadings() {
  // Numbers go on from the last call, so they are not given out twice in a view. With
  // lastHeadingNumber 4, number starts at 5; if the paragraphs use 5 and 6 it ends at 7, and 6 is
  // stored.
  int32_t count = 0, number = lastHeadingNumber + 1;
  vParagraph* first = paragraphAt(0);
  if (first && first->getType() != etTable) {
    vAnchor* a = first->nextAnchor(nullptr);
    const bool hasL0 =
        first->getChildCount() > 0 && a && std::strcmp(a->getName().c_str(), "l0") == 0;
    if (!hasL0) {
      // The "l0" goes before all other children, so it marks the very start of the text. If the
      // paragraph had another one further on, the loop below removes that one and this one stays.
      first->insertChild(new vAnchor("l0"), 0);
      a = static_cast<vAnchor*>(first->getChild(0));
    }
    // Only the first "l0" stays.
    for (vAnchor* b = first->nextAnchor(a); b;) {
      // The successor is fetched before b is removed, as b can no longer be asked for it
      // afterwards.
      vAnchor* next = first->nextAnchor(b);
      if (std::strcmp(b->getName().c_str(), "l0") == 0) first->removeChild(b);
      b = next;
    }
  }
  for (int32_t i = 0; i < paragraphs.getCount(); ++i)
    paragraphAt(i)->prepareAnchors(&count, &number);
  lastHeadingNumber = number - 1;
}

// Removes control characters, spaces and no-break spaces (0xA0) at both ends. The casts to uint8_t
// are needed: where char is signed, letters from 0x80 up would be negative and count as blanks.
static void trimBlanks(vString& text) {
  const char* s = text.c_str();
  int32_t b = 0, e = text.getLength();
  while (b < e && (uint8_t(s[b]) <= ' ' || uint8_t(s[b]) == 0xA0)) ++b;
  while (e > b && (uint8_t(s[e - 1]) <= ' ' || uint8_t(s[e - 1]) == 0xA0)) --e;
  // The part is copied to a separate string first, because s points into the text that is being
  // replaced.
  text = vString(std::string(s + b, size_t(e - b)).c_str());
}

bool vView::writeContents(vHtmlWriter* writer) {
  bool wrote = false;
  vParagraphStyle* style = theViewSettings ? theViewSettings->styleOf(3) : baseStyle();
  const int32_t n = paragraphs.getCount();
  for (int32_t i = 0; i < n; ++i) {
    vParagraph* p = paragraphAt(i);
    const int32_t level = p->getContentsLevel();
    if (!level) continue;
    vAnchor* h = nullptr;
    for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a))
      if (a->getName().c_str()[0] == 'h') {
        h = a;
        break;
      }
    if (!h) continue; // a heading without its anchor is left out
    // The number follows the 'h': "h12" gives 12 and the entry links to "#h12".
    const int32_t number = std::atoi(h->getName().c_str() + 1);
    vString joined;
    // Neighbouring paragraphs of the same level form one entry, so a heading split into "Part" and
    // "One" reads "Part One" and links to the first one's anchor. Blank ones add nothing, not even
    // a space.
    for (int32_t k = i; k < n && paragraphAt(k)->getContentsLevel() == level; ++k) {
      vString t;
      paragraphAt(k)->getText(t, false);
      trimBlanks(t);
      if (t.isEmpty()) continue;
      if (!joined.isEmpty()) joined.append(" ");
      joined.append(t);
      // Moves the outer loop past the paragraphs already joined; without it each would get an
      // entry of its own as well.
      if (k > i) i = k;
    }
    if (joined.isEmpty()) continue;
    std::string cut(joined.c_str(), std::min<size_t>(size_t(joined.getLength()), 1024));
    vParagraph entry(style, alignJustify, 0);
    entry.setIndent(level * 10);
    auto* target = new vString(vWriterFormat("#h%d", number).c_str());
    entry.addText(cut.c_str(), target, 0, nullptr);
    if (!writer->writeParagraph(&entry)) return false;
    wrote = true;
  }
  if (wrote) writer->reset();
  return !writer->isError();
}

bool vView::saveHtml(vStream* stream, bool withContents) {
  vHtmlWriter writer(stream);
  if (withContents) {
    // Must come before writeContents, whose entries are made from the headings' anchors. It
    // changes the document itself, not just the output.
    numberHeadings();
    if (!writeContents(&writer)) return false;
  }
  // Anchors alone do not count as content, since numberHeadings may just have put an "l0" into an
  // otherwise empty paragraph. Such a document succeeds without its paragraphs being written.
  bool empty = true;
  for (int32_t i = 0; i < paragraphs.getCount() && empty; ++i) {
    vParagraph* p = paragraphAt(i);
    if (p->getType() == etTable) empty = false;
    for (int32_t k = 0; k < p->getChildCount() && empty; ++k)
      if (p->getChild(k)->getType() != etAnchor) empty = false;
  }
  if (empty) return true;
  for (int32_t i = 0; i < paragraphs.getCount(); ++i) {
    vParagraph* p = paragraphAt(i);
    bool ok;
    if (!p->isVisible() && p->getType() != etTable) {
      // A folded-away paragraph keeps only its first anchor.
      vParagraph copy(p->getStyle(), p->getAlignment(), p->getFirstIndent());
      if (vAnchor* a = p->nextAnchor(nullptr)) copy.addChild(a->clone(false));
      ok = writer.writeParagraph(&copy);
    } else if (withContents || editable) {
      ok = writer.writeParagraph(p);
    } else {
      // A read-only view saved without contents writes a clone with the highlights cleared, so the
      // paragraph on screen keeps its own.
      std::unique_ptr<vElement> copy(p->clone(false));
      static_cast<vParagraph*>(copy.get())->clearHighlights(true);
      ok = writer.writeParagraph(static_cast<vParagraph*>(copy.get()));
    }
    if (!ok) return false;
  }
  const bool ok = withContents ? writer.endDocument() : writer.endParagraph();
  if (!ok) return false;
  stream->seek(0, 2);
  // The items follow the text in the order of nextOleElement, the same order in which readDocument
  // expects them.
  for (vElement* e = nextOleElement(nullptr); e; e = nextOleElement(e)) {
    vOleItem* item = static_cast<vOleElement*>(e)->getItem();
    if (item && !item->writeTo(stream)) return false;
  }
  return !writer.isError();
}

// -------------------------------------------------------------- collections

void vView::collectPictures(std::vector<vPictureElement*>& list, int32_t documentNumber) {
  for (int32_t i = 0; i < paragraphs.getCount(); ++i) {
    vParagraph* p = paragraphAt(i);
    for (vElement* e = p->nextPicture(nullptr); e; e = p->nextPicture(e)) {
      auto* pic = static_cast<vPictureElement*>(e);
      if (pic->pictureNumber() != documentNumber) list.push_back(pic);
    }
  }
}

void vView::collectAttachments(std::vector<vAttachElement*>& list) {
  for (int32_t i = 0; i < paragraphs.getCount(); ++i) {
    vParagraph* p = paragraphAt(i);
    for (vElement* e = p->nextOfType(nullptr, etAttach); e; e = p->nextOfType(e, etAttach)) {
      auto* a = static_cast<vAttachElement*>(e);
      // The state is refreshed first, so the caller gets each attachment with its current state.
      a->refreshState(true);
      list.push_back(a);
    }
  }
}

// The place is found again from the document's start on each call, so no iterator has to survive
// between calls. An after that is no longer in the document gives null and ends the caller's loop.
vElement* vView::nextOleElement(vElement* after) {
  bool passed = after == nullptr;
  for (int32_t i = 0; i < paragraphs.getCount(); ++i) {
    vParagraph* p = paragraphAt(i);
    for (vElement* e = p->nextOle(nullptr); e; e = p->nextOle(e)) {
      if (passed) return e;
      if (e == after) passed = true;
    }
  }
  return nullptr;
}

void vView::selectionLabels(std::vector<int32_t>& list) {
  auto labels = [&list](vParagraph* p) {
    for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a))
      if (a->getName().c_str()[0] == 'l') list.push_back(std::atoi(a->getName().c_str() + 1));
  };
  auto hasLabel = [](vParagraph* p) {
    for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a))
      if (a->getName().c_str()[0] == 'l') return true;
    return false;
  };
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < paragraphs.getCount(); ++i)
    if (paragraphAt(i)->isSelected()) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) return;
  // The nearest labelled paragraph above is included, so a selection that starts below its label
  // still reports it: with "l4" on paragraph 1 and only paragraph 3 selected, the list begins with
  // 4.
  for (int32_t i = first - 1; i >= 0; --i)
    if (hasLabel(paragraphAt(i))) {
      labels(paragraphAt(i));
      break;
    }
  for (int32_t i = first; i <= last; ++i)
    if (paragraphAt(i)->isSelected()) labels(paragraphAt(i));
  for (int32_t i = last + 1; i < paragraphs.getCount(); ++i)
    if (paragraphAt(i)->nextAnchor(nullptr)) {
      labels(paragraphAt(i));
      break;
    }
}

// This goes by where the caret position lies, not by which paragraphs are marked as selected.
vTable* vView::selectedTable() const {
  vElement* p = anchor.getParagraph();
  return p && p->getType() == etTable ? static_cast<vTable*>(p) : nullptr;
}

// Unlike the anchor's raw paragraph, the result is sure to be in the document's list, so callers
// may use its index and restack from it.
vParagraph* vView::caretParagraph() const {
  vElement* p = anchor.getParagraph();
  return p && paragraphs.indexOf(p) >= 0 ? static_cast<vParagraph*>(p) : nullptr;
}
