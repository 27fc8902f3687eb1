// The drawing interface over a wxDC: the screen, a memory bitmap or a printer.
//
// The one unit of the view engine that includes wxWidgets. Text arrives as
// code page 1251 bytes and is turned into Unicode here; fonts are made from
// the logical fonts of the styles with their faces mapped to the Liberation
// fonts (vMapFontFace).
#pragma once

#include "view/vdraw.h"

class wxDC;
class wxFont;

// The screen font of a logical font (its face mapped as the view's are).
wxFont vWxFontOf(const vLogFont& font);

class vWxDraw : public vDrawContext {
 public:
  // Draws into dc, which must outlive this object. printer marks a printer's
  // context.
  explicit vWxDraw(wxDC& dc, bool printer = false);
  ~vWxDraw() override;

  bool isPrinter() const override { return printer; }
  int32_t pixelsPerInchY() const override;
  // Sets the wx context's user scale: the view's scale times the factor
  // between the context's device units and the printer's (a preview's
  // page is smaller than the printer's).
  void setUserScale(double sx, double sy) override;
  void setDeviceFactor(double fx, double fy) {
    factorX = fx;
    factorY = fy;
  }
  vPictureNotifyWindow* window() const override { return notify; }
  // The window whose paint this context serves (null: none).
  void setWindow(vPictureNotifyWindow* w) { notify = w; }
  vLogFont selectFont(const vLogFont& font) override;
  vFontMetrics fontMetrics() override;
  int32_t textExtent(const char* text, int32_t n) override;
  void partialExtents(const char* text, int32_t n, int32_t* widths) override;
  void setTextColour(vColour colour) override;
  void setBackColour(vColour colour) override;
  void drawText(int32_t x, int32_t y, const char* text, int32_t n, vTextAlign align) override;
  void drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, vColour colour) override;
  void fillRect(const vRect& rect, vColour colour) override;
  void frameRect(const vRect& rect, vColour colour) override;
  void drawBitmap(const vBitmapRef& bitmap, const vRect& dest, bool transparent,
                  uint32_t transparentRgb) override;
  void drawPolygon(const vPoint* points, int32_t n, vColour fill, vColour frame) override;

 private:
  wxDC& dc;
  bool printer;
  vLogFont font;
  void* measured = nullptr; // the selected font's measurements (vwxdraw.cpp)
  int32_t ppi = 0;
  vPictureNotifyWindow* notify = nullptr;
  double factorX = 1;
  double factorY = 1;
};
