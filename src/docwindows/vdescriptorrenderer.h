// The renderer base: the paragraphs of one pane, built from the answers of
// its descriptor's request and laid out for the pane's width. Every renderer
// (the text, the contents, the card) derives from it.
//
// The pane's window is reached through vRendererHost, a small interface the
// window implements (and the tests fake): the drawing context layout measures
// with, the client size, the target the pane's answers go to, redrawing, and
// the few document-window services a renderer asks for (an earlier history
// entry's descriptor, opening a descriptor, the document's key). The
// renderer owns its paragraphs; a view window draws them (draw) or adopts the
// list (paragraphs()).
//
// Long texts: paragraphs that arrive while nothing further is needed on the
// screen (below the visible part, with no anchor or hit to reach) are only
// appended; layoutPending lays them out in small slices when the window's
// event loop is idle, so that keys and scrolling stay live.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/vstring.h"
#include "view/vdraw.h"
#include "view/velement.h"
#include "view/vicons.h"
#include "view/vundolist.h"
#include "view/vviewhost.h"

class vAnswerTarget;
class vAttachElement;
class vFieldAnchor;
class vPagerView;
class vInfoModule;
class vLink;
class vParagraph;
class vPictureElement;
class vPrm;
class vStream;
class vView;
class vViewDescriptor;
class vWordListCondition;
class vsHitFragment;
class vsTextMarcer;
struct vShellPort;

// A text bookmark of the shown document, as the bookmark store gives it:
// where its mark starts and ends (an anchor name and a distance in
// characters after it) and its colour (0x00BBGGRR). The bookmark itself is
// the store's; the icon in the text only points to it.
struct vTextBookmarkMark {
  vsTextMarcer* bookmark = nullptr;
  vString startAnchor;
  int32_t startDistance = 0;
  vString endAnchor;
  int32_t endDistance = 0;
  int32_t colour = 0;
  int32_t moduleId = 0;
};
// The bookmark store as a text sees it (the bookmark library's, given to the
// window that shows the text by whoever makes it): the text bookmarks of a
// document (its number) for a kind of pane, and what is done for a text's
// bookmark icon: its name (1251), its removal from the store (file and
// item), its properties dialog ("Свойства закладки..."). Unset: no marks.
struct vTextBookmarks {
  std::function<std::vector<vTextBookmarkMark>(int32_t document, uint8_t kind)> marks;
  std::function<vString(vsTextMarcer* bookmark)> name;
  std::function<bool(vsTextMarcer* bookmark)> remove;
  std::function<void(vsTextMarcer* bookmark)> edit;
};

// Where a new text bookmark goes: its start and end, each an anchor name and
// a distance in characters after it (an empty end: to the end of the text),
// and the text it opens with (1251).
struct vTextBookmarkPlace {
  vString startAnchor;
  int32_t startDistance = 0;
  vString endAnchor;
  int32_t endDistance = 0;
  vString text;
};

// What the link properties dialog shows of a link and what it hands back.
// Texts in code page 1251.
struct vLinkProperties {
  // The module's name, or its number when no connected module has it;
  // empty when the link names no module.
  vString moduleText;
  // The document number, or the whole link text for a link without a
  // module.
  vString documentText;
  vString anchorText;
  // The module whose link types the dialog offers; null: none offered.
  vInfoModule* module = nullptr;
  // The link's type; the dialog leaves the chosen one here.
  int32_t linkType = 0;
};

// The icon of a text bookmark in the text.
constexpr vIcon vBookmarkIcon = iconBookmark;

class vRendererHost {
 public:
  // The loads of pictures and attachments of the renderers it hosts end.
  virtual ~vRendererHost();
  // The context that layout measures with; never null.
  virtual vDrawContext* drawContext() = 0;
  virtual int32_t clientWidth() = 0;
  virtual int32_t clientHeight() = 0;
  // Where the answers of the pane's requests go (the pane's window).
  virtual vAnswerTarget* answerTarget() = 0;
  // Repaints the pane (now: before returning).
  virtual void redraw(bool now) {}
  // Repaints the band of the pane from top to bottom (window heights; now:
  // before returning); a host that cannot repaint a part repaints it whole.
  virtual void redrawBand(int32_t top, int32_t bottom, bool now) { redraw(now); }
  // The total height or the scroll position changed.
  virtual void scrollBarsChanged() {}

  // ---- the document window's services ----
  // A descriptor of an earlier history entry showing the same module,
  // document and kind, or null.
  virtual vViewDescriptor* findEarlierDescriptor(int32_t moduleId, int32_t docNo, uint8_t kind) {
    return nullptr;
  }
  // Shows the descriptor in this window (a new history entry) or in a new
  // document window; takes it over.
  virtual void openDescriptor(std::unique_ptr<vViewDescriptor> descriptor, bool newWindow) {}
  // The document is being edited in its window.
  virtual bool isEditing() { return false; }
  // "/module/document" of the window's document.
  virtual vString documentKey() { return vString(); }
  // The card of the shown document: the texts of the field (by its number
  // in the text's markers) to show at its markers, the dictionary words of
  // a field with a dictionary, else its stored values. False when the card
  // has no value for it. The value is then marked as shown in the text.
  virtual bool cardFieldTexts(int32_t fieldNumber, std::vector<vString>& texts) { return false; }
  // Every card value loses its shown-in-text mark.
  virtual void clearCardShownMarks() {}
  // Whether the service marks (field markers among them) are shown.
  virtual bool serviceMarksShown() { return false; }
  // The link properties dialog; false when it was cancelled (or the host
  // has none).
  virtual bool linkProperties(vLinkProperties& link) { return false; }
  // The pane's text was changed (on) or is back as it was loaded (off).
  virtual void paneModified(bool on) {}
  // The bookmark store's text bookmarks, as the window was given them;
  // null: none.
  virtual const vTextBookmarks* textBookmarks() { return nullptr; }
  // The program's port (the browser, the status bar's progress) for a text
  // whose module has no data source of its own; null: none.
  virtual const vShellPort* shellPort() { return nullptr; }
  // A double click on a card field's marker: the host edits the card's
  // value of that field from the text, when the card has one.
  virtual void editCardFieldAt(vFieldAnchor* marker) {}

  // ---- finding words in the text (vtextfind.h) ----
  // The window's message box (code page 1251): the answer (vIdYes ...).
  virtual int32_t messageBox(const char* text, uint32_t flags) { return 0; }
  // The caret's paragraph of an editable text; false without a caret.
  virtual bool caretParagraph(int32_t& index) { return false; }
  // Puts the caret of an editable text at a character of a paragraph.
  virtual void placeCaret(int32_t index, int32_t offset) {}
  // A paragraph is about to be changed by a replacement (its undo step).
  virtual void paragraphWillChange(int32_t index) {}
  // The word box of the main toolbar takes the focus when it holds the text.
  virtual void focusWordBox(const vString& words) {}
};

class vDescriptorRenderer {
 public:
  // descriptor: the descriptor the renderer shows (not owned); its module,
  // module id and kind are copied, so the renderer stays usable when the
  // descriptor goes (detachDescriptor).
  vDescriptorRenderer(vRendererHost* host, vViewDescriptor* descriptor);
  virtual ~vDescriptorRenderer();
  vDescriptorRenderer(const vDescriptorRenderer&) = delete;
  vDescriptorRenderer& operator=(const vDescriptorRenderer&) = delete;

  // ---- answers (the pane hands them over, in order) ----
  // One answer item of the descriptor's request; null: the answer is complete.
  virtual void onAnswerItem(const vPrm* item) = 0;
  // The document's back links (request 98); null: its end.
  virtual void onLinkListAnswer(const vPrm* item) {}
  // Completes the printed content before pagination.
  virtual void preparePrint(bool selectionOnly) {}

  // ---- layout ----
  // Lays every paragraph out for the client width, top to bottom.
  virtual void layoutAll();
  // Lays out paragraphs not laid out yet for about budgetMs milliseconds;
  // true while some are left.
  bool layoutPending(int32_t budgetMs);
  bool hasPendingLayout() const { return !editView && laidOut < list->getCount(); }
  // Appends the paragraph (taken over) and lays it out when it may show.
  void addParagraph(vParagraph* p);
  // Inserts at index (taken over) and lays out from there.
  void insertParagraph(vParagraph* p, int32_t index);
  // Lays out every paragraph up to and including index.
  void layoutThrough(int32_t index);

  // ---- positions ----
  // The paragraph holding a named anchor of that name, or -1.
  int32_t findAnchor(const char* name) const;
  // Scrolls to the anchor (laying out up to it); false when no paragraph
  // holds it.
  virtual bool gotoAnchor(const char* name);
  int32_t getScrollY() const { return scrollY; }
  void setScrollY(int32_t y);
  int32_t getTotalHeight() const { return totalHeight; }
  int32_t getWidest() const { return widest; }

  // ---- links ----
  // Follows a link of the pane: inside the document, to another module
  // document (with the module's read right), or an http/https address after
  // the user agreed. Everything else (files, programs, other schemes) is
  // refused with an error box.
  void followLink(const vLink& link, bool newWindow);
  // Completes the descriptor a followed link opens (the linked lines give
  // it the place of the first hit and the words).
  virtual void prepareLinkTarget(const vLink& link, vViewDescriptor& target) {}

  // ---- the link (or bookmark icon) the user pointed at ----
  // The position of the element the pointer or the keys picked; an empty
  // position clears it.
  void setActiveLink(const vTextPos& pos);
  const vTextPos& getActiveLink() const { return activeLink; }
  vElement* activeElement() const { return activeLink.getElement(); }
  // The active link's properties in the link dialog; in an editable pane a
  // changed link type of a module document's link is stored (one undo
  // step). False without an active link or when nothing changed.
  bool editLink();
  // Takes the link off the active element (one undo step); false without
  // an active link.
  bool deleteLink();
  // A double click or "Свойства закладки...": a bookmark icon shows its
  // bookmark's properties (1); a field marker has its card value edited
  // from the text (0); anything else does nothing (0).
  int32_t activateElement(vElement* element);

  // ---- undo of the pane's own edits (links) ----
  // Saves the paragraph at index as it is now, as one undo step (a step of
  // the editing view's undo while one edits the text).
  void recordChange(int32_t index);
  // Takes the last step back; false when there is none.
  bool undo();
  bool canUndo() const;

  // ---- the text edited in place (vdoctextedit.h) ----
  // A base view takes the paragraphs over (into viewList, its own list) to
  // edit them; until detachEditor the renderer works on that list, records
  // its changes as steps of the view's undo and leaves the layout to the
  // view. detachEditor takes the paragraphs back (laid out again later).
  void attachEditor(vView* view, vElementList& viewList);
  void detachEditor();
  vView* editor() const { return editView; }

  // ---- the document's embedded items, card values, bookmarks ----
  // Gives the embedded-item placeholders of the text, in order, the items
  // stored in the document's tail (kept as they are, opaque); returns how
  // many were attached. A placeholder whose item fails to read stays one.
  int32_t attachOleItems(vStream* tail);
  // Shows the card's values at the field markers of the text; the markers
  // are visible exactly while the service marks are.
  void fillFieldMarkers();
  // Marks the store's text bookmarks of the shown document: mode 1 colours
  // each mark and puts the bookmark icon at its start, 2 colours again only,
  // 4 takes colouring and icon away. Returns how many were handled.
  enum { bookmarksAdd = 1, bookmarksRefresh = 2, bookmarksRemove = 4 };
  int32_t placeBookmarkIcons(int32_t mode);
  int32_t addBookmarkIcons() { return placeBookmarkIcons(bookmarksAdd); }
  // The place of a new bookmark: the selection (from the start of its first
  // paragraph to the end of its last), or without one the paragraph at the
  // top of the pane. False for an empty text.
  bool bookmarkPosition(vTextBookmarkPlace& place);
  // Deletes the bookmark of an icon after the question "Удалить \"%s\" ?":
  // its mark and icon leave the text, then the store removes it. False when
  // the element is no bookmark icon or the answer was no.
  bool deleteBookmark(vElement* icon);
  // The bookmark whose icon is the element, null for any other element.
  static vsTextMarcer* bookmarkOf(const vElement* element);
  // The bookmark store as the host has it; null: none.
  const vTextBookmarks* bookmarks() const;
  // The bookmark store was loaded again: its old bookmarks are gone. Every
  // renderer takes away the marks it placed (from its own copies, never
  // through the old bookmarks) and marks the store's bookmarks anew.
  static void bookmarksReloaded();
  void replaceBookmarkIcons();
  // Printing: unless the view settings print the marks ("MarkersPrintable"),
  // the bookmark icons and colours leave the text before pagination (true
  // when they did) and come back after the job.
  bool hideBookmarksForPrinting();
  void restoreBookmarksAfterPrinting();

  // ---- pictures and attachments of the document ----
  // Starts the loads of the module pictures of a paragraph.
  void loadPictures(vParagraph* p);
  virtual void loadPicture(vPictureElement* picture);
  // Fetches an attachment of the document (its number from the window's
  // key) and opens it when it has come.
  virtual void loadAttachment(vAttachElement* attachment);
  // The element that stands for the document's original file (its "BODY"
  // attachment), owned; null without one.
  vAttachElement* bodyAttachment() const { return body.get(); }
  void setBodyAttachment(std::unique_ptr<vAttachElement> element);
  // Replaces it by one made from the reference, ".BODY" added to its file
  // name when missing.
  void makeBodyAttachment(const char* reference);

  // ---- page mode ("Показать страницы") ----
  // On: the text is paginated on the default paper and the page ends are
  // marked in it; off: the marks go. The view settings keep the switch.
  // False when it was to go on and no paper could be had.
  bool setPageMode(bool on);
  bool isPageMode() const { return pageMode != 0; }
  // The pages of the last pagination (0 when not in page mode).
  int32_t pageCount() const;
  // "Страница %d из % d" for the page at the top of the pane; false when
  // not in page mode.
  bool pageIndicator(vString& out);

  // ---- drawing ----
  // Draws the paragraphs that meet the rectangle (document coordinates less
  // the scroll position).
  void draw(vDrawContext* dc, const vRect& area);

  // ---- state ----
  vRendererHost* getHost() const { return host; }
  void setHost(vRendererHost* h) { host = h; }
  vViewDescriptor* getDescriptor() const { return descriptor; }
  // The descriptor goes; the renderer keeps what it copied.
  void detachDescriptor(vViewDescriptor* d) {
    if (descriptor == d) descriptor = nullptr;
  }
  void attachDescriptor(vViewDescriptor* d) { descriptor = d; }
  uint8_t getKind() const { return kind; }
  int32_t getModuleId() const { return moduleId; }
  vInfoModule* getModule() const { return module; }
  // The user stopped the loading: the next show rebuilds the renderer.
  bool isInterrupted() const { return interrupted != 0; }
  void setInterrupted(bool on) { interrupted = on ? 1 : 0; }
  bool backLinksRequested() const { return backLinks != 0; }
  void setBackLinksRequested(bool on) { backLinks = on ? 1 : 0; }

  int32_t paragraphCount() const { return list->getCount(); }
  vParagraph* paragraph(int32_t i) const;
  vElementList& paragraphs() { return *list; }
  // Paragraphs printed in front of the document.
  vElementList& printedPreamble() { return preamble; }

  // ---- finding words (vtextfind.cpp) ----
  // The next place of the condition's words after the last one marked
  // (continueSearch) or from the caret's (the top visible) paragraph;
  // wordsToMatch: how many words occur together (-1 all). True when found.
  bool findNextInText(const vWordListCondition& condition, int32_t continueSearch,
                      int32_t wordsToMatch);
  // The place before the last one marked (Shift+F3), wrapping to the end
  // after a question. True when found.
  bool findPreviousInText(const vWordListCondition& condition);
  // Replaces every place of findCondition's text (its words joined by
  // blanks) by replaceCondition's; only inside the selection when
  // replaceCondition's result mode (view) is 1. The number replaced.
  int32_t replaceInText(const vWordListCondition& findCondition,
                        const vWordListCondition& replaceCondition);
  // Marks the places of one hit (positions in the text's image), or replaces
  // them by the text, each moved by offset.
  void selectHits(const vsHitFragment& hit, const vString* replacement, int32_t offset);
  // Writes the text's image: each paragraph's text and CR LF.
  void writeTextImage(vStream& out);
  // The image position of a character of a paragraph.
  int32_t imagePosition(int32_t index, int32_t offset) const;
  int32_t getNextFindPosition() const { return nextFindPosition; }
  void setNextFindPosition(int32_t at) { nextFindPosition = at; }
  // The image position of the first place marked last (-1: none).
  int32_t getLastFindStart() const { return lastFindStart; }
  void setLastFindStart(int32_t at) { lastFindStart = at; }
  // F3 took the words of the search that found the document.
  int32_t searchWordsTaken = 0;

 protected:
  friend bool vReplaceSelection(vDescriptorRenderer& renderer, const vString& text);
  // Lays one paragraph out at the current total height.
  void layoutOne(vParagraph* p);
  // Whether a paragraph ending at this height may be on the screen.
  bool mayShow(int32_t top) const;
  void relayoutFrom(int32_t index);
  // Lays out the paragraph again where it stands (the tops below move).
  void relayoutParagraph(int32_t index);
  void placeBookmarkIcon(const vTextBookmarkMark& mark, int32_t mode);
  // The colouring and icon of one mark, without keeping its copy.
  void placeBookmarkMark(const vTextBookmarkMark& mark, int32_t mode);
  // Takes every placed mark's colour and every bookmark icon out of the
  // text, by the kept copies and the icons' kind only.
  void clearBookmarkMarks();
  // The nearest named anchor at or before a place (paragraph, characters
  // into it) and the distance from it; false when there is none.
  bool anchorBefore(int32_t index, int32_t chars, vString& name, int32_t& distance);
  // The paragraph and position of an anchor moved by a distance (counted on
  // through the paragraphs that follow); false when no paragraph holds the
  // anchor.
  bool anchorPosition(const vString& name, int32_t distance, int32_t& index, vTextPos& pos);
  // What the data source of the descriptor's module asks of the program
  // (the browser, the status bar's progress); null without one.
  const vShellPort* sourceShell() const;

  vRendererHost* host;
  vViewDescriptor* descriptor;
  vInfoModule* module = nullptr;
  int32_t moduleId = 0;
  uint8_t kind = 0;
  // The paragraphs: the renderer's own, or while a base view edits the
  // text, that view's list.
  vElementList ownParagraphs{100, 1000};
  vElementList* list = &ownParagraphs;
  vView* editView = nullptr;
  vElementList preamble{10, 100};
  // Paragraphs [0, laidOut) are laid out and have their tops.
  int32_t laidOut = 0;
  int32_t totalHeight = 0;
  int32_t widest = 0;
  int32_t scrollY = 0;
  // Layout goes on past the screen while set (an anchor or hit to reach).
  int32_t layoutEagerly = 0;
  int32_t interrupted = 0;
  int32_t backLinks = 0;
  int32_t nextFindPosition = 0;
  vTextPos activeLink;
  // The top-level paragraph of the active link.
  int32_t activeIndex = -1;
  vUndoList undoList;
  std::unique_ptr<vAttachElement> body;
  // Copies of the bookmark marks placed in the text (the bookmarks
  // themselves may be gone after a store reload).
  std::vector<vTextBookmarkMark> placedMarks;
  bool marksHiddenForPrinting = false;
  int32_t pageMode = 0;
  // The base view that paginates the text (it borrows the paragraphs only
  // while it works).
  std::unique_ptr<vViewHost> pagerHost;
  std::unique_ptr<vPagerView> pager;
  int32_t lastFindStart = -1;
  // The caret was placed during the current search.
  int32_t caretPlaced = 0;
  // The text lengths of the paragraphs as the last image had them (moved by
  // the replacements), and where the walk of selectHits stands.
  std::vector<int32_t> imageLengths;
  int32_t walkParagraph = 0;
  int32_t walkBase = 0;
  // While replaceInText replaces: the first paragraph changed (-2: none
  // yet); -1 otherwise.
  int32_t replaceFrom = -1;
};

// The texts of followLink's boxes, code page 1251.
vString vNoReadRightText(const char* moduleName);
vString vLaunchErrorText(int32_t code, const char* target);
