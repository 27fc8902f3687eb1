// The element base of the document model, its type codes, the hyperlink an
// element may own, the text position and the owning element list.
//
// A document in the view engine is a list of paragraphs and tables, each an
// ordered list of elements: text runs, line breaks, pictures, anchors and
// the rest. vElement is what they have in common: a size measured on a
// drawing context, the line layout put it on, its baseline, a selection and
// the virtual operations the paragraph drives them through. vTextPos is the
// place of the caret, a selection end or an edit in that tree.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"
#include "view/vdraw.h"

class vFont;
class vParagraph;
class vTableCell;

// The 16-bit element type codes; the stored format's reader and writers and
// the view dispatch on them.
enum vElementType : uint16_t {
  etText = 0,         // vTextRun
  etIcon = 1,         // vIconElement
  etRule = 2,         // vRuleElement
  etMarcerIcon = 3,   // vMarcerIconElement
  etAnchor = 4,       // vAnchor
  etLineBreak = 5,    // vLineBreak
  etParagraph = 6,    // vParagraph
  etOle = 7,          // vOleElement
  etPicture = 8,      // vPictureElement
  etTableCell = 9,    // vTableCell
  etTable = 10,       // vTable
  etFieldText = 11,   // vFieldText
  etFieldAnchor = 12, // vFieldAnchor
  etAttach = 13,      // vAttachElement
  etIconEx = 14,      // vIconElementEx
  etPageBreak = 15,   // vPageBreak
  etTreeItem = 16,    // vTreeItemElement
};

// Keys of caret moves.
enum : uint32_t { keyQuery = 0, keyEnd = 0x23, keyHome = 0x24, keyLeft = 0x25, keyRight = 0x27 };

// The hyperlink of an element. target is "/" module "/" document, optionally
// followed by "#" or "?" and a name; other forms are kept as they are.
class vLink {
 public:
  vLink(const char* target, int32_t type) : target(target), type(type) {}
  vLink(const vLink& other) = default;
  vLink& operator=(const vLink& other) = default;

  // The first "/" token, atoi, truncated to 16 bits; 0 when there is none.
  uint16_t moduleId() const;
  // The next token up to "#" or "?", strtoul base 10; 0 when there is none.
  uint32_t targetNumber() const;
  // The name after "#" or "?"; empty when there is none.
  vString targetName() const;
  // The visited-link colour when the target was followed, else the link
  // colour of the view settings; a found target marks the link visited.
  vColour color();

  bool operator==(const vLink& o) const { return target == o.target && type == o.type; }
  bool operator!=(const vLink& o) const { return !(*this == o); }
  void setFocused(bool on) { focused = on ? 1 : 0; }
  bool isFocused() const { return focused != 0; }
  int32_t getType() const { return type; }
  void setType(int32_t t) { type = t; }
  const vString& getTarget() const { return target; }
  const vString& getTip() const { return tip; }
  void setTip(const char* text) { tip.assign(text); }
  bool isVisited() const { return visited != 0; }

 private:
  vString target;
  vString tip;
  int32_t type = 0;
  int32_t visited = 0;
  int32_t focused = 0;
};

// The process-wide list of visited link targets (the part before "#" or
// "?"); the document windows add a target when a link is followed.
vSortedStringArray& vVisitedLinks();

class vElement;

// A position in the element tree.
class vTextPos : public vStatus {
 public:
  vTextPos() = default;
  vTextPos(const vTextPos& other);
  vTextPos& operator=(const vTextPos& other);

  void reset();
  void set(vElement* element, uint32_t offset);
  void setParagraph(vElement* p) { paragraph = p; }
  void setCell(vTableCell* c) { cell = c; }
  void assign(const vTextPos& other);
  bool operator==(const vTextPos& o) const;
  vElement* getParagraph() const { return paragraph; }
  vElement* getElement() const { return element; }
  vTableCell* getCell() const { return cell; }
  uint32_t getOffset() const { return offset; }
  // The text of the paragraph (the cell when set) before the position
  // (before set) or from it on. Nothing without a paragraph; an element
  // that is not there gives nothing after and the whole text before.
  void textAround(vString& out, bool before) const;

 private:
  vElement* paragraph = nullptr; // a vParagraph or vTable
  vElement* element = nullptr;
  vTableCell* cell = nullptr;
  uint32_t offset = 0;
};

class vElement {
 public:
  vElement(vElementType type, vLink* link);
  vElement(const vElement&) = delete;
  vElement& operator=(const vElement&) = delete;

  // ---- virtual operations, in slot order ----
  virtual void makeLink(vParagraph* owner, const vString& target, int32_t linkType);
  virtual void setColor(vColour colour, int32_t which, bool restore) {}
  virtual void setFont(const vFont* font) {}
  virtual void colorSelection(vParagraph* owner, vColour colour, int32_t which, vTextPos* caret) {}
  virtual void setSelectionAttributes(vParagraph* owner, uint8_t bits, vTextPos* caret) {}
  virtual ~vElement();
  virtual int32_t length() { return 1; }
  // Draws at the pen's left edge and advances it by the element's width.
  virtual void draw(vDrawContext* dc, vRect* pen, bool showMarks) {}
  virtual void measure(vDrawContext* dc) {}
  virtual int32_t minWidth(vDrawContext* dc, vTextPos* caret) { return 0; }
  virtual vElement* splitAt(uint32_t offset) { return nullptr; }
  virtual vElement* splitToWidth(int32_t width, vDrawContext* dc, vTextPos* caret, bool force) {
    return nullptr;
  }
  virtual int32_t drawnWidth(vDrawContext* dc) { return width; }
  virtual uint32_t offsetAt(int32_t x, vDrawContext* dc) { return 0; }
  virtual uint32_t selectionEdge(bool start) { return 0; }
  virtual bool containsPosition(const vTextPos* pos);
  virtual uint32_t positionCount() { return 1; }
  virtual bool isVisible() { return true; }
  virtual bool moveCaret(uint32_t key, vTextPos* pos) { return false; }
  virtual int32_t caretPoint(uint32_t offset, vDrawContext* dc) { return 0; }
  virtual bool select(uint32_t start, uint32_t end);
  virtual bool isSelected() { return selected != 0; }
  virtual bool deleteSelection() { return false; }
  virtual void clearSelection() { selected = 0; }
  virtual void getText(vString& out, bool selectedOnly) { out.clear(); }
  virtual int32_t blankCount() { return 0; }
  virtual bool hasTextCaret(uint32_t offset) { return false; }
  virtual vElement* clone(bool selectedOnly) = 0;
  virtual uint32_t editChar(char ch, uint32_t offset, vDrawContext* dc) { return offset; }

  // ---- accessors ----
  vElementType getType() const { return type; }
  vLink* getLink() const { return link; }
  // Replaces the link, deleting the previous one.
  void setLink(vLink* l);
  int32_t getWidth() const { return width; }
  int32_t getHeight() const { return height; }
  void setSize(int32_t w, int32_t h) {
    width = w;
    height = h;
  }
  void setWidth(int32_t w) { width = w; }
  int32_t getLine() const { return line; }
  void setLine(int32_t l) { line = l; }
  int32_t getBaseline() const { return baseline; }
  void setBaseline(int32_t b) { baseline = b; }
  int32_t getAscent() const { return ascent; }
  // Text runs and field text.
  bool isText() const { return type == etText || type == etFieldText; }
  // The kinds that take fonts and colours from the paragraph style.
  bool takesStyleFont() const;

 protected:
  vLink* link;
  int32_t width = 0;
  int32_t height = 0;
  vElementType type;
  int32_t line = 0;
  int32_t baseline = 0;
  int32_t ascent = 0;
  int32_t selected = 0;
};

// An owning list of elements: deleting an item deletes the element.
class vElementList {
 public:
  explicit vElementList(int32_t initial = 100, int32_t growth = 1000);
  ~vElementList();
  vElementList(const vElementList&) = delete;
  vElementList& operator=(const vElementList&) = delete;

  int32_t getCount() const { return items.getCount(); }
  vElement* at(int32_t i) const { return items.at(i); }
  void add(vElement* e) { items.add(e); }
  void insert(vElement* e, int32_t index) { items.insert(e, index); }
  // The index of e, or -1.
  int32_t indexOf(const vElement* e) const;
  // Removes without deleting and returns the element.
  vElement* detach(int32_t index);
  void removeAndDelete(int32_t index);
  void deleteAll();

 private:
  vRawArray<vElement*> items;
};
