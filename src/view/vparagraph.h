// The paragraph: the container in which text and objects are laid out.
//
// vParagraph owns an ordered list of elements and takes a paragraph style;
// it measures its elements, breaks them into lines for a width and
// justifies them, and draws, hit-tests and places the caret along those
// lines. Every layout computation goes through the drawing interface, so a
// paragraph lays out the same on the fake metrics as on a window.
#pragma once

#include "view/velement.h"

class vParagraphStyle;

// Alignments of a paragraph.
enum : uint16_t { alignLeft = 0, alignJustify = 2, alignCentre = 3, alignRight = 4 };

class vParagraph : public vElement {
 public:
  vParagraph(vParagraphStyle* style, uint16_t alignment = alignJustify, int32_t firstIndent = 0);
  ~vParagraph() override;

  // ---- element slots ----
  using vElement::caretPoint;
  using vElement::measure;
  void setColor(vColour colour, int32_t which, bool restore) override { backColor = colour; }
  int32_t length() override;
  uint32_t positionCount() override { return 1; }
  bool isVisible() override { return visible != 0; }
  bool hasTextCaret(uint32_t) override { return true; }
  bool moveCaret(uint32_t key, vTextPos* pos) override;
  // Draws into the paragraph's rectangle *rect (its top-left is the
  // paragraph's place); lines whose top reaches rect's bottom are not drawn.
  void draw(vDrawContext* dc, vRect* rect, bool showMarks) override;
  void measure(vDrawContext* dc) override { measure(dc, nullptr); }
  void getText(vString& out, bool selectedOnly) override;
  vElement* clone(bool selectedOnly) override;

  // ---- layout ----
  // Drops empty children, merges equal neighbouring runs when a position is
  // given (keeping it on the same character) and measures every child, lines
  // cut only at line breaks.
  void measure(vDrawContext* dc, vTextPos* pos);
  // The width of the next layout; the height the paragraph will have then if
  // its area stays the same.
  int32_t setLayoutWidth(int32_t w);
  // Breaks the children into lines for the layout width; the change of
  // height.
  int32_t layout(vDrawContext* dc, vTextPos* pos);
  // The position under (x, y) of the paragraph's coordinates; exact: none
  // beside the text. False when no child was found.
  bool hitTest(int32_t x, int32_t y, int32_t width, vTextPos* pos, vDrawContext* dc, bool exact);
  // The caret's place for pos in out (left, top); returns its height.
  int32_t caretPoint(vRect& out, int32_t width, const vTextPos& pos, vDrawContext* dc);
  void lineAndColumn(const vTextPos& pos, int32_t& lineOut, int32_t& column);
  int32_t elementTop(vElement* e);
  int32_t lineHeight(vDrawContext* dc);
  bool positionAt(vTextPos* pos, vElement* e);

  // ---- children ----
  int32_t getChildCount() const { return children.getCount(); }
  vElement* getChild(int32_t i) const { return children.at(i); }
  int32_t findChild(const vElement* e) const { return children.indexOf(e); }
  void addChild(vElement* e) { children.add(e); }
  void insertChild(vElement* e, int32_t index) { children.insert(e, index); }
  void removeChild(vElement* e);
  vElement* detachChild(vElement* e);
  void deleteChildren() { children.deleteAll(); }
  vElement* nextVisible(vElement* after);
  vElement* previousVisible(vElement* before);

  // ---- style and geometry ----
  void setStyle(vParagraphStyle* s);
  vParagraphStyle* getStyle() const { return style; }
  uint16_t getAlignment() const { return alignment; }
  void setAlignment(uint16_t a) { alignment = a; }
  int32_t getIndent() const { return indent; }
  void setIndent(int32_t v) { indent = v; }
  int32_t getSpacing() const { return spacing; }
  void setSpacing(int32_t v) { spacing = v; }
  int32_t getFirstIndent() const { return firstIndent; }
  void setFirstIndent(int32_t v) { firstIndent = v; }
  int32_t getTop() const { return top; }
  void setTop(int32_t v) { top = v; }
  bool getNoWrap() const { return noWrap != 0; }
  void setNoWrap(bool on) { noWrap = on ? 1 : 0; }
  void setVisible(bool on) { visible = on ? 1 : 0; }
  vColour getBackColor() const { return backColor; }

 private:
  struct LineWalk;
  int32_t wordWidth(int32_t j);
  bool endsWord(int32_t j);
  void isolateWord(int32_t j, vDrawContext* dc, vTextPos* pos);
  vRect contentBox(const vRect& p) const;
  void endLine(int32_t j, int32_t lineIndex, int32_t ascentMax);

  uint16_t alignment;
  int32_t indent = 10;
  int32_t spacing = 0;
  int32_t firstIndent;
  int32_t top = 0;
  int32_t noWrap = 0;
  int32_t visible = 1;
  vColour backColor = 0xFFFFFFFF;
  vElementList children{10, 100};
  int32_t layoutWidth = 0;
  vParagraphStyle* style = nullptr;
  int32_t lineHeightCache = 0;
};
