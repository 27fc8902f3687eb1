// The presentation settings shared by every document view.
//
// vViewSettings holds the seven paragraph styles (a font and a colour for
// each paragraph kind), the highlight colours, the print margins, the
// running header and footer and a few view switches; it reads them from the
// application profile and writes them back. One instance serves the process
// through theViewSettings. vParagraphStyle is one style; it hands out font
// variants (bold, italic, underlined, struck out, scaled), each made on first
// use and kept. Fonts here are logical fonts (vdraw.h); the drawing contexts
// make device fonts from them.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/varray.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"
#include "view/vcolontitle.h"
#include "view/vdraw.h"

class vPrintTarget;
class vProfile;

// Text attribute bits of fonts and text runs.
enum : uint8_t { attrBold = 1, attrItalic = 2, attrUnderline = 4, attrStrike = 8 };

// What the window layer tells the settings about the machine they run on.
struct vViewEnvironment {
  int32_t screenPixelsPerInch = 96; // LOGPIXELSY of a screen context
  vColour windowText = 0;           // the system's window-text colour
  vRect printerMargins;             // the default printer's unprintable margins, HIMETRIC
  vString programName;              // the application's name (set by vViewEnv)
  vColour highlight = 0x00D77800;   // the system's selection background
  vColour highlightText = 0x00FFFFFF;
  bool (*ctrlHeld)() = nullptr; // whether Ctrl is held now; null: never
  vColour window = 0x00FFFFFF;  // the window background
  vColour buttonFace = 0x00C0C0C0;
  vColour buttonShadow = 0x00808080;
  vColour buttonHighlight = 0x00FFFFFF;
  // Shows a file with the desktop's application for its type (the window
  // layer installs wxLaunchDefaultApplication, vwxlaunch.h); null: refused.
  bool (*launchFile)(const char* path) = nullptr;
  // Asks where to save a file, suggesting a name; false when cancelled.
  bool (*askSavePath)(const char* suggested, vString& out) = nullptr;
  // Shows an error to the user.
  void (*showError)(const char* text) = nullptr;
  // A print target on the default printer and paper (the window layer
  // installs one, vwxprint.h); null: there is no printer.
  std::unique_ptr<vPrintTarget> (*makePrintTarget)() = nullptr;
};
vViewEnvironment& vViewEnv();

// The default logical font: Times New Roman 11 pt at the screen's resolution,
// weight 400, Cyrillic, TrueType output precision, quality 1.
void defaultLogFont(vLogFont& font);

// A font with its attribute bits. Owns its font.
class vStyleFont : public vStatus {
 public:
  vStyleFont() = default;
  // A variant of base: weight 700 with attrBold else 400, italic, underline,
  // strike-out from the bits; percent non-zero scales the height.
  vStyleFont(const vFont& base, uint8_t bits, int32_t percent);
  // Takes font (deleting the previous one) and derives the bits from it.
  void set(std::unique_ptr<vFont> font);
  const vFont* font() const { return owned.get(); }
  uint8_t bits() const { return attrs; }
  // The view scale the variant was made for (0: unscaled).
  int32_t percent() const { return scale; }

 private:
  std::unique_ptr<vFont> owned;
  uint8_t attrs = 0;
  int32_t scale = 0;
};

class vParagraphStyle : public vStatus {
 public:
  vParagraphStyle(uint16_t kind, const char* name, std::unique_ptr<vFont> font, vColour colour,
                  vColour linkColour);
  ~vParagraphStyle() override;

  // The font of the variant at the current view scale: non-zero bits add
  // the style's own bits, zero bits take them; the variant stays owned by
  // the style's cache, variants of an earlier scale too (so a scale change
  // leaves no element with a dangling font; the views take the new
  // variants with vParagraph::refreshFonts).
  const vFont* font(uint8_t bits = 0);
  // Deletes every cached variant: only while no element uses them (a new
  // base font, the defaults).
  void clearFonts();
  // The base font takes font; the cache is cleared.
  void setFont(std::unique_ptr<vFont> font);
  // Window-text colour and the default font of the style's kind.
  void setDefault();

  uint16_t kind() const { return styleKind; }
  vColour color() const { return colour; }
  void setColor(vColour c) { colour = c; }
  vColour linkColor() const { return linkColour; }
  void setLinkColor(vColour c) { linkColour = c; }
  const vFont* baseFont() const { return base.font(); }
  uint8_t baseBits() const { return base.bits(); }
  const vString& name() const { return styleName; }
  bool isScaled() const { return scaled != 0; }
  void setScaled(bool on) { scaled = on ? 1 : 0; }
  int32_t cachedFonts() const { return cache.getCount(); }

 private:
  vStyleFont base;
  vColour colour;
  vString styleName;
  uint16_t styleKind;
  vArray cache; // of vStyleFont
  int32_t scaled = 1;
  vColour linkColour;
};

// The bounds of the view scale in percent: a smaller scale would break the
// layout, a larger one is beyond any screen.
constexpr int32_t vViewScaleMin = 10;
constexpr int32_t vViewScaleMax = 500;
// The scale after notches of Ctrl+wheel (up: larger), ten percent a notch,
// kept within the bounds.
int32_t vScaleAfterNotches(int32_t scale, int32_t notches);

class vViewSettings {
 public:
  // The colours in their stored order.
  enum Colour { docSelect, docOld, refer, word, findWord, frame, marker, colourCount };

  vViewSettings();
  ~vViewSettings();
  vViewSettings(const vViewSettings&) = delete;
  vViewSettings& operator=(const vViewSettings&) = delete;

  // Reads page, colours, then fonts (each style takes referColor as its link
  // colour). noPrinter: no printer is asked for margins.
  void load(vProfile& profile, bool noPrinter = false);
  void save(vProfile& profile);
  void loadPage(vProfile& profile, bool noPrinter);
  void loadColors(vProfile& profile);
  void loadFonts(vProfile& profile, bool noPrinter);
  void savePage(vProfile& profile);
  void saveColors(vProfile& profile);
  void saveFonts(vProfile& profile);

  // The style of a paragraph kind (low 16 bits); kinds beyond 6 give the
  // section-title style. Null before load.
  vParagraphStyle* styleOf(uint32_t kind);
  vParagraphStyle* styleAt(int32_t position) {
    return static_cast<vParagraphStyle*>(styles.getItem(position));
  }
  int32_t styleCount() const { return styles.getCount(); }
  // Default colours, then the default font, colour and link colour of every
  // style; margins, switches and the header and footer stay.
  void setDefaults();
  void setDefaultColors();

  int32_t viewScale = 100;
  vRect margins; // HIMETRIC from the paper edge
  int32_t showPages = 0;
  int32_t selPreview = 1;
  int32_t markersPrintable = 0;
  vColontitle colontitle;
  int32_t showHidden = 0;
  vColour colours[colourCount] = {};
  vColour customColours[16];

 private:
  vArray styles; // of vParagraphStyle, in list order
};

// The process's view settings; null until the application makes them.
extern vViewSettings* theViewSettings;
