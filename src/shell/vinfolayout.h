// Where the Assistant's balloon puts its items and itself: the item
// rectangles of a script, the balloon's place beside the Assistant with the
// side of its tail, the outline with the tail, and keeping a window on the
// screen. Headless over a text-measure seam; the balloon window measures with
// its fonts, the tests with a stub.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/vassistantmodel.h"

struct vLayoutRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
};

struct vLayoutSize {
  int32_t width = 0, height = 0;
};

// What the layout asks of the fonts and pictures.
struct vBalloonMeasure {
  // The size of text (code page 1251) in the items' font of that height,
  // word-wrapped within wrapWidth when wrap is set, else on one line.
  std::function<vLayoutSize(const std::string& text, int32_t fontHeight, bool bold,
                            int32_t wrapWidth, bool wrap)>
      text;
  // One line's height in that font.
  std::function<int32_t(int32_t fontHeight, bool bold)> lineHeight;
  // A document item's content laid out at a width (null: documents are not
  // shown).
  std::function<vLayoutSize(const std::vector<uint8_t>& document, int32_t width)> document;
  // The size of an item's icon (a box's first line, a button).
  vLayoutSize iconSize{32, 32};
  // A link's state pictures.
  vLayoutSize linkPicture{18, 15};
};

struct vBalloonItemPlace {
  int32_t item = 0;       // index in the script
  vLayoutRect rect;       // in the balloon's body, before the tail shift
  int32_t textIndent = 0; // where a text starts after an icon
  int32_t textLower = 0;  // how much lower the text starts than the icon
};

struct vBalloonLayout {
  std::vector<vBalloonItemPlace> places; // text, document and link items, then the buttons
  int32_t width = 0;                     // content width (without the tail)
  int32_t height = 0;
};

constexpr int32_t vBalloonMargin = 10;
constexpr int32_t vBalloonTailWidth = 40;

vBalloonLayout vLayoutBalloon(const std::vector<vInfoText>& items, int32_t screenWidth,
                              int32_t screenHeight, const vBalloonMeasure& measure);

struct vBalloonPlacement {
  vLayoutRect rect; // screen rectangle, tail included
  bool tailLeft = true;
  bool alignTop = true;
  int32_t tailY = 0;     // client y of the tail's horizontal edge
  int32_t itemShift = 0; // items move right by this (the tail on the left)
};

vBalloonPlacement vPlaceBalloon(const vBalloonLayout& layout, const vLayoutRect& assistant,
                                int32_t screenWidth, int32_t screenHeight);

struct vLayoutPoint {
  int32_t x = 0, y = 0;
};

// The outline of a balloon of that client size: the seven points of the
// painted frame, and the window shape (some points one pixel outwards so
// that the frame lies inside the shape).
std::vector<vLayoutPoint> vBalloonOutline(const vBalloonPlacement& place, int32_t width,
                                          int32_t height, bool forShape);

// The rectangle moved back inside the screen: a left edge below 0 becomes 0,
// else a right edge beyond the screen puts the right edge on it (so a window
// wider than the screen ends with a negative left edge); the same
// vertically.
vLayoutRect vKeepOnScreen(const vLayoutRect& rect, int32_t screenWidth, int32_t screenHeight);
