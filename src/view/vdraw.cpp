/*
 * Converts logical fonts to and from their stored bytes, maps font names to substitutes and
 * implements the recording context vFakeDraw. Its measurements derive from the selected font
 * through fakeHeight and charWidth, so extents and metrics agree. Its drawing methods append
 * records to ops in call order and copy text, points and pixels, so a record does not depend on
 * the caller's buffers. Font and text colour are state: a text record takes those set before it.
 */
#include "view/vdraw.h"

#include <cstring>
#include <strings.h>

#include "foundation/vbytes.h"

// Clears all 32 bytes first because operator== compares the whole array, not just the name. A null
// face leaves the name empty, and a longer one is cut to 31 bytes.
void vLogFont::setFace(const char* face) {
  std::memset(faceName, 0, sizeof faceName);
  if (face) std::strncpy(faceName, face, sizeof faceName - 1);
}

// No length is passed, so the caller must provide storedSize bytes: 28 for the numbers and 32 for
// the face.
void vLogFont::fromBytes(const uint8_t* b) {
  height = int32_t(vGetLe32(b));
  width = int32_t(vGetLe32(b + 4));
  escapement = int32_t(vGetLe32(b + 8));
  orientation = int32_t(vGetLe32(b + 12));
  weight = int32_t(vGetLe32(b + 16));
  italic = b[20];
  underline = b[21];
  strikeOut = b[22];
  charSet = b[23];
  outPrecision = b[24];
  clipPrecision = b[25];
  quality = b[26];
  pitchAndFamily = b[27];
  std::memcpy(faceName, b + 28, sizeof faceName);
  faceName[sizeof faceName - 1] = 0;
}

void vLogFont::toBytes(uint8_t* b) const {
  vPutLe32(b, uint32_t(height));
  vPutLe32(b + 4, uint32_t(width));
  vPutLe32(b + 8, uint32_t(escapement));
  vPutLe32(b + 12, uint32_t(orientation));
  vPutLe32(b + 16, uint32_t(weight));
  b[20] = italic;
  b[21] = underline;
  b[22] = strikeOut;
  b[23] = charSet;
  b[24] = outPrecision;
  b[25] = clipPrecision;
  b[26] = quality;
  b[27] = pitchAndFamily;
  std::memcpy(b + 28, faceName, sizeof faceName);
}

// Compares the stored forms, so bytes behind the face's terminator count too: two fonts read by
// fromBytes can show the same name and still differ.
bool vLogFont::operator==(const vLogFont& o) const {
  uint8_t a[storedSize], b[storedSize];
  toBytes(a);
  o.toBytes(b);
  return std::memcmp(a, b, storedSize) == 0;
}

// Matches whole names regardless of case: "arial" gives "Liberation Sans", while "Arial Black"
// comes back unchanged. In that case the result is the caller's own pointer and lives only as long
// as the argument.
const char* vMapFontFace(const char* face) {
  static const struct {
    const char* from;
    const char* to;
  } faces[] = {
      {"Times New Roman", "Liberation Serif"}, {"Times New Roman Cyr", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},      {"Courier New Cyr", "Liberation Mono"},
      {"Courier", "Liberation Mono"},          {"Arial", "Liberation Sans"},
      {"Arial Cyr", "Liberation Sans"},        {"MS Sans Serif", "Liberation Sans"},
      {"Tahoma", "Liberation Sans"},           {"Verdana", "Liberation Sans"},
  };
  if (!face) return "Liberation Serif";
  for (const auto& f : faces)
    if (strcasecmp(face, f.from) == 0) return f.to;
  return face;
}

// ---- vFakeDraw ----

vLogFont vFakeDraw::selectFont(const vLogFont& f) {
  vLogFont previous = font;
  font = f;
  return previous;
}

static int32_t fakeHeight(const vLogFont& f) {
  int32_t h = f.height < 0 ? -f.height : f.height;
  return h ? h : 16;
}

int32_t vFakeDraw::charWidth() const {
  // For height -13 this gives (13 + 1) / 2 = 7, and 8 from weight 700 up.
  return (fakeHeight(font) + 1) / 2 + (font.weight >= 700 ? 1 : 0);
}

vFontMetrics vFakeDraw::fontMetrics() {
  vFontMetrics m;
  int32_t h = fakeHeight(font);
  m.height = h;
  m.ascent = h * 4 / 5;
  // Taken as the remainder so that rounding never breaks ascent + descent = height: 13 gives 10
  // and 3.
  m.descent = h - m.ascent;
  m.internalLeading = h / 5;
  m.externalLeading = 0;
  m.averageWidth = charWidth();
  return m;
}

// Only the count matters; the text is not read, and a negative n measures 0.
int32_t vFakeDraw::textExtent(const char* text, int32_t n) {
  return n > 0 ? n * charWidth() : 0;
}

// widths needs room for n entries; the last one equals textExtent for the same n.
void vFakeDraw::partialExtents(const char* text, int32_t n, int32_t* widths) {
  for (int32_t i = 0; i < n; ++i) widths[i] = (i + 1) * charWidth();
}

void vFakeDraw::drawText(int32_t x, int32_t y, const char* text, int32_t n, vTextAlign align) {
  Op op{Op::opText};
  // Keeps the anchor as passed: alignment is recorded beside it, not applied to x.
  op.rect = {x, y, x, y};
  op.colour = textColour;
  op.text.assign(text, n > 0 ? size_t(n) : 0);
  op.align = align;
  op.font = font;
  ops.push_back(std::move(op));
}

void vFakeDraw::drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, vColour colour) {
  Op op{Op::opLine};
  op.rect = {x1, y1, x2, y2};
  op.colour = colour;
  ops.push_back(std::move(op));
}

void vFakeDraw::fillRect(const vRect& rect, vColour colour) {
  Op op{Op::opFill};
  op.rect = rect;
  op.colour = colour;
  ops.push_back(std::move(op));
}

void vFakeDraw::frameRect(const vRect& rect, vColour colour) {
  Op op{Op::opFrame};
  op.rect = rect;
  op.colour = colour;
  ops.push_back(std::move(op));
}

void vFakeDraw::drawBitmap(const vBitmapRef& bm, const vRect& dest, bool transparent,
                           uint32_t transparentRgb) {
  Op op{Op::opBitmap};
  op.rect = dest;
  op.transparent = transparent;
  // For bitmaps this field holds the transparent value in 0x00RRGGBB order, unlike the vColour
  // order of the other records.
  op.colour = transparentRgb;
  op.bitmapWidth = bm.width;
  op.bitmapHeight = bm.height;
  // Copies width * 3 bytes of each row and skips the padding: with width 2 and stride 8, 6 bytes
  // are kept. Nothing is stretched to dest.
  for (int32_t y = 0; y < bm.height; ++y)
    op.pixels.insert(op.pixels.end(), bm.bits + size_t(y) * bm.stride,
                     bm.bits + size_t(y) * bm.stride + size_t(bm.width) * 3);
  ops.push_back(std::move(op));
}

void vFakeDraw::drawPolygon(const vPoint* points, int32_t n, vColour fill, vColour frame) {
  Op op{Op::opPolygon};
  // A count of zero or less records a polygon without points.
  op.points.assign(points, points + (n > 0 ? n : 0));
  op.colour = fill;
  op.frame = frame;
  ops.push_back(std::move(op));
}
