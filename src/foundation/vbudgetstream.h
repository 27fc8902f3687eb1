// A reading filter with a byte budget: hands the bytes of its downstream
// through and fails the read once more than the budget has passed.
//
// Guards the inflating readers of peer data: deflate can expand its input a
// thousandfold, and a few megabytes on the wire must not turn into gigabytes
// in memory.
#pragma once

#include <cstdint>

#include "foundation/vstream.h"

class vBudgetStream : public vPipeStream {
 public:
  vBudgetStream(vStream* downstream, uint32_t budget)
      : vPipeStream(downstream, 0), limit(budget), left(budget) {}

  // The failed read sets erFileRead with the budget as its value.
  uint32_t readBlock(void* dst, uint32_t n) override {
    uint32_t r = vPipeStream::readBlock(dst, n);
    if (r > left) {
      left = 0;
      check(false, erFileRead, nullptr, int32_t(limit));
      return 0;
    }
    left -= r;
    return r;
  }

 private:
  uint32_t limit;
  uint32_t left;
};
