// The model of one link-scheme window (CSchemeDoc): the zoom, the fixed
// geometry of the scheme area, the laid-out cards, the legend's rows and the
// time layers' bands; and the layout that places the cards (CSchemeLayout):
// one column per weight rank of the link type, one horizontal layer per
// stretch of dates, the latest layer at the top.
//
// Positions are scheme units; at zoom 100 one unit is one screen pixel. The
// legend strip left of the scheme is 170 screen pixels wide at every zoom;
// the date column (60 units) is scaled with the scheme.
#pragma once

#include <cstdint>
#include <vector>

#include "lists/vschemeitem.h"

// One row of the legend: a link type's name, the number of its cards before
// the cap and the number laid out.
struct CLinkTypeTally {
  vString name;
  int32_t total = 0;
  int32_t shown = 0;
};

// One time layer while the layout runs: its cards, the earliest and the
// latest card date, its top and bottom.
struct CTimeLayer {
  std::vector<CSchemeItem> items;
  double begin = 0;
  double end = 0;
  int32_t top = 0;
  int32_t bottom = 0;
};

class CSchemeLayout {
 public:
  explicit CSchemeLayout(const vSchemeKey& central) : centralKey(central) {}

  // Lays the cards out; afterwards items() holds them in drawing order
  // (earliest layer first) and bands() one band per layer, the latest
  // first. Fewer than two cards give neither.
  void splitOnTimeLayers(std::vector<CSchemeItem> cards, int32_t dateColumnWidth);

  // The steps, in the order splitOnTimeLayers runs them.
  static void rankWeights(std::vector<CSchemeItem>& cards);
  void cutIntoLayers(const std::vector<CSchemeItem>& byDate);
  void orderLayers();
  void placeItems();
  void buildBands(int32_t dateColumnWidth);

  std::vector<CSchemeItem>& items() { return cards; }
  std::vector<CLayerBand>& bands() { return layerBands; }
  std::vector<CTimeLayer>& layers() { return tmLayers; }

  // The ratio test's bound (and its reciprocal) and the divisor of a
  // distance in days.
  static constexpr double spreadFactor = 3.0;
  static constexpr int32_t dayDivisor = 1;

 private:
  bool isCentral(const CSchemeItem& item) const { return item.key == centralKey; }
  static void closeLayer(CTimeLayer& layer);

  std::vector<CSchemeItem> cards;
  std::vector<CLayerBand> layerBands;
  std::vector<CTimeLayer> tmLayers;
  vSchemeKey centralKey;
};

class CSchemeDoc {
 public:
  static constexpr int32_t maxItems = 101;

  // Takes the cards and the central document's key; replaces the items,
  // the tallies and the bands.
  void build(std::vector<CSchemeItem> items, const vSchemeKey& central);
  // The first card of the key, or null.
  CSchemeItem* findItem(const vSchemeKey& key);
  // Empties the cards (the window shows its loading or empty text).
  void clearItems() { items.clear(); }

  int32_t getZoom() const { return zoom; }
  void setZoom(int32_t percent) { zoom = percent; }
  int32_t getLogicalExtent() const { return logicalExtent; }
  const vSchemeKey& getRedrawKey() const { return redrawKey; }
  void setRedrawKey(const vSchemeKey& key) { redrawKey = key; }
  int32_t legendWidth() const { return legendStripWidth; }
  int32_t dateColumnWidth() const { return dateColumn; }
  std::vector<CSchemeItem>& getItems() { return items; }
  const std::vector<CSchemeItem>& getItems() const { return items; }
  const std::vector<CLinkTypeTally>& getTallies() const { return tallies; }
  const std::vector<CLayerBand>& getBands() const { return bands; }

  // The screen offset of the scheme area: the legend strip plus the scaled
  // date column.
  vPoint getOrigin() const;
  // v -> trunc(zoom * v / 100) and v -> trunc(v * 100 / zoom).
  vPoint toScreenSize(vPoint p) const;
  vPoint toSchemeSize(vPoint p) const;
  vRect toScreenSize(const vRect& r) const;
  vRect toSchemeSize(const vRect& r) const;
  vPoint addOrigin(vPoint p) const;
  vPoint removeOrigin(vPoint p) const;
  vRect addOrigin(const vRect& r) const;

 private:
  int32_t zoom = 100;
  int32_t logicalExtent = 100;
  vSchemeKey redrawKey;
  int32_t legendStripWidth = 170;
  int32_t dateColumn = 60;
  std::vector<CSchemeItem> items;
  std::vector<CLinkTypeTally> tallies;
  std::vector<CLayerBand> bands;
};
