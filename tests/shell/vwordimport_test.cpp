// The Word import converter: the office suite's HTML made into the stored
// format (golden texts written by hand), and the converter program run on
// an RTF document through Debian's LibreOffice when it is installed.
#include "shell/vwordimport.h"

#include <sys/stat.h>

#include "shell/vfileopen.h"
#include "shell_test_util.h"

namespace {

using shell_test::cp;
using shell_test::readFile;
using shell_test::writeFile;

// Tests the conversion at two levels. First vStoredFromOfficeHtml alone gets short HTML strings,
// and its whole output is compared. Then ImportWordDocument runs the built converter on a file,
// and the result is searched for a few fragments; that test skips itself where the office suite is
// absent.
TEST(WordImport, OfficeHtmlBecomesTheStoredFormat) {
  struct Case {
    const char* name;
    std::string html;
    std::string body; // between <BODY> and </BODY>, code page 1251
  };
  // The euro sign has a byte in code page 1251, 0x88, while 中 (U+4E2D) has none and becomes its
  // decimal number, 20013. In the line end case \r and \n each turn into a blank, which gives two.
  const Case cases[] = {
      {"head, style and comments go",
       "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title><style>p{}</style>"
       "</head><body><!-- x --><p>Текст</p></body></html>",
       cp("<P>Текст</P>")},
      {"alignment kept, other attributes dropped",
       "<body><p align=\"center\" style=\"margin:0\">A</p><p class=x align=justify>B</p>"
       "<p style=\"text-align:right\">C</p></body>",
       "<P ALIGN=CENTER>A</P><P ALIGN=JUSTIFY>B</P><P>C</P>"},
      {"attributes and breaks",
       "<p><b>Ж</b><strong>s</strong><i>i</i><em>e</em><u>u</u><br/>x<span lang=ru>y</span></p>",
       cp("<P><B>Ж</B><B>s</B><I>i</I><I>e</I><U>u</U><BR>xy</P>")},
      {"headings and list items are paragraphs", "<h1 align=left>H</h1><ul><li>one</li></ul>",
       "<P ALIGN=LEFT>H</P><P>one</P>"},
      {"tables", "<table border=1><tr><th>a</th><td valign=top>b</td></tr></table>",
       "<TABLE><TR><TD>a</TD><TD>b</TD></TR></TABLE>"},
      {"line ends are blanks, entities stay", "<p>a\r\nb&amp;c&nbsp;</p>",
       "<P>a  b&amp;c&nbsp;</P>"},
      {"characters code page 1251 lacks are references", "<p>€ 中</p>", "<P>\x88 &#20013;</P>"},
      {"pictures and scripts go", "<p><img src=a.png>t<script>alert(1)</script></p>", "<P>t</P>"},
  };
  // The frame around the body is the same for each case, so rows without a <body> tag of their own
  // still expect a complete document.
  for (const Case& c : cases)
    EXPECT_EQ("<!><HTML><HEAD></HEAD><BODY>" + c.body + "</BODY></HTML>",
              vStoredFromOfficeHtml(c.html))
        << c.name;
}

TEST(WordImport, TheConverterTurnsAnRtfDocumentIntoAStoredDocument) {
  struct stat st {};
  if (::stat("/usr/bin/soffice", &st) != 0) {
    GTEST_SKIP() << "LibreOffice is not installed";
  }
  shell_test::ScratchDir scratch;
  std::string program = VLAW_BUILD_DIR "/apps/";
  // Checked first, so that a missing program is not mistaken for a failed conversion.
  ASSERT_EQ(0, ::stat(vConverterPath(program).c_str(), &st)) << "the converter was not built";
  // "Привет" in code page 1251 escapes, centred, then a bold word.
  std::string source = scratch / "письмо.rtf";
  // \pard resets the paragraph before the bold word, so \qc centres the first paragraph alone.
  writeFile(source,
            "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Times New Roman;}}"
            "\\pard\\qc \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par\\pard \\b word\\b0\\par}");
  std::string target = scratch / "out.sdf";
  vRunResult result;
  ASSERT_TRUE(ImportWordDocument(source, target, program, 120000, nullptr, &result))
      << int(result.state) << " " << result.exitCode;
  std::string stored = readFile(target);
  // The opening must stand at position 0. The other checks look for fragments, because the suite
  // decides what else surrounds the words.
  EXPECT_EQ(0u, stored.find("<!><HTML><HEAD></HEAD><BODY>"));
  EXPECT_NE(std::string::npos, stored.find(cp("Привет"))) << shell_test::utf(stored);
  EXPECT_NE(std::string::npos, stored.find("<P ALIGN=CENTER>")) << shell_test::utf(stored);
  EXPECT_NE(std::string::npos, stored.find("<B>word</B>")) << shell_test::utf(stored);
  // A file that is no document: the converter says no and writes nothing.
  std::string none = scratch / "none.sdf";
  EXPECT_FALSE(
      ImportWordDocument(scratch / "missing.doc", none, program, 120000, nullptr, &result));
  // A bare false would not tell why the import failed; state and exit code show that the program
  // ran and itself answered 1.
  EXPECT_EQ(rsExited, result.state);
  EXPECT_EQ(1, result.exitCode);
  EXPECT_NE(0, ::stat(none.c_str(), &st));
}

} // namespace
