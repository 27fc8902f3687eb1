// The small text helpers many tests share: a UTF-8 literal in code page
// 1251 (the system's text), back again, and the bytes a memory stream holds.
// One definition here rather than a copy in each test file, so that the
// files of a test binary can be compiled together.
//
// A file takes them into its own namespace with using-declarations
// (`using test_text::cp;`): repeated in several files compiled as one unit,
// they name the same functions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"

namespace test_text {

// A UTF-8 text in code page 1251.
inline std::string cp(const char* utf8) {
  return vToCp1251(utf8);
}
inline std::string cp(const std::string& utf8) {
  return vToCp1251(utf8);
}

// A code page 1251 text in UTF-8.
inline std::string utf8(const std::string& cp1251) {
  return vFromCp1251(cp1251);
}

// The bytes written to a memory stream so far.
inline std::string bytesOf(vMemStream& m) {
  return std::string(reinterpret_cast<const char*>(m.getBuffer()), m.getContentSize());
}

// What an object writes of itself.
inline std::string bytesOf(vStatus& object) {
  vMemStream m;
  EXPECT_TRUE(object.put(&m));
  return bytesOf(m);
}

// The bytes of a binary item of a parameter list.
inline std::string bytesOf(const vPrm* item) {
  return std::string(static_cast<const char*>(item->getData()), size_t(item->getSize()));
}

// The numbers a set holds, in order.
inline std::set<uint32_t> setOf(const vLongSet& s) {
  vLongSet copy(s);
  std::set<uint32_t> out;
  for (uint32_t n = copy.first(); n != vLongSet::none; n = copy.next()) out.insert(n);
  return out;
}

// Bytes as upper-case hex pairs parted by spaces ("0A FF").
inline std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

} // namespace test_text
