/*
 * Translates between the dialog's boxes and the properties of the table or cells at the caret.
 * Presetting first puts the boxes into the mixed state, then overwrites those it can settle, from
 * the table itself in table mode or by comparing cells in the other modes. Applying turns the
 * boxes back into numbers, where a marker value or a border bit absent from the mask means leave
 * alone, and hands them to the view. The mode has to be set before either step, since both branch
 * on it and neither writes it.
 */
#include "view/vtabledialogbind.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "view/vtable.h"
#include "view/vtableprops.h"
#include "view/vview.h"
#include "view/vviewsettings.h"

namespace {

// The dialog's border boxes are ordered bottom, left, right, top.
constexpr uint32_t kBoxBits[4] = {borderBottom, borderLeft, borderRight, borderTop};

// Column 0 also catches values that are neither centre nor right, so the caller has to sort out
// cellPreformatted before asking.
int32_t gridColumnOf(uint16_t hAlign) {
  return hAlign == cellCentre ? 1 : hAlign == cellRight ? 2 : 0;
}

// Row 1, the middle, is the fallback for a value that is neither top nor bottom.
int32_t gridRowOf(uint16_t vAlign) {
  return vAlign == cellTop ? 0 : vAlign == cellBottom ? 2 : 1;
}

vString number(int32_t n) {
  vString s;
  s.format("%d", n);
  return s;
}

void presetTable(vTable* t, vTableProperties& d) {
  if (!t) {
    d.rows = "2";
    d.columns = "2";
    d.alignment = 3; // middle row, left
    return;
  }
  int32_t columns = 0, rows = 0;
  t->dimensions(columns, rows);
  d.rows = number(rows);
  d.columns = number(columns);
  const uint16_t a = t->getAlignment();
  // These are the middle row of the 3 by 3 grid; applying takes them modulo 3, so 5 comes back as
  // column 2, the right one.
  d.alignment = a == alignRight ? 5 : a == 1 ? 3 : 4;
  if (t->getWidthPercentage() != 0) {
    d.widthSwitch = vTableProperties::checked;
    d.width = number(int32_t(t->getWidthPercentage()));
  } else {
    d.widthSwitch = vTableProperties::unchecked;
    d.width = "0";
  }
}

void presetCells(vView& view, vTable* t, vTableProperties& d) {
  d.backgroundSwitch = vTableProperties::unchecked;
  d.background = vViewEnv().buttonFace;
  // Null without a table as well as for a caret in none of its cells. The early return then leaves
  // the border, width and wrap boxes mixed, as the caller set them.
  vTableCell* caret = t ? t->cellOf(&view.getAnchor()) : nullptr;
  if (!caret) {
    d.rows = "0";
    d.columns = "0";
    return;
  }
  d.rows = number(caret->isCovered() ? 1 : caret->getRowSpan());
  d.columns = number(caret->isCovered() ? 1 : caret->getColumnSpan());
  const uint32_t width = caret->getWidthPercentage();
  const uint16_t hAlign = caret->getHorizontalAlignment();
  const uint16_t vAlign = caret->getVerticalAlignment();
  const bool noWrap = caret->getNoWrap();
  const vColour colour = caret->getBackColor();
  uint32_t unionBits = caret->getBorders(), common = caret->getBorders();
  bool widthAgrees = true, alignAgrees = true, wrapAgrees = true, colourAgrees = true;
  // The cells compared with the caret cell.
  bool cellSelection = false;
  for (int32_t k = 0; k < t->getChildCount(); ++k)
    cellSelection =
        cellSelection || (!t->cellChild(k)->isCovered() && t->cellChild(k)->isSelected());
  const int32_t row = caret->getRow();
  const int32_t column = t->columnOf(caret);
  for (int32_t k = 0; k < t->getChildCount(); ++k) {
    vTableCell* c = t->cellChild(k);
    if (c == caret || c->isCovered()) continue;
    // A selection narrows the row and column modes too: only its cells in the caret's row or
    // column are compared. In the remaining mode without a selection nothing is compared, and the
    // caret cell alone decides.
    if (cellSelection && !c->isSelected()) continue;
    const bool compared = d.mode == vTableProperties::modeRow      ? c->getRow() == row
                          : d.mode == vTableProperties::modeColumn ? t->columnOf(c) == column
                                                                   : cellSelection;
    if (!compared) continue;
    if (common != 0 || unionBits == 0) {
      unionBits |= c->getBorders();
      common &= c->getBorders();
    }
    widthAgrees = widthAgrees && c->getWidthPercentage() == width;
    alignAgrees =
        alignAgrees && c->getHorizontalAlignment() == hAlign && c->getVerticalAlignment() == vAlign;
    wrapAgrees = wrapAgrees && c->getNoWrap() == noWrap;
    colourAgrees = colourAgrees && c->getBackColor() == colour;
  }
  // With a caret cell of top and left against one other cell of top only, common is top and the
  // union is top and left: top is checked, left mixed, the other two unchecked.
  for (int32_t b = 0; b < 4; ++b)
    d.borders[b] = (common & kBoxBits[b])       ? vTableProperties::checked
                   : !(unionBits & kBoxBits[b]) ? vTableProperties::unchecked
                                                : vTableProperties::undetermined;
  d.allBorders = false;
  if (widthAgrees) {
    d.widthSwitch = width ? vTableProperties::checked : vTableProperties::unchecked;
    d.width = number(int32_t(width));
  } else {
    d.widthSwitch = vTableProperties::undetermined;
  }
  if (alignAgrees) {
    if (hAlign == cellPreformatted) {
      d.monospaced = true;
      d.alignment = vTableProperties::noAlignment;
    } else {
      // Bottom centre gives 2 * 3 + 1 = 7, which vApplyTableDialog splits again into row 7 / 3 = 2
      // and column 7 % 3 = 1.
      d.alignment = gridRowOf(vAlign) * 3 + gridColumnOf(hAlign);
    }
  }
  d.noLineBreaks = wrapAgrees ? (noWrap ? vTableProperties::checked : vTableProperties::unchecked)
                              : vTableProperties::undetermined;
  // A shared colour of 0xFFFFFFFF enters neither branch, so the switch stays unchecked as set at
  // the start.
  if (!colourAgrees) {
    d.backgroundSwitch = vTableProperties::undetermined;
  } else if (colour != 0xFFFFFFFF) {
    d.backgroundSwitch = vTableProperties::checked;
    d.background = colour;
  }
}

} // namespace

void vPresetTableDialog(vView& view, vTableProperties& d) {
  for (int32_t& b : d.borders) b = vTableProperties::undetermined;
  d.widthSwitch = vTableProperties::undetermined;
  d.noLineBreaks = vTableProperties::undetermined;
  d.backgroundSwitch = vTableProperties::undetermined;
  d.alignment = vTableProperties::noAlignment;
  d.monospaced = false;
  d.allBorders = false;
  vTable* t = view.selectedTable();
  if (d.mode == vTableProperties::modeTable)
    presetTable(t, d);
  else
    presetCells(view, t, d);
}

void vApplyTableDialog(vView& view, const vTableProperties& d) {
  // The mask holds the sides the user decided and values those switched on. Top checked, left
  // unchecked and the rest mixed give a mask of top and left but values of top alone.
  uint32_t mask = 0, values = 0;
  for (int32_t b = 0; b < 4; ++b) {
    if (d.borders[b] == vTableProperties::undetermined) continue;
    mask |= kBoxBits[b];
    if (d.borders[b] == vTableProperties::checked) values |= kBoxBits[b];
  }
  int32_t noWrap = d.noLineBreaks == vTableProperties::undetermined ? -1
                   : d.noLineBreaks == vTableProperties::checked    ? 1
                                                                    : 0;
  const bool tableMode = d.mode == vTableProperties::modeTable;
  // -1 leaves the width alone and 0 removes it. The text \"120\" becomes 100 for a table but 99
  // for cells, and text without a leading number counts as 0.
  int32_t width = -1;
  if (d.widthSwitch == vTableProperties::checked)
    width = std::clamp(std::atoi(d.width.c_str()), 0, tableMode ? 100 : 99);
  else if (d.widthSwitch == vTableProperties::unchecked)
    width = 0;
  int32_t hAlign = -1, vAlign = -1;
  // Monospaced wins over the alignment grid and turns wrapping off whatever the wrap box says.
  if (d.monospaced) {
    hAlign = cellPreformatted;
    vAlign = cellTop;
    noWrap = 1;
  } else if (d.alignment >= 0 && d.alignment <= 8) {
    const int32_t column = d.alignment % 3, row = d.alignment / 3;
    hAlign = column == 0 ? cellLeft : column == 2 ? cellRight : cellCentre;
    vAlign = row == 2 ? cellBottom : row == 0 ? cellTop : cellMiddle;
  }
  // Signed 64 bits keep the markers, -1 for no colour and -2 for unchanged, apart from a colour
  // such as 0xFFFFFFFF.
  const int64_t background = d.backgroundSwitch == vTableProperties::checked ? int64_t(d.background)
                             : d.backgroundSwitch == vTableProperties::unchecked ? -1
                                                                                 : -2;
  vTable* t = view.selectedTable();
  switch (d.mode) {
    case vTableProperties::modeTable: {
      const int32_t rows = std::clamp(std::atoi(d.rows.c_str()), 1, vTable::kMostSpan);
      const int32_t columns = std::clamp(std::atoi(d.columns.c_str()), 1, vTable::kMostSpan);
      // A new table has nothing to leave unchanged, so the -1 markers are replaced by width 0 and
      // left alignment; an existing one gets its own alignment passed back.
      if (!t) {
        view.insertTable(rows, columns, std::max(width, 0), cellLeft,
                         hAlign < 0 ? cellLeft : hAlign, cellMiddle, 0);
      } else {
        view.setTableProperties(rows, columns, width, -1, hAlign < 0 ? t->getAlignment() : hAlign,
                                -1, -1);
      }
      break;
    }
    case vTableProperties::modeRow:
      view.setRowProperties(hAlign, width, values, mask, background, vAlign, noWrap);
      break;
    case vTableProperties::modeColumn:
      view.setColumnProperties(hAlign, width, values, mask, background, vAlign, noWrap);
      break;
    default:
      view.setCellProperties(hAlign, width, values, mask, background, vAlign, noWrap);
      break;
  }
  if (vViewHost* host = view.getHost()) {
    host->invalidate(nullptr, true);
    host->updateNow();
  }
}
