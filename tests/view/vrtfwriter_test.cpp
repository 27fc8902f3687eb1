/*
 * Checks the RTF writer by building small documents in memory, writing them to a memory stream and
 * comparing the text with strings worked out by hand. One helper runs the writer through its order
 * of calls: begin, the paragraphs in sequence, end. Another cuts the header off, so a test of
 * paragraph formats does not depend on fonts and colours listed there. Header, table and metafile
 * tests look for exact pieces of the output or compare raw bytes instead.
 */
#include "view/vrtfwriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "model_dump.h"
#include "picture_test_util.h"

namespace {

using model_dump::Document;
using model_dump::Styles;

// Each call makes a new stream and a new writer, so the format of the last paragraph of one
// document cannot influence the next. The buffer is read with its size after endDocument, which
// writes the closing brace that the expected strings end in.
std::string writeRtf(const Styles& st, const Document& doc) {
  vMemStream out;
  vRtfWriter writer(&out, st.ordered);
  EXPECT_TRUE(writer.beginDocument());
  for (const auto& p : doc) EXPECT_TRUE(writer.writeParagraph(p.get()));
  EXPECT_TRUE(writer.endDocument());
  return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
}

// The body after the header's closing "\f1\fs%ld".
std::string body(const std::string& rtf) {
  // The pattern is 7 characters long, so at + 7 is the first digit of the size. The brace in it
  // matters: a paragraph's own "\f1\fs15" follows "\cf1" and does not match.
  const size_t at = rtf.find("}\\f1\\fs");
  size_t end = rtf.find_first_not_of("0123456789", at + 7);
  return rtf.substr(end);
}

vParagraph* paragraph(vParagraphStyle* s, const char* text) {
  auto* p = new vParagraph(s);
  if (text) p->addText(text, nullptr, 0, nullptr);
  return p;
}

// Hex digits with the low byte first: 0C000000 is 12, the 9 words of the header plus the 3 of the
// end record, which is the last two pieces here.
const std::string kEmptyMetafile =
    "010009000003"
    "0C000000"
    "0000"
    "03000000"
    "0000"
    "03000000"
    "0000";

TEST(RtfWriter, ParagraphsRunsAndEscapes) {
  Styles st;
  // The complete format of a paragraph in style kind 3. It is expected once at the start and again
  // after a change of kind; between like paragraphs only "\fi300" is repeated.
  const std::string normal = "\\plain\\cf1\\f1\\fs15\\qj\\ri0\\fi300\r\n";
  struct Case {
    const char* name;
    std::function<void(Document&)> build;
    std::string expected;
  };
  // The whole body is compared, so a stray control word fails the case. "\par" stands between
  // paragraphs and not after the last one, which ends with the document's brace.
  const Case cases[] = {
      {"three normal paragraphs share one format",
       [&](Document& d) {
         for (const char* t : {"a", "b", "c"}) d.emplace_back(paragraph(st.byKind[3].get(), t));
       },
       normal + "a\\par\\fi300\r\nb\\par\\fi300\r\nc}"},
      {"a tree item of level 2 after a normal paragraph is a bullet",
       [&](Document& d) {
         d.emplace_back(paragraph(st.byKind[3].get(), "a"));
         auto* p = new vParagraph(st.byKind[3].get());
         p->addChild(new vTreeItemElement(2));
         p->addText("b", nullptr, 0, nullptr);
         d.emplace_back(p);
       },
       normal + "a\\par\\li600\\fi-300\\pnlvlblt{\\pntxtb\\'95\\tab}\r\nb}"},
      {"after another kind the same paragraph gets no bullet",
       [&](Document& d) {
         // The change of kind brings "\pard", which keeps "\qr" from carrying over, and then the
         // full format. The tree item leaves no trace in the expected text.
         d.emplace_back(paragraph(st.byKind[4].get(), "a"));
         auto* p = new vParagraph(st.byKind[3].get());
         p->addChild(new vTreeItemElement(2));
         p->addText("b", nullptr, 0, nullptr);
         d.emplace_back(p);
       },
       "\\plain\\cf2\\f2\\fs15\\qr\\ri0\r\na\\par\\pard" + normal + "b}"},
      {"bits from 1 to 2",
       [&](Document& d) {
         auto* p = new vParagraph(st.byKind[3].get());
         p->addText("x", nullptr, 0, nullptr)->setAttributes(1);
         p->addText("y", nullptr, 0, nullptr)->setAttributes(2);
         d.emplace_back(p);
       },
       normal + "\\b x\\b0 \\i y\\i0 }"},
      {"braces, backslash and a no-break space",
       [&](Document& d) {
         // The literal is split because a hex escape takes every hex digit that follows: "\xA0c"
         // would be read as one oversized character.
         d.emplace_back(paragraph(st.byKind[3].get(),
                                  "{a}\\b\xA0"
                                  "c"));
       },
       normal + "\\{a\\}\\\\b\\~c}"},
      // A metafile of header and end record alone (18 + 6 bytes, by the
      // metafile format): type 1, 9 header words, version 0x300, 12 words in
      // all, no objects, largest record 3 words; the end record 3, 0.
      {"a picture without pixels is an empty metafile of the element's size",
       [&](Document& d) {
         // The picture has no pixels loaded, so the size comes from the element. The divisions
         // truncate: 793.75 becomes 793 and 529.17 becomes 529.
         auto* p = new vParagraph(st.byKind[3].get());
         p->addPicture("/1/never-loaded.gif", 30, 20, nullptr, 0);
         d.emplace_back(p);
       },
       // 30 x 20 pixels at 96 dpi in HIMETRIC: 30 * 2540 / 96, 20 * 2540 / 96.
       normal + "{\\pict\\picw793\\pich529\\wmetafile8\r\n" + kEmptyMetafile + "}\r\n}"},
      {"an object placeholder likewise, less its frame",
       [&](Document& d) {
         // 10 pixels are 264.58 HIMETRIC, cut to 264, so the frame around the object is not
         // counted.
         auto* p = new vParagraph(st.byKind[3].get());
         p->addOlePlaceholder(10, 10);
         d.emplace_back(p);
       },
       normal + "{\\pict\\picw264\\pich264\\wmetafile8\r\n" + kEmptyMetafile + "}\r\n}"},
  };
  for (const Case& c : cases) {
    Document d;
    c.build(d);
    EXPECT_EQ(body(writeRtf(st, d)), c.expected) << c.name;
  }
}

TEST(RtfWriter, HeaderFontsAndSizes) {
  Styles st;
  // Logical height -13 at 96 pixels per inch: 195 twips, "\fs20" in the
  // format, "\fs19" at the header's end.
  vLogFont lf;
  // 195 twips are 19.5 half-points, expected as 20 in the paragraph and 19 in the header.
  lf.height = -13;
  lf.weight = 700;
  lf.charSet = 204;
  lf.pitchAndFamily = 0x12;
  lf.setFace("Times New Roman");
  st.byKind[3]->setFont(std::make_unique<vFont>(lf));
  // Red is the low byte: 0x99, 0x66, 0x33 give the 153, 102, 51 expected below. The empty entry
  // before it in the colour table is index 0, so this colour is "\cf1".
  st.byKind[3]->setColor(0x00336699);
  Document d;
  d.emplace_back(paragraph(st.byKind[3].get(), "a"));
  const std::string rtf = writeRtf(st, d);
  // Searching backwards from position 0 can match only there, which makes this a test of the
  // beginning.
  EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1251\\uc1\\paperw11907", 0), 0u);
  EXPECT_NE(rtf.find("{\\fonttbl{\\f1\\froman\\fcharset204 Times New Roman Cyr;\\f2\\fnil"),
            std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("{\\colortbl;\\red153\\green102\\blue51;\\red0"), std::string::npos);
  EXPECT_NE(rtf.find("}\\f1\\fs19\\plain\\cf1\\f1\\fs20\\qj\\ri0\\b\\fi300\r\na}"),
            std::string::npos)
      << rtf;
}

TEST(RtfWriter, TablesAreWrittenFromACopy) {
  Styles st;
  auto* t = new vTable(st.byKind[5].get());
  t->addTextCell("top", 1, 2, 1);
  t->addTextCell("a", 2, 1, 1);
  t->addTextCell("b", 2, 1, 1);
  // The column widths used below exist only after measuring, setting the width and laying out, in
  // this order.
  vFakeDraw dc;
  t->measure(&dc, nullptr);
  t->setLayoutWidth(400);
  t->layout(&dc, nullptr);
  const std::string before = model_dump::paragraph(t);
  Document d;
  d.emplace_back(t);
  const std::string rtf = body(writeRtf(st, d));
  // 1000 pixels are 26458 HIMETRIC at 96 dpi: 10 steps of 2500, 14400 twips.
  const int32_t x1 = t->columnWidth(0) * 14400 / 1000;
  // Each width is scaled and truncated before adding, which can differ from scaling the sum: two
  // columns of 34 pixels give 489 + 489 = 978, while 68 pixels give 979.
  const int32_t x2 = x1 + t->columnWidth(1) * 14400 / 1000;
  const std::string edges = "\\clbrdrl\\brdrs\\brdrw15\\clbrdrr\\brdrs\\brdrw15";
  const std::string row0 =
      "\\trowd\\clbrdrt\\brdrs\\brdrw15\\clbrdrb\\brdrs\\brdrw15" + edges + "\\cellx" +
      std::to_string(t->columnWidth(0) * 14400 / 1000 + t->columnWidth(1) * 14400 / 1000) +
      "\\intbl\r\n\\ql\r\ntop\\cell\r\n\\row\r\n";
  EXPECT_NE(rtf.find(row0), std::string::npos) << rtf;
  // No top border here: the line between the rows is already the bottom border of the first row.
  const std::string row1 = "\\trowd\\clbrdrb\\brdrs\\brdrw15" + edges + "\\cellx" +
                           std::to_string(x1) + "\\clbrdrb\\brdrs\\brdrw15" + edges + "\\cellx" +
                           std::to_string(x2) + "\\intbl\r\n";
  EXPECT_NE(rtf.find(row1), std::string::npos) << rtf;
  EXPECT_EQ(model_dump::paragraph(t), before);
}

TEST(RtfWriter, PicturesBecomeMetafiles) {
  vPicture picture;
  ASSERT_TRUE(pictest::makePicture(picture, 2, 1, std::string(6, '\x40')));
  const std::string wmf = vRtfWriter::metafileOf(picture, 2, 1);
  // A 2 x 1 24-bit DIB: 40-byte header and one row of 8 bytes.
  const uint32_t record = 14 + 48 / 2;
  // The bytes are raw here, not hex. The record has 14 words before the DIB and 24 of DIB, 38 in
  // all: 18 + 76 + 6 = 100 bytes, or the 50 words stated in the header.
  ASSERT_EQ(wmf.size(), size_t(18 + record * 2 + 6));
  const std::string header = {1, 0, 9, 0, 0, 3, char(9 + record + 3), 0, 0, 0, 0, 0, char(record),
                              0, 0, 0, 0, 0};
  EXPECT_EQ(wmf.substr(0, 18), header);
  // Record size, function 0x0F43, the copy operation 0x00CC0020 and the colour usage, then source
  // and destination, each as height, width, y, x. The final 40 already belongs to the DIB header.
  const std::string stretch = {char(record),
                               0,
                               0,
                               0,
                               0x43,
                               0x0F,
                               0x20,
                               0,
                               char(0xCC),
                               0,
                               0,
                               0,
                               1,
                               0,
                               2,
                               0,
                               0,
                               0,
                               0,
                               0,
                               1,
                               0,
                               2,
                               0,
                               0,
                               0,
                               0,
                               0,
                               40,
                               0};
  EXPECT_EQ(wmf.substr(18, stretch.size()), stretch);
  // The explicit length keeps the zero bytes; without it the string would end after the 3.
  EXPECT_EQ(wmf.substr(wmf.size() - 6), std::string("\x03\x00\x00\x00\x00\x00", 6));
}

} // namespace
