/*
 * Turns a list's marked rows into RTF or HTML text, and a document set into bytes and back. The
 * two text writers read only each row's name, in the order given; the set functions both go
 * through a memory stream, so what vListSetBytes returns is what vReadListSet expects.
 */
#include "lists/vlistclipboard.h"

#include <cstdio>
#include <cstring>

#include "foundation/vstream.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vlawlistrenderer.h"
#include "searchcore/vdocset.h"
#include "searchcore/vshtmlescape.h"

std::string vListRowsRtf(const std::vector<CLawListRow*>& rows) {
  std::string out =
      "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\froman\\fcharset204 Times New Roman;}}\n";
  for (const CLawListRow* row : rows) {
    out += "\\pard\\plain\\f0\\fs22 ";
    for (const char* s = row->name.c_str(); *s; ++s) {
      const auto c = static_cast<unsigned char>(*s);
      // Backslash and braces are RTF syntax, so a name holding them would otherwise break the
      // document's structure.
      if (c == '\\' || c == '{' || c == '}') {
        out += '\\';
        out += char(c);
      } else if (c >= 0x80 || c < 0x20) {
        // Four characters and the terminator fit; c is unsigned, so byte 0xCF gives \'cf and never
        // more than two digits.
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\'%02x", c);
        out += escaped;
      } else {
        out += char(c);
      }
    }
    out += "\\par\n\\pard\\par\n";
  }
  out += "}";
  return out;
}

std::string vListRowsHtml(const std::vector<CLawListRow*>& rows) {
  std::string out = "<HTML><BODY>\r\n";
  for (const CLawListRow* row : rows) {
    out += "<P>";
    const char* name = row->name.c_str();
    vsAppendHtmlEscaped(out, name);
    out += "</P>\r\n<P></P>\r\n";
  }
  out += "</BODY></HTML>\r\n";
  return out;
}

std::vector<uint8_t> vListSetBytes(vDocSet& set) {
  vMemStream stream(1024, 1024);
  // An empty result means failure to the caller; the same goes for a short read below.
  if (!set.put(&stream)) return {};
  std::vector<uint8_t> out(stream.getContentSize());
  stream.seek(0);
  if (!out.empty() && stream.readBlock(out.data(), uint32_t(out.size())) != out.size()) return {};
  return out;
}

bool vReadListSet(const uint8_t* bytes, size_t size, vDocSet& set) {
  // Refused before anything is allocated; set is untouched then.
  if (!bytes || size == 0 || size > vListFileLimit) return false;
  void* block = vAlloc(uint32_t(size));
  std::memcpy(block, bytes, size);
  vMemStream stream(block, uint32_t(size), 0);
  return set.get(&stream);
}

const char* vListFileFilter() {
  return "Файлы Списков документов (*.vdq)|*.vdq;*.VDQ;*.vdl;*.VDL";
}
