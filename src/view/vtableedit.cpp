// The table editing operations: rows and columns, merging and splitting,
// borders, alignments, widths and colours of cells, rows and columns,
// copying a table or its selected part, and joining tables and paragraphs.
// Each leaves the grid consistent (spans repaired); the next measuring pass
// recounts spans and sizes.
#include <algorithm>
#include <memory>
#include <set>

#include "view/vobject.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace {

// Resolves a covered cell to the cell that covers it and passes null through. It follows one link
// only, which suffices while no master is itself covered, a rule repairSpans enforces.
vTableCell* ownerOf(vTableCell* c) {
  return c && c->getMaster() ? c->getMaster() : c;
}

// Moves other's children (page breaks dropped) to the end of cell.
void moveContent(vTableCell* cell, vParagraph* other, vDrawContext* dc) {
  // Each child is detached before it is added or deleted, so it never has two parents. The source
  // paragraph ends up empty but is not deleted; that stays with its owner.
  while (other->getChildCount() > 0) {
    vElement* e = other->detachChild(other->getChild(0));
    if (e->getType() == etPageBreak) {
      delete e;
      continue;
    }
    cell->addChild(e);
  }
  cell->setStyle(cell->getStyle());
  // The qualified call lays out the cell's content as a plain paragraph. Callers that measure the
  // whole table afterwards pass a null dc to skip this.
  if (dc) cell->vParagraph::measure(dc, nullptr);
}

} // namespace

// ---- helpers ----

std::vector<vTableCell*> vTable::targets(const vTextPos* pos) const {
  // Selected uncovered cells win; without any, the caret's cell stands in, replaced by its master
  // when covered. The list can be empty, and it is a snapshot taken before the caller changes
  // anything.
  std::vector<vTableCell*> out;
  for (int32_t k = 0; k < getChildCount(); ++k)
    if (!cellChild(k)->getMaster() && cellChild(k)->isSelected()) out.push_back(cellChild(k));
  if (out.empty())
    if (vTableCell* c = ownerOf(cellOf(pos))) out.push_back(c);
  return out;
}

// Makes a loose cell that belongs to no table until the caller places it through setGrid. The look
// is copied but the width is reset to 0, so a new row or column does not repeat the neighbour's
// percentage. Without a model the table's own style is used.
vTableCell* vTable::newCellLike(const vTableCell* model) {
  auto* cell = new vTableCell(model ? model->getStyle() : getStyle(), nullptr);
  if (model) {
    cell->copyLook(*model);
    cell->setWidthPercentage(0);
  }
  return cell;
}

// Measures the block from the master links, not from the stored spans, which may be out of date
// between edits. It walks right along the master's row and down its first column, so it relies on
// blocks being rectangles. A master with two cells to its right and one row below pointing at it
// gives cols 3 and rows 2. A cell that is not in the grid counts as 1 by 1.
void vTable::blockOf(const Grid& g, vTableCell* m, int32_t& r, int32_t& c, int32_t& rows,
                     int32_t& cols) const {
  rows = cols = 1;
  if (!find(g, m, r, c)) return;
  while (size_t(c + cols) < g[size_t(r)].size() && g[size_t(r)][size_t(c + cols)]->getMaster() == m)
    ++cols;
  while (size_t(r + rows) < g.size() && size_t(c) < g[size_t(r + rows)].size() &&
         g[size_t(r + rows)][size_t(c)]->getMaster() == m)
    ++rows;
}

// Frees covered cells whose link no longer makes sense: the master has left the grid, is itself
// covered, lies below or to the right, or is no longer reached through an unbroken run of its own
// cells. Since the scan goes row by row from the top left, one pass is enough: with a master at
// column 0 covering columns 1 and 2, freeing column 1 makes column 2 fail its left-hand test next.
void vTable::repairSpans() {
  const Grid g = grid();
  std::set<const vTableCell*> members;
  for (const auto& row : g) members.insert(row.begin(), row.end());
  for (size_t r = 0; r < g.size(); ++r)
    for (size_t c = 0; c < g[r].size(); ++c) {
      vTableCell* cell = g[r][c];
      vTableCell* m = cell->getMaster();
      if (!m) continue;
      // Membership is tested by address before the master is dereferenced, so the order of the two
      // conditions matters.
      bool own = !members.count(m) || m->getMaster();
      int32_t mr = 0, mc = 0;
      if (!own && (!find(g, m, mr, mc) || int32_t(r) < mr || int32_t(c) < mc)) own = true;
      if (!own && int32_t(r) > mr) {
        vTableCell* up = c < g[r - 1].size() ? g[r - 1][c] : nullptr;
        // Below the master's row, the cell directly above has to be the master or another cell it
        // covers; a shorter row above breaks the run.
        own = !up || (up != m && up->getMaster() != m);
      }
      if (!own && int32_t(c) > mc) {
        vTableCell* left = g[r][c - 1];
        own = left != m && left->getMaster() != m;
      }
      if (own) {
        cell->setMaster(nullptr);
        cell->setSpans(1, 1);
      }
    }
}

// ---- rows and columns ----

void vTable::addRow(vTextPos* pos) {
  // Inserts above the caret's row, or at the bottom when the caret is in no cell. The new row is
  // as wide as the widest existing one, and at least one cell wide.
  Grid g = grid();
  vTableCell* caret = cellOf(pos);
  int32_t r = int32_t(g.size()), c = 0;
  const bool before = caret && find(g, caret, r, c);
  // Restores the append position, because find takes r by reference.
  if (!before) r = int32_t(g.size());
  const size_t width = [&] {
    size_t n = 0;
    for (const auto& row : g) n = std::max(n, row.size());
    return std::max<size_t>(n, 1);
  }();
  // Neighbours: the row below the new one, else the one above.
  const std::vector<vTableCell*>* model =
      before ? &g[size_t(r)] : (g.empty() ? nullptr : &g.back());
  std::vector<vTableCell*> fresh;
  for (size_t j = 0; j < width; ++j) {
    vTableCell* nb = model && j < model->size() ? (*model)[j] : nullptr;
    // For a block over rows 1 and 2, a row inserted before row 2 lies inside it and its cell there
    // is covered too. Inserted before row 1 it lies above the block, the row comparison fails and
    // the cell stands alone.
    vTableCell* cell = newCellLike(nb);
    // Inside a block that reaches across the new row: covered by it.
    if (before && nb && nb->getMaster() && nb->getMaster()->getRow() < nb->getRow())
      cell->setMaster(nb->getMaster());
    fresh.push_back(cell);
  }
  g.insert(g.begin() + r, fresh);
  // addColumn, deleteRow and deleteColumn use the same order: empty columns, hand the new grid to
  // setGrid, then repair. The repair has to come last because it reads the cells back through
  // grid().
  columns.clear();
  setGrid(g);
  repairSpans();
}

// Inserts to the left of the caret's column, or at the right end of the rows when the caret is in
// no cell. Rows too short to reach that column get their new cell at the end.
void vTable::addColumn(vTextPos* pos) {
  Grid g = grid();
  vTableCell* caret = cellOf(pos);
  int32_t r = 0, c = -1;
  const bool before = caret && find(g, caret, r, c);
  for (auto& row : g) {
    const bool inside = before && size_t(c) < row.size();
    vTableCell* nb = inside ? row[size_t(c)] : (row.empty() ? nullptr : row.back());
    // The new cell joins the neighbour's block only when the master starts further left; at the
    // block's first column the new cell lands outside it.
    vTableCell* cell = newCellLike(nb);
    if (inside && nb->getMaster() && columnOf(nb->getMaster()) < c)
      cell->setMaster(nb->getMaster());
    if (inside)
      row.insert(row.begin() + c, cell);
    else
      row.push_back(cell);
  }
  if (g.empty()) g.push_back({newCellLike(nullptr)});
  columns.clear();
  setGrid(g);
  repairSpans();
}

namespace {

// Forgets masters that are about to be deleted.
void releaseMasters(const std::vector<std::vector<vTableCell*>>& g,
                    const std::set<vTableCell*>& leaving) {
  // Has to run before the cells are deleted, since it reads their addresses through the surviving
  // cells. If the master at row 0 goes with its row, the cell it covered in row 1 becomes an
  // ordinary 1 by 1 cell.
  for (const auto& row : g)
    for (vTableCell* c : row)
      if (c->getMaster() && leaving.count(c->getMaster()) && !leaving.count(c)) {
        c->setMaster(nullptr);
        c->setSpans(1, 1);
      }
}

} // namespace

void vTable::placeCaretNear(vTextPos* pos, int32_t r, int32_t c) {
  // Reads the grid afresh, so it must follow setGrid. The position is the old one, clamped: after
  // deleting row 2 of 3, min(2, 1) puts the caret in row 1.
  const Grid g = grid();
  if (!pos || g.empty()) return;
  // The cell at the same place, else the one before it; its master when
  // covered.
  const size_t row = std::min(size_t(r), g.size() - 1);
  // Needs at least one cell in the row, or the subtraction wraps around; deleteColumn drops
  // emptied rows before coming here.
  const size_t col = std::min(size_t(c), g[row].size() - 1);
  vTableCell* next = ownerOf(g[row][col]);
  // The paragraph's own moveCaret knows only the cell's content, so the table and the cell are
  // written into pos afterwards.
  next->vParagraph::moveCaret(keyHome, pos);
  pos->setParagraph(this);
  pos->setCell(next);
}

// Does nothing when the caret is in no cell. A block that merely passes through the row shrinks:
// with a master in row 0 covering rows 1 and 2, deleting row 1 leaves the old row 2 directly under
// its master and still covered.
void vTable::deleteRow(vTextPos* pos) {
  Grid g = grid();
  vTableCell* caret = cellOf(pos);
  int32_t r = 0, c = 0;
  if (!caret || !find(g, caret, r, c)) return;
  const std::set<vTableCell*> leaving(g[size_t(r)].begin(), g[size_t(r)].end());
  releaseMasters(g, leaving);
  // The grid holds plain pointers, so erasing the row would free nothing; the cells are deleted
  // here first.
  for (vTableCell* cell : g[size_t(r)]) delete cell;
  g.erase(g.begin() + r);
  // A table keeps at least one cell, so deleting the last row leaves a fresh one in the table's
  // style.
  if (g.empty()) g.push_back({new vTableCell(getStyle(), nullptr)});
  columns.clear();
  setGrid(g);
  repairSpans();
  placeCaretNear(pos, r, c);
}

void vTable::deleteColumn(vTextPos* pos) {
  Grid g = grid();
  vTableCell* caret = cellOf(pos);
  int32_t r = 0, c = 0;
  if (!caret || !find(g, caret, r, c)) return;
  // Collected over all rows before anything is deleted, so that releaseMasters sees the complete
  // column. Rows too short to have it are left as they are.
  std::set<vTableCell*> leaving;
  for (const auto& row : g)
    if (size_t(c) < row.size()) leaving.insert(row[size_t(c)]);
  releaseMasters(g, leaving);
  for (auto& row : g)
    if (size_t(c) < row.size()) {
      delete row[size_t(c)];
      row.erase(row.begin() + c);
    }
  g.erase(std::remove_if(g.begin(), g.end(), [](const auto& row) { return row.empty(); }), g.end());
  if (g.empty()) g.push_back({new vTableCell(getStyle(), nullptr)});
  columns.clear();
  setGrid(g);
  repairSpans();
  placeCaretNear(pos, r, c);
}

// ---- merging ----

void vTable::mergeBlock(vTableCell* m, bool down, vDrawContext* dc) {
  // Grows the block of m by one row below or one column to the right and appends the absorbed
  // cells' content to m. The absorbed cells stay in the grid as empty covered ones, so rows keep
  // their length. At the table's edge nothing changes.
  const Grid g = grid();
  int32_t r = 0, c = 0, rows = 1, cols = 1;
  blockOf(g, m, r, c, rows, cols);
  if (down) {
    const size_t below = size_t(r + rows);
    if (below >= g.size()) return; // the table's edge
    for (int32_t j = 0; j < cols; ++j) {
      if (size_t(c + j) >= g[below].size()) break;
      vTableCell* cell = g[below][size_t(c + j)];
      // Cells already covered are passed over. When a master is absorbed, the cells it covered now
      // point at a covered master, and repairSpans at the end turns them into cells of their own.
      if (cell->getMaster()) continue;
      moveContent(m, cell, dc);
      cell->setMaster(m);
      cell->setSpans(1, 1);
    }
  } else {
    for (int32_t i = 0; i < rows; ++i) {
      const auto& row = g[size_t(r + i)];
      if (size_t(c + cols) >= row.size()) break;
      vTableCell* cell = row[size_t(c + cols)];
      if (cell->getMaster()) continue;
      moveContent(m, cell, dc);
      cell->setMaster(m);
      cell->setSpans(1, 1);
    }
  }
  repairSpans();
}

void vTable::mergeDown(vTextPos* pos, vDrawContext* dc) {
  for (vTableCell* m : targets(pos)) mergeBlock(m, true, dc);
}

void vTable::mergeRight(vTextPos* pos, vDrawContext* dc) {
  for (vTableCell* m : targets(pos)) mergeBlock(m, false, dc);
}

void vTable::splitCell(vTextPos* pos) {
  // From a covered cell this finds the master and dissolves the whole block, not just one step of
  // it. The merged content stays in the master; the released cells come back without it.
  vTableCell* m = ownerOf(cellOf(pos));
  if (!m) return;
  for (int32_t k = 0; k < getChildCount(); ++k)
    if (cellChild(k)->getMaster() == m) {
      cellChild(k)->setMaster(nullptr);
      cellChild(k)->setSpans(1, 1);
    }
  m->setSpans(1, 1);
}

// ---- properties ----

void vTable::propagateBorders(vTableCell* cell) {
  // Two adjoining cells each store the edge between them, so a change has to be copied to the
  // neighbour's facing side: the top of this cell is the bottom of the one above. The neighbours
  // are changed directly and pass nothing on.
  const Grid g = grid();
  int32_t r = 0, c = 0, rows = 1, cols = 1;
  blockOf(g, cell, r, c, rows, cols);
  auto at = [&](int32_t i, int32_t j) -> vTableCell* {
    if (i < 0 || j < 0 || size_t(i) >= g.size() || size_t(j) >= g[size_t(i)].size()) return nullptr;
    vTableCell* o = ownerOf(g[size_t(i)][size_t(j)]);
    return o == cell ? nullptr : o;
  };
  auto take = [](vTableCell* n, uint32_t bit, bool on) {
    n->setBorders(on ? n->getBorders() | bit : n->getBorders() & ~bit);
  };
  const uint32_t b = cell->getBorders();
  // A neighbour above or below is changed only when it is one column wide, and one beside only
  // when it is one row tall; a longer side would also border on other cells.
  auto spans = [&](vTableCell* n, bool columnsOne) {
    int32_t nr = 0, nc = 0, nrows = 1, ncols = 1;
    blockOf(g, n, nr, nc, nrows, ncols);
    return columnsOne ? ncols == 1 : nrows == 1;
  };
  if (vTableCell* n = at(r - 1, c); n && spans(n, true)) take(n, borderBottom, b & borderTop);
  if (vTableCell* n = at(r + rows, c); n && spans(n, true)) take(n, borderTop, b & borderBottom);
  if (vTableCell* n = at(r, c - 1); n && spans(n, false)) take(n, borderRight, b & borderLeft);
  if (vTableCell* n = at(r, c + cols); n && spans(n, false)) take(n, borderLeft, b & borderRight);
}

void vTable::applyProperties(vTableCell* cell, int32_t alignment, int32_t percent,
                             uint32_t borderBits, uint32_t borderMask, int64_t background,
                             int32_t vAlignment, int32_t noWrap) {
  // -1 means unchanged, except for the background, where -1 removes the colour and -2 leaves it.
  if (alignment != -1) cell->setHorizontalAlignment(uint16_t(alignment));
  if (percent != -1) cell->setWidthPercentage(uint32_t(percent));
  if (vAlignment != -1) cell->setVerticalAlignment(uint16_t(vAlignment));
  if (noWrap != -1) cell->setNoWrap(noWrap != 0);
  if (background != -2)
    cell->setColor(background == -1 ? vTextRun::noColour : vColour(background), 1, false);
  if (borderMask) {
    // A cell with top and left, a mask of left and bottom and bits of bottom ends with top and
    // bottom. The cell is updated first because propagateBorders reads the new bits from it.
    cell->setBorders((cell->getBorders() & ~borderMask) | (borderBits & borderMask));
    propagateBorders(cell);
  }
}

void vTable::setCellProperties(vTextPos* pos, int32_t alignment, int32_t percent,
                               uint32_t borderBits, uint32_t borderMask, int64_t background,
                               int32_t vAlignment, int32_t noWrap) {
  for (vTableCell* cell : targets(pos))
    applyProperties(cell, alignment, percent, borderBits, borderMask, background, vAlignment,
                    noWrap);
}

void vTable::setColumnProperties(vTextPos* pos, int32_t alignment, int32_t percent,
                                 uint32_t borderBits, uint32_t borderMask, int64_t background,
                                 int32_t vAlignment, int32_t noWrap) {
  const Grid g = grid();
  int32_t r = 0, c = 0;
  if (!find(g, cellOf(pos), r, c)) return;
  // Several rows of the column can lead to the same master, so the set lets each owner be treated
  // once. The owner may start in a column further left.
  std::set<vTableCell*> done;
  for (const auto& row : g)
    if (size_t(c) < row.size() && done.insert(ownerOf(row[size_t(c)])).second)
      applyProperties(ownerOf(row[size_t(c)]), alignment, percent, borderBits, borderMask,
                      background, vAlignment, noWrap);
}

void vTable::setRowProperties(vTextPos* pos, int32_t alignment, int32_t percent,
                              uint32_t borderBits, uint32_t borderMask, int64_t background,
                              int32_t vAlignment, int32_t noWrap) {
  const Grid g = grid();
  int32_t r = 0, c = 0;
  if (!find(g, cellOf(pos), r, c)) return;
  for (vTableCell* cell : g[size_t(r)]) {
    // Cells covered from another row or column are skipped here, not resolved to their master as
    // in setColumnProperties.
    if (cell->getMaster()) continue;
    // The width is held back with -1 and set through the whole column of each uncovered cell
    // instead. A row of three such cells given 25 percent puts 25 on all three columns; the other
    // arguments of that call are the unchanged markers.
    applyProperties(cell, alignment, -1, borderBits, borderMask, background, vAlignment, noWrap);
    if (percent != -1) {
      vTextPos at;
      at.setCell(cell);
      setColumnProperties(&at, -1, percent, 0, 0, -2, -1, -1);
    }
  }
}

void vTable::toggleBorders(vTextPos* pos, uint32_t bits) {
  std::vector<vTableCell*> cells = targets(pos);
  if (cells.empty()) return;
  bool single = true;
  for (int32_t k = 0; k < getChildCount(); ++k) single = single && !cellChild(k)->isSelected();
  if (single) {
    vTableCell* cell = cells[0];
    uint32_t b = cell->getBorders();
    // Toggling all borders clears them as soon as one is present and sets them only on a cell that
    // has none.
    if (bits == borderAll)
      b = b == 0 ? uint32_t(borderAll) : 0u;
    else
      b = (b & bits) ? b & ~bits : b | bits;
    cell->setBorders(b);
    propagateBorders(cell);
    return;
  }
  // Decided over all the cells before any is changed, since propagateBorders may alter a neighbour
  // that is itself in the list. If one of two cells has the top border, the first toggle clears it
  // on both and the next sets it on both.
  bool any = false;
  for (vTableCell* cell : cells) any = any || (cell->getBorders() & bits);
  for (vTableCell* cell : cells) {
    cell->setBorders(any ? cell->getBorders() & ~bits : cell->getBorders() | bits);
    propagateBorders(cell);
  }
}

bool vTable::hasBorder(vTextPos* pos, uint32_t bits) {
  vTableCell* cell = ownerOf(cellOf(pos));
  if (!cell) return false;
  const uint32_t b = cell->getBorders();
  // The full set counts only when complete, while for other bits a single match is enough.
  return bits == borderAll ? (b & borderAll) == borderAll : (b & bits) != 0;
}

void vTable::setCellAlignment(vTextPos* pos, uint16_t alignment) {
  for (vTableCell* cell : targets(pos)) cell->setHorizontalAlignment(alignment);
}

bool vTable::hasCellAlignment(vTextPos* pos, uint16_t alignment) {
  // Reports on the caret's cell alone, even though setCellAlignment changes the whole selection.
  vTableCell* cell = ownerOf(cellOf(pos));
  return cell && cell->getHorizontalAlignment() == alignment;
}

void vTable::copyProperties(vTable* other) {
  const Grid from = other->grid();
  if (from.empty()) return;
  const Grid g = grid();
  for (size_t i = 0; i < g.size(); ++i)
    for (size_t j = 0; j < g[i].size(); ++j) {
      // Beyond the other table's size its last row and column repeat: with a 2 by 2 source, cell
      // (3, 1) here takes its look from (1, 1). Content, style and spans are not copied.
      const auto& row = from[std::min(i, from.size() - 1)];
      if (row.empty()) continue;
      const vTableCell* src = row[std::min(j, row.size() - 1)];
      vTableCell* cell = g[i][j];
      cell->setBorders(src->getBorders());
      cell->setWidthPercentage(src->getWidthPercentage());
      cell->setHorizontalAlignment(src->getHorizontalAlignment());
      cell->setVerticalAlignment(src->getVerticalAlignment());
      cell->setNoWrap(src->getNoWrap());
      cell->setColor(src->getBackColor(), 1, false);
    }
  setIndent(other->getIndent());
  setSpacing(other->getSpacing());
  setColor(other->getBackColor(), 1, false);
  widthPercent = other->widthPercent;
  setAlignment(other->getAlignment());
}

void vTable::selectRow(int32_t row) {
  for (int32_t k = 0; k < getChildCount(); ++k) {
    vTableCell* cell = cellChild(k);
    // Covered cells stay unselected; targets and clone would pass over them anyway.
    if (cell->getRow() == row && !cell->getMaster())
      cell->vParagraph::selectRange(nullptr, nullptr);
  }
}

void vTable::selectColumn(int32_t column) {
  const Grid g = grid();
  // A column outside the grid, negative ones included after the cast, selects nothing.
  for (const auto& row : g)
    if (size_t(column) < row.size() && !row[size_t(column)]->getMaster())
      row[size_t(column)]->vParagraph::selectRange(nullptr, nullptr);
}

// ---- copying ----

vElement* vTable::clone(bool selectedOnly) {
  // Builds a new table from the given rows, which the caller of clone then owns.
  auto copyCells = [&](const Grid& rows, bool contentSelectedOnly) {
    auto* t = new vTable(getStyle());
    t->setAlignment(getAlignment());
    t->setIndent(getIndent());
    t->setSpacing(getSpacing());
    t->setColor(getBackColor(), 1, false);
    t->widthPercent = widthPercent;
    t->setTop(getTop());
    std::vector<std::pair<vTableCell*, vTableCell*>> map;
    Grid out;
    for (const auto& row : rows) {
      out.emplace_back();
      for (vTableCell* cell : row) {
        auto* c = static_cast<vTableCell*>(cell->clone(contentSelectedOnly));
        // Still the original's master for the moment; the map of originals to copies lets the next
        // loop exchange it.
        c->setMaster(cell->getMaster());
        map.push_back({cell, c});
        out.back().push_back(c);
      }
    }
    for (auto& row : out)
      for (vTableCell* c : row)
        if (vTableCell* m = c->getMaster()) {
          // Cleared first, so a cell whose master was not copied ends up uncovered instead of
          // pointing into the original table.
          c->setMaster(nullptr);
          for (const auto& [from, to] : map)
            if (from == m) c->setMaster(to);
        }
    t->setGrid(out);
    t->repairSpans();
    return t;
  };
  const Grid g = grid();
  if (!selectedOnly) return copyCells(g, false);

  std::vector<vTableCell*> chosen;
  for (int32_t k = 0; k < getChildCount(); ++k)
    if (!cellChild(k)->getMaster() && cellChild(k)->isSelected()) chosen.push_back(cellChild(k));
  // In a one-cell table, selecting all of the text copies the table itself; a part of it becomes a
  // plain paragraph below.
  if (getChildCount() == 1 && chosen.size() == 1) {
    vString all, part;
    chosen[0]->vParagraph::getText(all, false);
    chosen[0]->vParagraph::getText(part, true);
    if (all == part) return copyCells(g, false);
  }
  if (chosen.size() <= 1) {
    // One cell's selected content becomes a normal paragraph.
    vParagraphStyle* normal = theViewSettings ? theViewSettings->styleOf(3) : nullptr;
    auto* p = new vParagraph(normal ? normal : getStyle());
    if (!chosen.empty()) {
      // The temporary cell copy is destroyed with the unique_ptr, so its children are detached
      // into p beforehand. With no cell chosen, p is returned empty.
      std::unique_ptr<vElement> copy(chosen[0]->vParagraph::clone(true));
      auto* c = static_cast<vParagraph*>(copy.get());
      while (c->getChildCount() > 0) p->addChild(c->detachChild(c->getChild(0)));
      p->setStyle(p->getStyle());
    }
    return p;
  }
  int32_t first = INT32_MAX, last = -1;
  for (vTableCell* c : chosen) {
    first = std::min(first, c->getRow());
    last = std::max(last, c->getRow());
  }
  Grid rows;
  // Cells chosen in a single row are copied alone. Across rows the full rows are taken, so chosen
  // cells in rows 1 and 3 bring all of rows 1 to 3, with unselected cells copied under the
  // selected-only flag to keep the columns in place.
  if (first == last) {
    rows.push_back(chosen);
  } else {
    for (const auto& row : g)
      if (!row.empty() && row[0]->getRow() >= first && row[0]->getRow() <= last)
        rows.push_back(row);
  }
  return copyCells(rows, true);
}

// ---- joining ----

void vTable::appendTable(vTextPos* pos, vTable* other) {
  // Whichever table is narrower is widened one column at a time until both have the same width, so
  // other may be changed as well.
  auto widthOf = [](const Grid& g) {
    size_t n = 0;
    for (const auto& row : g) n = std::max(n, row.size());
    return n;
  };
  while (widthOf(grid()) < widthOf(other->grid())) addColumn(nullptr);
  while (widthOf(other->grid()) < widthOf(grid())) other->addColumn(nullptr);
  Grid incoming = other->grid();
  // Gives up the cells without deleting them, as incoming still holds them and they move into this
  // table. The emptied other is not deleted here.
  other->setGrid({});
  Grid g = grid();
  int32_t r = int32_t(g.size()), c = 0;
  vTableCell* caret = cellOf(pos);
  if (!caret || !find(g, caret, r, c)) r = int32_t(g.size());
  g.insert(g.begin() + r, incoming.begin(), incoming.end());
  columns.clear();
  setGrid(g);
}

// False means nothing was taken over: no paragraph, the table itself, or no cell to hold the
// content. On success other is emptied but remains the caller's to delete.
bool vTable::appendParagraph(vTextPos* pos, vParagraph* other, vDrawContext* dc) {
  if (!other || other == this) return false;
  if (other->getType() == etTable) {
    appendTable(pos, static_cast<vTable*>(other));
  } else {
    vTableCell* cell = ownerOf(cellOf(pos));
    // Without a caret cell the content goes to the end of the last cell, or of its master.
    if (!cell && getChildCount()) cell = ownerOf(cellChild(getChildCount() - 1));
    if (!cell) return false;
    moveContent(cell, other, nullptr);
  }
  if (dc) measure(dc, pos);
  return true;
}

void vTable::insertParagraphs(vTextPos* pos, std::vector<vParagraph*>& list, vDrawContext* dc) {
  vTableCell* cell = ownerOf(cellOf(pos));
  if (!cell) return;
  // Cut the cell's content at the caret.
  std::vector<vElement*> rest;
  // With offset 3 in child 1, that child keeps its first part, the tail becomes child 2 and the
  // cut falls at 2. When splitAt returns nothing the whole element stays before the cut, and an
  // element not found in the cell moves the cut to the end.
  int32_t at = pos->getElement() ? cell->findChild(pos->getElement()) : cell->getChildCount();
  if (at >= 0 && at < cell->getChildCount() && pos->getOffset() > 0) {
    if (vElement* tail = cell->getChild(at)->splitAt(pos->getOffset()))
      cell->insertChild(tail, at + 1);
    ++at;
  }
  if (at < 0) at = cell->getChildCount();
  while (cell->getChildCount() > at) rest.push_back(cell->detachChild(cell->getChild(at)));
  bool first = true;
  for (vParagraph* p : list) {
    if (p->getType() == etTable) {
      auto* t = static_cast<vTable*>(p);
      if (dc) t->measure(dc, nullptr);
      // Goes in as rows above the caret's row, outside the cell being filled, so several tables
      // keep their order and do not count for the line breaks.
      appendTable(pos, t);
      continue;
    }
    // Breaks go only between inserted paragraphs: the first continues the text before the caret,
    // and the text after the caret continues the last.
    if (!first) cell->addLineBreak();
    first = false;
    moveContent(cell, p, nullptr);
  }
  // Until here the cut-off elements belong to no parent, so an early return added above would lose
  // them.
  for (vElement* e : rest) cell->addChild(e);
  cell->setStyle(cell->getStyle());
  if (dc) measure(dc, pos);
}
