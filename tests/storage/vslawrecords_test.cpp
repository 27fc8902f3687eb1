// The record layouts module storage packs by hand (storage/vslawrecords.h
// and the packed-set places of storage/vslinechain.h) against the engine's
// built-in "law" dictionary, field by field: the buffer size of each record
// type, and the offset and width of each field it packs.
#include "recorddb/dbdict.h"
#include "recorddb/dbschemas.h"
#include "storage/vslawrecords.h"
#include "storage/vslinechain.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// One row compares either a whole record or one field. With field -1 only size is used, and the 0
// in at is a filler that is not compared.
struct Layout {
  const char* name;
  int record; // record type
  int field;  // field number, or -1: the record's buffer size
  size_t at;  // offset in the record buffer (fields)
  size_t size;
};

TEST(LawRecordLayouts, AgreeWithTheEngineDictionary) {
  using namespace lawrec;
  const std::vector<uint8_t>& bytes = dbLawDictionary();
  DbDictionary d;
  // Everything below indexes into the parsed tables, so a dictionary that does not parse ends the
  // test here.
  ASSERT_EQ(dbParseDictionary(bytes.data(), bytes.size(), d), 0);
  // Rows for packed sets take field number, offset and width from the same descriptors that
  // storage passes to the chain functions, so a descriptor naming the wrong field fails as well as
  // one with a wrong offset. A new packed field needs its own row, because the loop checks only
  // what is listed.
  const Layout layouts[] = {
      {"DOC", lawdb::DOC, -1, 0, kDocSize},
      {"DOCID", lawdb::DOC, lawdb::DOCID, kDocIdAt, 4},
      {"DOCLEN", lawdb::DOC, lawdb::DOCLEN, kDocLenAt, 4},
      {"DOCDTG", lawdb::DOC, lawdb::DOCDTG, kDocDtgAt, 4},
      {"DOCDLCNAME", lawdb::DOC, lawdb::DOCDLCNAME, kDocDlcNameAt, 4},
      {"DOCDLCTEXT", lawdb::DOC, lawdb::DOCDLCTEXT, kDocDlcTextAt, 4},
      {"DOCSTATUS", lawdb::DOC, lawdb::DOCSTATUS, kDocStatusAt, 2},
      {"PARAM", lawdb::PARAM, -1, 0, kParamSize},
      {"PARAMKEY", lawdb::PARAM, lawdb::PARAMKEY, 0, 1},
      {"PARAMBIT", lawdb::PARAM, vsParamSet.ownerField, size_t(vsParamSet.ownerOffset),
       size_t(vsParamSet.fieldSize)},
      {"MAILPARAM", lawdb::MAILPARAM, -1, 0, kMailParamSize},
      {"MAILPARAMKEY", lawdb::MAILPARAM, lawdb::MAILPARAMKEY, 0, 1},
      {"MAILPARAMBIT", lawdb::MAILPARAM, vsMailParamSet.ownerField,
       size_t(vsMailParamSet.ownerOffset), size_t(vsMailParamSet.fieldSize)},
      {"DBCHANGE", lawdb::DBCHANGE, -1, 0, kChangeSize},
      {"DBCDATE", lawdb::DBCHANGE, lawdb::DBCDATE, 0, 4},
      {"DBCDLC", lawdb::DBCHANGE, lawdb::DBCDLC, 4, 4},
      {"DBCBITGET", lawdb::DBCHANGE, vsChangeGetSet.ownerField, size_t(vsChangeGetSet.ownerOffset),
       size_t(vsChangeGetSet.fieldSize)},
      {"DBCBITCHANGE", lawdb::DBCHANGE, vsChangeChangeSet.ownerField,
       size_t(vsChangeChangeSet.ownerOffset), size_t(vsChangeChangeSet.fieldSize)},
      {"PFIELD", lawdb::PFIELD, -1, 0, kFieldSize},
      {"PFIELDID", lawdb::PFIELD, lawdb::PFIELDID, 0, 2},
      {"PFIELDTYPE", lawdb::PFIELD, lawdb::PFIELDTYPE, kFieldTypeAt, 2},
      {"PFIELDDLC", lawdb::PFIELD, lawdb::PFIELDDLC, kFieldChangeAt, 4},
      {"PVALUE", lawdb::PVALUE, -1, 0, kValueSize},
      {"PVALUEID", lawdb::PVALUE, lawdb::PVALUEID, 0, 4},
      {"PSHVALUE", lawdb::PSHVALUE, -1, 0, kShValueSize},
      {"PSHVALUEFIELDID", lawdb::PSHVALUE, lawdb::PSHVALUEFIELDID, kShValueFieldIdAt, 2},
      {"PSHVALUENAME", lawdb::PSHVALUE, lawdb::PSHVALUENAME, kShValueNameAt, kShValueNameSize},
      {"PDTVALUE", lawdb::PDTVALUE, -1, 0, kDtValueSize},
      {"PDTVALUEFIELDID", lawdb::PDTVALUE, lawdb::PDTVALUEFIELDID, kDtValueFieldIdAt, 2},
      {"PDTVALUEDT", lawdb::PDTVALUE, lawdb::PDTVALUEDT, kDtValueDateAt, 4},
      {"PSTRVAL", lawdb::PSTRVAL, -1, 0, kStrValSize},
      {"PSTRVALID", lawdb::PSTRVAL, lawdb::PSTRVALID, 0, 4},
      {"PSTRVALFIELDID", lawdb::PSTRVAL, lawdb::PSTRVALFIELDID, kNameFieldIdAt, 2},
      {"PSTRVALNAME", lawdb::PSTRVAL, lawdb::PSTRVALNAME, kNameAt, kNameSize},
      {"PSTRVALBIT", lawdb::PSTRVAL, vsStrValSet.ownerField, size_t(vsStrValSet.ownerOffset),
       size_t(vsStrValSet.fieldSize)},
      {"PTOPVAL", lawdb::PTOPVAL, -1, 0, kTopValSize},
      {"PTOPVALID", lawdb::PTOPVAL, lawdb::PTOPVALID, 0, 4},
      {"PTOPVALFIELDID", lawdb::PTOPVAL, lawdb::PTOPVALFIELDID, kNameFieldIdAt, 2},
      {"PTOPVALNAME", lawdb::PTOPVAL, lawdb::PTOPVALNAME, kNameAt, kNameSize},
      {"PTOPVALBIT", lawdb::PTOPVAL, vsTopValSet.ownerField, size_t(vsTopValSet.ownerOffset),
       size_t(vsTopValSet.fieldSize)},
  };
  for (const Layout& l : layouts) {
    // Record types are numbered from 10000, so type 10002 is entry 2 of the record table.
    const int r = l.record - 10000;
    // Stops the test and does not just note the failure, because r is used as an index next.
    ASSERT_TRUE(r >= 0 && r < int(d.records.size())) << l.name;
    const DbRecordEntry& rec = d.records[size_t(r)];
    if (l.field < 0) {
      // The dictionary's length includes the bytes before dataOffset, which the buffers packed by
      // storage do not have, so they are subtracted.
      EXPECT_EQ(size_t(rec.length - rec.dataOffset), l.size) << l.name << ": buffer size";
      continue;
    }
    // A field number is the record's index times 1000 plus the field's place in it: 2003 is place
    // 3 of record 2. The division catches a row that pairs a field with the wrong record.
    ASSERT_EQ(l.field / 1000, r) << l.name << ": a field of another record type";
    // All records share one field table, so the place within the record is added to where that
    // record's fields begin.
    const int fi = rec.firstField + l.field % 1000;
    ASSERT_LT(fi, int(d.fields.size())) << l.name;
    const DbFieldEntry& f = d.fields[size_t(fi)];
    // The entry names its record too, which shows that the computed index did not run into the
    // fields of a neighbour.
    EXPECT_EQ(f.record, r) << l.name;
    // Field offsets count from the start of the stored record, so the same dataOffset is taken off
    // as for the buffer size.
    EXPECT_EQ(size_t(f.offset - rec.dataOffset), l.at) << l.name << ": offset";
    EXPECT_EQ(size_t(f.length), l.size) << l.name << ": width";
  }
}

// The name keys of PSTRVAL and PTOPVAL (field id and name) and the whole
// PSHVALUE record are compound keys over the packed fields; their widths
// are what storage builds with nameKey.
TEST(LawRecordLayouts, CompoundKeysHaveThePackedWidths) {
  using namespace lawrec;
  const std::vector<uint8_t>& bytes = dbLawDictionary();
  DbDictionary d;
  ASSERT_EQ(dbParseDictionary(bytes.data(), bytes.size(), d), 0);
  struct Key {
    const char* name;
    int field;
    size_t size;
  };
  // Keys over a whole record must be as wide as its buffer, hence kShValueSize and kDtValueSize.
  // DBC is 8 wide, the 4 bytes of DBCDATE plus the 4 of DBCDLC.
  const Key keys[] = {{"PSTRVALKEY", lawdb::PSTRVALKEY, kNameKeySize},
                      {"PTOPVALKEY", lawdb::PTOPVALKEY, kNameKeySize},
                      {"PSHVALUEKEY", lawdb::PSHVALUEKEY, kShValueSize},
                      {"PDTVALUEKEY", lawdb::PDTVALUEKEY, kDtValueSize},
                      {"DBC", lawdb::DBC, 8}};
  for (const Key& k : keys) {
    // The record index comes from the field number alone, so no record type is listed and no 10000
    // is subtracted.
    const DbRecordEntry& rec = d.records[size_t(k.field / 1000)];
    // Compound keys have entries in the same table as plain fields and are numbered the same way,
    // so the same sum finds them.
    const DbFieldEntry& f = d.fields[size_t(rec.firstField + k.field % 1000)];
    EXPECT_EQ(size_t(f.length), k.size) << k.name;
  }
}

} // namespace
