#include "foundation/vbitcount.h"

#include <bit>
#include <cstring>

namespace {

// The count over 8 bytes at a time, then the bytes left.
[[gnu::always_inline]] inline uint32_t countWords(const uint8_t* p, size_t n) {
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

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define V_POPCOUNT_DISPATCH 1
// Without the instruction, std::popcount is a library call per word. The
// choice is made on the first call rather than by an indirect function the
// loader resolves, which runs before a sanitizer's runtime is ready.
__attribute__((target("popcnt"))) uint32_t countWithInstruction(const uint8_t* p, size_t n) {
  return countWords(p, n);
}

bool hasInstruction() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt");
}
#endif

} // namespace

uint32_t vCountBits(const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
#ifdef V_POPCOUNT_DISPATCH
  static const bool instruction = hasInstruction();
  if (instruction) return countWithInstruction(p, n);
#endif
  return countWords(p, n);
}
