// The reader of the stored document format: the one HTML dialect in which
// document texts, card forms, clipboard fragments and sdf files travel.
//
// vHtmlReader pulls paragraphs and tables out of a byte stream one block at
// a time. There is no nesting model: a small state (current paragraph style,
// attribute bits, colour, table alignment) is changed by tags, and what
// follows a block tag ("P", "TABLE", "BR", "LB") is grouped into a paragraph
// or a table of the element model. A block cut off by the end of the stream
// is dropped and the stream put back where the call began, so nothing
// half-read reaches the caller. Reading stops at "</HTML>" and leaves the
// stream right after it, where a stored document keeps its embedded items.
//
// A tag is known by how it starts: "P" also names "PRE" and any other tag
// beginning with that letter, "/P" also "/PRE", "BR" also "BRX"; only the
// attribute tags ("B", "/B" ...), "HR" and the page-break tag are compared
// whole. Attribute names are matched as whole words ("ALIGN=" is not found
// inside "VALIGN=" or inside another attribute's quoted value). Tags are
// upper-cased except those of the anchor family ("A ..."), whose values are
// case-sensitive; a picture's source is lower-cased, an attachment's
// reference and title stay as written. Text is code page 1251; the
// entities "&quot;", "&amp;", "&lt;", "&gt;" and numeric references
// ("&#171;", "&#xAB;") are decoded, a reference to a character code page
// 1251 lacks (or to 0) reads as "?", and so does a zero byte; "&nbsp;"
// inside a text is dropped and before a text counts as indentation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/vstatus.h"
#include "foundation/vstring.h"
#include "view/vdraw.h"

class vLink;
class vParagraph;
class vParagraphStyle;
class vStream;
class vTable;
class vTableCell;

class vHtmlReader : public vStatus {
 public:
  // Statuses of next().
  enum : int32_t { readOk = 0, readDocumentEnd = 1, readLineBreak = 2 };

  // styles: those of kinds 0, 1, 2, 3, 4, 6, 5 in this order (as
  // vViewSettings::styleOf gives them); they must outlive the reader. The
  // source stays the caller's and must allow seeking back.
  vHtmlReader(vStream* source, vParagraphStyle* const styles[7], bool fieldMarkersVisible);
  ~vHtmlReader() override;
  vHtmlReader(const vHtmlReader&) = delete;
  vHtmlReader& operator=(const vHtmlReader&) = delete;

  // The next paragraph or table (the caller owns it), or null. status:
  // readOk (an element, or null at the end of the stream), readDocumentEnd
  // ("/HTML" reached outside a block; the stream stands after it) or
  // readLineBreak (the paragraph ended at a line-break tag that the next
  // call starts with).
  vParagraph* next(int32_t& status);
  // A search word whose occurrences in later text are coloured with the
  // view settings' word colour. A trailing "*" makes a prefix word; with
  // word forms the forms the morphology lists are added instead.
  void addHitWord(const char* word, bool useForms);
  // True once any card field has been read.
  bool hasFields() const { return fieldsSeen; }
  // HTML mode for ordinary HTML files: attribute names match regardless of
  // case, runs of white space in text become one blank, and a "P" tag also
  // ends an open paragraph.
  void setHtmlMode(bool on) { htmlMode = on; }

 private:
  struct Token {
    bool tag = false;
    vString text;    // tags upper-cased unless of the anchor family
    std::string raw; // a tag as written
    int32_t indent = 0;
    int32_t start = 0; // stream position of the token's first byte
  };
  struct Look;

  // ---- bytes ----
  int getByte();
  int32_t tell() const { return bufferStart + int32_t(index); }
  void seekTo(int32_t position);
  void finishCall();
  bool readToken(Token& t);

  // ---- state ----
  vParagraphStyle* styleOfKind(int32_t kind) const;
  int32_t currentKind() const;
  // The state-changing tags; true when the tag set the current style.
  bool applyStateTag(const Token& t);
  bool applyFontTag(const Token& t);
  void rememberStyle(const Token& t);
  vParagraphStyle* chooseStyle(const Token& block, bool styleChanged);

  // ---- content ----
  vLink* newLink(const vLink* link) const;
  // Decodes and adds a text token as runs, marking hit words.
  void addText(vParagraph* into, const vString& text, const vLink* link);
  void addRun(vParagraph* into, const char* text, int32_t n, const vLink* link, vColour colour);
  void decode(vString& text) const;
  // Inline tags of a paragraph or cell; false when the stream ended inside.
  bool inlineTag(vParagraph* into, const Token& t, bool& handled);
  bool readLink(vParagraph* into, const Token& t);
  bool readAnchor(vParagraph* into, const Token& t);
  bool readField(vParagraph* into, const Token& t);
  void objectTag(vParagraph* into, const Token& t, const vLink* link);
  vTable* readTable(const Token& t);
  // The hit lookup of a text: the position and length of the first hit.
  bool findHit(const char* text, int32_t n, int32_t& at, int32_t& length) const;

  vStream* source;
  std::vector<uint8_t> buffer;
  int32_t bufferStart = 0;
  uint32_t index = 0;
  bool ended = false;

  vParagraphStyle* styles[7]; // by kind
  vParagraphStyle* current;
  vColour colour = 0; // 0: none
  uint8_t attributes = 0;
  int32_t tableAlignment = 1;
  vString charset;
  std::vector<vString> hitWords; // upper-case, sorted
  bool prefixMatch = false;
  bool markersVisible;
  bool fieldsSeen = false;
  bool htmlMode = false;
  vString styleText; // the STYLE= values read since the call began
};
