/*
 * Reads an icon file into memory, checks its directory and turns the first image into either RGBA
 * pixels or a stored PNG. Offsets and sizes come from the file, so they are checked against the
 * buffer before the data behind them is read. The result is written only after the last check has
 * passed, which leaves the caller's icon unchanged on failure.
 */
#include "connect/vmoduleicon.h"

#include <cstring>
#include <fstream>

#include "foundation/vbytes.h"

namespace {

// 4 MiB, which also keeps the byte count well inside the uint32_t that vDecodeIcon takes.
constexpr uint32_t maxIconFile = 4u << 20;

// Rounds a row up to whole 32-bit words: 17 pixels at 1 bit take 4 bytes, 33 pixels take 8.
uint32_t rowBytes(uint32_t width, uint32_t bits) {
  return ((width * bits + 31) / 32) * 4;
}

bool decodeBitmap(const uint8_t* image, uint32_t size, vModuleIcon& icon) {
  if (size < 40) return false;
  const uint32_t header = vGetLe32(image);
  const int32_t width = int32_t(vGetLe32(image + 4));
  const int32_t height2 = int32_t(vGetLe32(image + 8));
  const uint32_t bits = vGetLe16(image + 14);
  const uint32_t compression = vGetLe32(image + 16);
  uint32_t colours = vGetLe32(image + 32);
  if (header < 40 || header > size || compression != 0) return false;
  // The stored height covers both bitmaps, so it must be even and may reach 512; a 32 x 32 icon
  // stores 64.
  if (width <= 0 || width > 256 || height2 <= 0 || height2 > 512 || height2 % 2) return false;
  const auto w = uint32_t(width);
  const auto h = uint32_t(height2 / 2);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return false;
  if (bits <= 8) {
    // A count of zero, or one too large for the depth, means the full palette, such as 16 entries
    // at 4 bits.
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
  } else {
    colours = 0;
  }
  // The sums are 64-bit because the header size comes from the file and could wrap a 32-bit total
  // past the check below.
  const uint64_t paletteEnd = uint64_t(header) + uint64_t(colours) * 4;
  const uint64_t xorEnd = paletteEnd + uint64_t(rowBytes(w, bits)) * h;
  const uint64_t andEnd = xorEnd + uint64_t(rowBytes(w, 1)) * h;
  // Some 32-bit icons leave the mask out; their alpha says it all.
  if (xorEnd > size || (bits != 32 && andEnd > size)) return false;
  const uint8_t* palette = image + header;
  const uint8_t* pixels = image + paletteEnd;
  const uint8_t* mask = andEnd <= size ? image + xorEnd : nullptr;

  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = pixels + size_t(rowBytes(w, bits)) * (h - 1 - y);
    const uint8_t* maskRow = mask ? mask + size_t(rowBytes(w, 1)) * (h - 1 - y) : nullptr;
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* out = &rgba[(size_t(y) * w + x) * 4];
      uint8_t b = 0, g = 0, r = 0, a = 255;
      if (bits == 32 || bits == 24) {
        const uint8_t* p = row + size_t(x) * (bits / 8);
        b = p[0];
        g = p[1];
        r = p[2];
        if (bits == 32) a = p[3];
      } else {
        const uint32_t bit = x * bits;
        // The leftmost pixel sits in the high bits. At 4 bits, pixel 0 shifts by 4 and pixel 1 by
        // 0, both from byte 0.
        const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // A palette may be shorter than the depth allows, so a larger index would read beyond its
        // entries.
        if (index >= colours) return false;
        b = palette[index * 4];
        g = palette[index * 4 + 1];
        r = palette[index * 4 + 2];
      }
      if (maskRow && bits != 32 && ((maskRow[x / 8] >> (7 - x % 8)) & 1)) a = 0;
      out[0] = r;
      out[1] = g;
      out[2] = b;
      out[3] = a;
    }
  }
  icon.programIcon = 0;
  icon.width = int32_t(w);
  icon.height = int32_t(h);
  icon.rgba = std::move(rgba);
  icon.png.clear();
  return true;
}

} // namespace

bool vDecodeIcon(const void* data, uint32_t size, vModuleIcon& icon) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (!bytes || size < 6 + 16) return false;
  if (vGetLe16(bytes) != 0 || vGetLe16(bytes + 2) != 1 || vGetLe16(bytes + 4) == 0) return false;
  const uint8_t* entry = bytes + 6;
  const uint32_t imageSize = vGetLe32(entry + 8);
  const uint32_t offset = vGetLe32(entry + 12);
  // The offset is tested first so that size - offset cannot wrap; adding offset and imageSize
  // instead could overflow.
  if (offset > size || imageSize > size - offset || imageSize == 0) return false;
  const uint8_t* image = bytes + offset;
  static const uint8_t pngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (imageSize >= 8 && std::memcmp(image, pngMagic, 8) == 0) {
    icon.programIcon = 0;
    icon.width = entry[0] ? entry[0] : 256;
    icon.height = entry[1] ? entry[1] : 256;
    icon.rgba.clear();
    icon.png.assign(reinterpret_cast<const char*>(image), imageSize);
    return true;
  }
  return decodeBitmap(image, imageSize, icon);
}

bool vLoadIconFile(const char* path, vModuleIcon& icon) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes;
  char buffer[4096];
  // The last, shorter read sets the fail state but still delivers bytes, which gcount() reveals. A
  // 10000-byte file arrives as 4096, 4096 and 1808.
  while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
    bytes.append(buffer, size_t(in.gcount()));
    if (bytes.size() > maxIconFile) return false;
  }
  return vDecodeIcon(bytes.data(), uint32_t(bytes.size()), icon);
}
