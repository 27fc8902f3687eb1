// The set cache of a transaction (vsSetCache): sets kept in memory while a
// group of changes runs in one engine transaction and written once at its
// commit must leave the database exactly as the same changes made one
// transaction at a time without the cache.
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/test_seed.h"
#include "foundation/vdatetime.h"
#include "foundation/vlongset.h"
#include "lawdb_fixture.h"
#include "recorddb/dbtrans.h"
#include "storage/vsfieldvalue.h"
#include "storage/vslinechain.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsscheme.h"
#include "storage/vsvaluerec.h"

using lawtest::LawDbTest;

namespace {

using V = std::vector<uint32_t>;

constexpr int32_t kLine = 7;
constexpr int32_t kRubric = 8;

const char* kDescription = R"([Module]
Name=Test
Id=5
FieldCount=2
[Module.1]
Name=Line
ID=7
[Module.2]
Name=Rubric
ID=8
FieldType=Rubric
)";

class SetCache : public LawDbTest {
 protected:
  void SetUp() override {
    LawDbTest::SetUp();
    storage_test::writeFile(dir_ / "test.mdf", kDescription);
    module_ = std::make_unique<vsModule>((dir_ / "test.mdf").c_str(), "", "", "", 0);
    ASSERT_NE(module_->getMainTemplate(), nullptr);
  }
  void TearDown() override {
    EXPECT_FALSE(vsSetCache::isActive()) << "the cache ends with its transaction";
    vsSetCache::drop();
    LawDbTest::TearDown();
  }

  // The members of the mask of the kind, as loaded.
  static V mask(uint8_t kind) {
    std::vector<uint8_t> record(lawtest::kParamSize, 0);
    vLongSet set;
    if (d_findkeyread(lawdb::PARAMKEY, &kind, record.data()) == 0) {
      EXPECT_EQ(loadSetFromChain(set, vsParamSet, record.data()), 1);
    }
    return lawtest::members(set);
  }

  // The packed field of the mask of the kind as it stands in the record.
  static std::string maskField(uint8_t kind) {
    std::vector<uint8_t> record(lawtest::kParamSize, 0);
    EXPECT_EQ(d_findkeyread(lawdb::PARAMKEY, &kind, record.data()), 0);
    return lawtest::storedBytes(vsParamSet, record).substr(size_t(vsParamSet.ownerOffset));
  }

  std::unique_ptr<vsFieldValue> value(int32_t id, const std::vector<std::string>& texts) {
    auto v = std::make_unique<vsFieldValue>(module_->getMainTemplate()->findField(id));
    for (const std::string& t : texts) v->getValues().add(new vString(t.c_str()));
    return v;
  }

  static bool selectDoc(uint32_t docNo) {
    if (d_findkey(lawdb::DOCID, &docNo) != 0 && !makeDoc(docNo)) return false;
    return d_setowner(lawdb::DOCFLD) == 0;
  }

  // What storing a document does to the sets: its values, its masks and
  // the day's change record.
  bool storeDoc(uint32_t docNo, const std::vector<std::string>& lines, const std::string& rubric,
                uint8_t maskKind, uint8_t contentsKind, uint32_t day) {
    vDateTime stamp;
    stamp.setSeconds(day);
    return selectDoc(docNo) &&
           createPrm(docNo, *value(kLine, lines), module_.get(), stamp, vsPrmNoKeyLists) &&
           selectDoc(docNo) &&
           createPrm(docNo, *value(kRubric, {rubric}), module_.get(), stamp, vsPrmNoKeyLists) &&
           createParam(docNo, maskKind, 0) && addDocToMailParam(docNo, contentsKind) &&
           createDbChange(docNo, stamp, stamp, 1);
  }

  // What deleting one does: values out of the dictionaries (entries and
  // nodes left empty go), out of every mask, into the day's changed set.
  bool deleteDoc(uint32_t docNo, uint32_t day) {
    vDateTime stamp;
    stamp.setSeconds(day);
    return selectDoc(docNo) && deletePrm(docNo, nullptr, module_.get(), vsPrmNoKeyLists) &&
           removeDocFromParams(docNo) && removeDocFromMailParams(docNo) &&
           createDbChange(docNo, stamp, stamp, 0);
  }

  std::unique_ptr<vsModule> module_;
  storage_test::ScratchDir other_;
};

TEST_F(SetCache, AGroupInOneTransactionStoresWhatOneTransactionPerStepStores) {
  // A script of steps over a few documents whose values overlap: stores,
  // deletions that empty entries and nodes (and stores that bring them
  // back, at the places the deleted ones left), mask intersections.
  std::mt19937 rng(test_seed::seed(3607));
  const std::vector<std::string> lines = {
      "ALPHA", "BETA", "GAMMA", std::string(150, 'L') + "ONG ONE", std::string(64, 'L') + "X"};
  const std::vector<std::string> rubrics = {"A\\B", "A\\C", "D", "A\\B\\E"};
  struct Step {
    enum { store, erase, intersect } what;
    uint32_t doc;
    std::vector<std::string> lines;
    std::string rubric;
    uint8_t mask, contents;
    uint32_t day;
    V keep;
  };
  std::vector<Step> script;
  std::set<uint32_t> stored;
  for (int i = 0; i < 240; ++i) {
    Step step{};
    step.day = 86400u * uint32_t(1 + i / 40);
    step.doc = 1000 + uint32_t(rng() % 40);
    if (rng() % 15 == 0) {
      step.what = Step::intersect;
      for (uint32_t d : stored)
        if (rng() % 4 != 0) step.keep.push_back(d);
    } else if (stored.count(step.doc) == 0) {
      step.what = Step::store;
      step.lines.push_back(lines[rng() % lines.size()]);
      if (rng() % 2) step.lines.push_back(lines[rng() % lines.size()]);
      if (step.lines.size() == 2 && step.lines[0] == step.lines[1]) step.lines.pop_back();
      // A value of this document alone, gone again with it.
      step.lines.push_back("ONLY " + std::to_string(i));
      step.rubric = rubrics[rng() % rubrics.size()];
      if (rng() % 2) step.rubric += "\\" + std::to_string(i);
      step.mask = uint8_t(rng() % 2 ? 2 : 5);
      step.contents = uint8_t(rng() % 2 ? 1 : 3);
      stored.insert(step.doc);
    } else {
      step.what = Step::erase;
      stored.erase(step.doc);
    }
    script.push_back(step);
  }
  auto run = [&](const Step& s) {
    switch (s.what) {
      case Step::store:
        return storeDoc(s.doc, s.lines, s.rubric, s.mask, s.contents, s.day);
      case Step::erase:
        return deleteDoc(s.doc, s.day);
      case Step::intersect: {
        vLongSet keep;
        for (uint32_t d : s.keep) keep.add(d);
        return intersectParam(2, keep, 0) != 0;
      }
    }
    return false;
  };

  // One transaction per step, no cache.
  for (const Step& s : script) {
    ASSERT_EQ(d_transbegin("Start"), 0);
    ASSERT_TRUE(run(s)) << "step on " << s.doc;
    ASSERT_EQ(d_transend(), 0);
  }
  const auto oneByOne = lawtest::storedSets();
  expectIntact();

  // The same steps in groups of up to 40, each group in one transaction with
  // the cache; after the second group a group of other changes is aborted.
  d_closedb();
  ASSERT_TRUE(openLaw(other_.path()));
  size_t at = 0;
  for (int group = 0; at < script.size(); ++group) {
    const size_t end = std::min(script.size(), at + 1 + rng() % 40);
    ASSERT_EQ(d_transbegin("Start"), 0);
    ASSERT_TRUE(vsSetCache::begin());
    for (; at < end; ++at) ASSERT_TRUE(run(script[at])) << "step " << at;
    ASSERT_EQ(d_transend(), 0);
    EXPECT_FALSE(vsSetCache::isActive());
    if (group == 1) {
      const auto before = lawtest::storedSets();
      ASSERT_EQ(d_transbegin("Start"), 0);
      ASSERT_TRUE(vsSetCache::begin());
      ASSERT_TRUE(storeDoc(2000, {"ALPHA", "NEW"}, "A\\B\\F", 2, 1, 86400));
      for (uint32_t d = 1000; d < 1040; d += 3) ASSERT_TRUE(deleteDoc(d, 86400));
      ASSERT_EQ(d_transabort(), 0);
      EXPECT_FALSE(vsSetCache::isActive());
      EXPECT_EQ(lawtest::storedSets(), before) << "an abort leaves nothing of the group";
    }
  }
  const auto grouped = lawtest::storedSets();
  EXPECT_EQ(grouped.size(), oneByOne.size());
  for (const auto& [key, bytes] : oneByOne) {
    const auto found = grouped.find(key);
    ASSERT_NE(found, grouped.end()) << key << " is missing after the groups";
    EXPECT_EQ(found->second, bytes) << key;
  }
}

TEST_F(SetCache, SetsAreWrittenAtTheCommitAndAnAbortDropsThem) {
  EXPECT_FALSE(vsSetCache::begin()) << "no transaction, no cache";
  ASSERT_EQ(d_transbegin("Start"), 0);
  ASSERT_TRUE(vsSetCache::begin());
  ASSERT_EQ(createParam(1000, 2, 0), 1);
  ASSERT_EQ(createParam(1001, 2, 0), 1);
  EXPECT_EQ(maskField(2)[0], 0) << "nothing written before the commit";
  EXPECT_EQ(mask(2), (V{1000, 1001})) << "a load answers from the transaction";

  // Written out on demand, the current record kept.
  DbAddr here = 0, after = 0;
  ASSERT_TRUE(selectDoc(1000));
  d_getcurrent(&here);
  ASSERT_TRUE(vsSetCache::writeOut());
  d_getcurrent(&after);
  EXPECT_EQ(after, here);
  EXPECT_NE(maskField(2)[0], 0);
  ASSERT_EQ(createParam(1002, 2, 0), 1);
  ASSERT_EQ(d_transend(), 0);
  EXPECT_FALSE(vsSetCache::isActive());
  EXPECT_EQ(mask(2), (V{1000, 1001, 1002}));

  // The bytes of a set stored once, without the cache, in another mask.
  ASSERT_EQ(d_transbegin("Start"), 0);
  for (uint32_t d : {1000u, 1001u, 1002u}) ASSERT_EQ(createParam(d, 3, 0), 1);
  ASSERT_EQ(d_transend(), 0);
  EXPECT_EQ(maskField(2), maskField(3));

  // An abort forgets; the next transaction without the cache writes at once.
  ASSERT_EQ(d_transbegin("Start"), 0);
  ASSERT_TRUE(vsSetCache::begin());
  ASSERT_EQ(createParam(1003, 2, 0), 1);
  ASSERT_EQ(deleteParam(1000, 2, 0), 1);
  ASSERT_EQ(d_transabort(), 0);
  EXPECT_FALSE(vsSetCache::isActive());
  EXPECT_EQ(mask(2), (V{1000, 1001, 1002}));
  ASSERT_EQ(d_transbegin("Start"), 0);
  const std::string before = maskField(2);
  ASSERT_EQ(createParam(1004, 2, 0), 1);
  EXPECT_NE(maskField(2), before);
  ASSERT_EQ(d_transend(), 0);
}

TEST_F(SetCache, LargeSetsPackedOnSeveralThreadsAreStoredAsADirectStoreStoresThem) {
  // Masks large enough together for the commit to pack them on helper
  // threads: each stored whole, then changed in place in the same
  // transaction. The bytes must be those of the same calls without the
  // cache, which pack and write each set at once on this thread.
  std::mt19937 rng(test_seed::seed(5171));
  constexpr uint8_t kKinds = 12;
  std::vector<V> members(kKinds);
  for (V& m : members) {
    std::set<uint32_t> picked;
    while (picked.size() < 15000) picked.insert(1000 + uint32_t(rng() % 120000));
    m.assign(picked.begin(), picked.end());
  }
  auto storeAll = [&](bool cached) {
    ASSERT_EQ(d_transbegin("Start"), 0);
    if (cached) {
      ASSERT_TRUE(vsSetCache::begin());
    }
    for (uint8_t kind = 1; kind <= kKinds; ++kind) {
      ASSERT_EQ(createParam(1000, kind, 0), 1);
      std::vector<uint8_t> record(lawtest::kParamSize, 0);
      ASSERT_EQ(d_findkeyread(lawdb::PARAMKEY, &kind, record.data()), 0);
      vLongSet set;
      for (uint32_t d : members[kind - 1]) set.add(d);
      ASSERT_EQ(storeSetToChain(set, vsParamSet, record.data()), 1);
      ASSERT_EQ(createParam(121000 + kind, kind, 0), 1);
      ASSERT_EQ(deleteParam(members[kind - 1][kind], kind, 0), 1);
    }
    ASSERT_EQ(d_transend(), 0);
  };
  storeAll(false);
  std::vector<std::string> direct;
  for (uint8_t kind = 1; kind <= kKinds; ++kind) direct.push_back(maskField(kind));
  expectIntact();

  d_closedb();
  ASSERT_TRUE(openLaw(other_.path()));
  storeAll(true);
  for (uint8_t kind = 1; kind <= kKinds; ++kind) {
    EXPECT_EQ(maskField(kind), direct[kind - 1]) << "mask " << int(kind);
    V expected = members[kind - 1];
    expected.erase(expected.begin() + kind);
    expected.push_back(121000 + kind);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(mask(kind), expected) << "mask " << int(kind);
  }
  expectIntact();
}

// A set written out in the middle of a transaction and changed back before
// its commit: the commit writes over what the write-out left, not over what
// the transaction found.
TEST_F(SetCache, ASetChangedBackAfterAWriteOutIsStoredAsItWas) {
  // Random enough for its stream to run well past the owner's field.
  std::mt19937 rng(test_seed::seed(5172));
  std::set<uint32_t> picked;
  while (picked.size() < 15000) picked.insert(1000 + uint32_t(rng() % 120000));
  const V members(picked.begin(), picked.end());
  ASSERT_EQ(d_transbegin("Start"), 0);
  ASSERT_EQ(createParam(members[0], 2, 0), 1);
  uint8_t kind = 2;
  std::vector<uint8_t> record(lawtest::kParamSize, 0);
  ASSERT_EQ(d_findkeyread(lawdb::PARAMKEY, &kind, record.data()), 0);
  vLongSet set;
  for (uint32_t d : members) set.add(d);
  ASSERT_EQ(storeSetToChain(set, vsParamSet, record.data()), 1);
  ASSERT_EQ(d_transend(), 0);
  const std::string before = maskField(2);

  ASSERT_EQ(d_transbegin("Start"), 0);
  ASSERT_TRUE(vsSetCache::begin());
  ASSERT_EQ(createParam(200000, 2, 0), 1);
  ASSERT_TRUE(vsSetCache::writeOut());
  ASSERT_EQ(deleteParam(200000, 2, 0), 1);
  ASSERT_EQ(d_transend(), 0);
  EXPECT_EQ(maskField(2), before);
  EXPECT_EQ(mask(2), members);
  expectIntact();
}

TEST_F(SetCache, AnEmptiedEntryGoesAndItsPlaceServesANewOne) {
  ASSERT_EQ(d_transbegin("Start"), 0);
  ASSERT_TRUE(vsSetCache::begin());
  uint32_t first = 0, second = 0;
  ASSERT_EQ(addDocToStringValue(1000, kLine, first, "FIRST"), 1);
  DbAddr firstAt = 0, secondAt = 0;
  d_getcurrent(&firstAt);
  ASSERT_EQ(removeDocFromStringValue(1000, first), 1);
  ASSERT_EQ(addDocToStringValue(1001, kLine, second, "SECOND"), 1);
  d_getcurrent(&secondAt);
  EXPECT_EQ(secondAt, firstAt) << "the engine gives the deleted record's place again";
  ASSERT_EQ(d_transend(), 0);

  // One entry is left: the second, with its document alone.
  EXPECT_EQ(recordCount(lawdb::PSTRVAL), 1);
  std::vector<uint8_t> record(lawtest::kStrValSize, 0);
  ASSERT_EQ(d_findkeyread(lawdb::PSTRVALID, &second, record.data()), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(record.data() + 6), "SECOND");
  vLongSet set;
  ASSERT_EQ(loadSetFromChain(set, vsStrValSet, record.data()), 1);
  EXPECT_EQ(lawtest::members(set), V{1001});
}

TEST_F(SetCache, ACommitThatCannotWriteASetFails) {
  // An owner deleted behind the cache's back: its set has nowhere to go,
  // and the commit says so instead of writing into a deleted record.
  ASSERT_EQ(d_transbegin("Start"), 0);
  ASSERT_TRUE(vsSetCache::begin());
  vDateTime day;
  day.setSeconds(86400);
  ASSERT_EQ(createDbChange(1000, day, day, 1), 1);
  ASSERT_EQ(d_deleterecord(), 0);
  EXPECT_NE(d_transend(), 0);
  EXPECT_TRUE(dbInTransaction());
  ASSERT_EQ(d_transabort(), 0);
  EXPECT_EQ(recordCount(lawdb::DBCHANGE), 0);
}

} // namespace
