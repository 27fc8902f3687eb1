// The drawing and measuring interface of the view engine.
//
// Every layout computation and every drawing of the view engine goes through
// vDrawContext: text extents and partial extents, font metrics, lines,
// rectangles, bitmaps and colours. Two implementations exist: vWxDraw over a
// wxDC (vwxdraw.h, the only unit that sees wxWidgets) and vFakeDraw, whose
// fixed metrics let layout and drawing be tested without a display. Text is
// code page 1251 bytes here; it becomes UTF-8 only inside vWxDraw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class vPictureNotifyWindow;

// A Windows colour value: red in the low byte, then green, then blue.
using vColour = uint32_t;

inline constexpr vColour vRgb(uint32_t r, uint32_t g, uint32_t b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}
inline constexpr uint32_t vRed(vColour c) {
  return c & 0xFF;
}
inline constexpr uint32_t vGreen(vColour c) {
  return (c >> 8) & 0xFF;
}
inline constexpr uint32_t vBlue(vColour c) {
  return (c >> 16) & 0xFF;
}

struct vRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const vRect&) const = default;
};

struct vPoint {
  int32_t x = 0, y = 0;
  bool operator==(const vPoint&) const = default;
};

// The logical font of the settings, kept in the stored byte form of a Windows
// LOGFONTA (60 bytes, little-endian):
//   offset 0  i32  height (negative: character height in pixels)
//   offset 4  i32  width
//   offset 8  i32  escapement
//   offset 12 i32  orientation
//   offset 16 i32  weight (400 normal, 700 bold)
//   offset 20 u8   italic
//   offset 21 u8   underline
//   offset 22 u8   strike-out
//   offset 23 u8   character set (204 Cyrillic)
//   offset 24 u8   output precision
//   offset 25 u8   clip precision
//   offset 26 u8   quality
//   offset 27 u8   pitch and family
//   offset 28 32   face name, 1251, zero-terminated
struct vLogFont {
  static constexpr uint32_t storedSize = 60;

  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 400;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strikeOut = 0;
  uint8_t charSet = 0;
  uint8_t outPrecision = 0;
  uint8_t clipPrecision = 0;
  uint8_t quality = 0;
  uint8_t pitchAndFamily = 0;
  char faceName[32] = {};

  void setFace(const char* face);
  // Reads the 60-byte stored form; the face is always terminated afterwards.
  void fromBytes(const uint8_t* bytes);
  void toBytes(uint8_t* bytes) const;
  bool operator==(const vLogFont& other) const;
};

// The font of a style: a logical font that a drawing context selects. Owned
// by the style or its cache; the drawing implementations make their own
// device fonts from the logical one.
class vFont {
 public:
  explicit vFont(const vLogFont& logFont) : logFont(logFont) {}
  const vLogFont& getLogFont() const { return logFont; }

 private:
  vLogFont logFont;
};

// The fonts the stored settings name are fonts of another platform; Debian's
// metric-compatible Liberation fonts stand in for them ("Times New Roman" ->
// "Liberation Serif", "Courier New" -> "Liberation Mono", sans-serif faces ->
// "Liberation Sans"). Other names are kept as they are.
const char* vMapFontFace(const char* face);

struct vFontMetrics {
  int32_t height = 0; // ascent + descent
  int32_t ascent = 0;
  int32_t descent = 0;
  int32_t internalLeading = 0;
  int32_t externalLeading = 0;
  int32_t averageWidth = 0;
};

// Where text stands relative to its anchor point (the top of the text row).
enum class vTextAlign : uint8_t { left, centre, right };

// A bitmap of 24-bit pixels, blue, green, red, rows from the bottom row up;
// rows start every `stride` bytes.
struct vBitmapRef {
  const uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
};

class vDrawContext {
 public:
  virtual ~vDrawContext() = default;

  // True for a printer's context (pictures are combined onto white there).
  virtual bool isPrinter() const { return false; }
  // Logical pixels per inch in y (LOGPIXELSY).
  virtual int32_t pixelsPerInchY() const { return 96; }
  // The window this context paints, into which animated pictures draw their
  // later frames; null for printers, memory bitmaps and the fake.
  virtual vPictureNotifyWindow* window() const { return nullptr; }
  // Printing maps logical units (screen pixels) to device units: a logical
  // unit becomes sx by sy device units. 1 by 1 unless set.
  virtual void setUserScale(double sx, double sy) {
    scaleX = sx;
    scaleY = sy;
  }
  double userScaleX() const { return scaleX; }
  double userScaleY() const { return scaleY; }

  // Selects a font and returns the one selected before.
  virtual vLogFont selectFont(const vLogFont& font) = 0;
  virtual vFontMetrics fontMetrics() = 0;
  // Width of the first n bytes of text in the current font.
  virtual int32_t textExtent(const char* text, int32_t n) = 0;
  // widths[i]: the width of the first i + 1 bytes, for i below n.
  virtual void partialExtents(const char* text, int32_t n, int32_t* widths) = 0;

  virtual void setTextColour(vColour colour) = 0;
  virtual void setBackColour(vColour colour) = 0;
  // Draws n bytes of text with the row's top at y, unclipped.
  virtual void drawText(int32_t x, int32_t y, const char* text, int32_t n, vTextAlign align) = 0;
  virtual void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, vColour colour) = 0;
  virtual void fillRect(const vRect& rect, vColour colour) = 0;
  virtual void frameRect(const vRect& rect, vColour colour) = 0;
  // Stretches the bitmap into dest. With transparent set, pixels equal to
  // transparentRgb (0x00RRGGBB) leave the target as it was.
  virtual void drawBitmap(const vBitmapRef& bitmap, const vRect& dest, bool transparent,
                          uint32_t transparentRgb) = 0;
  // Fills the polygon of n points (winding rule) with fill and frames its
  // outline one unit wide with frame.
  virtual void drawPolygon(const vPoint* points, int32_t n, vColour fill, vColour frame) = 0;

 private:
  double scaleX = 1;
  double scaleY = 1;
};

// A drawing context with fixed metrics that draws nowhere and records what it
// was asked to draw. For a font of character height h = |lfHeight| (16 when
// 0): every character is (h + 1) / 2 pixels wide, one more when bold; the
// ascent is h * 4 / 5, the descent the rest, the internal leading h / 5, the
// external leading 0.
class vFakeDraw : public vDrawContext {
 public:
  struct Op {
    enum Kind { opText, opLine, opFill, opFrame, opBitmap, opPolygon } kind;
    vRect rect;                 // text: (x, y) in left/top; line: the two points
    std::vector<vPoint> points; // polygon: its points (colour: the fill)
    vColour frame = 0;          // polygon: the outline's colour
    vColour colour = 0;         // text: the text colour
    std::string text;           // text: the bytes drawn
    vTextAlign align = vTextAlign::left;
    vLogFont font; // text: the font selected
    bool transparent = false;
    std::vector<uint8_t> pixels; // bitmap: rows bottom-up, unpadded BGR
    int32_t bitmapWidth = 0, bitmapHeight = 0;
  };

  explicit vFakeDraw(bool printer = false) : printer(printer) {}

  bool isPrinter() const override { return printer; }
  vLogFont selectFont(const vLogFont& font) override;
  vFontMetrics fontMetrics() override;
  int32_t textExtent(const char* text, int32_t n) override;
  void partialExtents(const char* text, int32_t n, int32_t* widths) override;
  void setTextColour(vColour colour) override { textColour = colour; }
  void setBackColour(vColour colour) override { backColour = colour; }
  void drawText(int32_t x, int32_t y, const char* text, int32_t n, vTextAlign align) override;
  void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, vColour colour) override;
  void fillRect(const vRect& rect, vColour colour) override;
  void frameRect(const vRect& rect, vColour colour) override;
  void drawBitmap(const vBitmapRef& bitmap, const vRect& dest, bool transparent,
                  uint32_t transparentRgb) override;
  void drawPolygon(const vPoint* points, int32_t n, vColour fill, vColour frame) override;

  // The width of one character in the current font.
  int32_t charWidth() const;
  const vLogFont& currentFont() const { return font; }
  vColour getTextColour() const { return textColour; }
  vColour getBackColour() const { return backColour; }

  std::vector<Op> ops;

 private:
  bool printer;
  vLogFont font;
  vColour textColour = 0;
  vColour backColour = 0x00FFFFFF;
};
