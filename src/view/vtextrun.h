// Text runs, the text of card fields and forced line breaks.
//
// A paragraph's text is carried by text runs: pieces of 1251 text with one
// font, a text colour, an optional background, attribute bits and an
// optional hyperlink. They measure themselves on a drawing context, draw
// with the current line's justification and their selection, answer hit
// tests and caret moves, split for line breaking and edit. vFieldText shows
// the value of a card field and is read-only; vLineBreak is a forced break.
#pragma once

#include "view/velement.h"

class vFieldAnchor;

// The justification of the line being drawn: regular blanks (0x20) receive
// extra pixels, the first ones one more. Drawing, hit testing and caret
// placement of a line consume it in the same order.
struct vJustification {
  int32_t gapsLeft = 0;    // blanks still receiving extraPerGap
  int32_t extraPerGap = 0; // pixels after such a blank
  int32_t pixelsLeft = 0;  // blanks still receiving one more pixel
};
vJustification& vCurrentJustification();
// extra pixels over `blanks` blanks (more than two blanks: one fewer gap).
void setJustification(int32_t extra, int32_t blanks);
void saveJustification();
void restoreJustification();

// The width of n bytes of text, measured in pieces of 250 above 253.
int32_t textExtent(vDrawContext* dc, const char* text, int32_t n);

class vTextRun : public vElement {
 public:
  vTextRun(const char* text, const vFont* font, vColour colour, vLink* link = nullptr);

  // The selected part becomes a run of its own with a new link (after
  // this run in owner), the rest after it a run with the old link.
  void makeLink(vParagraph* owner, const vString& target, int32_t linkType) override;
  void setColor(vColour colour, int32_t which, bool restore) override;
  void setFont(const vFont* f) override { font = f; }
  // The selected part becomes a selected run of its own with the colour
  // (-1 as text colour: the style's colour again).
  void colorSelection(vParagraph* owner, vColour colour, int32_t which, vTextPos* caret) override;
  // The selected part becomes a selected run of its own with the bits and
  // the style's font for them.
  void setSelectionAttributes(vParagraph* owner, uint8_t bits, vTextPos* caret) override;
  int32_t length() override { return text.getLength(); }
  void draw(vDrawContext* dc, vRect* pen, bool showMarks) override;
  void measure(vDrawContext* dc) override;
  int32_t minWidth(vDrawContext* dc, vTextPos* caret) override;
  vElement* splitAt(uint32_t offset) override;
  vElement* splitToWidth(int32_t width, vDrawContext* dc, vTextPos* caret, bool force) override;
  int32_t drawnWidth(vDrawContext* dc) override;
  uint32_t offsetAt(int32_t x, vDrawContext* dc) override;
  uint32_t selectionEdge(bool start) override { return start ? selStart : selEnd; }
  bool containsPosition(const vTextPos* pos) override;
  uint32_t positionCount() override { return uint32_t(text.getLength()); }
  bool moveCaret(uint32_t key, vTextPos* pos) override;
  int32_t caretPoint(uint32_t offset, vDrawContext* dc) override;
  bool select(uint32_t a, uint32_t b) override;
  bool isSelected() override { return selStart != 0 || selEnd != 0; }
  bool deleteSelection() override;
  void clearSelection() override { selStart = selEnd = 0; }
  void getText(vString& out, bool selectedOnly) override;
  int32_t blankCount() override;
  bool hasTextCaret(uint32_t) override { return true; }
  vElement* clone(bool selectedOnly) override;
  uint32_t editChar(char ch, uint32_t offset, vDrawContext* dc) override;

  // Selects the word around the position's offset.
  void selectWord(const vTextPos& pos);
  const vString& getString() const { return text; }
  void setText(const char* t) { text.assign(t); }
  vColour getColor(int32_t which) const { return which == 1 ? backColor : color; }
  // Sets the colour and remembers it as chosen (which 1: the background).
  void setColorBoth(vColour colour, int32_t which);
  uint8_t getAttributes() const { return attributes; }
  void setAttributes(uint8_t bits) { attributes = bits; }
  const vFont* getFont() const { return font; }
  uint32_t getSelStart() const { return selStart; }
  uint32_t getSelEnd() const { return selEnd; }
  // Appends next's text (emptying next) and takes over its selection.
  void mergeNext(vTextRun* next);

  static constexpr vColour noColour = 0xFFFFFFFF;

 protected:
  vTextRun(vElementType type, const char* text, const vFont* font, vColour colour, vLink* link);
  // Copies the colours and attributes (not the selection) into other.
  void copyLookTo(vTextRun* other) const;
  // Redistributes the selection after this run kept `kept` characters.
  void splitSelection(vTextRun* tail, uint32_t kept);
  // Draws text[from, to) at x; the width drawn.
  int32_t drawPiece(vDrawContext* dc, int32_t x, int32_t top, int32_t from, int32_t to,
                    bool showMarks, bool opaque, vColour back);
  // Width of the first n characters with the justification, consuming it.
  int32_t justifiedWidth(vDrawContext* dc, int32_t n);
  virtual vTextRun* newTail(const char* tailText);
  // Cuts the selection out into a wholly selected run after this one and
  // the rest after it into another; this run keeps the text before the
  // selection. A caret in this run stays on the same character. The middle
  // run, or null when nothing is selected or this is no child of owner.
  vTextRun* cutOutSelection(vParagraph* owner, vTextPos* caret);

  uint32_t selStart = 0;
  uint32_t selEnd = 0;
  vString text;
  const vFont* font; // not owned: one of the style's cached fonts
  vColour color;
  vColour savedColor = noColour;
  vColour backColor = noColour;
  vColour savedBackColor = noColour;
  uint8_t attributes = 0;
};

class vFieldText : public vTextRun {
 public:
  vFieldText(const char* text, const vFont* font, vColour colour);
  void draw(vDrawContext* dc, vRect* pen, bool showMarks) override;
  int32_t length() override;
  bool moveCaret(uint32_t key, vTextPos* pos) override;
  bool deleteSelection() override;
  uint32_t editChar(char ch, uint32_t offset, vDrawContext* dc) override { return offset; }
  vElement* clone(bool selectedOnly) override;
  void setAnchor(vFieldAnchor* a) { anchor = a; }
  vFieldAnchor* getAnchor() const { return anchor; }

 protected:
  vTextRun* newTail(const char* tailText) override;

 private:
  vFieldAnchor* anchor = nullptr; // not owned
};

class vLineBreak : public vTextRun {
 public:
  vLineBreak(const vFont* font, vColour colour);
  void getText(vString& out, bool selectedOnly) override;
  void draw(vDrawContext* dc, vRect* pen, bool showMarks) override;
  vElement* splitAt(uint32_t) override { return nullptr; }
  vElement* splitToWidth(int32_t, vDrawContext*, vTextPos*, bool) override { return nullptr; }
  uint32_t editChar(char ch, uint32_t offset, vDrawContext* dc) override;
  vElement* clone(bool selectedOnly) override;
};
