// Tables: a paragraph whose children are table cells, each cell itself a
// paragraph holding the cell's text and objects.
//
// The children are the cells in row-major order and every grid position
// holds exactly one cell: a merged block is its top-left cell (the master,
// which carries the spans) and, at every other position of the block, a
// covered cell naming the master. The table measures the cells' widths,
// shares the available width among its columns, lays the cells out, draws
// them with their borders, hit-tests and moves the caret between cells, and
// forwards the paragraph operations to the cell under the caret or to every
// selected cell. The editing operations on rows, columns, spans, borders and
// properties keep the grid consistent.
#pragma once

#include <cstdint>
#include <vector>

#include "view/vparagraph.h"

// Cell alignments.
enum : uint16_t {
  cellPreformatted = 0,
  cellLeft = 1,
  cellJustify = 2,
  cellCentre = 3,
  cellRight = 4
};
enum : uint16_t { cellMiddle = 3, cellTop = 5, cellBottom = 6 };
// Border bits.
enum : uint32_t {
  borderLeft = 1,
  borderRight = 2,
  borderTop = 4,
  borderBottom = 8,
  borderAll = 15
};
// Keys the table moves on besides those of the paragraph.
enum : uint32_t { keyTab = 0x09, keyBackTab = 0x109, keyUp = 0x26, keyDown = 0x28 };

class vTable;

class vTableCell : public vParagraph {
 public:
  vTableCell(vParagraphStyle* style, vTableCell* master);

  vElement* clone(bool selectedOnly) override;

  int32_t getRow() const { return line; }
  void setRow(int32_t r) { line = r; }
  uint16_t getHorizontalAlignment() const { return hAlign; }
  // Switching between preformatted and the others switches the style
  // (monospaced or table) when view settings exist.
  void setHorizontalAlignment(uint16_t a);
  uint16_t getVerticalAlignment() const { return vAlign; }
  void setVerticalAlignment(uint16_t a) { vAlign = a; }
  uint32_t getBorders() const { return borders; }
  void setBorders(uint32_t mask) { borders = mask; }
  uint32_t getWidthPercentage() const { return widthPercent; }
  void setWidthPercentage(uint32_t p) { widthPercent = p; }
  vTableCell* getMaster() const { return master; }
  void setMaster(vTableCell* m) { master = m; }
  bool isCovered() const { return master != nullptr; }
  int32_t getColumnSpan() const { return master ? 1 : colSpan; }
  int32_t getRowSpan() const { return master ? 1 : rowSpan; }
  void setSpans(int32_t columns, int32_t rows) {
    colSpan = columns;
    rowSpan = rows;
  }
  int32_t getMaxWidth() const { return maxWidth; }
  int32_t getMinWidth() const { return minWidth; }
  int32_t getContentHeight() const { return contentHeight; }
  // The properties a new or copied cell takes over (not spans or content).
  void copyLook(const vTableCell& other);

 private:
  friend class vTable;
  uint16_t hAlign = cellLeft;
  uint16_t vAlign = cellMiddle;
  uint32_t borders = borderAll;
  uint32_t widthPercent = 0;
  int32_t contentHeight = 0;
  vTableCell* master;
  int32_t maxWidth = 0;
  int32_t minWidth = 0;
  int32_t colSpan = 1;
  int32_t rowSpan = 1;
};

class vTable : public vParagraph {
 public:
  explicit vTable(vParagraphStyle* style);

  // ---- grid ----
  // Places a cell in row `row` - 1 and makes the covered cells of its block.
  vTableCell* addCell(vTableCell* cell, int32_t row, int32_t columnSpan, int32_t rowSpan);
  vTableCell* addTextCell(const char* text, int32_t row, int32_t columnSpan, int32_t rowSpan);
  void dimensions(int32_t& columns, int32_t& rows) const;
  vTableCell* cellAt(int32_t row, int32_t column) const;
  int32_t columnOf(const vTableCell* cell) const;
  int32_t columnWidth(int32_t column) const;
  int32_t rowHeight(int32_t row) const;
  int32_t rowCount() const;
  vTableCell* cellChild(int32_t i) const { return static_cast<vTableCell*>(getChild(i)); }
  // The most columns or rows a stored cell may span; a text may name any
  // span, and one of thousands would make a table of millions of cells.
  static constexpr int32_t kMostSpan = 100;
  // Rows renumbered from 0; the gaps of shorter rows filled with borderless
  // merged cells where they lie; an empty table gets one empty cell.
  void normalize();
  // Shared edges agree: a cell takes over the edge its neighbour has set.
  void reconcileBorders();
  // Covered cells lose the edges inside their block (before writing RTF).
  void clearInnerBorders();
  void setWidthPercentage(uint32_t p) { widthPercent = p; }
  uint32_t getWidthPercentage() const { return widthPercent; }
  // Dotted frames for the absent borders (while editing).
  void setShowFrames(bool on) { showFrames = on; }
  // The cell a position lies in: its cell, else the cell holding its
  // element; null when none.
  vTableCell* cellOf(const vTextPos* pos) const;
  // The rectangle of a cell relative to the table's top-left corner.
  vRect cellRect(const vTableCell* cell, int32_t availableWidth) const;

  // ---- paragraph operations ----
  void measure(vDrawContext* dc, vTextPos* pos) override;
  int32_t layout(vDrawContext* dc, vTextPos* pos) override;
  void draw(vDrawContext* dc, vRect* rect, bool showMarks) override;
  // Draws rows from `start`'s row while they fit rect; the first cell of the
  // row that did not fit (null when all up to child `end` were drawn).
  // With draw false the rows are only measured against the rectangle.
  vTableCell* drawRows(vTableCell* start, vDrawContext* dc, vRect* rect, int32_t end,
                       bool draw = true);
  bool hitTest(int32_t x, int32_t y, int32_t width, vTextPos* pos, vDrawContext* dc,
               bool exact) override;
  int32_t caretPoint(vRect& out, int32_t width, const vTextPos& pos, vDrawContext* dc) override;
  void caretLine(const vTextPos& pos, vDrawContext* dc, int32_t& line);
  bool moveCaret(uint32_t key, vTextPos* pos) override;
  void typeChar(char ch, vTextPos* pos, vDrawContext* dc) override;
  void getText(vString& out, bool selectedOnly) override;
  void positionAtChar(vTextPos* pos, int32_t n) override;
  int32_t charOffsetOf(vElement* e) override;
  vElement* clone(bool selectedOnly) override;
  bool selectRange(const vTextPos* from, const vTextPos* to) override;
  bool isSelected() override;
  void clearSelection() override;
  bool deleteSelection() override;
  using vParagraph::colorSelection;
  void colorSelection(vColour colour, int32_t which, vTextPos* pos) override;
  void setAttributes(vElement* e, uint8_t bits, bool clear, vTextPos* pos) override;
  uint8_t commonAttributes() override;
  vAnchor* addAnchor(const char*) override { return nullptr; }
  vAnchor* nextAnchor(vElement* after) override;
  vAnchor* previousAnchor(vElement* before) override;
  vElement* nextOfType(vElement* after, int32_t type) override;
  void prepareAnchors(int32_t* count, int32_t* number) override;
  void removeAnchors() override;
  int32_t elementTopOf(vElement* e);
  // A page break at the start of a cell; pages count the rows above.
  void insertCellBreak(vTableCell* cell, int32_t page);
  void removeSoftBreaks() override;
  int32_t pageAt(int32_t y) override;

  // ---- editing ----
  void addRow(vTextPos* pos);
  void addColumn(vTextPos* pos);
  void deleteRow(vTextPos* pos);
  void deleteColumn(vTextPos* pos);
  void mergeDown(vTextPos* pos, vDrawContext* dc);
  void mergeRight(vTextPos* pos, vDrawContext* dc);
  void splitCell(vTextPos* pos);
  // -1 leaves alignment, width percentage, vertical alignment and no-wrap;
  // a border mask of 0 leaves the borders; background -2 leaves it (-1
  // clears it).
  void setCellProperties(vTextPos* pos, int32_t alignment, int32_t percent, uint32_t borderBits,
                         uint32_t borderMask, int64_t background, int32_t vAlignment,
                         int32_t noWrap);
  void setRowProperties(vTextPos* pos, int32_t alignment, int32_t percent, uint32_t borderBits,
                        uint32_t borderMask, int64_t background, int32_t vAlignment,
                        int32_t noWrap);
  void setColumnProperties(vTextPos* pos, int32_t alignment, int32_t percent, uint32_t borderBits,
                           uint32_t borderMask, int64_t background, int32_t vAlignment,
                           int32_t noWrap);
  void toggleBorders(vTextPos* pos, uint32_t bits);
  bool hasBorder(vTextPos* pos, uint32_t bits);
  void setCellAlignment(vTextPos* pos, uint16_t alignment);
  bool hasCellAlignment(vTextPos* pos, uint16_t alignment);
  void copyProperties(vTable* other);
  void selectRow(int32_t row);
  void selectColumn(int32_t column);
  // Another table: its rows after the last row (or before the caret's row),
  // the narrower table widened first. A paragraph: its elements into the
  // caret cell.
  bool appendParagraph(vTextPos* pos, vParagraph* other, vDrawContext* dc) override;
  // Pasting into a cell: the cell's content is cut at the caret, the
  // paragraphs are appended separated by line breaks, then the rest.
  void insertParagraphs(vTextPos* pos, std::vector<vParagraph*>& list, vDrawContext* dc);
  // Covered cells whose block no longer holds become cells of their own.
  void repairSpans();

 private:
  struct Column {
    int32_t maxWidth = 0;
    int32_t minWidth = 0;
    uint32_t percent = 0;
    int32_t width = 0;
  };
  using Grid = std::vector<std::vector<vTableCell*>>;

  Grid grid() const;
  // Replaces the children by the grid's cells, rows renumbered.
  void setGrid(const Grid& g);
  // Inserts the cell in `row` by the placement rules; returns nothing.
  void placeCell(vTableCell* cell, int32_t row);
  void removeCoveredRows();
  // The grid position of a cell; false when it is none of the table's.
  bool find(const Grid& g, const vTableCell* cell, int32_t& r, int32_t& c) const;
  // The cells an operation acts on: the selected ones, else the caret cell.
  std::vector<vTableCell*> targets(const vTextPos* pos) const;
  void applyProperties(vTableCell* cell, int32_t alignment, int32_t percent, uint32_t borderBits,
                       uint32_t borderMask, int64_t background, int32_t vAlignment, int32_t noWrap);
  void propagateBorders(vTableCell* cell);
  // The master's block in the grid.
  void blockOf(const Grid& g, vTableCell* m, int32_t& r, int32_t& c, int32_t& rows,
               int32_t& columns) const;
  void mergeBlock(vTableCell* m, bool down, vDrawContext* dc);
  // After a deletion: the caret at the start of the cell at (r, c) or the
  // nearest one before it.
  void placeCaretNear(vTextPos* pos, int32_t r, int32_t c);
  vTableCell* newCellLike(const vTableCell* model);
  int32_t shift(int32_t availableWidth) const;
  int32_t alignOffset(const vTableCell* cell, const vRect& r) const;
  void appendTable(vTextPos* pos, vTable* other);
  // The top of a row within the table.
  int32_t rowTop(int32_t row) const;

  uint32_t widthPercent = 0;
  std::vector<Column> columns;
  std::vector<int32_t> rowHeights;
  int32_t totalMax = 0;
  int32_t totalMin = 0;
  bool showFrames = false;
};
