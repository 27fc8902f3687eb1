// vArray, vSortedArray and the sorted string arrays.
#include "foundation/varray.h"

#include "foundation/vstring.h"

#include <cstring>

// Virtual calls in a destructor stop at the class being destroyed, so deleteAll reaches
// vArray::deleteItem here, not a derived override. A class whose deleteItem must not delete has to
// empty the array in its own destructor.
vArray::~vArray() {
  deleteAll();
}

void vArray::deleteItem(vStatus* item) {
  delete item;
}

int32_t vArray::find(vStatus* item) {
  for (uint32_t i = 0; i < count; ++i)
    if (items[i] == item) return int32_t(i);
  return -1;
}

bool vArray::removeAndDeleteAt(int32_t index) {
  vStatus* item = getItem(index);
  if (!vASSERT((index < int32_t(count)) && (index >= 0))) return false;
  deleteItem(item);
  return removeAt(index);
}

// For an absent item find gives -1, which removeRange refuses: the result is false and
// erArrayIndex is recorded on the array.
bool vArray::remove(vStatus* item) {
  return removeAt(find(item));
}

bool vArray::removeAndDelete(vStatus* item) {
  // The pointer leaves the array before the object dies, since a sorted find still reads the
  // item's key. The object is deleted even when it was not in the array.
  bool ok = remove(item);
  deleteItem(item);
  return ok;
}

void vArray::deleteAll() {
  for (uint32_t i = 0; i < count; ++i) deleteItem(items[i]);
  clear();
}

// ---------------------------------------------------------------- vSortedArray

bool vSortedArray::search(const void* key, int32_t& index) {
  int32_t lo = 0, hi = int32_t(count) - 1;
  bool found = false;
  // With duplicates allowed a match does not end the search: hi drops below mid so that lo settles
  // on the first equal key. For key 5 in 3, 5, 5, 8, mid 1 matches and hi becomes 0, then mid 0 is
  // smaller and lo ends at 1.
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int c = compare(getKey(items[mid]), key);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // With unique keys this puts lo above hi and ends the loop at the match.
        if (!allowDuplicates) lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

bool vSortedArray::add(vStatus* const& item) {
  int32_t index = 0;
  if (search(getKey(item), index) && !allowDuplicates) return false;
  return insert(item, index);
}

int32_t vSortedArray::find(vStatus* item) {
  int32_t index = 0;
  if (!search(getKey(item), index)) return -1;
  if (!allowDuplicates) return index;
  for (int32_t i = index; i < int32_t(count); ++i)
    if (items[i] == item) return i;
  return -1;
}

vStatus* vSortedArray::findItem(const void* key) {
  int32_t index = 0;
  return search(key, index) ? items[index] : nullptr;
}

// ---------------------------------------------------------------- string arrays

int vSortedStringArray::compare(const void* a, const void* b) {
  int c = std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

const void* vSortedStringArray::getKey(vStatus* item) {
  return static_cast<vString*>(item)->c_str();
}

vString* vSortedStringArray::item(int32_t index) {
  return static_cast<vString*>(getItem(index));
}

vString* vSortedStringArray::findString(const char* text) {
  return static_cast<vString*>(findItem(text ? text : ""));
}

vStatus* vSortedStringArray::newItem() {
  return new vString;
}

int vSortedStringArrayNoCase::compare(const void* a, const void* b) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (;; ++x, ++y) {
    unsigned char p = vCharUpper(*x), q = vCharUpper(*y);
    if (p != q) return p < q ? -1 : 1;
    // p equals q here, so one zero test covers the end of both texts.
    if (!p) return 0;
  }
}
