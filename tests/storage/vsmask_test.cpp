/*
 * Checks the sets of document numbers stored in database records by kind, by contents kind and by
 * pair of dates, and then the lookups of a document's field and of a card's name. The tests change
 * the sets through the storage functions and read them back by key from the records, so they
 * compare what was stored. The d_ calls work on a current record and on the current owner of a
 * set, so the order in which records are found, created and connected matters.
 */
#include "storage/vsmask.h"

#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "lawdb_fixture.h"
#include "storage/vscard.h"
#include "storage/vsfieldvalue.h"
#include "storage/vslinechain.h"
#include "storage/vsscheme.h"

using lawtest::LawDbTest;

namespace {

class Masks : public LawDbTest {
 protected:
  // The members of the mask of a kind (PARAM) or of a contents kind
  // (MAILPARAM), read back through the record; missing: none, found false.
  std::vector<uint32_t> maskOf(int keyField, uint8_t kind, bool& found) {
    // The key field decides both the record size and the set description; the two must match for
    // the chain to load.
    const bool param = keyField == lawdb::PARAMKEY;
    std::vector<uint8_t> rec(param ? lawtest::kParamSize : lawtest::kMailParamSize, 0);
    found = d_findkeyread(keyField, &kind, rec.data()) == 0;
    vLongSet set;
    if (found) {
      // A set that fails to load is reported here, since the returned vector alone would look like
      // an empty mask.
      EXPECT_EQ(loadSetFromChain(set, param ? vsParamSet : vsMailParamSet, rec.data()), 1);
    }
    return lawtest::members(set);
  }
  // The two sets of the change record of the dates.
  bool changeOf(uint32_t op, uint32_t change, std::vector<uint32_t>& got,
                std::vector<uint32_t>& changed) {
    // The key is the `op` date followed by the `change` date, four bytes each. When no record has
    // it, the function returns false and leaves both output vectors as they were.
    uint8_t key[8];
    lawtest::put32(key, op);
    lawtest::put32(key + 4, change);
    std::vector<uint8_t> rec(lawtest::kChangeSize, 0);
    if (d_findkeyread(lawdb::DBC, key, rec.data()) != 0) return false;
    vLongSet a, b;
    EXPECT_EQ(loadSetFromChain(a, vsChangeGetSet, rec.data()), 1);
    EXPECT_EQ(loadSetFromChain(b, vsChangeChangeSet, rec.data()), 1);
    got = lawtest::members(a);
    changed = lawtest::members(b);
    return true;
  }
  // Makes dates from small second counts, so a record made with at(100) and at(50) is found again
  // under 100 and 50.
  static vDateTime at(uint32_t seconds) {
    vDateTime d;
    d.setSeconds(seconds);
    return d;
  }
};

using V = std::vector<uint32_t>;

TEST_F(Masks, FirstDocumentCreatesTheMaskOfItsKind) {
  struct Case {
    int32_t kind;
    int32_t version;
    uint8_t stored;
  };
  // The version matters for kind 2, which is stored under 4 with version 7 but under 2 with
  // version 0. Kind 5 keeps its number with the same version 7.
  const Case cases[] = {{2, 0, 2}, {2, 7, 4}, {5, 7, 5}, {13, 1, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " version " + std::to_string(c.version));
    bool found = false;
    ASSERT_TRUE(maskOf(lawdb::PARAMKEY, c.stored, found).empty());
    ASSERT_EQ(createParam(1000, c.kind, c.version), 1);
    EXPECT_EQ(maskOf(lawdb::PARAMKEY, c.stored, found), V{1000});
    EXPECT_TRUE(found);
    ASSERT_EQ(createParam(1001, c.kind, c.version), 1);
    EXPECT_EQ(maskOf(lawdb::PARAMKEY, c.stored, found), (V{1000, 1001}));
    ASSERT_EQ(deleteParam(1000, c.kind, c.version), 1);
    EXPECT_EQ(maskOf(lawdb::PARAMKEY, c.stored, found), V{1001});
  }
  // Each case has its own stored number, and deleting 1000 leaves 1001 behind, so four records
  // remain.
  EXPECT_EQ(recordCount(lawdb::PARAM), 4) << "kinds 2, 4, 5 and 13";
}

TEST_F(Masks, RemovingFromAMissingMaskCreatesNothing) {
  // Finding nothing to remove counts as success: each call returns 1.
  EXPECT_EQ(deleteParam(1000, 5, 0), 1);
  EXPECT_EQ(removeDocFromParams(1000), 1);
  EXPECT_EQ(removeDocFromMailParams(1000), 1);
  EXPECT_EQ(recordCount(lawdb::PARAM), 0);
  EXPECT_EQ(recordCount(lawdb::MAILPARAM), 0);
}

TEST_F(Masks, RemoveFromEveryMaskButKindZero) {
  for (int32_t kind : {0, 2, 5, 13}) {
    ASSERT_EQ(createParam(1000, kind, 0), 1);
    ASSERT_EQ(createParam(1002, kind, 0), 1);
  }
  ASSERT_EQ(removeDocFromParams(1000), 1);
  bool found = false;
  // Kind 0 keeps both documents, while the masks of 2, 5 and 13 lose 1000 and keep 1002.
  EXPECT_EQ(maskOf(lawdb::PARAMKEY, 0, found), (V{1000, 1002}));
  for (uint8_t kind : {2, 5, 13})
    EXPECT_EQ(maskOf(lawdb::PARAMKEY, kind, found), V{1002}) << int(kind);
}

TEST_F(Masks, ContentsSets) {
  bool found = false;
  ASSERT_EQ(createContentsParam(1000, 1), 1);
  ASSERT_EQ(createContentsParam(1001, 1), 1);
  EXPECT_EQ(maskOf(lawdb::MAILPARAMKEY, 1, found), (V{1000, 1001}));
  // With 0 as the second argument the call takes document 1000 out of set 1, which leaves 1001.
  ASSERT_EQ(createContentsParam(1000, 0), 1);
  EXPECT_EQ(maskOf(lawdb::MAILPARAMKEY, 1, found), V{1001});
  // Removing from a missing contents set still makes the record.
  ASSERT_EQ(removeDocFromMailParams(1001), 1);
  ASSERT_EQ(addDocToMailParam(1005, 3), 1);
  ASSERT_EQ(addDocToMailParam(1006, 3), 1);
  EXPECT_EQ(maskOf(lawdb::MAILPARAMKEY, 3, found), (V{1005, 1006}));
  ASSERT_EQ(removeDocFromMailParams(1005), 1);
  EXPECT_EQ(maskOf(lawdb::MAILPARAMKEY, 3, found), V{1006});
  // Set 1 lost its last member, yet its record stays: the result is empty but `found` is true.
  EXPECT_EQ(maskOf(lawdb::MAILPARAMKEY, 1, found), V{});
  EXPECT_TRUE(found);
}

TEST_F(Masks, ChangeRecords) {
  V got, changed;
  // Document 0 ensures the record with two empty sets.
  ASSERT_EQ(createDbChange(0, at(100), at(100), 1), 1);
  ASSERT_TRUE(changeOf(100, 100, got, changed));
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(changed.empty());
  // Two documents on one date share the record; new and changed apart.
  ASSERT_EQ(createDbChange(1000, at(100), at(100), 1), 1);
  // The last argument picks the set: 1 puts a document among the new ones, 0 among the changed. So
  // 1000 and 1002 land in `got` and 1001 in `changed`.
  ASSERT_EQ(createDbChange(1001, at(100), at(100), 0), 1);
  ASSERT_EQ(createDbChange(1002, at(100), at(100), 1), 1);
  ASSERT_TRUE(changeOf(100, 100, got, changed));
  EXPECT_EQ(got, (V{1000, 1002}));
  EXPECT_EQ(changed, V{1001});
  // Another pair of dates is another record.
  ASSERT_EQ(createDbChange(1003, at(100), at(50), 0), 1);
  ASSERT_TRUE(changeOf(100, 50, got, changed));
  EXPECT_EQ(changed, V{1003});
  // Five calls made only two records, one for the dates 100 and 100 and one for 100 and 50.
  EXPECT_EQ(recordCount(lawdb::DBCHANGE), 2);
}

TEST_F(Masks, ADamagedStoredSetFailsAndIsKept) {
  ASSERT_EQ(createParam(1000, 5, 0), 1);
  // Replace the packed field with bytes that are no zlib stream.
  std::vector<uint8_t> rec(lawtest::kParamSize, 0);
  const uint8_t kind = 5;
  // This lookup also makes the record current, and d_writefield below writes into the current
  // record.
  ASSERT_EQ(d_findkeyread(lawdb::PARAMKEY, &kind, rec.data()), 0);
  std::vector<uint8_t> damaged(4000, 0);
  std::memcpy(damaged.data(), "\x78\x9c\xde\xad\xbe\xef", 6);
  ASSERT_EQ(d_writefield(lawdb::PARAMBIT, damaged.data()), 0);
  // Adding and removing must both fail when the old set cannot be read. Storing a new set built
  // from nothing would lose the members held before.
  EXPECT_EQ(createParam(1001, 5, 0), 0);
  EXPECT_EQ(deleteParam(1000, 5, 0), 0);
  ASSERT_EQ(d_findkeyread(lawdb::PARAMKEY, &kind, rec.data()), 0);
  // The packed field begins after the one-byte kind, hence the offset of 1.
  EXPECT_EQ(std::memcmp(rec.data() + 1, damaged.data(), 6), 0) << "not overwritten";
}

TEST_F(Masks, DocumentRecordAndFieldDates) {
  ASSERT_TRUE(createDocRecord(1000));
  EXPECT_FALSE(createDocRecord(1000)) << "DOCID is unique";
  const uint32_t docNo = 1000;
  ASSERT_EQ(d_findkey(lawdb::DOCID, &docNo), 0);
  DbAddr doc = 0;
  // Creating field records moves the current record, so the document's address is kept to return
  // to it before each lookup.
  d_getcurrent(&doc);
  uint8_t docRec[lawtest::kDocSize];
  ASSERT_EQ(d_readrecord(docRec), 0);
  // The first four bytes hold the document number; the rest of a new record must be zero.
  for (int i = 4; i < lawtest::kDocSize; ++i) EXPECT_EQ(docRec[i], 0) << "byte " << i;

  // Fields: 9 (Date, two values), 0xFFFF (-1 as a signed id), 11 (Memo).
  struct Field {
    uint16_t id;
    uint16_t type;
    uint32_t dlc;
    std::vector<uint32_t> dates;
  };
  const Field fields[] = {{11, 4, 500, {}}, {9, 3, 700, {3000, 4000}}, {0xFFFF, 9, 900, {77}}};
  // The document becomes the owner of DOCFLD once, before the loop, and each new field is
  // connected to it.
  ASSERT_EQ(d_setowner(lawdb::DOCFLD), 0);
  for (const Field& f : fields) {
    uint8_t rec[lawtest::kFieldSize] = {};
    lawtest::put16(rec, f.id);
    lawtest::put16(rec + 2, f.type);
    lawtest::put32(rec + 4, f.dlc);
    ASSERT_EQ(d_createrecord(lawdb::PFIELD, rec), 0);
    ASSERT_EQ(d_connectset(lawdb::DOCFLD), 0);
    // The field just created becomes the owner of its date values. This has to come before the
    // first value is created, because that value then becomes the current record.
    ASSERT_EQ(d_setowner(lawdb::FLDDTVAL), 0);
    for (uint32_t date : f.dates) {
      uint8_t v[lawtest::kDtValueSize] = {};
      lawtest::put16(v, f.id);
      lawtest::put32(v + 2, date);
      ASSERT_EQ(d_createrecord(lawdb::PDTVALUE, v), 0);
      ASSERT_EQ(d_connectset(lawdb::FLDDTVAL), 0);
    }
  }
  struct Case {
    int32_t id;
    uint32_t dlc;
    uint32_t date;
  };
  // Field 9 has two dates and the first, 3000, is returned; field 11 has none and gives 0. The
  // stored id 0xFFFF answers to -1 and not to 65535, and an id the document lacks, such as 12,
  // gives 0 for both lookups.
  const Case cases[] = {{9, 700, 3000}, {11, 500, 0}, {-1, 900, 77}, {65535, 0, 0}, {12, 0, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(d_setcurrent(&doc), 0);
    ASSERT_EQ(d_setowner(lawdb::DOCFLD), 0);
    EXPECT_EQ(findDocField(c.id), c.dlc) << c.id;
    // The lookups take no document and search under the current owner, so the document is made
    // current and owner again before each one.
    ASSERT_EQ(d_setcurrent(&doc), 0);
    ASSERT_EQ(d_setowner(lawdb::DOCFLD), 0);
    EXPECT_EQ(getDocFieldDateValue(c.id), c.date) << c.id;
  }
}

TEST(CardName, FirstValueOfFieldSixTrimmed) {
  vsField name(1);
  name.setId(6);
  name.setType(ftLine);
  vsCard card(1000);
  EXPECT_STREQ(getCardName(card).c_str(), "");
  EXPECT_EQ(getCardNameDate(card).getSeconds(), 0u) << "1901-01-01 00:00 without the field";

  auto* value = new vsFieldValue(&name);
  // The two spaces on either side must be gone from the name. The stored text is in code page
  // 1251, so the expected text is converted as well.
  value->getValues().add(new vString(("  " + vToCp1251("О налогах") + "  ").c_str()));
  value->setDate(vDateTime(2001, 2, 3, 4, 5, 6));
  card.getValues().add(value);
  EXPECT_STREQ(getCardName(card).c_str(), vToCp1251("О налогах").c_str());
  EXPECT_EQ(getCardNameDate(card), vDateTime(2001, 2, 3, 4, 5, 6));
}

} // namespace
