/*
 * Keeps the process-wide view settings and moves them between memory and the application profile.
 * Loading goes page, colours, fonts: each stored value is taken only when its size is right,
 * otherwise a default or the current value stands, and the paragraph styles are built anew with
 * the link colour just read. Saving writes fixed-size little-endian blocks that the loaders check
 * by length, so both sides must change together. While running, a style makes font variants from
 * its base font on demand and caches them, keyed by attribute bits and view scale.
 */
#include "view/vviewsettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "view/vprofile.h"

vViewSettings* theViewSettings = nullptr;

// Built on the first call and returned by mutable reference, so values stored through it are seen
// by later callers. Resolution, window-text colour and printer margins are read from here while
// defaults are made, so they must be filled in before the settings load.
vViewEnvironment& vViewEnv() {
  static vViewEnvironment env = [] {
    vViewEnvironment e;
    e.programName.assign(vToCp1251("Мерадина").c_str());
    return e;
  }();
  return env;
}

namespace {

// The font section also carries the view switches and the view scale, not just the styles.
const char* const fontSection = "FontSection";
const char* const pageSection = "PageSection";
const char* const colorSection = "ColorSection";
const char* const colonSection = "ColonLayout";

// The styles in list order: kind, name, font key, colour key.
struct StyleEntry {
  uint16_t kind;
  const char* name; // UTF-8
  const char* fontKey;
  const char* colorKey;
};
// The last two rows hold kind 6 before kind 5, so a list position is not a kind. loadFonts adds
// the styles in this row order, and positionOfKind and saveOrder hold positions into it;
// reordering the rows means changing both.
const StyleEntry styleTable[7] = {
    {0, "Заголовок документа", "NameFont", "NameColor"},
    {1, "Заголовок раздела, главы", "TopicFont", "TopicColor"},
    {2, "Центрированный текст", "CenterFont", "CenterColor"},
    {3, "Нормальный текст", "NormFont", "NormColor"},
    {4, "Правовыравненный текст", "RightFont", "RightColor"},
    {6, "Моноширинный текст", "PitchFont", "PitchColor"},
    {5, "Таблица", "TabFont", "TabColor"},
};
// List positions of kinds 0 to 6.
const int32_t positionOfKind[7] = {0, 1, 2, 3, 4, 6, 5};
// The order saveFonts writes the styles in: Pitch, Norm, Tab, Name, Topic,
// Center, Right.
const int32_t saveOrder[7] = {5, 3, 6, 0, 1, 2, 4};

// Indexed by vViewSettings::Colour, as are the defaults below: a new colour needs its entry at the
// same place in the enum and in both tables.
const char* const colourKeys[vViewSettings::colourCount] = {
    "docSelectColor", "docOldColor", "referColor", "wordColor",
    "findWordColor",  "frameColor",  "markerColor"};
const vColour colourDefaults[vViewSettings::colourCount] = {
    0x00FF0000, 0x00800080, 0x00008000, 0x00FF0000, 0x000000FF, 0x00FF0000, 0x0000FFFF};

constexpr vColour defaultLinkColour = 0x00008000;

// The default font adjusted for a style kind.
vLogFont defaultFontOfKind(uint16_t kind) {
  // Heights are negative, so subtracting enlarges the letters. At 96 pixels per inch the default
  // is -15, which gives -20 for kind 0 and -18 for kind 1.
  vLogFont lf;
  defaultLogFont(lf);
  if (kind == 0) {
    lf.weight = 700;
    lf.height -= 5;
  } else if (kind == 1) {
    lf.weight = 700;
    lf.height -= 3;
  } else if (kind == 6) {
    lf.setFace("Courier New");
  }
  return lf;
}

// MulDiv: a * b / c rounded half away from zero.
int32_t mulDiv(int32_t a, int32_t b, int32_t c) {
  // The product is formed in double, so it cannot overflow 32 bits: 11 * 96 / 72 is 14.67 and
  // gives 15. c must not be zero.
  return int32_t(std::lround(double(a) * b / c));
}

// Does not check bounds: the caller must have made sure that four bytes lie at the offset.
int32_t getInt32(const std::vector<uint8_t>& v, size_t at) {
  return int32_t(vGetLe32(v.data() + at));
}

void putInt32(std::vector<uint8_t>& v, int32_t x) {
  uint8_t b[4];
  vPutLe32(b, uint32_t(x));
  v.insert(v.end(), b, b + 4);
}

} // namespace

void defaultLogFont(vLogFont& lf) {
  lf = vLogFont();
  lf.height = -mulDiv(11, vViewEnv().screenPixelsPerInch, 72);
  lf.weight = 400;
  lf.charSet = 204;
  lf.outPrecision = 4;
  lf.clipPrecision = 0;
  lf.quality = 1;
  lf.pitchAndFamily = 0;
  lf.setFace("Times New Roman");
}

// ---- vStyleFont ----

static uint8_t bitsOf(const vLogFont& lf) {
  // Only a weight of exactly 700 counts as bold. A base font of weight 600 gets no bold bit, and
  // the variants made from it then have weight 400.
  uint8_t bits = 0;
  if (lf.weight == 700) bits |= attrBold;
  if (lf.italic) bits |= attrItalic;
  if (lf.underline) bits |= attrUnderline;
  if (lf.strikeOut) bits |= attrStrike;
  return bits;
}

vStyleFont::vStyleFont(const vFont& baseFont, uint8_t bits, int32_t percent) {
  vLogFont lf = baseFont.getLogFont();
  lf.weight = (bits & attrBold) ? 700 : 400;
  lf.italic = (bits & attrItalic) ? 1 : 0;
  lf.underline = (bits & attrUnderline) ? 1 : 0;
  lf.strikeOut = (bits & attrStrike) ? 1 : 0;
  // Integer division drops the fraction: a height of -15 at 150 percent becomes -22. Zero percent
  // keeps the base height.
  if (percent) lf.height = percent * lf.height / 100;
  owned = std::make_unique<vFont>(lf);
  attrs = bits;
  scale = percent;
}

// A null font is accepted and leaves neither a font nor bits.
void vStyleFont::set(std::unique_ptr<vFont> font) {
  owned = std::move(font);
  attrs = owned ? bitsOf(owned->getLogFont()) : 0;
}

int32_t vScaleAfterNotches(int32_t scale, int32_t notches) {
  // Widened to 64 bits so that a large notch count cannot overflow before the clamp: 495 and one
  // notch up give 505, kept at 500.
  const int64_t next = int64_t(scale) + int64_t(notches) * 10;
  return int32_t(std::clamp<int64_t>(next, vViewScaleMin, vViewScaleMax));
}

// ---- vParagraphStyle ----

vParagraphStyle::vParagraphStyle(uint16_t kind, const char* name, std::unique_ptr<vFont> font,
                                 vColour colour, vColour linkColour)
    : colour(colour), styleName(name), styleKind(kind), cache(10, 10), linkColour(linkColour) {
  base.set(std::move(font));
}

vParagraphStyle::~vParagraphStyle() = default;

const vFont* vParagraphStyle::font(uint8_t bits) {
  // The style's own bits cannot be taken away: asking a bold style for italic (2) looks for 1 | 2
  // = 3, and asking with 0 gives plain bold.
  const uint8_t wanted = bits ? uint8_t(bits | base.bits()) : base.bits();
  // Zero stands for unscaled and is a cache key of its own, apart from a variant made at 100
  // percent.
  const int32_t percent = scaled && theViewSettings ? theViewSettings->viewScale : 0;
  // A variant of another scale stays in the cache: elements laid out before
  // the scale changed keep pointing at it until they take the new one.
  for (int32_t i = 0; i < cache.getCount(); ++i) {
    auto* f = static_cast<vStyleFont*>(cache.getItem(i));
    if (f->bits() == wanted && f->percent() == percent) return f->font();
  }
  if (!base.font()) return nullptr;
  auto* f = new vStyleFont(*base.font(), wanted, percent);
  cache.add(f);
  return f->font();
}

void vParagraphStyle::clearFonts() {
  cache.deleteAll();
}

void vParagraphStyle::setFont(std::unique_ptr<vFont> font) {
  // The cached variants derive from the old base font, so they must go with it; font pointers
  // handed out earlier become invalid here.
  base.set(std::move(font));
  clearFonts();
}

void vParagraphStyle::setDefault() {
  colour = vViewEnv().windowText;
  clearFonts();
  setFont(std::make_unique<vFont>(defaultFontOfKind(styleKind)));
}

// ---- vViewSettings ----

vViewSettings::vViewSettings() : styles(10, 10) {
  for (vColour& c : customColours) c = 0x00FFFFFF;
}

vViewSettings::~vViewSettings() {
  styles.deleteAll();
}

vParagraphStyle* vViewSettings::styleOf(uint32_t kind) {
  // The high half is dropped, so 0x10003 finds kind 3. Kind 5 maps to position 6, and kind 7 falls
  // back to position 1.
  const uint32_t k = kind & 0xFFFF;
  const int32_t position = k <= 6 ? positionOfKind[k] : positionOfKind[1];
  return position < styles.getCount() ? styleAt(position) : nullptr;
}

void vViewSettings::setDefaultColors() {
  std::memcpy(colours, colourDefaults, sizeof colours);
}

void vViewSettings::setDefaults() {
  setDefaultColors();
  for (int32_t i = 0; i < styles.getCount(); ++i) {
    styleAt(i)->setDefault();
    // The constant equals the default of the refer colour, which setDefaultColors has just
    // restored.
    styleAt(i)->setLinkColor(defaultLinkColour);
  }
}

void vViewSettings::load(vProfile& profile, bool noPrinter) {
  loadPage(profile, noPrinter);
  // Must come before loadFonts, which hands colours[refer] to every style it makes.
  loadColors(profile);
  loadFonts(profile, noPrinter);
}

void vViewSettings::save(vProfile& profile) {
  savePage(profile);
  saveColors(profile);
  saveFonts(profile);
}

void vViewSettings::loadPage(vProfile& profile, bool noPrinter) {
  std::vector<uint8_t> v;
  if (profile.getBinary(pageSection, "PageLayout", v)) {
    // A value of another size leaves the margins as they were.
    if (v.size() == 16) margins = {getInt32(v, 0), getInt32(v, 4), getInt32(v, 8), getInt32(v, 12)};
  } else {
    // Without a stored layout the margins are 1000 HIMETRIC (10 mm) beyond the unprintable edge: a
    // printer margin of 400 gives 1400, or 14 mm. With noPrinter they are 1000 all round.
    margins = noPrinter ? vRect() : vViewEnv().printerMargins;
    margins.left += 1000;
    margins.top += 1000;
    margins.right += 1000;
    margins.bottom += 1000;
  }
  showPages = 0;
  if (profile.getBinary(pageSection, "PageMake", v) && v.size() == 4) showPages = getInt32(v, 0);
}

void vViewSettings::loadColors(vProfile& profile) {
  // Defaults go in first, so a colour that is missing or of the wrong size keeps its default. The
  // custom colours are not reset here and keep their previous values.
  setDefaultColors();
  std::vector<uint8_t> v;
  if (profile.getBinary(colorSection, "CustomColors", v) && v.size() == 64)
    for (int i = 0; i < 16; ++i) customColours[i] = vColour(getInt32(v, size_t(i) * 4));
  for (int i = 0; i < colourCount; ++i)
    if (profile.getBinary(colorSection, colourKeys[i], v) && v.size() == 4)
      colours[i] = vColour(getInt32(v, 0));
}

void vViewSettings::loadFonts(vProfile& profile, bool noPrinter) {
  // Destroys the styles of an earlier load, so style pointers and fonts obtained from them must
  // not be used after this.
  styles.deleteAll();
  vColour colour = vViewEnv().windowText;
  std::vector<uint8_t> v;
  for (int32_t i = 0; i < 7; ++i) {
    const StyleEntry& e = styleTable[i];
    vLogFont lf;
    if (profile.getBinary(fontSection, e.fontKey, v) && v.size() == vLogFont::storedSize)
      lf.fromBytes(v.data());
    else
      lf = defaultFontOfKind(e.kind);
    // A missing colour keeps the colour of the style before, except for the
    // first style, which falls back to the window-text colour.
    if (profile.getBinary(fontSection, e.colorKey, v) && v.size() == 4)
      colour = vColour(getInt32(v, 0));
    else if (i == 0)
      colour = vViewEnv().windowText;
    styles.add(new vParagraphStyle(e.kind, vToCp1251(e.name).c_str(), std::make_unique<vFont>(lf),
                                   colour, colours[refer]));
  }
  showHidden = profile.getInt(fontSection, "SlaveVisible", 0);
  selPreview = profile.getInt(fontSection, "SelPreview", 1);
  viewScale = profile.getInt(fontSection, "ViewScale", 100);
  markersPrintable = profile.getInt(fontSection, "MarkersPrintable", 0);

  bool read = false;
  if (profile.getBinary(colonSection, "Colontitle", v) && !v.empty()) {
    void* block = vAlloc(v.size());
    std::memcpy(block, v.data(), v.size());
    vMemStream in(block, uint32_t(v.size()), 0);
    read = colontitle.get(&in);
  }
  if (!read) {
    colontitle.setDefaults(true);
    colontitle.setDefaults(false);
    colontitle.setDefaultOffsets(noPrinter);
  }
  // The styles were made anew above, so the header and footer must be given the current style of
  // kind 3, even when their layout was read from the profile.
  colontitle.setStyle(styleOf(3));
}

void vViewSettings::savePage(vProfile& profile) {
  std::vector<uint8_t> v;
  putInt32(v, margins.left);
  putInt32(v, margins.top);
  putInt32(v, margins.right);
  putInt32(v, margins.bottom);
  profile.writeBinary(pageSection, "PageLayout", v.data(), 16);
  v.clear();
  putInt32(v, showPages);
  profile.writeBinary(pageSection, "PageMake", v.data(), 4);
}

void vViewSettings::saveColors(vProfile& profile) {
  std::vector<uint8_t> v;
  // Sixteen colours of four bytes make the 64 bytes that loadColors insists on.
  for (vColour c : customColours) putInt32(v, int32_t(c));
  profile.writeBinary(colorSection, "CustomColors", v.data(), 64);
  // markerColor is read but never written.
  for (int i = 0; i < marker; ++i) {
    v.clear();
    putInt32(v, int32_t(colours[i]));
    profile.writeBinary(colorSection, colourKeys[i], v.data(), 4);
  }
}

void vViewSettings::saveFonts(vProfile& profile) {
  profile.writeInt(fontSection, "SlaveVisible", showHidden);
  profile.writeInt(fontSection, "SelPreview", selPreview);
  profile.writeInt(fontSection, "MarkersPrintable", markersPrintable);
  profile.writeInt(fontSection, "ViewScale", viewScale);
  for (int32_t position : saveOrder) {
    // Before a load the list is empty, and no style is written.
    if (position >= styles.getCount()) continue;
    vParagraphStyle* s = styleAt(position);
    const StyleEntry& e = styleTable[position];
    // A style without a base font leaves its stored font entry untouched; its colour is still
    // written.
    if (s->baseFont()) {
      uint8_t lf[vLogFont::storedSize];
      s->baseFont()->getLogFont().toBytes(lf);
      profile.writeBinary(fontSection, e.fontKey, lf, sizeof lf);
    }
    std::vector<uint8_t> v;
    putInt32(v, int32_t(s->color()));
    profile.writeBinary(fontSection, e.colorKey, v.data(), 4);
  }
  vMemStream out(1024, 1024);
  colontitle.put(&out);
  out.flush(-1);
  profile.writeBinary(colonSection, "Colontitle", out.getBuffer(), out.getContentSize());
}
