#include "foundation/vbitcount.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// Without the instruction, std::popcount is a library call per word.
#define V_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define V_POPCOUNT_CLONES
#endif

V_POPCOUNT_CLONES uint32_t vCountBits(const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint64_t total = 0;
  size_t at = 0;
  for (; at + 8 <= n; at += 8) {
    uint64_t word;
    std::memcpy(&word, p + at, sizeof word);
    total += uint64_t(std::popcount(word));
  }
  for (; at < n; ++at) total += uint64_t(std::popcount(p[at]));
  return uint32_t(total);
}
