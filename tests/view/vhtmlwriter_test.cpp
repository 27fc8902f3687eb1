/*
 * Checks vHtmlWriter in two ways: against exact expected bytes, and by sending its output through
 * the reader and comparing model dumps. Documents are built by hand, read from short stored texts
 * or generated as a sample base, and writeHtml turns each into a complete page. After a round trip
 * the result is written once more, because equal bytes also cover details the dump may not show.
 * Styles objects are declared before the documents whose paragraphs point to their styles. The
 * last test gives the writer a target that has already failed.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <string>

#include "foundation/vsystem.h"
#include "model_dump.h"
#include "samplegen.h"
#include "view/vwriter.h"
#include "common/test_text.h"

namespace {

using model_dump::Document;
using model_dump::dump;
using model_dump::read;
using model_dump::Styles;

using test_text::bytesOf;

// The document written by the HTML writer, frame included.
std::string writeHtml(const Document& doc) {
  // Both calls around the loop are needed for a whole page: writeParagraph cannot know which
  // paragraph is the last, so the closing tags are complete only after endDocument. The bytes are
  // taken from the stream after that.
  vMemStream out;
  vHtmlWriter writer(&out);
  EXPECT_TRUE(writer.beginDocument());
  for (const auto& p : doc) EXPECT_TRUE(writer.writeParagraph(p.get()));
  EXPECT_TRUE(writer.endDocument());
  return bytesOf(out);
}

// A null text gives a paragraph without children, the empty case of the format. The caller owns
// the result and passes it to a Document; the style is only pointed to.
vParagraph* textParagraph(vParagraphStyle* s, const char* text) {
  auto* p = new vParagraph(s);
  if (text) p->addText(text, nullptr, 0, nullptr);
  return p;
}

// These bytes are the stored format itself, so a change in spacing, letter case or tag order
// counts as a failure even when the reader would accept it.
TEST(HtmlWriter, GoldenBytes) {
  Styles st;
  vParagraphStyle* normal = st.byKind[3].get();
  const std::string head = "<!><HTML><BODY>", tail = "</BODY></HTML>";
  const std::string cellStyle =
      " style='border-left:solid windowtext .5pt;border-top:solid windowtext "
      ".5pt;border-right:solid windowtext .5pt;border-bottom:solid windowtext .5pt'";
  struct Case {
    const char* name;
    // Each row fills a fresh document. The lambdas capture the styles by reference, which holds
    // because they run inside this same test.
    std::function<void(Document&)> build;
    std::string expected;
  };
  const Case cases[] = {
      {"two normal paragraphs join",
       [&](Document& d) {
         // Neighbours of the same style share one P and are parted by a BR, each line with its own
         // indent: 10 is one group of four no-break spaces.
         d.emplace_back(textParagraph(normal, "a"));
         d.emplace_back(textParagraph(normal, "b"));
       },
       head + "<P ALIGN=justify>&nbsp;&nbsp;&nbsp;&nbsp;a<BR>&nbsp;&nbsp;&nbsp;&nbsp;b</P>" + tail},
      {"indent 25 gives two groups",
       [&](Document& d) {
         d.emplace_back(textParagraph(normal, "a"));
         // Only whole tens are written: 25 / 10 gives two groups, eight spaces, and the remaining
         // 5 is lost. Reading it back would give 20.
         d.back()->setIndent(25);
       },
       head + "<P ALIGN=justify>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;a</P>" + tail},
      {"an empty paragraph", [&](Document& d) { d.emplace_back(textParagraph(normal, nullptr)); },
       head + "<P ALIGN=justify>&nbsp;</P>" + tail},
      {"a page break joins inside the break tag; one inside a paragraph is not written",
       [&](Document& d) {
         // Both paragraphs have kind 2, so they join, and the break at the start of the second
         // moves into the BR that parts them. The break after "b" has no paragraph start to ride
         // on and leaves no trace.
         d.emplace_back(textParagraph(st.byKind[2].get(), "a"));
         d.emplace_back(new vParagraph(st.byKind[2].get()));
         d.back()->addPageBreak();
         d.back()->addText("b", nullptr, 0, nullptr);
         d.back()->addPageBreak();
       },
       head + "<P ALIGN=center>a<BR STYLE='PAGE-BREAK-BEFORE:ALWAYS'>b</P>" + tail},
      {"attachments: a stored one behind /attach, its title as it stands",
       [&](Document& d) {
         d.emplace_back(new vParagraph(st.byKind[4].get()));
         auto* a = new vAttachElement("/7/act.doc", nullptr, 0);
         // In a title only "<" is escaped; "&", quotes and ">" stay as they are. That mirrors the
         // reader, which keeps a title's entities undecoded, so escaping "&" here would change the
         // title on each pass.
         a->rename("Act & co \"final\".doc");
         d.back()->addChild(a);
         auto* b = new vAttachElement("/7/b.txt", nullptr, 0);
         b->rename("a<b>c.txt");
         d.back()->addChild(b);
       },
       head +
           "<P ALIGN=right><A HREF=\"/attach/7/act.doc\">Act & co \"final\".doc</A>"
           "<A HREF=\"/attach/7/b.txt\">a&lt;b>c.txt</A></P>" +
           tail},
      {"an attachment not yet stored goes behind file://",
       [&](Document& d) {
         d.emplace_back(new vParagraph(st.byKind[4].get()));
         // The title is the file's name alone, taken from behind the last backslash.
         d.back()->addChild(new vAttachElement("C:\\tmp\\a.txt", nullptr, 0));
       },
       head + "<P ALIGN=right><A HREF=\"file://C:\\tmp\\a.txt\">a.txt</A></P>" + tail},
      {"a picture with a link goes inside it; one without stands alone",
       [&](Document& d) {
         d.emplace_back(new vParagraph(st.byKind[4].get()));
         // This local is gone by the time the document is written, so the test relies on
         // addPicture keeping its own copy. addText is given a string from the heap instead.
         const vString target("/5/101");
         d.back()->addText("see ", new vString("/5/101"), 2, nullptr);
         d.back()->addPicture("/5/pic.jpg", 30, 20, &target, 2);
         // A size of 0 means unknown and writes neither WIDTH nor HEIGHT.
         d.back()->addPicture("/5/b.gif", 0, 0, nullptr, 0);
       },
       head +
           "<P ALIGN=right><A HREF=\"/5/101\" TYPE=b>see </A><A HREF=\"/5/101\" TYPE=b>"
           "<IMG SRC=\"/5/pic.jpg\" WIDTH=30 HEIGHT=20></A><IMG SRC=\"/5/b.gif\"></P>" +
           tail},
      {"control bytes as numbered references, each ended by its semicolon",
       [&](Document& d) {
         d.emplace_back(new vParagraph(st.byKind[4].get()));
         // The literal is split after each escape because b, c, d and e are hex digits: "\x01b" in
         // one piece would be read as a single, larger number. The "&#" at the end must leave as
         // "&amp;#", or the reader could take it for the start of a numbered reference.
         d.back()->addText(
             "a\x01"
             "b\x0F"
             "c\x10"
             "d\x1F"
             "e f&#",
             nullptr, 0, nullptr);
       },
       head + "<P ALIGN=right>a&#1;b&#15;c&#16;d&#31;e f&amp;#</P>" + tail},
      {"bits 3 after bit 1",
       [&](Document& d) {
         d.emplace_back(new vParagraph(st.byKind[4].get()));
         d.back()->addText("x", nullptr, 0, nullptr)->setAttributes(1);
         // Bits 3 are bold and italic together. The end tags come in the same order as the start
         // tags, not nested.
         d.back()->addText("y", nullptr, 0, nullptr)->setAttributes(3);
       },
       head + "<P ALIGN=right><B>x</B><I><B>y</I></B></P>" + tail},
      {"links: type 51, a heading target, a number type, escaping",
       [&](Document& d) {
         d.emplace_back(new vParagraph(st.byKind[0].get()));
         // Type 51 is the last letter, Z: 25 * 2 + 1. Type 70 has no letter and goes out as a
         // number, and a target that starts with "#" also gets TARGET=_self.
         d.back()->addText("<z>", new vString("/1/2"), 51, nullptr);
         d.back()->addText("h", new vString("#h3"), 0, nullptr);
         d.back()->addText("n", new vString("/1/3"), 70, nullptr);
       },
       head +
           "<H2><P ALIGN=center><A HREF=\"/1/2\" TYPE=Z>&lt;z&gt;</A><A HREF=\"#h3\" TYPE=a "
           "TARGET=_self>h</A><A HREF=\"/1/3\" TYPE=70>n</A></H2></P>" +
           tail},
      {"a one-cell table last",
       [&](Document& d) {
         // Rows get no end tag, and the table is followed by a closing P even though no P was
         // opened for it.
         auto* t = new vTable(st.byKind[5].get());
         t->setAlignment(1);
         t->addTextCell("c", 1, 1, 1);
         d.emplace_back(t);
       },
       head +
           "<DIV ALIGN=LEFT><TABLE BORDER=1 CELLSPACING=0 "
           "style='border-collapse:collapse;border:none;mso-border-alt:solid windowtext "
           ".5pt'><TR><TD VALIGN=center" +
           cellStyle + ">c</TD></TABLE></DIV></P>" + tail},
  };
  for (const Case& c : cases) {
    Document d;
    c.build(d);
    EXPECT_EQ(writeHtml(d), c.expected) << c.name;
  }
}

// Both cells have all their borders, so writing both sides of the common edge would draw it twice.
TEST(HtmlWriter, SharedCellEdgesAreDrawnOnce) {
  Styles st;
  auto* t = new vTable(st.byKind[5].get());
  t->addTextCell("a", 1, 1, 1);
  t->addTextCell("b", 1, 1, 1);
  Document d;
  d.emplace_back(t);
  const std::string html = writeHtml(d);
  // The second cell's left edge is the first one's right edge.
  EXPECT_NE(html.find("<TD VALIGN=center style='border-left:none;border-top:solid"),
            std::string::npos)
      << html;
}

// A model with one of every element the format carries, and the cases
// where the format's literal rules lost something.
TEST(HtmlWriter, WriteThenReadGivesTheSameModel) {
  Styles st;
  Document d;
  d.emplace_back(textParagraph(st.byKind[0].get(), "TITLE"));
  auto* p = new vParagraph(st.byKind[3].get());
  p->addAnchor("l1");
  p->addText("plain ", nullptr, 0, nullptr);
  p->addText("bold", nullptr, 0, nullptr)->setAttributes(1);
  // Red is the lowest byte, so 0x0000FF is pure red and not blue.
  p->addText("red", nullptr, 0, nullptr)->setColorBoth(0x0000FF, 0);
  // 60 lies beyond the letters and takes the path that writes the type as a number.
  p->addText("link", new vString("/5/100"), 60, nullptr);
  const vString pictureLink("/5/101");
  p->addPicture("/5/pic.jpg", 30, 20, &pictureLink, 2);
  p->addRule(nullptr);
  p->addOlePlaceholder(10, 10);
  p->addChild(new vAttachElement("/5/7/act.doc", nullptr, 0));
  vFieldAnchor* marker = p->addField("v1", 12, nullptr);
  marker->setFieldId("abc");
  std::vector<vString> values = {vString("v1"), vString("v2")};
  p->setFieldValues(marker, values);
  // The child right behind the marker is the run of the first value. Only that one may get a look
  // of its own, since later values are read back plain and the dumps would differ.
  static_cast<vTextRun*>(p->getChild(p->findChild(marker) + 1))->setAttributes(2);
  d.emplace_back(p);
  d.emplace_back(new vParagraph(st.byKind[2].get()));
  d.back()->addPageBreak();
  d.back()->addText("after a page break", nullptr, 0, nullptr);
  // Two monospaced neighbours have to come back as two paragraphs, not as one with a line break.
  d.emplace_back(textParagraph(st.byKind[6].get(), "mono 1"));
  d.emplace_back(textParagraph(st.byKind[6].get(), "mono 2"));
  auto* t = new vTable(st.byKind[5].get());
  t->setAlignment(3);
  t->setWidthPercentage(50);
  // The numbers after a cell's text are its row and its column and row spans. The cell "b" reaches
  // down into row 3, so "d" lands beside it in the second column.
  t->addTextCell("a", 1, 2, 1)->setBorders(0);
  t->addTextCell("b", 2, 1, 2)->setHorizontalAlignment(cellPreformatted);
  vTableCell* c = t->addTextCell("c", 2, 1, 1);
  c->setColor(0x00FF00, 1, false);
  c->setVerticalAlignment(cellBottom);
  c->setWidthPercentage(40);
  c->setNoWrap(true);
  // A trailing break leaves an empty last line in the cell, which is easily lost on the way.
  c->addLineBreak();
  t->addTextCell("d", 3, 1, 1)->setBorders(borderLeft | borderBottom);
  d.emplace_back(t);
  d.emplace_back(textParagraph(st.byKind[4].get(), nullptr));

  const std::string html = writeHtml(d);
  const Document back = read(html, st);
  EXPECT_EQ(dump(back), dump(d)) << html;
  // Writing the copy must give the same bytes, which catches a difference that the dump does not
  // print.
  EXPECT_EQ(writeHtml(back), html);
}

// Stored texts that once lost or changed something on the way through the
// writer and back: read, written and read again they give the same model,
// and written again the same bytes.
TEST(HtmlWriter, WhatWasReadIsWhatIsWrittenAndReadBack) {
  struct Case {
    const char* name;
    std::string in;
    std::string model;
  };
  const Case cases[] = {
      {"a reference to 0 alone", "<P>&#0;</P>", "P3 i10: T[?] b0 c0\n"},
      {"a reference to 0 inside a word", "<P>x&#0;yz</P>", "P3 i10: T[x?yz] b0 c0\n"},
      {"a zero byte", std::string("<P>x\0yz</P>", 11), "P3 i10: T[x?yz] b0 c0\n"},
      {"an attachment title with entities", "<P><A HREF=\"/attach/1/a.doc\">A &amp; B</A></P>",
       "P3 i10: ATTACH(/1/a.doc,A &amp; B.doc)\n"},
      {"a page break inside a paragraph is not carried", "<P>a<PAGE-BREAK-BEFORE:ALWAYS>b</P>",
       "P3 i10: T[a] b0 c0 PAGE T[b] b0 c0\n"},
      {"a page break inside a link", "<P><A HREF=\"2\" TYPE=a>x<PAGE-BREAK-BEFORE:ALWAYS>h</A></P>",
       "P3 i10: T[x] b0 c0 L(2,0) PAGE T[h] b0 c0 L(2,0)\n"},
      {"a field's later values", "<P><A VFIELD=2><B>a<BR>b</B></A></P>",
       "P3 i10: FIELD(2,,0) F[a] b1 c0 BR F[b] b0 c0\n"},
  };
  Styles st;
  for (const Case& c : cases) {
    const Document first = read(c.in, st);
    EXPECT_EQ(dump(first), c.model) << c.name;
    const std::string html = writeHtml(first);
    const Document second = read(html, st);
    // A page break inside a paragraph is dropped by the first write, so the second model rightly
    // differs from the first. The bytes below must still agree, since nothing is left to lose
    // after that.
    if (c.model.find("PAGE") == std::string::npos) {
      EXPECT_EQ(dump(second), c.model) << c.name << "\n" << html;
    }
    EXPECT_EQ(writeHtml(second), html) << c.name;
  }
}

// Every text of a sample base read, written and read again is the same
// model, and written again the same bytes.
TEST(HtmlWriter, SampleBaseTextsSurviveWriteAndRead) {
  vsSampleOptions options;
  options.modules = 2;
  options.documents = 60;
  vsSampleGenerator generator(options);
  if (!generator.loadProse()) {
    GTEST_SKIP() << "fortunes-ru is not installed";
  }
  ASSERT_TRUE(generator.layout("/tmp/vlaw-view-sample"));
  Styles st;
  int32_t texts = 0;
  for (int32_t m = 0; m < generator.getModuleCount(); ++m) {
    for (int32_t i = 0; i < generator.getModule(m).documents; ++i) {
      const std::string body = generator.makeBody(m, i);
      const Document first = read(body, st);
      // Guards against a hollow pass: two empty models would have equal dumps.
      ASSERT_GT(first.size(), 4u);
      const std::string html = writeHtml(first);
      const Document second = read(html, st);
      ASSERT_EQ(dump(second), dump(first)) << "module " << m << " text " << i;
      ASSERT_EQ(writeHtml(second), html) << "module " << m << " text " << i;
      ++texts;
    }
  }
  // 2 modules of 60 texts make 120, which proves that the loops really ran over the whole base.
  EXPECT_EQ(texts, 120);
}

TEST(HtmlWriter, ARefusedWriteStopsWithTheTargetsError) {
  Styles st;
  vMemStream target;
  // The error is set before the writer exists, so its very first write is refused. beginDocument
  // has to report that at once, and getCode has to pass on the stream's own code.
  target.setError(erFileWrite);
  vHtmlWriter writer(&target);
  EXPECT_FALSE(writer.beginDocument());
  EXPECT_EQ(writer.getCode(), uint32_t(erFileWrite));
}

} // namespace
