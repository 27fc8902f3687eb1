/*
 * Scans HTML once from left to right and rebuilds it from a small set of tags, paragraph tags
 * carrying at most an alignment. vStoredFromOfficeHtml gathers the result as UTF-8 in body, and
 * toCp1251 converts it in one go at the end. Text is copied as it stands, entities included, since
 * nothing here decodes or escapes it. vOfficeArguments only builds an argument list and runs
 * nothing.
 */
#include "shell/vwordimport.h"

#include <cctype>
#include <cstring>

#include "foundation/vcodepage.h"

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

// The value of ALIGN= in a tag's attribute text, upper-cased; empty when none.
std::string alignOf(const std::string& attributes) {
  std::string up = upper(attributes);
  size_t at = up.find("ALIGN=");
  // An attribute whose name merely ends in ALIGN must not match. In VALIGN=TOP ALIGN=RIGHT the
  // first hit follows a V and is passed over; the second follows a blank and gives RIGHT.
  while (at != std::string::npos && at > 0 && std::isalnum(uint8_t(up[at - 1])))
    at = up.find("ALIGN=", at + 1);
  if (at == std::string::npos) return "";
  size_t from = at + 6;
  if (from < up.size() && (up[from] == '"' || up[from] == '\'')) ++from;
  size_t end = from;
  while (end < up.size() && std::isalpha(uint8_t(up[end]))) ++end;
  std::string value = up.substr(from, end - from);
  if (value == "LEFT" || value == "RIGHT" || value == "CENTER" || value == "JUSTIFY") return value;
  return "";
}

// UTF-8 text to code page 1251, a character the code page lacks as "&#N;".
std::string toCp1251(const std::string& utf8) {
  std::string out;
  size_t i = 0;
  while (i < utf8.size()) {
    uint8_t c = uint8_t(utf8[i]);
    // The lead byte tells the character's length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte counts as one, which keeps the loop moving.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text goes byte by byte, so the loop below never reads
    // past the end.
    if (i + n > utf8.size()) n = 1;
    std::string one = utf8.substr(i, n);
    std::string converted = vToCp1251(one);
    // Bytes C3 A9 with no counterpart give (0x03 << 6) | 0x29 = 233, written as "&#233;". A real
    // question mark has n == 1 and stays text.
    if (n > 1 && (converted.empty() || converted == "?")) {
      uint32_t code = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
      for (size_t k = 1; k < n; ++k) code = (code << 6) | (uint8_t(utf8[i + k]) & 0x3F);
      out += "&#" + std::to_string(code) + ";";
    } else {
      out += converted;
    }
    i += n;
  }
  return out;
}

} // namespace

std::string vStoredFromOfficeHtml(const std::string& html) {
  std::string body;
  size_t i = 0;
  // Contents of these elements are not text.
  const char* skipped[] = {"HEAD", "STYLE", "SCRIPT", "TITLE"};
  while (i < html.size()) {
    if (html[i] != '<') {
      size_t next = html.find('<', i);
      std::string text = html.substr(i, next == std::string::npos ? std::string::npos : next - i);
      // Line ends inside a paragraph are blanks.
      for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
      body += text;
      if (next == std::string::npos) break;
      i = next;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      size_t end = html.find("-->", i + 4);
      // A comment that is never closed swallows the rest of the input.
      i = end == std::string::npos ? html.size() : end + 3;
      continue;
    }
    size_t end = html.find('>', i);
    if (end == std::string::npos) break;
    std::string tag = html.substr(i + 1, end - i - 1);
    i = end + 1;
    bool closing = !tag.empty() && tag[0] == '/';
    std::string rest = closing ? tag.substr(1) : tag;
    size_t nameEnd = 0;
    while (nameEnd < rest.size() && std::isalnum(uint8_t(rest[nameEnd]))) ++nameEnd;
    std::string name = upper(rest.substr(0, nameEnd));
    std::string attributes = rest.substr(nameEnd);
    bool skip = false;
    for (const char* s : skipped)
      if (!closing && name == s) skip = true;
    if (skip) {
      // Upper-casing keeps the length, so an offset found in up is also valid in html counted from
      // i.
      std::string up = upper(html.substr(i));
      size_t close = up.find("</" + name);
      i = close == std::string::npos ? html.size() : html.find('>', i + close) + 1;
      // Without a '>' after the end tag, find returns npos and npos + 1 wraps to 0. Left at 0, the
      // scan would start over and never end.
      if (i == 0) i = html.size();
      continue;
    }
    std::string slash = closing ? "/" : "";
    if (name == "P" || name == "H1" || name == "H2" || name == "H3" || name == "H4" ||
        name == "H5" || name == "H6" || name == "LI" || name == "DIV") {
      if (closing) {
        body += "</P>";
      } else {
        std::string align = alignOf(attributes);
        body += align.empty() ? "<P>" : "<P ALIGN=" + align + ">";
      }
    } else if (name == "BR" && !closing) {
      body += "<BR>";
    } else if (name == "B" || name == "STRONG") {
      body += "<" + slash + "B>";
    } else if (name == "I" || name == "EM") {
      body += "<" + slash + "I>";
    } else if (name == "U") {
      body += "<" + slash + "U>";
    } else if (name == "TABLE" || name == "TR" || name == "TD" || name == "TH") {
      body += "<" + slash + (name == "TH" ? std::string("TD") : name) + ">";
    }
  }
  return "<!><HTML><HEAD></HEAD><BODY>" + toCp1251(body) + "</BODY></HTML>";
}

std::vector<std::string> vOfficeArguments(const std::string& source, const std::string& work) {
  return {"-env:UserInstallation=file://" + work + "/profile",
          "--headless",
          "--norestore",
          "--nolockcheck",
          "--convert-to",
          "html:HTML (StarWriter)",
          "--outdir",
          work,
          source};
}
