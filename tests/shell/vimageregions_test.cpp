// The image regions file: its index, the look-up of a picture's regions and
// the refusals of malformed data, over files the tests pack byte by byte.
#include "shell/vimageregions.h"

#include "shell_test_util.h"

namespace {

using shell_test::writeFile;

// Little-endian packing by hand, after the file's table.
struct Bytes {
  std::string b;
  Bytes& u8(uint32_t v) {
    b += char(v);
    return *this;
  }
  Bytes& u16(uint32_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& str(const std::string& s) {
    b += s;
    return *this;
  }
  Bytes& counted(const std::string& s) { return u8(uint32_t(s.size())).str(s); }
  // A region record: size, then the header and the rectangles.
  Bytes& region(const std::vector<std::array<int32_t, 4>>& rects, uint32_t dwSize = 32,
                uint32_t iType = 1, int32_t countDelta = 0) {
    u16(uint32_t(32 + rects.size() * 16));
    u32(dwSize).u32(iType).u32(uint32_t(int32_t(rects.size()) + countDelta)).u32(0);
    u32(0).u32(0).u32(0).u32(0);
    for (const auto& r : rects)
      u32(uint32_t(r[0])).u32(uint32_t(r[1])).u32(uint32_t(r[2])).u32(uint32_t(r[3]));
    return *this;
  }
};

class Regions : public ::testing::Test {
 protected:
  std::string write(const std::string& bytes) {
    const std::string path = scratch.path() + "/ImgRgns.dat";
    writeFile(path, bytes);
    return path;
  }
  shell_test::ScratchDir scratch;
};

TEST_F(Regions, IndexAndLookUp) {
  // Header, three entries, then two data blocks; dataBase points past a
  // padding of four bytes so that offsets are relative to it.
  Bytes index;
  index.counted("idle").counted("Idle.bmp").u32(0);
  index.counted("IDLE").counted("other.gif").u32(0); // a duplicate: the first wins
  index.counted("wave").counted("wave").u32(0);      // no extension
  Bytes blocks;
  blocks.u16(2).region({{0, 0, 10, 5}, {2, 5, 8, 9}}).region({});
  const uint32_t waveAt = uint32_t(blocks.b.size());
  blocks.u16(1).region({{1, 1, 2, 2}});
  // Patch the third entry's offset.
  std::string idx = index.b;
  const size_t off = idx.size() - 4;
  idx[off] = char(waveAt);
  const uint32_t base = uint32_t(4 + idx.size() + 4);
  Bytes file;
  file.u16(base).u16(3).str(idx).str("PAD!").str(blocks.b);

  CImageRegionFile f;
  ASSERT_TRUE(f.open(write(file.b)));
  ASSERT_EQ(3u, f.entries().size());
  std::string name;
  std::vector<vRegionBlock> got;
  ASSERT_TRUE(f.get("iDlE", name, got));
  EXPECT_EQ("Idle.bmp", name);
  EXPECT_EQ("Idle.gif", vPictureFileName(name));
  ASSERT_EQ(2u, got.size());
  std::vector<vRegionRect> rects;
  ASSERT_TRUE(vRegionRects(got[0], rects));
  EXPECT_EQ((std::vector<vRegionRect>{{0, 0, 10, 5}, {2, 5, 8, 9}}), rects);
  // An empty region: a frame that shows nothing.
  ASSERT_TRUE(vRegionRects(got[1], rects));
  EXPECT_TRUE(rects.empty());
  ASSERT_TRUE(f.get("WAVE", name, got));
  EXPECT_EQ("wave.gif", vPictureFileName(name));
  ASSERT_TRUE(vRegionRects(got.at(0), rects));
  EXPECT_EQ((std::vector<vRegionRect>{{1, 1, 2, 2}}), rects);
  EXPECT_FALSE(f.get("missing", name, got));
  EXPECT_TRUE(got.empty());
  // The block the tool writes reads back the same.
  ASSERT_TRUE(vRegionRects(vMakeRegionBlock({{3, 4, 5, 6}, {0, 0, 1, 1}}), rects));
  EXPECT_EQ((std::vector<vRegionRect>{{3, 4, 5, 6}, {0, 0, 1, 1}}), rects);
}

TEST_F(Regions, MalformedDataIsRefused) {
  auto fileWith = [](const std::string& fileName, const Bytes& block) {
    Bytes index;
    index.counted("idle").counted(fileName).u32(0);
    Bytes f;
    f.u16(uint32_t(4 + index.b.size())).u16(1).str(index.b).str(block.b);
    return f.b;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"dwSize not 32", fileWith("a.gif", Bytes().u16(1).region({{0, 0, 1, 1}}, 40))},
      {"iType not 1", fileWith("a.gif", Bytes().u16(1).region({{0, 0, 1, 1}}, 32, 2))},
      {"count beyond the record",
       fileWith("a.gif", Bytes().u16(1).region({{0, 0, 1, 1}}, 32, 1, 1))},
      {"no frames", fileWith("a.gif", Bytes().u16(0))},
      {"record shorter than a header", fileWith("a.gif", Bytes().u16(1).u16(4).u32(32))},
      // A short read in the second frame frees the first one too.
      {"short read", fileWith("a.gif",
                              [] {
                                Bytes b;
                                b.u16(2).region({{0, 0, 1, 1}});
                                b.u16(48).u32(32);
                                return b;
                              }())},
      {"folder in the file name", fileWith("../etc/a.gif", Bytes().u16(1).region({}))},
      {"backslash folder", fileWith("sub\\a.gif", Bytes().u16(1).region({}))},
  };
  for (const Case& c : cases) {
    CImageRegionFile f;
    f.open(write(c.bytes));
    std::string name = "untouched";
    std::vector<vRegionBlock> got{vRegionBlock(3)};
    EXPECT_FALSE(f.get("idle", name, got)) << c.name;
    EXPECT_TRUE(got.empty()) << c.name;
  }
  // Malformed headers: nothing usable.
  struct Head {
    const char* name;
    std::string bytes;
  };
  const Head heads[] = {
      {"empty file", ""},
      {"count 0", Bytes().u16(4).u16(0).b},
      {"empty name", Bytes().u16(4).u16(1).u8(0).counted("a.gif").u32(0).b},
      {"empty file name", Bytes().u16(4).u16(1).counted("idle").u8(0).u32(0).b},
      {"cut index", Bytes().u16(4).u16(2).counted("idle").counted("a.gif").u32(0).b},
  };
  for (const Head& h : heads) {
    CImageRegionFile f;
    EXPECT_FALSE(f.open(write(h.bytes))) << h.name;
  }
  // A cut index keeps what came before the cut.
  CImageRegionFile cut;
  cut.open(write(heads[4].bytes));
  EXPECT_NE(nullptr, cut.find("IDLE"));
}

} // namespace
