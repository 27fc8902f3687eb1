// A pattern-search stream that stops at the first occurrence.
//
// The card code finds field anchors and pictures in a card's body with it:
// scan() answers true with the stream standing at the start of the next
// occurrence, or false when the pattern does not occur again. The downstream
// is the caller's: it is never closed or deleted here.
#pragma once

#include <cstdint>

#include "foundation/vfindstream.h"

class vFileStreamA : public vFindStream {
 public:
  // exact 0: the pattern is matched without regard to case (code page 1251).
  vFileStreamA(vStream* downstream, uint32_t exact);
  // Detaches the downstream without closing it.
  ~vFileStreamA() override;

  // Stops the search: the stream stays on the occurrence.
  int onFound(const uint8_t* at, const vBMSearch& searcher) override;
};
