/*
 * Paces the frames of an animated picture with one-shot timers. A timer window enters a
 * process-wide list when built and leaves it when destroyed. When its timer goes off, onTimer
 * calls nextFrame of the picture, which draws a frame and arms the timer for the one after it. A
 * repaint comes through startAnimation with its own context, and nextFrame then draws without
 * arming anything.
 */
#include "view/vpicturetimer.h"

#include <algorithm>

#include "view/vpicture.h"

namespace {

vFrameClock* frameClock = nullptr;

} // namespace

vFrameClock* vSetFrameClock(vFrameClock* clock) {
  vFrameClock* previous = frameClock;
  frameClock = clock;
  return previous;
}

vFrameClock* vGetFrameClock() {
  return frameClock;
}

// ---- vPictureWindowList ----

vPictureWindowList& vPictureWindowList::instance() {
  static vPictureWindowList list;
  return list;
}

void vPictureWindowList::add(vPictureTimerWindow* window) {
  windows.push_back(window);
}

void vPictureWindowList::remove(vPictureTimerWindow* window) {
  windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

void vPictureWindowList::markNotDrawn(vPictureNotifyWindow* window) {
  for (vPictureTimerWindow* w : windows)
    if (w->getPicture() && w->getPicture()->getNotifyWindow() == window)
      w->getPicture()->setNotDrawn(true);
}

// ---- vPictureTimerWindow ----

vPictureTimerWindow::vPictureTimerWindow(vPicture* picture) : picture(picture) {
  vPictureWindowList::instance().add(this);
}

vPictureTimerWindow::~vPictureTimerWindow() {
  vPictureWindowList::instance().remove(this);
  if (frameClock) frameClock->killTimer(this, timerId);
}

void vPictureTimerWindow::arm(int32_t delay) {
  if (!frameClock || delay < 0) return;
  frameClock->setTimer(this, timerId, uint32_t(std::max(delay, 1)) * 10);
}

void vPictureTimerWindow::onTimer(uint32_t id) {
  // Killed before nextFrame, which arms a new timer under the same id; the other way round the new
  // timer would be lost.
  if (frameClock) frameClock->killTimer(this, id);
  if (picture) picture->nextFrame(nullptr);
}

// ---- the animation of vPicture ----

void vPicture::createTimerWindow() {
  timerWindow = std::make_unique<vPictureTimerWindow>(this);
}

void vPicture::startAnimation(vDrawContext* dc) {
  if (!timerWindow) {
    createTimerWindow();
    if (timerWindow) timerWindow->arm(delay);
  }
  // Rebuild the frames shown so far: a repaint draws the composite again.
  const int32_t shown = frameIndex;
  // With two frames shown, this draws frames 0 and 1 again and leaves frameIndex at 2. It needs a
  // context, frames and a notify window unless frameIndex was 0, because nextFrame advances only
  // with all three.
  frameIndex = 0;
  while (frameIndex != shown) nextFrame(dc);
}

void vPicture::nextFrame(vDrawContext* dc) {
  vDrawContext* own = nullptr;
  if (!dc && notifyWindow) {
    if (disposalMode == 2) {
      drawEnabled = 0;
      restoreBackground(nullptr, drawRect);
      drawEnabled = 1;
    }
    dc = own = notifyWindow->getDrawContext();
  }
  if (!dc || frames.empty() || !notifyWindow) {
    if (own) notifyWindow->releaseDrawContext(own);
    return;
  }
  vPicture* frame = this;
  vRect rect = drawRect;
  // frames holds the images after the first, which is this picture itself. With two frames the
  // index runs 0, 1, 2, and at 2 the first image is drawn and the index returns to 0.
  if (frameIndex >= int32_t(frames.size())) {
    frameIndex = 0;
  } else {
    frame = frames[size_t(frameIndex++)].get();
    rect.left += frame->left;
    rect.top += frame->top;
    rect.right = rect.left + frame->displayWidth;
    rect.bottom = rect.top + frame->displayHeight;
  }
  // The picture's own mark says whether its last paint reached it.
  if (!notDrawn) {
    if (frame == this) {
      // Drawing the first frame again must not restart the animation loop.
      std::vector<std::unique_ptr<vPicture>> keep;
      keep.swap(frames);
      draw(dc, rect, false);
      frames.swap(keep);
    } else {
      frame->draw(dc, rect, true);
    }
  }
  if (own) {
    // Uses the delay of the frame just chosen, and arms even when notDrawn suppressed the drawing,
    // so the animation keeps its pace.
    if (timerWindow) timerWindow->arm(frame->delay);
    notifyWindow->releaseDrawContext(own);
  }
}
