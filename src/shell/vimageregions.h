// The Assistant's pictures and their outlines: the image regions file
// Images/ImgRgns.dat beside the program maps the picture names that scripts
// use to GIF files and holds, for every frame, the outline of the frame's
// visible pixels as a list of rectangles. The Assistant's model owns the
// reader; the window sets each frame's outline as its shape.
//
// The file is outside input: every length and count is checked before it is
// used, a region block whose header disagrees with its record is refused, and
// a file name with a folder part is refused (pictures come from Images only).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// File format (packed, little-endian):
//   offset  width  field
//   0       u16    dataBase: added to every entry's data offset
//   2       u16    count: number of index entries, at least 1
//   4       ...    count index entries, one after the other:
//                    u8 nameLength (>= 1), name (code page 1251),
//                    u8 fileLength (>= 1), fileName (relative to Images),
//                    u32 dataOffset
//   Data block of an entry, at dataBase + dataOffset:
//   0       u16    frameCount (>= 1)
//   2       ...    frameCount records: u16 size, then size bytes of region
//   Region (a rectangle list):
//   0       u32    dwSize, 32
//   4       u32    iType, 1 (rectangles)
//   8       u32    nCount, number of rectangles
//   12      u32    nRgnSize
//   16      4*i32  bounding rectangle (left, top, right, bottom)
//   32      ...    nCount rectangles of 4*i32 (left, top, right, bottom),
//                  window pixels, right and bottom exclusive
//   A record holds at most (65535 - 32) / 16 = 4093 rectangles.

struct vImageRegionEntry {
  uint32_t dataOffset = 0;
  std::string name;
  std::string fileName;
};

using vRegionBlock = std::vector<uint8_t>;

struct vRegionRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const vRegionRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

class CImageRegionFile {
 public:
  // Closes a file that is open, opens the path read-only and reads the index.
  // False when the file cannot be opened or its index is malformed; the
  // entries read before the fault stay.
  bool open(const std::string& path);
  void close();
  // The first entry with that name without regard to case, or null.
  const vImageRegionEntry* find(const char* name) const;
  // The entry's file name and one region block per frame. False (and no
  // blocks) for a missing name, a short read or a malformed block.
  bool get(const char* name, std::string& fileName, std::vector<vRegionBlock>& blocks);
  const std::vector<vImageRegionEntry>& entries() const { return index; }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file;
  uint16_t dataBase = 0;
  std::vector<vImageRegionEntry> index;
};

// The block's rectangles; false for a block whose header is not a rectangle
// list of its own length (dwSize 32, iType 1, nCount * 16 + 32 <= size).
bool vRegionRects(const vRegionBlock& block, std::vector<vRegionRect>& rects);
// A region block of the rectangles (the writer of the tool and the tests).
vRegionBlock vMakeRegionBlock(const std::vector<vRegionRect>& rects);
// The picture file of an entry's file name: its extension becomes ".gif".
std::string vPictureFileName(const std::string& fileName);
// A bare file name: not empty, no folder separators, not "." or "..".
bool vIsBareFileName(const std::string& name);
