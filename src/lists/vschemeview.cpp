/*
 * Keeps the link scheme of one central document and turns the host's calls, timers, mouse, keys
 * and commands into drawing and scrolling through a port. A document change runs
 * buildFromDocument, requestLinks and then onNotify, which reads the answer into linkList; rebuild
 * makes cards from those records, and the drawing and hit-testing methods work on the cards held
 * by doc. Refreshing or changing settings goes back to rebuild alone, without a new request. After
 * each change of cards or zoom updateScrollSizes must run, because centring, the background and
 * the End key use the totalSize it stores.
 */
#include "lists/vschemeview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "connect/vconnglobals.h"
#include "connect/vdatasource.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "docwindows/vdoctextdescriptor.h"
#include "docwindows/vviewdescriptor.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "protocol/vsprotocol.h"
#include "storage/vsscheme.h"

namespace {

// The literals are written in UTF-8 while drawing and vString text here use code page 1251, so
// each Russian literal passes through this conversion first.
std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}

constexpr vColour kBlack = vRgb(0, 0, 0);
constexpr vColour kWhite = vRgb(255, 255, 255);
constexpr vColour kTitleColour = vRgb(0, 0, 180);
constexpr vColour kNameColour = vRgb(0, 0, 220);
constexpr int32_t kRowHeight = 20;
constexpr int32_t kNameLeft = 10;
// A legend name gets kNameRight - kNameLeft = 85 units and is cut with an ellipsis beyond that, so
// it ends before the totals column at 100.
constexpr int32_t kNameRight = 95;
constexpr int32_t kTotalColumn = 100;
constexpr int32_t kShownColumn = 135;
// The zoom-step commands the scheme knows (more than there are steps).
constexpr int32_t kZoomStepIds = 32;

// Strict comparisons: rectangles that only share an edge do not meet. One spanning 0 to 10 and
// another spanning 10 to 20 give false.
bool meets(const vRect& a, const vRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Clips the segment to the rectangle (Liang and Barsky); false when it
// misses the rectangle.
bool clipSegment(const vRect& r, double& x1, double& y1, double& x2, double& y2) {
  // The visible part is the parameter range t0..t1 along the segment, narrowed by one edge at a
  // time. For a rectangle 0..100 and a segment from (50,50) to (150,50), the left edge gives t =
  // -0.5 and leaves t0 at 0, the right edge gives t = 0.5 and sets t1, so the end becomes
  // (100,50). The arguments are changed only when the result is true.
  double t0 = 0, t1 = 1;
  const double dx = x2 - x1, dy = y2 - y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - r.left, r.right - x1, y1 - r.top, r.bottom - y1};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge: dividing by p would be meaningless, so only the side
    // it lies on counts. A segment of zero length takes this path for all four edges.
    if (std::fabs(p[i]) < 1e-10) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    // A negative p means the segment enters across this edge and can only raise t0; a positive one
    // means it leaves and can only lower t1. Once the two would cross, nothing is visible.
    if (p[i] < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  // Both ends are computed before either is stored, since each depends on the original x1 and y1.
  const double ax = x1 + t0 * dx, ay = y1 + t0 * dy, bx = x1 + t1 * dx, by = y1 + t1 * dy;
  x1 = ax;
  y1 = ay;
  x2 = bx;
  y2 = by;
  return true;
}

} // namespace

// ------------------------------------------------------------ zoom steps

int32_t ZoomSteps::current() const {
  // An index outside the list, or an empty list, counts as 100 percent, so applyZoom always gets a
  // usable figure from a list without steps.
  if (index < 0 || steps.empty()) return 100;
  if (index < count()) return steps[size_t(index)];
  return 100;
}

// A percentage that is not among the steps selects the first step, not the nearest one.
void ZoomSteps::select(int32_t percent) {
  auto it = std::find(steps.begin(), steps.end(), percent);
  index = it == steps.end() ? 0 : int32_t(it - steps.begin());
}

// ------------------------------------------------------------ the animation

vPoint CSchemeProgress::size(vDrawContext& dc) const {
  // The font is selected before measuring and the former one put back afterwards, so the caller's
  // context is left as it was. The width is that of the text alone; the height is the text line
  // with the picture below it.
  const vLogFont before = dc.selectFont(vSchemeFont("Times New Roman", 24, 400, true));
  const std::string text = cp("загрузка схемы...");
  const int32_t w = dc.textExtent(text.data(), int32_t(text.size()));
  const int32_t h = dc.fontMetrics().height;
  dc.selectFont(before);
  return {w, h + pictureHeight};
}

void CSchemeProgress::draw(vDrawContext& dc) {
  const vPoint extent = size(dc);
  dc.fillRect({0, 0, extent.x, extent.y}, kWhite);
  const vLogFont before = dc.selectFont(vSchemeFont("Times New Roman", 24, 400, true));
  const std::string text = cp("загрузка схемы...");
  dc.setTextColour(vRgb(255, 0, 128));
  dc.drawText(0, 0, text.data(), int32_t(text.size()), vTextAlign::left);
  const int32_t textHeight = dc.fontMetrics().height;
  dc.selectFont(before);
  // The picture moves from the left edge towards the right end of the text as frame grows. With a
  // text 300 wide, a picture 60 wide and 24 frames, frame 6 puts it at 6 * 240 / 24 = 60.
  const int32_t x = int32_t(std::trunc(double(frame) * (extent.x - pictureWidth) / frameCount));
  drawIcon(&dc, {x, textHeight, x + pictureWidth, textHeight + pictureHeight}, picture);
  advance();
}

// ------------------------------------------------------------ the view

vString vLinkTypeText(const vString& forward, const vString& backward) {
  vString out;
  // Equal names in both directions are given once, so a symmetric type does not read as "name
  // (name)".
  if (forward.compare(backward.c_str()) != 0)
    out.format("%s (%s)", forward.c_str(), backward.c_str());
  else
    out = forward;
  return out;
}

CSchemeView::CSchemeView(vSchemePort& p) : port(p) {
  // Makes the module known to shownModules and all its link types visible. The visibility is kept
  // by the module itself, not by this view, so creating a view turns on again the types that were
  // hidden earlier.
  auto enter = [this](vInfoModule* m) {
    if (!m) return;
    shownModules[int32_t(m->getId())] = 1;
    if (vsLinkTypeList* types = m->getLinkTypes())
      for (int32_t i = 0; i < types->getCount(); ++i) m->setLinkVisible(i, 1);
  };
  if (vDataSourceList* sources = vDataSources())
    for (int32_t i = 0; i < sources->getCount(); ++i)
      for (int32_t k = 0; k < sources->source(i)->getCount(); ++k)
        enter(sources->source(i)->module(k));
  // A module found both in a data source and among the active ones is entered twice without harm:
  // the same id gets the same value.
  for (int32_t i = 0; i < vActiveModules().getCount(); ++i) enter(vActiveModules().module(i));
}

CSchemeView::~CSchemeView() {
  // Set before the requests are cancelled, so that a failure or end notice arriving from the
  // cancelling returns at once instead of touching a view that is being destroyed.
  closing = true;
  cancelWindowRequests(this);
  port.stopTimer(timerProgress);
  port.stopTimer(timerFollow);
}

void CSchemeView::initialUpdate() {
  // Only shows the animation. No document is known yet; the request goes out when
  // buildFromDocument is called with one.
  loadingOn();
  doc.setZoom(100);
}

// The module is looked up by id at each call and no pointer is kept, so a module that has left the
// active list gives null here. Callers must check for it.
vInfoModule* CSchemeView::centralModule() const {
  return central.isNone() ? nullptr : vActiveModules().findById(central.moduleId);
}

// Changes only ids entered by the constructor; any other id is ignored, and moduleShown answers 0
// for it, which keeps its cards out of the scheme.
void CSchemeView::setModuleShown(int32_t moduleId, int32_t shown) {
  auto it = shownModules.find(moduleId);
  if (it != shownModules.end()) it->second = shown;
}

int32_t CSchemeView::moduleShown(int32_t moduleId) const {
  auto it = shownModules.find(moduleId);
  return it == shownModules.end() ? 0 : it->second;
}

vString CSchemeView::emptyText() const {
  // The text of a failure goes before the standing message, so an error is not mistaken for a
  // document without links.
  if (!failure.isEmpty()) return failure;
  return vString(cp("Нет связанных документов").c_str());
}

// ------------------------------------------------------------ loading

void CSchemeView::loadingOn() {
  loading = 1;
  // Stopped first so that a second call while loading starts the period afresh.
  port.stopTimer(timerProgress);
  port.startTimer(timerProgress, animation.period);
}

void CSchemeView::loadingOff() {
  loading = 0;
  port.stopTimer(timerProgress);
}

// The common end of a load that gives no cards. The text is stored for emptyText, and an empty one
// leads to the standing message. Loading is switched off before the redraw is asked for, so the
// repaint already sees the final state.
void CSchemeView::endLoading(const vString& text) {
  failure = text;
  loadingOff();
  doc.clearItems();
  updateScrollSizes();
  port.invalidate(nullptr, true);
}

void CSchemeView::showDocument(vInfoModule* module, int32_t docNo) {
  buildFromDocument(module, docNo);
}

void CSchemeView::buildFromDocument(vInfoModule* module, int32_t docNo) {
  // Document numbers start at 1 here; zero or a negative number is ignored, as is every call after
  // closing.
  if (!module || docNo <= 0 || closing) return;
  const vSchemeKey key{int32_t(module->getId()), docNo};
  // The scheme already shows it (or is on its way).
  if (key == central && (!doc.getItems().empty() || isWaiting())) return;
  central = key;
  // A key equal to central gets this far when there are no cards and no request is waiting, so
  // showing the same document again repeats a load that failed or was lost.
  requestLinks();
}

void CSchemeView::requestLinks() {
  if (closing) return;
  // One request per pane: an earlier one no longer counts.
  cancelWindowRequests(this);
  // Otherwise emptyText would go on giving the error of the earlier document.
  failure.clear();
  loadingOn();
  port.invalidate(nullptr, true);
  vInfoModule* m = centralModule();
  if (!m) {
    // Neither a module nor inside a composite one: nothing to ask.
    endLoading(vString());
    return;
  }
  auto* list = new vPrmList;
  list->add(new vPrm(central.docNo));
  if (!m->request(RQ_GETDOCLINKSWITHSELF, list, this, 0)) endLoading(vString());
}

// Only keeps the text. The display changes when onNotify gets its null value and hands this text
// to endLoading.
void CSchemeView::onRequestFailed(uint32_t code, uint32_t statusCode) {
  if (code != RQ_GETDOCLINKSWITHSELF || closing) return;
  vString text;
  vInfoModule* m = centralModule();
  vDataSource* source = m ? m->getDataSource() : nullptr;
  // The data source's own wording is used only if its last code is the one reported; otherwise the
  // text comes from the status code itself.
  if (source && source->getCode() == statusCode)
    source->getErrorText(text);
  else
    vStatus(statusCode).getErrorText(text);
  failure = text;
}

void CSchemeView::onNotify(uint32_t code, const void* value) {
  if (closing || code != RQ_GETDOCLINKSWITHSELF) return;
  if (!value) {
    // The end without an answer item (refused, failed, or nothing there).
    if (loading) endLoading(failure);
    return;
  }
  auto* item = const_cast<vPrm*>(static_cast<const vPrm*>(value));
  if (item->getType() != vPrm::typeBinary) return;
  // The old records go before reading, so records of two documents are never mixed in the list.
  linkList.deleteAll();
  bool ok = false;
  if (vMemStream* s = item->openStream()) {
    ok = linkList.get(s);
    s->release();
  }
  // A list that broke off in the middle is dropped whole; rebuild then gives a scheme without
  // cards rather than a partial one.
  if (!ok) linkList.deleteAll();
  loadingOff();
  legendOffset = 0;
  // The order matters: rebuild sets the card positions and totalSize, and centreOnDocument needs
  // both.
  rebuild();
  centreOnDocument();
  port.invalidate(nullptr, true);
}

// Fills a card from one link record, or returns false if the record is filtered out. The record's
// kind is an index into the central module's link types, and one outside their range leaves entry
// null.
bool CSchemeView::makeItem(vsLinkRecord& record, vInfoModule* centralModule, CSchemeItem& item) {
  vsLinkTypeList* types = centralModule ? centralModule->getLinkTypes() : nullptr;
  const int32_t kind = record.getKind();
  vsLinkType* entry = types && kind >= 0 && kind < types->getCount() ? types->item(kind) : nullptr;
  const vSchemeKey key{int32_t(record.getModule()), int32_t(record.getDocument())};
  // The central document passes all filters, since the other cards are joined to it by lines. Any
  // other record needs a shown module, a known link type and that type's visibility.
  if (!(key == central)) {
    if (moduleShown(key.moduleId) == 0 || !entry || centralModule->getLinkVisible(kind) == 0)
      return false;
  }
  const bool backward = record.getValue() != 0;
  const int32_t defaultWeight = types ? types->getDefaultWeight() : 1;
  item = CSchemeItem();
  item.key = key;
  item.weight = entry ? entry->weight : defaultWeight;
  // A backward link gets the negated weight, which tells the two directions apart: weight 3 with a
  // default of 1 becomes -3. The default weight keeps its sign in both directions.
  if (entry && backward && item.weight != defaultWeight) item.weight = -item.weight;
  if (entry) item.linkType = backward ? entry->backName : entry->name;
  item.lineColour = entry ? vColour(uint32_t(entry->colour)) : 0;
  vInfoModule* module = vActiveModules().findById(key.moduleId);
  // The linked document may belong to a module that is not active; its card then has the program's
  // icon and no status icon.
  item.moduleIcon = module ? port.moduleIcon(module) : port.programIcon();
  if (module && module->getShowStatusIcon())
    item.statusIcon = port.statusIcon(module, record.getStatus());
  item.date = vOleDateOf(record.getDate());
  item.name = record.getText();
  item.linkTypeIndex = kind;
  return true;
}

void CSchemeView::rebuild() {
  vInfoModule* m = centralModule();
  std::vector<CSchemeItem> cards;
  // Only the document's own record, or no module or link types: a scheme
  // without linked documents (never the cards of an earlier document).
  if (linkList.getCount() > 1 && m && m->getLinkTypes()) {
    // Builds the cards anew from the records held in linkList, so it can run after a change of
    // settings without asking the server again.
    for (int32_t i = 0; i < linkList.getCount(); ++i) {
      CSchemeItem card;
      if (makeItem(*linkList.record(i), m, card)) cards.push_back(card);
    }
  }
  // Without cards build still runs, so the former contents are replaced in any case.
  doc.build(std::move(cards), central);
  // Done after build, because the card is looked up among those the document now holds.
  if (CSchemeItem* c = doc.findItem(central)) c->background = CSchemeItem::centralColour;
  updateScrollSizes();
  // The stored key may name a card that has gone. With no key, redrawItem repaints the whole
  // scheme area.
  doc.setRedrawKey(vSchemeKey());
}

void CSchemeView::updateScrollSizes() {
  // Finds the far corner of the cards in scheme units and converts it to screen units. The scaling
  // must come before addOrigin, as the origin is already in screen units.
  int32_t right = 0, bottom = 0;
  for (const CSchemeItem& c : doc.getItems()) {
    right = std::max(right, c.x + c.width);
    bottom = std::max(bottom, c.y + c.height);
  }
  const vPoint scaled = doc.addOrigin(doc.toScreenSize(vPoint{right, bottom}));
  // At least as tall as the legend, so that a legend longer than the cards can still be scrolled
  // to its last row.
  const int32_t height = std::max(scaled.y, legendHeight());
  const vPoint total{scaled.x + 10, height + 10};
  const vPoint max = port.maximisedSize();
  // The page is half of the maximised size and the line a twentieth of it; onKey computes the same
  // steps, so keys and scroll bars move alike.
  port.setScrollSizes(total, {max.x / 2, max.y / 2}, {max.x / 20, max.y / 20});
  totalSize = total;
}

void CSchemeView::centreOnDocument() {
  CSchemeItem* c = doc.findItem(central);
  if (!c) return;
  const vPoint centre =
      doc.addOrigin(doc.toScreenSize(vPoint{c->x + c->width / 2, c->y + c->height / 2}));
  const vPoint client = port.clientSize();
  int32_t x = centre.x;
  // Puts the middle of the central card at half the window's height: a centre at 900 in a window
  // 600 high scrolls to 600. A negative result is raised to 0 below.
  int32_t y = centre.y - client.y / 2;
  if (client.x >= totalSize.x || x < client.x) x = 0;
  if (client.y >= totalSize.y) y = 0;
  port.scrollTo({x, std::max(0, y)});
  restartFollowing();
}

// From scheme units to window coordinates: scale, add the origin, take off the scrolling.
// schemePoint does the reverse in the opposite order, and the two must be changed together.
vRect CSchemeView::clientRectOf(const vRect& schemeRect) {
  const vRect r = doc.addOrigin(doc.toScreenSize(schemeRect));
  const vPoint scroll = port.scrollPosition();
  return {r.left - scroll.x, r.top - scroll.y, r.right - scroll.x, r.bottom - scroll.y};
}

vRect CSchemeView::clientRect(const CSchemeItem& item) {
  return clientRectOf(item.rect());
}

void CSchemeView::redrawItem() {
  const vSchemeKey key = doc.getRedrawKey();
  // With a key that names a present card only that card's rectangle is repainted; no key, or one
  // whose card is gone, repaints everything to the right of the origin.
  if (CSchemeItem* c = key.isNone() ? nullptr : doc.findItem(key)) {
    const vRect r = clientRect(*c);
    port.invalidate(&r, true);
    return;
  }
  const vPoint client = port.clientSize();
  const int32_t left = std::max(0, doc.getOrigin().x - port.scrollPosition().x);
  const vRect r{left, 0, client.x, client.y};
  port.invalidate(&r, true);
}

// ------------------------------------------------------------ drawing

int32_t CSchemeView::legendHeight() {
  vDrawContext* dc = port.measureContext();
  // Used as the title's height when there is no context to measure with.
  int32_t title = 15;
  if (dc) {
    const vLogFont before = dc->selectFont(vSchemeFont("Times New Roman", 15, 400));
    title = dc->fontMetrics().height;
    dc->selectFont(before);
  }
  // Must follow the layout of drawLegend: margin, title, gap, one row for each tally and one for
  // the sum. With a title 17 high and three tallies this is 5 + 17 + 5 + 20 * 4 = 107.
  return 5 + title + 5 + kRowHeight * (int32_t(doc.getTallies().size()) + 1);
}

void CSchemeView::drawLegend(vDrawContext& dc) {
  const vPoint scroll = port.scrollPosition();
  const int32_t strip = doc.legendWidth();
  // The strip has been scrolled out of the window to the left.
  if (scroll.x >= strip) return;
  const vPoint client = port.clientSize();
  // The strip's background is placed at the scroll position and fills the window at once, while
  // the table below hangs on legendOffset, which catches up with the scrolling by timer.
  dc.fillRect({0, scroll.y, strip - 1, scroll.y + client.y}, stripColour);
  dc.drawLine(strip - 2, scroll.y, strip - 2, scroll.y + client.y, kBlack);

  const vLogFont before = dc.selectFont(vSchemeFont("Times New Roman", 15, 400));
  int32_t y = 5 + legendOffset;
  const std::string title = cp("Ссылки: всего/показано");
  dc.setTextColour(kTitleColour);
  dc.drawText(strip / 2, y, title.data(), int32_t(title.size()), vTextAlign::centre);
  const int32_t textHeight = dc.fontMetrics().height;
  y += textHeight + 5;
  const int32_t tableTop = y;
  // Centres the text in the row. It is measured in the normal font and used for the bold sum row
  // as well.
  const int32_t middle = (kRowHeight - textHeight) / 2;
  auto number = [&](int32_t x, int32_t top, int32_t n) {
    vString text;
    text.format("%d", int(n));
    dc.setTextColour(kTitleColour);
    dc.drawText(x, top + middle, text.c_str(), text.getLength(), vTextAlign::left);
  };
  int32_t row = 0, totals = 0, shown = 0;
  for (const CLinkTypeTally& t : doc.getTallies()) {
    dc.fillRect({5, y, strip - 5, y + kRowHeight}, row % 2 == 0 ? kWhite : alternateColour);
    const vString name = vFitWithEllipsis(dc, t.name.c_str(), kNameRight - kNameLeft);
    dc.setTextColour(kNameColour);
    dc.drawText(kNameLeft, y + middle, name.c_str(), name.getLength(), vTextAlign::left);
    number(kTotalColumn, y, t.total);
    number(kShownColumn, y, t.shown);
    totals += t.total;
    shown += t.shown;
    y += kRowHeight;
    ++row;
  }
  dc.selectFont(vSchemeFont("Times New Roman", 15, 600));
  dc.fillRect({5, y, strip - 10, y + kRowHeight}, row % 2 == 0 ? kWhite : alternateColour);
  const std::string all = cp("Всего");
  dc.setTextColour(kNameColour);
  dc.drawText(kNameLeft, y + middle, all.data(), int32_t(all.size()), vTextAlign::left);
  number(kTotalColumn, y, totals);
  number(kShownColumn, y, shown);
  y += kRowHeight;
  dc.frameRect({5, tableTop, strip - 5, y}, kBlack);
  dc.selectFont(before);
}

vRect CSchemeView::progressRect() {
  const vPoint client = port.clientSize();
  vPoint size{0, 0};
  // Without a measuring context the size stays zero, and the result is an empty rectangle in the
  // middle of the window.
  if (vDrawContext* dc = port.measureContext()) size = animation.size(*dc);
  const int32_t left = (client.x - size.x) / 2, top = (client.y - size.y) / 2;
  return {left, top, left + size.x, top + size.y};
}

void CSchemeView::drawEmpty(vDrawContext& dc) {
  const vPoint client = port.clientSize();
  const vLogFont before = dc.selectFont(vSchemeFont("Times New Roman", 20, 400));
  dc.setTextColour(kBlack);
  const int32_t lineHeight = dc.fontMetrics().height;
  // A failure's text may hold several lines, each centred.
  std::vector<std::string> lines;
  std::string text = emptyText().c_str();
  // Splits at each line feed and drops a carriage return before it. "a\r\nb" gives "a" and "b"; a
  // text that ends in a line feed gives an empty last line.
  for (size_t at = 0;;) {
    const size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  int32_t y = (client.y - lineHeight * int32_t(lines.size())) / 2;
  for (const std::string& line : lines) {
    dc.drawText(client.x / 2, y, line.data(), int32_t(line.size()), vTextAlign::centre);
    y += lineHeight;
  }
  dc.selectFont(before);
}

vRect CSchemeView::visibleRect() {
  const vPoint client = port.clientSize();
  const vPoint scroll = port.scrollPosition();
  const vPoint origin = doc.getOrigin();
  // The window's area in scheme units, ready to be compared with the cards' rectangles: origin and
  // scrolling are taken off on screen, then the result is scaled.
  return doc.toSchemeSize(vRect{scroll.x - origin.x, scroll.y - origin.y,
                                scroll.x + client.x - origin.x, scroll.y + client.y - origin.y});
}

vPoint CSchemeView::originPoint() {
  return doc.toSchemeSize(doc.getOrigin());
}

std::vector<std::array<vPoint, 5>> CSchemeView::clipOutlines() {
  std::vector<std::array<vPoint, 5>> out;
  const vRect visible = visibleRect();
  // The correction is 0 at 100 percent and grows as the scheme shrinks: 50 percent gives (2 - 1) *
  // 5 = 5. Above 100 it turns negative: 200 percent gives -2.5, cut to -2.
  const int32_t k = int32_t(std::trunc((100.0 / doc.getZoom() - 1) * 5));
  for (const CSchemeItem& c : doc.getItems()) {
    if (!meets(c.rect(), visible)) continue;
    const vRect r = clientRect(c);
    const int32_t w = r.width(), h = r.height();
    // The card's outline in window coordinates, clockwise from the top left, with the top right
    // corner cut off by an eighth of the width and of the height.
    std::array<vPoint, 5> outline = {vPoint{r.left, r.top}, vPoint{r.right - 1 - w / 8, r.top},
                                     vPoint{r.right - 2, r.top + h / 8},
                                     vPoint{r.right - 1, r.bottom - 1},
                                     vPoint{r.left, r.bottom - 1}};
    // At small zooms the clip covers the corner.
    outline[1].x += k;
    outline[2].y -= k;
    out.push_back(outline);
  }
  return out;
}

void CSchemeView::drawBackground(vDrawContext& dc) {
  const vRect visible = visibleRect();
  // The origin converted to scheme units, because everything below is drawn in those units and
  // shifted by it.
  const vPoint o = originPoint();
  CSchemeItem* c = doc.findItem(central);
  if (c) {
    // The four quarters of the background meet at the centre of the central card, with diagonal
    // ones sharing a colour.
    const vPoint split{c->x + c->width / 2 + o.x, c->y + c->height / 2 + o.y};
    const int32_t right = std::max(totalSize.x, o.x + visible.right);
    const int32_t bottom = std::max(totalSize.y, o.y + visible.bottom);
    dc.fillRect({o.x, o.y, split.x, split.y}, kWhite);
    dc.fillRect({split.x, o.y, right, split.y}, alternateColour);
    dc.fillRect({o.x, split.y, split.x, bottom}, alternateColour);
    dc.fillRect({split.x, split.y, right, bottom}, kWhite);
  }
  for (const CLayerBand& band : doc.getBands()) band.draw(dc, o.x - doc.dateColumnWidth(), o.y);
  if (!c) return;
  const double cx = c->x + c->width / 2, cy = c->y + c->height / 2;
  for (const CSchemeItem& card : doc.getItems()) {
    double x1 = cx, y1 = cy, x2 = card.x + card.width / 2, y2 = card.y + card.height / 2;
    // Only the part of the line inside the visible area is drawn, so a line whose two cards are
    // both out of sight still appears where it crosses the window.
    if (!clipSegment(visible, x1, y1, x2, y2)) continue;
    dc.drawLine(int32_t(std::lround(x1)) + o.x, int32_t(std::lround(y1)) + o.y,
                int32_t(std::lround(x2)) + o.x, int32_t(std::lround(y2)) + o.y, card.lineColour);
  }
}

// The pointers lead into the document's own vector and hold only until the cards are built again
// or cleared.
std::vector<CSchemeItem*> CSchemeView::visibleCards() {
  std::vector<CSchemeItem*> out;
  const vRect visible = visibleRect();
  for (CSchemeItem& c : doc.getItems())
    if (meets(c.rect(), visible)) out.push_back(&c);
  return out;
}

// ------------------------------------------------------------ timers

void CSchemeView::onTimer(int32_t id) {
  if (id == timerProgress) {
    // The timer is restarted by hand for each frame, so the animation ends by itself once loading
    // is 0.
    port.stopTimer(timerProgress);
    if (!loading) return;
    port.invalidate(nullptr, true);
    animation.advance();
    port.startTimer(timerProgress, animation.period);
  } else if (id == timerFollow) {
    followLegend();
  }
}

void CSchemeView::followLegend() {
  port.stopTimer(timerFollow);
  const int32_t target = port.scrollPosition().y;
  // A long way is jumped to within 10 units of the target, the rest goes in steps of 2. From 0 to
  // 500 the first tick gives 490 and then 492, and four more ticks reach 500.
  if (std::abs(legendOffset - target) > 10)
    legendOffset = legendOffset < target ? target - 10 : target + 10;
  if (legendOffset < target)
    legendOffset = std::min(target, legendOffset + 2);
  else if (legendOffset > target)
    legendOffset = std::max(target, legendOffset - 2);
  port.invalidate(nullptr, true);
  if (legendOffset != target) port.startTimer(timerFollow, followPeriod / 50);
}

void CSchemeView::restartFollowing() {
  // A legend as tall as the window or taller stays where it is, so that scrolling can bring its
  // lower rows into view.
  if (legendHeight() >= port.clientSize().y) return;
  // Each scroll begins the wait again, so the legend sets off only after the scrolling has paused
  // for followPeriod.
  port.stopTimer(timerFollow);
  port.startTimer(timerFollow, followPeriod);
}

void CSchemeView::scrolled() {
  restartFollowing();
}

// ------------------------------------------------------------ mouse

vPoint CSchemeView::schemePoint(vPoint client) {
  const vPoint scroll = port.scrollPosition();
  return doc.toSchemeSize(doc.removeOrigin(vPoint{client.x + scroll.x, client.y + scroll.y}));
}

bool CSchemeView::setCursorAt(vPoint client) {
  vDrawContext* dc = port.measureContext();
  if (!dc) return false;
  const vPoint p = schemePoint(client);
  bool lost = false, set = false;
  vSchemeKey lostKey;
  for (CSchemeItem& c : doc.getItems()) {
    if (c.hitTest(p.x, p.y)) {
      c.hovered = 1;
      // The card gets the point relative to its own top left corner, in scheme units. Where cards
      // overlap, the answer of the last one hit is returned.
      set = c.onSetCursor(p.x - c.x, p.y - c.y, *dc, *this);
      lost = false;
      continue;
    }
    if (c.hovered) {
      lost = true;
      lostKey = c.key;
    }
    c.setHovered(false);
  }
  if (lost) {
    doc.setRedrawKey(lostKey);
    redrawItem();
  }
  return set;
}

void CSchemeView::buttonDown(vPoint client) {
  vDrawContext* dc = port.measureContext();
  if (!dc) return;
  const vPoint p = schemePoint(client);
  for (CSchemeItem& c : doc.getItems()) {
    if (c.hitTest(p.x, p.y)) {
      c.onButtonDown(p.x - c.x, p.y - c.y, *dc, *this);
    } else if (c.selected) {
      c.setSelected(false);
      redrawCard(c.key);
    }
  }
}

void CSchemeView::buttonUp(vPoint client) {
  vDrawContext* dc = port.measureContext();
  if (!dc) return;
  const vPoint p = schemePoint(client);
  // A click on "инфо" shows a box: the cards are walked by index.
  std::vector<CSchemeItem>& items = doc.getItems();
  // The size is read again at each step, since the list may have become shorter while a box was
  // open.
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].hitTest(p.x, p.y))
      items[i].onButtonUp(p.x - items[i].x, p.y - items[i].y, *dc, *this);
}

void CSchemeView::doubleClick(vPoint client) {
  const vPoint p = schemePoint(client);
  for (CSchemeItem& c : doc.getItems()) {
    if (c.hitTest(p.x, p.y)) {
      c.setSelected(true);
      // Earlier cards have lost their selection on the way here, so buildForSelected, which takes
      // the first selected card, finds this one.
      buildForSelected();
      // The loop must not go on: buildForSelected may have cleared the cards it is walking over.
      return;
    }
    if (c.selected) {
      c.setSelected(false);
      redrawCard(c.key);
    }
  }
}

int32_t CSchemeView::toolAt(vPoint client) {
  if (doc.getItems().empty()) return -1;
  const vPoint p = schemePoint(client);
  const std::vector<CSchemeItem>& items = doc.getItems();
  // The card's index serves as the tool's id, and toolText turns it back into a name. The cards
  // may be replaced between the two calls, hence the range check there.
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].hitTest(p.x, p.y)) return int32_t(i);
  return -1;
}

vString CSchemeView::toolText(int32_t id) const {
  if (id < 0 || size_t(id) >= doc.getItems().size()) return vString();
  // The tip's buffer holds 256 characters with its terminator.
  return doc.getItems()[size_t(id)].name.left(255);
}

void CSchemeView::redrawCard(const vSchemeKey& key) {
  doc.setRedrawKey(key);
  redrawItem();
}

void CSchemeView::infoClicked(const vSchemeKey& key) {
  // Copies: the box runs the event loop, and the cards may change meanwhile.
  std::vector<std::pair<vString, vString>> shown;
  // The key is read only here, before the first box opens.
  for (const CSchemeItem& c : doc.getItems())
    if (c.key == key) shown.emplace_back(c.name, c.linkType);
  for (const auto& [name, type] : shown) {
    vString text;
    text.format(cp("Название документа: \"%s\".\nТип ссылки: \"%s\".").c_str(), name.c_str(),
                type.c_str());
    port.messageBox(text.c_str(), vMbIconInformation);
  }
}

// ------------------------------------------------------------ keys

bool CSchemeView::onKey(Key key, bool control) {
  const vPoint scroll = port.scrollPosition();
  const vPoint max = port.maximisedSize();
  const vPoint page{max.x / 2, max.y / 2}, line{max.x / 20, max.y / 20};
  switch (key) {
    case keyEscape:
      // False leaves the key to the caller: closing by Esc is off, the mouse is captured, or the
      // host has gone.
      if (!port.closeWithEsc() || port.mouseCaptured() || !host) return false;
      port.closeHost();
      return true;
    case keyPageUp:
      port.scrollTo({scroll.x, std::max(0, scroll.y - page.y)});
      break;
    case keyPageDown:
      port.scrollTo({scroll.x, scroll.y + page.y});
      break;
    case keyUp:
      port.scrollTo({scroll.x, std::max(0, scroll.y - line.y)});
      break;
    case keyDown:
      port.scrollTo({scroll.x, scroll.y + line.y});
      break;
    case keyLeft:
      port.scrollTo({std::max(0, scroll.x - line.x), scroll.y});
      // Sideways scrolling returns at once, as the legend follows only the vertical position.
      return true;
    case keyRight:
      port.scrollTo({scroll.x + line.x, scroll.y});
      return true;
    case keyHome:
      port.scrollTo({control ? 0 : scroll.x, 0});
      break;
    case keyEnd:
      port.scrollTo({control ? totalSize.x : scroll.x, totalSize.y});
      break;
  }
  // Vertical scrolling: the legend follows.
  scrolled();
  return true;
}

// ------------------------------------------------------------ commands

void CSchemeView::applyZoom() {
  const int32_t percent = zoom.current();
  // An unchanged zoom does nothing, which spares a new layout and a full repaint.
  if (percent == 0 || percent == doc.getZoom()) return;
  doc.setZoom(percent);
  updateScrollSizes();
  port.invalidate(nullptr, true);
  restartFollowing();
}

bool CSchemeView::knowsCommand(int32_t id) const {
  switch (id) {
    case cmdSchemeZoomIn:
    case cmdSchemeZoomOut:
    case cmdSchemeRefresh:
    case cmdSchemeSettings:
    case cmdSchemeGoTo:
    case cmdSchemeBuild:
    case cmdSchemeZoomInMenu:
    case cmdSchemeZoomOutMenu:
    case cmdSchemeSettingsMenu:
    case cmdRefresh:
    case cmdBack:
    case cmdForward:
      return true;
    default:
      // Claims the whole range of step ids, including those beyond the present steps; onCommand
      // accepts these as well and does nothing.
      return id >= cmdSchemeZoomStep && id < cmdSchemeZoomStep + kZoomStepIds;
  }
}

bool CSchemeView::isCommandEnabled(int32_t id) const {
  const size_t cards = doc.getItems().size();
  switch (id) {
    case cmdSchemeZoomIn:
    case cmdSchemeZoomInMenu:
      // Zooming needs at least two cards: the central document alone is no scheme.
      return !loading && zoom.canZoomIn() && cards > 1;
    case cmdSchemeZoomOut:
    case cmdSchemeZoomOutMenu:
      return !loading && zoom.canZoomOut() && cards >= 2;
    case cmdSchemeGoTo:
      return std::any_of(doc.getItems().begin(), doc.getItems().end(),
                         [](const CSchemeItem& c) { return c.selected != 0; });
    case cmdSchemeBuild:
      return true;
    case cmdSchemeRefresh:
    case cmdRefresh:
    case cmdSchemeSettings:
    case cmdSchemeSettingsMenu:
      return !loading;
    case cmdBack:
      return host && host->canGoBack();
    case cmdForward:
      return host && host->canGoForward();
    default:
      break;
  }
  const int32_t step = id - cmdSchemeZoomStep;
  return step >= 0 && !loading && cards > 1 && step < zoom.count();
}

bool CSchemeView::isCommandChecked(int32_t id) const {
  const int32_t step = id - cmdSchemeZoomStep;
  // Bound to isCommandEnabled, so no step has a check mark while loading or with fewer than two
  // cards.
  return step >= 0 && step < zoom.count() && isCommandEnabled(id) && step == zoom.index;
}

// True means that the command belongs to the scheme, even if it is disabled now and nothing
// happens. False is returned only for ids the scheme does not know.
bool CSchemeView::onCommand(int32_t id) {
  switch (id) {
    case cmdSchemeZoomIn:
    case cmdSchemeZoomInMenu:
      if (!isCommandEnabled(id)) return true;
      zoom.zoomIn();
      applyZoom();
      return true;
    case cmdSchemeZoomOut:
    case cmdSchemeZoomOutMenu:
      if (!isCommandEnabled(id)) return true;
      zoom.zoomOut();
      applyZoom();
      return true;
    case cmdSchemeGoTo:
    case cmdSchemeBuild:
      buildForSelected();
      return true;
    case cmdSchemeRefresh:
    case cmdRefresh:
      if (loading) return true;
      // Works on the records already held; no new request is sent.
      rebuild();
      port.invalidate(nullptr, true);
      return true;
    case cmdSchemeSettings:
    case cmdSchemeSettingsMenu:
      if (!loading) onSettings();
      return true;
    case cmdBack:
    case cmdForward:
      if (!host || !isCommandEnabled(id)) return true;
      // With the cards gone, buildFromDocument does not take the document the host returns to for
      // one already shown, even if its key equals central.
      doc.clearItems();
      updateScrollSizes();
      if (id == cmdBack)
        host->goBack();
      else
        host->goForward();
      return true;
    default:
      break;
  }
  const int32_t step = id - cmdSchemeZoomStep;
  if (step < 0 || step >= kZoomStepIds) return false;
  if (loading || doc.getItems().size() < 2 || step >= zoom.count()) return true;
  zoom.index = step;
  applyZoom();
  return true;
}

std::vector<vSchemeMenuItem> CSchemeView::contextMenu() {
  auto item = [this](int32_t id, const char* utf8) {
    vSchemeMenuItem i;
    i.id = id;
    i.text.assign(cp(utf8).c_str());
    i.enabled = isCommandEnabled(id);
    i.checked = isCommandChecked(id);
    return i;
  };
  vSchemeMenuItem scale;
  scale.text.assign(cp("Масштаб").c_str());
  for (int32_t i = 0; i < zoom.count(); ++i) {
    vSchemeMenuItem step = item(cmdSchemeZoomStep + i, "");
    step.text.format("%d%%", int(zoom.steps[size_t(i)]));
    scale.sub.push_back(step);
  }
  return {item(cmdSchemeGoTo, "Перейти к документу"),
          vSchemeMenuItem(),
          scale,
          item(cmdSchemeZoomInMenu, "Увеличить \tCtrl и Сер.+"),
          item(cmdSchemeZoomOutMenu, "Уменьшить\tCtrl и Сер.-"),
          vSchemeMenuItem(),
          item(cmdRefresh, "Обновить"),
          item(cmdSchemeSettingsMenu, "Свойства схемы...")};
}

void CSchemeView::onSettings() {
  // The dialog works on a copy of the flags, so a cancelled one leaves shownModules unchanged.
  // Link types are different: makeItem reads them from the module, so a change made there shows at
  // the next rebuild even after cancelling.
  std::vector<vModuleFlag> flags;
  for (int32_t i = 0; i < vActiveModules().getCount(); ++i) {
    const int32_t id = int32_t(vActiveModules().module(i)->getId());
    flags.push_back({id, moduleShown(id)});
  }
  if (port.runSettings(centralModule(), flags, linkList)) {
    for (const vModuleFlag& f : flags) setModuleShown(f.moduleId, f.flag);
    rebuild();
    port.invalidate(nullptr, true);
  }
  restartFollowing();
}

void CSchemeView::buildForSelected() {
  auto selected = std::find_if(doc.getItems().begin(), doc.getItems().end(),
                               [](const CSchemeItem& c) { return c.selected != 0; });
  if (selected == doc.getItems().end()) return;
  // A copy, because clearItems below destroys the card it comes from.
  const vSchemeKey key = selected->key;
  if (key == central) return;
  vInfoModule* module = vActiveModules().findById(key.moduleId);
  if (!host) return;
  auto* params = new vPrmList;
  params->add(new vPrm(key.docNo));
  auto d = std::make_unique<vDocTextDescriptor>(module, uint8_t(vkDocLinksWithSelf), params);
  // The earlier central document's answer no longer counts.
  cancelWindowRequests(this);
  // central and linkList are left alone here: they change only when the new document is shown, and
  // the refusal branch below needs both to restore the scheme.
  doc.clearItems();
  updateScrollSizes();
  loadingOn();
  port.invalidate(nullptr, true);
  if (!host->openDescriptor(std::move(d))) {
    // Refused (no right to read the module): the scheme shown stays.
    loadingOff();
    rebuild();
    port.invalidate(nullptr, true);
  }
}

// ------------------------------------------------------------ the pane

void CSchemeView::activated(bool on) {
  if (on) {
    // Only a return after a deactivation repaints; repeated activations cost nothing.
    if (!deactivated) return;
    deactivated = 0;
    doc.setRedrawKey(vSchemeKey());
    redrawItem();
    return;
  }
  deactivated = 1;
  // Still loading with no request under way (the one asked for was lost):
  // asked again, never twice at once.
  if (loading && !central.isNone() && !isWaiting()) requestLinks();
  doc.setRedrawKey(vSchemeKey());
}

bool CSchemeView::cancelRequests() {
  const bool cancelled = cancelWindowRequests(this);
  // The message appears only if a request was really cancelled during loading; cards already on
  // screen are not replaced by it.
  if (cancelled && loading && !closing)
    endLoading(vString(cp("Передача данных прервана.").c_str()));
  return cancelled;
}

bool CSchemeView::isWaiting() {
  return isWindowWaiting(this);
}

void CSchemeView::windowGone() {
  // The view may outlive its window: commands check host for null, and closing makes late answers
  // and new requests return at once.
  host = nullptr;
  closing = true;
  cancelWindowRequests(this);
  loadingOff();
  port.stopTimer(timerFollow);
}
