#include "view/vwxdraw.h"

#include <wx/dc.h>
#include <wx/font.h>
#include <wx/graphics.h>
#include <wx/image.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/vcodepage.h"
#include "view/vwxtext.h"

namespace {

wxString fromCp1251(const char* text, int32_t n) {
  if (n <= 0) return wxString();
  return vWxFromCp(std::string_view(text, size_t(n)));
}

wxColour toWx(vColour c) {
  return wxColour(uint8_t(vRed(c)), uint8_t(vGreen(c)), uint8_t(vBlue(c)));
}

wxFont makeFont(const vLogFont& lf) {
  int32_t h = lf.height < 0 ? -lf.height : lf.height;
  if (h == 0) h = 16;
  wxFontInfo info(wxSize(0, h));
  info.FaceName(vWxFromCp(vMapFontFace(lf.faceName)));
  if (lf.weight >= 700) info.Bold();
  if (lf.italic) info.Italic();
  if (lf.underline) info.Underlined();
  if (lf.strikeOut) info.Strikethrough();
  return wxFont(info);
}

// A device font and what was measured with it. Measuring is most of a
// layout's time (every word of every run), and a text measures the same on
// every screen context, so screen fonts keep their widths for the process.
struct MeasuredFont {
  wxFont font;
  bool metricsKnown = false;
  vFontMetrics metrics;
  std::unordered_map<std::string, int32_t> widths;
  std::unordered_map<std::string, std::vector<int32_t>> partials;
};

// Cached widths are dropped when a font holds more texts than this.
constexpr size_t kMostMeasured = 200000;

MeasuredFont* measuredFont(const vLogFont& lf, bool printer, int32_t ppi) {
  static std::map<std::string, std::unique_ptr<MeasuredFont>> fonts;
  uint8_t bytes[vLogFont::storedSize];
  lf.toBytes(bytes);
  std::string key(reinterpret_cast<const char*>(bytes), sizeof bytes);
  key += printer ? 'p' : 's';
  key.append(reinterpret_cast<const char*>(&ppi), sizeof ppi);
  auto& entry = fonts[key];
  if (!entry) {
    entry = std::make_unique<MeasuredFont>();
    entry->font = makeFont(lf);
  }
  return entry.get();
}

} // namespace

vWxDraw::vWxDraw(wxDC& dc, bool printer) : dc(dc), printer(printer) {
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
}

vWxDraw::~vWxDraw() = default;

void vWxDraw::setUserScale(double sx, double sy) {
  vDrawContext::setUserScale(sx, sy);
  dc.SetUserScale(sx * factorX, sy * factorY);
}

int32_t vWxDraw::pixelsPerInchY() const {
  return dc.GetPPI().y > 0 ? dc.GetPPI().y : 96;
}

vLogFont vWxDraw::selectFont(const vLogFont& f) {
  vLogFont previous = font;
  if (measured && f == font) return previous;
  font = f;
  if (!ppi) ppi = pixelsPerInchY();
  measured = measuredFont(f, printer, ppi);
  dc.SetFont(static_cast<MeasuredFont*>(measured)->font);
  return previous;
}

vFontMetrics vWxDraw::fontMetrics() {
  auto* known = static_cast<MeasuredFont*>(measured);
  if (known && known->metricsKnown) return known->metrics;
  wxFontMetrics wm = dc.GetFontMetrics();
  vFontMetrics m;
  m.height = wm.height;
  m.ascent = wm.ascent;
  m.descent = wm.descent;
  m.internalLeading = wm.internalLeading;
  m.externalLeading = wm.externalLeading;
  m.averageWidth = wm.averageWidth;
  if (known) {
    known->metrics = m;
    known->metricsKnown = true;
  }
  return m;
}

int32_t vWxDraw::textExtent(const char* text, int32_t n) {
  if (n <= 0) return 0;
  auto* m = static_cast<MeasuredFont*>(measured);
  std::string key;
  if (m) {
    key.assign(text, size_t(n));
    auto it = m->widths.find(key);
    if (it != m->widths.end()) return it->second;
  }
  wxCoord w = 0, h = 0;
  dc.GetTextExtent(fromCp1251(text, n), &w, &h);
  if (m) {
    if (m->widths.size() >= kMostMeasured) m->widths.clear();
    m->widths.emplace(std::move(key), int32_t(w));
  }
  return w;
}

void vWxDraw::partialExtents(const char* text, int32_t n, int32_t* widths) {
  if (n <= 0) return;
  auto* m = static_cast<MeasuredFont*>(measured);
  std::string key;
  if (m) {
    key.assign(text, size_t(n));
    auto it = m->partials.find(key);
    if (it != m->partials.end()) {
      std::copy(it->second.begin(), it->second.end(), widths);
      return;
    }
  }
  wxArrayInt out;
  // Every 1251 byte is one Unicode character, so the widths line up.
  dc.GetPartialTextExtents(fromCp1251(text, n), out);
  for (int32_t i = 0; i < n; ++i)
    widths[i] = i < int32_t(out.size()) ? out[i] : (i ? widths[i - 1] : 0);
  if (m) {
    if (m->partials.size() >= kMostMeasured) m->partials.clear();
    m->partials.emplace(std::move(key), std::vector<int32_t>(widths, widths + n));
  }
}

void vWxDraw::setTextColour(vColour c) {
  dc.SetTextForeground(toWx(c));
}

void vWxDraw::setBackColour(vColour c) {
  dc.SetTextBackground(toWx(c));
}

void vWxDraw::drawText(int32_t x, int32_t y, const char* text, int32_t n, vTextAlign align) {
  if (n <= 0) return;
  wxString s = fromCp1251(text, n);
  if (align != vTextAlign::left) {
    wxCoord w = 0, h = 0;
    dc.GetTextExtent(s, &w, &h);
    x -= align == vTextAlign::centre ? w / 2 : w;
  }
  // A context drawn through a graphics context (the screen and memory
  // bitmaps under GTK 3) measures every text again after drawing it, only
  // to widen a bounding box nothing here reads, and that was as much as the
  // drawing itself. The graphics context holds the same font, colour and
  // scale and draws the text alone. Texts of several rows, a context drawn
  // from the right and one combining otherwise than over go the context's
  // own way.
  wxGraphicsContext* gc = dc.GetGraphicsContext();
  if (gc && gc->GetCompositionMode() == wxCOMPOSITION_OVER &&
      dc.GetLayoutDirection() != wxLayout_RightToLeft &&
      std::memchr(text, '\n', size_t(n)) == nullptr)
    gc->DrawText(s, x, y);
  else
    dc.DrawText(s, x, y);
}

void vWxDraw::drawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, vColour c) {
  dc.SetPen(wxPen(toWx(c)));
  dc.DrawLine(x1, y1, x2, y2);
}

void vWxDraw::fillRect(const vRect& r, vColour c) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(toWx(c)));
  dc.DrawRectangle(r.left, r.top, r.width(), r.height());
}

void vWxDraw::frameRect(const vRect& r, vColour c) {
  dc.SetPen(wxPen(toWx(c)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(r.left, r.top, r.width(), r.height());
}

void vWxDraw::drawBitmap(const vBitmapRef& bm, const vRect& dest, bool transparent,
                         uint32_t transparentRgb) {
  if (!bm.bits || bm.width <= 0 || bm.height <= 0 || dest.width() <= 0 || dest.height() <= 0)
    return;
  wxImage image(bm.width, bm.height, false);
  unsigned char* out = image.GetData();
  for (int32_t y = 0; y < bm.height; ++y) {
    const uint8_t* row = bm.bits + size_t(bm.height - 1 - y) * bm.stride;
    for (int32_t x = 0; x < bm.width; ++x, out += 3) {
      out[0] = row[x * 3 + 2];
      out[1] = row[x * 3 + 1];
      out[2] = row[x * 3];
    }
  }
  if (transparent)
    image.SetMaskColour((transparentRgb >> 16) & 0xFF, (transparentRgb >> 8) & 0xFF,
                        transparentRgb & 0xFF);
  if (dest.width() != bm.width || dest.height() != bm.height)
    image.Rescale(dest.width(), dest.height(), wxIMAGE_QUALITY_NORMAL);
  dc.DrawBitmap(wxBitmap(image), dest.left, dest.top, transparent);
}

wxFont vWxFontOf(const vLogFont& font) {
  return makeFont(font);
}

void vWxDraw::drawPolygon(const vPoint* points, int32_t n, vColour fill, vColour frame) {
  if (n < 2) return;
  std::vector<wxPoint> at;
  at.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) at.emplace_back(points[i].x, points[i].y);
  dc.SetPen(wxPen(toWx(frame)));
  dc.SetBrush(wxBrush(toWx(fill)));
  // Crisp edges: the outline's pixels are the frame's colour, never a
  // blend with what lies under the polygon.
  wxGraphicsContext* gc = dc.GetGraphicsContext();
  const wxAntialiasMode before = gc ? gc->GetAntialiasMode() : wxANTIALIAS_DEFAULT;
  if (gc) gc->SetAntialiasMode(wxANTIALIAS_NONE);
  dc.DrawPolygon(int(at.size()), at.data(), 0, 0, wxWINDING_RULE);
  if (gc) gc->SetAntialiasMode(before);
}
