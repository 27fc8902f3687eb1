// The search diagram without windows: the module's information layers as
// nested rounded rectangles crossed by up to three sectors, each cell with
// the number of found documents of the modules that belong to both, and the
// user's selection of cells. The geometry, the hit test and the counts are
// here; the control (vwxsearchdiagram.h) draws them.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/vstring.h"
#include "view/vdraw.h"

class vInfoModule;

struct vDiagPoint {
  double x = 0, y = 0;
};

// A rectangle whose corners are quarter ellipses of 50 x 50 (smaller when
// the rectangle is).
bool vInRoundRect(const vRect& r, double x, double y);
// Even-odd rule over the polygon's edges.
bool vInPolygon(const std::vector<vDiagPoint>& polygon, double x, double y);

struct vDiagCell {
  std::vector<vDiagPoint> polygon;
  bool selected = false;
  vString label;
  vRect labelRect; // empty: the cell's bounding box
  int32_t fontSize = 9;
};

struct vDiagLayer {
  vString name;
  vString modules;
  bool divided = true;
  uint32_t colour = 0; // RGB, red in the low byte
  int32_t opacity = 0;
  uint32_t nameColour = 0;
  int32_t nameDivisor = 20;
  uint32_t countColour = 0;
  int32_t countDivisor = 20;
  vRect outer, inner; // inner empty: a full rounded rectangle
  vRect nameRect;
  int32_t nameFont = 9;
  std::vector<vDiagCell> cells; // three when divided, else one
  // Whether the point lies in the layer's area (the ring, or the whole
  // rounded rectangle).
  bool inArea(double x, double y) const;
  bool inCell(size_t k, double x, double y) const;
};

struct vDiagSector {
  vString name;
  vString modules;
  uint32_t colour = 0;
  uint32_t nameColour = 0;
  int32_t nameDivisor = 20;
  std::vector<vDiagPoint> polygon; // empty: not drawn
  int32_t fontSize = 9;
  int32_t align = 0; // 2 bottom (sector 0), 0 top
};

// A cell: (sector, layer); sector -1 for an undivided layer or the whole
// layer, layer -1 for a sector alone.
using vDiagCellId = std::pair<int32_t, int32_t>;

class vSearchDiagram {
 public:
  // The module's layers and sectors (a module without layers: one layer
  // named after it, undivided); with selectAll every cell is selected.
  void setModule(vInfoModule* module, bool selectAll);
  void setShapes(std::vector<vDiagLayer> layers, std::vector<vDiagSector> sectors, bool selectAll);
  // Lays the shapes out in the client rectangle; measure gives the name's
  // height in a font size (points). False when a layer has no room.
  using Measure = std::function<int32_t(const vString& text, int32_t points)>;
  bool layout(const vRect& client, const Measure& measure = {});

  vDiagCellId hitTest(double x, double y) const;
  // A click: a layer's name band toggles the whole layer, a cell itself,
  // a sector outside every layer that cell across the divided layers.
  void toggleAt(double x, double y);
  void selectAll(bool on);
  // (module id, documents): the cells' labels; the sum over the selected
  // cells.
  int32_t showCounts(const std::vector<std::pair<int32_t, int32_t>>& counts);
  // The module ids of the selected cells, each once, appended to ids.
  void selectedModules(std::vector<int32_t>& ids) const;
  // The selected cells; an undivided layer's as (0, layer).
  bool getSelection(std::vector<vDiagCellId>& out) const;
  bool anySelected() const;

  std::vector<vDiagLayer> layers;
  std::vector<vDiagSector> sectors;
  vRect area;

  // A font divisor of the description: 0 or less is taken as 20.
  static int32_t divisor(int32_t d) { return d > 0 ? d : 20; }
};

// The ids of a module list ("1;012;7"); with `also`, only the tokens that
// are tokens of it too (as texts: "012" is not "12"); 0 is skipped.
std::vector<int32_t> vDiagModuleIds(const char* list, const char* also = nullptr);
