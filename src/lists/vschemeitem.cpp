/*
 * Converts calendar dates to and from OLE days, and draws a card, handles the mouse on it, and
 * draws layer bands and fitted text. Drawing and hit testing share the same rectangle functions,
 * so a change of geometry reaches both. Mouse handlers only change the card's flags and report to
 * the sink, which does the repainting and acts on a click. Text is measured in the font selected
 * on the context, so a font is selected before measuring and the former one put back afterwards.
 */
#include "lists/vschemeitem.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"

namespace {

// Days of the proleptic Gregorian calendar from 1970-01-01.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day at the end. 1970-01-01 becomes year
  // 1969, day 306 of it: era 4, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int32_t& year, int32_t& month, int32_t& day) {
  z += 719468;
  // The shift by 146096 makes the division round down for negative day counts, as eras must.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = int32_t(doy - (153 * mp + 2) / 5 + 1);
  month = int32_t(mp < 10 ? mp + 3 : mp - 9);
  year = int32_t(yoe + era * 400 + (month <= 2));
}

// 1899-12-30, the OLE epoch, counted from 1970-01-01.
constexpr int64_t kOleEpoch = -25569;

bool leap(int32_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int32_t daysIn(int32_t y, int32_t m) {
  static const int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

bool inside(const vRect& r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

const char* const kInfo = "\xE8\xED\xF4\xEE"; // "инфо"

} // namespace

double vOleDate(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                int32_t second) {
  // The month is tested before daysIn uses it as a table index.
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month) || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59)
    return 0;
  // Noon on 5 March 2020 gives 18326 + 25569 + 0.5 = 43895.5. The fraction is added forward before
  // the epoch too: 06:00 on 29 December 1899 is -1 + 0.25 = -0.75.
  const double days = double(daysFromCivil(year, month, day) - kOleEpoch);
  return days + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

double vOleDateOf(const vDateTime& moment) {
  if (!moment.isSet()) return 0;
  return vOleDate(moment.year(), moment.month(), moment.day(), moment.hour(), moment.minute(),
                  moment.second());
}

void vOleDay(double date, int32_t& year, int32_t& month, int32_t& day) {
  // floor, not truncation: -0.75 must give day -1, while truncation would give day 0.
  civilFromDays(int64_t(std::floor(date)) + kOleEpoch, year, month, day);
}

vString vOleDateLabel(double date) {
  int32_t y = 0, m = 0, d = 0;
  vOleDay(date, y, m, d);
  vString out;
  out.format(" %02d.%02d.%04d", int(d), int(m), int(y));
  return out;
}

vLogFont vSchemeFont(const char* face, int32_t height, int32_t weight, bool italic,
                     bool underline) {
  vLogFont f;
  f.height = height;
  f.weight = weight;
  f.italic = italic ? 1 : 0;
  f.underline = underline ? 1 : 0;
  f.charSet = 204;
  f.setFace(face);
  return f;
}

// ------------------------------------------------------------ the card

void CSchemeItem::setHovered(bool on) {
  hovered = on ? 1 : 0;
  if (!on) linkHover = 0;
}

void CSchemeItem::setSelected(bool on) {
  selected = on ? 1 : 0;
  if (!on) linkPressed = 0;
}

std::array<vPoint, 5> CSchemeItem::outline() const {
  const int32_t w = width, h = height;
  // For 150 by 92: (0, 0), (131, 0), (148, 11), (149, 91), (0, 91). drawFrame takes points 1 and 2
  // by index for the fold, so their order must stay.
  return {vPoint{0, 0}, vPoint{w - 1 - w / 8, 0}, vPoint{w - 2, h / 8}, vPoint{w - 1, h - 1},
          vPoint{0, h - 1}};
}

vRect CSchemeItem::headerRect() const {
  return {insetLeft, insetTop, width - insetRight, insetTop + headerHeight};
}

vRect CSchemeItem::bodyRect() const {
  // Header, body and footer share their edges: at height 92 the body runs from 28 to 73 and the
  // footer from 73 to 87.
  return {insetLeft, insetTop + headerHeight, width - insetRight,
          height - insetBottom - textHeight};
}

vRect CSchemeItem::footerRect() const {
  return {insetLeft, height - insetBottom - textHeight, width - insetRight, height - insetBottom};
}

vRect CSchemeItem::infoRect(vDrawContext& dc) const {
  // Measured in the underlined font whether or not the link is hovered. The offset 84 and the font
  // height must match drawFrame, or clicks miss the drawn text.
  const vLogFont before =
      dc.selectFont(vSchemeFont("Times New Roman", linkFontHeight, 600, false, true));
  const int32_t w = dc.textExtent(kInfo, 4);
  const int32_t h = dc.fontMetrics().height;
  dc.selectFont(before);
  const vRect header = headerRect();
  const int32_t left = header.left + 84, top = header.top;
  return {left, top, left + w, top + h};
}

bool CSchemeItem::hitTest(int32_t sx, int32_t sy) const {
  // The whole rectangle counts, the cut corner included.
  return inside(rect(), sx, sy);
}

void CSchemeItem::drawCard(vDrawContext& dc) const {
  // The frame goes first, since its polygon covers the area the texts are drawn on.
  drawFrame(dc);
  drawFooter(dc);
  drawBody(dc);
}

void CSchemeItem::drawFrame(vDrawContext& dc) const {
  const vColour ink = selected ? vRgb(0, 0, 255) : vRgb(0, 0, 0);
  const std::array<vPoint, 5> points = outline();
  dc.drawPolygon(points.data(), int32_t(points.size()), background, ink);
  // The cut corner's fold.
  dc.drawLine(points[1].x, points[1].y, points[1].x, points[2].y, ink);
  dc.drawLine(points[1].x, points[2].y, points[2].x, points[2].y, ink);
  const vRect header = headerRect();
  drawIcon(&dc, {header.left, header.top, header.left + 16, header.top + 16}, moduleIcon);
  if (statusIcon != iconNone)
    drawIcon(&dc, {header.left + 18, header.top, header.left + 34, header.top + 16}, statusIcon);
  const vLogFont before =
      dc.selectFont(vSchemeFont("Times New Roman", linkFontHeight, 600, false, linkHover != 0));
  dc.setTextColour(vRgb(0, 0, 255));
  dc.drawText(header.left + 84, header.top, kInfo, 4, vTextAlign::left);
  dc.selectFont(before);
}

void CSchemeItem::drawFooter(vDrawContext& dc) const {
  const vRect r = footerRect();
  const vLogFont before = dc.selectFont(vSchemeFont("Times New Roman", textHeight, 600));
  dc.setTextColour(vRgb(0, 0, 0));
  // One line, cut where the footer ends.
  const char* text = linkType.c_str();
  int32_t n = linkType.getLength();
  while (n > 0 && dc.textExtent(text, n) > r.width()) --n;
  if (n > 0) dc.drawText(r.left, r.top, text, n, vTextAlign::left);
  dc.selectFont(before);
}

void CSchemeItem::drawBody(vDrawContext& dc) const {
  vRect r = bodyRect();
  dc.frameRect(r, vRgb(200, 200, 200));
  r.left += 1;
  r.top += 1;
  r.right -= 1;
  r.bottom -= 1;
  const vLogFont before = dc.selectFont(vSchemeFont("Arial", textHeight, 400));
  dc.setTextColour(vRgb(0, 0, 0));
  drawWrappedText(dc, r, name.c_str());
  dc.selectFont(before);
}

bool CSchemeItem::onSetCursor(int32_t px, int32_t py, vDrawContext& dc, vSchemeItemSink& sink) {
  const int32_t before = linkHover;
  linkHover = 0;
  bool onLink = false;
  if (inside(infoRect(dc), px, py)) {
    sink.setHelpCursor();
    linkHover = 1;
    onLink = true;
  }
  // Repaints only on a change, not on every mouse move. Leaving the card is handled by setHovered,
  // which clears the flag without a repaint.
  if (linkHover != before) sink.redrawCard(key);
  return onLink;
}

void CSchemeItem::onButtonDown(int32_t px, int32_t py, vDrawContext& dc, vSchemeItemSink& sink) {
  if (!selected) {
    selected = 1;
    sink.redrawCard(key);
  }
  // No repaint is needed for this flag, as drawing does not use it.
  linkPressed = inside(infoRect(dc), px, py) ? 1 : 0;
}

void CSchemeItem::onButtonUp(int32_t px, int32_t py, vDrawContext& dc, vSchemeItemSink& sink) {
  // A click needs both press and release on the link; a press elsewhere, or a release off it,
  // reports nothing.
  if (!linkPressed) return;
  linkPressed = 0;
  if (inside(infoRect(dc), px, py)) sink.infoClicked(key);
}

// ------------------------------------------------------------ the band

void CLayerBand::draw(vDrawContext& dc, int32_t dx, int32_t dy) const {
  const vRect r{rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
  dc.fillRect(r, vRgb(245, 245, 245));
  const vLogFont before = dc.selectFont(vSchemeFont("Times New Roman", 12, 400));
  dc.setTextColour(vRgb(0, 0, 0));
  const vString label = vOleDateLabel(date);
  dc.drawText(r.left, r.top, label.c_str(), label.getLength(), vTextAlign::left);
  dc.selectFont(before);
  dc.drawLine(r.left, r.top, r.left + 700, r.top, vRgb(0, 0, 0));
}

// ------------------------------------------------------------ text

namespace {

// The width of the first n characters (n clamped to the text).
int32_t prefixWidth(vDrawContext& dc, const char* text, int32_t length, int32_t n) {
  if (n <= 0) return 0;
  return dc.textExtent(text, n < length ? n : length);
}

} // namespace

void drawWrappedText(vDrawContext& dc, const vRect& rect, const char* source) {
  // A copy, because drawn lines are erased from its front; null counts as empty text.
  std::string text = source ? source : "";
  vRect r = rect;
  for (;;) {
    const vFontMetrics metrics = dc.fontMetrics();
    const int32_t lineHeight = metrics.height + metrics.externalLeading;
    size_t blanks = 0;
    while (blanks < text.size() && text[blanks] == ' ') ++blanks;
    text.erase(0, blanks);
    if (metrics.height >= r.height()) return;
    const int32_t length = int32_t(text.size());
    const int32_t width = r.width();
    if (dc.textExtent(text.data(), length) < width) {
      dc.drawText(r.left, r.top, text.data(), length, vTextAlign::left);
      return;
    }
    if (metrics.averageWidth <= 0) return;
    // A first guess from the average character width, then corrected by measuring: grown until the
    // prefix is too wide and stepped back one, or shrunk until it fits.
    int32_t n = width / metrics.averageWidth;
    if (n == 0) return;
    if (prefixWidth(dc, text.data(), length, n) < width) {
      bool narrower = true;
      while (narrower && n < length) {
        ++n;
        narrower = prefixWidth(dc, text.data(), length, n) < width;
      }
      if (!narrower) --n;
    } else {
      while (n >= 0 && prefixWidth(dc, text.data(), length, n) >= width) --n;
    }
    if (n < 0) n = 0;
    if (n > length) n = length;
    // No room for a further line, so this one ends in dots. With n = 22, 19 characters and "..."
    // are drawn; with n of 3 or less, only the dots. n then equals the text size, which ends the
    // loop below.
    if (n < length && r.height() < 2 * lineHeight) {
      text = text.substr(0, size_t(n > 3 ? n - 3 : 0)) + "...";
      n = int32_t(text.size());
    }
    if (n > 0) dc.drawText(r.left, r.top, text.data(), n, vTextAlign::left);
    if (size_t(n) >= text.size()) return;
    text.erase(0, size_t(n));
    // Each line shrinks the rectangle from the top. With line height 14, a height of 43 goes to 29
    // and then 15, where the third line is the last.
    r.top += lineHeight;
  }
}

vString vFitWithEllipsis(vDrawContext& dc, const char* text, int32_t width) {
  const int32_t length = int32_t(std::strlen(text));
  if (dc.textExtent(text, length) <= width) return vString(text);
  const int32_t dots = dc.textExtent("...", 3);
  int32_t n = length;
  while (n > 0 && dc.textExtent(text, n) + dots > width) --n;
  vString out(text, n);
  out.append("...");
  return out;
}
