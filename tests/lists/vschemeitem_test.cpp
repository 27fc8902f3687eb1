// A card of the link scheme on the fake metrics (every character (h + 1) / 2
// wide): its outline and parts, its frame blue while selected, the name
// wrapped into the body with "..." on the last line that fits, the "инфо"
// link's cursor and click, and a layer band's drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "lists/vschemeitem.h"

namespace {

// Keeps the drawing order, which the tests rely on when they pick an operation by index.
std::vector<vFakeDraw::Op> opsOf(const vFakeDraw& dc, vFakeDraw::Op::Kind kind) {
  std::vector<vFakeDraw::Op> out;
  for (const auto& op : dc.ops)
    if (op.kind == kind) out.push_back(op);
  return out;
}

// Records what a card asks of its owner, keeping just the document numbers, so a test can count
// repaints and clicks.
struct Sink : vSchemeItemSink {
  void redrawCard(const vSchemeKey& key) override { redrawn.push_back(key.docNo); }
  void infoClicked(const vSchemeKey& key) override { clicked.push_back(key.docNo); }
  void setHelpCursor() override { ++helpCursors; }
  std::vector<int32_t> redrawn, clicked;
  int helpCursors = 0;
};

} // namespace

TEST(SchemeItem, GeometryOfACard) {
  CSchemeItem c;
  const auto outline = c.outline();
  // The slanted edge from (131, 0) to (148, 11) is the cut corner. The largest coordinates, 149
  // and 91, are the last pixels of a card 150 by 92.
  const std::vector<vPoint> want = {{0, 0}, {131, 0}, {148, 11}, {149, 91}, {0, 91}};
  EXPECT_EQ(std::vector<vPoint>(outline.begin(), outline.end()), want);
  EXPECT_EQ(c.headerRect(), (vRect{6, 8, 142, 28}));
  EXPECT_EQ(c.bodyRect(), (vRect{6, 28, 142, 73}));
  EXPECT_EQ(c.footerRect(), (vRect{6, 73, 142, 87}));
  vFakeDraw dc;
  // "инфо" in the 16-pixel link font: four characters of 8.
  EXPECT_EQ(c.infoRect(dc), (vRect{90, 8, 122, 24}));
  // Once the card is moved, hitTest takes the pane's coordinates: 100 + 149 = 249 and 50 + 91 =
  // 141 are the last pixels inside, while 250 and 142 are already out.
  c.x = 100;
  c.y = 50;
  struct Case {
    int32_t x, y;
    bool in;
  } points[] = {
      {100, 50, true}, {249, 141, true}, {250, 100, false}, {120, 142, false}, {99, 60, false}};
  for (const Case& p : points) EXPECT_EQ(c.hitTest(p.x, p.y), p.in) << p.x << "," << p.y;
}

TEST(SchemeItem, FrameColoursAndParts) {
  CSchemeItem c;
  c.name.assign(vToCp1251("Закон").c_str());
  c.linkType.assign(vToCp1251("изменяет").c_str());
  c.moduleIcon = iconMissingObject;
  for (bool selected : {false, true}) {
    c.setSelected(selected);
    // A fresh recorder for each pass, or the counts below would include the unselected card's
    // operations.
    vFakeDraw dc;
    c.drawCard(dc);
    const auto polygons = opsOf(dc, vFakeDraw::Op::opPolygon);
    ASSERT_EQ(polygons.size(), 1u);
    EXPECT_EQ(polygons[0].colour, vRgb(246, 246, 255));
    EXPECT_EQ(polygons[0].frame, selected ? vRgb(0, 0, 255) : vRgb(0, 0, 0));
    // The fold of the cut corner in the frame's colour.
    const auto lines = opsOf(dc, vFakeDraw::Op::opLine);
    ASSERT_EQ(lines.size(), 2u);
    // The two lines meet at (131, 11) and close the triangle whose third side is the outline's
    // slanted edge.
    EXPECT_EQ(lines[0].rect, (vRect{131, 0, 131, 11}));
    EXPECT_EQ(lines[1].rect, (vRect{131, 11, 148, 11}));
    EXPECT_EQ(lines[0].colour, polygons[0].frame);
    const auto texts = opsOf(dc, vFakeDraw::Op::opText);
    // The texts come in drawing order: the link, the link type in the footer, then the name in the
    // body.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(vFromCp1251(texts[0].text.c_str()), "инфо");
    EXPECT_EQ(texts[0].rect.left, 90);
    EXPECT_EQ(texts[0].colour, vRgb(0, 0, 255));
    EXPECT_STREQ(texts[0].font.faceName, "Times New Roman");
    EXPECT_EQ(texts[0].font.weight, 600);
    EXPECT_EQ(vFromCp1251(texts[1].text.c_str()), "изменяет");
    EXPECT_EQ(texts[1].rect, (vRect{6, 73, 6, 73}));
    EXPECT_EQ(vFromCp1251(texts[2].text.c_str()), "Закон");
    EXPECT_STREQ(texts[2].font.faceName, "Arial");
    EXPECT_EQ(texts[2].rect.left, 7) << "inside the body's grey frame";
    const auto frames = opsOf(dc, vFakeDraw::Op::opFrame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].colour, vRgb(200, 200, 200));
  }
  // Clearing the selection clears the link press too.
  c.setSelected(true);
  // Set by hand, as if the button were still held on the link.
  c.linkPressed = 1;
  c.setSelected(false);
  EXPECT_EQ(c.linkPressed, 0);
}

// Arial 14 on the fake metrics: 7 pixels a character, 14 a line.
TEST(SchemeItem, WrappedText) {
  // A rectangle 134 wide holds 19 characters (19 * 7 = 133), and the dots take three of them,
  // leaving 16. A line needs more than its own 14 pixels of height: 43 - 29 = 14 draws nothing, 44
  // - 29 = 15 draws one line. In the long case the cut falls after 19 + 19 + 16 = 54 characters,
  // before the first "b".
  const vLogFont arial = vSchemeFont("Arial", 14, 400);
  struct Case {
    const char* name;
    vRect rect;
    std::string text;
    std::vector<std::string> lines;
    std::vector<int32_t> tops;
  } cases[] = {
      {"fits", {7, 29, 141, 72}, "Short name", {"Short name"}, {29}},
      {"three lines, the last cut with dots",
       {7, 29, 141, 72},
       std::string(60, 'a') + std::string(10, 'b'),
       {std::string(19, 'a'), std::string(19, 'a'), std::string(16, 'a') + "..."},
       {29, 43, 57}},
      {"leading blanks of a line are dropped",
       {7, 29, 141, 72},
       std::string(19, 'x') + "   yy",
       {std::string(19, 'x'), "yy"},
       {29, 43}},
      {"narrower than a character", {7, 29, 13, 72}, "abc", {}, {}},
      {"lower than a line", {7, 29, 141, 43}, "abc", {}, {}},
      {"one line high: dots at once",
       {7, 29, 141, 44},
       std::string(30, 'c'),
       {std::string(16, 'c') + "..."},
       {29}},
  };
  for (const Case& c : cases) {
    vFakeDraw dc;
    // drawWrappedText is given no font, so the one it is to wrap with must be selected first.
    dc.selectFont(arial);
    drawWrappedText(dc, c.rect, c.text.c_str());
    std::vector<std::string> lines;
    std::vector<int32_t> tops;
    // Operations of every kind are collected, so anything drawn besides the expected lines fails
    // the comparison.
    for (const auto& op : dc.ops) {
      lines.push_back(op.text);
      tops.push_back(op.rect.top);
    }
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(tops, c.tops) << c.name;
  }
}

// The help cursor over "инфо"; a press on it released on it clicks it, a
// press released elsewhere does not, and a release alone never does.
TEST(SchemeItem, InfoLinkHoverAndClick) {
  CSchemeItem c;
  c.key = {1, 42};
  vFakeDraw dc;
  Sink sink;
  // The point lies in the link's rectangle {90, 8, 122, 24} from GeometryOfACard; the later (20,
  // 50) lies in the body.
  EXPECT_TRUE(c.onSetCursor(95, 10, dc, sink));
  EXPECT_EQ(sink.helpCursors, 1);
  EXPECT_EQ(sink.redrawn, (std::vector<int32_t>{42})) << "link-hover changed: repainted";
  EXPECT_TRUE(c.onSetCursor(96, 11, dc, sink));
  EXPECT_EQ(sink.redrawn.size(), 1u) << "no change, no repaint";
  EXPECT_FALSE(c.onSetCursor(20, 50, dc, sink));
  EXPECT_EQ(sink.redrawn.size(), 2u);
  c.setHovered(true);
  // Leaving the card must drop the link's hover as well, even when no further onSetCursor call
  // comes to clear it.
  c.linkHover = 1;
  c.setHovered(false);
  EXPECT_EQ(c.linkHover, 0);

  struct Case {
    const char* name;
    vPoint down, up;
    bool clicked;
  } cases[] = {{"on the link", {95, 10}, {100, 12}, true},
               {"pressed on it, released off it", {95, 10}, {20, 50}, false},
               {"pressed off it, released on it", {20, 50}, {95, 10}, false}};
  for (const Case& k : cases) {
    CSchemeItem card;
    card.key = {1, 7};
    Sink s;
    card.onButtonDown(k.down.x, k.down.y, dc, s);
    // A press anywhere on the card selects it, on the link or off it.
    EXPECT_EQ(card.selected, 1) << k.name;
    EXPECT_EQ(s.redrawn.size(), 1u) << k.name << ": selected and repainted";
    card.onButtonUp(k.up.x, k.up.y, dc, s);
    EXPECT_EQ(s.clicked.size(), k.clicked ? 1u : 0u) << k.name;
    // The release ends the press whether or not it counted as a click, so a later release can't
    // click by itself.
    EXPECT_EQ(card.linkPressed, 0) << k.name;
    // The card is still selected from the first press, so the count stays at 1 over both presses
    // and the release between them.
    card.onButtonDown(k.down.x, k.down.y, dc, s);
    EXPECT_EQ(s.redrawn.size(), 1u) << k.name << ": a selected card is not repainted again";
  }
}

TEST(SchemeItem, ALayerBand) {
  CLayerBand band;
  band.rect = {0, 10, 59, 212};
  // The half day checks that the label shows the date alone.
  band.date = 43895.5; // 2020-03-05, noon
  vFakeDraw dc;
  // The band is shifted by (170, 5): left 0 + 170, top 10 + 5 = 15, right 59 + 170 = 229, bottom
  // 212 + 5 = 217.
  band.draw(dc, 170, 5);
  ASSERT_EQ(dc.ops.size(), 3u);
  // The fill has to come first, or it would cover the label.
  EXPECT_EQ(dc.ops[0].kind, vFakeDraw::Op::opFill);
  EXPECT_EQ(dc.ops[0].rect, (vRect{170, 15, 229, 217}));
  EXPECT_EQ(dc.ops[0].colour, vRgb(245, 245, 245));
  EXPECT_EQ(dc.ops[1].text, " 05.03.2020");
  EXPECT_EQ(dc.ops[1].rect.left, 170);
  EXPECT_EQ(dc.ops[1].font.height, 12);
  EXPECT_EQ(dc.ops[2].kind, vFakeDraw::Op::opLine);
  // The separating line runs along the band's top edge and 700 pixels to the right, well past the
  // band's own 59.
  EXPECT_EQ(dc.ops[2].rect, (vRect{170, 15, 870, 15}));
}
