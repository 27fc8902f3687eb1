// Sorting a module: the run merge's order (value, run number, position, all
// unsigned) against a model; the sort of a set by up to three fields from
// key lists written by hand; the module sort request over a module base with
// documents stored in its record database, with "mailkey.rs1" checked against
// bytes packed by Python's struct; the resort when one document is stored or
// removed, with its backup; and the failures: a list that cannot be created or
// written, and a base lock that is not given.
#include "storage/vssort.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "common/test_seed.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vhandle.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vset.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "storage/vsstoragesession.h"
#include "storage/vscard.h"
#include "storage/vsfieldvalue.h"
#include "storage/vskeylist.h"
#include "storage/vslockregistry.h"
#include "storage/vslogin.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"
#include "storage/vsvaluerec.h"
#include "storage_test_util.h"
#include "common/test_text.h"

using storage_test::fileExists;
using storage_test::readFile;
using storage_test::runCommand;
using storage_test::ScratchDir;
using storage_test::textKey;
using storage_test::writeFile;

namespace {

using Entry = std::pair<uint32_t, uint32_t>; // document number, key (or run number)
using Entries = std::vector<Entry>;

// Entries packed by hand: per entry two u32, least significant byte first.
std::string packEntries(const Entries& entries) {
  std::string out;
  for (const Entry& e : entries)
    for (uint32_t v : {e.first, e.second})
      for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
  return out;
}

Entries unpack(const std::string& bytes) {
  Entries out;
  auto at = [&](size_t i) {
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = (v << 8) | uint8_t(bytes[i + size_t(b)]);
    return v;
  };
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) out.emplace_back(at(i), at(i + 4));
  return out;
}

std::string streamBytes(vMemStream& stream) {
  const uint8_t* data = stream.getBuffer();
  return std::string(reinterpret_cast<const char*>(data), stream.getContentSize());
}

// A memory stream holding the bytes, at its start.
vMemStream* memoryOf(const std::string& bytes) {
  auto* s = new vMemStream(uint32_t(bytes.size() + 16), 1024);
  s->writeBlock(bytes.data(), uint32_t(bytes.size()));
  s->seek(0);
  return s;
}

// "mailkey.rs1" as Python's struct packs it: the word 0, then (document,
// rank) pairs, little-endian.
std::string pythonSortedList(const Entries& entries) {
  std::string list;
  for (const Entry& e : entries)
    list += "(" + std::to_string(e.first) + "," + std::to_string(e.second) + "),";
  std::string out;
  const std::string command =
      "/usr/bin/python3 -c \"import struct,sys; e=[" + list +
      "]; sys.stdout.buffer.write(struct.pack('<I',0)+b''.join(struct.pack('<II',d,r) for d,r in "
      "e))\"";
  EXPECT_EQ(runCommand(command, out), 0);
  return out;
}

// ---------------------------------------------------------------- sort keys and runs

TEST(SortKey, StreamFormIsDocumentThenValueLittleEndian) {
  vMemStream out;
  vsSortKey key(0x12345678u, 0x9ABCDEF0u);
  ASSERT_TRUE(key.put(&out));
  EXPECT_EQ(streamBytes(out), std::string("\x78\x56\x34\x12\xF0\xDE\xBC\x9A", 8));

  // A run writes its run number in place of the value.
  vsSortRun run(0x01020304u, memoryOf(packEntries({{0xAABBCCDDu, 7}})));
  ASSERT_TRUE(run.readNext());
  EXPECT_EQ(run.getPosition(), 1u);
  vMemStream merged;
  ASSERT_TRUE(run.put(&merged));
  EXPECT_EQ(streamBytes(merged), std::string("\xDD\xCC\xBB\xAA\x04\x03\x02\x01", 8));

  // A short read is no entry.
  vsSortKey partial;
  std::unique_ptr<vMemStream> half(memoryOf(std::string("\x01\x02\x03\x04\x05", 5)));
  EXPECT_FALSE(partial.get(half.get()));
}

struct MergeCase {
  const char* name;
  std::vector<std::pair<uint32_t, Entries>> runs; // run number, (document, value) entries
  Entries expected;                               // (document, run number)
};

// Builds the runs the way the module base does: each stream starts with a
// 32-bit word that is skipped, and a run joins only when its first entry reads.
void mergeRuns(const std::vector<std::pair<uint32_t, Entries>>& runs, vMemStream& out) {
  vsSortMerge merge;
  for (const auto& [number, entries] : runs) {
    auto* run = new vsSortRun(number, memoryOf(std::string(4, '\0') + packEntries(entries)));
    run->getStream()->readInt();
    vStatus* item = run;
    if (run->readNext()) {
      ASSERT_TRUE(merge.add(item));
    } else
      delete run;
  }
  EXPECT_EQ(merge.merge(&out), 1);
  EXPECT_EQ(merge.getCount(), 0);
}

TEST(SortMerge, OrderIsValueThenRunThenPositionUnsigned) {
  const MergeCase cases[] = {
      {"values compare unsigned", {{1, {{10, 0x80000000u}}}, {2, {{20, 1}}}}, {{20, 2}, {10, 1}}},
      {"equal values: the smaller run number first",
       {{7, {{1, 5}}}, {3, {{2, 5}}}},
       {{2, 3}, {1, 7}}},
      {"run numbers compare unsigned",
       {{0xFFFFFFFFu, {{1, 5}}}, {1, {{2, 5}}}},
       {{2, 1}, {1, 0xFFFFFFFFu}}},
      {"equal value and run number: the smaller position first",
       {{4, {{1, 1}, {2, 9}}}, {4, {{3, 9}}}},
       {{1, 4}, {3, 4}, {2, 4}}},
      {"a run is read to its end, interleaved with the others",
       {{1, {{11, 1}, {12, 4}, {13, 6}}}, {2, {{21, 2}, {22, 3}, {23, 7}}}},
       {{11, 1}, {21, 2}, {22, 2}, {12, 1}, {13, 1}, {23, 2}}},
      {"an empty run never joins", {{1, {}}, {2, {{5, 5}}}}, {{5, 2}}},
      {"no runs: nothing written", {}, {}},
  };
  for (const MergeCase& c : cases) {
    vMemStream out;
    mergeRuns(c.runs, out);
    EXPECT_EQ(unpack(streamBytes(out)), c.expected) << c.name;
  }
}

TEST(SortMerge, TruncatedRunEndsAtItsLastWholeEntry) {
  vMemStream out;
  vsSortMerge merge;
  auto* run = new vsSortRun(
      3, memoryOf(packEntries({{1, 1}, {2, 2}}) + std::string("\x09\x09\x09\x09", 4)));
  vStatus* item = run;
  ASSERT_TRUE(run->readNext());
  ASSERT_TRUE(merge.add(item));
  merge.merge(&out);
  EXPECT_EQ(unpack(streamBytes(out)), (Entries{{1, 3}, {2, 3}}));
}

TEST(SortMerge, MatchesAStableSortOfAllEntries) {
  const uint32_t seed = test_seed::seed(20240611, "SortMerge.MatchesAStableSortOfAllEntries");
  std::mt19937 rng(seed);
  for (int round = 0; round < 20; ++round) {
    std::vector<std::pair<uint32_t, Entries>> runs;
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>>
        model; // value, run, position, doc
    const int count = 1 + int(rng() % 6);
    for (int r = 0; r < count; ++r) {
      // Run numbers may repeat, as two runs of one module may.
      const uint32_t number = rng() % 4 == 0 ? 0x80000000u + (rng() % 3) : rng() % 5;
      std::vector<uint32_t> values(rng() % 30);
      for (uint32_t& v : values) v = rng() % 4 == 0 ? 0xFFFFFF00u + rng() % 8 : rng() % 12;
      std::sort(values.begin(), values.end());
      Entries entries;
      for (size_t i = 0; i < values.size(); ++i) {
        const uint32_t doc = 1000 + uint32_t(r * 100 + i);
        entries.emplace_back(doc, values[i]);
        model.emplace_back(values[i], number, uint32_t(i + 1), doc);
      }
      runs.emplace_back(number, entries);
    }
    std::stable_sort(model.begin(), model.end(), [](const auto& a, const auto& b) {
      return std::make_tuple(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
             std::make_tuple(std::get<0>(b), std::get<1>(b), std::get<2>(b));
    });
    Entries expected;
    for (const auto& m : model) expected.emplace_back(std::get<3>(m), std::get<1>(m));
    vMemStream out;
    mergeRuns(runs, out);
    const Entries got = unpack(streamBytes(out));
    // Entries equal in value, run number and position (two runs of one
    // number) may come in either order; compare as sorted multisets there.
    ASSERT_EQ(got.size(), expected.size()) << "seed " << seed << " round " << round;
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i].second, expected[i].second)
          << "seed " << seed << " round " << round << " at " << i;
    Entries a = got, b = expected;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << "seed " << seed << " round " << round;
  }
}

// ---------------------------------------------------------------- sort by fields

// A module description (plain ASCII) with one field of each kind the sort
// ranks differently; no sort levels (the key set is given).
const char kSortFields[] =
    "[Module]\nId=5\nName=Fields\nFieldCount=4\n"
    "[Module.1]\nSection=Kind\n[Kind]\nName=Kind\nID=10\nFieldType=Line\ndefsort=5\n"
    "[Module.2]\nSection=Accepted\n[Accepted]\nName=Accepted\nID=11\nFieldType=Date\n"
    "[Module.3]\nSection=Pages\n[Pages]\nName=Pages\nID=12\nFieldType=Number\n"
    "[Module.4]\nSection=Number\n[Number]\nName=Number\nID=13\nFieldType=ShortLine\n";

struct FieldCase {
  const char* name;
  std::vector<int32_t> spec;                      // field ids of levels 1..3
  std::vector<std::pair<int32_t, Entries>> lists; // key lists by field id
  Entries previous;                               // "mailkey.rs1" after its word; none when empty
  std::vector<uint32_t> documents;
  Entries expected; // (document, rank at level 1)
};

TEST(SortModuleByField, RanksFromKeyLists) {
  const uint32_t kA = textKey("A"), kB = textKey("B");
  const FieldCase cases[] = {
      {"documents without a value get defsort and keep document-number order",
       {10},
       {},
       {},
       {1003, 1001, 1002},
       {{1001, 5}, {1002, 5}, {1003, 5}}},
      {"a Line field ranks by changes of the key: A A B gives 1 1 2",
       {10},
       {{10, {{1001, kA}, {1003, kA}, {1002, kB}}}},
       {},
       {1001, 1002, 1003},
       {{1001, 1}, {1003, 1}, {1002, 2}}},
      {"a document missing from the key list sorts by its default",
       {10},
       {{10, {{1001, kA}, {1002, kB}}}},
       {},
       {1001, 1002, 1004},
       {{1001, 1}, {1002, 2}, {1004, 5}}},
      {"entries of documents outside the set are passed over",
       {10},
       {{10, {{1500, kA}, {1002, kB}, {1001, kB}}}},
       {},
       {1001, 1002},
       {{1001, 2}, {1002, 2}}},
      {"a ShortLine field ranks as a Line field",
       {13},
       {{13, {{1002, kA}, {1001, kB}}}},
       {},
       {1001, 1002},
       {{1002, 1}, {1001, 2}}},
      {"a Date field ranks by the date; several dates: the earliest",
       {11},
       {{11, {{1002, 100}, {1001, 200}, {1002, 300}, {1003, 400}}}},
       {},
       {1001, 1002, 1003},
       {{1002, 100}, {1001, 200}, {1003, 400}}},
      {"a Number key of -1 sorts after every other one",
       {12},
       {{12, {{1002, 5}, {1003, 7}, {1001, 0xFFFFFFFFu}}}},
       {},
       {1001, 1002, 1003},
       {{1002, 5}, {1003, 7}, {1001, 0xFFFFFFFFu}}},
      {"the second level breaks ties of the first",
       {10, 11},
       {{10, {{1001, kA}, {1002, kA}, {1003, kA}}}, {11, {{1003, 1}, {1001, 2}, {1002, 3}}}},
       {},
       {1001, 1002, 1003},
       {{1003, 1}, {1001, 1}, {1002, 1}}},
      {"a free level takes the module's previous order; new documents first",
       {10},
       {},
       {{1003, 9}, {1001, 9}, {1002, 9}},
       {1001, 1002, 1003, 1004},
       {{1004, 5}, {1003, 5}, {1001, 5}, {1002, 5}}},
      {"three levels leave no level for the previous order",
       {10, 11, 12},
       {},
       {{1003, 9}, {1001, 9}, {1002, 9}},
       {1001, 1002, 1003},
       {{1001, 5}, {1002, 5}, {1003, 5}}},
  };
  for (const FieldCase& c : cases) {
    ScratchDir dir;
    writeFile(dir / "module.mdf", kSortFields);
    for (const auto& [id, entries] : c.lists)
      writeFile(dir / ("mailkey." + std::to_string(id)), packEntries(entries));
    if (!c.previous.empty())
      writeFile(dir / "mailkey.rs1", std::string(4, '\0') + packEntries(c.previous));
    vsModule module((dir / "module.mdf").c_str(), "src", "arx", "pics", 0);
    vsSortSpec spec;
    for (size_t i = 0; i < c.spec.size(); ++i) spec.setField(int32_t(i), c.spec[i]);
    vLongSet set;
    for (uint32_t d : c.documents) set.add(d);
    vMemStream out;
    EXPECT_EQ(sortModuleByField(&module, set, spec, &out, nullptr), 1) << c.name;
    EXPECT_FALSE(out.isError()) << c.name;
    EXPECT_EQ(unpack(streamBytes(out)), c.expected) << c.name;
  }
}

// ---------------------------------------------------------------- resort after changes

// A document of the model: its texts of Kind (Line) and Number (ShortLine),
// its dates of Accepted and its page counts.
struct ModelDocument {
  std::vector<std::string> kinds;
  std::vector<std::string> numbers;
  std::vector<uint32_t> dates;
  std::vector<uint32_t> pages;
};
using Model = std::map<uint32_t, ModelDocument>;

// The key lists of kSortFields as the store keeps them: a text list in the
// order of the texts, one entry per document under its smallest text keyed
// by the text's CRC; a Date or Number list with every distinct value of every
// document, ascending.
void writeModelKeyLists(const ScratchDir& dir, const Model& model) {
  auto texts = [&](int32_t id, std::vector<std::string> ModelDocument::*of) {
    std::vector<std::pair<std::string, uint32_t>> order;
    for (const auto& [doc, m] : model)
      if (!(m.*of).empty())
        order.emplace_back(*std::min_element((m.*of).begin(), (m.*of).end()), doc);
    std::sort(order.begin(), order.end());
    Entries list;
    for (const auto& [text, doc] : order) list.emplace_back(doc, textKey(text));
    writeFile(dir / ("mailkey." + std::to_string(id)), packEntries(list));
  };
  auto numbers = [&](int32_t id, std::vector<uint32_t> ModelDocument::*of) {
    Entries list;
    for (const auto& [doc, m] : model) {
      std::vector<uint32_t> values = m.*of;
      std::sort(values.begin(), values.end());
      values.erase(std::unique(values.begin(), values.end()), values.end());
      for (uint32_t v : values) list.emplace_back(doc, v);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const Entry& a, const Entry& b) { return a.second < b.second; });
    writeFile(dir / ("mailkey." + std::to_string(id)), packEntries(list));
  };
  texts(10, &ModelDocument::kinds);
  numbers(11, &ModelDocument::dates);
  numbers(12, &ModelDocument::pages);
  texts(13, &ModelDocument::numbers);
}

// Documents stored, removed and stored again between two lists, with many
// ties at every level (Kind's default 5 among its ranks, which new texts
// renumber): the list made from the earlier one has the bytes of a sort of
// every document, also when the earlier list is stale or the changed
// documents are not all named.
TEST(ResortModule, GivesTheBytesOfASortOfEveryDocument) {
  struct Case {
    const char* name;
    std::vector<int32_t> spec; // field ids of levels 1..3
  };
  const Case cases[] = {
      {"Line with its default among the ranks, then Date", {10, 11}},
      {"Date, then Number, the third level free", {11, 12}},
      {"Line alone", {10}},
      {"ShortLine, Number, Line", {13, 12, 10}},
  };
  const uint32_t seed =
      test_seed::seed(20261215, "ResortModule.GivesTheBytesOfASortOfEveryDocument");
  for (const Case& c : cases) {
    std::mt19937 rng(seed);
    ScratchDir dir;
    writeFile(dir / "module.mdf", kSortFields);
    vsModule module((dir / "module.mdf").c_str(), "src", "arx", "pics", 0);
    vsSortSpec spec;
    for (size_t i = 0; i < c.spec.size(); ++i) spec.setField(int32_t(i), c.spec[i]);

    auto text = [&] {
      std::string t(1 + rng() % 2, 'A');
      for (char& ch : t) ch = char('A' + rng() % 6);
      return t;
    };
    auto values = [&](auto make) {
      std::vector<decltype(make())> out(rng() % 4 == 0 ? 0 : 1 + rng() % 2);
      for (auto& v : out) v = make();
      return out;
    };
    auto makeDocument = [&] {
      return ModelDocument{
          values(text), values(text), values([&] { return uint32_t(1 + rng() % 6); }),
          values([&] { return rng() % 8 == 0 ? 0xFFFFFFFFu : uint32_t(rng() % 5); })};
    };
    Model model;
    uint32_t nextDoc = 1000;
    for (int i = 0; i < 40; ++i) model[nextDoc++] = makeDocument();
    auto sortAll = [&](const Model& m) {
      writeModelKeyLists(dir, m);
      vLongSet set;
      for (const auto& entry : m) set.add(entry.first);
      vMemStream out;
      EXPECT_EQ(vsSortModuleAfresh(&module, set, spec, &out), 1);
      return streamBytes(out);
    };

    for (int round = 0; round < 30; ++round) {
      const std::string where = std::string(c.name) + ", seed " + std::to_string(seed) + " round " +
                                std::to_string(round);
      std::string previous = sortAll(model);
      const uint32_t roll = rng() % 8;
      Entries stale = unpack(previous);
      if (roll == 0) {
        std::shuffle(stale.begin(), stale.end(), rng);
      } else if (roll == 1 && !stale.empty()) {
        stale.push_back(stale.front()); // a document twice
        stale.erase(stale.begin() + std::ptrdiff_t(rng() % stale.size()));
      }
      if (roll <= 1) previous = packEntries(stale);

      vLongSet changed;
      bool hintsAll = rng() % 6 != 0;
      for (int k = int(rng() % 8); k > 0; --k) { // stored anew
        const uint32_t doc = rng() % 3 == 0 ? 1000 + rng() % (nextDoc - 1000) : nextDoc++;
        model[doc] = makeDocument();
        changed.add(doc);
      }
      for (int k = int(rng() % 6); k > 0 && !model.empty(); --k) { // removed
        auto victim = model.begin();
        std::advance(victim, std::ptrdiff_t(rng() % model.size()));
        if (rng() % 2 == 0) changed.add(victim->first);
        model.erase(victim);
      }
      for (int k = int(rng() % 4); k > 0 && !model.empty(); --k) { // stored again, changed
        auto restored = model.begin();
        std::advance(restored, std::ptrdiff_t(rng() % model.size()));
        restored->second = makeDocument();
        if (hintsAll) changed.add(restored->first);
      }

      const std::string expected = sortAll(model);
      vLongSet set;
      for (const auto& entry : model) set.add(entry.first);
      vMemStream out;
      EXPECT_EQ(
          vsResortModule(&module, set, changed, reinterpret_cast<const uint8_t*>(previous.data()),
                         uint32_t(previous.size()), spec, &out),
          1)
          << where;
      EXPECT_FALSE(out.isError()) << where;
      ASSERT_EQ(unpack(streamBytes(out)), unpack(expected)) << where;
    }
  }
}

// ---------------------------------------------------------------- the module's sorted list

constexpr int32_t kModuleId = 401;

// Kind: Line, first sort level, default 3; Accepted: Date, second level,
// several values; Pages: Number, a key list without a sort level.
const char kSortedModule[] =
    "[Module]\nId=401\nName=Sorted\nFieldCount=3\n"
    "[Module.1]\nSection=Kind\n[Kind]\nName=Kind\nID=10\nFieldType=Line\nSort=1\ndefsort=3\n"
    "[Module.2]\nSection=Accepted\n[Accepted]\nName=Accepted\nID=11\nFieldType=Date\nSort=2\n"
    "MultiCount=True\n"
    "[Module.3]\nSection=Pages\n[Pages]\nName=Pages\nID=12\nFieldType=Number\nFast=True\n";

// No sort level: Kind only sortable, Pages fast.
const char kUnsortedModule[] =
    "[Module]\nId=401\nName=Unsorted\nFieldCount=2\n"
    "[Module.1]\nSection=Kind\n[Kind]\nName=Kind\nID=10\nFieldType=Line\nSortable=True\n"
    "[Module.2]\nSection=Pages\n[Pages]\nName=Pages\nID=12\nFieldType=Number\nFast=True\n";

// Records the texts the sink puts into its list.
class ListSink : public vProgressReceiver {
 public:
  std::vector<std::string> texts;

 protected:
  void onLogList(const vString& text) override { texts.emplace_back(text.c_str()); }
};

void resetSortEngine() {
  d_closedb();
  d_clearoption(0x7FFFFFFF);
  d_setoption(3);
  dbSetEngineErrorHook(nullptr);
}

class ModuleSort : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSortEngine();
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    vsLockRegistry::setDumpFile((dir / "program.stk").c_str());
    logins = std::make_unique<vsLoginList>();
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(dir.path().c_str());
    removeTempFiles();
  }
  void TearDown() override {
    removeTempFiles();
    dbsDestroyBase();
    logins.reset();
    resetSortEngine();
    vsLockRegistry::setDumpFile(nullptr);
    vsSetBaseLockWait(15000);
    vLongSet::setStart(0);
    vSet::setStart(0);
  }

  // Opens the base with one module of the description; own() is its session.
  void openModule(const char* description) {
    vCreateFolder((dir / "m").c_str());
    writeFile(dir / "m/module.mdf", description);
    ASSERT_EQ(
        dbsAddModule((dir / "m/module.mdf").c_str(), "m/src", "m/arx", "m/pics", vsOpenCreate), 1);
    ASSERT_EQ(dbsOpenBase(), 1);
    module = dbsGetBase()->findModule(kModuleId);
    ASSERT_NE(module, nullptr);
  }
  vsStorageSession* own() { return dbsGetBase()->getOwnSession(); }
  std::string path(const char* name) { return dir / (std::string("m/") + name); }
  std::string sortedList() { return readFile(path("mailkey.rs1")); }

  // Stores a document's records: DOC, the values of Kind and Accepted (and a
  // page count), and membership of the mask of every document unless told
  // otherwise. flags as for createPrm: 2 leaves the key lists alone.
  void storeDocument(uint32_t docNo, const std::vector<const char*>& kinds,
                     const std::vector<const char*>& dates, int32_t flags, bool inMask = true) {
    ASSERT_NE(own()->selectModuleDatabase(kModuleId, dbLaw), 0);
    ASSERT_TRUE(createDocRecord(docNo));
    ASSERT_EQ(d_setowner(lawdb::DOCFLD), 0);
    vsTemplate* main = module->getMainTemplate();
    vDateTime now;
    now.setZero();
    auto store = [&](int32_t id, const std::vector<const char*>& texts) {
      vsField* field = main->findField(id);
      if (field == nullptr || texts.empty()) return;
      vsFieldValue value(field);
      for (const char* t : texts) value.addText(t);
      ASSERT_EQ(createPrm(docNo, value, module, now, flags), 1) << docNo;
    };
    store(10, kinds);
    store(11, dates);
    store(12, {"7"});
    if (inMask) {
      ASSERT_EQ(createParam(docNo, 2, 0), 1);
    }
  }

  // The five documents of the sorted-module tests.
  void storeFive() {
    storeDocument(1000, {}, {"01.01.2000"}, vsPrmNoKeyLists);
    storeDocument(1001, {"a"}, {"01.01.2001"}, vsPrmNoKeyLists);
    storeDocument(1002, {"B"}, {"01.01.1999"}, vsPrmNoKeyLists);
    storeDocument(1003, {"A"}, {"01.01.1995"}, vsPrmNoKeyLists);
    storeDocument(1004, {"A"}, {"01.01.2000", "01.01.1990"}, vsPrmNoKeyLists);
    ASSERT_EQ(own()->reopenModule(kModuleId), 1) << own()->getText();
  }

  // The module sort request as the dispatcher makes it: under the session's
  // read hold, with the sink's handle as the last input item.
  int32_t sortRequest(ListSink& sink) {
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    vStatus* item = new vPrm(int32_t(handle.get()));
    input.add(item);
    EXPECT_EQ(own()->lockBaseRead("serveRequest=42"), 1);
    const int32_t result = own()->sortModule(kModuleId, &input);
    EXPECT_EQ(vsGetBaseLockHolder(), own()) << "the read hold is taken again";
    own()->unlockBaseRead();
    return result;
  }

  ScratchDir dir;
  std::unique_ptr<vsLoginList> logins;
  vsModule* module = nullptr;
};

using test_text::cp;

TEST_F(ModuleSort, SortRequestRebuildsKeyListsAndWritesTheSortedList) {
  openModule(kSortedModule);
  storeFive();
  ListSink sink;
  EXPECT_EQ(sortRequest(sink), 1);
  EXPECT_FALSE(own()->isError()) << own()->getText();

  // Kind ranks A 1, B 2, none 3 (defsort); ties by the earliest date.
  const Entries expected = {{1004, 1}, {1003, 1}, {1001, 1}, {1002, 2}, {1000, 3}};
  EXPECT_EQ(sortedList(), pythonSortedList(expected));
  // Every field that takes part in sorting has its key list.
  EXPECT_EQ(
      unpack(readFile(path("mailkey.10"))),
      (Entries{
          {1001, textKey("A")}, {1003, textKey("A")}, {1004, textKey("A")}, {1002, textKey("B")}}));
  EXPECT_EQ(unpack(readFile(path("mailkey.11"))).size(), 6u);
  EXPECT_EQ(unpack(readFile(path("mailkey.12"))).size(), 5u);
  EXPECT_FALSE(fileExists(path("mailkey.rs1.tmp")));
  // The module was reopened: it holds the new list.
  vMemStream* held = own()->getModuleBufferStream(kModuleId);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(std::string(4, '\0') + streamBytes(*held), sortedList());

  const std::string title = module->getTitle().c_str();
  const std::vector<std::string> texts = {
      cp("Сортировка по 'Kind' модуля '") + title + "' ",
      cp("Сортировка по 'Accepted' модуля '") + title + "' ",
      cp("Сортировка по 'Pages' модуля '") + title + "' ",
      cp("Сортировка списка модуля ") + title,
      cp("Сортировка модуля успешно завершена."),
  };
  EXPECT_EQ(sink.texts, texts);
  EXPECT_EQ(vsLockRegistry::instance().countFor(vGetCurrentThreadId()), 0);
}

TEST_F(ModuleSort, ModuleWithoutSortLevelKeepsItsSortedList) {
  openModule(kUnsortedModule);
  storeDocument(1000, {"B"}, {}, vsPrmNoKeyLists);
  storeDocument(1001, {"A"}, {}, vsPrmNoKeyLists);
  const std::string old = std::string(4, '\0') + packEntries({{1001, 1}, {1000, 2}});
  writeFile(path("mailkey.rs1"), old);
  ListSink sink;
  EXPECT_EQ(sortRequest(sink), 1);
  EXPECT_FALSE(own()->isError()) << own()->getText();
  EXPECT_EQ(sortedList(), old);
  // The key lists were rebuilt all the same.
  EXPECT_EQ(unpack(readFile(path("mailkey.10"))),
            (Entries{{1001, textKey("A")}, {1000, textKey("B")}}));
  EXPECT_EQ(unpack(readFile(path("mailkey.12"))).size(), 2u);
  EXPECT_EQ(sink.texts.back(), cp("Сортировка модуля успешно завершена."));
  // Storing a document does not touch it either.
  EXPECT_EQ(own()->sortDocument(kModuleId, 1002), 1);
  EXPECT_EQ(sortedList(), old);
}

TEST_F(ModuleSort, UnknownModuleAndBadSinkHandle) {
  openModule(kSortedModule);
  vPrmList input;
  vStatus* item = new vPrm(int32_t(0));
  input.add(item);
  EXPECT_EQ(own()->sortModule(999, &input), 0);
  EXPECT_EQ(own()->sortDocument(999, 1000), 0);
  EXPECT_EQ(own()->unsortDocument(999, 1000), 0);

  // A sink handle nobody registered is refused before anything is touched.
  vPrmList bad;
  vStatus* wrong = new vPrm(int32_t(0x7A5E1234));
  bad.add(wrong);
  EXPECT_EQ(own()->sortModule(kModuleId, &bad), 1);
  EXPECT_EQ(own()->getCode(), erHandleUnknown);
  EXPECT_FALSE(fileExists(path("mailkey.rs1")));
}

TEST_F(ModuleSort, StoringAndRemovingADocumentResortsTheList) {
  openModule(kSortedModule);
  storeFive();
  ListSink sink;
  ASSERT_EQ(sortRequest(sink), 1);
  const std::string sorted = sortedList();

  // A document already in the mask is listed once.
  removeTempFiles();
  EXPECT_EQ(own()->sortDocument(kModuleId, 1001), 1);
  EXPECT_EQ(sortedList(), sorted);

  // A new document: its key-list entries are made as the document store
  // makes them; it is not in the mask yet.
  removeTempFiles();
  storeDocument(1005, {"A"}, {"01.01.1980"}, 0, false);
  EXPECT_EQ(own()->sortDocument(kModuleId, 1005), 1) << own()->getText();
  EXPECT_EQ(sortedList(),
            pythonSortedList({{1005, 1}, {1004, 1}, {1003, 1}, {1001, 1}, {1002, 2}, {1000, 3}}));
  // The backup taken first brings the list back when the operation fails.
  EXPECT_TRUE(fileExists(path("oldkey.rs1")));
  ASSERT_EQ(restoreKeyFiles(), 1);
  EXPECT_EQ(sortedList(), sorted);

  // Removing: from the list the module holds in memory.
  removeTempFiles();
  EXPECT_EQ(own()->unsortDocument(kModuleId, 9999), 1);
  EXPECT_EQ(sortedList(), sorted) << "a document not in the list: rewritten unchanged";
  EXPECT_EQ(own()->unsortDocument(kModuleId, 1003), 1);
  EXPECT_EQ(sortedList(), pythonSortedList({{1004, 1}, {1001, 1}, {1002, 2}, {1000, 3}}));
  // The list in memory is left whole and rewound for its other readers.
  vMemStream* held = own()->getModuleBufferStream(kModuleId);
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(held->isError());
  EXPECT_EQ(held->getPosition(), 0);
  EXPECT_EQ(std::string(4, '\0') + streamBytes(*held), sorted);
  EXPECT_FALSE(own()->isError());
}

TEST_F(ModuleSort, ModuleWithoutSortedListInMemoryIsNotGivenOne) {
  openModule(kUnsortedModule);
  ASSERT_EQ(own()->getModuleBufferStream(kModuleId), nullptr);
  EXPECT_EQ(own()->unsortDocument(kModuleId, 1000), 1);
  EXPECT_FALSE(fileExists(path("mailkey.rs1")));
}

TEST_F(ModuleSort, ListThatCannotBeWrittenLeavesTheOldOneAndReportsTheError) {
  openModule(kSortedModule);
  storeFive();
  const std::string old = std::string(4, '\0') + packEntries({{1003, 1}, {1000, 2}});
  writeFile(path("mailkey.rs1"), old);
  ASSERT_EQ(own()->reopenModule(kModuleId), 1);

  struct Case {
    const char* name;
    bool directory; // the new list's file is a folder; else a device that takes no bytes
    uint32_t code;
  };
  const Case cases[] = {{"cannot be created", true, erFileOpen},
                        {"cannot be written", false, erFileWrite}};
  for (const Case& c : cases) {
    const std::string temp = path("mailkey.rs1.tmp");
    // The obstacle where the new list is written; a failed list is deleted,
    // so the device link is made again before every operation.
    auto block = [&] {
      if (c.directory) {
        if (!fileExists(temp)) {
          ASSERT_TRUE(vCreateFolder(temp.c_str()));
        }
      } else {
        ASSERT_FALSE(fileExists(temp)) << "the failed list is deleted";
        ASSERT_EQ(::symlink("/dev/full", temp.c_str()), 0);
      }
      own()->clearError();
      removeTempFiles();
    };

    block();
    EXPECT_EQ(own()->sortDocument(kModuleId, 1004), 0) << c.name;
    EXPECT_EQ(own()->getCode(), c.code) << c.name;
    EXPECT_EQ(sortedList(), old) << c.name;
    block();
    EXPECT_EQ(own()->unsortDocument(kModuleId, 1003), 0) << c.name;
    EXPECT_EQ(own()->getCode(), c.code) << c.name;
    EXPECT_EQ(sortedList(), old) << c.name;

    block();
    ListSink sink;
    EXPECT_EQ(sortRequest(sink), 1) << c.name;
    EXPECT_EQ(own()->getCode(), c.code) << c.name;
    EXPECT_EQ(sortedList(), old) << c.name;
    ASSERT_GE(sink.texts.size(), 2u) << c.name;
    EXPECT_EQ(sink.texts.back(), cp("Сортировка модуля завершена с ошибками.")) << c.name;
    vString error;
    vStatus copy(*own());
    copy.getErrorText(error);
    EXPECT_EQ(sink.texts[sink.texts.size() - 2], error.c_str()) << c.name;

    if (c.directory)
      vRemoveFolder(temp.c_str());
    else {
      EXPECT_FALSE(fileExists(temp)) << "the failed list is deleted";
    }
  }
  own()->clearError();
}

TEST_F(ModuleSort, BaseLockNotGivenIsReportedAndNothingIsWritten) {
  openModule(kSortedModule);
  storeFive();
  vsSetBaseLockWait(100);
  std::atomic<bool> held{false}, done{false};
  vsStorageSession other;
  std::thread holder([&] {
    ASSERT_EQ(other.lockBaseRead("serveRequest=19"), 1);
    held = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    other.unlockBaseRead();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // This thread holds nothing while the other one holds the lock: giving the
  // read hold back is recorded as a release without a take, and that record
  // is taken out again below.
  ListSink sink;
  vHandleScope<vProgressSink> handle(&sink);
  vPrmList input;
  vStatus* item = new vPrm(int32_t(handle.get()));
  input.add(item);
  own()->clearError();
  EXPECT_EQ(own()->sortModule(kModuleId, &input), 1);
  done = true;
  holder.join();
  vsLockRegistry::instance().remove();

  EXPECT_EQ(own()->getCode(), erServe);
  EXPECT_FALSE(fileExists(path("mailkey.rs1")));
  EXPECT_FALSE(fileExists(path("mailkey.10")));
  ASSERT_EQ(sink.texts.size(), 2u);
  EXPECT_EQ(sink.texts.back(), cp("Сортировка модуля завершена с ошибками."));
  EXPECT_NE(readFile(dir / "program.stk").find("lockBaseRead error"), std::string::npos);
  EXPECT_EQ(vsLockRegistry::instance().countFor(vGetCurrentThreadId()), 0);
  own()->clearError();
}

} // namespace
