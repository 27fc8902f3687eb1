/*
 * Checks that the value dictionaries of a database survive a trip through their stream form. The
 * fixture stores field values for documents, runs the scan functions to turn each dictionary into
 * bytes, and feeds such bytes to the matching add functions. The main test exports one database,
 * opens an empty one, imports there and compares a second export with the first; the exported
 * strings live in memory, so they outlast the closed database. The other tests hand-write streams
 * to pin down merging, tree depth rules and truncated input.
 */
#include "storage/vsdictio.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "lawdb_fixture.h"
#include "storage/vsfieldvalue.h"
#include "storage/vslinechain.h"
#include "storage/vsmask.h"
#include "storage/vsscheme.h"
#include "storage/vsvaluerec.h"
#include "common/test_text.h"

using lawtest::LawDbTest;

namespace {

// kEmptyDate gets no entry in fields_; it is only scanned, to see what a field without values
// exports.
enum : int32_t { kLine = 7, kRubric = 8, kShort = 9, kDate = 10, kNumber = 12, kEmptyDate = 11 };

using test_text::bytesOf;

class DictionaryIo : public LawDbTest {
 protected:
  DictionaryIo() {
    // The first element spells out std::pair so that the braced ones after it have a type to
    // convert to.
    for (auto [id, type] : {std::pair{kLine, ftLine},
                            {kRubric, ftRubric},
                            {kShort, ftShortLine},
                            {kDate, ftDate},
                            {kNumber, ftNumber}}) {
      auto f = std::make_unique<vsField>(uint16_t(id));
      f->setId(id);
      f->setType(type);
      fields_[id] = std::move(f);
    }
  }

  // Stores one field's values for a document (no key lists).
  void store(uint32_t docNo, int32_t fieldId, std::initializer_list<std::string> texts) {
    // A document's later calls find the record made by its first one, so values of several fields
    // gather under one document. The ASSERTs here leave only this helper; the calling test runs on
    // after a failure.
    if (d_findkey(lawdb::DOCID, &docNo) != 0) {
      ASSERT_TRUE(createDocRecord(docNo));
    }
    // The document record just found or created must be current here, as it becomes the owner of
    // what createPrm adds.
    ASSERT_EQ(d_setowner(lawdb::DOCFLD), 0);
    // The id must be one the constructor registered: operator[] would quietly insert a null field
    // for another.
    vsFieldValue value(fields_[fieldId].get());
    for (const std::string& t : texts) value.getValues().add(new vString(t.c_str()));
    ASSERT_EQ(createPrm(docNo, value, nullptr, vDateTime(2020, 1, 1), vsPrmNoKeyLists), 1);
  }

  // Every dictionary of the test fields in its stream form.
  struct Export {
    std::string line, shortLine, date, number, emptyDate, change, tree;
  };
  Export exportAll() {
    Export e;
    auto scan = [](auto fn, int32_t field) {
      vMemStream s(1024, 1024);
      EXPECT_EQ(fn(field, &s), 1) << field;
      return bytesOf(s);
    };
    e.line = scan(scanStrValues, kLine);
    e.shortLine = scan(scanShortValues, kShort);
    e.date = scan(scanDateValues, kDate);
    e.number = scan(scanDateValues, kNumber);
    e.emptyDate = scan(scanDateValues, kEmptyDate);
    // Field 1 takes the date functions to the database change dates, which createDbChange fills,
    // not to values put in by store().
    e.change = scan(scanDateValues, 1);
    e.tree = scan(scanTreeValues, kRubric);
    return e;
  }

  int32_t importInto(int32_t (*fn)(int32_t, vStream*), int32_t field, const std::string& bytes) {
    vMemStream s(1024, 1024);
    s.write(bytes.data(), uint32_t(bytes.size()));
    // Writing leaves the position at the end; without going back the import would find nothing to
    // read.
    s.seek(0, 0);
    return fn(field, &s);
  }
  void importAll(const Export& e) {
    EXPECT_EQ(importInto(addStrValue, kLine, e.line), 1);
    EXPECT_EQ(importInto(addShortValue, kShort, e.shortLine), 1);
    EXPECT_EQ(importInto(addDateValue, kDate, e.date), 1);
    EXPECT_EQ(importInto(addDateValue, kNumber, e.number), 1);
    EXPECT_EQ(importInto(addDateValue, 1, e.change), 1);
    EXPECT_EQ(importInto(addTreeValue, kRubric, e.tree), 1);
  }

  std::map<int32_t, std::unique_ptr<vsField>> fields_;
};

// Least significant byte first, the order in date streams: 900 is 0x384 and gives 84 03 00 00.
std::string u32le(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
  return s;
}

TEST_F(DictionaryIo, ExportImportIntoAnEmptyDatabaseGivesTheSameDictionaries) {
  // 170 characters, so the export must bring back text well beyond the first 64.
  const std::string longLine = std::string(64, 'L') + "-TAIL-" + std::string(100, 'T');
  const std::string longNode = std::string(70, 'N');
  store(1000, kLine, {"ALPHA", longLine, vToCp1251("ЗАКОН")});
  store(1001, kLine, {"ALPHA", "BETA"});
  store(1000, kShort, {"SHORT", "ABCDEFGHIJKLMNOPQRST"});
  store(1001, kShort, {"SHORT"});
  store(1000, kDate, {"01.02.2003", "05.06.1999"});
  store(1001, kDate, {"07.08.2010"});
  store(1001, kNumber, {"5", "900"});
  // A backslash separates the levels. The last path has a node whose own text looks like a depth
  // line.
  store(1000, kRubric, {"A\\X", "B\\X\\" + longNode, "#1 CHAPTER\\DEEP\\DEEPER"});
  store(1001, kRubric, {"A", "C"});
  ASSERT_EQ(createDbChange(1000, vDateTime(2004, 1, 1), vDateTime(2004, 1, 1), 1), 1);
  ASSERT_EQ(createDbChange(1001, vDateTime(2001, 1, 1), vDateTime(2002, 1, 1), 0), 1);
  const Export source = exportAll();
  expectIntact();

  // What the export holds, as the format says.
  EXPECT_EQ(source.line, "ALPHA\r\nBETA\r\n" + longLine + "\r\n" + vToCp1251("ЗАКОН") + "\r\n");
  EXPECT_EQ(source.shortLine, "ABCDEFGHIJKLMNOPQRST\r\nSHORT\r\n");
  // Only the lowest and highest dates come out: of 1999, 2003 and 2010, the middle one is absent.
  EXPECT_EQ(source.date,
            u32le(vDateTime(1999, 6, 5).getSeconds()) + u32le(vDateTime(2010, 8, 7).getSeconds()));
  EXPECT_EQ(source.number, u32le(5) + u32le(900)) << "bounded to the field";
  EXPECT_EQ(source.emptyDate, "") << "a field without dates writes nothing";
  EXPECT_EQ(source.change,
            u32le(vDateTime(2001, 1, 1).getSeconds()) + u32le(vDateTime(2004, 1, 1).getSeconds()));
  EXPECT_NE(source.tree.find("#1\r\nA\r\n#2\r\nX\r\n"), std::string::npos) << source.tree;
  EXPECT_NE(source.tree.find("#3\r\n" + longNode + "\r\n"), std::string::npos) << source.tree;
  // The line right after a depth line is taken as text, so "#1 CHAPTER" stays a node at depth 1.
  EXPECT_NE(source.tree.find("#1\r\n#1 CHAPTER\r\n#2\r\nDEEP\r\n#3\r\nDEEPER\r\n"),
            std::string::npos);

  // Into an empty database of another module.
  storage_test::ScratchDir other;
  d_closedb();
  ASSERT_TRUE(openLaw(other.path()));
  importAll(source);
  const Export copy = exportAll();
  EXPECT_EQ(copy.line, source.line);
  EXPECT_EQ(copy.shortLine, source.shortLine);
  EXPECT_EQ(copy.date, source.date);
  EXPECT_EQ(copy.number, source.number);
  EXPECT_EQ(copy.change, source.change);
  EXPECT_EQ(copy.tree, source.tree);
  expectIntact();

  // A second import adds nothing, except short values, which are not
  // looked for and come twice.
  const int strings = recordCount(lawdb::PSTRVAL), nodes = recordCount(lawdb::PTOPVAL),
            shorts = recordCount(lawdb::PSHVALUE);
  EXPECT_EQ(importInto(addStrValue, kLine, source.line), 1);
  EXPECT_EQ(importInto(addTreeValue, kRubric, source.tree), 1);
  EXPECT_EQ(importInto(addShortValue, kShort, source.shortLine), 1);
  EXPECT_EQ(recordCount(lawdb::PSTRVAL), strings);
  EXPECT_EQ(recordCount(lawdb::PTOPVAL), nodes);
  // Only the record count can show the doubling, since the export writes equal short values once.
  EXPECT_EQ(recordCount(lawdb::PSHVALUE), 2 * shorts);
  const Export again = exportAll();
  EXPECT_EQ(again.line, source.line);
  EXPECT_EQ(again.tree, source.tree);
  EXPECT_EQ(again.shortLine, source.shortLine) << "duplicates are written once";
}

TEST_F(DictionaryIo, LinesThatAgreeInSixtyFourCharactersImportAsOne) {
  const std::string head(64, 'Q');
  EXPECT_EQ(importInto(addStrValue, kLine, head + "ONE\r\n" + head + "TWO\r\n"), 1);
  // The first line wins and keeps its full 67 characters; the second is dropped, yet the import
  // still returns 1.
  EXPECT_EQ(recordCount(lawdb::PSTRVAL), 1);
  vMemStream out(1024, 1024);
  ASSERT_EQ(scanStrValues(kLine, &out), 1);
  EXPECT_EQ(bytesOf(out), head + "ONE\r\n");
  // Imported entries belong to no document and count their ids from 1.
  std::vector<uint8_t> rec(lawtest::kStrValSize);
  ASSERT_EQ(d_lastkeyread(lawdb::PSTRVALID, rec.data()), 0);
  EXPECT_EQ(lawtest::get32(rec.data()), 1u);
  EXPECT_EQ(rec[71], 0) << "an empty document set";
}

TEST_F(DictionaryIo, BadTreeStreamsFail) {
  struct Case {
    const char* name;
    std::string stream;
    int32_t result;
  };
  // Depths run from 1 to 14 and may rise by one at a time, measured from the previous node: after
  // 1, 2, 1 a 3 fails although 2 was reached earlier. Going back up is free, and a node without a
  // depth line stays at the last depth.
  const Case cases[] = {
      {"depth 15", "#15\r\nX\r\n", 0},
      {"depth 0", "#0\r\nX\r\n", 0},
      {"not a number", "#x\r\nX\r\n", 0},
      {"a node before any depth", "X\r\n", 0},
      {"two levels deeper at once", "#1\r\nA\r\n#3\r\nB\r\n", 0},
      {"back up and two down", "#1\r\nA\r\n#2\r\nB\r\n#1\r\nC\r\n#3\r\nD\r\n", 0},
      {"depth 14 reached step by step",
       "#1\r\nA\r\n#2\r\nA\r\n#3\r\nA\r\n#4\r\nA\r\n#5\r\nA\r\n#6\r\nA\r\n#7\r\nA\r\n#8\r\nA\r\n"
       "#9\r\nA\r\n#10\r\nA\r\n#11\r\nA\r\n#12\r\nA\r\n#13\r\nA\r\n#14\r\nA\r\n",
       1},
      {"a text that starts with #", "#1\r\n#5\r\n#2\r\nchild\r\n", 1},
      {"siblings without depth lines", "#1\r\nA\r\nB\r\n", 1},
      {"empty", "", 1},
  };
  int32_t field = 100;
  for (const Case& c : cases) {
    // Each case gets a field of its own, so nothing a failed import leaves can reach the next. The
    // increment comes first, making the first case field 101; the exports below rely on the eighth
    // and ninth cases being 108 and 109, so keep their places when adding cases.
    EXPECT_EQ(importInto(addTreeValue, ++field, c.stream), c.result) << c.name;
  }
  // The text starting with '#' is a node with its child below it.
  vMemStream out(1024, 1024);
  ASSERT_EQ(scanTreeValues(108, &out), 1);
  EXPECT_EQ(bytesOf(out), "#1\r\n#5\r\n#2\r\nchild\r\n");
  vMemStream siblings(1024, 1024);
  ASSERT_EQ(scanTreeValues(109, &siblings), 1);
  // The export repeats the depth line for each sibling, so it differs from the shorter input that
  // gave the same tree.
  EXPECT_EQ(bytesOf(siblings), "#1\r\nA\r\n#1\r\nB\r\n");
}

TEST_F(DictionaryIo, DateStreamsStopAtAnIncompleteNumber) {
  // Ten bytes: two whole numbers and two bytes left over, which are dropped without failing the
  // import.
  EXPECT_EQ(importInto(addDateValue, kDate, u32le(100) + u32le(50) + "\x01\x02"), 1);
  EXPECT_EQ(recordCount(lawdb::PDTVALUE), 2);
  vMemStream out(1024, 1024);
  ASSERT_EQ(scanDateValues(kDate, &out), 1);
  // Values come back in ascending order, not in the order they were imported.
  EXPECT_EQ(bytesOf(out), u32le(50) + u32le(100));
  EXPECT_EQ(importInto(addDateValue, 1, u32le(7)), 1);
  EXPECT_EQ(recordCount(lawdb::DBCHANGE), 1);
}

} // namespace
