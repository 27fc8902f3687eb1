// The field value list: a sliding window over the values of one line field
// as the module's service keeps them (its sorted dictionary of the field).
// The list holds a portion around an anchor; moving past either end asks for
// the next portion, typing searches the loaded values first and then the
// service. Values are marked and become text criteria of a search sheet.
// The value list window (vwxvaluelist.h) paints this model and forwards its
// keys, wheel and clicks; the tests drive it without a display.
//
// Requests (the field values request, 88, through vInfoModule::request):
//   portion:      [int field id], int direction (1 back, 2 forth), int count,
//                 text prefix (the page's filter), [text anchor value]
//   typed search: [int field id], int 3, int page size, text prefix,
//                 text typed
// The field id is sent when not negative.
// Answer items: a text is a value; int 0: the typed text is not in the
// field; int 1: empty the list first; int 2: the field's end was reached in
// the direction asked.
//
// Order: the service walks its keys, which are the values upper-cased
// (code page 1251), while it answers each value in the field's own letter
// case. The list sorts the same way: by the upper-cased text without one
// trailing '*', a starred value before the same value without it, then by
// the bytes of the texts.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "connect/vclient.h"
#include "foundation/vstring.h"
#include "protocol/vsprotocol.h"

class vInfoModule;
class vParamListModel;
class vSearchSheetCore;

struct vValueItem {
  static constexpr int32_t noMarker = -1;
  static constexpr int32_t first = 1; // the first value of the whole field
  static constexpr int32_t last = 2;  // its last value
  int32_t marker = noMarker;
  vString text;
};

// The list's order (above): below 0, 0 or above 0.
int vCompareValues(const vString& a, const vString& b);

// What the model tells its window.
class vValueListView {
 public:
  virtual ~vValueListView() = default;
  // The items or the marks changed: repaint.
  virtual void onValuesChanged() {}
  // Another value became the current one (the page follows it).
  virtual void onCurrentChanged(int32_t index) {}
  // A typed text matched nothing.
  virtual void onBeep() {}
  // An answer ended (the window fits its rows again).
  virtual void onAnswerEnded() {}
};

class vValueListModel : public vAnswerTarget {
 public:
  // Moves of move().
  enum Move : int32_t { moveUp = 0, moveDown = 1, movePageUp = 2, movePageDown = 3, moveTo = 4 };
  // Keys of key().
  enum Key : int32_t {
    keyPageUp,
    keyPageDown,
    keyHome, // Ctrl+Home
    keyEnd,  // Ctrl+End
    keyUp,   // Up and Left
    keyDown, // Down and Right
    keyInsert,
  };
  // Direction of the request in progress.
  enum Direction : int32_t { none = 0, backwards = 1, forwards = 2, typedSearch = 3 };
  // The target that switches portions and typing off.
  static constexpr int32_t fixedTarget = 3;

  vValueListModel() = default;
  vValueListModel(const vValueListModel&) = delete;
  vValueListModel& operator=(const vValueListModel&) = delete;
  ~vValueListModel() override;

  // The module, the sheet whose lists take the criteria (may be null), the
  // request code (88), the criteria's target (1: a document field) and the
  // field id (sent when not negative). The prefix is emptied.
  void attach(vInfoModule* module, vSearchSheetCore* sheet, uint32_t code, int32_t target,
              int32_t fieldId);
  void setView(vValueListView* v) { view = v; }
  // The page's filter, sent with every request; reloads from the start.
  void setPrefix(const char* text);
  // Typed text emptied; a page from the field's start (list emptied).
  void reloadFromStart();
  // The window shows `rows` whole rows, its first at `top`: the page size
  // follows; when it grew and the items end above the bottom, a portion of
  // page size + 10 values after the last one is asked (from the start when
  // the list is empty). False when nothing was asked.
  bool fitRows(int32_t rows, int32_t top);
  // kind: Move; position (moveTo): 0 start, 100 end, below 50 page up,
  // above 50 page down.
  void move(int32_t kind, int32_t position = 50);
  // A key (Key); ctrl, shift as held; clipboard: the clipboard's text for
  // Shift+Insert. True when the model took the key.
  bool key(int32_t k, bool ctrl = false, bool shift = false, const char* clipboard = nullptr);
  // A typed character (8: Backspace).
  void typeChar(unsigned char c);
  void selectItem(int32_t index);
  void toggleMark(int32_t index);
  void clearMarks();
  bool isMarked(int32_t index) const;
  // Criteria from the marked values (the current one when none is marked)
  // into the list; the sheet counts once, after the last. The marks are
  // cleared. The number of criteria the list took.
  int32_t addMarkedTo(vParamListModel* list);
  // 0 at the field's first value, 100 at its last, else 50.
  int32_t scrollPos() const;
  void stop();
  // A request is in progress (its end has not come yet).
  bool isWaiting();

  int32_t count() const { return int32_t(values.size()); }
  const vValueItem& item(int32_t i) const { return values[size_t(i)]; }
  int32_t current() const { return selected; }
  const vString& typedText() const { return typed; }
  const std::vector<vValueItem>& markedValues() const { return marked; }
  int32_t pageSize() const { return page; }
  int32_t direction() const { return dir; }
  int32_t getTarget() const { return target; }
  int32_t getFieldId() const { return fieldId; }
  vSearchSheetCore* getSheet() const { return sheet; }
  // Disabled: no portion is asked (the window's enabled state).
  void setEnabled(bool on) { enabled = on; }
  // The first index whose value is not below the text (without case).
  int32_t lowerBound(const vString& text) const;

  void onNotify(uint32_t code, const void* value) override;

 private:
  // A portion from item `from` (-1: none, the field's start or end).
  void loadPortion(int32_t from, int32_t direction, int32_t count, bool empty);
  bool send(vPrmList* list);
  void searchTyped();
  void findTyped();
  void dropTypedChar();
  void addValue(const vString& text);
  void endMarker(int32_t code);
  void endAnswer();
  void changed() {
    if (view) view->onValuesChanged();
  }

  vInfoModule* module = nullptr;
  vSearchSheetCore* sheet = nullptr;
  vValueListView* view = nullptr;
  uint32_t code = RQ_GETFIELDVALUES;
  int32_t target = 1;
  int32_t fieldId = -1;
  vString prefix;
  vString typed;
  vString lastSearched;
  int32_t dir = none;
  int32_t pendingMarker = vValueItem::noMarker;
  int32_t page = 0;
  int32_t selected = -1;
  bool enabled = true;
  bool open = false; // a request is in progress
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::vector<vValueItem> values;
  std::vector<vValueItem> marked;
};
