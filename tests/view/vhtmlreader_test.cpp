/*
 * Feeds short stored texts to vHtmlReader and compares the paragraphs it builds with a plain text
 * dump of the model. Table-driven tests go through model_dump::read and dump. Tests that care
 * about the stream's position, the status or a reader option build the reader by hand over a
 * vMemStream, rewind it after filling it, and call next until it returns null. The paragraphs
 * point to styles held by a Styles object, so that object is declared before any document and
 * outlives it. The reader works on code page 1251 bytes, so Cyrillic literals pass through
 * vToCp1251 first.
 */
#include "view/vhtmlreader.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "foundation/vcodepage.h"
#include "model_dump.h"
#include "searchcore/vmorph.h"

namespace {

using model_dump::dump;
using model_dump::read;
using model_dump::Styles;

// In the dump P is the style's kind, i the indent, b the attribute bits, c the colour and L a
// link's target and type. Four leading no-break spaces are worth an indent of 10, so eight read as
// i20. Three make no group: they vanish and the paragraph keeps i10.
TEST(HtmlReader, BlocksStylesAndInlineTags) {
  struct Case {
    const char* name;
    // A std::string rather than a literal pointer, since expected texts are joined from converted
    // Cyrillic parts.
    std::string in;
    std::string expected;
  };
  // Colours come out with red in the lowest byte: #FF8000 is 255 + 128 * 256 = 33023. One-letter
  // link types count in pairs, lower case first, so a is 0 and B is 3, while a number such as 60
  // is kept. A link tag in lower case is upper-cased target and type alike, which is why type=b
  // reads as 3 here. The ole placeholder gains 4 each way, from 10x20 to 14x24. An attachment
  // title without an extension takes the one of its reference, so X becomes X.txt.
  const Case cases[] = {
      {"a line break splits a justified paragraph", "<P ALIGN=JUSTIFY>one<BR>two</P>",
       "P3 i10: T[one] b0 c0\nP3 i10: T[two] b0 c0\n"},
      {"a centred title stays a title; after /P centre is kind 2",
       "<H2><P ALIGN=center>Title</H2></P><P ALIGN=CENTER>c</P>",
       "P0 i10: T[Title] b0 c0\nP2 i10: T[c] b0 c0\n"},
      {"monospaced text ends at /PRE", "<TT><PRE><P ALIGN=left>mono</TT></PRE><P>x</P>",
       "P6 i10: T[mono] b0 c0\nP3 i10: T[x] b0 c0\n"},
      {"eight no-break spaces indent 20",
       "<P>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;a</P>", "P3 i20: T[a] b0 c0\n"},
      {"three give none; inside a text one vanishes", "<P>&nbsp;&nbsp;&nbsp;a&nbsp;b</P>",
       "P3 i10: T[ab] b0 c0\n"},
      {"black leaves the colour unset; b and /B", "<P><FONT COLOR=#000000>x<b>y</B>z</P>",
       "P3 i10: T[x] b0 c0 T[y] b1 c0 T[z] b0 c0\n"},
      {"a colour is red first", "<P><FONT COLOR=#FF8000>x</FONT>y</P>",
       "P3 i10: T[x] b0 c33023 T[y] b0 c0\n"},
      {"a heading link of type B", "<P><A HREF=\"#h12\" TYPE=B>see</A></P>",
       "P3 i10: T[see] b0 c0 L(#h12,3)\n"},
      {"a lower-case link is upper-cased", "<P><a href=\"/1/doc\" type=b>x</a></P>",
       "P3 i10: T[x] b0 c0 L(/1/DOC,3)\n"},
      {"a link type that is a number", "<P><A HREF=\"/1/2\" TYPE=60>x</A></P>",
       "P3 i10: T[x] b0 c0 L(/1/2,60)\n"},
      {"a picture's source is lower-cased", "<P><IMG SRC=\"/3/Pic.JPG\" WIDTH=40></P>",
       "P3 i10: IMG(/3/pic.jpg,40x0)\n"},
      {"a picture inside a link carries it",
       "<P><A HREF=\"/1/5\" TYPE=a><IMG SRC=\"p.gif\"></A></P>",
       "P3 i10: IMG(p.gif,0x0) L(/1/5,0)\n"},
      {"an ole placeholder", "<P><IMG SRC=\"ole\" WIDTH=10 HEIGHT=20></P>", "P3 i10: OLE(14x24)\n"},
      {"a tag of two brackets is skipped", "<P>a<>b</P>", "P3 i10: T[ab] b0 c0\n"},
      {"anchors, rules, page breaks", "<P><A NAME=\"l1\"></A>x<HR><PAGE-BREAK-BEFORE:ALWAYS></P>",
       "P3 i10: NAME(l1) T[x] b0 c0 HR PAGE\n"},
      {"a page-break style starts the paragraph",
       "<P ALIGN=justify STYLE='PAGE-BREAK-BEFORE:ALWAYS'>x</P>", "P3 i10: PAGE T[x] b0 c0\n"},
      {"the P of a monospaced opening carries its page break",
       "<TT><PRE><P ALIGN=left STYLE='PAGE-BREAK-BEFORE:ALWAYS'>mono</TT></PRE>",
       "P6 i10: PAGE T[mono] b0 c0\n"},
      {"entities: the writer's five and numbers",
       "<P>&quot;a&amp;b&lt;c&gt;&#171;d&#xBB;&laquo;</P>",
       "P3 i10: T[\"a&b<c>" + vToCp1251("«d»") + "&laquo;] b0 c0\n"},
      {"ALIGN= is not found inside VALIGN=", "<H3><P VALIGN=CENTER>t</P>", "P1 i10: T[t] b0 c0\n"},
      {"LB is not LABEL", "<P>a<LABEL>b</P>", "P3 i10: T[ab] b0 c0\n"},
      {"attachments from both forms",
       "<P><A HREF=\"/attach/7/act.doc\">Act.doc</A><A HREF=\"file:///tmp/x.txt\">X</A></P>",
       "P3 i10: ATTACH(/7/act.doc,Act.doc) ATTACH(/tmp/x.txt,X.txt)\n"},
      {"a field and its values keep their looks", "<P><A VFIELD=7 ID=k9><B>one</B><BR>two</A></P>",
       "P3 i10: FIELD(7,k9,0) F[one] b1 c0 BR F[two] b0 c0\n"},
      {"an empty paragraph", "<P ALIGN=justify>&nbsp;</P>", "P3 i10:\n"},
      {"text outside blocks is dropped", "stray<P>in</P>out", "P3 i10: T[in] b0 c0\n"},
  };
  Styles styles;
  // EXPECT lets the later rows run after a failure, and the streamed name tells which row it was.
  for (const Case& c : cases) EXPECT_EQ(dump(read(c.in, styles)), c.expected) << c.name;
}

// A relayout sets every paragraph's style again: the colours the text holds
// (of its runs and of a field's first value) stay, as the editor's do.
TEST(HtmlReader, ColoursOfTheTextOutliveAStyleSetAgain) {
  Styles styles;
  // #CC0000 reads as 204 and #00FF00 as 255 * 256 = 65280. The link inherits the colour of the
  // FONT around it, but the field's second value does not: it takes the style's plain look.
  const std::string in =
      "<P><FONT COLOR=#CC0000>a <A HREF=\"/1/2\" TYPE=A>b</A></FONT>c</P>"
      "<P><A VFIELD=5><FONT COLOR=#00FF00>one<BR>two</FONT></A></P>";
  const std::string expected =
      "P3 i10: T[a ] b0 c204 T[b] b0 c204 L(/1/2,1) T[c] b0 c0\n"
      "P3 i10: FIELD(5,,0) F[one] b0 c65280 BR F[two] b0 c0\n";
  auto doc = read(in, styles);
  // An ASSERT, because a model that was already wrong here would say nothing about what setting
  // the style does.
  ASSERT_EQ(dump(doc), expected);
  // The detour through another style makes the second pass a real change. That pass must end on
  // kind 3, the kind the expected dump names, so any difference left is a lost colour or
  // attribute.
  for (auto& p : doc) p->setStyle(styles.ordered[1]);
  for (auto& p : doc) p->setStyle(styles.ordered[3]);
  EXPECT_EQ(dump(doc), expected);
}

// Small stored texts as another installation writes them, each with the
// model the format's rules give it.
TEST(HtmlReader, StoredTextsReadByTheFormatsRules) {
  struct Case {
    const char* name;
    std::string in;
    std::string expected;
  };
  // The picture name shows that lower-casing covers Cyrillic letters of the code page too. The
  // report title carries an entity that has to come out undecoded, unlike the entities of ordinary
  // text.
  const std::string cyr = vToCp1251("Рис.JPG"), report = vToCp1251("Отчёт &amp; итоги.doc");
  // A page-break tag outside a paragraph opens one only because it starts with P, so its dump
  // holds no PAGE. The row with a zero byte passes its length, 3 + 3 + 4 = 10, since a string
  // built from the bare literal would stop at the zero. Each reference the code page cannot hold
  // gives a single "?", however many digits it has, and the letters after it stay.
  const Case cases[] = {
      // Sources of pictures are lower-cased; attachments stay as written.
      {"picture sources in lower case",
       "<P><IMG SRC=\"Pic.GIF\"><IMG SRC=\"Images/Photo.JPG\" WIDTH=5 HEIGHT=6><IMG SRC=\"" + cyr +
           "\"></P>",
       "P3 i10: IMG(pic.gif,0x0) IMG(images/photo.jpg,5x6) IMG(" + vToCp1251("рис.jpg") +
           ",0x0)\n"},
      {"a picture in a link keeps the link, its source lower-cased",
       "<P><A HREF=\"/2/77\" TYPE=C><IMG SRC=\"/2/Map.Gif\"></A></P>",
       "P3 i10: IMG(/2/map.gif,0x0) L(/2/77,5)\n"},
      {"an attachment's reference and title as written",
       "<P><A HREF=\"/attach/7/Report.doc\">" + report + "</A></P>",
       "P3 i10: ATTACH(/7/Report.doc," + report + ")\n"},
      {"an attachment behind file:// keeps its title's entities",
       "<P><A HREF=\"file:///tmp/A&amp;B.txt\">x &lt; y</A></P>",
       "P3 i10: ATTACH(/tmp/A&amp;B.txt,x &lt; y.txt)\n"},
      // Field values after the first take the style's plain look.
      {"a later value of a field is plain",
       "<P><A VFIELD=5><B><FONT COLOR=#FF0000>one<BR>two<BR>three</FONT></B></A></P>",
       "P3 i10: FIELD(5,,0) F[one] b1 c255 BR F[two] b0 c0 BR F[three] b0 c0\n"},
      {"an empty value between two breaks stays a value", "<P><A VFIELD=6 ID=q>a<BR><BR>b</A></P>",
       "P3 i10: FIELD(6,q,0) F[a] b0 c0 BR F[] b0 c0 BR F[b] b0 c0\n"},
      // Tags are known by how they start.
      {"the page-break tag outside a paragraph starts one",
       "<PAGE-BREAK-BEFORE:ALWAYS>" + vToCp1251("без разрыва") + "</P>",
       "P3 i10: T[" + vToCp1251("без разрыва") + "] b0 c0\n"},
      {"a tag starting with P opens a paragraph, one starting with /P ends it",
       "<PARA>one</PARAGRAPH>two<P>three</P>", "P3 i10: T[one] b0 c0\nP3 i10: T[three] b0 c0\n"},
      {"a tag starting with BR breaks the paragraph", "<P ALIGN=right>a<BRK>b</P>",
       "P4 i10: T[a] b0 c0\nP4 i10: T[b] b0 c0\n"},
      {"a tag starting with H2 makes a title", "<H2X><P ALIGN=center>T</P>",
       "P0 i10: T[T] b0 c0\n"},
      {"a tag starting with /A ends a link", "<P><A HREF=\"/1/2\" TYPE=a>x</ABBR>y</P>",
       "P3 i10: T[x] b0 c0 L(/1/2,0) T[y] b0 c0\n"},
      {"only a tag holding FONT COLOR= sets the colour",
       "<P><FONT SIZE=2 COLOR=#FF0000>a</FONT><FONT COLOR=#00FF00>b</P>",
       "P3 i10: T[a] b0 c0 T[b] b0 c65280\n"},
      {"B is whole: BIG sets nothing", "<P><BIG>a</BIG></P>", "P3 i10: T[a] b0 c0\n"},
      {"a tag starting with P inside a cell is a new line", "<TABLE><TR><TD>a<PARA>b</TD></TABLE>",
       "TABLE a1 w0\n  cell r0 span1x1 h1 v3 b0 w0 bg4294967295: T[a] b0 c0 BR T[b] b0 c0\n"},
      // Numbers and bytes the text cannot hold read as "?" and cut nothing.
      {"a reference to 0 alone", "<P>&#0;</P>", "P3 i10: T[?] b0 c0\n"},
      {"a reference to 0 inside a word", "<P>x&#0;yz</P>", "P3 i10: T[x?yz] b0 c0\n"},
      {"a character code page 1251 lacks", "<P>a&#x4E2D;b&#128512;c</P>",
       "P3 i10: T[a?b?c] b0 c0\n"},
      {"a zero byte", std::string("<P>a\0b</P>", 10), "P3 i10: T[a?b] b0 c0\n"},
      // Other numbers are characters, not three bytes dropped.
      {"a numeric reference", "<P>&#171;x&#187;</P>",
       "P3 i10: T[" + vToCp1251("«x»") + "] b0 c0\n"},
  };
  Styles styles;
  for (const Case& c : cases) EXPECT_EQ(dump(read(c.in, styles)), c.expected) << c.name;
}

// Two paragraphs come back but three statuses: 2 for the one cut by the line break, 0 for the one
// closed by its own tag, and 1 for the call that meets the document's end. The word after the
// closing HTML tag must not turn into a fourth entry.
TEST(HtmlReader, StatusesAndTheLineBreakStepBack) {
  Styles styles;
  std::vector<int32_t> statuses;
  read("<P>a<BR>b</P></BODY></HTML>tail", styles, &statuses);
  EXPECT_EQ(statuses, (std::vector<int32_t>{2, 0, 1}));
}

TEST(HtmlReader, TablesAndTheirCells) {
  Styles styles;
  // The first cell spans two columns and the third asks for its own frame and width. The last cell
  // opens monospaced text it never closes, and its row has no end tag; neither may leak into the
  // paragraph after the table.
  const std::string in =
      "<DIV ALIGN=CENTER><TABLE WIDTH=80% BORDER=1><TR><TD COLSPAN=2 ALIGN=right VALIGN=top "
      "BGCOLOR=#0000FF NOWRAP>a<BR>b</TD></TR><TR><TD FRAME=3 WIDTH=30%>c</TD><TD><TT><PRE>"
      "d</TD></TABLE></DIV><P>after</P>";
  // In a cell line, span is columns by rows, h and v are the alignments, b the border bits and bg
  // the background, 4294967295 (all bits set) when none is given. BORDER=1 gives cells all four
  // edges, 15, unless FRAME says otherwise, here 3. Blue #0000FF lands in the high byte as 255 *
  // 65536 = 16711680. A position hidden under a span is listed as covered, so each row still
  // accounts for every column.
  EXPECT_EQ(dump(read(in, styles)),
            "TABLE a3 w80\n"
            "  cell r0 span2x1 h4 v5 b15 w0 bg16711680 nowrap: T[a] b0 c0 BR T[b] b0 c0\n"
            "  cell r0 covered\n"
            "  cell r1 span1x1 h1 v3 b3 w30 bg4294967295: T[c] b0 c0\n"
            "  cell r1 span1x1 h0 v3 b15 w0 bg4294967295: T[d] b0 c0\n"
            "P3 i10: T[after] b0 c0\n");
  // A row span places the covered cell below.
  EXPECT_EQ(dump(read("<TABLE><TR><TD ROWSPAN=2>x</TD><TD>y</TD><TR><TD>z</TD></TABLE>", styles)),
            "TABLE a1 w0\n"
            "  cell r0 span1x2 h1 v3 b0 w0 bg4294967295: T[x] b0 c0\n"
            "  cell r0 span1x1 h1 v3 b0 w0 bg4294967295: T[y] b0 c0\n"
            "  cell r1 covered\n"
            "  cell r1 span1x1 h1 v3 b0 w0 bg4294967295: T[z] b0 c0\n");
  // A stored span is cut to 100 either way: one of thousands would make a
  // table of millions of cells.
  for (const auto& [tag, span] :
       {std::pair{"COLSPAN=5444", "span100x1"}, std::pair{"ROWSPAN=100000", "span1x100"}}) {
    // Both tags ask for far more than 100, and only the direction named in the tag is cut; the
    // other stays 1.
    const std::string got =
        dump(read(std::string("<TABLE><TR><TD ") + tag + ">x</TD></TABLE>", styles));
    // Compares just the table's line and the first cell's: the inner find gives the first line
    // end, the outer one the second, and the + 1 keeps that line end. The covered cells that
    // follow are left out.
    EXPECT_EQ(
        got.substr(0, got.find('\n', got.find('\n') + 1) + 1),
        std::string("TABLE a1 w0\n  cell r0 ") + span + " h1 v3 b0 w0 bg4294967295: T[x] b0 c0\n");
  }
}

// The caller can tell a broken tail from a finished text only if nothing half-built is returned
// and the stream does not move past the last complete block.
TEST(HtmlReader, TruncationGivesBackWholeBlocksAndRewinds) {
  Styles styles;
  // A paragraph cut off: the complete ones first, then null.
  EXPECT_EQ(dump(read("<P>one</P><P>two</P><P>thr", styles)),
            "P3 i10: T[one] b0 c0\nP3 i10: T[two] b0 c0\n");
  // A table without its end: null, and the stream is back where the call
  // began.
  const std::string in = "<P>x</P><TABLE><TR><TD>a</TD>";
  vMemStream stream;
  stream.writeBlock(in.data(), uint32_t(in.size()));
  stream.seek(0);
  // The reader is built by hand here because the test needs the stream's position between two
  // calls of next.
  vHtmlReader reader(&stream, styles.ordered, false);
  int32_t status = 0;
  std::unique_ptr<vParagraph> first(reader.next(status));
  ASSERT_TRUE(first);
  const int32_t after = stream.getPosition();
  // The first paragraph is 3 + 1 + 4 = 8 bytes long, so next stops right behind its closing tag
  // and has read nothing of the table.
  EXPECT_EQ(after, 8);
  EXPECT_EQ(reader.next(status), nullptr);
  EXPECT_EQ(stream.getPosition(), after);
}

// Bytes stored behind the closing HTML tag belong to whoever reads the stream next. The reader
// must therefore stop exactly after that tag: had it read ahead, the two readByte calls below
// would miss 1 and 2.
TEST(HtmlReader, EmbeddedItemsFollowTheDocumentEnd) {
  Styles styles;
  const std::string in = "<!><HTML><BODY><P>x</P></BODY></HTML>\x01\x02";
  vMemStream stream;
  stream.writeBlock(in.data(), uint32_t(in.size()));
  stream.seek(0);
  vHtmlReader reader(&stream, styles.ordered, false);
  int32_t status = 0;
  std::unique_ptr<vParagraph> p(reader.next(status));
  ASSERT_TRUE(p);
  EXPECT_EQ(reader.next(status), nullptr);
  // Null alone does not mean success, as a truncated text gives null too; the status is what marks
  // a real end.
  EXPECT_EQ(status, vHtmlReader::readDocumentEnd);
  EXPECT_EQ(stream.readByte(), 1);
  EXPECT_EQ(stream.readByte(), 2);
}

TEST(HtmlReader, FieldsAreSeenAndMarkersShownOnRequest) {
  Styles styles;
  // With markers asked for, the last number of FIELD is 18 instead of the 0 seen in the other
  // tests.
  EXPECT_EQ(dump(read("<P><A VFIELD=3>v</A></P>", styles, nullptr, true)),
            "P3 i10: FIELD(3,,18) F[v] b0 c0\n");
  const std::string in = "<P>x</P><P><A VFIELD=3>v</A></P>";
  vMemStream stream;
  stream.writeBlock(in.data(), uint32_t(in.size()));
  stream.seek(0);
  vHtmlReader reader(&stream, styles.ordered, false);
  int32_t status = 0;
  // next hands over a paragraph the caller must delete. The flag follows what has been read so
  // far, so it is still false after the first paragraph although a field comes later in the
  // stream.
  delete reader.next(status);
  EXPECT_FALSE(reader.hasFields());
  delete reader.next(status);
  EXPECT_TRUE(reader.hasFields());
}

// A hit is cut out of its run and given colour 255, pure red, while the text around it keeps
// colour 0.
TEST(HtmlReader, HitWordsAreColoured) {
  Styles styles;
  struct Case {
    const char* word;
    bool forms;
    const char* text;
    const char* expected;
  };
  // The star works as a prefix mark only when forms are on: then "lawyers" splits into a red "law"
  // and a plain "yers", and without forms nothing matches. A plain word matches whatever its case,
  // and the full stop after it stays outside the hit.
  const Case cases[] = {
      {"law*", true, "<P>the lawyers, law</P>",
       "P3 i10: T[the ] b0 c0 T[law] b0 c255 T[yers, ] b0 c0 T[law] b0 c255\n"},
      {"law*", false, "<P>the lawyers</P>", "P3 i10: T[the lawyers] b0 c0\n"},
      {"law", false, "<P>a Law.</P>", "P3 i10: T[a ] b0 c0 T[Law] b0 c255 T[.] b0 c0\n"},
  };
  for (const Case& c : cases) {
    const std::string in = c.text;
    vMemStream stream;
    stream.writeBlock(in.data(), uint32_t(in.size()));
    stream.seek(0);
    vHtmlReader reader(&stream, styles.ordered, false);
    // Words are added before the first call of next, since the colouring is done while paragraphs
    // are built.
    reader.addHitWord(c.word, c.forms);
    model_dump::Document doc;
    int32_t status = 0;
    while (vParagraph* p = reader.next(status)) doc.emplace_back(p);
    EXPECT_EQ(dump(doc), c.expected) << c.word << " " << c.text;
  }
}

TEST(HtmlReader, HitWordsTakeTheirFormsFromTheMorphology) {
  // The dictionary is shared by the whole process. It is loaded here only if no one did so before,
  // and loadedHere remembers who has to unload it.
  const bool loadedHere = !morphDictionary();
  if (loadedHere && (access(VLAW_BUILD_DIR "/morph.dat", R_OK) != 0 || morphLoad(nullptr) != 1)) {
    GTEST_SKIP() << "morph.dat was not built (hunspell-ru missing)";
  }
  Styles styles;
  struct Case {
    const char* word;
    const char* expected;
  };
  // With forms a whole word is replaced by its forms (ЗАКОНОДАТЕЛЬ is not
  // one); a prefix word keeps matching the beginnings of words.
  const Case cases[] = {
      {"закон", "P3 i10: T[ЗАКОНА] b0 c255 T[ и ЗАКОНОДАТЕЛЬ] b0 c0\n"},
      {"закон*", "P3 i10: T[ЗАКОН] b0 c255 T[А и ] b0 c0 T[ЗАКОН] b0 c255 T[ОДАТЕЛЬ] b0 c0\n"},
  };
  // The text is upper case and the words lower case, so the match must also ignore case for
  // Cyrillic letters.
  for (const Case& c : cases) {
    const std::string in = vToCp1251("<P>ЗАКОНА и ЗАКОНОДАТЕЛЬ</P>");
    vMemStream stream;
    stream.writeBlock(in.data(), uint32_t(in.size()));
    stream.seek(0);
    vHtmlReader reader(&stream, styles.ordered, false);
    reader.addHitWord(vToCp1251(c.word).c_str(), true);
    model_dump::Document doc;
    int32_t status = 0;
    while (vParagraph* p = reader.next(status)) doc.emplace_back(p);
    EXPECT_EQ(dump(doc), vToCp1251(c.expected)) << c.word;
  }
  // Only EXPECTs stand between the load and this line. An ASSERT would return early and leave the
  // dictionary loaded for later tests.
  if (loadedHere) morphUnload();
}

// The line end and the three spaces behind it shrink to one space, so "one" and "two" stay in one
// run. Lower-case tags and a quoted align value are understood as well, giving kind 2 for the
// centred paragraph.
TEST(HtmlReader, HtmlModeNormalisesWhiteSpace) {
  Styles styles;
  // A "p" ends the open paragraph and starts the next, whose text stays.
  const std::string in = "<p>one\r\n   two<p align=\"center\">three</p>";
  vMemStream stream;
  stream.writeBlock(in.data(), uint32_t(in.size()));
  stream.seek(0);
  vHtmlReader reader(&stream, styles.ordered, false);
  // Set before the first call of next, so that the whole text is read in this mode.
  reader.setHtmlMode(true);
  model_dump::Document doc;
  int32_t status = 0;
  while (vParagraph* p = reader.next(status)) doc.emplace_back(p);
  EXPECT_EQ(dump(doc), "P3 i10: T[one two] b0 c0\nP2 i10: T[three] b0 c0\n");
}

} // namespace
