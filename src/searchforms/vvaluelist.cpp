/*
 * Fills a sorted window of field values from asynchronous answers and turns the marked ones into
 * text criteria. A move, key or typed character either changes the selection at once or ends in
 * loadPortion or searchTyped, which build a parameter list and pass it to send. The answer comes
 * back through onNotify item by item: texts go to addValue, integers to endMarker, a null value to
 * endAnswer. The fields open, dir and pendingMarker carry the request's state between these calls,
 * and no new request goes out while one is running. attach has to come first, since without a
 * module nothing is sent.
 */
#include "searchforms/vvaluelist.h"

#include <algorithm>
#include <cstring>

#include "connect/vanswerbridge.h"
#include "connect/vconnglobals.h"
#include "connect/vinfomodule.h"
#include "foundation/vprm.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vparamlistmodel.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchsheetcore.h"

namespace {

bool starred(const vString& s) {
  return s.getLength() > 0 && s.c_str()[s.getLength() - 1] == '*';
}

// The upper-cased key of a value, without one trailing '*'.
std::string keyOf(const vString& s) {
  std::string k(s.c_str(), size_t(s.getLength() - (starred(s) ? 1 : 0)));
  for (char& c : k) c = char(vCharUpper((unsigned char)c));
  return k;
}

// Keeps a trailing '*', unlike keyOf, because findTyped and endAnswer use it for prefix tests on
// the whole text.
std::string upper(const vString& s) {
  std::string k(s.c_str());
  for (char& c : k) c = char(vCharUpper((unsigned char)c));
  return k;
}

} // namespace

// Returns 0 only for texts equal byte for byte, which addValue relies on to drop duplicates. "ab*"
// against "AB" has equal keys "AB", so the star decides and gives -1; "ab" against "AB" falls
// through to the byte comparison and gives a positive result.
int vCompareValues(const vString& a, const vString& b) {
  const int c = std::strcmp(keyOf(a).c_str(), keyOf(b).c_str());
  if (c != 0) return c;
  const bool sa = starred(a), sb = starred(b);
  if (sa != sb) return sa ? -1 : 1;
  return std::strcmp(a.c_str(), b.c_str());
}

vValueListModel::~vValueListModel() {
  // Expires the guard held by a task that endAnswer may have posted, so that the task does not
  // touch the destroyed model.
  alive.reset();
  stop();
}

void vValueListModel::attach(vInfoModule* m, vSearchSheetCore* s, uint32_t c, int32_t t,
                             int32_t field) {
  // Cancels the previous field's requests before the fields change. Loaded values and marks stay
  // as they are; a later reload from the start empties the values.
  stop();
  module = m;
  sheet = s;
  code = c;
  target = t;
  fieldId = field;
  prefix.assign("");
}

void vValueListModel::setPrefix(const char* text) {
  prefix.assign(text ? text : "");
  reloadFromStart();
}

void vValueListModel::reloadFromStart() {
  typed.assign("");
  // The page size is 0 until fitRows has run, so at least one value is asked for.
  loadPortion(-1, forwards, std::max(page, 1), true);
}

void vValueListModel::stop() {
  while (cancelWindowRequests(this)) {}
  open = false;
}

bool vValueListModel::isWaiting() {
  return open || isWindowWaiting(this);
}

// Takes over the list: it is deleted here when there is no module and otherwise handed to request,
// so callers must not use it afterwards.
bool vValueListModel::send(vPrmList* list) {
  if (!module) {
    delete list;
    return false;
  }
  // Open until its end arrives (which may come inside the call).
  open = true;
  if (module->request(code, list, this, 1)) return true;
  open = false;
  return false;
}

void vValueListModel::loadPortion(int32_t from, int32_t direction, int32_t count, bool empty) {
  if (!enabled || target == fixedTarget) return;
  if (from >= 0 && from < this->count()) {
    // An anchor that carries a field-end marker is only selected; no request goes out.
    const int32_t mark = values[size_t(from)].marker;
    if (mark == vValueItem::first || mark == vValueItem::last) {
      selectItem(from);
      return;
    }
  } else {
    from = -1;
  }
  if (!module || isWaiting()) return;
  dir = direction;
  auto* list = new vPrmList;
  if (fieldId >= 0) list->add(new vPrm(fieldId));
  list->add(new vPrm(direction));
  list->add(new vPrm(count));
  list->add(new vPrm(prefix));
  if (from >= 0)
    list->add(new vPrm(values[size_t(from)].text));
  else
    pendingMarker = direction == backwards ? vValueItem::last : vValueItem::first;
  // Emptied before sending, because values may arrive inside the call and would otherwise be
  // wiped.
  if (empty && !values.empty()) {
    values.clear();
    selected = -1;
    changed();
  }
  if (!send(list)) {
    dir = none;
    pendingMarker = vValueItem::noMarker;
  }
}

// For example, with 22 values, top 5 and the page growing from 10 to 20 rows, 22 - 5 = 17 values
// fill the window, so 30 more are asked for after the last one.
bool vValueListModel::fitRows(int32_t rows, int32_t top) {
  if (!module || rows < 0) return false;
  if (isWaiting()) return false;
  if (page < rows) {
    page = rows;
    if (count() - std::max(top, 0) < rows) {
      // With the field's end loaded there is nothing to fetch (and the
      // current value stays where it is).
      if (!values.empty() && values.back().marker == vValueItem::last) return false;
      loadPortion(count() - 1, forwards, page + 10, false);
      // With the direction unset, addValue does not pull the selection to values that merely fill
      // the window; open still shows the request as running.
      dir = none;
      return true;
    }
    return false;
  }
  page = rows;
  return false;
}

// Steps the selection inside the loaded values and asks for a portion when the step would pass an
// end. With page size 10 and item 4 selected, a page up asks for 10 values before item 0.
void vValueListModel::move(int32_t kind, int32_t position) {
  typed.assign("");
  const int32_t n = count();
  const int32_t size = std::max(page, 1);
  switch (kind) {
    case moveUp:
      if (n == 0) return;
      if (selected <= 0)
        loadPortion(0, backwards, 1, false);
      else
        selectItem(selected - 1);
      break;
    case moveDown:
      if (n == 0) return;
      if (selected >= n - 1 || selected < 0)
        loadPortion(n - 1, forwards, 1, false);
      else
        selectItem(selected + 1);
      break;
    case movePageUp:
      if (n == 0) return;
      if (selected < size)
        loadPortion(0, backwards, size, false);
      else
        selectItem(selected - size);
      break;
    case movePageDown:
      if (n == 0) return;
      if (n - 1 - selected < size)
        loadPortion(n - 1, forwards, size, false);
      else
        selectItem(selected + size);
      break;
    case moveTo:
      if (position == 0)
        loadPortion(-1, forwards, size, true);
      else if (position == 100)
        loadPortion(-1, backwards, size, true);
      else if (position < 50)
        move(movePageUp);
      else if (position > 50)
        move(movePageDown);
      break;
    default:
      break;
  }
}

bool vValueListModel::key(int32_t k, bool ctrl, bool shift, const char* clipboard) {
  typed.assign("");
  const int32_t n = count();
  const int32_t size = std::max(page, 1);
  switch (k) {
    case keyPageUp:
      if (selected < size && n > 0) {
        loadPortion(0, backwards, size, false);
        return true;
      }
      move(movePageUp);
      return true;
    case keyPageDown:
      if (n - 1 - selected < size && n > 0) {
        loadPortion(n - 1, forwards, size, false);
        return true;
      }
      move(movePageDown);
      return true;
    case keyEnd:
      loadPortion(-1, backwards, size, true);
      return true;
    case keyHome:
      loadPortion(-1, forwards, size, true);
      return true;
    case keyUp:
      move(moveUp);
      return true;
    case keyDown:
      if (ctrl) {
        if (sheet) addMarkedTo(&sheet->currentList());
        return true;
      }
      move(moveDown);
      return true;
    case keyInsert:
      if (shift) {
        // Pasted text replaces what was typed and goes straight to the service, without the look
        // through the loaded values that typeChar does first.
        typed.assign(clipboard ? clipboard : "");
        if (!typed.isEmpty()) searchTyped();
        return true;
      }
      if (selected < 0) return true;
      toggleMark(selected);
      if (selected >= n - 1)
        loadPortion(n - 1, forwards, 1, false);
      else
        selectItem(selected + 1);
      return true;
    default:
      return false;
  }
}

// Binary search that relies on the order addValue keeps. With "Alpha", "Beta", "Gamma" loaded,
// "be" gives 1 and "z" gives 3, which is count(), so callers must check the index.
int32_t vValueListModel::lowerBound(const vString& text) const {
  const std::string key = upper(text);
  int32_t lo = 0, hi = count();
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (std::strcmp(keyOf(values[size_t(mid)].text).c_str(), key.c_str()) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void vValueListModel::dropTypedChar() {
  if (typed.getLength() > 0) typed.truncate(typed.getLength() - 1);
}

void vValueListModel::findTyped() {
  const int32_t at = lowerBound(typed);
  const std::string key = upper(typed);
  if (at < count() &&
      std::strncmp(upper(values[size_t(at)].text).c_str(), key.c_str(), key.size()) == 0) {
    selectItem(at);
    changed();
    return;
  }
  // Nothing begins with the text, so its last character is taken back: "bx" becomes "b" again.
  dropTypedChar();
  if (view) view->onBeep();
  changed();
}

void vValueListModel::typeChar(unsigned char c) {
  if (target == fixedTarget) return;
  if (c == 8) {
    if (typed.isEmpty()) return;
    if (typed.getLength() == 1) {
      typed.assign("");
      if (selected >= 0) selectItem(selected);
      changed();
      return;
    }
    dropTypedChar();
  } else {
    typed.appendChar(char(c));
  }
  const std::string key = upper(typed);
  // Text between the first and last loaded values is looked up here; anything outside goes to the
  // service. With "Alpha" to "Gamma" loaded, "be" is handled by findTyped and "z" by searchTyped.
  if (count() > 0 && std::strcmp(keyOf(values.front().text).c_str(), key.c_str()) <= 0 &&
      std::strcmp(upper(values.back().text).c_str(), key.c_str()) >= 0) {
    findTyped();
    return;
  }
  searchTyped();
}

void vValueListModel::searchTyped() {
  // Text typed during a request is kept; endAnswer sees that it differs from lastSearched and
  // sends it then.
  if (isWaiting()) return;
  lastSearched = typed;
  if (typed.isEmpty()) return;
  dir = typedSearch;
  auto* list = new vPrmList;
  if (fieldId >= 0) list->add(new vPrm(fieldId));
  list->add(new vPrm(int32_t(typedSearch)));
  list->add(new vPrm(std::max(page, 1)));
  list->add(new vPrm(prefix));
  list->add(new vPrm(typed));
  if (!send(list)) {
    dir = none;
    dropTypedChar();
    lastSearched = typed;
  }
  changed();
}

void vValueListModel::selectItem(int32_t index) {
  if (index < 0 || index >= count()) return;
  selected = index;
  if (view) view->onCurrentChanged(index);
}

void vValueListModel::toggleMark(int32_t index) {
  typed.assign("");
  if (index < 0 || index >= count()) return;
  const vString& text = values[size_t(index)].text;
  // Marks are matched by text rather than by index, so they outlast the list being emptied and
  // loaded again.
  auto same = std::find_if(marked.begin(), marked.end(), [&](const vValueItem& m) {
    return std::strcmp(m.text.c_str(), text.c_str()) == 0;
  });
  if (same != marked.end())
    marked.erase(same);
  else
    marked.push_back(values[size_t(index)]);
  changed();
}

bool vValueListModel::isMarked(int32_t index) const {
  if (index < 0 || index >= count()) return false;
  const vString& text = values[size_t(index)].text;
  for (const vValueItem& m : marked)
    if (std::strcmp(m.text.c_str(), text.c_str()) == 0) return true;
  return false;
}

void vValueListModel::clearMarks() {
  if (marked.empty()) return;
  marked.clear();
  changed();
}

int32_t vValueListModel::addMarkedTo(vParamListModel* list) {
  if (!list) return 0;
  if (marked.empty()) {
    if (selected < 0) return 0;
    marked.push_back(values[size_t(selected)]);
  }
  int32_t taken = 0;
  if (sheet) sheet->setReady(0);
  for (size_t i = 0; i < marked.size(); ++i) {
    // Ready goes up just before the last criterion, so that this addition alone sends a count.
    if (sheet && i + 1 == marked.size()) sheet->setReady(1);
    auto* c = new vTextCondition(target, fieldId, marked[i].text.c_str(), 0);
    taken += list->addCriterion(std::make_unique<vSearchCriterion>(c, 1));
  }
  if (sheet) sheet->setReady(1);
  clearMarks();
  return taken;
}

int32_t vValueListModel::scrollPos() const {
  if (selected < 0) return 50;
  const int32_t m = values[size_t(selected)].marker;
  return m == vValueItem::first ? 0 : m == vValueItem::last ? 100 : 50;
}

void vValueListModel::addValue(const vString& text) {
  auto at = std::lower_bound(
      values.begin(), values.end(), text,
      [](const vValueItem& v, const vString& t) { return vCompareValues(v.text, t) < 0; });
  if (at != values.end() && vCompareValues(at->text, text) == 0) return; // a duplicate
  const int32_t index = int32_t(at - values.begin());
  vValueItem item;
  item.text = text;
  if (pendingMarker == vValueItem::first) {
    item.marker = vValueItem::first;
    pendingMarker = vValueItem::noMarker;
  }
  values.insert(at, item);
  // The first value of an answer becomes current and clears dir. Later ones inserted at or before
  // the selection only shift it: with item 3 selected, an insertion at 2 makes it 4.
  if (dir != none || values.size() == 1) {
    dir = none;
    selectItem(index);
  } else if (selected >= index) {
    ++selected;
  }
  changed();
}

void vValueListModel::endMarker(int32_t value) {
  switch (value) {
    case 0: // the typed text is not in the field
      dropTypedChar();
      // Kept equal to the shortened text, so that endAnswer does not search for it again.
      lastSearched = typed;
      if (view) view->onBeep();
      break;
    case 1:
      values.clear();
      selected = -1;
      break;
    case 2:
      if (values.empty()) break;
      if (dir == forwards) {
        values.back().marker = vValueItem::last;
        selectItem(count() - 1);
      } else {
        values.front().marker = vValueItem::first;
        selectItem(0);
      }
      dir = none;
      break;
    default:
      break;
  }
  changed();
}

void vValueListModel::endAnswer() {
  // Cleared before the view is told, so that the view can fit its rows and start another request
  // from onAnswerEnded.
  open = false;
  if (pendingMarker == vValueItem::last && !values.empty()) {
    values.back().marker = vValueItem::last;
    pendingMarker = vValueItem::noMarker;
    selectItem(count() - 1);
    dir = none;
  }
  pendingMarker = vValueItem::noMarker;
  dir = none;
  if (view) view->onAnswerEnded();
  if (!typed.isEmpty() && std::strcmp(typed.c_str(), lastSearched.c_str()) != 0) {
    // At the queue's next pass, outside the channel that is ending.
    std::weak_ptr<bool> guard = alive;
    // The text may change before the task runs, so the comparison is made again there.
    vAnswerQueue::current()->postTask([this, guard] {
      if (!guard.expired() && !typed.isEmpty() &&
          std::strcmp(typed.c_str(), lastSearched.c_str()) != 0)
        searchTyped();
    });
  } else if (!typed.isEmpty()) {
    const int32_t at = lowerBound(typed);
    const std::string key = upper(typed);
    if (at < count() &&
        std::strncmp(upper(values[size_t(at)].text).c_str(), key.c_str(), key.size()) == 0)
      selectItem(at);
  }
  changed();
}

void vValueListModel::onNotify(uint32_t, const void* value) {
  if (!value) {
    endAnswer();
    return;
  }
  auto* p = static_cast<const vPrm*>(value);
  if (p->getType() == vPrm::typeText && p->getData()) {
    const char* data = static_cast<const char*>(p->getData());
    // The data need not end in a zero byte: the length is limited by the item's size.
    addValue(vString(data, int32_t(strnlen(data, size_t(p->getSize())))));
  } else if (p->getType() == vPrm::typeInt) {
    endMarker(p->getInt());
  }
}
