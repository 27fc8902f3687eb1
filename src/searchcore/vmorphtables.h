// The tables of the morphology dictionary, each with its stored form.
//
// morph.dat is a zlib stream of eleven sections back to back (see vmorph.h);
// the classes here read and write one section each: stored arrays, packed
// tables (rows of items), the ending table, the stem pool and the guess
// records. The dictionary (vMorphDictionary) owns one of each and runs the
// analysis over them; nothing else touches these bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/vstatus.h"

class vStream;

// Stored array: u32 count N, then N items of the item width, raw.
template <class T>
class vStoredArray : public vStatus {
 public:
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;
  std::vector<T> items;
};

// Packed table: rows of items held as one item array and a row-start array.
//   u32 K           row count
//   K x u32         row starts (item positions, never decreasing, each <= M)
//   u32 M           item count
//   M x item        the items, raw
// Row k runs from start[k] to start[k+1] (the last row to M).
template <class T>
class vPackedTable : public vStatus {
 public:
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  uint32_t rowCount() const { return uint32_t(starts.size()); }
  // The row's items; false (begin = end = null) when k has no row.
  bool row(uint32_t k, const T*& begin, const T*& end) const {
    begin = end = nullptr;
    if (k >= starts.size()) return false;
    begin = items.data() + starts[k];
    end = items.data() + (k + 1 < starts.size() ? starts[k + 1] : items.size());
    return true;
  }
  // Starts within the items and never decreasing.
  bool isConsistent() const;

  std::vector<uint32_t> starts;
  std::vector<T> items;
};

// Ending table: u32 count, then count strings, each a length byte L and L
// bytes. In memory sorted by length, then by unsigned byte order, without
// duplicates; index i is the i-th string in that order.
class vEndingTable : public vStatus {
 public:
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;
  // The index of that string, or -1.
  int32_t find(std::string_view text) const;
  uint32_t size() const { return uint32_t(strings.size()); }
  const std::string& at(uint32_t i) const { return strings[i]; }

  std::vector<std::string> strings;
};

// Stem pool:
//   u32 S           byte size of the entries
//   u32 C           entry count (only a size hint)
//   S bytes         entries: length byte L, L bytes of text, a zero byte
// Stem index i is the i-th entry; the texts ascend in unsigned byte order.
class vStemPool : public vStatus {
 public:
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;
  // The index of that stem, or -1 (binary search).
  int32_t find(std::string_view text) const;
  uint32_t size() const { return uint32_t(offsets.size()); }
  std::string_view at(uint32_t i) const {
    return std::string_view(buffer.data() + offsets[i] + 1, uint8_t(buffer[offsets[i]]));
  }
  // Every entry's terminator in place and the texts strictly ascending.
  bool isConsistent() const;

  std::vector<char> buffer;      // the S bytes as read
  std::vector<uint32_t> offsets; // offset of each entry's length byte
};

// One guess record: a model that words with a given ending and a given last
// three letters are likely to take. Stored form, 14 bytes:
//   0  u16  ending index       key, first part
//   2  u32  stem index         carried into the analysis, not used further
//   6  u16  model number       0xFFFF: none
//   8  u16  second value       kept with the model number
//   10 u8   class              the guessing keeps one guess per class (< 32)
//   11 3    tail               key, second part: the word's last three bytes
struct vMorphGuess {
  uint16_t ending = 0;
  uint32_t stem = 0;
  uint16_t model = 0;
  uint16_t second = 0;
  uint8_t cls = 0;
  char tail[3] = {0, 0, 0};
};
constexpr uint32_t vMorphGuessSize = 14;

// Guess records: u32 count, then count records. In memory ordered by (ending,
// tail bytes unsigned); records with equal keys stand in the reverse of their
// file order.
class vGuessTable : public vStatus {
 public:
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;
  // The records with that key, in memory order: [first, last).
  void range(uint16_t ending, const char* tail, const vMorphGuess*& first,
             const vMorphGuess*& last) const;

  std::vector<vMorphGuess> records;
};
