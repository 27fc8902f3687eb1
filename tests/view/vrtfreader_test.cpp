// Rich text of other programs read into paragraphs: documents written by
// hand as word processors put them on the clipboard (a font table with
// Cyrillic and Western fonts, a colour table, a style sheet and document
// information to leave out, \u units with their fallback bytes), and a paste
// of such a block into the view as one undo step, before plain text.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "edit_fixture.h"
#include "foundation/vcodepage.h"
#include "view/vparagraph.h"
#include "view/vrtfreader.h"
#include "view/vsdfcommands.h"
#include "view/vtextrun.h"

namespace {

// "<alignment>" and the runs of each paragraph: "[text|b|i|u|s|#RRGGBB]"
// (only the marks that apply; the colour when not the style's), "[br]" for
// a forced break; UTF-8.
std::string describe(const std::vector<vParagraph*>& paragraphs) {
  std::string out;
  for (vParagraph* p : paragraphs) {
    const uint16_t a = p->getAlignment();
    out += a == alignCentre ? "<c>" : a == alignRight ? "<r>" : a == alignJustify ? "<j>" : "<l>";
    for (int32_t k = 0; k < p->getChildCount(); ++k) {
      vElement* e = p->getChild(k);
      if (e->getType() == etLineBreak) {
        out += "[br]";
        continue;
      }
      if (e->getType() != etText) continue;
      auto* run = static_cast<vTextRun*>(e);
      out += "[" + vFromCp1251(run->getString().c_str());
      const uint8_t bits = run->getAttributes();
      if (bits & attrBold) out += "|b";
      if (bits & attrItalic) out += "|i";
      if (bits & attrUnderline) out += "|u";
      if (bits & attrStrike) out += "|s";
      if (run->getColor(0) != 0) {
        const vColour c = run->getColor(0);
        char rgb[16];
        std::snprintf(rgb, sizeof rgb, "|#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF,
                      (c >> 16) & 0xFF);
        out += rgb;
      }
      out += "]";
    }
  }
  return out;
}

std::string read(const std::string& rtf) {
  std::vector<vParagraph*> list = vReadRtf(rtf, nullptr);
  const std::string out = describe(list);
  for (vParagraph* p : list) delete p;
  return out;
}

// The head a word processor writes: fonts (a Western one first, the
// Cyrillic one as f4), colours (automatic, black, red), a style sheet, the
// generator and the document's information.
const std::string kHead =
    "{\\rtf1\\ansi\\deff0\\adeflang1025\r\n"
    "{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}"
    "{\\f4\\fswiss\\fprq2\\fcharset204{\\*\\panose 020b0604020202020204}Liberation Sans;}}\r\n"
    "{\\colortbl;\\red0\\green0\\blue0;\\red201\\green33\\blue30;}\r\n"
    "{\\stylesheet{\\s0\\snext0\\rtlch\\af7 Normal;}{\\s1\\sbasedon0 Heading;}}\r\n"
    "{\\*\\generator LibreOffice/7.4}{\\info{\\author Kto-to}{\\creatim\\yr2026\\mo12}}\r\n";

} // namespace

TEST(RtfReader, ParagraphsRunsAndText) {
  const struct {
    const char* name;
    std::string rtf;
    const char* paragraphs;
  } cases[] = {
      {"bold Cyrillic by \\u with fallback bytes, then plain",
       kHead + "\\pard\\plain\\ql{\\f4\\b\\u1047\\'c7\\u1072\\'e0\\u1082\\'ea\\u1086\\'ee"
               "\\u1085\\'ed}{\\f4  \\u1086\\'ee \\u1087\\'ef\\u1077\\'e5\\u1095\\'f7"
               "\\u1072\\'e0\\u1090\\'f2\\u1080\\'e8}\\par}",
       "<l>[Закон|b][ о печати]"},
      {"a word processor's copy: bold, plain and red runs in one paragraph",
       "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset204 Liberation Sans;}}"
       "{\\colortbl;\\red0\\green0\\blue0;\\red201\\green33\\blue30;}"
       "\\pard\\plain\\ql{\\b\\u1047\\'c7\\u1072\\'e0} \\u1086\\'ee {\\cf2 "
       "\\u1087\\'ef}\\par}",
       "<l>[За|b][ о ][п|#C9211E]"},
      {"bytes of a Cyrillic font without \\u",
       kHead + "\\pard\\f4 \\'d1\\'f2\\'e0\\'f2\\'fc\\'ff 5\\par}", "<l>[Статья 5]"},
      {"bytes of the default font, a Cyrillic one",
       "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}"
       "\\'c4\\'e0\\par\\f0 \\'93\\par}",
       "<l>[Да]<l>[“]"},
      {"bytes of the document's code page 1251",
       "{\\rtf1\\ansi\\ansicpg1251 \\'c4\\'e0 \\'ed\\'e5\\'f2\\par}", "<l>[Да нет]"},
      {"bytes of a Western font read as 1252", kHead + "\\pard\\f0 caf\\'e9 \\'93x\\'94\\par}",
       "<l>[caf? “x”]"},
      {"centred red italic, then the colour and the attribute ended by the group",
       kHead + "\\pard\\qc{\\i\\cf2 Red}{ plain}\\par}", "<c>[Red|i|#C9211E][ plain]"},
      {"\\b0 \\ulnone \\plain switch off; underline and strike",
       "{\\rtf1 \\b a\\b0 b\\ul c\\ulnone d\\strike e\\strike0\\i f\\plain g\\par}",
       "<l>[a|b][b][c|u][d][e|s][f|i][g]"},
      {"paragraphs, a line break, a tab and text after the last \\par",
       "{\\rtf1 \\qr one\\par\\pard two\\line three\\tab four\\par\\qj five}",
       "<r>[one]<l>[two][br][three four]<j>[five]"},
      {"escaped braces and backslash, special characters, a skipped field instruction",
       "{\\rtf1 \\{x\\}\\\\ a\\~b\\_c\\-d \\emdash  {\\field{\\*\\fldinst HYPERLINK "
       "\"http://x\"}{\\fldrslt site}}\\par}",
       "<l>[{x}\\ a b-cd — site]"},
      {"\\uc2 skips two fallback characters; \\uc0 none",
       "{\\rtf1 \\uc2\\u1046??x\\uc0\\u1046 y\\par}", "<l>[ЖxЖy]"},
      {"a negative \\u (above 32767) and a character outside 1251",
       "{\\rtf1 \\u-3913?\\u8212?\\par}", "<l>[?—]"},
      {"binary data skipped by its length", "{\\rtf1 a{\\*\\blipuid 00}{\\pict\\bin4 }{}}}b\\par}",
       "<l>[ab]"},
      {"an empty paragraph stays", "{\\rtf1 a\\par\\par b\\par}", "<l>[a]<l><l>[b]"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.rtf), c.paragraphs) << c.name;
}

TEST(RtfReader, NotRtfOrCutShortGivesWhatWasWhole) {
  const struct {
    const char* name;
    std::string rtf;
    const char* paragraphs;
  } cases[] = {
      {"plain text", "just text\\par", ""},
      {"HTML", "<html><body>x</body></html>", ""},
      {"cut inside a control word", "{\\rtf1 a\\par b\\pa", "<l>[a]<l>[b]"},
      {"cut inside a \\'hh", "{\\rtf1 a\\'c", "<l>[a]"},
      {"a \\bin longer than the block", "{\\rtf1 a\\par\\bin99999 xyz", "<l>[a]"},
      {"the block's zero ends it", std::string("{\\rtf1 a\\par}\0{\\rtf1 b\\par}", 27), "<l>[a]"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.rtf), c.paragraphs) << c.name;
  // Groups nested deeper than any document: read up to the limit, no more.
  std::string deep = "{\\rtf1 a\\par ";
  for (int i = 0; i < 100000; ++i) deep += "{";
  EXPECT_EQ(read(deep), "<l>[a]");
}

// The best kind of a clipboard of rich text and plain text is the rich
// text; the paste is one step that an undo takes back whole, and paste
// special offers the kinds in the order HTML, RTF, text.
TEST_F(ViewEdit, RichTextPastesFormattedBeforePlainText) {
  add("xy");
  view.relayoutAll(true);
  caret(0, 1);
  clip.setItems(
      {{clipRtf, vClipboardFormats::blockOf(clipRtf, "{\\rtf1 {\\b one}\\par\\qc two\\par}")},
       {clipText, vClipboardFormats::blockOf(clipText, "one\r\ntwo")}});
  const std::string before = dump();
  EXPECT_EQ(view.paste(-1), 1);
  EXPECT_EQ(texts(), "xone|twoy");
  std::string bold;
  for (int32_t k = 0; k < view.paragraphAt(0)->getChildCount(); ++k) {
    vElement* e = view.paragraphAt(0)->getChild(k);
    if (e->getType() != etText || !(static_cast<vTextRun*>(e)->getAttributes() & attrBold))
      continue;
    vString t;
    e->getText(t, false);
    bold += t.c_str();
  }
  EXPECT_EQ(bold, "one") << dump();
  checkStack("after the paste");
  view.undo();
  EXPECT_EQ(dump(), before) << "one undo";
  caret(0, 1);

  // A block that is no rich text falls through to the plain text.
  clip.setItems({{clipRtf, vClipboardFormats::blockOf(clipRtf, "garbage")},
                 {clipText, vClipboardFormats::blockOf(clipText, "plain")}});
  EXPECT_EQ(view.paste(-1), 1);
  EXPECT_EQ(texts(), "xplainy");

  clip.setItems({{clipText, "t"}, {clipRtf, "{\\rtf1 r}"}, {clipStored, "<P>s</P>"}});
  EXPECT_EQ(vPasteSpecialKinds(), (std::vector<int32_t>{clipStored, clipRtf, clipText}));
  clip.setItems({{clipRtf, "{\\rtf1 r}"}});
  EXPECT_TRUE(view.canPaste()) << "rich text alone";
}
