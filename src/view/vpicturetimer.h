// The timer window that plays the frames of an animated picture.
//
// A vPicture read from a GIF of several images plays its frames once it has
// been drawn with a notify window: its vPictureTimerWindow receives one
// one-shot timer per frame and asks the picture for its next frame. The live
// timer windows are listed in vPictureWindowList, so that a window that
// repaints can tell its pictures to hold their frames until the paint has
// drawn them again. Timers come from the process's frame clock: the window
// layer installs one over wxTimer, tests a fake clock they advance by hand.
#pragma once

#include <cstdint>
#include <vector>

class vPicture;
class vPictureNotifyWindow;
class vPictureTimerWindow;

// Where timers come from. setTimer replaces a pending timer of the window.
class vFrameClock {
 public:
  virtual ~vFrameClock() = default;
  virtual void setTimer(vPictureTimerWindow* window, uint32_t id, uint32_t elapseMs) = 0;
  virtual void killTimer(vPictureTimerWindow* window, uint32_t id) = 0;
};

// Installs the process's frame clock (null: none, animations hold their
// first frame); returns the previous one.
vFrameClock* vSetFrameClock(vFrameClock* clock);
vFrameClock* vGetFrameClock();

class vPictureTimerWindow {
 public:
  static constexpr uint32_t timerId = 100;

  // Enters the window list.
  explicit vPictureTimerWindow(vPicture* picture);
  // Leaves the window list and kills its timer.
  virtual ~vPictureTimerWindow();
  vPictureTimerWindow(const vPictureTimerWindow&) = delete;
  vPictureTimerWindow& operator=(const vPictureTimerWindow&) = delete;

  // A frame's delay in hundredths of a second as a timer: a delay below 0
  // never advances (no timer is set); 0 advances after 10 ms, not at once.
  void arm(int32_t delay);
  // The timer went off: every timer is one-shot, so it is killed, and the
  // picture draws its next frame.
  void onTimer(uint32_t id);
  vPicture* getPicture() const { return picture; }

 private:
  vPicture* picture; // not owned: the picture owns this window
};

// The live timer windows; the list owns none of them.
class vPictureWindowList {
 public:
  static vPictureWindowList& instance();
  void add(vPictureTimerWindow* window);
  void remove(vPictureTimerWindow* window);
  int32_t getCount() const { return int32_t(windows.size()); }
  // Marks every picture whose notify window is `window` as not drawn.
  void markNotDrawn(vPictureNotifyWindow* window);

 private:
  std::vector<vPictureTimerWindow*> windows;
};
