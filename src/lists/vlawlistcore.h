// The rules of the document list window without the window: which of the
// list's commands may run now, what each does, what a key press means, how
// the scroll bar moves the list, and what the window asks before it closes.
// vLawListCore works on the window's renderer and list document and reaches
// the rest of the window (its requests, the clipboard, dialogs, menus,
// printing, new windows) through vLawListPort. CLawListView
// (vwxlawlistview.h) turns toolkit events into calls here and paints.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vstring.h"
#include "lists/vlawlistrenderer.h"
#include "lists/vsortparams.h"
#include "searchforms/vsearchquery.h"
#include "shell/vwindowkinds.h"

class CLawListDoc;
class vAnswerTarget;
class vDocListDescriptor;
class vDocSet;
class vInfoModule;
class vWordListCondition;
class vsMarcerItem;
class vsSortSpec;
struct vFoundDocuments;
struct vTextFindState;

// The list's commands (context menu 115 and the list menu).
enum vListCommand : int32_t {
  lcToggle = 32805,
  lcSelectAll = 32830,
  lcUnselectAll = 32807,
  lcCopy = 57634,
  lcCut = 57635,
  lcPaste = 57637,
  lcRemove = 57632,
  lcText = 32847,
  lcCard = 32848,
  lcContents = 32850,
  lcSort = 33134,
  lcRefresh = 32841,
  lcStop = 32839,
  lcSave = 57603,
  lcSaveAs = 57604,
  lcGoTo = 33085,
  lcPrint = 57607,
  lcPreview = 57609,
  lcMarkModify = 32862,
  lcMarkRemove = 32863,
  lcSearchInList = 33092,
  lcDocMark1 = 33074,
  lcDocMark2 = 33075,
  lcDocModule = 33101,
  lcEditDocument = 33088,
  lcEditCard = 32880,
  lcEditCards = 33179,
  lcLinkHere = 32929,
  lcWordSearch = 32797,
  lcExport = 32853,
  lcGroup = 33149,
  lcQueryBack = 32855,
  lcQueryForward = 32856,
};

// The keys the list window tells apart; the window maps its toolkit's key
// codes (main and keypad) to these, everything else to other.
enum class vListKeyCode {
  other,
  escape,
  enter,
  space,
  pageUp,
  pageDown,
  end,
  home,
  up,
  down,
  insert,
  del,
  f2,
  f4,
  f5,
  f9,
  f10,
};

// A key press: the key, the Latin letter of its position ('A' ... 'Z', or 0;
// the same in every keyboard layout) and the modifiers held.
struct vListKeyPress {
  vListKeyCode key = vListKeyCode::other;
  int32_t letter = 0;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

// What a key press does: a command, a key of the renderer (vListKey, with
// Ctrl passed on), the context menu, or nothing (the window passes the key
// on).
struct vListKeyAction {
  enum Kind { none, command, listKey, contextMenu };
  Kind kind = none;
  int32_t value = 0;
  bool operator==(const vListKeyAction&) const = default;
};

// One entry of the list's context menu, top to bottom: a command with its
// label (UTF-8 for the window; the keys that run it after a tab), a
// separator, or a submenu's title opening it and its end closing it.
struct vListMenuEntry {
  enum Kind : uint8_t { item, separator, submenu, submenuEnd };
  Kind kind = item;
  int32_t command = 0;
  const char* label = "";
};

// The scroll bar's moves.
enum class vListScroll {
  top,
  bottom,
  lineUp,
  lineDown,
  pageUp,
  pageDown,
  thumbTrack,
  thumbRelease
};

// The clipboard forms of the marked rows, put together: plain text (1251),
// RTF, the stored-document HTML and, when it could be made, the set of their
// documents in the "VDLII format".
struct vListClipboardRows {
  vString text;
  std::string rtf;
  std::string html;
  std::vector<uint8_t> set;
};

// What the list's rules need of the window.
class vLawListPort {
 public:
  virtual ~vLawListPort() = default;
  // A request of the window (or of its list's query) is under way.
  virtual bool isWaiting() = 0;
  // Cancels the window's requests; what still arrives of them is dropped.
  virtual void cancelRequests() = 0;
  // Where the answers of the window's own requests go.
  virtual vAnswerTarget* answerTarget() = 0;
  // A message box (text in 1251, vMb* flags); the answer (vId*).
  virtual int32_t messageBox(const vString& text, uint32_t flags) = 0;
  // Opens a window of another kind (a document, a list, a search).
  virtual bool openWindow(const vOpenRequest& request) = 0;
  // The list shows other rows or another current row: the status text.
  virtual void statusChanged() {}
  // The whole client area is painted again.
  virtual void repaint() {}
  // The window goes (after the current event).
  virtual void closeWindow() {}
  // The context menu at a client point.
  virtual void showContextMenu(int32_t x, int32_t y) {}
  // The clipboard: the marked rows put on it; whether it holds a set of
  // documents, and its bytes.
  virtual void putRows(const vListClipboardRows& rows) {}
  virtual bool clipboardHasSet() { return false; }
  virtual bool clipboardSet(std::vector<uint8_t>& bytes) { return false; }
  // Dialogs; false on Cancel. The sort order over the module's fields; the
  // path a list is saved under (UTF-8; proposed: the file name offered, or
  // empty); a row number as typed; the words of a word search; the module
  // dialog of a document.
  virtual bool askSortOrder(const std::vector<vSortField>& fields, vsSortSpec& spec) {
    return false;
  }
  virtual bool askSavePath(const std::string& proposed, std::string& path) { return false; }
  virtual bool askRowNumber(vString& number) { return false; }
  virtual bool askWordSearch(vWordListCondition& words) { return false; }
  virtual void showDocumentModule(vInfoModule* module, int32_t docNo) {}
  // A sort of the list runs: its progress is shown until it ends.
  virtual void sortStarted() {}
  // Printing the marked rows (preview: the print preview).
  virtual void printRows(bool preview) {}
  // "Экспорт" and "Группировка" of the marked rows' documents.
  virtual bool exportRows(bool grouping) { return false; }
  // Offers a pointed-out link target (a document key, the link type or -1
  // to ask) to the windows that edit a text; true when one took it.
  virtual bool offerLink(const vString& key, int32_t type) { return false; }
  // The session's find conditions the window was given (a word search of
  // the list starts from their options); null: none.
  virtual vTextFindState* textFind() { return nullptr; }
};

class vLawListCore : public vSearchQueryOwner {
 public:
  vLawListCore(vLawListPort& port, CLawListRenderer& list, CLawListDoc& doc);
  vLawListCore(const vLawListCore&) = delete;
  vLawListCore& operator=(const vLawListCore&) = delete;

  // ---- commands ----
  // Whether the list handles the command (the frame's menu, toolbar and
  // keys send it the list's commands while it is the active window).
  static bool knowsCommand(int32_t id);
  bool isEnabled(int32_t id);
  // Runs a list command; false when it is disabled now.
  bool runCommand(int32_t id);

  // The context menu's entries; each item is enabled as isEnabled says.
  static const std::vector<vListMenuEntry>& contextMenu();

  // ---- keys and scrolling ----
  // What a key press means; it depends on the key alone.
  static vListKeyAction keyAction(const vListKeyPress& press);
  // Carries out a key press; false when the list did not take it (the
  // window passes it on).
  bool keyDown(const vListKeyPress& press);
  // The scroll bar moved (position: the thumb's row); the top row after.
  int32_t scroll(vListScroll how, int32_t position);

  // ---- the current row ----
  // The module of a row when it is active (or the list's own module).
  vInfoModule* rowModule(const CLawListRow& row) const;
  // The current row is loaded, has a document, its module is active and
  // editable with a source folder, and the row has the edit right.
  bool editableCurrentRow() const;
  // The current row's attachments the user may fetch, in order (one per
  // attachment command from 7000); empty without the module's right.
  std::vector<vString> attachmentFiles() const;

  // ---- actions ----
  // Opens the current row's text (11), card (15) or contents (17) in a new
  // document window, with the words of the list's search.
  bool openDocument(uint8_t kind);
  // The current row's document (11) or card (15) in a window of the
  // editing kind (107).
  bool editDocument(uint8_t kind);
  // The group card of the list's first module part in an editing window.
  bool editCards();
  // The current row's "/module/number" offered to the windows editing a
  // document; true when one took it.
  bool offerLink();
  // A search window of the first module part's module over the list.
  bool searchInList();
  // Asks for the words; then the occurrences in a document window, or the
  // documents found in a new list.
  bool wordSearch();
  // Document mark 1 or 2 of the current row (request 27).
  bool markDocument(int32_t mark);
  // Modification or removal marks (vMarkKind) of the marked rows'
  // documents, in the files beside the module base; a failure is shown.
  void markRows(int32_t kind);
  void copyRows();
  bool pasteRows();
  void sortList();
  // Saves the list (askPath: under a path the user gives); a failure is
  // shown. False when not saved.
  bool saveList(bool askPath);
  void stopList();
  void goToRow();
  // "Назад по ссылке" and "Вперед по ссылке": the list's query steps to the
  // portion before or after the one shown.
  bool stepQuery(bool forward);
  // Escape: a running sort stops; otherwise the window closes, after the
  // question whether a modified list is saved (Cancel keeps it open).
  void closeList();
  bool isClosing() const { return closing; }

  // ---- the list as a whole ----
  // The list's title, or "Список документов" without one (1251).
  vString listName() const;
  // A list bookmark of the list (the stored form of its list file).
  std::unique_ptr<vsMarcerItem> makeBookmark() const;
  // The list's documents, the current row's and the selected ones (or the
  // current alone), under the list's title; false without a set.
  bool listDocuments(vString& name, vDocSet& all, vDocSet& current, vDocSet& selected) const;
  vSearchQuery* query() const;

  // ---- vSearchQueryOwner ----
  // The list's query answered a step: the list shows the documents of the
  // portion it stands at now.
  void onQueryNotify(uint32_t code) override;

 private:
  vLawListPort& port;
  CLawListRenderer& list;
  CLawListDoc& doc;
  bool closing = false;
};

// The list descriptor of a search's found documents (the search window's
// hand-over): the module, the request code, a copy of the request record
// and of the set.
std::unique_ptr<vDocListDescriptor> vListOfFoundDocuments(const vFoundDocuments& found);

// The list a window of kind 103 opens for the request, into the document: a
// copy of the descriptor handed over in the payload, a search's found
// documents, the list file at the request's path (titled by its file name
// when it has no title of its own), or else a new list of the current
// module. False when the file could not be read; error is then the text to
// show (1251).
bool vFillListDocument(CLawListDoc& document, const vOpenRequest& request, vInfoModule* current,
                       vString& error);
