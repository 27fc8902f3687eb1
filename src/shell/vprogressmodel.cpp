/*
 * Turns progress steps into the part of the pane to repaint. showProgress resets on a new total
 * and hands the position to setPosition, which computes the strip; filledWidth rounds the same
 * way, so strip and fill agree.
 */
#include "shell/vprogressmodel.h"

#include <algorithm>

vProgressModel::Strip vProgressModel::showProgress(int32_t newPosition, int32_t newTotal,
                                                   int32_t width) {
  progress = true;
  heading = headingBusy;
  bool restarted = false;
  if (newTotal != total) {
    total = newTotal;
    position = 0;
    restarted = true;
  }
  Strip strip = setPosition(newPosition, width);
  if (restarted) strip.whole = true;
  return strip;
}

vProgressModel::Strip vProgressModel::setPosition(int32_t newPosition, int32_t width) {
  if (total == 0) total = 1;
  newPosition = std::clamp(newPosition, 0, total);
  Strip strip;
  // 0 is let through, so a repeated 0 repaints the whole pane.
  if (newPosition == position && newPosition != 0) return strip;
  int32_t old = position;
  position = newPosition;
  if (newPosition > old) {
    // With total 50 and width 200, going from 10 to 20 gives the strip 40 to 80; the 64-bit
    // product keeps large totals from overflowing.
    strip.left = int32_t(int64_t(old) * width / total);
    strip.right = int32_t(int64_t(newPosition) * width / total);
  } else {
    strip.whole = true;
  }
  return strip;
}

void vProgressModel::endProgress() {
  if (progress) {
    progress = false;
    total = 0;
    position = 0;
  }
  heading = headingIdle;
}

int32_t vProgressModel::filledWidth(int32_t width) const {
  if (!progress) return 0;
  int32_t t = total == 0 ? 1 : total;
  return int32_t(int64_t(std::clamp(position, 0, t)) * width / t);
}

const char* vProgressModel::headingText(uint32_t id) {
  return id == headingBusy ? "Идет процесс ..." : "Работайте ( Помощь - F1 )";
}
