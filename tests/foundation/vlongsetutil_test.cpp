#include "foundation/vlongsetutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codec_oracle.h"
#include "foundation/varcstream.h"
#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"

namespace {

std::vector<uint32_t> itemsInOrder(vLongSet& set) {
  std::vector<uint32_t> v;
  if (!set.isBitmap())
    return std::vector<uint32_t>(set.getItems(), set.getItems() + set.getCount());
  for (uint32_t m = set.first(); m != vLongSet::none; m = set.next()) v.push_back(m);
  return v;
}

std::vector<uint32_t> sortedMembers(vLongSet& set) {
  std::vector<uint32_t> v = itemsInOrder(set);
  std::sort(v.begin(), v.end());
  return v;
}

vLongSet setOf(std::initializer_list<uint32_t> numbers) {
  vLongSet s;
  for (uint32_t n : numbers) s.add(n);
  return s;
}

TEST(NumberList, ParseAndFormatTables) {
  struct Case {
    const char* text;
    std::vector<uint32_t> members;
    const char* formatted;
  };
  const Case cases[] = {
      {"5,7-9,3", {3, 5, 7, 8, 9}, "3,5,7-9"},
      {"12,15-18", {12, 15, 16, 17, 18}, "12,15-18"},
      {"", {}, ""},
      {",,4,,", {4}, "4"},
      {"1,2,3,7", {1, 2, 3, 7}, "1-3,7"},
      {"9-7", {9}, "9"},          // a range down adds only its first number
      {"x,3-y,6", {3, 6}, "3,6"}, // a token without a number names nothing
      // Numbers above the largest document number are dropped and ranges
      // stop there: a list read from a document cannot run for billions.
      {"16777214-4294967295", {16777214u, 16777215u}, "16777214-16777215"},
      {"4294967294-4294967295,5", {5}, "5"},
      {"16777216,7", {7}, "7"},
      {"10-12,11-13", {10, 11, 12, 13}, "10-13"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<vLongSet> set = parseNumberList(c.text);
    ASSERT_TRUE(set) << c.text;
    EXPECT_EQ(set->getLimit() >= 64 || set->isBitmap(), true) << c.text;
    EXPECT_EQ(sortedMembers(*set), c.members) << c.text;
    vString text;
    formatNumberList(text, *set);
    EXPECT_STREQ(text.c_str(), c.formatted) << c.text;
  }
  // The worked example of the format: {1, 2, 3, 7} gives 1-3,7.
  vLongSet s = setOf({1, 2, 3, 7});
  vString text;
  formatNumberList(text, s);
  EXPECT_STREQ(text.c_str(), "1-3,7");
}

TEST(NumberList, RoundTripOfRandomSets) {
  const uint32_t seed = 1107;
  std::mt19937 rng(seed);
  for (int round = 0; round < 50; ++round) {
    vLongSet s;
    const int n = int(rng() % 300);
    for (int i = 0; i < n; ++i) s.add(rng() % (round % 2 ? 500u : 5000000u));
    vString text;
    formatNumberList(text, s);
    std::unique_ptr<vLongSet> back = parseNumberList(text.c_str());
    EXPECT_EQ(sortedMembers(*back), sortedMembers(s)) << "seed " << seed << " round " << round;
  }
}

TEST(IntersectSetOrdered, KeepsTheOtherSetsOrder) {
  vLongSet set = setOf({1, 2, 3, 4, 5, 6, 7, 8});
  // other as a document store keeps it: its own order.
  vLongSet other;
  other.setLimit(4);
  uint32_t order[] = {7, 100, 2, 5};
  std::copy(order, order + 4, other.getItems());
  other.setCount(4);
  other.setCustomOrder(true);
  ASSERT_TRUE(intersectSetOrdered(set, other));
  EXPECT_EQ(itemsInOrder(set), (std::vector<uint32_t>{7, 2, 5}));
  EXPECT_FALSE(set.isBitmap());
  EXPECT_TRUE(set.getFlags() & vLongSet::flagCustomOrder);

  // Another set at least as large changes nothing.
  vLongSet small = setOf({3, 9});
  vLongSet same = setOf({9, 10});
  ASSERT_TRUE(intersectSetOrdered(small, same));
  EXPECT_EQ(itemsInOrder(small), (std::vector<uint32_t>{3, 9}));
  EXPECT_FALSE(small.getFlags() & vLongSet::flagCustomOrder);

  // A bitmap set: the kept members, in the other's order.
  vLongSet dense;
  for (uint32_t i = 0; i < 2000; ++i) dense.add(i);
  ASSERT_TRUE(dense.isBitmap());
  vLongSet pick = setOf({1999, 3, 5000});
  ASSERT_TRUE(intersectSetOrdered(dense, pick));
  EXPECT_EQ(itemsInOrder(dense), (std::vector<uint32_t>{3, 1999}));

  // A set already in an order of its own is still searched right.
  vLongSet again = setOf({2, 8});
  ASSERT_TRUE(intersectSetOrdered(set, again));
  EXPECT_EQ(itemsInOrder(set), (std::vector<uint32_t>{2}));
}

TEST(MergeSetFiltered, AddsWhatTheFilterHoldsAndRemovesTheRest) {
  struct Case {
    const char* name;
    std::vector<uint32_t> set, source, filter;
    bool withFilter;
    bool filterInOwnOrder;
    std::vector<uint32_t> result;
  };
  const Case cases[] = {
      {"filter holds some", {1, 2, 3, 10}, {2, 3, 4, 5}, {3, 5}, true, false, {1, 3, 5, 10}},
      {"no filter removes every source member", {1, 2, 3}, {2, 3, 4}, {}, false, false, {1}},
      {"filter in its own order", {1, 2}, {5, 6, 7, 2}, {7, 2, 5}, true, true, {1, 2, 5, 7}},
      {"empty source changes nothing", {4, 8}, {}, {4}, true, false, {4, 8}},
  };
  for (const Case& c : cases) {
    vLongSet set, source, filter;
    for (uint32_t n : c.set) set.add(n);
    for (uint32_t n : c.source) source.add(n);
    if (c.filterInOwnOrder) {
      filter.setLimit(int32_t(c.filter.size()));
      std::copy(c.filter.begin(), c.filter.end(), filter.getItems());
      filter.setCount(int32_t(c.filter.size()));
      filter.setCustomOrder(true);
    } else {
      for (uint32_t n : c.filter) filter.add(n);
    }
    set.setCustomOrder(true); // cleared by the merge
    vLongSet& out = mergeSetFiltered(set, c.withFilter ? &filter : nullptr, source);
    EXPECT_EQ(&out, &set) << c.name;
    EXPECT_EQ(sortedMembers(set), c.result) << c.name;
    EXPECT_EQ(itemsInOrder(set), c.result) << c.name << ": ascending afterwards";
    EXPECT_FALSE(set.getFlags() & vLongSet::flagCustomOrder) << c.name;
  }
}

// Writes the transfer form and checks it with Python: flag byte, then the
// plain stored form, or a zlib stream that inflates to it. vSetPacker writes
// the same bytes, also when its deflate stream is used a second time.
TEST(PutSetPacked, PacksFromTwoKilobytesWhenItPays) {
  struct Case {
    const char* name;
    std::vector<uint32_t> members;
    int flag;
  };
  std::vector<uint32_t> short2047, longSparse, randomBitmap;
  // Short form: 5 + 2N bytes; N = 1021 gives 2047 bytes (an array: a bitmap
  // over 0..65535 would be larger).
  for (uint32_t i = 0; i < 1021; ++i) short2047.push_back(i * 64);
  // Long form, ascending numbers: packs well.
  for (uint32_t i = 0; i < 3000; ++i) longSparse.push_back(100000 + i * 997);
  // A bitmap of random bits packs larger than plain.
  std::mt19937 rng(42);
  for (uint32_t i = 0; i < 24000; ++i)
    if (rng() & 1) randomBitmap.push_back(i);
  const Case cases[] = {
      {"small plain", {1, 5, 9}, 0},
      {"2047 plain bytes are not packed", short2047, 0},
      {"long form packs", longSparse, 1},
      {"incompressible stays plain", randomBitmap, 0},
  };
  for (const Case& c : cases) {
    vLongSet set;
    for (uint32_t n : c.members) set.add(n);
    vMemStream out(1024, 1024);
    auto* scratch = new vMemStream(1024, 1024);
    vDeflateStream packer(scratch, 6, 4096, 15);
    ASSERT_TRUE(putSetPacked(set, &out, &packer, scratch)) << c.name;
    const std::string bytes(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
    // A packer that makes its deflate stream only when a set needs it
    // writes the same bytes, small sets and large alike.
    vSetPacker lazy(6, 4096, 15);
    vMemStream viaLazy(1024, 1024);
    for (int round = 0; round < 2; ++round) {
      viaLazy.seek(0, 0);
      ASSERT_TRUE(lazy.put(set, &viaLazy)) << c.name;
      EXPECT_EQ(
          std::string(reinterpret_cast<const char*>(viaLazy.getBuffer()), viaLazy.getContentSize()),
          bytes)
          << c.name << ", round " << round;
    }
    ASSERT_FALSE(bytes.empty()) << c.name;
    EXPECT_EQ(int(uint8_t(bytes[0])), c.flag) << c.name;
    // The plain stored form, from the set itself.
    vMemStream plain(1024, 1024);
    ASSERT_TRUE(set.put(&plain));
    const std::string expect(reinterpret_cast<const char*>(plain.getBuffer()),
                             plain.getContentSize());
    bool ok = false;
    const std::string inflated = oracle::python(
        "d = sys.stdin.buffer.read()\n"
        "sys.stdout.buffer.write(zlib.decompress(d[1:]) if d[0] == 1 else d[1:])",
        bytes, &ok);
    ASSERT_TRUE(ok) << c.name;
    EXPECT_EQ(inflated, expect) << c.name;
    if (c.name == std::string("2047 plain bytes are not packed")) {
      EXPECT_EQ(expect.size(), 2047u);
    }
  }
}

} // namespace
