// Randomised model test of records, keys and sets against std::set / list
// models, with the integrity checker after every phase and a key rebuild at
// the end.
#include "recorddb/dbcheck.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrebuild.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbtask.h"

#include "common/test_seed.h"
#include "dbtestutil.h"

#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <random>
#include <set>

using dbtest::DbTest;

namespace {

// Schema: ITEM (10000) in file 0 with a member block of set OWNS at 6, KEY a
// long key with duplicates at 18, NAME a 16-byte string key with duplicates
// at 22; OWNER (10001) in file 1 with the owner block at 6 and OID a unique
// long key at 18. All three keys share key file 2 of 512-byte pages (19
// entries per node), so trees grow deep and split and merge often.
enum { ITEM = 10000, OWNER = 10001, KEY = 0, NAME = 1, OID = 1000, OWNS = 20000 };

// The order byte picks the schema variant: 'l' leaves OWNS unsorted, while 'a' also adds a sort
// entry for NAME and marks both NAME and the member entry. The record sizes must match the fields:
// ITEM is 18 + 4 + 16 = 38 bytes and OWNER 18 + 4 = 22.
std::vector<uint8_t> modelDictionary(int order) {
  dbtest::DictBuilder b;
  b.pageSize = 512;
  b.dataFile("m.d00", 38);
  b.dataFile("m.d01", 22);
  b.keyFile("m.k00", 16);
  b.records.push_back({0, 38, 18, 0, 2, 0});
  b.records.push_back({1, 22, 18, 2, 1, 0});
  b.fields.push_back({'d', 'l', 4, {0, 0, 0}, 2, 0, 18, 0, 0});
  b.fields.push_back({'d', 'c', 16, {16, 0, 0}, 2, 1, 22, 0, order == 'a' ? 1 : 0});
  b.fields.push_back({'u', 'l', 4, {0, 0, 0}, 2, 2, 18, 1, 0});
  b.sets.push_back({order, 1, 6, 0, 1, 0});
  b.members.push_back({0, 6, 0, order == 'a' ? 1 : 0});
  // Field 1 is NAME, so an 'a' set keeps its members in name order.
  if (order == 'a') b.sorts.push_back({1, 0});
  return b.bytes();
}

// Has the layout of ITEM's data from offset 18 on: 4 + 16 = 20 bytes with no padding between them,
// so an Item can be handed to the record calls as it stands.
struct Item {
  int32_t key;
  char name[16];
};

using KeyModel = std::set<std::pair<int32_t, DbAddr>>;
using NameModel = std::set<std::pair<std::string, DbAddr>>;

// Where a key field's position stands, as the engine defines it.
template <typename V>
struct Cursor {
  // None makes the next step start from an end of the key. On holds a value and address whose
  // entry may since have been deleted. Between holds a value that was not stored when it was
  // sought, and its address is not used.
  enum Mode { None, On, Between } mode = None;
  V value{};
  DbAddr addr = 0;
};

// Moves the cursor by one entry and returns that entry. Stepping off either end returns nothing
// and resets the cursor to None, so the following step enters again: next at the first entry, prev
// at the last.
template <typename V>
std::optional<std::pair<V, DbAddr>> stepModel(const std::set<std::pair<V, DbAddr>>& m, Cursor<V>& c,
                                              bool next) {
  using P = std::pair<V, DbAddr>;
  typename std::set<P>::const_iterator it;
  if (c.mode == Cursor<V>::None) {
    if (m.empty()) return std::nullopt;
    it = next ? m.begin() : std::prev(m.end());
  } else if (c.mode == Cursor<V>::On) {
    // The bounds need no entry equal to the cursor, so a deleted one still marks a place. With
    // (5,100) and (9,300) stored and the cursor on a deleted (5,200), next gives (9,300) and prev
    // gives (5,100).
    if (next) {
      it = m.upper_bound(P(c.value, c.addr));
    } else {
      it = m.lower_bound(P(c.value, c.addr));
      // The end iterator stands for "no entry" in both directions, so a step back from the first
      // entry must be turned into it before std::prev could run off the front.
      it = it == m.begin() ? m.end() : std::prev(it);
    }
  } else {
    // Address 0 sorts ahead of the entries of a value, so this is the first entry at or after it.
    // Between 5 and 9 with value 7, next takes the 9 and prev the 5.
    it = m.lower_bound(P(c.value, 0));
    if (!next) it = it == m.begin() ? m.end() : std::prev(it);
  }
  if (it == m.end()) {
    c.mode = Cursor<V>::None;
    return std::nullopt;
  }
  c = {Cursor<V>::On, it->first, it->second};
  return *it;
}

class ModelTest : public DbTest {
 protected:
  // The page and file limits are set before the database is opened. Two files is one less than the
  // three the schema has. d_initdb then gives each test an empty database.
  void openModel(int order) {
    dbtest::writeFile(path("m.dbd"), modelDictionary(order));
    ASSERT_EQ(d_setpages(8, 2), 0);
    ASSERT_EQ(d_setfiles(2), 0);
    ASSERT_EQ(d_opendb(path("m").c_str(), "o"), 0) << dbLastEngineError();
    ASSERT_EQ(d_initdb(0), 0);
  }
  // Joins all the problems into one message. A failed ASSERT leaves only this helper, so the
  // calling test is marked as failed but runs on.
  void checkIntegrity(const char* phase) {
    std::vector<std::string> problems;
    bool ok = dbCheckIntegrity(0, problems);
    std::string all;
    for (const auto& p : problems) all += p + "\n";
    ASSERT_TRUE(ok) << phase << ":\n" << all;
  }
  // Every entry of a key field in key order, read through the key calls.
  std::vector<std::pair<std::vector<uint8_t>, DbAddr>> keyWalk(int fld, size_t len) {
    // len must be the key's full length, as d_readkey writes straight into the buffer. The walk
    // moves both the key position and the current record, so a caller that needs either must set
    // it again.
    std::vector<std::pair<std::vector<uint8_t>, DbAddr>> out;
    for (int s = d_firstkey(fld); s == 0; s = d_nextkey(fld)) {
      std::vector<uint8_t> v(len);
      EXPECT_EQ(d_readkey(v.data()), 0);
      DbAddr a = 0;
      d_getcurrent(&a);
      out.emplace_back(std::move(v), a);
    }
    return out;
  }
};

// Each pass makes one random operation on the engine and on the models and compares the results at
// once. Of 100 operations about 30 create an item and 16 delete one, so the items grow by some 14
// per 100, to roughly 5600 at the end. Every choice is drawn from rng, so the seed in the trace
// repeats the sequence.
TEST_F(ModelTest, RandomOperationsAgreeWithTheModel) {
  openModel('l');
  const uint32_t seed = test_seed::seed(7031);
  std::mt19937 rng(seed);
  // Gives 0 to n - 1; n must not be 0, so callers check for empty containers first.
  auto rnd = [&](int n) { return int(rng() % unsigned(n)); };
  KeyModel keys;
  NameModel names;
  std::map<int32_t, DbAddr> owners;           // OID -> owner
  std::map<DbAddr, std::list<DbAddr>> chains; // owner -> members in order
  std::map<DbAddr, DbAddr> ownerOf;           // member -> owner
  std::map<DbAddr, Item> items;
  // May still hold addresses of deleted items, which pickItem drops when it meets them. An address
  // given out again can stand here twice, which only makes it likelier to be picked.
  std::vector<DbAddr> itemList; // for random picks
  Cursor<int32_t> keyCur;
  Cursor<std::string> nameCur;
  // Draws until it hits a live item. A dead address is overwritten by the last one and the list
  // shortened, so every miss shrinks the list and the loop ends. Returns 0 when no item is left,
  // which the callers take as "skip this operation".
  auto pickItem = [&]() -> DbAddr {
    while (!itemList.empty()) {
      size_t i = size_t(rnd(int(itemList.size())));
      if (items.count(itemList[i])) return itemList[i];
      itemList[i] = itemList.back();
      itemList.pop_back();
    }
    return 0;
  };
  // One to four letters out of three give 3 + 9 + 27 + 81 = 120 names, so duplicates are common.
  // With len 2 the letters are at 0 and 1, the terminator at 2 and the random byte at 3.
  auto randomName = [&](char* out) {
    std::memset(out, 0, 16);
    int len = 1 + rnd(4);
    for (int i = 0; i < len; ++i) out[i] = char('a' + rnd(3));
    // Bytes behind the terminator do not take part in the key.
    if (len < 15) out[len + 1] = char(rnd(256));
  };
  // Does nothing for an item without an owner. The chain is looked up through ownerOf, so an
  // owner's deletion must clear its members from ownerOf before the chain goes.
  auto disconnectModel = [&](DbAddr m) {
    auto it = ownerOf.find(m);
    if (it == ownerOf.end()) return;
    chains[it->second].remove(m);
    ownerOf.erase(it);
  };
  const int kOps = 40000;
  for (int op = 0; op < kOps; ++op) {
    SCOPED_TRACE(testing::Message() << "op " << op << " seed " << seed);
    const int what = rnd(100);
    if (what < 30) { // create an item, maybe connect it
      Item it{};
      it.key = rnd(3000) - 1000;
      randomName(it.name);
      ASSERT_EQ(d_createrecord(ITEM, &it), 0);
      DbAddr a = 0;
      ASSERT_EQ(d_getcurrent(&a), 0);
      // A deleted item's address may come back, but never one that is still in use.
      ASSERT_FALSE(items.count(a));
      items[a] = it;
      itemList.push_back(a);
      keys.insert({it.key, a});
      names.insert({std::string(it.name), a});
      // Creating a record leaves the position of each of its keys on the new entry, so both
      // cursors follow it.
      keyCur = {Cursor<int32_t>::On, it.key, a};
      nameCur = {Cursor<std::string>::On, std::string(it.name), a};
      if (!owners.empty() && rnd(2)) {
        auto o = owners.begin();
        std::advance(o, rnd(int(owners.size())));
        // d_setowner takes the current record as the set's owner, and d_connectset then connects
        // the current record. The item must therefore be made current again in between.
        ASSERT_EQ(d_setcurrent(&o->second), 0);
        ASSERT_EQ(d_setowner(OWNS), 0);
        ASSERT_EQ(d_setcurrent(&a), 0);
        ASSERT_EQ(d_connectset(OWNS), 0);
        // In an 'l' set a new member goes last.
        chains[o->second].push_back(a);
        ownerOf[a] = o->second;
      }
    } else if (what < 34) { // create an owner; a duplicate OID is refused
      // Only 400 values are possible, so refusals become frequent. A refused create must return 3
      // and leave the current record as it was. The cursors stay untouched here, since OID's
      // position is separate from those of KEY and NAME, although they share a key file.
      int32_t oid = rnd(400);
      DbAddr before = 0;
      d_getcurrent(&before);
      int s = d_createrecord(OWNER, &oid);
      if (owners.count(oid)) {
        ASSERT_EQ(s, 3);
        DbAddr after = 0;
        d_getcurrent(&after);
        ASSERT_EQ(after, before);
      } else {
        ASSERT_EQ(s, 0);
        DbAddr a = 0;
        d_getcurrent(&a);
        owners[oid] = a;
        // Enters an empty chain, so that each owner has one even before its first member.
        chains[a];
      }
    } else if (what < 50) { // find a key value, then step a few times
      int32_t v = rnd(3000) - 1000;
      int s = d_findkey(KEY, &v);
      // Entries of equal value are ordered by address, so this is the one with the smallest
      // address, which is where d_findkey must stop.
      auto lb = keys.lower_bound({v, 0});
      if (lb != keys.end() && lb->first == v) {
        ASSERT_EQ(s, 0);
        DbAddr a = 0;
        d_getcurrent(&a);
        ASSERT_EQ(a, lb->second);
        keyCur = {Cursor<int32_t>::On, v, a};
        Item rec{};
        ASSERT_EQ(d_readrecord(&rec), 0);
        ASSERT_EQ(rec.key, v);
      } else {
        ASSERT_EQ(s, 2);
        keyCur = {Cursor<int32_t>::Between, v, 0};
      }
      // Up to three steps in mixed directions. Running off an end gives 2, and a further step must
      // then come in again at that direction's starting end, as stepModel does.
      for (int n = rnd(4); n > 0; --n) {
        bool next = rnd(2);
        auto expect = stepModel(keys, keyCur, next);
        int st = next ? d_nextkey(KEY) : d_prevkey(KEY);
        ASSERT_EQ(st, expect ? 0 : 2) << (next ? "next" : "prev");
        if (expect) {
          DbAddr a = 0;
          d_getcurrent(&a);
          ASSERT_EQ(a, expect->second);
          int32_t k = 0;
          ASSERT_EQ(d_readkey(&k), 0);
          ASSERT_EQ(k, expect->first);
        }
      }
    } else if (what < 56) { // first or last name, then steps
      bool first = rnd(2);
      int s = first ? d_firstkey(NAME) : d_lastkey(NAME);
      if (names.empty()) {
        ASSERT_EQ(s, 2);
        nameCur.mode = Cursor<std::string>::None;
      } else {
        ASSERT_EQ(s, 0);
        // Among equal names the first entry has the smallest address and the last entry the
        // largest.
        auto e = first ? *names.begin() : *names.rbegin();
        DbAddr a = 0;
        d_getcurrent(&a);
        ASSERT_EQ(a, e.second);
        nameCur = {Cursor<std::string>::On, e.first, e.second};
      }
      for (int n = rnd(5); n > 0; --n) {
        bool next = rnd(2);
        auto expect = stepModel(names, nameCur, next);
        int st = next ? d_nextkey(NAME) : d_prevkey(NAME);
        ASSERT_EQ(st, expect ? 0 : 2);
        if (expect) {
          char k[16];
          ASSERT_EQ(d_readkey(k), 0);
          ASSERT_EQ(std::string(k), expect->first);
          DbAddr a = 0;
          d_getcurrent(&a);
          ASSERT_EQ(a, expect->second);
        }
      }
    } else if (what < 58) { // step the name key from wherever it stands
      // Nothing here sets the position first: it is whatever earlier operations left. Any
      // operation that moves NAME's position must therefore update nameCur too, or this step fails
      // much later.
      bool next = rnd(2);
      auto expect = stepModel(names, nameCur, next);
      int st = next ? d_nextkey(NAME) : d_prevkey(NAME);
      ASSERT_EQ(st, expect ? 0 : 2);
      if (expect) {
        DbAddr a = 0;
        d_getcurrent(&a);
        ASSERT_EQ(a, expect->second);
      }
    } else if (what < 74) { // delete an item
      DbAddr a = pickItem();
      if (!a) continue;
      ASSERT_EQ(d_setcurrent(&a), 0);
      ASSERT_EQ(d_deleterecord(), 0);
      // A copy, because the item is erased from the model below while its key and name are still
      // needed.
      const Item it = items[a];
      keys.erase({it.key, a});
      names.erase({std::string(it.name), a});
      // The position stays at the place of the deleted entry, so the next step goes to a neighbour
      // of it. The cursor therefore keeps the old value and address, though the models no longer
      // hold them.
      keyCur = {Cursor<int32_t>::On, it.key, a};
      nameCur = {Cursor<std::string>::On, std::string(it.name), a};
      disconnectModel(a);
      items.erase(a);
      DbAddr none = 1;
      ASSERT_EQ(d_getcurrent(&none), -7);
    } else if (what < 80) { // rewrite an item's key
      DbAddr a = pickItem();
      if (!a) continue;
      ASSERT_EQ(d_setcurrent(&a), 0);
      int32_t v = rnd(3000) - 1000;
      ASSERT_EQ(d_writefield(KEY, &v), 0);
      Item& it = items[a];
      // Writing the value already stored leaves the key entry and its position alone, so the
      // cursor moves only on a real change. The old entry is erased by the old key, so it.key is
      // set last.
      if (v != it.key) {
        keys.erase({it.key, a});
        keys.insert({v, a});
        keyCur = {Cursor<int32_t>::On, v, a};
        it.key = v;
      }
    } else if (what < 88) { // connect or disconnect an item
      DbAddr a = pickItem();
      if (!a) continue;
      ASSERT_EQ(d_setcurrent(&a), 0);
      if (ownerOf.count(a)) {
        // d_disconnect works on the set's current member, so the item is made that first.
        ASSERT_EQ(d_setmember(OWNS), 0);
        auto& chain = chains[ownerOf[a]];
        auto pos = std::find(chain.begin(), chain.end(), a);
        // Found before the model changes: d_disconnect returns 0 if a member follows the removed
        // one and 1 if it was the last. The item itself stays current, which the d_ismemberof call
        // after it relies on.
        const bool hasNext = std::next(pos) != chain.end();
        ASSERT_EQ(d_disconnect(OWNS), hasNext ? 0 : 1);
        ASSERT_EQ(d_ismemberof(OWNS), 1);
        disconnectModel(a);
      } else if (!owners.empty()) {
        ASSERT_EQ(d_ismemberof(OWNS), 1);
        auto o = owners.begin();
        std::advance(o, rnd(int(owners.size())));
        ASSERT_EQ(d_setcurrent(&o->second), 0);
        ASSERT_EQ(d_setowner(OWNS), 0);
        ASSERT_EQ(d_setcurrent(&a), 0);
        ASSERT_EQ(d_connectset(OWNS), 0);
        // A second connect of the same item is refused with -14 and must not add it twice; the
        // model adds it once.
        ASSERT_EQ(d_connectset(OWNS), -14);
        chains[o->second].push_back(a);
        ownerOf[a] = o->second;
      }
    } else if (what < 97) { // walk an owner's set forwards or backwards
      if (owners.empty()) continue;
      auto o = owners.begin();
      std::advance(o, rnd(int(owners.size())));
      ASSERT_EQ(d_setcurrent(&o->second), 0);
      ASSERT_EQ(d_setowner(OWNS), 0);
      const auto& chain = chains[o->second];
      // These calls answer with a status, so 0 means the owner has members and 1 that it has none.
      ASSERT_EQ(d_isownerof(OWNS), chain.empty() ? 1 : 0);
      std::vector<DbAddr> seen;
      bool forward = rnd(2);
      Item rec{};
      for (int s = forward ? d_firstmemberread(OWNS, &rec) : d_lastmemberread(OWNS, &rec); s == 0;
           s = forward ? d_nextmemberread(OWNS, &rec) : d_prevmemberread(OWNS, &rec)) {
        DbAddr a = 0;
        d_getcurrent(&a);
        ASSERT_EQ(rec.key, items[a].key);
        seen.push_back(a);
      }
      std::vector<DbAddr> expect(chain.begin(), chain.end());
      if (!forward) std::reverse(expect.begin(), expect.end());
      ASSERT_EQ(seen, expect);
      if (forward) {
        // The same members read in place; a read stopped partway leaves the
        // last member visited current, and the next step goes on from it.
        struct Read {
          std::vector<int32_t> keys;
          // Ranges from 1 to one more than the chain's length. For three members it is 1 to 4: 1
          // to 3 stop the read with status 0, while 4 is never reached, so the read runs off the
          // end and returns 1 with all three seen.
          size_t stopAfter;
        } read{{}, chain.empty() ? 1 : size_t(rnd(int(chain.size()) + 1)) + 1};
        // The walk above has moved the current record, so the read starts again from the owner.
        ASSERT_EQ(d_setcurrent(&o->second), 0);
        ASSERT_EQ(d_setowner(OWNS), 0);
        const int s = d_readmembers(
            OWNS,
            [](void* context, const uint8_t* data, int length) {
              // The callback captures nothing, so its state comes in through the context pointer.
              // The bytes are copied into an Item, at most its size, and returning false stops the
              // read.
              auto& r = *static_cast<Read*>(context);
              Item it{};
              std::memcpy(&it, data, std::min(size_t(length), sizeof it));
              r.keys.push_back(it.key);
              return r.keys.size() < r.stopAfter;
            },
            &read);
        const size_t n = std::min(read.stopAfter, chain.size());
        ASSERT_EQ(s, read.stopAfter <= chain.size() ? 0 : 1);
        ASSERT_EQ(read.keys.size(), n);
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(read.keys[i], items[expect[i]].key);
        if (s == 0) {
          DbAddr at = 0;
          d_getcurrent(&at);
          ASSERT_EQ(at, expect[n - 1]);
          ASSERT_EQ(d_findnextmember(OWNS), n < chain.size() ? 0 : 1);
          if (n < chain.size()) {
            d_getcurrent(&at);
            ASSERT_EQ(at, expect[n]);
          }
        }
      }
    } else { // delete an owner: its members stay, unconnected
      if (owners.empty()) continue;
      auto o = owners.begin();
      std::advance(o, rnd(int(owners.size())));
      DbAddr a = o->second;
      ASSERT_EQ(d_setcurrent(&a), 0);
      // With members it refuses with -12 and deletes nothing, so d_deleterecord has to follow.
      // Without members it has already deleted the owner, and a second delete must not be made.
      ASSERT_EQ(d_deleteunconnected(), chains[a].empty() ? 0 : -12);
      if (!chains[a].empty()) {
        ASSERT_EQ(d_deleterecord(), 0);
      }
      // The members are released before their chain is erased, since the chain is the list of
      // them. The address a is a copy and outlives the erased map entry.
      for (DbAddr m : chains[a]) ownerOf.erase(m);
      chains.erase(a);
      owners.erase(o);
    }
    // Runs after operations 20000 and 40000. The first check falls in mid-run, so it must leave
    // NAME's position where nameCur expects it.
    if ((op + 1) % 20000 == 0) checkIntegrity("after a phase of random operations");
  }
  // Every key in order, against the model.
  auto walked = keyWalk(KEY, 4);
  // Equal sizes are checked first, which keeps walked[i] within range in the loop below.
  ASSERT_EQ(walked.size(), keys.size());
  size_t i = 0;
  for (const auto& [k, a] : keys) {
    int32_t v;
    std::memcpy(&v, walked[i].first.data(), 4);
    ASSERT_EQ(v, k) << i;
    ASSERT_EQ(walked[i].second, a) << i;
    ++i;
  }
  // The rebuild gives the same entries; the files come through a reopen.
  auto beforeKey = keyWalk(KEY, 4), beforeName = keyWalk(NAME, 16), beforeOid = keyWalk(OID, 4);
  // Returns 1 on success. The walks taken just before hold value and address of every entry, so a
  // lost, added or moved entry shows up as a difference.
  ASSERT_EQ(rebuildAllKeys(), 1);
  checkIntegrity("after the rebuild");
  EXPECT_EQ(keyWalk(KEY, 4), beforeKey);
  EXPECT_EQ(keyWalk(NAME, 16), beforeName);
  EXPECT_EQ(keyWalk(OID, 4), beforeOid);
  ASSERT_EQ(d_closedb(), 0);
  ASSERT_EQ(d_opendb(path("m").c_str(), "o"), 0);
  checkIntegrity("after reopening");
  EXPECT_EQ(keyWalk(NAME, 16), beforeName);
}

TEST_F(ModelTest, SortedSetKeepsItsMembersInOrder) {
  openModel('a');
  const uint32_t seed = test_seed::seed(99);
  std::mt19937 rng(seed);
  int32_t oid = 1;
  ASSERT_EQ(d_createrecord(OWNER, &oid), 0);
  DbAddr owner = 0;
  d_getcurrent(&owner);
  // One to three letters out of four give 4 + 16 + 64 = 84 names for 300 members, so many are
  // equal. The model holds names only, so the order among members of equal name is not checked.
  std::multiset<std::string> model;
  std::vector<DbAddr> all;
  for (int i = 0; i < 300; ++i) {
    Item it{};
    it.key = i;
    int len = 1 + int(rng() % 3);
    for (int c = 0; c < len; ++c) it.name[c] = char('a' + rng() % 4);
    ASSERT_EQ(d_createrecord(ITEM, &it), 0);
    DbAddr a = 0;
    d_getcurrent(&a);
    all.push_back(a);
    ASSERT_EQ(d_setcurrent(&owner), 0);
    ASSERT_EQ(d_setowner(OWNS), 0);
    ASSERT_EQ(d_setcurrent(&a), 0);
    ASSERT_EQ(d_connectset(OWNS), 0);
    model.insert(it.name);
  }
  // Renaming a member moves it to its new place.
  for (int i = 0; i < 50; ++i) {
    DbAddr a = all[rng() % all.size()];
    ASSERT_EQ(d_setcurrent(&a), 0);
    Item it{};
    ASSERT_EQ(d_readrecord(&it), 0);
    // The old name is read back from the record, since an earlier pass may have renamed the same
    // member. Erasing through find removes one copy; erasing by value would drop every member of
    // that name from the model.
    model.erase(model.find(it.name));
    char name[16] = {};
    name[0] = char('a' + rng() % 4);
    ASSERT_EQ(d_writefield(NAME, name), 0);
    model.insert(name);
  }
  checkIntegrity("sorted set");
  ASSERT_EQ(d_setcurrent(&owner), 0);
  ASSERT_EQ(d_setowner(OWNS), 0);
  std::vector<std::string> seen;
  Item it{};
  for (int s = d_firstmemberread(OWNS, &it); s == 0; s = d_nextmemberread(OWNS, &it))
    seen.emplace_back(it.name);
  EXPECT_EQ(seen, std::vector<std::string>(model.begin(), model.end()));
  // The prefix search finds the first member whose name begins with "c".
  ASSERT_EQ(d_setcurrent(&owner), 0);
  // The walk has run past the last member, so the search needs the owner set again.
  ASSERT_EQ(d_setowner(OWNS), 0);
  const int s = d_readmemberbyprefix(OWNS, NAME, "c", 1, &it);
  auto firstC =
      std::find_if(seen.begin(), seen.end(), [](const std::string& n) { return n[0] == 'c'; });
  // The members are in name order, so the first match in seen is the one the search must return.
  // Without a match it gives 1.
  if (firstC == seen.end()) {
    EXPECT_EQ(s, 1);
  } else {
    ASSERT_EQ(s, 0);
    EXPECT_EQ(std::string(it.name), *firstC);
  }
}

// d_recordchanges moves with every change to a record of the type, whoever
// makes it, and with nothing else: reads, changes to another type's records
// and a commit leave it; an abort and a reopen give a new view.
TEST_F(ModelTest, RecordChangesMoveWithEveryChangeToTheTypesRecords) {
  openModel('l');
  // Takes a snapshot of both counters, view and writes, to be compared before and after a step.
  auto changes = [](int rec) {
    DbRecordChanges c;
    EXPECT_EQ(d_recordchanges(rec, &c), 0);
    return c;
  };
  int32_t oid = 1;
  ASSERT_EQ(d_createrecord(OWNER, &oid), 0);
  DbAddr owner = 0, item = 0;
  d_getcurrent(&owner);
  Item it{};
  ASSERT_EQ(d_createrecord(ITEM, &it), 0);
  d_getcurrent(&item);
  // Leaves the item current and the owner set for OWNS, which is what d_connectset needs. The
  // lambda returns nothing because ASSERT macros can only be used in void functions.
  auto toOwner = [&] {
    ASSERT_EQ(d_setcurrent(&owner), 0);
    ASSERT_EQ(d_setowner(OWNS), 0);
    ASSERT_EQ(d_setcurrent(&item), 0);
  };
  // The item as the set's first member.
  auto toFirstMember = [&] {
    ASSERT_EQ(d_setcurrent(&owner), 0);
    ASSERT_EQ(d_setowner(OWNS), 0);
    ASSERT_EQ(d_findfirstmember(OWNS), 0);
  };

  struct Step {
    const char* what;
    std::function<void()> run;
    bool itemChanges;
  };
  // The steps build on each other and must stay in this order: the item is connected before its
  // set is read and disconnected, and the delete removes the item that the commit step left
  // current.
  const Step steps[] = {
      {"create an item", [&] { ASSERT_EQ(d_createrecord(ITEM, &it), 0); }, true},
      {"write the item",
       [&] {
         // The lambdas share this one Item by reference, so the item created in the commit step
         // also has key 7.
         it.key = 7;
         ASSERT_EQ(d_setcurrent(&item), 0);
         ASSERT_EQ(d_writerecord(&it), 0);
       },
       true},
      {"connect it",
       [&] {
         toOwner();
         ASSERT_EQ(d_connectset(OWNS), 0);
       },
       true},
      {"read its set",
       [&] {
         toFirstMember();
         Item back{};
         ASSERT_EQ(d_readrecord(&back), 0);
       },
       false},
      {"write the owner",
       [&] {
         // Writes back the same OID: even so, a write to an owner must not count as a change to
         // the items.
         ASSERT_EQ(d_setcurrent(&owner), 0);
         ASSERT_EQ(d_writerecord(&oid), 0);
       },
       false},
      {"disconnect it",
       [&] {
         toFirstMember();
         // The end of the set: no member followed it.
         ASSERT_EQ(d_disconnect(OWNS), S_EOS);
       },
       true},
      {"commit a new item",
       [&] {
         ASSERT_EQ(d_transbegin("t"), 0);
         ASSERT_EQ(d_createrecord(ITEM, &it), 0);
         ASSERT_EQ(d_transend(), 0);
       },
       true},
      {"delete it", [&] { ASSERT_EQ(d_deleterecord(), 0); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const DbRecordChanges item0 = changes(ITEM), owner0 = changes(OWNER);
    step.run();
    const DbRecordChanges item1 = changes(ITEM);
    EXPECT_EQ(item1.view, item0.view);
    // Only whether the count moved is compared, not by how much, since one call may count more
    // than one write. The view must stay the same in every step, the commit included.
    EXPECT_EQ(item1.writes != item0.writes, step.itemChanges);
    EXPECT_EQ(changes(OWNER).view, owner0.view);
  }

  DbRecordChanges before = changes(ITEM);
  ASSERT_EQ(d_transbegin("t"), 0);
  ASSERT_EQ(d_createrecord(ITEM, &it), 0);
  ASSERT_EQ(d_transabort(), 0);
  EXPECT_NE(changes(ITEM).view, before.view) << "an abort";

  // Taken again after the abort, which has already changed the view; against the older snapshot
  // the reopen would seem to give a new view even if it did not.
  before = changes(ITEM);
  ASSERT_EQ(d_closedb(), 0);
  ASSERT_EQ(d_opendb(path("m").c_str(), "o"), 0);
  EXPECT_NE(changes(ITEM).view, before.view) << "a reopen";
}

} // namespace
