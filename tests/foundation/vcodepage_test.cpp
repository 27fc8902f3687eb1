/*
 * These tests convert text between UTF-8 and CP1251, both as one pass over the byte values 1 to
 * 255 and as single known letters, with '?' expected wherever a character cannot be mapped.
 */
#include "foundation/vcodepage.h"

#include <gtest/gtest.h>

#include <string>

TEST(CodePage, RoundTripsEveryByteAgainstPythonCodec) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += char(b);
  std::string utf8 = vFromCp1251(all);
  std::string back = vToCp1251(utf8);
  // 0x98 is unassigned: it becomes U+FFFD and then '?'.
  std::string expect = all;
  // The string starts at byte 1, so byte b sits at index b - 1: 0x98 (152) is at 151.
  expect[0x98 - 1] = '?';
  EXPECT_EQ(back, expect);
}

TEST(CodePage, KnownLetters) {
  struct Case {
    const char* utf8;
    const char* cp1251;
  } cases[] = {
      {"А", "\xC0"},      {"я", "\xFF"},  {"Ё", "\xA8"}, {"ё", "\xB8"},      {"№", "\xB9"},
      {"«»", "\xAB\xBB"}, {"abc", "abc"}, {"€", "\x88"}, {"\xE2\x82", "??"}, // truncated sequence
      {"中", "?"},                                                           // not in the code page
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vToCp1251(c.utf8), c.cp1251) << c.utf8;
  }
  EXPECT_EQ(vFromCp1251("\xCF\xF0\xE8\xE2\xE5\xF2"), "Привет");
}
