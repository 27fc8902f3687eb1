// One card of the link scheme (CSchemeItem): a linked document with the name
// of the link that leads to it, drawn as a small document sheet with a cut
// corner; the band of one time layer (CLayerBand); the wrapped text of a
// card's body; and the scheme's dates, which are OLE days (days since
// 30 December 1899 as a double, the time of day as its fraction).
//
// Cards are drawn in card-local coordinates over the view engine's drawing
// interface: the window hands each card a context of its own (an off-screen
// bitmap of the card's size) and copies it onto the scheme. Texts are code
// page 1251.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/vstring.h"
#include "view/vdraw.h"
#include "view/vicons.h"

class vDateTime;

// ---- dates ----

// The OLE day of a moment of the calendar (proleptic Gregorian); 0 (the
// epoch) for a moment that does not exist.
double vOleDate(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0,
                int32_t second = 0);
// The OLE day of a stored moment; an empty moment gives 0.
double vOleDateOf(const vDateTime& moment);
// The calendar day of an OLE day (its time of day dropped).
void vOleDay(double date, int32_t& year, int32_t& month, int32_t& day);
// A layer band's label: " %d.%m.%Y" of strftime (" 05.03.2020").
vString vOleDateLabel(double date);

// ---- cards ----

// A card's key: module id and document number; (-1, -1) is no card.
struct vSchemeKey {
  int32_t moduleId = -1;
  int32_t docNo = -1;
  bool isNone() const { return moduleId == -1 && docNo == -1; }
  bool operator==(const vSchemeKey&) const = default;
};

// What a card tells its window (the window's messages 1055 and 1056).
class vSchemeItemSink {
 public:
  virtual ~vSchemeItemSink() = default;
  // Repaint the card of the key.
  virtual void redrawCard(const vSchemeKey& key) = 0;
  // The card's "инфо" link was clicked.
  virtual void infoClicked(const vSchemeKey& key) = 0;
  // The cursor over the "инфо" link: the help cursor.
  virtual void setHelpCursor() = 0;
};

// The fonts of the scheme, by their logical form (faces of the other
// platform, mapped to the Liberation fonts where they are made).
vLogFont vSchemeFont(const char* face, int32_t height, int32_t weight, bool italic = false,
                     bool underline = false);

class CSchemeItem {
 public:
  static constexpr int32_t cardWidth = 150;
  static constexpr int32_t cardHeight = 92;
  // The card's geometry (card-local): header height 20, text height 14,
  // insets left 6, top 8, right 8, bottom 5, link font height 16.
  static constexpr int32_t headerHeight = 20;
  static constexpr int32_t textHeight = 14;
  static constexpr int32_t insetLeft = 6;
  static constexpr int32_t insetTop = 8;
  static constexpr int32_t insetRight = 8;
  static constexpr int32_t insetBottom = 5;
  static constexpr int32_t linkFontHeight = 16;

  static constexpr vColour cardColour = vRgb(246, 246, 255);
  static constexpr vColour centralColour = vRgb(255, 255, 0);

  vSchemeKey key;
  double date = 0;
  vString linkType; // the link's name seen from the central document
  vString name;     // the document's name
  int32_t weight = 0;
  int32_t rank = 0;
  int32_t linkTypeIndex = -1;
  int32_t x = 0, y = 0;
  int32_t width = cardWidth, height = cardHeight;
  vColour background = cardColour;
  vColour lineColour = 0;
  vIcon moduleIcon = iconNone;
  vIcon statusIcon = iconNone;
  int32_t hovered = 0, linkHover = 0, selected = 0, linkPressed = 0;

  // Clearing hovered also clears link-hover; clearing selected also clears
  // link-pressed.
  void setHovered(bool on);
  void setSelected(bool on);

  // ---- geometry (card-local) ----
  // (0, 0), (w - 1 - w/8, 0), (w - 2, h/8), (w - 1, h - 1), (0, h - 1).
  std::array<vPoint, 5> outline() const;
  vRect headerRect() const;
  vRect bodyRect() const;
  vRect footerRect() const;
  // "инфо" at (header left + 84, header top): its extent in the underlined
  // link font, measured on dc.
  vRect infoRect(vDrawContext& dc) const;
  // The card on the scheme: (x, y, x + w, y + h).
  vRect rect() const { return {x, y, x + width, y + height}; }
  // The scheme point lies in rect() (right and bottom edges excluded).
  bool hitTest(int32_t sx, int32_t sy) const;

  // ---- drawing (card-local) ----
  // The whole card: frame, footer and body.
  void drawCard(vDrawContext& dc) const;
  void drawFrame(vDrawContext& dc) const;
  void drawFooter(vDrawContext& dc) const;
  void drawBody(vDrawContext& dc) const;

  // ---- mouse (card-local points) ----
  // Whether the point is on "инфо" (then the help cursor is set); a change
  // of link-hover repaints the card.
  bool onSetCursor(int32_t px, int32_t py, vDrawContext& dc, vSchemeItemSink& sink);
  // Selects the card (repainted when it was not); link-pressed = the point
  // is on "инфо".
  void onButtonDown(int32_t px, int32_t py, vDrawContext& dc, vSchemeItemSink& sink);
  // A press on "инфо" released on it clicks the link.
  void onButtonUp(int32_t px, int32_t py, vDrawContext& dc, vSchemeItemSink& sink);
};

// The band of one time layer: its rectangle in scheme units and the
// layer's end date.
class CLayerBand {
 public:
  vRect rect;
  double date = 0;

  // Light grey band with the date at its top-left corner and a line 700
  // units long from that corner, shifted by the offset.
  void draw(vDrawContext& dc, int32_t dx, int32_t dy) const;
};

// Draws text into the rectangle in the selected font, broken into lines at
// any character: nothing when a line does not fit the rectangle's height or
// the rectangle is narrower than an average character; the last line that
// fits ends in "..." (its last three characters dropped first).
void drawWrappedText(vDrawContext& dc, const vRect& rect, const char* text);

// Text cut to a width with "..." at its end when it is too wide (the
// legend's names).
vString vFitWithEllipsis(vDrawContext& dc, const char* text, int32_t width);
