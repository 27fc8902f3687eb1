/*
 * Builds an off-screen view of a tree's visible items and prints it page by page. preparePrinting
 * empties the view, lets fillFromTree add one paragraph per item, recursing into expanded ones,
 * and paginates the result. printPage then draws the page that the print target names, so it needs
 * preparePrinting first, and endPrinting deletes the paragraphs. The depth counter sets the indent
 * and tells the outermost fillFromTree call from nested ones.
 */
#include "view/vtreeprinter.h"

#include <string>

#include "foundation/vinifile.h"
#include "view/vobject.h"
#include "view/vprofile.h"
#include "view/vparagraph.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace {

constexpr int32_t kMostText = 1024;

} // namespace

// The print view's host: a measuring context and nothing to paint.
struct vTreePrintView::Host : vOffscreenViewHost {
  explicit Host(vDrawContext* dc) : vOffscreenViewHost(dc, {10, 10}) {}
};

vTreePrintView::vTreePrintView(vDrawContext* measure)
    : vView(nullptr), ownHost(std::make_unique<Host>(measure)) {
  // The base is built with a null host because ownHost, a member, is constructed only after it.
  host = ownHost.get();
  if (!theViewSettings) {
    // Static, because theViewSettings keeps pointing at the defaults after this view is gone.
    static vIniFile empty;
    static vViewSettings defaults;
    vIniProfile profile(empty);
    defaults.load(profile, false);
    theViewSettings = &defaults;
  }
}

void vTreePrintView::deleteParagraphs() {
  clearPages();
  anchor.reset();
  hotLink.reset();
  selectionPresent = 0;
  paragraphs.deleteAll();
  documentWidth = documentHeight = 0;
  scrollX = scrollY = 0;
}

vTreePrintView::~vTreePrintView() = default;

vTreePrinter::vTreePrinter(vDrawContext* measure)
    : printView(std::make_unique<vTreePrintView>(measure)) {}

vTreePrinter::~vTreePrinter() = default;

int32_t vTreePrinter::preparePrinting(vTreeSource& tree, vPrintTarget* info) {
  depth = 0;
  fillFromTree(tree, tree.root());
  const int32_t pages = printView->paginate(info, false);
  if (info) info->maxPage = pages;
  return pages;
}

void vTreePrinter::printPage(vDrawContext* out, vPrintTarget* info) {
  if (info) printView->printPage(out, info->currentPage, info);
}

void vTreePrinter::endPrinting() {
  printView->deleteParagraphs();
}

vTreePrintView* vTreePrinter::fillFromTree(vTreeSource& tree, vTreeSource::Item item) {
  // Only the outermost call empties the view; a nested one would delete the paragraphs its callers
  // have just added.
  if (depth == 0) endPrinting();
  if (!item) return depth == 0 ? printView.get() : nullptr;
  ++depth;
  vParagraphStyle* style = printView->baseStyle();
  for (; item; item = tree.nextSibling(item)) {
    vTreeSource::ItemData data;
    tree.read(item, data);
    if (data.text.getLength() > kMostText)
      data.text.assign(std::string(data.text.c_str(), kMostText).c_str());
    auto* p = new vParagraph(style, alignLeft, 0);
    p->setIndent(indentStep * depth);
    auto* mark = new vTreeItemElement(depth);
    mark->setHasChildren(true);
    p->insertChild(mark, 0);
    if (data.image != -1) {
      const vIcon icon = tree.iconOf(data.image);
      if (icon != iconNone) p->addIcon(icon);
    }
    vTextRun* run = p->addText(data.text.c_str(), nullptr, 0, nullptr);
    if (run && data.bold) {
      run->setAttributes(attrBold);
      if (style) run->setFont(style->font(attrBold));
    }
    printView->addParagraph(p, true);
    // A count of -1 is not descended into and keeps the children mark set above; only a count of 0
    // removes it.
    if (data.childCount != 0 && data.childCount != -1 && data.expanded) {
      mark->setExpanded(true);
      fillFromTree(tree, tree.firstChild(item));
    } else if (data.childCount == 0) {
      mark->setHasChildren(false);
    }
  }
  --depth;
  return depth == 0 ? printView.get() : nullptr;
}
