// View settings, paragraph styles and the running header and footer: the
// defaults of an empty profile, byte-exact stored values written by hand
// from their tables, and the header and footer drawn on fake metrics.
#include "view/vviewsettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "view/vprofile.h"
#include "common/test_text.h"

namespace {

using test_text::cp;

// Each value goes out low byte first, whatever the machine's own order. The cast to unsigned comes
// before the shift, so a negative value gives its two's complement bytes: -15 becomes F1 FF FF FF.
std::vector<uint8_t> le32(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> out;
  for (int32_t v : values)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  return out;
}

// The default LOGFONT at 96 pixels per inch, written from the table:
// height -15, width, escapement, orientation 0, weight 400, italic,
// underline, strike-out 0, charset 204, output precision 4, clip 0,
// quality 1, pitch and family 0, the face padded with zeros to 32 bytes.
std::vector<uint8_t> defaultFontBytes(int32_t height, int32_t weight, const char* face) {
  std::vector<uint8_t> b = le32({height, 0, 0, 0, weight});
  const uint8_t tail[8] = {0, 0, 0, 204, 4, 0, 1, 0};
  b.insert(b.end(), tail, tail + 8);
  // The array starts as zeros and at most 31 characters are copied, so the last byte stays zero
  // even for a long face. The whole value is 20 + 8 + 32 = 60 bytes.
  char name[32] = {};
  std::strncpy(name, face, 31);
  b.insert(b.end(), name, name + 32);
  return b;
}

// A stored string: u32 length, then the characters.
void putString(std::vector<uint8_t>& out, const std::string& s) {
  // An empty string still takes four zero bytes for its length; nothing ends the characters.
  std::vector<uint8_t> n = le32({int32_t(s.size())});
  out.insert(out.end(), n.begin(), n.end());
  out.insert(out.end(), s.begin(), s.end());
}

// An INI object that lives in memory only (no file is read or written).
struct MemIni {
  // Declared before the INI object because that object is built from this stream's address;
  // members are made in the order they are declared.
  vMemStream empty{0, 64};
  vIniFile ini{&empty};
};

// Gives each test a fixed screen, text colour and printer, plus an empty profile in memory. The
// environment is process-wide, so it is copied before the changes and put back afterwards.
class ViewSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = vViewEnv();
    // Font heights are in pixels, so the expected -15, -18 and -20 hold only at a fixed
    // resolution.
    vViewEnv().screenPixelsPerInch = 96;
    vViewEnv().windowText = 0x00000000;
    vViewEnv().printerMargins = {423, 423, 510, 777};
  }
  void TearDown() override {
    vViewEnv() = saved;
    // Tests point this global at a settings object on their own stack, which no longer exists when
    // the test body has returned.
    theViewSettings = nullptr;
  }
  // The result of the read is not passed on: a key that was never stored shows up as an empty
  // vector, which the markerColor check relies on.
  std::vector<uint8_t> bin(const char* section, const char* key) {
    std::vector<uint8_t> v;
    profile.getBinary(section, key, v);
    return v;
  }

  vViewEnvironment saved;
  MemIni mem;
  // The reference and the profile depend on the members above them, so this order of declaration
  // has to stay.
  vIniFile& ini = mem.ini;
  vIniProfile profile{ini};
};

TEST_F(ViewSettings, AnEmptyProfileGivesTheDefaults) {
  vViewSettings s;
  theViewSettings = &s;
  s.load(profile);
  ASSERT_EQ(s.styleCount(), 7);
  struct Case {
    uint32_t kind;
    const char* name;
    int32_t height;
    int32_t weight;
    const char* face;
  };
  // Nine kinds are looked up though there are seven styles: kind 7 must give the values of kind 1,
  // and 0x10005, whose low half is 5, those of the table style.
  const Case cases[] = {
      {0, "Заголовок документа", -20, 700, "Times New Roman"},
      {1, "Заголовок раздела, главы", -18, 700, "Times New Roman"},
      {2, "Центрированный текст", -15, 400, "Times New Roman"},
      {3, "Нормальный текст", -15, 400, "Times New Roman"},
      {4, "Правовыравненный текст", -15, 400, "Times New Roman"},
      {5, "Таблица", -15, 400, "Times New Roman"},
      {6, "Моноширинный текст", -15, 400, "Courier New"},
      {7, "Заголовок раздела, главы", -18, 700, "Times New Roman"},
      {0x10005, "Таблица", -15, 400, "Times New Roman"},
  };
  for (const Case& c : cases) {
    vParagraphStyle* st = s.styleOf(c.kind);
    ASSERT_NE(st, nullptr) << c.kind;
    EXPECT_EQ(std::string(st->name().c_str()), cp(c.name)) << c.kind;
    const vLogFont& lf = st->baseFont()->getLogFont();
    EXPECT_EQ(lf.height, c.height) << c.kind;
    EXPECT_EQ(lf.weight, c.weight) << c.kind;
    EXPECT_STREQ(lf.faceName, c.face) << c.kind;
    EXPECT_EQ(lf.charSet, 204) << c.kind;
    EXPECT_EQ(st->color(), 0u) << c.kind;
    EXPECT_EQ(st->linkColor(), 0x00008000u) << c.kind;
    EXPECT_TRUE(st->isScaled()) << c.kind;
  }
  EXPECT_EQ(s.viewScale, 100);
  EXPECT_EQ(s.selPreview, 1);
  EXPECT_EQ(s.showHidden, 0);
  EXPECT_EQ(s.markersPrintable, 0);
  EXPECT_EQ(s.showPages, 0);
  // Each side is the printer's margin plus 1000: 423 gives 1423, 510 gives 1510 and 777 gives
  // 1777.
  EXPECT_EQ(s.margins, (vRect{1423, 1423, 1510, 1777}));
  const vColour colours[] = {0x00FF0000, 0x00800080, 0x00008000, 0x00FF0000,
                             0x000000FF, 0x00FF0000, 0x0000FFFF};
  // The loop runs to colourCount, so the table above needs an entry for each colour, in index
  // order.
  for (int i = 0; i < vViewSettings::colourCount; ++i) EXPECT_EQ(s.colours[i], colours[i]) << i;
  for (vColour c : s.customColours) EXPECT_EQ(c, 0x00FFFFFFu);

  // The default header and footer; offsets of 4.23 and 7.77 mm margins give
  // 5 and 8 mm.
  vColontitle& h = s.colontitle;
  // The flag true picks the header and false the footer, here and in the other calls on this
  // object.
  EXPECT_EQ(std::string(h.leftTemplate(true).c_str()), cp("&[Заголовок окна]"));
  EXPECT_TRUE(h.centreTemplate(true).isEmpty());
  EXPECT_EQ(std::string(h.rightTemplate(true).c_str()), cp("&[Дата]"));
  EXPECT_TRUE(h.leftTemplate(false).isEmpty());
  EXPECT_EQ(std::string(h.centreTemplate(false).c_str()), cp("&[Программа-Модуль]"));
  EXPECT_EQ(std::string(h.rightTemplate(false).c_str()), cp("Стр. &[Страница]"));
  EXPECT_TRUE(h.hasLine(true));
  EXPECT_TRUE(h.hasLine(false));
  EXPECT_EQ(h.offset(true), 500);
  EXPECT_EQ(h.offset(false), 800);
  EXPECT_EQ(h.fontScale(), 70);
  EXPECT_EQ(h.style(), s.styleOf(3));

  // Without the printer: margins and offsets from an empty rectangle.
  vViewSettings t;
  t.load(profile, true);
  // With true as the second argument the printer's margins count as zero, which leaves 1000 on
  // each side, and the header offset comes to 100 rather than 0.
  EXPECT_EQ(t.margins, (vRect{1000, 1000, 1000, 1000}));
  EXPECT_EQ(t.colontitle.offset(true), 100);
}

TEST_F(ViewSettings, SavedValuesAreByteExactAndReadBack) {
  vViewSettings s;
  theViewSettings = &s;
  s.load(profile, true);
  s.margins = {1100, 1200, 1300, 1400};
  s.showPages = 1;
  s.viewScale = 125;
  s.showHidden = 1;
  s.customColours[3] = 0x00123456;
  s.colours[vViewSettings::refer] = 0x00010203;
  // A value other than the default, so that the checks below can tell a colour that was not saved
  // from one that was.
  s.colours[vViewSettings::marker] = 0x00ABCDEF;
  s.styleOf(3)->setColor(0x00332211);
  s.colontitle.setTexts("L", "", "R", true);
  // Only the footer's offset changes; the header keeps the 100 it got from loading without the
  // printer.
  s.colontitle.setOffset(700, false);
  s.save(profile);

  EXPECT_EQ(bin("PageSection", "PageLayout"), le32({1100, 1200, 1300, 1400}));
  EXPECT_EQ(bin("PageSection", "PageMake"), le32({1}));
  std::vector<uint8_t> custom = le32({-1, -1, -1, 0x00123456});
  for (int i = 4; i < 16; ++i) custom.insert(custom.end(), {0xFF, 0xFF, 0xFF, 0});
  custom[0] = custom[4] = custom[8] = 0xFF;
  // le32 wrote -1 as four FF bytes, but white is stored as 0x00FFFFFF, so the top byte of the
  // first three entries is cleared.
  for (int i = 0; i < 3; ++i) custom[size_t(i) * 4 + 3] = 0;
  EXPECT_EQ(bin("ColorSection", "CustomColors"), custom);
  EXPECT_EQ(bin("ColorSection", "referColor"), le32({0x00010203}));
  EXPECT_TRUE(bin("ColorSection", "markerColor").empty()) << "markerColor is never written";
  EXPECT_EQ(bin("FontSection", "NormFont"), defaultFontBytes(-15, 400, "Times New Roman"));
  EXPECT_EQ(bin("FontSection", "NameFont"), defaultFontBytes(-20, 700, "Times New Roman"));
  EXPECT_EQ(bin("FontSection", "PitchFont"), defaultFontBytes(-15, 400, "Courier New"));
  EXPECT_EQ(bin("FontSection", "NormColor"), le32({0x00332211}));
  EXPECT_EQ(ini.getInt("FontSection", "ViewScale", 0), 125);
  EXPECT_EQ(ini.getInt("FontSection", "SlaveVisible", 0), 1);

  // The stored order is three header texts, the header's line flag and offset, the same five for
  // the footer, and last the font scale.
  std::vector<uint8_t> colon;
  putString(colon, "L");
  putString(colon, "");
  putString(colon, "R");
  auto ints = le32({1, 100});
  colon.insert(colon.end(), ints.begin(), ints.end());
  putString(colon, "");
  putString(colon, cp("&[Программа-Модуль]"));
  putString(colon, cp("Стр. &[Страница]"));
  ints = le32({1, 700, 70});
  colon.insert(colon.end(), ints.begin(), ints.end());
  EXPECT_EQ(bin("ColonLayout", "Colontitle"), colon);

  // Read back into fresh settings: every value returns; markerColor returns
  // to its default.
  vViewSettings r;
  theViewSettings = &r;
  r.load(profile, true);
  EXPECT_EQ(r.margins, s.margins);
  EXPECT_EQ(r.showPages, 1);
  EXPECT_EQ(r.viewScale, 125);
  EXPECT_EQ(r.customColours[3], 0x00123456u);
  EXPECT_EQ(r.colours[vViewSettings::marker], 0x0000FFFFu);
  EXPECT_EQ(r.styleOf(3)->color(), 0x00332211u);
  // The link colour follows the stored referColor: the value saved as the refer colour comes back
  // as the style's link colour.
  EXPECT_EQ(r.styleOf(3)->linkColor(), 0x00010203u);
  EXPECT_EQ(std::string(r.colontitle.leftTemplate(true).c_str()), "L");
  EXPECT_EQ(r.colontitle.offset(false), 700);
  // Saving what was read writes the same bytes.
  MemIni ini2;
  vIniProfile p2(ini2.ini);
  // Saving into a second, empty profile makes sure the compared bytes come from this save and not
  // from the first.
  r.save(p2);
  for (const char* key : {"NormFont", "NameFont", "TopicFont", "TabFont", "NormColor"}) {
    std::vector<uint8_t> a, b;
    profile.getBinary("FontSection", key, a);
    p2.getBinary("FontSection", key, b);
    EXPECT_EQ(a, b) << key;
  }
  std::vector<uint8_t> c2;
  p2.getBinary("ColonLayout", "Colontitle", c2);
  EXPECT_EQ(c2, colon);
}

TEST_F(ViewSettings, MissingAndMisSizedValues) {
  // NameColor stored, TopicColor missing: the section title takes the
  // document title's colour.
  profile.writeBinary("FontSection", "NameColor", le32({0x00112233}).data(), 4);
  // Values of the wrong size are ignored.
  profile.writeBinary("FontSection", "NormFont", le32({1, 2, 3}).data(), 12);
  // Eight bytes where a colour takes four.
  profile.writeBinary("ColorSection", "wordColor", le32({1, 2}).data(), 8);
  profile.writeBinary("PageSection", "PageLayout", le32({1, 2, 3}).data(), 12);
  // A header/footer value that ends early resets them to the defaults.
  std::vector<uint8_t> cut;
  // The value is 4 length bytes and 4 characters, so it ends where the second string's length
  // should begin.
  putString(cut, "only");
  profile.writeBinary("ColonLayout", "Colontitle", cut.data(), uint32_t(cut.size()));
  vViewSettings s;
  // Set before loading, to show that a mis-sized layout leaves the margins as they were, while a
  // missing one gives 1000 on each side.
  s.margins = {7, 8, 9, 10};
  s.load(profile, true);
  EXPECT_EQ(s.styleOf(0)->color(), 0x00112233u);
  EXPECT_EQ(s.styleOf(1)->color(), 0x00112233u);
  EXPECT_EQ(s.styleOf(3)->baseFont()->getLogFont().height, -15);
  EXPECT_EQ(s.colours[vViewSettings::word], 0x00FF0000u);
  EXPECT_EQ(s.margins, (vRect{7, 8, 9, 10}));
  EXPECT_EQ(std::string(s.colontitle.leftTemplate(true).c_str()), cp("&[Заголовок окна]"));

  // Both missing: the window-text colour.
  MemIni empty;
  vIniProfile p(empty.ini);
  // This must come before load, which takes the fallback colour from the environment at that
  // moment.
  vViewEnv().windowText = 0x00445566;
  vViewSettings t;
  t.load(p, true);
  EXPECT_EQ(t.styleOf(1)->color(), 0x00445566u);
}

TEST_F(ViewSettings, FontVariantsAreCachedAndScaled) {
  vViewSettings s;
  theViewSettings = &s;
  s.load(profile, true);
  vParagraphStyle* bold = s.styleOf(0);
  // The style's own weight is already 700, so the bold attribute changes nothing and both requests
  // share one cached font.
  EXPECT_EQ(bold->font(attrBold), bold->font(0));
  EXPECT_EQ(bold->cachedFonts(), 1);
  const vFont* italic = bold->font(attrItalic);
  EXPECT_EQ(italic->getLogFont().weight, 700) << "a bold style stays bold";
  EXPECT_EQ(italic->getLogFont().italic, 1);

  s.viewScale = 150;
  vParagraphStyle* norm = s.styleOf(3);
  // Variants are kept once made, so the cache is emptied after a change of scale or of the scaled
  // flag and the next request builds a new font.
  norm->clearFonts();
  // -2250 / 100 is cut towards zero, which gives -22.
  EXPECT_EQ(norm->font(0)->getLogFont().height, -15 * 150 / 100);
  norm->clearFonts();
  norm->setScaled(false);
  EXPECT_EQ(norm->font(0)->getLogFont().height, -15);

  // setDefaults restores font, colour and link colour, not the margins.
  norm->setColor(0x00ABCDEF);
  norm->setLinkColor(1);
  s.margins = {1, 2, 3, 4};
  s.setDefaults();
  EXPECT_EQ(norm->color(), 0u);
  EXPECT_EQ(norm->linkColor(), 0x00008000u);
  EXPECT_EQ(s.margins, (vRect{1, 2, 3, 4}));
}

TEST(Colontitle, FieldsExpandOnceInTheirOrder) {
  vColontitle c;
  c.setProgramName("Prog");
  c.setModuleTitle("Mod");
  // One-digit parts show the padding: the day 9 prints as 09 and the hour 7 as 07.
  c.setPrintDate(vDateTime(2024, 3, 9, 7, 5, 4));
  c.setPageCount(12);
  c.setPage(3);
  // The title contains its own field and the page field. If inserted text were scanned again, the
  // page field would turn into 3.
  c.setWindowTitle(cp("Окно &[Заголовок окна] &[Страница]").c_str());
  struct Case {
    const char* templ;
    const char* expanded;
  };
  const Case cases[] = {
      {"&[Страница] из &[Страниц]", "3 из 12"},
      {"&[Дата] &[Время]", "09.03.2024 07:05:04"},
      {"&[Программа-Модуль]", "Prog : Mod"},
      // A window title holding field texts is printed as it stands.
      {"[&[Заголовок окна]]", "[Окно &[Заголовок окна] &[Страница]]"},
      {"&[Страница]&[Страница]", "33"},
      {"&[Нет такого]", "&[Нет такого]"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(std::string(c.expandFields(cp(k.templ).c_str()).c_str()), cp(k.expanded)) << k.templ;
}

TEST(Colontitle, DrawsAtSeventyPercentWithItsRules) {
  // This test has no fixture, so it saves and restores the environment itself.
  vViewEnvironment saved = vViewEnv();
  vViewEnv().screenPixelsPerInch = 96;
  MemIni ini;
  vIniProfile profile(ini.ini);
  vViewSettings s;
  theViewSettings = &s;
  s.load(profile, true);
  vColontitle& c = s.colontitle;
  c.setWindowTitle("Doc");
  c.setPage(4);
  vFakeDraw dc;
  const vRect area{100, 50, 900, 1000};
  c.draw(&dc, area, true);
  // Three texts and one rule. The centre text comes first and is recorded even though the default
  // header leaves it empty.
  ASSERT_EQ(dc.ops.size(), 4u);
  // 70 % of the base style's -15.
  EXPECT_EQ(dc.ops[0].font.height, -10);
  EXPECT_EQ(dc.ops[0].align, vTextAlign::centre);
  // The centred text is anchored at the middle of the area, (100 + 900) / 2; the right-aligned one
  // below is anchored at the right edge, 900.
  EXPECT_EQ(dc.ops[0].rect.left, 500);
  EXPECT_EQ(dc.ops[1].text, "Doc");
  EXPECT_EQ(dc.ops[1].rect.left, 100);
  EXPECT_EQ(dc.ops[1].rect.top, 50);
  EXPECT_EQ(dc.ops[2].align, vTextAlign::right);
  EXPECT_EQ(dc.ops[2].rect.left, 900);
  EXPECT_EQ(dc.ops[3].kind, vFakeDraw::Op::opLine);
  EXPECT_EQ(dc.ops[3].rect, (vRect{102, 62, 898, 62})); // 50 + 10 + 2
  EXPECT_EQ(dc.ops[0].colour, 0u);

  dc.ops.clear();
  c.draw(&dc, area, false);
  ASSERT_EQ(dc.ops.size(), 4u);
  // The footer draws its rule first and its texts after it, the reverse of the header, so the
  // right-hand text is now the last operation.
  EXPECT_EQ(dc.ops[0].kind, vFakeDraw::Op::opLine);
  EXPECT_EQ(dc.ops[0].rect, (vRect{102, 988, 898, 988})); // 1000 - 10 - 2
  EXPECT_EQ(dc.ops[3].text, cp("Стр. 4"));
  // The text is 10 high and ends at the bottom of the area: 1000 - 10.
  EXPECT_EQ(dc.ops[3].rect.top, 990);
  EXPECT_EQ(dc.currentFont().height, 0) << "the previous font is selected back";
  theViewSettings = nullptr;
  vViewEnv() = saved;
}

} // namespace
