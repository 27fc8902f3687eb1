// vPicture: the BMP and GIF writers and the colour reduction GIF needs.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vstream.h"
#include "view/vpicture.h"

// ---- BMP ----

// The 24-bit BMP written (little-endian):
//   offset 0  2   "BM"
//   offset 2  u32 54 + row size x height
//   offset 6  u16 0, u16 0
//   offset 10 u32 54, the offset of the pixel data
//   offset 14 u32 40, the info header's size
//   offset 18 i32 width            offset 22 i32 height (rows bottom-up)
//   offset 26 u16 1 (planes)       offset 28 u16 24 (bits per pixel)
//   offset 30 24  compression, image size, resolutions, colours: all 0
//   offset 54     the rows bottom row first, blue, green, red, each padded
//                 with zero bytes to the row size ((width x 24 + 31) >> 5) << 2
bool vPicture::writeBmp(vStream* stream) {
  const uint32_t rowSize = ((uint32_t(width) * 24 + 31) >> 5) << 2;
  uint8_t head[54] = {'B', 'M'};
  vPutLe32(head + 2, 54 + rowSize * uint32_t(height));
  vPutLe32(head + 10, 54);
  vPutLe32(head + 14, 40);
  vPutLe32(head + 18, uint32_t(width));
  vPutLe32(head + 22, uint32_t(height));
  vPutLe16(head + 26, 1);
  vPutLe16(head + 28, 24);
  if (!stream->writeBlock(head, sizeof head)) return false;
  std::vector<uint8_t> row(rowSize, 0);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(row.data(), pixels.data() + size_t(y) * width * 3, size_t(width) * 3);
    if (!stream->writeBlock(row.data(), rowSize)) return false;
  }
  return !stream->isError();
}

bool vPicture::writeDib(vStream* stream) {
  vMemStream bmp(4096, 4096);
  if (!writeBmp(&bmp)) return false;
  bmp.seek(14, 0);
  return stream->copyFrom(&bmp) && !stream->isError();
}

// ---- colour reduction ----

namespace {

// The six-level colour tree of the reduction. Level k holds 8^k nodes; the
// node of a pixel at level k is the top 3k bits of its 15-bit cube index,
// which interleaves the top five bits of red, green and blue (bit 14 red bit
// 7, bit 13 green bit 7, bit 12 blue bit 7, ... bit 0 blue bit 3).
class vOctree {
 public:
  static constexpr int32_t nodeCount = 1 + 8 + 64 + 512 + 4096 + 32768;

  struct Node {
    uint32_t red, green, blue; // sums
    uint32_t count;            // pixels folded into this node
    uint32_t subtree;          // pixels of the whole subtree
    uint8_t children;          // mask of the children in use
    uint8_t index;             // palette index
  };

  vOctree() : nodes(nodeCount) {}

  static int32_t levelStart(int32_t k) {
    return k == 0 ? 0 : levelStart(k - 1) + (1 << (3 * (k - 1)));
  }
  static int32_t cubeIndex(uint8_t r, uint8_t g, uint8_t b) {
    int32_t idx = 0;
    for (int bit = 7; bit >= 3; --bit)
      idx = (idx << 3) | (((r >> bit) & 1) << 2) | (((g >> bit) & 1) << 1) | ((b >> bit) & 1);
    return idx;
  }
  Node& at(int32_t level, int32_t n) { return nodes[size_t(levelStart(level) + n)]; }

  // Builds the tree and the palette of at most `wanted` colours; the number
  // of palette entries.
  int32_t build(const uint8_t* rgb, size_t pixelCount, int32_t wanted, uint8_t* palette) {
    for (size_t i = 0; i < pixelCount; ++i) {
      const uint8_t* p = rgb + i * 3;
      Node& leaf = at(5, cubeIndex(p[0], p[1], p[2]));
      leaf.red += p[0];
      leaf.green += p[1];
      leaf.blue += p[2];
      ++leaf.count;
    }
    // Heap entries: (level, number) packed as level << 16 | number.
    std::vector<uint32_t> heap;
    for (int32_t n = 0; n < 32768; ++n) {
      Node& leaf = at(5, n);
      if (!leaf.count) continue;
      leaf.subtree = leaf.count;
      for (int32_t k = 4, child = n; k >= 0; --k, child >>= 3) {
        Node& parent = at(k, child >> 3);
        parent.subtree += leaf.count;
        parent.children |= uint8_t(1 << (child & 7));
      }
      heap.push_back((5u << 16) | uint32_t(n));
    }
    auto weight = [&](uint32_t e) { return at(int32_t(e >> 16), int32_t(e & 0xFFFF)).subtree; };
    auto siftDown = [&](size_t i) {
      for (;;) {
        size_t l = 2 * i + 1, r = l + 1, m = i;
        if (l < heap.size() && weight(heap[l]) < weight(heap[m])) m = l;
        if (r < heap.size() && weight(heap[r]) < weight(heap[m])) m = r;
        if (m == i) return;
        std::swap(heap[i], heap[m]);
        i = m;
      }
    };
    for (size_t i = heap.size() / 2; i-- > 0;) siftDown(i);
    if (wanted < 1) wanted = 1;
    while (heap.size() > size_t(wanted)) {
      uint32_t top = heap[0];
      int32_t level = int32_t(top >> 16), n = int32_t(top & 0xFFFF);
      if (level == 0) break;
      Node& node = at(level, n);
      Node& parent = at(level - 1, n >> 3);
      bool parentHeld = parent.count != 0;
      parent.red += node.red;
      parent.green += node.green;
      parent.blue += node.blue;
      parent.count += node.count;
      parent.children &= uint8_t(~(1 << (n & 7)));
      node.count = 0;
      if (parentHeld) {
        heap[0] = heap.back();
        heap.pop_back();
      } else {
        heap[0] = (uint32_t(level - 1) << 16) | uint32_t(n >> 3);
      }
      if (!heap.empty()) siftDown(0);
    }
    int32_t used = 0;
    walk(0, 0, palette, used);
    return used;
  }

 private:
  void walk(int32_t level, int32_t n, uint8_t* palette, int32_t& used) {
    Node& node = at(level, n);
    if (level < 5)
      for (int32_t c = 7; c >= 0; --c)
        if (node.children & (1 << c)) walk(level + 1, n * 8 + c, palette, used);
    if (!node.count || used >= 256) return;
    node.index = uint8_t(used);
    uint8_t* e = palette + used * 4;
    e[0] = uint8_t((node.red + node.count / 2) / node.count);
    e[1] = uint8_t((node.green + node.count / 2) / node.count);
    e[2] = uint8_t((node.blue + node.count / 2) / node.count);
    e[3] = 0;
    ++used;
  }

  std::vector<Node> nodes;
};

// Dithers the pixels onto the palette in serpentine order (even rows left to
// right, odd rows right to left) and returns the indexes.
std::vector<uint8_t> dither(const uint8_t* rgb, int32_t width, int32_t height,
                            const uint8_t* palette, int32_t used) {
  std::vector<uint8_t> out(size_t(width) * height);
  std::vector<int16_t> cache(32768, -1);
  std::vector<int32_t> below(size_t(width + 2) * 3, 0); // error left for the row below
  for (int32_t y = 0; y < height; ++y) {
    const bool forward = (y & 1) == 0;
    int32_t carry[3] = {0, 0, 0};
    for (int32_t i = 0; i < width; ++i) {
      const int32_t x = forward ? i : width - 1 - i;
      const uint8_t* p = rgb + (size_t(y) * width + x) * 3;
      int32_t* err = below.data() + size_t(x + 1) * 3;
      int32_t v[3];
      for (int c = 0; c < 3; ++c) v[c] = std::clamp(p[c] + ((err[c] + carry[c]) >> 1), 0, 255);
      const int32_t cell = ((v[0] >> 3) << 10) | ((v[1] >> 3) << 5) | (v[2] >> 3);
      if (cache[size_t(cell)] < 0) {
        int32_t best = 0, bestDist = INT32_MAX;
        for (int32_t e = 0; e < used; ++e) {
          int32_t d = 0;
          for (int c = 0; c < 3; ++c) {
            int32_t centre = (((cell >> (10 - 5 * c)) & 31) << 3) + 4;
            int32_t diff = centre - palette[e * 4 + c];
            d += diff * diff;
          }
          if (d < bestDist) {
            bestDist = d;
            best = e;
          }
        }
        cache[size_t(cell)] = int16_t(best);
      }
      const int32_t idx = cache[size_t(cell)];
      out[size_t(y) * width + x] = uint8_t(idx);
      for (int c = 0; c < 3; ++c) {
        int32_t diff = std::clamp(v[c] - palette[idx * 4 + c], -20, 20);
        err[c] = diff;
        carry[c] = diff;
      }
    }
  }
  return out;
}

} // namespace

std::vector<uint8_t> vPicture::quantize(const uint8_t* rgb, int32_t colour, int32_t count,
                                        uint8_t* palette) {
  std::memset(palette, 0, 256 * 4);
  const size_t n = size_t(width) * height;
  if (!rgb || n == 0 || count < 1) {
    setError(erPicture);
    return {};
  }
  try {
    if (!colour) {
      count = std::min(count, 256);
      for (int32_t i = 0; i < count; ++i)
        palette[i * 4] = palette[i * 4 + 1] = palette[i * 4 + 2] = uint8_t(i * 256 / count);
      std::vector<uint8_t> out(n);
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = rgb + i * 3;
        int32_t grey = int32_t(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        out[i] = uint8_t(count * grey / 256);
      }
      return out;
    }
    auto tree = std::make_unique<vOctree>();
    int32_t used = tree->build(rgb, n, std::min(count, 256), palette);
    return dither(rgb, width, height, palette, used);
  } catch (const std::bad_alloc&) {
    setError(erPicture);
    return {};
  }
}

// ---- GIF ----

namespace {

// The LZW encoder of the GIF writer: 8-bit pixels, codes of 9 to 12 bits
// written least significant bit first, an open hash table of 5003 entries,
// sub-blocks of at most 254 bytes.
class vGifLzwEncoder {
 public:
  explicit vGifLzwEncoder(vStream* s) : s(s), table(hashSize, -1), codes(hashSize, 0) {}

  void encode(const uint8_t* px, size_t n) {
    output(clearCode);
    if (n == 0) {
      output(endCode);
      finish();
      return;
    }
    int32_t prefix = px[0];
    for (size_t i = 1; i < n; ++i) {
      const int32_t c = px[i];
      const int32_t key = (c << 12) + prefix;
      int32_t h = (c << 4) ^ prefix;
      bool found = false;
      if (table[size_t(h)] == key) {
        found = true;
      } else if (table[size_t(h)] >= 0) {
        const int32_t step = h == 0 ? 1 : hashSize - h;
        do {
          h -= step;
          if (h < 0) h += hashSize;
          if (table[size_t(h)] == key) {
            found = true;
            break;
          }
        } while (table[size_t(h)] >= 0);
      }
      if (found) {
        prefix = codes[size_t(h)];
        continue;
      }
      output(prefix);
      prefix = c;
      if (nextFree < 4096) {
        codes[size_t(h)] = nextFree++;
        table[size_t(h)] = key;
      } else {
        std::fill(table.begin(), table.end(), -1);
        nextFree = clearCode + 2;
        clearPending = true;
        output(clearCode);
      }
    }
    output(prefix);
    output(endCode);
    finish();
  }

 private:
  static constexpr int32_t hashSize = 5003;
  static constexpr int32_t clearCode = 256;
  static constexpr int32_t endCode = 257;

  void output(int32_t code) {
    accum |= uint32_t(code) << accumBits;
    accumBits += codeSize;
    while (accumBits >= 8) {
      byte(uint8_t(accum));
      accum >>= 8;
      accumBits -= 8;
    }
    if (nextFree > maxCode || clearPending) {
      if (clearPending) {
        codeSize = 9;
        maxCode = 511;
        clearPending = false;
      } else {
        ++codeSize;
        maxCode = codeSize == 12 ? 4096 : (1 << codeSize) - 1;
      }
    }
  }

  void finish() {
    while (accumBits > 0) {
      byte(uint8_t(accum));
      accum >>= 8;
      accumBits = accumBits > 8 ? accumBits - 8 : 0;
    }
    flushBlock();
  }

  void byte(uint8_t b) {
    block[blockLen++] = b;
    if (blockLen >= 254) flushBlock();
  }

  void flushBlock() {
    if (!blockLen) return;
    s->writeByte(uint8_t(blockLen));
    s->writeBlock(block, uint32_t(blockLen));
    blockLen = 0;
  }

  vStream* s;
  std::vector<int32_t> table;
  std::vector<int32_t> codes;
  int32_t nextFree = clearCode + 2;
  int32_t codeSize = 9;
  int32_t maxCode = 511;
  bool clearPending = false;
  uint32_t accum = 0;
  int32_t accumBits = 0;
  uint8_t block[256];
  int32_t blockLen = 0;
};

} // namespace

// The GIF written (GIF87a, little-endian):
//   "GIF87a"; u16 width, u16 height; flags 0xE7 (global table of 256
//   entries); background index (the low byte of the argument); aspect 0;
//   the global table, 256 x (red, green, blue); the image descriptor ","
//   u16 0, u16 0, u16 width, u16 height, flags 0; LZW minimum code size 8;
//   the data sub-blocks; a zero-length block; the trailer ";".
bool vPicture::writeGif(vStream* stream, int32_t colour, int32_t colours, int32_t background) {
  if (pixels.empty() || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) {
    setError(erPicture);
    return false;
  }
  std::vector<uint8_t> rgb = topDownRgb();
  uint8_t palette[256 * 4];
  std::vector<uint8_t> indexes = quantize(rgb.data(), colour, colours, palette);
  if (indexes.empty()) return false;

  uint8_t head[13] = {'G', 'I', 'F', '8', '7', 'a'};
  vPutLe16(head + 6, uint32_t(width));
  vPutLe16(head + 8, uint32_t(height));
  head[10] = 0xE7;
  head[11] = uint8_t(background);
  head[12] = 0;
  stream->writeBlock(head, sizeof head);
  uint8_t table[256 * 3];
  for (int i = 0; i < 256; ++i) std::memcpy(table + i * 3, palette + i * 4, 3);
  stream->writeBlock(table, sizeof table);
  uint8_t desc[11] = {','};
  vPutLe16(desc + 5, uint32_t(width));
  vPutLe16(desc + 7, uint32_t(height));
  desc[9] = 0;
  desc[10] = 8; // LZW minimum code size
  stream->writeBlock(desc, sizeof desc);
  vGifLzwEncoder(stream).encode(indexes.data(), indexes.size());
  stream->writeByte(0);
  stream->writeByte(';');
  return !stream->isError();
}
