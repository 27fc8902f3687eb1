// The plain-text layout of the text export: paragraphs as blocks of
// fixed-width lines, tables as grids drawn with box characters.
//
// A vTextBlock takes the words of one paragraph and lays them out in lines
// of at most a given width (66 for the export), centred, justified with a
// first-line indent, right- or left-aligned, or kept as they came
// (monospaced text). A vTextTable holds vTextCells placed by row with their
// spans, measures its columns from the cells' words, shares the width among
// them and draws the grid with the single-line box characters of code page
// 866 on a character canvas, so that crossing lines meet in the proper tee,
// corner or cross. Text is held in code page 866 (box characters included)
// from addText on; toAnsi turns the lines into code page 1251, the box
// characters into '+', '-' and '|'. Every written line that is not empty
// starts with a margin of three blanks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class vStream;

class vTextBlock {
 public:
  // Kinds: 0, 1, 2 centred; 3 justified with a first-line indent of 4;
  // 4 right-aligned; 6 monospaced (one line as added); 7 left-aligned.
  explicit vTextBlock(int32_t kind);
  virtual ~vTextBlock();
  vTextBlock(const vTextBlock&) = delete;
  vTextBlock& operator=(const vTextBlock&) = delete;

  // Adds the words of a code page 1251 text. A text that does not begin
  // with a blank continues the last word when the previous text did not end
  // with one (a word made of two runs stays one word); an empty text ends
  // the current run of words.
  void addText(const char* text);
  // A forced line break.
  virtual void addBreak();
  bool isEmpty() const { return words.empty() && lines.empty(); }
  virtual void layout(int32_t width);
  virtual void setWidth(int32_t w) { width = w; }
  // Lines to code page 1251; box characters become '+', '-' and '|'.
  void toAnsi();
  // Each line on a line of its own (CR LF), a non-empty one after the
  // margin; false when the stream refused a write.
  bool write(vStream* stream) const;

  // The longest word plus 2.
  int32_t minimumWidth() const { return minWidth; }
  // The longest run of words (with single blanks) between breaks.
  int32_t preferredWidth() const { return std::max(prefWidth, runLength); }
  const std::vector<std::string>& getLines() const { return lines; }
  int32_t getKind() const { return kind; }

 protected:
  // The line of words [from, to) laid out at the block's width.
  std::string formLine(size_t from, size_t to, bool first, bool last) const;

  std::vector<std::string> words; // code page 866; "" is a forced break
  int32_t kind;
  int32_t firstIndent;
  bool trimRight = true;
  int32_t minWidth = 0;
  int32_t prefWidth = 0;
  int32_t runLength = 0;
  int32_t width = 0;
  int32_t lineCount = 0;
  bool glue = false; // the last text ended inside a word
  std::vector<std::string> lines;
};

// A cell of a text table. Its text is laid out at the width of the columns
// it spans, less one for its right border.
class vTextCell : public vTextBlock {
 public:
  explicit vTextCell(int32_t kind);
  void setWidthPercentage(int32_t p) { percent = p; }
  int32_t getWidthPercentage() const { return percent; }
  // Border bits: 1 left, 2 right, 4 top, 8 bottom.
  void setBorders(uint8_t flags) { borders = flags; }
  uint8_t getBorders() const { return borders; }
  void setWidth(int32_t w) override { width = w < 1 ? 1 : w; }

 private:
  friend class vTextTable;
  uint8_t borders = 255;
  int32_t percent = 0;
  int32_t row = 0;
  int32_t column = 0;
  int32_t columnSpan = 1;
  int32_t rowSpan = 1;
};

class vTextTable : public vTextBlock {
 public:
  explicit vTextTable(int32_t kind);
  ~vTextTable() override;

  // Takes the cell and places it in `row` (from 0) at the first column no
  // earlier cell or span holds; its block covers columnSpan x rowSpan.
  void addCell(vTextCell* cell, int32_t row, int32_t columnSpan, int32_t rowSpan);
  void addBreak() override {}
  // Measures the columns, shares the width among them and draws the grid
  // into the lines, followed by an empty line.
  void layout(int32_t width) override;
  int32_t getColumnCount() const { return columns; }
  int32_t getRowCount() const { return rows; }

 private:
  struct Column {
    int32_t minimum = 0;
    int32_t preferred = 0;
    int32_t percent = 0;
    int32_t width = 0;
  };
  void evenRows();
  std::vector<Column> measureColumns() const;
  static void shareWidth(std::vector<Column>& cols, int32_t available);

  std::vector<std::unique_ptr<vTextCell>> cells; // real cells in the order added
  std::vector<std::vector<vTextCell*>> grid;     // every position: the cell covering it
  int32_t columns = 0;
  int32_t rows = 0;
};
