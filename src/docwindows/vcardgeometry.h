// The geometry of the card pane: the first split of the pane between the card
// body and the locator, the widths of the label and value columns, the drag
// of the column splitter, the stacking of the rows and the body's own
// vertical scrolling. Pure arithmetic; the card pane's windows
// (vwxcardview.h) feed it client sizes and row heights and apply the
// answers.
#pragma once

#include <cstdint>
#include <vector>

// The scroll codes the body understands (as the scroll bar reports them).
enum vCardScrollCode : int32_t {
  csLineUp = 0,
  csLineDown = 1,
  csPageUp = 2,
  csPageDown = 3,
  csThumbPosition = 4,
  csThumbTrack = 5,
  csOther = 8,
};

// The first show of the pane: false (nothing decided, try again on the next
// show) for a zero width; else the body's width 2 * (w / 3) and the
// locator's w / 3, both at least 30.
bool vCardFirstSplit(int32_t clientWidth, int32_t& bodyWidth, int32_t& locatorWidth);

// The value column's width for a client right edge: right - label when the
// edge lies more than label + 50 pixels right, else 50.
int32_t vCardValueWidth(int32_t clientRight, int32_t labelWidth);

// Where a dropped column splitter puts the label column's right edge: 40
// left of 40, else the smaller of x and right - 50 (on a narrow client the
// right limit wins).
int32_t vCardSplitterDrop(int32_t x, int32_t clientRight);
// The tracker's left edge while dragging: x within 0 .. right - 4.
int32_t vCardTrackerX(int32_t x, int32_t clientRight);
// The hit code of a point: 202 on the 4-pixel bar around the label edge.
int32_t vCardSplitterHit(int32_t x, int32_t clientLeft, int32_t labelWidth);

// The body's vertical scrolling: the offset of the card's top, the content
// height and the client height.
class vCardScroll {
 public:
  int32_t offset() const { return scrollOffset; }
  int32_t total() const { return contentHeight; }
  int32_t page() const { return clientHeight; }
  // The bar is disabled (but shown) while the whole card fits.
  bool barEnabled() const { return contentHeight > clientHeight; }

  // Stacks rows of the given heights (one pixel between rows) for a client
  // height: fills tops (client coordinates, already shifted by the offset),
  // pulls a card scrolled past its end back down, and resets the offset
  // when everything fits.
  void layout(const std::vector<int32_t>& heights, int32_t client, std::vector<int32_t>& tops);

  // The signed step of a scroll message (negative: up); 0 does nothing.
  // barPosition: where the bar's thumb was before the message.
  int32_t step(int32_t code, int32_t position, int32_t barPosition) const;
  // Applies a step (the caller scrolls the pixels by -step).
  void apply(int32_t step) { scrollOffset += step; }
  // The wheel: a page up for a positive delta, a page down for a negative.
  int32_t wheelStep(int32_t delta) const {
    return delta > 0 ? step(csPageUp, 0, 0) : delta < 0 ? step(csPageDown, 0, 0) : 0;
  }

  // The thumb position that shows a window of rectangle top .. bottom
  // (client coordinates); -1 when nothing is to be done.
  int32_t ensureVisible(int32_t top, int32_t bottom) const;

  void setOffset(int32_t v) { scrollOffset = v; }

 private:
  int32_t scrollOffset = 0;
  int32_t contentHeight = 0;
  int32_t clientHeight = 0;
};
