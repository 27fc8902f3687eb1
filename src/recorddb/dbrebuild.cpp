// Key rebuild: empty every key file, then insert the keys of every live
// record, walking each data file slot by slot.
#include "recorddb/dbrebuild.h"

#include "recorddb/dbfile.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbtask.h"

#include <vector>

// Empties the key files of the current database, then walks its data files slot by slot and
// inserts the keys of each slot that holds a record. The two passes stay apart because a record's
// keys may lie in several key files, which must be empty before the first insertion. The first
// failure ends the work with 0 and leaves what was done so far.
int rebuildAllKeys() {
  DbTask& t = dbTask();
  if (t.currDb < 0 || t.currDb >= int(t.dbs.size())) return 0;
  const int dbn = t.currDb;
  const DbEntry& db = t.dbs[dbn];
  const int f0 = db.first[TB_FILE], nf = db.count[TB_FILE];
  for (int i = 0; i < nf; ++i) {
    if (t.files[f0 + i].type != 'k') continue;
    if (d_initdbfile(i, dbn) != 0) return 0;
    for (DbKeyStack& ks : t.keyStacks)
      if (ks.keyFile == f0 + i) ks.state = 0;
  }
  for (int i = 0; i < nf; ++i) {
    if (t.files[f0 + i].type != 'd') continue;
    uint32_t next = 0;
    if (d_nextslot(f0 + i, &next) != 0) return 0;
    for (uint32_t slot = 1; slot < next; ++slot) {
      const DbAddr addr = dbMakeAddr(i, slot);
      uint8_t* p = nullptr;
      if (d_fetchrecord(addr, &p, 1) != 0) return 0;
      const int16_t id = dbGet16(p);
      // A negative id marks a deleted slot. The bit 0x4000 is the lock bit and no part of the
      // type: an id of 0x4003 is a locked record of type 3.
      if (id >= 0 && (id & ~0x4000) < db.count[TB_RECORD]) {
        // Copy the slot: inserting keys moves pages through the cache.
        std::vector<uint8_t> slotCopy(p, p + t.files[f0 + i].slotSize);
        const int r = db.first[TB_RECORD] + (id & ~0x4000);
        const DbRecordEntry& re = t.records[r];
        for (int fi = re.firstField;
             re.fieldCount > 0 && fi < int(t.fields.size()) && t.fields[fi].record == r; ++fi) {
          const DbFieldEntry& f = t.fields[fi];
          if (f.keyKind == 'n') continue;
          // An optional key goes in only if the slot says it is stored, which d_optkeystored tells
          // with S_DUPLICATE.
          if (f.flags / DBD_OPTKEYUNIT >= 1 && d_optkeystored(fi, slotCopy.data()) != S_DUPLICATE)
            continue;
          std::vector<uint8_t> key(size_t(f.length), 0);
          if (f.type == 'k')
            d_buildkey(fi, slotCopy.data(), key.data(), 1);
          else
            dbKeyFromSlot(fi, slotCopy.data(), key.data());
          if (d_insertkey(fi, key.data(), addr) != 0) {
            d_releaserecord(addr, 1);
            return 0;
          }
        }
      }
      if (d_releaserecord(addr, 1) != 0) return 0;
    }
  }
  return 1;
}
