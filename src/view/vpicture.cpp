// vPicture: the model, loading, the BMP and GIF readers and drawing. The JPEG
// reader and the writers are in vpicturejpeg.cpp and vpicturewrite.cpp, the
// animation in vpicturetimer.cpp.
#include "view/vpicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/vbytes.h"
#include "foundation/vstream.h"
#include "view/vpicturetimer.h"

namespace {

int32_t displayBits = 24;
int64_t maxPixels = int64_t(1) << 25; // 32 Mi pixels, 96 MiB of pixels

// True when the stream holds an error other than the end of its data.
bool hardError(vStream* s) {
  return s->isError() && !s->isEndOfFile();
}

// Rewinds a stream for the next reader.
void rewind(vStream* s) {
  if (s->isEndOfFile()) s->clearError();
  s->seek(0, 0);
}

} // namespace

vPicture::vPicture() = default;

vPicture::~vPicture() {
  // The timer window goes first: it leaves the window list and kills its timer.
  timerWindow.reset();
}

vPicture* vPicture::newFrame() {
  return new vPicture;
}

void vPicture::restoreBackground(vDrawContext*, const vRect&) {}

double vPicture::displayColours() {
  return std::ldexp(1.0, displayBits);
}

int32_t vPicture::bitsForColours(int32_t n) {
  if (n <= 2) return 1;
  if (n <= 16) return 4;
  if (n > 256) return 24;
  return 8;
}

void vPicture::setDisplayBits(int32_t bits) {
  displayBits = bits;
}

void vPicture::setPixelLimit(int64_t pixels) {
  maxPixels = pixels;
}

int64_t vPicture::pixelLimit() {
  return maxPixels;
}

void vPicture::reset() {
  timerWindow.reset();
  pixels.clear();
  pixels.shrink_to_fit();
  drawBits.clear();
  drawBits.shrink_to_fit();
  palette.clear();
  frames.clear();
  source.reset();
  notifyWindow = nullptr;
  clearError();
  width = height = displayWidth = displayHeight = 0;
  colourBits = 0;
  left = top = 0;
  transparent = 0;
  disposalMode = 0;
  transparentColour = 0;
  frameIndex = 0;
  delay = -1;
  drawRect = vRect();
  drawEnabled = 1;
  notDrawn = 1;
}

void vPicture::copyFrom(const vPicture& other) {
  if (&other == this) return;
  reset();
  pixels = other.pixels;
  width = other.width;
  height = other.height;
  displayWidth = other.displayWidth;
  displayHeight = other.displayHeight;
  palette = other.palette;
  colourBits = other.colourBits;
  kind = other.kind;
  left = other.left;
  top = other.top;
  transparent = other.transparent;
  disposalMode = other.disposalMode;
  transparentColour = other.transparentColour;
  delay = other.delay;
  for (const auto& f : other.frames) {
    auto copy = std::make_unique<vPicture>();
    copy->copyFrom(*f);
    frames.push_back(std::move(copy));
  }
}

bool vPicture::checkSize(int64_t w, int64_t h) {
  if (w <= 0 || h <= 0 || w > maxPixels || h > maxPixels || w * h > maxPixels) {
    setError(erPictureData);
    return false;
  }
  return true;
}

void vPicture::toCanonical() {
  const size_t row = size_t(width) * 3;
  for (size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
  for (int32_t y = 0; y < height / 2; ++y)
    std::swap_ranges(pixels.begin() + ptrdiff_t(y * row), pixels.begin() + ptrdiff_t((y + 1) * row),
                     pixels.begin() + ptrdiff_t((height - 1 - y) * row));
}

std::vector<uint8_t> vPicture::topDownRgb() const {
  std::vector<uint8_t> out(size_t(width) * height * 3);
  const size_t row = size_t(width) * 3;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = pixels.data() + size_t(height - 1 - y) * row;
    uint8_t* dst = out.data() + size_t(y) * row;
    for (int32_t x = 0; x < width; ++x) {
      dst[x * 3] = src[x * 3 + 2];
      dst[x * 3 + 1] = src[x * 3 + 1];
      dst[x * 3 + 2] = src[x * 3];
    }
  }
  return out;
}

bool vPicture::load(vStream* stream, int32_t wanted, bool keepSource) {
  kind = wanted;
  bool ok = false;
  switch (wanted) {
    case kindNone:
      if (readBmp(stream, true)) {
        kind = kindBmp;
        ok = true;
        break;
      }
      if (hardError(stream)) break;
      rewind(stream);
      if (readGif(stream)) {
        kind = kindGif;
        ok = true;
        break;
      }
      if (hardError(stream)) break;
      rewind(stream);
      if (readJpeg(stream)) {
        kind = kindJpeg;
        ok = true;
      }
      break;
    case kindJpeg:
      ok = readJpeg(stream);
      break;
    case kindGif:
      ok = readGif(stream);
      break;
    case kindBmp:
      ok = readBmp(stream, true);
      break;
    default:
      setError(erPictureData);
      return false;
  }
  if (hardError(stream)) {
    setError(stream->getCode(), stream->getText(), stream->getValue());
    return false;
  }
  if (!ok) {
    if (!isError()) setError(erPictureData);
    return false;
  }
  if (keepSource) {
    rewind(stream);
    int32_t size = stream->getSize();
    auto copy = std::make_unique<vMemStream>(uint32_t(size > 0 ? size : 0), 4096);
    stream->seek(0, 0);
    copy->copyFrom(stream);
    if (stream->isEndOfFile()) stream->clearError();
    copy->seek(0, 0);
    source = std::move(copy);
  }
  return true;
}

// ---- BMP ----

// The BMP reader.
//
// File header (14 bytes, only in files; the clipboard's bitmap has none):
//   offset 0  2  "BM"
//   offset 2  u32 file size
//   offset 6  u16 reserved, u16 reserved
//   offset 10 u32 offset of the pixel data from the file's start
// Info header (40 bytes; longer headers carry more fields after these):
//   offset 0  u32 header size     offset 4  i32 width
//   offset 8  i32 height (negative: rows top-down)
//   offset 12 u16 planes          offset 14 u16 bits per pixel (1,4,8,16,24,32)
//   offset 16 u32 compression (0 none, 3 bit-field masks; others refused)
//   offset 20 u32 image size      offset 24 i32, 28 i32 resolutions
//   offset 32 u32 colours used (0: 2^bits)   offset 36 u32 colours important
// Then, with compression 3 at 16 or 32 bits, three u32 masks red, green, blue
// (inside the longer headers, at the same place); then the rest of a longer
// header; then for 1, 4 and 8 bits the colour table, 4 bytes an entry (blue,
// green, red, reserved). Rows follow at the data offset, padded to 4 bytes.
struct vBmpReader {
  vPicture& pic;
  vStream* s;
  uint32_t consumed = 0;

  bool read(uint32_t& v) {
    consumed += 4;
    return s->readLong(v);
  }
  bool read16(uint16_t& v) {
    consumed += 2;
    return s->readWord(v);
  }

  // Shift that brings the mask's top bit to bit `top`; -1 for a mask with no
  // bit inside the pixel (a 16-bit mask of 0x10000 would otherwise be
  // shifted for ever).
  static int32_t maskShift(uint32_t mask, int32_t top) {
    if (top < 31) mask &= (uint32_t(1) << (top + 1)) - 1;
    if (!mask) return -1;
    int32_t shift = 0;
    while (!(mask & (uint32_t(1) << top))) {
      mask <<= 1;
      ++shift;
    }
    return shift;
  }
  static uint8_t channel(uint32_t value, uint32_t mask, int32_t shift, int32_t top) {
    if (shift < 0) return 0;
    return uint8_t(((value & mask) << shift) >> (top - 7));
  }

  bool run(bool fileHeader) {
    uint32_t dataOffset = 0;
    if (fileHeader) {
      uint8_t head[14];
      if (!s->readExact(head, 14) || head[0] != 'B' || head[1] != 'M') return false;
      dataOffset = vGetLe32(head + 10);
      consumed = 14;
    }
    uint32_t headerSize = 0, compression = 0, imageSize = 0, colorsUsed = 0, important = 0;
    uint32_t w = 0, h = 0, xres = 0, yres = 0;
    uint16_t planes = 0, bits = 0;
    if (!read(headerSize) || !read(w) || !read(h) || !read16(planes) || !read16(bits) ||
        !read(compression) || !read(imageSize) || !read(xres) || !read(yres) || !read(colorsUsed) ||
        !read(important))
      return false;
    // Only the 40-byte header and its longer successors share this layout;
    // run-length and embedded compressions are refused.
    if (headerSize < 40 || headerSize > 1024 || (compression != 0 && compression != 3)) {
      pic.setError(erPictureData);
      return false;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
      pic.setError(erPictureData);
      return false;
    }
    if (compression == 3 && bits != 16 && bits != 32) {
      pic.setError(erPictureData);
      return false;
    }
    int64_t width = int32_t(w), height = int32_t(h);
    bool topDown = height < 0;
    if (topDown) height = -height;
    if (!pic.checkSize(width, height)) return false;

    uint32_t masks[3] = {0, 0, 0};
    if (compression == 3)
      for (uint32_t& m : masks)
        if (!read(m)) return false;
    // The rest of a longer header.
    while (consumed < (fileHeader ? 14u : 0u) + headerSize) {
      if (s->readByte(), s->isError()) return false;
      ++consumed;
    }
    std::vector<uint8_t> table; // red, green, blue a colour
    if (bits <= 8) {
      uint32_t entries = colorsUsed ? colorsUsed : (uint32_t(1) << bits);
      if (entries > 256) {
        pic.setError(erPictureData);
        return false;
      }
      table.assign(size_t(1) << bits, 0);
      table.resize(size_t(256) * 3, 0);
      for (uint32_t i = 0; i < entries; ++i) {
        uint8_t q[4];
        if (!s->readExact(q, 4)) return false;
        consumed += 4;
        table[i * 3] = q[2];
        table[i * 3 + 1] = q[1];
        table[i * 3 + 2] = q[0];
      }
      if (double(entries) >= vPicture::displayColours())
        for (uint32_t i = 0; i < entries; ++i)
          pic.palette.push_back({table[i * 3], table[i * 3 + 1], table[i * 3 + 2], 0});
    }
    pic.colourBits = bits;
    if (fileHeader) {
      if (consumed > dataOffset) {
        pic.setError(erColorConversion);
        return false;
      }
      for (; consumed < dataOffset; ++consumed)
        if (s->readByte(), s->isError()) return false;
    }

    pic.width = pic.displayWidth = int32_t(width);
    pic.height = pic.displayHeight = int32_t(height);
    const size_t rowBytes = size_t(width) * 3;
    pic.pixels.assign(rowBytes * size_t(height), 0);
    const size_t fileRow = ((size_t(width) * bits + 31) >> 5) << 2;
    std::vector<uint8_t> row(fileRow);
    int32_t shifts[3];
    const int32_t topBit = bits == 16 ? 15 : 31;
    for (int i = 0; i < 3; ++i) shifts[i] = maskShift(masks[i], topBit);

    int32_t rowsRead = 0;
    for (; rowsRead < int32_t(height); ++rowsRead) {
      uint32_t got = s->readBlock(row.data(), uint32_t(fileRow));
      if (got == 0) break;
      // The canonical buffer is bottom-up; a top-down file fills it from the
      // top and is moved down when it ends early.
      uint8_t* out = pic.pixels.data() +
                     size_t(topDown ? int32_t(height) - 1 - rowsRead : rowsRead) * rowBytes;
      decodeRow(row.data(), out, int32_t(width), bits, compression, masks, shifts, topBit,
                table.data());
      if (got < fileRow) {
        ++rowsRead;
        break;
      }
    }
    if (rowsRead < int32_t(height)) {
      if (topDown)
        std::memmove(pic.pixels.data(),
                     pic.pixels.data() + size_t(int32_t(height) - rowsRead) * rowBytes,
                     size_t(rowsRead) * rowBytes);
      pic.height = pic.displayHeight = rowsRead;
      pic.pixels.resize(size_t(rowsRead) * rowBytes);
    }
    return true;
  }

  static void decodeRow(const uint8_t* in, uint8_t* out, int32_t width, int bits,
                        uint32_t compression, const uint32_t* masks, const int32_t* shifts,
                        int32_t topBit, const uint8_t* table) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t r = 0, g = 0, b = 0;
      switch (bits) {
        case 24:
          b = in[x * 3];
          g = in[x * 3 + 1];
          r = in[x * 3 + 2];
          break;
        case 32:
          if (compression == 3) {
            uint32_t v = vGetLe32(in + x * 4);
            r = channel(v, masks[0], shifts[0], topBit);
            g = channel(v, masks[1], shifts[1], topBit);
            b = channel(v, masks[2], shifts[2], topBit);
          } else {
            b = in[x * 4];
            g = in[x * 4 + 1];
            r = in[x * 4 + 2];
          }
          break;
        case 16: {
          uint32_t v = vGetLe16(in + x * 2);
          if (compression == 3) {
            r = channel(v, masks[0], shifts[0], topBit);
            g = channel(v, masks[1], shifts[1], topBit);
            b = channel(v, masks[2], shifts[2], topBit);
          } else {
            r = uint8_t(((v >> 10) & 0x1F) << 3);
            g = uint8_t(((v >> 5) & 0x1F) << 3);
            b = uint8_t((v & 0x1F) << 3);
          }
          break;
        }
        default: {
          int32_t bit = x * bits;
          uint32_t idx = (in[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
          r = table[idx * 3];
          g = table[idx * 3 + 1];
          b = table[idx * 3 + 2];
        }
      }
      out[x * 3] = b;
      out[x * 3 + 1] = g;
      out[x * 3 + 2] = r;
    }
  }
};

bool vPicture::readBmp(vStream* stream, bool withFileHeader) {
  reset();
  vBmpReader reader{*this, stream};
  return reader.run(withFileHeader);
}

// ---- GIF ----

// The LZW decoder of GIF image data: variable-length codes, least significant
// bit first, up to 12 bits, in sub-blocks of a count byte and that many bytes.
class vGifLzw {
 public:
  enum : int32_t { codeEnd = -1, codeError = -2 };

  vGifLzw(vStream* s) : s(s) {}

  // False for a minimum code size no GIF can have.
  bool start(int32_t minimumSize) {
    if (minimumSize < 1 || minimumSize > 11) return false;
    minSize = minimumSize;
    clearCode = 1 << minSize;
    endCode = clearCode + 1;
    resetTable();
    return true;
  }

  // The next colour index, codeEnd at the end of the data, codeError on
  // malformed data.
  int32_t next() {
    if (sp > 0) return stack[--sp];
    for (;;) {
      int32_t code = readCode();
      if (code < 0) return code;
      if (code == clearCode) {
        resetTable();
        continue;
      }
      if (code == endCode) {
        skipRest();
        return codeEnd;
      }
      if (prev < 0) {
        // The first code of the data or after a clear code is a root.
        if (code >= clearCode) return codeError;
        prev = code;
        first = code;
        return code;
      }
      int32_t in = code;
      if (code >= nextFree) {
        push(first);
        code = prev;
      }
      while (code >= clearCode) {
        if (prefix[code] == code || !push(suffix[code])) return codeError;
        code = prefix[code];
      }
      first = suffix[code];
      if (!push(first)) return codeError;
      if (nextFree < 4096) {
        prefix[nextFree] = uint16_t(prev);
        suffix[nextFree] = uint16_t(first);
        ++nextFree;
        if (nextFree >= limit && limit < 4096) {
          limit *= 2;
          ++codeSize;
        }
      }
      prev = in;
      return stack[--sp];
    }
  }

  // Skips the data sub-blocks left, up to the zero-length one.
  void skipRest() {
    while (!blocksEnded) {
      uint8_t n = s->readByte();
      if (s->isError() || n == 0) {
        blocksEnded = true;
        break;
      }
      uint8_t skip[255];
      if (!s->readExact(skip, n)) blocksEnded = true;
    }
  }

 private:
  void resetTable() {
    codeSize = minSize + 1;
    nextFree = clearCode + 2;
    limit = 2 * clearCode;
    std::memset(prefix, 0, sizeof prefix);
    std::memset(suffix, 0, sizeof suffix);
    for (int32_t i = 0; i < clearCode; ++i) suffix[i] = uint16_t(i);
    prev = -1;
  }

  bool push(int32_t v) {
    if (sp >= int32_t(sizeof stack / sizeof stack[0])) return false;
    stack[sp++] = uint16_t(v);
    return true;
  }

  // Reads the next data sub-block; false at the end of the data.
  bool nextBlock() {
    if (blocksEnded) return false;
    uint8_t n = s->readByte();
    if (s->isError() || n == 0) {
      blocksEnded = true;
      return false;
    }
    blockLen = s->readBlock(block, n);
    blockPos = 0;
    if (blockLen < n) blocksEnded = true;
    return blockLen > 0;
  }

  int32_t readCode() {
    while (bitCount < codeSize) {
      if (blockPos >= blockLen && !nextBlock()) {
        if (hardStreamError()) return codeError;
        // Past the data: every further code reads as 0, unless some bits
        // were left, which ends the image.
        if (bitCount == 0) return 0;
        return codeEnd;
      }
      bits |= uint32_t(block[blockPos++]) << bitCount;
      bitCount += 8;
    }
    int32_t code = int32_t(bits & ((uint32_t(1) << codeSize) - 1));
    bits >>= codeSize;
    bitCount -= codeSize;
    return code;
  }

  bool hardStreamError() const { return s->isError() && !s->isEndOfFile(); }

  vStream* s;
  int32_t minSize = 0, clearCode = 0, endCode = 0, codeSize = 0, nextFree = 0, limit = 0;
  int32_t prev = -1, first = 0;
  uint16_t prefix[4096];
  uint16_t suffix[4096];
  // Pending indexes of a string: at most twice the table's size.
  uint16_t stack[8192];
  int32_t sp = 0;
  uint32_t bits = 0;
  int32_t bitCount = 0;
  bool blocksEnded = false;
  uint8_t block[255];
  uint32_t blockLen = 0, blockPos = 0;
};

// The GIF reader.
//
// Header (13 bytes): "GIF87a" or "GIF89a"; u16 screen width, u16 screen
// height; flags (0x80 global table, bits 4-6 colour resolution - 1, bits 0-2
// table size field: 2 << field entries); background index; aspect ratio.
// Global colour table: entries of red, green, blue.
// Blocks: 0x21 extension (label, sub-blocks; 0xF9 graphic control: packed
// byte with disposal (bits 2-4), user input (bit 1), transparency (bit 0),
// u16 delay in hundredths, transparent index), 0x2C image descriptor (u16
// left, top, width, height; flags 0x80 local table, 0x40 interlaced, bits 0-2
// table size field: 1 << (field + 1)), local table, the LZW minimum code size
// and the data sub-blocks; 0x3B trailer.
struct vGifReader {
  vPicture& pic;
  vStream* s;

  bool header() {
    uint8_t h[13];
    if (!s->readExact(h, 6) || std::memcmp(h, "GIF", 3) != 0) return false;
    if (std::memcmp(h + 3, "87a", 3) != 0 && std::memcmp(h + 3, "89a", 3) != 0) {
      pic.setError(erPictureData);
      return false;
    }
    if (!s->readExact(h + 6, 7)) return false;
    pic.screenWidth = vGetLe16(h + 6);
    pic.screenHeight = vGetLe16(h + 8);
    uint8_t flags = h[10];
    pic.backgroundIndex = h[11];
    pic.aspectRatio = h[12];
    pic.tableSize = 2 << (flags & 7);
    pic.colourResolution = ((flags & 0x70) >> 3) + 1;
    pic.gcTransparentIndex = pic.gcDelay = pic.gcUserInput = -1;
    pic.gcDisposal = 0;
    std::memset(pic.colourTable, 0, sizeof pic.colourTable);
    if (flags & 0x80)
      for (int32_t i = 0; i < pic.tableSize; ++i) {
        uint8_t rgb[3];
        if (!s->readExact(rgb, 3)) return false;
        for (int c = 0; c < 3; ++c) pic.colourTable[c][i] = rgb[c];
      }
    return true;
  }

  void skipSubBlocks() {
    for (;;) {
      uint8_t n = s->readByte();
      if (s->isError() || n == 0) return;
      uint8_t skip[255];
      if (!s->readExact(skip, n)) return;
    }
  }

  // Reads blocks up to the next image descriptor; false when none follows.
  bool findImage() {
    for (;;) {
      uint8_t b = s->readByte();
      if (s->isError()) return false;
      if (b == 0x2C) return true;
      if (b != 0x21) continue;
      uint8_t label = s->readByte();
      if (s->isError()) return false;
      if (label == 0xF9) {
        uint8_t n = s->readByte();
        if (s->isError()) return false;
        uint8_t d[255] = {};
        if (n && !s->readExact(d, n)) return false;
        if (n >= 4) {
          pic.gcDisposal = (d[0] >> 2) & 7;
          pic.gcUserInput = (d[0] >> 1) & 1;
          pic.gcDelay = d[1] | (d[2] << 8);
          if (d[0] & 1) pic.gcTransparentIndex = d[3];
        }
        if (n == 0) continue;
      }
      skipSubBlocks();
    }
  }

  // Reads one image (its descriptor byte already read) into pic.
  bool image() {
    uint8_t d[9];
    if (!s->readExact(d, 9)) return false;
    pic.left = vGetLe16(d);
    pic.top = vGetLe16(d + 2);
    int32_t w = vGetLe16(d + 4), h = vGetLe16(d + 6);
    uint8_t flags = d[8];
    if (!pic.checkSize(w, h)) return false;
    uint8_t planes[3][256];
    std::memcpy(planes, pic.colourTable, sizeof planes);
    int32_t size = pic.tableSize;
    if (flags & 0x80) {
      size = 1 << ((flags & 7) + 1);
      std::memset(planes, 0, sizeof planes);
      for (int32_t i = 0; i < size; ++i) {
        uint8_t rgb[3];
        if (!s->readExact(rgb, 3)) return false;
        for (int c = 0; c < 3; ++c) planes[c][i] = rgb[c];
      }
    }
    if (pic.gcTransparentIndex >= 0) {
      int32_t t = pic.gcTransparentIndex;
      pic.transparent = 1;
      pic.disposalMode = pic.gcDisposal;
      pic.transparentColour =
          (uint32_t(planes[0][t]) << 16) | (uint32_t(planes[1][t]) << 8) | planes[2][t];
    }
    pic.delay = pic.gcDelay;

    uint8_t minSize = s->readByte();
    if (s->isError()) return false;
    auto lzw = std::make_unique<vGifLzw>(s);
    if (!lzw->start(minSize)) {
      pic.setError(erPictureData);
      return false;
    }
    std::vector<uint8_t> indexes(size_t(w) * h, 0);
    int32_t reached = decode(*lzw, indexes.data(), w, h, (flags & 0x40) != 0);
    if (reached <= 0) return false;

    pic.width = pic.displayWidth = w;
    pic.height = pic.displayHeight = reached;
    pic.pixels.resize(size_t(w) * reached * 3);
    uint8_t* out = pic.pixels.data();
    for (size_t i = 0; i < size_t(w) * reached; ++i) {
      uint8_t idx = indexes[i];
      *out++ = planes[0][idx];
      *out++ = planes[1][idx];
      *out++ = planes[2][idx];
    }
    pic.toCanonical();
    pic.colourBits = vPicture::bitsForColours(size);
    if (double(size) >= vPicture::displayColours())
      for (int32_t i = 0; i < size; ++i)
        pic.palette.push_back({planes[0][i], planes[1][i], planes[2][i], 0});
    return true;
  }

  // Decodes the rows; the number of rows reached (0: not even a first code).
  static int32_t decode(vGifLzw& lzw, uint8_t* out, int32_t w, int32_t h, bool interlaced) {
    static const int32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2},
                         copies[4] = {7, 3, 1, 0};
    int32_t pass = 0, row = 0, x = 0, reached = 0;
    bool firstPassDone = !interlaced;
    bool any = false;
    for (;;) {
      int32_t v = lzw.next();
      if (v < 0) break;
      any = true;
      out[size_t(row) * w + x] = uint8_t(v);
      reached = std::max(reached, row + 1);
      if (++x < w) continue;
      x = 0;
      if (interlaced) {
        for (int32_t c = 1; c <= copies[pass] && row + c < h; ++c)
          std::memcpy(out + size_t(row + c) * w, out + size_t(row) * w, size_t(w));
        reached = std::max(reached, std::min(h, row + 1 + copies[pass]));
        row += steps[pass];
        while (row >= h && pass < 3) {
          if (pass == 0) firstPassDone = true;
          row = starts[++pass];
        }
        if (row >= h) break;
      } else if (++row >= h) {
        break;
      }
    }
    if (!any) return 0;
    if (interlaced && firstPassDone) return h;
    return reached;
  }
};

bool vPicture::readGif(vStream* stream) {
  reset();
  vGifReader reader{*this, stream};
  if (!reader.header() || !reader.findImage() || !reader.image()) return false;
  while (!stream->isError()) {
    std::unique_ptr<vPicture> frame(newFrame());
    frame->screenWidth = screenWidth;
    frame->screenHeight = screenHeight;
    std::memcpy(frame->colourTable, colourTable, sizeof colourTable);
    frame->tableSize = tableSize;
    frame->colourResolution = colourResolution;
    frame->backgroundIndex = backgroundIndex;
    frame->aspectRatio = aspectRatio;
    frame->gcTransparentIndex = gcTransparentIndex;
    frame->gcDelay = gcDelay;
    frame->gcUserInput = gcUserInput;
    frame->gcDisposal = gcDisposal;
    vGifReader next{*frame, stream};
    if (!next.findImage() || !next.image()) break;
    if (frames.empty()) frames.reserve(3);
    frames.push_back(std::move(frame));
  }
  // Whatever ended the frames, the first image stands.
  if (stream->isEndOfFile()) stream->clearError();
  return true;
}

// ---- drawing ----

void vPicture::makeDrawBits() {
  const size_t stride = ((size_t(width) * 3 + 3) / 4) * 4;
  drawBits.assign(stride * height, 0);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(drawBits.data() + y * stride, pixels.data() + size_t(y) * width * 3,
                size_t(width) * 3);
}

void vPicture::draw(vDrawContext* dc, const vRect& rect, bool remember, bool memoryFromDesktop) {
  if (remember) drawRect = rect;
  notDrawn = 0;
  if (pixels.empty() || !drawEnabled || !dc) return;
  if (drawBits.empty()) makeDrawBits();

  // Place: centred, shrunk with the proportions kept, never enlarged.
  vRect dest = rect;
  int32_t rw = rect.width(), rh = rect.height();
  int32_t dw = displayWidth ? displayWidth : width, dh = displayHeight ? displayHeight : height;
  int32_t outW = dw, outH = dh;
  if (rw < dw || rh < dh) {
    int32_t sx = rw < dw ? int32_t(int64_t(100) * rw / dw) : 100;
    int32_t sy = rh < dh ? int32_t(int64_t(100) * rh / dh) : 100;
    if (sx <= sy) {
      outW = rw;
      outH = int32_t(int64_t(dh) * sx / 100);
    } else {
      outH = rh;
      outW = int32_t(int64_t(dw) * sy / 100);
    }
  }
  dest.left = rect.left + (rw > outW ? (rw - outW) / 2 : 0);
  dest.top = rect.top + (rh > outH ? (rh - outH) / 2 : 0);
  dest.right = dest.left + outW;
  dest.bottom = dest.top + outH;

  const int32_t stride = int32_t(((size_t(width) * 3 + 3) / 4) * 4);
  vBitmapRef bm{drawBits.data(), width, height, stride};
  if (!transparent) {
    dc->drawBitmap(bm, dest, false, 0);
  } else if (dc->isPrinter() || memoryFromDesktop) {
    // Printers cannot show what lies under the picture: transparent pixels
    // become white on a white area.
    std::vector<uint8_t> copy = drawBits;
    const uint8_t tb = transparentColour & 0xFF, tg = (transparentColour >> 8) & 0xFF,
                  tr = (transparentColour >> 16) & 0xFF;
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* p = copy.data() + size_t(y) * stride;
      for (int32_t x = 0; x < width; ++x, p += 3)
        if (p[0] == tb && p[1] == tg && p[2] == tr) p[0] = p[1] = p[2] = 0xFF;
    }
    dc->fillRect(dest, 0x00FFFFFF);
    dc->drawBitmap(vBitmapRef{copy.data(), width, height, stride}, dest, false, 0);
  } else {
    dc->drawBitmap(bm, dest, true, transparentColour);
  }

  if (remember && !frames.empty() && notifyWindow) startAnimation(dc);
}
