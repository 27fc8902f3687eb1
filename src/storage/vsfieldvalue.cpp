/*
 * Cleans, stores, compares and streams the value texts of card fields, and keeps those values in
 * sorted lists. A typed text enters through addText, which folds it and swaps a dictionary text
 * for its item number, and then through addValue, which trims it and appends or replaces;
 * getDisplay turns the number back into the text. Texts read from a stream also pass through
 * addValue, so they follow the same rules. The lists order their items by a key held inside each
 * item, so a key must not change while its item is listed. vsDocValuesList adds a second level:
 * one field-value list per document, filled with copies.
 */
#include "storage/vsfieldvalue.h"

#include <cstring>

#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "storage/vsscheme.h"

namespace {

// getValue returns a reference, so an index out of range needs an empty text that outlives the
// call.
const vString& emptyText() {
  static const vString empty;
  return empty;
}

// Digits only: an empty text, a sign or a blank all answer false, so strtol in getDisplay never
// meets anything but digits.
bool isDecimal(const vString& text) {
  if (text.isEmpty()) return false;
  for (const char* p = text.c_str(); *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

} // namespace

// ---------------------------------------------------------------- vsFieldValue

vsFieldValue::vsFieldValue(vsField* f) : field(f), sortKey(f ? f->getNumber() : 0), values(4, 4) {
  date.setZero();
}

vsFieldValue::vsFieldValue(const vsFieldValue& other)
    : vStatus(), field(nullptr), sortKey(0), values(4, 4) {
  date.setZero();
  assign(other);
}

vsFieldValue::~vsFieldValue() = default;

void vsFieldValue::assign(const vsFieldValue& other) {
  // Assigning a value to itself would otherwise delete its texts below before they could be
  // copied.
  if (this == &other) return;
  field = other.field;
  sortKey = other.sortKey;
  date.assign(other.date);
  linked = other.linked;
  owner.assign(other.owner);
  changed = other.changed;
  values.deleteAll();
  for (int32_t i = 0; i < other.values.getCount(); ++i)
    values.add(new vString(*const_cast<vsFieldValue&>(other).values.item(i)));
}

int32_t vsFieldValue::getNumber() const {
  return sortKey;
}

const vString& vsFieldValue::getValue(int32_t i) const {
  if (i < 0 || i >= values.getCount()) return emptyText();
  return *const_cast<vArrayOf<vString>&>(values).item(i);
}

void vsFieldValue::addValue(const char* text) {
  vString value;
  if (field && field->getType() == ftRubric) {
    // A rubric value is a path of rubric names: every name trimmed, empty
    // names dropped, joined by '\' with none at the end.
    const char* p = text ? text : "";
    for (;;) {
      const char* end = std::strchr(p, '\\');
      vString part(p, int32_t(end ? end - p : int32_t(std::strlen(p))));
      part.trim();
      if (!part.isEmpty()) {
        if (!value.isEmpty()) value.appendChar('\\');
        value.append(part);
      }
      if (!end) break;
      p = end + 1;
    }
  } else {
    value.assign(text);
    value.trim();
  }
  // Without a field nothing says the value is single: keep every text.
  if (!field || field->isMultiValue() || values.getCount() == 0) {
    vString* s = new vString(value);
    // The list owns the string only after a successful add. On failure it is freed here, and the
    // list's error becomes this value's own.
    if (!values.add(s)) {
      delete s;
      copyError(values);
    }
  } else {
    values.item(0)->assign(value);
  }
}

void vsFieldValue::addText(const char* text) {
  vString value(text);
  if (field) {
    // Folding comes before the search, and the comparison below is exact, so a dictionary item
    // matches only if it is already in the folded form.
    field->foldForCompare(value);
    if (vArrayOf<vString>* dict = field->getDictionary()) {
      for (int32_t n = 1; n <= dict->getCount(); ++n) {
        if (dict->item(n - 1)->compare(value.c_str()) == 0) {
          value.format("%lu", static_cast<unsigned long>(n));
          // The first equal item wins. Going on would compare the remaining items with the number
          // that value now holds.
          break;
        }
      }
    }
  }
  addValue(value.c_str());
}

vString vsFieldValue::getDisplay(int32_t i) const {
  const vString& value = getValue(i);
  if (field && isDecimal(value)) {
    if (vArrayOf<vString>* dict = field->getDictionary()) {
      // Only short numbers can be item numbers; longer ones are texts.
      if (value.getLength() <= 9) {
        // Nine digits give at most 999999999, which fits int32_t. With five dictionary items "3"
        // shows the third item, while "0" and "7" fall through and show as themselves.
        int32_t n = int32_t(std::strtol(value.c_str(), nullptr, 10));
        if (n >= 1 && n <= dict->getCount()) return vString(*dict->item(n - 1));
      }
    }
  }
  return vString(value);
}

bool vsFieldValue::check() const {
  // This test must precede the next one, which accepts an empty value as valid.
  if (field && field->isRequired() && getValue(0).isEmpty()) return false;
  if (isEmpty() || !field) return true;
  for (int32_t i = 0; i < getCount(); ++i) {
    if (field->getType() == ftDate) {
      vDateTime d;
      if (!d.parseDate(getValue(i).c_str())) return false;
    } else if (field->getType() == ftLongDate) {
      vDate d;
      if (!d.parse(getValue(i).c_str())) return false;
    }
  }
  return true;
}

// Only the first text decides: a value whose first text is empty counts as empty whatever follows
// it.
bool vsFieldValue::isEmpty() const {
  return getCount() == 0 || getValue(0).isEmpty();
}

// Compares position by position, so the same texts in another order count as a difference.
bool vsFieldValue::differs(const vsFieldValue& other) const {
  if (getCount() != other.getCount()) return true;
  for (int32_t i = 0; i < getCount(); ++i)
    if (getValue(i).compare(other.getValue(i).c_str()) != 0) return true;
  return false;
}

bool vsFieldValue::setModified(const char* text) {
  vString t(text);
  t.trim();
  if (t.getLength() < 8) return false;
  vDateTime day;
  vDateTime time;
  if (!day.parseDate(t.c_str()) || !time.parseTime(t.right(8).c_str())) return false;
  // Both parts were read into locals first, so a failure above leaves the old date. The day counts
  // in whole days and the time adds seconds within it: 02.01.1901 00:01:00 gives 86400 + 60 =
  // 86460.
  date.setSeconds(day.getSeconds() + time.getSeconds());
  return true;
}

// The closing '|' lets calls follow one another without a separator test: (a, b) and then (c, d)
// give "a|b|c|d|".
void vsFieldValue::appendPair(const char* name, const char* file) {
  attachment.append(name);
  attachment.appendChar('|');
  attachment.append(file);
  attachment.appendChar('|');
}

vDateTime vsFieldValue::getDateValue(int32_t i) const {
  vDateTime d;
  if (!d.parseDate(getValue(i).c_str())) d.setZero();
  return d;
}

vDate vsFieldValue::getLongDateValue(int32_t i) const {
  return vDate(getValue(i).c_str());
}

bool vsFieldValue::get(vStream* stream) {
  if (!vASSERT(stream != nullptr)) return false;
  // The old texts go before the count is read, so a failed read leaves the value empty or with
  // just the texts read so far.
  values.deleteAll();
  uint16_t n = 0;
  if (!stream->readWord(n)) return copyError(*stream), false;
  vString text;
  for (uint32_t i = 0; i < n; ++i) {
    if (!stream->readString(text)) return copyError(*stream), false;
    // For a single-valued field each further text replaces value 0, so the last one in the stream
    // remains.
    addValue(text.c_str());
  }
  // addValue returns nothing; a failed append shows only in the error state.
  return !isError();
}

bool vsFieldValue::put(vStream* stream) {
  if (!vASSERT(stream != nullptr)) return false;
  // The count is 16 bits wide; a value never holds more texts than that.
  const int32_t n = getCount() > 0xFFFF ? 0xFFFF : getCount();
  bool ok = stream->writeWord(uint16_t(n));
  // Bounded by the same n that was written as the count, so the reader finds as many strings as it
  // was told to expect.
  for (int32_t i = 0; ok && i < n; ++i) ok = stream->writeString(getValue(i));
  if (!ok) copyError(*stream);
  return ok;
}

// ---------------------------------------------------------------- vsFieldValueList

vsFieldValueList::vsFieldValueList() : vSortedArray(10, 10) {}

vsFieldValueList::vsFieldValueList(const vsFieldValueList& other) : vSortedArray(10, 10) {
  vsFieldValueList& src = const_cast<vsFieldValueList&>(other);
  for (int32_t i = 0; i < src.getCount(); ++i) {
    vsFieldValue* v = new vsFieldValue(*src.item(i));
    // A copy that the list refuses still belongs to this loop and has to be deleted here.
    if (!add(v)) delete v;
  }
}

vsFieldValueList::~vsFieldValueList() = default;

// Compares instead of subtracting, because the difference of two int32_t values can overflow.
int vsFieldValueList::compare(const void* a, const void* b) {
  const int32_t x = *static_cast<const int32_t*>(a);
  const int32_t y = *static_cast<const int32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The key is an address inside the item, and its type must match the cast in compare.
const void* vsFieldValueList::getKey(vStatus* item) {
  return &static_cast<vsFieldValue*>(item)->sortKey;
}

vsFieldValue* vsFieldValueList::findByField(int32_t id) {
  for (int32_t i = 0; i < getCount(); ++i) {
    vsFieldValue* v = item(i);
    if (v->getField() && v->getField()->getId() == id) return v;
  }
  return nullptr;
}

vsFieldValue* vsFieldValueList::findByNumber(int32_t number) {
  return static_cast<vsFieldValue*>(findItem(&number));
}

// Items are paired by position, not by field number, so the comparison has meaning only when both
// lists follow the same template. Without an old list every item is stamped.
bool vsFieldValueList::stampChanges(vsFieldValueList* old, const vDateTime& date,
                                    const char* owner) {
  bool any = false;
  for (int32_t i = 0; i < getCount(); ++i) {
    vsFieldValue* v = item(i);
    vsFieldValue* before = (old && i < old->getCount()) ? old->item(i) : nullptr;
    // A value with no counterpart in the old list is new, hence changed.
    if (v->getDate().getSeconds() == 0 || v->getOwner().isEmpty() || !before ||
        v->differs(*before)) {
      v->setDate(date);
      v->setOwner(owner);
      any = true;
    }
  }
  return any;
}

bool vsFieldValueList::anyLinked() {
  for (int32_t i = 0; i < getCount(); ++i)
    if (item(i)->isLinked()) return true;
  return false;
}

// ---------------------------------------------------------------- vsDocValuesList

int vsDocValuesList::compare(const void* a, const void* b) {
  const uint32_t x = *static_cast<const uint32_t*>(a);
  const uint32_t y = *static_cast<const uint32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

const void* vsDocValuesList::getKey(vStatus* item) {
  return &static_cast<vsDocValues*>(item)->docNo;
}

vsDocValues* vsDocValuesList::findDoc(uint32_t docNo) {
  return static_cast<vsDocValues*>(findItem(&docNo));
}

void vsDocValuesList::addValue(vLongSet* numbers, const vsFieldValue* value) {
  if (!numbers || !value) return;
  for (uint32_t d = numbers->first(); d != vLongSet::none; d = numbers->next()) {
    int32_t index = 0;
    vsDocValues* entry = nullptr;
    // On a miss, index holds the place where d belongs, so insert keeps the list sorted without a
    // second search.
    if (search(&d, index)) {
      entry = item(index);
    } else {
      entry = new vsDocValues(d);
      if (!insert(entry, index)) {
        delete entry;
        return;
      }
    }
    // The first value gathered for a field number stays; later ones for the same document are
    // ignored.
    if (!entry->findByNumber(value->getNumber())) {
      vsFieldValue* copy = new vsFieldValue(*value);
      if (!entry->add(copy)) delete copy;
    }
  }
}

// ---------------------------------------------------------------- isTextAbsent

bool isTextAbsent(vPrmList* list, const char* text) {
  if (!list) return true;
  const char* t = text ? text : "";
  for (int32_t i = 0; i < list->getCount(); ++i) {
    vPrm* p = list->getPrm(i);
    if (!p || p->getType() != vPrm::typeText) continue;
    const char* item = static_cast<const char*>(p->getData());
    if (std::strcmp(item ? item : "", t) == 0) return false;
  }
  return true;
}
