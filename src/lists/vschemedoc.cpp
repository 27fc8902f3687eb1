/*
 * Turns a list of linked documents into placed cards, date bands and legend counts.
 * CSchemeDoc::build sorts and caps the list and hands a copy to CSchemeLayout, which ranks weights
 * into columns, cuts the date-sorted cards into layers, places them and derives the bands. The
 * layout steps share tmLayers and depend on their order: cutting needs cards sorted by date, and
 * bands need the tops and bottoms set by placement. The remaining functions convert between scheme
 * units and screen pixels.
 */
#include "lists/vschemedoc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// The distance of two dates in days (later minus earlier), divided by the
// layout's day divisor.
double distance(double earlier, double later) {
  return (later - earlier) / CSchemeLayout::dayDivisor;
}

constexpr int32_t kMargin = 10;
constexpr double kSpacing = 1.1;
constexpr double kLayerDays = 10.0;

} // namespace

// ------------------------------------------------------------ the layout

void CSchemeLayout::rankWeights(std::vector<CSchemeItem>& list) {
  // Dense ranks: equal weights share a column and gaps between weights leave no empty one. Weights
  // 3, -5, 0, 3 give ranks 2, 0, 1, 2.
  std::vector<int32_t> weights;
  for (const CSchemeItem& c : list) weights.push_back(c.weight);
  std::sort(weights.begin(), weights.end());
  weights.erase(std::unique(weights.begin(), weights.end()), weights.end());
  for (CSchemeItem& c : list)
    c.rank = int32_t(std::lower_bound(weights.begin(), weights.end(), c.weight) - weights.begin());
}

// Needs a non-empty layer whose cards are still in date order, so it must run before orderLayers
// sorts them by rank.
void CSchemeLayout::closeLayer(CTimeLayer& layer) {
  const double first = layer.items.front().date, last = layer.items.back().date;
  layer.begin = std::min(first, last);
  layer.end = std::max(first, last);
}

void CSchemeLayout::cutIntoLayers(const std::vector<CSchemeItem>& byDate) {
  tmLayers.clear();
  if (byDate.size() < 2) return;
  CTimeLayer current;
  current.items.push_back(byDate[0]);
  current.items.push_back(byDate[1]);
  // Half the first gap is the yardstick for the next step. For days 0 and 4 it is 2: a card on day
  // 30 has half step 13 and ratio 6.5, so it opens a layer, while one on day 12 has ratio 2 and
  // joins.
  double referenceGap = distance(byDate[0].date, byDate[1].date) / 2;
  double lastDate = byDate[1].date;
  const CSchemeItem* previous = &byDate[1];
  for (size_t i = 2; i < byDate.size(); ++i) {
    const CSchemeItem& card = byDate[i];
    const double halfStep = distance(lastDate, card.date) / 2;
    // A zero reference gap gives an infinite ratio (a new layer when the
    // ten days are passed).
    const double ratio = halfStep / referenceGap;
    const bool apart =
        card.date - lastDate > kLayerDays && (ratio > spreadFactor || ratio < 1 / spreadFactor);
    // The central card opens a new layer when it is examined here. If it joined as the second card
    // of a layer instead, the card after it opens one.
    if (!apart && !isCentral(card) && !isCentral(*previous)) {
      // Taken before the push, so the joining card's own gap is not yet in it: days 0 and 4 give 4
      // / 2 = 2 while day 12 joins.
      referenceGap =
          (current.items.back().date - current.items.front().date) / double(current.items.size());
      current.items.push_back(card);
      lastDate = card.date;
      previous = &card;
      continue;
    }
    closeLayer(current);
    tmLayers.push_back(std::move(current));
    current = CTimeLayer();
    current.items.push_back(card);
    lastDate = card.date;
    previous = &card;
    if (i + 1 == byDate.size()) break;
    // The card after the one that opened the layer joins it unconditionally.
    const CSchemeItem& next = byDate[++i];
    referenceGap = distance(card.date, next.date) / 2;
    current.items.push_back(next);
    lastDate = next.date;
    previous = &next;
  }
  closeLayer(current);
  tmLayers.push_back(std::move(current));
}

void CSchemeLayout::orderLayers() {
  for (CTimeLayer& layer : tmLayers)
    std::sort(layer.items.begin(), layer.items.end(),
              [](const CSchemeItem& a, const CSchemeItem& b) { return a.rank < b.rank; });
}

void CSchemeLayout::placeItems() {
  if (tmLayers.empty() || tmLayers.front().items.empty()) return;
  const int32_t w = tmLayers.front().items.front().width;
  const int32_t h = tmLayers.front().items.front().height;
  const int32_t step = int32_t(std::trunc(h * kSpacing));
  int32_t bottomMost = 0;
  for (auto layer = tmLayers.rbegin(); layer != tmLayers.rend(); ++layer) {
    std::vector<CSchemeItem> sorted = layer->items;
    std::sort(sorted.begin(), sorted.end(),
              [](const CSchemeItem& a, const CSchemeItem& b) { return a.date > b.date; });
    // The sort must be stable to keep each rank's cards newest first.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CSchemeItem& a, const CSchemeItem& b) { return a.rank < b.rank; });
    const int32_t top = bottomMost + kMargin;
    double span = distance(layer->begin, layer->end);
    if (span < 1) span = 1;
    int32_t x = 0, y = 0;
    for (size_t i = 0; i < sorted.size(); ++i) {
      CSchemeItem& card = sorted[i];
      // Only the newest card of a column is placed by its date; the others follow below at fixed
      // steps. For a card 92 high, 5 days before the end of a 20-day layer, the shift is 92 * 5 /
      // 20 = 23, so y is 33 in the topmost layer.
      if (i == 0 || card.rank != sorted[i - 1].rank) {
        double m = distance(card.date, layer->end);
        if (m < 1) m = 0;
        y = top + int32_t(std::trunc(h * m / span));
        x = kMargin + int32_t(std::trunc(double(card.rank * w) * kSpacing));
      }
      card.x = x;
      card.y = y;
      y += step;
      bottomMost = std::max(bottomMost, y);
    }
    layer->items = std::move(sorted);
    layer->top = top;
    layer->bottom = bottomMost;
  }
}

void CSchemeLayout::buildBands(int32_t dateColumnWidth) {
  layerBands.clear();
  for (auto layer = tmLayers.rbegin(); layer != tmLayers.rend(); ++layer) {
    CLayerBand band;
    band.rect = {0, layer->top, dateColumnWidth - 1, layer->bottom};
    band.date = layer->end;
    layerBands.push_back(band);
  }
}

void CSchemeLayout::splitOnTimeLayers(std::vector<CSchemeItem> list, int32_t dateColumnWidth) {
  cards.clear();
  layerBands.clear();
  tmLayers.clear();
  if (list.size() < 2) return;
  rankWeights(list);
  std::sort(list.begin(), list.end(),
            [](const CSchemeItem& a, const CSchemeItem& b) { return a.date < b.date; });
  cutIntoLayers(list);
  orderLayers();
  placeItems();
  buildBands(dateColumnWidth);
  for (CTimeLayer& layer : tmLayers)
    for (CSchemeItem& card : layer.items) cards.push_back(card);
}

// ------------------------------------------------------------ the model

void CSchemeDoc::build(std::vector<CSchemeItem> list, const vSchemeKey& central) {
  // Weight 0 first, then the larger absolute weight.
  std::sort(list.begin(), list.end(), [](const CSchemeItem& a, const CSchemeItem& b) {
    // The cap cuts from the end, so this order decides which cards stay: weight 0, then heavy
    // weights of either sign.
    if (a.weight == 0 || b.weight == 0) return a.weight == 0 && b.weight != 0;
    return std::abs(a.weight) > std::abs(b.weight);
  });
  std::vector<CSchemeItem> laidOut(list.begin(),
                                   list.begin() + std::min<size_t>(list.size(), maxItems));
  CSchemeLayout layout(central);
  // The layout works on its own copy; laidOut keeps the capped cards for the shown counts below.
  layout.splitOnTimeLayers(laidOut, dateColumn);
  items = std::move(layout.items());
  bands = std::move(layout.bands());

  tallies.clear();
  std::vector<const CSchemeItem*> typed;
  for (const CSchemeItem& c : list)
    if (c.linkTypeIndex != -1) typed.push_back(&c);
  std::sort(typed.begin(), typed.end(), [](const CSchemeItem* a, const CSchemeItem* b) {
    return a->linkTypeIndex > b->linkTypeIndex;
  });
  for (size_t i = 0; i < typed.size(); ++i) {
    // Equal indexes are adjacent after the sort, so a type gets one row, made at its first card.
    if (i > 0 && typed[i]->linkTypeIndex == typed[i - 1]->linkTypeIndex) continue;
    const int32_t index = typed[i]->linkTypeIndex;
    CLinkTypeTally tally;
    tally.name = typed[i]->linkType;
    for (const CSchemeItem* c : typed) tally.total += c->linkTypeIndex == index;
    for (const CSchemeItem& c : laidOut) tally.shown += c.linkTypeIndex == index;
    tallies.push_back(tally);
  }
}

// The pointer leads into items and is invalid after build or clearItems.
CSchemeItem* CSchemeDoc::findItem(const vSchemeKey& key) {
  for (CSchemeItem& c : items)
    if (c.key == key) return &c;
  return nullptr;
}

vPoint CSchemeDoc::getOrigin() const {
  return {legendStripWidth + int32_t(std::trunc(dateColumn * double(zoom) / 100.0)), 0};
}

vPoint CSchemeDoc::toScreenSize(vPoint p) const {
  return {int32_t(std::trunc(zoom * double(p.x) / 100.0)),
          int32_t(std::trunc(zoom * double(p.y) / 100.0))};
}

vPoint CSchemeDoc::toSchemeSize(vPoint p) const {
  // zoom must not be 0. Truncating both ways can lose a unit: at zoom 75, 175 becomes 131 on the
  // screen and 174 on the way back.
  return {int32_t(std::trunc(double(p.x) * 100.0 / zoom)),
          int32_t(std::trunc(double(p.y) * 100.0 / zoom))};
}

vRect CSchemeDoc::toScreenSize(const vRect& r) const {
  const vPoint a = toScreenSize(vPoint{r.left, r.top}), b = toScreenSize(vPoint{r.right, r.bottom});
  return {a.x, a.y, b.x, b.y};
}

vRect CSchemeDoc::toSchemeSize(const vRect& r) const {
  const vPoint a = toSchemeSize(vPoint{r.left, r.top}), b = toSchemeSize(vPoint{r.right, r.bottom});
  return {a.x, a.y, b.x, b.y};
}

vPoint CSchemeDoc::addOrigin(vPoint p) const {
  // The origin is in screen pixels, so it is added after toScreenSize and removed before
  // toSchemeSize.
  const vPoint o = getOrigin();
  return {p.x + o.x, p.y + o.y};
}

vPoint CSchemeDoc::removeOrigin(vPoint p) const {
  const vPoint o = getOrigin();
  return {p.x - o.x, p.y - o.y};
}

vRect CSchemeDoc::addOrigin(const vRect& r) const {
  const vPoint o = getOrigin();
  return {r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
}
