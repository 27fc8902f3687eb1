// A hash table keyed by index words, for the tables that indexing fills word
// by word: the collected words of a word index, a document's word counts and
// the normal forms of the texts index.
//
// A key is the word's text of up to 23 bytes, padded with zeros to 24 bytes
// and kept inside the slot, so a look-up hashes and compares three 64-bit
// words and touches one slot per probe: no string is allocated, hashed byte
// by byte or followed through a pointer. Slots are found by linear probing in
// a power-of-two array kept at most half full. Entries are never removed one
// by one; clear empties the table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "searchcore/vsword.h"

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

template <class Value>
class vsWordTable {
 public:
  struct Slot {
    vsWordKey key; // empty: a free slot (a word has at least one byte)
    Value value{};
  };

  size_t size() const { return order.size(); }

  // The value of the key, or null.
  Value* find(const vsWordKey& key) {
    if (slots.empty()) return nullptr;
    for (size_t i = key.hash() & mask;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.key == key) return &slot.value;
      if (slot.key.empty()) return nullptr;
    }
  }

  // The value of the key, made (value-initialised) when missing; second:
  // whether it was made. The pointer holds until the next insert or clear.
  std::pair<Value*, bool> insert(const vsWordKey& key) {
    if ((order.size() + 1) * 2 > slots.size()) grow();
    size_t i = key.hash() & mask;
    for (;; i = (i + 1) & mask) {
      Slot& slot = slots[i];
      if (slot.key == key) return {&slot.value, false};
      if (slot.key.empty()) break;
    }
    slots[i].key = key;
    order.push_back(uint32_t(i));
    return {&slots[i].value, true};
  }

  // The entries in the order they were made.
  template <class Visit>
  void forEach(Visit visit) {
    for (uint32_t i : order) visit(slots[i].key, slots[i].value);
  }

  // Empties the table. A large table is released, so that a table grown
  // once for a large batch does not stay; a small one keeps its slots.
  void clear() {
    if (slots.size() > keptSlots) {
      std::vector<Slot>().swap(slots);
      mask = 0;
    } else if (order.size() * 4 >= slots.size()) {
      std::fill(slots.begin(), slots.end(), Slot{});
    } else {
      for (uint32_t i : order) slots[i] = Slot{};
    }
    order.clear();
  }

 private:
  void grow() {
    std::vector<Slot> old;
    old.swap(slots);
    slots.resize(old.empty() ? 64 : old.size() * 2);
    mask = slots.size() - 1;
    for (uint32_t& at : order) {
      const Slot& from = old[at];
      size_t i = from.key.hash() & mask;
      while (!slots[i].key.empty()) i = (i + 1) & mask;
      slots[i] = from;
      at = uint32_t(i);
    }
  }

  static constexpr size_t keptSlots = 1 << 16;
  std::vector<Slot> slots;
  size_t mask = 0;
  // Slots in use, in the order their entries were made.
  std::vector<uint32_t> order;
};
