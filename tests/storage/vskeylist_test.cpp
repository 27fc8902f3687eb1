/*
 * Checks the sorted key lists that storage keeps as mailkey files: single changes, gathered
 * changes, full rebuilds, and the way back after a failure. Tables of document and key pairs go
 * through listBytes both to seed a list and to state the result, so nearly every test compares
 * whole files byte by byte. String inserts and rebuilds also read database records, which the make
 * functions of the fixture must store before the call under test. The fault hook, the gathering
 * switch and the backups belong to the storage module and not to a fixture object, so tests have
 * to leave them cleared.
 */
#include "storage/vskeylist.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vlongset.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"
#include "lawdb_fixture.h"
#include "storage/vsfieldvalue.h"
#include "storage/vslinechain.h"
#include "storage/vsscheme.h"

using lawtest::LawDbTest;
using storage_test::fileExists;
using storage_test::readFile;
using storage_test::textKey;
using storage_test::writeFile;

namespace {

using Entry = std::pair<uint32_t, uint32_t>; // document, key
using Entries = std::vector<Entry>;

// The bytes of a key list written by hand from its table: per entry the
// document number, then the key, each u32 little-endian.
std::string listBytes(const Entries& entries) {
  std::string out;
  for (const Entry& e : entries) {
    for (uint32_t v : {e.first, e.second}) {
      // The shift takes the lowest byte first whatever the host's byte order: 1100 is 0x44C and
      // becomes 4C 04 00 00.
      for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
    }
  }
  return out;
}

// Date keys count seconds, so 02.01.1901 has exactly this key and 01.01.1901 has 0.
constexpr uint32_t kDay = 86400;

// All lists of a test lie in the one folder dir_ and differ only by the field id in their names.
// Cases that share a test therefore take a new id each, or one case would start from the list
// another left.
class KeyList : public LawDbTest {
 protected:
  void SetUp() override {
    LawDbTest::SetUp();
    removeTempFiles();
    // The hook is set through a free function and outlives a test that stopped at a failed
    // assertion, so it is cleared at both ends.
    vsSetKeyListFaultHook(nullptr);
  }
  void TearDown() override {
    // The hook goes first, so that a failure still being injected cannot reach the clean-up below.
    vsSetKeyListFaultHook(nullptr);
    removeTempFiles();
    LawDbTest::TearDown();
  }

  const char* folder() const { return dir_.path().c_str(); }
  std::string listPath(int32_t fieldId) const {
    return dir_ / ("mailkey." + std::to_string(fieldId));
  }
  std::string list(int32_t fieldId) const { return readFile(listPath(fieldId)); }

  // Writes `before` as key list `id` in two folders, then makes the changes
  // change(0, folder) .. change(steps - 1, folder) one by one in the first
  // and gathered, as a request makes them, in the second: both lists must be
  // the same bytes, and changed.
  void expectGatheredWritesOneByOne(int32_t id, const Entries& before, size_t steps,
                                    const std::function<int(size_t, const char*)>& change) {
    // Two folders let both runs work on a file of the same name and the same starting bytes
    // without seeing each other's result.
    const std::string oneByOne = dir_ / "one";
    const std::string gathered = dir_ / "all";
    const std::string name = "/mailkey." + std::to_string(id);
    for (const std::string& f : {oneByOne, gathered}) {
      ASSERT_TRUE(vCreateFolder(f.c_str()));
      writeFile(f + name, listBytes(before));
    }
    // Gathering is off here, so each change is finished in the file before the next one reads it.
    for (size_t i = 0; i < steps; ++i) ASSERT_EQ(change(i, oneByOne.c_str()), 1) << "step " << i;
    // Backups stay after a successful change; they are dropped so that the gathered run does not
    // begin with those of the first run.
    removeTempFiles();

    vsGatherKeyLists(true);
    for (size_t i = 0; i < steps; ++i) {
      ASSERT_EQ(change(i, gathered.c_str()), 1) << "step " << i;
      // Called once per step, because each step stands for the change of one document within the
      // request.
      vsKeepDocumentKeyLists();
    }
    // The gathered changes must be applied before the file is read below; an empty result is what
    // counts as success.
    EXPECT_TRUE(vsApplyGatheredKeyLists(false).isEmpty());
    // Switched off again so that later changes in the same process go to their files one by one.
    vsGatherKeyLists(false);

    const std::string expected = readFile(oneByOne + name);
    // Two runs that both did nothing would also agree, so the result has to differ from the
    // starting bytes.
    EXPECT_NE(expected, listBytes(before));
    EXPECT_EQ(readFile(gathered + name), expected);
  }

  // A field descriptor kept for the test's lifetime.
  vsField* field(int32_t id, vsFieldType type, vsCaseMode mode = caseUp) {
    // The constructor's number just runs 1, 2, 3 within a test, while setId gives the id that
    // names the list file. Holding the descriptors by pointer keeps the returned addresses valid
    // when the vector grows.
    fields_.push_back(std::make_unique<vsField>(uint16_t(fields_.size() + 1)));
    vsField* f = fields_.back().get();
    f->setId(id);
    f->setType(type);
    f->setCaseMode(mode);
    // Tests pass several texts for one field, such as "5", "5", "9".
    f->setMultiValue(true);
    return f;
  }
  // The texts are added in the order given, unsorted and not folded, so sorting, conversion and
  // case are left to the code under test.
  std::unique_ptr<vsFieldValue> value(vsField* f, const std::vector<std::string>& texts) {
    auto v = std::make_unique<vsFieldValue>(f);
    for (const std::string& t : texts) v->addValue(t.c_str());
    return v;
  }

  // A line-dictionary entry of the field whose document set is docs.
  void makeStrVal(uint32_t id, int32_t fieldId, const std::string& name,
                  std::vector<uint32_t> docs) {
    // The value id is at 0, the field id at 4 and the name at 6. The buffer starts as zeros, so a
    // name shorter than 64 bytes is padded with them, and a longer one is cut.
    uint8_t rec[lawtest::kStrValSize] = {};
    lawtest::put32(rec, id);
    lawtest::put16(rec + 4, uint16_t(fieldId));
    std::memcpy(rec + 6, name.data(), std::min<size_t>(64, name.size()));
    ASSERT_EQ(d_createrecord(lawdb::PSTRVAL, rec), 0);
    vLongSet set(64, 64);
    for (uint32_t d : docs) set.add(d);
    // The set is stored after the record exists, because it goes into that record's own set field
    // and the chain belonging to it.
    ASSERT_EQ(storeSetToChain(set, vsStrValSet, rec), 1);
  }
  // A document with one field record owning value records through the set.
  void makeDocValues(uint32_t doc, int32_t fieldId, int type, int set, int record,
                     const std::vector<std::vector<uint8_t>>& values) {
    // Records are linked through the current record, so the order matters: the document becomes
    // owner of the field record, and the field record becomes owner of the values. Taking the
    // field as owner must come before the first value is created, since each creation makes the
    // new record current.
    ASSERT_TRUE(makeDoc(doc));
    ASSERT_EQ(d_setowner(lawdb::DOCFLD), 0);
    uint8_t pf[lawtest::kFieldSize] = {};
    lawtest::put16(pf, uint16_t(fieldId));
    lawtest::put16(pf + 2, uint16_t(type));
    ASSERT_EQ(d_createrecord(lawdb::PFIELD, pf), 0);
    ASSERT_EQ(d_connectset(lawdb::DOCFLD), 0);
    ASSERT_EQ(d_setowner(set), 0);
    for (const auto& v : values) {
      ASSERT_EQ(d_createrecord(record, v.data()), 0);
      ASSERT_EQ(d_connectset(set), 0);
    }
  }
  void makeDates(uint32_t doc, int32_t fieldId, const std::vector<uint32_t>& numbers) {
    std::vector<std::vector<uint8_t>> values;
    for (uint32_t n : numbers) {
      // The vector starts zeroed; the field id takes the first 2 bytes and the number the next 4.
      std::vector<uint8_t> rec(lawtest::kDtValueSize);
      lawtest::put16(rec.data(), uint16_t(fieldId));
      lawtest::put32(rec.data() + 2, n);
      values.push_back(rec);
    }
    makeDocValues(doc, fieldId, ftNumber, lawdb::FLDDTVAL, lawdb::PDTVALUE, values);
  }
  void makeShortValues(uint32_t doc, int32_t fieldId, const std::vector<std::string>& texts) {
    std::vector<std::vector<uint8_t>> values;
    for (const std::string& t : texts) {
      std::vector<uint8_t> rec(lawtest::kShValueSize);
      lawtest::put16(rec.data(), uint16_t(fieldId));
      // The text is cut at 14 bytes and stored without case folding, so callers pass it in the
      // form it should have in the record.
      std::memcpy(rec.data() + 2, t.data(), std::min<size_t>(14, t.size()));
      values.push_back(rec);
    }
    makeDocValues(doc, fieldId, ftShortLine, lawdb::FLDSHVAL, lawdb::PSHVALUE, values);
  }

  std::vector<std::unique_ptr<vsField>> fields_;
};

// ---- incremental changes ----

TEST_F(KeyList, MergeWorkedExamples) {
  struct Case {
    const char* name;
    vsFieldType type;
    bool listExists;
    Entries before;
    std::vector<std::string> values;
    Entries after;
  };
  const vDate y2000(2000, 1, 1);
  // Every case merges document 1200. In the first, its two 5s become one entry placed after {1100,
  // 5}, and its 9 goes to the end. Keys compare as unsigned numbers: the clamped values are
  // 0x7FFFFFFF and 0x80000000, so the negative one sorts after the positive one, just as -1 sorts
  // last.
  const Case cases[] = {
      {"equal numbers follow the old entries with that key",
       ftNumber,
       true,
       {{1100, 5}, {1101, 7}},
       {"5", "5", "9"},
       {{1100, 5}, {1200, 5}, {1101, 7}, {1200, 9}}},
      {"-1 has all bits set and sorts last",
       ftNumber,
       true,
       {{1100, 5}},
       {"-1"},
       {{1100, 5}, {1200, 0xFFFFFFFFu}}},
      {"a missing list is empty", ftNumber, false, {}, {"9", "3"}, {{1200, 3}, {1200, 9}}},
      {"numbers past 32 bits are clamped",
       ftNumber,
       true,
       {},
       {"99999999999", "-99999999999"},
       {{1200, 0x7FFFFFFFu}, {1200, 0x80000000u}}},
      {"dates are seconds since 1901",
       ftDate,
       true,
       {{1100, kDay}},
       {"02.01.1901", "01.01.1901"},
       {{1200, 0}, {1100, kDay}, {1200, kDay}}},
      {"long dates are day numbers",
       ftLongDate,
       true,
       {{1100, 730486}},
       {"01.01.2000"},
       {{1200, 730485}, {1100, 730486}}},
      {"no values leave the list as it is", ftNumber, true, {{1100, 5}}, {}, {{1100, 5}}},
  };
  // Pins the day number that the long date case is built on: 01.01.2000 must come directly before
  // the old entry with key 730486.
  ASSERT_EQ(keyValue(y2000), 730485u);
  int32_t id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    if (c.listExists) writeFile(listPath(id), listBytes(c.before));
    auto v = value(field(id, c.type), c.values);
    ASSERT_EQ(mergeKeyFile(v.get(), 1200, folder()), 1);
    if (c.values.empty() && !c.listExists) {
      EXPECT_FALSE(fileExists(listPath(id)));
      continue;
    }
    EXPECT_EQ(list(id), listBytes(c.after));
  }
  // The work file must be gone after successful merges, not only after failed ones.
  EXPECT_FALSE(fileExists(dir_ / "mailkey.tmp"));
}

TEST_F(KeyList, MergedBytesMatchPythonStruct) {
  // The same numbers as the first worked example, so only the way the expected bytes are made
  // differs.
  writeFile(listPath(9), listBytes({{1100, 5}, {1101, 7}}));
  auto v = value(field(9, ftNumber), {"5", "5", "9"});
  ASSERT_EQ(mergeKeyFile(v.get(), 1200, folder()), 1);
  std::string expected;
  // An independent packer makes the expected bytes, so a mistake in listBytes cannot hide by
  // standing on both sides of the comparison. The format '<8I' is eight little-endian 32-bit
  // numbers without padding.
  ASSERT_EQ(storage_test::runCommand(
                "python3 -c \"import struct,sys; "
                "sys.stdout.buffer.write(struct.pack('<8I',1100,5,1200,5,1101,7,1200,9))\"",
                expected),
            0);
  EXPECT_EQ(list(9), expected);
}

TEST_F(KeyList, RemoveDocument) {
  struct Case {
    const char* name;
    bool listExists;
    Entries before;
    Entries after;
  };
  const Case cases[] = {
      {"every entry of the document goes", true, {{1200, 1}, {1100, 5}, {1200, 9}}, {{1100, 5}}},
      {"a document without entries changes nothing", true, {{1100, 5}}, {{1100, 5}}},
      {"the last entries leave an empty list", true, {{1200, 5}}, {}},
      {"no list: success and no list made", false, {}, {}},
  };
  int32_t id = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    if (c.listExists) writeFile(listPath(id), listBytes(c.before));
    ASSERT_EQ(removeDocFromKeyFile(id, 1200, folder()), 1);
    // Removal neither makes nor deletes a list: one that loses its last entry stays as a file of
    // zero bytes.
    EXPECT_EQ(fileExists(listPath(id)), c.listExists);
    if (c.listExists) {
      EXPECT_EQ(list(id), listBytes(c.after));
    }
  }
}

TEST_F(KeyList, InsertStringEntryBeforeItsSuccessor) {
  const uint32_t A = textKey("A"), B = textKey("B"), C = textKey("C"), Z = textKey("Z");
  struct Dict {
    std::string name;
    std::vector<uint32_t> docs;
  };
  struct Case {
    const char* name;
    // The records already include the document being stored, so its own value is found there
    // although the list has no entry for it yet.
    std::vector<Dict> dictionary; // as the field-value records stand after the store
    Entries before;
    uint32_t doc;
    std::vector<std::string> values;
    Entries after;
  };
  // In the first case "b" folds to B, whose only document is 1002 itself, so the place is taken
  // from the next value C and its entry {1003, C}. In the second, A is also held by 1001, which
  // has an entry, so {1004, A} goes directly before that one.
  const Case cases[] = {
      {"a new value goes before the next value's first entry",
       {{"A", {1001}}, {"B", {1002}}, {"C", {1003}}},
       {{1001, A}, {1003, C}},
       1002,
       {"b"},
       {{1001, A}, {1002, B}, {1003, C}}},
      {"a shared value goes before its first entry",
       {{"A", {1001, 1004}}, {"C", {1003}}},
       {{1001, A}, {1003, C}},
       1004,
       {"a"},
       {{1004, A}, {1001, A}, {1003, C}}},
      {"a value after every other is appended",
       {{"A", {1001}}, {"Z", {1005}}},
       {{1001, A}},
       1005,
       {"z"},
       {{1001, A}, {1005, Z}}},
      {"the smallest value without regard to case decides",
       {{"B", {1006}}, {"C", {1003, 1006}}},
       {{1003, C}},
       1006,
       {"c", "B"},
       {{1006, B}, {1003, C}}},
      {"no list yet", {{"A", {1007}}}, {}, 1007, {"a"}, {{1007, A}}},
  };
  int32_t id = 30;
  // Runs on through all cases, so that no two dictionary records share an id.
  uint32_t valueId = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++id;
    for (const Dict& d : c.dictionary) makeStrVal(valueId++, id, d.name, d.docs);
    // An empty table means that no file exists at all, not a file without entries.
    if (!c.before.empty()) writeFile(listPath(id), listBytes(c.before));
    auto v = value(field(id, ftLine), c.values);
    ASSERT_EQ(insertStringKeyEntry(v.get(), c.doc, folder()), 1);
    EXPECT_EQ(list(id), listBytes(c.after));
  }
}

// A request's inserts (and a removal between them) gathered and applied in
// one pass give the bytes the changes one by one write: an insert whose
// successor is only an entry inserted before it in the same pass goes before
// that entry; one whose successor has no entry goes at the end.
TEST_F(KeyList, GatheredInsertsWriteWhatOneByOneWrites) {
  const int32_t id = 50;
  vsField* line = field(id, ftLine);
  const std::vector<std::string> names = {"A", "B", "C", "D", "E", "F", "G", "H"};
  // Documents 100.. hold the values; 300.. are stored by the request.
  std::mt19937 random(20261215);
  std::vector<std::vector<uint32_t>> holders(names.size());
  for (size_t v = 0; v < names.size(); ++v)
    for (uint32_t d = 300; d < 340; ++d)
      if (random() % 3 == 0) holders[v].push_back(d);
  // With no old entry for B, an insert of B has to find its place from entries made in the same
  // pass or from a later value.
  holders[1] = {300, 301}; // B: only request documents, no old entry
  for (size_t v = 0; v < names.size(); ++v) {
    std::vector<uint32_t> docs = holders[v];
    // Only A, C, E and G get an old document, 100, 102, 104 and 106; these are the four entries
    // that the list starts with.
    if (v != 1 && v % 2 == 0) docs.insert(docs.begin(), 100 + uint32_t(v));
    makeStrVal(uint32_t(v + 1), id, names[v], docs);
  }
  Entries before;
  for (size_t v = 0; v < names.size(); v += 2)
    before.push_back({100 + uint32_t(v), textKey(names[v])});

  struct Step {
    uint32_t doc;
    int value; // -1: the document's entries removed
  };
  std::vector<Step> steps;
  // One step per holder, so a document that holds several values gets an entry for each, at
  // different times after the shuffle.
  for (size_t v = 0; v < names.size(); ++v)
    for (uint32_t d : holders[v]) steps.push_back({d, int(v)});
  std::shuffle(steps.begin(), steps.end(), random);
  // Takes away E's only old entry while the dictionary still names 104 as a holder, so later
  // inserts meet a holder without an entry.
  steps.insert(steps.begin() + 7, {104, -1});
  // Document 300 belongs to the request itself, so this removal may have to take back entries
  // gathered just before it.
  steps.insert(steps.begin() + 20, {300, -1});

  expectGatheredWritesOneByOne(id, before, steps.size(), [&](size_t i, const char* folder) {
    const Step& step = steps[i];
    if (step.value < 0) return removeDocFromKeyFile(id, step.doc, folder);
    auto v = value(line, {names[size_t(step.value)]});
    return insertStringKeyEntry(v.get(), step.doc, folder);
  });
}

// Merges of many documents with equal numbers among themselves and with the
// old entries, removals (of old and of just merged documents) between them:
// the gathered changes write what the merges one by one write.
TEST_F(KeyList, GatheredMergesWriteWhatOneByOneWrites) {
  const int32_t id = 60;
  vsField* number = field(id, ftNumber);
  std::mt19937 random(20261216);
  // The keys rise from 100 / 7 = 14 to 159 / 7 = 22 in runs of up to seven equal ones, so the list
  // starts sorted. The merged numbers 0 to 24 fall below, among and above them.
  Entries before;
  for (uint32_t d = 100; d < 160; ++d) before.push_back({d, uint32_t(d / 7)});

  struct Step {
    uint32_t doc;
    std::vector<std::string> values; // none: the document's entries removed
  };
  std::vector<Step> steps;
  for (uint32_t d = 300; d < 400; ++d) {
    Step step{d, {}};
    // Gives one to three values, never none, because an empty step means a removal.
    for (uint32_t k = 1 + random() % 3; k > 0; --k)
      step.values.push_back(std::to_string(random() % 25));
    steps.push_back(step);
    if (random() % 9 == 0) steps.push_back({uint32_t(100 + random() % 60), {}});
    // The modulus d - 299 limits the choice to documents 300 to d, those merged so far, including
    // the one of the step just added.
    if (random() % 11 == 0) steps.push_back({uint32_t(300 + random() % (d - 299)), {}});
  }

  expectGatheredWritesOneByOne(id, before, steps.size(), [&](size_t i, const char* folder) {
    const Step& step = steps[i];
    if (step.values.empty()) return removeDocFromKeyFile(id, step.doc, folder);
    auto v = value(number, step.values);
    return mergeKeyFile(v.get(), step.doc, folder);
  });
}

TEST_F(KeyList, InsertShortLineEntry) {
  // Field 40: documents 1001 "ALPHA", 1003 "GAMMA"; document 1002 was just
  // stored with "beta" (folded to BETA by the field's case rule).
  makeShortValues(1001, 40, {"ALPHA"});
  // Stored in its folded form before the insert, which looks for neighbours among the records as
  // they stand after the store.
  makeShortValues(1002, 40, {"BETA"});
  makeShortValues(1003, 40, {"GAMMA"});
  writeFile(listPath(40), listBytes({{1001, textKey("ALPHA")}, {1003, textKey("GAMMA")}}));
  auto v = value(field(40, ftShortLine), {"beta"});
  ASSERT_EQ(insertStringKeyEntry(v.get(), 1002, folder()), 1);
  // BETA has no other document, so the entry goes before that of the next text, GAMMA.
  EXPECT_EQ(
      list(40),
      listBytes({{1001, textKey("ALPHA")}, {1002, textKey("BETA")}, {1003, textKey("GAMMA")}}));

  // A text longer than 14 characters is keyed by its first 14; with "NO" the
  // case is kept.
  auto longer = value(field(41, ftShortLine, caseNo), {"Constitutional law"});
  // Field 41 has neither records nor a list, so the insert makes the list with this one entry.
  ASSERT_EQ(insertStringKeyEntry(longer.get(), 1004, folder()), 1);
  EXPECT_EQ(list(41), listBytes({{1004, textKey("Constitutiona"
                                                "l")}}));
}

// ---- full rebuild ----

class StopAt : public vProgressSink {
 public:
  explicit StopAt(int32_t position) : stop(position) {}
  int32_t notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg, int32_t) override {
    // Noted before the answer is given, so the position that causes the stop is recorded too.
    if (code == PROGRESS_SET_POS) positions.push_back(int32_t(a));
    // A zero answer asks the caller to stop; notifications other than a position never do.
    return code == PROGRESS_SET_POS && a >= stop ? 0 : 1;
  }
  int32_t stop;
  std::vector<int32_t> positions;
};

TEST_F(KeyList, RebuildDateNumberList) {
  makeDates(1001, 50, {3 * kDay, 0xFFFFFFFFu});
  makeDates(1002, 50, {kDay});
  makeDates(1003, 51, {2 * kDay}); // another field
  // A position limit far beyond what three documents reach, so this sink only records.
  StopAt never(1 << 30);
  ASSERT_EQ(writeDateKeyFile(field(50, ftDate), folder(), &never), 1);
  // Each value gets its own entry, so document 1001 appears twice, on both sides of 1002. The
  // order is by unsigned key: 86400, 259200, then 0xFFFFFFFF.
  EXPECT_EQ(list(50), listBytes({{1002, kDay}, {1001, 3 * kDay}, {1001, 0xFFFFFFFFu}}));
  EXPECT_EQ(never.positions, (std::vector<int32_t>{1, 2, 2}));

  // A sink that asks to stop fails the rebuild and keeps the old list.
  StopAt stop(1);
  // The old entry {7, 7} is nothing a rebuild of field 51 could produce, so finding it afterwards
  // shows that the old file was kept.
  writeFile(listPath(51), listBytes({{7, 7}}));
  EXPECT_EQ(writeDateKeyFile(field(51, ftDate), folder(), &stop), 0);
  EXPECT_EQ(list(51), listBytes({{7, 7}}));
  EXPECT_FALSE(fileExists(dir_ / "mailkey.tmp"));
}

TEST_F(KeyList, RebuildLineList) {
  // In dictionary order: "A" {1001, 1003}, "B" {1002}, "c" {1001, 1004}
  // (stored without case folding: the rebuild upper-cases it). Each document
  // is listed once, under its first value.
  makeStrVal(1, 60, "A", {1001, 1003});
  makeStrVal(2, 60, "B", {1002});
  makeStrVal(3, 60, "c", {1001, 1004});
  makeStrVal(4, 61, "A", {1009}); // another field
  ASSERT_EQ(writeStringKeyFile(field(60, ftLine), folder()), 1);
  // Value "c" adds only 1004, since 1001 was already listed under "A".
  EXPECT_EQ(list(60), listBytes({{1001, textKey("A")},
                                 {1003, textKey("A")},
                                 {1002, textKey("B")},
                                 {1004, textKey("C")}}));
}

TEST_F(KeyList, RebuildShortLineList) {
  // The source text is UTF-8 while the records and their keys hold code page 1251, so it is
  // converted first.
  const std::string cyr = vToCp1251("абв");
  makeShortValues(1001, 70, {"B", "A"});
  makeShortValues(1002, 70, {"AB"});
  makeShortValues(1003, 70, {cyr});
  makeShortValues(1004, 71, {"A"});
  ASSERT_EQ(writeShortKeyFile(field(70, ftShortLine), folder()), 1);
  // Each document has one entry under its smallest text: 1001 is keyed by "A" although "B" was
  // stored first. The Cyrillic text is upper-cased as well and sorts after the Latin ones.
  EXPECT_EQ(
      list(70),
      listBytes({{1001, textKey("A")}, {1002, textKey("AB")}, {1003, textKey(vToCp1251("АБВ"))}}));
}

// ---- backup and restore ----

TEST_F(KeyList, TwoChangesTakeOneBackupAndRestoreGoesBackBeforeTheFirst) {
  const std::string original = listBytes({{1100, 5}});
  writeFile(listPath(7), original);
  auto first = value(field(7, ftNumber), {"9"});
  auto second = value(field(7, ftNumber), {"1"});
  ASSERT_EQ(mergeKeyFile(first.get(), 1200, folder()), 1);
  ASSERT_TRUE(fileExists(dir_ / "oldkey.7"));
  // The second change must leave the first backup alone; a new copy would hold the list with key 9
  // already merged, and the restore could not get back to the start.
  ASSERT_EQ(mergeKeyFile(second.get(), 1201, folder()), 1);
  EXPECT_EQ(readFile(dir_ / "oldkey.7"), original);
  EXPECT_NE(list(7), original);

  ASSERT_EQ(restoreKeyFiles(), 1);
  EXPECT_EQ(list(7), original);
  // A restore uses up the backup, so a second one could not put the old bytes over later changes.
  EXPECT_FALSE(fileExists(dir_ / "oldkey.7"));
}

TEST_F(KeyList, BackupsStayAfterSuccessUntilTheNextOperation) {
  writeFile(listPath(7), listBytes({{1100, 5}}));
  // A file that merely lies there was not taken by the current operation and so must not count as
  // its backup.
  writeFile(dir_ / "oldkey.7", "stale");
  ASSERT_EQ(backupKeyFile(listPath(7).c_str()), 1);
  EXPECT_EQ(readFile(dir_ / "oldkey.7"), listBytes({{1100, 5}})) << "a stale backup is replaced";
  // A list that does not exist is a success without a backup, so a first change to a new list is
  // not refused.
  EXPECT_EQ(backupKeyFile((dir_ / "mailkey.rs1").c_str()), 1) << "nothing to back up";
  EXPECT_FALSE(fileExists(dir_ / "oldkey.rs1"));
  ASSERT_EQ(removeTempFiles(), 1);
  EXPECT_FALSE(fileExists(dir_ / "oldkey.7"));
  EXPECT_TRUE(fileExists(listPath(7)));
}

TEST_F(KeyList, RestoreRemovesListsTheOperationCreated) {
  auto v = value(field(8, ftNumber), {"4"});
  ASSERT_EQ(mergeKeyFile(v.get(), 1200, folder()), 1);
  ASSERT_TRUE(fileExists(listPath(8)));
  // There are no old bytes to put back for list 8, so undoing the change means deleting the file.
  ASSERT_EQ(restoreKeyFiles(), 1);
  EXPECT_FALSE(fileExists(listPath(8)));
}

// A document operation changes several key lists; a failure injected at
// each step that can fail, then the restore, leaves every list as before.
TEST_F(KeyList, FailureAtEveryStepRestoresTheListsAsBefore) {
  const std::map<int32_t, std::string> initial = {
      {7, listBytes({{1100, 5}, {1101, 7}})},
      {8, listBytes({{1200, 1}, {1100, 2}})},
  };
  auto f7 = field(7, ftNumber);
  auto f9 = field(9, ftNumber);
  auto seven = value(f7, {"6", "8"});
  auto nine = value(f9, {"3"});
  auto sevenAgain = value(f7, {"1"});
  // The calls stop at the first failure, as a real operation would. Together they change list 7
  // twice, remove from list 8 and create list 9, so a restore has to handle each kind of change.
  auto operation = [&]() {
    return mergeKeyFile(seven.get(), 1200, folder()) && removeDocFromKeyFile(8, 1200, folder()) &&
           mergeKeyFile(nine.get(), 1200, folder()) &&
           mergeKeyFile(sevenAgain.get(), 1200, folder());
  };
  auto reset = [&]() {
    // Backups of the previous round go first, or they would pass for those of the new one.
    removeTempFiles();
    for (const auto& [id, bytes] : initial) writeFile(listPath(id), bytes);
    std::remove(listPath(9).c_str());
  };
  auto unchanged = [&]() {
    for (const auto& [id, bytes] : initial) EXPECT_EQ(list(id), bytes) << "list " << id;
    EXPECT_FALSE(fileExists(listPath(9))) << "list 9 did not exist before";
    EXPECT_FALSE(fileExists(dir_ / "mailkey.tmp"));
  };

  // Static because the hook is a plain function without captures, so the lambda cannot reach
  // ordinary locals.
  static int32_t failAt = 0, steps = 0;
  vsSetKeyListFaultHook([](int32_t step) {
    steps = step;
    return step == failAt;
  });
  // No step has this number, so the first run goes through and leaves the number of its last step
  // in steps.
  failAt = -1;
  reset();
  ASSERT_TRUE(operation());
  const int32_t total = steps;
  // Makes sure that the hook was really called; with a total of 0 the loop below would test
  // nothing.
  ASSERT_GT(total, 10);

  for (failAt = 1; failAt <= total; ++failAt) {
    SCOPED_TRACE("failure at step " + std::to_string(failAt));
    reset();
    // The loop relies on the steps being numbered from 1 again in each round, so that failAt names
    // the same step as in the counting run.
    vsSetKeyListFaultHook([](int32_t step) { return step == failAt; });
    EXPECT_FALSE(operation());
    // Cleared before the restore, which must run without injected failures.
    vsSetKeyListFaultHook(nullptr);
    ASSERT_EQ(restoreKeyFiles(), 1);
    unchanged();
    EXPECT_FALSE(fileExists(dir_ / "oldkey.7"));
    EXPECT_FALSE(fileExists(dir_ / "oldkey.8"));
  }
}

TEST_F(KeyList, NamesAndKeys) {
  EXPECT_EQ(std::string(vsKeyListPath("/m/law", 12).c_str()), "/m/law/mailkey.12");
  // A folder that already ends in a slash gets no second one.
  EXPECT_EQ(std::string(vsKeyListPath("/m/law/", 7).c_str()), "/m/law/mailkey.7");
  EXPECT_EQ(std::string(vsKeyListBackupPath("/m/law/mailkey.rs1").c_str()), "/m/law/oldkey.rs1");
  struct Case {
    const char* text;
    int32_t value;
  };
  // Leading blanks are skipped and reading ends at the first character that is not a digit, so "
  // -7x" gives -7. Text without a number gives 0, and 2147483648, one past the largest value, is
  // clamped to it.
  const Case cases[] = {{"12", 12}, {"  -7x", -7}, {"abc", 0}, {"2147483648", INT32_MAX}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(vsNumberValue(c.text), c.value) << c.text;
  EXPECT_EQ(keyValue(vDate()), 0xFFFFFFFFu) << "the empty date sorts last";
  EXPECT_LT(keyValue(vDate(1999, 12, 31)), keyValue(vDate(2000, 1, 1)));
}

} // namespace
