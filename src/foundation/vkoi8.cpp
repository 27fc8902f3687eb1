/*
 * Recodes single bytes between code page 1251 and KOI8-R through two 128-entry tables, indexed by
 * the source byte minus 0x80. Both tables are built at compile time, their letter halves from one
 * shared ordering, so the two directions agree on every letter it lists. The string functions and
 * the streams end in the same byte loop; each stream applies one table to reads and writes alike
 * and passes on its downstream's error state.
 */
#include "foundation/vkoi8.h"

#include <array>
#include <cstring>

#include "foundation/vlogger.h"

namespace {

using Table = std::array<unsigned char, 128>;

// KOI8-R places the small letters at 0xC0-0xDF and the capitals at 0xE0-0xFF
// in this order (alphabet positions, а = 0 ... я = 31):
// ю а б ц д е ф г х и й к л м н о п я р с т у ж в ь ы з ш э щ ч ъ.
// Code page 1251 has them in alphabet order: capitals 0xC0, small 0xE0.
constexpr unsigned char kKoiOrder[32] = {30, 0,  1,  22, 4,  5,  20, 3,  21, 8,  9,
                                         10, 11, 12, 13, 14, 15, 31, 16, 17, 18, 19,
                                         6,  2,  28, 27, 7,  24, 29, 25, 23, 26};

// Bytes 0x80-0xBF, which the other code page mostly lacks: '?' or a look-alike.
constexpr unsigned char kWin2KoiLow[64] = {
    0x7E, 0x3F, 0x3F, 0x27, 0x3F, 0x22, 0x3A, 0x8A, 0xBC, 0x3F, 0x25, 0x3F, 0x3C, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x27, 0x27, 0x22, 0x95, 0x2E, 0x2D, 0x2D, 0x3F, 0x54, 0x3E, 0x3F, 0x3F, 0x3F, 0x3F,
    0x20, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x81, 0x2E, 0xB3, 0xBF, 0x3F, 0x3C, 0x83, 0x2D, 0x52, 0x3F,
    0x9C, 0x2B, 0x3F, 0x3F, 0x3F, 0xDE, 0x2E, 0x9E, 0xA3, 0x3F, 0x3F, 0x3E, 0x3F, 0x3F, 0x3F, 0x3F};

// Same layout for the opposite direction: entry i serves source byte 0x80 + i. Several sources
// share one target in both low tables, so a round trip need not restore these bytes.
constexpr unsigned char kKoi2WinLow[64] = {
    0x2D, 0xA6, 0x2D, 0xAC, 0x4C, 0x2D, 0x2B, 0x2B, 0x54, 0x2B, 0x2B, 0x2D, 0x2D, 0x2D, 0xA6, 0xA6,
    0x2D, 0x2D, 0x2D, 0x3F, 0xA6, 0x95, 0x76, 0x3F, 0x3F, 0x3F, 0x20, 0x3F, 0xB0, 0x3F, 0xB7, 0x3F,
    0x3D, 0xA6, 0x2D, 0xB8, 0xE3, 0xE3, 0xAC, 0xAC, 0xAC, 0x4C, 0x4C, 0x4C, 0x2D, 0x2D, 0x2D, 0xA6,
    0xA6, 0xA6, 0xA6, 0xA8, 0xA6, 0xA6, 0x54, 0x54, 0x54, 0xA6, 0xA6, 0xA6, 0x2B, 0x2B, 0x2B, 0xA9};

constexpr Table makeWin2Koi() {
  Table t{};
  for (int i = 0; i < 64; ++i) t[i] = kWin2KoiLow[i];
  // The order must hold each of 0 to 31 exactly once; a repeated value would leave some letter's
  // entry at zero. Example: i = 1 has position 0, so 0xE0 maps to 0xC1 and 0xC0 to 0xE1.
  for (int i = 0; i < 32; ++i) {
    t[0xE0 + kKoiOrder[i] - 0x80] = static_cast<unsigned char>(0xC0 + i); // small
    t[0xC0 + kKoiOrder[i] - 0x80] = static_cast<unsigned char>(0xE0 + i); // capital
  }
  return t;
}

constexpr Table makeKoi2Win() {
  Table t{};
  for (int i = 0; i < 64; ++i) t[i] = kKoi2WinLow[i];
  for (int i = 0; i < 32; ++i) {
    t[0xC0 + i - 0x80] = static_cast<unsigned char>(0xE0 + kKoiOrder[i]);
    t[0xE0 + i - 0x80] = static_cast<unsigned char>(0xC0 + kKoiOrder[i]);
  }
  return t;
}

constexpr Table kWin2Koi = makeWin2Koi();
constexpr Table kKoi2Win = makeKoi2Win();

// Works on unsigned bytes, so the index stays within 0 to 127. One byte becomes one byte, hence
// lengths never change and data may be split anywhere.
void recodeBytes(unsigned char* p, size_t n, const unsigned char* table) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] >= 0x80) p[i] = table[p[i] - 0x80];
}

vString& recodeString(vString& s, const unsigned char* table, const char* where) {
  try {
    char* p = const_cast<char*>(s.c_str());
    recodeBytes(reinterpret_cast<unsigned char*>(p), size_t(s.getLength()), table);
    return s;
  } catch (...) {
    vLog(where, 5);
    throw;
  }
}

} // namespace

const unsigned char* vWin2KoiTable() {
  return kWin2Koi.data();
}
const unsigned char* vKoi2WinTable() {
  return kKoi2Win.data();
}

vString& str2KOI(vString& s) {
  return recodeString(s, kWin2Koi.data(), "Exception at str2KOI. Throw...");
}

vString& str2WIN(vString& s) {
  return recodeString(s, kKoi2Win.data(), "Exception at str2WIN. Throw...");
}

vWIN2KOIStream::vWIN2KOIStream(vStream* downstream) : vPipeStream(downstream, 0) {
  try {
    std::memcpy(table_, kWin2Koi.data(), sizeof table_);
  } catch (...) {
    vLog("Exception at vWIN2KOIStream::vWIN2KOIStream. Throw...", 5);
    throw;
  }
}

// The table must hold 128 bytes; it is copied, so it need not outlive the call.
vWIN2KOIStream::vWIN2KOIStream(vStream* downstream, const unsigned char* table)
    : vPipeStream(downstream, 0) {
  std::memcpy(table_, table, sizeof table_);
}

vKOI2WINStream::vKOI2WINStream(vStream* downstream) : vWIN2KOIStream(downstream, kKoi2Win.data()) {}

// Moves no data through the pipe. A null buffer is skipped, yet count is still returned.
uint32_t vWIN2KOIStream::recode(void* buffer, uint32_t count) {
  try {
    if (buffer && count > 0) recodeBytes(static_cast<unsigned char*>(buffer), count, table_);
    if (pipe) copyError(*pipe);
    return count;
  } catch (...) {
    vLog("Exception at vWIN2KOIStream::recode. Throw...", 5);
    throw;
  }
}

uint32_t vWIN2KOIStream::readBlock(void* buffer, uint32_t count) {
  try {
    vStream* down = pipe;
    if (!down || count == 0) return 0;
    uint32_t n = down->readBlock(buffer, count);
    // A read may be short, so only the n bytes delivered are recoded.
    if (n > 0) recodeBytes(static_cast<unsigned char*>(buffer), n, table_);
    copyError(*down);
    return n;
  } catch (...) {
    vLog("Exception at vWIN2KOIStream::readBlock. Throw...", 5);
    throw;
  }
}

bool vWIN2KOIStream::writeBlock(const void* buffer, uint32_t count) {
  try {
    vStream* down = pipe;
    if (!down) return false;
    const auto* src = static_cast<const unsigned char*>(buffer);
    unsigned char chunk[4096];
    bool ok = true;
    // Passes on pieces of at most 4096 bytes: 10000 bytes go as 4096, 4096 and 1808. A failing
    // piece ends the loop, but those before it have already gone downstream. A count of zero
    // writes nothing and returns true.
    while (ok && count > 0) {
      uint32_t n = count < sizeof chunk ? count : uint32_t(sizeof chunk);
      std::memcpy(chunk, src, n);
      recodeBytes(chunk, n, table_);
      ok = down->writeBlock(chunk, n);
      src += n;
      count -= n;
    }
    copyError(*down);
    return ok;
  } catch (...) {
    vLog("Exception at vWIN2KOIStream::writeBlock. Throw...", 5);
    throw;
  }
}
