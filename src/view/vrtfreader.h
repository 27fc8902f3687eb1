// Rich text that other programs put on the clipboard ("Rich Text Format",
// "text/rtf") read into paragraphs of the view, so a paste keeps the
// paragraphs, the bold, italic, underlined and struck-out runs, the text
// colours and the alignment; everything else the document carries (fonts,
// sizes, styles, pictures, tables, headers, document information) is left
// out and the text takes the paste's paragraph style.
//
// What is read of the document (a group is "{ ... }", a control word
// "\name" with an optional signed number and one optional blank after it):
//
//   \ansicpg N        code page of the \'hh bytes (1251 kept as it is,
//                     others read as 1252); a font of \fcharset 204 is 1251
//   \fonttbl          fonts: \f N and its \fcharset N, up to ";"
//   \colortbl         colours: \red \green \blue N, each ended by ";";
//                     the first (empty) entry is the automatic colour
//   \deff N           the font of text before any \f
//   \f N, \cf N       the run's font and colour (an index into the tables)
//   \b \i \ul \strike on, with 0 off; \ulnone off; \plain all off
//   \pard \ql \qj \qc \qr    paragraph reset and alignment
//   \par, \sect, \page        ends a paragraph; \line a forced line break
//   \tab              a blank
//   \u N, \uc N       a UTF-16 unit (negative: +65536) and the number of
//                     fallback characters after it to skip (default 1)
//   \'hh              one byte of the code page
//   \~ \_ \-          no-break blank, no-break hyphen, optional hyphen
//   \emdash \endash \lquote \rquote \ldblquote \rdblquote \bullet
//   \bin N            N bytes of binary data, skipped
//   {\* ...}          a destination the reader may skip, skipped, and so are
//                     \info, \stylesheet, \pict, \object, headers, footers
//                     and footnotes
//
// Everything is checked against the block's length; groups nest at most 200
// deep (the rest of a deeper document is dropped).
#pragma once

#include <string_view>
#include <vector>

class vParagraph;
class vParagraphStyle;

// The paragraphs of an RTF block (new, owned by the caller), each of style;
// none when the block does not start with "{\rtf".
std::vector<vParagraph*> vReadRtf(std::string_view rtf, vParagraphStyle* style);
