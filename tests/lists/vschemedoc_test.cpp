// The link scheme's model on its own: OLE days against Python's datetime,
// the weight order and the cap of 101 with the legend counting every card,
// rank columns and stacking, the ten-day rule of the time layers, the
// central document's breaks, the layer bands and the model's conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "foundation/vdatetime.h"
#include "lists/vschemedoc.h"

namespace {

// Day 43895 is 2020-03-05 (Python: (date(2020,3,5) - date(1899,12,30)).days).
constexpr double kDay = 43895.0;
constexpr double kSecond = 1.0 / 86400.0;

CSchemeItem card(int32_t doc, int32_t weight, double date, int32_t type = 0) {
  CSchemeItem c;
  c.key = {1, doc};
  c.weight = weight;
  c.date = date;
  c.linkTypeIndex = type;
  c.linkType.format("type %d", int(type));
  return c;
}

std::vector<int32_t> docsOf(const std::vector<CSchemeItem>& items) {
  std::vector<int32_t> out;
  for (const CSchemeItem& c : items) out.push_back(c.key.docNo);
  return out;
}

std::vector<std::vector<int32_t>> layersOf(CSchemeLayout& layout) {
  std::vector<std::vector<int32_t>> out;
  for (CTimeLayer& l : layout.layers()) {
    std::vector<int32_t> docs = docsOf(l.items);
    std::sort(docs.begin(), docs.end());
    out.push_back(docs);
  }
  return out;
}

} // namespace

// The values Python's datetime gives for the days since 1899-12-30.
TEST(SchemeDates, OleDaysAsPythonCountsThem) {
  struct Case {
    int32_t y, m, d, h, mi, s;
    double ole;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0},     {1900, 1, 1, 0, 0, 0, 2.0},
      {1901, 1, 1, 0, 0, 0, 367.0},     {1999, 12, 31, 6, 0, 0, 36525.25},
      {2000, 1, 1, 0, 0, 0, 36526.0},   {2020, 3, 5, 0, 0, 0, 43895.0},
      {2024, 2, 29, 12, 0, 0, 45351.5}, {2036, 12, 31, 23, 59, 59, 50040.99998842592},
      {2023, 2, 29, 0, 0, 0, 0.0}, // no such day
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(vOleDate(c.y, c.m, c.d, c.h, c.mi, c.s), c.ole, 1e-9)
        << c.y << "-" << c.m << "-" << c.d;
    if (c.ole == 0.0 && c.y != 1899) continue;
    int32_t y = 0, m = 0, d = 0;
    vOleDay(c.ole, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d) << c.ole;
  }
  // The stored moments of the link records, and the band's label.
  EXPECT_NEAR(vOleDateOf(vDateTime(2024, 2, 29, 12, 0, 0)), 45351.5, 1e-9);
  EXPECT_EQ(vOleDateOf(vDateTime()), 0.0) << "an empty moment";
  EXPECT_STREQ(vOleDateLabel(43895.75).c_str(), " 05.03.2020");
}

// Rank columns at 10, 175, 340, 505 (trunc(rank * 150 * 1.1) + 10); cards of
// one rank on one date stack downward by trunc(1.1 * 92) = 101.
TEST(SchemeLayout, RankColumnsAndStacking) {
  std::vector<CSchemeItem> cards = {card(1, 1, kDay), card(2, 3, kDay), card(3, 5, kDay),
                                    card(4, 5, kDay), card(5, 5, kDay), card(6, 9, kDay)};
  CSchemeLayout layout({1, 99});
  layout.splitOnTimeLayers(cards, 60);
  ASSERT_EQ(layout.items().size(), 6u);
  ASSERT_EQ(layout.layers().size(), 1u) << "one date, one layer";
  struct Want {
    int32_t doc, rank, x;
  } wants[] = {{1, 0, 10}, {2, 1, 175}, {3, 2, 340}, {4, 2, 340}, {5, 2, 340}, {6, 3, 505}};
  std::vector<int32_t> stacked;
  for (const Want& w : wants) {
    auto it = std::find_if(layout.items().begin(), layout.items().end(),
                           [&](const CSchemeItem& c) { return c.key.docNo == w.doc; });
    ASSERT_NE(it, layout.items().end()) << w.doc;
    EXPECT_EQ(it->rank, w.rank) << w.doc;
    EXPECT_EQ(it->x, w.x) << w.doc;
    if (w.rank == 2)
      stacked.push_back(it->y);
    else {
      EXPECT_EQ(it->y, 10) << "first of its rank at the layer's top";
    }
  }
  std::sort(stacked.begin(), stacked.end());
  EXPECT_EQ(stacked, (std::vector<int32_t>{10, 111, 212}));
  // The layer ends below the last card of the stack.
  EXPECT_EQ(layout.layers()[0].top, 10);
  EXPECT_EQ(layout.layers()[0].bottom, 313);
}

// Within a layer a later card stands higher: y = top + trunc(h * m / d), m
// the days to the layer's end.
TEST(SchemeLayout, DatesPlaceCardsWithinTheirLayer) {
  std::vector<CSchemeItem> cards = {card(1, 1, kDay), card(2, 3, kDay + 4), card(3, 5, kDay + 8)};
  CSchemeLayout layout({1, 99});
  layout.splitOnTimeLayers(cards, 60);
  ASSERT_EQ(layout.layers().size(), 1u);
  std::vector<std::pair<int32_t, int32_t>> got;
  for (const CSchemeItem& c : layout.items()) got.emplace_back(c.key.docNo, c.y);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{1, 10 + 92}, {2, 10 + 46}, {3, 10}}));
}

// A card more than ten days after the last one starts a layer when its half
// step is more than three times (or less than a third of) the layer's gap;
// exactly ten days never does.
TEST(SchemeLayout, TheTenDayRule) {
  struct Case {
    const char* name;
    double firstGap; // between the first two cards
    double thirdGap; // from the second card to the third
    size_t layers;
  } cases[] = {
      {"exactly ten days", 1.0, 10.0, 1},
      {"ten days and a second, ratio 10", 1.0, 10.0 + kSecond, 2},
      {"ten days and a second, ratio 1.25", 8.0, 10.0 + kSecond, 1},
      {"thirty days, ratio below a third", 200.0, 30.0, 2},
      {"thirty days, ratio 0.5", 60.0, 30.0, 1},
      {"two cards on one date, then eleven days later", 0.0, 11.0, 2},
  };
  for (const Case& c : cases) {
    std::vector<CSchemeItem> cards = {card(1, 1, kDay), card(2, 1, kDay + c.firstGap),
                                      card(3, 1, kDay + c.firstGap + c.thirdGap)};
    CSchemeLayout layout({1, 99});
    layout.splitOnTimeLayers(cards, 60);
    EXPECT_EQ(layout.layers().size(), c.layers) << c.name;
    EXPECT_EQ(layout.bands().size(), c.layers) << c.name;
  }
}

// The central document met in the loop starts a layer and takes the next
// card with it; the card after a central document taken as a layer's
// second card starts a layer again.
TEST(SchemeLayout, TheCentralDocumentsBreaks) {
  struct Case {
    const char* name;
    std::vector<double> days; // documents 1, 2, ... on these days
    int32_t central;
    std::vector<std::vector<int32_t>> layers;
  } cases[] = {
      {"central in the loop", {0, 1, 2, 3, 4, 5}, 3, {{1, 2}, {3, 4, 5, 6}}},
      {"central as the last card", {0, 1, 2, 3}, 4, {{1, 2, 3}, {4}}},
      {"central taken after a break", {0, 1, 30, 31, 32, 33}, 4, {{1, 2}, {3, 4}, {5, 6}}},
      {"no central card", {0, 1, 2, 3}, 99, {{1, 2, 3, 4}}},
  };
  for (const Case& c : cases) {
    std::vector<CSchemeItem> cards;
    for (size_t i = 0; i < c.days.size(); ++i)
      cards.push_back(card(int32_t(i + 1), 1, kDay + c.days[i]));
    CSchemeLayout layout({1, c.central});
    layout.splitOnTimeLayers(cards, 60);
    EXPECT_EQ(layersOf(layout), c.layers) << c.name;
  }
}

// Bands: one per layer, latest first, over the date column, dated by the
// layer's last day; the latest layer stands at the top.
TEST(SchemeLayout, LayerBands) {
  std::vector<CSchemeItem> cards = {card(1, 1, kDay), card(2, 1, kDay + 1), card(3, 1, kDay + 100),
                                    card(4, 1, kDay + 100.5)};
  CSchemeDoc doc;
  doc.build(cards, {1, 99});
  ASSERT_EQ(doc.getBands().size(), 2u);
  const CLayerBand& latest = doc.getBands()[0];
  const CLayerBand& earliest = doc.getBands()[1];
  EXPECT_EQ(latest.date, kDay + 100.5);
  EXPECT_EQ(earliest.date, kDay + 1);
  EXPECT_EQ(latest.rect, (vRect{0, 10, 59, 10 + 101 + 101}));
  EXPECT_EQ(earliest.rect.top, latest.rect.bottom + 10);
  EXPECT_EQ(earliest.rect.right, 59);
  // Drawing order: the earliest layer's cards first.
  EXPECT_LE(docsOf(doc.getItems()).front(), 2);
}

// Weight 0 first, then the larger absolute weight; 101 cards laid out, and
// the legend counts all of them (less the central card, which has no type).
TEST(SchemeModel, TheCapOf101AndTheLegendCountingAll) {
  std::vector<CSchemeItem> cards;
  // The central document: no link type, the default weight.
  cards.push_back(card(0, 1, kDay, -1));
  for (int32_t i = 1; i <= 149; ++i) {
    const int32_t weight = i <= 10 ? 0 : (i % 2 ? i : -i);
    cards.push_back(card(i, weight, kDay + i % 7, i % 3));
  }
  CSchemeDoc doc;
  doc.build(cards, {1, 0});
  ASSERT_EQ(doc.getItems().size(), 101u);
  std::set<int32_t> laid;
  for (const CSchemeItem& c : doc.getItems()) laid.insert(c.key.docNo);
  // The ten of weight 0 and the 91 heaviest (|weight| 59 to 149).
  std::set<int32_t> want;
  for (int32_t i = 1; i <= 10; ++i) want.insert(i);
  for (int32_t i = 59; i <= 149; ++i) want.insert(i);
  EXPECT_EQ(laid, want);
  ASSERT_EQ(doc.getTallies().size(), 3u);
  int32_t total = 0, shown = 0;
  std::vector<std::string> names;
  for (const CLinkTypeTally& t : doc.getTallies()) {
    total += t.total;
    shown += t.shown;
    names.push_back(t.name.c_str());
  }
  EXPECT_EQ(total, 149);
  EXPECT_EQ(shown, 101);
  EXPECT_EQ(names, (std::vector<std::string>{"type 2", "type 1", "type 0"}))
      << "highest link-type index first";
  EXPECT_EQ(doc.getTallies()[0].total, 50); // i % 3 == 2 for 50 of 1..149
  EXPECT_EQ(doc.getTallies()[2].total, 49); // i % 3 == 0 for 49
}

// One card (the document's own record) lays out nothing; two make a layer.
TEST(SchemeModel, OneCardLaysOutNothingTwoMakeALayer) {
  CSchemeDoc doc;
  doc.build({card(1, 1, kDay, -1)}, {1, 1});
  EXPECT_TRUE(doc.getItems().empty());
  EXPECT_TRUE(doc.getBands().empty());
  doc.build({card(1, 1, kDay, -1), card(2, 3, kDay + 400, 1)}, {1, 1});
  EXPECT_EQ(doc.getItems().size(), 2u);
  EXPECT_EQ(doc.getBands().size(), 1u);
  ASSERT_EQ(doc.getTallies().size(), 1u);
  EXPECT_EQ(doc.getTallies()[0].total, 1);
}

// The origin follows the zoom in its date column only; sizes truncate.
TEST(SchemeModel, OriginAndConversions) {
  struct Case {
    int32_t zoom;
    int32_t originX;
    vPoint screen; // of (150, 92)
    vPoint scheme; // of (100, 33)
  } cases[] = {{100, 230, {150, 92}, {100, 33}},
               {50, 200, {75, 46}, {200, 66}},
               {30, 188, {45, 27}, {333, 110}}};
  for (const Case& c : cases) {
    CSchemeDoc doc;
    doc.setZoom(c.zoom);
    EXPECT_EQ(doc.getOrigin().x, c.originX) << c.zoom;
    EXPECT_EQ(doc.getOrigin().y, 0);
    EXPECT_EQ(doc.toScreenSize(vPoint{150, 92}), c.screen) << c.zoom;
    EXPECT_EQ(doc.toSchemeSize(vPoint{100, 33}), c.scheme) << c.zoom;
    EXPECT_EQ(doc.legendWidth(), 170) << "the legend is never scaled";
  }
}
