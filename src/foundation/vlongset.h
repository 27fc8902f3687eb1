// Sets of 32-bit document numbers.
//
// Search results, document lists and the other collections of documents that
// the database service keeps and sends are vLongSet values: a sorted array for
// few scattered numbers, or a bitmap counted from the process-wide start number
// for many close ones; the set switches to the bitmap by itself when that is
// smaller. The set travels in parameter records in the two serialised forms
// described at vLongSet::put.
#pragma once

#include "foundation/varray.h"

#include <cstdint>

class vStream;

// Array mode: items[0..count) are the members in ascending order (unless the
// custom-order flag says the document store keeps its own order), limit is the
// capacity and the items past count are zero.
// Bitmap mode: items are limit 32-bit words and count is the number of
// members; bit i (least significant first) of word j stands for the member
// start + 32 * j + i.
//
// Members are never below the start number; adding or asking for a smaller
// number is a caller's fault (internal report "item>=startBit" / "no>=startBit")
// and is refused.
class vLongSet : public vRawArray<uint32_t> {
 public:
  static constexpr uint8_t flagBitmap = 0x01;   // bitmap mode
  static constexpr uint8_t flagInMemory = 0x02; // set in memory in both modes; marks the long form
  static constexpr uint8_t flagCustomOrder = 0x10; // members kept in an order of the document store
  static constexpr uint32_t none = 0xFFFFFFFFu;    // "no member" of at, first, next

  // The process-wide start number: 0 until the module base is created, then
  // 1000. Never serialised: writer and reader must use the same start.
  static uint32_t getStart();
  static void setStart(uint32_t start);

  // An empty set in array mode (flags 2).
  explicit vLongSet(int32_t initialLimit = 10, int32_t growth = 10);
  // The array and the flags; the iterator starts afresh.
  vLongSet(const vLongSet& other);
  vLongSet& operator=(const vLongSet& other) { return assign(other); }

  bool get(vStream* stream) override;
  // As get, for sets this system wrote itself (the posting sets of a word
  // index): a bitmap read must hold exactly the N members its form counts,
  // no set bit left over; another is refused (false, erFileRead).
  bool getExact(vStream* stream);
  bool put(vStream* stream) override;
  // Resizes to n words (bitmap) or items (array); what is added is zero.
  bool setLimit(int32_t n) override;
  // False when number is a member already. In array mode the number is
  // inserted in order and the set becomes a bitmap when that is smaller; in
  // bitmap mode the words grow to hold it.
  bool add(const uint32_t& number) override;

  bool remove(uint32_t number);
  bool contains(uint32_t number) const;
  vLongSet& operator+=(uint32_t number) {
    add(number);
    return *this;
  }
  vLongSet& operator-=(uint32_t number) {
    remove(number);
    return *this;
  }

  // No members, all words zeroed, array mode (flags 2: carried bits dropped).
  void clear();

  // The n-th member in ascending order, or none.
  uint32_t at(int32_t n) const;
  // The smallest member (none for an empty set); next gives the member after
  // the one last returned, none at the end. seekIterator(n) gives the n-th
  // member, after which next gives the one after it.
  uint32_t first();
  uint32_t next();
  uint32_t seekIterator(int32_t n);

  // Bytes of the data part: 4 * count (array), ((largest - start) / 8) + 1
  // (bitmap; 0 without members).
  uint32_t dataSize() const;
  // count > 0 and ((largest - start) / 8) + 1 < 4 * count.
  bool bitmapSmaller() const;
  bool toBitmap();
  bool toArray();
  // Recounts the members of a bitmap.
  void countBits();

  bool isBitmap() const { return (flags & flagBitmap) != 0; }
  uint8_t getFlags() const { return flags; }
  void setCustomOrder(bool on) {
    flags = on ? uint8_t(flags | flagCustomOrder) : uint8_t(flags & ~flagCustomOrder);
  }
  // Binary search of an array-mode set: true when key is a member; index is
  // its position or where it would be inserted.
  bool search(uint32_t key, int32_t& index) const;

  // Set algebra, in place on this set; false only when memory ran out. The
  // other set may be changed to a bitmap (intersect of a bitmap,
  // symmetricDifference, equalizeSize, complementWithin).
  bool unite(const vLongSet& other);
  bool intersect(vLongSet& other);
  bool subtract(const vLongSet& other);
  bool symmetricDifference(vLongSet& other);
  // Both become bitmaps; the one with fewer words grows to the other's count.
  bool equalizeSize(vLongSet& other);
  // equalizeSize, then invert.
  bool complementWithin(vLongSet& other);
  // To a bitmap, every word inverted: the complement within the words the set has.
  bool invert();
  // Growth step, flags, count and buffer taken from other.
  vLongSet& assign(const vLongSet& other);
  // Equal flags, counts and first min(limits) words; when the counts are equal
  // and the flags differ, this set is first changed to the other's mode.
  bool equals(const vLongSet& other);
  // The negation of equals, for comparison callbacks: 0 when equal.
  static int compareSets(vLongSet& a, vLongSet& b) { return a.equals(b) ? 0 : 1; }

  // The members below 0xFFFF as a vSet (limit 64, growth 64) in the short form.
  bool putAsWordSet(vStream* stream);

 private:
  // The largest member (none without members): the last item of an ascending
  // array, the largest of any other array, the highest bit of a bitmap.
  uint32_t largest() const;
  uint32_t bitmapLargest() const;
  uint32_t arrayLargest() const;
  // Position of the n-th member of a bitmap: word and bit; false past the end.
  bool locate(int32_t n, int32_t& word, int32_t& bit) const;
  // The members in ascending (array: item) order into a vAlloc block.
  uint32_t* snapshot(uint32_t& n) const;
  void emptyBuffer();
  // Makes room for `bytes` bytes of data read into the buffer.
  bool growToBytes(uint64_t bytes);
  bool readLongForm(vStream* stream, uint8_t readFlags);
  // After an array was read: members not below the start and ascending
  // (any order with the custom-order flag); sets erFileRead otherwise.
  bool arrayIsWellFormed();

  // What the last get read of a bitmap: the N of its form, and whether set
  // bits were left over past the N members (short form).
  uint32_t readCount = 0;
  bool readBitsLeft = false;
  bool readBitmap = false;
  uint8_t flags = flagInMemory;
  int32_t iterWord = 0; // array: index of the next member; bitmap: current word
  int32_t iterBit = -1; // bitmap: current bit within the word
};
