/*
 * Implements a table as a paragraph whose children are its cells, themselves paragraphs, stored
 * row by row. Each position of a merged block has its own cell: one master with the content, the
 * others covered and pointing to it. grid() turns the flat child list into rows and setGrid()
 * writes rows back. measure() works out the narrowest and widest column widths, then layout()
 * fixes column widths and row heights; drawing, hit testing and caret geometry read those results
 * and so come after both. Caret, typing, text and selection calls find the cell concerned and hand
 * over to its paragraph code.
 */
#include "view/vtable.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "view/vobject.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace {

// Null when there are no view settings; the caller then leaves the cell's style as it is.
vParagraphStyle* settingsStyle(uint32_t kind) {
  return theViewSettings ? theViewSettings->styleOf(kind) : nullptr;
}

// The cell a grid position stands for: its master when covered.
vTableCell* ownerOf(vTableCell* c) {
  return c && c->getMaster() ? c->getMaster() : c;
}

// The widest piece of a cell that no line break can cut: the widest word,
// a word that runs on over several text elements counting whole.
int32_t unbreakableWidth(vParagraph* cell, vDrawContext* dc) {
  // carry is the width of the word still open at the end of the elements read so far. For "ab cd"
  // followed by "ef gh" it is the width of "cd" after the first element, and the second element
  // then measures "cd" plus "ef " as one word.
  int32_t widest = 0, carry = 0;
  for (int32_t i = 0; i < cell->getChildCount(); ++i) {
    vElement* e = cell->getChild(i);
    if (!e->isText()) {
      // Anything that is not text ends the open word, so the carry is counted here and starts
      // again from 0.
      widest = std::max({widest, carry, e->minWidth(dc, nullptr)});
      carry = 0;
      continue;
    }
    widest = std::max(widest, e->minWidth(dc, nullptr));
    const vString& t = static_cast<vTextRun*>(e)->getString();
    if (t.isEmpty()) continue;
    const vFont* font = static_cast<vTextRun*>(e)->getFont();
    static const vLogFont none;
    // Each element is measured in its own font, and the previous font goes back before the next
    // one. The test for an empty string stands above this line so that no path leaves the loop
    // with the font still changed.
    const vLogFont previous = dc->selectFont(font ? font->getLogFont() : none);
    const char* s = t.c_str();
    const int32_t n = t.getLength();
    const int32_t firstBlank = t.findCharFrom(' ');
    if (firstBlank < 0) {
      // No blank at all: the whole element belongs to the open word, which may go on in the next
      // one.
      carry += textExtent(dc, s, n);
    } else {
      // The word that ended in this element, joined to what came before.
      widest = std::max(widest, carry + textExtent(dc, s, firstBlank + 1));
      const int32_t lastBlank = t.findLastChar(' ');
      // A blank at the very end closes the word. Otherwise the tail stays open: in "one two" n is
      // 7 and the last blank is at 3, so the 3 characters from index 4 are carried.
      carry = lastBlank == n - 1 ? 0 : textExtent(dc, s + lastBlank + 1, n - lastBlank - 1);
    }
    dc->selectFont(previous);
  }
  // The word that reaches the end of the cell was never closed by a blank, so it is compared here.
  return std::max(widest, carry);
}

} // namespace

// ---- vTableCell ----

vTableCell::vTableCell(vParagraphStyle* style, vTableCell* master)
    : vParagraph(etTableCell, style, cellLeft), master(master) {
  setSpacing(6);
}

// Copies appearance only. Spans, row, master and children are left alone; clone() sets the spans
// and the row itself.
void vTableCell::copyLook(const vTableCell& o) {
  hAlign = o.hAlign;
  vAlign = o.vAlign;
  borders = o.borders;
  widthPercent = o.widthPercent;
  setNoWrap(o.getNoWrap());
  setColor(o.getBackColor(), 1, false);
  if (o.getStyle() != getStyle()) setStyle(o.getStyle());
  setAlignment(o.getAlignment());
}

void vTableCell::setHorizontalAlignment(uint16_t a) {
  const bool wasPre = hAlign == cellPreformatted, isPre = a == cellPreformatted;
  hAlign = a;
  // The style changes only on entering or leaving the preformatted alignment (kind 6 or 5). Going
  // from left to centre keeps whatever style the cell has.
  if (wasPre != isPre)
    if (vParagraphStyle* s = settingsStyle(isPre ? 6 : 5)) setStyle(s);
  setAlignment(a);
}

vElement* vTableCell::clone(bool selectedOnly) {
  // The copy has no master even when this cell is covered, so whoever clones a merged block has to
  // set the links again.
  auto* c = new vTableCell(getStyle(), nullptr);
  c->copyLook(*this);
  c->colSpan = colSpan;
  c->rowSpan = rowSpan;
  c->setRow(getRow());
  c->setIndent(getIndent());
  c->setSpacing(getSpacing());
  // The base class copies the content, honouring selectedOnly, into a plain paragraph. Its
  // children are then moved into the new cell, and the emptied paragraph is deleted with the
  // unique_ptr.
  std::unique_ptr<vElement> copy(vParagraph::clone(selectedOnly));
  auto* p = static_cast<vParagraph*>(copy.get());
  while (p->getChildCount() > 0) c->addChild(p->detachChild(p->getChild(0)));
  return c;
}

// ---- grid ----

vTable::vTable(vParagraphStyle* style) : vParagraph(etTable, style, alignCentre) {
  setIndent(10);
  setSpacing(10);
  setFirstIndent(0);
}

// A row starts wherever the row number differs from that of the child before, so numbers may have
// gaps: children numbered 0, 0, 2 give two rows. The result holds plain pointers and is a
// snapshot; it does not follow later changes to the child list.
vTable::Grid vTable::grid() const {
  Grid g;
  int32_t last = INT_MIN;
  for (int32_t k = 0; k < getChildCount(); ++k) {
    vTableCell* c = cellChild(k);
    if (g.empty() || c->getRow() != last) {
      g.emplace_back();
      last = c->getRow();
    }
    g.back().push_back(c);
  }
  return g;
}

// Makes the child list equal to g and renumbers the rows from 0. The old children are detached,
// not deleted, since most callers pass the same cells back; a cell left out of g has to be deleted
// by the caller.
void vTable::setGrid(const Grid& g) {
  vElementList& list = childList();
  for (int32_t k = list.getCount() - 1; k >= 0; --k) list.detach(k);
  int32_t r = 0;
  for (const auto& row : g) {
    // An empty row takes no number, so the rows of the table stay consecutive.
    if (row.empty()) continue;
    for (vTableCell* c : row) {
      c->setRow(r);
      list.add(c);
    }
    ++r;
  }
}

// On failure r and c are left as they were, which is why callers set them to 0 first.
bool vTable::find(const Grid& g, const vTableCell* cell, int32_t& r, int32_t& c) const {
  for (size_t i = 0; i < g.size(); ++i)
    for (size_t j = 0; j < g[i].size(); ++j)
      if (g[i][j] == cell) {
        r = int32_t(i);
        c = int32_t(j);
        return true;
      }
  return false;
}

// The column is the number of children of the same row that come before the cell, covered ones
// included; -1 when it is not a child.
int32_t vTable::columnOf(const vTableCell* cell) const {
  int32_t n = 0;
  for (int32_t k = 0; k < getChildCount(); ++k) {
    vTableCell* c = cellChild(k);
    if (c == cell) return n;
    if (c->getRow() == cell->getRow()) ++n;
  }
  return -1;
}

// Finds where a new cell goes in the flat child list: at the end of the given row, or in front of
// a covered cell that still stands left of its master's column. An own cell may slip to a later
// row when the target row is full and blocks reach down into the next one. The row really used is
// stored in the cell, so callers read it back from there.
void vTable::placeCell(vTableCell* cell, int32_t row) {
  vElementList& list = childList();
  const bool own = !cell->getMaster();
  // The columns of the cells, counted once per placement (asking each
  // master's column anew made a wide block's placement cubic).
  std::unordered_map<const vTableCell*, int32_t> columns;
  // The map is filled on the first question and stays right because the list is not changed until
  // the insert at the end. The local map hides the table's member of the same name. A master
  // outside this table gives -1.
  auto column = [&](const vTableCell* of) {
    if (columns.empty()) {
      std::unordered_map<int32_t, int32_t> inRow;
      for (int32_t k = 0; k < getChildCount(); ++k) {
        const vTableCell* c = cellChild(k);
        columns.emplace(c, inRow[c->getRow()]++);
      }
    }
    const auto found = columns.find(of);
    return found == columns.end() ? -1 : found->second;
  };
  // above counts the cells of the row before the target and count those of the target row passed
  // so far; the row is taken as full when count reaches above.
  int32_t above = 0, count = 0, at = list.getCount();
  for (int32_t k = 0; k < list.getCount(); ++k) {
    vTableCell* c = cellChild(k);
    const int32_t r = c->getRow();
    if (r < row - 1) continue;
    if (r == row - 1) {
      ++above;
      continue;
    }
    if (r == row) {
      vTableCell* m = c->getMaster();
      // The covered cell has fewer cells before it than its master has, so there is a gap. Say row
      // 0 is X, M with M two rows high: row 1 holds only M's covered cell, M's column 1 is greater
      // than count 0, and a new cell lands in front of it.
      if (m && column(m) > count) {
        if (own || column(cell->getMaster()) < column(m)) {
          at = k;
          break;
        }
      }
      ++count;
      continue;
    }
    // A child of a later row.
    vTableCell* m = c->getMaster();
    // The target row is full and the next one begins with a cell covered from above. The new cell
    // moves to that row, whose cells are counted from 0 while the row just left becomes the one
    // above.
    if (m && m->getRow() < r && own && row != 0 && count >= above) {
      ++row;
      above = count;
      count = 0;
      --k; // the child again, now of the target row
      continue;
    }
    at = k;
    break;
  }
  // The same step for the end of the list, which the loop cannot see: if the last row is full and
  // ends in a cell covered from above, the new cell opens another row.
  if (at == list.getCount() && list.getCount() > 0) {
    vTableCell* last = cellChild(list.getCount() - 1);
    if (last->getMaster() && last->getMaster()->getRow() < last->getRow() && own && row != 0 &&
        count >= above && last->getRow() == row)
      ++row;
  }
  cell->setRow(row);
  list.insert(cell, at);
}

// row counts from 1 here, and 0 is taken as the first row too; spans below 1 count as 1. The table
// gets columnSpan * rowSpan children: a block 3 wide and 2 high is the cell itself and 5 covered
// ones.
vTableCell* vTable::addCell(vTableCell* cell, int32_t row, int32_t columnSpan, int32_t rowSpan) {
  columnSpan = std::max(1, columnSpan);
  rowSpan = std::max(1, rowSpan);
  cell->setMaster(nullptr);
  cell->setSpans(columnSpan, rowSpan);
  placeCell(cell, std::max(0, row - 1));
  // Read back after placing, because placeCell may have chosen a later row and the covered cells
  // must start from the same one.
  const int32_t r = cell->getRow();
  for (int32_t dr = 0; dr < rowSpan; ++dr)
    for (int32_t dc = 0; dc < columnSpan; ++dc)
      if (dr || dc) placeCell(new vTableCell(cell->getStyle(), cell), r + dr);
  return cell;
}

vTableCell* vTable::addTextCell(const char* text, int32_t row, int32_t columnSpan,
                                int32_t rowSpan) {
  auto* cell = new vTableCell(getStyle(), nullptr);
  cell->addChild(
      new vTextRun(text, getStyle() ? getStyle()->font(0) : nullptr, vViewEnv().windowText));
  return addCell(cell, row, columnSpan, rowSpan);
}

void vTable::dimensions(int32_t& cols, int32_t& rows) const {
  // After measure() the column count is known; before it, the cells of the first row are counted.
  // The number of rows is a division, so it relies on rows of equal length, which normalize()
  // provides.
  if (!columns.empty()) {
    cols = int32_t(columns.size());
  } else {
    cols = 0;
    for (int32_t k = 0; k < getChildCount() && cellChild(k)->getRow() == cellChild(0)->getRow();
         ++k)
      ++cols;
  }
  rows = cols ? getChildCount() / cols : 0;
}

int32_t vTable::rowCount() const {
  return int32_t(grid().size());
}

// May return a covered cell; the master is not looked up. Null outside the grid. The grid is built
// anew on each call, so a loop over many cells does better with its own grid().
vTableCell* vTable::cellAt(int32_t row, int32_t column) const {
  const Grid g = grid();
  if (row < 0 || column < 0 || size_t(row) >= g.size() || size_t(column) >= g[size_t(row)].size())
    return nullptr;
  return g[size_t(row)][size_t(column)];
}

// 0 for a column out of range and after measure() until layout() has set the widths.
int32_t vTable::columnWidth(int32_t column) const {
  return column >= 0 && size_t(column) < columns.size() ? columns[size_t(column)].width : 0;
}

int32_t vTable::rowHeight(int32_t row) const {
  return row >= 0 && size_t(row) < rowHeights.size() ? rowHeights[size_t(row)] : 0;
}

int32_t vTable::rowTop(int32_t row) const {
  // Half of the spacing lies above the first row and half below the last. With spacing 10 and rows
  // of 20 and 30, row 1 starts at 25, the rows end at 55 and the table is 60 high.
  int32_t y = getSpacing() / 2;
  for (int32_t r = 0; r < row && size_t(r) < rowHeights.size(); ++r) y += rowHeights[size_t(r)];
  return y;
}

void vTable::normalize() {
  Grid g = grid();
  // An empty table gets one empty cell, so that the caret has a place to be.
  if (g.empty()) {
    setGrid({{new vTableCell(getStyle(), nullptr)}});
    return;
  }
  size_t longest = 0;
  for (const auto& row : g) longest = std::max(longest, row.size());
  // A gap becomes a merged cell without borders (several when it is wider
  // than a stored cell may span, so that it reads back the same).
  auto fill = [&](std::vector<vTableCell*>& row, size_t width) {
    // A gap of 3, where one cell may span that much, becomes a filler of span 3 and two cells
    // covered by it: three children, so grid columns still count one by one.
    while (width > 0) {
      const size_t span = std::min(width, size_t(kMostSpan));
      auto* filler = new vTableCell(getStyle(), nullptr);
      filler->setBorders(0);
      filler->setSpans(int32_t(span), 1);
      row.push_back(filler);
      for (size_t k = 1; k < span; ++k) {
        auto* covered = new vTableCell(getStyle(), filler);
        covered->setBorders(0);
        row.push_back(covered);
      }
      width -= span;
    }
  };
  // A short row's gap lies where it is, not always at the row's end: a cell
  // covered by a block from a row above stays under its block, and the gap
  // before it is filled there (read back, the cells land in the same places).
  std::unordered_map<const vTableCell*, size_t> masterColumn;
  Grid out;
  out.reserve(g.size());
  for (auto& row : g) {
    std::vector<vTableCell*> built;
    built.reserve(longest);
    // The number of cells this row lacks. Each fill lowers it and the rest is filled at the end,
    // so every row leaves the loop with exactly longest cells.
    size_t shortage = longest - row.size();
    std::unordered_map<const vTableCell*, size_t> seen;
    for (vTableCell* cell : row) {
      vTableCell* m = cell->getMaster();
      if (m && shortage > 0) {
        const auto at = masterColumn.find(m);
        // Only a cell covered by a block from an earlier row has a fixed place. One covered from
        // its own row simply follows its master.
        const bool fromAbove = at != masterColumn.end() && m->getRow() < cell->getRow();
        if (fromAbove) {
          // The place is the master's column plus the number of this block's cells already met in
          // the row. With a master at column 2 spanning two columns and a lower row holding only
          // the two covered cells, the first has target 2 and gets a gap of 2 before it; the
          // second has target 3 and needs none.
          const size_t target = at->second + seen[m]++;
          if (target > built.size()) {
            // Limited to the shortage, so filling in the middle cannot make the row longer than
            // the longest one.
            const size_t gap = std::min(target - built.size(), shortage);
            fill(built, gap);
            shortage -= gap;
          }
        }
      }
      // The column is taken from the rebuilt row, after any filling, so that rows further down
      // line up with the place the master has now.
      if (!m) masterColumn[cell] = built.size();
      built.push_back(cell);
    }
    fill(built, shortage);
    out.push_back(std::move(built));
  }
  setGrid(out);
}

// Two neighbours share one edge. An own cell takes over a border that its neighbour has on the
// common edge, so both agree; borders are only added here, never removed.
void vTable::reconcileBorders() {
  const Grid g = grid();
  auto at = [&](int32_t r, int32_t c) -> vTableCell* {
    if (r < 0 || c < 0 || size_t(r) >= g.size() || size_t(c) >= g[size_t(r)].size()) return nullptr;
    // A covered neighbour answers with its master, whose borders are those drawn for the block.
    return ownerOf(g[size_t(r)][size_t(c)]);
  };
  for (size_t r = 0; r < g.size(); ++r)
    for (size_t c = 0; c < g[r].size(); ++c) {
      vTableCell* cell = g[r][c];
      if (cell->getMaster()) continue;
      const int32_t R = int32_t(r), C = int32_t(c);
      struct Side {
        uint32_t mine, theirs;
        vTableCell* neighbour;
        bool allowed;
      };
      // Only one neighbour is looked up per side. Top and bottom are therefore skipped for a cell
      // spanning several columns, and left and right for one spanning several rows, as it may have
      // several neighbours there.
      const Side sides[] = {
          {borderTop, borderBottom, at(R - 1, C), cell->getColumnSpan() == 1},
          {borderBottom, borderTop, at(R + cell->getRowSpan(), C), cell->getColumnSpan() == 1},
          {borderLeft, borderRight, at(R, C - 1), cell->getRowSpan() == 1},
          {borderRight, borderLeft, at(R, C + cell->getColumnSpan()), cell->getRowSpan() == 1},
      };
      for (const Side& s : sides)
        if (s.allowed && s.neighbour && s.neighbour != cell &&
            (s.neighbour->getBorders() & s.theirs))
          cell->setBorders(cell->getBorders() | s.mine);
    }
}

// Takes from covered cells the borders that would run through the inside of their block. In a 2 by
// 2 block the lower right cell loses top and left and keeps right and bottom, which lie on the
// outline. Masters are not touched.
void vTable::clearInnerBorders() {
  const Grid g = grid();
  for (size_t r = 0; r < g.size(); ++r)
    for (size_t c = 0; c < g[r].size(); ++c) {
      vTableCell* cell = g[r][c];
      vTableCell* m = cell->getMaster();
      if (!m) continue;
      int32_t mr = 0, mc = 0;
      if (!find(g, m, mr, mc)) continue;
      uint32_t b = cell->getBorders();
      if (int32_t(r) != mr) b &= ~borderTop;
      if (int32_t(c) != mc) b &= ~borderLeft;
      if (c + 1 < g[r].size() && g[r][c + 1]->getMaster() == m) b &= ~borderRight;
      if (r + 1 < g.size() && c < g[r + 1].size() && g[r + 1][c]->getMaster() == m)
        b &= ~borderBottom;
      cell->setBorders(b);
    }
}

void vTable::removeCoveredRows() {
  Grid g = grid();
  bool removed = false;
  for (size_t r = 0; r < g.size();) {
    // A row with covered cells only has no content of its own; it is removed and the blocks over
    // it get shorter.
    bool allCovered = !g[r].empty();
    for (vTableCell* c : g[r]) allCovered = allCovered && c->getMaster();
    if (!allCovered) {
      ++r;
      continue;
    }
    for (vTableCell* c : g[r]) {
      vTableCell* m = c->getMaster();
      m->setSpans(m->getColumnSpan(), std::max(1, m->getRowSpan() - 1));
      delete c;
    }
    // r is not advanced, since the next row has moved to this index.
    g.erase(g.begin() + std::ptrdiff_t(r));
    removed = true;
  }
  if (removed) setGrid(g);
}

vTableCell* vTable::cellOf(const vTextPos* pos) const {
  if (!pos) return nullptr;
  // The cell stored in the position is used only if it is still a child of this table. Otherwise
  // the cell that directly contains the position's element is searched for.
  if (pos->getCell() && findChild(pos->getCell()) >= 0) return pos->getCell();
  vElement* e = pos->getElement();
  if (!e) return nullptr;
  for (int32_t k = 0; k < getChildCount(); ++k)
    if (cellChild(k)->findChild(e) >= 0) return cellChild(k);
  return nullptr;
}

// ---- measuring and layout ----

void vTable::measure(vDrawContext* dc, vTextPos* pos) {
  // Must come first: it changes the child list, and the grid, columns and spans below are all
  // taken from it.
  removeCoveredRows();
  columns.clear();
  const Grid g = grid();
  for (int32_t k = 0; k < getChildCount(); ++k) {
    vTableCell* cell = cellChild(k);
    cell->vParagraph::measure(dc, pos);
    cell->maxWidth = cell->getWidth();
    // A cell that must not break its lines cannot be narrower than its widest line, so the minimum
    // equals the maximum.
    if (cell->hAlign == cellPreformatted || cell->getNoWrap()) {
      cell->minWidth = cell->maxWidth;
    } else {
      cell->minWidth = unbreakableWidth(cell, dc) + cell->getIndent();
    }
    cell->contentHeight = cell->getHeight();
  }
  size_t count = 0;
  for (const auto& row : g) count = std::max(count, row.size());
  columns.assign(count, Column());
  for (size_t r = 0; r < g.size(); ++r)
    for (size_t c = 0; c < g[r].size(); ++c) {
      vTableCell* cell = g[r][c];
      if (cell->getMaster()) continue;
      // The spans are counted again from the covered cells lying next to and below the master, so
      // they always match the grid, whatever was stored before.
      int32_t cs = 1, rs = 1;
      while (c + size_t(cs) < g[r].size() && g[r][c + size_t(cs)]->getMaster() == cell) ++cs;
      while (r + size_t(rs) < g.size() && c < g[r + size_t(rs)].size() &&
             g[r + size_t(rs)][c]->getMaster() == cell)
        ++rs;
      cell->setSpans(cs, rs);
      const int32_t margin = cell->getIndent();
      int32_t maxShare = cell->maxWidth, minShare = cell->minWidth;
      // A cell over several columns gives each an equal part of its width without the margin, then
      // the margin again. 110 wide with margin 10 over 2 columns asks (110 - 10) / 2 + 10 = 60 of
      // each.
      if (cs > 1) {
        maxShare = int32_t(uint32_t(std::max(0, cell->maxWidth - margin)) / uint32_t(cs)) + margin;
        minShare = int32_t(uint32_t(std::max(0, cell->minWidth - margin)) / uint32_t(cs)) + margin;
      }
      for (int32_t j = 0; j < cs; ++j) {
        Column& col = columns[c + size_t(j)];
        col.maxWidth = std::max(col.maxWidth, maxShare);
        col.minWidth = std::max(col.minWidth, minShare);
      }
      // The percentage of a spanning cell goes to its first column only.
      columns[c].percent = std::max(columns[c].percent, cell->widthPercent);
    }
  auto sum = [&] {
    totalMax = totalMin = 0;
    for (const Column& col : columns) {
      totalMax += col.maxWidth;
      totalMin += col.minWidth;
    }
  };
  sum();
  bool anyPercent = false;
  for (const Column& col : columns) {
    if (!col.percent) continue;
    anyPercent = true;
    // Held at 99 so that 100 - p, a divisor below, cannot become 0.
    const uint32_t p = std::min<uint32_t>(col.percent, 99);
    auto grow = [p](int32_t& total, int32_t own) {
      const uint32_t t = uint32_t(total), o = uint32_t(own);
      // Makes the total large enough for both sides. Total 200, column 100 at 25 per cent: the
      // share of 50 is too small, so 100 * 100 / 25 = 400. Total 200, column 20 at 50 per cent:
      // the share fits, but the other 180 need the other half, so 360. In the second branch o is
      // not above t, so the unsigned subtraction cannot wrap.
      const uint32_t need = t * p / 100 < o ? o * 100 / p : (t - o) * 100 / (100 - p);
      total = int32_t(std::max(t, need));
    };
    grow(totalMax, col.maxWidth);
    grow(totalMin, col.minWidth);
  }
  if (anyPercent) {
    // A second pass, because the totals are final only after every percentage has been seen.
    for (Column& col : columns)
      if (col.percent) {
        const uint32_t p = std::min<uint32_t>(col.percent, 99);
        col.maxWidth = int32_t(uint32_t(totalMax) * p / 100);
        col.minWidth = int32_t(uint32_t(totalMin) * p / 100);
      }
    sum();
  }
  setWidth(totalMax);
  // A provisional height from the content before wrapping; layout() replaces it once the column
  // widths are known.
  int32_t h = getSpacing();
  for (const auto& row : g) {
    int32_t tallest = 0;
    for (vTableCell* c : row) tallest = std::max(tallest, c->contentHeight);
    h += tallest;
  }
  setSize(totalMax, h);
}

int32_t vTable::layout(vDrawContext* dc, vTextPos* pos) {
  int64_t w = pendingLayoutWidth();
  // A pending width of 0 means that there is nothing to lay out; the reported change in height is
  // then 0.
  if (w == 0) return 0;
  const int32_t oldHeight = height;
  if (widthPercent) w = w * int64_t(widthPercent) / 100;
  const int64_t margin = getIndent();
  for (Column& col : columns) col.width = col.minWidth;
  // Three cases: with room to spare and no table percentage, columns get their widest width; with
  // room for more than the minimum, the extra is shared out; otherwise they stay at the minimum,
  // even if the table is then wider than the space given.
  if (!widthPercent && totalMax + margin < w - margin) {
    for (Column& col : columns) col.width = col.maxWidth;
  } else if (totalMin < w - margin) {
    // The extra is shared in proportion to the widest widths. Minimum 40 and 20, widest 100 and
    // 200, w 210, margin 10: extra is 140. The first column gets 100 * 140 / 300 = 46 and becomes
    // 86, the second the remaining 94 and becomes 114, together 200.
    int64_t extra = w - totalMin - margin, remaining = totalMax;
    for (Column& col : columns) {
      int64_t share = remaining > 0 ? int64_t(col.maxWidth) * extra / remaining : 0;
      int64_t now = col.minWidth + share;
      if (!widthPercent && !col.percent && now > col.maxWidth)
        now = std::max<int64_t>(col.maxWidth, col.minWidth);
      col.width = int32_t(now);
      // What a column did not take, through rounding or the cap above, stays in extra for those
      // after it.
      extra -= now - col.minWidth;
      remaining -= col.maxWidth;
    }
  }
  int32_t total = 0;
  for (const Column& col : columns) total += col.width;
  width = total + int32_t(margin);

  const Grid g = grid();
  rowHeights.assign(g.size(), 0);
  std::vector<int32_t> cellHeight(size_t(getChildCount()), 0);
  for (size_t r = 0; r < g.size(); ++r)
    for (size_t c = 0; c < g[r].size(); ++c) {
      vTableCell* cell = g[r][c];
      // A master is laid out over the sum of its columns, a covered cell over its own column only.
      const int32_t span = cell->getMaster() ? 1 : cell->getColumnSpan();
      int32_t cw = 0;
      for (int32_t j = 0; j < span && c + size_t(j) < columns.size(); ++j)
        cw += columns[c + size_t(j)].width;
      cell->setLayoutWidth(cw);
      cell->vParagraph::layout(dc, pos);
      // A preformatted cell without the no-wrap flag keeps the content height found by measure().
      if (cell->hAlign != cellPreformatted || cell->getNoWrap())
        cell->contentHeight = cell->getHeight();
      int32_t share = cell->contentHeight;
      // A master spreads its height over its rows; the 1 makes up for the rounding. A height of
      // 100 over 3 rows asks 34 of each, 102 in all.
      if (!cell->getMaster() && cell->getRowSpan() > 1)
        share = cell->contentHeight / cell->getRowSpan() + 1;
      rowHeights[r] = std::max(rowHeights[r], share);
      cell->setWidth(cw);
    }
  int32_t h = getSpacing();
  for (size_t r = 0; r < g.size(); ++r) {
    // A second pass, since the height of a row is known only after all its cells have been laid
    // out.
    for (vTableCell* cell : g[r]) cell->setSize(cell->getWidth(), rowHeights[r]);
    h += rowHeights[r];
  }
  height = h;
  setLayoutWidth(0);
  return height - oldHeight;
}

// ---- geometry, drawing and hit testing ----

int32_t vTable::shift(int32_t available) const {
  // How far the table moves right within the available width: 300 centred in 500 gives 100. A
  // table that fills or exceeds the width is not moved, nor is one with another alignment.
  if (width >= available) return 0;
  if (getAlignment() == alignCentre) return (available - width) / 2;
  if (getAlignment() == alignRight) return available - width;
  return 0;
}

// The rectangle covers the whole span and is relative to the table's upper left corner, so drawing
// code has to move it. It is empty for a cell that is not in the table.
vRect vTable::cellRect(const vTableCell* cell, int32_t available) const {
  const Grid g = grid();
  int32_t r = 0, c = 0;
  if (!find(g, cell, r, c)) return {};
  int32_t x = shift(available) + getIndent() / 2;
  for (int32_t j = 0; j < c && size_t(j) < columns.size(); ++j) x += columns[size_t(j)].width;
  int32_t w = 0;
  for (int32_t j = c; j < c + cell->getColumnSpan() && size_t(j) < columns.size(); ++j)
    w += columns[size_t(j)].width;
  const int32_t y = rowTop(r);
  int32_t h = 0;
  for (int32_t i = r; i < r + cell->getRowSpan() && size_t(i) < rowHeights.size(); ++i)
    h += rowHeights[size_t(i)];
  return {x, y, x + w, y + h};
}

int32_t vTable::alignOffset(const vTableCell* cell, const vRect& r) const {
  // With a cell 60 high and content of 40, centred content moves down 10. At the bottom it moves
  // 20 less half the cell's spacing, 17 for a spacing of 6. Content that does not fit starts at
  // the top.
  const int32_t free = r.height() - cell->contentHeight;
  if (free <= 0) return 0;
  switch (cell->vAlign) {
    case cellTop:
      return 0;
    case cellBottom:
      return std::max(0, free - cell->getSpacing() / 2);
    default:
      return free / 2;
  }
}

namespace {

void drawBorders(vDrawContext* dc, const vRect& r, uint32_t mask, bool frames) {
  struct Side {
    uint32_t bit;
    int32_t x1, y1, x2, y2;
  };
  const Side sides[] = {{borderLeft, r.left, r.top, r.left, r.bottom},
                        {borderRight, r.right, r.top, r.right, r.bottom},
                        {borderTop, r.left, r.top, r.right, r.top},
                        {borderBottom, r.left, r.bottom, r.right, r.bottom}};
  for (const Side& s : sides) {
    if (mask & s.bit)
      dc->drawLine(s.x1, s.y1, s.x2, s.y2, 0x000000);
    else if (frames)
      dc->drawLine(s.x1, s.y1, s.x2, s.y2, 0xC0C0C0); // the dotted frame of an absent border
  }
}

vRect moved(const vRect& r, int32_t dx, int32_t dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

} // namespace

void vTable::draw(vDrawContext* dc, vRect* rect, bool showMarks) {
  if (!isVisible()) return;
  for (int32_t k = 0; k < getChildCount(); ++k) {
    vTableCell* cell = cellChild(k);
    if (cell->getMaster()) continue;
    const vRect r = moved(cellRect(cell, rect->width()), rect->left, rect->top);
    // Children are in row order, so once one cell starts below the rectangle all later ones do
    // too.
    if (r.top >= rect->bottom) break;
    if (r.width() == 0 || r.left >= rect->right) continue;
    if (cell->getBackColor() != vTextRun::noColour) dc->fillRect(r, cell->getBackColor());
    // The background and borders use the full cell; only the text is moved down by the vertical
    // alignment.
    vRect content = r;
    content.top += alignOffset(cell, r);
    cell->vParagraph::draw(dc, &content, showMarks);
    drawBorders(dc, r, cell->borders, showFrames);
  }
}

// Draws whole rows from start's row on, as many as fit in rect, and cuts rect->bottom to the
// height used. Returns the first cell of the row that did not fit, to be passed as start for the
// next page, or null when finished. Cells from child index end on are left out; with draw false it
// only measures.
vTableCell* vTable::drawRows(vTableCell* start, vDrawContext* dc, vRect* rect, int32_t end,
                             bool draw) {
  const Grid g = grid();
  int32_t r0 = 0, c0 = 0;
  if (start && !find(g, start, r0, c0)) r0 = 0;
  // cellRect counts from the top of the table, so base shifts the first row to rect->top: with
  // rowTop 205 and rect->top 50 it is -155, and the row lands at 50.
  const int32_t base = rect->top - rowTop(r0);
  int32_t used = 0;
  end = std::min(end, getChildCount());
  for (size_t r = size_t(r0); r < g.size(); ++r) {
    if (findChild(g[r][0]) >= end) break;
    // The first row is never refused, even if it is taller than the page; otherwise the caller
    // would be handed the same row again and again.
    if (int32_t(r) > r0 && rect->top + used + rowHeights[r] > rect->bottom) {
      rect->bottom = rect->top + used;
      return g[r][0];
    }
    for (vTableCell* cell : g[r]) {
      if (!draw || cell->getMaster() || findChild(cell) >= end) continue;
      const vRect cr = moved(cellRect(cell, rect->width()), rect->left, base);
      if (cell->getBackColor() != vTextRun::noColour) dc->fillRect(cr, cell->getBackColor());
      vRect content = cr;
      content.top += alignOffset(cell, cr);
      cell->vParagraph::draw(dc, &content, false);
      drawBorders(dc, cr, cell->borders, false);
    }
    used += rowHeights[r];
  }
  rect->bottom = rect->top + used;
  return nullptr;
}

bool vTable::hitTest(int32_t x, int32_t y, int32_t w, vTextPos* pos, vDrawContext* dc, bool exact) {
  const Grid g = grid();
  // Row heights that do not match the grid mean that the table has not been laid out since it
  // changed; no cell can be found then.
  if (g.empty() || rowHeights.size() != g.size()) return false;
  // A point below the last row counts as in the last row, one above the first as in the first.
  size_t row = g.size() - 1;
  for (size_t r = 0; r < g.size(); ++r)
    if (y < rowTop(int32_t(r)) + rowHeights[r]) {
      row = r;
      break;
    }
  vTableCell* chosen = nullptr;
  vRect rect;
  for (size_t c = 0; c < g[row].size(); ++c) {
    // A covered position stands for its master, so a click anywhere in a merged block reaches the
    // cell with the text. A point left of all cells takes the first, one right of them the last.
    vTableCell* cell = ownerOf(g[row][c]);
    const vRect r = cellRect(cell, w);
    if (!chosen || x >= r.left) {
      chosen = cell;
      rect = r;
    }
    if (x < r.right) break;
  }
  // Kept inside the cell, so that a click below the table goes to the cell's lower edge.
  const int32_t yy = std::min(y, rect.bottom - 1);
  const bool hit = chosen->vParagraph::hitTest(
      x - rect.left, yy - rect.top - alignOffset(chosen, rect), rect.width(), pos, dc, exact);
  // Set after the cell's own hit test, so that the position names the table as its paragraph and
  // the cell beside it; cellOf() looks at the cell first.
  pos->setParagraph(this);
  pos->setCell(chosen);
  return hit;
}

int32_t vTable::caretPoint(vRect& out, int32_t w, const vTextPos& pos, vDrawContext* dc) {
  vTableCell* cell = cellOf(&pos);
  // A position outside the cells is shown in the first cell. A table without cells gives the line
  // height and leaves out as it was.
  if (!cell && getChildCount()) cell = cellChild(0);
  if (!cell) return lineHeight(dc);
  const vRect r = cellRect(cell, w);
  const int32_t h = cell->vParagraph::caretPoint(out, r.width(), pos, dc);
  // The cell reported a point relative to itself; it is moved to table coordinates, including the
  // vertical alignment that draw() applies.
  out.left += r.left;
  out.top += r.top + alignOffset(cell, r);
  return h;
}

void vTable::caretLine(const vTextPos& pos, vDrawContext* dc, int32_t& line) {
  line = 0;
  vTableCell* cell = cellOf(&pos);
  if (!cell) return;
  const Grid g = grid();
  int32_t r = 0, c = 0;
  find(g, cell, r, c);
  // An estimate: the heights of the cells above in the same column, less their spacing, divided by
  // this cell's line height. Two cells of 46 with spacing 6 above a line height of 16 give 80 / 16
  // = 5 lines, to which the line within the cell is added.
  int32_t above = 0;
  for (int32_t i = 0; i < r; ++i)
    if (size_t(c) < g[size_t(i)].size()) {
      vTableCell* a = g[size_t(i)][size_t(c)];
      above += std::max(0, a->getHeight() - a->getSpacing());
    }
  const int32_t lh = std::max(1, cell->lineHeight(dc));
  int32_t own = 0, column = 0;
  cell->lineAndColumn(pos, own, column);
  line = above / lh + own;
}

// ---- keys and input ----

bool vTable::moveCaret(uint32_t key, vTextPos* pos) {
  vTableCell* cell = cellOf(pos);
  // The cell's paragraph code places the caret within the target, then the position is made to
  // name the table and the cell again.
  auto enter = [&](vTableCell* target, uint32_t k) {
    target->vParagraph::moveCaret(k, pos);
    pos->setParagraph(this);
    pos->setCell(target);
    return true;
  };
  // Neighbouring cells of their own in child order; covered cells are
  // passed over (leading to a master that lies before would walk in a
  // circle round a block reaching down).
  auto step = [&](int32_t from, int32_t dir) -> vTableCell* {
    for (int32_t k = from + dir; k >= 0 && k < getChildCount(); k += dir)
      if (!cellChild(k)->getMaster()) return cellChild(k);
    return nullptr;
  };
  // Without a current cell at is -1, so a step forward begins with the first child; a step back is
  // refused below.
  const int32_t at = cell ? findChild(cell) : -1;
  switch (key) {
    case keyHome:
      return getChildCount() && enter(cellChild(0), keyHome);
    case keyEnd: {
      vTableCell* last = getChildCount() ? ownerOf(cellChild(getChildCount() - 1)) : nullptr;
      return last && enter(last, keyEnd);
    }
    case keyRight:
    case keyTab: {
      // An arrow key first moves within the cell and goes on to the next one only when the cell
      // has no further place. Tab skips that and leaves the cell at once.
      if (key == keyRight && cell && cell->vParagraph::moveCaret(keyRight, pos)) return true;
      vTableCell* next = step(at, 1);
      return next && enter(next, keyHome);
    }
    case keyLeft:
    case keyBackTab: {
      if (key == keyLeft && cell && cell->vParagraph::moveCaret(keyLeft, pos)) return true;
      vTableCell* previous = at < 0 ? nullptr : step(at, -1);
      return previous && enter(previous, keyEnd);
    }
    case keyUp:
    case keyDown: {
      if (!cell) return false;
      const Grid g = grid();
      int32_t r = 0, c = 0;
      find(g, cell, r, c);
      // Going down starts below the last row of the block, not in the rows it covers.
      int32_t target = key == keyDown ? r + cell->getRowSpan() : r - 1;
      while (target >= 0 && size_t(target) < g.size()) {
        if (size_t(c) < g[size_t(target)].size()) {
          vTableCell* t = ownerOf(g[size_t(target)][size_t(c)]);
          // A position covered by the current cell itself is passed over. Going down enters the
          // next cell at its start, going up at its end.
          if (t != cell) return enter(t, key == keyDown ? keyHome : keyEnd);
        }
        target += key == keyDown ? 1 : -1;
      }
      // No cell in that direction; false tells the caller that the caret has not moved within the
      // table.
      return false;
    }
    default:
      return cell ? cell->vParagraph::moveCaret(key, pos) : false;
  }
}

void vTable::typeChar(char ch, vTextPos* pos, vDrawContext* dc) {
  if (ch == '\t') {
    // A tab adds a row and takes the caret to the next cell. The table is measured in between, so
    // the new cells have their sizes.
    addRow(nullptr);
    measure(dc, pos);
    moveCaret(keyTab, pos);
    return;
  }
  vTableCell* cell = cellOf(pos);
  if (!cell) return;
  // Character 0 means delete; an empty cell has nothing to remove, so nothing is changed or
  // measured.
  if (ch == 0 && cell->textLength() == 0) return;
  cell->vParagraph::typeChar(ch, pos, dc);
  pos->setParagraph(this);
  pos->setCell(cell);
  // New text can change the narrowest and widest column widths, so the whole table is measured and
  // not just the cell.
  measure(dc, pos);
}

// ---- text and positions ----

void vTable::getText(vString& out, bool selectedOnly) {
  // Cells are separated by a tab and rows by CR LF; covered cells add nothing. positionAtChar()
  // counts by the same rules, so the two have to be changed together.
  out.clear();
  const Grid g = grid();
  bool firstRow = true;
  vString part;
  for (const auto& row : g) {
    bool firstCell = true, any = false;
    vString line;
    for (vTableCell* cell : row) {
      if (cell->getMaster()) continue;
      if (selectedOnly && !cell->isSelected()) continue;
      cell->vParagraph::getText(part, selectedOnly);
      // An empty cell is written as one blank; positionAtChar() counts it as one character for
      // that reason.
      if (part.isEmpty()) part.assign(" ");
      if (!firstCell) line.append("\t");
      line.append(part);
      firstCell = false;
      any = true;
    }
    // Rows without a selected cell disappear from a selected-only text. In the full text a row of
    // covered cells still gives an empty line.
    if (!any && (selectedOnly || row.empty())) continue;
    if (!firstRow) out.append("\r\n");
    out.append(line);
    firstRow = false;
  }
}

void vTable::positionAtChar(vTextPos* pos, int32_t n) {
  const Grid g = grid();
  // at is the offset at which the next cell's text begins. For "ab" and an empty cell over a row
  // with "c", the text is "ab", tab, blank, CR LF, "c": the cells start at 0, 3 and 6.
  int32_t at = 0;
  vTableCell* last = nullptr;
  bool firstRow = true;
  for (const auto& row : g) {
    if (!firstRow) at += 2;
    firstRow = false;
    bool firstCell = true;
    for (vTableCell* cell : row) {
      if (cell->getMaster()) continue;
      if (!firstCell) at += 1;
      firstCell = false;
      const int32_t len = std::max(1, cell->textLength());
      // The offset just behind the text still belongs to the cell, if it has content: offset 2 in
      // the example is the end of "ab", not the start of the next cell.
      if (n < at + len || (n == at + len && cell->getChildCount())) {
        cell->vParagraph::positionAtChar(pos, std::min(n - at, cell->textLength()));
        pos->setParagraph(this);
        pos->setCell(cell);
        return;
      }
      at += len;
      last = cell;
    }
  }
  // An offset beyond the text ends up at the end of the last own cell.
  if (last) {
    last->vParagraph::moveCaret(keyEnd, pos);
    pos->setParagraph(this);
    pos->setCell(last);
  }
}

int32_t vTable::charOffsetOf(vElement* e) {
  int32_t n = 0;
  for (int32_t k = 0; k < getChildCount(); ++k) {
    vTableCell* cell = cellChild(k);
    if (cell->findChild(e) >= 0) return n + cell->vParagraph::charOffsetOf(e);
    n += cell->textLength();
  }
  return n;
}

// ---- selection, attributes and anchors ----

bool vTable::selectRange(const vTextPos* from, const vTextPos* to) {
  if (getChildCount() == 0) return false;
  vTableCell* a = cellOf(from);
  vTableCell* b = cellOf(to);
  // An end that lies in no cell of this table stands for the table's own end: the first child for
  // from, the last one for to.
  int32_t first = a ? findChild(a) : 0;
  int32_t last = b ? findChild(b) : getChildCount() - 1;
  // Only the indices are swapped, so that the loop runs forward; from and to reach the cells as
  // they were given.
  if (first > last) std::swap(first, last);
  bool any = false;
  for (int32_t k = first; k <= last; ++k) {
    // The cells between the two ends are taken in reading order, row after row, not as a
    // rectangle.
    vTableCell* cell = cellChild(k);
    if (cell->getMaster()) continue;
    cell->vParagraph::selectRange(from, to);
    any = cell->isSelected() || any;
  }
  return any;
}

bool vTable::isSelected() {
  for (int32_t k = 0; k < getChildCount(); ++k)
    if (cellChild(k)->isSelected()) return true;
  return false;
}

void vTable::clearSelection() {
  for (int32_t k = 0; k < getChildCount(); ++k) cellChild(k)->clearSelection();
  selected = 0;
}

bool vTable::deleteSelection() {
  bool any = false;
  // The call has to stand before "|| any"; the other way round the first success would keep the
  // remaining cells from deleting their part. The cells themselves stay, so the grid does not
  // change.
  for (int32_t k = 0; k < getChildCount(); ++k) any = cellChild(k)->deleteSelection() || any;
  return any;
}

void vTable::colorSelection(vColour colour, int32_t which, vTextPos* pos) {
  for (int32_t k = 0; k < getChildCount(); ++k)
    if (cellChild(k)->isSelected()) cellChild(k)->colorSelection(colour, which, pos);
}

void vTable::setAttributes(vElement* e, uint8_t bits, bool clear, vTextPos* pos) {
  for (int32_t k = 0; k < getChildCount(); ++k) {
    vTableCell* cell = cellChild(k);
    // With an element only the cell that contains it is changed; with null, every cell that has a
    // selection.
    if (e ? cell->findChild(e) >= 0 : cell->isSelected()) cell->setAttributes(e, bits, clear, pos);
  }
}

uint8_t vTable::commonAttributes() {
  // Starts with all four bits and keeps those that every selected cell has: 3 and 1 leave 1. The
  // loop ends early once nothing is left.
  uint8_t bits = 15;
  bool any = false;
  for (int32_t k = 0; k < getChildCount() && bits; ++k) {
    vTableCell* cell = cellChild(k);
    if (!cell->isSelected()) continue;
    any = true;
    bits &= cell->commonAttributes();
  }
  // 0xFF leaves another mask unchanged in an AND and differs from every real result, which is at
  // most 15, so a table without a selection can be told apart.
  return any ? bits : 0xFF;
}

vAnchor* vTable::nextAnchor(vElement* after) {
  // A position made only so that cellOf() can find the cell holding the element.
  const vTextPos at = [&] {
    vTextPos p;
    p.set(after, 0);
    return p;
  }();
  vTableCell* start = after ? cellOf(&at) : nullptr;
  // An element that is in none of the cells ends the search at once. A null element means to start
  // from the first cell.
  if (after && !start) return nullptr;
  for (int32_t k = start ? findChild(start) : 0; k < getChildCount(); ++k) {
    vTableCell* cell = cellChild(k);
    // Only the starting cell continues behind the given element; the cells after it are searched
    // from their beginning.
    if (vAnchor* a = cell->vParagraph::nextAnchor(cell == start ? after : nullptr)) return a;
  }
  return nullptr;
}

vAnchor* vTable::previousAnchor(vElement* before) {
  vTextPos at;
  at.set(before, 0);
  vTableCell* start = before ? cellOf(&at) : nullptr;
  if (before && !start) return nullptr;
  // The mirror image of nextAnchor(): backwards from the starting cell, or from the last child
  // when no element is given.
  for (int32_t k = start ? findChild(start) : getChildCount() - 1; k >= 0; --k) {
    vTableCell* cell = cellChild(k);
    if (vAnchor* a = cell->vParagraph::previousAnchor(cell == start ? before : nullptr)) return a;
  }
  return nullptr;
}

vElement* vTable::nextOfType(vElement* after, int32_t type) {
  vTextPos at;
  at.set(after, 0);
  vTableCell* start = after ? cellOf(&at) : nullptr;
  if (after && !start) return nullptr;
  for (int32_t k = start ? findChild(start) : 0; k < getChildCount(); ++k) {
    vTableCell* cell = cellChild(k);
    // As in nextAnchor(), only the first cell searched is told where to continue.
    if (vElement* e = cell->vParagraph::nextOfType(cell == start ? after : nullptr, type)) return e;
  }
  return nullptr;
}

void vTable::prepareAnchors(int32_t* count, int32_t* number) {
  if (getChildCount() == 0) return;
  vTableCell* first = cellChild(0);
  // An anchor whose name begins with 'l' at the very start of the table counts as the label. It is
  // therefore added once, and a second call neither inserts another nor uses up a number.
  const bool labelled = first->getChildCount() > 0 && first->getChild(0)->getType() == etAnchor &&
                        static_cast<vAnchor*>(first->getChild(0))->getName().c_str()[0] == 'l';
  if (!labelled) {
    char name[24];
    std::snprintf(name, sizeof name, "l%d", *number);
    first->insertChild(new vAnchor(name), 0);
    ++*number;
  }
  // Runs after the label has been inserted, so the first cell's own pass already includes it.
  for (int32_t k = 0; k < getChildCount(); ++k)
    cellChild(k)->vParagraph::prepareAnchors(count, number);
  *count = 512;
}

void vTable::removeAnchors() {
  for (int32_t k = 0; k < getChildCount(); ++k) cellChild(k)->vParagraph::removeAnchors();
}

int32_t vTable::elementTopOf(vElement* e) {
  vTextPos at;
  at.set(e, 0);
  vTableCell* cell = cellOf(&at);
  if (!cell) return getTop();
  // Gives the top of the cell's row, not of the line within it. Half the spacing is taken off
  // again, so an element in row 0 gets exactly the top of the table.
  return getTop() + rowTop(cell->getRow()) - getSpacing() / 2;
}

void vTable::insertCellBreak(vTableCell* cell, int32_t page) {
  if (findChild(cell) < 0) return;
  // The break has to be the cell's first child: removeSoftBreaks() and pageAt() look for it only
  // there.
  cell->insertChild(new vPageBreak(page, getStyle() ? getStyle()->font(0) : nullptr), 0);
  ++softBreaks;
}

void vTable::removeSoftBreaks() {
  // The counter saves a walk through all cells when insertCellBreak() has added nothing since the
  // last removal.
  if (softBreaks == 0) return;
  softBreaks = 0;
  for (int32_t k = 0; k < getChildCount(); ++k) {
    vTableCell* cell = cellChild(k);
    // Takes off soft breaks from the front of the cell and stops at the first other child; a hard
    // break is part of the document and stays.
    while (cell->getChildCount() && cell->getChild(0)->getType() == etPageBreak &&
           !static_cast<vPageBreak*>(cell->getChild(0))->isHard())
      cell->removeChild(cell->getChild(0));
  }
}

int32_t vTable::pageAt(int32_t y) {
  int32_t page = getFirstPage();
  // Without inserted breaks the whole table counts as lying on its first page.
  if (softBreaks == 0) return page;
  const Grid g = grid();
  for (size_t r = 0; r < g.size(); ++r) {
    // Counts a page for each row above y whose first cell begins with a break. With first page 3
    // and breaks at rows 4 and 9, a y inside row 6 gives page 4. A row that starts exactly at y is
    // not counted yet.
    if (getTop() + rowTop(int32_t(r)) >= y) break;
    vTableCell* first = g[r][0];
    if (first->getChildCount() && first->getChild(0)->getType() == etPageBreak) ++page;
  }
  return page;
}
