/*
 * Stores search conditions per module in an array sorted by module id, and reads and writes it as
 * a count followed by the entries. The list passes the stream to each entry, which handles its id
 * and leaves the rest to vPrmList. An entry's read error is copied up to the list before the entry
 * is deleted.
 */
#include "users/vuserrights.h"

#include "foundation/vstream.h"

bool vRightsEntry::get(vStream* stream) {
  deleteAll();
  int32_t id = 0;
  if (!stream->readInt(id)) return copyError(*stream), false;
  moduleId = id;
  if (vPrmList::get(stream)) return true;
  // An error already set by the record's own reading is kept.
  if (!isError()) copyError(*stream);
  return false;
}

bool vRightsEntry::put(vStream* stream) {
  return stream->writeInt(uint32_t(moduleId)) && vPrmList::put(stream);
}

bool vUserRights::get(vStream* stream) {
  deleteAll();
  uint32_t n = 0;
  if (!stream->readLong(n)) return copyError(*stream), false;
  for (uint32_t i = 0; i < n; ++i) {
    auto* e = new vRightsEntry;
    if (!e->get(stream)) {
      copyError(*e);
      delete e;
      deleteAll();
      return false;
    }
    // A second entry for a module is dropped: one entry per module.
    if (!add(e)) delete e;
  }
  return true;
}

bool vUserRights::put(vStream* stream) {
  if (!stream->writeInt(uint32_t(getCount()))) return false;
  for (int32_t i = 0; i < getCount(); ++i)
    if (!entry(i)->put(stream)) return false;
  return true;
}

vUserRights::vUserRights(const vUserRights& other) : vSortedArray(10, 10) {
  // The cast is needed because entry() is not const; the source is only read.
  auto& source = const_cast<vUserRights&>(other);
  for (int32_t i = 0; i < source.getCount(); ++i) add(new vRightsEntry(*source.entry(i)));
}

int vUserRights::compare(const void* a, const void* b) {
  const int32_t x = *static_cast<const int32_t*>(a);
  const int32_t y = *static_cast<const int32_t*>(b);
  // Compared rather than subtracted, since a difference of two ids could overflow.
  return x < y ? -1 : (x > y ? 1 : 0);
}

const void* vUserRights::getKey(vStatus* item) {
  return static_cast<vRightsEntry*>(item)->moduleKey();
}

bool vUserRights::addEntry(int32_t moduleId, const vPrmList& items) {
  auto* e = new vRightsEntry(moduleId, &items);
  if (add(e)) return true;
  delete e;
  return false;
}

vRightsEntry* vUserRights::findEntry(int32_t moduleId) {
  // The parameter's address serves as the key, matching the int32_t pointers that compare expects.
  return static_cast<vRightsEntry*>(findItem(&moduleId));
}
