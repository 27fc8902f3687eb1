// Panning with the middle mouse button: the rules of the marker window.
//
// While panning, the view scrolls every 10 ms toward the mouse's side of the
// origin (where the marker was put), by an eighth of the distance along the
// dominant axis; within 4 pixels of the origin the neutral cursor shows. A
// direction the view cannot scroll in shows its cursor but moves nothing.
// vAutoScroll holds these rules over a vView; the marker window
// (vwxautoscroll.h) owns one and calls tick from its timer.
#pragma once

#include <cstdint>

#include "view/vviewhost.h"

class vView;

enum vPanDirection : int32_t { panNeutral, panUp, panDown, panLeft, panRight };

class vAutoScroll {
 public:
  static constexpr int32_t tickMs = 10;
  static constexpr int32_t markerSide = 30;
  static constexpr int32_t cellSide = 26;

  // origin: the reference point in the view's window coordinates.
  vAutoScroll(vView* view, vPoint origin);

  bool canScrollVertically() const { return vertical; }
  bool canScrollHorizontally() const { return horizontal; }
  // Panning starts only when the view can scroll some way.
  bool canStart() const { return vertical || horizontal; }
  // The marker's picture: 0 both directions, 26 horizontal only, 52
  // vertical only.
  int32_t markerCell() const;
  // One timer tick with the mouse at `mouse` (window coordinates): scrolls
  // and returns the direction whose cursor shows (panNeutral near the
  // origin). speed receives the pixels moved along the axis asked for.
  vPanDirection tick(vPoint mouse, int32_t* speed = nullptr);
  vPoint getOrigin() const { return origin; }

 private:
  vView* view;
  vPoint origin;
  bool vertical;
  bool horizontal;
};
