// The base document view: the document as a list of paragraphs and tables
// laid out in document coordinates, and everything a user does to it.
//
// vView keeps each paragraph's top and the document's size, scrolls a
// window-sized part of it, paints that part, hit-tests points into text
// positions, keeps the caret and the selection, follows the mouse (press,
// drag, double click, cursor and tooltip), moves the link focus, takes keys
// and typed characters, relayouts after a resize, folds tree paragraphs,
// numbers headings and saves the document in the stored format. It is not a
// window: it reaches its window through vViewHost (vviewhost.h), which
// forwards paint, size, scroll, key and mouse events and gets back scroll
// bars, repaints, the caret box, the cursor and the tooltip. Document
// windows derive their views from it and override the hooks (followLink,
// relayout, createPictureWindow ...). Keys are the virtual keys below;
// modifiers come in as arguments, so the whole class runs headless.
//
// Coordinates: document coordinates are pixels of the measuring context;
// window coordinates are document coordinates minus (scrollX, scrollY).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vstring.h"
#include "view/velement.h"
#include "view/vprint.h"
#include "view/vundolist.h"
#include "view/vviewhost.h"

class vAnchor;
class vAttachElement;
class vParagraph;
class vParagraphStyle;
class vPictureElement;
class vStream;
class vTable;
class vWriterBase;
class vHtmlWriter;
struct vOleItem;
class CViewDocument;

// Virtual keys of the key handler.
enum : uint32_t {
  vkBack = 0x08,
  vkTab = 0x09,
  vkReturn = 0x0D,
  vkEscape = 0x1B,
  vkSpace = 0x20,
  vkPrior = 0x21,
  vkNext = 0x22,
  vkEnd = 0x23,
  vkHome = 0x24,
  vkLeft = 0x25,
  vkUp = 0x26,
  vkRight = 0x27,
  vkDown = 0x28,
  vkDelete = 0x2E,
};

// Scroll codes of onVScroll and onHScroll.
enum : int32_t {
  sbLineUp = 0,
  sbLineDown = 1,
  sbPageUp = 2,
  sbPageDown = 3,
  sbThumbTrack = 5,
};

// Kinds of undo steps.
enum : int32_t { undoInserted = 0, undoRemoved = 1, undoChanged = 2 };

class vView {
 public:
  // Pixels of a scroll line, and of background shown below the document's end.
  static constexpr int32_t lineStep = 30;
  static constexpr int32_t caretWidth = 4;

  explicit vView(vViewHost* host);
  virtual ~vView();
  vView(const vView&) = delete;
  vView& operator=(const vView&) = delete;

  // ---- hooks of the document windows ----
  virtual void prepareLeadingParagraphs(bool selectionOnly) {}
  virtual vSize clientSize();
  // The measuring context of the host (never null while the host lives).
  virtual vDrawContext* getDC();
  // Character input at the caret; mode 3 turns '"' into guillemets. True
  // when the character was taken.
  virtual bool typeChar(uint32_t ch, int32_t mode, bool shift = false);
  // Saves paragraph as it is now as an undo record of kind (nothing
  // without a paragraph); pos: the caret, kept when it lies in paragraph.
  virtual void recordUndo(int32_t kind, vElement* paragraph, const vTextPos* pos);
  // Takes back the last step (all records of its group).
  virtual void undo();
  // The paragraph style of the selected paragraphs (or the caret's).
  virtual void setParagraphStyle(vParagraphStyle* style);
  // Contents level 0 (none) to 7 of the selected paragraphs (or the caret's).
  virtual void setContentsLevel(int32_t level);
  virtual void toggleHiddenContentsItem();
  virtual void toggleHiddenFields();
  virtual bool hiddenFieldsShown();
  // Indicators of the caret's style and contents level (command states of
  // the hosts that have them).
  virtual void updateStyleIndicator() {}
  virtual void updateLevelIndicator() {}
  virtual void relayout() {}
  virtual void followLink(bool shift) {}
  virtual void goToAnchor(const char* name);
  virtual bool activateElement(vElement* element) { return false; }
  virtual void refreshFields() {}
  virtual vParagraphStyle* baseStyle();
  // A window that fetches an attachment's or a module picture's content;
  // false when the view makes none (a picture then shows as missing).
  virtual bool createAttachmentWindow(vAttachElement* element) { return false; }
  virtual bool createPictureWindow(vPictureElement* element) { return false; }

  // ---- structure ----
  // Appends a paragraph or table (taking it over); with layOut it is placed
  // below the others. Null (the paragraph deleted) for a table without cells.
  vParagraph* addParagraph(vParagraph* paragraph, bool layOut);
  // Reads a document in the stored format from source (the styles of
  // theViewSettings, which must be loaded) and appends its paragraphs
  // without laying them out; the count appended. The caller then calls
  // relayoutAll (the host's documentChanged does).
  // ended: whether the reading reached the document's end ("</HTML>"); a
  // stored document that does not is damaged (cut off, or no document).
  int32_t readDocument(vStream* source, bool htmlMode = false, bool* ended = nullptr);
  int32_t paragraphCount() const { return paragraphs.getCount(); }
  vParagraph* paragraphAt(int32_t index) const;
  int32_t indexOf(const vElement* paragraph) const { return paragraphs.indexOf(paragraph); }
  // The paragraph covering document y, or null.
  vParagraph* paragraphAtY(int32_t y) const;
  vParagraph* nextParagraph(const vElement* p) const;
  vParagraph* previousParagraph(const vElement* p) const;
  // The window band of a visible paragraph: (0, its window y, client width,
  // client height); false when it is not visible.
  bool paragraphRect(const vElement* p, vRect& out);
  vSize documentSize() const { return {documentWidth, documentHeight}; }
  void setDocumentSize(vSize s) {
    documentWidth = s.width;
    documentHeight = s.height;
  }
  // The full relayout pass at the client width (the document windows' own
  // relayout; measure 0 only takes the styles again).
  void relayoutAll(bool measure = true);
  void relayoutCaretParagraph();
  // The host's size handler: keeps the paragraph at the top where it was.
  void afterResize();

  // ---- painting and scrolling ----
  // Paints the visible part into dc (the host erased the background).
  void paint(vDrawContext* dc);
  void updateScrollBars();
  int32_t onVScroll(int32_t code, int32_t trackPosition = 0);
  int32_t onHScroll(int32_t code, int32_t trackPosition = 0);
  int32_t scrollBy(int32_t dy);
  int32_t scrollXBy(int32_t dx);
  int32_t getScrollX() const { return scrollX; }
  int32_t getScrollY() const { return scrollY; }
  int32_t maxScrollY();
  int32_t maxScrollX();

  // ---- positions, caret, selection ----
  void positionFromPoint(vTextPos& pos, vPoint point);
  void normalizePosition(vTextPos& pos);
  void updateCaret(bool scroll);
  // The earlier of two positions; null when they are equal.
  const vTextPos* comparePositions(const vTextPos& a, const vTextPos& b) const;
  void setSelection(const vTextPos& a, const vTextPos& b);
  void clearSelection();
  bool hasSelection() const { return selectionPresent != 0; }
  uint8_t getSelectionAttributes() const { return selectionAttributes; }
  void selectAll();
  const vTextPos& getAnchor() const { return anchor; }
  void setAnchor(const vTextPos& pos) { anchor = pos; }
  int32_t getCaretHeight() const { return caretHeight; }
  // The caret's box in window coordinates; empty when none shows.
  const vRect& caretBox() const { return caretRect; }
  void caretLineColumn(int32_t& line, int32_t& column);
  // The element's place in document coordinates.
  void elementPoint(vElement* element, vPoint& out);

  // ---- mouse ----
  // A left press; false when the host is to start a drag (beginDrag).
  bool onLButtonDown(vPoint point, bool shift);
  // The drag after an unhandled press: with Shift from the end of the last
  // drag, else from the point (the selection cleared unless Ctrl is held).
  void beginDrag(vPoint point, bool shift, bool ctrl);
  // The pointer moved while the button is held (window coordinates).
  void dragTo(vPoint point);
  // The drag timer's tick while the pointer is outside the window: scrolls a
  // line toward it. The delay until the next tick in milliseconds.
  int32_t dragTick(vPoint point);
  // Button up or capture lost.
  void endDrag();
  bool isDragging() const { return dragging; }
  // Where the last drag ended, in document coordinates.
  vPoint lastDragEnd() const { return dragEnd; }
  bool onLButtonDblClk(vPoint point, bool ctrl = false);
  // Sets the cursor and tooltip for the pointer at point; false when the
  // host is to set its default cursor.
  bool updateTip(vPoint point);
  // The right press: the caret goes to the point (selection kept when the
  // paragraph there is selected).
  void onRButtonDown(vPoint point);

  // ---- links ----
  void setHotLink(const vTextPos* pos);
  const vTextPos& getHotLink() const { return hotLink; }
  void nextLink(bool backward);
  void focusLink(vParagraph* paragraph, vElement* element);

  // ---- editing at the caret ----
  bool splitParagraph(vTextPos& pos, vParagraph* paragraph);
  bool deleteSelection();

  // ---- keys ----
  bool handleNavigationKey(uint32_t key, bool shift, bool ctrl);
  bool moveCaretByKey(uint32_t key, bool ctrl);
  void scrollByKey(uint32_t key, bool ctrl);
  bool moveCaretHorizontally(uint32_t key);

  // ---- trees ----
  void toggleExpanded(const vTextPos& pos);
  void setAllParagraphsFlag(bool expanded);
  vElement* firstVisibleElement();

  // ---- anchors, numbering, saving ----
  vAnchor* anchorOfPosition(const vTextPos& pos, int32_t& offset);
  void positionFromAnchor(vTextPos& pos, const char* name, int32_t offset);
  void numberHeadings();
  bool writeContents(vHtmlWriter* writer);
  bool saveHtml(vStream* stream, bool withContents);
  void collectPictures(std::vector<vPictureElement*>& list, int32_t documentNumber);
  void collectAttachments(std::vector<vAttachElement*>& list);
  void selectionLabels(std::vector<int32_t>& list);
  vElement* nextOleElement(vElement* after);
  int32_t lastLabelNumber() const { return lastHeadingNumber; }

  // ---- printing (vviewprint.cpp) ----
  // A print target on the default printer and paper (vViewEnv's maker),
  // marked as preview; null without one. Callers own it.
  static std::unique_ptr<vPrintTarget> createPrintInfo();
  // The printer's unprintable margins in HIMETRIC, each rounded down to 10;
  // empty without a target.
  static vRect printPageRect(const vPrintTarget* info);
  // Maps dc so a logical unit is a screen pixel; page comes in device units
  // and leaves as the body in logical units; area gets the header and footer
  // area.
  static void setupPrintDC(vDrawContext* dc, const vPrintTarget& info, vRect& page,
                           const vRect& printerMargins, vRect& area);
  bool isSelectionPrint(const vPrintTarget* info);
  // Lays the print items out into pages on the target's body; the page
  // count (0 without a target). The pages stay until clearPages.
  int32_t paginate(vPrintTarget* info, bool selectionOnly);
  void clearPages();
  bool isPaginated() const { return pages != nullptr; }
  int32_t pageCount() const { return pages ? int32_t(pages->size()) : 0; }
  const std::vector<vPageStart>* pageStarts() const { return pages.get(); }
  // Prints page n (1-based) onto out.
  void printPage(vDrawContext* out, int32_t n, vPrintTarget* info);
  // "Страница %d из % d" for the page at the window's top; false when the
  // document is not paginated or nothing lies at the top.
  bool pageIndicator(vString& out);
  void updateAnchorPages(vParagraph* paragraph, int32_t page);
  // The printed sequence: the leading paragraphs (unless only the selection
  // is printed), then the document's.
  int32_t printItemCount(bool selectionOnly) const;
  vParagraph* printItem(int32_t index, bool selectionOnly) const;
  int32_t printItemIndex(const vElement* paragraph, bool selectionOnly) const;
  vElementList& leading() { return leadingParagraphs; }
  vAnchorPageList& anchorPageList() { return anchorPages; }
  // "Показать страницы": on paginates on the default paper and marks the
  // page ends in the text, off clears them; the settings keep the switch.
  // False when it was to go on and no print target could be made.
  bool setShowPages(bool on);
  bool showsPages() const { return showPages != 0; }
  // Edits that remove or replace paragraphs hold one of these: the
  // pagination is cleared first and made again at its end when the view
  // shows pages.
  class PagesPause {
   public:
    explicit PagesPause(vView& view);
    ~PagesPause();
    PagesPause(const PagesPause&) = delete;
    PagesPause& operator=(const PagesPause&) = delete;

   private:
    vView& view;
    bool repaginate;
  };
  // ---- editing (vviewedit.cpp): 1 done, 0 refused ----
  // An empty fileName takes the picture from the clipboard.
  int32_t insertPicture(const char* fileName);
  int32_t insertFile(const char* fileName);
  int32_t insertRule();
  int32_t insertPageBreak();
  int32_t insertField(int32_t fieldNumber, const char* text, const char* id);
  int32_t insertOleItem(std::unique_ptr<vOleItem> item);
  int32_t insertTable(int32_t rows, int32_t columns, int32_t widthPercent, int32_t cellAlignment,
                      int32_t tableAlignment, int32_t cellVerticalAlignment, int32_t noWrap);
  int32_t setTableProperties(int32_t rows, int32_t columns, int32_t widthPercent,
                             int32_t cellAlignment, int32_t tableAlignment,
                             int32_t cellVerticalAlignment, int32_t noWrap);
  // The caret cell's row, its column, or the cell (the selected cells when
  // there are). -1 leaves alignments, width and no-wrap; a border mask of 0
  // leaves the borders; background -2 unchanged, -1 none.
  int32_t setRowProperties(int32_t alignment, int32_t percent, uint32_t borderBits,
                           uint32_t borderMask, int64_t background, int32_t vAlignment,
                           int32_t noWrap);
  int32_t setColumnProperties(int32_t alignment, int32_t percent, uint32_t borderBits,
                              uint32_t borderMask, int64_t background, int32_t vAlignment,
                              int32_t noWrap);
  int32_t setCellProperties(int32_t alignment, int32_t percent, uint32_t borderBits,
                            uint32_t borderMask, int64_t background, int32_t vAlignment,
                            int32_t noWrap);
  int32_t deleteTable();
  int32_t addRow();
  int32_t addColumn();
  int32_t deleteRow();
  int32_t deleteColumn();
  int32_t toggleBorder(uint32_t which);
  bool borderState(uint32_t which);
  int32_t setCellAlignment(int32_t which);
  bool cellAlignmentState(int32_t which);
  int32_t mergeDown();
  int32_t mergeRight();
  int32_t splitCells();
  void selectTable();
  int32_t toggleAttribute(uint8_t bit);
  int32_t setTextColor(vColour color);
  int32_t makeLink(const char* linkText, int32_t linkType);
  int32_t caseSelection(bool upper);
  int32_t removeSpacesInSelection();
  // Re-wraps the monospaced text at the caret (or selected) to 66 columns.
  // The new lines are written to scratch first (a memory stream when null);
  // when that fails the text is put back as it was and 0 returned.
  int32_t reflowPreformatted(vStream* scratch = nullptr);
  int32_t undoCount() const { return undoList.count(); }
  // The document of the view's window (not owned): every recorded edit sets
  // its modified mark; undo back to the text as read clears it. The
  // embedded items the view read before it had a document move into it.
  void setDocument(CViewDocument* d);
  CViewDocument* getDocument() const { return document; }
  const vUndoList& getUndoList() const { return undoList; }
  bool hiddenContentsState();
  bool hasContentsItems();
  // Whether the caret lies in a table.
  bool tableAtCaret() const { return selectedTable() != nullptr; }

  // ---- clipboard (vviewclipboard.cpp) ----
  int32_t copy();
  int32_t copyTable();
  // format: 0 the best kind on the clipboard, else that clipboard kind.
  int32_t paste(int32_t kind);
  bool canPaste();
  int32_t pasteText(const char* text);
  // Inserts the paragraphs at the caret as one step; the view takes them
  // over (the list is emptied).
  int32_t insertParagraphs(std::vector<vParagraph*>& list);
  // The readers of the clipboard kinds; each takes the stream's bytes.
  int32_t insertPlainText(vStream* stream);
  int32_t pasteStoredFormat(vStream* stream);
  int32_t applyTableProperties(vStream* stream);

  // ---- state ----
  bool isEditable() const { return editable != 0; }
  void setEditable(bool on) { editable = on ? 1 : 0; }
  bool inCaretMode() const { return caretMode != 0; }
  void setCaretMode(bool on) { caretMode = on ? 1 : 0; }
  vTable* selectedTable() const;
  vViewHost* getHost() const { return host; }
  int32_t getWindowFlagA() const { return windowFlagA; }

 protected:
  // Called where paragraph tops may have changed.
  void layoutHook() {}
  // Measures and breaks a paragraph for the client width (pos kept on its
  // character); the change of height.
  int32_t layOut(vParagraph* p, vTextPos* pos = nullptr);
  // Gives each paragraph from index on the bottom of the one before.
  void restack(int32_t from);
  void recomputeSelectionSummary();
  void invalidateParagraph(const vElement* p, bool erase);
  void invalidateFrom(const vElement* p);
  vParagraph* caretParagraph() const;
  // The style of a paragraph kind from the view settings (the base style
  // without settings).
  vParagraphStyle* styleForKind(uint32_t kind);
  // Editing helpers (vviewedit.cpp).
  vParagraph* textTarget(vParagraph* p);
  void addTrailingParagraph(vParagraph* p);
  void applyUndoRecord(vUndoRecord& record);
  void placeCaretAtStart(vParagraph* p);
  // Lays out p again keeping the document height right.
  void remeasure(vParagraph* p);
  std::vector<vParagraph*> selectedParagraphs();
  // The clipboard's picture saved as a temporary file (empty when none).
  vString pictureFromClipboard();

  int32_t caretHeight = 0;
  int32_t lastHeadingNumber = 0;
  int32_t selectionPresent = 0;
  uint8_t selectionAttributes = 0;
  int32_t windowFlagA = 0;
  int32_t editable = 0;
  int32_t caretMode = 0;
  int32_t showPages = 0;
  int32_t windowFlagB = 0;
  vTextPos anchor;
  vTextPos hotLink;
  vElementList paragraphs{100, 1000};
  vUndoList undoList{30};
  vViewHost* host;
  CViewDocument* document = nullptr;
  int32_t documentWidth = 0;
  int32_t documentHeight = 0;
  int32_t scrollY = 0;
  int32_t scrollX = 0;
  vRect printerMargins;
  vElementList leadingParagraphs{10, 100};
  vAnchorPageList anchorPages;
  std::unique_ptr<std::vector<vPageStart>> pages;

 private:
  // A printing copy of item: cloned (the selection only with selectionOnly),
  // measured and laid out on dc for width.
  std::unique_ptr<vParagraph> printCopy(vParagraph* item, vDrawContext* dc, int32_t width,
                                        bool selectionOnly);
  // Lays paragraph out again for the screen after its page marks changed.
  void relayoutMarked(vParagraph* p);

  // The host's client rectangle in window coordinates.
  vRect clientRect();
  void invalidateBand(int32_t top, int32_t bottom, bool erase);
  // The table edge under a local point of an editable table view: cursor
  // 6..9, or 0.
  int32_t tableEdge(vTable* table, int32_t x, int32_t y, int32_t& left);
  void flipRange(const vTextPos& from, const vTextPos& to);
  bool mergeNext(vParagraph* p);
  void hideCaret();
  vParagraph* hitParagraph(vPoint point, int32_t& localX, int32_t& localY);

  vRect caretRect;
  // The drag in progress.
  bool dragging = false;
  vTextPos dragCurrent;
  vPoint dragPoint;
  vPoint dragEnd;
};
