// The writer base and the HTML writer of the stored document format.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "searchcore/vshtmlescape.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"
#include "view/vwriter.h"

namespace {

// The leading blank belongs to the value: it is appended straight after a tag name or an
// attribute, before the closing bracket.
const char kPageBreakStyle[] = " STYLE='PAGE-BREAK-BEFORE:ALWAYS'";
const char kSolid[] = "solid windowtext .5pt";

void escape(const vString& text, std::string& out) {
  // A control byte as a number: the reader skips control bytes between
  // tokens.
  vsAppendHtmlEscaped(out, text.c_str(), vsEscapeQuotes | vsEscapeControls);
}

// An attachment's title is written as it stands (the reader takes it as it
// stands); only a "<" would cut it short, and it goes as "&lt;".
void writeTitle(const vString& title, std::string& out) {
  for (const char* s = title.c_str(); *s; ++s) {
    if (*s == '<')
      out += "&lt;";
    else
      out += *s;
  }
}

// A table is kind 5 whatever style it carries, so its type is asked first; a paragraph without a
// style counts as kind 3, the justified one.
int32_t kindOf(vParagraph* p) {
  if (p->getType() == etTable) return 5;
  return p->getStyle() ? p->getStyle()->kind() : 3;
}

bool isHardBreak(vElement* e) {
  return e->getType() == etPageBreak && static_cast<vPageBreak*>(e)->isHard();
}

// Attribute tags: closed in the order of bits 2, 1, 4, 8, opened likewise.
const struct {
  uint8_t bit;
  const char* open;
  const char* close;
} kAttributeTags[] = {{attrItalic, "<I>", "</I>"},
                      {attrBold, "<B>", "</B>"},
                      {attrUnderline, "<U>", "</U>"},
                      {attrStrike, "<S>", "</S>"}};

// The closing tags come in the same order as the opening ones, so italic with bold goes out as I,
// B, text, /I, /B. The pairs overlap rather than nest, which suits a reader that keeps attribute
// bits and no stack.
void closeAttributes(uint8_t bits, std::string& out) {
  for (const auto& a : kAttributeTags)
    if (bits & a.bit) out += a.close;
}

void openAttributes(uint8_t bits, std::string& out) {
  for (const auto& a : kAttributeTags)
    if (bits & a.bit) out += a.open;
}

// The lowest byte of a colour is its red part and is written first: 0xC08040 becomes #4080C0.
std::string colourTag(vColour c) {
  return vWriterFormat("<FONT COLOR=#%02X%02X%02X>", unsigned(c & 0xFF), unsigned((c >> 8) & 0xFF),
                       unsigned((c >> 16) & 0xFF));
}

// Writes only the opening tag; the caller owes the "/A". Any target starting with "#h" also gets
// TARGET=_self.
std::string linkOpening(const vLink& link) {
  std::string out = "<A HREF=\"";
  out += link.getTarget().c_str();
  out += "\" TYPE=";
  out += vHtmlWriter::typeText(link.getType());
  if (std::strncmp(link.getTarget().c_str(), "#h", 2) == 0) out += " TARGET=_self";
  out += ">";
  return out;
}

} // namespace

// ---- the base ----

std::string vWriterFormat(const char* fmt, ...) {
  char buffer[512];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  // vsnprintf returns the length the whole text would have had, so that number is cut to what the
  // buffer holds: at most 511 bytes come back, and a formatting error gives an empty string.
  return std::string(buffer, size_t(n < 0 ? 0 : n < int(sizeof buffer) ? n : sizeof buffer - 1));
}

bool vWriterBase::writeString(const vString& s) {
  if (s.getLength() == 0) return !isError();
  return writeBlock(s.c_str(), uint32_t(s.getLength()));
}

bool vWriterBase::putBytes(const std::string& bytes) {
  if (bytes.empty()) return !isError();
  return writeBlock(bytes.data(), uint32_t(bytes.size()));
}

// ---- HTML ----

std::string vHtmlWriter::typeText(int32_t type) {
  // Two types share a letter, the even one in lower case and the odd one in upper case: 0 is "a",
  // 1 is "A", 2 is "b" and 51 is "Z". Outside 0 to 51 the number is written in decimal, so 52
  // gives "52".
  if (type >= 0 && type <= 51) {
    const char c = char('a' + type / 2);
    return std::string(1, (type & 1) ? char(c - 'a' + 'A') : c);
  }
  return std::to_string(type);
}

// Both forms leave HTML and BODY open for endDocument to close. Only the long form names the code
// page and carries the title.
bool vHtmlWriter::beginDocument() {
  if (stateCodePage) {
    std::string head =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n"
        "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
        "charset=windows-1251\"><TITLE>";
    vsAppendHtmlEscaped(head, headTitle);
    head += "</TITLE></HEAD><BODY>";
    return putBytes(head);
  }
  return putBytes("<!><HTML><BODY>");
}

// With kind -1 nothing is open and nothing is written; every other kind, a table's 5 included,
// ends with "/P". Afterwards kind is 100, which equals no paragraph kind, so the next paragraph
// must write its own opening tag.
void vHtmlWriter::closeParagraph(std::string& out) {
  if (kind == 0) out += "</H2>";
  if (kind == 1) out += "</H3>";
  if (kind == 6) out += "</TT></PRE>";
  if (kind != -1) out += "</P>";
  kind = 100;
}

// Separates two paragraphs of one kind: without this call the second would be joined to the first
// by a break tag in writeParagraph.
bool vHtmlWriter::endParagraph() {
  std::string out;
  closeParagraph(out);
  return putBytes(out);
}

bool vHtmlWriter::endDocument() {
  std::string out;
  closeParagraph(out);
  // closeParagraph has just left 100 here; -1 lets a further document on this writer start without
  // a stray "/P".
  kind = -1;
  out += "</BODY></HTML>";
  if (!putBytes(out)) return false;
  flush(-1);
  return !isError();
}

// Consecutive paragraphs of one kind share a single opening tag: two of kind 3 go out as P, first
// text, BR, second text. A change of kind closes the old group and opens a new one, and a table
// opens its own each time. The text is gathered in one string and written by a single putBytes.
bool vHtmlWriter::writeParagraph(vParagraph* p) {
  const int32_t pk = kindOf(p);
  // A hard page break counts only as the first child. It becomes an attribute of the tag that
  // starts the paragraph, since writeElements skips page breaks altogether.
  const char* style = p->getChildCount() > 0 && isHardBreak(p->getChild(0)) ? kPageBreakStyle : "";
  std::string out;
  if (kind != -1 && kind == pk && pk != 5) {
    out += pk == 6 ? "<LB" : "<BR";
    out += style;
    out += pk == 6 ? ">\r\n" : ">";
  } else {
    closeParagraph(out);
    switch (pk) {
      // What a case opens around the P here, closeParagraph must close for the same kind, so the
      // two have to be changed together.
      case 0:
        out += "<H2><P ALIGN=center";
        break;
      case 1:
        out += "<H3><P ALIGN=center";
        break;
      case 2:
        out += "<P ALIGN=center";
        break;
      case 3:
        out += "<P ALIGN=justify";
        break;
      case 4:
        out += "<P ALIGN=right";
        break;
      case 5: {
        auto* t = static_cast<vTable*>(p);
        const uint16_t a = t->getAlignment();
        // The DIV opened here is closed at the end of writeTable, not by closeParagraph.
        out += a == 3 ? "<DIV ALIGN=CENTER>" : a == 4 ? "<DIV ALIGN=RIGHT>" : "<DIV ALIGN=LEFT>";
        out += "<TABLE";
        if (t->getWidthPercentage()) out += vWriterFormat(" WIDTH=%u%%", t->getWidthPercentage());
        // One uncovered cell with a border is enough for BORDER=1; the borders of covered cells do
        // not count.
        bool borders = false;
        for (int32_t i = 0; i < t->getChildCount(); ++i)
          if (!t->cellChild(i)->isCovered() && t->cellChild(i)->getBorders() != 0) borders = true;
        out += vWriterFormat(" BORDER=%d CELLSPACING=0", borders ? 1 : 0);
        out +=
            " style='border-collapse:collapse;border:none;mso-border-alt:solid windowtext "
            ".5pt'";
        break;
      }
      case 6:
        out += "<TT><PRE><P ALIGN=left";
        break;
      default:
        vASSERT(pk >= 0 && pk <= 6);
        break;
    }
    out += style;
    out += ">";
  }
  if (p->getChildCount() == 0) {
    out += "&nbsp;";
  } else if (pk == 3) {
    // Each full 10 units of indent become four blanks and the rest is lost: an indent of 25 gives
    // two steps, eight blanks. Other kinds write no indent.
    for (int32_t i = 0; i < p->getIndent() / 10; ++i) out += "&nbsp;&nbsp;&nbsp;&nbsp;";
  }
  // Has to be set before the content is written, because writeElements chooses between the LB and
  // BR line breaks by it.
  kind = pk;
  if (pk == 5)
    writeTable(static_cast<vTable*>(p), out);
  else
    writeElements(p, out);
  return putBytes(out);
}

// Serves paragraphs and table cells alike. It walks the children while remembering which link,
// field, attributes and colour are open, and writes tags only where a run differs from that state.
// Whatever is still open is closed at the end, so each paragraph and cell starts from nothing.
void vHtmlWriter::writeElements(vParagraph* p, std::string& out) {
  vParagraphStyle* s = p->getStyle();
  const vColour styleColour = s ? s->color() : 0;
  const vLink* openLink = nullptr;
  vFieldAnchor* openField = nullptr;
  uint8_t openBits = 0;
  // As long as this equals the style's colour no FONT tag is open; runs in the style's own colour
  // need none.
  vColour openColour = styleColour;
  // May be called only while a field is open. A replacement text is written here, once, in place
  // of the field's own runs, which the text case below leaves out.
  auto closeField = [&]() {
    if (const vString* r = openField->getReplacement()) escape(*r, out);
    out += "</A>";
    openField = nullptr;
  };
  for (int32_t i = 0; i < p->getChildCount(); ++i) {
    vElement* e = p->getChild(i);
    const vElementType type = e->getType();
    // Page breaks go only through the paragraph's style: one inside a
    // paragraph leaves no trace, not even the end of an open link (two runs
    // of one link around it would come back as one).
    if (type == etPageBreak) continue;
    // A link spans only neighbouring text runs: field text, a line break or a picture ends it, and
    // the next linked run opens it anew.
    if (type != etText && openLink) {
      out += "</A>";
      openLink = nullptr;
    }
    // Line breaks and field text belong to the open field; the first element of another type ends
    // it.
    if (openField && type != etLineBreak && type != etFieldText) closeField();
    switch (type) {
      case etText:
      case etFieldText: {
        auto* run = static_cast<vTextRun*>(e);
        const vLink* link = run->getLink();
        // Links are compared by value, so neighbouring runs with equal links share one tag even if
        // they hold different link objects.
        if (openLink && (!link || *link != *openLink)) {
          out += "</A>";
          openLink = nullptr;
        }
        const uint8_t bits = run->getAttributes();
        // Any change closes all old attributes before the new ones are opened: going from bold to
        // bold italic writes /B, then I, then B.
        if (bits != openBits && openBits != 0) {
          closeAttributes(openBits, out);
          openBits = 0;
        }
        if (bits != openBits) {
          openAttributes(bits, out);
          openBits = bits;
        }
        const vColour c = run->getColor(0);
        // FONT tags are never nested: the old colour is closed first, and a new tag follows only
        // if the run's colour also differs from the style's.
        if (c != openColour && openColour != styleColour) {
          out += "</FONT>";
          openColour = styleColour;
        }
        if (c != openColour) {
          out += colourTag(c);
          openColour = c;
        }
        if (link && !openLink) {
          out += linkOpening(*link);
          openLink = link;
          escape(run->getString(), out);
        } else if (!(openField && openField->getReplacement())) {
          // Runs of a field that has a replacement are passed over here, otherwise the reader
          // would meet both texts.
          escape(run->getString(), out);
        }
        break;
      }
      case etRule:
        out += "<HR>";
        break;
      case etAnchor:
        out += "<A NAME=\"";
        out += static_cast<vAnchor*>(e)->getName().c_str();
        out += "\"></A>";
        break;
      case etLineBreak:
        // In a table cell kind is 5, so a cell's line break is a BR even when the cell is
        // preformatted.
        out += kind == 6 ? "<LB>\r\n" : "<BR>";
        break;
      case etOle:
        // The written size is 4 less than the element's each way: 104 by 54 goes out as 100 by 50.
        out += vWriterFormat("<IMG SRC=\"ole\" WIDTH=%d HEIGHT=%d>", e->getWidth() - 4,
                             e->getHeight() - 4);
        break;
      case etPicture: {
        auto* picture = static_cast<vPictureElement*>(e);
        // A picture inside a link keeps it: the reader gives the link to a
        // picture it finds inside one, and without it a linked picture
        // would lose its link on saving.
        if (e->getLink()) out += linkOpening(*e->getLink());
        out += "<IMG SRC=\"";
        out += picture->getSource().c_str();
        out += "\"";
        // The size is left out only when both numbers are 0; with one of them set, both are
        // written.
        if (e->getWidth() != 0 || e->getHeight() != 0)
          out += vWriterFormat(" WIDTH=%d HEIGHT=%d", e->getWidth(), e->getHeight());
        out += ">";
        if (e->getLink()) out += "</A>";
        break;
      }
      case etFieldAnchor: {
        auto* marker = static_cast<vFieldAnchor*>(e);
        out += vWriterFormat("<A VFIELD=%d", marker->getFieldNumber());
        if (!marker->getFieldId().isEmpty()) {
          out += " ID=";
          out += marker->getFieldId().c_str();
        }
        out += ">";
        openField = marker;
        break;
      }
      case etAttach: {
        auto* a = static_cast<vAttachElement*>(e);
        // "/attach" before a reference of the form "/...". A reference of
        // any other form (a local file not yet stored) would read back as a
        // plain link: it goes whole behind "file://", which the reader takes
        // off again.
        out += a->getReference().c_str()[0] == '/' ? "<A HREF=\"/attach" : "<A HREF=\"file://";
        out += a->getReference().c_str();
        out += "\">";
        writeTitle(a->getTitle(), out);
        out += "</A>";
        break;
      }
      default:
        break;
    }
  }
  if (openLink) out += "</A>";
  if (openField) closeField();
  if (openColour != styleColour) out += "</FONT>";
  closeAttributes(openBits, out);
  // For an empty paragraph writeParagraph has already written the blank; the type check keeps it
  // from coming twice.
  if (p->getType() == etTableCell && p->getChildCount() == 0) out += "&nbsp;";
}

// Works in two passes: the first lays the cells out as a grid, the second writes the uncovered
// ones and looks up their neighbours in that grid. Both rely on the cells of a row standing
// together among the children.
void vHtmlWriter::writeTable(vTable* t, std::string& out) {
  // The grid: each row's cells in column order, covered cells included.
  std::vector<std::vector<vTableCell*>> grid;
  std::vector<int32_t> columnOf(size_t(t->getChildCount()));
  int32_t lastRow = INT32_MIN;
  for (int32_t i = 0; i < t->getChildCount(); ++i) {
    vTableCell* c = t->cellChild(i);
    if (c->getRow() != lastRow) {
      grid.emplace_back();
      lastRow = c->getRow();
    }
    // A cell's column is the number of cells already in its row, which is right only because
    // covered cells are counted too.
    columnOf[size_t(i)] = int32_t(grid.back().size());
    grid.back().push_back(c);
  }
  // Gives the cell whose borders count at a grid position: for a covered place the one that spans
  // it, and null outside the grid.
  auto masterAt = [&](size_t r, int32_t c) -> vTableCell* {
    if (c < 0 || r >= grid.size() || size_t(c) >= grid[r].size()) return nullptr;
    vTableCell* cell = grid[r][size_t(c)];
    return cell->isCovered() ? cell->getMaster() : cell;
  };
  int32_t previousRow = -1;
  size_t gridRow = 0;
  lastRow = INT32_MIN;
  for (int32_t i = 0; i < t->getChildCount(); ++i) {
    vTableCell* c = t->cellChild(i);
    // The step comes before covered cells are skipped. After that check, a row made up of covered
    // cells would not be counted and gridRow would point at the wrong row.
    if (i > 0 && c->getRow() != lastRow) ++gridRow;
    lastRow = c->getRow();
    if (c->isCovered()) continue;
    // The row tag is written at the first uncovered cell of a row, so a row covered entirely gets
    // none.
    if (c->getRow() != previousRow) {
      out += c->getRow() == 0 ? "<TR>" : "</TR><TR>";
      previousRow = c->getRow();
    }
    out += "<TD";
    if (c->getColumnSpan() > 1) out += vWriterFormat(" COLSPAN=%d", c->getColumnSpan());
    if (c->getRowSpan() > 1) out += vWriterFormat(" ROWSPAN=%d", c->getRowSpan());
    const uint16_t a = c->getHorizontalAlignment();
    if (a != cellLeft)
      out += a == cellJustify        ? " ALIGN=justify"
             : a == cellRight        ? " ALIGN=right"
             : a == cellPreformatted ? " ALIGN=left"
                                     : " ALIGN=center";
    if (c->getWidthPercentage()) out += vWriterFormat(" WIDTH=%u%%", c->getWidthPercentage());
    const uint16_t v = c->getVerticalAlignment();
    out += v == cellTop ? " VALIGN=top" : v == cellBottom ? " VALIGN=bottom" : " VALIGN=center";
    if (c->getNoWrap()) out += " NOWRAP";
    const uint32_t mask = c->getBorders();
    // A missing FRAME stands for all four borders. The mask goes out unchanged, so the edges
    // dropped from the style below are still recorded.
    if (mask != borderAll) out += vWriterFormat(" FRAME=%u", mask);
    if (mask == 0) {
      out += " style='border:none'";
    } else {
      bool left = mask & borderLeft, top = mask & borderTop;
      // An edge shared by two cells is drawn once: if the left neighbour has a right border, this
      // cell's left one becomes "none", and likewise with the cell above. Spanning cells keep
      // their own edges, as they can touch several neighbours and only one is looked up.
      if (c->getColumnSpan() == 1 && c->getRowSpan() == 1) {
        const int32_t col = columnOf[size_t(i)];
        if (vTableCell* n = masterAt(gridRow, col - 1); n && (n->getBorders() & borderRight))
          left = false;
        if (vTableCell* n = gridRow > 0 ? masterAt(gridRow - 1, col) : nullptr;
            n && (n->getBorders() & borderBottom))
          top = false;
      }
      out += " style='border-left:";
      out += left ? kSolid : "none";
      out += ";border-top:";
      out += top ? kSolid : "none";
      out += ";border-right:";
      out += (mask & borderRight) ? kSolid : "none";
      out += ";border-bottom:";
      out += (mask & borderBottom) ? kSolid : "none";
      out += "'";
    }
    const vColour back = c->getBackColor();
    // 0xFFFFFFFF means no background of its own: the tag is just closed.
    if (back == 0xFFFFFFFF)
      out += ">";
    else
      out += vWriterFormat(" BGCOLOR=#%02X%02X%02X>", unsigned(back & 0xFF),
                           unsigned((back >> 8) & 0xFF), unsigned((back >> 16) & 0xFF));
    if (a == cellPreformatted) out += "<TT><PRE>";
    writeElements(c, out);
    out += "</TD>";
  }
  out += "</TABLE></DIV>";
}
