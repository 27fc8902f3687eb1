// Editing paragraphs and tables by a script of bytes: every byte picks an
// operation (typing, deleting, Enter, selections, links, colours, bits,
// fields, search marks, merging, layout, hit tests, caret keys; rows,
// columns, merges and borders of a table), the following bytes its
// arguments. Nothing may crash, and the table's grid stays consistent:
// every covered cell names a master of its own inside the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace {

// Hands out the input one byte at a time. Past the end it gives 0 instead of failing, so an
// operation begun on the last byte still gets every argument it asks for, and one input gives one
// fixed script.
struct Script {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool more() const { return at < size; }
  uint8_t next() { return at < size ? data[at++] : 0; }
};

// One style serves every input: it is built on the first call and, being static, outlives the
// paragraphs and tables that are given its address.
vParagraphStyle& style() {
  static vParagraphStyle s = [] {
    vLogFont lf;
    lf.height = -10;
    return vParagraphStyle(3, "fuzz", std::make_unique<vFont>(lf), 0, 0);
  }();
  return s;
}

// A cell without a master is skipped. A covered one must name a master that findChild finds in
// this table and that is not covered itself, so chains of masters abort too.
void checkGrid(vTable& t) {
  for (int32_t k = 0; k < t.getChildCount(); ++k) {
    vTableCell* m = t.cellChild(k)->getMaster();
    if (!m) continue;
    if (t.findChild(m) < 0 || m->getMaster()) std::abort();
  }
}

// A position at character n of the paragraph (a cell of t when given).
vTextPos positionIn(vParagraph& p, uint8_t n, vTable* t) {
  // The modulus is the length plus one, so the place after the last character can be reached: with
  // length 7, n = 15 gives 7. In a table the position names the table as its paragraph and p as
  // the cell, which is why p must be a vTableCell whenever t is given.
  vTextPos pos;
  pos.setParagraph(t ? static_cast<vElement*>(t) : &p);
  if (t) pos.setCell(static_cast<vTableCell*>(&p));
  p.positionAtChar(&pos, p.textLength() ? n % (p.textLength() + 1) : 0);
  return pos;
}

// Takes an operation byte and a position byte, then whatever the chosen case reads. Afterwards the
// paragraph is measured, laid out, hit-tested and drawn, so damage left by an edit shows in the
// same step.
void editParagraph(vParagraph& p, Script& s, vFakeDraw& dc, vTable* t) {
  const uint8_t op = s.next() % 14;
  vTextPos pos = positionIn(p, s.next(), t);
  switch (op) {
    case 0:
    case 1:
      p.typeChar(char("ab \r\t\0xy"[s.next() % 8]), &pos, &dc);
      break;
    case 2: {
      vTextPos to = positionIn(p, s.next(), t);
      // The two ends come in any order and are swapped to run forward: with length 7, bytes 5 and
      // 3 select from 3 to 5.
      if (p.comparePositions(pos, to) > 0) std::swap(pos, to);
      p.selectRange(&pos, &to);
      break;
    }
    case 3:
      p.linkSelection(vString("/1/2#x"), s.next());
      break;
    case 4:
      p.colorSelection(s.next() & 1 ? vTextRun::noColour : 0xFF, s.next() & 1, &pos);
      break;
    case 5:
      p.setAttributes(nullptr, s.next() & 15, s.next() & 1, &pos);
      break;
    case 6:
      if (p.deleteSelection()) p.measure(&dc, &pos);
      break;
    case 7: {
      vFieldAnchor* marker = p.addField("v", s.next(), &pos);
      if (s.next() & 1) p.setFieldValues(marker, {vString("one"), vString("two")});
      std::vector<vString> values;
      p.getFieldValues(marker, values);
      break;
    }
    case 8:
      p.markRange(s.next(), s.next() % 8, s.next() & 1, s.next() & 1 ? "z" : nullptr);
      break;
    case 9: {
      int32_t count = s.next() * 4, number = 0;
      p.prepareAnchors(&count, &number);
      if (s.next() & 1) p.removeAnchors();
      break;
    }
    case 10: {
      // The copy is owned here and freed at the end of the case. The type is tested first because
      // the cast to vParagraph rests on it.
      std::unique_ptr<vElement> copy(p.clone(s.next() & 1));
      if (copy->getType() == etParagraph)
        p.appendParagraph(&pos, static_cast<vParagraph*>(copy.get()), &dc);
      break;
    }
    case 11: {
      static const uint32_t keys[] = {keyLeft, keyRight, keyHome, keyEnd};
      p.moveCaret(keys[s.next() % 4], &pos);
      break;
    }
    case 12:
      p.addText("word ", nullptr, 0, &pos);
      break;
    default:
      p.clearSelection();
      break;
  }
  p.measure(&dc, nullptr);
  // Widths run from 20 to 275, so the layout is never asked for a zero width.
  p.setLayoutWidth(20 + s.next());
  p.layout(&dc, nullptr);
  vTextPos hit;
  p.hitTest(s.next(), s.next(), 200, &hit, &dc, s.next() & 1);
  vRect caret;
  p.caretPoint(caret, 200, hit, &dc);
  vRect box{0, 0, 200, 400};
  p.draw(&dc, &box, true);
  dc.ops.clear();
}

void editTable(vTable& t, Script& s, vFakeDraw& dc) {
  const uint8_t op = s.next() % 12;
  // Row and column deletions can shrink the table, so an empty one gives no cell and the modulus
  // never divides by zero.
  vTableCell* cell = t.getChildCount() ? t.cellChild(s.next() % t.getChildCount()) : nullptr;
  // One step is enough to reach an uncovered cell, since checkGrid has refused chains after the
  // previous table step.
  if (cell && cell->getMaster()) cell = cell->getMaster();
  vTextPos pos;
  pos.setParagraph(&t);
  pos.setCell(cell);
  if (cell && cell->getChildCount()) pos.set(cell->getChild(0), 0);
  switch (op) {
    case 0:
      t.addRow(s.next() & 1 ? &pos : nullptr);
      break;
    case 1:
      t.addColumn(s.next() & 1 ? &pos : nullptr);
      break;
    case 2:
      if (t.getChildCount() > 1) t.deleteRow(&pos);
      break;
    case 3:
      if (t.getChildCount() > 1) t.deleteColumn(&pos);
      break;
    case 4:
      t.mergeDown(&pos, &dc);
      break;
    case 5:
      t.mergeRight(&pos, &dc);
      break;
    case 6:
      t.splitCell(&pos);
      break;
    case 7:
      t.toggleBorders(&pos, s.next() & 15);
      break;
    case 8:
      t.typeChar(char("a \r\0\t"[s.next() % 5]), &pos, &dc);
      break;
    case 9:
      // A cell is edited as a paragraph; passing the table makes its positions name both table and
      // cell.
      if (cell) editParagraph(*cell, s, dc, &t);
      break;
    case 10: {
      std::unique_ptr<vElement> copy(t.clone(s.next() & 1));
      break;
    }
    default:
      t.normalize();
      t.reconcileBorders();
      break;
  }
  // The grid is checked before measuring and drawing, so a broken one stops at the operation that
  // caused it.
  checkGrid(t);
  t.measure(&dc, nullptr);
  t.setLayoutWidth(50 + s.next() * 4);
  t.layout(&dc, nullptr);
  vTextPos hit;
  t.hitTest(s.next() * 2, s.next(), 400, &hit, &dc, false);
  vRect box{0, 0, 400, 400};
  t.draw(&dc, &box, false);
  vString text;
  t.getText(text, false);
  dc.ops.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Script s{data, size};
  vFakeDraw dc;
  vParagraph p(&style());
  p.addText("abc def", nullptr, 0, nullptr);
  vTable t(&style());
  // The table starts with two rows of two cells, so merges and deletions have something to work on
  // from the first step.
  for (int r = 1; r <= 2; ++r)
    for (int c = 0; c < 2; ++c) t.addTextCell("x y", r, 1, 1);
  // Each step uses up at least the byte that picks paragraph or table, so the script ends by
  // itself; the cap of 200 bounds the time of long inputs.
  for (int steps = 0; s.more() && steps < 200; ++steps) {
    if (s.next() & 1)
      editParagraph(p, s, dc, nullptr);
    else
      editTable(t, s, dc);
  }
  return 0;
}
