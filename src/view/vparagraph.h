// The paragraph: the container in which text and objects are laid out.
//
// vParagraph owns an ordered list of elements and takes a paragraph style;
// it measures its elements, breaks them into lines for a width and
// justifies them, and draws, hit-tests and places the caret along those
// lines. Every layout computation goes through the drawing interface, so a
// paragraph lays out the same on the fake metrics as on a window.
#pragma once

#include <memory>
#include <vector>

#include "view/velement.h"
#include "view/vicons.h"

class vAnchor;
class vAttachElement;
class vFieldAnchor;
class vIconElement;
class vLineBreak;
class vOleElement;
struct vOleItem;
class vPageBreak;
class vParagraphStyle;
class vPictureElement;
class vRuleElement;
class vTextRun;
class vTreeItemElement;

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
  bool select(uint32_t, uint32_t) override;
  bool isSelected() override;
  bool deleteSelection() override;
  void clearSelection() override;
  bool containsPosition(const vTextPos* pos) override;

  // ---- layout ----
  // Drops empty children, merges equal neighbouring runs when a position is
  // given (keeping it on the same character) and measures every child, lines
  // cut only at line breaks.
  virtual void measure(vDrawContext* dc, vTextPos* pos);
  // The width of the next layout; the height the paragraph will have then if
  // its area stays the same.
  int32_t setLayoutWidth(int32_t w);
  // Breaks the children into lines for the layout width; the change of
  // height.
  virtual int32_t layout(vDrawContext* dc, vTextPos* pos);
  // The position under (x, y) of the paragraph's coordinates; exact: none
  // beside the text. False when no child was found.
  virtual bool hitTest(int32_t x, int32_t y, int32_t width, vTextPos* pos, vDrawContext* dc,
                       bool exact);
  // The caret's place for pos in out (left, top); returns its height.
  virtual int32_t caretPoint(vRect& out, int32_t width, const vTextPos& pos, vDrawContext* dc);
  void lineAndColumn(const vTextPos& pos, int32_t& lineOut, int32_t& column);
  int32_t elementTop(vElement* e);
  int32_t lineHeight(vDrawContext* dc);
  bool positionAt(vTextPos* pos, vElement* e);

  // ---- content (vparagraphedit.cpp) ----
  // The add and insert operations return the new element. Those given a
  // position split the element under it at its offset and put the new
  // element there (before it at offset 0); without one they append. New
  // text, rules, breaks and attachments take the style's plain font and
  // colour.

  // A run with a link when target is given (the operation deletes target).
  vTextRun* addText(const char* text, vString* target, int32_t linkType, vTextPos* pos);
  // A field marker and its field text; the marker is returned.
  vFieldAnchor* addField(const char* text, int32_t fieldNumber, vTextPos* pos);
  vRuleElement* addRule(vTextPos* pos);
  // The user inserts these: their local files may be opened and read.
  vAttachElement* insertAttachment(const char* reference, vTextPos* pos);
  vPictureElement* insertPicture(const char* source, vTextPos* pos);
  vLineBreak* addLineBreak();
  vPageBreak* addPageBreak();
  // Null for a table.
  virtual vAnchor* addAnchor(const char* name);
  vIconElement* addIcon(vIcon icon);
  // A picture of a document (not trusted), with a link when target is
  // given (target stays the caller's).
  vPictureElement* addPicture(const char* source, int32_t w, int32_t h, const vString* target,
                              int32_t linkType);
  vOleElement* addOlePlaceholder(int32_t w, int32_t h);
  // An embedded item shown at w x h (plus 4): a document's item stays the
  // document's, a loose one becomes the element's.
  vOleElement* addOleItem(vOleItem* item, int32_t w, int32_t h);
  vOleElement* addOleItem(std::unique_ptr<vOleItem> item, int32_t w, int32_t h) {
    return addOleItem(item.release(), w, h);
  }

  // Character input at pos: 13 Enter (a line break), 0 deletes the
  // character at the caret, 9 is ignored. Measures the paragraph.
  virtual void typeChar(char ch, vTextPos* pos, vDrawContext* dc);
  // Moves other's children to the end of this paragraph (a table is
  // refused) and measures; false when refused.
  virtual bool appendParagraph(vTextPos* pos, vParagraph* other, vDrawContext* dc);
  // Selects from `from` to `to` (either may lie in another paragraph or be
  // null); whether this paragraph has a selection afterwards.
  virtual bool selectRange(const vTextPos* from, const vTextPos* to);
  int32_t textLength();
  // Copies text from character *pos on into buffer (at most size bytes);
  // *pos becomes the next character to read, 0 when everything was read.
  int32_t readText(char* buffer, int32_t size, int32_t* pos, bool selectedOnly);

  // ---- links (neighbours with equal links count as one) ----
  void linkSelection(const vString& target, int32_t linkType);
  void removeLink(vElement* e);
  void setLinkType(vElement* e, int32_t linkType);
  void setLinkFocused(vElement* e, bool on);
  vElement* nextLink(vElement* after, bool backward);

  // ---- finding children ----
  virtual vAnchor* nextAnchor(vElement* after);
  virtual vAnchor* previousAnchor(vElement* before);
  // type -1: simply the next child.
  virtual vElement* nextOfType(vElement* after, int32_t type);
  vElement* nextOle(vElement* after) { return nextOfType(after, etOle); }
  vElement* nextPicture(vElement* after) { return nextOfType(after, etPicture); }
  // Line and heading anchors for navigation and export; count and number
  // carry over from paragraph to paragraph.
  virtual void prepareAnchors(int32_t* count, int32_t* number);
  virtual void removeAnchors();

  // ---- colours and attributes of the selection ----
  using vElement::colorSelection;
  virtual void colorSelection(vColour colour, int32_t which, vTextPos* pos);
  // With an element: its bits and font; without: the selection's bits are
  // added (or removed when clear is set).
  virtual void setAttributes(vElement* e, uint8_t bits, bool clear, vTextPos* pos);
  // The bits every selected text element has; 0xFF when none is selected.
  virtual uint8_t commonAttributes();

  // ---- card fields and search marks ----
  void setFieldValues(vFieldAnchor* marker, const std::vector<vString>& values);
  void getFieldValues(vFieldAnchor* marker, std::vector<vString>& values);
  // Marks characters [start, start + length) of the text elements and line
  // breaks: replaced by text, coloured as a found word, or selected. The y
  // of the range's line within the paragraph.
  int32_t markRange(int32_t start, int32_t length, bool highlight, const char* text);
  void clearHighlights(bool words);

  // Orders two positions of this paragraph by element and offset; a
  // position without element orders first. <0, 0 or >0.
  int32_t comparePositions(const vTextPos& a, const vTextPos& b) const;

  // ---- pages, positions and text offsets ----
  // The page number at a document y.
  virtual int32_t pageAt(int32_t y);
  // The characters (getText) before e; all of them when e is not a child.
  virtual int32_t charOffsetOf(vElement* e);
  // pos := the child holding character n and the offset inside it.
  virtual void positionAtChar(vTextPos* pos, int32_t n);
  // A soft page break before character n (appended beyond the text).
  void insertSoftBreak(int32_t n, int32_t page);
  virtual void removeSoftBreaks();
  int32_t getSoftBreaks() const { return softBreaks; }
  void setFirstPage(int32_t page) { firstPage = int16_t(page); }
  int32_t getFirstPage() const { return firstPage; }
  // Draws (or only measures) the lines from child start (null: the first)
  // up to child index end that fit rect. On a stop rect's bottom is the top
  // of the line that did not fit and the answer the child that begins it
  // (null when that is start); when everything fitted, null.
  vElement* drawPortion(vElement* start, vDrawContext* dc, vRect* rect, bool draw, int32_t end);
  // The first selected child at its selection start, or the last at its end.
  void selectionBoundary(vTextPos* pos, bool start);
  void positionAtElement(vTextPos* pos, vElement* e, bool start);

  // ---- contents and printing predicates ----
  int32_t getContentsLevel() const { return contentsLevel; }
  bool isContentsHidden() const { return contentsHidden != 0; }
  void setContents(int32_t level, bool hidden);
  // Document title, section title or right-aligned style.
  bool isHeadingStyle() const;
  // Invisible, or only characters up to 32 and no-break spaces.
  bool isBlank();

  // ---- tree paragraphs ----
  vTreeItemElement* treeItem() const;
  int32_t treeLevel() const;
  bool isExpanded() const;
  // Sets the expanded state and shows or hides the deeper paragraphs that
  // follow this one in list.
  void setExpanded(bool on, vElementList& list);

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
  // The elements take their style's fonts at the current view scale
  // (colours, alignment and indents stay); then the paragraph is measured
  // again by its owner.
  void refreshFonts();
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

 protected:
  // A table or a cell: the element type, a style of kind 5 and the
  // alignment.
  vParagraph(vElementType type, vParagraphStyle* style, uint16_t alignment);

  int16_t softBreaks = 0;
  vElementList& childList() { return children; }
  int32_t pendingLayoutWidth() const { return layoutWidth; }

 private:
  struct LineWalk;
  int32_t wordWidth(int32_t j);
  bool endsWord(int32_t j);
  void isolateWord(int32_t j, vDrawContext* dc, vTextPos* pos);
  vRect contentBox(const vRect& p) const;
  // Puts e at pos (splitting the element there) or appends it; returns e.
  template <class T>
  T* placeAt(T* e, vTextPos* pos);
  // The index where an element goes for pos, splitting when needed; -1
  // when pos names no child.
  int32_t insertionIndex(vTextPos* pos);
  void moveAnchorsOutOfLinks();
  void endLine(int32_t j, int32_t lineIndex, int32_t ascentMax);

  // Applies the expanded state to the deeper paragraphs from index i of
  // list; the index after them.
  int32_t applyExpanded(vElementList& list, int32_t i, int32_t level, bool show);

  uint16_t alignment;
  int32_t indent = 10;
  int32_t spacing = 0;
  int32_t firstIndent;
  int32_t top = 0;
  int32_t contentsLevel = 0;
  int32_t contentsHidden = 0;
  int32_t noWrap = 0;
  int32_t visible = 1;
  vColour backColor = 0xFFFFFFFF;
  vElementList children{10, 100};
  int32_t layoutWidth = 0;
  vParagraphStyle* style = nullptr;
  int32_t lineHeightCache = 0;
  int16_t firstPage = 0;
};
