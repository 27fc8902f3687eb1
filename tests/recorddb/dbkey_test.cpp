// Key finds over keys of one 4-byte number, which the search compares
// itself: signed and unsigned numbers, their extremes and the values around
// the sign bit, with duplicates, three fields sharing one key file of small
// nodes. The order they must keep is C++'s own on int32_t and uint32_t.
#include "recorddb/dbcheck.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"

#include "common/test_seed.h"
#include "dbtestutil.h"

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <vector>

using dbtest::DbTest;

namespace {

// NUM (10000) in file 0: S a signed long, U an unsigned long, D a date (an
// unsigned number), each a key with duplicates; the three keys share key
// file 1 of five entries per node, so that the trees grow deep and the
// fields' entries meet in the same nodes.
enum { NUM = 10000, S = 0, U = 1, D = 2 };

std::vector<uint8_t> numberDictionary() {
  dbtest::DictBuilder b;
  b.pageSize = 512;
  b.dataFile("n.d00", 18);
  b.keyFile("n.k00", 4, 5);
  b.records.push_back({0, 18, 6, 0, 3, 0});
  b.fields.push_back({'d', 'l', 4, {0, 0, 0}, 1, 0, 6, 0, 0});
  b.fields.push_back({'d', 'l', 4, {0, 0, 0}, 1, 1, 10, 0, 4}); // unsigned
  b.fields.push_back({'d', 'd', 4, {0, 0, 0}, 1, 2, 14, 0, 0});
  return b.bytes();
}

class NumberKeys : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    dbtest::writeFile(path("n.dbd"), numberDictionary());
    ASSERT_EQ(d_setpages(16, 2), 0);
    ASSERT_EQ(d_opendb(path("n").c_str(), "o"), 0) << dbLastEngineError();
    ASSERT_EQ(d_initdb(0), 0);
  }
  DbAddr current() {
    DbAddr a = 0;
    EXPECT_EQ(d_getcurrent(&a), 0);
    return a;
  }
};

// Every field holds the same 32 bits in each record, read as its kind: the
// signed field orders them as int32_t, the others as uint32_t.
TEST_F(NumberKeys, FindsKeepEachKindsOrder) {
  std::vector<uint32_t> bits = {0,           1,           2,           0x7FFFFFFEu, 0x7FFFFFFFu,
                                0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x00010000u,
                                0xFFFF0000u, 0x000000FFu, 0x00000100u, 0x01000000u, 0xFF000000u};
  const uint32_t seed = test_seed::seed(20261218);
  std::mt19937 rng(seed);
  for (int i = 0; i < 300; ++i) bits.push_back(uint32_t(rng()) & 0xFFFFFFF0u);
  // Some values more than once, over more nodes than one.
  for (int i = 0; i < 40; ++i) bits.push_back(bits[size_t(i) % 15]);
  std::shuffle(bits.begin(), bits.end(), rng);

  std::multimap<uint32_t, DbAddr> stored;
  for (uint32_t v : bits) {
    const uint32_t rec[3] = {v, v, v};
    ASSERT_EQ(d_createrecord(NUM, rec), 0) << v;
    stored.emplace(v, current());
  }

  struct Kind {
    const char* what;
    int field;
    bool isSigned;
  } kinds[] = {{"signed long", S, true}, {"unsigned long", U, false}, {"date", D, false}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(testing::Message() << kind.what << ", seed " << seed);
    // The oracle: each value's smallest address, in the kind's order.
    const auto before = [&](uint32_t a, uint32_t b) {
      return kind.isSigned ? int32_t(a) < int32_t(b) : a < b;
    };
    std::map<uint32_t, DbAddr, decltype(before)> first(before);
    for (const auto& [v, a] : stored)
      if (auto it = first.find(v); it == first.end() || a < it->second) first[v] = a;

    // The walk through the key gives every value in that order.
    std::vector<uint32_t> walked;
    for (int s = d_firstkey(kind.field); s == 0; s = d_nextkey(kind.field)) {
      uint32_t v = 0;
      ASSERT_EQ(d_readkey(&v), 0);
      if (walked.empty() || walked.back() != v) walked.push_back(v);
    }
    std::vector<uint32_t> expected;
    for (const auto& [v, a] : first) expected.push_back(v);
    ASSERT_EQ(walked, expected);

    for (const auto& [v, a] : first) {
      // A stored value is found at its smallest address.
      uint32_t want = v;
      ASSERT_EQ(d_findkey(kind.field, &want), 0) << v;
      EXPECT_EQ(current(), a) << v;
      // A value not stored stands between its neighbours: the next key is
      // the first stored value after it.
      for (const uint32_t near : {v - 1, v + 1}) {
        if (first.count(near)) continue;
        want = near;
        ASSERT_EQ(d_findkey(kind.field, &want), 2) << near;
        auto after = first.upper_bound(near);
        if (after == first.end()) {
          EXPECT_NE(d_nextkey(kind.field), 0) << near;
          continue;
        }
        ASSERT_EQ(d_nextkey(kind.field), 0) << near;
        uint32_t got = 0;
        ASSERT_EQ(d_readkey(&got), 0);
        EXPECT_EQ(got, after->first) << near;
        EXPECT_EQ(current(), after->second) << near;
      }
    }
  }
  std::vector<std::string> problems;
  EXPECT_TRUE(dbCheckIntegrity(0, problems)) << (problems.empty() ? "" : problems.front());
}

} // namespace
