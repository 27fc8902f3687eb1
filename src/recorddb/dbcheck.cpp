// Integrity check of an open database.
#include "recorddb/dbcheck.h"

#include "recorddb/dbfile.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbtask.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace {

struct Checker {
  DbTask& t;
  const DbEntry& db;
  std::vector<std::string>& problems;
  size_t limit;
  bool failed = false;
  // Live records: address -> combined record index.
  std::map<DbAddr, int> live;
  // Key entries found per field: (address) set.
  std::map<int, std::multiset<DbAddr>> keyEntries;

  template <typename... A>
  void report(const char* fmt, A... args) {
    failed = true;
    if (problems.size() >= limit) return;
    char line[512];
    std::snprintf(line, sizeof line, fmt, args...);
    problems.emplace_back(line);
  }

  bool slotCopy(int file, uint32_t slot, std::vector<uint8_t>& out) {
    uint8_t* p = nullptr;
    if (dbFetchSlot(file, slot, &p, false) != 0) {
      report("file %s slot %u: cannot be read (status %d)", t.files[file].name.c_str(), slot,
             d_status);
      return false;
    }
    out.assign(p, p + t.files[file].slotSize);
    return true;
  }

  void dataFile(int i) {
    const int file = db.first[TB_FILE] + i;
    uint32_t next = 0;
    if (d_nextslot(file, &next) != 0) {
      report("file %s: page zero cannot be read", t.files[file].name.c_str());
      return;
    }
    std::set<uint32_t> deleted;
    std::vector<uint8_t> s;
    for (uint32_t slot = 1; slot < next; ++slot) {
      if (!slotCopy(file, slot, s)) return;
      const int16_t id = dbGet16(s.data());
      const DbAddr addr = dbMakeAddr(i, slot);
      if (id < 0) {
        deleted.insert(slot);
        continue;
      }
      const int idx = id & ~0x4000;
      if (idx >= db.count[TB_RECORD] || t.records[db.first[TB_RECORD] + idx].file != file) {
        report("file %s slot %u: record id %d does not belong to the file",
               t.files[file].name.c_str(), slot, id);
        continue;
      }
      if (DbAddr(dbGet32(s.data() + 2)) != addr)
        report("file %s slot %u: stored address %08X", t.files[file].name.c_str(), slot,
               dbGet32(s.data() + 2));
      live[addr] = db.first[TB_RECORD] + idx;
    }
    // The delete chain holds exactly the deleted slots, once each.
    std::set<uint32_t> chain;
    int32_t link = t.pz[file].delHead;
    while (link != 0) {
      if (link < 1 || uint32_t(link) >= next || !deleted.count(uint32_t(link)) ||
          chain.count(uint32_t(link))) {
        report("file %s: delete chain link %d is not a free slot (or loops)",
               t.files[file].name.c_str(), link);
        return;
      }
      chain.insert(uint32_t(link));
      if (!slotCopy(file, uint32_t(link), s)) return;
      link = dbGet32(s.data() + 2);
    }
    if (chain.size() != deleted.size())
      report("file %s: %zu deleted slots, %zu in the delete chain", t.files[file].name.c_str(),
             deleted.size(), chain.size());
  }

  // Which field of this database a key number of key file `file` names.
  int fieldOfKey(int file, int keyno) {
    for (int fi = db.first[TB_FIELD]; fi < db.first[TB_FIELD] + db.count[TB_FIELD]; ++fi) {
      const DbFieldEntry& f = t.fields[fi];
      if (f.keyKind != 'n' && f.keyFile == file && f.keyNo - db.keyBase == keyno) return fi;
    }
    return -1;
  }

  struct Entry {
    int fi;
    std::vector<uint8_t> value;
    DbAddr addr;
  };

  void keyFile(int i) {
    const int file = db.first[TB_FILE] + i;
    const DbFileEntry& kf = t.files[file];
    uint32_t next = 0;
    if (d_nextslot(file, &next) != 0) {
      report("file %s: page zero cannot be read", kf.name.c_str());
      return;
    }
    std::set<int> seen;
    std::vector<Entry> order;
    int leafDepth = -1;
    walk(file, 1, 0, true, next, seen, order, leafDepth);
    // In-order entries strictly increasing.
    for (size_t e = 1; e < order.size(); ++e) {
      const Entry& a = order[e - 1];
      const Entry& b = order[e];
      int c = 0;
      if (a.fi != b.fi) {
        c = t.fields[a.fi].keyNo < t.fields[b.fi].keyNo ? -1 : 1;
      } else {
        c = dbFieldCompare(a.fi, a.value.data(), b.value.data());
        if (c == 0 && t.fields[a.fi].keyKind == 'd')
          c = a.addr < b.addr ? -1 : a.addr > b.addr ? 1 : 0;
      }
      if (c >= 0) report("file %s: entries %zu and %zu out of order", kf.name.c_str(), e - 1, e);
    }
    // Every entry names a live record of its field's type with that value.
    for (const Entry& e : order) {
      auto it = live.find(e.addr);
      if (it == live.end() || it->second != t.fields[e.fi].record) {
        report("file %s: key of field %d points at %08X, not a live record of its type",
               kf.name.c_str(), e.fi - db.first[TB_FIELD], e.addr);
        continue;
      }
      std::vector<uint8_t> s;
      Rec(e.addr, s);
      std::vector<uint8_t> k(size_t(t.fields[e.fi].length));
      dbKeyFromSlot(e.fi, s.data(), k.data());
      if (dbFieldCompare(e.fi, k.data(), e.value.data()) != 0)
        report("file %s: key of field %d at %08X differs from the record", kf.name.c_str(),
               e.fi - db.first[TB_FIELD], e.addr);
      keyEntries[e.fi].insert(e.addr);
    }
    // Freed nodes: a chain of pages outside the tree; no page lost.
    int32_t link = t.pz[file].delHead;
    while (link != -1) {
      if (link < 2 || uint32_t(link) >= next || seen.count(link)) {
        report("file %s: node delete chain link %d is in use, out of range or loops",
               kf.name.c_str(), link);
        return;
      }
      seen.insert(link);
      uint8_t* buf = nullptr;
      t.currKeyFile = file;
      if (dbKeyRead(file, link, &buf, false) != 0) return;
      link = dbGet32(buf + 6);
    }
    if (seen.size() != next - 1)
      report("file %s: %zu of %u pages in the tree or the delete chain", kf.name.c_str(),
             seen.size(), next - 1);
  }

  void Rec(DbAddr addr, std::vector<uint8_t>& s) {
    slotCopy(db.first[TB_FILE] + dbAddrFile(addr), dbAddrSlot(addr), s);
  }

  void walk(int file, int page, int depth, bool root, uint32_t next, std::set<int>& seen,
            std::vector<Entry>& order, int& leafDepth) {
    const DbFileEntry& kf = t.files[file];
    if (page < 1 || uint32_t(page) >= next || seen.count(page) || depth > 40) {
      report("file %s: child page %d out of range or reached twice", kf.name.c_str(), page);
      return;
    }
    seen.insert(page);
    uint8_t* buf = nullptr;
    if (dbKeyRead(file, page, &buf, false) != 0) {
      report("file %s: page %d cannot be read", kf.name.c_str(), page);
      return;
    }
    std::vector<uint8_t> node(buf, buf + kf.pageSize);
    const int c = dbGet16(node.data() + 4);
    if (c < 0 || c >= kf.slots || (!root && c < 1)) {
      report("file %s: page %d holds %d keys", kf.name.c_str(), page, c);
      if (c < 0 || c > kf.slots) return;
    }
    auto child = [&](int i) { return dbGet32(node.data() + 6 + i * kf.slotSize); };
    const bool leaf = child(0) == -1;
    for (int i = 0; i <= c; ++i) {
      if ((child(i) == -1) != leaf)
        report("file %s: page %d mixes leaf and inner children", kf.name.c_str(), page);
    }
    if (leaf) {
      if (leafDepth < 0) leafDepth = depth;
      if (leafDepth != depth)
        report("file %s: leaf page %d at depth %d, others at %d", kf.name.c_str(), page, depth,
               leafDepth);
    }
    for (int i = 0; i <= c; ++i) {
      if (!leaf) walk(file, child(i), depth + 1, false, next, seen, order, leafDepth);
      if (i == c) break;
      const uint8_t* slot = node.data() + 6 + i * kf.slotSize;
      const int fi = fieldOfKey(file, dbGet16(slot + 4));
      if (fi < 0) {
        report("file %s: page %d slot %d: key number %d of no field", kf.name.c_str(), page, i,
               dbGet16(slot + 4));
        continue;
      }
      const int len = t.fields[fi].length;
      order.push_back(
          {fi, std::vector<uint8_t>(slot + 6, slot + 6 + len), DbAddr(dbGet32(slot + 6 + len))});
    }
  }

  void keysComplete() {
    for (const auto& [addr, r] : live) {
      std::vector<uint8_t> s;
      Rec(addr, s);
      for (int fi = t.records[r].firstField;
           t.records[r].fieldCount > 0 && fi < int(t.fields.size()) && t.fields[fi].record == r;
           ++fi) {
        if (!dbKeyActive(fi, s.data())) continue;
        auto& entries = keyEntries[fi];
        const size_t n = entries.count(addr);
        if (n != 1)
          report("record %08X: %zu entries of key field %d", addr, n, fi - db.first[TB_FIELD]);
      }
    }
  }

  void sets() {
    for (int s = db.first[TB_SET]; s < db.first[TB_SET] + db.count[TB_SET]; ++s) {
      const DbSetEntry& se = t.sets[s];
      std::map<DbAddr, DbAddr> reached; // member -> owner
      for (const auto& [addr, r] : live) {
        if (r != se.owner) continue;
        std::vector<uint8_t> o;
        Rec(addr, o);
        const int32_t count = dbGet32(o.data() + se.ownerOffset);
        const int32_t first = dbGet32(o.data() + se.ownerOffset + 4);
        const int32_t last = dbGet32(o.data() + se.ownerOffset + 8);
        DbAddr prev = 0, m = DbAddr(first);
        int32_t n = 0;
        std::vector<uint8_t> prevSlot;
        while (m) {
          auto it = live.find(m);
          int me = -1;
          if (it != live.end())
            for (int k = se.firstMember; k < se.firstMember + se.memberCount; ++k)
              if (t.members[k].record == it->second) me = k;
          if (me < 0 || reached.count(m) || n > int32_t(live.size())) {
            report(
                "set %d owner %08X: member %08X is not a live member record (or the chain loops)",
                s - db.first[TB_SET], addr, m);
            break;
          }
          std::vector<uint8_t> ms;
          Rec(m, ms);
          const int off = t.members[me].offset;
          if (DbAddr(dbGet32(ms.data() + off)) != addr ||
              DbAddr(dbGet32(ms.data() + off + 4)) != prev)
            report("set %d owner %08X: member %08X has owner %08X previous %08X",
                   s - db.first[TB_SET], addr, m, dbGet32(ms.data() + off),
                   dbGet32(ms.data() + off + 4));
          if ((se.order == 'a' || se.order == 'd') && !prevSlot.empty()) {
            const DbMemberEntry& mm = t.members[me];
            if (mm.sortCount > 0) {
              const int sf = t.sorts[mm.firstSort].field;
              const int c = dbFieldCompare(sf, prevSlot.data() + t.fields[sf].offset,
                                           ms.data() + t.fields[sf].offset);
              if (se.order == 'a' ? c > 0 : c < 0)
                report("set %d owner %08X: member %08X out of order", s - db.first[TB_SET], addr,
                       m);
            }
          }
          reached[m] = addr;
          prevSlot = ms;
          prev = m;
          m = DbAddr(dbGet32(ms.data() + off + 8));
          ++n;
        }
        if (n != count || DbAddr(last) != prev)
          report("set %d owner %08X: count %d last %08X, chain has %d ending at %08X",
                 s - db.first[TB_SET], addr, count, last, n, prev);
      }
      // Every connected member is on its owner's chain.
      for (const auto& [addr, r] : live) {
        for (int k = se.firstMember; k < se.firstMember + se.memberCount; ++k) {
          if (t.members[k].record != r) continue;
          std::vector<uint8_t> ms;
          Rec(addr, ms);
          const DbAddr owner = DbAddr(dbGet32(ms.data() + t.members[k].offset));
          if (owner && reached[addr] != owner)
            report("set %d: member %08X names owner %08X but is not on its chain",
                   s - db.first[TB_SET], addr, owner);
          if (!owner && reached.count(addr))
            report("set %d: member %08X is on a chain but not connected", s - db.first[TB_SET],
                   addr);
        }
      }
    }
  }
};

} // namespace

bool dbCheckIntegrity(int dbn, std::vector<std::string>& problems, size_t limit) {
  if (dbEnter(dbn) != 0) {
    problems.emplace_back("no database open");
    return false;
  }
  DbTask& t = dbTask();
  const int savedKeyFile = t.currKeyFile;
  Checker c{t, t.dbs[t.currDb], problems, limit};
  for (int i = 0; i < c.db.count[TB_FILE]; ++i)
    if (t.files[c.db.first[TB_FILE] + i].type == 'd') c.dataFile(i);
  for (int i = 0; i < c.db.count[TB_FILE]; ++i)
    if (t.files[c.db.first[TB_FILE] + i].type == 'k') c.keyFile(i);
  c.keysComplete();
  c.sets();
  t.currKeyFile = savedKeyFile;
  return !c.failed;
}

int dbCountRecords(int recordType, int& count, int dbn) {
  count = 0;
  int index = -1;
  if (int s = dbEnter(dbn)) return s;
  if (int s = dbCheckRecord(recordType, index)) return s;
  const DbTask& t = dbTask();
  const DbEntry& db = t.dbs[size_t(t.currDb)];
  const int relative = index - db.first[TB_RECORD];
  const int file = t.records[size_t(index)].file;
  uint32_t next = 0;
  if (int s = d_nextslot(file, &next)) return s;
  for (uint32_t slot = 1; slot < next; ++slot) {
    uint8_t* bytes = nullptr;
    if (int s = dbFetchSlot(file, slot, &bytes, false)) return s;
    if ((dbGetU16(bytes) & ~0x4000) == relative) ++count;
  }
  return 0;
}
