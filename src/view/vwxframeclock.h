// The frame clock of animated pictures over wxTimer: one one-shot timer per
// timer window, firing on the user-interface thread. The window layer
// installs one with vSetFrameClock when it starts.
#pragma once

#include <map>
#include <memory>

#include "view/vpicturetimer.h"

class vWxFrameClock : public vFrameClock {
 public:
  vWxFrameClock();
  ~vWxFrameClock() override;
  void setTimer(vPictureTimerWindow* window, uint32_t id, uint32_t elapseMs) override;
  void killTimer(vPictureTimerWindow* window, uint32_t id) override;

 private:
  class Timer;
  std::map<vPictureTimerWindow*, std::unique_ptr<Timer>> timers;
};
