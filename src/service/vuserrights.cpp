/*
 * Keeps one separately allocated list of conditions per module, ordered and looked up by the
 * module id that getKey and compare supply to the sorted array.
 */
#include "service/vuserrights.h"

vUserRights::vUserRights(const vUserRights& other) : vSortedArray(10, 10) {
  auto& source = const_cast<vUserRights&>(other);
  for (int32_t i = 0; i < source.getCount(); ++i) add(new vUserRightsEntry(*source.entry(i)));
}

int vUserRights::compare(const void* a, const void* b) {
  const int32_t x = *static_cast<const int32_t*>(a);
  const int32_t y = *static_cast<const int32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

const void* vUserRights::getKey(vStatus* item) {
  return static_cast<vUserRightsEntry*>(item)->moduleKey();
}

bool vUserRights::addEntry(int32_t moduleId, const vPrmList& items) {
  auto* e = new vUserRightsEntry(moduleId, &items);
  // When add refuses the entry, the array has not taken it over, so it is freed here.
  if (add(e)) return true;
  delete e;
  return false;
}

vUserRightsEntry* vUserRights::findEntry(int32_t moduleId) {
  return static_cast<vUserRightsEntry*>(findItem(&moduleId));
}
