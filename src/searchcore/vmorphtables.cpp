/*
 * Reads, checks, searches and writes the tables of the morphology dictionary. Arrays of numbers
 * are copied as raw items behind a count, while endings, stems and guess records are parsed entry
 * by entry. Lookups by text or key are binary searches and depend on order: endings and guess
 * records are sorted while loading, whereas the stem pool keeps the file's order, which
 * isConsistent must confirm before find is used.
 */
#include "searchcore/vmorphtables.h"

#include <algorithm>
#include <cstring>

#include "foundation/vstream.h"

namespace {

// Items are read in pieces of at most this many bytes: a damaged count cannot
// make the reader allocate more than the data really holds plus one piece.
constexpr uint32_t kPiece = 1u << 20;

// Reads n items and leaves v empty on failure. For 4-byte items a piece is 262144 items, so n =
// 300000 takes two reads, of 262144 and 37856. The bytes go into memory as they are, so the host
// must be little-endian like the file.
template <class T>
bool readVector(vStream* stream, std::vector<T>& v, uint32_t n) {
  v.clear();
  uint32_t done = 0;
  while (done < n) {
    uint32_t take = std::min<uint32_t>(n - done, std::max<uint32_t>(1, kPiece / sizeof(T)));
    v.resize(size_t(done) + take);
    if (!stream->readExact(v.data() + done, uint32_t(take * sizeof(T)))) {
      v.clear();
      return false;
    }
    done += take;
  }
  return true;
}

template <class T>
bool writeVector(vStream* stream, const std::vector<T>& v) {
  if (!stream->writeInt(uint32_t(v.size()))) return false;
  return v.empty() || stream->write(v.data(), uint32_t(v.size() * sizeof(T)));
}

// Shorter endings come first, then byte order: B stands before AA. vEndingTable::find compares in
// the same way and must be changed together with this.
bool endingLess(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

// Plain byte order, a prefix before the longer text: AB, ABC, B. The stem pool uses this order,
// unlike the endings, where length counts first.
int compareBytes(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
  if (c) return c;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int compareKey(const vMorphGuess& g, uint16_t ending, const char* tail) {
  if (g.ending != ending) return g.ending < ending ? -1 : 1;
  return std::memcmp(g.tail, tail, 3);
}

} // namespace

// ---- stored array

template <class T>
bool vStoredArray<T>::get(vStream* stream) {
  uint32_t n = 0;
  if (!stream->readLong(n)) return false;
  readVector(stream, items, n);
  return !stream->isError();
}

template <class T>
bool vStoredArray<T>::put(vStream* stream) {
  writeVector(stream, items);
  return !stream->isError();
}

// ---- packed table

template <class T>
bool vPackedTable<T>::get(vStream* stream) {
  uint32_t k = 0, m = 0;
  if (!stream->readLong(k) || !readVector(stream, starts, k)) return false;
  if (!stream->readLong(m) || !readVector(stream, items, m)) return false;
  return !stream->isError();
}

template <class T>
bool vPackedTable<T>::put(vStream* stream) {
  writeVector(stream, starts);
  writeVector(stream, items);
  return !stream->isError();
}

// Row starts may not descend or pass the end of items. With 5 items the starts 0, 2, 2, 5 are
// accepted and 0, 3, 2 are refused.
template <class T>
bool vPackedTable<T>::isConsistent() const {
  uint32_t previous = 0;
  for (uint32_t s : starts) {
    if (s < previous || s > items.size()) return false;
    previous = s;
  }
  return true;
}

template class vStoredArray<uint8_t>;
template class vStoredArray<uint16_t>;
template class vStoredArray<uint32_t>;
template class vPackedTable<uint8_t>;
template class vPackedTable<uint16_t>;
template class vPackedTable<uint32_t>;

// ---- ending table

bool vEndingTable::get(vStream* stream) {
  strings.clear();
  uint32_t n = 0;
  if (!stream->readLong(n)) return false;
  // A length byte is at most 255, so the text fits.
  char text[256];
  for (uint32_t i = 0; i < n && !stream->isError(); ++i) {
    uint8_t length = 0;
    if (!stream->readByte(length)) break;
    if (length && !stream->readExact(text, length)) break;
    strings.emplace_back(text, length);
  }
  if (stream->isError()) return false;
  // Sorted insertion that drops repeats: the file normally holds the
  // strings in this order already, so entry i of the file is index i.
  std::stable_sort(strings.begin(), strings.end(), endingLess);
  // Dropping a repeat moves the index of what follows down by one. The empty ending, being the
  // shortest, comes to index 0, which findEndings takes for granted.
  strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
  return true;
}

bool vEndingTable::put(vStream* stream) {
  stream->writeInt(uint32_t(strings.size()));
  for (const std::string& s : strings) {
    stream->writeByte(uint8_t(s.size()));
    if (!s.empty()) stream->write(s.data(), uint32_t(s.size()));
  }
  return !stream->isError();
}

int32_t vEndingTable::find(std::string_view text) const {
  size_t lo = 0, hi = strings.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    const std::string& s = strings[mid];
    int c;
    if (s.size() != text.size())
      c = s.size() < text.size() ? -1 : 1;
    else
      c = text.empty() ? 0 : std::memcmp(s.data(), text.data(), text.size());
    if (c == 0) return int32_t(mid);
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

// ---- stem pool

bool vStemPool::get(vStream* stream) {
  buffer.clear();
  offsets.clear();
  uint32_t size = 0, count = 0;
  if (!stream->readLong(size) || !stream->readLong(count)) return false;
  if (!readVector(stream, buffer, size)) return false;
  // The count only sizes the index; a damaged one must not reserve memory
  // the entries cannot fill (each takes at least two bytes).
  offsets.reserve(std::min<uint32_t>(count, size / 2));
  // An entry is a length byte, the text and a zero byte, hence length + 2: the bytes 2 A B 0 1 C 0
  // give the offsets 0 and 4. A last entry that runs past the buffer still gets its offset and is
  // refused later by isConsistent.
  for (uint32_t pos = 0; pos < size;) {
    offsets.push_back(pos);
    pos += uint32_t(uint8_t(buffer[pos])) + 2;
  }
  return !stream->isError();
}

bool vStemPool::put(vStream* stream) {
  stream->writeInt(uint32_t(buffer.size()));
  stream->writeInt(uint32_t(offsets.size()));
  if (!buffer.empty()) stream->write(buffer.data(), uint32_t(buffer.size()));
  return !stream->isError();
}

bool vStemPool::isConsistent() const {
  for (size_t i = 0; i < offsets.size(); ++i) {
    // One past the entry's zero byte. Testing it before the texts are compared keeps the
    // comparison inside the buffer; they must ascend strictly, so repeats are refused too.
    size_t end = size_t(offsets[i]) + uint8_t(buffer[offsets[i]]) + 2;
    if (end > buffer.size() || buffer[end - 1] != 0) return false;
    if (i && compareBytes(at(uint32_t(i - 1)), at(uint32_t(i))) >= 0) return false;
  }
  return true;
}

// The index found is also the stem's row in stemModels.
int32_t vStemPool::find(std::string_view text) const {
  size_t lo = 0, hi = offsets.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int c = compareBytes(at(uint32_t(mid)), text);
    if (c == 0) return int32_t(mid);
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

// ---- guess records

bool vGuessTable::get(vStream* stream) {
  records.clear();
  uint32_t n = 0;
  if (!stream->readLong(n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    vMorphGuess g;
    // Read field by field, 2 + 4 + 2 + 2 + 1 + 3 = 14 bytes, so padding in the struct does not
    // matter.
    if (!stream->readWord(g.ending) || !stream->readLong(g.stem) || !stream->readWord(g.model) ||
        !stream->readWord(g.second) || !stream->readByte(g.cls) || !stream->readExact(g.tail, 3))
      return false;
    records.push_back(g);
  }
  // Each record goes before the records already present with an equal key:
  // reversing the file order and then sorting stably gives that order.
  std::reverse(records.begin(), records.end());
  std::stable_sort(records.begin(), records.end(), [](const vMorphGuess& a, const vMorphGuess& b) {
    return compareKey(a, b.ending, b.tail) < 0;
  });
  return !stream->isError();
}

bool vGuessTable::put(vStream* stream) {
  stream->writeInt(uint32_t(records.size()));
  // Groups of equal keys go out reversed, so that get rebuilds this order.
  for (size_t i = 0; i < records.size();) {
    size_t j = i + 1;
    while (j < records.size() && compareKey(records[j], records[i].ending, records[i].tail) == 0)
      ++j;
    // Runs from j - 1 down to i; testing before the decrement ends the loop correctly when i is 0,
    // although k is unsigned. Records X, Y with an equal key are written Y, X, and get turns them
    // round again.
    for (size_t k = j; k-- > i;) {
      const vMorphGuess& g = records[k];
      stream->writeWord(g.ending);
      stream->writeInt(g.stem);
      stream->writeWord(g.model);
      stream->writeWord(g.second);
      stream->writeByte(g.cls);
      stream->write(g.tail, 3);
    }
    i = j;
  }
  return !stream->isError();
}

// Gives the run of records with this ending and tail as a half-open range, with first equal to
// last when there is none. The pointers hold only while records is unchanged.
void vGuessTable::range(uint16_t ending, const char* tail, const vMorphGuess*& first,
                        const vMorphGuess*& last) const {
  auto lo = std::lower_bound(records.begin(), records.end(), 0, [&](const vMorphGuess& g, int) {
    return compareKey(g, ending, tail) < 0;
  });
  auto hi = lo;
  while (hi != records.end() && compareKey(*hi, ending, tail) == 0) ++hi;
  first = records.data() + (lo - records.begin());
  last = records.data() + (hi - records.begin());
}
