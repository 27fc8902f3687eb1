#include "foundation/vkoi8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "foundation/vcodepage.h"
#include "http_test_util.h"

namespace {

// For every byte: the byte Python's codecs give when the character exists in
// both code pages, or -1 when the target code page lacks it.
std::vector<int> pythonMap(const char* from, const char* to) {
  std::string out = httptest::runPython(
      "import sys\n"
      "f, t = sys.argv[1], sys.argv[2]\n"
      "for b in range(256):\n"
      "    try:\n"
      "        print(bytes([b]).decode(f).encode(t)[0])\n"
      "    except (UnicodeDecodeError, UnicodeEncodeError):\n"
      "        print(-1)\n",
      std::string(from) + " " + to);
  std::vector<int> map;
  std::istringstream in(out);
  int v;
  while (in >> v) map.push_back(v);
  return map;
}

// The look-alikes of 0x80-0xBF for characters the other code page lacks,
// copied by hand from the recoding tables of the format.
const unsigned char kWin2KoiLow[64] = {
    0x7E, 0x3F, 0x3F, 0x27, 0x3F, 0x22, 0x3A, 0x8A, 0xBC, 0x3F, 0x25, 0x3F, 0x3C, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x27, 0x27, 0x22, 0x95, 0x2E, 0x2D, 0x2D, 0x3F, 0x54, 0x3E, 0x3F, 0x3F, 0x3F, 0x3F,
    0x20, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x81, 0x2E, 0xB3, 0xBF, 0x3F, 0x3C, 0x83, 0x2D, 0x52, 0x3F,
    0x9C, 0x2B, 0x3F, 0x3F, 0x3F, 0xDE, 0x2E, 0x9E, 0xA3, 0x3F, 0x3F, 0x3E, 0x3F, 0x3F, 0x3F, 0x3F};
const unsigned char kKoi2WinLow[64] = {
    0x2D, 0xA6, 0x2D, 0xAC, 0x4C, 0x2D, 0x2B, 0x2B, 0x54, 0x2B, 0x2B, 0x2D, 0x2D, 0x2D, 0xA6, 0xA6,
    0x2D, 0x2D, 0x2D, 0x3F, 0xA6, 0x95, 0x76, 0x3F, 0x3F, 0x3F, 0x20, 0x3F, 0xB0, 0x3F, 0xB7, 0x3F,
    0x3D, 0xA6, 0x2D, 0xB8, 0xE3, 0xE3, 0xAC, 0xAC, 0xAC, 0x4C, 0x4C, 0x4C, 0x2D, 0x2D, 0x2D, 0xA6,
    0xA6, 0xA6, 0xA6, 0xA8, 0xA6, 0xA6, 0x54, 0x54, 0x54, 0xA6, 0xA6, 0xA6, 0x2B, 0x2B, 0x2B, 0xA9};

std::string allBytes() {
  std::string s;
  for (int b = 1; b < 256; ++b) s += char(b);
  return s;
}

void checkAgainstPython(const char* name, vString& (*recode)(vString&), const char* from,
                        const char* to, const unsigned char* lookAlikes) {
  const std::vector<int> py = pythonMap(from, to);
  ASSERT_EQ(py.size(), 256u) << "python3 did not answer";
  vString s(allBytes().c_str());
  recode(s);
  ASSERT_EQ(s.getLength(), 255);
  for (int b = 1; b < 256; ++b) {
    const int got = static_cast<unsigned char>(s.c_str()[b - 1]);
    int want = py[size_t(b)];
    // Both code pages have the no-break space, but it travels as a plain blank.
    const bool nbsp = (b == 0xA0 && std::strcmp(from, "cp1251") == 0) ||
                      (b == 0x9A && std::strcmp(from, "koi8_r") == 0);
    if (nbsp) want = 0x20;
    if (want < 0) {
      ASSERT_GE(b, 0x80) << name;
      ASSERT_LT(b, 0xC0) << name << " byte " << b; // every letter exists in both
      want = lookAlikes[b - 0x80];
    }
    EXPECT_EQ(got, want) << name << " byte 0x" << std::hex << b;
  }
}

} // namespace

TEST(Koi8, Win2KoiAgreesWithPythonForEveryByte) {
  checkAgainstPython("str2KOI", str2KOI, "cp1251", "koi8_r", kWin2KoiLow);
}

TEST(Koi8, Koi2WinAgreesWithPythonForEveryByte) {
  checkAgainstPython("str2WIN", str2WIN, "koi8_r", "cp1251", kKoi2WinLow);
}

TEST(Koi8, LettersRoundTrip) {
  const std::string text =
      vToCp1251("Съешь же ещё этих мягких французских булок, да выпей чаю. ЁЖ 123");
  vString s(text.c_str());
  str2KOI(s);
  EXPECT_NE(std::string(s.c_str()), text);
  str2WIN(s);
  EXPECT_EQ(std::string(s.c_str()), text);
}

TEST(Koi8, StreamsRecodeBothWays) {
  const std::string text = vToCp1251("Привет, мир! <a href=\"/x\">ссылка</a>");
  vString expected(text.c_str());
  str2KOI(expected);

  // Writing through the CP1251-to-KOI8-R stream; a literal-like constant
  // buffer may be written and stays as it was.
  vMemStream sink(16, 1024);
  {
    vWIN2KOIStream w(&sink);
    EXPECT_TRUE(w.writeBlock(text.data(), uint32_t(text.size())));
    EXPECT_TRUE(w.writeLine("\xC0\xC1")); // "АБ" from read-only memory
    EXPECT_FALSE(w.isError());
  }
  std::string written(reinterpret_cast<const char*>(sink.getBuffer()), sink.getContentSize());
  EXPECT_EQ(written, std::string(expected.c_str()) + "\xE1\xE2\r\n");

  // Reading the KOI8-R bytes back through the other stream, in odd pieces.
  sink.seek(0, 0);
  vKOI2WINStream r(&sink);
  std::string back;
  char buf[7];
  for (uint32_t n; (n = r.readBlock(buf, sizeof buf)) > 0;) back.append(buf, n);
  EXPECT_EQ(back, text + "\xC0\xC1\r\n");
  EXPECT_TRUE(r.isEndOfFile());
}
