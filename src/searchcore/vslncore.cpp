/*
 * Holds link records, each naming a module and a document, and moves them to and from a stream.
 * Both record classes share the stored head and differ in the width of the value after it, one
 * byte or four. The list is built in module and document order and can then be reordered for
 * display.
 */
#include "searchcore/vslncore.h"

#include "foundation/vstream.h"

// Passing the last result plus one finds the next match; a start past the end gives -1.
int32_t vsNumberList::indexOf(uint32_t v, int32_t from) const {
  if (from < 0) from = 0;
  for (int32_t i = from; i < getCount(); ++i)
    if (items[i] == v) return i;
  return -1;
}

vsLinkRecord::vsLinkRecord() : date(1901, 1, 1, 0, 0, 0) {}

// The kind is kept as the letter's distance from 'a', so 'c' becomes 2.
vsLinkRecord::vsLinkRecord(uint32_t module_, uint32_t document_, int32_t label_, char kindLetter,
                           int32_t value_)
    : module(module_),
      document(document_),
      label(label_),
      status(0),
      kind(int8_t(kindLetter - 'a')),
      value(value_),
      date(1901, 1, 1, 0, 0, 0) {}

void vsLinkRecord::setText(const char* t, int32_t s) {
  text.assign(t);
  status = s;
}

bool vsLinkRecord::putHead(vStream* cli) {
  return cli->writeInt(module) && cli->writeInt(document) && cli->writeInt(uint32_t(label)) &&
         cli->writeByte(uint8_t(kind)) && cli->writeString(text) && cli->writeInt(uint32_t(status));
}

// Reads in the order putHead writes; a failure midway leaves the fields already read overwritten.
bool vsLinkRecord::getHead(vStream* cli) {
  uint32_t l = 0, s = 0;
  uint8_t k = 0;
  if (!cli->readLong(module) || !cli->readLong(document) || !cli->readLong(l) || !cli->readByte(k))
    return false;
  label = int32_t(l);
  kind = int8_t(k);
  if (!cli->readString(text) || !cli->readLong(s)) return false;
  status = int32_t(s);
  return true;
}

// The value travels as one byte: 300 would come back as 44.
bool vsLinkRecord::put(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  return putHead(cli) && cli->writeByte(uint8_t(value)) && date.put(cli);
}

bool vsLinkRecord::get(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  uint8_t v = 0;
  if (!getHead(cli) || !cli->readByte(v)) return false;
  value = v;
  return date.get(cli);
}

bool vsLinkRecordEx::put(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  return putHead(cli) && cli->writeInt(uint32_t(value)) && date.put(cli);
}

bool vsLinkRecordEx::get(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  uint32_t v = 0;
  if (!getHead(cli) || !cli->readLong(v)) return false;
  value = int32_t(v);
  return date.get(cli);
}

int vsLinkList::compare(const void* a, const void* b) {
  auto* x = static_cast<const vsLinkRecord*>(a);
  auto* y = static_cast<const vsLinkRecord*>(b);
  if (x->getModule() != y->getModule()) return x->getModule() < y->getModule() ? -1 : 1;
  if (x->getDocument() != y->getDocument()) return x->getDocument() < y->getDocument() ? -1 : 1;
  return 0;
}

// Takes the item even when the sorted insert refuses it: it is deleted here and the result is
// still true, so callers must not use the pointer afterwards.
bool vsLinkList::add(vStatus* const& item) {
  if (!vSortedArray::add(item)) delete item;
  return true;
}

bool vsLinkList::get(vStream* cli) {
  if (!vASSERT(cli != NULL)) return false;
  uint32_t n = 0;
  if (!cli->readLong(n)) return false;
  // Records read before a failure stay in the list.
  for (uint32_t i = 0; i < n; ++i) {
    auto* r = new vsLinkRecord;
    if (!r->get(cli)) {
      delete r;
      return false;
    }
    add(r);
  }
  return true;
}

// The sort passes pointers to the elements, hence one more dereference than in compare.
static int compareForDisplay(const void* a, const void* b) {
  auto* x = *static_cast<vsLinkRecord* const*>(a);
  auto* y = *static_cast<vsLinkRecord* const*>(b);
  uint8_t kx = uint8_t(x->getKind()), ky = uint8_t(y->getKind());
  if (kx != ky) return kx < ky ? -1 : 1;
  if (x->getValue() != y->getValue()) return x->getValue() < y->getValue() ? -1 : 1;
  return 0;
}

void sortLinkList(vsLinkList& list) {
  list.sort(compareForDisplay);
}
