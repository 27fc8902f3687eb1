/*
 * Checks four pattern searches, forward and backward, exact and ignoring case, against answers
 * worked out independently. Case tables built from letter pairs give the expected folding for code
 * pages 1251 and 866, and std::search and std::find_end supply the expected offsets on random
 * bytes. Tests that search go through one numbered dispatcher, so a loop over 0 to 3 covers each
 * search and can name it in a failure. Offsets count from the start of the text in both
 * directions, and -1 means no match. Copies of a search object are compared with their source
 * instead.
 */
#include "foundation/vbmsearch.h"

#include "foundation/vcodepage.h"
#include "foundation/vstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Case folds built from the letters themselves (not from byte ranges): each
// Russian lower-case letter maps to its capital, in 1251 (through the source
// literal helper) and in 866 (through the string's OEM conversion); ё/Ё only in
// 1251, as the 866 rule leaves them alone.
struct Folds {
  std::array<unsigned char, 256> cp1251{}, cp866{};
  Folds() {
    for (int b = 0; b < 256; ++b) {
      unsigned char u = (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 32)
                                               : static_cast<unsigned char>(b);
      // Both tables start as the identity with Latin capitals. The Russian pairs below overwrite
      // their own entries, so a byte without a pair keeps standing for itself.
      cp1251[b] = cp866[b] = u;
    }
    // Both lists keep the same order, so index i names one letter in its two cases. They leave out
    // ё, which is paired separately and only for 1251.
    const std::string lower = vToCp1251("абвгдежзийклмнопрстуфхцчшщъыьэюя");
    const std::string upper = vToCp1251("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    for (size_t i = 0; i < lower.size(); ++i) {
      // The cast is needed where char is signed: а is 0xE0 in 1251 and would give a negative
      // index.
      cp1251[static_cast<unsigned char>(lower[i])] = static_cast<unsigned char>(upper[i]);
      cp866[vCharToOem(static_cast<unsigned char>(lower[i]))] =
          vCharToOem(static_cast<unsigned char>(upper[i]));
    }
    cp1251[static_cast<unsigned char>(vToCp1251("ё")[0])] =
        static_cast<unsigned char>(vToCp1251("Ё")[0]);
  }
  // Tests the one bit, so other bits set in mode do not change the choice of table.
  const std::array<unsigned char, 256>& forMode(int32_t mode) const {
    return (mode & vBMSearch::modeOem) ? cp866 : cp1251;
  }
};

const Folds& folds() {
  // Built on the first call and shared by the tests, which only read it.
  static const Folds f;
  return f;
}

using Bytes = std::vector<unsigned char>;

// std::search / std::find_end with an equality predicate: the oracle.
ptrdiff_t oracleFind(const Bytes& text, const Bytes& pat, bool backward,
                     const std::array<unsigned char, 256>* fold) {
  // A null fold asks for an exact comparison. Otherwise both bytes are folded, so the case of the
  // pattern matters as little as that of the text.
  auto eq = [fold](unsigned char x, unsigned char y) {
    return fold ? (*fold)[x] == (*fold)[y] : x == y;
  };
  auto it = backward ? std::find_end(text.begin(), text.end(), pat.begin(), pat.end(), eq)
                     : std::search(text.begin(), text.end(), pat.begin(), pat.end(), eq);
  // Both algorithms return end() for no match. An empty pattern would make std::search return
  // begin(), so offset 0 where the searches under test give -1; callers therefore pass at least
  // one pattern byte.
  return it == text.end() ? -1 : it - text.begin();
}

// The four searches by number, in the order of kFinderNames.
ptrdiff_t runFinder(const vBMSearch& s, int f, const void* text, size_t n) {
  // Any number other than 0, 1 or 2 runs the last search, so callers keep f within 0 to 3, which
  // is also the range of kFinderNames.
  switch (f) {
    case 0:
      return s.find(text, n);
    case 1:
      return s.findBackward(text, n);
    case 2:
      return s.findNoCase(text, n);
    default:
      return s.findBackwardNoCase(text, n);
  }
}
const char* const kFinderNames[4] = {"find", "findBackward", "findNoCase", "findBackwardNoCase"};

} // namespace

TEST(BMSearch, FoldAgreesWithLetterPairsAndStringUpperCase) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int b = 0; b < 256; ++b) {
    const auto u = static_cast<unsigned char>(b);
    EXPECT_EQ(vBMSearch::fold(u, 0), folds().cp1251[b]) << "1251 byte " << b;
    EXPECT_EQ(vBMSearch::fold(u, vBMSearch::modeOem), folds().cp866[b]) << "866 byte " << b;
    EXPECT_EQ(vBMSearch::fold(u, 0), vCharUpper(u)) << "1251 byte " << b;
  }
}

TEST(BMSearch, KnownCases) {
  struct Case {
    std::string pattern, text;
    int32_t mode;
    // Expected offsets in the order of runFinder. A backward search gives the start of the last
    // match: "aa" in "aaaa" is 0 forward and 2 backward, so matches may overlap.
    ptrdiff_t find, backward, noCase, backwardNoCase;
  };
  const std::string yolka = vToCp1251("ёлка"), YOLKA = vToCp1251("ЁЛКА");
  std::string oemLower, oemUpper; // а-п р-я and А-Я in code page 866
  for (char c : vToCp1251("абвгдежзийклмнопрстуфхцчшщъыьэюя"))
    oemLower += char(vCharToOem(static_cast<unsigned char>(c)));
  for (char c : vToCp1251("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"))
    oemUpper += char(vCharToOem(static_cast<unsigned char>(c)));
  // Each OEM alphabet has 32 letters, so in the doubled capitals the last match starts at 32. The
  // zero-byte pattern matches at 1 and 3 of the five bytes a, 0, b, 0, b.
  const Case cases[] = {
      {"abc", "xxabcabc", 0, 2, 5, 2, 5},
      {"ABC", "xxabc", 0, -1, -1, 2, 2},
      {"ab", "ab", 0, 0, 0, 0, 0},
      {"ab", "a", 0, -1, -1, -1, -1},
      {"a", "", 0, -1, -1, -1, -1},
      {"aa", "aaaa", 0, 0, 2, 0, 2},
      {YOLKA, "x" + yolka, 0, -1, -1, 1, 1},
      {YOLKA, yolka, vBMSearch::modeOem, -1, -1, -1, -1}, // 1251 letters are not 866 ones
      {oemUpper, oemLower, vBMSearch::modeOem, -1, -1, 0, 0},
      {oemLower, oemUpper + oemUpper, vBMSearch::modeOem, -1, -1, 0, 32},
      {std::string("\0b", 2), std::string("a\0b\0b", 5), 0, 1, 3, 1, 3},
  };
  for (const Case& c : cases) {
    // The length is passed explicitly, so a zero byte is part of the pattern and does not end it.
    vBMSearch s(c.pattern.data(), c.pattern.size(), c.mode);
    const ptrdiff_t expect[4] = {c.find, c.backward, c.noCase, c.backwardNoCase};
    for (int f = 0; f < 4; ++f)
      EXPECT_EQ(runFinder(s, f, c.text.data(), c.text.size()), expect[f])
          << kFinderNames[f] << " of '" << c.pattern << "' in '" << c.text << "' mode " << c.mode;
  }
}

TEST(BMSearch, EmptyPatternFindsNothing) {
  vBMSearch s("");
  EXPECT_EQ(s.getLength(), 0u);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(runFinder(s, f, "abc", 3), -1) << kFinderNames[f];
}

// Random texts over small alphabets rich in case pairs, so that matches (and
// near-matches that differ only in case) are frequent.
TEST(BMSearch, AgreesWithStdSearchOnRandomData) {
  // Differs from run to run, so the trace puts it into each failure message; fixing it to that
  // value replays the same trials.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const Bytes pool = {'a',  'A',  'b',  'B',  'z',  0x00, 0xFF, 0xE0, 0xC0, 0xB8,
                      0xA8, 0xA0, 0x80, 0xEF, 0x9F, 0x90, 0xF1, 0xF0, 0x7F};
  for (int trial = 0; trial < 4000; ++trial) {
    const int32_t mode = trial % 2 ? vBMSearch::modeOem : 0;
    Bytes alphabet;
    // Two to six draws, possibly the same byte twice. So small an alphabet makes chance matches
    // common.
    const size_t letters = 2 + rng() % 5;
    for (size_t k = 0; k < letters; ++k) alphabet.push_back(pool[rng() % pool.size()]);
    // The pattern has 1 to 7 bytes and the text 0 to 159, so texts that are empty or shorter than
    // the pattern come up too.
    Bytes pat(1 + rng() % 7), text(rng() % 160);
    for (auto& b : pat) b = alphabet[rng() % alphabet.size()];
    for (auto& b : text) b = alphabet[rng() % alphabet.size()];
    // The check for an empty text also guards the remainder below, which would divide by zero.
    if (!text.empty() && rng() % 2) { // plant an occurrence, case-flipped at times
      const size_t at = rng() % text.size();
      // Copying stops at the end of the text: 5 pattern bytes planted at 8 in a text of 10 leave
      // only the first two, a partial match at the very edge.
      for (size_t k = 0; k < pat.size() && at + k < text.size(); ++k) text[at + k] = pat[k];
    }
    vBMSearch s(pat.data(), pat.size(), mode);
    const auto& fold = folds().forMode(mode);
    // In the order of runFinder. The exact searches are expected to ignore the mode, so only the
    // last two answers use its fold table.
    const ptrdiff_t expect[4] = {
        oracleFind(text, pat, false, nullptr), oracleFind(text, pat, true, nullptr),
        oracleFind(text, pat, false, &fold), oracleFind(text, pat, true, &fold)};
    for (int f = 0; f < 4; ++f) {
      ASSERT_EQ(runFinder(s, f, text.data(), text.size()), expect[f])
          << kFinderNames[f] << " trial " << trial << " mode " << mode;
    }
  }
}

TEST(BMSearch, CopiesFindWhatTheSourceFinds) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  Bytes all(512);
  // Each byte value occurs twice, as k from 256 to 511 repeats 0 to 255.
  for (size_t k = 0; k < all.size(); ++k) all[k] = static_cast<unsigned char>(k);
  for (int trial = 0; trial < 200; ++trial) {
    Bytes pat(1 + rng() % 4);
    for (auto& b : pat) b = static_cast<unsigned char>(rng());
    vBMSearch source(pat.data(), pat.size(), trial % 2);
    vBMSearch copied(source);
    // Starts with another pattern of its own, so anything setPattern failed to replace could show
    // up as a different result.
    vBMSearch assigned("zz");
    assigned.setPattern(source);
    EXPECT_EQ(copied.getMode(), source.getMode());
    EXPECT_EQ(assigned.getLength(), source.getLength());
    std::shuffle(all.begin(), all.end(), rng);
    // Every byte value as a text of its own, and the shuffled whole.
    for (size_t len : {size_t(1), all.size()}) {
      // A length of 1 gives 512 one-byte texts, where only one-byte patterns can match; a length
      // of 512 gives a single text at offset 0.
      for (size_t at = 0; at + len <= all.size(); at += len) {
        for (int f = 0; f < 4; ++f) {
          // The source's own answer is the reference here, so this test shows agreement between
          // the objects, not that the answer is right.
          const ptrdiff_t want = runFinder(source, f, all.data() + at, len);
          ASSERT_EQ(runFinder(copied, f, all.data() + at, len), want) << kFinderNames[f];
          ASSERT_EQ(runFinder(assigned, f, all.data() + at, len), want) << kFinderNames[f];
        }
      }
    }
  }
}
