#include "foundation/vlongset.h"

#include "foundation/vbitcount.h"
#include "foundation/vbytes.h"
#include "foundation/vset.h"
#include "foundation/vstream.h"

#include <atomic>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "the bitmap words are read and written as their little-endian bytes");

namespace {

std::atomic<uint32_t> gStart{0};

constexpr uint32_t kChunk = 1u << 20; // bytes read from a stream at a time

// A vAlloc block freed at scope exit.
struct Block {
  uint32_t* p = nullptr;
  ~Block() { vFree(p); }
};

} // namespace

uint32_t vLongSet::getStart() {
  return gStart.load(std::memory_order_relaxed);
}
void vLongSet::setStart(uint32_t start) {
  gStart.store(start, std::memory_order_relaxed);
}

vLongSet::vLongSet(int32_t initialLimit, int32_t growth) : vRawArray(initialLimit, growth) {}

vLongSet::vLongSet(const vLongSet& other) : vRawArray(other), flags(other.flags) {}

bool vLongSet::setLimit(int32_t n) {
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

bool vLongSet::search(uint32_t key, int32_t& index) const {
  int32_t lo = 0, hi = int32_t(count) - 1;
  bool found = false;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (items[mid] < key) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (items[mid] == key) {
        found = true;
        lo = mid;
        break;
      }
    }
  }
  index = lo;
  return found;
}

bool vLongSet::add(const uint32_t& number) {
  const uint32_t start = getStart();
  if (!vASSERT(number >= start)) return false; // "item>=startBit"
  if (isBitmap()) {
    const uint32_t k = number - start;
    const uint32_t w = k >> 5;
    if (w >= limit) {
      // The words grow by the larger of the growth step and the word index;
      // a set with no words at all grows far enough to hold the number.
      uint64_t n = uint64_t(limit) + (delta > w ? delta : w);
      if (n <= w) n = uint64_t(w) + 1;
      if (!setLimit(int32_t(n))) return false;
    }
    const uint32_t bit = 1u << (k & 31);
    if (items[w] & bit) return false;
    items[w] |= bit;
    ++count;
    return true;
  }
  int32_t index;
  if (search(number, index)) return false;
  if (!insert(number, index)) return false;
  if (bitmapSmaller()) toBitmap();
  return true;
}

bool vLongSet::remove(uint32_t number) {
  const uint32_t start = getStart();
  if (!vASSERT(number >= start)) return false; // "item>=startBit"
  if (isBitmap()) {
    const uint32_t k = number - start;
    const uint32_t w = k >> 5;
    const uint32_t bit = 1u << (k & 31);
    if (w >= limit || !(items[w] & bit)) return false;
    items[w] &= ~bit;
    --count;
    return true;
  }
  int32_t index;
  if (!search(number, index)) return false;
  if (!removeAt(index)) return false;
  items[count] = 0; // the freed item
  if (bitmapSmaller()) toBitmap();
  return true;
}

bool vLongSet::contains(uint32_t number) const {
  const uint32_t start = getStart();
  if (!vASSERT(number >= start)) return false; // "no>=startBit"
  if (isBitmap()) {
    const uint32_t k = number - start;
    const uint32_t w = k >> 5;
    return w < limit && (items[w] >> (k & 31) & 1u);
  }
  int32_t index;
  return search(number, index);
}

void vLongSet::emptyBuffer() {
  count = 0;
  if (items) std::memset(items, 0, size_t(limit) * sizeof(uint32_t));
}

void vLongSet::clear() {
  emptyBuffer();
  flags = flagInMemory;
  iterWord = 0;
  iterBit = -1;
}

void vLongSet::countBits() {
  if (!isBitmap()) return;
  count = vCountBits(items, size_t(limit) * sizeof(*items));
}

uint32_t vLongSet::bitmapLargest() const {
  for (uint32_t w = limit; w-- > 0;) {
    if (items[w]) return getStart() + 32 * w + uint32_t(31 - std::countl_zero(items[w]));
  }
  return none;
}

uint32_t vLongSet::arrayLargest() const {
  if (count == 0) return none;
  if (!(flags & flagCustomOrder)) return items[count - 1];
  uint32_t m = items[0];
  for (uint32_t i = 1; i < count; ++i) m = items[i] > m ? items[i] : m;
  return m;
}

uint32_t vLongSet::largest() const {
  return isBitmap() ? bitmapLargest() : arrayLargest();
}

uint32_t vLongSet::dataSize() const {
  if (!isBitmap()) return 4 * count;
  const uint32_t top = bitmapLargest();
  return top == none ? 0 : (top - getStart()) / 8 + 1;
}

bool vLongSet::bitmapSmaller() const {
  if (count == 0) return false;
  const uint32_t top = largest();
  const uint32_t start = getStart();
  if (top == none || top < start) return false;
  return uint64_t((top - start) / 8) + 1 < 4 * uint64_t(count);
}

// With members: a zeroed block of ((largest - start) / 8) + 1 bytes, rounded up
// to whole words, receives the bit of every member at or above the start
// ("((DWORD) items[i])>=startBit") and replaces the array; limit becomes the
// word count. The largest member is looked for among all items, so that an
// array in an order of its own (or read from outside) never sets a bit beyond
// the block. An empty set only zeroes its words.
bool vLongSet::toBitmap() {
  if (isBitmap()) return true;
  const uint32_t start = getStart();
  uint32_t top = 0;
  bool any = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (items[i] >= start && (!any || items[i] > top)) top = items[i], any = true;
  }
  if (!any) {
    emptyBuffer();
    flags |= flagBitmap | flagInMemory;
    return true;
  }
  const uint32_t words = (top - start) / 32 + 1;
  auto* p = static_cast<uint32_t*>(vAlloc(size_t(words) * sizeof(uint32_t)));
  if (!p) {
    vCHECK(p != NULL, erInsufMemory, NULL, int32_t(words * sizeof(uint32_t)));
    return false;
  }
  std::memset(p, 0, size_t(words) * sizeof(uint32_t));
  for (uint32_t i = 0; i < count; ++i) {
    if (items[i] >= start) {
      const uint32_t k = items[i] - start;
      p[k >> 5] |= 1u << (k & 31);
    }
  }
  vFree(items);
  items = p;
  limit = words;
  flags |= flagBitmap | flagInMemory;
  countBits();
  return true;
}

// With members: capacity = the word count, or count + growth step when that is
// smaller than count; a zeroed block of that capacity receives the members in
// ascending order and replaces the bitmap. An empty set only zeroes its words.
bool vLongSet::toArray() {
  if (!isBitmap()) return true;
  if (count == 0) {
    emptyBuffer();
    flags &= uint8_t(~flagBitmap);
    return true;
  }
  uint32_t cap = limit < count ? count + delta : limit;
  auto* p = static_cast<uint32_t*>(vAlloc(size_t(cap) * sizeof(uint32_t)));
  if (!p) {
    vCHECK(p != NULL, erInsufMemory, NULL, int32_t(cap * sizeof(uint32_t)));
    return false;
  }
  std::memset(p, 0, size_t(cap) * sizeof(uint32_t));
  const uint32_t start = getStart();
  uint32_t found = 0;
  for (uint32_t w = 0; w < limit && found < count; ++w) {
    for (uint32_t bits = items[w]; bits && found < count; bits &= bits - 1)
      p[found++] = start + 32 * w + uint32_t(std::countr_zero(bits));
  }
  vFree(items);
  items = p;
  limit = cap;
  count = found;
  flags &= uint8_t(~flagBitmap);
  return true;
}

bool vLongSet::locate(int32_t n, int32_t& word, int32_t& bit) const {
  uint32_t rest = uint32_t(n);
  for (uint32_t w = 0; w < limit; ++w) { // "i<limit*sizeof(DWORD)*8"
    const uint32_t pc = uint32_t(std::popcount(items[w]));
    if (rest < pc) {
      uint32_t bits = items[w];
      for (; rest; --rest) bits &= bits - 1;
      word = int32_t(w);
      bit = std::countr_zero(bits);
      return true;
    }
    rest -= pc;
  }
  return false;
}

uint32_t vLongSet::at(int32_t n) const {
  if (n < 0 || uint32_t(n) >= count) return none;
  if (!isBitmap()) return items[n];
  int32_t w, b;
  if (!locate(n, w, b)) {
    // The count ran ahead of the bits: recount and try once more.
    vAssertReport("i<limit*sizeof(DWORD)*8", __FILE__, __LINE__);
    const_cast<vLongSet*>(this)->countBits();
    if (uint32_t(n) >= count || !locate(n, w, b)) return none;
  }
  return getStart() + 32 * uint32_t(w) + uint32_t(b);
}

uint32_t vLongSet::first() {
  iterWord = 0;
  iterBit = -1;
  return next();
}

uint32_t vLongSet::next() {
  if (!isBitmap()) {
    if (iterWord < 0 || uint32_t(iterWord) >= count) return none;
    return items[iterWord++];
  }
  uint32_t w = uint32_t(iterWord < 0 ? 0 : iterWord);
  int32_t b = iterBit + 1;
  for (; w < limit; ++w, b = 0) {
    const uint32_t bits = b >= 32 ? 0 : items[w] >> b << b; // bits from b upward
    if (bits) {
      iterWord = int32_t(w);
      iterBit = std::countr_zero(bits);
      return getStart() + 32 * w + uint32_t(iterBit);
    }
  }
  iterWord = int32_t(limit);
  iterBit = -1;
  return none;
}

uint32_t vLongSet::seekIterator(int32_t n) {
  if (n < 0 || uint32_t(n) >= count) return none;
  if (!isBitmap()) {
    iterWord = n + 1;
    return items[n];
  }
  int32_t w, b;
  if (!locate(n, w, b)) return none;
  iterWord = w;
  iterBit = b;
  return getStart() + 32 * uint32_t(w) + uint32_t(b);
}

uint32_t* vLongSet::snapshot(uint32_t& n) const {
  n = 0;
  if (count == 0) return nullptr;
  auto* p = static_cast<uint32_t*>(vAlloc(size_t(count) * sizeof(uint32_t)));
  if (!p) {
    const_cast<vLongSet*>(this)->vCHECK(p != NULL, erInsufMemory, NULL,
                                        int32_t(count * sizeof(uint32_t)));
    return nullptr;
  }
  if (!isBitmap()) {
    std::memcpy(p, items, size_t(count) * sizeof(uint32_t));
    n = count;
    return p;
  }
  const uint32_t start = getStart();
  for (uint32_t w = 0; w < limit && n < count; ++w) {
    for (uint32_t bits = items[w]; bits && n < count; bits &= bits - 1)
      p[n++] = start + 32 * w + uint32_t(std::countr_zero(bits));
  }
  return p;
}

bool vLongSet::unite(const vLongSet& other) {
  if (&other == this || other.count == 0) return true;
  if (other.isBitmap()) {
    if (!toBitmap()) return false;
    if (limit < other.limit && !setLimit(int32_t(other.limit))) return false;
    for (uint32_t w = 0; w < other.limit; ++w) items[w] |= other.items[w];
    countBits();
    return true;
  }
  const uint32_t before = getCode();
  for (uint32_t i = 0; i < other.count; ++i) add(other.items[i]);
  return getCode() == before || getCode() != erInsufMemory;
}

bool vLongSet::intersect(vLongSet& other) {
  if (&other == this) return true;
  if (isBitmap()) {
    if (!other.toBitmap()) return false;
    if (limit < other.limit && !setLimit(int32_t(other.limit))) return false;
    for (uint32_t w = 0; w < limit; ++w) items[w] &= w < other.limit ? other.items[w] : 0;
    countBits();
    return true;
  }
  // Removing may turn this set into a bitmap half way, so the members are
  // walked from a copy.
  Block members;
  uint32_t n;
  members.p = snapshot(n);
  if (count && !members.p) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (!other.contains(members.p[i])) remove(members.p[i]);
  }
  return true;
}

bool vLongSet::subtract(const vLongSet& other) {
  Block members;
  uint32_t n;
  const bool walkThis = count < other.count;
  members.p = walkThis ? snapshot(n) : other.snapshot(n);
  if (!members.p && n == 0 && (walkThis ? count : other.count)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (!walkThis || other.contains(members.p[i])) remove(members.p[i]);
  }
  return true;
}

bool vLongSet::equalizeSize(vLongSet& other) {
  if (!toBitmap() || !other.toBitmap()) return false;
  if (limit < other.limit) return setLimit(int32_t(other.limit));
  if (other.limit < limit) return other.setLimit(int32_t(limit));
  return true;
}

bool vLongSet::symmetricDifference(vLongSet& other) {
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

bool vLongSet::invert() {
  if (!toBitmap()) return false;
  for (uint32_t w = 0; w < limit; ++w) items[w] = ~items[w];
  countBits(); // 32 * words - count
  return true;
}

bool vLongSet::complementWithin(vLongSet& other) {
  return equalizeSize(other) && invert();
}

vLongSet& vLongSet::assign(const vLongSet& other) {
  if (&other == this) return *this;
  if (limit < other.limit && !setLimit(int32_t(other.limit))) return *this;
  delta = other.delta;
  flags = other.flags;
  if (other.limit) std::memcpy(items, other.items, size_t(other.limit) * sizeof(uint32_t));
  if (limit > other.limit)
    std::memset(items + other.limit, 0, size_t(limit - other.limit) * sizeof(uint32_t));
  count = other.count;
  iterWord = 0;
  iterBit = -1;
  return *this;
}

bool vLongSet::equals(const vLongSet& other) {
  if (&other == this) return true;
  if (count == other.count && flags != other.flags) {
    if (other.isBitmap())
      toBitmap();
    else
      toArray();
  }
  if (flags != other.flags || count != other.count) return false;
  const uint32_t n = limit < other.limit ? limit : other.limit;
  return n == 0 || std::memcmp(items, other.items, size_t(n) * sizeof(uint32_t)) == 0;
}

// ------------------------------------------------------------ serialised forms
//
// Short form (also the form of vSet); chosen when the set is empty, or in array
// mode with every member at most 0xFFFF (and few enough members for B):
//   offset 0  u8   flags: bit 0 set: the data is a bitmap; bit 1 clear (short form)
//   offset 1  u16  N, the number of members
//   offset 3  u16  B, the number of data bytes
//   offset 5  B    bitmap: bit 7 - (k % 8) of byte k / 8 stands for start + k
//                  (most significant bit first); array: N members as u16 (B = 2N)
// Written by this set only as an array (flags & ~3, N, 2N, the members in item
// order); both kinds are read.
//
// Long form:
//   offset 0  u8   flags: bit 1 set; bit 0 set for a bitmap
//   offset 1  u32  N, the number of members
//   offset 5  u32  B, the number of data bytes: present in bitmap mode only
//   5 or 9    data array: N members as u32 in item order; bitmap: B =
//                  ((largest - start) / 8) + 1 bytes, bit i of byte k (least
//                  significant first) standing for start + 8 * k + i
//
// Other flag bits (the custom-order flag 0x10) travel in both forms.

bool vLongSet::put(vStream* stream) {
  if (!vASSERT(stream != NULL)) return false;
  bool shortForm = count == 0;
  if (!shortForm && !isBitmap() && count <= 0x7FFF) {
    // An ascending set is judged by its last item, a set in an order of its
    // own by all of them, so that no member is ever cut to 16 bits.
    shortForm = arrayLargest() <= 0xFFFF;
  }
  // The head (flags, count and, by the form, the data's size) goes in one
  // write: a posting set of a word index is mostly its head.
  uint8_t head[9];
  bool ok;
  if (shortForm) {
    head[0] = uint8_t(flags & ~(flagBitmap | flagInMemory));
    vPutLe16(head + 1, uint16_t(count));
    vPutLe16(head + 3, uint16_t(2 * count));
    ok = stream->writeBlock(head, 5);
    uint16_t buf[2048];
    for (uint32_t i = 0; ok && i < count;) {
      uint32_t n = 0;
      for (; n < 2048 && i < count; ++n, ++i) buf[n] = uint16_t(items[i]);
      ok = stream->write(buf, n * 2);
    }
    return ok;
  }
  head[0] = uint8_t(flags | flagInMemory);
  vPutLe32(head + 1, count);
  if (isBitmap()) {
    const uint32_t bytes = dataSize();
    vPutLe32(head + 5, bytes);
    return stream->writeBlock(head, 9) && (bytes == 0 || stream->write(items, bytes));
  }
  return stream->writeBlock(head, 5) && stream->write(items, count * 4);
}

bool vLongSet::growToBytes(uint64_t bytes) {
  if (uint64_t(limit) * 4 >= bytes) return true;
  return setLimit(int32_t(bytes / 4 + 1));
}

bool vLongSet::arrayIsWellFormed() {
  const uint32_t start = getStart();
  const bool ordered = !(flags & flagCustomOrder);
  for (uint32_t i = 0; i < count; ++i) {
    if (items[i] < start || (ordered && i > 0 && items[i] <= items[i - 1]))
      return check(false, erFileRead, nullptr, int32_t(i));
  }
  return true;
}

bool vLongSet::readLongForm(vStream* stream, uint8_t readFlags) {
  uint32_t n = 0, bytes = 0;
  if (!stream->readLong(n)) return false;
  if (readFlags & flagBitmap) {
    if (!stream->readLong(bytes)) return false;
  } else {
    if (!vCHECK(n <= 0x3FFFFFFF, erFileRead, NULL, int32_t(n))) return false;
    bytes = 4 * n;
  }
  // The buffer grows with the data that really arrives, so that a length
  // larger than the stream costs no more memory than the stream holds.
  uint64_t got = 0;
  while (got < bytes) {
    const uint32_t piece = bytes - got < kChunk ? uint32_t(bytes - got) : kChunk;
    if (!growToBytes(got + piece)) return false;
    if (!stream->readExact(reinterpret_cast<uint8_t*>(items) + got, piece)) return false;
    got += piece;
  }
  if (!growToBytes(bytes)) return false;
  flags = readFlags;
  if (isBitmap()) {
    countBits(); // the bits read, whatever N said
    readBitmap = true;
    readCount = n;
    return true;
  }
  count = n;
  return arrayIsWellFormed();
}

// 1. The set is emptied and the flags byte read.
// 2. Short form: array mode; N and B read. A bitmap's set bits are added in
//    ascending order (which may turn the set into a bitmap) until N members are
//    present; every byte of B is consumed. An array's N members are read into
//    the buffer. The other flag bits are added to the set's flags.
// 3. Long form: see readLongForm.
// An array read in either form must be a set: members not below the start and
// strictly ascending (unless the custom-order flag came with it), so that the
// binary search and the choice of form can trust it.
// A stream failure or a malformed set gives false and leaves the set empty.
bool vLongSet::get(vStream* stream) {
  if (!vASSERT(stream != NULL)) return false;
  emptyBuffer();
  iterWord = 0;
  iterBit = -1;
  readBitmap = readBitsLeft = false;
  readCount = 0;
  uint8_t f = 0;
  if (!stream->readByte(f)) return false;
  bool ok;
  if (f & flagInMemory) {
    ok = readLongForm(stream, f);
  } else {
    flags = uint8_t((flags & ~flagBitmap) | flagInMemory); // the buffer is empty
    uint16_t n = 0, bytes = 0;
    ok = stream->readWord(n) && stream->readWord(bytes);
    if (ok && (f & flagBitmap)) {
      uint8_t buf[4096];
      const uint32_t start = getStart();
      for (uint32_t k0 = 0; ok && k0 < bytes;) {
        const uint32_t piece = bytes - k0 < sizeof buf ? bytes - k0 : sizeof buf;
        ok = stream->readExact(buf, piece);
        for (uint32_t j = 0; ok && j < piece; ++j) {
          for (int b = 0; b < 8; ++b) {
            if (!(buf[j] & (0x80 >> b))) continue;
            if (count < n)
              add(start + 8 * (k0 + j) + uint32_t(b));
            else
              readBitsLeft = true;
          }
        }
        k0 += piece;
      }
      readBitmap = true;
      readCount = n;
    } else if (ok) {
      if (limit < n && !setLimit(n)) return false;
      uint16_t buf[2048];
      for (uint32_t i = 0; ok && i < n;) {
        const uint32_t piece = n - i < 2048 ? n - i : 2048;
        ok = stream->readExact(buf, piece * 2);
        for (uint32_t j = 0; ok && j < piece; ++j) items[i + j] = buf[j];
        i += piece;
      }
      if (ok) count = n;
    }
    if (ok) flags |= uint8_t(f & ~(flagBitmap | flagInMemory));
    if (ok && !isBitmap()) ok = arrayIsWellFormed();
  }
  if (!ok) {
    emptyBuffer();
    flags = uint8_t(flags & flagBitmap) | flagInMemory;
  }
  return ok;
}

bool vLongSet::getExact(vStream* stream) {
  if (!get(stream)) return false;
  if (readBitmap && (readBitsLeft || uint32_t(count) != readCount)) {
    emptyBuffer();
    return check(false, erFileRead, nullptr, int32_t(readCount));
  }
  return true;
}

bool vLongSet::putAsWordSet(vStream* stream) {
  vSet words(64, 64);
  Block members;
  uint32_t n;
  members.p = snapshot(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (members.p[i] < 0xFFFF) words.add(uint16_t(members.p[i]));
  }
  return words.put(stream);
}
