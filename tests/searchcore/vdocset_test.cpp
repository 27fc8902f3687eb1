/*
 * Checks a document set that holds its members in one part per module and, when its relevance is
 * 0, also in a ranked list that sets the enumeration order. The byte tests compare a written set
 * with hand-made bytes and then read those bytes back, so a mistake shared by writer and reader
 * cannot cancel out. Smaller tests cover cut streams, removal, union, splitting and files, and a
 * random test runs the set operations beside a plain map of sets. Parts and ranked list are filled
 * by separate calls, and the operations have to keep the two in step.
 */
#include "searchcore/vdocset.h"
#include "searchcore/vdocsetfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <unistd.h>

#include "common/test_seed.h"
#include "foundation/vstream.h"
#include "search_test_util.h"

namespace {

// {1000, 60000} stays an array (a bitmap would be 7501 bytes) and fits the
// short form: flags 00 | N 0002 | B 0004 | E803 60EA.
const char* const shortSet = "00 0200 0400 E803 60EA";
// {100000}: above 0xFFFF, long form: flags 02 | N | A0860100.
const char* const longSet = "02 01000000 A0860100";

// Each document needs both calls, add for membership and getRanked().add for its relevance. Two
// documents tie at 80 in different modules and the one of module 9 goes in last, so the tests can
// see that the list sorts itself.
vDocSet rankedTwoModules() {
  vDocSet s(0);
  for (auto [m, d] : {std::pair{7, 1000}, {7, 60000}, {9, 100000}}) s.add(m, d);
  s.getRanked().add(new vRankedDoc(7, 1000, 80));
  s.getRanked().add(new vRankedDoc(7, 60000, 40));
  s.getRanked().add(new vRankedDoc(9, 100000, 80));
  return s;
}

TEST(DocSet, CurrentLayoutOfRankedTwoModuleSetMatchesHandWrittenBytes) {
  vDocSet s = rankedTwoModules();
  // In order: the mark MDL1, module 7, relevance 0, the members of that part, the ranked count 3
  // with its entries, then the count 1 of further parts. The ranked list covers the whole set, so
  // the entry of module 9 precedes that module's own part. Numbers are little-endian: 60000 is
  // EA60 in hex, stored as 60EA in the short form and 60EA0000 in an entry.
  const std::string golden = unhex("4D444C31 07000000 00000000") + unhex(shortSet) +
                             unhex(
                                 "03000000"
                                 "09000000 A0860100 50000000" // module, document, relevance
                                 "07000000 E8030000 50000000"
                                 "07000000 60EA0000 28000000"
                                 "01000000"
                                 "09000000 00000000") +
                             unhex(longSet) + unhex("00000000");
  EXPECT_EQ(hexOf(serialised(s)), hexOf(golden));

  ReadStream in(golden);
  vDocSet back;
  ASSERT_TRUE(back.get(&in.m));
  EXPECT_FALSE(back.isLegacyLayout());
  ASSERT_EQ(back.getCount(), 2);
  EXPECT_EQ(back.count(), 3);
  EXPECT_TRUE(back.isRanked());
  // Enumeration walks the ranked list, not the parts.
  const int32_t modules[] = {9, 7, 7}, docs[] = {100000, 1000, 60000}, rels[] = {80, 80, 40};
  for (int i = 0; i < 3; ++i) {
    int32_t m = -1;
    EXPECT_EQ(back.at(i, &m), docs[i]) << i;
    EXPECT_EQ(m, modules[i]) << i;
    EXPECT_EQ(back.relevanceAt(i), rels[i]) << i;
  }
  // Index 3 is one past the last entry: at() returns 0 and leaves the caller's module variable
  // alone.
  int32_t untouched = 55;
  EXPECT_EQ(back.at(3, &untouched), 0);
  EXPECT_EQ(untouched, 55);
  EXPECT_EQ(back.relevanceOf(7, 60000), 40);
  EXPECT_EQ(hexOf(serialised(back)), hexOf(golden));
}

TEST(DocSet, RankedEntryForm) {
  vRankedDoc e(3, 0x01020304, 77);
  // Compared with the dump directly, so spacing and upper-case digits must match hexOf. The four
  // different bytes of 0x01020304 show the byte order.
  EXPECT_EQ(hexOf(serialised(e)), "03 00 00 00 04 03 02 01 4D 00 00 00");
}

TEST(DocSet, EmptySetIsOneEmptyPartOfModuleZero) {
  vDocSet s(42);
  // A set without parts is still written with one: module 0, relevance 42 (2A), an empty short
  // form, no ranked entries and no further parts. Reading it back therefore gives one part, not
  // none.
  const std::string golden = unhex("4D444C31 00000000 2A000000 00 0000 0000 00000000 00000000");
  EXPECT_EQ(hexOf(serialised(s)), hexOf(golden));
  ReadStream in(golden);
  vDocSet back;
  ASSERT_TRUE(back.get(&in.m));
  ASSERT_EQ(back.getCount(), 1);
  EXPECT_EQ(back.firstModule(), 0);
  EXPECT_EQ(back.count(), 0);
  EXPECT_EQ(back.getRelevance(), 42);
}

TEST(DocSet, LegacyLayoutReadsWritesOnceThenCurrent) {
  ReadStream in(unhex(shortSet));
  vDocSet s(5);
  // These bytes carry no mark, module or relevance, so get supplies module 0 and relevance -1 in
  // place of the 5 given above.
  ASSERT_TRUE(s.get(&in.m));
  EXPECT_TRUE(s.isLegacyLayout());
  EXPECT_EQ(s.getRelevance(), -1);
  EXPECT_EQ(s.firstModule(), 0);
  EXPECT_TRUE(s.contains(0, 60000));
  EXPECT_EQ(hexOf(serialised(s)), hexOf(unhex(shortSet)));
  // The write just before cleared the legacy flag, so the same object now writes the marked
  // layout, with -1 as FFFFFFFF.
  EXPECT_EQ(hexOf(serialised(s)), hexOf(unhex("4D444C31 00000000 FFFFFFFF") + unhex(shortSet) +
                                        unhex("00000000 00000000")));
}

TEST(DocSet, LegacyLayoutNeverDropsMembers) {
  // A member of 0xFFFF or more, or a second part, does not fit the 16-bit
  // legacy form: the current layout is written instead.
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> members;
  };
  const Case cases[] = {
      {"member 0xFFFF", {{0, 1000}, {0, 0xFFFF}}},
      {"member 100000", {{0, 100000}}},
      {"two modules", {{0, 1000}, {4, 1000}}},
  };
  for (const Case& c : cases) {
    vDocSet s(-1);
    for (auto [m, d] : c.members) s.add(m, d);
    s.setLegacyLayout(1);
    const std::string bytes = serialised(s);
    EXPECT_EQ(bytes.substr(0, 4), "MDL1") << c.name;
    EXPECT_FALSE(s.isLegacyLayout()) << c.name;
    ReadStream in(bytes);
    vDocSet back;
    ASSERT_TRUE(back.get(&in.m)) << c.name;
    for (auto [m, d] : c.members) EXPECT_TRUE(back.contains(m, d)) << c.name << " " << d;
  }
}

TEST(DocSet, TruncatedStreamsFailWithoutCrash) {
  // serialised takes a non-const reference, which a temporary cannot bind to; the dereferenced
  // pointer is an lvalue that lives until the end of the statement.
  const std::string bytes = serialised(*std::make_unique<vDocSet>(rankedTwoModules()));
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    ReadStream in(bytes.substr(0, cut));
    vDocSet back;
    EXPECT_FALSE(back.get(&in.m)) << "cut at " << cut;
  }
}

TEST(DocSet, RankedOrderAndRemove) {
  vDocSet s = rankedTwoModules();
  // Goes into the ranked list only, not into a part. The list then reads 100000 and 5 of module 9,
  // 1000 of module 7, all at 80, and 60000 at 40.
  s.getRanked().add(new vRankedDoc(9, 5, 80));
  // Equal relevance: higher module first, then higher document.
  EXPECT_EQ(s.getRanked().entry(0)->getDocument(), 100000);
  EXPECT_EQ(s.getRanked().entry(1)->getDocument(), 5);
  EXPECT_FALSE(s.remove(7, 12345));
  EXPECT_FALSE(s.remove(8, 1000));
  EXPECT_EQ(s.getRanked().getCount(), 4);
  EXPECT_TRUE(s.remove(7, 1000));
  EXPECT_FALSE(s.contains(7, 1000));
  EXPECT_EQ(s.findRanked(7, 1000), nullptr);
  EXPECT_EQ(s.getRanked().getCount(), 3);
}

TEST(DocSet, UniteOfRankedSetsListsEachDocumentOnce) {
  vDocSet a = rankedTwoModules(), b(0);
  b.add(7, 60000);
  b.add(7, 5);
  b.getRanked().add(new vRankedDoc(7, 60000, 90)); // 40 in a
  b.getRanked().add(new vRankedDoc(7, 5, 10));
  // The two lists hold five entries for four documents, so the shared one has to be merged, not
  // appended.
  a.unite(b);
  EXPECT_EQ(a.count(), 4);
  ASSERT_EQ(a.getRanked().getCount(), 4);
  EXPECT_EQ(a.relevanceOf(7, 60000), 90) << "the higher relevance is kept";
  EXPECT_EQ(a.relevanceOf(7, 5), 10);
}

// The set operations against a model: membership per module and, for ranked
// sets, the enumeration through at() and relevanceAt(), which must walk
// exactly the members, each once.
TEST(DocSet, SetAlgebraAgreesWithModel) {
  const uint32_t seed = test_seed::seed(std::random_device{}(), "DocSet.SetAlgebraAgreesWithModel");
  std::mt19937 rng(seed);
  using Model = std::map<int32_t, std::set<int32_t>>;
  auto randomSet = [&](vDocSet& s, Model& m) {
    int parts = int(rng() % 4);
    for (int p = 0; p < parts; ++p) {
      int32_t module = int32_t(rng() % 5);
      int n = int(rng() % 60);
      uint32_t span = (rng() % 2) ? 200 : 300000; // dense (bitmaps) or scattered
      // Makes an entry even when n is 0, so the model counts the empty part too.
      m[module];
      if (!s.findModule(module)) s.addPart(vModuleDocSet(module)); // parts may stay empty
      for (int k = 0; k < n; ++k) {
        int32_t d = int32_t(1000 + rng() % span);
        // Must come before add, after which contains would be true for d. A repeated d keeps its
        // first relevance and gets no second entry.
        if (s.getRelevance() == 0 && !s.contains(module, d))
          s.getRanked().add(new vRankedDoc(module, d, int32_t(1 + rng() % 100)));
        s.add(module, d);
        m[module].insert(d);
      }
    }
  };
  auto same = [](vDocSet& s, const Model& m) {
    size_t total = 0;
    for (auto& [module, docs] : m) {
      vModuleDocSet* p = s.findModule(module);
      if (!p) return false;
      if (p->getCount() != int32_t(docs.size())) return false;
      for (int32_t d : docs)
        if (!p->contains(uint32_t(d))) return false;
      total += docs.size();
    }
    return s.getCount() == int32_t(m.size()) && s.count() == int32_t(total);
  };
  // A ranked set enumerates each member exactly once, by falling relevance.
  auto enumerates = [](vDocSet& s, const Model& m) {
    if (s.getRelevance() != 0) return true;
    std::set<std::pair<int32_t, int32_t>> seen;
    for (int32_t i = 0; i < s.count(); ++i) {
      int32_t module = -1;
      const int32_t d = s.at(i, &module);
      if (!m.count(module) || !m.at(module).count(d) || !seen.emplace(module, d).second)
        return false;
      if (i > 0 && s.relevanceAt(i) > s.relevanceAt(i - 1)) return false;
      if (s.relevanceOf(module, d) != s.relevanceAt(i)) return false;
    }
    // The loop saw count() different members; equal counts also rule out leftover list entries.
    return s.getRanked().getCount() == s.count();
  };
  for (int round = 0; round < 600; ++round) {
    // The round number picks the case: its lowest bit ranks a, the next ranks b, and round / 4
    // cycles the operation, which makes 12 combinations of 50 rounds each. Round 6 has a unranked,
    // b ranked and op 1, intersect.
    const int32_t relevanceA = round % 2 ? 0 : -1, relevanceB = (round / 2) % 2 ? 0 : 5;
    vDocSet a(relevanceA), b(relevanceB);
    Model ma, mb;
    randomSet(a, ma);
    randomSet(b, mb);
    int op = (round / 4) % 3;
    Model want = ma;
    if (op == 0) {
      a.unite(b);
      for (auto& [k, v] : mb) want[k].insert(v.begin(), v.end());
    } else if (op == 1) {
      a.intersect(b);
      want.clear();
      for (auto& [k, v] : ma) {
        if (!mb.count(k)) continue;
        for (int32_t d : v)
          if (mb.at(k).count(d)) want[k].insert(d);
        // A module found in both sets stays even with no common document, because intersect keeps
        // the empty part and same compares the number of parts.
        want[k];
      }
    } else {
      a.subtract(b);
      for (auto& [k, v] : want)
        if (mb.count(k))
          for (int32_t d : mb.at(k)) v.erase(d);
    }
    const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round) +
                              " op " + std::to_string(op);
    ASSERT_TRUE(same(a, want)) << where;
    ASSERT_TRUE(enumerates(a, want)) << where;
    // Through the stored form and back, the model still holds.
    ReadStream in(serialised(a));
    vDocSet back;
    ASSERT_TRUE(back.get(&in.m)) << where;
    // A set without parts comes back with one empty part, which the empty model would not match.
    if (a.getCount()) {
      ASSERT_TRUE(same(back, want)) << where;
      ASSERT_TRUE(enumerates(back, want)) << where;
    }
  }
}

TEST(DocSet, SplitByModuleSkipsEmptyParts) {
  vDocSet s(100);
  s.add(3, 1001);
  s.add(4, 1002);
  s.remove(4, 1002);
  s.add(5, 1003);
  vArrayOf<vDocSet> out;
  EXPECT_TRUE(s.splitByModule(out));
  ASSERT_EQ(out.getCount(), 2);
  EXPECT_EQ(out.item(1)->firstModule(), 5);
  EXPECT_EQ(out.item(1)->getRelevance(), 100);
  EXPECT_TRUE(out.item(1)->contains(5, 1003));
}

TEST(DocSet, FileSaveAndLoad) {
  char path[] = "/tmp/vdocsetXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  vDocSet s = rankedTwoModules();
  const std::string body = serialised(s);
  // The length counts what follows its own four bytes: 6 + 4 header bytes and the body. With a
  // body of 86 bytes it is 96, in a file of 100.
  const uint32_t L = uint32_t(6 + 4 + body.size());
  std::string head = unhex("00000000 07000000 09 03 00000000");
  std::memcpy(head.data(), &L, 4); // little-endian host
  // Saved in place, and saved beside and renamed over: the same bytes.
  for (const bool durably : {false, true}) {
    SCOPED_TRACE(durably ? "durably" : "in place");
    ASSERT_TRUE(durably ? vSaveDocSetDurably(s, path) : s.save(path));
    FILE* f = std::fopen(path, "rb");
    std::string file(4096, '\0');
    file.resize(std::fread(file.data(), 1, file.size(), f));
    std::fclose(f);
    EXPECT_EQ(hexOf(file), hexOf(head + body));
  }

  vDocSet back;
  ASSERT_TRUE(back.load(path));
  EXPECT_EQ(hexOf(serialised(back)), hexOf(body));
  std::remove(path);
  vDocSet kept(-1);
  kept.add(1, 2000);
  EXPECT_TRUE(kept.load(path)); // missing file: success, content kept
  EXPECT_TRUE(kept.contains(1, 2000));
}

} // namespace
