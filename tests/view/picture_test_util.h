// Test helpers for pictures: a scratch folder, ImageMagick and djpeg as
// oracles that share no code with the readers, and the picture's pixels in
// the top-down red-green-blue order those tools print.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "foundation/codec_oracle.h"
#include "foundation/vstatus.h"
#include "foundation/vstream.h"
#include "view/vpicture.h"

namespace pictest {

class Scratch {
 public:
  Scratch() {
    char templ[] = "/tmp/vlaw-view-XXXXXX";
    dir = ::mkdtemp(templ);
  }
  ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

// Runs a shell command; its standard output.
inline std::string sh(const std::string& command, bool* ok = nullptr) {
  return oracle::run(command, "", ok);
}

// The picture's pixels as top-down red, green, blue.
inline std::string rgbOf(const vPicture& p) {
  std::string out(size_t(p.getWidth()) * p.getHeight() * 3, '\0');
  const uint8_t* bits = p.getBits();
  for (int32_t y = 0; y < p.getHeight(); ++y)
    for (int32_t x = 0; x < p.getWidth(); ++x) {
      const uint8_t* s = bits + (size_t(p.getHeight() - 1 - y) * p.getWidth() + x) * 3;
      char* d = out.data() + (size_t(y) * p.getWidth() + x) * 3;
      d[0] = char(s[2]);
      d[1] = char(s[1]);
      d[2] = char(s[0]);
    }
  return out;
}

// A memory stream over a copy of bytes.
inline vMemStream* streamOf(const std::string& bytes) {
  void* block = vAlloc(bytes.size() ? bytes.size() : 1);
  std::memcpy(block, bytes.data(), bytes.size());
  return new vMemStream(block, uint32_t(bytes.size()), 0);
}

// Reads bytes into pic; true on success.
inline bool loadBytes(vPicture& pic, const std::string& bytes, int32_t kind = 0) {
  vMemStream* s = streamOf(bytes);
  bool ok = pic.load(s, kind);
  delete s;
  return ok;
}

// The pixels of a PNM (P5 or P6) as red, green, blue; width and height out.
inline std::string pnmRgb(const std::string& pnm, int* w = nullptr, int* h = nullptr) {
  int width = 0, height = 0, maxval = 0, used = 0;
  char magic[3] = {};
  if (std::sscanf(pnm.c_str(), "%2s %d %d %d%n", magic, &width, &height, &maxval, &used) != 4)
    return {};
  std::string data = pnm.substr(size_t(used) + 1);
  if (w) *w = width;
  if (h) *h = height;
  if (std::strcmp(magic, "P6") == 0) return data;
  std::string out;
  for (char c : data) out.append(3, c);
  return out;
}

} // namespace pictest

namespace pictest {

// A 24-bit BMP of top-down red-green-blue pixels, written from the format's
// table (rows bottom-up, padded to 4 bytes).
inline std::string bmp24(int32_t w, int32_t h, const std::string& rgb) {
  const uint32_t row = ((uint32_t(w) * 24 + 31) >> 5) << 2;
  std::string out(54 + row * uint32_t(h), '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = char(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, uint32_t(out.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  out[26] = 1;
  out[28] = 24;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const char* s = rgb.data() + (size_t(h - 1 - y) * w + x) * 3;
      char* d = out.data() + 54 + y * row + x * 3;
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  return out;
}

// A picture of the given top-down red-green-blue pixels.
inline bool makePicture(vPicture& pic, int32_t w, int32_t h, const std::string& rgb) {
  return loadBytes(pic, bmp24(w, h, rgb), vPicture::kindBmp);
}

} // namespace pictest
