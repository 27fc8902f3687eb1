/*
 * Computes pane widths, splitter positions and the scrolling of stacked rows. The free functions
 * keep no state; the scroll class remembers the client and content heights from layout, and step
 * and ensureVisible answer from them, so layout has to run first. Those two leave the offset
 * alone: the caller applies the answer.
 */
#include "docwindows/vcardgeometry.h"

#include <algorithm>

bool vCardFirstSplit(int32_t w, int32_t& body, int32_t& locator) {
  if (w == 0) return false;
  body = std::max(30, 2 * (w / 3));
  locator = std::max(30, w / 3);
  return true;
}

int32_t vCardValueWidth(int32_t right, int32_t label) {
  return right > label + 50 ? right - label : 50;
}

int32_t vCardSplitterDrop(int32_t x, int32_t right) {
  return x < 40 ? 40 : std::min(x, right - 50);
}

int32_t vCardTrackerX(int32_t x, int32_t right) {
  return std::max(0, std::min(x, right - 4));
}

int32_t vCardSplitterHit(int32_t x, int32_t left, int32_t label) {
  return x >= left + label - 2 && x < left + label + 2 ? 202 : 0;
}

void vCardScroll::layout(const std::vector<int32_t>& heights, int32_t client,
                         std::vector<int32_t>& tops) {
  clientHeight = client;
  auto stack = [&] {
    tops.clear();
    int32_t y = -scrollOffset;
    for (int32_t h : heights) {
      tops.push_back(y);
      y += h + 1;
    }
    // Adding the offset back makes the total independent of scrolling; rows of 20 and 30 give 52,
    // one pixel after each.
    contentHeight = y + scrollOffset;
  };
  stack();
  const int32_t before = scrollOffset;
  const int32_t t = contentHeight;
  // With total 500, client 300 and offset 250 the card would end 50 pixels early, so the offset
  // drops to 200 and the tops are stacked again.
  if (client > t - scrollOffset && t > client) scrollOffset = t - client;
  if (client >= t) scrollOffset = 0;
  if (scrollOffset != before) stack();
}

int32_t vCardScroll::step(int32_t code, int32_t position, int32_t barPosition) const {
  const int32_t t = contentHeight, h = clientHeight;
  auto up = [&](int32_t by) { return scrollOffset > 0 ? -std::min(by, scrollOffset) : 0; };
  auto down = [&](int32_t by) {
    if (scrollOffset >= t - h) return 0;
    // The step is cut at the end: total 500, client 300 and offset 195 turn 10 into 5.
    return h + scrollOffset + by > t ? t - (h + scrollOffset) : by;
  };
  switch (code) {
    case csLineUp:
      return up(10);
    case csLineDown:
      return down(10);
    case csPageUp:
      return up(20);
    case csPageDown:
      return down(20);
    case csThumbPosition:
      return t > h ? position - barPosition : 0;
    default:
      return 0;
  }
}

int32_t vCardScroll::ensureVisible(int32_t top, int32_t bottom) const {
  if (top < 0) return std::max(0, scrollOffset + top);
  // A window taller than the client is not moved here, as its top would leave the view.
  if (top > 0 && bottom > clientHeight && bottom - top <= clientHeight)
    return std::min(contentHeight - clientHeight, scrollOffset + bottom - clientHeight);
  return -1;
}
