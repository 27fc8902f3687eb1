// A hash table keyed by index words, for the tables that indexing fills word
// by word: the collected words of a word index, a document's word counts and
// the normal forms of the texts index.
//
// A key is the word's text of up to 23 bytes, padded with zeros to 24 bytes,
// so a look-up hashes and compares three 64-bit words: no string is
// allocated or hashed byte by byte. The entries (key and value) lie in
// chunks in the order they were made and never move; the hash part is an
// array of 8-byte slots (part of the key's hash, entry number), found by
// linear probing and kept at most half full. Small slots and entries that
// are never copied keep the memory touched low: a fresh page costs a fault,
// which is dearer than the words themselves. Entries are never removed one
// by one; clear empties the table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "searchcore/vsword.h"

// Asks the processor for the cache line at p. The empty statement between
// keeps the request: g++ drops a prefetch whose address took a few
// multiplications to work out (a key's hash) as not worth its cost.
inline void vsPrefetch(const void* p) {
  asm volatile("" : "+r"(p));
  __builtin_prefetch(p);
}

// A word text as a table key: its bytes, then zeros up to 24 bytes.
struct vsWordKey {
  uint64_t part[3] = {0, 0, 0};

  vsWordKey() = default;
  // The first `length` bytes of text, at most 23 of them.
  vsWordKey(const char* text, size_t length) {
    if (length > size_t(vsWordMaxLength)) length = size_t(vsWordMaxLength);
    std::memcpy(part, text, length);
  }
  const char* text() const { return reinterpret_cast<const char*>(part); }
  bool empty() const { return part[0] == 0; }
  bool operator==(const vsWordKey& other) const {
    return part[0] == other.part[0] && part[1] == other.part[1] && part[2] == other.part[2];
  }
  uint64_t hash() const {
    uint64_t h = part[0] * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ part[1]) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ part[2]) * 0x94D049BB133111EBull;
    return h ^ (h >> 32);
  }
};

// Calls visit(i, hash of key i) for i = 0 .. n - 1 in order, with
// slot(hash of key i + 8) and entry(hash of key i + 4) called before it: a
// hash table's run of look-ups fetching each key's slot and then its entry
// ahead of the visit. Each key's hash (hashOf(i)) is worked out once, for
// all three.
template <class HashOf, class Slot, class Entry, class Visit>
void vsVisitAhead(size_t n, HashOf hashOf, Slot slot, Entry entry, Visit visit) {
  constexpr size_t slotsAhead = 8, entriesAhead = 4;
  uint64_t ahead[slotsAhead]; // the hashes of keys i .. i + 7, key j's at j % 8
  for (size_t i = 0; i < std::min(n, slotsAhead); ++i) slot(ahead[i] = hashOf(i));
  for (size_t i = 0; i < n; ++i) {
    const uint64_t hash = ahead[i % slotsAhead];
    if (i + slotsAhead < n) slot(ahead[i % slotsAhead] = hashOf(i + slotsAhead));
    if (i + entriesAhead < n) entry(ahead[(i + entriesAhead) % slotsAhead]);
    visit(i, hash);
  }
}

template <class Value>
class vsWordTable {
 public:
  // An entry of up to 32 bytes lies in one half of a cache line. Entries
  // are made without a value: a chunk's room is allocated whole and each
  // entry is first written by the insert that makes it (a chunk zeroed
  // when it is allocated touched its memory twice).
  static_assert(std::is_trivially_destructible_v<Value>);
  struct alignas(sizeof(vsWordKey) + sizeof(Value) <= 32 ? 32 : alignof(Value)) Entry {
    union {
      vsWordKey key;
    };
    union {
      Value value;
    };
    Entry() {}
  };

  size_t size() const { return count; }

  // The value of the key, or null.
  Value* find(const vsWordKey& key) { return find(key, key.hash()); }
  // The same for a key whose hash is known.
  Value* find(const vsWordKey& key, uint64_t hash) {
    if (slots.empty()) return nullptr;
    const uint32_t tag = tagOf(hash);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot slot = slots[i];
      if (slot.tag == 0) return nullptr;
      if (slot.tag == tag) {
        Entry& entry = entryAt(slot.entry);
        if (entry.key == key) return &entry.value;
      }
    }
  }

  // Fetching ahead, for look-ups of many keys in a row: the key's first
  // slot, and (once that slot is likely in the cache) the entry its first
  // slot of the same tag names, so that the cache misses of several keys
  // overlap instead of following one another. Both take the key's hash;
  // neither changes anything.
  void prefetchSlot(uint64_t hash) const {
    if (!slots.empty()) vsPrefetch(slots.data() + (hash & mask));
  }
  void prefetchEntry(uint64_t hash) const {
    if (slots.empty()) return;
    const uint32_t tag = tagOf(hash);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot slot = slots[i];
      if (slot.tag == 0) return;
      if (slot.tag == tag) {
        vsPrefetch(&entryAt(slot.entry));
        return;
      }
    }
  }
  // Calls visit(i, hash of key(i)) for i = 0 .. n - 1 in order, each key
  // fetched ahead as above; for a run of look-ups or inserts of those keys
  // (by the hashes given).
  template <class KeyOf, class Visit>
  void visitAhead(size_t n, KeyOf key, Visit visit) const {
    vsVisitAhead(
        n, [&](size_t i) { return key(i).hash(); }, [&](uint64_t h) { prefetchSlot(h); },
        [&](uint64_t h) { prefetchEntry(h); }, visit);
  }

  // Room for n entries without growing: the slots are made at once at the
  // size n entries need, rather than doubled and filled again on the way
  // there. Never shrinks the table.
  void reserve(size_t n) {
    if (n == 0) return;
    size_t want = 64;
    while (want < 2 * n) want *= 2;
    if (want > slots.size()) rehash(want);
  }

  // The value of the key, made (value-initialised) when missing; second:
  // whether it was made. The pointer holds until clear.
  std::pair<Value*, bool> insert(const vsWordKey& key) {
    uint32_t number;
    return insert(key, key.hash(), number);
  }
  std::pair<Value*, bool> insert(const vsWordKey& key, uint64_t hash) {
    uint32_t number;
    return insert(key, hash, number);
  }
  // The same, and the entry's number: its place in the order entries were
  // made (keyAt, valueAt), which holds until clear.
  std::pair<Value*, bool> insert(const vsWordKey& key, uint32_t& number) {
    return insert(key, key.hash(), number);
  }
  // The same for a key whose hash is known.
  std::pair<Value*, bool> insert(const vsWordKey& key, uint64_t hash, uint32_t& number) {
    if ((count + 1) * 2 > slots.size()) grow();
    const uint32_t tag = tagOf(hash);
    size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
      const Slot slot = slots[i];
      if (slot.tag == 0) break;
      if (slot.tag == tag) {
        Entry& entry = entryAt(slot.entry);
        if (entry.key == key) {
          number = slot.entry;
          return {&entry.value, false};
        }
      }
    }
    if (count == chunks.size() * chunkEntries)
      chunks.push_back(std::make_unique_for_overwrite<Entry[]>(chunkEntries));
    Entry& entry = entryAt(uint32_t(count));
    entry.key = key;
    entry.value = Value{};
    slots[i] = Slot{tag, uint32_t(count)};
    number = uint32_t(count);
    ++count;
    return {&entry.value, true};
  }

  // The entry made as number n (n < size()).
  const vsWordKey& keyAt(uint32_t n) const { return entryAt(n).key; }
  Value& valueAt(uint32_t n) { return entryAt(n).value; }
  const Value& valueAt(uint32_t n) const { return entryAt(n).value; }

  // The entries in the order they were made.
  template <class Visit>
  void forEach(Visit visit) {
    for (size_t n = 0; n < count; ++n) {
      Entry& entry = entryAt(uint32_t(n));
      visit(entry.key, entry.value);
    }
  }

  // Empties the table. A table that its entries filled well keeps its
  // memory for the next batch; one left sparse by a small batch after a
  // large one is released.
  void clear() {
    if (count == 0) return;
    if (slots.size() > keptSlots && count * 8 < slots.size()) {
      std::vector<Slot>().swap(slots);
      chunks.clear();
      mask = 0;
      count = 0;
      return;
    }
    // Entries are made afresh by insert; only the slots need emptying, all
    // of them or, in a table left sparse, the ones the entries took (each
    // found past its home slot, skipping those emptied already).
    if (count * 4 >= slots.size()) {
      std::fill(slots.begin(), slots.end(), Slot{});
    } else {
      for (size_t n = 0; n < count; ++n) {
        size_t i = entryAt(uint32_t(n)).key.hash() & mask;
        while (slots[i].tag == 0 || slots[i].entry != n) i = (i + 1) & mask;
        slots[i] = Slot{};
      }
    }
    count = 0;
  }

 private:
  struct Slot {
    uint32_t tag = 0; // never 0 for an entry
    uint32_t entry = 0;
  };
  static constexpr size_t chunkEntries = 1024;
  static constexpr size_t keptSlots = 1 << 16;

  static uint32_t tagOf(uint64_t hash) { return uint32_t(hash >> 32) | 1u; }
  Entry& entryAt(uint32_t n) { return chunks[n / chunkEntries][n % chunkEntries]; }
  const Entry& entryAt(uint32_t n) const { return chunks[n / chunkEntries][n % chunkEntries]; }

  void grow() { rehash(slots.empty() ? 64 : slots.size() * 2); }
  void rehash(size_t size) {
    std::vector<Slot>().swap(slots);
    slots.resize(size);
    mask = slots.size() - 1;
    for (size_t n = 0; n < count; ++n) {
      Entry& entry = entryAt(uint32_t(n));
      const uint64_t hash = entry.key.hash();
      size_t i = hash & mask;
      while (slots[i].tag != 0) i = (i + 1) & mask;
      slots[i] = Slot{tagOf(hash), uint32_t(n)};
    }
  }

  std::vector<Slot> slots;
  size_t mask = 0;
  size_t count = 0;
  std::vector<std::unique_ptr<Entry[]>> chunks;
};

// A list of 32-bit numbers that only grows until it is emptied, for the log
// of collected words: numbers go in chunks that never move, so appending
// never copies what is there; clear keeps the chunks for the next batch
// unless the batch left most of them unused.
class vsNumberLog {
 public:
  size_t size() const { return used; }

  void push(uint32_t number) {
    if (next == end) addChunk();
    *next++ = number;
    ++used;
  }
  uint32_t operator[](size_t i) const { return chunks[i / chunkNumbers][i % chunkNumbers]; }

  void clear() {
    const size_t touched = (used + chunkNumbers - 1) / chunkNumbers;
    if (chunks.size() > keptChunks && touched * 8 < chunks.size()) chunks.resize(touched);
    used = 0;
    filled = 0;
    next = end = nullptr;
  }

 private:
  static constexpr size_t chunkNumbers = 1 << 16;
  static constexpr size_t keptChunks = 4;

  void addChunk() {
    if (filled == chunks.size()) chunks.push_back(std::make_unique<uint32_t[]>(chunkNumbers));
    next = chunks[filled++].get();
    end = next + chunkNumbers;
  }

  std::vector<std::unique_ptr<uint32_t[]>> chunks;
  size_t filled = 0; // chunks in use
  size_t used = 0;
  uint32_t* next = nullptr;
  uint32_t* end = nullptr;
};
