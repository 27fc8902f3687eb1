/*
 * Checks vSet, a set of 16-bit numbers kept as an array or as a bitmap, against literal byte
 * strings and against std::set. Fixed cases pin the serialized bytes and the reading of counts
 * that disagree with the data; a randomized test applies one operation per trial to a vSet and to
 * its std::set model and compares the results. The static start value is set through a scope
 * object declared before the sets, so it outlives them.
 */
#include "foundation/vset.h"

#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "common/test_text.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// The start values are static, so a change would reach later tests. The initializers save both
// before the body overwrites them, and the destructor restores them even when an ASSERT returns
// early.
class WordStartScope {
 public:
  explicit WordStartScope(uint16_t start)
      : oldWord(vSet::getStart()), oldLong(vLongSet::getStart()) {
    vSet::setStart(start);
    vLongSet::setStart(start);
  }
  ~WordStartScope() {
    vSet::setStart(oldWord);
    vLongSet::setStart(oldLong);
  }

 private:
  uint16_t oldWord;
  uint32_t oldLong;
};

using test_text::bytesOf;

// Takes vStatus so that vSet and vLongSet go through the same get call. Writing leaves the
// position at the end, hence the seek to 0.
bool readFrom(const std::string& bytes, vStatus& set) {
  vMemStream ms;
  ms.write(bytes.data(), uint32_t(bytes.size()));
  ms.seek(0, 0);
  return set.get(&ms);
}

std::vector<uint32_t> membersOf(vSet& s) {
  std::vector<uint32_t> out;
  for (uint32_t m = s.first(); m != vSet::none; m = s.next()) out.push_back(m);
  return out;
}

void expectSame(vSet& x, const std::set<uint32_t>& m, const std::string& where) {
  ASSERT_EQ(uint32_t(x.getCount()), m.size()) << where;
  const std::vector<uint32_t> want(m.begin(), m.end());
  ASSERT_EQ(membersOf(x), want) << where;
  // Samples about eight indexes: 300 members give a step of 38, fewer than 8 give a step of 1.
  for (size_t i = 0; i < want.size(); i += 1 + want.size() / 8) {
    ASSERT_EQ(x.at(int32_t(i)), want[i]) << where << " at " << i;
  }
  ASSERT_EQ(x.at(int32_t(want.size())), vSet::none) << where;
  for (uint32_t v : want) {
    ASSERT_TRUE(x.contains(uint16_t(v))) << where << " member " << v;
    // Probes the gap after each run of members; the bound keeps v + 1 from wrapping to 0.
    if (v < 0xFFFF && !m.count(v + 1)) {
      ASSERT_FALSE(x.contains(uint16_t(v + 1))) << where << " not " << v + 1;
    }
  }
}

} // namespace

// put first changes to the smaller form, then writes flags, N, B and B bytes
// (bitmap most significant bit first); the mode after put is that form's.
TEST(WordSet, ShortFormIsByteExactAndPicksTheSmallerForm) {
  struct Case {
    const char* name;
    uint16_t start;
    std::vector<uint16_t> adds;
    bool forceArray; // toArray before put
    std::string bytes;
    bool bitmapAfter;
  };
  // In a bitmap the top bit of the first byte stands for start: with start 1000, members 1000 and
  // 1005 are offsets 0 and 5, giving 0x80 | 0x04 = 0x84. An array holds the members themselves,
  // low byte first, so 1000 is E8 03. {0, 100} takes 4 bytes as an array against 13 as a bitmap.
  const Case cases[] = {
      {"empty", 0, {}, false, std::string("\x00\x00\x00\x00\x00", 5), false},
      {"bitmap, bits from the top",
       0,
       {0, 9, 15},
       false,
       std::string("\x01\x03\x00\x02\x00\x80\x41", 7),
       true},
      {"array set whose bitmap is smaller",
       0,
       {0, 1, 2},
       true,
       std::string("\x01\x03\x00\x01\x00\xE0", 6),
       true},
      {"bitmap set whose array is smaller",
       0,
       {0, 100},
       false,
       std::string("\x00\x02\x00\x04\x00\x00\x00\x64\x00", 9),
       false},
      {"start 1000",
       1000,
       {60000, 1000},
       false,
       std::string("\x00\x02\x00\x04\x00\xE8\x03\x60\xEA", 9),
       false},
      {"start 1000, bitmap",
       1000,
       {1000, 1005},
       false,
       std::string("\x01\x02\x00\x01\x00\x84", 6),
       true},
  };
  for (const Case& c : cases) {
    WordStartScope scope(c.start);
    vSet s;
    for (uint16_t v : c.adds) ASSERT_TRUE(s.add(v)) << c.name;
    if (c.forceArray) {
      ASSERT_TRUE(s.toArray()) << c.name;
    }
    // The bytes are taken before the form is checked, because writing may convert the set.
    EXPECT_EQ(bytesOf(s), c.bytes) << c.name;
    EXPECT_EQ(s.isBitmap(), c.bitmapAfter) << c.name;

    std::vector<uint32_t> want(c.adds.begin(), c.adds.end());
    std::sort(want.begin(), want.end());
    vSet back;
    // This member is in none of the cases, so it would show up if reading merged with the old
    // contents instead of replacing them.
    back.add(uint16_t(c.start + 3));
    ASSERT_TRUE(readFrom(c.bytes, back)) << c.name;
    EXPECT_EQ(membersOf(back), want) << c.name;
    vLongSet asLong; // the short form of vLongSet is this form
    ASSERT_TRUE(readFrom(c.bytes, asLong)) << c.name;
    std::vector<uint32_t> got;
    for (uint32_t m = asLong.first(); m != vLongSet::none; m = asLong.next()) got.push_back(m);
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST(WordSet, TakesOverABitmapBuffer) {
  WordStartScope scope(0);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> members;
    bool bitmap;
  };
  // Bits count from the top of each byte, so the lowest bit of the fifth byte is 4 * 8 + 7 = 39.
  // That member alone takes 2 bytes as an array, less than the 5-byte bitmap.
  const Case cases[] = {
      {"odd size grows by a zero byte", {0x80, 0x00, 0x01}, {0, 23}, true},
      {"one far member becomes an array", {0x00, 0x00, 0x00, 0x00, 0x01}, {39}, false},
      {"dense", {0xFF, 0xFF}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, true},
  };
  for (const Case& c : cases) {
    // Not freed here, since the set takes the block over.
    auto* block = static_cast<uint8_t*>(vAlloc(c.bytes.size()));
    std::copy(c.bytes.begin(), c.bytes.end(), block);
    vSet s(block, uint32_t(c.bytes.size()));
    EXPECT_EQ(s.isBitmap(), c.bitmap) << c.name;
    EXPECT_EQ(membersOf(s), c.members) << c.name;
    // The limit counts 16-bit words, so 3 bytes need at least 2 words.
    EXPECT_EQ(s.getLimit() * 2 >= int32_t(c.bytes.size()), true) << c.name;
  }
}

TEST(WordSet, ReadingNeverTrustsNBeyondTheData) {
  WordStartScope scope(0);
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    std::vector<uint32_t> members;
  };
  // The data decides, not N: B = 2 holds one array entry although N says 5, and 0x81 has two bits
  // set although N says 9. In the cut case B announces 4 bytes but 2 follow, so get fails and
  // leaves the set empty, without the earlier 40.
  const Case cases[] = {
      {"array N above B / 2", std::string("\x00\x05\x00\x02\x00\x07\x00", 7), true, {7}},
      {"bitmap N disagrees", std::string("\x01\x09\x00\x01\x00\x81", 6), true, {0, 7}},
      {"cut", std::string("\x00\x02\x00\x04\x00\x07", 6), false, {}},
  };
  for (const Case& c : cases) {
    vSet s;
    s.add(40);
    EXPECT_EQ(readFrom(c.bytes, s), c.ok) << c.name;
    EXPECT_EQ(membersOf(s), c.members) << c.name;
  }
}

TEST(WordSet, AlgebraAgreesWithStdSet) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  enum Op { Unite, Intersect, SymDiff, Complement, Invert, Assign, Equals, OpCount };
  const char* names[] = {"unite",  "intersect", "symmetricDifference", "complementWithin", "invert",
                         "assign", "equals"};
  auto randomSet = [&](uint16_t start, vSet& x, std::set<uint32_t>& m) {
    // Dense, medium and sparse sets. The largest value is 1000 + 59999 = 60999, so the 16-bit cast
    // loses nothing.
    const uint32_t ranges[] = {30, 500, 60000};
    const uint32_t range = ranges[rng() % 3];
    const uint32_t n = rng() % (range < 100 ? 40 : 300);
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t v = uint16_t(start + rng() % range);
      ASSERT_EQ(x.add(v), m.insert(v).second) << "add " << v;
      if (rng() % 8 == 0) {
        const uint16_t r = uint16_t(start + rng() % range);
        ASSERT_EQ(x.remove(r), m.erase(r) == 1) << "remove " << r;
      }
    }
    if (rng() % 4 == 0) {
      ASSERT_TRUE(x.toBitmap());
    } else if (rng() % 4 == 0) {
      ASSERT_TRUE(x.toArray());
    }
  };
  for (int trial = 0; trial < 800; ++trial) {
    const uint16_t start = trial % 2 ? 1000 : 0;
    WordStartScope scope(start);
    vSet x, y;
    std::set<uint32_t> mx, my;
    randomSet(start, x, mx);
    randomSet(start, y, my);
    const std::string where = "trial " + std::to_string(trial);
    expectSame(x, mx, where + " x");
    const Op op = Op(rng() % OpCount);
    std::set<uint32_t> want;
    switch (op) {
      case Unite:
        want = mx;
        want.insert(my.begin(), my.end());
        ASSERT_TRUE(x.unite(y));
        ASSERT_TRUE(x.isBitmap() && y.isBitmap()) << where;
        break;
      case Intersect:
        for (uint32_t v : mx)
          if (my.count(v)) want.insert(v);
        ASSERT_TRUE(x.intersect(y));
        break;
      case SymDiff:
        for (uint32_t v : mx)
          if (!my.count(v)) want.insert(v);
        for (uint32_t v : my)
          if (!mx.count(v)) want.insert(v);
        ASSERT_TRUE(x.symmetricDifference(y));
        break;
      case Complement:
      case Invert: {
        // Both operations expect the same result: the values from start up to the limit of x that
        // x did not hold. The members of y do not enter into it.
        if (op == Complement) {
          ASSERT_TRUE(x.complementWithin(y));
        } else {
          ASSERT_TRUE(x.invert());
        }
        // Read after the operation, as the limit may have changed. With start 1000 and a limit of
        // 2 words the span is 32, so {1000} becomes 1001 to 1031.
        const uint32_t span = 16 * uint32_t(x.getLimit());
        if (span > 4096) { // too many members to list: count and sample
          ASSERT_EQ(uint32_t(x.getCount()), span - mx.size()) << where;
          for (uint32_t v : mx) ASSERT_FALSE(x.contains(uint16_t(v))) << where;
          for (int k = 0; k < 1000; ++k) {
            const uint32_t v = start + rng() % span;
            // With start 1000 a large span can pass 0xFFFF, where the cast would test a wrapped
            // number.
            if (v <= 0xFFFF) {
              ASSERT_EQ(x.contains(uint16_t(v)), mx.count(v) == 0) << where;
            }
          }
          // Goes to the next trial, since want was not filled for the comparison below.
          continue;
        }
        for (uint32_t v = start; v < start + span; ++v)
          if (!mx.count(v)) want.insert(v);
        break;
      }
      case Assign:
        want = my;
        x.assign(y);
        break;
      case Equals: {
        want = mx;
        // Equal flags, counts and words: the same members in the same mode.
        vSet a(x), b(y);
        const bool sameMode = a.isBitmap() == b.isBitmap();
        if (sameMode) {
          ASSERT_EQ(x.equals(y), mx == my) << where;
        }
        ASSERT_TRUE(a.equals(x)) << where;
        break;
      }
      default:
        break;
    }
    expectSame(x, want, where + " after " + names[op]);
    expectSame(y, my, where + " other after " + names[op]);
    const std::string bytes = bytesOf(x);
    vSet back;
    back.add(uint16_t(start + 3));
    ASSERT_TRUE(readFrom(bytes, back)) << where;
    expectSame(back, want, where + " read back after " + names[op]);
  }
}
