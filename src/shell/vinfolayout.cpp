#include "shell/vinfolayout.h"

#include <algorithm>

namespace {

constexpr int32_t m = vBalloonMargin;

bool hasIcon(const vInfoText& item) {
  return item.icon != vAssistantIcon::none;
}

} // namespace

vBalloonLayout vLayoutBalloon(const std::vector<vInfoText>& items, int32_t screenWidth,
                              int32_t screenHeight, const vBalloonMeasure& measure) {
  vBalloonLayout out;
  const int32_t W = screenWidth / 3;
  const int32_t H = screenHeight / 4;
  int32_t y = m;
  int32_t content = 0;
  bool lastWasLink = false;
  for (size_t i = 0; i < items.size(); ++i) {
    const vInfoText& item = items[i];
    vBalloonItemPlace place;
    place.item = int32_t(i);
    if (item.type == vItemText) {
      const bool icon = hasIcon(item);
      const vLayoutSize iconSize = icon ? measure.iconSize : vLayoutSize{};
      int32_t indent = 0, lower = 0;
      if (icon) {
        indent = iconSize.width * 3 / 2;
        lower = std::max(0, iconSize.height - measure.lineHeight(item.fontHeight, true));
      }
      const vLayoutSize t =
          measure.text(item.text, item.fontHeight, icon, W - 2 * m - indent, true);
      const int32_t w = t.width + indent;
      const int32_t h = std::max(iconSize.height, t.height + lower);
      place.rect = {m, y, m + w, y + h};
      place.textIndent = indent;
      place.textLower = lower;
      y += h + m;
      content = std::max(content, w + 2 * m);
      lastWasLink = false;
    } else if (item.type == vItemDocument) {
      if (item.document.size() <= 1 || !measure.document) continue;
      const vLayoutSize d = measure.document(item.document, W - 2 * m);
      const int32_t w = std::min(d.width + 2 * m, screenWidth / 3 + 20);
      const int32_t h = std::min(d.height, H);
      place.rect = {m, y, m + w, y + h};
      y += h + m;
      content = std::max(content, w + 2 * m);
      lastWasLink = false;
    } else if (item.type == vItemLink) {
      const bool picture = item.command != vCmdNotShowAgain;
      const vLayoutSize pic = picture ? measure.linkPicture : vLayoutSize{};
      const int32_t picRoom = picture ? pic.width + 10 : 0;
      const vLayoutSize t =
          measure.text(item.text, item.fontHeight, false, W - 2 * m - picRoom, true);
      const int32_t w = t.width + picRoom + 10;
      const int32_t h = std::max(pic.height, t.height);
      content = std::max(content, w + 2 * m);
      place.rect = {m, y, m + content - 2 * m, y + h};
      y += h + 2;
      lastWasLink = true;
    } else {
      continue;
    }
    out.places.push_back(place);
  }
  if (lastWasLink) y += m;
  // Buttons: one row, each as wide as the widest, centred.
  std::vector<vBalloonItemPlace> buttons;
  int32_t widest = 0, tallest = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const vInfoText& item = items[i];
    if (item.type != vItemButton) continue;
    const bool icon = hasIcon(item);
    const vLayoutSize t = measure.text(item.text, item.fontHeight, false, W / 4 - 2 * m, false);
    int32_t w = t.width + (icon ? measure.iconSize.width + 10 : 0) + 10;
    w = std::max(w, W / 4 - 2 * m);
    const int32_t h = std::max(icon ? measure.iconSize.height : 0, t.height) + 10;
    widest = std::max(widest, w);
    tallest = std::max(tallest, h);
    vBalloonItemPlace place;
    place.item = int32_t(i);
    buttons.push_back(place);
  }
  if (!buttons.empty()) {
    const int32_t bw = widest + 4;
    const int32_t n = int32_t(buttons.size());
    const int32_t row = n * bw + (n - 1) * m;
    content = std::max(content, row + 2 * m);
    int32_t x = (content - row) / 2;
    for (vBalloonItemPlace& b : buttons) {
      b.rect = {x, y, x + bw, y + tallest};
      x += bw + m;
      out.places.push_back(b);
    }
    y += tallest + m;
  }
  out.width = content;
  out.height = y;
  return out;
}

vBalloonPlacement vPlaceBalloon(const vBalloonLayout& layout, const vLayoutRect& a,
                                int32_t screenWidth, int32_t screenHeight) {
  vBalloonPlacement p;
  const int32_t ch = layout.height;
  p.tailLeft = (a.left + a.right) / 2 < screenWidth / 2;
  p.alignTop = (a.top + a.bottom) / 2 < screenHeight / 2;
  const int32_t top = p.alignTop ? a.top : a.bottom - ch;
  if (p.alignTop)
    p.tailY = (ch < a.height() ? ch : a.height()) / 2;
  else
    p.tailY = ch < a.height() ? ch / 2 : (a.top - top) + a.height() / 2;
  const int32_t width = layout.width + vBalloonTailWidth;
  if (p.tailLeft) {
    const int32_t left = a.right - vBalloonTailWidth / 2;
    p.rect = {left, top, left + width, top + ch};
    p.itemShift = vBalloonTailWidth;
  } else {
    const int32_t right = a.left + vBalloonTailWidth / 2;
    p.rect = {right - width, top, right, top + ch};
  }
  return p;
}

std::vector<vLayoutPoint> vBalloonOutline(const vBalloonPlacement& place, int32_t width,
                                          int32_t height, bool forShape) {
  const int32_t t = vBalloonTailWidth;
  const int32_t o = forShape ? 1 : 0;
  int32_t x1 = 0, y1 = 0, x2 = width - 1, y2 = height - 1;
  const int32_t ty = place.tailY;
  if (place.tailLeft) {
    x1 += t;
    return {{x1, y1},     {x1, ty},         {x1 - t - o, ty}, {x1, ty + t / 3 + o},
            {x1, y2 + o}, {x2 + o, y2 + o}, {x2 + o, y1}};
  }
  x2 -= t;
  return {{x1, y1},         {x1, y2 + o},     {x2 + o, y2 + o},
          {x2 + o, ty + o}, {x2 + t + o, ty}, {x2 + o, ty - t / 3 - o},
          {x2 + o, y1}};
}

vLayoutRect vKeepOnScreen(const vLayoutRect& r, int32_t screenWidth, int32_t screenHeight) {
  vLayoutRect out = r;
  const int32_t w = r.width(), h = r.height();
  if (r.left < 0)
    out.left = 0;
  else if (r.right > screenWidth)
    out.left = screenWidth - w;
  if (r.top < 0)
    out.top = 0;
  else if (r.bottom > screenHeight)
    out.top = screenHeight - h;
  out.right = out.left + w;
  out.bottom = out.top + h;
  return out;
}
