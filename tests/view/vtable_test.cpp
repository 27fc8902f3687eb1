// Tables on the fake metrics (a font of height 10 is 5 pixels a character,
// cell margins 10 across and 6 down): placement of merged cells, widths
// from contents, percentages and spans, sharing the available width, text,
// hit testing and caret, keys, and the editing operations.
#include "view/vtable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "view/vobject.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"
#include "paragraph_test_util.h"

namespace {

class Tables : public ::testing::Test {
 protected:
  // The rows of the grid as texts; covered cells as "^".
  std::vector<std::string> rows(vTable& t) {
    std::vector<std::string> out;
    for (int32_t r = 0;; ++r) {
      if (!t.cellAt(r, 0)) break;
      std::string line;
      for (int32_t c = 0; vTableCell* cell = t.cellAt(r, c); ++c) {
        if (c) line += "|";
        line += cell->isCovered() ? "^" : textOf(cell);
      }
      out.push_back(line);
    }
    return out;
  }
  void layout(vTable& t, int32_t w) {
    t.measure(&dc, nullptr);
    t.setLayoutWidth(w);
    t.layout(&dc, nullptr);
  }
  vTextPos in(vTable& t, vTableCell* cell, uint32_t offset = 0) {
    vTextPos p;
    p.setParagraph(&t);
    p.setCell(cell);
    p.set(cell->getChildCount() ? cell->getChild(0) : nullptr, offset);
    return p;
  }

  std::unique_ptr<vParagraphStyle> style = styleOfKind(5);
  vFakeDraw dc;
};

TEST_F(Tables, PlacementFillsLeftOfBlocksReachingDown) {
  vTable a(style.get());
  a.addTextCell("A", 1, 1, 2);
  a.addTextCell("B", 1, 1, 1);
  a.addTextCell("C", 2, 1, 1);
  EXPECT_EQ(rows(a), (std::vector<std::string>{"A|B", "^|C"}));
  EXPECT_EQ(a.cellAt(1, 0)->getMaster(), a.cellAt(0, 0));

  vTable b(style.get());
  b.addTextCell("A", 1, 1, 1);
  b.addTextCell("B", 1, 1, 2);
  b.addTextCell("C", 2, 1, 1);
  EXPECT_EQ(rows(b), (std::vector<std::string>{"A|B", "C|^"})) << "C fills left of B's block";

  vTable c(style.get());
  c.addTextCell("W", 1, 2, 1);
  c.addTextCell("x", 2, 1, 1);
  c.addTextCell("y", 2, 1, 1);
  c.addTextCell("z", 3, 1, 1);
  EXPECT_EQ(rows(c), (std::vector<std::string>{"W|^", "x|y", "z"}));
  c.normalize();
  EXPECT_EQ(rows(c), (std::vector<std::string>{"W|^", "x|y", "z|"}));
  EXPECT_EQ(c.cellAt(2, 1)->getBorders(), 0u) << "the filler has no borders";
  c.measure(&dc, nullptr);
  EXPECT_EQ(c.cellAt(0, 0)->getColumnSpan(), 2);

  // A block reaching down the last column over short rows: the gaps are
  // filled left of it, so the block stays one column.
  vTable d(style.get());
  vTableCell* tall =
      (d.addTextCell("a", 1, 1, 1), d.addTextCell("b", 1, 1, 1), d.addTextCell("T", 1, 1, 3));
  d.addTextCell("x", 3, 1, 1);
  d.normalize();
  EXPECT_EQ(rows(d), (std::vector<std::string>{"a|b|T", "|^|^", "x||^"}));
  EXPECT_EQ(d.cellAt(1, 2)->getMaster(), tall);
  EXPECT_EQ(d.cellAt(2, 2)->getMaster(), tall);

  vTable empty(style.get());
  empty.normalize();
  ASSERT_NE(empty.cellAt(0, 0), nullptr);
  EXPECT_EQ(empty.cellAt(0, 0)->getBorders(), uint32_t(borderAll));
}

TEST_F(Tables, WidthsFromSpansPercentagesAndSharing) {
  // A span of 3 whose maximum is 310 (300 of text and a margin of 10):
  // each column gets 110.
  vTable span(style.get());
  span.addTextCell(std::string(60, 'a').c_str(), 1, 3, 1);
  for (int i = 0; i < 3; ++i) span.addTextCell("b", 2, 1, 1);
  layout(span, 1000);
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(span.columnWidth(c), 110) << c;
  EXPECT_EQ(span.getWidth(), 340);

  // 100 per cent counts as 99 (no division by zero).
  vTable percent(style.get());
  percent.addTextCell(std::string(20, 'a').c_str(), 1, 1, 1)->setWidthPercentage(100);
  percent.addTextCell("aaaaaaaaaa", 1, 1, 1);
  percent.measure(&dc, nullptr);
  // Column maxima 110 and 60: the total becomes (170 - 110) * 100 / 1.
  EXPECT_EQ(percent.getWidth(), 6000 * 99 / 100 + 60);

  // Maxima 100 and 300, minima 50 and 50, 100 pixels to share: 75 and 125.
  vTable share(style.get());
  share.addTextCell("aaaaaaa aaaaaaa aa", 1, 1, 1);
  std::string wide;
  for (int i = 0; i < 7; ++i) wide += "aaaaaaa ";
  wide += "aa";
  share.addTextCell(wide.c_str(), 1, 1, 1);
  layout(share, 210);
  EXPECT_EQ(share.columnWidth(0), 75);
  EXPECT_EQ(share.columnWidth(1), 125);
  EXPECT_EQ(share.getWidth(), 210);
  // A word made of a plain and a bold run is one piece: the column's
  // minimum is the whole word with its blank (3 x 5 + 5 x 6 pixels) and the
  // margin.
  vTable joined(style.get());
  vTableCell* cell = joined.addTextCell("a aaa", 1, 1, 1);
  auto* bold = new vTextRun("bbbb c", style->font(attrBold), 0);
  bold->setAttributes(attrBold);
  cell->addChild(bold);
  joined.measure(&dc, nullptr);
  EXPECT_EQ(cell->getMinWidth(), 15 + 30 + 10);
  // Room for everything: every column at its maximum.
  layout(share, 1000);
  EXPECT_EQ(share.columnWidth(0), 100);
  EXPECT_EQ(share.columnWidth(1), 300);
  // No room: the minima, wider than asked.
  layout(share, 50);
  EXPECT_EQ(share.columnWidth(0), 50);
  EXPECT_EQ(share.getWidth(), 110);
}

TEST_F(Tables, TextHitTestCaretAndKeys) {
  vTable t(style.get());
  t.addTextCell("ab", 1, 1, 1);
  t.addTextCell("cd", 1, 1, 1);
  t.addTextCell("", 2, 1, 1)->deleteChildren();
  t.addTextCell("ef", 2, 1, 1);
  EXPECT_EQ(textOf(&t), "ab\tcd\r\n \tef");
  layout(t, 1000);
  // Columns of 20 (10 of text, margin 10), rows of 16, the table centred.
  const int32_t left = (1000 - t.getWidth()) / 2 + 5;
  vTextPos pos;
  ASSERT_TRUE(t.hitTest(left + 20 + 5 + 6, 5 + 8, 1000, &pos, &dc, false));
  EXPECT_EQ(pos.getCell(), t.cellAt(0, 1));
  EXPECT_EQ(pos.getOffset(), 1u);
  vRect caret;
  t.caretPoint(caret, 1000, pos, &dc);
  EXPECT_EQ(caret.left, left + 20 + 5 + 5);
  // Every caret place of every cell is found again by a hit just right of
  // it.
  for (int32_t row = 0; row < 2; ++row)
    for (int32_t col = 0; col < 2; ++col) {
      vTableCell* cell = t.cellAt(row, col);
      if (!cell->getChildCount()) continue;
      for (uint32_t off = 0; off <= 2; ++off) {
        vTextPos at = in(t, cell, off);
        t.caretPoint(caret, 1000, at, &dc);
        ASSERT_TRUE(t.hitTest(caret.left + 1, caret.top + 1, 1000, &pos, &dc, false));
        EXPECT_EQ(pos.getCell(), cell) << row << "," << col << " at " << off;
        EXPECT_EQ(pos.getOffset(), off) << row << "," << col;
      }
    }
  // Drawn: lines for the borders; with frames shown, the absent ones too.
  t.cellAt(0, 0)->setBorders(0);
  dc.ops.clear();
  vRect all{0, 0, 1000, 100};
  t.draw(&dc, &all, false);
  int32_t lines = 0;
  for (const auto& op : dc.ops) lines += op.kind == vFakeDraw::Op::opLine;
  EXPECT_EQ(lines, 12);
  t.setShowFrames(true);
  dc.ops.clear();
  t.draw(&dc, &all, false);
  lines = 0;
  for (const auto& op : dc.ops) lines += op.kind == vFakeDraw::Op::opLine;
  EXPECT_EQ(lines, 16);
  t.setShowFrames(false);
  // Below the table: the last row; right of it: the last cell.
  ASSERT_TRUE(t.hitTest(5000, 500, 1000, &pos, &dc, false));
  EXPECT_EQ(pos.getCell(), t.cellAt(1, 1));

  // Right at a cell's end enters the next cell; Left at a start the one
  // before, at its end; Down goes to the row below.
  vTextPos k = in(t, t.cellAt(0, 0), 2);
  ASSERT_TRUE(t.moveCaret(keyRight, &k));
  EXPECT_EQ(k.getCell(), t.cellAt(0, 1));
  EXPECT_EQ(k.getOffset(), 0u);
  ASSERT_TRUE(t.moveCaret(keyLeft, &k));
  EXPECT_EQ(k.getCell(), t.cellAt(0, 0));
  EXPECT_EQ(k.getOffset(), 2u);
  ASSERT_TRUE(t.moveCaret(keyDown, &k));
  EXPECT_EQ(k.getCell(), t.cellAt(1, 0));
  vTextPos last = in(t, t.cellAt(1, 1), 2);
  EXPECT_FALSE(t.moveCaret(keyRight, &last)) << "the view leaves the table";

  // Typing goes to the caret cell; Delete in an empty cell does nothing;
  // a Tab character appends a row.
  vTextPos e = in(t, t.cellAt(1, 0));
  t.typeChar(0, &e, &dc);
  t.typeChar('x', &e, &dc);
  EXPECT_EQ(textOf(&t), "ab\tcd\r\nx\tef");
  t.typeChar('\t', &e, &dc);
  EXPECT_EQ(t.rowCount(), 3);

  // The caret's text around it, in its cell.
  vTextPos around = in(t, t.cellAt(0, 1), 1);
  vString before, after;
  around.textAround(before, true);
  around.textAround(after, false);
  EXPECT_STREQ(before.c_str(), "c");
  EXPECT_STREQ(after.c_str(), "d");
}

TEST_F(Tables, SelectionAcrossCellsAndCopies) {
  vTable t(style.get());
  for (const char* s : {"one", "two", "three", "four"}) t.addTextCell(s, 1, 1, 1);
  vTextPos from = in(t, t.cellAt(0, 0), 1), to = in(t, t.cellAt(0, 2), 2);
  EXPECT_TRUE(t.selectRange(&from, &to));
  EXPECT_EQ(textOf(t.cellAt(0, 0), true), "ne");
  EXPECT_EQ(textOf(t.cellAt(0, 1), true), "two");
  EXPECT_EQ(textOf(t.cellAt(0, 2), true), "th");
  EXPECT_FALSE(t.cellAt(0, 3)->isSelected());
  std::unique_ptr<vElement> part(t.clone(true));
  ASSERT_EQ(part->getType(), etTable) << "cells of one row stay a table";
  EXPECT_EQ(textOf(part.get()), "ne\ttwo\tth");
  t.clearSelection();

  // One cell's selection copies as a normal paragraph.
  from = in(t, t.cellAt(0, 3), 1);
  to = in(t, t.cellAt(0, 3), 3);
  t.selectRange(&from, &to);
  std::unique_ptr<vElement> one(t.clone(true));
  EXPECT_EQ(one->getType(), etParagraph);
  EXPECT_EQ(textOf(one.get()), "ou");

  // A whole copy links covered copies to the copy of their master.
  vTable m(style.get());
  m.addTextCell("A", 1, 2, 1);
  m.addTextCell("b", 2, 1, 1);
  m.addTextCell("c", 2, 1, 1);
  std::unique_ptr<vElement> whole(m.clone(false));
  auto* w = static_cast<vTable*>(whole.get());
  EXPECT_EQ(w->cellAt(0, 1)->getMaster(), w->cellAt(0, 0));
}

// Printing goes through a paragraph's portions: a table's portion puts each
// cell at its column (a contents line: heading at 90 %, page number at 10 %),
// and measuring alone draws nothing.
TEST_F(Tables, APortionOfATableDrawsEachCellAtItsColumn) {
  vTable t(style.get());
  t.setWidthPercentage(100);
  t.addTextCell("Heading", 1, 1, 1)->setWidthPercentage(90);
  t.addTextCell("7", 1, 1, 1)->setWidthPercentage(10);
  t.addTextCell("Next", 2, 1, 1);
  t.addTextCell("9", 2, 1, 1);
  layout(t, 1000);
  vParagraph& asParagraph = t;

  vRect measured{0, 0, 1000, 1000};
  EXPECT_EQ(asParagraph.drawPortion(nullptr, &dc, &measured, false, INT32_MAX), nullptr);
  EXPECT_TRUE(dc.ops.empty());
  EXPECT_EQ(measured.bottom, 32) << "two rows of 16";

  vRect drawn{100, 50, 1100, 1050};
  EXPECT_EQ(asParagraph.drawPortion(nullptr, &dc, &drawn, true, INT32_MAX), nullptr);
  std::vector<std::pair<std::string, int32_t>> texts;
  for (const vFakeDraw::Op& op : dc.ops)
    if (op.kind == vFakeDraw::Op::opText) texts.emplace_back(op.text, op.rect.left);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].first, "Heading");
  EXPECT_LT(texts[0].second, 100 + 100);
  EXPECT_EQ(texts[1].first, "7");
  EXPECT_GE(texts[1].second, 100 + 900) << "the page number stands in its own column";
  EXPECT_GE(texts[3].second, 100 + 900);

  // A page with room for one row: the second row's first cell comes back,
  // and drawing from it puts it on the new page's top.
  dc.ops.clear();
  vRect firstPage{0, 0, 1000, 20};
  vElement* rest = asParagraph.drawPortion(nullptr, &dc, &firstPage, false, INT32_MAX);
  EXPECT_EQ(rest, t.cellAt(1, 0));
  vRect nextPage{0, 0, 1000, 1000};
  EXPECT_EQ(asParagraph.drawPortion(rest, &dc, &nextPage, true, INT32_MAX), nullptr);
  ASSERT_FALSE(dc.ops.empty());
  EXPECT_EQ(nextPage.bottom, 16);
}

TEST_F(Tables, RowsForPagesAnchorsAndPageBreaks) {
  vTable t(style.get());
  for (int r = 1; r <= 3; ++r) {
    t.addTextCell("x", r, 1, 1);
    t.addTextCell("y", r, 1, 1);
  }
  layout(t, 1000);
  ASSERT_EQ(t.rowHeight(0), 16) << "a line of 10 and the cell margin of 6";
  // Room for two rows: the third row's first cell comes back.
  vRect r{0, 0, 1000, 40};
  EXPECT_EQ(t.drawRows(nullptr, &dc, &r, 100), t.cellAt(2, 0));
  EXPECT_EQ(r.bottom, 32);
  vRect rest{0, 0, 1000, 40};
  EXPECT_EQ(t.drawRows(t.cellAt(2, 0), &dc, &rest, 100), nullptr);
  EXPECT_EQ(rest.bottom, 16);

  // A soft break at the third row's first cell: the page grows below it.
  t.setFirstPage(2);
  t.insertCellBreak(t.cellAt(2, 0), 3);
  t.measure(&dc, nullptr);
  t.setLayoutWidth(1000);
  t.layout(&dc, nullptr);
  EXPECT_EQ(t.pageAt(10), 2);
  EXPECT_EQ(t.pageAt(45), 3);
  t.removeSoftBreaks();
  EXPECT_EQ(textOf(t.cellAt(2, 0)), "x");

  // Numbering: the first cell gets a line anchor; the count after the table
  // is 512.
  int32_t count = 0, number = 1;
  t.prepareAnchors(&count, &number);
  EXPECT_EQ(t.cellAt(0, 0)->getChild(0)->getType(), etAnchor);
  EXPECT_EQ(t.nextAnchor(nullptr), t.cellAt(0, 0)->getChild(0));
  EXPECT_EQ(count, 512);
  EXPECT_EQ(number, 2);
  t.removeAnchors();
  EXPECT_EQ(t.nextAnchor(nullptr), nullptr);
}

TEST_F(Tables, PropertiesOfRowsAndColumnsMergingRightAndPasting) {
  vTable t(style.get());
  for (int r = 1; r <= 2; ++r)
    for (const char* s : {"a", "b", "c"}) t.addTextCell(s, r, 1, 1);
  vTextPos p = in(t, t.cellAt(0, 1));
  // A column: every cell of the caret's column; -1, 0 and -2 leave the rest.
  t.setColumnProperties(&p, cellRight, -1, 0, 0, -2, cellTop, -1);
  for (int32_t r = 0; r < 2; ++r) {
    EXPECT_EQ(t.cellAt(r, 1)->getHorizontalAlignment(), cellRight) << r;
    EXPECT_EQ(t.cellAt(r, 1)->getVerticalAlignment(), cellTop) << r;
    EXPECT_EQ(t.cellAt(r, 0)->getHorizontalAlignment(), cellLeft) << r;
    EXPECT_EQ(t.cellAt(r, 1)->getBorders(), uint32_t(borderAll)) << r;
  }
  EXPECT_TRUE(t.hasCellAlignment(&p, cellRight));
  // A row: its cells, a width percentage through each cell's column.
  t.setRowProperties(&p, -1, 30, 0, borderTop, 0x00FF00, -1, 1);
  for (int32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(t.cellAt(0, c)->getBorders(), uint32_t(borderAll & ~borderTop)) << c;
    EXPECT_EQ(t.cellAt(0, c)->getBackColor(), 0x00FF00u) << c;
    EXPECT_TRUE(t.cellAt(0, c)->getNoWrap()) << c;
    EXPECT_EQ(t.cellAt(1, c)->getWidthPercentage(), 30u) << "the whole column, " << c;
  }
  // Merging right moves the content and covers the cell.
  t.mergeRight(&p, &dc);
  EXPECT_EQ(rows(t), (std::vector<std::string>{"a|bc|^", "a|b|c"}));
  // Selecting a column and colouring the cells' text.
  t.selectColumn(0);
  EXPECT_TRUE(t.cellAt(1, 0)->isSelected());
  EXPECT_FALSE(t.cellAt(1, 1)->isSelected());
  t.clearSelection();

  // Pasting paragraphs into a cell: cut at the caret, the paragraphs joined
  // by line breaks, then the rest.
  vTable paste(style.get());
  paste.addTextCell("head-tail", 1, 1, 1);
  vTextPos at = in(paste, paste.cellAt(0, 0), 5);
  vParagraph one(style.get()), two(style.get());
  one.addText("1", nullptr, 0, nullptr);
  two.addText("2", nullptr, 0, nullptr);
  std::vector<vParagraph*> list{&one, &two};
  paste.insertParagraphs(&at, list, &dc);
  EXPECT_EQ(textOf(paste.cellAt(0, 0)), "head-1\r\n2tail");
}

TEST_F(Tables, BordersToggleAndReconcile) {
  vTable t(style.get());
  t.addTextCell("a", 1, 1, 1);
  t.addTextCell("b", 1, 1, 1);
  vTextPos p = in(t, t.cellAt(0, 0));
  t.cellAt(0, 0)->setBorders(7);
  t.toggleBorders(&p, borderAll);
  EXPECT_EQ(t.cellAt(0, 0)->getBorders(), 0u);
  EXPECT_EQ(t.cellAt(0, 1)->getBorders() & borderLeft, 0u) << "the shared edge follows";
  t.toggleBorders(&p, borderAll);
  EXPECT_EQ(t.cellAt(0, 0)->getBorders(), uint32_t(borderAll));
  EXPECT_TRUE(t.hasBorder(&p, borderAll));
  t.toggleBorders(&p, borderTop);
  EXPECT_FALSE(t.hasBorder(&p, borderTop));
  EXPECT_TRUE(t.hasBorder(&p, borderTop | borderLeft));

  t.cellAt(0, 0)->setBorders(borderRight);
  t.cellAt(0, 1)->setBorders(0);
  t.reconcileBorders();
  EXPECT_EQ(t.cellAt(0, 1)->getBorders(), uint32_t(borderLeft));
}

TEST_F(Tables, RowsColumnsMergingAndJoining) {
  // Deleting the row holding a block's top: the covered cells below become
  // cells of their own.
  vTable d(style.get());
  d.addTextCell("A", 1, 1, 3);
  d.addTextCell("b", 1, 1, 1);
  d.addTextCell("c", 2, 1, 1);
  d.addTextCell("e", 3, 1, 1);
  EXPECT_EQ(rows(d), (std::vector<std::string>{"A|b", "^|c", "^|e"}));
  vTextPos p = in(d, d.cellAt(0, 1));
  d.deleteRow(&p);
  EXPECT_EQ(rows(d), (std::vector<std::string>{"|c", "|e"}));
  EXPECT_FALSE(d.cellAt(0, 0)->isCovered());
  EXPECT_FALSE(d.cellAt(1, 0)->isCovered());

  // Merging down twice from a cell of its own: row span 3.
  vTable m(style.get());
  for (int r = 1; r <= 3; ++r) {
    m.addTextCell("x", r, 1, 1);
    m.addTextCell("y", r, 1, 1);
  }
  p = in(m, m.cellAt(0, 0));
  m.mergeDown(&p, &dc);
  m.mergeDown(&p, &dc);
  m.measure(&dc, nullptr);
  EXPECT_EQ(m.cellAt(0, 0)->getRowSpan(), 3);
  EXPECT_EQ(textOf(m.cellAt(0, 0)), "xxx");
  m.splitCell(&p);
  EXPECT_FALSE(m.cellAt(2, 0)->isCovered());

  // A column before one whose cell in some row is covered by a block from
  // the left: the new cell there is covered too; in the caret's row not.
  vTable c(style.get());
  c.addTextCell("W", 1, 2, 1);
  c.addTextCell("p", 2, 1, 1);
  c.addTextCell("q", 2, 1, 1);
  p = in(c, c.cellAt(1, 1));
  c.addColumn(&p);
  EXPECT_EQ(rows(c), (std::vector<std::string>{"W|^|^", "p||q"}));

  // Properties from a 1 x 1 table reach every cell.
  vTable one(style.get());
  one.addTextCell("o", 1, 1, 1)->setBorders(borderTop);
  one.cellAt(0, 0)->setVerticalAlignment(cellBottom);
  c.copyProperties(&one);
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(c.cellAt(r, k)->getBorders(), uint32_t(borderTop));
      EXPECT_EQ(c.cellAt(r, k)->getVerticalAlignment(), cellBottom);
    }

  // A 2-column table appended to a 3-column one gains a column first.
  vTable three(style.get()), two(style.get());
  for (const char* s : {"a", "b", "c"}) three.addTextCell(s, 1, 1, 1);
  for (const char* s : {"d", "e"}) two.addTextCell(s, 1, 1, 1);
  EXPECT_TRUE(three.appendParagraph(nullptr, &two, &dc));
  EXPECT_EQ(rows(three), (std::vector<std::string>{"a|b|c", "d|e|"}));
  EXPECT_EQ(two.getChildCount(), 0);

  // Adding a row before the caret's row renumbers the rows below.
  p = in(three, three.cellAt(1, 0));
  three.addRow(&p);
  EXPECT_EQ(rows(three), (std::vector<std::string>{"a|b|c", "||", "d|e|"}));
  EXPECT_EQ(three.cellAt(2, 0)->getRow(), 2);
  p = in(three, three.cellAt(0, 2));
  three.deleteColumn(&p);
  EXPECT_EQ(rows(three), (std::vector<std::string>{"a|b", "|", "d|e"}));
}

} // namespace
