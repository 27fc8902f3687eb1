/*
 * Turns the bytes written to it into base64 characters and passes them downstream in short runs.
 * Bits that do not fill a character wait in pendingBits for the next write, so the way the input
 * is split does not change the output. Only flush(-1) emits the last of them.
 */
#include "foundation/vbase64stream.h"

namespace {

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

vBase64Stream::vBase64Stream(vStream* downstream) : vPipeStream(downstream, 0) {}

vBase64Stream::~vBase64Stream() {
  if (pipe != nullptr) {
    delete pipe;
    pipe = nullptr;
  }
}

bool vBase64Stream::writeBlock(const void* src, uint32_t n) {
  if (isError() || pipe == nullptr) return false;
  groupWidth = 6;
  const uint8_t* p = static_cast<const uint8_t*>(src);
  // Characters go downstream in runs, not one write per character.
  char out[256];
  uint32_t used = 0;
  for (uint32_t i = 0; i < n; ++i) {
    pendingBits = (pendingBits << 8) | p[i];
    pendingCount += 8;
    while (pendingCount >= groupWidth) {
      pendingCount -= groupWidth;
      out[used++] = alphabet[(pendingBits >> pendingCount) & 0x3F];
    }
    pendingBits &= (1u << pendingCount) - 1;
    // A byte yields at most two characters, so the run goes out at 255 or 256 and the next byte
    // always finds two free places.
    if (used > sizeof out - 2) {
      if (!vPipeStream::writeBlock(out, used)) return false;
      used = 0;
    }
  }
  if (used > 0 && !vPipeStream::writeBlock(out, used)) return false;
  position += int32_t(n);
  return true;
}

bool vBase64Stream::flush(int32_t n) {
  if (n >= 0 || pipe == nullptr) return vPipeStream::flush(n);
  if (isError()) return false;
  if (pendingCount > 0) {
    // 2 bits left after one leftover byte, 4 after two.
    char out[3];
    uint32_t used = 0;
    // The leftover bits become the high bits of a last character. The single byte 0x4D gives T and
    // leaves the bits 01, which shift to 16, Q, so the output is TQ==.
    out[used++] = alphabet[(pendingBits << (6 - pendingCount)) & 0x3F];
    out[used++] = '=';
    if (pendingCount == 2) out[used++] = '=';
    pendingCount = 0;
    pendingBits = 0;
    if (!vPipeStream::writeBlock(out, used)) return false;
  }
  return vPipeStream::flush(n);
}
