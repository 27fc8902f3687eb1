/*
 * Copies text onto the end of a string, replacing markup characters by character references and
 * leaving what the string already holds.
 */
#include "searchcore/vshtmlescape.h"

void vsAppendHtmlEscaped(std::string& out, std::string_view text, unsigned what) {
  out.reserve(out.size() + text.size());
  for (const char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        if (what & vsEscapeQuotes)
          out += "&quot;";
        else
          out += c;
        break;
      default:
        // Without the cast, bytes from 0x80 up would be negative where char is signed and pass as
        // controls.
        if ((what & vsEscapeControls) && (unsigned char)c < 0x20)
          out += "&#" + std::to_string(int(c)) + ";";
        else
          out += c;
    }
  }
}
