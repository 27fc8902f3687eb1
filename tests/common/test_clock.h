// Milliseconds since a moment, for tests that wait on threads and timers.
// One definition here rather than a copy in each test file, so that the
// files of a test binary can be compiled together.
#pragma once

#include <chrono>

namespace test_clock {

using Clock = std::chrono::steady_clock;

inline long msSince(Clock::time_point t) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

} // namespace test_clock
