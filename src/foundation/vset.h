// Sets of 16-bit numbers.
//
// vSet is the 16-bit sibling of vLongSet: members held as a sorted array of
// words or as a bitmap counted from the process-wide 16-bit start number. Its
// serialised form is the short form of vLongSet (see vLongSet::put), and
// vLongSet::putAsWordSet writes through it.
#pragma once

#include "foundation/varray.h"

#include <cstdint>

class vStream;

// Array mode: items[0..count) are the members in ascending order.
// Bitmap mode: the buffer of limit words is a byte string in which start + k
// is bit 7 - (k % 8) of byte k / 8 (most significant bit first); count is the
// number of members.
class vSet : public vRawArray<uint16_t> {
 public:
  static constexpr uint8_t flagBitmap = 0x01;
  static constexpr uint32_t none = 0xFFFFFFFFu; // "no member" of at, first, next

  // The process-wide start number: 0 until the module base is created, then 1000.
  static uint16_t getStart();
  static void setStart(uint16_t start);

  // Empty, array mode.
  explicit vSet(int32_t initialLimit = 10, int32_t growth = 10);
  // The array and the flags.
  vSet(const vSet& other);
  // Takes over a vAlloc buffer as a bitmap of byteSize bytes (an odd size
  // grows by one zero byte), growth step 1024; counts the members and changes
  // to array mode when the bitmap is not the smaller form.
  vSet(void* heapBuffer, uint32_t byteSize);
  vSet& operator=(const vSet& other) { return assign(other); }

  // Short form: first changes to the smaller form, then writes flags, N, B and
  // B bytes of the buffer (see vLongSet::put for the table).
  bool put(vStream* stream) override;
  // Reads the short form straight into the buffer.
  bool get(vStream* stream) override;
  bool setLimit(int32_t n) override;
  // False when present. Array mode: inserted in order, then a bitmap when
  // that is smaller; bitmap mode: the words grow by the larger of the growth
  // step and k / 16 + 1 when byte k / 8 lies beyond them.
  bool add(const uint16_t& number) override;

  bool remove(uint16_t number);
  bool contains(uint16_t number) const;
  uint32_t at(int32_t n) const;
  uint32_t first();
  uint32_t next();
  void countBits();
  // 2 * count (array) or ((largest - start) / 8) + 1 (bitmap; 0 when empty).
  uint32_t dataSize() const;
  // count > 0 and ((largest - start) / 8) + 1 < 2 * count.
  bool shouldBeBitmap() const;
  // No members, words zeroed; the mode is kept.
  void clear();
  bool toBitmap();
  bool toArray();

  bool isBitmap() const { return (flags & flagBitmap) != 0; }
  uint8_t getFlags() const { return flags; }

  // As for vLongSet, except that union always works on bitmaps: both sets
  // are changed to bitmap mode first.
  bool unite(vSet& other);
  bool intersect(vSet& other);
  bool symmetricDifference(vSet& other);
  bool equalizeSize(vSet& other);
  bool complementWithin(vSet& other);
  bool invert();
  vSet& assign(const vSet& other);
  // Equal flags, counts and first min(limits) words; no change of mode.
  bool equals(const vSet& other) const;
  static int compareSets(const vSet& a, const vSet& b) { return a.equals(b) ? 0 : 1; }

 private:
  uint8_t* bytes() const { return reinterpret_cast<uint8_t*>(items); }
  uint32_t byteCount() const { return 2 * limit; }
  bool bitAt(uint32_t k) const { return bytes()[k >> 3] & (0x80u >> (k & 7)); }
  uint32_t largest() const;
  bool search(uint16_t key, int32_t& index) const;
  void emptyBuffer();

  uint8_t flags = 0;
  int32_t iterWord = 0; // array: index of the next member; bitmap: bit number k of the last one
  int32_t iterBit = -1; // bitmap: -1 before the first member
};
