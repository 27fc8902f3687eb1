/*
 * Turns the mouse's distance from a fixed origin into scroll steps and a cursor direction. The
 * constructor decides once which axes can scroll, so later changes of the view's size go
 * unnoticed. Each tick then works on the dominant axis alone, and a tie counts as vertical.
 */
#include "view/vautoscroll.h"

#include <algorithm>
#include <cstdlib>

#include "view/vview.h"

vAutoScroll::vAutoScroll(vView* v, vPoint o)
    : view(v),
      origin(o),
      vertical(v->maxScrollY() > 0),
      horizontal(v->documentSize().width > v->clientSize().width) {}

int32_t vAutoScroll::markerCell() const {
  if (horizontal && !vertical) return cellSide;
  if (vertical && !horizontal) return 2 * cellSide;
  return 0;
}

vPanDirection vAutoScroll::tick(vPoint mouse, int32_t* speedOut) {
  const int32_t dx = mouse.x - origin.x, dy = mouse.y - origin.y;
  const bool verticalAxis = std::abs(dy) >= std::abs(dx);
  const int32_t v = verticalAxis ? dy : dx;
  vPanDirection direction =
      verticalAxis ? (v <= 0 ? panUp : panDown) : (v <= 0 ? panLeft : panRight);
  // Whole division: 20 pixels give 2, while 5 to 7 give 0, which shows a direction without
  // scrolling. The speed is reported before clamping.
  const int32_t speed = std::abs(v) / 8;
  if (speedOut) *speedOut = speed;
  if (speed > 0) {
    if (verticalAxis && vertical) {
      const int32_t to =
          std::clamp(view->getScrollY() + (v < 0 ? -speed : speed), 0, view->maxScrollY());
      if (to != view->getScrollY()) view->onVScroll(sbThumbTrack, to);
    } else if (!verticalAxis && horizontal) {
      const int32_t to =
          std::clamp(view->getScrollX() + (v < 0 ? -speed : speed), 0, view->maxScrollX());
      if (to != view->getScrollX()) view->onHScroll(sbThumbTrack, to);
    }
  } else if (std::abs(dx) < 5 && std::abs(dy) < 5) {
    direction = panNeutral;
  }
  return direction;
}
