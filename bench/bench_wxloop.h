// The event loop of the benchmarks that measure windows answered by a data
// source: the window's events and the answers the main thread's queue holds,
// run until the awaited state or the time is up.
#pragma once

#include <wx/app.h>
#include <wx/evtloop.h>

#include <chrono>
#include <functional>
#include <memory>

#include "bench_toolkit.h"
#include "connect/vanswerbridge.h"

namespace bench {

// Runs the events and answers until done() holds (true) or timeoutMs have
// gone (false). Each turn: the pending events, then eachTurn (a benchmark's
// own answers, delivered one per turn as a transport does), then the answer
// queue, waiting up to pumpWaitMs for an answer, then the idle handlers.
inline bool runUntil(const std::function<bool()>& done, int timeoutMs,
                     const std::function<void()>& eachTurn = {}, uint32_t pumpWaitMs = 1) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::shared_ptr<vAnswerQueue> queue = vAnswerQueue::current();
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    wxTheApp->ProcessPendingEvents();
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
      while (loop->Pending()) loop->Dispatch();
      if (eachTurn) eachTurn();
      queue->pump(pumpWaitMs);
      loop->ProcessIdle();
    } else {
      queue->pump(pumpWaitMs);
    }
  }
  return true;
}

} // namespace bench
