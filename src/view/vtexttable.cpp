// The plain-text layout: blocks of words and tables drawn on a canvas.
#include "view/vtexttable.h"

#include <cstring>

#include "foundation/vstream.h"
#include "foundation/vstring.h"

namespace {

// Box-drawing characters of code page 866.
enum : unsigned char {
  boxHorizontal = 0xC4,
  boxVertical = 0xB3,
  boxDownRight = 0xDA,
  boxDownLeft = 0xBF,
  boxUpRight = 0xC0,
  boxUpLeft = 0xD9,
  boxVerticalRight = 0xC3,
  boxVerticalLeft = 0xB4,
  boxDownHorizontal = 0xC2,
  boxUpHorizontal = 0xC1,
  boxCross = 0xC5,
};

// The arms of a grid point.
enum : uint8_t { armLeft = 1, armRight = 2, armUp = 4, armDown = 8 };

// Turns the arms of one grid point into its box character. armRight with armDown (2 + 8 = 10)
// gives boxDownRight; a single arm falls through to a straight bar, so the free end of a line
// looks like the line itself. No arms would also give the horizontal bar, so layout skips such
// points.
unsigned char junction(uint8_t arms) {
  const bool l = arms & armLeft, r = arms & armRight, u = arms & armUp, d = arms & armDown;
  if (l && r && u && d) return boxCross;
  if (u && d && r && !l) return boxVerticalRight;
  if (u && d && l && !r) return boxVerticalLeft;
  if (l && r && d && !u) return boxDownHorizontal;
  if (l && r && u && !d) return boxUpHorizontal;
  if (r && d && !l && !u) return boxDownRight;
  if (l && d && !r && !u) return boxDownLeft;
  if (r && u && !l && !d) return boxUpRight;
  if (l && u && !r && !d) return boxUpLeft;
  return (u || d) && !(l || r) ? boxVertical : boxHorizontal;
}

// Code page 1251 characters the export writes otherwise.
char fixChar(unsigned char c) {
  if (c == 0xB9) return 'N';
  if (c == 0xBB || c == 0xAB) return '"';
  // addText looks for word breaks in the raw text, before this replacement, so a no-break space
  // becomes a blank inside a word and the line is not broken there.
  if (c == 0xA0) return ' ';
  return char(c);
}

bool isWordBreak(char c) {
  return c == ' ' || c == '\t';
}

void trimRightInPlace(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

} // namespace

// ---- blocks ----

vTextBlock::vTextBlock(int32_t kind) : kind(kind), firstIndent(kind == 3 ? 4 : 0) {}

vTextBlock::~vTextBlock() = default;

// Splits the text at blanks and tabs, converts each byte and keeps the width figures that
// measureColumns reads later. runLength counts each new word plus one blank, so "ab cde" gives 3 +
// 4 = 7 for 6 characters; in a cell the spare one leaves room for the right border.
void vTextBlock::addText(const char* text) {
  const size_t n = std::strlen(text);
  // Monospaced text goes straight into lines[0], later texts joined by a blank; words stays empty,
  // so layout has nothing to wrap.
  if (kind == 6) {
    std::string fixed;
    for (size_t i = 0; i < n; ++i) fixed += char(vCharToOem((unsigned char)fixChar(text[i])));
    if (lines.empty()) lines.emplace_back();
    if (!lines[0].empty() && !fixed.empty()) lines[0] += ' ';
    lines[0] += fixed;
    return;
  }
  if (n == 0) {
    prefWidth = std::max(prefWidth, runLength);
    runLength = 0;
    glue = false;
    return;
  }
  size_t i = 0;
  bool first = true;
  while (i < n) {
    while (i < n && isWordBreak(text[i])) ++i;
    if (i == n) break;
    std::string word;
    // Only a word at the very start of the text can continue the last one: "ab" followed by "cd"
    // makes "abcd", with runLength going from 3 to 5 and minWidth to 6. After a forced break
    // words.back() is empty and nothing is glued to it.
    const bool continues = first && i == 0 && glue && !words.empty() && !words.back().empty();
    for (; i < n && !isWordBreak(text[i]); ++i)
      word += char(vCharToOem((unsigned char)fixChar(text[i])));
    const int32_t len = int32_t(word.size());
    if (continues) {
      words.back() += word;
      runLength += len;
    } else {
      words.push_back(word);
      runLength += len + 1;
    }
    minWidth = std::max(minWidth, int32_t(words.back().size()) + 2);
    first = false;
  }
  glue = !isWordBreak(text[n - 1]);
}

// The empty word is the marker that layout turns into a line end. Closing the run here makes
// preferredWidth the longest stretch between breaks, not their sum.
void vTextBlock::addBreak() {
  words.emplace_back();
  prefWidth = std::max(prefWidth, runLength);
  runLength = 0;
  glue = false;
}

std::string vTextBlock::formLine(size_t from, size_t to, bool first, bool last) const {
  const int32_t indent = kind == 3 && first ? firstIndent : 0;
  int32_t length = indent;
  for (size_t i = from; i < to; ++i) length += int32_t(words[i].size()) + (i > from ? 1 : 0);
  const int32_t extra = width - length;
  std::string line;
  // Joins the words with single blanks and deals out the extra ones from the left, each gap taking
  // the rounded-up average until none are left: 5 over 3 gaps gives 2, 2, 1, and 4 over 3 gaps
  // gives 2, 2, 0.
  auto joined = [&](int32_t spread) {
    const int32_t gaps = int32_t(to - from) - 1;
    int32_t left = spread;
    for (size_t i = from; i < to; ++i) {
      if (i > from) {
        line += ' ';
        if (left > 0 && gaps > 0) {
          const int32_t add = std::min(left, (spread + gaps - 1) / gaps);
          line.append(size_t(add), ' ');
          left -= add;
        }
      }
      line += words[i];
    }
  };
  switch (kind) {
    case 0:
    case 1:
    case 2:
      if (extra > 0) line.append(size_t(extra / 2), ' ');
      joined(0);
      break;
    case 3:
      line.append(size_t(indent), ' ');
      joined(last ? 0 : std::max(0, extra));
      if (last) {
        trimRightInPlace(line);
        return line;
      }
      break;
    case 4:
      joined(0);
      if (int32_t(line.size()) < width) line.insert(0, size_t(width) - line.size(), ' ');
      break;
    default:
      joined(0);
      break;
  }
  if (int32_t(line.size()) < width) line.append(size_t(width) - line.size(), ' ');
  if (trimRight) trimRightInPlace(line);
  return line;
}

// Fills lines greedily; length is the width used so far plus the blank that would follow. At width
// 10, words of 4, 5 and 3 characters: 5 + 5 = 10 still fits, 3 + 11 does not, so the third starts
// a new line. The words are used up, so a second call adds no lines.
void vTextBlock::layout(int32_t w) {
  setWidth(w);
  if (kind == 5 || kind == 6 || words.empty()) return;
  const size_t before = lines.size();
  size_t start = 0;
  int32_t length = kind == 3 ? firstIndent : 0;
  bool first = true;
  for (size_t i = 0; i < words.size(); ++i) {
    const int32_t len = int32_t(words[i].size());
    if (len == 0) {
      // A break with no words before it gives an empty line. The line after a break gets no
      // first-line indent.
      if (i > start)
        lines.push_back(formLine(start, i, first, true));
      else
        lines.emplace_back();
      start = i + 1;
      length = 0;
      first = false;
      continue;
    }
    // The first word of a line is taken whatever its length; otherwise a word wider than the block
    // would first produce a line without words.
    if (width >= len + length || i == start) {
      length += len + 1;
      continue;
    }
    lines.push_back(formLine(start, i, first, false));
    first = false;
    start = i;
    length = len + 1;
  }
  if (start < words.size()) lines.push_back(formLine(start, words.size(), first, true));
  words.clear();
  lineCount += int32_t(lines.size() - before);
}

// Must run once, after layout: the result is code page 1251, where Cyrillic capitals fall in the
// range tested below, and a second pass would turn them into '+'.
void vTextBlock::toAnsi() {
  for (std::string& line : lines)
    for (char& c : line) {
      const unsigned char b = (unsigned char)c;
      if (b == boxHorizontal)
        c = '-';
      else if (b == boxVertical)
        c = '|';
      else if (b >= 0xB3 && b <= 0xDA)
        c = '+';
      else
        c = char(vCharToAnsi(b));
    }
}

bool vTextBlock::write(vStream* stream) const {
  for (const std::string& line : lines) {
    std::string out = line.empty() ? std::string() : "   " + line;
    out += "\r\n";
    if (!stream->writeBlock(out.data(), uint32_t(out.size()))) return false;
  }
  return true;
}

// ---- cells and tables ----

vTextCell::vTextCell(int32_t kind) : vTextBlock(kind) {
  firstIndent = 0;
}

vTextTable::vTextTable(int32_t kind) : vTextBlock(kind) {}

vTextTable::~vTextTable() = default;

// The table owns the cell from here on; grid only points at it, once for every position it covers.
// After a cell of rowSpan 2 in row 0, column 0, the next one added to row 1 lands in column 1. The
// column is found, not given, so the cells of a row have to come from left to right.
void vTextTable::addCell(vTextCell* cell, int32_t row, int32_t columnSpan, int32_t rowSpan) {
  cells.emplace_back(cell);
  row = std::max(0, row);
  cell->columnSpan = std::max(1, columnSpan);
  cell->rowSpan = std::max(1, rowSpan);
  if (grid.size() < size_t(row + cell->rowSpan)) grid.resize(size_t(row + cell->rowSpan));
  // The first column this row and the rows of the span leave free.
  int32_t column = 0;
  auto free = [&](int32_t c) {
    for (int32_t j = 0; j < cell->rowSpan; ++j)
      for (int32_t i = 0; i < cell->columnSpan; ++i) {
        const auto& r = grid[size_t(row + j)];
        if (size_t(c + i) < r.size() && r[size_t(c + i)]) return false;
      }
    return true;
  };
  while (!free(column)) ++column;
  cell->row = row;
  cell->column = column;
  for (int32_t j = 0; j < cell->rowSpan; ++j) {
    auto& r = grid[size_t(row + j)];
    if (r.size() < size_t(column + cell->columnSpan)) r.resize(size_t(column + cell->columnSpan));
    for (int32_t i = 0; i < cell->columnSpan; ++i) r[size_t(column + i)] = cell;
  }
}

// Makes the grid a full rectangle with a filler cell at every uncovered position, so layout can
// follow a pointer to a neighbour without a null check. Fillers keep the default borders of 255,
// which draws all four edges.
void vTextTable::evenRows() {
  if (grid.empty()) grid.emplace_back();
  size_t longest = 1;
  for (const auto& r : grid) longest = std::max(longest, r.size());
  for (size_t r = 0; r < grid.size(); ++r) {
    grid[r].resize(longest);
    for (size_t c = 0; c < longest; ++c) {
      if (grid[r][c]) continue;
      auto* filler = new vTextCell(kind);
      cells.emplace_back(filler);
      filler->row = int32_t(r);
      filler->column = int32_t(c);
      grid[r][c] = filler;
    }
  }
  rows = int32_t(grid.size());
  columns = int32_t(longest);
}

std::vector<vTextTable::Column> vTextTable::measureColumns() const {
  std::vector<Column> cols(static_cast<size_t>(columns));
  for (const auto& cell : cells) {
    const int32_t span = cell->columnSpan;
    const int32_t pref = cell->preferredWidth(), min = cell->minimumWidth();
    for (int32_t i = 0; i < span; ++i) {
      Column& col = cols[size_t(cell->column + i)];
      const bool last = i == span - 1;
      // A spanning cell's width is divided evenly and the last column takes the remainder: 10 over
      // 3 columns asks for 3, 3 and 4.
      col.preferred = std::max(col.preferred, last ? pref - pref / span * (span - 1) : pref / span);
      col.minimum = std::max(col.minimum, last ? min - min / span * (span - 1) : min / span);
      col.percent = std::max(col.percent, cell->percent);
    }
  }
  int32_t totalPref = 0, totalMin = 0;
  for (const Column& c : cols) {
    totalPref += c.preferred;
    totalMin += c.minimum;
  }
  // Shares that add up past the whole (several columns of 90%) raise the
  // total without end: it stops at a width no text line reaches.
  auto raise = [](int32_t total, int32_t own, int32_t percent) {
    constexpr int64_t kMostWidth = 1024;
    // The total must be wide enough for own to be its share and for the other columns to fit in
    // the rest. With total 50, own 10 and 50 percent, the first step keeps 50 and the second gives
    // 40 * 100 / 50 = 80.
    int64_t t = std::max<int64_t>(total, int64_t(own) * 100 / percent);
    t = std::max<int64_t>(t, (t - own) * 100 / (100 - percent));
    return int32_t(std::min(t, kMostWidth));
  };
  for (const Column& c : cols) {
    if (c.percent <= 0) continue;
    // At 100 the divisor 100 - percent in raise would be zero.
    const int32_t p = std::min(c.percent, 99);
    totalPref = raise(totalPref, c.preferred, p);
    totalMin = raise(totalMin, c.minimum, p);
  }
  for (Column& c : cols) {
    if (c.percent > 0) {
      const int32_t p = std::min(c.percent, 99);
      // Never narrower than the column's own content: the share is rounded
      // down and would cut the last letters of its longest run.
      c.preferred = std::max(c.preferred, totalPref * p / 100);
      c.minimum = std::max(c.minimum, totalMin * p / 100);
    }
    c.preferred = std::max(c.preferred, 1);
    c.minimum = std::max(c.minimum, 1);
  }
  return cols;
}

// Columns get their preferred widths when these leave room, and their minimum when even that fills
// or exceeds the width, so the table can be wider than available. In between, the surplus over the
// minimum is shared in proportion to preferred.
void vTextTable::shareWidth(std::vector<Column>& cols, int32_t available) {
  int32_t totalPref = 0, totalMin = 0;
  for (Column& c : cols) {
    c.width = c.minimum;
    totalPref += c.preferred;
    totalMin += c.minimum;
  }
  if (totalPref < available) {
    for (Column& c : cols) c.width = c.preferred;
  } else if (totalMin < available) {
    int32_t surplus = available - totalMin, remaining = totalPref;
    for (Column& c : cols) {
      // Surplus and remaining shrink together, so what rounding or the cap below leaves over
      // passes to later columns. Minimums 5 and 5, preferred 10 and 30, available 30: the first
      // gets 5 + 10 * 20 / 40 = 10, the second 5 + 30 * 15 / 30 = 20.
      int32_t w = c.minimum + (remaining > 0 ? c.preferred * surplus / remaining : 0);
      if (c.percent == 0) w = std::min(w, std::max(c.preferred, c.minimum));
      surplus -= w - c.minimum;
      remaining -= c.preferred;
      c.width = w;
    }
  }
}

void vTextTable::layout(int32_t available) {
  width = available;
  evenRows();
  for (auto& cell : cells)
    if (cell->isEmpty()) cell->addText(" ");
  std::vector<Column> cols = measureColumns();
  shareWidth(cols, available);

  // Shared edges: a left edge becomes the left neighbour's right edge, a
  // top edge the upper neighbour's bottom edge.
  for (auto& cell : cells) {
    // After this loop the left bit remains only in column 0 and the top bit only in row 0, so an
    // edge between two cells takes one character.
    if ((cell->borders & 1) && cell->column > 0) {
      for (int32_t j = 0; j < cell->rowSpan; ++j)
        grid[size_t(cell->row + j)][size_t(cell->column - 1)]->borders |= 2;
      cell->borders &= uint8_t(~1);
    }
    if ((cell->borders & 4) && cell->row > 0) {
      for (int32_t i = 0; i < cell->columnSpan; ++i)
        grid[size_t(cell->row - 1)][size_t(cell->column + i)]->borders |= 8;
      cell->borders &= uint8_t(~4);
    }
  }
  bool leftBar = false;
  for (auto& cell : cells)
    if (cell->column == 0 && (cell->borders & 1)) leftBar = true;
  std::vector<int32_t> x(size_t(columns) + 1);
  // x holds the first character of each column. A right border sits in the last character of its
  // column, while the outer left bar needs one of its own in front.
  x[0] = leftBar ? 1 : 0;
  for (int32_t c = 0; c < columns; ++c) x[size_t(c) + 1] = x[size_t(c)] + cols[size_t(c)].width;
  const int32_t totalWidth = x[size_t(columns)];

  // The cells' text at their widths; the rows' heights.
  std::vector<int32_t> height(size_t(rows), 1);
  std::vector<bool> rule(size_t(rows) + 1, false);
  for (auto& cell : cells) {
    const int32_t right = (cell->borders & 2) ? 1 : 0;
    cell->layout(x[size_t(cell->column + cell->columnSpan)] - x[size_t(cell->column)] - right);
    if (cell->borders & 4) rule[size_t(cell->row)] = true;
    if (cell->borders & 8) rule[size_t(cell->row + cell->rowSpan)] = true;
    if (cell->rowSpan == 1)
      height[size_t(cell->row)] =
          std::max(height[size_t(cell->row)], int32_t(cell->getLines().size()));
  }
  // Spanning cells come second, when the single rows' heights and all rules are known. A text of 6
  // lines over two rows of 2 with a rule between has 5 lines inside, so the last row grows by 1.
  for (auto& cell : cells) {
    if (cell->rowSpan == 1) continue;
    int32_t inside = 0;
    for (int32_t j = 0; j < cell->rowSpan; ++j)
      inside += height[size_t(cell->row + j)] + (j > 0 && rule[size_t(cell->row + j)] ? 1 : 0);
    const int32_t need = int32_t(cell->getLines().size());
    if (inside < need) height[size_t(cell->row + cell->rowSpan - 1)] += need - inside;
  }
  std::vector<int32_t> top(size_t(rows) + 1); // the first line of a row's rule or text
  int32_t y = 0;
  for (int32_t r = 0; r <= rows; ++r) {
    top[size_t(r)] = y;
    y += (rule[size_t(r)] ? 1 : 0) + (r < rows ? height[size_t(r)] : 0);
  }
  const int32_t totalHeight = y;

  // The canvas: text first, then the lines with their arms.
  std::vector<std::string> canvas(size_t(totalHeight), std::string(size_t(totalWidth), ' '));
  std::vector<std::vector<uint8_t>> arms(size_t(totalHeight),
                                         std::vector<uint8_t>(size_t(totalWidth), 0));
  // Arms of different edges are combined at a point: a left arm and a down arm make boxDownLeft.
  // Without an outer left bar, from can be -1 and drawing starts at 0.
  auto horizontal = [&](int32_t row, int32_t from, int32_t to) {
    for (int32_t i = std::max(from, 0); i <= to && i < totalWidth; ++i)
      arms[size_t(row)][size_t(i)] |= uint8_t((i > from ? armLeft : 0) | (i < to ? armRight : 0));
  };
  auto vertical = [&](int32_t column, int32_t from, int32_t to) {
    for (int32_t j = from; j <= to; ++j)
      arms[size_t(j)][size_t(column)] |= uint8_t((j > from ? armUp : 0) | (j < to ? armDown : 0));
  };
  for (auto& cell : cells) {
    const int32_t r0 = cell->row, r1 = cell->row + cell->rowSpan;
    const int32_t textTop = top[size_t(r0)] + (rule[size_t(r0)] ? 1 : 0);
    const int32_t textEnd = top[size_t(r1)] - 1;
    // Vertical lines reach onto the rules above and below, where their arms meet the horizontal
    // ones.
    const int32_t lineTop = rule[size_t(r0)] ? top[size_t(r0)] : textTop;
    const int32_t lineEnd = rule[size_t(r1)] ? top[size_t(r1)] : textEnd;
    const int32_t left = x[size_t(cell->column)] - 1;
    const int32_t right = x[size_t(cell->column + cell->columnSpan)] - 1;
    const int32_t inner = right - left - ((cell->borders & 2) ? 1 : 0);
    const auto& text = cell->getLines();
    const int32_t offset =
        cell->rowSpan > 1 ? std::max(0, (textEnd - textTop + 1 - int32_t(text.size())) / 2) : 0;
    for (size_t k = 0; k < text.size(); ++k) {
      const int32_t row = textTop + offset + int32_t(k);
      if (row > textEnd) break;
      // As many characters are replaced as are put in, so the canvas line keeps its length; a word
      // longer than inner is cut and the grid stays aligned.
      canvas[size_t(row)].replace(
          size_t(left + 1), size_t(std::min<int32_t>(inner, int32_t(text[k].size()))), text[k], 0,
          size_t(std::min<int32_t>(inner, int32_t(text[k].size()))));
    }
    if (cell->borders & 4) horizontal(lineTop, left, right);
    if (cell->borders & 8) horizontal(lineEnd, left, right);
    if ((cell->borders & 1) && left >= 0) vertical(left, lineTop, lineEnd);
    if (cell->borders & 2) vertical(right, lineTop, lineEnd);
  }
  for (int32_t j = 0; j < totalHeight; ++j) {
    std::string& line = canvas[size_t(j)];
    for (int32_t i = 0; i < totalWidth; ++i)
      if (arms[size_t(j)][size_t(i)]) line[size_t(i)] = char(junction(arms[size_t(j)][size_t(i)]));
    trimRightInPlace(line);
    lines.push_back(line);
  }
  lines.emplace_back();
  lineCount = int32_t(lines.size());
  // This deletes the cells, so pointers handed to addCell are dead from here on; rows and columns
  // keep their values for the getters.
  cells.clear();
  grid.clear();
}
