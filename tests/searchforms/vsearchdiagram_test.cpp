// The search diagram's geometry, hit test and counts, over layers and
// sectors written here (the numbers worked out by hand from the client
// rectangle).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "searchforms/vsearchdiagram.h"

namespace {

vDiagLayer layer(const char* name, const char* modules, bool divided) {
  vDiagLayer l;
  l.name.assign(name);
  l.modules.assign(modules);
  l.divided = divided;
  return l;
}

vDiagSector sector(const char* name, const char* modules) {
  vDiagSector s;
  s.name.assign(name);
  s.modules.assign(modules);
  return s;
}

std::vector<vDiagSector> threeSectors() {
  return {sector("Low", "1;2"), sector("Right", "3;012"), sector("Left", "4")};
}

// The name band is 20 pixels high.
int32_t band(const vString&, int32_t) {
  return 20;
}

const vRect kClient{0, 0, 400, 300};

TEST(SearchDiagram, ThreeSectorsAndNestedLayersAreLaidOutByTheClientRectangle) {
  vSearchDiagram d;
  d.setShapes({layer("Outer", "1;2;3;4", true), layer("Inner", "1;2", false)}, threeSectors(),
              false);
  ASSERT_TRUE(d.layout(kClient, band));
  // Sector 0 the lower triangle, 1 the right part, 2 the left part.
  auto pts = [](const std::vector<vDiagPoint>& p) {
    std::vector<std::pair<int, int>> out;
    for (const vDiagPoint& q : p) out.push_back({int(q.x), int(q.y)});
    return out;
  };
  using P = std::vector<std::pair<int, int>>;
  EXPECT_EQ(pts(d.sectors[0].polygon), (P{{0, 300}, {200, 150}, {400, 300}}));
  EXPECT_EQ(pts(d.sectors[1].polygon), (P{{200, 0}, {400, 0}, {400, 300}, {200, 150}}));
  EXPECT_EQ(pts(d.sectors[2].polygon), (P{{0, 0}, {200, 0}, {200, 150}, {0, 300}}));
  EXPECT_EQ(d.sectors[0].align, 2);
  EXPECT_EQ(d.sectors[1].align, 0);
  // Two layers: steps 400/3 and 300/3, insets (66, 50).
  EXPECT_EQ(d.layers[0].outer, (vRect{66, 50, 66 + 266, 50 + 200}));
  EXPECT_EQ(d.layers[0].inner, (vRect{132, 100, 132 + 133, 100 + 100}));
  EXPECT_EQ(d.layers[1].outer, d.layers[0].inner);
  // The last layer undivided: a full rounded rectangle, its centre taken.
  EXPECT_EQ(d.layers[1].inner, vRect{});
  EXPECT_EQ(d.hitTest(198, 160), (vDiagCellId{-1, 1}));
  // Font sizes: the base (300) divided by "FD" and "ID" (20).
  EXPECT_EQ(d.layers[0].nameFont, 15);
  EXPECT_EQ(d.layers[0].cells[0].fontSize, 15);
  EXPECT_EQ(d.sectors[0].fontSize, 15);

  // The last layer divided: its hole shrinks to the centre and its counts
  // sit in the bands around it; undivided, its one label fills its box.
  vSearchDiagram ring;
  ring.setShapes({layer("Outer", "1", true), layer("Inner", "1", true)}, threeSectors(), false);
  ASSERT_TRUE(ring.layout(kClient, band));
  const vDiagLayer& last = ring.layers[1];
  EXPECT_LE(last.inner.width(), 0);
  EXPECT_EQ(last.inner.left, 198);
  EXPECT_EQ(last.cells[0].labelRect, (vRect{132, 150, 265, 200}));
  EXPECT_EQ(last.cells[1].labelRect, (vRect{198, 100, 264, 200}));
  EXPECT_EQ(d.layers[1].cells[0].labelRect, vRect{});

  // Two or four sectors: none is drawn, divided layers still have three
  // cells.
  for (size_t count : {2u, 4u}) {
    std::vector<vDiagSector> ss;
    for (size_t i = 0; i < count; ++i) ss.push_back(sector("S", "1"));
    vSearchDiagram other;
    other.setShapes({layer("Outer", "1", true)}, ss, false);
    ASSERT_TRUE(other.layout(kClient, band));
    for (const vDiagSector& s : other.sectors) EXPECT_TRUE(s.polygon.empty()) << count;
    EXPECT_EQ(other.layers[0].cells.size(), 3u) << count;
  }
}

TEST(SearchDiagram, ClicksToggleCellsLayersAndSectorsInnermostFirst) {
  vSearchDiagram d;
  d.setShapes(
      {layer("Outer", "1;2;3;4", true), layer("Middle", "1;3", true), layer("Core", "1", false)},
      threeSectors(), false);
  ASSERT_TRUE(d.layout(kClient, band));
  std::vector<vDiagCellId> sel;
  // A point of the outer ring's lower cell.
  const vRect& o = d.layers[0].outer;
  const double lowX = (o.left + o.right) / 2.0, lowY = o.bottom - 5;
  EXPECT_EQ(d.hitTest(lowX, lowY), (vDiagCellId{0, 0}));
  d.toggleAt(lowX, lowY);
  ASSERT_TRUE(d.getSelection(sel));
  EXPECT_EQ(sel, (std::vector<vDiagCellId>{{0, 0}}));
  d.toggleAt(lowX, lowY);
  EXPECT_FALSE(d.getSelection(sel));

  // The name band of the middle layer: the whole layer, then none of it.
  const vDiagLayer& middle = d.layers[1];
  const double bandX = (middle.outer.left + middle.outer.right) / 2.0, bandY = middle.outer.top + 5;
  EXPECT_EQ(d.hitTest(bandX, bandY), (vDiagCellId{-1, 1}));
  d.toggleAt(bandX, bandY);
  d.getSelection(sel);
  EXPECT_EQ(sel, (std::vector<vDiagCellId>{{0, 1}, {1, 1}, {2, 1}}));
  d.toggleAt(bandX, bandY);
  EXPECT_FALSE(d.getSelection(sel));

  // The undivided core is reported as (0, layer).
  d.toggleAt(200, 160);
  d.getSelection(sel);
  EXPECT_EQ(sel, (std::vector<vDiagCellId>{{0, 2}}));
  d.toggleAt(200, 160);

  // A corner of the client: inside the right sector, outside every layer:
  // that cell of every divided layer, then cleared again.
  EXPECT_EQ(d.hitTest(398, 2), (vDiagCellId{1, -1}));
  d.toggleAt(398, 2);
  d.getSelection(sel);
  EXPECT_EQ(sel, (std::vector<vDiagCellId>{{1, 0}, {1, 1}}));
  d.toggleAt(398, 2);
  EXPECT_FALSE(d.getSelection(sel));
  // Outside the sectors and layers (two sectors: none drawn): nothing.
  vSearchDiagram two;
  two.setShapes({layer("Outer", "1", true)}, {sector("A", "1"), sector("B", "1")}, false);
  ASSERT_TRUE(two.layout(kClient, band));
  two.toggleAt(1, 1);
  EXPECT_FALSE(two.getSelection(sel));
}

TEST(SearchDiagram, CountsMatchModuleIdsAsTextsAndTotalOnlyTheSelectedCells) {
  vSearchDiagram d;
  d.setShapes({layer("Outer", "1;2;12;4", true), layer("Core", "1;4", false)}, threeSectors(),
              true);
  ASSERT_TRUE(d.layout(kClient, band));
  // Module 12 is "012" in the right sector: not the same text.
  const int32_t total = d.showCounts({{1, 5}, {2, 3}, {12, 100}, {4, 0}});
  EXPECT_EQ(d.layers[0].cells[0].label.c_str(), std::string("8")); // 1 and 2
  EXPECT_EQ(d.layers[0].cells[1].label.c_str(), std::string(""));  // no "012" in the layer
  EXPECT_EQ(d.layers[0].cells[2].label.c_str(), std::string(""));  // 4 has 0: no label
  EXPECT_EQ(d.layers[1].cells[0].label.c_str(), std::string("5"));
  EXPECT_EQ(total, 13);
  // Unselected cells leave the total.
  d.toggleAt((d.layers[0].outer.left + d.layers[0].outer.right) / 2.0,
             d.layers[0].outer.bottom - 5);
  EXPECT_EQ(d.showCounts({{1, 5}, {2, 3}}), 5);
  std::vector<int32_t> ids;
  d.selectedModules(ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{4, 1})); // the left cell, then the core
  d.selectAll(false);
  EXPECT_EQ(d.showCounts({{1, 5}}), 0);
  EXPECT_EQ(d.layers[1].cells[0].label.c_str(), std::string("5"));

  // Module lists as tokens; 0 is skipped.
  EXPECT_EQ(vDiagModuleIds("1; 012;0;7"), (std::vector<int32_t>{1, 12, 7}));
  EXPECT_EQ(vDiagModuleIds("1;012;12", "12;1"), (std::vector<int32_t>{1, 12}));
}

TEST(SearchDiagram, AFontDivisorOfZeroOrLessIsTwenty) {
  vSearchDiagram d;
  vDiagLayer l = layer("L", "1", false);
  l.nameDivisor = 0;
  l.countDivisor = -3;
  std::vector<vDiagSector> ss = threeSectors();
  ss[0].nameDivisor = 0;
  d.setShapes({l}, ss, false);
  ASSERT_TRUE(d.layout(kClient, band));
  EXPECT_EQ(d.layers[0].nameFont, 15);
  EXPECT_EQ(d.layers[0].cells[0].fontSize, 15);
  EXPECT_EQ(d.sectors[0].fontSize, 15);
}

} // namespace
