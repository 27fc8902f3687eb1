// The base64 stream: encodes what is written through it.
//
// The server connections use it for the credentials of proxy authentication.
// Alphabet and padding of RFC 4648, no line breaks. Reading is a plain
// pass-through and does not decode.
#pragma once

#include <cstdint>

#include "foundation/vstream.h"

// A pipe stream without an own buffer that owns its downstream: destruction
// deletes a downstream still attached, without finishing the encoding. The
// user ends the encoding with flush(-1) and detaches or deletes afterwards.
class vBase64Stream : public vPipeStream {
 public:
  explicit vBase64Stream(vStream* downstream);
  ~vBase64Stream() override;

  // Encodes; a failed downstream write makes the write fail.
  bool writeBlock(const void* src, uint32_t n) override;
  // n < 0 writes the last character and the '=' padding, then flushes the
  // downstream; n >= 0 only forwards.
  bool flush(int32_t n = -1) override;

 private:
  uint32_t pendingCount = 0; // bits pending, 0..13
  uint32_t pendingBits = 0;  // the newest in the low bits
  uint32_t groupWidth = 6;   // bits per output character
};
