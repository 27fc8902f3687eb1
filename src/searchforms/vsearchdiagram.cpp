/*
 * Computes the search diagram: where each layer and sector lies, which cell a point hits, which
 * cells are selected and what counts they show. setModule() copies the descriptions out of the
 * module and setShapes() creates the cells; layout() then gives them the geometry that hitTest()
 * and toggleAt() depend on. showCounts() and selectedModules() need no geometry: they work out a
 * cell's modules from the id lists of its layer and sector at each call.
 */
#include "searchforms/vsearchdiagram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "connect/vinfomodule.h"

namespace {

std::vector<std::string> tokens(const char* text) {
  std::vector<std::string> out;
  std::string t = text ? text : "";
  size_t at = 0;
  // The position may equal the size, after a closing ';': substr then gives an empty token, which
  // is dropped. "1; 012;;7;" gives 1, 012 and 7.
  while (at <= t.size()) {
    const size_t end = t.find(';', at);
    std::string token = t.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!token.empty() && token.front() == ' ') token.erase(token.begin());
    while (!token.empty() && token.back() == ' ') token.pop_back();
    if (!token.empty()) out.push_back(token);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

bool emptyRect(const vRect& r) {
  return r.width() <= 0 || r.height() <= 0;
}

// lower(), right() and left() split a rectangle around its centre without gaps: a triangle on the
// bottom edge and two four-sided parts that meet at the middle of the top edge. For 0..100 both
// ways lower() is (0, 100), (50, 50), (100, 100).
std::vector<vDiagPoint> lower(const vRect& o) {
  const double mx = o.left + o.width() / 2, my = o.top + o.height() / 2;
  return {{double(o.left), double(o.bottom)}, {mx, my}, {double(o.right), double(o.bottom)}};
}
std::vector<vDiagPoint> right(const vRect& o) {
  const double mx = o.left + o.width() / 2, my = o.top + o.height() / 2;
  return {{mx, double(o.top)},
          {double(o.right), double(o.top)},
          {double(o.right), double(o.bottom)},
          {mx, my}};
}
std::vector<vDiagPoint> left(const vRect& o) {
  const double mx = o.left + o.width() / 2, my = o.top + o.height() / 2;
  return {{double(o.left), double(o.top)},
          {mx, double(o.top)},
          {mx, my},
          {double(o.left), double(o.bottom)}};
}

} // namespace

std::vector<int32_t> vDiagModuleIds(const char* list, const char* also) {
  std::vector<int32_t> ids;
  const std::vector<std::string> second = also ? tokens(also) : std::vector<std::string>{};
  for (const std::string& t : tokens(list)) {
    // Runs before the conversion to a number: with the list "1;012;7" and also "12;7" only 7
    // remains. A null also means no filter, an empty one lets nothing through.
    if (also && std::find(second.begin(), second.end(), t) == second.end()) continue;
    const int32_t id = int32_t(std::atol(t.c_str()));
    if (id != 0) ids.push_back(id);
  }
  return ids;
}

bool vInRoundRect(const vRect& r, double x, double y) {
  if (emptyRect(r) || x < r.left || x > r.right || y < r.top || y > r.bottom) return false;
  // Half the side as the upper bound keeps opposite corners from overlapping in a small rectangle;
  // the emptiness check above keeps both radii over 0 for the division below.
  const double rx = std::min(25.0, r.width() / 2.0), ry = std::min(25.0, r.height() / 2.0);
  // The corner's ellipse centre, when the point lies in a corner square.
  double cx = x, cy = y;
  if (x < r.left + rx)
    cx = r.left + rx;
  else if (x > r.right - rx)
    cx = r.right - rx;
  if (y < r.top + ry)
    cy = r.top + ry;
  else if (y > r.bottom - ry)
    cy = r.bottom - ry;
  if (cx == x || cy == y) return true;
  // In 0..100 both ways, (5, 5) gives -0.8 twice, 1.28 in all, and is outside; (10, 10) gives 0.72
  // and is inside.
  const double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return dx * dx + dy * dy <= 1.0;
}

bool vInPolygon(const std::vector<vDiagPoint>& p, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
    // Passes only edges whose ends lie on different sides of y, so the division cannot be by zero.
    // Each such edge to the right of the point flips the answer.
    if ((p[i].y > y) != (p[j].y > y) &&
        x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
      in = !in;
  }
  return in;
}

bool vDiagLayer::inArea(double x, double y) const {
  if (!vInRoundRect(outer, x, y)) return false;
  return emptyRect(inner) || !vInRoundRect(inner, x, y);
}

bool vDiagLayer::inCell(size_t k, double x, double y) const {
  return k < cells.size() && inArea(x, y) && vInPolygon(cells[k].polygon, x, y);
}

void vSearchDiagram::setModule(vInfoModule* module, bool selectAll) {
  std::vector<vDiagLayer> ls;
  std::vector<vDiagSector> ss;
  if (module) {
    for (int32_t i = 0; i < module->getLayers().getCount(); ++i) {
      const vInfoLayer* r = module->getLayers().item(i);
      vDiagLayer l;
      l.name = r->name;
      l.modules = r->modules;
      l.divided = r->split != 0;
      l.colour = r->colour;
      l.opacity = r->opacity;
      l.nameColour = r->colourF;
      l.nameDivisor = r->sizeF;
      l.countColour = r->colourI;
      l.countDivisor = r->sizeI;
      ls.push_back(l);
    }
    for (int32_t i = 0; i < module->getSectors().getCount(); ++i) {
      const vInfoSector* r = module->getSectors().item(i);
      vDiagSector s;
      s.name = r->name;
      s.modules = r->modules;
      s.colour = r->colour;
      s.nameColour = r->colourF;
      s.nameDivisor = r->sizeF;
      ss.push_back(s);
    }
  }
  // Also the case of a null module: the layer then has no name and no modules, but the diagram
  // still has one cell.
  if (ls.empty()) {
    // One layer of the module itself.
    vDiagLayer l;
    if (module) {
      l.name = module->getName();
      l.modules.format("%u", unsigned(module->getId()));
    }
    l.divided = false;
    l.colour = 0xFFFF00; // RGB (0, 255, 255)
    l.opacity = 255;
    ls.push_back(l);
  }
  setShapes(std::move(ls), std::move(ss), selectAll);
}

void vSearchDiagram::setShapes(std::vector<vDiagLayer> ls, std::vector<vDiagSector> ss,
                               bool selectAll) {
  layers = std::move(ls);
  sectors = std::move(ss);
  for (size_t i = 0; i < sectors.size(); ++i) sectors[i].align = i == 0 ? 2 : 0;
  for (vDiagLayer& l : layers) {
    // Earlier cells go, with their selection, labels and geometry, so layout() has to run again.
    // Every layer gets at least cell 0, which layout() and selectedModules() index without a
    // check.
    l.cells.assign(l.divided ? 3 : 1, vDiagCell{});
    for (vDiagCell& c : l.cells) c.selected = selectAll;
  }
}

bool vSearchDiagram::layout(const vRect& c, const Measure& measure) {
  area = c;
  const int32_t base = std::min(c.width(), c.height());
  const bool threeSectors = sectors.size() == 3;
  for (size_t s = 0; s < sectors.size(); ++s) {
    vDiagSector& sector = sectors[s];
    // With a number of sectors other than three the polygons are cleared, and hitTest() passes the
    // sectors over.
    if (!threeSectors) {
      sector.polygon.clear();
      continue;
    }
    sector.polygon = s == 0 ? lower(c) : s == 1 ? right(c) : left(c);
    sector.fontSize = base / divisor(sector.nameDivisor);
  }
  const size_t n = layers.size();
  if (n == 0) return true;
  // One step more than there are layers: a client of 400 x 400 at the origin with three layers has
  // steps of 100 and insets of 50, so the outer rectangles run 50..350, 100..300 and 150..250, and
  // the last inner one shrinks to the point 200.
  const double stepX = double(c.width()) / double(n + 1),
               stepY = double(c.height()) / double(n + 1);
  const int32_t insetX = int32_t(stepX / 2), insetY = int32_t(stepY / 2);
  double width = c.width() - stepX, height = c.height() - stepY;
  vRect outer{c.left + insetX, c.top + insetY, c.left + insetX + int32_t(width),
              c.top + insetY + int32_t(height)};
  for (size_t i = 0; i < n; ++i) {
    vDiagLayer& l = layers[i];
    width -= stepX;
    height -= stepY;
    vRect inner{outer.left + insetX, outer.top + insetY, outer.left + insetX + int32_t(width),
                outer.top + insetY + int32_t(height)};
    // The last layer, when undivided, has no hole; a divided one keeps the centre point, from
    // which its label bands are measured.
    if (i + 1 == n && !l.divided) inner = vRect{};
    if (emptyRect(outer)) return false;
    l.outer = outer;
    l.inner = inner;
    l.nameFont = base / divisor(l.nameDivisor);
    for (vDiagCell& cell : l.cells) cell.fontSize = base / divisor(l.countDivisor);
    // The label bands: below, right of and left of the inner rectangle
    // (for the last divided layer a point at the centre).
    const vRect lowerBand{outer.left, inner.bottom, outer.right,
                          inner.bottom + (inner.top - outer.top)};
    if (l.divided) {
      const int32_t side = (outer.width() - inner.width()) / 2;
      l.cells[0].polygon = lower(outer);
      l.cells[0].labelRect = lowerBand;
      l.cells[1].polygon = right(outer);
      l.cells[1].labelRect = vRect{inner.right, outer.top, inner.right + side, outer.bottom};
      l.cells[2].polygon = left(outer);
      l.cells[2].labelRect = vRect{outer.left, outer.top, outer.left + side, outer.bottom};
    } else {
      l.cells[0].polygon = {{double(outer.left), double(outer.top)},
                            {double(outer.right), double(outer.top)},
                            {double(outer.right), double(outer.bottom)},
                            {double(outer.left), double(outer.bottom)}};
      l.cells[0].labelRect = emptyRect(inner) ? vRect{} : lowerBand;
    }
    const int32_t nameHeight = measure ? measure(l.name, l.nameFont) : l.nameFont * 4 / 3 + 2;
    l.nameRect = vRect{outer.left, outer.top, outer.right, outer.top + nameHeight};
    // The next layer fills the hole of this one.
    outer = inner;
  }
  return true;
}

vDiagCellId vSearchDiagram::hitTest(double x, double y) const {
  // From the innermost layer outwards: a name band can be taller than its ring and reach into the
  // next layer, and there the inner layer has to win.
  for (size_t i = layers.size(); i-- > 0;) {
    const vDiagLayer& l = layers[i];
    const int32_t layer = int32_t(i);
    const vRect& n = l.nameRect;
    // Tested before the cells, because the band lies over them.
    if (x >= n.left && x < n.right && y >= n.top && y < n.bottom && vInRoundRect(l.outer, x, y))
      return {-1, layer};
    for (size_t k = 0; k < l.cells.size(); ++k)
      if (l.inCell(k, x, y)) return {l.divided ? int32_t(k) : -1, layer};
  }
  for (size_t s = 0; s < sectors.size(); ++s)
    if (!sectors[s].polygon.empty() && vInPolygon(sectors[s].polygon, x, y))
      return {int32_t(s), -1};
  return {-1, -1};
}

void vSearchDiagram::toggleAt(double x, double y) {
  const vDiagCellId hit = hitTest(x, y);
  if (hit.second >= 0) {
    vDiagLayer& l = layers[size_t(hit.second)];
    if (hit.first < 0) {
      // A partly selected layer becomes fully selected; only a full one is cleared. An undivided
      // layer has a single cell, so this flips it.
      const bool all = std::all_of(l.cells.begin(), l.cells.end(),
                                   [](const vDiagCell& c) { return c.selected; });
      for (vDiagCell& c : l.cells) c.selected = !all;
    } else if (size_t(hit.first) < l.cells.size()) {
      l.cells[size_t(hit.first)].selected = !l.cells[size_t(hit.first)].selected;
    }
    return;
  }
  if (hit.first < 0) return;
  const size_t s = size_t(hit.first);
  // The same rule across layers: with the sector selected in two of three divided layers, a click
  // selects the third as well, and the next click clears all three.
  bool every = true;
  for (const vDiagLayer& l : layers)
    if (l.divided && s < l.cells.size()) every = every && l.cells[s].selected;
  for (vDiagLayer& l : layers)
    if (l.divided && s < l.cells.size()) l.cells[s].selected = !every;
}

void vSearchDiagram::selectAll(bool on) {
  for (vDiagLayer& l : layers)
    for (vDiagCell& c : l.cells) c.selected = on;
}

bool vSearchDiagram::anySelected() const {
  for (const vDiagLayer& l : layers)
    for (const vDiagCell& c : l.cells)
      if (c.selected) return true;
  return false;
}

bool vSearchDiagram::getSelection(std::vector<vDiagCellId>& out) const {
  out.clear();
  for (size_t i = 0; i < layers.size(); ++i)
    for (size_t k = 0; k < layers[i].cells.size(); ++k)
      if (layers[i].cells[k].selected) out.push_back({int32_t(k), int32_t(i)});
  return !out.empty();
}

int32_t vSearchDiagram::showCounts(const std::vector<std::pair<int32_t, int32_t>>& counts) {
  auto countOf = [&](const std::vector<int32_t>& ids) {
    int64_t n = 0;
    for (int32_t id : ids)
      for (const auto& item : counts)
        if (item.first == id) {
          n += item.second;
          // The first entry for an id counts; later ones with the same id are ignored.
          break;
        }
    return n;
  };
  std::vector<vDiagCellId> selection;
  getSelection(selection);
  int64_t total = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    vDiagLayer& l = layers[i];
    // Cleared first, because a zero count writes no label and a cell without a sector gets no
    // count.
    for (vDiagCell& c : l.cells) c.label.assign("");
    auto put = [&](size_t k, int64_t n) {
      if (k >= l.cells.size()) return;
      if (n != 0) l.cells[k].label.format("%lu", (unsigned long)n);
      // Labels are set for unselected cells too, the total takes only selected ones; a module in
      // two selected cells counts in both.
      if (l.cells[k].selected) total += n;
    };
    if (l.divided) {
      // Only the first three sectors have cells.
      for (size_t s = 0; s < sectors.size() && s < 3; ++s)
        put(s, countOf(vDiagModuleIds(l.modules.c_str(), sectors[s].modules.c_str())));
    } else {
      put(0, countOf(vDiagModuleIds(l.modules.c_str())));
    }
  }
  // Summed in 64 bits and capped here, so a large total does not turn negative.
  return int32_t(std::min<int64_t>(total, INT32_MAX));
}

void vSearchDiagram::selectedModules(std::vector<int32_t>& ids) const {
  // Searches all of ids, including what the caller already had there, so neither old nor new
  // entries are doubled.
  auto add = [&](const std::vector<int32_t>& more) {
    for (int32_t id : more)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (const vDiagLayer& l : layers) {
    if (l.divided) {
      for (size_t s = 0; s < sectors.size() && s < l.cells.size(); ++s)
        if (l.cells[s].selected) add(vDiagModuleIds(l.modules.c_str(), sectors[s].modules.c_str()));
    } else if (l.cells[0].selected) {
      add(vDiagModuleIds(l.modules.c_str()));
    }
  }
}
