// The document list: one row per document of a list descriptor's set, read
// from the module 20 rows at a time as they come into view. CLawListRenderer
// keeps the rows it has (keyed by their index in the list), asks for missing
// ones (request 10, one request in flight per window), brings the list into
// its module's sort order (request 86), paints, scrolls, moves the current
// row, selects (range selections in portions of 50) and lays out the marked
// rows for printing. It sees its window through vListHost only, so all of
// it runs without a display; CLawListView (vwxlawlistview.h) is that window.
#pragma once

#include <algorithm>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/vlongset.h"
#include "foundation/vprogress.h"
#include "foundation/vstring.h"
#include "protocol/vsprotocol.h"
#include "view/vdraw.h"

class vDocListDescriptor;
class vDocSet;
class vInfoModule;
class vWordListCondition;
class vPrm;
class vPrmList;
class vsSortSpec;

// The request codes of a list window.
enum vListRequest : uint8_t {
  lrSearch = RQ_SEARCHDOCS,
  lrRows = RQ_GETDOCINFORMATION,
  lrWordSearch = RQ_GETDOCHIPERDOC,
  lrDocMark = RQ_NOP,
  lrSort = RQ_GETSORTEDLIST,
  lrFieldSearch = RQ_SEARCHFIELDMODULES,
  lrLexemSearch = RQ_LEXEMSEARCH,
  lrKeywords = RQ_FINDBYKEYWORDS,
};

// Rows asked for at a time, and by a range selection.
inline constexpr int32_t vListPortion = 20;
inline constexpr int32_t vListSelectPortion = 50;

// Keys the list handles (the window maps its key codes to these).
enum vListKey : int32_t {
  lkEscape = 1,
  lkEnter,
  lkSpace,
  lkPageUp,
  lkPageDown,
  lkEnd,
  lkHome,
  lkUp,
  lkDown,
};

// Mouse flags of onMouse.
enum vListMouse : uint32_t { lmLeft = 1, lmShift = 4, lmControl = 8 };

// What the list needs of its window.
class vListHost {
 public:
  virtual ~vListHost() = default;
  // The context rows are measured with (the window's screen metrics).
  virtual vDrawContext* measureContext() = 0;
  virtual int32_t clientWidth() = 0;
  virtual int32_t clientHeight() = 0;
  // The vertical scroll bar in rows: range 0 ... last (0 for an empty
  // list), thumb at position; shown even when there is nothing to scroll.
  virtual void setScrollBar(int32_t last, int32_t position) = 0;
  // Repaint the client area (now: before returning).
  virtual void invalidate(bool now) = 0;
  // Sends a request of the list's descriptor, answers to the window
  // (onAnswer); takes the list over. False: refused, nothing sent.
  virtual bool sendRequest(vDocListDescriptor* descriptor, uint8_t code, vPrmList* list,
                           int32_t flags) = 0;
  // A request of the window is under way.
  virtual bool isWaiting() = 0;
  // Cancels the window's requests; what still arrives of them is dropped.
  virtual void cancelRequests() = 0;
  // A yes/no question (CP1251); true for Yes.
  virtual bool askYesNo(const vString& text) = 0;
  // Whether the module's requests run in this process (a progress sink can
  // then travel with request 86).
  virtual bool inProcess(vInfoModule* module) = 0;
  // The module's rows are fetched from a remote source: missing rows are
  // painted as gaps.
  virtual bool isRemote(vInfoModule* module) { return false; }
  // The document-list font and text colour.
  virtual vLogFont listFont();
  virtual vColour listColour() { return 0; }
  // Enter: the current document's text; Escape: the window closes.
  virtual void openCurrentText() {}
  virtual void closeList() {}
  // The selection changed (the Assistant's "DocListSelected").
  virtual void selectionChanged(bool anySelected) {}
  // A search list was answered and shows its documents: the Assistant's
  // event of the list (listEventName).
  virtual void listFilled(const char* event) {}
  // The set changed through the list (paste, removal): the list file is
  // modified.
  virtual void setModified() {}
};

// One row: a document of the list.
class CLawListRow {
 public:
  enum : uint32_t { flagSelected = 0x01, flagCurrent = 0x10 };
  static constexpr int32_t paddingX = 12;
  static constexpr int32_t paddingY = 12;

  bool isSelected() const { return (flags & flagSelected) != 0; }
  bool isCurrent() const { return (flags & flagCurrent) != 0; }
  // The document's properties as its information gave them (text 5, card
  // 2, contents 1, edit 0x20000, copy 0x200000). A plain list, not a number
  // set: a set's members may not lie below the process's start number.
  bool hasProperty(uint32_t p) const {
    return std::find(properties.begin(), properties.end(), p) != properties.end();
  }
  void addProperty(uint32_t p) {
    if (!hasProperty(p)) properties.push_back(p);
  }
  int32_t height() const { return rowHeight; }

  // Breaks the name into lines of the width; the row's height follows.
  void layout(vDrawContext* dc, const vLogFont& font, int32_t width);
  // Paints the row into rect (its top to top + height).
  void paint(vDrawContext* dc, const vRect& rect, const vLogFont& font, vColour textColour) const;
  // The document's "/module/number" link ("" when either is 0).
  vString linkText() const;
  // A row with attachments shows an icon at its right: its rectangle in the
  // row's rectangle (false without attachments).
  bool attachmentIcon(const vRect& rowRect, vRect& out) const;
  static constexpr int32_t iconSide = 16;

  int32_t index = 0;
  int32_t moduleId = 0;
  uint32_t docNo = 0;
  uint32_t size = 0;
  uint16_t status = 0;
  uint32_t flags = 0;
  // Set once the row was painted as a visited document's.
  mutable bool visited = false;
  std::vector<uint32_t> properties;
  vString name;        // CP1251
  vString attachments; // "name|file|" pairs

 private:
  int32_t rowHeight = 0;
  int32_t lineHeight = 0;
  int32_t layoutWidth = 0;
  std::vector<std::pair<int32_t, int32_t>> lines; // start, length in name
};

// The progress of request 86 for a list. The service's sorting worker calls
// notify; a step answers 0 (stop) once the list's stop flag is set ("Стоп",
// Escape, or the window going). The worker never waits for the window: the
// window reads the counters when it likes.
class vListSortProgress : public vProgressSink {
 public:
  int32_t notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                 int32_t flag) override;
  std::atomic<bool> stop{false};
  std::atomic<int32_t> done{0};
  std::atomic<int32_t> total{1};
};

class CLawListRenderer {
 public:
  explicit CLawListRenderer(vListHost& host);
  ~CLawListRenderer();
  CLawListRenderer(const CLawListRenderer&) = delete;
  CLawListRenderer& operator=(const CLawListRenderer&) = delete;

  // ---- the list and its rows ----
  // Shows another list (not owned); the rows of the old one are dropped.
  void setDescriptor(vDocListDescriptor* descriptor);
  vDocListDescriptor* descriptor() const { return shown; }
  vDocSet* content() const;
  vInfoModule* module() const;
  void setRowCount(int32_t count);
  CLawListRow* findRow(int32_t index) const;
  // The loaded neighbour, or null; a missing one in the list is asked for
  // (20 rows forward from it, or backward ending at it).
  CLawListRow* nextRow(const CLawListRow* row);
  CLawListRow* prevRow(const CLawListRow* row);
  // Asks for count rows from start (direction 2 forward, 1 backward);
  // refused (0) when stopped, waiting, out of range or without a list.
  int32_t requestRows(int32_t start, int32_t direction, int32_t count);
  // An answer of the window's requests: an item, or null at the end.
  void onAnswer(uint32_t code, const vPrm* item);
  // Brings the list into its module's sort order (request 86 or none).
  void requestSortOrder();
  // "Стоп": no further rows until another list is shown; a running sort
  // stops at its next step. The window cancels its requests first.
  void stop();
  // Escape while a sort runs.
  void stopSort();
  bool sortRunning() const { return sortSink != nullptr; }
  const vListSortProgress* sortProgress() const { return sortSink.get(); }
  const vsSortSpec* sortOrder() const { return order.get(); }

  int32_t rowCount() const { return count; }
  int32_t topRow() const { return top; }
  int32_t currentRow() const { return current; }
  int32_t lastRequestTop() const { return requestTop; }
  bool isStopped() const { return stopped; }
  int32_t loadedCount() const { return int32_t(rows.size()); }
  // The loaded row of the lowest index, or null.
  CLawListRow* firstLoadedRow() const {
    return rows.empty() ? nullptr : rows.begin()->second.get();
  }
  // True when rows are loaded and every one has the property.
  bool everyLoadedRowHas(uint32_t property) const {
    if (rows.empty()) return false;
    for (const auto& [index, row] : rows)
      if (!row->hasProperty(property)) return false;
    return true;
  }
  bool hasPendingPortion() const { return pendingPortion; }

  // ---- painting and geometry ----
  void draw(vDrawContext* dc);
  // The top row (asked for when missing), the last row wholly inside the
  // client area (-1 when the loaded rows end inside it), the row at y.
  int32_t firstVisibleRow();
  int32_t lastVisibleRow();
  int32_t rowAtPoint(int32_t y);
  bool rowRect(int32_t index, vRect& out, bool fullyVisible);
  void setTopRow(int32_t index);
  void scrollToRow(int32_t index);
  void scrollRowToBottom(int32_t index);
  // The client width changed: every loaded row is laid out again.
  void relayoutRows();

  // ---- current row, keys, mouse, selection ----
  void setCurrentRow(int32_t index);
  // 1 handled; 0 when no row is loaded (the window passes the key on).
  int32_t onKey(int32_t key, bool ctrl);
  // A left press (flags lm*) at a client point.
  void onMouse(int32_t x, int32_t y, uint32_t flags);
  void toggleSelection(int32_t index);
  void selectRange(bool newRange, int32_t a, int32_t b);
  void selectAll(bool select);
  int32_t selectedCount() const;
  // The selected loaded rows in order, or the current row alone when none
  // is selected (and it is loaded).
  std::vector<CLawListRow*> markedRows() const;

  // ---- commands ----
  // Removes the marked rows' documents from the set; the current row keeps
  // its document. False without a set.
  bool removeSelectedRows();
  // Unites the set into the list's set.
  bool pasteSet(const vDocSet& set);
  // "Обновить": the list is shown again from its descriptor.
  void refresh();
  // The row whose attachment icon is at the client point, or null.
  CLawListRow* attachmentIconAt(int32_t x, int32_t y, vRect* icon = nullptr);
  // An attachment of the current row (command 7000 + its index): fetched
  // through the module (request 84) into the private downloads folder and
  // offered to the desktop. Nothing happens while an attachment of a list
  // is still being fetched; false then, and without the row, the pair or
  // the module's attachment right.
  bool openAttachment(int32_t command);
  // Whether an attachment of a list is being fetched now.
  static bool attachmentLoading();
  static constexpr int32_t attachmentCommandFirst = 7000;
  static constexpr int32_t attachmentCommandLast = 8000;
  // The marked rows as a set (module, document) and as text lines.
  std::unique_ptr<vDocSet> markedSet() const;
  vString markedText() const;
  // The status-bar text; empty when the current row is not loaded (the pane
  // keeps its text), " " for an empty list.
  vString statusText() const;
  // The words of the list's search conditions (a search list of kind 9, 91
  // or 106 with parameters), for the documents opened from it and the word
  // search in it: the conditions before the exclusions' -1 that name a
  // document field; one on field 4 gives all its words (and its options);
  // unless wordConditionsOnly, one on another field without a dictionary of
  // a line or word type gives the blank-separated pieces of its text (field
  // 3 also its options). The number of words in out.
  int32_t collectSearchWords(vWordListCondition& out, bool wordConditionsOnly) const;
  // The words a word search list looked for (the word condition in item 1
  // of its parameters), joined by blanks; empty without one.
  vString searchedWords() const;
  // The Assistant's event of the list just filled: "DocListWithWord" when
  // its search asked for words, else "DocListBig" above 20 documents and
  // "DocListSmall" up to 20; null without a list.
  const char* listEventName() const;

  // ---- printing ----
  // The marked rows laid out on pages of the size, 3 pixels apart.
  int32_t countPrintPages(vDrawContext* dc, int32_t pageWidth, int32_t pageHeight);
  void printPage(vDrawContext* dc, int32_t page, int32_t pageWidth, int32_t pageHeight);

 private:
  void dropRows();
  CLawListRow* addRowFromAnswer(const vPrm& item, int32_t code);
  void endOfRequest(uint32_t code);
  void rowArrived(CLawListRow* row);
  int32_t visibleHeightUpTo(int32_t index, bool& found);
  void repaint() { host.invalidate(false); }
  void markCurrent(int32_t index, bool on);
  void endSort();
  void cancelSort();
  struct PrintPart {
    int32_t page, y;
    CLawListRow* row;
  };
  std::vector<PrintPart> paginate(vDrawContext* dc, int32_t pageWidth, int32_t pageHeight,
                                  std::vector<std::unique_ptr<CLawListRow>>& copies);

  vListHost& host;
  vDocListDescriptor* shown = nullptr;
  std::map<int32_t, std::unique_ptr<CLawListRow>> rows;
  std::unique_ptr<vsSortSpec> order;
  std::shared_ptr<vListSortProgress> sortSink;
  uint32_t sortHandle = 0;
  // The sort's request ended on its own (its worker is done).
  bool sortEnded = true;
  int32_t count = 0;
  int32_t top = 0;
  int32_t current = 0;
  int32_t requestTop = 0;
  bool stopped = false;
  bool pendingPortion = false;
  // A row request of ours is open: its items make rows. Cleared when the
  // rows are dropped (its late items are then ignored).
  bool rowsRequested = false;
  // The range still to select, per list.
  int32_t rangeNext = 0;
  int32_t rangeLast = -1;
  // A row to fit to the bottom again once the rows above it arrive.
  int32_t refitBottom = -1;
  // The answer of the list's own search: its items so far (the scope
  // first, then the result sets) and the first result set.
  int32_t searchItems = 0;
  std::unique_ptr<vDocSet> searchResult;
};
