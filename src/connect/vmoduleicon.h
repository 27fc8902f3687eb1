// A module's icon as a plain image for the window layer: either one of the
// program's own icons (by its id) or the first image of the module's ".ico"
// file, decoded here so that nothing below the windows needs an icon API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct vModuleIcon {
  // The program's icon id (427..431 for the built-in modules, 580 the
  // general module icon); 0 when the image below is the module's own.
  int32_t programIcon = 0;
  int32_t width = 0;
  int32_t height = 0;
  // width * height pixels, four bytes each (R, G, B, A), top row first.
  std::vector<uint8_t> rgba;
  // An icon image stored as PNG is kept as its bytes (rgba stays empty).
  std::string png;

  bool isOwn() const { return programIcon == 0; }
};

// Icon file (".ico"), little-endian:
//   offset 0  u16 reserved (0)   2 u16 type (1 = icon)   4 u16 image count
//   offset 6  16-byte entries: u8 width (0 = 256), u8 height (0 = 256),
//             u8 colours, u8 reserved, u16 planes, u16 bits per pixel,
//             u32 image size, u32 image offset
// An image is a PNG file, or a BITMAPINFOHEADER (40 bytes: u32 size, i32
// width, i32 height of XOR and AND bitmaps together, u16 planes, u16 bits,
// u32 compression 0, u32 image size, two i32 resolutions, u32 colours used,
// u32 important colours), a palette of 4-byte B,G,R,0 entries for 1, 4 and 8
// bits, the XOR bitmap bottom row first (rows padded to 4 bytes), and the AND
// mask of 1 bit per pixel (rows padded to 4 bytes; 1 = transparent).
//
// Decodes the first image of an icon file's bytes into icon. False (icon
// untouched) for anything that is not a well-formed icon of at most 256 x 256
// pixels at 1, 4, 8, 24 or 32 bits.
bool vDecodeIcon(const void* data, uint32_t size, vModuleIcon& icon);
// The same from a file.
bool vLoadIconFile(const char* path, vModuleIcon& icon);
