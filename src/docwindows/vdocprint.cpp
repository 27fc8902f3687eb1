/*
 * Builds what is printed from clones, so the paragraphs on screen are never changed. A
 * vDocPrintView takes its paragraphs through copyFrom and append, and layoutAll then lays them out
 * for the view's width; copyLeading lays out its own rows, because it also ties each heading's
 * anchor to the run that shows its page. The two collect functions fill a caller's list instead,
 * which owns what it is given. vDropBookmarkMarks is meant for such copies only, since it edits
 * the paragraphs it is handed.
 */
#include "docwindows/vdocprint.h"

#include <cstring>

#include "docwindows/vdocexport.h"
#include "docwindows/vdocstyles.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "shell/vappsettings.h"
#include "storage/vscard.h"
#include "storage/vscardsections.h"
#include "storage/vsscheme.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vobject.h"
#include "view/vviewhost.h"
#include "view/vviewsettings.h"

namespace {

// The print view's window: a measuring context and a width; it paints
// nothing (the printout draws the pages).
class PrintHost : public vOffscreenViewHost {
 public:
  PrintHost(vDrawContext* dc, int32_t width) : vOffscreenViewHost(dc, {width, 1000}) {}
};

vParagraph* separatorParagraph(const vString& text) {
  vParagraphStyle* style = vDocStyle(2);
  auto* p = new vParagraph(style, alignCentre);
  p->addChild(new vTextRun(text.c_str(), style->font(0), style->color()));
  return p;
}

} // namespace

// Base classes are built in the order they are declared, so the holder has made the print host
// before vView receives its pointer, and the host outlives vView on destruction. Swapping the two
// bases would hand vView a null host.
vDocPrintView::vDocPrintView(vDrawContext* measure, int32_t width)
    : vDocPrintHostHolder{std::make_unique<PrintHost>(measure, width)}, vView(printHost.get()) {}

vDocPrintView::~vDocPrintView() = default;

// Elements are taken to be paragraphs without a check. A clone that comes back null is left out,
// and the selection is cleared on the copy so that it does not print as highlighted.
void vDocPrintView::copyFrom(const vElementList& list, bool selectedOnly) {
  for (int32_t i = 0; i < list.getCount(); ++i) {
    vElement* e = list.at(i);
    if (selectedOnly && !e->isSelected()) continue;
    auto* copy = static_cast<vParagraph*>(e->clone(selectedOnly));
    if (!copy) continue;
    copy->clearSelection();
    addParagraph(copy, false);
  }
}

// Each row is expected to be a table with the heading in cell (0, 0) and the page number in cell
// (0, 1). A row of another shape is still printed, but it gets no entry in anchorPageList, so no
// page is filled in for it.
void vDocPrintView::copyLeading(const vElementList& preamble) {
  for (int32_t i = 0; i < preamble.getCount(); ++i) {
    auto* copy = static_cast<vParagraph*>(preamble.at(i)->clone(false));
    if (!copy) continue;
    // Laid out as the renderer laid the original out: the row's cells at
    // their widths.
    copy->measure(getDC(), nullptr);
    copy->setLayoutWidth(clientSize().width);
    copy->layout(getDC(), nullptr);
    leading().add(copy);
    auto* table = dynamic_cast<vTable*>(copy);
    if (!table) continue;
    vTableCell* heading = table->cellAt(0, 0);
    vTableCell* page = table->cellAt(0, 1);
    vAnchor* anchor = heading ? heading->nextAnchor(nullptr) : nullptr;
    // The page number goes into the cell's first child, so that child must already be a text run,
    // even if only a placeholder.
    auto* run =
        page && page->getChildCount() > 0 ? dynamic_cast<vTextRun*>(page->getChild(0)) : nullptr;
    if (anchor && run) anchorPageList().add(run, anchor->getName().c_str());
  }
}

void vDocPrintView::append(vParagraph* p) {
  addParagraph(p, false);
}

void vDocPrintView::layoutAll() {
  relayoutAll();
}

namespace {

// Takes the marks off one paragraph and, by recursion, off every child that is itself a paragraph,
// and returns how many went. A run counts as marked when it has any colour in slot 1, whatever put
// it there.
int32_t dropMarks(vParagraph* p) {
  int32_t n = 0;
  // Going from the last child to the first keeps the indexes still to be visited valid when an
  // icon is removed.
  for (int32_t i = p->getChildCount() - 1; i >= 0; --i) {
    vElement* e = p->getChild(i);
    if (e->getType() == etMarcerIcon) {
      p->removeChild(e);
      ++n;
    } else if (e->getType() == etText || e->getType() == etFieldText) {
      auto* run = static_cast<vTextRun*>(e);
      if (run->getColor(1) == vTextRun::noColour) continue;
      run->setColorBoth(vTextRun::noColour, 1);
      ++n;
    } else if (auto* inner = dynamic_cast<vParagraph*>(e)) {
      n += dropMarks(inner);
    }
  }
  return n;
}

} // namespace

// Marks are also dropped when there are no view settings at all; only settings that ask for
// printed markers keep them. List elements that are not paragraphs are passed over.
int32_t vDropBookmarkMarks(vElementList& paragraphs) {
  if (theViewSettings && theViewSettings->markersPrintable) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < paragraphs.getCount(); ++i)
    if (auto* p = dynamic_cast<vParagraph*>(paragraphs.at(i))) n += dropMarks(p);
  return n;
}

int32_t vDropBookmarkMarks(vView& view) {
  if (theViewSettings && theViewSettings->markersPrintable) return 0;
  int32_t n = 0;
  for (int32_t i = 0; i < view.paragraphCount(); ++i) n += dropMarks(view.paragraphAt(i));
  return n;
}

// Only the first page is tested. With 10 pages, a start at 10 gives an empty text and a start at
// 11 gives the message naming 10; with no pages, even a start at 1 is refused.
vString vPrintRangeMessage(int32_t firstPage, int32_t pageCount) {
  vString text;
  if (firstPage <= pageCount) return text;
  text.format(vToCp1251("Некорректный диапазон страниц для печати. Возможна печать страниц с 1 "
                        "по %d")
                  .c_str(),
              int(pageCount));
  return text;
}

bool vHasSelectedParagraph(const vElementList& list) {
  for (int32_t i = 0; i < list.getCount(); ++i)
    if (list.at(i)->isSelected()) return true;
  return false;
}

// The pending flag is spent only in front of a further copy, so the output never ends with a
// separator of its own making. Example with one list and an empty out: A wholly selected, B not
// selected, C partly selected, then a second list with D selected. B sets the flag, C adds a
// separator and sets it again, and the result is A, separator, C, separator, D.
void vCollectSelectionPrint(const std::vector<const vElementList*>& lists, const vString& separator,
                            vElementList& out) {
  bool pending = false;
  for (const vElementList* list : lists) {
    if (!list) continue;
    for (int32_t i = 0; i < list->getCount(); ++i) {
      vElement* p = list->at(i);
      if (!p->isSelected()) {
        if (out.getCount() > 0) pending = true;
        continue;
      }
      if (pending) {
        out.add(separatorParagraph(separator));
        pending = false;
      }
      auto* copy = p->clone(true);
      if (!copy) continue;
      copy->clearSelection();
      // A partial selection is recognised by comparing the text of the clone with that of the
      // whole paragraph; a difference means a fragment ends here.
      vString whole, part;
      p->getText(whole, false);
      copy->getText(part, false);
      if (!(whole == part)) pending = true;
      out.add(copy);
    }
    pending = true;
  }
}

// The card is written to memory and read back as sections, the form addCard takes. The template is
// the card's own, else the scheme's by the stored ID, else the scheme's number 0. If writing
// fails, out keeps the title alone.
void vCollectCardPrint(vsCard& card, vsScheme* scheme, const vString& title, vElementList& out) {
  if (!title.isEmpty()) {
    vParagraphStyle* style = vDocStyle(1);
    auto* heading = new vParagraph(style, alignCentre);
    heading->addChild(new vTextRun(title.c_str(), style->font(0), style->color()));
    out.add(heading);
  }
  vMemStream bytes(4096, 4096);
  if (!card.writeSections(&bytes)) return;
  // Writing leaves the stream at its end; without the rewind the sections would be read from
  // there.
  bytes.seek(0);
  std::unique_ptr<vsCardSections> sections(vsCardSections::create(&bytes));
  vsTemplate* form = card.getTemplate();
  if (!form && scheme) form = scheme->getTemplate(sections->getInt("Template", "ID", 0));
  if (!form && scheme) form = scheme->getTemplate(0);
  vExportLayout layout;
  vExportParagraphs collected(layout);
  collected.addCard(*sections, form, true);
  vElementList& list = collected.list();
  while (list.getCount() > 0) out.add(list.detach(0));
}
