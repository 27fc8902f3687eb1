/*
 * Turns an RTF block into new paragraphs in one forward pass, without recursion. vReadRtf cuts the
 * block at its first zero byte and gives it to an RtfReader, whose step() takes one character at a
 * time: braces save and restore the State, and a backslash leads through control() to symbol() or
 * controlWord(). Text gathers in a run of 1251 bytes until its look changes; endRun() then makes
 * it a child of the current paragraph, and endParagraph() moves that to the result. The font and
 * colour tables must come before the text that refers to them.
 */
#include "view/vrtfreader.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "foundation/vcodepage.h"
#include "view/vparagraph.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace {

constexpr size_t kMostDepth = 200;

// Code page 1252's bytes 0x80 to 0x9F as Unicode (0: none).
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Where the text of a group goes.
enum class Into { text, skip, fonts, colours };

// What a group opened with and closes back to.
struct State {
  uint8_t attributes = 0;
  int32_t colour = 0; // index into the colour table, 0 automatic
  int32_t font = -1;
  int32_t fallback = 1; // \uc
  // Nested groups start with a copy, so a skipped destination passes its skipping on to the groups
  // inside it.
  Into into = Into::text;
};

class RtfReader {
 public:
  RtfReader(std::string_view in, vParagraphStyle* style) : in(in), style(style) {}

  std::vector<vParagraph*> read() {
    if (in.substr(0, 5) != "{\\rtf") return {};
    while (at < in.size() && !ended) step();
    // Input that breaks off still yields its last paragraph. The pending run goes first, as it may
    // create the very paragraph tested next; one left without children is deleted.
    endRun();
    if (current && current->getChildCount() > 0) endParagraph();
    delete current;
    current = nullptr;
    return std::move(out);
  }

 private:
  void step() {
    const char c = in[at++];
    switch (c) {
      case '{':
        if (stack.size() >= kMostDepth) {
          ended = true;
          return;
        }
        stack.push_back(state);
        starting = true;
        return;
      case '}':
        // A run goes on across groups of the same look.
        if (state.into == Into::fonts || state.into == Into::colours) endTableEntry(true);
        if (stack.empty()) {
          ended = true;
          return;
        }
        // Alignment, code page and the two tables are not part of State, so they outlive the group
        // that set them.
        state = stack.back();
        stack.pop_back();
        if (stack.empty()) ended = true;
        return;
      case '\\':
        control();
        // Cleared only after the call, because symbol() needs it to tell whether \* opens the
        // group.
        starting = false;
        return;
      case '\r':
      case '\n':
        return;
      default:
        starting = false;
        character(static_cast<unsigned char>(c));
    }
  }

  // A character of the document's text (or of a table entry).
  void character(unsigned char c) {
    if (state.into == Into::fonts || state.into == Into::colours) {
      // Letters of a font's name are dropped; only the semicolon counts in a table.
      if (c == ';') endTableEntry(false);
      return;
    }
    if (skipping > 0) {
      --skipping;
      return;
    }
    if (state.into != Into::text) return;
    if (c < 0x20) return;
    add(std::string(1, char(c)));
  }

  void control() {
    if (at >= in.size()) return;
    const char c = in[at];
    if (!isLetter(c)) {
      ++at;
      symbol(c);
      return;
    }
    const size_t start = at;
    while (at < in.size() && isLetter(in[at]) && at - start < 32) ++at;
    const std::string word(in.substr(start, at - start));
    bool hasNumber = false;
    int64_t number = 0;
    bool negative = false;
    if (at < in.size() && in[at] == '-') {
      negative = true;
      ++at;
    }
    int digits = 0;
    while (at < in.size() && in[at] >= '0' && in[at] <= '9') {
      // At most ten digits are added up, so the 64-bit sum cannot overflow; further digits are
      // passed over.
      if (digits++ < 10) number = number * 10 + (in[at] - '0');
      hasNumber = true;
      ++at;
    }
    if (negative) number = -number;
    // One blank belongs to the control word: "\b  x" turns bold on and leaves one blank before the
    // x.
    if (at < in.size() && in[at] == ' ') ++at;
    controlWord(word, hasNumber, int32_t(number));
  }

  void symbol(char c) {
    switch (c) {
      case '\\':
      case '{':
      case '}':
        character(static_cast<unsigned char>(c));
        return;
      case '\'': {
        if (at + 2 > in.size()) {
          at = in.size();
          return;
        }
        const int hi = hexValue(in[at]), lo = hexValue(in[at + 1]);
        at += 2;
        if (hi < 0 || lo < 0) return;
        if (skipping > 0) {
          --skipping;
          return;
        }
        if (state.into != Into::text) return;
        byte(static_cast<unsigned char>(hi * 16 + lo));
        return;
      }
      case '*':
        // An optional destination: skipped when it is this group's first.
        if (starting || state.into == Into::skip) state.into = Into::skip;
        return;
      case '~':
        character(' ');
        return;
      case '_':
        character('-');
        return;
      // A backslash at the end of a line works as \par.
      case '\r':
      case '\n':
        if (state.into == Into::text) endParagraph();
        return;
      default:
        return; // \- and the rest: nothing in the text
    }
  }

  void controlWord(const std::string& w, bool hasNumber, int32_t n) {
    // A bare word switches on, as does a number other than 0: \b and \b1 set bold, \b0 clears it.
    const bool on = !hasNumber || n != 0;
    if (w == "u") {
      // RTF numbers are signed 16-bit, so units above 32767 come negative: -3 becomes 65533.
      if (state.into == Into::text) unicode(n < 0 ? n + 65536 : n);
      skipping = state.fallback;
      return;
    }
    skipping = 0;
    if (w == "bin") {
      // Compares with what is left before adding, so a huge length stops at the end of the input.
      // Braces and backslashes inside the data are never seen by step().
      if (hasNumber && n > 0) at = in.size() - at < size_t(n) ? in.size() : at + size_t(n);
      return;
    }
    if (w == "fonttbl") return destination(Into::fonts);
    if (w == "colortbl") return destination(Into::colours);
    // Unknown words are ignored and the text of their group is kept: of a field, the instruction
    // (fldinst) goes and the shown result stays.
    static const char* const kSkipped[] = {
        "info",         "stylesheet", "pict",     "object",    "header",
        "headerl",      "headerr",    "headerf",  "footer",    "footerl",
        "footerr",      "footerf",    "footnote", "themedata", "colorschememapping",
        "latentstyles", "datastore",  "xmlnstbl", "listtable", "listoverridetable",
        "rsidtbl",      "generator",  "fldinst",  "filetbl",   "revtbl"};
    for (const char* s : kSkipped)
      if (w == s) return destination(Into::skip);
    // Inside the font table \f defines an entry; the return keeps it from changing the font of the
    // text.
    if (state.into == Into::fonts) {
      if (w == "f" && hasNumber) tableFont = n;
      if (w == "fcharset" && hasNumber) fontCharset = n;
      return;
    }
    if (state.into == Into::colours) {
      if (w == "red") red = n & 0xFF;
      if (w == "green") green = n & 0xFF;
      if (w == "blue") blue = n & 0xFF;
      return;
    }
    if (w == "ansicpg" && hasNumber) codePage = n;
    // The default font is the text's until a \f names another.
    if (w == "deff" && hasNumber && stack.size() <= 1) state.font = n;
    // Limited to 0 to 8 and kept in State, so the closing brace brings back the outer group's
    // count.
    if (w == "uc" && hasNumber) state.fallback = n < 0 ? 0 : n > 8 ? 8 : n;
    if (state.into != Into::text) return;
    if (w == "par" || w == "sect" || w == "page") return endParagraph();
    if (w == "line") {
      // The run is closed first so that the break lands after its text.
      endRun();
      paragraph()->addLineBreak();
      return;
    }
    if (w == "tab") return add(" ");
    if (w == "pard") alignment = alignLeft;
    if (w == "ql") alignment = alignLeft;
    if (w == "qj") alignment = alignJustify;
    if (w == "qc") alignment = alignCentre;
    if (w == "qr") alignment = alignRight;
    if (w == "plain") {
      setAttributes(0);
      setColour(0);
    }
    if (w == "b") setBit(attrBold, on);
    if (w == "i") setBit(attrItalic, on);
    if (w == "ul") setBit(attrUnderline, on);
    if (w == "ulnone") setBit(attrUnderline, false);
    if (w == "strike") setBit(attrStrike, on);
    if (w == "cf" && hasNumber) setColour(n);
    if (w == "f" && hasNumber) state.font = n;
    // The bytes here and below are 1251 codes, since that is what the run holds.
    if (w == "emdash") add("\x97");
    if (w == "endash") add("\x96");
    if (w == "lquote") add("\x91");
    if (w == "rquote") add("\x92");
    if (w == "ldblquote") add("\x93");
    if (w == "rdblquote") add("\x94");
    if (w == "bullet") add("\x95");
  }

  // Drops any half-read entry, so values of one table do not leak into the next.
  void destination(Into into) {
    state.into = into;
    tableFont = -1;
    fontCharset = 0;
    red = green = blue = 0;
  }

  // A font or colour ended by ";" (or by the end of its group: then only a
  // font, which some writers end that way).
  void endTableEntry(bool groupEnd) {
    if (state.into == Into::fonts) {
      // In "{\f0\fcharset204 Arial;}" the semicolon stores 204 for font 0 and resets tableFont to
      // -1, so the closing brace finds nothing more to store.
      if (tableFont >= 0) charsets[tableFont] = fontCharset;
      tableFont = -1;
      fontCharset = 0;
      return;
    }
    if (groupEnd) return;
    // Only an all-zero first entry is automatic; later ones are real black.
    // "\colortbl;\red255\green0\blue0;" gives noColour at index 0 and 0x0000FF, red in the low
    // byte, at index 1 for \cf1.
    const bool automatic = colours.empty() && red == 0 && green == 0 && blue == 0;
    colours.push_back(automatic ? vTextRun::noColour
                                : vColour(red) | vColour(green) << 8 | vColour(blue) << 16);
    red = green = blue = 0;
  }

  // A byte of the run's code page.
  void byte(unsigned char b) {
    if (b < 0x80 || cyrillic()) {
      if (b >= 0x20) add(std::string(1, char(b)));
      return;
    }
    // From 0xA0 up, 1252 bytes equal their Unicode values; below that the table decides: 0x93
    // becomes U+201C. A 0 entry adds nothing.
    const uint32_t u = b >= 0xA0 ? b : kCp1252High[b - 0x80];
    if (u) unicode(u);
  }

  bool cyrillic() const {
    const auto f = charsets.find(state.font);
    // The font's charset wins over the document's code page unless it is missing, 0 or 1.
    if (f != charsets.end() && f->second != 0 && f->second != 1) return f->second == 204;
    return codePage == 1251;
  }

  void unicode(uint32_t u) {
    if (u < 0x20) return;
    // vToCp1251 takes UTF-8, so the unit is encoded first: 0x041F becomes the bytes D0 9F.
    std::string utf8;
    if (u < 0x80) {
      utf8 += char(u);
    } else if (u < 0x800) {
      utf8 += char(0xC0 | (u >> 6));
      utf8 += char(0x80 | (u & 0x3F));
    } else {
      if (u >= 0xD800 && u < 0xE000) return; // half of a pair: not in 1251
      utf8 += char(0xE0 | (u >> 12));
      utf8 += char(0x80 | ((u >> 6) & 0x3F));
      utf8 += char(0x80 | (u & 0x3F));
    }
    add(vToCp1251(utf8));
  }

  // Text of the current look.
  void add(const std::string& cp1251) {
    if (cp1251.empty()) return;
    // The look is compared only when text arrives, so a group that changes it and closes again
    // without text does not split the run.
    if (!run.empty() && (runAttributes != state.attributes || runColour != state.colour)) endRun();
    if (run.empty()) {
      runAttributes = state.attributes;
      runColour = state.colour;
    }
    run += cp1251;
  }

  void setAttributes(uint8_t bits) {
    if (bits != state.attributes) endRun();
    state.attributes = bits;
  }
  void setBit(uint8_t bit, bool on) {
    setAttributes(on ? uint8_t(state.attributes | bit) : uint8_t(state.attributes & ~bit));
  }
  void setColour(int32_t index) {
    if (index != state.colour) endRun();
    state.colour = index;
  }

  vParagraph* paragraph() {
    // Created on first need; until endParagraph() moves it to out, this object owns it.
    if (!current) current = new vParagraph(style, alignment, 10);
    return current;
  }

  void endRun() {
    if (run.empty()) return;
    // Index 0, an index beyond the table and an automatic entry all leave the run in the style's
    // colour.
    const bool chosen = runColour > 0 && size_t(runColour) < colours.size() &&
                        colours[size_t(runColour)] != vTextRun::noColour;
    auto* r = new vTextRun(run.c_str(), style ? style->font(runAttributes) : nullptr,
                           style ? style->color() : 0);
    // A colour of the text's own stays when the paragraph takes a style.
    if (chosen) r->setColorBoth(colours[size_t(runColour)], 0);
    if (runAttributes) r->setAttributes(runAttributes);
    paragraph()->addChild(r);
    run.clear();
  }

  void endParagraph() {
    endRun();
    // With no text since the last end this makes an empty paragraph, which keeps blank lines.
    vParagraph* p = paragraph();
    // Set again because \qc and the like may come after the paragraph was created.
    p->setAlignment(alignment);
    out.push_back(p);
    current = nullptr;
  }

  static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // A view of the caller's block, which must stay alive while read() runs.
  std::string_view in;
  size_t at = 0;
  vParagraphStyle* style;
  bool ended = false;
  // Right after "{": a "\*" there marks the group skippable.
  bool starting = false;
  State state;
  std::vector<State> stack;
  int32_t skipping = 0; // fallback characters of a \u still to skip
  int32_t codePage = 1252;
  std::map<int32_t, int32_t> charsets;
  int32_t tableFont = -1, fontCharset = 0;
  int32_t red = 0, green = 0, blue = 0;
  std::vector<vColour> colours;
  uint16_t alignment = alignLeft;
  std::string run;
  uint8_t runAttributes = 0;
  int32_t runColour = 0;
  vParagraph* current = nullptr;
  std::vector<vParagraph*> out;
};

} // namespace

std::vector<vParagraph*> vReadRtf(std::string_view rtf, vParagraphStyle* style) {
  // The block's zero byte, if any, ends it.
  const size_t zero = rtf.find('\0');
  if (zero != std::string_view::npos) rtf = rtf.substr(0, zero);
  return RtfReader(rtf, style).read();
}
