// Text placed into HTML (or XML): the one escaper of the system. Found
// words of a search snippet, the document writer's runs and field values,
// card values, a list's rows on the clipboard and the file-type
// descriptions all go through it.
#pragma once

#include <string>
#include <string_view>

// What is escaped besides '<', '>' and '&', which always are.
enum : unsigned {
  vsEscapeQuotes = 1,   // '"' as "&quot;": the text may stand in a quoted attribute value
  vsEscapeControls = 2, // a byte below 0x20 as "&#n;" (the document reader skips raw ones)
};

// Appends text with its markup characters written as character references.
void vsAppendHtmlEscaped(std::string& out, std::string_view text, unsigned what = vsEscapeQuotes);
// The same, returned.
inline std::string vsHtmlEscaped(std::string_view text, unsigned what = vsEscapeQuotes) {
  std::string out;
  vsAppendHtmlEscaped(out, text, what);
  return out;
}
