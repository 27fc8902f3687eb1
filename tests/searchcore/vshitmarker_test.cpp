// The hit marker: the lines cut around a place, with its found words in
// colour tags, the opening and closing lines by the kind of line it starts
// at, the paragraph anchor of the place, one fragment per anchor, and a
// document's stray '<' or '&' kept from opening a tag. Snippets are compared
// with texts written by hand.
#include "searchcore/vshitmarker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finder_test_util.h"

using finder_test::cp;
using finder_test::Marker;
using finder_test::run;
using finder_test::snippetOf;

namespace {

// The cast keeps Cyrillic bytes, which lie above 127, from turning negative where char is signed.
std::string upperCase(std::string text) {
  for (char& ch : text) ch = char(vCharUpper((unsigned char)ch));
  return text;
}

// One closing line serves every snippet, whatever it was opened with, so it closes the table, the
// paragraph and the preformatted block alike.
const std::string kClose = "</TD></TR></TABLE></I></P></TT></PRE>\r\n";

// UTF-8.
const std::string kThreeParagraphs =
    "<P><A NAME=\"l1\"></A>Первый абзац.</P>\r\n"
    "<P><A NAME=\"l2\"></A>Второй налог абзац.</P>\r\n"
    "<P><A NAME=\"l3\"></A>Третий.</P>\r\n";

// One text with a single expected fragment. Text, word and snippet are converted to the document
// code page before use.
struct MarkCase {
  const char* name;
  std::string text; // UTF-8
  const char* word; // UTF-8
  // With 1 the snippet keeps the line of the hit; with 3 the paragraph ahead of it is included as
  // well.
  int32_t contextLines;
  // Red is the lowest byte, the reverse of the HTML order: 0x00FF8040 is written as #4080FF.
  uint32_t colour;
  // The number in the anchor's name, so "l2" gives 2.
  int32_t anchor;
  std::string snippet; // UTF-8, without the closing line
};

// The finder ignores case here, yet the snippet must show the document's own letters, as the
// heading case does with ЗАКОН found by закон.
TEST(HitMarker, CutsTheLinesAroundThePlaceAndMarksItsWords) {
  const MarkCase cases[] = {
      {"the paragraph of the hit and the next one's opening", kThreeParagraphs, "налог", 1,
       0x0000FF, 2,
       "<P><A NAME=\"l2\"></A>Второй <FONT COLOR=#FF0000>налог</FONT> абзац.</P>\r\n<P>"},
      {"a line of context before and after", kThreeParagraphs, "налог", 3, 0x00FF8040, 2,
       "<P><A NAME=\"l1\"></A>Первый абзац.</P>\r\n<P><A NAME=\"l2\"></A>Второй "
       "<FONT COLOR=#4080FF>налог</FONT> абзац.</P>\r\n<P>"},
      {"a table row opens a table", "<TABLE><TR><TD><A NAME=\"l5\"></A>налог</TD></TR></TABLE>",
       "налог", 1, 0x0000FF, 5,
       "<TABLE BORDER=1>\r\n<TR><TD><A NAME=\"l5\"></A><FONT COLOR=#FF0000>налог</FONT></TD></TR>"},
      {"a line break copies its paragraph's opening",
       "<P ALIGN=center><A NAME=\"l7\"></A>строка<BR>налог и сбор</P>", "налог", 1, 0x0000FF, 7,
       "<P ALIGN=center><FONT COLOR=#FF0000>налог</FONT> и сбор</P>"},
      {"a heading around the paragraph", "<H2><P ALIGN=center><A NAME=\"l1\"></A>ЗАКОН</H2></P>",
       "закон", 1, 0x0000FF, 1,
       "<H2><P ALIGN=center><A NAME=\"l1\"></A><FONT COLOR=#FF0000>ЗАКОН</FONT></H2></P>"},
      {"a preformatted line", "<A NAME=\"l4\"></A><LB>налог<LB>сбор", "налог", 1, 0x0000FF, 4,
       "<TT><PRE>\r\n<LB><FONT COLOR=#FF0000>налог</FONT><LB>"},
      {"a stray '<' of the document is no tag", "<P><A NAME=\"l1\"></A>a < b <c налог d</P>",
       "налог", 1, 0x0000FF, 1,
       "<P><A NAME=\"l1\"></A>a &lt; b &lt;c <FONT COLOR=#FF0000>налог</FONT> d</P>"},
      {"the word's own bytes are escaped", "<P><A NAME=\"l1\"></A>x a&b y</P>", "a&b", 1, 0x0000FF,
       1, "<P><A NAME=\"l1\"></A>x <FONT COLOR=#FF0000>a&amp;b</FONT> y</P>"},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Marker marker(0, 0, c.contextLines, c.colour);
    const std::string text = cp(c.text.c_str());
    ASSERT_EQ(run(marker, text, {cp(c.word)}), 1);
    // Must stop the test on failure, because the next line takes the first fragment without a
    // check.
    ASSERT_EQ(marker.got.fragments.size(), 1u);
    const vsHitFragment& f = *marker.got.fragments[0];
    EXPECT_EQ(f.anchor, c.anchor);
    EXPECT_EQ(std::string(f.label.c_str()), "label");
    EXPECT_EQ(f.moduleId, 7);
    EXPECT_EQ(f.document, 1001);
    ASSERT_EQ(f.positions.size(), 1u);
    // Positions are byte offsets in the scanned text, not in the snippet, where added tags and
    // escapes shift everything. The search takes the first occurrence, so the word in a case must
    // not appear earlier in its text, not even inside a tag.
    EXPECT_EQ(f.positions[0], int32_t(upperCase(text).find(upperCase(cp(c.word)))));
    EXPECT_EQ(snippetOf(f), cp(c.snippet.c_str()) + kClose);
    // The end is only bounded: at or after the end of the marked word, and never beyond the text.
    EXPECT_GE(f.endOffset, f.positions[0] + f.lengths[0]);
    EXPECT_LE(f.endOffset, int32_t(text.size()));
    // The snippet ends with a zero byte.
    EXPECT_EQ(f.snippet->getContentSize(), snippetOf(f).size() + 1);
  }
}

// Three hits under l1 and one under l2 give two fragments, not four. A hit with no anchor before
// it gives no fragment, but the scan still counts as finished.
TEST(HitMarker, OneFragmentPerAnchorAndNoneWithoutAnchor) {
  Marker twice(0, 0, 1);
  ASSERT_EQ(run(twice,
                cp("<P><A NAME=\"l1\"></A>налог, налог. налог</P><P><A NAME=\"l2\"></A>"
                   "налог</P>"),
                {cp("налог")}),
            1);
  ASSERT_EQ(twice.got.fragments.size(), 2u);
  EXPECT_EQ(twice.got.fragments[0]->anchor, 1);
  EXPECT_EQ(twice.got.fragments[1]->anchor, 2);

  Marker none(0, 0, 1);
  ASSERT_EQ(run(none, cp("<P>налог</P>"), {cp("налог")}), 1);
  EXPECT_TRUE(none.got.fragments.empty());
  EXPECT_TRUE(none.got.finished);

  // A second scan starts afresh.
  Marker again(0, 0, 1);
  // The same text is scanned twice by one marker. Its anchor 9 must be reported again, so the
  // anchor remembered from the first scan may not carry over, while the collected fragments add up
  // to 2.
  const std::string text = cp("<P><A NAME=\"l9\"></A>налог</P>");
  ASSERT_EQ(run(again, text, {cp("налог")}), 1);
  vMemStream stream;
  stream.writeBlock(text.data(), uint32_t(text.size()));
  stream.seek(0);
  // Calls find directly, since the word was already added by the first run.
  ASSERT_EQ(again.find(&stream, int32_t(text.size()), 7, 1001, -1), 1);
  EXPECT_EQ(again.got.fragments.size(), 2u);
}

// The first paragraph holds абзац without второй and so makes no place. In the second both words
// are coloured separately, and налог between them stays unmarked.
TEST(HitMarker, TwoWordsOfOnePlaceAreBothMarked) {
  Marker marker(0, 0, 1);
  ASSERT_EQ(run(marker, cp(kThreeParagraphs.c_str()), {cp("второй"), cp("абзац")}), 1);
  ASSERT_EQ(marker.got.fragments.size(), 1u);
  EXPECT_EQ(snippetOf(*marker.got.fragments[0]),
            cp("<P><A NAME=\"l2\"></A><FONT COLOR=#FF0000>Второй</FONT> налог "
               "<FONT COLOR=#FF0000>абзац</FONT>.</P>\r\n<P>") +
                kClose);
}

} // namespace
