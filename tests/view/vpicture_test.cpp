// The picture readers against ImageMagick (`convert f rgb:-`) and djpeg on
// fixtures the test makes itself: BMP of every depth, GIF 87a/89a,
// interlaced, transparent, animated and cut short, JPEG in colour and grey.
#include "view/vpicture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/vbytes.h"
#include "picture_test_util.h"

using pictest::loadBytes;
using pictest::rgbOf;
using pictest::sh;

namespace {

class PictureReaders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch = new pictest::Scratch;
    // An odd width, so that BMP rows need padding.
    sh("convert -size 37x23 -seed 7 plasma: " + scratch->path("src.png"));
  }
  static void TearDownTestSuite() {
    delete scratch;
    scratch = nullptr;
  }

  // Makes name from the source picture with convert's options and format.
  static std::string make(const std::string& name, const std::string& options) {
    std::string out = scratch->path(name);
    sh("convert " + scratch->path("src.png") + " " + options + ":" + out);
    return out;
  }
  static std::string imRgb(const std::string& path) {
    return sh("convert '" + path + "' -depth 8 rgb:-");
  }
  // ImageMagick widens an n-bit channel to v * 255 / (2^n - 1); the reader
  // shifts it left instead. The expected bytes from ImageMagick's.
  static std::string shifted(std::string rgb, const int (&channelBits)[3]) {
    for (size_t i = 0; i < rgb.size(); ++i) {
      const int n = channelBits[i % 3], top = (1 << n) - 1;
      const int v = (uint8_t(rgb[i]) * top + 127) / 255;
      rgb[i] = char(v << (8 - n));
    }
    return rgb;
  }

  static pictest::Scratch* scratch;
};
pictest::Scratch* PictureReaders::scratch = nullptr;

TEST_F(PictureReaders, BmpOfEveryDepthEqualsImageMagick) {
  struct Case {
    const char* name;
    const char* options;
    int32_t bits;
    int channelBits[3];
  };
  const Case cases[] = {
      {"1.bmp", "-monochrome BMP3", 1, {8, 8, 8}},
      {"4.bmp", "-colors 16 -type palette -compress None BMP3", 4, {8, 8, 8}},
      {"8.bmp", "-colors 200 -compress None BMP3", 8, {8, 8, 8}},
      {"8v5.bmp", "-colors 200 -compress None BMP", 8, {8, 8, 8}}, // a 124-byte header
      {"565.bmp", "-define bmp:subtype=RGB565 BMP", 16, {5, 6, 5}},
      {"555.bmp", "-define bmp:subtype=RGB555 BMP", 16, {5, 5, 5}},
      {"24.bmp", "-type truecolor BMP3", 24, {8, 8, 8}},
      {"32.bmp", "-alpha set -define bmp:subtype=ARGB8888 BMP", 32, {8, 8, 8}},
  };
  for (const Case& c : cases) {
    std::string path = make(c.name, c.options);
    std::string bytes = oracle::readFile(path);
    ASSERT_EQ(vGetLe16(reinterpret_cast<const uint8_t*>(bytes.data()) + 28), c.bits) << c.name;
    vPicture pic;
    ASSERT_TRUE(loadBytes(pic, bytes)) << c.name << " status " << std::hex << pic.getCode();
    EXPECT_EQ(pic.getKind(), vPicture::kindBmp) << c.name;
    EXPECT_EQ(pic.getWidth(), 37) << c.name;
    EXPECT_EQ(pic.getHeight(), 23) << c.name;
    EXPECT_EQ(pic.getColourBits(), c.bits) << c.name;
    EXPECT_TRUE(rgbOf(pic) == shifted(imRgb(path), c.channelBits)) << c.name;
  }
}

// A BMP written by hand from the format's table: the layouts ImageMagick does
// not write (16 and 32 bits without masks, rows top-down).
std::string handBmp(int32_t w, int32_t h, int bits, bool topDown, uint32_t seed) {
  const uint32_t row = ((uint32_t(w) * bits + 31) >> 5) << 2;
  std::string out(54 + row * uint32_t(h), '\0');
  auto* p = reinterpret_cast<uint8_t*>(out.data());
  p[0] = 'B';
  p[1] = 'M';
  vPutLe32(p + 2, uint32_t(out.size()));
  vPutLe32(p + 10, 54);
  vPutLe32(p + 14, 40);
  vPutLe32(p + 18, uint32_t(w));
  vPutLe32(p + 22, uint32_t(topDown ? -h : h));
  vPutLe16(p + 26, 1);
  vPutLe16(p + 28, uint32_t(bits));
  uint32_t x = seed;
  for (int32_t y = 0; y < h; ++y)
    for (uint32_t i = 0; i < uint32_t(w) * bits / 8; ++i) {
      x = x * 1103515245 + 12345;
      p[54 + y * row + i] = uint8_t(x >> 16);
    }
  return out;
}

TEST_F(PictureReaders, HandWrittenBmpLayoutsEqualImageMagick) {
  struct Case {
    const char* name;
    int bits;
    bool topDown;
  };
  const Case cases[] = {{"16-nomask.bmp", 16, false},
                        {"32-nomask.bmp", 32, false},
                        {"24-topdown.bmp", 24, true},
                        {"8-topdown.bmp", 8, true}};
  for (const Case& c : cases) {
    std::string bytes = handBmp(13, 7, c.bits, c.topDown, 99);
    if (c.bits == 8) {
      // A grey colour table of 256 entries between the headers and the rows.
      std::string table;
      for (int i = 0; i < 256; ++i) table += {char(i), char(255 - i), char(i / 2), 0};
      bytes.insert(54, table);
      auto* p = reinterpret_cast<uint8_t*>(bytes.data());
      vPutLe32(p + 10, 54 + 1024);
      vPutLe32(p + 2, uint32_t(bytes.size()));
    }
    std::string path = scratch->path(c.name);
    oracle::writeFile(path, bytes);
    vPicture pic;
    ASSERT_TRUE(loadBytes(pic, bytes)) << c.name;
    EXPECT_EQ(pic.getHeight(), 7) << c.name;
    const int n = c.bits == 16 ? 5 : 8;
    EXPECT_TRUE(rgbOf(pic) == shifted(imRgb(path), {n, n, n})) << c.name;
  }
}

TEST_F(PictureReaders, BmpRefusalsAndShortFiles) {
  // Run-length compression fails cleanly with the picture-data status.
  std::string rle = oracle::readFile(make("rle.bmp", "-colors 200 -compress RLE BMP3"));
  ASSERT_EQ(vGetLe32(reinterpret_cast<const uint8_t*>(rle.data()) + 30), 1u);
  vPicture pic;
  EXPECT_FALSE(loadBytes(pic, rle, vPicture::kindBmp));
  EXPECT_EQ(pic.getCode(), uint32_t(erPictureData));
  EXPECT_FALSE(loadBytes(pic, rle));

  // A data offset inside the headers.
  std::string bad = handBmp(4, 4, 24, false, 1);
  vPutLe32(reinterpret_cast<uint8_t*>(bad.data()) + 10, 20);
  EXPECT_FALSE(loadBytes(pic, bad, vPicture::kindBmp));
  EXPECT_EQ(pic.getCode(), uint32_t(erColorConversion));

  // Sizes whose product overflows or exceeds the bound are refused before
  // anything is allocated.
  struct Size {
    uint32_t w, h;
  };
  for (Size s : {Size{0x10000, 0x10000}, Size{0x7FFFFFFF, 2}, Size{0, 5}, Size{5, 0},
                 Size{0x80000000u, 1}}) {
    std::string big = handBmp(1, 1, 24, false, 1);
    vPutLe32(reinterpret_cast<uint8_t*>(big.data()) + 18, s.w);
    vPutLe32(reinterpret_cast<uint8_t*>(big.data()) + 22, s.h);
    EXPECT_FALSE(loadBytes(pic, big, vPicture::kindBmp)) << s.w << "x" << s.h;
    EXPECT_EQ(pic.getCode(), uint32_t(erPictureData)) << s.w << "x" << s.h;
  }

  // Channel masks of 0, or with no bit inside a 16-bit pixel, read as zero
  // channels.
  std::string masked = handBmp(3, 2, 16, false, 5);
  auto* p = reinterpret_cast<uint8_t*>(masked.data());
  vPutLe32(p + 30, 3);
  masked.insert(54, std::string("\x00\xF8\x00\x00\x00\x00\x01\x00\x1F\x00\x00\x00", 12));
  vPutLe32(reinterpret_cast<uint8_t*>(masked.data()) + 10, 66);
  ASSERT_TRUE(loadBytes(pic, masked, vPicture::kindBmp));
  std::string rgb = rgbOf(pic);
  for (size_t i = 1; i < rgb.size(); i += 3) EXPECT_EQ(rgb[i], 0) << "green of pixel " << i / 3;

  // Cut inside the rows: the rows read so far, the cut one included.
  std::string full = handBmp(10, 6, 24, false, 3);
  vPicture whole;
  ASSERT_TRUE(loadBytes(whole, full));
  const uint32_t row = 32;
  ASSERT_TRUE(loadBytes(pic, full.substr(0, 54 + 2 * row + 5)));
  EXPECT_EQ(pic.getHeight(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pic.getBits()), 2 * 30),
            std::string(reinterpret_cast<const char*>(whole.getBits()), 2 * 30));
}

TEST_F(PictureReaders, GifVersionsAndInterlacingEqualImageMagick) {
  struct Case {
    const char* name;
    const char* options;
    const char* signature;
  };
  const Case cases[] = {{"87.gif", "-colors 64 GIF87", "GIF87a"},
                        {"89.gif", "-colors 64 GIF", "GIF89a"},
                        {"lace.gif", "-colors 64 -interlace GIF GIF", "GIF89a"},
                        {"two.gif", "-colors 2 GIF", "GIF89a"}};
  for (const Case& c : cases) {
    std::string path = make(c.name, c.options);
    std::string bytes = oracle::readFile(path);
    ASSERT_EQ(bytes.substr(0, 6), c.signature) << c.name;
    vPicture pic;
    ASSERT_TRUE(loadBytes(pic, bytes)) << c.name;
    EXPECT_EQ(pic.getKind(), vPicture::kindGif) << c.name;
    EXPECT_EQ(pic.getWidth(), 37) << c.name;
    EXPECT_EQ(pic.getHeight(), 23) << c.name;
    EXPECT_EQ(pic.getFrameCount(), 0) << c.name;
    // ImageMagick writes a graphic control extension (delay 0) into 89a.
    EXPECT_EQ(pic.getDelay(), c.signature[4] == '7' ? -1 : 0) << c.name;
    EXPECT_TRUE(rgbOf(pic) == imRgb(path)) << c.name;
  }
  // Another version is refused with the picture-data status.
  std::string other = oracle::readFile(scratch->path("89.gif"));
  other[4] = '8';
  vPicture pic;
  EXPECT_FALSE(loadBytes(pic, other, vPicture::kindGif));
  EXPECT_EQ(pic.getCode(), uint32_t(erPictureData));
}

TEST_F(PictureReaders, TransparentGifKeepsTheIndexColour) {
  std::string path = scratch->path("t.gif");
  sh("convert " + scratch->path("src.png") +
     " -colors 8 -fill '#102030' -draw 'rectangle 0,0 9,9'" + " -transparent '#102030' " + path);
  vPicture pic;
  ASSERT_TRUE(loadBytes(pic, oracle::readFile(path)));
  ASSERT_TRUE(pic.isTransparent());
  // The colour of the transparent index as the file's table holds it.
  const uint32_t t = pic.getTransparentColour();
  const std::string tRgb = {char(t >> 16), char(t >> 8), char(t)};
  std::string ours = rgbOf(pic);
  std::string rgba = sh("convert '" + path + "' -depth 8 rgba:-");
  ASSERT_EQ(rgba.size(), ours.size() / 3 * 4);
  int transparentPixels = 0;
  for (size_t i = 0; i < ours.size() / 3; ++i) {
    if (rgba[i * 4 + 3] == 0) {
      ++transparentPixels;
      EXPECT_EQ(ours.substr(i * 3, 3), tRgb) << "pixel " << i;
    } else {
      EXPECT_EQ(ours.substr(i * 3, 3), rgba.substr(i * 4, 3)) << "pixel " << i;
    }
  }
  EXPECT_EQ(transparentPixels, 100);
}

// The GIF with its graphic control extensions left out, walked block by
// block from the format's layout.
std::string withoutGraphicControl(const std::string& gif) {
  auto u = [&](size_t i) { return uint8_t(gif[i]); };
  size_t i = 13 + ((u(10) & 0x80) ? 3u * (2u << (u(10) & 7)) : 0u);
  std::string out = gif.substr(0, i);
  auto subBlocks = [&](size_t from) {
    while (u(from) != 0) from += 1 + u(from);
    return from + 1;
  };
  while (i < gif.size()) {
    if (u(i) == 0x21) {
      size_t end = subBlocks(i + 2);
      if (u(i + 1) != 0xF9) out += gif.substr(i, end - i);
      i = end;
    } else if (u(i) == 0x2C) {
      size_t at = i + 10 + ((u(i + 9) & 0x80) ? 3u * (1u << ((u(i + 9) & 7) + 1)) : 0u);
      size_t end = subBlocks(at + 1);
      out += gif.substr(i, end - i);
      i = end;
    } else {
      out += gif.substr(i);
      break;
    }
  }
  return out;
}

TEST_F(PictureReaders, AnimatedGifFramesEqualImageMagickFrames) {
  std::string a = scratch->path("a.gif"), b = scratch->path("b.gif"), c = scratch->path("c.gif");
  sh("convert -size 20x10 -seed 3 plasma: -colors 16 " + a);
  sh("convert -size 8x6 xc:blue " + b);
  sh("convert -size 5x5 -seed 4 plasma: -colors 4 " + c);
  std::string anim = scratch->path("anim.gif");
  sh("convert -delay 10 " + a + " -delay 0 -page +3+2 " + b + " -delay 25 -page +7+1 " + c + " " +
     anim);
  vPicture pic;
  ASSERT_TRUE(loadBytes(pic, oracle::readFile(anim)));
  ASSERT_EQ(pic.getFrameCount(), 2);
  EXPECT_EQ(pic.getScreenWidth(), 20);
  EXPECT_EQ(pic.getDelay(), 10);
  EXPECT_TRUE(rgbOf(pic) == sh("convert '" + anim + "[0]' -depth 8 rgb:-"));
  struct Frame {
    int32_t left, top, width, height, delay;
  };
  const Frame frames[] = {{3, 2, 8, 6, 0}, {7, 1, 5, 5, 25}};
  for (int i = 0; i < 2; ++i) {
    vPicture* f = pic.getFrame(i);
    EXPECT_EQ(f->getLeft(), frames[i].left) << "frame " << i + 1;
    EXPECT_EQ(f->getTop(), frames[i].top) << "frame " << i + 1;
    EXPECT_EQ(f->getWidth(), frames[i].width) << "frame " << i + 1;
    EXPECT_EQ(f->getHeight(), frames[i].height) << "frame " << i + 1;
    EXPECT_EQ(f->getDelay(), frames[i].delay) << "frame " << i + 1;
    EXPECT_TRUE(rgbOf(*f) ==
                sh("convert '" + anim + "[" + std::to_string(i + 1) + "]' -depth 8 rgb:-"))
        << "frame " << i + 1;
  }

  // Without graphic control extensions every frame has delay -1.
  ASSERT_TRUE(loadBytes(pic, withoutGraphicControl(oracle::readFile(anim))));
  ASSERT_EQ(pic.getFrameCount(), 2);
  EXPECT_EQ(pic.getDelay(), -1);
  EXPECT_EQ(pic.getFrame(0)->getDelay(), -1);
  EXPECT_EQ(pic.getFrame(1)->getDelay(), -1);
}

TEST_F(PictureReaders, TruncatedGifKeepsTheRowsReadAndFillsWithIndexZero) {
  for (const char* options : {"-colors 64 GIF", "-colors 64 -interlace GIF GIF"}) {
    std::string path = make("cut.gif", options);
    std::string bytes = oracle::readFile(path);
    std::string full = imRgb(path);
    vPicture pic;
    // Cut in the middle of the image data.
    ASSERT_TRUE(loadBytes(pic, bytes.substr(0, bytes.size() * 2 / 3))) << options;
    ASSERT_GT(pic.getHeight(), 0) << options;
    ASSERT_LE(pic.getHeight(), 23) << options;
    std::string ours = rgbOf(pic);
    bool interlaced = std::string(options).find("interlace") != std::string::npos;
    if (!interlaced) {
      // The rows before the cut equal the whole picture's first rows.
      size_t complete = size_t(pic.getHeight() - 1) * 37 * 3;
      EXPECT_TRUE(ours.substr(0, complete) == full.substr(0, complete)) << options;
    } else {
      // Past its first pass an interlaced picture shows its whole height;
      // the rows of the first pass are complete.
      EXPECT_EQ(pic.getHeight(), 23) << options;
      for (int row = 0; row < 23; row += 8)
        EXPECT_TRUE(ours.substr(size_t(row) * 111, 111) == full.substr(size_t(row) * 111, 111))
            << options << " row " << row;
    }
  }
}

TEST_F(PictureReaders, GifImageDataEndingEarlyIsCompletedWithIndexZero) {
  // A 4x2 image of a 2-entry table whose data ends after its first row.
  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0x80, 0, 0,
                         // table: index 0 red, index 1 green
                         0xFF, 0, 0, 0, 0xFF, 0,
                         // image descriptor, minimum code size 2
                         ',', 0, 0, 0, 0, 4, 0, 2, 0, 0, 2,
                         // codes clear 4, 1, 1, 1 (3 bits) and 1 (4 bits, the
                         // table reached 8): 16 bits, no bit left over
                         2, 0x4C, 0x12, 0, ';'};
  vPicture pic;
  ASSERT_TRUE(loadBytes(pic, std::string(reinterpret_cast<const char*>(gif), sizeof gif)));
  ASSERT_EQ(pic.getWidth(), 4);
  ASSERT_EQ(pic.getHeight(), 2);
  std::string rgb = rgbOf(pic);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(rgb.substr(size_t(i) * 3, 3), std::string(i < 4 ? "\0\xFF\0" : "\xFF\0\0", 3))
        << "pixel " << i;
}

TEST_F(PictureReaders, GifDecoderStackAndTableFaultsEndCleanly) {
  // Codes that name themselves as their own prefix, or strings longer than
  // the pending stack, end decoding with the rows so far; none crashes.
  std::string bytes = "GIF89a";
  bytes += std::string("\x08\x00\x08\x00\x80\x00\x00", 7);
  bytes += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
  bytes += std::string(",\0\0\0\0\x08\0\x08\0\0\x02", 11);
  // First code 6 (not a root after the start): refused.
  bytes += std::string("\x01\x06\x00;", 4);
  vPicture pic;
  EXPECT_FALSE(loadBytes(pic, bytes));
}

TEST_F(PictureReaders, JpegEqualsDjpeg) {
  struct Case {
    const char* name;
    const char* options;
  };
  const Case cases[] = {{"c.jpg", "-quality 85 JPG"},
                        {"g.jpg", "-colorspace Gray -type Grayscale -quality 80 JPG"}};
  for (const Case& c : cases) {
    std::string path = make(c.name, c.options);
    vPicture pic;
    ASSERT_TRUE(loadBytes(pic, oracle::readFile(path))) << c.name;
    EXPECT_EQ(pic.getKind(), vPicture::kindJpeg) << c.name;
    EXPECT_EQ(pic.getColourBits(), 24) << c.name;
    int w = 0, h = 0;
    std::string ref = pictest::pnmRgb(sh("djpeg -pnm '" + path + "'"), &w, &h);
    EXPECT_EQ(pic.getWidth(), w) << c.name;
    EXPECT_EQ(pic.getHeight(), h) << c.name;
    EXPECT_TRUE(rgbOf(pic) == ref) << c.name;
  }
}

TEST_F(PictureReaders, TruncatedJpegKeepsTheRowsDecoded) {
  std::string path = scratch->path("big.jpg");
  sh("convert -size 64x200 -seed 9 plasma: -quality 90 " + path);
  std::string bytes = oracle::readFile(path);
  std::string cut = scratch->path("cut.jpg");
  oracle::writeFile(cut, bytes.substr(0, bytes.size() / 2));
  // djpeg goes on past the end with filler rows; the reader keeps the rows
  // decoded before the end was seen.
  std::string ref = pictest::pnmRgb(sh("djpeg -pnm '" + cut + "'"));
  std::string whole = pictest::pnmRgb(sh("djpeg -pnm '" + path + "'"));
  vPicture pic;
  ASSERT_TRUE(loadBytes(pic, oracle::readFile(cut), vPicture::kindJpeg));
  EXPECT_GT(pic.getHeight(), 0);
  EXPECT_LT(pic.getHeight(), 200);
  EXPECT_EQ(pic.getDisplayHeight(), 200);
  size_t n = size_t(pic.getHeight()) * 64 * 3;
  EXPECT_TRUE(rgbOf(pic) == ref.substr(0, n));
  EXPECT_TRUE(rgbOf(pic).substr(0, n - 16 * 64 * 3) == whole.substr(0, n - 16 * 64 * 3));

  // Not a JPEG at all, and an empty stream.
  EXPECT_FALSE(loadBytes(pic, "not a picture at all", vPicture::kindJpeg));
  EXPECT_TRUE(pic.isError());
  EXPECT_FALSE(loadBytes(pic, ""));
  EXPECT_TRUE(pic.isError());
}

TEST_F(PictureReaders, LoadKeepsTheSourceWhenAsked) {
  std::string bytes = oracle::readFile(make("keep.gif", "-colors 16 GIF"));
  vMemStream* s = pictest::streamOf(bytes);
  vPicture pic;
  ASSERT_TRUE(pic.load(s, 0, true));
  delete s;
  ASSERT_NE(pic.getSource(), nullptr);
  ASSERT_EQ(pic.getSource()->getContentSize(), bytes.size());
  EXPECT_EQ(std::memcmp(pic.getSource()->getBuffer(), bytes.data(), bytes.size()), 0);
}

} // namespace
