// The array templates every list of the system is built on.
//
// vRawArray is a growable buffer of plain items, vArray an array of pointers that
// owns its vStatus-derived objects and serialises them, vSortedArray keeps them in
// key order with binary search. All are status objects: a bad index or a failed
// allocation is recorded on the array and the operation returns false.
#pragma once

#include "foundation/vstatus.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

// A growable buffer of plain items. Items 0..count-1 are the contents; the
// bytes past count are zero after the default and (limit, delta) constructors
// and clear(). The buffer is allocated with vRealloc and moved with memmove,
// so T must be trivially copyable.
template <class T>
class vRawArray : public vStatus {
  static_assert(std::is_trivially_copyable_v<T>, "vRawArray holds plain items");

 public:
  using CompareFn = int (*)(const void*, const void*);

  vRawArray() : vRawArray(10, 10) {}
  vRawArray(int32_t initialLimit, int32_t growth)
      : limit(0), count(0), delta(growth > 0 ? uint32_t(growth) : 1u), items(nullptr) {
    if (initialLimit > 0 && vRawArray::setLimit(initialLimit)) clear();
  }
  vRawArray(const vRawArray& other)
      : vStatus(other), limit(0), count(0), delta(other.delta), items(nullptr) {
    if (other.limit && vRawArray::setLimit(int32_t(other.limit))) {
      std::memcpy(static_cast<void*>(items), other.items, size_t(other.limit) * sizeof(T));
      count = other.count;
    }
  }
  vRawArray& operator=(const vRawArray&) = delete;
  ~vRawArray() override { vFree(items); }

  // Resizes the buffer to n items, contents kept; 0 frees it. Never changes
  // count. A failed allocation records erInsufMemory (bytes asked for) and
  // keeps the old buffer.
  virtual bool setLimit(int32_t n) {
    if (n < 0) n = 0;
    if (uint32_t(n) == limit) return true;
    if (n == 0) {
      vFree(items);
      items = nullptr;
      limit = 0;
      if (count) count = 0;
      return true;
    }
    T* p = static_cast<T*>(vRealloc(items, size_t(n) * sizeof(T)));
    // A moved block is kept whatever the check answers: the old one is gone.
    if (p) {
      items = p;
      limit = uint32_t(n);
    }
    return vCHECK(p != NULL, erInsufMemory, NULL, int32_t(uint32_t(n) * sizeof(T)));
  }
  // Appends at the end.
  virtual bool add(const T& item) { return insert(item, int32_t(count)); }

  bool insert(const T& item, int32_t index) {
    if (!vCHECK(uint32_t(index) <= count, erArrayIndex, NULL, index)) return false;
    if (count >= limit && !setLimit(int32_t(limit + delta))) return false;
    std::memmove(static_cast<void*>(items + index + 1), items + index,
                 size_t(count - uint32_t(index)) * sizeof(T));
    items[index] = item;
    ++count;
    return true;
  }
  bool insertN(const T* block, int32_t index, int32_t n) {
    if (!vCHECK(uint32_t(index) <= count, erArrayIndex, NULL, index)) return false;
    if (n <= 0) return true;
    if (count + uint32_t(n) > limit) {
      uint32_t need = count + uint32_t(n);
      if (!setLimit(int32_t(limit + (delta > need ? delta : need)))) return false;
    }
    std::memmove(static_cast<void*>(items + index + n), items + index,
                 size_t(count - uint32_t(index)) * sizeof(T));
    if (block) std::memcpy(static_cast<void*>(items + index), block, size_t(n) * sizeof(T));
    count += uint32_t(n);
    return true;
  }
  // Removes items from..to inclusive; to < from does nothing.
  bool removeRange(int32_t from, int32_t to) {
    if (to < from) return true;
    if (!vCHECK((uint32_t(from) < count) && (uint32_t(to) < count), erArrayIndex, NULL, from))
      return false;
    std::memmove(static_cast<void*>(items + from), items + to + 1,
                 size_t(count - uint32_t(to) - 1) * sizeof(T));
    count -= uint32_t(to - from + 1);
    return true;
  }
  bool removeAt(int32_t index) { return removeRange(index, index); }

  // count = 0 and the whole buffer zero-filled.
  void clear() {
    count = 0;
    if (items) std::memset(static_cast<void*>(items), 0, size_t(limit) * sizeof(T));
  }
  // Fills the bytes past count with the byte.
  void zeroTail(unsigned char byte = 0) {
    if (items && limit > count)
      std::memset(static_cast<void*>(items + count), byte, size_t(limit - count) * sizeof(T));
  }

  // The item at index. An index outside 0..count-1 is the caller's fault: it
  // produces the internal report and yields a zeroed scratch item.
  T& at(int32_t index) {
    if (vASSERT((index < int32_t(count)) && (index >= 0))) return items[index];
    return scratch();
  }
  const T& at(int32_t index) const { return const_cast<vRawArray*>(this)->at(index); }
  T& operator[](int32_t index) { return at(index); }
  const T& operator[](int32_t index) const { return at(index); }

  int32_t getCount() const { return int32_t(count); }
  int32_t getLimit() const { return int32_t(limit); }
  int32_t getDelta() const { return int32_t(delta); }
  T* getItems() { return items; }
  const T* getItems() const { return items; }
  bool isFull() const { return count >= limit; }
  // Sets count after the caller filled the buffer; never beyond limit.
  void setCount(int32_t n) {
    if (vASSERT((n >= 0) && (uint32_t(n) <= limit))) count = uint32_t(n);
  }

  // Takes a vAlloc'ed buffer of the caller; the own buffer is freed.
  void attach(T* buffer, int32_t newLimit, int32_t newCount) {
    vFree(items);
    items = buffer;
    limit = buffer ? uint32_t(newLimit) : 0;
    count = buffer ? uint32_t(newCount) : 0;
  }
  // Forgets the buffer without freeing it; the caller has taken it.
  T* detach() {
    T* p = items;
    items = nullptr;
    limit = count = 0;
    return p;
  }
  bool compact() { return count ? setLimit(int32_t(count)) : true; }

  T* bsearch(const void* key, CompareFn cmp) const {
    if (!items || !count) return nullptr;
    return static_cast<T*>(std::bsearch(key, items, count, sizeof(T), cmp));
  }
  void sort(CompareFn cmp) {
    if (items && count > 1) std::qsort(static_cast<void*>(items), count, sizeof(T), cmp);
  }
  int32_t indexOf(const T* item) const { return int32_t(item - items); }

 protected:
  static T& scratch() {
    static thread_local T dummy;
    std::memset(static_cast<void*>(&dummy), 0, sizeof(T));
    return dummy;
  }

  uint32_t limit; // capacity in items
  uint32_t count; // items in use
  uint32_t delta; // growth step in items, at least 1
  T* items;       // limit items, or null when limit is 0
};

using vWordArray = vRawArray<uint16_t>;
using vLongArray = vRawArray<int32_t>;

// An array of pointers to vStatus-derived objects that it owns: removal with
// delete, deleteAll and the destructor delete them through deleteItem.
//
// Serialised form (put/get, little-endian):
//   offset 0  u32  count N
//   offset 4  ...  N items, each in its own serialised form
class vArray : public vRawArray<vStatus*> {
 public:
  vArray() : vRawArray(10, 10) {}
  vArray(int32_t initialLimit, int32_t growth) : vRawArray(initialLimit, growth) {}
  // Copies the pointer values: only for arrays of plain numbers that replace
  // deleteItem by a no-op. An owning array of objects is never copied.
  vArray(const vArray& other) = default;
  ~vArray() override;

  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  // Deletes the object; null is ignored.
  virtual void deleteItem(vStatus* item);
  virtual vStatus* getItem(int32_t index) { return at(index); }
  // Index of that very pointer, or -1.
  virtual int32_t find(vStatus* item);

  bool removeAndDeleteAt(int32_t index);
  bool remove(vStatus* item);
  bool removeAndDelete(vStatus* item);
  void deleteAll();

 protected:
  // The object get() creates for each item read; the base creates a vStatus.
  virtual vStatus* newItem() { return new vStatus; }
};

// A vArray whose items are all of class T: typed access, and get() creates T.
template <class T>
class vArrayOf : public vArray {
 public:
  using vArray::vArray;
  T* item(int32_t index) { return static_cast<T*>(getItem(index)); }

 protected:
  vStatus* newItem() override { return new T; }
};

// An owning array kept in ascending order of compare(getKey(item), ...).
class vSortedArray : public vArray {
 public:
  vSortedArray() : vArray(10, 10), allowDuplicates(0) {}
  vSortedArray(int32_t initialLimit, int32_t growth)
      : vArray(initialLimit, growth), allowDuplicates(0) {}

  // Inserts before any equal keys; refused (false, nothing recorded) when the
  // key is present and duplicates are not allowed.
  bool add(vStatus* const& item) override;
  // Position of the item's key (without duplicates), or of that very pointer
  // among equal keys (with duplicates); -1 when absent.
  int32_t find(vStatus* item) override;
  virtual int compare(const void* a, const void* b) = 0;
  virtual const void* getKey(vStatus* item) { return item; }

  // True when the key is present; index is its position (the first of equal
  // keys) or where it would be inserted.
  bool search(const void* key, int32_t& index);
  // The item with that key (the first of equal ones) or null.
  vStatus* findItem(const void* key);

  void setAllowDuplicates(bool on) { allowDuplicates = on ? 1 : 0; }
  bool getAllowDuplicates() const { return allowDuplicates != 0; }

 protected:
  uint32_t allowDuplicates;
};

// Sorted arrays of owned vString items, no duplicates; keys are the texts
// (const char*). Byte order, or code page 1251 letters compared without case.
class vSortedStringArray : public vSortedArray {
 public:
  using vSortedArray::vSortedArray;
  int compare(const void* a, const void* b) override;
  const void* getKey(vStatus* item) override;
  vString* item(int32_t index);
  // The string with that text, or null.
  vString* findString(const char* text);

 protected:
  vStatus* newItem() override;
};

class vSortedStringArrayNoCase : public vSortedStringArray {
 public:
  using vSortedStringArray::vSortedStringArray;
  int compare(const void* a, const void* b) override;
};
