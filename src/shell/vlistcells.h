// How the report lists fit a text into a column: a text wider than its
// column is cut to the longest prefix that fits followed by "...", and a cut
// text is always drawn from the left whatever the column's alignment. The
// measure is the caller's (the real font of the list, or a stub in tests).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Width in pixels of the first n bytes of a text.
using vTextMeasure = std::function<int32_t(const char* text, int32_t n)>;

// The text itself when it is empty or its width plus offset is at most
// columnWidth; else the longest prefix (down to one character) whose width
// plus offset plus the width of "..." fits, followed by "...". When not even
// one character fits, the first character and "...". shortened tells which.
std::string makeShortString(const vTextMeasure& measure, const std::string& text,
                            int32_t columnWidth, int32_t offset, bool* shortened = nullptr);

enum vCellAlign { caLeft = 0, caRight = 1, caCentre = 2 };
// The alignment a cell is drawn with: the column's, or left when cut.
inline vCellAlign vDrawnAlign(vCellAlign column, bool shortened) {
  return shortened ? caLeft : column;
}

// The offsets the lists pass: the label column and the other columns.
constexpr int32_t vLabelOffset = 4;
constexpr int32_t vCellOffset = 12;
