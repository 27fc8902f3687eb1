/*
 * Stores and deletes the field values of documents through createPrm and deletePrm, then reads the
 * database records themselves to see what was written and what is left. The fixture loads a module
 * from a description written to disk, and its store and erase helpers select the document before
 * each call. The d_ calls share one current record, so a helper that moves it can affect whatever
 * reads next. The tests compare document sets, chains, record counts and key list files after each
 * step. The last test needs no database: it runs calcField over the rule sections of an ini file.
 */
#include "storage/vsvaluerec.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vlongset.h"
#include "lawdb_fixture.h"
#include "storage/vsstoragesession.h"
#include "storage/vsfieldvalue.h"
#include "storage/vslinechain.h"
#include "storage/vsmodule.h"
#include "storage/vsscheme.h"

using lawtest::LawDbTest;

namespace {

using V = std::vector<uint32_t>;

// Field ids of the test module.
enum : int32_t {
  // These numbers must equal the ID lines of kDescription, since fields are looked up by id and
  // the key list files carry the id in their names.
  kLine = 7,
  kRubric = 8,
  kShort = 9,
  kDate = 10,
  kLongDate = 11,
  kNumber = 12,
  kMemo = 13,
  kFixedRubric = 14,
  kGroup = 15,
  kArchive = 16,
  kSortedLine = 17,
};

// FieldCount has to agree with the number of [Module.N] sections. Some settings matter to single
// tests: AutoDel=False makes a missing rubric node an error, and the Date field's Sortable and the
// Number field's Fast go with the key lists mailkey.10 and mailkey.12.
const char* kDescription = R"([Module]
Name=Test
Id=5
FieldCount=11
[Module.1]
Name=Line
ID=7
[Module.2]
Name=Rubric
ID=8
FieldType=Rubric
[Module.3]
Name=Short
ID=9
FieldType=ShortLine
[Module.4]
Name=Date
ID=10
FieldType=Date
Sortable=True
[Module.5]
Name=LongDate
ID=11
FieldType=LongDate
[Module.6]
Name=Number
ID=12
FieldType=Number
Fast=1
[Module.7]
Name=Memo
ID=13
FieldType=Memo
[Module.8]
Name=Fixed
ID=14
FieldType=Rubric
AutoDel=False
[Module.9]
Name=Group
ID=15
FieldType=Group
[Module.10]
Name=Archive
ID=16
FieldType=Archive
[Module.11]
Name=SortedLine
ID=17
Sort=1
)";

class ValueRecords : public LawDbTest {
 protected:
  // The ASSERTs stop a test before its body runs if the description did not load, so the tests may
  // use field() without checking for null.
  void SetUp() override {
    LawDbTest::SetUp();
    storage_test::writeFile(dir_ / "test.mdf", kDescription);
    module_ = std::make_unique<vsModule>((dir_ / "test.mdf").c_str(), "", "", "", 0);
    ASSERT_NE(module_->getMainTemplate(), nullptr);
    ASSERT_NE(field(kRubric), nullptr);
  }

  vsField* field(int32_t id) { return module_->getMainTemplate()->findField(id); }

  // A value of the field with the texts (1251).
  std::unique_ptr<vsFieldValue> value(int32_t id, std::initializer_list<std::string> texts) {
    auto v = std::make_unique<vsFieldValue>(field(id));
    for (const std::string& t : texts) v->getValues().add(new vString(t.c_str()));
    return v;
  }

  // Makes a DOC the current owner of DOCFLD (creating it when new).
  void selectDoc(uint32_t docNo) {
    // d_setowner takes the current record as owner, so the DOC has to be current by then, either
    // found by its key or newly made.
    if (d_findkey(lawdb::DOCID, &docNo) != 0) {
      ASSERT_TRUE(makeDoc(docNo));
    }
    ASSERT_EQ(d_setowner(lawdb::DOCFLD), 0);
  }

  // Each store passes the same stamp_, so a field record's time can be compared with a known
  // value.
  int32_t store(uint32_t docNo, vsFieldValue& v, int32_t flags = 0) {
    selectDoc(docNo);
    return createPrm(docNo, v, module_.get(), stamp_, flags);
  }
  // Without a value, all fields of the document are deleted; with one, only the field it belongs
  // to, and its texts may be empty.
  int32_t erase(uint32_t docNo, vsFieldValue* v = nullptr, int32_t flags = 0) {
    selectDoc(docNo);
    return deletePrm(docNo, v, module_.get(), flags);
  }

  // The tree nodes of a field by name: their documents and parent's name.
  struct Node {
    std::string parent;
    V docs;
    uint32_t id;
  };
  // Walks all nodes in key order and skips those of other fields. A record holds the node's id at
  // byte 0, the field id at byte 4 and the name from byte 6. The result is a multimap because
  // equal names may stand under different parents.
  std::multimap<std::string, Node> tree(int32_t fieldId) {
    std::multimap<std::string, Node> out;
    std::vector<uint8_t> rec(lawtest::kTopValSize);
    for (int s = d_firstkeyread(lawdb::PTOPVALKEY, rec.data()); s == 0;
         s = d_nextkeyread(lawdb::PTOPVALKEY, rec.data())) {
      if (lawtest::get16(rec.data() + 4) != fieldId) continue;
      Node n;
      n.id = lawtest::get32(rec.data());
      vLongSet set;
      DbAddr here = 0;
      // Finding the parent makes it the current record, so the node's address is kept here and put
      // back before the next key is read.
      d_getcurrent(&here);
      EXPECT_EQ(loadSetFromChain(set, vsTopValSet, rec.data()), 1);
      n.docs = lawtest::members(set);
      // The root is no member of PTOPTOP, so its parent name stays empty.
      if (d_ismemberof(lawdb::PTOPTOP) == 0) {
        std::vector<uint8_t> up(lawtest::kTopValSize);
        EXPECT_EQ(d_findowner(lawdb::PTOPTOP), 0);
        EXPECT_EQ(d_readrecord(up.data()), 0);
        n.parent = reinterpret_cast<const char*>(up.data() + 6);
      }
      d_setcurrent(&here);
      out.emplace(reinterpret_cast<const char*>(rec.data() + 6), n);
    }
    return out;
  }

  // The line dictionary entries of a field: full text -> documents.
  std::map<std::string, V> strings(int32_t fieldId) {
    std::map<std::string, V> out;
    std::vector<uint8_t> rec(lawtest::kStrValSize);
    for (int s = d_firstkeyread(lawdb::PSTRVALKEY, rec.data()); s == 0;
         s = d_nextkeyread(lawdb::PSTRVALKEY, rec.data())) {
      if (lawtest::get16(rec.data() + 4) != fieldId) continue;
      vString text;
      // The record holds only the beginning of the text, from byte 6; readLineChain completes it
      // from the PSTRLINE chain.
      EXPECT_EQ(readLineChain(text, lawdb::PSTRLINE, reinterpret_cast<const char*>(rec.data() + 6)),
                1);
      vLongSet set;
      EXPECT_EQ(loadSetFromChain(set, vsStrValSet, rec.data()), 1);
      out[text.c_str()] = lawtest::members(set);
    }
    return out;
  }

  std::unique_ptr<vsModule> module_;
  vDateTime stamp_{2020, 5, 6, 7, 8, 9};
};

// Rubric names are stored in upper case, so expected names are converted to 1251 first and then
// raised the same way.
std::string up(const char* utf8) {
  vString s(vToCp1251(utf8).c_str());
  s.toUpper();
  return s.c_str();
}

TEST_F(ValueRecords, LineValuesThatAgreeInSixtyFourCharactersShareAnEntry) {
  const std::string head(64, 'A');
  const std::string first = head + "FIRST-TAIL-" + std::string(120, 'X');
  const std::string second = head + "SECOND";
  ASSERT_EQ(store(1000, *value(kLine, {first})), 1);
  ASSERT_EQ(store(1001, *value(kLine, {second, "OTHER"})), 1);
  const auto entries = strings(kLine);
  ASSERT_EQ(entries.size(), 2u);
  // The second text differs only after character 64, so document 1001 joins the first entry and
  // its own tail "SECOND" is not kept.
  EXPECT_EQ(entries.at(first), (V{1000, 1001})) << "the full text is the one stored first";
  EXPECT_EQ(entries.at("OTHER"), V{1001});
  // There is one PVALUE for each stored value, one for document 1000 and two for 1001, although
  // they share two dictionary entries.
  EXPECT_EQ(recordCount(lawdb::PVALUE), 3);

  // The ids count up from 1.
  std::vector<uint8_t> rec(lawtest::kStrValSize);
  ASSERT_EQ(d_lastkeyread(lawdb::PSTRVALID, rec.data()), 0);
  EXPECT_EQ(lawtest::get32(rec.data()), 2u);

  // The last holder deletes the entry with its chain.
  ASSERT_EQ(erase(1000), 1);
  // The entry keeps the text of document 1000 even after that document has left it, as 1001 still
  // holds it.
  EXPECT_EQ(strings(kLine).at(first), V{1001});
  ASSERT_EQ(erase(1001), 1);
  EXPECT_TRUE(strings(kLine).empty());
  EXPECT_EQ(recordCount(lawdb::PSTRVAL), 0);
  EXPECT_EQ(recordCount(lawdb::MAILLINE), 0);
  EXPECT_EQ(recordCount(lawdb::PVALUE), 0);
  EXPECT_EQ(recordCount(lawdb::PFIELD), 0);
}

TEST_F(ValueRecords, RubricPathsBuildATreeAndLeaveIt) {
  const std::string law = up("Право"), tax = up("Налоги");
  const std::string path = vToCp1251("Право\\Налоги");
  ASSERT_EQ(store(1005, *value(kRubric, {path})), 1);
  ASSERT_EQ(store(1007, *value(kRubric, {path})), 1);
  auto t = tree(kRubric);
  // One path of two names gives three nodes, ROOT included, and each document is entered in every
  // node along the path, not only in the last.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t.find("ROOT")->second.docs, (V{1005, 1007}));
  EXPECT_EQ(t.find("ROOT")->second.id, 0u) << "the first node of a module takes 0";
  EXPECT_EQ(t.find(law)->second.docs, (V{1005, 1007}));
  EXPECT_EQ(t.find(law)->second.parent, "ROOT");
  EXPECT_EQ(t.find(tax)->second.docs, (V{1005, 1007}));
  EXPECT_EQ(t.find(tax)->second.parent, law);

  ASSERT_EQ(erase(1005), 1);
  t = tree(kRubric);
  ASSERT_EQ(t.size(), 3u);
  for (const auto& [name, node] : t) EXPECT_EQ(node.docs, V{1007}) << name;

  ASSERT_EQ(erase(1007), 1);
  EXPECT_TRUE(tree(kRubric).empty());
  EXPECT_EQ(recordCount(lawdb::PTOPVAL), 0);
  EXPECT_EQ(recordCount(lawdb::BIT), 0);
}

TEST_F(ValueRecords, EqualNamesUnderDifferentParentsAreDifferentNodes) {
  ASSERT_EQ(store(1000, *value(kRubric, {"A\\X", "B\\X"})), 1);
  // The closing backslash adds no empty node: document 1001 lands in the X under B that document
  // 1000 already made.
  ASSERT_EQ(store(1001, *value(kRubric, {"B\\X\\"})), 1);
  const auto t = tree(kRubric);
  ASSERT_EQ(t.count("X"), 2u);
  std::map<std::string, V> byParent;
  for (auto it = t.equal_range("X").first; it != t.equal_range("X").second; ++it)
    byParent[it->second.parent] = it->second.docs;
  EXPECT_EQ(byParent["A"], V{1000});
  EXPECT_EQ(byParent["B"], (V{1000, 1001}));
  EXPECT_EQ(t.find("ROOT")->second.docs, (V{1000, 1001}));
}

TEST_F(ValueRecords, ANodeWithChildrenStaysWhenItsSetEmpties) {
  // A child that belongs to no document (as a dictionary import leaves
  // it): B under A, kept empty.
  ASSERT_EQ(store(1001, *value(kRubric, {"A\\B"})), 1);
  const auto before = tree(kRubric);
  // Given only the id of B, the call takes the document out of A and ROOT as well. With false as
  // the last argument the emptied nodes stay in the tree.
  ASSERT_EQ(removeDocFromTreeValues(1001, {before.find("B")->second.id}, false), 1);
  for (const auto& [name, node] : tree(kRubric)) EXPECT_TRUE(node.docs.empty()) << name;

  // A document of A comes and goes: A empties but keeps its child.
  ASSERT_EQ(store(1002, *value(kRubric, {"A"})), 1);
  // A plain erase removes nodes that become empty, but A still has the child B and ROOT still has
  // A, so all three stay.
  ASSERT_EQ(erase(1002), 1);
  auto t = tree(kRubric);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t.find("B")->second.parent, "A") << "B is still in the tree";
  EXPECT_EQ(t.find("A")->second.parent, "ROOT");

  // Once the child is gone, the empty nodes above it go too.
  ASSERT_EQ(store(1003, *value(kRubric, {"A\\B"})), 1);
  // Now B goes first, which leaves A without a child, and then ROOT, so nothing remains.
  ASSERT_EQ(erase(1003), 1);
  EXPECT_TRUE(tree(kRubric).empty());
}

TEST_F(ValueRecords, AMissingNodeOfAFixedRubricIsRefused) {
  vsStorageSession session;
  vsStorageSession::setServiceSession(&session);
  // EXPECT and not ASSERT, so that the next line runs even on a failure; otherwise the service
  // session would go on pointing to a local object after the test.
  EXPECT_EQ(store(1000, *value(kFixedRubric, {"NEW"})), 0);
  vsStorageSession::setServiceSession(nullptr);
  EXPECT_EQ(session.getCode(), uint32_t(erDbError));
  const std::string expected =
      vToCp1251("Значение 'NEW' для поля '14' не существует и его создание запрещено.");
  EXPECT_NE(std::string(session.getText() ? session.getText() : "").find(expected),
            std::string::npos)
      << (session.getText() ? session.getText() : "");
}

TEST_F(ValueRecords, ShortLinesKeepFourteenCharactersInTheRecord) {
  const std::string text = "ABCDEFGHIJKLMNOPQRST"; // 20 characters
  ASSERT_EQ(store(1000, *value(kShort, {text})), 1);
  uint8_t key[lawtest::kShValueSize] = {};
  lawtest::put16(key, kShort);
  // The key is the field id in two bytes and the first 14 characters. The buffers are zeroed, so
  // the text read from the record ends properly.
  std::memcpy(key + 2, text.data(), 14);
  uint8_t rec[lawtest::kShValueSize] = {};
  ASSERT_EQ(d_findkeyread(lawdb::PSHVALUEKEY, key, rec), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec + 2)), text.substr(0, 14));
  // The record keeps "ABCDEFGHIJKLMN", and the other six characters, "OPQRST", fit in one member
  // of the chain.
  EXPECT_EQ(memberCount(lawdb::PSHVALUELINE), 1);
  vString all;
  ASSERT_EQ(readLineChain(all, lawdb::PSHVALUELINE, reinterpret_cast<const char*>(rec + 2)), 1);
  EXPECT_EQ(std::string(all.c_str()), text);
  ASSERT_EQ(erase(1000), 1);
  EXPECT_EQ(recordCount(lawdb::PSHVALUE), 0);
  EXPECT_EQ(recordCount(lawdb::LINE), 0);
}

TEST_F(ValueRecords, FieldRecordsOfEveryType) {
  struct Case {
    int32_t field;
    std::vector<std::string> texts;
    int valueSet;
    std::vector<uint32_t> numbers;
  };
  // A Date is kept as seconds and a LongDate as a day number. A Number takes the leading digits,
  // so "12abc" gives 12, and -7 is kept as its unsigned 32-bit pattern, 4294967289. A valueSet of
  // 0 marks types that keep no value records.
  const Case cases[] = {
      {kDate, {"05.06.2001"}, lawdb::FLDDTVAL, {vDateTime(2001, 6, 5).getSeconds()}},
      {kLongDate,
       {"05.06.2001", "01.01.1800"},
       lawdb::FLDDTVAL,
       {vDate(2001, 6, 5).getDayNumber(), vDate(1800, 1, 1).getDayNumber()}},
      {kNumber, {"42", "-7", "12abc"}, lawdb::FLDDTVAL, {42u, uint32_t(-7), 12u}},
      {kMemo, {"text"}, 0, {}},
      {kGroup, {"x"}, 0, {}},
      {kArchive, {"1/2|a"}, 0, {}},
  };
  uint32_t docNo = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE("field " + std::to_string(c.field));
    auto v = std::make_unique<vsFieldValue>(field(c.field));
    for (const std::string& t : c.texts) v->getValues().add(new vString(t.c_str()));
    // The number is raised before use, so the six cases take documents 1001 to 1006.
    ASSERT_EQ(store(++docNo, *v), 1);
    int type = 0;
    // This must come right after the store, before another call moves the current record; the
    // reads below rely on the PFIELD being current.
    d_currenttype(&type);
    EXPECT_EQ(type, lawdb::PFIELD) << "the PFIELD is current afterwards";
    uint8_t rec[lawtest::kFieldSize];
    ASSERT_EQ(d_readrecord(rec), 0);
    EXPECT_EQ(lawtest::get16(rec), c.field);
    EXPECT_EQ(lawtest::get16(rec + 2), uint16_t(field(c.field)->getType()));
    EXPECT_EQ(lawtest::get32(rec + 4), stamp_.getSeconds());
    V numbers;
    if (c.valueSet) {
      ASSERT_EQ(d_setowner(c.valueSet), 0);
      uint8_t dt[lawtest::kDtValueSize];
      for (int s = d_firstmemberread(c.valueSet, dt); s == 0;
           s = d_nextmemberread(c.valueSet, dt)) {
        EXPECT_EQ(lawtest::get16(dt), c.field);
        numbers.push_back(lawtest::get32(dt + 2));
      }
    } else {
      for (int set : {lawdb::FLDVAL, lawdb::FLDSHVAL, lawdb::FLDDTVAL})
        EXPECT_EQ(memberCount(set), 0);
    }
    EXPECT_EQ(numbers, c.numbers);
  }
  // One field record for each case and not for each value: the three numbers share one.
  EXPECT_EQ(recordCount(lawdb::PFIELD), 6);
  // Deleting every document's fields leaves no field record at all: Group
  // records go with the rest rather than stay behind without owner.
  for (uint32_t d = 1001; d <= docNo; ++d) ASSERT_EQ(erase(d), 1);
  EXPECT_EQ(recordCount(lawdb::PFIELD), 0);
  EXPECT_EQ(recordCount(lawdb::PDTVALUE), 0);
}

TEST_F(ValueRecords, DeletingOneFieldLeavesTheOthers) {
  ASSERT_EQ(store(1000, *value(kLine, {"L1"})), 1);
  ASSERT_EQ(store(1000, *value(kShort, {"S1"})), 1);
  ASSERT_EQ(store(1000, *value(kGroup, {"G"})), 1);
  auto shortValue = value(kShort, {});
  ASSERT_EQ(erase(1000, shortValue.get()), 1);
  EXPECT_EQ(recordCount(lawdb::PSHVALUE), 0);
  // The Line and Group records are left. Below, the Group record is erased and stored again, so
  // the count is 2 once more.
  EXPECT_EQ(recordCount(lawdb::PFIELD), 2);
  EXPECT_EQ(strings(kLine).at("L1"), V{1000});
  // A Group field stored again replaces its record instead of adding one.
  auto group = value(kGroup, {"G"});
  ASSERT_EQ(erase(1000, group.get()), 1);
  ASSERT_EQ(store(1000, *group), 1);
  EXPECT_EQ(recordCount(lawdb::PFIELD), 2);
}

TEST_F(ValueRecords, KeyListsFollowTheFlags) {
  const std::string list = dir_ / "mailkey.10";
  // Flags 2 and 4 leave the key list alone.
  ASSERT_EQ(store(1000, *value(kDate, {"01.02.2003"}), vsPrmNoKeyLists), 1);
  ASSERT_EQ(store(1001, *value(kDate, {"01.02.2004"}), vsPrmNoSorting), 1);
  EXPECT_FALSE(storage_test::fileExists(list));
  ASSERT_EQ(store(1002, *value(kDate, {"01.02.2005"})), 1);
  ASSERT_EQ(store(1003, *value(kNumber, {"17"})), 1);
  ASSERT_TRUE(storage_test::fileExists(list));
  // Documents 1000 and 1001 were stored with flags and left no pair, so the only 8 bytes are those
  // of 1002.
  EXPECT_EQ(storage_test::readFile(list).size(), 8u) << "one pair for document 1002";
  EXPECT_TRUE(storage_test::fileExists(dir_ / "mailkey.12")) << "a fast Number field";
  ASSERT_EQ(erase(1002, nullptr, vsPrmNoSorting), 1);
  EXPECT_EQ(storage_test::readFile(list).size(), 8u) << "flag 4 keeps the key list";
  // Document 1002 has no fields by now, yet erasing again answers 1. After one more store and
  // plain erase the list is empty, so the pair that flag 4 had kept is gone too.
  ASSERT_EQ(erase(1002), 1);
  ASSERT_EQ(store(1002, *value(kDate, {"01.02.2005"})), 1);
  ASSERT_EQ(erase(1002), 1);
  EXPECT_EQ(storage_test::readFile(list).size(), 0u);
}

TEST(CalcField, RuleSectionsAsATable) {
  storage_test::ScratchDir dir;
  // Field names the field whose values are looked up as keys, without regard to case. With
  // NextStep the value found is added to that prefix and names the next section: "a" finds One,
  // Sub and One give SubOne, and there field 10 has no value, so its default 5 is the result.
  const std::string ini =
      std::string("[Kind]\r\nField=9\r\ndefault=3\r\n") + vToCp1251("ЗАКОН") + "=1\r\n" +
      vToCp1251("УКАЗ") + "=2\r\n" +
      "[Step]\r\nField=9\r\ndefault=0\r\nempty=8\r\nNextStep=Sub\r\nA=One\r\nB=Two\r\n"
      "[SubOne]\r\nField=10\r\ndefault=5\r\n[SubTwo]\r\nField=10\r\nX=4\r\n"
      "[Loop]\r\nField=9\r\nNextStep=Lo\r\nA=op\r\n";
  storage_test::writeFile(dir / "d.mdf", ini);
  vIniFile description((dir / "d.mdf").c_str());
  vsField f9(1), f10(2);
  f9.setId(9);
  f10.setId(10);
  struct Case {
    const char* section;
    std::vector<std::string> values9;
    std::vector<std::string> values10;
    int32_t result;
  };
  // Both rows with two values of one field expect the smaller result: 2 and 1 give 1, and SubTwo's
  // 4 and SubOne's 5 give 4. A missing section gives 0.
  const Case cases[] = {
      {"Kind", {vToCp1251("указ"), vToCp1251("закон")}, {}, 1},
      {"Kind", {vToCp1251("УКАЗ")}, {}, 2},
      {"Kind", {"other"}, {}, 3},
      {"Kind", {}, {}, 3},
      {"Missing", {vToCp1251("УКАЗ")}, {}, 0},
      {"Step", {""}, {}, 8},
      {"Step", {"a"}, {}, 5},
      {"Step", {"b"}, {"x"}, 4},
      {"Step", {"b", "a"}, {"x"}, 4},
      {"Loop", {"a"}, {}, 0}, // a section naming itself ends, it does not recurse forever
  };
  for (const Case& c : cases) {
    vsFieldValueList values;
    // A field without values is left out of the list altogether. That differs from a field holding
    // one empty text, which takes the section's "empty" result, 8 in Step.
    if (!c.values9.empty()) {
      auto* v = new vsFieldValue(&f9);
      for (const std::string& t : c.values9) v->getValues().add(new vString(t.c_str()));
      values.add(v);
    }
    if (!c.values10.empty()) {
      auto* v = new vsFieldValue(&f10);
      for (const std::string& t : c.values10) v->getValues().add(new vString(t.c_str()));
      values.add(v);
    }
    EXPECT_EQ(calcField(c.section, description, values), c.result)
        << c.section << " " << (c.values9.empty() ? "" : c.values9[0]);
  }
}

} // namespace
