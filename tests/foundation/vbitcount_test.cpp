#include "foundation/vbitcount.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Lengths around the 8-byte words the count goes by, starting at an odd
// address so that no word is aligned: every byte is 0xA5 (four bits), the
// last one 0xFF (eight).
TEST(CountBits, CountsEveryByteWhateverTheLengthAndAlignment) {
  struct Case {
    size_t n;
    uint32_t bits;
  };
  const Case cases[] = {{0, 0},         {1, 8},         {7, 6 * 4 + 8},
                        {8, 7 * 4 + 8}, {9, 8 * 4 + 8}, {17, 16 * 4 + 8}};
  for (const Case& c : cases) {
    std::vector<uint8_t> buffer(c.n + 1, 0xA5);
    if (c.n > 0) buffer[c.n] = 0xFF;
    EXPECT_EQ(vCountBits(buffer.data() + 1, c.n), c.bits) << c.n << " bytes";
  }
  const std::vector<uint8_t> empty(4096, 0), full(4096, 0xFF);
  EXPECT_EQ(vCountBits(empty.data(), empty.size()), 0u);
  EXPECT_EQ(vCountBits(full.data(), full.size()), 4096u * 8);
}

} // namespace
