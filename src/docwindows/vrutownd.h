// The document window's body without a window: CrutoWnd keeps the window's
// history, its current entry and pane, the tab buttons with their enabling,
// the title, the navigation (open, back, forward, refresh, stop), the
// document information (request 14) and the reading commands. It reaches the
// toolkit through vDocWindowPort (message box, a new window, closing the
// frame, making a pane); each pane is a vDocPane, the renderer host of the
// descriptors shown in it, through which the pane's answers come back.
//
// Pane identities are view kinds (kind 16 uses the card pane, 15).
//
// Answers that arrive while the window shows a message box wait until the
// box is closed, so a box shown from an answer never lets the window's next
// answer run inside it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "connect/vclient.h"
#include "docwindows/vcardfromtext.h"
#include "docwindows/vdescriptorrenderer.h"
#include "docwindows/vhistory.h"
#include "foundation/vstring.h"

class CrutoWnd;
class vDocEditPort;
class vDocGalleryStore;
class vInsertsStore;
class vDocEditSession;
class vInfoModule;
class vViewDescriptor;
class vWordListCondition;
class vsCard;
struct vTextFindState;
struct vAnalysisList;

// Command ids of the document window.
enum vDocCommand : int32_t {
  cmdOriginal = 448,
  // Ctrl with the keypad's plus and minus: the current pane's zoom (the
  // link scheme's).
  cmdPaneZoomIn = 1500,
  cmdPaneZoomOut = 1501,
  cmdNavigatorPane = 6900,
  cmdSchemePane = 6901,
  cmdSimilarPane = 6902,
  cmdFieldPaneFirst = 7000,
  cmdFieldPaneLast = 8000,
  cmdWordSearch = 32797,
  cmdFindNext = 32798,
  cmdUnselectAll = 32807,
  cmdSelectAll = 32830,
  cmdStop = 32839,
  cmdRefresh = 32841,
  cmdTextPane = 32847,
  cmdCardPane = 32848,
  cmdContentsPane = 32850,
  cmdBack = 32855,
  cmdForward = 32856,
  cmdMakeBookmark = 32865,
  cmdAddToList = 32877,
  cmdLinkHere = 32929,
  cmdOpenLink = 32931,
  cmdOpenLinkNewWindow = 32932,
  cmdCopyTable = 33071,
  // Shift+F4 and Shift+F5: request 27 with 1 and 2.
  cmdNopOne = 33074,
  cmdNopTwo = 33075,
  cmdDocumentModule = 33101,
  cmdDeleteBookmark = 33099,
  cmdBookmarkProperties = 33100,
  cmdMakeLink = 33122,
  cmdExpandAll = 33154,
  cmdCollapseAll = 33155,
  cmdShowPages = 33132,
  cmdBackLinks = 33169,
  cmdCopy = 57634,
  cmdFindReplace = 57641,
  cmdWordBox = 402,
  cmdZoomBox = 32900,
  cmdStyleBox = 32912,
  cmdLevelBox = 32914,
  cmdSave = 57603,
  cmdSaveAs = 57604,
  cmdEditText = 33088,
  cmdEditCard = 32880,
  // Shift+F3: the previous hit (no menu item of its own).
  cmdFindPrevious = 32799,
  // Printing, export and duplicating (vrutownd_output.cpp).
  cmdPrint = 57607,
  cmdPrintDirect = 57608,
  cmdPrintPreview = 57609,
  cmdExport = 32853,
  cmdExportOptions = 32783,
  cmdDuplicate = 33116,
};

// What a pane shows when a library above the document windows makes it (the
// link scheme of kind 93): the content shows the entry's document itself and
// has requests and commands of its own, which the window asks for while the
// pane is the current one.
class vPaneContent {
 public:
  virtual ~vPaneContent() = default;
  // The pane shows the module's document (its entry became current).
  virtual void showDocument(vInfoModule* module, int32_t docNo) = 0;
  // The pane became the window's current pane (on), or another one did.
  virtual void activated(bool on) {}
  // The document window goes before the pane: nothing may reach it now, and
  // the content's requests end.
  virtual void windowGone() {}
  // Cancels the content's requests; true when one was cancelled.
  virtual bool cancelRequests() { return false; }
  virtual bool isWaiting() { return false; }
  virtual bool knowsCommand(int32_t id) const { return false; }
  virtual bool isCommandEnabled(int32_t id) const { return false; }
  virtual bool isCommandChecked(int32_t id) const { return false; }
  // True when the content handled the command.
  virtual bool onCommand(int32_t id) { return false; }
};

// One pane of a document window: the renderer host of the descriptors of its
// kind. The window's services go to the window; answers too.
class vDocPane : public vRendererHost, public vAnswerTarget {
 public:
  vDocPane(CrutoWnd* window, int32_t kind);
  ~vDocPane() override;

  int32_t paneKind() const { return kind; }
  CrutoWnd* documentWindow() const { return window; }
  // The window goes before its pane windows.
  void detachWindow() { window = nullptr; }
  // The pane's own content (not owned; it cancels its own requests when it
  // goes, and lives as long as the pane's window).
  void setContent(vPaneContent* c) { paneContent = c; }
  vPaneContent* content() const { return paneContent; }

  // The renderer of this pane's descriptor in the current entry, or null.
  vDescriptorRenderer* currentRenderer();

  // Cancels the pane's unfinished requests; true when one was cancelled.
  virtual bool cancelRequests();
  // A request of the pane waits for its answer.
  virtual bool isWaiting();

  // ---- vRendererHost: the window's services ----
  vAnswerTarget* answerTarget() override { return this; }
  vViewDescriptor* findEarlierDescriptor(int32_t moduleId, int32_t docNo, uint8_t kind) override;
  void openDescriptor(std::unique_ptr<vViewDescriptor> descriptor, bool newWindow) override;
  bool isEditing() override;
  vString documentKey() override;
  void paneModified(bool on) override;
  // A replacement changes a paragraph: its former state is an undo step
  // and the window is modified.
  void paragraphWillChange(int32_t index) override;
  int32_t messageBox(const char* text, uint32_t flags) override;
  void focusWordBox(const vString& words) override;
  const vShellPort* shellPort() override;
  // The card of the window's current entry (an edited document's card).
  bool cardFieldTexts(int32_t fieldNumber, std::vector<vString>& texts) override;
  void clearCardShownMarks() override;
  // An edited text's service marks, as its editing view shows them.
  bool serviceMarksShown() override;

  // ---- vAnswerTarget ----
  void onNotify(uint32_t code, const void* value) override;
  void onRequestFailed(uint32_t code, uint32_t statusCode) override;
  void onStopCommand() override;

 private:
  CrutoWnd* window;
  int32_t kind;
  vPaneContent* paneContent = nullptr;
};

class vDocWindowPort {
 public:
  virtual ~vDocWindowPort() = default;
  // Code page 1251; the answer (vIdYes ...).
  virtual int32_t messageBox(const char* text, uint32_t flags) = 0;
  // A new document window (kind 102) showing the descriptor.
  virtual bool openWindow(std::unique_ptr<vViewDescriptor> descriptor) = 0;
  virtual void closeFrame() = 0;
  // Makes the pane of a kind (shown over the current pane's place); null
  // when it cannot be made.
  virtual vDocPane* makePane(int32_t kind) = 0;
  // Whether this window has a pane for the kind at all.
  virtual bool hasPaneFor(int32_t kind) { return true; }
  // Why a tab stays off when the window has no pane for its kind (code page
  // 1251); empty: the tab's caption is its tip.
  virtual vString whyNoPane(int32_t kind) { return vString(); }
  // The current pane changed: show it, hide the others, make it active.
  virtual void paneChanged(int32_t kind) {}
  // The buttons (CrutoWnd::buttons) were rebuilt or re-enabled.
  virtual void buttonsChanged() {}
  virtual void setTitle(const vString& title) {}
  // A document was shown for the first time since start-up.
  virtual void documentShown(int32_t moduleId, int32_t docNo) {}
  // The text of the clipboard (code page 1251).
  virtual void putClipboard(const vString& text) {}
  // The word search's dialog (325) on the condition; false on Cancel.
  virtual bool askWords(vWordListCondition& condition) { return false; }
  // The find and replace dialog (651), modal.
  virtual void findReplace() {}
  // The toolbar's word box takes the focus when it holds the words.
  virtual void focusWordBox(const vString& words) {}
  // Runs f after the current event (a followed link opens after the click).
  virtual void post(std::function<void()> f) { f(); }
  // The program's port, for texts outside any module's data source; null:
  // none.
  virtual const vShellPort* shell() { return nullptr; }
  // The bookmark and list commands of the program (Alt+B, "Добавить в
  // список"): whether they can run, and running them for this window.
  virtual bool frameCommandEnabled(int32_t id) { return false; }
  virtual void runFrameCommand(int32_t id) {}
  // The module dialog of a document (Alt+I).
  virtual void showModuleDialog(vInfoModule* module, int32_t docNo) {}
  // The Assistant: whether it is there and switched on, and showing the
  // document analysis.
  virtual bool assistantOn() { return false; }
  // The navigator pane (kind 37) shows the road and the selection itself;
  // false when the window has none.
  virtual bool showNavigator() { return false; }
  // The hypertext-link window for the selection ("Откуда": the title and
  // the selected text).
  virtual void openMakeLink(const vString& title, const vString& selection) {}
  // The type of a link being made, chosen among the module's link types
  // (dialog 599); false on Cancel.
  virtual bool askLinkType(vInfoModule* module, int32_t& code) { return false; }
  // Closes the hypertext-link window when one is open.
  virtual void closeMakeLink() {}
  virtual void showAnalysis(const vAnalysisList& list) {}
  // The save dialog of a stored-document file; false on Cancel.
  virtual bool askSavePath(vString& path) { return false; }
  // The shell's close that waited for this window goes on.
  virtual void resumeClose() {}
  // The card editor stores its rows into the card being saved; false stops
  // the save.
  virtual bool storeCardEdits(vsCard& card) { return true; }
  // A new document window editing the descriptor (kind 107).
  virtual bool openEditWindow(std::unique_ptr<vViewDescriptor> descriptor) { return false; }
  // Brings the window that edits the module's document to the front; false
  // when no window edits it.
  virtual bool activateEditingWindow(int32_t moduleId, int32_t docNo) { return false; }
  // The marks were cleared by a save: the edited text starts from here.
  virtual void textSaved() {}
  // Printing the current pane: 57607 (with the print dialog), 57608
  // (without), 57609 (the preview).
  virtual void printPane(int32_t command) {}
  // The export of the shown document (32853), the export options (32783).
  virtual void exportDocument() {}
  virtual void exportOptions() {}
  // Saving a module document's text: its pictures offered to the module's
  // gallery (the document gallery dialog) and its inserts stored (the
  // inserts dialog; silent: never shown), modal. True when confirmed and
  // stored; a window without them stops the save.
  virtual bool runDocGallery(vInfoModule* module, vDocGalleryStore& store) { return false; }
  virtual bool runInsertsSave(vInfoModule* module, vInsertsStore& store, bool silent) {
    return false;
  }
  // The card's values changed under the card editor: it shows them again.
  virtual void cardChanged() {}
  // The entry's card object was replaced by its saved copy: the card editor
  // goes on over the new values, its texts kept.
  virtual void cardReplaced() {}
  // The field dialog of "Установить поле карты" (a vCardFieldAnswer); the
  // window has none when it cannot ask (the command is then not offered).
  virtual bool canAskCardField() { return false; }
  virtual int32_t askCardField(vCardFieldAsk& ask) { return cfaCancel; }
  // The module administration sheet opens on a page with its job queued
  // (the modify page after an edited document was saved); a window without
  // the sheet does not offer it.
  virtual bool hasAdminSheet() { return false; }
  virtual void openAdminSheet(int32_t page) {}
};

// One tab button.
struct vPaneButton {
  vString caption;  // code page 1251
  vString tip;      // the tip when not the caption (a tab that stays off)
  int32_t icon = 0; // resource id of the program's icon
  vString iconFile; // a field's list icon; empty: icon
  int32_t command = 0;
  bool enabled = false;
};

class CrutoWnd : public vAnswerTarget {
 public:
  // find: the session's find conditions shared with the other windows;
  // none: the window keeps its own.
  explicit CrutoWnd(vDocWindowPort& port, std::shared_ptr<vTextFindState> find = nullptr);
  ~CrutoWnd() override;
  CrutoWnd(const CrutoWnd&) = delete;
  CrutoWnd& operator=(const CrutoWnd&) = delete;

  // First set-up: the descriptor (taken over) is the first history entry
  // (filePath: an opened stored-document file); false without a descriptor.
  bool initialize(std::unique_ptr<vViewDescriptor> first, bool editMode,
                  const std::string& filePath = "");

  // ---- state ----
  vHistoryList& history() { return historyList; }
  vHistoryEntry* currentEntry() const { return entry; }
  vViewDescriptor* currentDescriptor() const;
  int32_t currentKind() const { return kindShown; }
  bool isEditMode() const { return editMode != 0; }
  vDocPane* paneWnd(int32_t kind) const;
  vDocPane* currentPaneWnd() const { return paneWnd(kindShown); }
  // The current pane's own content (the link scheme), or null.
  vPaneContent* currentContent() const {
    vDocPane* p = currentPaneWnd();
    return p ? p->content() : nullptr;
  }
  vViewDescriptor* descriptorOfPane(int32_t kind) const;
  // The pane window goes (the toolkit destroyed it).
  void forgetPane(vDocPane* pane);

  // ---- history and navigation ----
  // Shows the descriptor (taken over) as a new history entry; refused
  // (message, descriptor deleted) without the module's read right.
  bool openDescriptor(std::unique_ptr<vViewDescriptor> descriptor);
  bool showEntry(vHistoryEntry* e);
  void goBack();
  void goForward();
  bool canGoBack() const;
  bool canGoForward() const;
  void refresh();
  // True when a load was stopped.
  bool stopLoading();
  // The stopped text's tail: a rule and "Передача данных прервана.".
  void showInterrupted(vDescriptorRenderer* r);
  vHistoryEntry* findEntry(int32_t moduleId, int32_t docNo) const;
  vViewDescriptor* findEarlierDescriptor(int32_t moduleId, int32_t docNo, int32_t kind) const;
  vString documentKey() const;
  void showCurrentPane(bool refreshing);

  // ---- commands ----
  // Handles a command of the window or its current pane; false when the
  // command is not the window's.
  bool onCommand(int32_t id);
  // Enabling of a command; false for commands the window does not know.
  bool isCommandEnabled(int32_t id) const;
  bool knowsCommand(int32_t id) const;
  // The check mark of a command ("Показать страницы" while the pages show).
  bool isCommandChecked(int32_t id) const;
  // The view kind a pane command shows, or 0.
  static int32_t kindOfCommand(int32_t id);
  static int32_t commandOfKind(int32_t kind);

  // ---- tabs and title ----
  const std::vector<vPaneButton>& buttons() const { return buttonRow; }
  void rebuildButtons();
  void updateButtonsAndTitle();
  const vString& title() const { return titleText; }
  // A pane holds unsaved changes (the title's " *").
  void markPaneModified(int32_t kind, bool on);

  // ---- editing (vrutownd_edit.cpp) ----
  vDocEditSession* editSession() const { return edit.get(); }
  bool isModified() const { return !modifiedKinds.empty(); }
  // Asked before the frame closes (ask: the document is modified): 1 the
  // window may close, 0 it stays (it closes itself when the save and the
  // unlock have been answered).
  int32_t queryClose(bool ask);
  bool save();
  bool saveAsFile();
  // "Редактировать текст" (kind 11) and "Редактировать карту" (15): the
  // document opens for editing in a new window and this one closes.
  bool mayOpenForEditing() const;
  // A document already being edited in another window: that window comes
  // to the front instead (no second lock is asked for).
  bool openForEditing(int32_t kind);
  // This window edits the module's document.
  bool isEditingDocument(int32_t moduleId, int32_t docNo) const;
  // Save (57603), save as (57604), edit the text (33088) or the card
  // (32880).
  static bool isEditCommand(int32_t id);
  bool isEditCommandEnabled(int32_t id) const;
  bool editCommand(int32_t id);

  // ---- printing, export, duplicating (vrutownd_output.cpp) ----
  static bool isOutputCommand(int32_t id);
  bool isOutputCommandEnabled(int32_t id) const;
  bool outputCommand(int32_t id);
  // "Дублировать документ": the edited module document becomes a new one
  // (its lock goes, number 0, fresh automatic values, marked modified).
  bool duplicateDocument();
  // "Установить поле карты" of the edited text: the fields offered (none
  // when the window cannot set one), and setting field id from the text.
  std::vector<vCardFieldChoice> cardFieldChoices() const;
  bool setCardFieldFromText(vView& view, int32_t fieldId, const vString& text);

  // ---- reading ----
  // The copy of every route (menu, Ctrl+C, Ctrl+Insert, the table copy):
  // false, and nothing copied, without the copy right.
  bool copySelection(vString* out = nullptr);
  bool mayCopy() const;
  // F3 and Shift+F3: the next (previous) place of the session's find
  // condition in the text; a text opened at search hits brings the
  // search's words the first time.
  bool findHit(bool forward);
  // The words of the search that found the document (blank-separated), for
  // the word search's field.
  vString searchWords() const;
  // The word search after the dialog: the next place of the session's find
  // condition from the caret's (the top visible) paragraph (continueSearch
  // 0) or after the last place (1). True when found.
  bool findWords(int32_t continueSearch);
  // The toolbar's word box: its text searched as one word with "*".
  bool searchBoxText(const vString& text);
  // The find and replace conditions the window searches with.
  vTextFindState& textFind() { return *findState; }
  // The status panes of the main status bar: never empty.
  vString statusText(int32_t paneId) const;

  // ---- services (vdocservices.h) ----
  // Puts "vx:/" and the link-target key of the anchor (null: the document
  // alone) on the clipboard and offers the key to the editing windows.
  bool copyLink(const char* anchor);
  // A link target offered to the window (the key of copyLink, or of the
  // hypertext-link window): the selection of the edited text becomes a link
  // to it, of the given type, or (type < 0) of the type the user chooses when
  // the module has link types; a target in this very document becomes a
  // local link. False when the window edits no text with a selection, or the
  // choice was cancelled.
  bool makeLink(const vString& key, int32_t type);
  // The document key with "#anchor" (none without an anchor).
  vString anchorKey(const char* anchor) const;
  // The anchor at or before the top of the text pane (or the selection).
  vString topAnchor() const;
  // Request 27 with [document number, value] through the current
  // descriptor; its answers are not used.
  bool sendNopRequest(int32_t value);
  // The document's annotation, for the Assistant, when the module's
  // description names one ("Anotation", "Title").
  bool startAnnotation();
  void showDocumentAnalysis(const vString& title, const vString& text, const std::string& stream);

  // ---- answers ----
  void paneAnswer(vDocPane& pane, uint32_t code, const void* value);
  void onNotify(uint32_t code, const void* value) override;
  // The document's information did not come (the connection lost, an
  // error of the server): the data source says why and offers to connect
  // again; the window goes back, or closes when it had nothing before.
  void onRequestFailed(uint32_t code, uint32_t statusCode) override;
  // ... and is not asked again after the connection dialog (the window
  // went back or closed; the user opens the document again).
  bool takesResend(uint32_t code) override;
  int32_t messageBox(const char* text, uint32_t flags);
  vDocWindowPort& windowPort() { return port; }

 private:
  void loadEntry();
  void documentInfoAnswer(const void* value);
  void documentInfoDone();
  vDocPane* createPane(int32_t kind);
  void setCurrentPane(int32_t kind);
  void paneCommand(int32_t id);
  // "Оригинал" (448): opens the text's original file for viewing.
  void openOriginal();
  void deliver(vDocPane* pane, uint32_t code, const void* value);
  void cardForEmptyText();
  // Editing: the card of the entry (23 for a module document).
  void beginEditing();
  void editCardReady();
  // The edited card's value of an archive field shown in its pane.
  void showFieldOfCard(vViewDescriptor& d, vDocPane& pane, int32_t fieldId);
  void editMarksChanged();
  class EditPort;

  vDocWindowPort& port;
  std::shared_ptr<vTextFindState> findState;
  vHistoryList historyList;
  vHistoryEntry* entry = nullptr;
  int32_t editMode = 0;
  int32_t kindShown = 0;
  std::map<int32_t, vDocPane*> panes;
  std::vector<vPaneButton> buttonRow;
  std::vector<int32_t> modifiedKinds;
  vString titleText;
  // Message boxes open (answers wait while one is).
  int32_t boxDepth = 0;
  struct Waiting {
    vDocPane* pane;
    uint32_t code;
    std::unique_ptr<vPrm> item;
    bool end;
  };
  std::deque<Waiting> waiting;
  // Set while the window goes: answers are dropped.
  bool closing = false;
  // The request for the current document's information failed.
  bool infoFailed = false;
  std::unique_ptr<vDocEditPort> editPort;
  std::unique_ptr<vDocEditSession> edit;
};

// Offers a pointed-out link target (a document key, the link type or -1 to
// ask) to every document window alive, in the order they were made; true
// when one took it (a window editing a text with a selection).
bool vOfferLinkEverywhere(const vString& key, int32_t type);

// The view kind of a pane command: 32847 text, 32848 card, 32850 contents,
// 6900 navigator, 6901 scheme, 6902 similar documents, 7000..8000 the card
// field of id - 7000; 0 for other commands.
int32_t vPaneKindOfCommand(int32_t id);

class vInfoModule;
class vWordListCondition;
// The text descriptor (kind 11) of a document found by a word search: the
// search's words as its last parameter and a hit anchor, so the text opens
// at its first hit and F3 goes on from there. Openers hand it to kind 102
// (vBoxDescriptor, vviewdescriptor.h).
std::unique_ptr<vViewDescriptor> vMakeHitDescriptor(vInfoModule* module, int32_t docNo,
                                                    const vWordListCondition& words);
