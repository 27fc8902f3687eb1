#include "view/vwxframeclock.h"

#include <wx/timer.h>

class vWxFrameClock::Timer : public wxTimer {
 public:
  Timer(vPictureTimerWindow* window, uint32_t id) : window(window), id(id) {}
  void Notify() override { window->onTimer(id); }

 private:
  vPictureTimerWindow* window;
  uint32_t id;
};

vWxFrameClock::vWxFrameClock() = default;

vWxFrameClock::~vWxFrameClock() = default;

void vWxFrameClock::setTimer(vPictureTimerWindow* window, uint32_t id, uint32_t elapseMs) {
  auto& timer = timers[window];
  if (timer) timer->Stop();
  timer = std::make_unique<Timer>(window, id);
  timer->StartOnce(int(elapseMs));
}

void vWxFrameClock::killTimer(vPictureTimerWindow* window, uint32_t) {
  auto it = timers.find(window);
  if (it == timers.end()) return;
  // The timer may be the one whose Notify is running; Notify touches
  // nothing of it after the window's handler returns.
  timers.erase(it);
}
