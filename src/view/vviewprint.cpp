// vView's printing: the print mapping, pagination with kept headings, page
// printing with the running header and footer, the page indicator and the
// page numbers of a printed table of contents.
//
// Pagination lays a copy of each printed item out on the printer's context
// (at screen resolution through the print mapping) and measures how much of
// it fits the rest of the page body. Where a page fills, a page start is
// recorded: the item's index in the print sequence and the index of the
// first child on the new page among the children of the item's copy. A
// heading (styles of kinds 0, 1 and 4) is never left alone at a page's foot:
// a heading that would be split moves to the next page whole, and a run of
// headings whose follower does not fit at all goes to the next page with it
// (a kept group). Printing a page walks the same copies from one page start
// to the next.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtextrun.h"
#include "view/vview.h"
#include "view/vviewsettings.h"

namespace {

// The page indicator's text: the space flag of the count is kept.
const std::string& indicatorFormat() {
  static const std::string format = vToCp1251("Страница %d из % d");
  return format;
}

vRect deviceToLogical(const vRect& r, const vPrintTarget& info) {
  const int32_t screen = info.screenDpiX, device = info.dpiX > 0 ? info.dpiX : 1;
  auto map = [&](int32_t v) { return int32_t(int64_t(v) * screen / device); };
  return {map(r.left), map(r.top), map(r.right), map(r.bottom)};
}

} // namespace

// ---------------------------------------------------------------- targets

vFakePrinter::vFakePrinter() {
  dc = &draw;
  dpiX = dpiY = 600;
  screenDpiX = 96;
  paperSize = {4961, 7016};
  offset = {100, 100};
  pageSize = {paperSize.width - 200, paperSize.height - 200};
}

void vAnchorPageList::add(vTextRun* run, const char* name) {
  Entry e{vString(name), run};
  auto at = std::upper_bound(entries.begin(), entries.end(), e, [](const Entry& a, const Entry& b) {
    return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  entries.insert(at, std::move(e));
}

bool vAnchorPageList::setPage(const vAnchor* anchor, uint32_t page) {
  const char* name = anchor->getName().c_str();
  auto it = std::lower_bound(
      entries.begin(), entries.end(), name,
      [](const Entry& a, const char* n) { return std::strcmp(a.name.c_str(), n) < 0; });
  if (it == entries.end() || std::strcmp(it->name.c_str(), name) != 0) return false;
  char number[16];
  std::snprintf(number, sizeof number, "%u", page);
  it->run->setText(number);
  return true;
}

// ---------------------------------------------------------------- mapping

std::unique_ptr<vPrintTarget> vView::createPrintInfo() {
  if (!vViewEnv().makePrintTarget) return nullptr;
  std::unique_ptr<vPrintTarget> info = vViewEnv().makePrintTarget();
  if (info) info->preview = true;
  return info;
}

vRect vView::printPageRect(const vPrintTarget* info) {
  vRect r;
  if (!info) return r;
  auto himetric = [](int32_t device, int32_t dpi) {
    const int32_t v = vDeviceToHimetric(std::max(device, 0), dpi);
    return v / 10 * 10;
  };
  r.left = himetric(info->offset.x, info->dpiX);
  r.right = himetric(info->paperSize.width - info->pageSize.width - info->offset.x, info->dpiX);
  r.top = himetric(info->offset.y, info->dpiY);
  r.bottom = himetric(info->paperSize.height - info->pageSize.height - info->offset.y, info->dpiY);
  return r;
}

void vView::setupPrintDC(vDrawContext* dc, const vPrintTarget& info, vRect& page, const vRect& pm,
                         vRect& area) {
  // Both directions use the horizontal resolutions, so a logical unit is a
  // screen pixel across and down.
  const double scale = double(info.dpiX) / double(info.screenDpiX > 0 ? info.screenDpiX : 96);
  if (dc) dc->setUserScale(scale, scale);
  const vRect margins = theViewSettings ? theViewSettings->margins : vRect{};
  const vColontitle* ct = theViewSettings ? &theViewSettings->colontitle : nullptr;
  auto dx = [&](int32_t himetric) { return vHimetricToDevice(himetric, info.dpiX); };
  auto dy = [&](int32_t himetric) { return vHimetricToDevice(himetric, info.dpiY); };
  vRect a = page;
  a.left += dx(margins.left - pm.left);
  a.right -= dx(margins.right - pm.right);
  a.top += dy((ct ? ct->offset(true) : 0) - pm.top);
  a.bottom -= dy((ct ? ct->offset(false) : 0) - pm.bottom);
  area = deviceToLogical(a, info);
  vRect b = page;
  b.left += dx(margins.left - pm.left);
  b.right -= dx(margins.right - pm.right);
  b.top += dy(margins.top - pm.top);
  b.bottom -= dy(margins.bottom - pm.bottom);
  page = deviceToLogical(b, info);
}

bool vView::isSelectionPrint(const vPrintTarget* info) {
  if (!info || !selectionPresent) return false;
  if (info->preview) return theViewSettings && theViewSettings->selPreview;
  return info->selectionRange;
}

// ---------------------------------------------------------------- print items

int32_t vView::printItemCount(bool selectionOnly) const {
  return (selectionOnly ? 0 : leadingParagraphs.getCount()) + paragraphs.getCount();
}

vParagraph* vView::printItem(int32_t index, bool selectionOnly) const {
  if (index < 0) return nullptr;
  if (!selectionOnly) {
    if (index < leadingParagraphs.getCount())
      return static_cast<vParagraph*>(leadingParagraphs.at(index));
    index -= leadingParagraphs.getCount();
  }
  return paragraphAt(index);
}

int32_t vView::printItemIndex(const vElement* p, bool selectionOnly) const {
  const int32_t lead = selectionOnly ? 0 : leadingParagraphs.getCount();
  if (!selectionOnly) {
    const int32_t i = leadingParagraphs.indexOf(p);
    if (i >= 0) return i;
  }
  const int32_t i = paragraphs.indexOf(p);
  return i < 0 ? -1 : lead + i;
}

std::unique_ptr<vParagraph> vView::printCopy(vParagraph* item, vDrawContext* dc, int32_t width,
                                             bool selectionOnly) {
  std::unique_ptr<vParagraph> copy(static_cast<vParagraph*>(item->clone(selectionOnly)));
  if (!copy) return copy;
  copy->measure(dc, nullptr);
  copy->setLayoutWidth(width);
  copy->layout(dc, nullptr);
  return copy;
}

void vView::updateAnchorPages(vParagraph* p, int32_t page) {
  if (anchorPages.isEmpty() || !p) return;
  for (vAnchor* a = p->nextAnchor(nullptr); a; a = p->nextAnchor(a))
    anchorPages.setPage(a, uint32_t(page));
}

void vView::relayoutMarked(vParagraph* p) {
  vDrawContext* dc = getDC();
  if (!dc) return;
  p->measure(dc, nullptr);
  p->setLayoutWidth(clientSize().width);
  p->layout(dc, nullptr);
}

// ---------------------------------------------------------------- pagination

int32_t vView::paginate(vPrintTarget* info, bool selectionOnly) {
  clearPages();
  if (!info || !info->dc) return 0;
  printerMargins = printPageRect(info);
  int32_t pageCount = 1;
  vDrawContext* dc = info->dc;
  const double oldX = dc->userScaleX(), oldY = dc->userScaleY();
  vRect body = info->drawRect(), area;
  setupPrintDC(dc, *info, body, printerMargins, area);
  const int32_t width = std::max<int32_t>(body.width(), 1);

  pages = std::make_unique<std::vector<vPageStart>>();
  const bool leadingPrinted = !selectionOnly && leadingParagraphs.getCount() > 0;
  const int32_t leadCount = selectionOnly ? 0 : leadingParagraphs.getCount();
  int32_t y = body.top;
  vElement* next = nullptr; // the continuation: the copy's child that begins the page
  std::unique_ptr<vParagraph> copy;
  vParagraph* item = nullptr;
  int32_t group = -1;    // the first item of the open kept group
  bool groupEnd = false; // a non-heading ended since the last group
  int32_t restart = -1;  // items up to here open no group (they were gone back over)
  bool marked = false;

  auto currentPage = [&] { return pages->empty() ? 1 : int32_t(pages->size()); };
  auto anchors = [&](int32_t i) {
    if (leadingPrinted && i >= leadCount) updateAnchorPages(item, currentPage());
  };
  // Whether the current page began before item i: moving i (or a group from
  // i) to the next page would otherwise leave an empty or repeated page.
  auto beganBefore = [&](int32_t i) { return !pages->empty() && pages->back().item < i; };

  const int32_t count = printItemCount(selectionOnly);
  for (int32_t i = 0; i < count;) {
    if (!next) {
      copy.reset();
      item = printItem(i, selectionOnly);
      anchors(i);
      if (showPages) item->setFirstPage(currentPage());
      if (!item->isVisible() || (selectionOnly && !item->isSelected())) {
        ++i;
        continue;
      }
      copy = printCopy(item, dc, width, selectionOnly);
      if (!copy) {
        ++i;
        continue;
      }
    } else {
      y = body.top; // a new page
    }
    if (pages->empty()) {
      pages->push_back({i, 0});
      anchors(i);
    }
    vRect free{body.left, y, body.right, body.bottom};
    next = copy->drawPortion(next, dc, &free, false, INT_MAX);
    y = free.bottom;

    if (next) {
      ++pageCount;
      int32_t h = copy->charOffsetOf(next);
      if (group >= 0 && h == 0 && beganBefore(group)) {
        // Nothing of the item fits under its headings: the headings go to
        // the next page with it. The group's first paragraph is measured
        // again from its own first child.
        restart = i;
        i = group;
        item = printItem(i, selectionOnly);
        copy = printCopy(item, dc, width, selectionOnly);
        pages->push_back({i, 0});
        anchors(i);
        if (showPages && item->getType() != etTable) {
          item->insertSoftBreak(0, pageCount);
          relayoutMarked(item);
          marked = true;
        }
        group = -1;
        y = body.top;
        next = copy && copy->getChildCount() ? copy->getChild(0) : nullptr;
        if (!next) ++i;
        continue;
      }
      int32_t child = copy->findChild(next);
      if (item->isHeadingStyle() && h != 0 && !item->isBlank() && beganBefore(i)) {
        // A heading is not split: it starts the next page whole.
        h = 0;
        child = 0;
        next = copy->getChild(0);
      }
      pages->push_back({i, child});
      // A table's children are its cells: a page end inside a table is not
      // marked in the text.
      if (showPages && item->getType() != etTable && next->getType() != etPageBreak) {
        item->insertSoftBreak(h, pageCount);
        relayoutMarked(item);
        marked = true;
      }
      anchors(i);
      group = -1;
      continue;
    }

    if (i > restart) {
      if (item->isBlank()) {
        // Blank paragraphs neither open nor close a group.
      } else if (item->isHeadingStyle()) {
        if (group < 0 && groupEnd) {
          group = i;
          groupEnd = false;
        }
      } else {
        group = -1;
        groupEnd = true;
      }
    }
    ++i;
  }
  copy.reset();
  dc->setUserScale(oldX, oldY);
  if (pages->empty()) pages->push_back({0, 0});
  if (marked) {
    restack(0);
    if (host) host->invalidate(nullptr, true);
  }

  if (theViewSettings && !theViewSettings->colontitle.isEmpty()) {
    vDateTime now;
    now.setNow();
    vColontitle& ct = theViewSettings->colontitle;
    ct.setPrintDate(now);
    ct.setPageCount(pageCount);
    ct.setPage(1);
  }
  return pageCount;
}

void vView::clearPages() {
  if (!pages) return;
  // Every paragraph that holds marks loses them: the page starts are only
  // indexes and may be stale after an edit.
  bool changed = false;
  // The caret and the link focus leave the marks that go.
  auto leaveMark = [](vTextPos& pos) {
    vElement* e = pos.getElement();
    auto* p = static_cast<vParagraph*>(pos.getParagraph());
    if (!e || !p || e->getType() != etPageBreak || static_cast<vPageBreak*>(e)->isHard()) return;
    const int32_t k = p->findChild(e);
    if (k + 1 < p->getChildCount() && k >= 0)
      pos.set(p->getChild(k + 1), 0);
    else if (k > 0)
      pos.set(p->getChild(k - 1), p->getChild(k - 1)->positionCount());
    else
      pos.set(nullptr, 0);
  };
  leaveMark(anchor);
  leaveMark(hotLink);
  auto clear = [&](vElementList& list) {
    for (int32_t k = 0; k < list.getCount(); ++k) {
      auto* p = static_cast<vParagraph*>(list.at(k));
      if (p->getSoftBreaks() == 0) continue;
      p->removeSoftBreaks();
      relayoutMarked(p);
      changed = true;
    }
  };
  clear(leadingParagraphs);
  clear(paragraphs);
  if (changed) restack(0);
  if (host) host->invalidate(nullptr, true);
  pages.reset();
}

// ---------------------------------------------------------------- printing

void vView::printPage(vDrawContext* out, int32_t n, vPrintTarget* info) {
  if (!out || !info || !info->dc) return;
  vParagraphStyle* base = baseStyle();
  vLogFont oldFont;
  if (base && base->font(0)) oldFont = out->selectFont(base->font(0)->getLogFont());
  const bool selectionOnly = isSelectionPrint(info);

  vDrawContext* dc = info->dc;
  const double pX = dc->userScaleX(), pY = dc->userScaleY();
  const double oX = out->userScaleX(), oY = out->userScaleY();
  vRect printerBody = info->drawRect(), unused;
  setupPrintDC(dc, *info, printerBody, printerMargins, unused);
  const int32_t width = std::max<int32_t>(printerBody.width(), 1);
  vRect body = info->drawRect(), area;
  setupPrintDC(out, *info, body, printerMargins, area);

  vColontitle* ct = theViewSettings ? &theViewSettings->colontitle : nullptr;
  if (ct) {
    ct->setPage(n);
    ct->draw(out, area, true);
  }

  if (pages && n >= 1 && n <= int32_t(pages->size())) {
    const vPageStart start = (*pages)[size_t(n - 1)];
    const bool last = n == int32_t(pages->size());
    const vPageStart end = last ? vPageStart{INT_MAX, 0} : (*pages)[size_t(n)];
    const int32_t count = printItemCount(selectionOnly);
    int32_t i = start.item;
    std::unique_ptr<vParagraph> copy;
    vElement* next = nullptr;
    if (i < count) {
      copy = printCopy(printItem(i, selectionOnly), dc, width, selectionOnly);
      // Every page but the first began at a continuation: its first line is
      // drawn whatever its height, as pagination measured it.
      if (copy && n > 1 && start.child < copy->getChildCount()) next = copy->getChild(start.child);
    }
    int32_t y = body.top;
    bool first = true;
    while (i < count && (i < end.item || (i == end.item && end.child > 0))) {
      if (!first) {
        vParagraph* item = printItem(i, selectionOnly);
        if (!item->isVisible() || (selectionOnly && !item->isSelected())) {
          ++i;
          continue;
        }
        copy = printCopy(item, dc, width, selectionOnly);
      }
      first = false;
      if (!copy) {
        ++i;
        continue;
      }
      const int32_t stop = i == end.item ? end.child : INT_MAX;
      vRect r{body.left, y, body.right, body.bottom};
      vElement* more = copy->drawPortion(next, out, &r, true, stop);
      y = r.bottom;
      next = nullptr;
      if (more || i == end.item) break;
      ++i;
    }
  }

  if (ct) ct->draw(out, area, false);
  dc->setUserScale(pX, pY);
  out->setUserScale(oX, oY);
  if (base && base->font(0)) out->selectFont(oldFont);
}

// ---------------------------------------------------------------- on screen

bool vView::pageIndicator(vString& out) {
  if (!pages) return false;
  vParagraph* p = paragraphAtY(scrollY);
  if (!p) return false;
  char text[128];
  std::snprintf(text, sizeof text, indicatorFormat().c_str(), int32_t(int16_t(p->pageAt(scrollY))),
                int32_t(pages->size()));
  out.assign(text);
  return true;
}

bool vView::setShowPages(bool on) {
  bool ok = true;
  if (on) {
    showPages = 1;
    std::unique_ptr<vPrintTarget> info = createPrintInfo();
    if (info)
      paginate(info.get(), false);
    else
      ok = false;
  } else {
    showPages = 0;
    clearPages();
  }
  if (theViewSettings) theViewSettings->showPages = showPages;
  if (host) host->invalidate(nullptr, true);
  return ok;
}

vView::PagesPause::PagesPause(vView& view) : view(view), repaginate(view.showPages && view.pages) {
  view.clearPages();
}

vView::PagesPause::~PagesPause() {
  if (!repaginate) return;
  std::unique_ptr<vPrintTarget> info = vView::createPrintInfo();
  if (info) view.paginate(info.get(), false);
}
