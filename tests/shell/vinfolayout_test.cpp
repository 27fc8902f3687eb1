// The balloon's layout with a measure stub (every character 7 pixels wide,
// lines 16 high, words wrapped at spaces), its place beside the Assistant,
// its outline, and keeping a window on the screen.
#include "shell/vinfolayout.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kChar = 7, kLine = 16;

vLayoutSize wrapText(const std::string& text, int32_t wrapWidth, bool wrap) {
  if (!wrap) return {int32_t(text.size()) * kChar, kLine};
  // Greedy word wrap over fixed-width characters.
  int32_t widest = 0, lines = 1, line = 0;
  size_t at = 0;
  // The bound takes in at == size, so an empty text still makes one pass and measures 0 x 16, one
  // line high.
  while (at <= text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const int32_t word = int32_t(end - at) * kChar;
    // A line width of 0 stands for a line with no word yet, so its first word is charged no space:
    // "ab cd" runs 14, then 14 + 7 + 14 = 35.
    const int32_t with = line == 0 ? word : line + kChar + word;
    // An empty line is not broken, so a word wider than wrapWidth stays whole on a line of its own
    // and the reported width can exceed wrapWidth.
    if (line != 0 && with > wrapWidth) {
      ++lines;
      line = word;
    } else {
      line = with;
    }
    widest = std::max(widest, line);
    at = end + 1;
  }
  return {widest, lines * kLine};
}

vBalloonMeasure stub() {
  vBalloonMeasure m;
  m.text = [](const std::string& t, int32_t, bool, int32_t w, bool wrap) {
    return wrapText(t, w, wrap);
  };
  m.lineHeight = [](int32_t, bool) { return kLine; };
  return m;
}

vInfoText item(int32_t type, const std::string& text, int32_t command = 0) {
  vInfoText i;
  i.type = type;
  i.text = text;
  i.command = command;
  return i;
}

TEST(BalloonLayout, ButtonsOnlyMakeACentredRow) {
  // Screen 1200 x 800: W = 400, a button at least W/4 - 20 = 80 wide.
  const vBalloonLayout l = vLayoutBalloon(
      {item(vItemButton, "Yes"), item(vItemButton, "A much longer label")}, 1200, 800, stub());
  ASSERT_EQ(2u, l.places.size());
  // The longer label has 19 characters, so both buttons are 133 + 14 = 147 wide; the row is 2 *
  // 147 + 10 = 304 and the balloon, with 10 at each side, 324.
  const int32_t bw = 19 * kChar + 10 + 4; // widest text + 10, + 4
  const int32_t row = 2 * bw + 10;
  EXPECT_EQ(row + 20, l.width);
  EXPECT_EQ(10, l.places[0].rect.left);
  EXPECT_EQ(bw, l.places[0].rect.width());
  EXPECT_EQ(bw, l.places[1].rect.width());
  EXPECT_EQ(10 + bw + 10, l.places[1].rect.left);
  EXPECT_EQ(10, l.places[0].rect.top);
  EXPECT_EQ(l.places[0].rect.top, l.places[1].rect.top);
  EXPECT_EQ(kLine + 10, l.places[0].rect.height());
  EXPECT_EQ(10 + kLine + 10 + 10, l.height);
  // A short row is still at least W/4 - 20 per button, and centred.
  const vBalloonLayout one = vLayoutBalloon(
      {item(vItemText, std::string(40, 'x')), item(vItemButton, "Ok")}, 1200, 800, stub());
  const vLayoutRect b = one.places.back().rect;
  // "Ok" measures 14 + 10 = 24, below the minimum of 80, so the button is 80 + 4 = 84 wide.
  EXPECT_EQ(84, b.width());
  EXPECT_EQ((one.width - 84) / 2, b.left);
  // The balloon with its tail is 40 wider.
  const vBalloonPlacement p = vPlaceBalloon(l, {1000, 100, 1100, 200}, 1200, 800);
  EXPECT_EQ(l.width + 40, p.rect.width());
}

TEST(BalloonLayout, LinksFollowTwoPixelsApartAsWideAsTheWidestSoFar) {
  const vBalloonLayout l =
      vLayoutBalloon({item(vItemLink, "short", 5), item(vItemLink, "a considerably longer link", 6),
                      item(vItemLink, "mid link", vCmdNotShowAgain)},
                     1200, 800, stub());
  ASSERT_EQ(3u, l.places.size());
  const int32_t pic = 18 + 10;
  // A link is its text plus 28 plus 10: 35 + 38 = 73 for the first and 182 + 38 = 220 for the
  // second.
  const int32_t w0 = 5 * kChar + pic + 10, w1 = 26 * kChar + pic + 10;
  // Widths settle in one pass: the first link keeps 73 although the next is wider, while the
  // third, 56 + 38 = 94 by itself, is raised to 220.
  EXPECT_EQ(w0, l.places[0].rect.width()); // the widest so far: itself
  EXPECT_EQ(w1, l.places[1].rect.width());
  EXPECT_EQ(w1, l.places[2].rect.width()); // widened to the content less 20
  EXPECT_EQ(l.places[0].rect.bottom + 2, l.places[1].rect.top);
  EXPECT_EQ(l.places[1].rect.bottom + 2, l.places[2].rect.top);
  EXPECT_EQ(w1 + 20, l.width);
  // A trailing link adds the margin.
  EXPECT_EQ(l.places[2].rect.bottom + 2 + 10, l.height);
  // A link's picture is taller than a line of this stub? No: 15 < 16.
  EXPECT_EQ(kLine, l.places[0].rect.height());
}

TEST(BalloonLayout, LongTextWrapsAtAThirdOfTheScreenLessTwenty) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "word ";
  text.pop_back();
  const vBalloonLayout l = vLayoutBalloon({item(vItemText, text)}, 1200, 800, stub());
  ASSERT_EQ(1u, l.places.size());
  // Eleven words measure 11 * 35 - 7 = 378, within 380, and a twelfth would pass it. Ten would
  // give 343, under the lower bound of 345, so the two checks together pin the wrap to eleven
  // words a line.
  EXPECT_LE(l.places[0].rect.width(), 1200 / 3 - 20);
  EXPECT_GT(l.places[0].rect.width(), 1200 / 3 - 20 - 5 * kChar);
  EXPECT_GT(l.places[0].rect.height(), kLine);
  EXPECT_EQ(10 + l.places[0].rect.height() + 10, l.height);
  // Unknown types and documents without data take no room.
  vInfoText doc = item(vItemDocument, "");
  doc.document = {1};
  const vBalloonLayout none =
      vLayoutBalloon({doc, item(9, "x"), item(vItemUnset, "y")}, 1200, 800, stub());
  EXPECT_TRUE(none.places.empty());
  EXPECT_EQ(0, none.width);
  EXPECT_EQ(10, none.height);
}

TEST(BalloonLayout, AnIconIndentsAndLowersTheText) {
  vInfoText t = item(vItemText, "Title");
  t.icon = vAssistantIcon::question;
  const vBalloonLayout l = vLayoutBalloon({t}, 1200, 800, stub());
  ASSERT_EQ(1u, l.places.size());
  // The text starts 48 in and is lowered by 32 - 16 = 16, so its one line ends level with the
  // bottom of the 32-pixel item; the width is 48 + 35 = 83.
  EXPECT_EQ(48, l.places[0].textIndent);
  EXPECT_EQ(32 - kLine, l.places[0].textLower);
  EXPECT_EQ(48 + 5 * kChar, l.places[0].rect.width());
  EXPECT_EQ(32, l.places[0].rect.height());
}

TEST(BalloonPlace, TailSideAndAlignmentByScreenQuadrant) {
  vBalloonLayout l;
  l.width = 200;
  l.height = 60;
  vBalloonLayout tall = l;
  tall.height = 300;
  struct Case {
    const char* name;
    vLayoutRect assistant;
    const vBalloonLayout* layout;
    bool tailLeft, alignTop;
    vLayoutRect rect;
    int32_t tailY;
  };
  // The balloon is 200 + 40 = 240 wide and overlaps the Assistant by 20: beside one ending at 200
  // it starts at 180, beside one starting at 1000 it ends at 1020. In the upper half the tops line
  // up, in the lower half the bottoms, so a height of 60 ending at 750 starts at 690.
  const Case cases[] = {
      {"upper left", {100, 100, 200, 250}, &l, true, true, {180, 100, 420, 160}, 30},
      {"upper right", {1000, 100, 1100, 250}, &l, false, true, {780, 100, 1020, 160}, 30},
      {"lower left, shorter", {100, 600, 200, 750}, &l, true, false, {180, 690, 420, 750}, 30},
      // Taller than the Assistant: the tail points at the Assistant's middle.
      {"lower right, taller",
       {1000, 600, 1100, 750},
       &tall,
       false,
       false,
       {780, 450, 1020, 750},
       150 + 75},
      {"upper, taller", {1000, 100, 1100, 250}, &tall, false, true, {780, 100, 1020, 400}, 75},
  };
  for (const Case& c : cases) {
    const vBalloonPlacement p = vPlaceBalloon(*c.layout, c.assistant, 1200, 800);
    EXPECT_EQ(c.tailLeft, p.tailLeft) << c.name;
    EXPECT_EQ(c.alignTop, p.alignTop) << c.name;
    EXPECT_EQ(c.rect.left, p.rect.left) << c.name;
    EXPECT_EQ(c.rect.top, p.rect.top) << c.name;
    EXPECT_EQ(c.rect.right, p.rect.right) << c.name;
    EXPECT_EQ(c.rect.bottom, p.rect.bottom) << c.name;
    // For the short balloon the tail sits at half the balloon's height, 60 / 2 = 30. For the tall
    // one at the lower right it is 675 - 450 = 225, the Assistant's middle measured from the
    // balloon's top.
    EXPECT_EQ(c.tailY, p.tailY) << c.name;
    EXPECT_EQ(c.tailLeft ? 40 : 0, p.itemShift) << c.name;
  }
}

TEST(BalloonPlace, OutlineWithTheTail) {
  vBalloonPlacement left;
  left.tailLeft = true;
  left.tailY = 30;
  // Client 240 x 60: body from x 40 to 239, y 0 to 59; the tail's base is
  // 13 pixels high.
  const std::vector<vLayoutPoint> frame = vBalloonOutline(left, 240, 60, false);
  // The points run down the left side, out to the tip at (0, 30) and back, then along the bottom
  // and up the right. The frame ends on the last pixels, 239 and 59.
  const std::vector<std::pair<int, int>> want = {{40, 0},  {40, 30},  {0, 30}, {40, 43},
                                                 {40, 59}, {239, 59}, {239, 0}};
  ASSERT_EQ(want.size(), frame.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i].first, frame[i].x) << i;
    EXPECT_EQ(want[i].second, frame[i].y) << i;
  }
  vBalloonPlacement right;
  right.tailLeft = false;
  right.tailY = 30;
  const std::vector<vLayoutPoint> shape = vBalloonOutline(right, 240, 60, true);
  // With the last argument true the outer edges are 240 and 60 themselves, one past the last
  // pixel. The tail's base runs from 31 up to 16, so it is 15 high against 13 in the frame.
  const std::vector<std::pair<int, int>> wantShape = {{0, 0},    {0, 60},   {200, 60}, {200, 31},
                                                      {240, 30}, {200, 16}, {200, 0}};
  ASSERT_EQ(wantShape.size(), shape.size());
  for (size_t i = 0; i < wantShape.size(); ++i) {
    EXPECT_EQ(wantShape[i].first, shape[i].x) << i;
    EXPECT_EQ(wantShape[i].second, shape[i].y) << i;
  }
}

TEST(KeepOnScreen, EdgesAndAWindowWiderThanTheScreen) {
  struct Case {
    vLayoutRect in;
    vLayoutRect out;
  };
  // Each window keeps its size and is just moved. The last one is 1400 wide and cannot fit: it
  // moves left by 210 so that its right edge meets 1200, and its left edge ends at -200.
  const Case cases[] = {
      {{-50, 10, 50, 110}, {0, 10, 100, 110}},      {{1150, 10, 1250, 110}, {1100, 10, 1200, 110}},
      {{10, -5, 110, 95}, {10, 0, 110, 100}},       {{10, 750, 110, 850}, {10, 700, 110, 800}},
      {{100, 100, 200, 200}, {100, 100, 200, 200}}, {{10, 10, 1410, 110}, {-200, 10, 1200, 110}},
  };
  for (const Case& c : cases) {
    const vLayoutRect r = vKeepOnScreen(c.in, 1200, 800);
    EXPECT_EQ(c.out.left, r.left) << c.in.left << "," << c.in.top;
    EXPECT_EQ(c.out.top, r.top) << c.in.left << "," << c.in.top;
    EXPECT_EQ(c.out.right, r.right) << c.in.left << "," << c.in.top;
    EXPECT_EQ(c.out.bottom, r.bottom) << c.in.left << "," << c.in.top;
  }
}

} // namespace
