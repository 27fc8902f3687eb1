// A tiny morphology dictionary written byte by byte from the layout of
// morph.dat, independent of the dictionary's own writers. Tests change single
// sections of it to make damaged or unusual files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "common/test_text.h"

namespace tiny {

struct Bytes {
  std::string b;
  void u8(uint32_t v) { b.push_back(char(v & 0xFF)); }
  void u16(uint32_t v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void raw(const std::string& s) { b += s; }
};

struct Guess {
  uint16_t ending;
  uint32_t stem;
  uint16_t model;
  uint16_t second;
  uint8_t cls;
  std::string tail; // three bytes, 1251
};

using test_text::cp;

// The sections as lists; bytes() lays them out.
struct Dictionary {
  // Endings in file order: by length, then byte order (1251).
  std::vector<std::string> endings = {"",       cp("А"),  cp("У"),   cp("Ы"),   cp("ОВ"),
                                      cp("ОМ"), cp("ОН"), cp("АМИ"), cp("ЕГО"), cp("ЕМУ")};
  // Models: 0 ЗАКОН-like, 1 КНИГ-like, 2 the pronoun ОН/ЕГО/ЕМУ on the
  // empty stem, 3 a single form in -Ы (only reached by a guess).
  std::vector<std::vector<uint32_t>> modelForms = {
      {0, 1, 2, 5, 4, 7}, {1, 3, 2, 7}, {6, 8, 9}, {3}};
  std::vector<std::vector<uint16_t>> endingModels = {{0}, {0, 1}, {0, 1}, {1, 3}, {0},
                                                     {0}, {2},    {0, 1}, {2},    {2}};
  std::vector<std::string> stems = {"", cp("ЗАКОН"), cp("КНИГ")};
  std::vector<std::vector<uint32_t>> stemModels = {{2}, {0 | (7u << 16)}, {1}};
  std::vector<uint16_t> lengthTable = {1, 3, 3, 3};
  uint32_t stemCountField = 3; // C of the stem pool
  std::vector<Guess> guesses = {
      // Two records of one key: the later one comes first in lookups.
      {7, 11, 1, 0, 0, cp("АМИ")},
      {7, 12, 0, 0, 1, cp("АМИ")},
      // Class 5 three times for words in -ТОВ: the empty ending is tried
      // first, then ОВ.
      {0, 0, 0, 0, 5, cp("ТОВ")},
      {4, 0, 1, 0, 5, cp("ТОВ")}, // read back after the next one
      {4, 0, 0, 0, 5, cp("ТОВ")},
      // A guess without a model.
      {2, 0, 0xFFFF, 0, 2, cp("ЫРУ")},
      // A lower-case tail: only a lower-case word reaches it.
      {1, 0, 1, 0, 3, cp("ала")},
      // A single form: СОКА -> СОКЫ.
      {1, 0, 3, 0, 4, cp("ОКА")},
  };

  template <class T>
  static void packed(Bytes& o, const std::vector<std::vector<T>>& rows) {
    o.u32(uint32_t(rows.size()));
    uint32_t pos = 0;
    for (const auto& r : rows) {
      o.u32(pos);
      pos += uint32_t(r.size());
    }
    o.u32(pos);
    for (const auto& r : rows)
      for (T v : r) sizeof(T) == 2 ? o.u16(v) : o.u32(v);
  }

  // Section 0 only.
  std::string grammar() const {
    Bytes o;
    o.u32(2);
    for (int i = 0; i < 2; ++i) { // the same code twice: the second is dropped
      o.u16(0x4141);
      o.u8(0);
      o.u32(0x81);
      o.u32(0);
    }
    return o.b;
  }

  // Sections 1-10.
  std::string body() const {
    Bytes o;
    packed(o, endingModels);
    packed(o, stemModels);
    packed(o, modelForms);
    o.u32(0); // 4 byteTable: no rows
    o.u32(0); //   no items
    o.u32(uint32_t(lengthTable.size()));
    for (uint16_t v : lengthTable) o.u16(v);
    o.u32(2); // 6 byteArray
    o.u8(7);
    o.u8(9);
    o.u32(uint32_t(endings.size()));
    for (const std::string& e : endings) {
      o.u8(uint32_t(e.size()));
      o.raw(e);
    }
    o.u32(1); // 8 secondStrings
    o.u8(1);
    o.raw("X");
    Bytes pool;
    for (const std::string& s : stems) {
      pool.u8(uint32_t(s.size()));
      pool.raw(s);
      pool.u8(0);
    }
    o.u32(uint32_t(pool.b.size()));
    o.u32(stemCountField);
    o.raw(pool.b);
    o.u32(uint32_t(guesses.size()));
    for (const Guess& g : guesses) {
      o.u16(g.ending);
      o.u32(g.stem);
      o.u16(g.model);
      o.u16(g.second);
      o.u8(g.cls);
      o.raw(g.tail);
    }
    return o.b;
  }

  std::string bytes() const { return grammar() + body(); }
};

} // namespace tiny
