// The checksum stream: the CRC-32 of everything that passes through it.
//
// Identifies cached answers (the record checksum of parameter records), checks
// the document archive's header, and serves wherever a 32-bit checksum of a
// byte sequence is wanted. The value is zlib's crc32(): IEEE 802.3, reflected,
// initial value 0xFFFFFFFF, final complement.
#pragma once

#include <cstdint>

#include "foundation/vstream.h"

// A pipe stream without an own buffer. It does not own its downstream
// (destruction leaves it alone) and may have none at all: then writing only
// counts, and reading takes the caller's buffer as read.
class vCrcStream : public vPipeStream {
 public:
  // seed 0: a fresh checksum; seed = an earlier checksum: continues it over
  // further data.
  explicit vCrcStream(vStream* downstream = nullptr, uint32_t seed = 0);

  // The checksum of everything so far.
  uint32_t checksum() const { return ~running; }

  // The bytes go downstream first; only when that succeeds are they counted.
  bool writeBlock(const void* src, uint32_t n) override;
  // The bytes the downstream returns are counted.
  uint32_t readBlock(void* dst, uint32_t n) override;

 private:
  uint32_t running; // the complement of the checksum
};
