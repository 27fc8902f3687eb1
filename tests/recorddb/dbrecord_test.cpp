// Records, sets, currency, keys and the navigate-and-read calls on a small
// schema whose key file holds only five entries per node.
#include "recorddb/dbcheck.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrebuild.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbtask.h"

#include "dbtestutil.h"

#include <vector>

using dbtest::DbTest;

namespace record_edges {

// ITEM (10000): KEY long with duplicates, NAME 16-byte string with
// duplicates, CK a compound key of KEY descending and NAME ascending; member
// of OWNS. OWNER (10001): OID unique long; owner of OWNS. PLAIN (10002): no
// keys. Keys share file 2 of five entries per node.
enum {
  ITEM = 10000,
  OWNER = 10001,
  PLAIN = 10002,
  KEY = 0,
  NAME = 1,
  CK = 2,
  OID = 1000,
  VAL = 2000,
  OWNS = 20000
};

std::vector<uint8_t> edgeDictionary() {
  dbtest::DictBuilder b;
  b.pageSize = 512;
  b.dataFile("e.d00", 38);
  b.dataFile("e.d01", 22);
  b.keyFile("e.k00", 20, 5);
  b.dataFile("e.d02", 10);
  b.records.push_back({0, 38, 18, 0, 2, 0x10});
  b.records.push_back({1, 22, 18, 3, 1, 0});
  b.records.push_back({3, 10, 6, 4, 1, 0});
  b.fields.push_back({'d', 'l', 4, {0, 0, 0}, 2, 0, 18, 0, 0x10});
  b.fields.push_back({'d', 'c', 16, {16, 0, 0}, 2, 1, 22, 0, 0x10});
  b.fields.push_back({'d', 'k', 20, {0, 0, 0}, 2, 2, 0, 0, 0});
  b.fields.push_back({'u', 'l', 4, {0, 0, 0}, 2, 3, 18, 1, 0});
  b.fields.push_back({'n', 'l', 4, {0, 0, 0}, 0, 0, 6, 2, 0});
  b.keys.push_back({2, 0, 0, 'd'});
  b.keys.push_back({2, 1, 4, 'a'});
  b.sets.push_back({'l', 1, 6, 0, 1, 0});
  b.members.push_back({0, 6, 0, 0});
  return b.bytes();
}

struct Item {
  int32_t key;
  char name[16];
};

class Records : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    dbtest::writeFile(path("e.dbd"), edgeDictionary());
    ASSERT_EQ(d_opendb(path("e").c_str(), "o"), 0) << dbLastEngineError();
    ASSERT_EQ(d_initdb(0), 0);
  }
  DbAddr item(int32_t key, const char* name) {
    Item it{};
    it.key = key;
    std::strncpy(it.name, name, 15);
    EXPECT_EQ(d_createrecord(ITEM, &it), 0);
    DbAddr a = 0;
    d_getcurrent(&a);
    return a;
  }
  DbAddr owner(int32_t oid) {
    EXPECT_EQ(d_createrecord(OWNER, &oid), 0);
    DbAddr a = 0;
    d_getcurrent(&a);
    return a;
  }
  void connect(DbAddr o, DbAddr m) {
    ASSERT_EQ(d_setcurrent(&o), 0);
    ASSERT_EQ(d_setowner(OWNS), 0);
    ASSERT_EQ(d_setcurrent(&m), 0);
    ASSERT_EQ(d_connectset(OWNS), 0);
  }
  int32_t ownerWord(DbAddr o, int off) {
    uint8_t* p = nullptr;
    EXPECT_EQ(d_fetchrecord(o, &p, 0), 0);
    return dbGet32(p + 6 + off);
  }
  void checkIntegrity() {
    std::vector<std::string> problems;
    EXPECT_TRUE(dbCheckIntegrity(0, problems)) << (problems.empty() ? "" : problems[0]);
  }
  DbAddr current() {
    DbAddr a = 0;
    d_getcurrent(&a);
    return a;
  }
};

TEST_F(Records, DuplicateUniqueKeyChangesNothing) {
  const DbAddr first = owner(5);
  item(1, "x");
  const DbAddr cur = current();
  int32_t oid = 5;
  EXPECT_EQ(d_createrecord(OWNER, &oid), 3);
  EXPECT_EQ(current(), cur);
  uint32_t next = 0;
  ASSERT_EQ(d_nextslot(dbTask().dbs[0].first[TB_FILE] + 1, &next), 0);
  EXPECT_EQ(next, 2u); // no slot was taken
  // A rewrite to an existing unique value is refused the same way.
  owner(6);
  EXPECT_EQ(d_writefield(OID, &oid), 3);
  int32_t back = 0;
  ASSERT_EQ(d_readrecord(&back), 0);
  EXPECT_EQ(back, 6);
  ASSERT_EQ(d_findkey(OID, &oid), 0);
  EXPECT_EQ(current(), first);
  checkIntegrity();
}

TEST_F(Records, SetWalksAndTheirEnds) {
  const DbAddr o = owner(1);
  const DbAddr a = item(1, "a"), b = item(2, "b"), c = item(3, "c");
  for (DbAddr m : {a, b, c}) connect(o, m);
  EXPECT_EQ(ownerWord(o, 0), 3);
  ASSERT_EQ(d_setcurrent(&a), 0);
  EXPECT_EQ(d_connectset(OWNS), -14);
  // After the last member: 1, no current member; then the first again.
  ASSERT_EQ(d_setcurrent(&o), 0);
  ASSERT_EQ(d_setowner(OWNS), 0);
  std::vector<DbAddr> seen;
  for (int s = d_findfirstmember(OWNS); s == 0; s = d_findnextmember(OWNS))
    seen.push_back(current());
  EXPECT_EQ(seen, (std::vector<DbAddr>{a, b, c}));
  EXPECT_EQ(d_membertocurrent(OWNS), -9);
  EXPECT_EQ(d_findnextmember(OWNS), 0);
  EXPECT_EQ(current(), a);
  // findowner makes the owner current and the record the current member.
  ASSERT_EQ(d_setcurrent(&b), 0);
  ASSERT_EQ(d_findowner(OWNS), 0);
  EXPECT_EQ(current(), o);
  ASSERT_EQ(d_membertocurrent(OWNS), 0);
  EXPECT_EQ(current(), b);
  // Disconnecting: the follower becomes the current member; the last gives 1.
  ASSERT_EQ(d_setmember(OWNS), 0);
  EXPECT_EQ(d_disconnect(OWNS), 0);
  EXPECT_EQ(current(), b);
  ASSERT_EQ(d_membertocurrent(OWNS), 0);
  EXPECT_EQ(current(), c);
  EXPECT_EQ(d_disconnect(OWNS), 1);
  ASSERT_EQ(d_setcurrent(&a), 0);
  ASSERT_EQ(d_setmember(OWNS), 0);
  EXPECT_EQ(d_disconnect(OWNS), 1);
  EXPECT_EQ(ownerWord(o, 0), 0);
  EXPECT_EQ(ownerWord(o, 4), 0);
  EXPECT_EQ(ownerWord(o, 8), 0);
  ASSERT_EQ(d_setcurrent(&o), 0);
  EXPECT_EQ(d_isownerof(OWNS), 1);
  checkIntegrity();
}

TEST_F(Records, DeletingOwnersMembersAndDeletedAddresses) {
  const DbAddr o = owner(1);
  const DbAddr a = item(1, "a"), b = item(2, "b");
  connect(o, a);
  connect(o, b);
  ASSERT_EQ(d_setcurrent(&o), 0);
  EXPECT_EQ(d_deleteunconnected(), -12);
  ASSERT_EQ(d_setcurrent(&a), 0);
  EXPECT_EQ(d_deleteunconnected(), -13);
  ASSERT_EQ(d_setcurrent(&o), 0);
  ASSERT_EQ(d_setowner(OWNS), 0);
  EXPECT_EQ(d_deleterecord(), 0);
  EXPECT_EQ(d_ownertocurrent(OWNS), -8);
  for (DbAddr m : {a, b}) {
    ASSERT_EQ(d_setcurrent(&m), 0);
    EXPECT_EQ(d_ismemberof(OWNS), 1);
  }
  // The deleted owner's address reads as deleted and leaves no current record.
  EXPECT_EQ(d_setcurrent(&o), 6);
  EXPECT_EQ(d_getcurrent(nullptr), -7);
  DbAddr beyond = dbMakeAddr(1, 50), keyFile = dbMakeAddr(2, 1);
  EXPECT_EQ(d_setcurrent(&beyond), -6);
  EXPECT_EQ(d_setcurrent(&keyFile), -6);
  int32_t oid = 1;
  EXPECT_EQ(d_findkey(OID, &oid), 2); // its key went with it
  checkIntegrity();
}

TEST_F(Records, ReadChecksTheStoredAddress) {
  const DbAddr a = item(1, "a");
  uint8_t* p = nullptr;
  ASSERT_EQ(d_fetchrecord(a, &p, 1), 0);
  dbPut32(p + 2, 0x12345);
  ASSERT_EQ(d_releaserecord(a, 1), 0);
  Item it{};
  EXPECT_EQ(d_readrecord(&it), -6);
  int type = 0;
  EXPECT_EQ(d_currenttype(&type), 0);
  EXPECT_EQ(type, ITEM);
}

TEST_F(Records, UnchangedWriteTouchesNoKey) {
  owner(1);
  const DbAddr o2 = owner(2);
  owner(3);
  int32_t two = 2;
  ASSERT_EQ(d_findkey(OID, &two), 0);
  // Writing the stored value leaves the key position where it was.
  EXPECT_EQ(d_writefield(OID, &two), 0);
  ASSERT_EQ(d_nextkey(OID), 0);
  int32_t k = 0;
  ASSERT_EQ(d_readkey(&k), 0);
  EXPECT_EQ(k, 3);
  // A changed value moves the key.
  ASSERT_EQ(d_setcurrent(&o2), 0);
  int32_t nine = 9;
  EXPECT_EQ(d_writefield(OID, &nine), 0);
  EXPECT_EQ(d_findkey(OID, &two), 2);
  ASSERT_EQ(d_findkey(OID, &nine), 0);
  EXPECT_EQ(current(), o2);
  // Components of a compound key and the compound key itself are refused.
  EXPECT_EQ(d_writefield(KEY, &nine), -39);
  EXPECT_EQ(d_writefield(CK, &nine), -15);
  EXPECT_EQ(d_writefield(VAL, &nine), -5); // not a field of the current type
  checkIntegrity();
}

TEST_F(Records, DuplicatesSpreadOverNodesFindTheSmallestAddress) {
  // Forty entries of value 7 among others, over many five-entry nodes.
  std::vector<DbAddr> sevens;
  for (int i = 0; i < 120; ++i) {
    const DbAddr a = item(i % 3 == 0 ? 7 : i + 100, "n");
    if (i % 3 == 0) sevens.push_back(a);
  }
  int32_t seven = 7;
  ASSERT_EQ(d_findkey(KEY, &seven), 0);
  EXPECT_EQ(current(), *std::min_element(sevens.begin(), sevens.end()));
  std::vector<DbAddr> seen{current()};
  while (d_nextkey(KEY) == 0) {
    int32_t k = 0;
    d_readkey(&k);
    if (k != 7) break;
    seen.push_back(current());
  }
  std::sort(sevens.begin(), sevens.end());
  EXPECT_EQ(seen, sevens);
  checkIntegrity();
}

TEST_F(Records, StepsStayWithinTheirFieldOfASharedKeyFile) {
  item(5, "m");
  item(6, "a");
  owner(1);
  owner(2);
  std::vector<int32_t> oids;
  for (int s = d_firstkey(OID); s == 0; s = d_nextkey(OID)) {
    int32_t k = 0;
    d_readkey(&k);
    oids.push_back(k);
  }
  EXPECT_EQ(oids, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(d_nextkey(OID), 0); // past the end there is no position: first again
  std::vector<std::string> names;
  for (int s = d_lastkey(NAME); s == 0; s = d_prevkey(NAME)) {
    char n[16];
    d_readkey(n);
    names.emplace_back(n);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"m", "a"}));
}

TEST_F(Records, RootSplitAndEmptyRoot) {
  const int keyFile = dbTask().dbs[0].first[TB_FILE] + 2;
  // Five entries fill a node of five: the root splits into three nodes.
  std::vector<DbAddr> owners;
  for (int i = 0; i < 5; ++i) owners.push_back(owner(i));
  uint32_t next = 0;
  ASSERT_EQ(d_nextslot(keyFile, &next), 0);
  EXPECT_EQ(next, 4u);
  uint8_t* root = nullptr;
  dbTask().currKeyFile = keyFile;
  ASSERT_EQ(dbKeyRead(keyFile, 1, &root, false), 0);
  EXPECT_EQ(dbGet16(root + 4), 1);
  // Deleting every entry leaves an empty root.
  for (DbAddr o : owners) {
    ASSERT_EQ(d_setcurrent(&o), 0);
    ASSERT_EQ(d_deleterecord(), 0);
  }
  ASSERT_EQ(dbKeyRead(keyFile, 1, &root, false), 0);
  EXPECT_EQ(dbGet16(root + 4), 0);
  EXPECT_EQ(dbGet32(root + 6), -1);
  checkIntegrity();
}

TEST_F(Records, DeletingTheEntryUnderThePositionStepsToItsFollower) {
  std::vector<DbAddr> owners;
  for (int i = 1; i <= 30; ++i) owners.push_back(owner(i * 10));
  int32_t v = 150;
  ASSERT_EQ(d_findkey(OID, &v), 0);
  ASSERT_EQ(d_deleterecord(), 0);
  ASSERT_EQ(d_nextkey(OID), 0);
  int32_t k = 0;
  d_readkey(&k);
  EXPECT_EQ(k, 160);
  ASSERT_EQ(d_findkey(OID, &v), 2); // between 140 and 160
  ASSERT_EQ(d_prevkey(OID), 0);
  d_readkey(&k);
  EXPECT_EQ(k, 140);
  checkIntegrity();
}

TEST_F(Records, DescendingCompoundComponent) {
  item(1, "b");
  item(3, "a");
  item(2, "c");
  item(3, "b");
  std::vector<std::pair<int32_t, std::string>> seen;
  for (int s = d_firstkey(CK); s == 0; s = d_nextkey(CK)) {
    uint8_t v[20];
    ASSERT_EQ(d_readkey(v), 0);
    int32_t k;
    std::memcpy(&k, v, 4);
    seen.emplace_back(k, reinterpret_cast<const char*>(v + 4));
  }
  const std::vector<std::pair<int32_t, std::string>> expect = {
      {3, "a"}, {3, "b"}, {2, "c"}, {1, "b"}};
  EXPECT_EQ(seen, expect);
  // A compound value given in its natural layout is found.
  uint8_t want[20] = {};
  int32_t two = 2;
  std::memcpy(want, &two, 4);
  want[4] = 'c';
  EXPECT_EQ(d_findkey(CK, want), 0);
  Item it{};
  ASSERT_EQ(d_readrecord(&it), 0);
  EXPECT_EQ(std::string(it.name), "c");
  checkIntegrity();
}

TEST_F(Records, NavigateAndReadCalls) {
  const DbAddr o = owner(1);
  const DbAddr a = item(4, "abc"), b = item(5, "abd");
  Item untouched{};
  untouched.key = -99;
  Item buf = untouched;
  ASSERT_EQ(d_setcurrent(&o), 0);
  ASSERT_EQ(d_setowner(OWNS), 0);
  EXPECT_EQ(d_firstmemberread(OWNS, &buf), 1);
  EXPECT_EQ(buf.key, -99);
  connect(o, a);
  connect(o, b);
  int32_t missing = 77;
  EXPECT_EQ(d_findkeyread(KEY, &missing, &buf), 2);
  EXPECT_EQ(buf.key, -99);
  EXPECT_EQ(current(), b);
  ASSERT_EQ(d_setcurrent(&o), 0);
  ASSERT_EQ(d_setowner(OWNS), 0);
  EXPECT_EQ(d_findmemberbyprefix(OWNS, NAME, "", 0), 0);
  EXPECT_EQ(current(), a);
  EXPECT_EQ(d_readmemberbyprefix(OWNS, NAME, "abd", 3, &buf), 0);
  EXPECT_EQ(buf.key, 5);
  buf = untouched;
  EXPECT_EQ(d_readmemberbyprefix(OWNS, NAME, "x", 1, &buf), 1);
  EXPECT_EQ(buf.key, -99);
  // The walk that found nothing ended on the last member; its owner reads.
  EXPECT_EQ(d_ownerread(OWNS, &buf), 0);
  EXPECT_EQ(buf.key, 1);
}

TEST_F(Records, RebuildSkipsDeletedSlotsAndFilesWithoutKeys) {
  for (int32_t v = 0; v < 12; ++v) ASSERT_EQ(d_createrecord(PLAIN, &v), 0);
  DbAddr mid = dbMakeAddr(3, 6);
  ASSERT_EQ(d_setcurrent(&mid), 0);
  ASSERT_EQ(d_deleterecord(), 0);
  for (int i = 0; i < 40; ++i) item(i % 7, i % 2 ? "odd" : "even");
  DbAddr gone = dbMakeAddr(0, 10);
  ASSERT_EQ(d_setcurrent(&gone), 0);
  ASSERT_EQ(d_deleterecord(), 0);
  ASSERT_EQ(rebuildAllKeys(), 1);
  checkIntegrity();
  int n = 0;
  for (int s = d_firstkey(KEY); s == 0; s = d_nextkey(KEY)) ++n;
  EXPECT_EQ(n, 39);
}

TEST_F(Records, SystemRecordCannotBeCreatedOrDeleted) {
  dbtest::DictBuilder b;
  b.pageSize = 512;
  b.dataFile("s.d00", 30);
  b.records.push_back({0, 30, 18, 0, -1, 0});
  b.sets.push_back({'l', 0, 6, 0, 0, 0});
  dbtest::writeFile(path("s.dbd"), b.bytes());
  ASSERT_EQ(d_opendb(path("s").c_str(), "o"), 0);
  ASSERT_EQ(d_initdb(0), 0);
  EXPECT_EQ(current(), 1u);
  ASSERT_EQ(d_ownertocurrent(20000), 0);
  uint8_t buf[16] = {};
  EXPECT_EQ(d_createrecord(10000, buf), -22);
  EXPECT_EQ(d_status, 0);
  EXPECT_EQ(d_deleterecord(), -22);
}

} // namespace record_edges
