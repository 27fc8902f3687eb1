#include "searchcore/vshtmlescape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each caller's bytes: the snippets, the clipboard and the file types
// escape quotes too; card values in an anchor's body leave them; the
// document writer also writes control bytes as numbers. Bytes of 1251
// above 0x7F pass as they are.
TEST(HtmlEscape, EachCallersBytes) {
  struct Case {
    const char* name;
    std::string text;
    unsigned what;
    std::string want;
  };
  const Case cases[] = {
      {"markup, quotes escaped", "a<b>&\"c\"", vsEscapeQuotes, "a&lt;b&gt;&amp;&quot;c&quot;"},
      {"markup, quotes kept", "a<b>&\"c\"", 0, "a&lt;b&gt;&amp;\"c\""},
      {"an entity is escaped again", "&amp;", vsEscapeQuotes, "&amp;amp;"},
      {"control bytes kept by default", "a\tb\x01", vsEscapeQuotes, "a\tb\x01"},
      {"control bytes as numbers", std::string("a\tb\x01\x1f "), vsEscapeQuotes | vsEscapeControls,
       "a&#9;b&#1;&#31; "},
      {"1251 letters and 0x98 pass", "\xC0\xFF\x98'", vsEscapeQuotes | vsEscapeControls,
       "\xC0\xFF\x98'"},
      {"empty", "", vsEscapeQuotes, ""},
  };
  for (const Case& c : cases) {
    std::string out = "head:";
    vsAppendHtmlEscaped(out, c.text, c.what);
    EXPECT_EQ(out, "head:" + c.want) << c.name;
    EXPECT_EQ(vsHtmlEscaped(c.text, c.what), c.want) << c.name;
  }
  // A view of part of a buffer stops where the view ends.
  const char text[] = "x<y&z";
  EXPECT_EQ(vsHtmlEscaped(std::string_view(text, 2)), "x&lt;");
}

} // namespace
