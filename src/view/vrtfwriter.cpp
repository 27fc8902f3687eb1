// The RTF writer.
#include "view/vrtfwriter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/vstream.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vpicture.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace {

// The paragraph kinds of RTF fonts 1 to 7.
const int32_t kFontKinds[7] = {3, 4, 0, 1, 5, 2, 6};
const char kBorder[] = "\\brdrs\\brdrw15";

// The inverse of kFontKinds: kind 0 is at index 2, so it is RTF font 3. formatOf() spells the \f
// and \cf numbers out, so the array and those strings must change together. An unlisted kind gets
// index 0.
int32_t fontIndexOfKind(int32_t kind) {
  for (int i = 0; i < 7; ++i)
    if (kFontKinds[i] == kind) return i;
  return 0;
}

int32_t kindOf(vParagraph* p) {
  // A table is kind 5 whatever its style; a paragraph without a style counts as kind 3.
  if (p->getType() == etTable) return 5;
  return p->getStyle() ? p->getStyle()->kind() : 3;
}

const char* familyWord(uint8_t pitchAndFamily) {
  static const char* words[] = {"nil", "roman", "swiss", "modern", "script", "decorative"};
  // The family sits in the high four bits: 0x20 gives 2, "swiss".
  const int f = pitchAndFamily >> 4;
  return f < 6 ? words[f] : "nil";
}

void putWord(std::string& out, uint32_t v) {
  // Low byte first whatever the machine's own byte order, as metafiles need.
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}

void putLong(std::string& out, uint32_t v) {
  putWord(out, v & 0xFFFF);
  putWord(out, v >> 16);
}

} // namespace

vRtfWriter::vRtfWriter(vStream* target, vParagraphStyle* const given[7]) : vWriterBase(target) {
  // The kind of each given style: the last two come swapped, given[5] being kind 6 and given[6]
  // kind 5.
  static const int kindOf[7] = {0, 1, 2, 3, 4, 6, 5};
  vParagraphStyle* byKind[7] = {};
  for (int i = 0; i < 7; ++i) byKind[kindOf[i]] = given[i];
  const int32_t dpi = vViewEnv().screenPixelsPerInch > 0 ? vViewEnv().screenPixelsPerInch : 96;
  // HIMETRIC of 1000 pixels, in steps of 2500, as twips.
  scale = (1000 * 2540 / dpi) / 2500 * 1440;
  for (int i = 0; i < 7; ++i) {
    vParagraphStyle* s = byKind[kFontKinds[i]];
    FontRecord& r = fonts[i];
    // A kind without a style or font keeps its default record, so the later fonts and colours keep
    // their numbers.
    if (!s || !s->baseFont()) continue;
    const vLogFont& lf = s->baseFont()->getLogFont();
    // These bits are the record's own, read back by formatOf(); they are not the attr bits of text
    // runs.
    r.bits = uint8_t((lf.weight > 699 ? 1 : 0) | (lf.italic ? 2 : 0) | (lf.underline ? 4 : 0) |
                     (lf.strikeOut ? 8 : 0));
    // A negative height is the character height in pixels: -16 at 96 dots per inch gives 240
    // twips, which is 12 points.
    r.twips = -(lf.height * 1440) / dpi;
    r.colour = s->color();
    r.charSet = lf.charSet;
    r.pitchAndFamily = lf.pitchAndFamily;
    r.face = lf.faceName;
  }
}

std::string vRtfWriter::formatOf(int32_t k) const {
  const FontRecord& r = fonts[fontIndexOfKind(k)];
  // \fs counts half-points of 10 twips each, so 240 twips become \fs24.
  const long size = std::lround(r.twips / 10.0);
  std::string bits;
  if (r.bits & 1) bits += "\\b";
  if (r.bits & 2) bits += "\\i";
  if (r.bits & 8) bits += "\\strike";
  if (r.bits & 4) bits += "\\ul";
  switch (k) {
    case 3:
      return vWriterFormat("\\plain\\cf1\\f1\\fs%ld\\qj\\ri0%s\\fi300\r\n", size, bits.c_str());
    case 4:
      return vWriterFormat("\\plain\\cf2\\f2\\fs%ld\\qr\\ri0%s\r\n", size, bits.c_str());
    case 0:
      return vWriterFormat("\\keep\\plain\\cf3\\f3\\fs%ld\\qc\\ri0%s\r\n", size, bits.c_str());
    case 1:
      return vWriterFormat("\\keep\\plain\\cf4\\f4\\fs%ld\\qc\\ri0%s\r\n", size, bits.c_str());
    case 5:
      return vWriterFormat("\\plain\\cf5\\f5\\fs%ld\\qc\\fi0\r\n", size);
    case 2:
      return vWriterFormat("\\keep\\plain\\cf6\\f6\\fs%ld\\qc\\ri0%s\r\n", size, bits.c_str());
    case 6:
      return vWriterFormat("\\keep\\plain\\cf7\\f7\\fs%ld\\ql\\ri0%s\r\n", size, bits.c_str());
    default:
      // Kinds 0 to 6 have their cases above, so only an unknown kind gets here, and it gets no
      // formatting.
      vASSERT(k >= 0 && k <= 6);
      return std::string();
  }
}

// Leaves the outermost group open; the paragraphs go inside it and writeEnd() closes it.
bool vRtfWriter::writeHeader() {
  std::string out =
      "{\\rtf1\\ansi\\ansicpg1251\\uc1\\paperw11907\\paperh16840\\margl1418\\margr1418\\widowctrl"
      "\\ftnbj\\aenddoc\\hyphcaps0\\viewkind4\\viewscale100\\fet0\\sectd\\psz9\\linex0\\headery709"
      "\\footery709\\colsx709\\sectdefaultcl";
  out += "{\\fonttbl{";
  for (int i = 0; i < 7; ++i)
    out +=
        vWriterFormat("\\f%d\\f%s\\fcharset%d %s Cyr;", i + 1, familyWord(fonts[i].pitchAndFamily),
                      int(fonts[i].charSet), fonts[i].face.c_str());
  // The empty first entry takes colour 0, so record i becomes \cf i+1, in step with its font \f
  // i+1.
  out += "}}{\\colortbl;";
  for (const FontRecord& r : fonts)
    out += vWriterFormat("\\red%u\\green%u\\blue%u;", unsigned(r.colour & 0xFF),
                         unsigned((r.colour >> 8) & 0xFF), unsigned((r.colour >> 16) & 0xFF));
  out += "}";
  out += vWriterFormat("\\f1\\fs%ld", long(fonts[0].twips / 10));
  return putBytes(out);
}

bool vRtfWriter::writeEnd() {
  // Back to the starting value, so that a first paragraph written after this gets no \par before
  // it.
  kind = -1;
  if (!putBytes("}")) return false;
  flush(-1);
  return !isError();
}

// Writes only the differences, off words before on words: from bold to italic gives "\b0 \i ". The
// blank closing each word keeps following text from joining it, as "\b" and "old" would make
// "\bold".
void vRtfWriter::changeText(uint8_t newBits, uint8_t oldBits, std::string& out) const {
  static const struct {
    uint8_t bit;
    const char* on;
    const char* off;
  } controls[] = {{attrBold, "\\b ", "\\b0 "},
                  {attrItalic, "\\i ", "\\i0 "},
                  {attrUnderline, "\\ul ", "\\ul0 "},
                  {attrStrike, "\\strike ", "\\strike0 "}};
  for (const auto& c : controls)
    if ((oldBits & c.bit) && !(newBits & c.bit)) out += c.off;
  for (const auto& c : controls)
    if ((newBits & c.bit) && !(oldBits & c.bit)) out += c.on;
}

bool vRtfWriter::attributeChange(uint8_t newBits, uint8_t oldBits) {
  std::string out;
  changeText(newBits, oldBits, out);
  return putBytes(out);
}

bool vRtfWriter::writeParagraph(vParagraph* p) {
  const int32_t pk = kindOf(p);
  std::string out;
  // \par goes before a paragraph rather than after the previous one. A paragraph of the same kind
  // goes on with the formatting in force, while a new kind, or a table, resets it with \pard and
  // writes its format in full.
  if (pk == kind && pk != 5) {
    // Each tree level indents by 300 twips, with the bullet hanging 300 to the left: level 2 gives
    // \li600\fi-300.
    const int32_t level = p->treeLevel();
    if (level > 0)
      out += vWriterFormat("\\par\\li%d\\fi-300\\pnlvlblt{\\pntxtb\\'95\\tab}\r\n", level * 300);
    else
      out += p->getChildCount() > 0 ? "\\par\\fi300\r\n" : "\\par\r\n";
  } else {
    if (kind != -1) out += "\\par\\pard";
    out += formatOf(pk);
  }
  kind = pk;
  if (pk == 5)
    writeTable(static_cast<vTable*>(p), out);
  else
    writeElements(p, out);
  return putBytes(out);
}

// Metafile (little-endian, sizes in 16-bit words):
//   header, 18 bytes: u16 type 1 (memory), u16 header words 9, u16 version
//     0x0300, u32 total words, u16 objects 0, u32 largest record words,
//     u16 parameters 0
//   META_STRETCHDIB: u32 record words, u16 function 0x0F43, u32 raster
//     operation SRCCOPY 0x00CC0020, u16 colour use 0 (RGB), i16 source
//     height, i16 source width, i16 source y 0, i16 source x 0, i16
//     destination height, i16 destination width, i16 destination y 0, i16
//     destination x 0, then the packed DIB (padded to whole words)
//   end record: u32 3, u16 0
std::string vRtfWriter::metafileOf(vPicture& picture, int32_t width, int32_t height) {
  vMemStream dib(4096, 4096);
  // An empty result tells writePicture() to write the placeholder metafile instead.
  if (!picture.getBits() || !picture.writeDib(&dib)) return std::string();
  std::string bits(reinterpret_cast<const char*>(dib.getBuffer()), dib.getContentSize());
  if (bits.size() % 2) bits += '\0';
  // The fixed part of the record is 14 words. A DIB of 41 bytes is padded to 42, or 21 words, so
  // the record has 35.
  const uint32_t recordWords = uint32_t(14 + bits.size() / 2);
  std::string out;
  putWord(out, 1);
  putWord(out, 9);
  putWord(out, 0x0300);
  // Header, picture record and end record: with a record of 35 words, 9 + 35 + 3 = 47.
  putLong(out, 9 + recordWords + 3);
  putWord(out, 0);
  putLong(out, recordWords);
  putWord(out, 0);
  // The same size a second time: above it was the header's largest record, here it opens the
  // record itself.
  putLong(out, recordWords);
  putWord(out, 0x0F43);
  putLong(out, 0x00CC0020);
  putWord(out, 0);
  putWord(out, uint32_t(picture.getHeight()));
  putWord(out, uint32_t(picture.getWidth()));
  putWord(out, 0);
  putWord(out, 0);
  putWord(out, uint32_t(height));
  putWord(out, uint32_t(width));
  putWord(out, 0);
  putWord(out, 0);
  out += bits;
  putLong(out, 3);
  putWord(out, 0);
  return out;
}

void vRtfWriter::writePicture(vElement* e, std::string& out) {
  int32_t w = 0, h = 0;
  std::string metafile;
  if (e->getType() == etPicture) {
    vPicture& picture = static_cast<vPictureElement*>(e)->getPicture();
    w = picture.getWidth();
    h = picture.getHeight();
    if (picture.getBits() && w > 0 && h > 0) {
      metafile = metafileOf(picture, w, h);
    } else {
      // No pixels (not loaded, or missing): an empty metafile of the
      // element's size keeps the picture's place.
      w = e->getWidth();
      h = e->getHeight();
    }
  } else {
    // An embedded item of another platform draws nothing here: an empty
    // metafile of its size keeps its place.
    w = e->getWidth() - 4;
    h = e->getHeight() - 4;
  }
  // Taking 4 off a very small item can go below zero.
  w = std::max(w, 0);
  h = std::max(h, 0);
  // Also reached when the picture has pixels but its DIB could not be written.
  if (metafile.empty()) {
    // Header and end record alone: a metafile that draws nothing.
    putWord(metafile, 1);
    putWord(metafile, 9);
    putWord(metafile, 0x0300);
    // 9 words of header and 3 of end record; the end record is then also the largest.
    putLong(metafile, 12);
    putWord(metafile, 0);
    putLong(metafile, 3);
    putWord(metafile, 0);
    putLong(metafile, 3);
    putWord(metafile, 0);
  }
  // A metafile's \picw and \pich are in hundredths of a millimetre: 96 pixels at 96 dots per inch
  // give 2540.
  const int32_t dpi = vViewEnv().screenPixelsPerInch > 0 ? vViewEnv().screenPixelsPerInch : 96;
  out += vWriterFormat("{\\pict\\picw%d\\pich%d\\wmetafile8\r\n", w * 2540 / dpi, h * 2540 / dpi);
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : metafile) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  out += "}\r\n";
}

void vRtfWriter::writeElements(vParagraph* p, std::string& out) {
  // The attributes switched on in the output so far; runs that share them add no control words.
  uint8_t open = 0;
  for (int32_t i = 0; i < p->getChildCount(); ++i) {
    vElement* e = p->getChild(i);
    switch (e->getType()) {
      case etText:
      case etFieldText: {
        auto* run = static_cast<vTextRun*>(e);
        if (run->getAttributes() != open) {
          changeText(run->getAttributes(), open, out);
          open = run->getAttributes();
        }
        for (const char* s = run->getString().c_str(); *s; ++s) {
          const unsigned char c = (unsigned char)*s;
          // These three are RTF syntax and need a backslash. Other bytes above 0x7F go out raw,
          // which the header's \ansicpg1251 covers.
          if (c == '\\' || c == '{' || c == '}') {
            out += '\\';
            out += char(c);
          } else if (c == 0xA0) {
            out += "\\~";
          } else {
            out += char(c);
          }
        }
        break;
      }
      case etLineBreak:
        out += "\\par\r\n";
        break;
      case etPicture:
      case etOle:
        writePicture(e, out);
        break;
      default:
        break;
    }
  }
  // Switches off what is still on, because a following paragraph of the same kind gets no \plain
  // and would inherit it.
  changeText(0, open, out);
}

void vRtfWriter::writeTable(vTable* t, std::string& out) {
  // The inner borders of merged blocks go in a copy: the document stays.
  std::unique_ptr<vTable> copy(static_cast<vTable*>(t->clone(false)));
  copy->clearInnerBorders();
  const int32_t count = copy->getChildCount();
  if (count == 0) return;
  std::vector<std::vector<vTableCell*>> grid;
  int32_t lastRow = INT32_MIN;
  for (int32_t i = 0; i < count; ++i) {
    vTableCell* c = copy->cellChild(i);
    // A change of row number starts a new grid row, so this relies on the children coming row by
    // row.
    if (c->getRow() != lastRow) {
      grid.emplace_back();
      lastRow = c->getRow();
    }
    grid.back().push_back(c);
  }
  if (copy->cellChild(count - 1)->getHorizontalAlignment() == cellPreformatted) out += formatOf(5);
  for (size_t r = 0; r < grid.size(); ++r) {
    const auto& row = grid[r];
    // A cell covered from the same row is part of its master; one covered
    // from above stands for itself (written empty).
    auto spanOf = [&](vTableCell* c) {
      return c->isCovered() ? 1 : std::max(1, c->getColumnSpan());
    };
    out += "\\trowd";
    // \cellx takes the cell's right edge, not its width, so x adds up along the row. At 96 dots
    // per inch scale is 14400, and columns of 100 and 50 pixels end at 1440 and 2160.
    int64_t x = 0;
    for (size_t col = 0; col < row.size();) {
      vTableCell* c = row[col];
      const int32_t span = spanOf(c);
      for (int32_t k = 0; k < span; ++k)
        x += int64_t(t->columnWidth(int32_t(col) + k)) * scale / 1000;
      const uint32_t b = c->getBorders();
      auto border = [&](const char* word) {
        out += word;
        out += kBorder;
      };
      // The top line is written for the first row alone; further down, the bottom line of the cell
      // above marks the boundary.
      if (r == 0 && (b & borderTop)) border("\\clbrdrt");
      // A cell that spans several rows does not end in this one, so it gets no bottom line here.
      if (c->getRowSpan() == 1 && (b & borderBottom)) border("\\clbrdrb");
      if (b & borderLeft) border("\\clbrdrl");
      if (b & borderRight) border("\\clbrdrr");
      out += vWriterFormat("\\cellx%d", int(x));
      col += size_t(span);
    }
    out += "\\intbl\r\n";
    // Steps by the same spans as the loop above, so that each \cellx has its \cell.
    for (size_t col = 0; col < row.size();) {
      vTableCell* c = row[col];
      const uint16_t a = c->getHorizontalAlignment();
      // Any other alignment, preformatted included, comes out justified.
      out += a == cellLeft ? "\\ql" : a == cellRight ? "\\qr" : a == cellCentre ? "\\qc" : "\\qj";
      out += "\r\n";
      // A cell covered from above keeps its place in the row: no content, but still its \cell.
      if (!c->isCovered()) writeElements(c, out);
      out += "\\cell\r\n";
      col += size_t(spanOf(c));
    }
    out += "\\row\r\n";
  }
  // Takes the text that follows out of the table, undoing \intbl.
  out += "\\pard\r\n";
}
