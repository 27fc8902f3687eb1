// The picture writers: BMP and DIB bytes written by hand from their table,
// GIF bytes and the colour reduction worked by hand from their algorithms,
// and written files decoded back by ImageMagick, giftext and djpeg.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/vstream.h"
#include "picture_test_util.h"
#include "view/vpicture.h"

using pictest::makePicture;
using pictest::rgbOf;
using pictest::sh;

namespace {

std::string written(vMemStream& s) {
  s.flush(-1);
  return std::string(reinterpret_cast<const char*>(s.getBuffer()), s.getContentSize());
}

TEST(PictureWriters, BmpAndDibBytesFollowTheTable) {
  // 3 x 2: rows of 9 bytes padded to 12.
  const std::string rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  vPicture pic;
  ASSERT_TRUE(makePicture(pic, 3, 2, rgb));
  vMemStream out(0, 4096);
  ASSERT_TRUE(pic.writeBmp(&out));
  const std::string expected =
      std::string("BM", 2) + std::string("\x4E\0\0\0", 4) + std::string(4, '\0') +
      std::string("\x36\0\0\0", 4) + std::string("\x28\0\0\0", 4) + std::string("\3\0\0\0", 4) +
      std::string("\2\0\0\0", 4) + std::string("\1\0\x18\0", 4) + std::string(24, '\0') +
      // bottom row first: pixels 4 to 6, blue first, then three zero bytes
      std::string("\x0C\x0B\x0A\x0F\x0E\x0D\x12\x11\x10\0\0\0", 12) +
      std::string("\x03\x02\x01\x06\x05\x04\x09\x08\x07\0\0\0", 12);
  EXPECT_EQ(written(out), expected);

  vMemStream dib(0, 4096);
  ASSERT_TRUE(pic.writeDib(&dib));
  EXPECT_EQ(written(dib), expected.substr(14));

  // ImageMagick reads the file back to the same pixels.
  pictest::Scratch scratch;
  oracle::writeFile(scratch.path("w.bmp"), expected);
  EXPECT_EQ(sh("convert " + scratch.path("w.bmp") + " -depth 8 rgb:-"), rgb);
}

TEST(PictureWriters, GifOfOneColourIsByteExact) {
  vPicture pic;
  ASSERT_TRUE(makePicture(pic, 2, 2, std::string("\xFF\0\0\xFF\0\0\xFF\0\0\xFF\0\0", 12)));
  vMemStream out(0, 4096);
  ASSERT_TRUE(pic.writeGif(&out));
  // Worked by hand: one palette entry (255, 0, 0); the indexes 0 0 0 0 give
  // the 9-bit codes clear 256, 0, 258 (the string 0 0), 0, end 257.
  std::string expected = std::string("GIF87a\x02\0\x02\0\xE7\xFF\0", 13) + "\xFF" +
                         std::string(255 * 3 + 2, '\0') + std::string(",\0\0\0\0\2\0\2\0\0", 10) +
                         std::string("\x08\x06\x00\x01\x08\x04\x10\x10\x00;", 10);
  EXPECT_EQ(written(out), expected);
}

TEST(PictureWriters, ColourReductionFoldsTheLeastPopulatedNodes) {
  // Rows: A A A / A A B / C C C with A = (255,0,0), B = (200,0,0),
  // C = (0,0,255). Reduced to two colours by hand: B folds up to the node it
  // shares with A (prefix 100 100), C folds up to the root, A folds into that
  // shared node, which the palette walk meets first: (5x255 + 200 + 3) / 6 =
  // 246; the root holds C.
  const std::string A("\xFF\0\0", 3), B("\xC8\0\0", 3), C("\0\0\xFF", 3);
  const std::string rgb = A + A + A + A + A + B + C + C + C;
  vPicture pic;
  ASSERT_TRUE(makePicture(pic, 3, 3, rgb));
  uint8_t palette[1024];
  std::vector<uint8_t> idx =
      pic.quantize(reinterpret_cast<const uint8_t*>(rgb.data()), 1, 2, palette);
  ASSERT_EQ(idx.size(), 9u);
  EXPECT_EQ(std::vector<uint8_t>(palette, palette + 8),
            (std::vector<uint8_t>{246, 0, 0, 0, 0, 0, 255, 0}));
  for (int i = 8; i < 1024; ++i) ASSERT_EQ(palette[i], 0) << "palette byte " << i;
  EXPECT_EQ(idx, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1, 1, 1}));

  // Two colours of one 32x32x32 cell after the error is added get the same
  // index; the grey ramp uses the weights 0.299, 0.587, 0.114 and truncates.
  const std::string near = std::string("\x80\x80\x80", 3) + std::string("\x81\x81\x81", 3);
  vPicture two;
  ASSERT_TRUE(makePicture(two, 2, 1, near));
  idx = two.quantize(reinterpret_cast<const uint8_t*>(near.data()), 1, 256, palette);
  ASSERT_EQ(idx.size(), 2u);
  EXPECT_EQ(idx[0], idx[1]);
  const std::string green("\0\xFF\0", 3);
  vPicture g;
  ASSERT_TRUE(makePicture(g, 1, 1, green));
  idx = g.quantize(reinterpret_cast<const uint8_t*>(green.data()), 0, 256, palette);
  ASSERT_EQ(idx.size(), 1u);
  EXPECT_EQ(idx[0], 149); // 149.685 truncated
  EXPECT_EQ(palette[149 * 4], 149);
}

TEST(PictureWriters, GifFullOfStringsDecodesBackInImageMagickAndGiftext) {
  // Random pixels of many colours fill the 4096 codes, so the data holds a
  // clear code and a fresh table in its middle.
  std::mt19937 gen(12345);
  const int w = 120, h = 90;
  std::string rgb(size_t(w) * h * 3, '\0');
  for (char& c : rgb) c = char(gen() & 0xE0);
  vPicture pic;
  ASSERT_TRUE(makePicture(pic, w, h, rgb));
  vMemStream out(0, 4096);
  ASSERT_TRUE(pic.writeGif(&out));
  std::string gif = written(out);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pic.getBits()), 6),
            pictest::bmp24(w, h, rgb).substr(54, 6))
      << "the picture's own pixels are unchanged";

  pictest::Scratch scratch;
  const std::string path = scratch.path("w.gif");
  oracle::writeFile(path, gif);
  vPicture back;
  ASSERT_TRUE(pictest::loadBytes(back, gif));
  EXPECT_EQ(back.getWidth(), w);
  EXPECT_EQ(back.getHeight(), h);
  EXPECT_TRUE(rgbOf(back) == sh("convert " + path + " -depth 8 rgb:-"));
  bool ok = false;
  std::string text = sh("giftext " + path, &ok);
  if (ok) {
    EXPECT_NE(text.find("Width = 120, Height = 90"), std::string::npos) << text;
  }
  // Dithering keeps every channel near the source.
  std::string ours = rgbOf(back);
  long total = 0;
  for (size_t i = 0; i < ours.size(); ++i) total += std::abs(uint8_t(ours[i]) - uint8_t(rgb[i]));
  EXPECT_LT(total / long(ours.size()), 24);
}

TEST(PictureWriters, JpegDecodesBackInDjpeg) {
  pictest::Scratch scratch;
  // Flat 8x8 blocks come back exactly: the grey of pure green is 149.
  std::string green;
  for (int i = 0; i < 16 * 16; ++i) green += std::string("\0\xFF\0", 3);
  vPicture pic;
  ASSERT_TRUE(makePicture(pic, 16, 16, green));
  vMemStream grey(0, 4096);
  ASSERT_TRUE(pic.writeJpeg(&grey, 0, 75));
  oracle::writeFile(scratch.path("g.jpg"), written(grey));
  EXPECT_EQ(sh("djpeg -pnm " + scratch.path("g.jpg")),
            "P5\n16 16\n255\n" + std::string(256, '\x95'));

  // A colour picture: djpeg and our reader agree, and stay near the source.
  sh("convert -size 40x24 -seed 2 plasma: " + scratch.path("p.bmp"));
  vPicture plasma;
  ASSERT_TRUE(pictest::loadBytes(plasma, oracle::readFile(scratch.path("p.bmp"))));
  vMemStream colour(0, 4096);
  ASSERT_TRUE(plasma.writeJpeg(&colour));
  std::string jpg = written(colour);
  oracle::writeFile(scratch.path("c.jpg"), jpg);
  std::string ref = pictest::pnmRgb(sh("djpeg -pnm " + scratch.path("c.jpg")));
  vPicture back;
  ASSERT_TRUE(pictest::loadBytes(back, jpg));
  EXPECT_TRUE(rgbOf(back) == ref);
  std::string src = rgbOf(plasma);
  long total = 0;
  for (size_t i = 0; i < src.size(); ++i) total += std::abs(uint8_t(src[i]) - uint8_t(ref[i]));
  EXPECT_LT(total / long(src.size()), 16);
  EXPECT_NE(sh("identify " + scratch.path("c.jpg")).find("JPEG 40x24"), std::string::npos);

  // Nothing to write.
  vPicture empty;
  vMemStream none(0, 4096);
  EXPECT_FALSE(empty.writeJpeg(&none));
  EXPECT_FALSE(empty.writeGif(&none));
  EXPECT_EQ(none.getContentSize(), 0u);
}

} // namespace
