#include "view/vicons.h"

#include <cstring>
#include <vector>

namespace {

// 16 rows of 16 characters, the top row first: '.' transparent, 'k' black,
// 'w' white, 'g' grey, 'r' red, 'b' blue, 'y' yellow.
const char* const missingObject[16] = {
    "................", ".kkkkkkkkkkkkkk.", ".kwwwwwwwwwwwwk.", ".kwrrwwwwwwrrwk.",
    ".kwwrrwwwwrrwwk.", ".kwwwrrwwrrwwwk.", ".kwwwwrrrrwwwwk.", ".kwwwwwrrwwwwwk.",
    ".kwwwwrrrrwwwwk.", ".kwwwrrwwrrwwwk.", ".kwwrrwwwwrrwwk.", ".kwrrwwwwwwrrwk.",
    ".kwwwwwwwwwwwwk.", ".kkkkkkkkkkkkkk.", "................", "................"};
const char* const fieldMarker[16] = {
    "................", "..kkkkkkkkkkk...", "..kyyyyyyyyyk...", "..kykkkkkkkyk...",
    "..kyyyyyyyyyk...", "..kykkkkkyyyk...", "..kyyyyyyyyyk...", "..kykkkkkkkyk..b",
    "..kyyyyyyyyyk.bb", "..kykkkyyyyybbbb", "..kyyyyyyyyyk.bb", "..kkkkkkkkkkk..b",
    "................", "................", "................", "................"};
const char* const missingPicture[16] = {
    "................", ".gggggggggggggg.", ".gwwwwwwwwwwwwg.", ".gwwwwwwwwwyywg.",
    ".gwwwwwwwwwyywg.", ".gwwwwwwwwwwwwg.", ".gwwwwbwwwwwwwg.", ".gwwwbbbwwwwwwg.",
    ".gwwbbbbbwwbwwg.", ".gwbbbbbbbbbbwg.", ".gbbbbbbbbbbbbg.", ".gwwwwwwwwwwwrg.",
    ".gwwwwwwwwwwrwg.", ".gggggggggggrgg.", "..........r.....", "................"};
const char* const plus[16] = {
    "................", "................", "................", "...kkkkkkkkk....",
    "...kwwwwwwwk....", "...kwwwkwwwk....", "...kwwwkwwwk....", "...kwkkkkkwk....",
    "...kwwwkwwwk....", "...kwwwkwwwk....", "...kwwwwwwwk....", "...kkkkkkkkk....",
    "................", "................", "................", "................"};
const char* const minus[16] = {
    "................", "................", "................", "...kkkkkkkkk....",
    "...kwwwwwwwk....", "...kwwwwwwwk....", "...kwwwwwwwk....", "...kwkkkkkwk....",
    "...kwwwwwwwk....", "...kwwwwwwwk....", "...kwwwwwwwk....", "...kkkkkkkkk....",
    "................", "................", "................", "................"};

const char* const* patternOf(vIcon icon) {
  switch (icon) {
    case iconMissingObject:
      return missingObject;
    case iconFieldMarker:
      return fieldMarker;
    case iconMissingPicture:
      return missingPicture;
    case iconPlus:
      return plus;
    case iconMinus:
      return minus;
    default:
      return nullptr;
  }
}

// Transparent pixels of the patterns; never a colour the patterns use.
constexpr uint32_t keyRgb = 0xFF00FF;

uint32_t rgbOf(char c, bool printer) {
  switch (c) {
    case 'k':
      return 0x000000;
    case 'w':
      return 0xFFFFFF;
    case 'g':
      return 0x808080;
    case 'r':
      return 0xC00000;
    case 'b':
      return 0x0000C0;
    case 'y':
      return 0xFFFFC0;
    default:
      return printer ? 0xFFFFFF : keyRgb;
  }
}

} // namespace

bool iconKnown(vIcon icon) {
  return patternOf(icon) != nullptr;
}

void drawIcon(vDrawContext* dc, const vRect& rect, vIcon icon) {
  const char* const* pattern = patternOf(icon);
  if (!pattern || rect.width() <= 0 || rect.height() <= 0) return;
  const bool printer = dc->isPrinter();
  std::vector<uint8_t> bits(16 * 16 * 3);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const uint32_t rgb = rgbOf(pattern[15 - y][x], printer); // rows bottom-up
      uint8_t* p = &bits[size_t(y * 16 + x) * 3];
      p[0] = uint8_t(rgb);
      p[1] = uint8_t(rgb >> 8);
      p[2] = uint8_t(rgb >> 16);
    }
  vBitmapRef ref;
  ref.bits = bits.data();
  ref.width = ref.height = 16;
  ref.stride = 16 * 3;
  dc->drawBitmap(ref, rect, !printer, keyRgb);
}
