#include "foundation/vcodepagestream.h"

namespace {

// Frequencies of the letters А..Я in Russian text, per 10000 letters.
const int32_t referenceFrequency[32] = {
    896, 197, 400, 153, 280, 856, 64,  193, // А Б В Г Д Е Ж З
    739, 94,  322, 358, 417, 662, 940, 421, // И Й К Л М Н О П
    561, 554, 611, 179, 34,  93,  87,  118, // Р С Т У Ф Х Ц Ч
    32,  48,  2,   225, 125, 33,  63,  243, // Ш Щ Ъ Ы Ь Э Ю Я
};

// Sum over the letters of the squared distance between the text's share per
// 10000 and the reference; each square truncated to an integer.
uint32_t distance(const uint32_t counts[32], uint32_t total) {
  uint32_t sum = 0;
  for (int i = 0; i < 32; ++i) {
    double share = double(counts[i]) * 10000.0 / double(total);
    double d = share - double(referenceFrequency[i]);
    sum += uint32_t(d * d);
  }
  return sum;
}

} // namespace

vCodePageStream::vCodePageStream(vStream* downstream) : vPipeStream(downstream, 0) {}

void vCodePageStream::count(const void* data, uint32_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    // 1251: 0xC0..0xDF capitals, 0xE0..0xFF small letters.
    if (b >= 0xC0) {
      ++ansiCounts[(b - 0xC0) & 31];
      ++ansiTotal;
    }
    // 866: 0x80..0x9F А..Я, 0xA0..0xAF а..п, 0xE0..0xEF р..я.
    if (b >= 0x80 && b <= 0x9F) {
      ++oemCounts[b - 0x80];
      ++oemTotal;
    } else if (b >= 0xA0 && b <= 0xAF) {
      ++oemCounts[b - 0xA0];
      ++oemTotal;
    } else if (b >= 0xE0 && b <= 0xEF) {
      ++oemCounts[b - 0xE0 + 16];
      ++oemTotal;
    }
  }
}

uint32_t vCodePageStream::readBlock(void* dst, uint32_t n) {
  uint32_t got = vPipeStream::readBlock(dst, n);
  count(dst, got);
  position += int32_t(got);
  return got;
}

bool vCodePageStream::writeBlock(const void* src, uint32_t n) {
  if (!vPipeStream::writeBlock(src, n)) return false;
  count(src, n);
  position += int32_t(n);
  return true;
}

bool vCodePageStream::isOem() const {
  if (oemTotal > 100 && ansiTotal > 100) {
    return distance(oemCounts, oemTotal) < distance(ansiCounts, ansiTotal);
  }
  return oemTotal > ansiTotal;
}

void vCodePageStream::reset() {
  for (int i = 0; i < 32; ++i) oemCounts[i] = ansiCounts[i] = 0;
  oemTotal = ansiTotal = 0;
}
