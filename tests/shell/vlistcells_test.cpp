// Fitting texts into report-list columns, with a measure stub of 7 pixels a
// character (the ellipsis is measured with its terminator: 28 pixels).
#include "shell/vlistcells.h"

#include <gtest/gtest.h>

namespace {

int32_t sevenEach(const char*, int32_t n) {
  return 7 * n;
}

TEST(ListCells, ShortStrings) {
  struct Case {
    const char* name;
    const char* text;
    int32_t width, offset;
    const char* expected;
    bool shortened;
  } cases[] = {
      {"empty", "", 0, 12, "", false},
      {"exact fit is whole", "abcdef", 42 + 12, 12, "abcdef", false},
      {"one pixel short", "abcdef", 42 + 11, 12, "a...", true},
      // 12 + n*7 + 28 <= 80 gives n = 5.
      {"longest prefix", "abcdefghij", 80, 12, "abcde...", true},
      // 4 + n*7 + 28 <= 60 gives n = 4.
      {"label offset", "\xcf\xee\xf1\xf2\xe0\xed\xee\xe2\xeb\xe5\xed\xe8\xe5", 60, 4,
       "\xcf\xee\xf1\xf2...", true},
      {"too narrow: one character", "abcdef", 5, 12, "a...", true},
      {"two characters, neither fits", "ab", 3, 12, "a...", true},
  };
  for (const Case& c : cases) {
    bool cut = !c.shortened;
    std::string in = c.text;
    EXPECT_EQ(c.expected, makeShortString(sevenEach, in, c.width, c.offset, &cut)) << c.name;
    EXPECT_EQ(c.shortened, cut) << c.name;
  }
}

TEST(ListCells, CutTextIsDrawnFromTheLeft) {
  EXPECT_EQ(caRight, vDrawnAlign(caRight, false));
  EXPECT_EQ(caCentre, vDrawnAlign(caCentre, false));
  EXPECT_EQ(caLeft, vDrawnAlign(caRight, true)) << "a right-aligned cut text";
  EXPECT_EQ(caLeft, vDrawnAlign(caCentre, true));
}

} // namespace
