// Records, sets and currency.
#include "recorddb/dbrecord.h"

#include "recorddb/dbfile.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbtask.h"
#include "recorddb/dbtrans.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Stores records in slots of data files, links them into sets by addresses kept in the slots
// themselves, and keeps the task's currency: one current record, and a current owner and member
// per set. Public calls enter the database, turn the caller's numbers into combined table indexes
// and load a Rec, then read or change the slot through the page cache. A changed record passes
// through rewrite, which keeps its keys in step, and then resort, which moves it in sorted sets.
// Deletion unlinks the record first and leaves the rest to d_deleteunconnected.
const DbEntry& currDb() {
  return dbTask().dbs[dbTask().currDb];
}

// A record reached by its address within the current database.
struct Rec {
  // The address counts files within its database, while file and r index the task's tables, which
  // span the open databases. With the database's first file at index 5, an address in file 2 gives
  // file 7.
  DbAddr addr = 0;
  int file = 0; // combined file index
  uint32_t slot = 0;
  int r = -1; // combined record index; -1 deleted
};

// Checks only that the address names a data file and a slot other than 0. Whether the slot lies
// below the file's next slot is not tested here; addresses handed in by callers go through
// checkAddr for that.
int resolve(DbAddr addr, Rec& out) {
  const DbTask& t = dbTask();
  const DbEntry& db = currDb();
  const int fno = dbAddrFile(addr);
  if (addr == 0 || fno >= db.count[TB_FILE] || dbAddrSlot(addr) == 0 ||
      t.files[db.first[TB_FILE] + fno].type != 'd')
    return d_reporterror(S_INVADDR);
  out.addr = addr;
  out.file = db.first[TB_FILE] + fno;
  out.slot = dbAddrSlot(addr);
  return 0;
}

// Resolves and reads the record id: r -1 for a deleted slot. With slot,
// also gives where the slot lies in the page cache, good until the next
// page is fetched.
int load(DbAddr addr, Rec& out, uint8_t** slot = nullptr) {
  if (int s = resolve(addr, out)) return s;
  uint8_t* p = nullptr;
  if (int s = dbFetchSlot(out.file, out.slot, &p, false)) return s;
  if (slot) *slot = p;
  const int16_t id = dbGet16(p);
  // A deleted slot is no error here: the result is 0 with r at -1, so callers have to test r
  // before they index the record table with it.
  if (id < 0) {
    out.r = -1;
    return 0;
  }
  const DbEntry& db = currDb();
  // The mask drops the lock bit 0x4000, so a locked record with id 0x4005 loads as type 5.
  const int idx = id & 0x3FFF;
  // The type must also belong in the file the address names; an id that fits the table but lives
  // in another file means the address is wrong.
  if (idx >= db.count[TB_RECORD] || dbTask().records[db.first[TB_RECORD] + idx].file != out.file)
    return d_reporterror(S_INVADDR);
  out.r = db.first[TB_RECORD] + idx;
  return 0;
}

// A copy of the slot's used part.
int copySlot(const Rec& rec, std::vector<uint8_t>& out) {
  uint8_t* p = nullptr;
  if (int s = dbFetchSlot(rec.file, rec.slot, &p, false)) return s;
  // A pointer into the cache is good only until the next fetch, so callers that go on to touch
  // keys or other records work from this copy.
  out.assign(p, p + dbTask().files[rec.file].slotSize);
  return 0;
}

// The offset counts from the start of the slot, not of the record's data. The slot is fetched anew
// on each call, so callers may mix words of several records without holding pointers into the
// cache.
int getWord(const Rec& rec, int off, int32_t& v) {
  uint8_t* p = nullptr;
  if (int s = dbFetchSlot(rec.file, rec.slot, &p, false)) return s;
  v = dbGet32(p + off);
  return 0;
}

// The slot is fetched for writing and changed in place, so dbWriteSlot gets no image and true as
// its last argument. Writes of a whole image, as in rewrite, skip the fetch and pass false.
int setWord(const Rec& rec, int off, int32_t v) {
  uint8_t* p = nullptr;
  if (int s = dbFetchSlot(rec.file, rec.slot, &p, true)) return s;
  dbPut32(p + off, v);
  return dbWriteSlot(rec.file, rec.slot, nullptr, true);
}

// Gives the index in the members table, or -1 when the record type is no member of the set. One
// set may have several member types, each with its own link offset and sort fields.
int memberEntry(int s, int r) {
  const DbTask& t = dbTask();
  const DbSetEntry& se = t.sets[s];
  for (int m = se.firstMember; m < se.firstMember + se.memberCount; ++m)
    if (t.members[m].record == r) return m;
  return -1;
}

// The update stamp for a change of a record in a file. Inside a transaction
// the file is registered first: its first change in a transaction moves the
// file's stamp on, and every stamp the transaction writes there must be the
// moved one.
int takeStamp(int file, int32_t& stamp) {
  if (int s = dbLogRegister(file)) return s;
  if (int s = dbPageZero(file)) return s;
  stamp = dbTask().pz[file].stamp;
  return 0;
}

// The fields of a record type: from its first field while they belong to it
// (compound keys of the type follow its counted fields).
template <typename F>
void forFields(int r, F fn) {
  const DbTask& t = dbTask();
  const DbRecordEntry& re = t.records[r];
  // The system record carries a count of -1; like a type with a count of 0 it has no fields to
  // visit, and its firstField is not used.
  if (re.fieldCount <= 0) return;
  for (int fi = re.firstField; fi < int(t.fields.size()) && t.fields[fi].record == r; ++fi) fn(fi);
}

// Loads a set member (record, member block offset); -19 when its type is not
// a member type of the set.
int loadMember(int s, DbAddr addr, Rec& rec, int& off) {
  if (int st = load(addr, rec)) return st;
  // The addresses that come here are links and set currency, so a deleted slot is reported as an
  // invalid address. Only the type is checked: a record that could be a member but is not
  // connected passes, and unlink looks at the owner word itself.
  if (rec.r < 0) return d_reporterror(S_INVADDR);
  const int m = memberEntry(s, rec.r);
  if (m < 0) return d_reporterror(S_INVMEM);
  off = dbTask().members[m].offset;
  return 0;
}

int loadOwner(int s, DbAddr addr, Rec& rec) {
  if (int st = load(addr, rec)) return st;
  // A deleted slot, with r at -1, fails this test too.
  if (rec.r != dbTask().sets[s].owner) return d_reporterror(S_SYSERR);
  return 0;
}

// Compares record a with member b by the sort fields of their member entries.
int sortCompare(int s, const std::vector<uint8_t>& a, int ra, const Rec& b) {
  // Negative when a sorts before b, positive when after, 0 when their sort fields are equal.
  // Record a comes as a slot image, b is read from its file.
  const DbTask& t = dbTask();
  const DbMemberEntry& ma = t.members[memberEntry(s, ra)];
  const int mbi = memberEntry(s, b.r);
  if (mbi < 0) return 0;
  const DbMemberEntry& mb = t.members[mbi];
  std::vector<uint8_t> bs;
  if (copySlot(b, bs)) return 0;
  // Member types of one set may have different numbers of sort fields; only the leading ones both
  // have are compared. With three fields against two, the third has no say and the records may
  // count as equal.
  const int n = std::min(ma.sortCount, mb.sortCount);
  for (int i = 0; i < n; ++i) {
    const DbFieldEntry& fa = t.fields[t.sorts[ma.firstSort + i].field];
    const DbFieldEntry& fb = t.fields[t.sorts[mb.firstSort + i].field];
    if (int c = dbFieldCompare(t.sorts[ma.firstSort + i].field, a.data() + fa.offset,
                               bs.data() + fb.offset))
      return c;
  }
  return 0;
}

// Joining or leaving a set changes the set, not the owner's data. The stamp therefore goes into
// the owner's block for this set, behind count (+0), first (+4) and last (+8), and the owner's own
// update stamp is left alone.
int ownerStampTouch(int s, const Rec& owner) {
  const DbTask& t = dbTask();
  if (!(t.sets[s].flags & DBS_STAMPS)) return 0;
  int32_t stamp = 0;
  if (int st = takeStamp(owner.file, stamp)) return st;
  return setWord(owner, t.sets[s].ownerOffset + 12, stamp);
}

// Connects record `rec` (not connected) to `ownerAddr` in set s.
int connect(int s, DbAddr recAddr, DbAddr ownerAddr) {
  // Finds the member the record is to follow (after, 0 for the head of the chain), then changes
  // the link on each side, the record's own three words and the owner's count. Putting X between A
  // and B sets A's next and B's previous to X, and X's words to owner, A, B. The owner is given by
  // the caller and currOwner is not touched.
  DbTask& t = dbTask();
  const DbSetEntry& se = t.sets[s];
  Rec rec, owner;
  int moff = 0;
  if (int st = load(recAddr, rec)) return st;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  const int me = memberEntry(s, rec.r);
  if (me < 0) return d_reporterror(S_INVMEM);
  moff = t.members[me].offset;
  int32_t o = 0;
  if (int st = getWord(rec, moff, o)) return st;
  // A nonzero owner word means the record is already in this set. It has room for one set of links
  // per set, so a second connection would overwrite the first.
  if (o != 0) return d_reporterror(S_ISOWNED);
  if (int st = loadOwner(s, ownerAddr, owner)) return st;
  const int ob = se.ownerOffset;
  int32_t first = 0, last = 0, count = 0;
  if (int st = getWord(owner, ob, count)) return st;
  if (int st = getWord(owner, ob + 4, first)) return st;
  if (int st = getWord(owner, ob + 8, last)) return st;
  DbAddr after = 0;
  switch (se.order) {
    case 'f':
      after = 0;
      break;
    case 'l':
      after = DbAddr(last);
      break;
    case 'n':
      // The record goes behind the current member, or to the head when there is none. As connect
      // makes the new record the current member, records connected one after another end up in the
      // order of the calls.
      after = t.currMember[s];
      break;
    case 'a':
    case 'd': {
      std::vector<uint8_t> mine;
      if (int st = copySlot(rec, mine)) return st;
      DbAddr m = DbAddr(first), prev = 0;
      int guard = 0;
      while (m) {
        Rec mr;
        int mo = 0;
        if (int st = loadMember(s, m, mr, mo)) return st;
        const int c = sortCompare(s, mine, rec.r, mr);
        // Stops at the first member that belongs strictly after the new one, so equal members are
        // passed and the new record goes behind them. In an ascending set with 10, 20, 20, 30 a
        // new 20 stops at 30 and lands behind the second 20.
        if (se.order == 'a' ? c < 0 : c > 0) break;
        prev = m;
        int32_t nx = 0;
        if (int st = getWord(mr, mo + 8, nx)) return st;
        m = DbAddr(nx);
        // A damaged chain could run in a circle; after 0x1000000 (16777216) steps the walk is
        // given up instead of going on for good.
        if (++guard > 0x1000000) return d_reporterror(S_SYSERR);
      }
      after = prev;
      break;
    }
    default:
      return d_reporterror(S_SYSERR);
  }
  DbAddr next;
  // No predecessor: the old first member, or 0 in an empty set, becomes the follower, and the
  // owner's first link takes the new record.
  if (after == 0) {
    next = DbAddr(first);
    if (int st = setWord(owner, ob + 4, int32_t(recAddr))) return st;
  } else {
    Rec e;
    int eo = 0;
    if (int st = loadMember(s, after, e, eo)) return st;
    int32_t nx = 0;
    if (int st = getWord(e, eo + 8, nx)) return st;
    next = DbAddr(nx);
    if (int st = setWord(e, eo + 8, int32_t(recAddr))) return st;
  }
  if (next) {
    Rec n;
    int no = 0;
    if (int st = loadMember(s, next, n, no)) return st;
    if (int st = setWord(n, no + 4, int32_t(recAddr))) return st;
  } else {
    // No follower means the record is now the last one. In an empty set both owner links are set
    // to it, the first link above and the last one here.
    if (int st = setWord(owner, ob + 8, int32_t(recAddr))) return st;
  }
  if (int st = setWord(rec, moff, int32_t(ownerAddr))) return st;
  if (int st = setWord(rec, moff + 4, int32_t(after))) return st;
  if (int st = setWord(rec, moff + 8, int32_t(next))) return st;
  // The count read at the start still holds, since only the first and last links of the owner's
  // block have been written in between.
  if (int st = setWord(owner, ob, count + 1)) return st;
  if (int st = ownerStampTouch(s, owner)) return st;
  t.currMember[s] = recAddr;
  return 0;
}

// Unlinks a connected member; gives the member that followed it.
int unlink(int s, DbAddr recAddr, DbAddr& following) {
  // The reverse of connect. Taking B out of A, B, C makes A's next C and C's previous A, and
  // lowers the owner's count from 3 to 2. The set's currency is left to the caller, who learns
  // through following where the chain goes on.
  const DbTask& t = dbTask();
  Rec rec, owner;
  int moff = 0;
  if (int st = loadMember(s, recAddr, rec, moff)) return st;
  int32_t o = 0, prev = 0, next = 0;
  if (int st = getWord(rec, moff, o)) return st;
  if (o == 0) return dbSetStatus(S_NOTCON);
  if (int st = getWord(rec, moff + 4, prev)) return st;
  if (int st = getWord(rec, moff + 8, next)) return st;
  if (int st = loadOwner(s, DbAddr(o), owner)) return st;
  const int ob = t.sets[s].ownerOffset;
  // Where a neighbour is missing, the owner's link takes the change instead. For the only member
  // both prev and next are 0, so the owner's first and last links both become 0 and the set reads
  // as empty.
  if (next) {
    Rec n;
    int no = 0;
    if (int st = loadMember(s, DbAddr(next), n, no)) return st;
    if (int st = setWord(n, no + 4, prev)) return st;
  } else if (int st = setWord(owner, ob + 8, prev)) {
    return st;
  }
  if (prev) {
    Rec p;
    int po = 0;
    if (int st = loadMember(s, DbAddr(prev), p, po)) return st;
    if (int st = setWord(p, po + 8, next)) return st;
  } else if (int st = setWord(owner, ob + 4, next)) {
    return st;
  }
  int32_t count = 0;
  if (int st = getWord(owner, ob, count)) return st;
  if (int st = setWord(owner, ob, count - 1)) return st;
  // Clears owner, previous and next. The zero owner word is what marks the record as unconnected
  // for connect and for the deletion checks.
  for (int i = 0; i < 3; ++i)
    if (int st = setWord(rec, moff + 4 * i, 0)) return st;
  if (int st = ownerStampTouch(s, owner)) return st;
  following = DbAddr(next);
  return 0;
}

// The current record, loaded (with slot, where its slot lies, as load
// gives it); -7 when there is none.
int current(Rec& rec, uint8_t** slot = nullptr) {
  // A current record that has since been deleted still gives 0, with r at -1; the caller decides
  // what that means.
  const DbTask& t = dbTask();
  if (!t.currRec) return d_reporterror(S_NOCR);
  return load(t.currRec, rec, slot);
}

// Stores a caller's value of field fi into a slot image (strings up to their
// length, groups member by member, everything else byte for byte).
void storeValue(int fi, uint8_t* slot, const uint8_t* value) {
  const DbTask& t = dbTask();
  const DbFieldEntry& f = t.fields[fi];
  uint8_t* dst = slot + f.offset;
  if (f.type == 'g') {
    bool any = false;
    // The members of a group follow it in the field table. Each one that lies wholly within the
    // group is stored by its own rule, so strings inside a group are padded like others. For a
    // group at offset 20, a member at 24 takes its value from byte 4 of the group's value.
    for (int m = fi + 1; m < int(t.fields.size()) && t.fields[m].record == f.record &&
                         (t.fields[m].flags & DBD_GROUPED);
         ++m) {
      const DbFieldEntry& mf = t.fields[m];
      if (mf.offset < f.offset || mf.offset + mf.length > f.offset + f.length) continue;
      storeValue(m, slot, value + (mf.offset - f.offset));
      any = true;
    }
    // A group without such members is copied as plain bytes.
    if (!any) std::memcpy(dst, value, size_t(f.length));
  } else if (f.type == 'c' && f.dims[0] >= 2 && f.dims[1] == 0) {
    // The copy ends at the caller's terminator and fills the rest with zeros, so bytes behind the
    // string do not reach the slot: "abc" in a field of 8 becomes three letters and five zeros. A
    // string that fills the field is stored without a terminator.
    std::strncpy(reinterpret_cast<char*>(dst), reinterpret_cast<const char*>(value),
                 size_t(f.length));
  } else if (f.type == 'c' && f.dims[0] == 0) {
    dst[0] = value[0];
  } else {
    std::memcpy(dst, value, size_t(f.length));
  }
}

// Key fields of record type r whose key differs between two slot images.
struct KeyChange {
  int fi;
  std::vector<uint8_t> oldKey, newKey;
};

std::vector<KeyChange> keyChanges(int r, const uint8_t* oldSlot, const uint8_t* newSlot) {
  std::vector<KeyChange> out;
  const DbTask& t = dbTask();
  forFields(r, [&](int fi) {
    // The old slot decides: a field whose key is not active there is left out, so rewrite neither
    // deletes nor inserts a key for it.
    if (!dbKeyActive(fi, oldSlot)) return;
    const int len = t.fields[fi].length;
    KeyChange kc{fi, std::vector<uint8_t>(size_t(len)), std::vector<uint8_t>(size_t(len))};
    dbKeyFromSlot(fi, oldSlot, kc.oldKey.data());
    dbKeyFromSlot(fi, newSlot, kc.newKey.data());
    if (dbFieldCompare(fi, kc.oldKey.data(), kc.newKey.data()) != 0) out.push_back(std::move(kc));
  });
  return out;
}

// Replaces a record's slot and its changed keys; on a key failure the old
// keys and slot are put back.
int rewrite(const Rec& rec, const std::vector<uint8_t>& oldSlot, std::vector<uint8_t>& newSlot) {
  // Works in a fixed order: test the new unique keys, delete the old keys, write the slot, insert
  // the new keys. A duplicate is thus found while nothing has changed yet, and each later stage
  // knows exactly what it has to put back.
  DbTask& t = dbTask();
  std::vector<KeyChange> changes = keyChanges(rec.r, oldSlot.data(), newSlot.data());
  for (const KeyChange& kc : changes) {
    if (t.fields[kc.fi].keyKind != 'u') continue;
    // The lookup may leave its own result in d_status, and "not found" is the good outcome here,
    // so the earlier status is restored. Only keys that changed are tested, so the record's own
    // entry is not taken for a duplicate.
    const int saved = d_status;
    int s = dbKeyExists(kc.fi, kc.newKey.data(), nullptr);
    if (s < 0) return s;
    d_status = saved;
    if (s == 0) return dbSetStatus(S_DUPLICATE);
  }
  size_t done = 0;
  int status = 0;
  for (; done < changes.size(); ++done) {
    int s = dbDeleteKey(changes[done].fi, changes[done].oldKey.data(), rec.addr);
    // The slot says this key is stored. If it is missing, keys and data disagree, which is
    // reported as a key error and not as an ordinary miss.
    if (s == S_NOTFOUND) s = d_reporterror(S_KEYERR);
    if (s) {
      status = s;
      break;
    }
  }
  if (status) {
    // Only the keys before the failing one were deleted. If the third of three deletions fails,
    // the first two keys are inserted again; the slot has not been written yet.
    for (size_t i = 0; i < done; ++i)
      d_insertkey(changes[i].fi, changes[i].oldKey.data(), rec.addr);
    return dbSetStatus(status);
  }
  if (t.records[rec.r].flags & DBR_STAMPS) {
    int32_t stamp = 0;
    // The update stamp at offset 10 goes into the image before it is written, so it reaches the
    // file together with the data.
    if (takeStamp(rec.file, stamp) == 0) dbPut32(newSlot.data() + 10, stamp);
  }
  if (int s = dbWriteSlot(rec.file, rec.slot, newSlot.data(), false)) return s;
  for (done = 0; done < changes.size(); ++done) {
    if (int s = d_insertkey(changes[done].fi, changes[done].newKey.data(), rec.addr)) {
      status = s;
      break;
    }
  }
  if (status) {
    // Here the old keys were all deleted and the slot overwritten. The new keys inserted so far
    // are removed, the old slot is written back, and the old key of each change is inserted again.
    for (size_t i = 0; i < done; ++i)
      dbDeleteKey(changes[i].fi, changes[i].newKey.data(), rec.addr);
    dbWriteSlot(rec.file, rec.slot, oldSlot.data(), false);
    for (const KeyChange& kc : changes) d_insertkey(kc.fi, kc.oldKey.data(), rec.addr);
    return dbSetStatus(status);
  }
  return dbSetStatus(0);
}

// Moves a record to its new place in every sorted set whose sort fields
// changed between the two slot images; currency is kept.
int resort(const Rec& rec, const std::vector<uint8_t>& oldSlot,
           const std::vector<uint8_t>& newSlot) {
  // Has to run after rewrite: connect and sortCompare read the sort fields from the stored slots,
  // so the new values must already be there. The move itself is an unlink followed by a connect
  // under the same owner.
  DbTask& t = dbTask();
  const DbEntry& db = currDb();
  for (int s = db.first[TB_SET]; s < db.first[TB_SET] + db.count[TB_SET]; ++s) {
    if (t.sets[s].order != 'a' && t.sets[s].order != 'd') continue;
    const int me = memberEntry(s, rec.r);
    if (me < 0) continue;
    const DbMemberEntry& m = t.members[me];
    bool changed = false;
    for (int i = m.firstSort; i < m.firstSort + m.sortCount; ++i) {
      const DbFieldEntry& f = t.fields[t.sorts[i].field];
      if (dbFieldCompare(t.sorts[i].field, oldSlot.data() + f.offset, newSlot.data() + f.offset))
        changed = true;
    }
    const int32_t owner = dbGet32(newSlot.data() + m.offset);
    // A record that is in no chain of this set, or whose sort fields compare equal, stays where it
    // is.
    if (!changed || owner == 0) continue;
    // connect makes the moved record the set's current member; a mere change of a field must not
    // shift the caller's place in the set.
    const DbAddr savedOwner = t.currOwner[s], savedMember = t.currMember[s];
    DbAddr following = 0;
    if (int st = unlink(s, rec.addr, following)) return st;
    if (int st = connect(s, rec.addr, DbAddr(owner))) return st;
    t.currOwner[s] = savedOwner;
    t.currMember[s] = savedMember;
  }
  return 0;
}

int removeNewRecord(const Rec& rec,
                    const std::vector<std::pair<int, std::vector<uint8_t>>>& inserted) {
  // Only the keys that were really inserted are taken out, and before the slot is freed, so that
  // none is left pointing to a free slot.
  for (const auto& [fi, key] : inserted) dbDeleteKey(fi, key.data(), rec.addr);
  return dbFree(rec.file, rec.slot);
}

// The common end of d_createrecord and d_createfromkeys. The image is laid out like a slot, with
// the fields at their slot offsets; header, address and stamps are filled in here. On success the
// new record is current but connected to no set.
int createFrom(int rec, const std::vector<uint8_t>& image, bool fromKeys) {
  DbTask& t = dbTask();
  int r;
  if (int s = dbCheckRecord(rec, r)) return s;
  const DbRecordEntry& re = t.records[r];
  if (re.fieldCount == -1) return S_DELSYS;
  if (fromKeys) {
    bool compound = re.flags & DBR_COMKEY;
    forFields(r, [&](int fi) { compound |= t.fields[fi].type == 'k'; });
    // d_createfromkeys leaves compound keys out of the image, so a type that has one cannot be
    // created that way.
    if (compound) return d_reporterror(S_COMKEY);
  }
  std::vector<uint8_t> slotImg = image;
  slotImg.resize(t.files[re.file].slotSize, 0);
  // Unique keys first: a value that exists leaves everything as it was.
  int status = 0;
  forFields(r, [&](int fi) {
    // forFields cannot be left early, so after a first failure the remaining calls return at once.
    // Optional keys are passed over because creation does not insert them.
    if (status || t.fields[fi].keyKind != 'u' || t.fields[fi].flags / DBD_OPTKEYUNIT) return;
    std::vector<uint8_t> key(size_t(t.fields[fi].length));
    dbKeyFromSlot(fi, slotImg.data(), key.data());
    const int saved = d_status;
    int s = dbKeyExists(fi, key.data(), nullptr);
    d_status = saved;
    if (s < 0)
      status = s;
    else if (s == 0)
      status = S_DUPLICATE;
  });
  // Negative values are errors handed on as dbKeyExists gave them; a duplicate is an ordinary
  // status and is set here.
  if (status) return status < 0 ? status : dbSetStatus(status);
  uint32_t number = 0;
  if (int s = dbAllocate(re.file, number)) return s;
  const DbEntry& db = currDb();
  Rec nr;
  nr.addr = dbMakeAddr(re.file - db.first[TB_FILE], number);
  nr.file = re.file;
  nr.slot = number;
  nr.r = r;
  uint8_t* p = nullptr;
  if (int s = dbFetchSlot(re.file, number, &p, true)) return s;
  // The slot is cleared first and only the part from dataOffset on is taken from the image, so the
  // header in front of it starts out as zeros.
  std::memset(p, 0, size_t(re.length));
  std::memcpy(p + re.dataOffset, slotImg.data() + re.dataOffset, size_t(re.length - re.dataOffset));
  // The id counts record types within the database, not in the combined table. The record's own
  // address follows at offset 2, where d_readrecord and d_readmembers check it against the address
  // they came by.
  dbPut16(p, r - db.first[TB_RECORD]);
  dbPut32(p + 2, int64_t(nr.addr));
  if (re.flags & DBR_STAMPS) {
    int32_t stamp = 0;
    takeStamp(re.file, stamp);
    // A new record gets the same stamp at offset 6 and offset 10; rewrite later changes only the
    // one at 10.
    dbPut32(p + 6, stamp);
    dbPut32(p + 10, stamp);
  }
  if (int s = dbWriteSlot(re.file, number, nullptr, true)) return s;
  std::vector<std::pair<int, std::vector<uint8_t>>> inserted;
  for (int fi = re.firstField; fi < int(t.fields.size()) && t.fields[fi].record == r; ++fi) {
    const DbFieldEntry& f = t.fields[fi];
    if (f.keyKind == 'n' || f.flags / DBD_OPTKEYUNIT) continue;
    std::vector<uint8_t> key(size_t(f.length));
    dbKeyFromSlot(fi, slotImg.data(), key.data());
    // A failed insertion takes the record away again with the keys inserted before it, and the
    // current record stays what it was.
    if (int s = d_insertkey(fi, key.data(), nr.addr)) {
      removeNewRecord(nr, inserted);
      return dbSetStatus(s);
    }
    inserted.emplace_back(fi, std::move(key));
  }
  t.currRec = nr.addr;
  return dbSetStatus(0);
}

// Enters the database and gives s as an index into the combined sets table, which also indexes
// currOwner and currMember.
int setCheck(int set, int dbn, int& s) {
  if (int st = dbEnter(dbn)) return st;
  return dbCheckSet(set, s);
}

int readStamp(DbAddr addr, int off, int32_t* out) {
  Rec rec;
  if (int s = load(addr, rec)) return s;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  int32_t v = 0;
  if (int s = getWord(rec, off, v)) return s;
  if (out) *out = v;
  return dbSetStatus(0);
}

// The stamp at `off` of the record at `addr`, or 0 when that kind of record or
// set keeps no stamps.
int stampIfKept(bool kept, DbAddr addr, int off, int32_t* out) {
  if (!kept) {
    if (out) *out = 0;
    return dbSetStatus(0);
  }
  return readStamp(addr, off, out);
}

// The owner pointer of the record in set s: S_DELETED for a deleted slot,
// S_INVMEM when its type is no member of the set; 0 with the pointer (0 when
// the record is not connected).
int ownerWord(const Rec& rec, int s, int32_t& o) {
  o = 0;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  const int me = memberEntry(s, rec.r);
  if (me < 0) return d_reporterror(S_INVMEM);
  return getWord(rec, dbTask().members[me].offset, o);
}

} // namespace

int d_createrecord(int rec, const void* buffer, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  DbTask& t = dbTask();
  int r;
  if (int s = dbCheckRecord(rec, r)) return s;
  const DbRecordEntry& re = t.records[r];
  std::vector<uint8_t> image(size_t(t.files[re.file].slotSize), 0);
  if (re.fieldCount != -1)
    std::memcpy(image.data() + re.dataOffset, buffer, size_t(re.length - re.dataOffset));
  return createFrom(rec, image, false);
}

int d_recordchanges(int rec, DbRecordChanges* changes, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  DbTask& t = dbTask();
  int r;
  if (int s = dbCheckRecord(rec, r)) return s;
  if (!changes) return d_reporterror(S_INVPTR);
  changes->view = dbView();
  // The count belongs to the data file, so record types that share a file share the count as well.
  changes->writes = t.files[t.records[r].file].writes;
  return dbSetStatus(0);
}

int d_setkeyvalue(int fld, const void* value, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  DbTask& t = dbTask();
  int fi;
  if (int s = dbCheckField(fld, fi)) return s;
  const DbFieldEntry& f = t.fields[fi];
  if (f.keyKind == 'n') return d_reporterror(S_NOTKEY);
  std::vector<uint8_t> v(size_t(f.length), 0);
  const uint8_t* src = static_cast<const uint8_t*>(value);
  if (f.type == 'c' && f.dims[1] == 0 && f.dims[0] >= 2)
    std::strncpy(reinterpret_cast<char*>(v.data()), reinterpret_cast<const char*>(src),
                 size_t(f.length));
  else if (f.type == 'c' && f.dims[0] == 0)
    v[0] = src[0];
  else
    std::memcpy(v.data(), src, size_t(f.length));
  // The list holds one value per field, and a later one replaces the earlier. Creating a record
  // does not use the values up; they stay until d_freekeyvalues or until the databases are closed.
  for (DbKeyValue& kv : t.keyValues)
    if (kv.field == fi) {
      kv.value = std::move(v);
      return dbSetStatus(0);
    }
  t.keyValues.push_back({fi, std::move(v)});
  return dbSetStatus(0);
}

int d_freekeyvalues() {
  if (int s = dbEnter(NO_DB)) return s;
  dbTask().keyValues.clear();
  return dbSetStatus(0);
}

int d_createfromkeys(int rec, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  DbTask& t = dbTask();
  int r;
  if (int s = dbCheckRecord(rec, r)) return s;
  const DbRecordEntry& re = t.records[r];
  std::vector<uint8_t> image(size_t(t.files[re.file].slotSize), 0);
  // Every key field that is not an optional key needs a value in the list.
  bool missing = false;
  forFields(r, [&](int fi) {
    const DbFieldEntry& f = t.fields[fi];
    if (f.keyKind == 'n' || f.type == 'k' || f.flags / DBD_OPTKEYUNIT) return;
    auto it = std::find_if(t.keyValues.begin(), t.keyValues.end(),
                           [&](const DbKeyValue& kv) { return kv.field == fi; });
    if (it == t.keyValues.end()) {
      missing = true;
      return;
    }
    // d_setkeyvalue stored the value at the full field length, so this copy stays within it.
    std::memcpy(image.data() + f.offset, it->value.data(), size_t(f.length));
  });
  // A system record or a type with compound keys goes on even if values are missing, so that
  // createFrom refuses it for that reason and not for the missing keys.
  if (missing && re.fieldCount != -1 && !(re.flags & DBR_COMKEY)) {
    bool compound = false;
    forFields(r, [&](int fi) { compound |= t.fields[fi].type == 'k'; });
    if (!compound) return d_reporterror(S_KEYREQD);
  }
  return createFrom(rec, image, true);
}

int d_readrecord(void* buffer, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  Rec rec;
  uint8_t* p = nullptr;
  if (int s = current(rec, &p)) return s;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  // The slot carries its own address; if it differs from the one used to get here, the slot is not
  // the record asked for and nothing is copied.
  if (DbAddr(dbGet32(p + 2)) != rec.addr) return d_reporterror(S_INVADDR);
  const DbRecordEntry& re = dbTask().records[rec.r];
  std::memcpy(buffer, p + re.dataOffset, size_t(re.length - re.dataOffset));
  return dbSetStatus(0);
}

int d_writerecord(const void* buffer, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  Rec rec;
  if (int s = current(rec)) return s;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  const DbRecordEntry& re = dbTask().records[rec.r];
  std::vector<uint8_t> oldSlot, newSlot;
  if (int s = copySlot(rec, oldSlot)) return s;
  // The new image starts as a copy of the old slot, so id, address, stamps and set links survive
  // the write.
  newSlot = oldSlot;
  const uint8_t* src = static_cast<const uint8_t*>(buffer);
  // Every field that is not a group member, as d_writefield stores it.
  forFields(rec.r, [&](int fi) {
    const DbFieldEntry& f = dbTask().fields[fi];
    if (f.type == 'k' || (f.flags & DBD_GROUPED)) return;
    // The buffer begins at the record's data, the offsets at the slot: with a dataOffset of 18, a
    // field at offset 30 is read from byte 12 of the buffer.
    storeValue(fi, newSlot.data(), src + (f.offset - re.dataOffset));
  });
  if (int s = rewrite(rec, oldSlot, newSlot)) return s;
  return resort(rec, oldSlot, newSlot) ? d_status : dbSetStatus(0);
}

int d_writefield(int fld, const void* value, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  DbTask& t = dbTask();
  int fi;
  if (int s = dbCheckField(fld, fi)) return s;
  const DbFieldEntry& f = t.fields[fi];
  if (f.type == 'k') return d_reporterror(S_ISCOMKEY);
  // A field that is part of a compound key cannot be written alone; d_writerecord is the call that
  // can change it.
  if (f.flags & DBD_COMKEYED) return d_reporterror(S_COMKEY);
  Rec rec;
  if (int s = current(rec)) return s;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  if (f.record != rec.r) return d_reporterror(S_INVFLD);
  // The thread's two slot images, kept from write to write: a packed set's
  // owner writes a field of a slot of several kilobytes many times a
  // document, and nothing below calls back in here.
  thread_local std::vector<uint8_t> oldSlot, newSlot;
  if (int s = copySlot(rec, oldSlot)) return s;
  newSlot = oldSlot;
  storeValue(fi, newSlot.data(), static_cast<const uint8_t*>(value));
  // A value that leaves the slot as it was ends here: no write, no key work and no new update
  // stamp.
  if (newSlot == oldSlot) return dbSetStatus(0);
  if (int s = rewrite(rec, oldSlot, newSlot)) return s;
  return resort(rec, oldSlot, newSlot) ? d_status : dbSetStatus(0);
}

// Reads from the set's current member without making it the current record, so a caller can look
// at members while keeping its place.
int d_readmemfield(int set, int fld, void* buffer, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  DbTask& t = dbTask();
  int fi;
  if (int st = dbCheckField(fld, fi)) return st;
  if (!t.currMember[s]) return d_reporterror(S_NOCM);
  Rec rec;
  if (int st = load(t.currMember[s], rec)) return st;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  if (t.fields[fi].record != rec.r) return d_reporterror(S_INVFLD);
  uint8_t* p = nullptr;
  if (int st = dbFetchSlot(rec.file, rec.slot, &p, false)) return st;
  if (t.fields[fi].type == 'k')
    d_buildkey(fi, p, static_cast<uint8_t*>(buffer), 0);
  else
    std::memcpy(buffer, p + t.fields[fi].offset, size_t(t.fields[fi].length));
  return dbSetStatus(0);
}

int d_currenttype(int* type, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  Rec rec;
  if (int s = current(rec)) return s;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  // The type is given as the caller's record number, counted within the database: the third record
  // type gives RECMARK + 2.
  if (type) *type = RECMARK + rec.r - currDb().first[TB_RECORD];
  return dbSetStatus(0);
}

int d_connectset(int set, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  DbTask& t = dbTask();
  if (!t.currRec) return d_reporterror(S_NOCR);
  if (!t.currOwner[s]) return d_reporterror(S_NOCO);
  Rec rec;
  if (int st = load(t.currRec, rec)) return st;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  if (memberEntry(s, rec.r) < 0) return d_reporterror(S_INVMEM);
  // connect also makes the record the set's current member; the current record and the current
  // owner stay as they are.
  if (int st = connect(s, t.currRec, t.currOwner[s])) return st;
  return dbSetStatus(0);
}

int d_disconnect(int set, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  DbTask& t = dbTask();
  if (!t.currMember[s]) return d_reporterror(S_NOCM);
  if (!t.currOwner[s]) return d_reporterror(S_NOCO);
  const DbAddr m = t.currMember[s];
  DbAddr following = 0;
  if (int st = unlink(s, m, following)) return st;
  // The removed record becomes the current record, and the one that followed it the current
  // member, so calling this again takes out the next one. S_EOS only says that none followed; the
  // record has been disconnected all the same.
  t.currRec = m;
  t.currMember[s] = following;
  return dbSetStatus(following ? 0 : S_EOS);
}

namespace {

// The current owner's link to its first (or last) member of set index s.
int ownerEnd(int s, bool first, int32_t& m) {
  const DbTask& t = dbTask();
  if (!t.currOwner[s]) return d_reporterror(S_NOCO);
  Rec owner;
  if (int st = load(t.currOwner[s], owner)) return st;
  if (owner.r != t.sets[s].owner) return d_reporterror(S_INVOWN);
  return getWord(owner, t.sets[s].ownerOffset + (first ? 4 : 8), m);
}

// An empty set clears the current member and gives S_EOS, but leaves the current record where it
// was.
int findEnd(int set, int dbn, bool first) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  DbTask& t = dbTask();
  int32_t m = 0;
  if (int st = ownerEnd(s, first, m)) return st;
  t.currMember[s] = DbAddr(m);
  if (!m) return dbSetStatus(S_EOS);
  t.currRec = DbAddr(m);
  return dbSetStatus(0);
}

int findStep(int set, int dbn, bool next) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  DbTask& t = dbTask();
  // Without a current member the walk starts at the end it comes from: forward at the first
  // member, backward at the last. As reaching the end clears the current member, one more call
  // after S_EOS starts the walk over.
  if (!t.currMember[s]) return findEnd(set, dbn, next);
  Rec rec;
  int moff = 0;
  if (int st = loadMember(s, t.currMember[s], rec, moff)) return st;
  int32_t m = 0;
  if (int st = getWord(rec, moff + (next ? 8 : 4), m)) return st;
  t.currMember[s] = DbAddr(m);
  if (!m) return dbSetStatus(S_EOS);
  t.currRec = DbAddr(m);
  return dbSetStatus(0);
}

} // namespace

int d_findfirstmember(int set, int dbn) {
  return findEnd(set, dbn, true);
}
int d_findlastmember(int set, int dbn) {
  return findEnd(set, dbn, false);
}
int d_findnextmember(int set, int dbn) {
  return findStep(set, dbn, true);
}
int d_findprevmember(int set, int dbn) {
  return findStep(set, dbn, false);
}

int d_readmembers(int set, bool (*visit)(void* context, const uint8_t* data, int length),
                  void* context, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  DbTask& t = dbTask();
  int32_t m = 0;
  if (int st = ownerEnd(s, true, m)) return st;
  while (m) {
    Rec rec;
    int moff = 0;
    if (int st = loadMember(s, DbAddr(m), rec, moff)) return st;
    // The slot the load just found: its data and its link to the next.
    uint8_t* p = nullptr;
    if (int st = dbFetchSlot(rec.file, rec.slot, &p, false)) return st;
    if (DbAddr(dbGet32(p + 2)) != rec.addr) return d_reporterror(S_INVADDR);
    // Currency is moved before the visit, so if visit returns false the walk stops with the member
    // just seen as current member and current record.
    t.currMember[s] = rec.addr;
    t.currRec = rec.addr;
    const DbRecordEntry& re = t.records[rec.r];
    if (!visit(context, p + re.dataOffset, re.length - re.dataOffset)) return dbSetStatus(0);
    // The link is read through p after visit has returned. The visitor must therefore not make
    // calls that fetch other pages, or p may no longer point to this slot; the data it is given is
    // good only during the visit for the same reason.
    m = dbGet32(p + moff + 8);
  }
  t.currMember[s] = 0;
  return dbSetStatus(S_EOS);
}

int d_findowner(int set, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  DbTask& t = dbTask();
  Rec rec;
  if (int st = current(rec)) return st;
  int32_t o = 0;
  if (int st = ownerWord(rec, s, o)) return st;
  if (!o) return d_reporterror(S_NOTCON);
  // The record climbed from becomes the set's current member, so a step to the next member goes on
  // from it although the current record is now the owner.
  t.currMember[s] = rec.addr;
  t.currOwner[s] = DbAddr(o);
  t.currRec = DbAddr(o);
  return dbSetStatus(0);
}

int d_ismemberof(int set, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  Rec rec;
  if (int st = current(rec)) return st;
  int32_t o = 0;
  if (int st = ownerWord(rec, s, o)) return st;
  // S_EOS is the plain "no" for a record of a member type that is not connected; a type that
  // cannot be a member is an error from ownerWord.
  return dbSetStatus(o ? 0 : S_EOS);
}

int d_isownerof(int set, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  DbTask& t = dbTask();
  Rec rec;
  if (int st = current(rec)) return st;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  if (rec.r != t.sets[s].owner) return d_reporterror(S_INVOWN);
  int32_t first = 0;
  if (int st = getWord(rec, t.sets[s].ownerOffset + 4, first)) return st;
  // 0 means the record has at least one member in the set, S_EOS that it has none.
  return dbSetStatus(first ? 0 : S_EOS);
}

namespace {

// The address check: file number within the database, slot from 1 below the
// file's next slot.
int checkAddr(DbAddr addr) {
  const DbTask& t = dbTask();
  const DbEntry& db = currDb();
  const int fno = dbAddrFile(addr);
  if (fno >= db.count[TB_FILE] || t.files[db.first[TB_FILE] + fno].type != 'd' ||
      dbAddrSlot(addr) == 0)
    return d_reporterror(S_INVADDR);
  uint32_t next = 0;
  if (int s = d_nextslot(db.first[TB_FILE] + fno, &next)) return s;
  // The next slot is the first one not yet in use: with next at 9, slots 1 to 8 are accepted.
  // Addresses that come from callers are tested here before load reads the slot.
  if (dbAddrSlot(addr) >= next) return d_reporterror(S_INVADDR);
  return 0;
}

} // namespace

int d_setcurrent(const DbAddr* addr, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  DbTask& t = dbTask();
  // A null pointer or a zero address clears the current record and counts as success.
  if (!addr || !*addr) {
    t.currRec = 0;
    return dbSetStatus(0);
  }
  if (int s = checkAddr(*addr)) return s;
  Rec rec;
  if (int s = load(*addr, rec)) return s;
  if (rec.r < 0) {
    // A deleted record leaves no current record, whereas an invalid address returns earlier and
    // keeps the old one.
    t.currRec = 0;
    return dbSetStatus(S_DELETED);
  }
  t.currRec = *addr;
  return dbSetStatus(0);
}

int d_getcurrent(DbAddr* addr, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  const DbTask& t = dbTask();
  // The address is written even when there is no current record; the caller then gets 0 together
  // with S_NOCR.
  if (addr) *addr = t.currRec;
  if (!t.currRec) return dbSetStatus(S_NOCR);
  return dbSetStatus(0);
}

int d_setowner(int set, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  DbTask& t = dbTask();
  Rec rec;
  if (int st = current(rec)) return st;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  if (rec.r != t.sets[s].owner) return d_reporterror(S_INVOWN);
  t.currOwner[s] = rec.addr;
  // The old current member may belong to another owner. Clearing it makes the next forward step
  // start at the new owner's first member.
  t.currMember[s] = 0;
  return dbSetStatus(0);
}

namespace {

// Takes the owner from the member's own link, so the set's current owner and member always fit
// together. On failure both keep their values, and the current record is not moved in either case.
int setMemberTo(int s, DbAddr addr) {
  DbTask& t = dbTask();
  Rec rec;
  if (int st = load(addr, rec)) return st;
  int32_t o = 0;
  if (int st = ownerWord(rec, s, o)) return st;
  if (!o) return d_reporterror(S_NOTCON);
  t.currMember[s] = addr;
  t.currOwner[s] = DbAddr(o);
  return dbSetStatus(0);
}

} // namespace

int d_setmember(int set, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  if (!dbTask().currRec) return d_reporterror(S_NOCR);
  return setMemberTo(s, dbTask().currRec);
}

int d_setmemberaddr(int set, const DbAddr* addr, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  if (!addr || !*addr) {
    // Only the member is cleared; the set's current owner stays, so a walk can start again from
    // its ends.
    dbTask().currMember[s] = 0;
    return dbSetStatus(0);
  }
  if (int st = checkAddr(*addr)) return st;
  return setMemberTo(s, *addr);
}

int d_ownertocurrent(int set, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  DbTask& t = dbTask();
  if (!t.currOwner[s]) return d_reporterror(S_NOCO);
  t.currRec = t.currOwner[s];
  return dbSetStatus(0);
}

int d_membertocurrent(int set, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  DbTask& t = dbTask();
  if (!t.currMember[s]) return d_reporterror(S_NOCM);
  t.currRec = t.currMember[s];
  return dbSetStatus(0);
}

// Refuses a record that still has members or is itself a member in some set. Both checks run
// before the first change, so a refusal leaves the record whole. Then its keys go, then the slot.
int d_deleteunconnected(int dbn) {
  if (int s = dbEnter(dbn)) return s;
  DbTask& t = dbTask();
  Rec rec;
  if (int s = current(rec)) return s;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  if (t.records[rec.r].fieldCount == -1) return d_reporterror(S_DELSYS);
  std::vector<uint8_t> slot;
  if (int s = copySlot(rec, slot)) return s;
  const DbEntry& db = currDb();
  for (int s = db.first[TB_SET]; s < db.first[TB_SET] + db.count[TB_SET]; ++s) {
    // The word at +4 is the owner's first link; it is nonzero while the set has members.
    if (t.sets[s].owner == rec.r && dbGet32(slot.data() + t.sets[s].ownerOffset + 4) != 0)
      return d_reporterror(S_HASMEM);
  }
  for (int s = db.first[TB_SET]; s < db.first[TB_SET] + db.count[TB_SET]; ++s) {
    const int me = memberEntry(s, rec.r);
    if (me >= 0 && dbGet32(slot.data() + t.members[me].offset) != 0) return d_reporterror(S_ISMEM);
  }
  for (int fi = t.records[rec.r].firstField;
       t.records[rec.r].fieldCount > 0 && fi < int(t.fields.size()) && t.fields[fi].record == rec.r;
       ++fi) {
    // Only keys that are active for this slot are deleted, as an optional key may not be stored.
    // The key bytes come from the copy taken above, because deleting keys fetches other pages.
    if (!dbKeyActive(fi, slot.data())) continue;
    std::vector<uint8_t> key(size_t(t.fields[fi].length));
    dbKeyFromSlot(fi, slot.data(), key.data());
    if (int s = dbDeleteKey(fi, key.data(), rec.addr)) return s;
  }
  if (t.records[rec.r].flags & DBR_STAMPS) {
    int32_t stamp = 0;
    takeStamp(rec.file, stamp);
    setWord(rec, 6, stamp);
    setWord(rec, 10, stamp);
  }
  if (int s = dbFree(rec.file, rec.slot)) return s;
  // Later calls must not start from the freed slot, so each set whose current owner or member was
  // this record loses it.
  for (int s = db.first[TB_SET]; s < db.first[TB_SET] + db.count[TB_SET]; ++s) {
    if (t.currOwner[s] == rec.addr) t.currOwner[s] = 0;
    if (t.currMember[s] == rec.addr) t.currMember[s] = 0;
  }
  t.currRec = 0;
  return dbSetStatus(0);
}

// Empties the sets the record owns, takes it out of the sets it belongs to, and then calls
// d_deleteunconnected, whose checks pass because no links are left. The members themselves are
// kept, only unconnected.
int d_deleterecord(int dbn) {
  if (int s = dbEnter(dbn)) return s;
  DbTask& t = dbTask();
  Rec rec;
  if (int s = current(rec)) return s;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  if (t.records[rec.r].fieldCount == -1) return d_reporterror(S_DELSYS);
  const DbEntry& db = currDb();
  const int s0 = db.first[TB_SET], s1 = s0 + db.count[TB_SET];
  std::vector<DbAddr> savedOwner(t.currOwner.begin() + s0, t.currOwner.begin() + s1);
  std::vector<DbAddr> savedMember(t.currMember.begin() + s0, t.currMember.begin() + s1);
  for (int s = s0; s < s1; ++s) {
    if (t.sets[s].owner != rec.r) continue;
    while (true) {
      // The first link is read again each round because unlink moves it on: with members A, B, C
      // it gives A, B, C and then 0, which ends the loop.
      int32_t first = 0;
      if (int st = getWord(rec, t.sets[s].ownerOffset + 4, first)) return st;
      if (!first) break;
      DbAddr following = 0;
      if (int st = unlink(s, DbAddr(first), following)) return st;
    }
  }
  for (int s = s0; s < s1; ++s) {
    const int me = memberEntry(s, rec.r);
    if (me < 0) continue;
    int32_t o = 0;
    if (int st = getWord(rec, t.members[me].offset, o)) return st;
    if (!o) continue;
    DbAddr following = 0;
    if (int st = unlink(s, rec.addr, following)) return st;
  }
  for (int s = s0; s < s1; ++s) {
    // Sets whose current owner was this record lose both owner and member. In the others the
    // currency is kept, except where the record itself was the current member.
    if (savedOwner[s - s0] == rec.addr) {
      t.currOwner[s] = t.currMember[s] = 0;
    } else {
      t.currOwner[s] = savedOwner[s - s0];
      t.currMember[s] = savedMember[s - s0] == rec.addr ? 0 : savedMember[s - s0];
    }
  }
  t.currRec = rec.addr;
  return d_deleteunconnected(dbn);
}

int d_setlockbit(int dbn) {
  if (int s = dbEnter(dbn)) return s;
  Rec rec;
  if (int s = current(rec)) return s;
  uint16_t id = 0;
  uint8_t* p = nullptr;
  if (int s = dbFetchSlot(rec.file, rec.slot, &p, false)) return s;
  id = dbGetU16(p);
  // A bit already set costs no write.
  if (id & 0x4000) return dbSetStatus(0);
  if (int s = dbChangeLockBit(rec.file, rec.slot, true)) return s;
  return dbSetStatus(0);
}

int d_clearlockbit(int dbn) {
  if (int s = dbEnter(dbn)) return s;
  Rec rec;
  if (int s = current(rec)) return s;
  if (int s = dbChangeLockBit(rec.file, rec.slot, false)) return s;
  return dbSetStatus(0);
}

int d_testlockbit(int dbn) {
  if (int s = dbEnter(dbn)) return s;
  Rec rec;
  if (int s = current(rec)) return s;
  uint8_t* p = nullptr;
  if (int s = dbFetchSlot(rec.file, rec.slot, &p, false)) return s;
  // The answer is the status itself, S_LOCKED or S_UNLOCKED, so 0 is not what a successful test
  // returns.
  return dbSetStatus((dbGetU16(p) & 0x4000) ? S_LOCKED : S_UNLOCKED);
}

int d_currentstamp(int32_t* stamp, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  DbTask& t = dbTask();
  Rec rec;
  if (int s = current(rec)) return s;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  return stampIfKept((t.records[rec.r].flags & DBR_STAMPS) != 0, rec.addr, 10, stamp);
}

int d_commitstamp(int rec, int32_t* stamp, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  DbTask& t = dbTask();
  int r;
  if (int s = dbCheckRecord(rec, r)) return s;
  const int file = t.records[r].file;
  if (dbInTransaction()) {
    // Registered first: a database that keeps stamps moves them there.
    if (int s = dbLogRegister(file)) return s;
    DbLogEntry& e = t.trans.entries[size_t(file)];
    DbPageZero& z = t.pz[file];
    // Without stamps in the open databases, registering does not move the file's stamp, so it is
    // moved here, once per transaction: with the stamp at 7, two calls in one transaction both
    // give 8. Page zero is marked changed so that the new value gets written.
    if (!t.anyStamps && !e.stampMoved) {
      ++z.stamp;
      z.changed = true;
    }
    e.stampMoved = true;
  } else if (int s = dbPageZero(file)) {
    return s;
  }
  if (stamp) *stamp = t.pz[file].stamp;
  return dbSetStatus(0);
}

int d_ownerrecordstamp(int set, int32_t* stamp, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  DbTask& t = dbTask();
  if (!t.currOwner[s]) return d_reporterror(S_NOCO);
  // This is the owner record's own update stamp at offset 10, which changes when its data is
  // written. d_ownerstamp gives the set's stamp instead, which moves when members are connected or
  // disconnected.
  return stampIfKept((t.records[t.sets[s].owner].flags & DBR_STAMPS) != 0, t.currOwner[s], 10,
                     stamp);
}

int d_memberstamp(int set, int32_t* stamp, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  DbTask& t = dbTask();
  if (!t.currMember[s]) return d_reporterror(S_NOCM);
  Rec rec;
  // The member has to be loaded to learn its type, since a set may have several member types and
  // only some may keep stamps.
  if (int st = load(t.currMember[s], rec)) return st;
  if (rec.r < 0) return dbSetStatus(S_DELETED);
  return stampIfKept((t.records[rec.r].flags & DBR_STAMPS) != 0, rec.addr, 10, stamp);
}

int d_ownerstamp(int set, int32_t* stamp, int dbn) {
  int s;
  if (int st = setCheck(set, dbn, s)) return st;
  DbTask& t = dbTask();
  if (!t.currOwner[s]) return d_reporterror(S_NOCO);
  return stampIfKept((t.sets[s].flags & DBS_STAMPS) != 0, t.currOwner[s],
                     t.sets[s].ownerOffset + 12, stamp);
}
