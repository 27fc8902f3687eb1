// The plain-text writer: each paragraph a block of 66-column lines, each
// table a box-drawn grid (vtexttable.h).
#include <memory>

#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtexttable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"
#include "view/vwriter.h"

namespace {

// The margin that write puts before a line is not counted here, so a full paragraph line reaches
// 69 characters.
constexpr int32_t kTextWidth = 66;

// The text kind of a paragraph or cell (vTextBlock's kinds).
int32_t textKind(vParagraph* p) {
  if (p->getType() == etTableCell) {
    const uint16_t a = static_cast<vTableCell*>(p)->getHorizontalAlignment();
    return a == cellLeft ? 7 : a == cellCentre ? 2 : 4;
  }
  if (p->getType() == etTable) return 5;
  // Without a style a paragraph counts as kind 3, and kind 3 is justified unless its alignment is
  // left; other kinds pass through unchanged.
  const int32_t kind = p->getStyle() ? p->getStyle()->kind() : 3;
  if (kind == 3) return p->getAlignment() == alignLeft ? 7 : 3;
  return kind;
}

// Hands over each child as a text of its own, so a word split between two runs is joined again by
// addText.
void feed(vParagraph* p, vTextBlock& block) {
  vString text;
  for (int32_t i = 0; i < p->getChildCount(); ++i) {
    vElement* e = p->getChild(i);
    if (e->getType() == etLineBreak) {
      block.addBreak();
      continue;
    }
    e->getText(text, false);
    block.addText(text.c_str());
  }
}

} // namespace

bool vTextWriter::writeParagraph(vParagraph* p) {
  std::unique_ptr<vTextBlock> block;
  if (p->getType() == etTable) {
    auto* t = static_cast<vTable*>(p);
    auto table = std::make_unique<vTextTable>(3);
    for (int32_t i = 0; i < t->getChildCount(); ++i) {
      vTableCell* c = t->cellChild(i);
      // A covered cell must not be added: addCell looks for free columns itself and would give it
      // a place.
      if (c->isCovered()) continue;
      auto* cell = new vTextCell(textKind(c));
      if (c->getWidthPercentage()) cell->setWidthPercentage(int32_t(c->getWidthPercentage()));
      cell->setBorders(uint8_t(c->getBorders()));
      feed(c, *cell);
      table->addCell(cell, c->getRow(), c->getColumnSpan(), c->getRowSpan());
    }
    block = std::move(table);
  } else {
    block = std::make_unique<vTextBlock>(textKind(p));
    feed(p, *block);
    // One forced break makes one empty line; without it a paragraph with no children would write
    // nothing.
    if (p->getChildCount() == 0) block->addBreak();
  }
  block->layout(kTextWidth);
  if (mode == 1) block->toAnsi();
  if (!block->write(this)) return false;
  return !isError();
}

bool vTextWriter::endDocument() {
  flush(-1);
  return !isError();
}
