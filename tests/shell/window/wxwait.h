// The window tests' wait: runs the wx event loop and the main thread's
// answer queue until a condition holds or the time is up. Never a fixed
// sleep: a test goes on the moment its condition holds.
#pragma once

#include <wx/app.h>
#include <wx/evtloop.h>

#include <chrono>
#include <functional>

#include "connect/vanswerbridge.h"

namespace wxtest {

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto queue = vAnswerQueue::current();
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return done();
    if (wxTheApp) {
      wxTheApp->ProcessPendingEvents();
      if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
        while (loop->Pending()) loop->Dispatch();
        loop->ProcessIdle();
      }
    }
    queue->pump(5);
  }
}

} // namespace wxtest
