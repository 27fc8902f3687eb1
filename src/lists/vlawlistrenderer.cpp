/*
 * Keeps the loaded rows of a document list window in a sparse map keyed by row number, asks the
 * host for missing ones in portions, and does their layout, painting, scrolling, selection,
 * sorting and printing. setDescriptor starts a list: a ready document set is counted and perhaps
 * sorted, while a search that has not run is sent first and its result becomes the set. Answers
 * come back through onAnswer, item by item and then a null item, on which endOfRequest resumes
 * whatever was waiting: a scroll, a range selection or a repaint. Paging is driven by painting and
 * moving about, since meeting a missing row requests it. A row request is refused while the host
 * is waiting, so the repaint at a request's end is what keeps the list filling.
 */
#include "lists/vlawlistrenderer.h"

#include <algorithm>

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "foundation/vhandle.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "docwindows/vloaders.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vlistexport.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "searchforms/vsearchcriterion.h"
#include "storage/vscard.h"
#include "storage/vsscheme.h"
#include "view/velement.h"
#include "view/vicons.h"
#include "view/vobject.h"
#include "view/vviewsettings.h"

namespace {

// The direction sent first in an lrRows request: forward when the rows wanted lie from the start
// row down, backward when they end at it.
constexpr int32_t kForward = 2;
constexpr int32_t kBackward = 1;
// The height draw gives a row of a remote list that has not arrived; its real height is unknown
// until layout has run.
constexpr int32_t kGapHeight = 20;
constexpr int32_t kPrintGap = 3;
// The properties of a document a row keeps.
constexpr uint32_t kRowProperties[] = {1, 2, 5, vsRightEdit, vsRightCopy};

std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

// The fallback serves when no view settings exist, so painting does not depend on them being set
// up.
vColour colourOf(vViewSettings::Colour which, vColour fallback) {
  return theViewSettings ? theViewSettings->colours[which] : fallback;
}

vColour buttonFace() {
  return vViewEnv().buttonFace;
}

// Sent sort sinks whose list went before their request ended: the service's
// worker may still hold them, so they stay (stopped) until the program ends.
std::vector<std::shared_ptr<vListSortProgress>>& retiredSinks() {
  static std::vector<std::shared_ptr<vListSortProgress>> sinks;
  return sinks;
}

// Accepts binary parameters alone; on any other type the object is left as it was. The stream
// opened here is released here whether or not the read succeeds, and the const_cast is there
// because openStream is called on a const item.
bool readItem(const vPrm& item, vStatus& object) {
  if (item.getType() != vPrm::typeBinary) return false;
  vMemStream* stream = const_cast<vPrm&>(item).openStream();
  const bool ok = object.get(stream);
  stream->release();
  return ok;
}

void raisedFrame(vDrawContext* dc, const vRect& r) {
  const vViewEnvironment& env = vViewEnv();
  dc->drawLine(r.left, r.top, r.right - 1, r.top, env.buttonHighlight);
  dc->drawLine(r.left, r.top, r.left, r.bottom - 1, env.buttonHighlight);
  dc->drawLine(r.left, r.bottom - 1, r.right - 1, r.bottom - 1, env.buttonShadow);
  dc->drawLine(r.right - 1, r.top, r.right - 1, r.bottom - 1, env.buttonShadow);
}

// Negative amounts grow the rectangle again, which CLawListRow::paint uses to step back from its
// inner frame.
void shrink(vRect& r, int32_t dx, int32_t dy) {
  r.left += dx;
  r.right -= dx;
  r.top += dy;
  r.bottom -= dy;
}

} // namespace

vLogFont vListHost::listFont() {
  vLogFont font;
  defaultLogFont(font);
  return font;
}

// ------------------------------------------------------------------ row

void CLawListRow::layout(vDrawContext* dc, const vLogFont& font, int32_t width) {
  // Breaks the name into (start, length) pieces that point into name, so a changed name needs a
  // new layout before the next paint. With room for six equal characters "ab cd ef" gives (0,6)
  // "ab cd " and (6,2) "ef": the blank stays at the end of the line it closes.
  const vLogFont old = dc->selectFont(font);
  lineHeight = std::max(1, dc->fontMetrics().height);
  layoutWidth = width;
  lines.clear();
  // The attachment icon takes the right of the row.
  const int32_t icon = attachments.isEmpty() ? 0 : iconSide + paddingX / 2;
  // Leaves half a padding between the text and the icon, and at least one pixel of room however
  // narrow the window is.
  const int32_t room = std::max(1, width - 2 * paddingX - icon);
  const char* text = name.c_str();
  const int32_t n = name.getLength();
  int32_t start = 0;
  while (start < n) {
    // The longest run from start that fits, broken after a blank when one
    // is there.
    int32_t end = start + 1;
    // A line takes at least one character even when that is wider than the room, because end
    // begins at start + 1; without that the outer loop would not advance.
    int32_t lastBreak = -1;
    while (end < n && dc->textExtent(text + start, end + 1 - start) <= room) {
      if (text[end] == ' ') lastBreak = end;
      ++end;
    }
    // The break applies just when text is left over. A word longer than the line has no blank to
    // break after and is cut where it stops fitting.
    if (end < n && lastBreak > start) end = lastBreak + 1;
    lines.emplace_back(start, end - start);
    start = end;
  }
  // An empty name still gets one line, so the row keeps a normal height and can be seen and
  // clicked.
  if (lines.empty()) lines.emplace_back(0, 0);
  rowHeight = int32_t(lines.size()) * lineHeight + paddingY;
  dc->selectFont(old);
}

// Needs an earlier layout with the same font, since the line pieces and the height come from
// there. The bottom of the given rectangle is ignored; the row's own height decides, so draw may
// pass the whole window's.
void CLawListRow::paint(vDrawContext* dc, const vRect& rect, const vLogFont& font,
                        vColour textColour) const {
  const vLogFont old = dc->selectFont(font);
  vRect r{rect.left, rect.top, rect.right, rect.top + rowHeight};
  dc->fillRect(r, buttonFace());
  vColour colour = textColour;
  if (isSelected()) colour = colourOf(vViewSettings::docSelect, 0xFF0000);
  // A document shown by a text window since: the visited colour, also over
  // the selection's.
  if (!visited) {
    // The list of visited links is searched on each paint until it has the document; the hit is
    // then kept in the row until a selection change clears it.
    const vString link = linkText();
    visited = !link.isEmpty() && vVisitedLinks().findString(link.c_str()) != nullptr;
  }
  if (visited) colour = colourOf(vViewSettings::docOld, 0x800080);
  dc->setTextColour(colour);
  dc->setBackColour(buttonFace());
  int32_t y = r.top + paddingY / 2;
  for (const auto& [start, length] : lines) {
    dc->drawText(r.left + paddingX, y, name.c_str() + start, length, vTextAlign::left);
    y += lineHeight;
  }
  // Without a readable attachment pair the icon is chosen for an empty file name, so the place
  // kept by layout is still filled.
  if (vRect icon; attachmentIcon(r, icon)) {
    const std::vector<vListAttachment> pairs = vListAttachments(attachments);
    drawIcon(dc, icon,
             vIconForMimeType(vMimeTypeOf(pairs.empty() ? "" : pairs.front().file.c_str())));
  }
  // Two raised frames round an unselected row, a one-pixel frame round
  // every row (the frame colour for the current one), and a line under it.
  shrink(r, 0, 1);
  if (!isSelected()) raisedFrame(dc, r);
  shrink(r, 1, 1);
  if (!isSelected()) raisedFrame(dc, r);
  shrink(r, 2, 2);
  dc->frameRect(r, isCurrent() ? colourOf(vViewSettings::frame, 0xFF0000) : buttonFace());
  // Back out to the inner raised frame, so the line falls on the row's last pixel line. For a row
  // from 0 to 30 the insets give 1..29, 2..28 and 4..26, then 2..28 again, and the line is drawn
  // at 29.
  shrink(r, -2, -2);
  dc->drawLine(r.left, r.bottom + 1, r.right, r.bottom + 1, vViewEnv().buttonShadow);
  dc->selectFont(old);
}

// Both paint and the hit test in attachmentIconAt take the box from here, so the clickable area
// follows the drawn icon. Without attachments the output is left untouched.
bool CLawListRow::attachmentIcon(const vRect& rowRect, vRect& out) const {
  if (attachments.isEmpty()) return false;
  out.right = rowRect.right - paddingX;
  out.left = out.right - iconSide;
  out.top = rowRect.top + paddingY / 2;
  out.bottom = out.top + iconSide;
  return true;
}

// The key for the visited links, for example "/5/123" for document 123 of module 5. It is empty
// when either number is zero, and paint then does no lookup.
vString CLawListRow::linkText() const {
  vString out;
  if (moduleId != 0 && docNo != 0) out.format("/%d/%u", int(moduleId), unsigned(docNo));
  return out;
}

// --------------------------------------------------------- sort progress

int32_t vListSortProgress::notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg, int32_t) {
  // Zero is the answer once a stop was asked for. The flag is read again on the way out, so a stop
  // set while this step was being counted already shows in this call's result.
  if (stop.load()) return 0;
  if (code == PROGRESS_BEGIN) {
    done = 0;
    // A missing total counts as 1, which keeps it usable as a divisor.
    total = a ? int32_t(a) : 1;
  } else if (code == PROGRESS_STEP) {
    ++done;
  }
  return stop.load() ? 0 : 1;
}

// ------------------------------------------------------------- renderer

CLawListRenderer::CLawListRenderer(vListHost& h) : host(h) {}

// Takes the sort's handle out of the registry before the renderer goes, and keeps a sink that may
// still be in use beyond it.
CLawListRenderer::~CLawListRenderer() {
  endSort();
}

// Null also while a search has not been answered; setDescriptor, endOfRequest and draw tell that
// state from an empty list by it.
vDocSet* CLawListRenderer::content() const {
  return shown ? shown->docSet() : nullptr;
}

vInfoModule* CLawListRenderer::module() const {
  return shown ? shown->getModule() : nullptr;
}

// Frees the row objects, so row pointers held from findRow or markedRows are dead afterwards.
// Selection goes too, since it lives in the rows' flags. Rows still under way are cancelled
// because their numbers may no longer fit the list.
void CLawListRenderer::dropRows() {
  rows.clear();
  refitBottom = -1;
  pendingPortion = false;
  if (rowsRequested) {
    host.cancelRequests();
    rowsRequested = false;
  }
}

// The descriptor is kept as a plain pointer and is not freed here, so it must outlive its use by
// the renderer. Giving the same one again does nothing.
void CLawListRenderer::setDescriptor(vDocListDescriptor* d) {
  if (d == shown) return;
  shown = d;
  stopped = false;
  dropRows();
  cancelSort();
  // An order belongs to the list it was made for; left in place it would be sent with the next
  // list's row requests.
  order.reset();
  setRowCount(0);
  if (!shown) return;
  if (vDocSet* set = content()) {
    // The count must be set before rows are asked for, because requestRows refuses a start at or
    // beyond it.
    setRowCount(set->count());
    vInfoModule* m = module();
    if (set->count() == 0 || !m || !m->getSortSpec().sortOnShow)
      host.invalidate(true);
    else
      requestSortOrder();
  } else {
    // A search that has not run: its own request fills the list.
    searchItems = 0;
    // Cleared together with searchItems, as onAnswer uses the pair to tell the scope from the
    // first result.
    searchResult.reset();
    const uint8_t code = shown->getKind();
    // A copy, so that the scope inserted below does not get into the descriptor's own parameters.
    auto* request = shown->getParameters() ? new vPrmList(shown->getParameters()) : new vPrmList;
    // A search's record begins with its scope; a list keeps the criteria
    // alone (the words of its documents come from them): the first portion
    // is asked for.
    if (code == lrSearch || code == lrFieldSearch || code == lrLexemSearch) {
      std::unique_ptr<vSearchCondition> first(
          request->getCount() > 0 ? vConditionFromPrm(*request->getPrm(0)) : nullptr);
      const bool separator = request->getCount() > 0 &&
                             request->getPrm(0)->getType() == vPrm::typeInt &&
                             request->getPrm(0)->getInt() == -1;
      // An empty list, one that begins with a condition and one that begins with the separator -1
      // lack a scope and get a default one in front. A list that begins with anything else goes
      // out unchanged.
      if (request->getCount() == 0 || first || separator) {
        vSearchScope scope;
        request->insert(new vPrm(static_cast<vStatus&>(scope)), 0);
      }
    }
    host.sendRequest(shown, code, request, 0);
  }
}

// Goes through null because setDescriptor ignores the descriptor already shown. Rows, order and
// selection are lost, and the current row is the first again.
void CLawListRenderer::refresh() {
  vDocListDescriptor* d = shown;
  setDescriptor(nullptr);
  setDescriptor(d);
  host.invalidate(true);
}

// Also returns to the first row, so a caller that wants another current row must set it after this
// call. The scroll bar takes the last index, not the count: 5 rows give 4.
void CLawListRenderer::setRowCount(int32_t n) {
  count = std::max(0, n);
  current = 0;
  top = 0;
  host.setScrollBar(count > 0 ? count - 1 : 0, top);
}

// Null means the row is not loaded, not that the list lacks it.
CLawListRow* CLawListRenderer::findRow(int32_t index) const {
  auto it = rows.find(index);
  return it == rows.end() ? nullptr : it->second.get();
}

// Null stands both for the end of the list and for a row not yet loaded; in the second case a
// portion starting with that row is requested, and a later call may find it.
CLawListRow* CLawListRenderer::nextRow(const CLawListRow* row) {
  if (!row || row->index + 1 >= count) return nullptr;
  CLawListRow* next = findRow(row->index + 1);
  if (!next) requestRows(row->index + 1, kForward, vListPortion);
  return next;
}

CLawListRow* CLawListRenderer::prevRow(const CLawListRow* row) {
  if (!row || row->index <= 0) return nullptr;
  CLawListRow* prev = findRow(row->index - 1);
  if (!prev) requestRows(row->index - 1, kBackward, vListPortion);
  return prev;
}

// Returns 1 when the request went out and 0 when it was refused: after a stop, while the host
// waits for another answer, outside the list or without a set. The parameters go in a fixed order
// of direction, number, start and set, with the sort order last if there is one.
int32_t CLawListRenderer::requestRows(int32_t start, int32_t direction, int32_t n) {
  vDocSet* set = content();
  if (stopped || host.isWaiting() || start < 0 || start >= count || !shown || !set) return 0;
  // Remembered so that endOfRequest can see that the list was scrolled while the answer was
  // coming.
  requestTop = top;
  auto* list = new vPrmList;
  list->add(new vPrm(direction));
  list->add(new vPrm(n));
  list->add(new vPrm(start));
  list->add(new vPrm(*set));
  if (order) list->add(new vPrm(*order));
  // Set first: a transport may answer before sendRequest returns.
  rowsRequested = true;
  if (!host.sendRequest(shown, lrRows, list, 1)) {
    rowsRequested = false;
    return 0;
  }
  return 1;
}

// A null item marks the end of the request; other items carry one piece of the answer and are
// sorted out by the request's code.
void CLawListRenderer::onAnswer(uint32_t code, const vPrm* item) {
  if (!item) {
    endOfRequest(code);
    return;
  }
  switch (code) {
    case lrRows:
      // Items of a request whose rows were dropped meanwhile make no row.
      if (rowsRequested) rowArrived(addRowFromAnswer(*item, lrRows));
      break;
    case lrWordSearch:
      if (item->getType() == vPrm::typeInt) break; // a percentage: the window shows it
      rowArrived(addRowFromAnswer(*item, lrWordSearch));
      break;
    case lrSort: {
      auto spec = std::make_unique<vsSortSpec>();
      // The answer is a sort specification that later row requests carry along. An unreadable one
      // leaves the former order in place.
      if (readItem(*item, *spec)) order = std::move(spec);
      break;
    }
    case lrSearch:
    case lrFieldSearch:
    case lrLexemSearch: {
      // The search's record: its scope, then a result set per step; the
      // first result is the list's.
      if (searchItems++ == 0 || searchResult) break;
      auto set = std::make_unique<vDocSet>(-1);
      if (readItem(*item, *set)) searchResult = std::move(set);
      break;
    }
    case lrKeywords: {
      auto set = std::make_unique<vDocSet>(-1);
      if (shown && readItem(*item, *set)) {
        // Counted before release() hands the set to the descriptor, since the local pointer is
        // empty after that.
        const int32_t n = set->count();
        shown->setContent(set.release());
        setRowCount(n);
      }
      break;
    }
    default:
      break;
  }
}

void CLawListRenderer::endOfRequest(uint32_t code) {
  if (code == lrRows) {
    // Cleared before anything below, because the follow-up steps may send a new row request that
    // sets it again.
    rowsRequested = false;
    if (refitBottom >= 0 && !pendingPortion) {
      const int32_t row = refitBottom;
      // Cleared first, as scrollRowToBottom may set it anew when it meets another missing row.
      // While the top row itself is missing a further portion is asked for and the wish is kept.
      refitBottom = -1;
      if (findRow(top))
        scrollRowToBottom(row);
      else if (requestRows(top, kBackward, vListPortion))
        refitBottom = row;
    }
  }
  // The rows of a selected range have come: marking goes on at rangeNext. The two bounds passed
  // here are not used, since newRange is false.
  if (pendingPortion && !stopped) selectRange(false, rangeNext, rangeLast);
  if (code == lrSort) {
    // Must precede endSort, which would otherwise take the sort for one still running and keep its
    // sink until the program ends.
    sortEnded = true;
    endSort();
  }
  if (code == lrSort || code == lrKeywords) {
    // The loaded rows carry numbers from the old order or the old set, so they go and the repaint
    // asks for them afresh.
    dropRows();
    repaint();
  }
  // The rows' answer has ended and the window is free for the next one:
  // a repaint asks for the rows still missing in sight (those asked for
  // while this answer was coming were refused, and without a repaint the
  // window showed its first portion alone until a click).
  if (code == lrSort || code == lrRows || top != requestTop) repaint();
  if ((code == lrSearch || code == lrFieldSearch || code == lrLexemSearch) && shown &&
      !shown->docSet() && searchResult) {
    // The list's own search was answered: its result is the list.
    dropRows();
    const int32_t n = searchResult->count();
    shown->setContent(searchResult.release());
    setRowCount(n);
    vInfoModule* m = module();
    // With sortOnShow the rows wait for the order: the end of the lrSort request repaints and so
    // asks for them. Results of lrLexemSearch are shown as they came.
    if (code != lrLexemSearch && n > 0 && m && m->getSortSpec().sortOnShow) {
      requestSortOrder();
    } else {
      repaint();
      if (const char* event = listEventName()) host.listFilled(event);
    }
    return;
  }
  if (code == lrSearch || code == lrFieldSearch || code == lrLexemSearch || code == lrWordSearch) {
    // A search that found nothing readable leaves the list empty.
    if (shown && !shown->docSet()) {
      // An empty set instead of none lets draw tell a finished search from a running one and show
      // its "not found" text.
      shown->createContent();
      setRowCount(0);
    }
    repaint();
  }
}

// A row of an lrRows answer brings its number in requester; a word search's hit is appended to the
// set and numbered by its place there. Null comes back for unreadable items, numbers outside the
// list and rows already loaded.
CLawListRow* CLawListRenderer::addRowFromAnswer(const vPrm& item, int32_t code) {
  vsDocInfo info;
  if (!readItem(item, info)) return nullptr;
  int32_t index = info.requester;
  if (code == lrWordSearch) {
    if (!shown) return nullptr;
    if (!shown->docSet()) shown->createContent();
    if (info.docNo == 0) return nullptr;
    vDocSet* set = shown->docSet();
    // Taken before the document is added: with 3 documents in the set the new one gets index 3 and
    // the count becomes 4. Should the set not grow, index 3 is outside the count and no row is
    // made.
    index = set->count();
    set->add(info.moduleId, int32_t(info.docNo));
    // Set directly and not through setRowCount, which would throw the user back to the first row
    // with each hit.
    count = set->count();
    host.setScrollBar(count - 1, top);
  }
  if (index < 0 || index >= count || findRow(index)) return nullptr;
  auto row = std::make_unique<CLawListRow>();
  row->index = index;
  row->moduleId = info.moduleId;
  row->docNo = info.docNo;
  row->size = uint32_t(info.length);
  row->status = info.status;
  row->name.assign(info.name);
  row->attachments.assign(info.attachments);
  for (uint32_t p : kRowProperties)
    if (info.hasMember(int32_t(p))) row->addProperty(p);
  // Measured on arrival, because scrolling and hit tests need the height before the row is first
  // painted.
  row->layout(host.measureContext(), host.listFont(), host.clientWidth());
  CLawListRow* made = row.get();
  rows[index] = std::move(row);
  return made;
}

// The current row may have been chosen before it was loaded. Its flag is set now, and it is
// brought into view from the side it lies on.
void CLawListRenderer::rowArrived(CLawListRow* row) {
  if (!row) return;
  if (row->index == current) {
    row->flags |= CLawListRow::flagCurrent;
    vRect r;
    if (!rowRect(row->index, r, true)) {
      if (top < row->index)
        scrollRowToBottom(row->index);
      else
        scrollToRow(row->index);
    }
  }
  repaint();
}

// ------------------------------------------------------------------ sort

void CLawListRenderer::endSort() {
  if (!sortSink) return;
  // A sort that was stopped, or whose list goes, may still run on the
  // service's worker after its request was cancelled: its sink stays.
  const bool mayRun = sortSink->stop.load() || !sortEnded;
  // mayRun has to be worked out before this line; once stop is set it would be true for a finished
  // sort as well.
  sortSink->stop = true;
  // With the handle gone the sink can no longer be looked up by it. A sort that had no handle
  // never gave its sink away, so that one is simply dropped.
  if (sortHandle) vHandleRegistry::remove(sortHandle);
  if (mayRun && sortHandle) retiredSinks().push_back(sortSink);
  sortHandle = 0;
  sortSink.reset();
}

// Stop is set before the requests are cancelled, so endSort sees a sort that may still run and
// retains its sink.
void CLawListRenderer::cancelSort() {
  if (!sortSink) return;
  sortSink->stop = true;
  host.cancelRequests();
  endSort();
}

// Asks the service for the order of the whole set; row requests use it once the answer has ended.
// An empty specification needs no service, and the rows are dropped and asked for again at once.
void CLawListRenderer::requestSortOrder() {
  vInfoModule* m = module();
  vDocSet* set = content();
  if (!m || !set) return;
  const vsSortSpec& spec = m->getSortSpec();
  if (spec.isEmpty()) {
    order.reset();
    if (!spec.reverse) order = std::make_unique<vsSortSpec>(spec);
    dropRows();
    repaint();
    return;
  }
  cancelSort();
  // Reset before sending, since the answer may come and end the sort before sendRequest returns.
  sortEnded = false;
  sortSink = std::make_shared<vListSortProgress>();
  // A handle stands for a pointer of this process, so it is registered just for a module served in
  // process; otherwise 0 is sent.
  sortHandle = host.inProcess(m) ? vHandleRegistry::add<vProgressSink>(sortSink.get()) : 0;
  auto* list = new vPrmList;
  list->add(new vPrm(*set));
  vsSortSpec copy(spec);
  list->add(new vPrm(copy));
  list->add(new vPrm(int32_t(sortHandle)));
  if (!host.sendRequest(shown, lrSort, list, 1)) {
    // Does nothing if the answer already ended the sort during the call, because the sink is gone
    // by then.
    endSort();
    return;
  }
}

// Loaded rows stay, but no more are requested until setDescriptor gets another descriptor or
// refresh runs. Clearing rowsRequested makes onAnswer ignore row items that still come in.
void CLawListRenderer::stop() {
  if (sortSink) sortSink->stop = true;
  stopped = true;
  rowsRequested = false;
  pendingPortion = false;
  vDocSet* set = content();
  setRowCount(set ? set->count() : 0);
  repaint();
}

// Leaves the request itself alone: the sink answers 0 from now on, and the sort is tidied up when
// its request ends. Unlike stop(), this lets the list go on loading rows.
void CLawListRenderer::stopSort() {
  if (sortSink) sortSink->stop = true;
}

// ------------------------------------------------------------- geometry

int32_t CLawListRenderer::firstVisibleRow() {
  // Not a plain query: when the top row is missing it requests a portion and returns -1, so the
  // caller must be ready to have no answer yet.
  if (count == 0) return -1;
  if (!findRow(top)) {
    requestRows(top, kForward, vListPortion);
    return -1;
  }
  return top;
}

int32_t CLawListRenderer::lastVisibleRow() {
  // Adds up heights from the top until a row no longer fits. In a window 100 high with rows of 40
  // the third would end at 120, so the second is returned. A row not loaded on the way gives -1,
  // as its height is unknown.
  const int32_t height = host.clientHeight();
  int32_t y = 0;
  for (int32_t i = top; i < count; ++i) {
    CLawListRow* row = findRow(i);
    if (!row) return -1;
    if (y + row->height() > height) return i > top ? i - 1 : -1;
    y += row->height();
  }
  return -1;
}

int32_t CLawListRenderer::rowAtPoint(int32_t y) {
  int32_t bottom = 0;
  for (int32_t i = top; i < count; ++i) {
    CLawListRow* row = findRow(i);
    if (!row) return -1;
    bottom += row->height();
    if (bottom >= y) return i;
    if (bottom > host.clientHeight()) return -1;
  }
  return -1;
}

// Works by adding heights from the top row, so the rows between top and index must be loaded. With
// fullyVisible set, false may come back although out was filled in, namely for a row cut off by
// the window's bottom.
bool CLawListRenderer::rowRect(int32_t index, vRect& out, bool fullyVisible) {
  if (index < top) return false;
  const int32_t height = host.clientHeight();
  int32_t y = 0;
  for (int32_t i = top; i < count && y < height; ++i) {
    CLawListRow* row = findRow(i);
    if (!row) return false;
    if (i == index) {
      out = vRect{0, y, host.clientWidth(), y + row->height()};
      return !fullyVisible || out.bottom <= height;
    }
    y += row->height();
  }
  return false;
}

// Out-of-range rows are clamped. An unchanged top causes no repaint, so callers with other changes
// to show must repaint themselves.
void CLawListRenderer::setTopRow(int32_t index) {
  index = std::clamp(index, 0, std::max(0, count - 1));
  if (index == top) return;
  top = index;
  host.setScrollBar(count > 0 ? count - 1 : 0, top);
  repaint();
}

void CLawListRenderer::scrollToRow(int32_t index) {
  setTopRow(index);
}

// Walks up from the row adding heights until the window is full. With a height of 100 and rows of
// 40, row 5 gives sums of 40, 80 and 120; the last is too much at i = 3, so row 4 becomes the top.
void CLawListRenderer::scrollRowToBottom(int32_t index) {
  index = std::clamp(index, 0, std::max(0, count - 1));
  CLawListRow* row = findRow(index);
  if (!row) {
    requestRows(index, kBackward, vListPortion);
    return;
  }
  const int32_t height = host.clientHeight();
  int32_t sum = row->height();
  int32_t i = index;
  while (true) {
    if (sum > height) {
      // A row taller than the whole window overflows at once with i equal to index; it becomes the
      // top itself instead of being scrolled past.
      setTopRow(i + 1 > index ? index : i + 1);
      return;
    }
    if (i == 0) {
      setTopRow(0);
      return;
    }
    CLawListRow* prev = findRow(i - 1);
    if (!prev) {
      // The rows above are asked for now or, while a request is under way,
      // at its end; the row is fitted to the bottom again when they come.
      refitBottom = requestRows(i - 1, kBackward, vListPortion) || host.isWaiting() ? index : -1;
      if (i - 1 != 0) setTopRow(i - 1);
      return;
    }
    sum += prev->height();
    --i;
  }
}

// Needed whenever the width or the font changes, as line breaks and heights depend on both.
void CLawListRenderer::relayoutRows() {
  vDrawContext* dc = host.measureContext();
  const vLogFont font = host.listFont();
  const int32_t width = host.clientWidth();
  for (auto& [index, row] : rows) row->layout(dc, font, width);
}

// Paints from the top row down and, on the way, requests the first missing row it meets, so a
// repaint is also what loads rows.
void CLawListRenderer::draw(vDrawContext* dc) {
  const int32_t width = host.clientWidth();
  const int32_t height = host.clientHeight();
  const vLogFont font = host.listFont();
  const vColour colour = host.listColour();
  const vLogFont old = dc->selectFont(font);
  dc->fillRect(vRect{0, 0, width, height}, buttonFace());
  const bool remote = host.isRemote(module());
  int32_t y = 0;
  bool asked = false;
  for (int32_t i = top; i < count && y < height; ++i) {
    CLawListRow* row = findRow(i);
    if (!row) {
      if (!asked) requestRows(i, kForward, vListPortion);
      asked = true;
      // A stopped list gets no more rows: it ends where its rows end and
      // says so below them.
      if (!remote || stopped) break;
      // A remote list leaves a gap and goes on, so that loaded rows further down still show.
      // Otherwise drawing ends at the first missing row, and the repaint after its arrival does
      // the rest.
      y += kGapHeight;
      continue;
    }
    row->paint(dc, vRect{0, y, width, height}, font, colour);
    y += row->height();
  }
  if (y < height) {
    vString text;
    int32_t below = 0;
    if (stopped) {
      text.assign(cp("Чтение документа(ов) прервано.").c_str());
      // The messages stand below the last row drawn, or at the top of an empty list, and are left
      // out when the rows fill the window.
      below = 20;
    } else if (content() && count == 0) {
      below = 10;
      if (shown->getKind() == lrWordSearch)
        text.format(cp("Слово(словосочетание) \"%s\" не найдено.").c_str(),
                    searchedWords().c_str());
      else
        text.assign(cp("Документов по вашему запросу не найдено !").c_str());
    }
    if (!text.isEmpty()) {
      dc->setTextColour(colour);
      dc->setBackColour(buttonFace());
      dc->drawText(10, y + below, text.c_str(), text.getLength(), vTextAlign::left);
    }
  }
  dc->selectFont(old);
}

// ----------------------------------------------------- current and keys

void CLawListRenderer::markCurrent(int32_t index, bool on) {
  if (CLawListRow* row = findRow(index)) {
    if (on)
      row->flags |= CLawListRow::flagCurrent;
    else
      row->flags &= ~CLawListRow::flagCurrent;
  }
}

// In an empty list the index clamps to 0, which is the current row already, so nothing happens. A
// row not loaded becomes current by number alone; rowArrived marks it and scrolls to it later.
void CLawListRenderer::setCurrentRow(int32_t index) {
  index = std::clamp(index, 0, std::max(0, count - 1));
  if (index == current) return;
  const int32_t old = current;
  markCurrent(old, false);
  current = index;
  CLawListRow* row = findRow(index);
  if (!row) {
    requestRows(index, index < old ? kBackward : kForward, vListPortion);
    repaint();
    return;
  }
  row->flags |= CLawListRow::flagCurrent;
  vRect r;
  // Scrolls just when the row is not wholly in view: moving down puts it at the bottom, moving up
  // at the top.
  if (!rowRect(index, r, true)) {
    if (old < index)
      scrollRowToBottom(index);
    else
      scrollToRow(index);
  }
  repaint();
}

int32_t CLawListRenderer::onKey(int32_t key, bool ctrl) {
  // Handled before the check for rows, so a list with nothing loaded can still be closed.
  if (key == lkEscape) {
    host.closeList();
    return 1;
  }
  if (rows.empty()) return 0;
  switch (key) {
    case lkEnter:
      host.openCurrentText();
      break;
    case lkSpace:
      toggleSelection(current);
      break;
    case lkPageUp:
      if (ctrl) {
        setCurrentRow(0);
      } else {
        // Turns a page in two steps: the current row goes to the bottom, then the row now at the
        // top becomes current. If the rows above are not loaded yet, the current row stays.
        scrollRowToBottom(current);
        const int32_t first = firstVisibleRow();
        if (first >= 0) setCurrentRow(first);
      }
      break;
    case lkPageDown:
      if (ctrl) {
        setCurrentRow(count - 1);
      } else {
        scrollToRow(current);
        const int32_t last = lastVisibleRow();
        if (last >= 0) setCurrentRow(last);
      }
      break;
    case lkEnd:
      if (ctrl) setCurrentRow(count - 1);
      break;
    case lkHome:
      if (ctrl) setCurrentRow(0);
      break;
    case lkUp:
      if (ctrl) {
        // lower_bound gives the current row or a later one, and stepping back first leaves the
        // current row out. Selected rows are searched among the loaded ones, as the others carry
        // no flag.
        for (auto it = rows.lower_bound(current); it != rows.begin();) {
          --it;
          if (it->second->isSelected()) {
            setCurrentRow(it->first);
            break;
          }
        }
      } else if (current > 0) {
        setCurrentRow(current - 1);
      }
      break;
    case lkDown:
      if (ctrl) {
        for (auto it = rows.upper_bound(current); it != rows.end(); ++it)
          if (it->second->isSelected()) {
            setCurrentRow(it->first);
            break;
          }
      } else {
        // Clamped by setCurrentRow, so nothing moves on the last row.
        setCurrentRow(current + 1);
      }
      break;
    default:
      return 0;
  }
  return 1;
}

void CLawListRenderer::onMouse(int32_t x, int32_t y, uint32_t flags) {
  (void)x;
  const int32_t index = rowAtPoint(y);
  if (index < 0 || !(flags & lmLeft)) return;
  // Saved before the click moves the current row: with Shift the range runs from the old current
  // row to the clicked one. Rows selected before stay selected, and Control wins when both are
  // held.
  const int32_t old = current;
  setCurrentRow(index);
  if (flags & lmControl)
    toggleSelection(index);
  else if (flags & lmShift)
    selectRange(true, old, index);
}

// ------------------------------------------------------------ selection

void CLawListRenderer::toggleSelection(int32_t index) {
  CLawListRow* row = findRow(index);
  if (!row) return;
  row->flags ^= CLawListRow::flagSelected;
  // Makes paint look the document up again; a kept hit would otherwise go on covering the
  // selection colour.
  row->visited = false;
  repaint();
  host.selectionChanged(selectedCount() > 0);
}

int32_t CLawListRenderer::selectedCount() const {
  int32_t n = 0;
  for (const auto& [index, row] : rows)
    if (row->isSelected()) ++n;
  return n;
}

// Marks the loaded rows from rangeNext on and requests the rest in portions. For rows 0 to 999
// with 40 loaded, 0 to 39 are marked and a portion from 40 is requested; endOfRequest then calls
// again with newRange false. Before each further portion the user is asked, and after a No the
// rows marked so far stay selected.
void CLawListRenderer::selectRange(bool newRange, int32_t a, int32_t b) {
  pendingPortion = false;
  if (newRange) {
    rangeNext = std::min(a, b);
    rangeLast = std::max(a, b);
  }
  while (rangeNext <= rangeLast) {
    CLawListRow* row = findRow(rangeNext);
    if (!row) break;
    row->flags |= CLawListRow::flagSelected;
    row->visited = false;
    ++rangeNext;
  }
  host.invalidate(true);
  if (rangeNext > rangeLast) return;
  if (!newRange && selectedCount() < count) {
    vString question;
    question.format(cp("Выделено всего %d документов.\nВыделение выполняется порциями по %d "
                       "документов.\nВыделить следующую порцию?")
                        .c_str(),
                    int(selectedCount()), int(vListSelectPortion));
    if (!host.askYesNo(question)) return;
  }
  // Set before the request, which may be answered during the call. If it is refused because
  // another one is under way, the end of that one resumes the range.
  pendingPortion = true;
  requestRows(rangeNext, kForward, std::min(rangeLast - rangeNext + 1, vListSelectPortion));
}

void CLawListRenderer::selectAll(bool select) {
  // Rows not loaded cannot hold the flag, so selecting them means loading them through the range.
  // Clearing needs no loading.
  if (select && loadedCount() < count) {
    selectRange(true, 0, count - 1);
    return;
  }
  for (auto& [index, row] : rows) {
    if (select)
      row->flags |= CLawListRow::flagSelected;
    else
      row->flags &= ~CLawListRow::flagSelected;
  }
  host.invalidate(true);
}

// ---------------------------------------------------------- attachments

namespace {

// The attachments opened from lists: they keep their private copies until
// the program ends.
std::vector<std::unique_ptr<vAttachElement>>& listAttachments() {
  static std::vector<std::unique_ptr<vAttachElement>> elements;
  return elements;
}

} // namespace

// Tests a window point against the icon box of the row under it, and fills in icon just on a hit.
CLawListRow* CLawListRenderer::attachmentIconAt(int32_t x, int32_t y, vRect* icon) {
  const int32_t index = rowAtPoint(y);
  CLawListRow* row = index >= 0 ? findRow(index) : nullptr;
  vRect r, box;
  if (!row || !rowRect(index, r, false) || !row->attachmentIcon(r, box)) return nullptr;
  if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return nullptr;
  if (icon) *icon = box;
  return row;
}

// Looks at the attachments of all lists in the program, as the store is shared; openAttachment
// therefore refuses a second load while one runs anywhere.
bool CLawListRenderer::attachmentLoading() {
  for (const auto& e : listAttachments())
    if (e->hasLoaderWindow()) return true;
  return false;
}

bool CLawListRenderer::openAttachment(int32_t command) {
  // The menu command counts from attachmentCommandFirst, so that value plus 1 means the second
  // attachment of the current row.
  const int32_t index = command - attachmentCommandFirst;
  CLawListRow* row = findRow(current);
  if (!shown || !row || index < 0 || attachmentLoading()) return false;
  const std::vector<vListAttachment> pairs = vListAttachments(row->attachments);
  if (index >= int32_t(pairs.size())) return false;
  const vListAttachment& pair = pairs[size_t(index)];
  // Looked up by the row's own module, because a list may hold documents of several.
  vInfoModule* m = vActiveModules().findById(uint16_t(row->moduleId));
  if (!m || !m->canAttach()) return false;
  auto element = std::make_unique<vAttachElement>(
      vListAttachmentReference(row->moduleId, pair.file).c_str(), nullptr, host.listColour());
  element->setSourceId(int32_t(row->docNo));
  element->setLoaderWindow(true);
  vAttachElement* started = element.get();
  // Stored before the load starts, so the element has its lasting owner when the loader gets the
  // pointer. Growth of the vector moves the owning pointers, not the element.
  listAttachments().push_back(std::move(element));
  vStartFileLoad(nullptr, started);
  return true;
}

// Rows come in list order, as the map is sorted by index. With nothing selected the current row
// stands in, so the commands built on this act on one row; the result is empty if that is not
// loaded.
std::vector<CLawListRow*> CLawListRenderer::markedRows() const {
  std::vector<CLawListRow*> out;
  for (const auto& [index, row] : rows)
    if (row->isSelected()) out.push_back(row.get());
  if (out.empty())
    if (CLawListRow* row = findRow(current)) out.push_back(row);
  return out;
}

// ------------------------------------------------------------- commands

bool CLawListRenderer::removeSelectedRows() {
  vDocSet* set = content();
  if (!set) return false;
  // Counts back one for each removed row at or before the current one. With current 5 and rows 2,
  // 3 and 5 removed it becomes 2, the new place of old row 4.
  int32_t adjusted = current;
  for (CLawListRow* row : markedRows()) {
    set->remove(row->moduleId, int32_t(row->docNo));
    if (row->index <= current) --adjusted;
  }
  // Only after the loop, whose row pointers it frees. setCurrentRow in turn must follow
  // setRowCount, which resets the current row to 0.
  dropRows();
  setRowCount(set->count());
  host.setModified();
  setCurrentRow(std::max(0, adjusted));
  host.invalidate(true);
  return true;
}

bool CLawListRenderer::pasteSet(const vDocSet& other) {
  vDocSet* set = content();
  if (!set) return false;
  set->unite(other);
  // The united set may number its documents differently, so the loaded rows are dropped and the
  // list starts at its first row again.
  dropRows();
  setRowCount(set->count());
  host.setModified();
  host.invalidate(true);
  return true;
}

std::unique_ptr<vDocSet> CLawListRenderer::markedSet() const {
  auto out = std::make_unique<vDocSet>(-1);
  for (CLawListRow* row : markedRows()) out->add(row->moduleId, int32_t(row->docNo));
  return out;
}

vString CLawListRenderer::markedText() const {
  vString out;
  for (CLawListRow* row : markedRows()) {
    out.append(row->name);
    out.append("\r\n");
  }
  out.append("\n\r\n");
  return out;
}

// A single blank for an empty list, and an empty text while the current row is still loading.
vString CLawListRenderer::statusText() const {
  vString out;
  if (count == 0) return vString(" ");
  CLawListRow* row = findRow(current);
  if (!row) return out;
  // Whole kilobytes plus one, so a tiny document does not show 0: 500 bytes give 1 and 5000 give
  // 5.
  const unsigned long kb = row->size / 1024 + 1;
  vInfoModule* m = module();
  if (m && m->getShowStatusText() && row->status != 0) {
    const vString status = m->getStatusText(row->status);
    out.format(cp("%d из %d * Объем %lu Кб * %s").c_str(), int(current + 1), int(count), kb,
               status.c_str());
  } else {
    out.format(cp("%d из %d * Объем %lu Кб").c_str(), int(current + 1), int(count), kb);
  }
  return out;
}

const char* CLawListRenderer::listEventName() const {
  // Searched words take precedence over the size of the list. By size, 20 documents still count as
  // small and 21 as big; without a set there is no event.
  vWordListCondition words(1, 4);
  if (collectSearchWords(words, true) > 0) return "DocListWithWord";
  vDocSet* set = content();
  if (!set) return nullptr;
  return set->count() > 20 ? "DocListBig" : "DocListSmall";
}

vString CLawListRenderer::searchedWords() const {
  vString out;
  const vPrmList* list = shown ? shown->getParameters() : nullptr;
  // The words are read from the second parameter, hence the need for two. Anything there but a
  // word list yields an empty text.
  if (!list || list->getCount() < 2) return out;
  std::unique_ptr<vSearchCondition> c(vConditionFromPrm(*list->getPrm(1)));
  auto* words = dynamic_cast<const vWordListCondition*>(c.get());
  if (!words) return out;
  for (int32_t w = 0; w < words->wordCount(); ++w) {
    if (w > 0) out.append(" ");
    out.append(words->wordText(w).c_str());
  }
  return out;
}

// Adds to the words already in out and returns the total, so a caller that wants this list's words
// alone passes an empty condition.
int32_t CLawListRenderer::collectSearchWords(vWordListCondition& out,
                                             bool wordConditionsOnly) const {
  if (!shown) return out.wordCount();
  const int32_t kind = shown->getKind();
  const vPrmList* list = shown->getParameters();
  if ((kind != lrSearch && kind != lrFieldSearch && kind != lrLexemSearch) || !list)
    return out.wordCount();
  vInfoModule* m = module();
  vsTemplate* scheme = m ? m->getScheme() : nullptr;
  for (int32_t i = 0; i < list->getCount(); ++i) {
    const vPrm* item = list->getPrm(i);
    // The separator -1 ends the first group of conditions; those after it give no words.
    if (item->getType() == vPrm::typeInt && item->getInt() == -1) break;
    std::unique_ptr<vSearchCondition> c(vConditionFromPrm(*item));
    if (!c || c->target != 1) continue;
    if (c->field == 4) {
      // This check is what makes the unchecked cast below valid.
      if (c->kind != 3) continue;
      const auto& words = static_cast<const vWordListCondition&>(*c);
      for (int32_t w = 0; w < words.wordCount(); ++w) out.addWord(words.wordText(w).c_str());
      out.options = c->options;
      continue;
    }
    if (wordConditionsOnly || !scheme) continue;
    vsField* field = scheme->findField(c->field);
    // Fields with a filled dictionary are passed over, as are types other than line, short line
    // and words, so the pieces come from free text.
    if (!field || (field->getDictionary() && field->getDictionary()->getCount() > 0)) continue;
    const vsFieldType type = field->getType();
    if (type != ftLine && type != ftShortLine && type != ftWords) continue;
    if (c->field == 3) out.options = c->options;
    vString text(c->describe());
    vString piece;
    text.setCursor(0);
    // The condition's description is cut at blanks, so "tax code" adds two words; empty pieces
    // from double blanks are skipped.
    while (text.nextToken(piece, " "))
      if (!piece.isEmpty()) out.addWord(piece.c_str());
  }
  return out.wordCount();
}

// ------------------------------------------------------------- printing

std::vector<CLawListRenderer::PrintPart> CLawListRenderer::paginate(
    vDrawContext* dc, int32_t pageWidth, int32_t pageHeight,
    std::vector<std::unique_ptr<CLawListRow>>& copies) {
  std::vector<PrintPart> parts;
  const vLogFont font = host.listFont();
  int32_t page = 1, y = 0;
  for (CLawListRow* row : markedRows()) {
    // Prints from a copy, since a layout for the page width would spoil the row's line breaks and
    // height on the screen. With its flags cleared it prints as neither selected nor current.
    auto copy = std::make_unique<CLawListRow>(*row);
    copy->flags = 0;
    copy->layout(dc, font, pageWidth);
    // With pages 100 high and rows of 40 the second row starts at 43, and the third would end at
    // 126 and opens page 2. The test for y > 0 keeps a row taller than a page from leaving an
    // empty page before it.
    if (y > 0 && y + copy->height() > pageHeight) {
      ++page;
      y = 0;
    }
    // The part points into the copy that copies owns, so the caller must keep copies alive as long
    // as it uses the parts.
    parts.push_back({page, y, copy.get()});
    y += copy->height() + kPrintGap;
    copies.push_back(std::move(copy));
  }
  return parts;
}

int32_t CLawListRenderer::countPrintPages(vDrawContext* dc, int32_t pageWidth, int32_t pageHeight) {
  std::vector<std::unique_ptr<CLawListRow>> copies;
  const std::vector<PrintPart> parts = paginate(dc, pageWidth, pageHeight, copies);
  // Pages count from 1, and with nothing to print the answer is still one page.
  return parts.empty() ? 1 : parts.back().page;
}

void CLawListRenderer::printPage(vDrawContext* dc, int32_t page, int32_t pageWidth,
                                 int32_t pageHeight) {
  std::vector<std::unique_ptr<CLawListRow>> copies;
  const vLogFont font = host.listFont();
  // Pages are worked out afresh on each call, so the page size and the marked rows must stay as
  // they were for countPrintPages, or rows could be repeated or left out.
  for (const PrintPart& part : paginate(dc, pageWidth, pageHeight, copies))
    if (part.page == page)
      part.row->paint(dc, vRect{0, part.y, pageWidth, part.y + part.row->height()}, font,
                      host.listColour());
}
