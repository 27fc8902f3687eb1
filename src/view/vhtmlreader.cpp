// The stored-format reader: tokens, the tag state, paragraphs and tables.
#include "view/vhtmlreader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "foundation/vcodepage.h"
#include "foundation/varray.h"
#include "foundation/vstream.h"
#include "searchcore/vmorph.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace {

constexpr uint32_t kChunk = 4096;
// What a character the text cannot hold reads as.
constexpr char kNoCharacter = '?';
const char kPageBreak[] = "PAGE-BREAK-BEFORE:ALWAYS";

bool isBlankByte(char c) {
  return (unsigned char)c <= 0x20 && c != 0;
}

bool startsWith(const char* t, const char* prefix, bool noCase) {
  for (; *prefix; ++t, ++prefix) {
    if (!*t) return false;
    if (noCase ? vCharUpper((unsigned char)*t) != vCharUpper((unsigned char)*prefix)
               : *t != *prefix)
      return false;
  }
  return true;
}

// The tag starts with `name` ("P" also names "PRE", "/P" also "/PRE"): tags
// are known by how they start.
bool isTag(const vString& tag, const char* name, bool noCase = false) {
  return startsWith(tag.c_str(), name, noCase);
}

// The tag's name is `name` as a whole: what follows it ends the name.
bool isWholeTag(const vString& tag, const char* name) {
  if (!startsWith(tag.c_str(), name, false)) return false;
  const char after = tag.c_str()[std::strlen(name)];
  return after == 0 || isBlankByte(after) || after == '/' || after == '=';
}

bool isParagraphTag(const vString& tag) {
  return isTag(tag, "P");
}

bool isParagraphEndTag(const vString& tag) {
  return isTag(tag, "/P");
}

bool isBreakTag(const vString& tag) {
  return isTag(tag, "BR") || isTag(tag, "LB");
}

// The start of an attribute's value: name (with its "=") found as a whole
// word of the tag, after a blank or a quote; null when absent.
const char* findAttribute(const char* tag, const char* name, bool noCase) {
  const size_t n = std::strlen(name);
  // A quoted value is passed over whole: SRC="WIDTH=3" names no width.
  char quote = 0;
  for (const char* p = tag + 1; *p; ++p) {
    const char before = p[-1];
    if (quote) {
      if (*p == quote) quote = 0;
      continue;
    }
    if ((*p == '"' || *p == '\'') && before == '=') {
      quote = *p;
      continue;
    }
    if (!(isBlankByte(before) || before == '"' || before == '\'')) continue;
    if (startsWith(p, name, noCase)) return p + n;
  }
  return nullptr;
}

// The value at v: one opening quote skipped, up to '>', a blank or a quote.
vString attributeValue(const char* v) {
  if (*v == '"' || *v == '\'') ++v;
  const char* e = v;
  while (*e && *e != '>' && !isBlankByte(*e) && *e != '"' && *e != '\'') ++e;
  return vString(v, int32_t(e - v));
}

int32_t decimal(const char* v) {
  if (*v == '"' || *v == '\'') ++v;
  int64_t n = 0;
  for (; *v >= '0' && *v <= '9'; ++v) {
    n = n * 10 + (*v - '0');
    if (n > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return int32_t(n);
}

// "#RRGGBB" as a Windows colour (red in the low byte).
vColour colourValue(const char* v) {
  vString s = attributeValue(v);
  uint32_t rgb = 0;
  const char* p = s.c_str();
  if (*p) ++p;
  for (int i = 0; i < 8 && std::isxdigit((unsigned char)*p); ++i, ++p)
    rgb = rgb * 16 + uint32_t(std::isdigit((unsigned char)*p) ? *p - '0' : (*p | 0x20) - 'a' + 10);
  // The stored form has six digits: a longer value's top byte is no part of
  // a colour (kept, it made a colour that is written back as none).
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// The text between the first pair of quotes; false when there is none.
bool quoted(const char* tag, vString& out) {
  const char* q = std::strpbrk(tag, "\"'");
  if (!q) return false;
  const char* e = std::strchr(q + 1, *q);
  if (!e) return false;
  out.assign(q + 1, int32_t(e - q - 1));
  return true;
}

// Separators of hit marking: 0x01..0xBF except digits, Latin letters and
// 0x99, 0xA8, 0xB8; Cyrillic letters are word characters.
bool isSeparator(unsigned char c) {
  if (c == 0 || c >= 0xC0) return false;
  if (std::isalnum(c)) return false;
  return c != 0x99 && c != 0xA8 && c != 0xB8;
}

// A Unicode code point as code page 1251 ('?' when it has none).
char cp1251Of(uint32_t u) {
  if (u < 0x80) return char(u);
  std::string utf8;
  if (u < 0x800) {
    utf8 += char(0xC0 | (u >> 6));
    utf8 += char(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    utf8 += char(0xE0 | (u >> 12));
    utf8 += char(0x80 | ((u >> 6) & 0x3F));
    utf8 += char(0x80 | (u & 0x3F));
  } else {
    return kNoCharacter;
  }
  const std::string c = vToCp1251(utf8);
  return c.size() == 1 && c[0] != 0 ? c[0] : kNoCharacter;
}

} // namespace

// ---- construction ----

vHtmlReader::vHtmlReader(vStream* src, vParagraphStyle* const given[7], bool fieldMarkersVisible)
    : source(src), markersVisible(fieldMarkersVisible) {
  // Given in the order of kinds 0, 1, 2, 3, 4, 6, 5.
  static const int kindOf[7] = {0, 1, 2, 3, 4, 6, 5};
  for (int i = 0; i < 7; ++i) styles[kindOf[i]] = given[i];
  current = styles[3];
  bufferStart = source ? source->getPosition() : 0;
  if (bufferStart < 0) bufferStart = 0;
}

vHtmlReader::~vHtmlReader() = default;

// ---- bytes ----

int vHtmlReader::getByte() {
  if (index < buffer.size()) return buffer[index++];
  if (ended || !source) return -1;
  bufferStart += int32_t(buffer.size());
  buffer.resize(kChunk);
  const uint32_t got = source->readBlock(buffer.data(), kChunk);
  buffer.resize(got);
  index = 0;
  if (got < kChunk) {
    ended = true;
    if (source->isEndOfFile()) source->clearError();
  }
  return got ? buffer[index++] : -1;
}

void vHtmlReader::seekTo(int32_t position) {
  if (position >= bufferStart && position <= bufferStart + int32_t(buffer.size())) {
    index = uint32_t(position - bufferStart);
    return;
  }
  if (source->isEndOfFile()) source->clearError();
  source->seek(position, 0);
  buffer.clear();
  bufferStart = position;
  index = 0;
  ended = false;
}

// The source stands right after the last byte consumed.
void vHtmlReader::finishCall() {
  if (!source) return;
  if (source->isEndOfFile()) source->clearError();
  const int32_t at = tell();
  source->seek(at, 0);
  buffer.clear();
  bufferStart = at;
  index = 0;
  ended = false;
}

bool vHtmlReader::readToken(Token& t) {
  t.tag = false;
  t.text.clear();
  t.raw.clear();
  t.indent = 0;
  int c;
  for (;;) {
    c = getByte();
    if (c < 0) return false;
    if (c < 0x20) continue;
    if (c == '&') {
      const int n = getByte();
      if (n == 'n') {
        for (int k = 0; k < 4; ++k)
          if (getByte() < 0) return false;
        ++t.indent;
        continue;
      }
      if (n >= 0) --index;
    }
    if (c == '<') {
      t.start = tell() - 1;
      std::string raw;
      for (;;) {
        const int b = getByte();
        if (b < 0) return false;
        if (b == '>') break;
        raw += char(b);
      }
      if (raw.empty()) continue; // "<>"
      t.tag = true;
      t.raw = raw;
      t.text.assign(raw.data(), int32_t(raw.size()));
      if (raw[0] != 'A') t.text.toUpper();
      return true;
    }
    break;
  }
  t.start = tell() - 1;
  std::string text(1, char(c));
  for (;;) {
    const int b = getByte();
    if (b < 0) return false; // a text cut by the end of the stream is lost
    if (b == '<') {
      --index;
      break;
    }
    text += char(b);
  }
  t.text.assign(text.data(), int32_t(text.size()));
  return true;
}

// ---- state ----

vParagraphStyle* vHtmlReader::styleOfKind(int32_t kind) const {
  return styles[kind >= 0 && kind <= 6 ? kind : 3];
}

int32_t vHtmlReader::currentKind() const {
  for (int k = 0; k < 7; ++k)
    if (styles[k] == current) return k;
  return 3;
}

bool vHtmlReader::applyFontTag(const Token& t) {
  const vString& g = t.text;
  if (isTag(g, "/FONT")) {
    colour = 0;
    return true;
  }
  // Any tag that holds "FONT COLOR=" sets the colour.
  const int32_t at = htmlMode ? g.findNoCase("FONT COLOR=") : g.find("FONT COLOR=");
  if (at >= 0) {
    colour = colourValue(g.c_str() + at + 11);
    return true;
  }
  static const struct {
    const char* name;
    uint8_t bit;
  } bits[] = {{"B", attrBold}, {"I", attrItalic}, {"U", attrUnderline}, {"S", attrStrike}};
  for (const auto& b : bits) {
    if (g == b.name) {
      attributes |= b.bit;
      return true;
    }
    if (g.getLength() == 2 && g.c_str()[0] == '/' && g.c_str()[1] == b.name[0]) {
      attributes &= uint8_t(~b.bit);
      return true;
    }
  }
  return false;
}

bool vHtmlReader::applyStateTag(const Token& t) {
  const vString& g = t.text;
  bool styleSet = false;
  if (isTag(g, "H2")) {
    current = styles[0];
    styleSet = true;
  } else if (isTag(g, "H3")) {
    current = styles[1];
    styleSet = true;
  } else if (isTag(g, "TT")) {
    current = styles[6];
    styleSet = true;
  } else if (isParagraphEndTag(g)) {
    current = styles[3];
    styleSet = true;
  } else if (isTag(g, "DIV")) {
    const char* v = findAttribute(g.c_str(), "ALIGN=", htmlMode);
    const vString a = v ? attributeValue(v) : vString();
    tableAlignment = a == "RIGHT" ? 4 : a == "CENTER" ? 3 : 1;
  } else if (isTag(g, "/DIV")) {
    tableAlignment = 1;
  } else if (isTag(g, "META", true)) {
    const int32_t at = g.findNoCase("CHARSET");
    if (at > 0) {
      const char* p = g.c_str() + at + 7;
      while (*p == '=' || *p == '"' || *p == '\'' || isBlankByte(*p)) ++p;
      const char* e = p;
      while (*e && *e != '"' && *e != '\'' && *e != '=' && !isBlankByte(*e)) ++e;
      charset.assign(p, int32_t(e - p));
    }
  }
  applyFontTag(t);
  return styleSet;
}

void vHtmlReader::rememberStyle(const Token& t) {
  if (const char* v = findAttribute(t.text.c_str(), "STYLE=", htmlMode)) {
    styleText.append(v);
    styleText.appendChar(' ');
  }
}

vParagraphStyle* vHtmlReader::chooseStyle(const Token& block, bool styleChanged) {
  const int32_t kind = currentKind();
  const char* v = findAttribute(block.text.c_str(), "ALIGN=", htmlMode);
  if (!v) {
    if (isParagraphTag(block.text) && kind != 6 && !styleChanged) return styles[3];
    return current;
  }
  const vString a = attributeValue(v);
  if (a == "JUSTIFY") return styles[3];
  if (a == "RIGHT") return styles[4];
  if (a == "LEFT") return kind == 6 ? current : styles[3];
  if (a == "CENTER") return kind == 0 || kind == 1 ? current : styles[2];
  return current;
}

// ---- text ----

void vHtmlReader::decode(vString& text) const {
  // A zero byte is no character of a text (the text would end there).
  std::string in(text.c_str(), size_t(text.getLength()));
  for (char& c : in)
    if (c == 0) c = kNoCharacter;
  if (!charset.isEmpty() && charset.compareNoCase("windows-1251") != 0 &&
      charset.compareNoCase("utf-8") == 0)
    in = vToCp1251(in.c_str());
  std::string out;
  const char* s = in.c_str();
  const int32_t n = int32_t(in.size());
  out.reserve(size_t(n));
  static const struct {
    const char* name;
    char ch;
  } named[] = {{"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&nbsp;", 0}};
  for (int32_t i = 0; i < n;) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    bool done = false;
    for (const auto& e : named) {
      const size_t len = std::strlen(e.name);
      if (std::strncmp(s + i, e.name, len) == 0) {
        if (e.ch) out += e.ch;
        i += int32_t(len);
        done = true;
        break;
      }
    }
    if (!done && s[i + 1] == '#') {
      int32_t j = i + 2;
      uint32_t u = 0;
      bool hex = s[j] == 'x' || s[j] == 'X', any = false;
      if (hex) ++j;
      for (;
           j < n && (hex ? std::isxdigit((unsigned char)s[j]) : std::isdigit((unsigned char)s[j]));
           ++j) {
        any = true;
        if (u < 0x110000)
          u = u * (hex ? 16 : 10) +
              uint32_t(std::isdigit((unsigned char)s[j]) ? s[j] - '0' : (s[j] | 0x20) - 'a' + 10);
      }
      if (any) {
        // A reference to 0 stands for no character the text can hold.
        out += u == 0 ? kNoCharacter : cp1251Of(u);
        i = j + (s[j] == ';' ? 1 : 0);
        done = true;
      }
    }
    if (!done) {
      out += '&';
      ++i;
      if (s[i] == ';') ++i;
    }
  }
  if (htmlMode) {
    std::string collapsed;
    for (char c : out) {
      if (c == '\r' || c == '\n' || c == '\t') c = ' ';
      if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
      collapsed += c;
    }
    out.swap(collapsed);
  }
  text.assign(out.data(), int32_t(out.size()));
}

vLink* vHtmlReader::newLink(const vLink* link) const {
  return link ? new vLink(*link) : nullptr;
}

void vHtmlReader::addRun(vParagraph* into, const char* text, int32_t n, const vLink* link,
                         vColour runColour) {
  if (n <= 0) return;
  vParagraphStyle* s = into->getStyle();
  const vString piece(text, n);
  auto* run = new vTextRun(piece.c_str(), s ? s->font(attributes) : nullptr,
                           runColour ? runColour : (s ? s->color() : 0), newLink(link));
  if (attributes) run->setAttributes(attributes);
  // A colour of the text's own outlives a change of the paragraph's style
  // (every relayout sets the style again), as one set by the editor does.
  if (runColour) run->setColorBoth(runColour, 0);
  into->addChild(run);
}

bool vHtmlReader::findHit(const char* text, int32_t n, int32_t& at, int32_t& length) const {
  for (size_t w = hitWords.size(); w-- > 0;) {
    const vString& word = hitWords[w];
    const int32_t len = word.getLength();
    if (len == 0) continue;
    for (int32_t p = 0; p + len <= n; ++p) {
      int32_t k = 0;
      while (k < len && vCharUpper((unsigned char)text[p + k]) == (unsigned char)word.c_str()[k])
        ++k;
      if (k < len) continue;
      if (p > 0 && !isSeparator((unsigned char)text[p - 1])) continue;
      if (p + len < n && !isSeparator((unsigned char)text[p + len]) && !(prefixMatch && len > 2))
        continue;
      at = p;
      length = len;
      return true;
    }
  }
  return false;
}

void vHtmlReader::addText(vParagraph* into, const vString& raw, const vLink* link) {
  vString text(raw);
  decode(text);
  const char* s = text.c_str();
  const int32_t n = text.getLength();
  int32_t at = 0, len = 0;
  if (hitWords.empty() || !findHit(s, n, at, len)) {
    addRun(into, s, n, link, colour);
    return;
  }
  const vColour hit = theViewSettings ? theViewSettings->colours[vViewSettings::word] : 0x0000FF;
  int32_t from = 0; // the start of the plain part not yet added
  for (int32_t w = 0; w < n;) {
    while (w < n && s[w] == ' ') ++w;
    int32_t e = w;
    while (e < n && s[e] != ' ') ++e;
    if (e > w && findHit(s + w, e - w, at, len) && at == 0) {
      addRun(into, s + from, w - from, link, colour);
      addRun(into, s + w, len, link, hit);
      from = w + len;
    }
    w = e;
  }
  addRun(into, s + from, n - from, link, colour);
}

void vHtmlReader::addHitWord(const char* word, bool useForms) {
  vString w(word);
  w.toUpper();
  bool prefix = false;
  if (w.getLength() > 0 && w.c_str()[w.getLength() - 1] == '*') {
    w.truncate(w.getLength() - 1);
    prefix = true;
  }
  prefixMatch = useForms;
  auto add = [this](const vString& x) {
    vString u(x);
    u.toUpper();
    auto it = std::lower_bound(
        hitWords.begin(), hitWords.end(), u,
        [](const vString& a, const vString& b) { return a.compareNoCase(b.c_str()) < 0; });
    if (it == hitWords.end() || it->compareNoCase(u.c_str()) != 0) hitWords.insert(it, u);
  };
  if (!useForms || prefix) {
    add(w);
    return;
  }
  vSortedStringArray forms;
  morphWordForms(w.c_str(), forms, 1);
  if (forms.getCount() == 0)
    add(w);
  else
    for (int32_t i = 0; i < forms.getCount(); ++i) add(*forms.item(i));
  prefixMatch = false;
}

// ---- inline tags ----

void vHtmlReader::objectTag(vParagraph* into, const Token& t, const vLink* link) {
  const vString& g = t.text;
  if (g == "HR") {
    into->addRule(nullptr);
  } else if (g == kPageBreak) {
    into->addPageBreak();
  } else if (startsWith(g.c_str(), "IMG ", false)) {
    const char* w = findAttribute(g.c_str(), "WIDTH=", htmlMode);
    const char* h = findAttribute(g.c_str(), "HEIGHT=", htmlMode);
    // The source is a file name of any case: it is kept in lower case.
    const char* src = findAttribute(t.raw.c_str(), "SRC=", true);
    if (!src) return;
    const char* q = std::strchr(src, '"');
    vString name;
    if (q) {
      const char* e = std::strchr(q + 1, '"');
      name.assign(q + 1, int32_t(e ? e - q - 1 : int32_t(std::strlen(q + 1))));
    } else {
      name = attributeValue(src);
    }
    const int32_t width = w ? decimal(w) : 0, height = h ? decimal(h) : 0;
    if (name.compareNoCase("OLE") == 0) {
      into->addOlePlaceholder(width, height);
    } else {
      name.toLower();
      vString target;
      if (link) target = link->getTarget();
      into->addPicture(name.c_str(), width, height, link ? &target : nullptr,
                       link ? link->getType() : 0);
    }
  }
}

bool vHtmlReader::readLink(vParagraph* into, const Token& t) {
  vString target;
  if (!quoted(t.text.c_str(), target)) return true; // no target: nothing made
  int32_t type = 0;
  if (const char* v = findAttribute(t.text.c_str(), "TYPE=", htmlMode)) {
    if (*v == '"' || *v == '\'') ++v;
    const unsigned char c = (unsigned char)*v;
    if (c == '-' || std::isdigit(c)) {
      type = c == '-' ? -decimal(v + 1) : decimal(v);
    } else if (c) {
      const unsigned char u = vCharUpper(c);
      type = 2 * (int32_t(u) - 'A') + (u == c ? 1 : 0);
    }
  }
  const bool fileLink = startsWith(target.c_str(), "file://", false);
  const int32_t attach = fileLink ? -1 : target.find("/attach/");
  const vLink link(target.c_str(), type);
  vString collected;
  bool objects = false;
  Token k;
  for (;;) {
    if (!readToken(k)) return false;
    if (!k.tag) {
      collected.append(k.text);
      continue;
    }
    const bool end = isTag(k.text, "/A");
    if (!fileLink && attach < 0) {
      addText(into, collected, &link);
      collected.clear();
    }
    if (end) break;
    if (applyFontTag(k)) continue;
    const int32_t before = into->getChildCount();
    objectTag(into, k, &link);
    if (into->getChildCount() != before) objects = true;
  }
  // A picture that links to an attachment is written as the link around the
  // picture alone: it is no attachment element of its own.
  if ((fileLink || attach >= 0) && !(objects && collected.isEmpty())) {
    vString reference = fileLink ? target.mid(7) : target.left(attach) + target.mid(attach + 7);
    vParagraphStyle* s = into->getStyle();
    auto* a = new vAttachElement(reference.c_str(), s ? s->font(0) : nullptr, s ? s->color() : 0);
    // The title stands as written: entities in it are not decoded.
    a->rename(collected.c_str());
    into->addChild(a);
  }
  return true;
}

bool vHtmlReader::readAnchor(vParagraph* into, const Token& t) {
  vString name;
  if (!quoted(t.text.c_str(), name)) return true;
  Token k;
  do {
    if (!readToken(k)) return false;
  } while (!k.tag);
  into->addAnchor(name.c_str());
  return true;
}

// A field: the marker, then its values (separated by line-break tags). The
// first value is made of runs that keep the attribute bits and colour they
// were read with; every later value takes the style's plain font and colour,
// as a field's further values always do. An empty value between two breaks
// stays a value of its own.
bool vHtmlReader::readField(vParagraph* into, const Token& t) {
  const char* v = findAttribute(t.text.c_str(), "VFIELD=", htmlMode);
  const int32_t number = v ? decimal(v) : 0;
  vString id;
  if (const char* i = findAttribute(t.text.c_str(), "ID=", htmlMode)) id.assign(i);
  struct Piece {
    vString text;
    uint8_t bits;
    vColour colour;
    bool newValue;
  };
  std::vector<Piece> pieces;
  bool valueStart = false; // a break was read and its value has no text yet
  bool laterValue = false; // a break was read: the first value is complete
  Token k;
  for (;;) {
    if (!readToken(k)) return false;
    if (!k.tag) {
      vString text(k.text);
      decode(text);
      if (laterValue)
        pieces.push_back({text, 0, 0, valueStart});
      else
        pieces.push_back({text, attributes, colour, false});
      valueStart = false;
      continue;
    }
    if (isTag(k.text, "/A")) break;
    if (isBreakTag(k.text)) {
      if (valueStart) pieces.push_back({vString(), 0, 0, true});
      valueStart = true;
      laterValue = true;
    } else {
      applyFontTag(k);
    }
  }
  if (pieces.empty() && !valueStart) pieces.push_back({vString(), attributes, colour, false});
  if (valueStart) pieces.push_back({vString(), 0, 0, true});
  auto* marker = new vFieldAnchor(number);
  if (!id.isEmpty()) marker->setFieldId(id.c_str());
  if (markersVisible) marker->setVisible(true);
  into->addChild(marker);
  vParagraphStyle* s = into->getStyle();
  for (const Piece& p : pieces) {
    if (p.newValue) into->addChild(new vLineBreak(s ? s->font(0) : nullptr, s ? s->color() : 0));
    auto* value = new vFieldText(p.text.c_str(), s ? s->font(p.bits) : nullptr,
                                 p.colour ? p.colour : (s ? s->color() : 0));
    if (p.bits) value->setAttributes(p.bits);
    if (p.colour) value->setColorBoth(p.colour, 0);
    value->setAnchor(marker);
    into->addChild(value);
  }
  fieldsSeen = true;
  return true;
}

bool vHtmlReader::inlineTag(vParagraph* into, const Token& t, bool& handled) {
  handled = true;
  if (isTag(t.text, "A HREF", htmlMode)) return readLink(into, t);
  if (isTag(t.text, "A NAME", htmlMode)) return readAnchor(into, t);
  if (startsWith(t.text.c_str(), "A VFIELD=", htmlMode)) return readField(into, t);
  handled = false;
  return true;
}

// ---- tables ----

vTable* vHtmlReader::readTable(const Token& t) {
  const vString& g = t.text;
  const char* b = findAttribute(g.c_str(), "BORDER=", htmlMode);
  const uint32_t defaultBorders = b && decimal(b) != 0 ? uint32_t(borderAll) : 0u;
  auto table = std::make_unique<vTable>(styles[5]);
  table->setAlignment(uint16_t(tableAlignment));
  if (const char* w = findAttribute(g.c_str(), "WIDTH=", htmlMode)) {
    const vString value = attributeValue(w);
    if (value.getLength() > 0 && value.c_str()[value.getLength() - 1] == '%')
      table->setWidthPercentage(uint32_t(decimal(w)));
  }
  std::unique_ptr<vTableCell> cell;
  int32_t row = 0;
  auto alignOf = [](const vString& a, int32_t otherwise) {
    return a == "LEFT"      ? int32_t(cellLeft)
           : a == "RIGHT"   ? int32_t(cellRight)
           : a == "CENTER"  ? int32_t(cellCentre)
           : a == "JUSTIFY" ? int32_t(cellJustify)
                            : otherwise;
  };
  auto place = [&]() {
    if (!cell) return;
    const int32_t cs = cell->getColumnSpan(), rs = cell->getRowSpan();
    vTableCell* c = cell.release();
    table->addCell(c, std::max(row, 1), cs, rs);
    if (c->getRow() + 1 > row) row = c->getRow() + 1;
  };
  Token k;
  for (;;) {
    if (!readToken(k)) return nullptr;
    const vString& tag = k.text;
    if (!k.tag) {
      if (cell) addText(cell.get(), k.text, nullptr);
      continue;
    }
    if (isTag(tag, "/TABLE")) break;
    if (isTag(tag, "TR")) {
      place();
      ++row;
      continue;
    }
    if (isTag(tag, "TD")) {
      place();
      if (row == 0) row = 1;
      cell = std::make_unique<vTableCell>(styles[5], nullptr);
      const char* cs = findAttribute(tag.c_str(), "COLSPAN=", htmlMode);
      const char* rs = findAttribute(tag.c_str(), "ROWSPAN=", htmlMode);
      cell->setSpans(cs ? std::clamp(decimal(cs), 1, vTable::kMostSpan) : 1,
                     rs ? std::clamp(decimal(rs), 1, vTable::kMostSpan) : 1);
      cell->setBorders(defaultBorders);
      if (const char* a = findAttribute(tag.c_str(), "ALIGN=", htmlMode))
        cell->setHorizontalAlignment(uint16_t(alignOf(attributeValue(a), cellLeft)));
      const char* va = findAttribute(tag.c_str(), "VALIGN=", htmlMode);
      const vString vav = va ? attributeValue(va) : vString();
      cell->setVerticalAlignment(vav == "TOP"      ? cellTop
                                 : vav == "BOTTOM" ? cellBottom
                                                   : cellMiddle);
      if (const char* f = findAttribute(tag.c_str(), "FRAME=", htmlMode))
        cell->setBorders(uint32_t(decimal(f)) & borderAll);
      if (const char* w = findAttribute(tag.c_str(), "WIDTH=", htmlMode)) {
        const vString value = attributeValue(w);
        if (value.getLength() > 0 && value.c_str()[value.getLength() - 1] == '%')
          cell->setWidthPercentage(uint32_t(decimal(w)));
      }
      if (const char* bg = findAttribute(tag.c_str(), "BGCOLOR=", htmlMode))
        cell->setColor(colourValue(bg), 1, false);
      if (findAttribute(tag.c_str(), "NOWRAP", htmlMode)) cell->setNoWrap(true);
      continue;
    }
    if (isTag(tag, "/TD")) {
      place();
      continue;
    }
    if (!cell) {
      applyFontTag(k);
      continue;
    }
    bool handled = false;
    if (!inlineTag(cell.get(), k, handled)) return nullptr;
    if (handled) continue;
    if (isTag(tag, "TT")) {
      cell->setHorizontalAlignment(cellPreformatted);
    } else if (isParagraphTag(tag)) {
      if (const char* a = findAttribute(tag.c_str(), "ALIGN=", htmlMode))
        cell->setHorizontalAlignment(
            uint16_t(alignOf(attributeValue(a), cell->getHorizontalAlignment())));
      if (cell->getChildCount() > 0 && !cell->isBlank())
        cell->addLineBreak();
      else
        cell->deleteChildren();
    } else {
      applyFontTag(k);
      objectTag(cell.get(), k, nullptr);
      if (isBreakTag(tag)) cell->addLineBreak();
    }
  }
  place();
  // Rows counted from 0 and short rows filled, as the writer expects (a
  // row without cells or a ragged row would not come back the same).
  table->normalize();
  return table.release();
}

// ---- next ----

vParagraph* vHtmlReader::next(int32_t& status) {
  status = readOk;
  const int32_t callStart = tell();
  styleText.clear();
  bool styleChanged = false;
  Token t;
  auto giveUp = [&]() -> vParagraph* {
    seekTo(callStart);
    finishCall();
    return nullptr;
  };
  for (;;) {
    if (!readToken(t)) return giveUp();
    if (!t.tag) continue;
    if (applyStateTag(t)) styleChanged = true;
    rememberStyle(t);
    if (isParagraphTag(t.text) || isTag(t.text, "TABLE") || isBreakTag(t.text) ||
        isTag(t.text, "/HTML"))
      break;
  }
  if (isTag(t.text, "TABLE")) {
    vTable* table = readTable(t);
    if (!table) return giveUp();
    finishCall();
    return table;
  }
  if (isTag(t.text, "/HTML")) {
    status = readDocumentEnd;
    finishCall();
    return nullptr;
  }
  // The chosen style stays current: a line break continues the paragraph
  // in it.
  current = chooseStyle(t, styleChanged);
  // A preformatted paragraph opens with "<TT><PRE><P ALIGN=left ...>": the
  // "P" right after "PRE" is part of the opening, and its style (a page
  // break) belongs to the paragraph.
  int32_t openingIndent = -1;
  if (isWholeTag(t.text, "PRE")) {
    const int32_t afterPre = tell();
    Token n;
    if (readToken(n) && n.tag && isWholeTag(n.text, "P")) {
      rememberStyle(n);
      openingIndent = n.indent;
    } else {
      seekTo(afterPre);
    }
  }
  auto p = std::make_unique<vParagraph>(current);
  if (styleText.find(kPageBreak) >= 0) p->addPageBreak();
  // The indent comes from the first token inside the paragraph.
  auto takeIndent = [&p](int32_t count) {
    if (count / 4 * 10 > 0) p->setIndent(count / 4 * 10);
  };
  bool first = openingIndent < 0;
  if (!first) takeIndent(openingIndent);
  for (;;) {
    if (!readToken(t)) return giveUp();
    if (first) {
      takeIndent(t.indent);
      first = false;
    }
    if (!t.tag) {
      addText(p.get(), t.text, nullptr);
      continue;
    }
    applyStateTag(t);
    const bool breakEnd = isBreakTag(t.text);
    if (isParagraphEndTag(t.text) || isTag(t.text, "/BODY") || breakEnd ||
        (htmlMode && isParagraphTag(t.text))) {
      if (breakEnd) {
        seekTo(t.start);
        status = readLineBreak;
      } else if (isParagraphTag(t.text)) {
        // HTML mode: the next paragraph starts with this tag.
        seekTo(t.start);
      }
      break;
    }
    bool handled = false;
    if (!inlineTag(p.get(), t, handled)) return giveUp();
    if (!handled) objectTag(p.get(), t, nullptr);
  }
  finishCall();
  return p.release();
}
