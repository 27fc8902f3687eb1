// Object elements: the elements of a paragraph that each stand for one
// object rather than text.
//
// Icons and their variants (bookmark markers, card-field markers, tree
// expand boxes, button-like icons), named anchors, horizontal rules, page
// breaks, embedded objects, attachments and pictures. Each measures, draws,
// takes the caret before, on and after itself, clones, and keeps what the
// stored format writes for it.
//
// Embedded objects of another platform cannot be shown here: an embedded
// item is kept as its zoom and its raw bytes, written back unchanged and
// drawn as an icon. Attachments and pictures that came with a received
// document are inert (shown, never opened or read from a local path) unless
// the user inserted them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vstring.h"
#include "view/velement.h"
#include "view/vicons.h"
#include "view/vpicture.h"

class CViewDocument;
class vOleElement;
class vPictureElement;
class vStream;
class vView;
class vsTextMarcer;

// The selection background of an object: the selection's colour when
// selected, window colour otherwise (never on a printer).
void drawSelectionBackground(vDrawContext* dc, const vRect& rect, bool selected);

class vObjectElement : public vElement {
 public:
  vObjectElement(vElementType type, vLink* link) : vElement(type, link) {}

  int32_t length() override { return present; }
  uint32_t positionCount() override { return 2; }
  int32_t minWidth(vDrawContext*, vTextPos*) override { return width; }
  uint32_t offsetAt(int32_t x, vDrawContext*) override { return x <= 0 ? 0 : (x < width ? 1 : 2); }
  int32_t caretPoint(uint32_t offset, vDrawContext*) override { return offset == 0 ? 0 : width; }
  bool moveCaret(uint32_t key, vTextPos* pos) override;
  bool hasTextCaret(uint32_t offset) override { return offset != 1; }
  bool deleteSelection() override;
  uint32_t editChar(char ch, uint32_t offset, vDrawContext*) override;
  bool isPresent() const { return present != 0; }

 protected:
  int32_t present = 1;
};

class vIconElement : public vObjectElement {
 public:
  vIconElement(vIcon icon, int32_t w, int32_t h, vElementType type = etIcon);
  void draw(vDrawContext* dc, vRect* pen, bool showMarks) override;
  vElement* clone(bool selectedOnly) override;
  vIcon getIcon() const { return icon; }

 protected:
  vIcon icon;
};

// An icon drawn as a small button; the document list draws its row buttons
// with the three frames.
class vIconElementEx : public vIconElement {
 public:
  vIconElementEx(vIcon icon, int32_t w, int32_t h) : vIconElement(icon, w, h, etIconEx) {}
  vElement* clone(bool selectedOnly) override;
  // Each draws the icon into pen, then a one-pixel frame around what it
  // covered.
  virtual void drawSunken(vDrawContext* dc, vRect* pen);
  virtual void drawRaised(vDrawContext* dc, vRect* pen);
  virtual void drawFlat(vDrawContext* dc, vRect* pen);

 private:
  void drawFramed(vDrawContext* dc, vRect* pen, vColour topLeft, vColour bottomRight);
};

// The icon of a text bookmark; points to the bookmark, never owns or reads it.
class vMarcerIconElement : public vIconElement {
 public:
  vMarcerIconElement(vIcon icon, int32_t w, int32_t h, vsTextMarcer* bookmark)
      : vIconElement(icon, w, h, etMarcerIcon), bookmark(bookmark) {}
  vElement* clone(bool selectedOnly) override;
  vsTextMarcer* getBookmark() const { return bookmark; }

 private:
  vsTextMarcer* bookmark;
};

// The marker of a card field in the text; its value follows it as field
// texts. Hidden (0 x 0) until shown, it still counts one unit of length.
class vFieldAnchor : public vIconElement {
 public:
  explicit vFieldAnchor(int32_t fieldNumber);
  ~vFieldAnchor() override;
  void draw(vDrawContext* dc, vRect* pen, bool showMarks) override;
  bool isVisible() override { return width != 0; }
  vElement* clone(bool selectedOnly) override;
  void setVisible(bool on);
  int32_t getFieldNumber() const { return fieldNumber; }
  // Takes ownership of the replacement text (null: none).
  void setReplacement(vString* text);
  const vString* getReplacement() const { return replacement.get(); }
  const vString& getFieldId() const { return fieldId; }
  void setFieldId(const char* id) { fieldId.assign(id); }

 private:
  int32_t fieldNumber;
  std::unique_ptr<vString> replacement;
  vString fieldId;
};

// The expand box of a printed tree item.
class vTreeItemElement : public vIconElement {
 public:
  explicit vTreeItemElement(int32_t level);
  void draw(vDrawContext* dc, vRect* pen, bool showMarks) override;
  vElement* clone(bool selectedOnly) override;
  int32_t getLevel() const { return level; }
  bool isExpanded() const { return expanded != 0; }
  void setExpanded(bool on) { expanded = on ? 1 : 0; }
  bool getHasChildren() const { return hasChildren != 0; }
  void setHasChildren(bool on) { hasChildren = on ? 1 : 0; }

 private:
  vIcon collapsedIcon = iconPlus;
  int32_t expanded = 0;
  vIcon expandedIcon = iconMinus;
  int32_t level;
  int32_t hasChildren = 0;
};

// An invisible named anchor: "h..." heading anchors and "l<number>" line
// anchors are made by the paragraph, others come from the document.
class vAnchor : public vElement {
 public:
  explicit vAnchor(const char* name) : vElement(etAnchor, nullptr), name(name) {}
  bool isVisible() override { return false; }
  vElement* clone(bool) override { return new vAnchor(name.c_str()); }
  const vString& getName() const { return name; }

 private:
  vString name;
};

// A horizontal rule across the rest of its line, numbered at its right end
// when number > 0.
class vRuleElement : public vObjectElement {
 public:
  vRuleElement(int32_t number, const vFont* font, vColour colour);
  void setColor(vColour c, int32_t, bool) override { color = c; }
  void setFont(const vFont* f) override { font = f; }
  int32_t minWidth(vDrawContext*, vTextPos*) override { return 0; }
  void measure(vDrawContext* dc) override;
  void draw(vDrawContext* dc, vRect* pen, bool showMarks) override;
  vElement* clone(bool selectedOnly) override;
  virtual void fitTo(const vRect& rect) { width = rect.width(); }
  int32_t getNumber() const { return number; }

 private:
  int32_t number;
  const vFont* font;
  vColour color;
};

// A page break: hard (from the document) or soft (placed by pagination).
class vPageBreak : public vElement {
 public:
  // A soft break before page pageNumber.
  vPageBreak(int32_t pageNumber, const vFont* font);
  // A hard break.
  explicit vPageBreak(const vFont* font);
  void setFont(const vFont* f) override { font = f; }
  void measure(vDrawContext* dc) override;
  bool hasTextCaret(uint32_t) override { return true; }
  void draw(vDrawContext* dc, vRect* pen, bool showMarks) override;
  // A soft break clones to nothing.
  vElement* clone(bool selectedOnly) override;
  bool isHard() const { return hard != 0; }
  int32_t getPageNumber() const { return pageNumber; }

 private:
  int32_t pageNumber;
  const vFont* font;
  uint8_t hard;
};

// An embedded item kept as it was stored: its zoom and its bytes.
//
// Stored form (little-endian):
//   offset 0  i32  zoom, display scale in per cent
//   offset 4  u32  length of the data
//   offset 8  ...  the item's data, kept byte for byte
//
// An item lives in the view document of its window (CViewDocument, which
// owns it and deletes it when its element lets it go); an item of a view
// without a document is owned by its element.
struct vOleItem {
  int32_t zoom = 100;
  std::vector<uint8_t> data;
  // The document that owns the item; none: its element owns it.
  CViewDocument* document = nullptr;
  // The element that shows the item (none until an element takes it).
  vOleElement* owner = nullptr;

  // Reads the stored form; false (the item unchanged) when the stream ends
  // early or the length is beyond maxLength.
  bool readFrom(vStream* stream, uint32_t maxLength = 64u << 20);
  bool writeTo(vStream* stream) const;
};

class vOleElement : public vObjectElement {
 public:
  // An element for an item: a new item made by (or adopted into) a
  // document stays the document's, a loose one becomes the element's.
  explicit vOleElement(vOleItem* item);
  explicit vOleElement(std::unique_ptr<vOleItem> item) : vOleElement(item.release()) {}
  // A placeholder of w x h plus 4 for an object whose stream failed to read.
  vOleElement(int32_t w, int32_t h);
  ~vOleElement() override;
  vOleElement(const vOleElement&) = delete;
  vOleElement& operator=(const vOleElement&) = delete;
  // Reads an item into document (none: the element keeps it); on failure
  // the element stays without one. The size is the stored one (w, h plus
  // 4) either way.
  bool loadItem(vStream* stream, CViewDocument* document = nullptr);
  void measure(vDrawContext* dc) override {}
  void draw(vDrawContext* dc, vRect* pen, bool showMarks) override;
  // A copy with a copy of the item, made in the item's document.
  vElement* clone(bool selectedOnly) override;
  vOleItem* getItem() const { return item; }
  // The document goes before the element: the item is gone, the element
  // stays as a placeholder of its size.
  void forgetItem() { item = nullptr; }

 private:
  void takeItem(vOleItem* it);
  vOleItem* item = nullptr;
};

class vAttachElement : public vObjectElement {
 public:
  // trusted: the user inserted it (only then may a local file be opened or
  // stored).
  vAttachElement(const char* reference, const vFont* font, vColour colour, bool trusted = false);
  ~vAttachElement() override;
  void setFont(const vFont* f) override { font = f; }
  void setColor(vColour c, int32_t, bool) override { color = c; }
  void draw(vDrawContext* dc, vRect* pen, bool showMarks) override;
  vElement* clone(bool selectedOnly) override;

  // The module's number of a stored attachment ("/" number "/" name), else 0.
  int32_t number() const;
  vString fileName() const;
  // Sets the title, keeping the extension it had (without one, the text is
  // taken whole).
  void rename(const char* text);
  void setSource(const char* path, bool owns);
  void refreshState(bool checkChanged);
  const char* choiceText() const;
  bool isBody() const;
  void makeBodyName();
  // A local file that came with a received document: shown, not opened.
  bool isInert() const { return number() == 0 && !trusted; }
  bool isTrusted() const { return trusted != 0; }
  // Opens the attachment: at once when its file is here, else through the
  // view's loader window. False when it is inert.
  bool open(vView* view, bool saveMode);
  // The step after the content arrived: saves to a path the user chooses
  // (save mode) or shows a private copy with the desktop's application.
  // False with a message when it could not.
  bool openNow();

  const vString& getFilePath() const { return filePath; }
  const vString& getTitle() const { return title; }
  const vString& getReference() const { return reference; }
  void setReference(const char* r) { reference.assign(r); }
  bool isChanged() const { return changed != 0; }
  bool hasLoaderWindow() const { return loaderWindow; }
  // Whether the fetched content goes to a file the user chooses.
  bool isSaveMode() const { return saveMode != 0; }
  void setSaveMode(bool on) { saveMode = on ? 1 : 0; }
  void setLoaderWindow(bool on) { loaderWindow = on; }
  void setSourceId(int32_t id) { sourceId = id; }
  int32_t getSourceId() const { return sourceId; }
  // The last private copy shown (its folder is 0700, the file 0600).
  const vString& getShownCopy() const { return shownCopy; }

 private:
  vIcon icon = iconFileGeneric; // by the MIME type of the title's extension
  vString reference;
  vString filePath;
  vString title;
  uint32_t fileTime = 0;
  int32_t changed = 0;
  int32_t ownsFile = 0;
  bool loaderWindow = false;
  const vFont* font;
  vColour color;
  int32_t saveMode = 0;
  int32_t sourceId = 0;
  int32_t trusted;
  vString shownCopy;
};

// A load of a picture's content hears when its element goes before the
// load has ended (a deleted paragraph, a closed view): it must forget the
// element at once.
class vPictureLoadWatcher {
 public:
  virtual void pictureGone(vPictureElement* element) = 0;

 protected:
  ~vPictureLoadWatcher() = default;
};

class vPictureElement : public vObjectElement {
 public:
  // trusted: the user inserted it; a local path from a received document
  // is never read.
  explicit vPictureElement(const char* source, bool trusted = false);
  vPictureElement(const char* source, int32_t w, int32_t h, bool trusted = false);
  // A copy shows the picture as it is now; a pending load stays with the
  // original.
  vPictureElement(const vPictureElement& other);
  ~vPictureElement() override;
  void draw(vDrawContext* dc, vRect* pen, bool showMarks) override;
  vElement* clone(bool) override { return new vPictureElement(*this); }

  int32_t pictureNumber() const;
  vString fileName() const;
  // A module picture waits for the view's loader; a local file is read now
  // (when trusted).
  void loadOrRequest(vView* view);
  // Reads the source file; a Windows bitmap is written again as JPEG (more
  // than 8 bits a pixel) or GIF in the temporary folder and read from there.
  bool loadFile();
  void setLoader(bool on) { loader = on; }
  void releaseLoader() {
    loader = false;
    watcher = nullptr;
  }
  // The load to tell when the element goes first (none: nobody is told).
  void watchLoad(vPictureLoadWatcher* w) { watcher = w; }
  void markLoaded() { loaded = 1; }
  bool isLoaded() const { return loaded != 0; }
  bool isMissing() const;
  bool isInert() const { return pictureNumber() == 0 && !trusted; }
  // The first element of list after this one (after set), or before it,
  // with the same source; null when none.
  vPictureElement* findSameSource(const std::vector<vElement*>& list, bool after) const;
  bool copySourceTo(vStream* stream) const;
  const vString& getSource() const { return source; }
  // The picture now stored elsewhere (a module's gallery): the shown
  // picture stays.
  void setSource(const char* text) { source.assign(text); }
  vPicture& getPicture() { return picture; }

 private:
  vPicture picture;
  vString source;
  bool loader = false;
  vPictureLoadWatcher* watcher = nullptr;
  vIcon missingIcon = iconMissingPicture;
  int32_t loaded = 0;
  int32_t trusted;
};
