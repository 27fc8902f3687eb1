/*
 * Keeps a set of 16-bit numbers in whichever of two forms suits: a sorted word array searched by
 * halving, or a bitmap of offsets from the process-wide start number. add and remove turn an array
 * into a bitmap once that is smaller; the way back is taken by put and by the constructor that
 * adopts a buffer. The word-wise set operations convert their operands to bitmaps, combine whole
 * words and then recount, because count is stored and not derived on demand. Unused words are kept
 * zero, which equals and the growing of a bitmap rely on.
 */
#include "foundation/vset.h"

#include "foundation/vbitcount.h"
#include "foundation/vstream.h"

#include <atomic>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "array-mode members are written as their little-endian bytes");

namespace {

// Bitmaps store only offsets from this number, so changing it renumbers the members of existing
// ones: bit 5 reads as 5 with start 0 and as 1005 with start 1000. Arrays hold the numbers
// themselves and do not shift.
std::atomic<uint16_t> gStart{0};

} // namespace

uint16_t vSet::getStart() {
  return gStart.load(std::memory_order_relaxed);
}
void vSet::setStart(uint16_t start) {
  gStart.store(start, std::memory_order_relaxed);
}

vSet::vSet(int32_t initialLimit, int32_t growth) : vRawArray(initialLimit, growth) {}

vSet::vSet(const vSet& other) : vRawArray(other), flags(other.flags) {}

vSet::vSet(void* heapBuffer, uint32_t byteSize) : vRawArray(0, 1024) {
  // The buffer belongs to the set from the call on, so it is freed here even when there is nothing
  // to take from it.
  if (!heapBuffer || byteSize == 0) {
    vFree(heapBuffer);
    return;
  }
  // The buffer is handled in whole words: 5 bytes become 6, the added one zero, giving 3 words.
  if (byteSize & 1) {
    void* p = vRealloc(heapBuffer, size_t(byteSize) + 1);
    if (!p) {
      // A failed reallocation leaves the old block allocated, and it is still owned here.
      vFree(heapBuffer);
      vCHECK(p != NULL, erInsufMemory, NULL, int32_t(byteSize + 1));
      return;
    }
    heapBuffer = p;
    static_cast<uint8_t*>(heapBuffer)[byteSize++] = 0;
  }
  attach(static_cast<uint16_t*>(heapBuffer), int32_t(byteSize / 2), 0);
  flags = flagBitmap;
  countBits();
  // An all-zero bitmap ends up here as an empty array, since shouldBeBitmap() is false for count
  // 0.
  if (!shouldBeBitmap()) toArray();
}

bool vSet::setLimit(int32_t n) {
  // The array's own resize, then: new words start empty (a bitmap grows
  // with cleared bits), and a shrunk set recounts what is left.
  const uint32_t old = limit;
  if (!vRawArray::setLimit(n)) return false;
  if (limit > old) {
    std::memset(items + old, 0, (size_t(limit) - old) * sizeof(*items));
  } else if (limit < old) {
    if (isBitmap())
      countBits();
    else if (count > limit)
      count = limit;
  }
  return true;
}

// When the key is absent, index is where it must be inserted to keep the order: looking for 8 in
// {3, 7, 9} ends with index 2.
bool vSet::search(uint16_t key, int32_t& index) const {
  int32_t lo = 0, hi = int32_t(count) - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (items[mid] < key)
      lo = mid + 1;
    else if (items[mid] > key)
      hi = mid - 1;
    else {
      index = mid;
      return true;
    }
  }
  index = lo;
  return false;
}

// Keeps the mode, the buffer and the iteration position; clear() resets the position as well.
void vSet::emptyBuffer() {
  count = 0;
  if (items) std::memset(items, 0, size_t(limit) * sizeof(uint16_t));
}

void vSet::clear() {
  emptyBuffer();
  iterWord = 0;
  iterBit = -1;
}

void vSet::countBits() {
  if (!isBitmap()) return;
  count = vCountBits(items, size_t(limit) * sizeof(*items));
}

uint32_t vSet::largest() const {
  if (!isBitmap()) return count ? items[count - 1] : none;
  const uint8_t* b = bytes();
  for (uint32_t j = byteCount(); j-- > 0;) {
    // The highest number in a byte is its lowest set bit, and the XOR with 7 turns that bit's
    // position into the offset. For byte 2 holding 0x50, four trailing zeros give 4 ^ 7 = 3, so
    // the result is start + 19.
    if (b[j]) return getStart() + 8 * j + uint32_t(std::countr_zero(uint32_t(b[j])) ^ 7);
  }
  return none;
}

uint32_t vSet::dataSize() const {
  if (!isBitmap()) return 2 * count;
  const uint32_t top = largest();
  return top == none ? 0 : (top - getStart()) / 8 + 1;
}

bool vSet::shouldBeBitmap() const {
  if (count == 0) return false;
  const uint32_t top = largest();
  if (top == none || top < getStart()) return false;
  // A tie keeps the array. With start 0, {20, 30} needs 4 bytes either way and stays an array,
  // while {5} needs 1 byte against 2 and becomes a bitmap.
  return (top - getStart()) / 8 + 1 < 2 * count;
}

bool vSet::add(const uint16_t& number) {
  const uint16_t start = getStart();
  if (!vASSERT(number >= start)) return false; // "item>=startBit"
  if (isBitmap()) {
    const uint32_t k = uint32_t(number - start);
    if (k / 8 >= byteCount()) {
      // With limit 10, delta 10 and k = 500, need is 32 and the limit becomes 42 words, enough for
      // offsets up to 671. The new words arrive zeroed from setLimit, so no stray members appear.
      const uint32_t need = k / 16 + 1;
      if (!setLimit(int32_t(limit + (delta > need ? delta : need)))) return false;
    }
    uint8_t& b = bytes()[k >> 3];
    const uint8_t bit = uint8_t(0x80u >> (k & 7));
    if (b & bit) return false;
    b |= bit;
    ++count;
    return true;
  }
  int32_t index;
  if (search(number, index)) return false;
  if (!insert(number, index)) return false;
  if (shouldBeBitmap()) toBitmap();
  return true;
}

bool vSet::remove(uint16_t number) {
  const uint16_t start = getStart();
  if (!vASSERT(number >= start)) return false; // "item>=startBit"
  if (isBitmap()) {
    const uint32_t k = uint32_t(number - start);
    if (k / 8 >= byteCount()) return false;
    uint8_t& b = bytes()[k >> 3];
    const uint8_t bit = uint8_t(0x80u >> (k & 7));
    if (!(b & bit)) return false;
    b &= uint8_t(~bit);
    --count;
    return true;
  }
  int32_t index;
  if (!search(number, index)) return false;
  if (!removeAt(index)) return false;
  // Clears the word vacated at the end; equals compares words beyond count, so a leftover there
  // would make equal sets differ.
  items[count] = 0;
  // Removing a large member can make the bitmap smaller: {3, 900} without 900 needs 1 byte instead
  // of 2.
  if (shouldBeBitmap()) toBitmap();
  return true;
}

bool vSet::contains(uint16_t number) const {
  const uint16_t start = getStart();
  if (!vASSERT(number >= start)) return false; // "no>=startBit"
  if (isBitmap()) {
    const uint32_t k = uint32_t(number - start);
    return k / 8 < byteCount() && bitAt(k);
  }
  int32_t index;
  return search(number, index);
}

// Byte size ((largest - start) / 8) rounded down to an even number, plus 2.
bool vSet::toBitmap() {
  if (isBitmap()) return true;
  const uint16_t start = getStart();
  uint32_t top = 0;
  bool any = false;
  // Members below the start number have no bit, so they are passed over here and dropped by the
  // conversion.
  for (uint32_t i = 0; i < count; ++i) {
    if (items[i] >= start && (!any || items[i] > top)) top = items[i], any = true;
  }
  if (!any) {
    emptyBuffer();
    flags |= flagBitmap;
    return true;
  }
  // An offset of 19 gives 2 + 2 = 4 bytes. The size is always even, so the buffer is a whole
  // number of words.
  const uint32_t size = ((top - start) / 8) / 2 * 2 + 2;
  auto* p = static_cast<uint8_t*>(vAlloc(size));
  if (!p) {
    vCHECK(p != NULL, erInsufMemory, NULL, int32_t(size));
    return false;
  }
  std::memset(p, 0, size);
  for (uint32_t i = 0; i < count; ++i) {
    if (items[i] >= start) {
      const uint32_t k = uint32_t(items[i] - start);
      p[k >> 3] |= uint8_t(0x80u >> (k & 7));
    }
  }
  // The old buffer is released only once the new one is filled; a failed allocation returns
  // earlier with the set unchanged.
  vFree(items);
  items = reinterpret_cast<uint16_t*>(p);
  limit = size / 2;
  flags |= flagBitmap;
  countBits();
  return true;
}

bool vSet::toArray() {
  if (!isBitmap()) return true;
  if (count == 0) {
    emptyBuffer();
    flags &= uint8_t(~flagBitmap);
    return true;
  }
  // A bitmap can hold more members than it has words: 20 members in 2 words, with delta 10, need a
  // new capacity of 30.
  const uint32_t cap = limit < count ? count + delta : limit;
  auto* p = static_cast<uint16_t*>(vAlloc(size_t(cap) * sizeof(uint16_t)));
  if (!p) {
    vCHECK(p != NULL, erInsufMemory, NULL, int32_t(cap * sizeof(uint16_t)));
    return false;
  }
  std::memset(p, 0, size_t(cap) * sizeof(uint16_t));
  const uint32_t start = getStart();
  uint32_t found = 0;
  // Bits are visited in ascending order, so the array comes out sorted as search() requires.
  for (uint32_t k = 0; k < byteCount() * 8 && found < count; ++k) {
    if (bitAt(k)) p[found++] = uint16_t(start + k);
  }
  vFree(items);
  items = p;
  limit = cap;
  count = found;
  flags &= uint8_t(~flagBitmap);
  return true;
}

uint32_t vSet::at(int32_t n) const {
  if (n < 0 || uint32_t(n) >= count) return none;
  if (!isBitmap()) return items[n];
  uint32_t rest = uint32_t(n);
  for (uint32_t k = 0; k < byteCount() * 8; ++k) { // "i<limit*sizeof(WORD)*8"
    // rest drops only on set bits. With bits 3, 5 and 9 set and n = 1, bit 3 uses up the one to
    // skip and bit 5 is returned.
    if (bitAt(k) && rest-- == 0) return getStart() + k;
  }
  // Reached only when count is larger than the number of set bits. After the recount the retry
  // either finds the member or returns none.
  vAssertReport("i<limit*sizeof(WORD)*8", __FILE__, __LINE__);
  const_cast<vSet*>(this)->countBits();
  return uint32_t(n) < count ? at(n) : none;
}

uint32_t vSet::first() {
  iterWord = 0;
  iterBit = -1;
  return next();
}

// iterWord is an index in array mode but a word number in bitmap mode, and conversions do not
// translate it, so call first() again after anything that may change the mode.
uint32_t vSet::next() {
  if (!isBitmap()) {
    if (iterWord < 0 || uint32_t(iterWord) >= count) return none;
    return items[iterWord++];
  }
  // Resumes just after the last member: offset 19 was stored as word 1, bit 3, so the scan goes on
  // at 20.
  uint32_t k = iterBit < 0 ? 0 : uint32_t(iterWord) * 16 + uint32_t(iterBit) + 1;
  for (; k < byteCount() * 8; ++k) {
    if (bitAt(k)) {
      iterWord = int32_t(k / 16);
      iterBit = int32_t(k % 16);
      return getStart() + k;
    }
  }
  // A position past the last bit, so further calls keep returning none.
  iterWord = int32_t(limit);
  iterBit = 15;
  return none;
}

bool vSet::equalizeSize(vSet& other) {
  if (!toBitmap() || !other.toBitmap()) return false;
  if (limit < other.limit) return setLimit(int32_t(other.limit));
  if (other.limit < limit) return other.setLimit(int32_t(limit));
  return true;
}

// other may be changed to a bitmap too, though its members stay the same apart from any below the
// start number.
bool vSet::unite(vSet& other) {
  if (!toBitmap()) return false;
  if (&other == this) return true;
  if (!other.toBitmap()) return false;
  if (limit < other.limit && !setLimit(int32_t(other.limit))) return false;
  for (uint32_t w = 0; w < other.limit; ++w) items[w] |= other.items[w];
  countBits();
  return true;
}

bool vSet::intersect(vSet& other) {
  if (&other == this) return true;
  if (isBitmap()) {
    if (!other.toBitmap()) return false;
    if (limit < other.limit && !setLimit(int32_t(other.limit))) return false;
    // Words beyond the end of other count as empty and are cleared.
    for (uint32_t w = 0; w < limit; ++w) items[w] &= w < other.limit ? other.items[w] : 0;
    countBits();
    return true;
  }
  // Walked from a copy: removing may turn this set into a bitmap half way.
  const uint32_t n = count;
  auto* copy = static_cast<uint16_t*>(vAlloc(size_t(n) * sizeof(uint16_t)));
  if (n && !copy) {
    vCHECK(copy != NULL, erInsufMemory, NULL, int32_t(n * sizeof(uint16_t)));
    return false;
  }
  if (n) std::memcpy(copy, items, size_t(n) * sizeof(uint16_t));
  for (uint32_t i = 0; i < n; ++i) {
    // contains() works in either mode, so other need not be converted on this path.
    if (!other.contains(copy[i])) remove(copy[i]);
  }
  vFree(copy);
  return true;
}

bool vSet::symmetricDifference(vSet& other) {
  if (&other == this) {
    if (!toBitmap()) return false;
    emptyBuffer();
    return true;
  }
  if (!equalizeSize(other)) return false;
  for (uint32_t w = 0; w < limit; ++w) items[w] ^= other.items[w];
  countBits();
  return true;
}

bool vSet::invert() {
  if (!toBitmap()) return false;
  // The complement runs to the end of the buffer, so it depends on the limit and not only on the
  // members: 3 members in 2 words become 29.
  for (uint32_t w = 0; w < limit; ++w) items[w] = uint16_t(~items[w]);
  countBits(); // 16 * words - count
  return true;
}

// other only sets the least range to cover; its members are not taken into account.
bool vSet::complementWithin(vSet& other) {
  return equalizeSize(other) && invert();
}

vSet& vSet::assign(const vSet& other) {
  if (&other == this) return *this;
  if (limit < other.limit && !setLimit(int32_t(other.limit))) return *this;
  delta = other.delta;
  flags = other.flags;
  if (other.limit) std::memcpy(items, other.items, size_t(other.limit) * sizeof(uint16_t));
  // Words beyond the copied ones are zeroed, or old contents would show up as members of a bitmap.
  if (limit > other.limit)
    std::memset(items + other.limit, 0, size_t(limit - other.limit) * sizeof(uint16_t));
  count = other.count;
  iterWord = 0;
  iterBit = -1;
  return *this;
}

bool vSet::equals(const vSet& other) const {
  // The mode is part of the comparison, so the same members held in different forms count as
  // unequal. With equal counts and equal common words, a longer bitmap can have no further members
  // in its extra words.
  if (flags != other.flags || count != other.count) return false;
  const uint32_t n = limit < other.limit ? limit : other.limit;
  return n == 0 || std::memcmp(items, other.items, size_t(n) * sizeof(uint16_t)) == 0;
}

// The short form (table at vLongSet::put): flags, N = count, B = dataSize and
// B bytes of the buffer, after changing to the smaller form.
bool vSet::put(vStream* stream) {
  if (!vASSERT(stream != NULL)) return false;
  if (shouldBeBitmap())
    toBitmap();
  else
    toArray();
  const uint32_t size = dataSize();
  return stream->writeByte(flags) && stream->writeWord(uint16_t(count)) &&
         stream->writeWord(uint16_t(size)) && (size == 0 || stream->write(items, size));
}

// Reads the short form into the buffer (grown to B / 2 + 1 words when needed)
// and takes flags and count from it. What lies past the B bytes is zero, and
// the members are never taken from beyond them: a bitmap is recounted, an
// array holds at most B / 2 members.
bool vSet::get(vStream* stream) {
  if (!vASSERT(stream != NULL)) return false;
  emptyBuffer();
  iterWord = 0;
  iterBit = -1;
  uint8_t f = 0;
  uint16_t n = 0, size = 0;
  if (!stream->readByte(f) || !stream->readWord(n) || !stream->readWord(size)) return false;
  if (byteCount() < size && !setLimit(size / 2 + 1)) return false;
  // A short read may have left some bytes in the buffer, so it is emptied again and no partial set
  // remains.
  if (size && !stream->readExact(items, size)) {
    emptyBuffer();
    return false;
  }
  // Must precede the test below, which picks the way of counting by the mode just read. For an
  // array with N = 10 and B = 6, count becomes 3.
  flags = f;
  if (isBitmap())
    countBits();
  else
    count = n < size / 2 ? n : size / 2;
  return true;
}
