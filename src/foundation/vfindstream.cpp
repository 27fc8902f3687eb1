/*
 * Searches the rest of the downstream through one memory window, refilled in a loop, and calls the
 * handler with the stream standing on each occurrence. Positions are kept as absolute offsets
 * beside the window, so that an occurrence can be turned into a seek and the overlap between
 * windows is not reported twice.
 */
#include "foundation/vfindstream.h"

#include <algorithm>
#include <cstring>

vFindStream::vFindStream(vStream* downstream, uint32_t exactMatch)
    : vPipeStream(downstream, 0), exact(exactMatch) {}

bool vFindStream::scan(const vBMSearch& searcher) {
  const uint32_t L = searcher.getLength();
  if (L == 0 || pipe == nullptr || isError()) return false;
  const uint32_t W = std::max<uint32_t>(4 * L, 65536);
  // The window: byte 0 is always 0, the data starts at byte 1.
  vMemStream window(W, 0);
  uint8_t* base = window.getBuffer();
  if (base == nullptr) {
    setError(erInsufMemory, nullptr, int32_t(W));
    return false;
  }
  base[0] = 0;
  uint8_t* data = base + 1;

  const int32_t start = getPosition();
  const int32_t size = getSize();
  if (start < 0 || size < 0) return false;
  int64_t remaining = int64_t(size) - start;
  int64_t windowStart = start; // absolute position of data[0]
  int64_t nextSearch = start;  // no occurrence may start before this
  uint32_t have = 0;           // bytes in the window
  bool first = true;

  while (remaining > 0 || first) {
    uint32_t keep = 0;
    if (!first) {
      // The next window begins with the last L bytes of this one.
      keep = std::min(L, have);
      std::memmove(data, data + have - keep, keep);
      windowStart += have - keep;
    }
    first = false;
    const uint32_t want = uint32_t(std::min<int64_t>(W - 1 - keep, remaining));
    if (want > 0 && !readExact(data + keep, want)) return false;
    remaining -= want;
    have = keep + want;

    // An occurrence at 65531 was already reported, so nextSearch is 65535 and the search here
    // starts at offset 4.
    uint32_t offset = uint32_t(std::max<int64_t>(0, nextSearch - windowStart));
    while (offset + L <= have) {
      ptrdiff_t hit = exact != 0 ? searcher.find(data + offset, have - offset)
                                 : searcher.findNoCase(data + offset, have - offset);
      if (hit < 0) break;
      const uint32_t at = offset + uint32_t(hit);
      const int32_t here = getPosition();
      seek(int32_t(windowStart + at), 0);
      if (onFound(data + at, searcher) == 0) return true;
      offset = at + L;
      nextSearch = windowStart + offset;
      // The next window's read continues from here, wherever the handler left the stream.
      seek(here, 0);
      if (isError()) return false;
    }
    if (remaining <= 0) break;
  }
  return false;
}
