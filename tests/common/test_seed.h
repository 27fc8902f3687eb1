// The seed of a randomised test or trial: the environment variable
// VLAW_TEST_SEED when it is set (one variable for every randomised test, so
// that a failure seen anywhere is replayed with the seed it printed),
// otherwise the test's own fixed seed. The seed is printed either way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace test_seed {

inline constexpr const char* kVariable = "VLAW_TEST_SEED";

inline uint32_t seed(uint32_t fallback, const char* what = "seed") {
  const char* env = std::getenv(kVariable);
  const uint32_t s = env && *env ? uint32_t(std::strtoul(env, nullptr, 10)) : fallback;
  std::printf("%s %u (%s=%u replays it)\n", what, s, kVariable, s);
  std::fflush(stdout);
  return s;
}

} // namespace test_seed
