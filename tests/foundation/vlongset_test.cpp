#include "foundation/vlongset.h"

#include "foundation/vset.h"
#include "foundation/vstream.h"
#include "common/test_text.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Sets the process-wide start numbers for one test and restores them.
class StartScope {
 public:
  explicit StartScope(uint32_t start) : oldLong(vLongSet::getStart()), oldWord(vSet::getStart()) {
    vLongSet::setStart(start);
    vSet::setStart(uint16_t(start));
  }
  ~StartScope() {
    vLongSet::setStart(oldLong);
    vSet::setStart(oldWord);
  }

 private:
  uint32_t oldLong;
  uint16_t oldWord;
};

using test_text::bytesOf;

// A set read from the bytes (into a set that held other members before).
bool readFrom(const std::string& bytes, vStatus& set) {
  vMemStream ms;
  ms.write(bytes.data(), uint32_t(bytes.size()));
  ms.seek(0, 0);
  return set.get(&ms);
}

std::vector<uint32_t> membersOf(vLongSet& s) {
  std::vector<uint32_t> out;
  for (uint32_t m = s.first(); m != vLongSet::none; m = s.next()) out.push_back(m);
  return out;
}

std::vector<uint32_t> modelMembers(const std::set<uint32_t>& m) {
  return std::vector<uint32_t>(m.begin(), m.end());
}

using test_text::hex;

// Every view of the set agrees with the model: count, at, first/next,
// seekIterator and contains (of members and of their neighbours).
void expectSame(vLongSet& x, const std::set<uint32_t>& m, const std::string& where) {
  ASSERT_EQ(uint32_t(x.getCount()), m.size()) << where;
  const std::vector<uint32_t> want = modelMembers(m);
  ASSERT_EQ(membersOf(x), want) << where;
  for (size_t i = 0; i < want.size(); i += 1 + want.size() / 16) {
    ASSERT_EQ(x.at(int32_t(i)), want[i]) << where << " at " << i;
    ASSERT_EQ(x.seekIterator(int32_t(i)), want[i]) << where << " seek " << i;
    ASSERT_EQ(x.next(), i + 1 < want.size() ? want[i + 1] : vLongSet::none) << where;
  }
  ASSERT_EQ(x.at(int32_t(want.size())), vLongSet::none) << where;
  for (uint32_t v : want) {
    ASSERT_TRUE(x.contains(v)) << where << " member " << v;
    if (!m.count(v + 1)) {
      ASSERT_FALSE(x.contains(v + 1)) << where << " not " << v + 1;
    }
  }
}

} // namespace

// Bytes written by hand from the two forms' tables. The short form's bitmap is
// most significant bit first, the long form's least significant bit first.
TEST(LongSet, SerialisedFormsAreByteExact) {
  struct Case {
    const char* name;
    uint32_t start;
    std::vector<uint32_t> adds;
    bool customOrderInsertFront; // flag 0x10 and the last number put in front
    bool bitmap;                 // mode after the adds
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", 0, {}, false, false, std::string("\x00\x00\x00\x00\x00", 5)},
      {"bitmap at once, long form",
       0,
       {1, 2, 3},
       false,
       true,
       std::string("\x03\x03\x00\x00\x00\x01\x00\x00\x00\x0E", 10)},
      {"scattered large member, long array",
       0,
       {100000},
       false,
       false,
       std::string("\x02\x01\x00\x00\x00\xA0\x86\x01\x00", 9)},
      {"start 1000, array in short form",
       1000,
       {60000, 1000},
       false,
       false,
       std::string("\x00\x02\x00\x04\x00\xE8\x03\x60\xEA", 9)},
      {"bit 31 of a word and bit 0 of the next",
       0,
       {31, 32, 5},
       false,
       true,
       std::string("\x03\x03\x00\x00\x00\x05\x00\x00\x00\x20\x00\x00\x80\x01", 14)},
      {"custom order travels, short form",
       1000,
       {1030, 1100},
       true,
       false,
       std::string("\x10\x02\x00\x04\x00\x4C\x04\x06\x04", 9)},
      // A set in an order of its own is judged by all its members: 70000 in
      // front must not be cut to 16 bits.
      {"custom order, large member in front",
       0,
       {30, 70000},
       true,
       false,
       std::string("\x12\x02\x00\x00\x00\x70\x11\x01\x00\x1E\x00\x00\x00", 13)},
  };
  for (const Case& c : cases) {
    StartScope scope(c.start);
    vLongSet s;
    std::vector<uint32_t> adds = c.adds;
    if (c.customOrderInsertFront) {
      s.setCustomOrder(true);
      const uint32_t last = adds.back();
      adds.pop_back();
      for (uint32_t v : adds) ASSERT_TRUE(s.add(v)) << c.name;
      ASSERT_TRUE(s.insert(last, 0)) << c.name;
    } else {
      for (uint32_t v : adds) ASSERT_TRUE(s.add(v)) << c.name;
    }
    EXPECT_EQ(s.isBitmap(), c.bitmap) << c.name;
    EXPECT_EQ(hex(bytesOf(s)), hex(c.bytes)) << c.name;

    vLongSet back;
    back.add(c.start + 7);
    ASSERT_TRUE(readFrom(c.bytes, back)) << c.name;
    EXPECT_EQ(back.getFlags() & vLongSet::flagCustomOrder, s.getFlags() & vLongSet::flagCustomOrder)
        << c.name;
    EXPECT_EQ(back.isBitmap(), s.isBitmap()) << c.name;
    EXPECT_EQ(membersOf(back), membersOf(s)) << c.name;
  }
}

// With start 1000, 1000 first makes a bitmap at once (1 byte against 4) and
// 60000 then keeps it a bitmap: 7376 bytes, bit 0 of the first and the last.
// The short form counts its members in 16 bits and its data bytes (twice the
// members) in 16 bits too: 0x7FFF members are the most it can hold; one more
// must go to the long form, or the size would wrap (0x8000 * 2 is 0 in 16
// bits). The sets are turned into arrays, which is the mode the short form
// is written from.
TEST(LongSet, ShortFormHoldsAtMost0x7FFFMembers) {
  struct Case {
    uint32_t members;
    std::string head; // the bytes before the members
    int width;        // bytes per member
  };
  const Case cases[] = {
      {0x7FFF, std::string("\x00\xFF\x7F\xFE\xFF", 5), 2},
      {0x8000, std::string("\x02\x00\x80\x00\x00", 5), 4},
  };
  StartScope scope(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    vLongSet s;
    std::string want = c.head;
    for (uint32_t i = 0; i < c.members; ++i) {
      ASSERT_TRUE(s.add(i));
      for (int b = 0; b < c.width; ++b) want += char((i >> (8 * b)) & 0xFF);
    }
    ASSERT_TRUE(s.toArray());
    ASSERT_FALSE(s.isBitmap());
    const std::string bytes = bytesOf(s);
    ASSERT_EQ(bytes.size(), want.size());
    EXPECT_EQ(hex(bytes.substr(0, 16)), hex(want.substr(0, 16)));
    EXPECT_TRUE(bytes == want) << "members differ";
    vLongSet back;
    ASSERT_TRUE(readFrom(bytes, back));
    EXPECT_EQ(uint32_t(back.getCount()), c.members);
  }
}

TEST(LongSet, LargeBitmapLongForm) {
  StartScope scope(1000);
  vLongSet s;
  ASSERT_TRUE(s.add(1000));
  EXPECT_TRUE(s.isBitmap());
  ASSERT_TRUE(s.add(60000));
  EXPECT_TRUE(s.isBitmap());
  EXPECT_EQ(s.dataSize(), 7376u);
  std::string want("\x03\x02\x00\x00\x00\xD0\x1C\x00\x00", 9);
  std::string data(7376, '\0');
  data.front() = '\x01';
  data.back() = '\x01';
  EXPECT_EQ(bytesOf(s), want + data);

  vLongSet back;
  ASSERT_TRUE(readFrom(want + data, back));
  EXPECT_TRUE(back.isBitmap());
  EXPECT_EQ(membersOf(back), (std::vector<uint32_t>{1000, 60000}));
}

TEST(LongSet, ReadsTheWordSetBitmapForm) {
  StartScope scope(1000);
  // vSet bitmap of {1000, 1009, 1015}: 80 41, most significant bit first.
  const std::string bytes("\x01\x03\x00\x02\x00\x80\x41", 7);
  vLongSet s;
  ASSERT_TRUE(readFrom(bytes, s));
  EXPECT_EQ(membersOf(s), (std::vector<uint32_t>{1000, 1009, 1015}));
  vSet w;
  ASSERT_TRUE(readFrom(bytes, w));
  EXPECT_EQ(w.getCount(), 3);
  EXPECT_TRUE(w.contains(1009));

  // putAsWordSet: the members below 0xFFFF, written as a vSet (a bitmap here).
  vLongSet big;
  for (uint32_t v : {1000u, 1005u, 70000u}) big.add(v);
  vMemStream ms;
  ASSERT_TRUE(big.putAsWordSet(&ms));
  EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(ms.getBuffer()), ms.getContentSize())),
            hex(std::string("\x01\x02\x00\x01\x00\x84", 6)));
}

TEST(LongSet, MalformedAndTruncatedFormsAreRefused) {
  StartScope scope(0);
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    std::vector<uint32_t> members;
  };
  const Case cases[] = {
      {"no flags byte", "", false, {}},
      {"short form cut in N", std::string("\x00\x02", 2), false, {}},
      {"short array cut in members", std::string("\x00\x02\x00\x04\x00\x05\x00", 7), false, {}},
      {"short bitmap stops at N", std::string("\x01\x01\x00\x01\x00\xFF", 6), true, {0}},
      {"long array cut", std::string("\x02\x02\x00\x00\x00\x01\x00\x00\x00", 9), false, {}},
      {"long array N too large for B", std::string("\x02\x00\x00\x00\x40", 5), false, {}},
      {"long bitmap with a huge B",
       std::string("\x03\x01\x00\x00\x00\xFF\xFF\xFF\x7F\x01", 10),
       false,
       {}},
      {"long array out of order",
       std::string("\x02\x02\x00\x00\x00\x09\x00\x00\x00\x03\x00\x00\x00", 13),
       false,
       {}},
      {"long array with a repeated member",
       std::string("\x02\x02\x00\x00\x00\x05\x00\x00\x00\x05\x00\x00\x00", 13),
       false,
       {}},
      {"short array out of order",
       std::string("\x00\x02\x00\x04\x00\x09\x00\x03\x00", 9),
       false,
       {}},
      // N says 5 but the bitmap holds 2 bits: the bits count.
      {"long bitmap N disagrees",
       std::string("\x03\x05\x00\x00\x00\x01\x00\x00\x00\x09", 10),
       true,
       {0, 3}},
  };
  for (const Case& c : cases) {
    vLongSet s;
    s.add(40);
    EXPECT_EQ(readFrom(c.bytes, s), c.ok) << c.name;
    EXPECT_EQ(membersOf(s), c.members) << c.name;
    EXPECT_EQ(uint32_t(s.getCount()), c.members.size()) << c.name;
  }
}

// A set read from outside must be a set: members ascending and not below the
// start. An unsorted array let the choice of form see a small last member
// and then build a bitmap up to the largest one (512 MiB), dropping the
// members below the start on the way.
TEST(LongSet, ReadArraysMustBeSets) {
  StartScope scope(1000);
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto longArray = [&](uint8_t flags, std::initializer_list<uint32_t> members) {
    std::string s(1, char(flags));
    s += u32(uint32_t(members.size()));
    for (uint32_t v : members) s += u32(v);
    return s;
  };
  // The 69-byte long form found by fuzzing: 16 members out of order, one of
  // them 0xFFC5FFC8, two below the start.
  const std::string stored =
      longArray(0x02, {5000u, 1200u, 0xFFC5FFC8u, 1001u, 7u, 3000u, 2999u, 40000u, 1002u, 1003u,
                       999u, 123456u, 1004u, 1005u, 1006u, 1007u});
  ASSERT_EQ(stored.size(), 69u);
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  };
  const Case cases[] = {
      {"found by fuzzing", stored, false},
      {"member below the start", longArray(0x02, {999, 1005}), false},
      {"short array below the start", std::string("\x00\x01\x00\x02\x00\x07\x00", 7), false},
      // A set in an order of the document store may be unsorted, but its
      // members are still not below the start.
      {"custom order", longArray(0x12, {5000, 1200}), true},
      {"custom order below the start", longArray(0x12, {5000, 3}), false},
      {"ascending", longArray(0x02, {1000, 1200, 0xFFC5FFC8u}), true},
  };
  for (const Case& c : cases) {
    vLongSet s;
    EXPECT_EQ(readFrom(c.bytes, s), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(s.getCount(), 0) << c.name;
      continue;
    }
    // What was read takes one more member without a bitmap of the span.
    const int32_t before = s.getCount();
    EXPECT_TRUE(s.add(1100)) << c.name;
    EXPECT_EQ(s.getCount(), before + 1) << c.name;
    EXPECT_LT(s.getLimit(), 1000) << c.name;
  }
}

TEST(LongSet, AddRemoveAndModeEdges) {
  StartScope scope(0);
  vLongSet s;
  EXPECT_TRUE(s.add(100000));
  EXPECT_FALSE(s.isBitmap()); // 12501 bytes of bitmap against 4
  EXPECT_FALSE(s.add(100000));
  EXPECT_FALSE(s.remove(7));
  EXPECT_EQ(s.getCount(), 1);
  EXPECT_TRUE(s.remove(100000));
  EXPECT_EQ(s.getCount(), 0);
  EXPECT_EQ(s.first(), vLongSet::none);

  // A bitmap with no words at all still grows far enough for any number.
  vLongSet empty(0, 1);
  ASSERT_TRUE(empty.toBitmap());
  ASSERT_TRUE(empty.add(5000));
  EXPECT_TRUE(empty.contains(5000));
  EXPECT_GT(empty.getLimit(), 5000 / 32);

  // invert of w words with c members leaves 32 * w - c.
  vLongSet b;
  for (uint32_t v : {1u, 2u, 40u, 95u}) b.add(v);
  ASSERT_TRUE(b.isBitmap());
  const int32_t words = b.getLimit(), before = b.getCount();
  ASSERT_TRUE(b.invert());
  EXPECT_EQ(b.getCount(), 32 * words - before);
  EXPECT_FALSE(b.contains(40));
  EXPECT_TRUE(b.contains(0));

  // Members below the start are refused.
  StartScope thousand(1000);
  vLongSet t;
  EXPECT_FALSE(t.add(999));
  EXPECT_FALSE(t.contains(5));
  EXPECT_EQ(t.getCount(), 0);

  // clear drops the carried flags and returns to array mode.
  t.setCustomOrder(true);
  t.add(1000);
  t.clear();
  EXPECT_EQ(t.getFlags(), vLongSet::flagInMemory);
  EXPECT_EQ(bytesOf(t), std::string("\x00\x00\x00\x00\x00", 5));
}

// The model test: random sets in array and bitmap mode (and switching between
// them as they grow), every operation checked against std::set, and every
// result written and read back.
TEST(LongSet, AlgebraAgreesWithStdSet) {
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  enum Op { Unite, Intersect, Subtract, SymDiff, Complement, Invert, Assign, Equals, OpCount };
  const char* names[] = {
      "unite",  "intersect", "subtract", "symmetricDifference", "complementWithin",
      "invert", "assign",    "equals"};

  auto randomSet = [&](uint32_t start, vLongSet& x, std::set<uint32_t>& m) {
    const uint32_t ranges[] = {40, 700, 20000, 300000};
    const uint32_t range = ranges[rng() % 4];
    const uint32_t n = rng() % (range < 100 ? 60 : 400);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t v = start + rng() % range;
      ASSERT_EQ(x.add(v), m.insert(v).second) << "add " << v;
      if (rng() % 8 == 0) {
        const uint32_t r = start + rng() % range;
        ASSERT_EQ(x.remove(r), m.erase(r) == 1) << "remove " << r;
      }
    }
    if (range <= 20000 && rng() % 3 == 0) {
      ASSERT_TRUE(x.toBitmap());
    } else if (rng() % 4 == 0) {
      ASSERT_TRUE(x.toArray());
    }
  };

  for (int trial = 0; trial < 1500; ++trial) {
    const uint32_t start = trial % 2 ? 1000 : 0;
    StartScope scope(start);
    vLongSet x, y;
    std::set<uint32_t> mx, my;
    randomSet(start, x, mx);
    randomSet(start, y, my);
    if (rng() % 10 == 0) {
      y.assign(x);
      my = mx;
    }
    const std::string where = "trial " + std::to_string(trial);
    expectSame(x, mx, where + " x");
    expectSame(y, my, where + " y");

    const Op op = Op(rng() % OpCount);
    std::set<uint32_t> want;
    bool equal = false;
    switch (op) {
      case Unite:
        want = mx;
        want.insert(my.begin(), my.end());
        ASSERT_TRUE(x.unite(y));
        break;
      case Intersect:
        for (uint32_t v : mx)
          if (my.count(v)) want.insert(v);
        ASSERT_TRUE(x.intersect(y));
        break;
      case Subtract:
        for (uint32_t v : mx)
          if (!my.count(v)) want.insert(v);
        ASSERT_TRUE(x.subtract(y));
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
        if (op == Complement) {
          ASSERT_TRUE(x.complementWithin(y));
        } else {
          ASSERT_TRUE(x.invert());
        }
        ASSERT_TRUE(x.isBitmap());
        // The complement within the words the set has.
        const uint32_t span = 32 * uint32_t(x.getLimit());
        if (op == Complement) {
          ASSERT_EQ(x.getLimit(), y.getLimit());
        }
        if (span > 4096) { // too many members to list: count and sample
          ASSERT_EQ(uint32_t(x.getCount()), span - mx.size()) << where;
          for (uint32_t v : mx) ASSERT_FALSE(x.contains(v)) << where;
          for (int k = 0; k < 1000; ++k) {
            const uint32_t v = start + rng() % span;
            ASSERT_EQ(x.contains(v), mx.count(v) == 0) << where << " " << v;
          }
          ASSERT_FALSE(x.contains(start + span)) << where;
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
      case Equals:
        want = mx;
        equal = mx == my;
        ASSERT_EQ(x.equals(y), equal) << where;
        break;
      default:
        break;
    }
    expectSame(x, want, where + " after " + names[op]);
    expectSame(y, my, where + " other after " + names[op]); // changed in mode only

    // The result written and read back into a set that held something else.
    const std::string bytes = bytesOf(x);
    const bool shortForm = (bytes[0] & 2) == 0;
    ASSERT_EQ(shortForm, want.empty() || (!x.isBitmap() && *want.rbegin() <= 0xFFFF))
        << where << " form of " << names[op];
    vLongSet back;
    back.add(start + 3);
    ASSERT_TRUE(readFrom(bytes, back)) << where;
    expectSame(back, want, where + " read back after " + names[op]);
    ASSERT_TRUE(back.equals(x)) << where;
  }
}
