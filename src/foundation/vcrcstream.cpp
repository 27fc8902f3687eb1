#include "foundation/vcrcstream.h"

#include <zlib.h>

namespace {

uint32_t addBytes(uint32_t running, const void* data, uint32_t n) {
  if (n == 0) return running;
  // zlib's crc32 takes and returns the checksum itself (it complements
  // inside); the running value is its complement.
  return ~uint32_t(crc32_z(~running, static_cast<const Bytef*>(data), n));
}

} // namespace

vCrcStream::vCrcStream(vStream* downstream, uint32_t seed)
    : vPipeStream(downstream, 0), running(~seed) {}

bool vCrcStream::writeBlock(const void* src, uint32_t n) {
  if (isError()) return false;
  if (pipe != nullptr && !vPipeStream::writeBlock(src, n)) return false;
  running = addBytes(running, src, n);
  position += int32_t(n);
  return true;
}

uint32_t vCrcStream::readBlock(void* dst, uint32_t n) {
  if (isError()) return 0;
  uint32_t got = n;
  if (pipe != nullptr) got = vPipeStream::readBlock(dst, n);
  running = addBytes(running, dst, got);
  position += int32_t(got);
  return got;
}
