// A bounded wait for the headless tests: polls a condition until it holds or
// the time is up, never a fixed sleep for the whole time.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace shell_test_wait {

inline bool until(const std::function<bool()>& done, int timeoutMs = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

} // namespace shell_test_wait
