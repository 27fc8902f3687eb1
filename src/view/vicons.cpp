/*
 * Supplies small pictures by icon number, and icon numbers for files. Built-in icons are character
 * patterns coloured on demand; pictures registered at run time are numbered from
 * vIconRegisteredFirst on and kept in a list that only grows. Drawing tries the built-in patterns
 * first, then that list, and hands either to the draw context as BGR pixels, with a transparent
 * colour on the screen and with white in its place on a printer. For files, the name's extension
 * gives a MIME type, and a table that callers can extend turns the type into an icon.
 */
#include "view/vicons.h"

#include <strings.h>

#include <cstring>
#include <map>
#include <string>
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
// The same box as plus without the vertical stroke, so exchanging the two moves nothing else.
const char* const minus[16] = {
    "................", "................", "................", "...kkkkkkkkk....",
    "...kwwwwwwwk....", "...kwwwwwwwk....", "...kwwwwwwwk....", "...kwkkkkkwk....",
    "...kwwwwwwwk....", "...kwwwwwwwk....", "...kwwwwwwwk....", "...kkkkkkkkk....",
    "................", "................", "................", "................"};
// A closed blue book with its pages' edge: an entry of a document's contents.
const char* const contents[16] = {
    "................", "..kkkkkkkkkkk...", "..kbbbbbbbbbkk..", "..kbwwwwwwwbkwk.",
    "..kbbbbbbbbbkwk.", "..kbbbbbbbbbkwk.", "..kbbwwwwwbbkwk.", "..kbbbbbbbbbkwk.",
    "..kbbbbbbbbbkwk.", "..kbbbbbbbbbkwk.", "..kbbbbbbbbbkwk.", "..kbbbbbbbbbkwk.",
    "..kkkkkkkkkkkwk.", "...kwwwwwwwwwwk.", "....kkkkkkkkkkk.", "................"};
// A red ribbon with a notched end: a bookmark in a text.
const char* const bookmark[16] = {
    "................", "....kkkkkkkk....", "....krrrrrrk....", "....krrrrrrk....",
    "....krrrrrrk....", "....krrrrrrk....", "....krrrrrrk....", "....krrrrrrk....",
    "....krrrrrrk....", "....krrrrrrk....", "....krrrrrrk....", "....krrkkrrk....",
    "....krk..krk....", "....kk....kk....", "....k......k....", "................"};

// The file-type pictures: a page with a folded corner, marked by the kind.
const char* const fileGeneric[16] = {
    "................", "..kkkkkkkk......", "..kwwwwwwkk.....", "..kwwwwwwkwk....",
    "..kwwwwwwkkkk...", "..kwwwwwwwwwk...", "..kwwwwwwwwwk...", "..kwwwwwwwwwk...",
    "..kwwwwwwwwwk...", "..kwwwwwwwwwk...", "..kwwwwwwwwwk...", "..kwwwwwwwwwk...",
    "..kwwwwwwwwwk...", "..kkkkkkkkkkk...", "................", "................"};
const char* const fileText[16] = {
    "................", "..kkkkkkkk......", "..kwwwwwwkk.....", "..kwkkkkwkwk....",
    "..kwwwwwwkkkk...", "..kwkkkkkkwwk...", "..kwwwwwwwwwk...", "..kwkkkkkkkwk...",
    "..kwwwwwwwwwk...", "..kwkkkkkwwwk...", "..kwwwwwwwwwk...", "..kwkkkkkkkwk...",
    "..kwwwwwwwwwk...", "..kkkkkkkkkkk...", "................", "................"};
const char* const fileDocument[16] = {
    "................", "..kkkkkkkk......", "..kwwwwwwkk.....", "..kwwwwwwkwk....",
    "..kwwwwwwkkkk...", "..kbbbbbbbbbk...", "..kbwbwbwbwbk...", "..kbwbwbwbwbk...",
    "..kbbwbbbwbbk...", "..kbbbbbbbbbk...", "..kwkkkkkkkwk...", "..kwwwwwwwwwk...",
    "..kwkkkkkkwwk...", "..kkkkkkkkkkk...", "................", "................"};
// 'n' is green here and in fileImage; rgbOf maps it to 0x008000.
const char* const fileSheet[16] = {
    "................", "..kkkkkkkk......", "..kwwwwwwkk.....", "..kwwwwwwkwk....",
    "..kwwwwwwkkkk...", "..knnnnnnnnnk...", "..knwnwnwnwnk...", "..knnnnnnnnnk...",
    "..knwnwnwnwnk...", "..knnnnnnnnnk...", "..knwnwnwnwnk...", "..knnnnnnnnnk...",
    "..kwwwwwwwwwk...", "..kkkkkkkkkkk...", "................", "................"};
const char* const fileImage[16] = {
    "................", "..kkkkkkkk......", "..kwwwwwwkk.....", "..kwwwwwwkwk....",
    "..kwwwwwwkkkk...", "..kwwwwwwyywk...", "..kwwwwwwyywk...", "..kwwwbwwwwwk...",
    "..kwwbbbwwwwk...", "..kwbbbbbwbwk...", "..kbbbbbbbbbk...", "..knnnnnnnnnk...",
    "..kwwwwwwwwwk...", "..kkkkkkkkkkk...", "................", "................"};
const char* const fileArchive[16] = {
    "................", "..kkkkkkkk......", "..kwwkwwwkk.....", "..kwwgwwwkwk....",
    "..kwwkwwwkkkk...", "..kwwgwwwwwwk...", "..kwwkwwwwwwk...", "..kwwgwwwwwwk...",
    "..kwwkwwwwwwk...", "..kwkkkwwwwwk...", "..kwkykwwwwwk...", "..kwkkkwwwwwk...",
    "..kwwwwwwwwwk...", "..kkkkkkkkkkk...", "................", "................"};
const char* const filePdf[16] = {
    "................", "..kkkkkkkk......", "..kwwwwwwkk.....", "..kwwwwwwkwk....",
    "..kwwwwwwkkkk...", "..krrrrrrrrrk...", "..krwwrwwrwwk...", "..krwrrwrrwrk...",
    "..krwwrwrrwwk...", "..krwrrwwrwrk...", "..krrrrrrrrrk...", "..kwkkkkkkkwk...",
    "..kwwwwwwwwwk...", "..kkkkkkkkkkk...", "................", "................"};

// Null for every number without a built-in pattern, registered ones included; callers then turn to
// registeredOf. A new pattern needs its case here before it can be drawn or counts as known.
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
    case iconContents:
      return contents;
    case iconBookmark:
      return bookmark;
    case iconFileGeneric:
      return fileGeneric;
    case iconFileText:
      return fileText;
    case iconFileDocument:
      return fileDocument;
    case iconFileSheet:
      return fileSheet;
    case iconFileImage:
      return fileImage;
    case iconFileArchive:
      return fileArchive;
    case iconFilePdf:
      return filePdf;
    default:
      return nullptr;
  }
}

// Transparent pixels of the patterns; never a colour the patterns use.
constexpr uint32_t keyRgb = 0xFF00FF;

// Colours are 0xRRGGBB. The dot, like any letter not listed, gives the key colour for the screen
// but white for a printer, because drawIcon asks for no transparency there.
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
    case 'n':
      return 0x008000;
    default:
      return printer ? 0xFFFFFF : keyRgb;
  }
}

struct Registered {
  std::vector<uint8_t> bits; // rows bottom-up, unpadded BGR
  int32_t width = 0, height = 0;
  // Kept as 0xRRGGBB, the same form drawIcon builds from three pixel bytes to compare with it.
  uint32_t transparent = 0;
};

std::vector<Registered>& registered() {
  // Created at the first call, so a picture can be registered even while other static objects are
  // still being set up.
  static std::vector<Registered> list;
  return list;
}

const Registered* registeredOf(vIcon icon) {
  // A number below the first registered one gives a negative index and is refused, just as one
  // past the end of the list is.
  const int64_t i = int64_t(icon) - vIconRegisteredFirst;
  if (i < 0 || i >= int64_t(registered().size())) return nullptr;
  // The pointer goes into the list and holds only until the next registration, which may move the
  // entries.
  return &registered()[size_t(i)];
}

} // namespace

bool iconKnown(vIcon icon) {
  return patternOf(icon) != nullptr || registeredOf(icon) != nullptr;
}

// Copies the pixels, so the caller may release the bitmap afterwards. A number once given stays
// valid, since entries are neither removed nor reordered.
vIcon vRegisterIconPicture(const vBitmapRef& bitmap, uint32_t transparentRgb) {
  Registered r;
  r.width = bitmap.width;
  r.height = bitmap.height;
  // The top byte is cleared because the colour is compared with values made of three bytes; with
  // it set, no pixel would ever match.
  r.transparent = transparentRgb & 0xFFFFFF;
  // Refused before the list is touched, so a failed registration uses up no number.
  if (!bitmap.bits || r.width <= 0 || r.height <= 0) return iconNone;
  r.bits.resize(size_t(r.width) * size_t(r.height) * 3);
  // Drops the padding at the end of each row: a picture 5 pixels wide keeps 15 bytes of a 16-byte
  // stride. The order of the rows stays as given, so the source has to be bottom-up already.
  for (int32_t y = 0; y < r.height; ++y)
    std::memcpy(&r.bits[size_t(y) * size_t(r.width) * 3],
                bitmap.bits + size_t(y) * size_t(bitmap.stride), size_t(r.width) * 3);
  std::vector<Registered>& list = registered();
  // A picture registered before gets its old number back, so repeated registration does not
  // lengthen the list. Size, transparent colour and all pixels must agree; the sizes are compared
  // first, which spares most pixel comparisons.
  for (size_t k = 0; k < list.size(); ++k)
    if (list[k].width == r.width && list[k].height == r.height &&
        list[k].transparent == r.transparent && list[k].bits == r.bits)
      return vIconRegisteredFirst + vIcon(k);
  list.push_back(std::move(r));
  return vIconRegisteredFirst + vIcon(list.size() - 1);
}

// Covers built-in icons only: for a registered or unknown number it returns false and leaves bits
// empty. Otherwise bits holds 768 bytes, 16 rows of 48.
bool vIconPixels(vIcon icon, bool onWhite, std::vector<uint8_t>& bits) {
  const char* const* pattern = patternOf(icon);
  bits.clear();
  if (!pattern) return false;
  bits.resize(16 * 16 * 3);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // The patterns start with the top row, the bitmap with the bottom one: y = 0 takes pattern
      // row 15.
      const uint32_t rgb = rgbOf(pattern[15 - y][x], onWhite); // rows bottom-up
      uint8_t* p = &bits[size_t(y * 16 + x) * 3];
      // The low byte goes first, which makes the order blue, green, red: 0xC00000 is stored as 00
      // 00 C0.
      p[0] = uint8_t(rgb);
      p[1] = uint8_t(rgb >> 8);
      p[2] = uint8_t(rgb >> 16);
    }
  return true;
}

// Draws nothing, and reports nothing, for an empty rectangle or an unknown icon.
void drawIcon(vDrawContext* dc, const vRect& rect, vIcon icon) {
  const char* const* pattern = patternOf(icon);
  if (rect.width() <= 0 || rect.height() <= 0) return;
  const bool printer = dc->isPrinter();
  // Registered pictures are looked up only when there is no built-in pattern, so a built-in icon
  // wins if a number should fit both.
  if (const Registered* r = pattern ? nullptr : registeredOf(icon)) {
    // A copy, because the printer branch overwrites the transparent pixels with white and the
    // registered picture must stay intact for the screen.
    std::vector<uint8_t> bits = r->bits;
    if (printer) // combined onto white
      for (size_t k = 0; k + 2 < bits.size(); k += 3)
        if ((uint32_t(bits[k]) | uint32_t(bits[k + 1]) << 8 | uint32_t(bits[k + 2]) << 16) ==
            r->transparent)
          bits[k] = bits[k + 1] = bits[k + 2] = 0xFF;
    vBitmapRef ref;
    ref.bits = bits.data();
    ref.width = r->width;
    ref.height = r->height;
    ref.stride = r->width * 3;
    // Transparency is asked for on the screen only; for a printer the white has already been put
    // into the pixels.
    dc->drawBitmap(ref, rect, !printer, r->transparent);
    return;
  }
  if (!pattern) return;
  std::vector<uint8_t> bits;
  // The same printer flag decides here what the dots become and below whether keyRgb is
  // transparent. If the two disagreed, the key colour would show as magenta.
  vIconPixels(icon, printer, bits);
  vBitmapRef ref;
  ref.bits = bits.data();
  ref.width = ref.height = 16;
  ref.stride = 16 * 3;
  dc->drawBitmap(ref, rect, !printer, keyRgb);
}

// ---- file types ----

namespace {

struct Extension {
  const char* extension;
  const char* mimeType;
};
constexpr Extension kExtensions[] = {
    {"txt", "text/plain"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"xml", "application/xml"},
    {"rtf", "application/rtf"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"odt", "application/vnd.oasis.opendocument.text"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    {"csv", "text/csv"},
    {"pdf", "application/pdf"},
    {"gif", "image/gif"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"bmp", "image/bmp"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"zip", "application/zip"},
    {"rar", "application/vnd.rar"},
    {"7z", "application/x-7z-compressed"},
    {"gz", "application/gzip"},
    {"tar", "application/x-tar"},
};

std::map<std::string, vIcon>& mimeIcons() {
  static std::map<std::string, vIcon> icons = {
      {"text/*", iconFileText},
      {"text/csv", iconFileSheet},
      {"application/xml", iconFileText},
      {"application/rtf", iconFileDocument},
      {"application/msword", iconFileDocument},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", iconFileDocument},
      {"application/vnd.oasis.opendocument.text", iconFileDocument},
      {"application/vnd.ms-excel", iconFileSheet},
      {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", iconFileSheet},
      {"application/vnd.oasis.opendocument.spreadsheet", iconFileSheet},
      {"application/pdf", iconFilePdf},
      {"image/*", iconFileImage},
      {"application/zip", iconFileArchive},
      {"application/vnd.rar", iconFileArchive},
      {"application/x-7z-compressed", iconFileArchive},
      {"application/gzip", iconFileArchive},
      {"application/x-tar", iconFileArchive},
  };
  return icons;
}

} // namespace

// Only the part after the last dot counts, in any case: "a.tar.gz" is application/gzip and "A.TXT"
// text/plain. A null name, a name without a dot or an unlisted extension gives
// application/octet-stream.
const char* vMimeTypeOf(const char* fileName) {
  const char* dot = fileName ? std::strrchr(fileName, '.') : nullptr;
  // A slash behind the last dot means the dot belongs to a directory: "dir.d/readme" has no
  // extension.
  if (dot && !std::strchr(dot, '/'))
    for (const Extension& e : kExtensions)
      if (strcasecmp(dot + 1, e.extension) == 0) return e.mimeType;
  return "application/octet-stream";
}

vIcon vIconForMimeType(const char* mimeType) {
  const std::string type = mimeType ? mimeType : "";
  auto& icons = mimeIcons();
  if (auto it = icons.find(type); it != icons.end()) return it->second;
  const size_t slash = type.find('/');
  if (slash != std::string::npos)
    if (auto it = icons.find(type.substr(0, slash) + "/*"); it != icons.end()) return it->second;
  return iconFileGeneric;
}

void vRegisterMimeIcon(const char* mimeType, vIcon icon) {
  if (mimeType && *mimeType) mimeIcons()[mimeType] = icon;
}
