// B-tree key files: search, stepping, insertion with splits, deletion with
// rotation and merging, and the public key calls.
#include "recorddb/dbkey.h"

#include "recorddb/dbdict.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbtask.h"

#include <algorithm>
#include <cstring>

namespace {

// The key field a call works on.
struct Key {
  // Index into the task's whole field table, not the number within one database; dbFieldCompare
  // and the build functions take the same index.
  int fi = -1; // combined field index
  int kf = -1; // key file
  // Bytes per slot, slots per node and half the slots. `half` is both the index of the entry a
  // split moves up and the fill below which rebalance looks for a sibling.
  int ss = 0, spp = 0, half = 0;
  bool unique = false;
  // It is stored in every entry and compared before the value, so keys of several fields can share
  // one tree and still lie in separate runs.
  int keyno = 0; // key number relative to its database
  int len = 0;
  // A key of one 4-byte number is compared here, without the general field
  // comparison: 1 signed, 2 unsigned, 0 any other key.
  int number4 = 0;
  // The field's position kept in the task: the path of the last search, the entry copied from it
  // and a state. It outlives the call, which is how a later step knows where to go on.
  DbKeyStack* ks = nullptr;
};

// Finds the database whose range of combined field indices holds `fi`. With first 10 and count 5,
// fields 10 to 14 belong to it.
int dbOfField(int fi) {
  const DbTask& t = dbTask();
  for (int i = 0; i < int(t.dbs.size()); ++i)
    if (fi >= t.dbs[i].first[TB_FIELD] && fi < t.dbs[i].first[TB_FIELD] + t.dbs[i].count[TB_FIELD])
      return i;
  return 0;
}

// Fills `k` from the dictionary and makes the field the current key, which d_readkey relies on.
// The public calls run it before they touch the tree; a field that is no key is refused before
// anything changes.
int selectKey(int fi, Key& k) {
  DbTask& t = dbTask();
  const DbFieldEntry& f = t.fields[fi];
  if (f.keyKind == 'n') return d_reporterror(S_NOTKEY);
  const DbFileEntry& file = t.files[f.keyFile];
  k.fi = fi;
  k.kf = f.keyFile;
  k.ss = file.slotSize;
  k.spp = file.slots;
  k.half = file.slots / 2;
  k.unique = f.keyKind == 'u';
  k.keyno = f.keyNo - t.dbs[dbOfField(fi)].keyBase;
  k.len = f.length;
  // Dimensions of 0 and 1 both mean one element. An array of numbers has to go through
  // dbFieldCompare, which compares element by element.
  const bool single =
      std::all_of(std::begin(f.dims), std::end(f.dims), [](int d) { return d <= 1; });
  if (single && f.length == 4 && (f.type == 'i' || f.type == 'l'))
    k.number4 = (f.flags & DBD_UNSIGNED) ? 2 : 1;
  else if (single && f.length == 4 && f.type == 'd')
    k.number4 = 2;
  else
    k.number4 = 0;
  k.ks = &t.keyStacks[f.keyNo];
  // Only a buffer of the wrong size is replaced, because the value in it may be the position a
  // following step searches for again.
  if (int(k.ks->value.size()) != k.len) k.ks->value.assign(size_t(k.len), 0);
  t.currKeyField = fi;
  t.currKeyFile = k.kf;
  return 0;
}

// A slot is the child page (4 bytes), the key number (2), the value (`len`) and the record address
// (4). With a 4-byte value the address starts at byte 10 of the slot.
inline uint8_t* slotAt(const Key& k, uint8_t* buf, int i) {
  return buf + 6 + i * k.ss;
}
// The child at i holds the entries below entry i. A node of c entries has c + 1 children, so i may
// equal c: the last child lies where slot c would start. -1 means there is none, as in a leaf.
inline int32_t childAt(const Key& k, uint8_t* buf, int i) {
  return dbGet32(slotAt(k, buf, i));
}
inline int countOf(const uint8_t* buf) {
  return dbGet16(buf + 4);
}
inline DbAddr addrOf(const Key& k, const uint8_t* slot) {
  return DbAddr(dbGet32(slot + 6 + k.len));
}

// Gets a node's bytes, trying the cache directly when no pin is wanted. An unpinned buffer counts
// only until another page is read, so callers copy what they need first. A pinned one must be
// given back with dbKeyTouch or dbKeyUnpin on every path.
int readNode(const Key& k, int page, uint8_t*& buf, bool pin) {
  buf = pin || page < 1 ? nullptr : dbCachedBytes(dbTask(), k.kf, page);
  if (!buf)
    if (int s = dbKeyRead(k.kf, page, &buf, pin)) return s;
  // The count steers all slot arithmetic, so one outside 0 to `spp` is refused here, before it can
  // lead past the page. The pin is dropped first, as the caller gets an error and will not release
  // it.
  int c = countOf(buf);
  if (c < 0 || c > k.spp) {
    if (pin) dbKeyUnpin(k.kf, page);
    return d_reporterror(S_KEYERR);
  }
  return 0;
}

// Orders an entry against what is searched for: key number, then value, then record address when
// `useAddr` is set. Negative means the entry comes first. The address gives entries with equal
// values a fixed order, so one of them can be found exactly.
int cmpEntry(const Key& k, const uint8_t* slot, const uint8_t* value, DbAddr addr, bool useAddr) {
  int kn = dbGet16(slot + 4);
  if (kn != k.keyno) return kn < k.keyno ? -1 : 1;
  int c = 0;
  if (k.number4 == 2) {
    uint32_t x, y;
    std::memcpy(&x, slot + 6, 4);
    std::memcpy(&y, value, 4);
    c = x < y ? -1 : x > y ? 1 : 0;
  } else if (k.number4 == 1) {
    int32_t x, y;
    std::memcpy(&x, slot + 6, 4);
    std::memcpy(&y, value, 4);
    c = x < y ? -1 : x > y ? 1 : 0;
  } else {
    c = dbFieldCompare(k.fi, slot + 6, value);
  }
  if (c) return c;
  if (useAddr) {
    DbAddr a = addrOf(k, slot);
    if (a != addr) return a < addr ? -1 : 1;
  }
  return 0;
}

// Key number and value of an entry, or of the value searched for, as one
// word ordered as cmpEntry orders them.
template <int Number4>
inline uint64_t orderWord(int keyno, const uint8_t* number) {
  uint32_t x;
  std::memcpy(&x, number, 4);
  // Flipping the sign bit makes signed numbers sort as unsigned ones: -1 becomes 7FFFFFFF and 0
  // becomes 80000000. The key number gets the same treatment in its 16 bits, and stands in the
  // upper half so that it decides first.
  if (Number4 == 1) x ^= 0x80000000u;
  return (uint64_t(uint16_t(keyno) ^ 0x8000u) << 32) | x;
}

// The first entry of a node of c entries not below (value, addr): where a
// search goes on. A key of one 4-byte number (Number4 1 signed, 2 unsigned)
// is compared here as one 64-bit word of key number and value, with the
// bytes as cmpEntry reads them; any other key through cmpEntry.
template <int Number4>
int lowerBound(const Key& k, uint8_t* buf, int c, const uint8_t* value, DbAddr addr, bool useAddr) {
  // The result runs from 0 to c. At c every entry is below the value, and the search goes on in
  // the last child.
  int lo = 0, hi = c;
  if constexpr (Number4 == 0) {
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      // The next probe lies in one half or the other: both are on their way
      // from memory while this one is compared (a node not used lately is
      // far from the processor, and each probe would wait for it in turn).
      __builtin_prefetch(slotAt(k, buf, (lo + mid) / 2) + 4);
      __builtin_prefetch(slotAt(k, buf, (mid + 1 + hi) / 2) + 4);
      if (cmpEntry(k, slotAt(k, buf, mid), value, addr, useAddr) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
  } else if (c > 0) {
    // Entries before `base` are below the value, and the first one not
    // below lies within the n entries from `base` or just after them; each
    // step halves n without a branch on the comparison.
    const uint64_t want = orderWord<Number4>(k.keyno, value);
    const uint8_t* first = buf + 6;
    const size_t ss = size_t(k.ss);
    // The address is read only when key number and value are equal, so most probes touch just the
    // start of a slot.
    const auto below = [&](int i) {
      const uint8_t* slot = first + size_t(i) * ss;
      const uint64_t have = orderWord<Number4>(dbGet16(slot + 4), slot + 6);
      return have < want || (have == want && useAddr && addrOf(k, slot) < addr);
    };
    const auto ahead = [&](int i) { __builtin_prefetch(first + size_t(i) * ss + 4); };
    // With five entries of which the first three are below the value: entry 2 is below, so base is
    // 2 and n is 3; entry 3 is not, twice, and n falls to 1; entry 2 is below, so the result is 3.
    int base = 0, n = c;
    // The probes of a node not used lately each wait for memory: the entries
    // the next two steps may compare are on their way while one is compared.
    if (n > 1) {
      const int half = n / 2, next = (n - half) / 2;
      ahead(half);
      ahead(next);
      ahead(half + next);
    }
    while (n > 1) {
      // n1 is what remains after this step, h1 the offset of the next probe and h2 that of the one
      // after. The four addresses are the places that later probe can fall, whichever way the two
      // comparisons before it go.
      const int half = n / 2, n1 = n - half, h1 = n1 / 2, h2 = (n1 - h1) / 2;
      ahead(base + h1 + h2);
      ahead(base + half + h1 + h2);
      ahead(base + h2);
      ahead(base + half + h2);
      base = below(base + half) ? base + half : base;
      n -= half;
    }
    // The loop never settles whether the last remaining entry itself is below the value; this
    // comparison does.
    lo = base + (below(base) ? 1 : 0);
  }
  return lo;
}

// Keeps value and address outside the page, so the position stays readable after the page has left
// the cache.
void copyEntry(const Key& k, const uint8_t* slot) {
  std::memcpy(k.ks->value.data(), slot + 6, size_t(k.len));
  k.ks->addr = addrOf(k, slot);
}

// Search for (value, address): 0 found (state 1), 2 not found (state 2, or
// -1 in an empty tree), or an error.
int search(const Key& k, const uint8_t* value, const DbAddr* addr) {
  // The path records the page and slot taken at each level; step, insertAt and rebalance climb by
  // it. A unique key ignores the address in comparisons, so a caller that needs one certain record
  // must check `ks.addr` itself.
  DbKeyStack& ks = *k.ks;
  const bool useAddr = addr && !k.unique;
  const DbAddr a = addr ? *addr : 0;
  int page = 1, depth = 0, remembered = -1;
  std::vector<uint8_t> remValue;
  DbAddr remAddr = 0;
  int idx = 0, c = 0;
  uint8_t* buf = nullptr;
  while (true) {
    // The path's length limits the depth, which also ends a descent through child pages that form
    // a loop.
    if (depth >= int(ks.path.size())) return d_reporterror(S_KEYERR);
    if (int s = readNode(k, page, buf, false)) return s;
    c = countOf(buf);
    ks.path[depth].page = page;
    // Only the root may be empty here. State -1 makes the next step start from an end of the
    // field, while depth 0 and slot 0 tell d_insertkey where the first entry goes.
    if (c == 0 && depth == 0) {
      ks.depth = 0;
      ks.path[0].slot = 0;
      ks.state = -1;
      return dbSetStatus(S_NOTFOUND);
    }
    idx = k.number4 == 2   ? lowerBound<2>(k, buf, c, value, a, useAddr)
          : k.number4 == 1 ? lowerBound<1>(k, buf, c, value, a, useAddr)
                           : lowerBound<0>(k, buf, c, value, a, useAddr);
    ks.path[depth].slot = idx;
    const bool eq = idx < c && cmpEntry(k, slotAt(k, buf, idx), value, a, useAddr) == 0;
    const int32_t child = childAt(k, buf, idx);
    if (eq) {
      // A unique value or an exact address can match only one entry, so the descent may stop at an
      // inner node.
      if (k.unique || addr) {
        ks.depth = depth;
        ks.state = 1;
        copyEntry(k, slotAt(k, buf, idx));
        return dbSetStatus(0);
      }
      // Duplicates may also lie in the child before this entry, and those come earlier in order.
      // The search goes on down, and the deepest match replaces the ones above it, so the first
      // duplicate is what the caller gets.
      remembered = depth;
      remValue.assign(slotAt(k, buf, idx) + 6, slotAt(k, buf, idx) + 6 + k.len);
      remAddr = addrOf(k, slotAt(k, buf, idx));
    }
    if (child == -1) break;
    ++depth;
    page = child;
  }
  // The levels of the path down to the remembered one are still as they were when the match was
  // seen, so setting the depth back is enough to stand on it.
  if (remembered >= 0) {
    ks.depth = remembered;
    ks.state = 1;
    std::memcpy(ks.value.data(), remValue.data(), size_t(k.len));
    ks.addr = remAddr;
    return dbSetStatus(0);
  }
  ks.depth = depth;
  ks.state = 2;
  // The position takes the value of the first greater entry, or of the node's last entry when none
  // is greater there, provided it belongs to this field. The path, not this copy, tells step where
  // to go on.
  const int copyAt = idx < c ? idx : c - 1;
  if (copyAt >= 0 && dbGet16(slotAt(k, buf, copyAt) + 4) == k.keyno)
    copyEntry(k, slotAt(k, buf, copyAt));
  ks.between = false;
  // The value looked for is kept because a change to the tree makes the path useless; invalidate
  // then turns state 2 into a state 3 that searches for this target.
  ks.target.assign(value, value + k.len);
  ks.targetAddr = a;
  ks.targetHasAddr = useAddr;
  return dbSetStatus(S_NOTFOUND);
}

// First (smallest) or last (greatest) entry of the field: state 3.
int firstLast(const Key& k, bool first) {
  DbKeyStack& ks = *k.ks;
  int page = 1, depth = 0;
  bool found = false;
  uint8_t* buf = nullptr;
  while (true) {
    if (depth >= int(ks.path.size())) return d_reporterror(S_KEYERR);
    if (int s = readNode(k, page, buf, false)) return s;
    const int c = countOf(buf);
    int child;
    // Finds the first slot whose key number is not below the field's. A match is copied, but the
    // child before it may hold a smaller entry of the same field, so each deeper match overwrites
    // the last.
    if (first) {
      int lo = 0, hi = c;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (dbGet16(slotAt(k, buf, mid) + 4) < k.keyno)
          lo = mid + 1;
        else
          hi = mid;
      }
      if (lo < c && dbGet16(slotAt(k, buf, lo) + 4) == k.keyno) {
        copyEntry(k, slotAt(k, buf, lo));
        found = true;
      }
      child = childAt(k, buf, lo);
    } else {
      int lo = 0, hi = c; // first slot with key number above the field's
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (dbGet16(slotAt(k, buf, mid) + 4) <= k.keyno)
          lo = mid + 1;
        else
          hi = mid;
      }
      int i = lo - 1;
      if (i >= 0 && dbGet16(slotAt(k, buf, i) + 4) == k.keyno) {
        copyEntry(k, slotAt(k, buf, i));
        found = true;
      }
      // The child after the last slot not above the field may hold a still greater entry of it.
      // With i at -1 this is the node's first child.
      child = childAt(k, buf, i + 1);
    }
    if (child == -1) break;
    page = child;
    ++depth;
  }
  if (!found) {
    ks.state = -1;
    return dbSetStatus(S_NOTFOUND);
  }
  // No path was recorded on the way down, so the state is 3 and not 1: the next step searches for
  // the copied entry to get one.
  ks.state = 3;
  ks.between = false;
  dbTask().currRec = ks.addr;
  return dbSetStatus(0);
}

// Moves to the neighbouring entry. State 1 stands on an entry, state 2 between two, and state 3
// has a value but no usable path. States 0 and -1 start at the first or last entry, so stepping on
// after the end begins again from that side.
int step(const Key& k, bool next) {
  DbKeyStack& ks = *k.ks;
  if (ks.state == 0 || ks.state == -1) return firstLast(k, next);
  bool on = ks.state == 1;
  if (ks.state == 3) {
    int s;
    if (ks.between) {
      // Copies are passed because search overwrites the value and the target of the same stack
      // while it still reads its argument.
      std::vector<uint8_t> target = ks.target;
      DbAddr ta = ks.targetAddr;
      s = search(k, target.data(), ks.targetHasAddr ? &ta : nullptr);
    } else {
      std::vector<uint8_t> value = ks.value;
      DbAddr a = ks.addr;
      s = search(k, value.data(), &a);
    }
    if (s < 0) return s;
    if (ks.state == -1) return dbSetStatus(S_NOTFOUND);
    if (s == 0 && ks.between && next) {
      // The entry looked for now exists: it is the next one.
      ks.between = false;
      ks.state = 1;
      dbTask().currRec = ks.addr;
      return dbSetStatus(0);
    }
    // If the entry has been deleted meanwhile, the search stops at the first greater one. Next
    // then takes that entry itself, and previous the one before it, so nothing is skipped.
    on = s == 0;
  }
  int d = ks.depth;
  int i = ks.path[d].slot;
  // The child at i + 1 holds what follows entry i, and the child at i what comes before it. When
  // not on an entry, i already names the next one.
  if (on && next) ++i;
  uint8_t* buf = nullptr;
  if (int s = readNode(k, ks.path[d].page, buf, false)) return s;
  int c = countOf(buf);
  if (i > c) i = c;
  int32_t child = childAt(k, buf, i);
  if (child != -1) {
    // Inner node: down the child, then along the first or last children.
    while (child != -1) {
      // Each level stores the child taken, so that the climb below finds the right separator.
      ks.path[d].slot = i;
      if (++d >= int(ks.path.size())) return d_reporterror(S_KEYERR);
      ks.path[d].page = child;
      if (int s = readNode(k, child, buf, false)) return s;
      c = countOf(buf);
      // Next follows the first children down to the smallest entry, previous the last children to
      // the greatest. In the leaf, previous starts from the count and so takes one off afterwards.
      i = next ? 0 : c;
      child = childAt(k, buf, i);
    }
    if (!next) --i;
  } else if (!next) {
    --i;
  }
  // Leaf (or an inner node reached going up): while the index is outside
  // the node, go up one level.
  while (next ? i >= c : i < 0) {
    if (d == 0) {
      ks.state = -1;
      return dbSetStatus(S_NOTFOUND);
    }
    --d;
    // The stored slot is the child the path came up from. The entry with that index follows the
    // child and the one before it precedes it, hence the decrement only when going back.
    i = ks.path[d].slot;
    if (!next) --i;
    if (int s = readNode(k, ks.path[d].page, buf, false)) return s;
    c = countOf(buf);
  }
  ks.path[d].slot = i;
  ks.depth = d;
  const uint8_t* slot = slotAt(k, buf, i);
  // The neighbour may belong to another key in the same file; for this field that is the end, just
  // like running off the root.
  if (dbGet16(slot + 4) != k.keyno) {
    ks.state = -1;
    return dbSetStatus(S_NOTFOUND);
  }
  copyEntry(k, slot);
  ks.state = 1;
  ks.between = false;
  dbTask().currRec = ks.addr;
  return dbSetStatus(0);
}

// Must follow each change to a key file, because splits, merges and moves shift entries under
// every remembered path, including those of other fields in the file. The values survive, and step
// searches for them again.
void invalidate(int keyFile) {
  for (DbKeyStack& ks : dbTask().keyStacks) {
    if (ks.keyFile != keyFile) continue;
    if (ks.state == 1) {
      ks.state = 3;
      ks.between = false;
    } else if (ks.state == 2) {
      ks.state = 3;
      ks.between = true;
    }
  }
}

// insertAt and split call each other: a full node is split, and its middle entry is inserted one
// level up, possibly as far as the root.
int split(const Key& k, int depth, uint8_t* buf);

// Inserts a slot image (its child word ignored) at `idx` of the node at
// `depth` of the path; `right` becomes the child after it.
int insertAt(const Key& k, int depth, int idx, const uint8_t* entry, int32_t right) {
  const int page = k.ks->path[depth].page;
  uint8_t* buf = nullptr;
  if (int s = readNode(k, page, buf, true)) return s;
  const int c = countOf(buf);
  // A node at rest holds fewer than `spp` entries, because the insert that fills the last slot
  // splits it at once.
  if (c >= k.spp || idx > c) {
    dbKeyUnpin(k.kf, page);
    return d_reporterror(S_KEYERR);
  }
  // The extra 4 bytes are the last child. The entry goes in without its child word, so the child
  // already at `idx` stays to its left and `right` becomes the one after it.
  std::memmove(slotAt(k, buf, idx + 1), slotAt(k, buf, idx), size_t((c - idx) * k.ss + 4));
  std::memcpy(slotAt(k, buf, idx) + 4, entry + 4, size_t(k.ss - 4));
  dbPut32(slotAt(k, buf, idx + 1), right);
  dbPut16(buf + 4, c + 1);
  if (c + 1 == k.spp) return split(k, depth, buf);
  return dbKeyTouch(k.kf, page);
}

// The new node comes back pinned; the caller fills it, sets its count and ends the pin with
// dbKeyTouch.
int newNode(const Key& k, uint32_t& page, uint8_t*& buf) {
  if (int s = dbAllocate(k.kf, page)) return s;
  return readNode(k, int(page), buf, true);
}

// Splits the full, pinned node at `depth`.
int split(const Key& k, int depth, uint8_t* buf) {
  const int page = k.ks->path[depth].page;
  const int c = k.spp, half = k.half;
  // With seven slots `half` is 3: entries 0 to 2 stay left, entry 3 goes up and entries 4 to 6 go
  // right. The middle is copied because its node is released, or overwritten as the root, before
  // the entry is used.
  std::vector<uint8_t> middle(slotAt(k, buf, half), slotAt(k, buf, half) + k.ss);
  const size_t rightBytes = size_t((c - half - 1) * k.ss + 4);
  // The root must stay on page 1, where every search starts. Its halves therefore move to two new
  // pages, and it keeps only the middle entry between them; this is where the tree gains a level.
  if (depth == 0) {
    uint32_t pa = 0, pb = 0;
    uint8_t *a = nullptr, *b = nullptr;
    if (int s = newNode(k, pa, a)) return s;
    std::memcpy(slotAt(k, a, 0), slotAt(k, buf, 0), size_t(half * k.ss + 4));
    dbPut16(a + 4, half);
    if (int s = dbKeyTouch(k.kf, int(pa))) return s;
    if (int s = newNode(k, pb, b)) return s;
    std::memcpy(slotAt(k, b, 0), slotAt(k, buf, half + 1), rightBytes);
    dbPut16(b + 4, c - half - 1);
    if (int s = dbKeyTouch(k.kf, int(pb))) return s;
    std::memcpy(slotAt(k, buf, 0), middle.data(), size_t(k.ss));
    dbPut32(slotAt(k, buf, 0), int32_t(pa));
    dbPut32(slotAt(k, buf, 1), int32_t(pb));
    dbPut16(buf + 4, 1);
    return dbKeyTouch(k.kf, page);
  }
  uint32_t pn = 0;
  uint8_t* n = nullptr;
  if (int s = newNode(k, pn, n)) return s;
  std::memcpy(slotAt(k, n, 0), slotAt(k, buf, half + 1), rightBytes);
  dbPut16(n + 4, c - half - 1);
  if (int s = dbKeyTouch(k.kf, int(pn))) return s;
  // Lowering the count is enough to cut the node. The child word of the middle entry stays behind
  // and becomes the last child of the left half.
  dbPut16(buf + 4, half);
  if (int s = dbKeyTouch(k.kf, page)) return s;
  return insertAt(k, depth - 1, k.ks->path[depth - 1].slot, middle.data(), int32_t(pn));
}

// Takes out entry i together with the child to its left; the child to its right moves into that
// place. Callers must have dealt with the left child already, and rebalance relies on this after a
// merge.
void removeAt(const Key& k, uint8_t* buf, int i) {
  const int c = countOf(buf);
  std::memmove(slotAt(k, buf, i), slotAt(k, buf, i + 1), size_t((c - i - 1) * k.ss + 4));
  dbPut16(buf + 4, c - 1);
}

// The page goes to the file's delete chain. Its pin must be gone and no parent may lead to it any
// more.
int freeNode(const Key& k, int page) {
  return dbFree(k.kf, uint32_t(page));
}

// Brings the node at `depth` back to at least half full where its siblings
// allow, merging or moving entries through its parent.
int rebalance(const Key& k, int depth) {
  DbKeyStack& ks = *k.ks;
  while (depth > 0) {
    uint8_t* buf = nullptr;
    const int page = ks.path[depth].page;
    if (int s = readNode(k, page, buf, false)) return s;
    if (countOf(buf) >= k.half) break;
    const int ppage = ks.path[depth - 1].page, pidx = ks.path[depth - 1].slot;
    uint8_t* pb = nullptr;
    if (int s = readNode(k, ppage, pb, true)) return s;
    const int pc = countOf(pb);
    int leftPage, rightPage, sep;
    // The right sibling is used where there is one; only the last child of a parent takes the left
    // one. `sep` is the parent's entry between the two.
    if (pidx < pc) {
      leftPage = page;
      rightPage = childAt(k, pb, pidx + 1);
      sep = pidx;
    } else {
      leftPage = childAt(k, pb, pidx - 1);
      rightPage = page;
      sep = pidx - 1;
    }
    // A parent without entries, or pages that repeat among the three, mean a damaged tree; moving
    // entries between them would copy a page onto itself.
    if (sep < 0 || leftPage == rightPage || leftPage == ppage || rightPage == ppage) {
      dbKeyUnpin(k.kf, ppage);
      return d_reporterror(S_KEYERR);
    }
    uint8_t *lb = nullptr, *rb = nullptr;
    if (int s = readNode(k, leftPage, lb, true)) {
      dbKeyUnpin(k.kf, ppage);
      return s;
    }
    if (int s = readNode(k, rightPage, rb, true)) {
      dbKeyUnpin(k.kf, ppage);
      dbKeyUnpin(k.kf, leftPage);
      return s;
    }
    const int w = countOf(lb), v = countOf(rb);
    uint8_t* sepSlot = slotAt(k, pb, sep);
    // The merged node must stay below `spp`. With seven slots, 2 and 3 entries plus the separator
    // make 6 and are merged, while 2 and 4 would make 7, so one entry is moved instead.
    if (v + w + 1 < k.spp) {
      // Left entries, the separator (its child the left node's
      // rightmost), then the right entries with their rightmost child.
      std::vector<uint8_t> all(size_t((w + 1 + v) * k.ss + 4));
      std::memcpy(all.data(), slotAt(k, lb, 0), size_t(w * k.ss + 4));
      std::memcpy(all.data() + w * k.ss + 4, sepSlot + 4, size_t(k.ss - 4));
      std::memcpy(all.data() + (w + 1) * k.ss, slotAt(k, rb, 0), size_t(v * k.ss + 4));
      // When the root's only entry comes down, the merged entries go into page 1 itself and both
      // children are freed: the tree loses a level and the root keeps its page.
      if (depth - 1 == 0 && pc == 1) {
        std::memcpy(slotAt(k, pb, 0), all.data(), all.size());
        dbPut16(pb + 4, w + 1 + v);
        dbKeyUnpin(k.kf, leftPage);
        dbKeyUnpin(k.kf, rightPage);
        if (int s = dbKeyTouch(k.kf, ppage)) return s;
        if (int s = freeNode(k, leftPage)) return s;
        return freeNode(k, rightPage);
      }
      // The right page is the one kept because removeAt drops the separator with its left child,
      // so the parent is left pointing at the right page without further change.
      std::memcpy(slotAt(k, rb, 0), all.data(), all.size());
      dbPut16(rb + 4, w + 1 + v);
      dbKeyUnpin(k.kf, leftPage);
      if (int s = dbKeyTouch(k.kf, rightPage)) return s;
      removeAt(k, pb, sep);
      if (int s = dbKeyTouch(k.kf, ppage)) return s;
      if (int s = freeNode(k, leftPage)) return s;
      // The parent has lost an entry and may now be under half full itself, so the loop goes on
      // one level up.
      --depth;
      continue;
    }
    // The separator comes down to the end of the left node, the right node's first child becomes
    // its last, and the right node's first entry goes up as the new separator. Sizes 2 and 4
    // become 3 and 3.
    if (v >= w + 2) {
      std::memcpy(slotAt(k, lb, w) + 4, sepSlot + 4, size_t(k.ss - 4));
      dbPut32(slotAt(k, lb, w + 1), childAt(k, rb, 0));
      dbPut16(lb + 4, w + 1);
      std::memcpy(sepSlot + 4, slotAt(k, rb, 0) + 4, size_t(k.ss - 4));
      removeAt(k, rb, 0);
    } else if (w >= v + 2) {
      // The mirror image: the separator goes to the front of the right node with the left node's
      // last child before it, and the left node's last entry goes up.
      std::memmove(slotAt(k, rb, 1), slotAt(k, rb, 0), size_t(v * k.ss + 4));
      dbPut32(slotAt(k, rb, 0), childAt(k, lb, w));
      std::memcpy(slotAt(k, rb, 0) + 4, sepSlot + 4, size_t(k.ss - 4));
      dbPut16(rb + 4, v + 1);
      std::memcpy(sepSlot + 4, slotAt(k, lb, w - 1) + 4, size_t(k.ss - 4));
      dbPut16(lb + 4, w - 1);
    } else {
      // Here the two nodes differ by at most one entry and are too full to merge. With eight
      // slots, 3 and 4 entries stay as they are, so a node may remain just under half.
      dbKeyUnpin(k.kf, leftPage);
      dbKeyUnpin(k.kf, rightPage);
      return dbKeyUnpin(k.kf, ppage);
    }
    if (int s = dbKeyTouch(k.kf, leftPage)) return s;
    if (int s = dbKeyTouch(k.kf, rightPage)) return s;
    return dbKeyTouch(k.kf, ppage);
  }
  return 0;
}

// Removes the entry with this value and address. Entries leave the tree only from a leaf: one in
// an inner node is first overwritten by its successor, which is then removed below.
int deleteEntry(const Key& k, const uint8_t* value, DbAddr addr) {
  DbKeyStack& ks = *k.ks;
  int s = search(k, value, &addr);
  if (s < 0) return s;
  // A unique key is found by value alone, so the address is compared here to keep the entry of
  // another record from being deleted.
  if (s != 0 || ks.addr != addr) return dbSetStatus(S_NOTFOUND);
  int d = ks.depth;
  int i = ks.path[d].slot;
  uint8_t* buf = nullptr;
  if (int st = readNode(k, ks.path[d].page, buf, true)) return st;
  const int32_t right = childAt(k, buf, i + 1);
  if (childAt(k, buf, i) != -1) {
    // An inner entry is replaced by its successor, the first entry of
    // the leftmost leaf of the subtree after it.
    const int innerPage = ks.path[d].page;
    // The way down now leads through the child after the entry. rebalance takes its separator from
    // this slot, so it must name the child really taken.
    ks.path[d].slot = i + 1;
    int pg = right;
    uint8_t* leaf = nullptr;
    int ld = d;
    while (true) {
      if (++ld >= int(ks.path.size()) || pg == innerPage) {
        dbKeyUnpin(k.kf, innerPage);
        return d_reporterror(S_KEYERR);
      }
      ks.path[ld].page = pg;
      ks.path[ld].slot = 0;
      if (int st = readNode(k, pg, leaf, false)) {
        dbKeyUnpin(k.kf, innerPage);
        return st;
      }
      int32_t ch = childAt(k, leaf, 0);
      if (ch == -1) break;
      pg = ch;
    }
    if (countOf(leaf) == 0) {
      dbKeyUnpin(k.kf, innerPage);
      return d_reporterror(S_KEYERR);
    }
    // Only key number, value and address are replaced; the child word belongs to the inner node
    // and keeps the subtree before the entry attached.
    std::memcpy(slotAt(k, buf, i) + 4, slotAt(k, leaf, 0) + 4, size_t(k.ss - 4));
    if (int st = dbKeyTouch(k.kf, innerPage)) return st;
    // From here on the leaf is the node that loses an entry, and rebalancing starts at its depth.
    d = ld;
    i = 0;
    if (int st = readNode(k, ks.path[d].page, buf, true)) return st;
  }
  removeAt(k, buf, i);
  if (int st = dbKeyTouch(k.kf, ks.path[d].page)) return st;
  return rebalance(k, d);
}

// Brings a value into its stored form. A string is copied up to its zero and padded with zeros, so
// bytes left over behind the zero in a record never reach the key; other types are copied whole.
void rawKey(const DbFieldEntry& f, const uint8_t* src, uint8_t* out) {
  std::memset(out, 0, size_t(f.length));
  if (f.type == 'c' && f.dims[1] == 0) {
    for (int i = 0; i < f.length && src[i]; ++i) out[i] = src[i];
  } else {
    std::memcpy(out, src, size_t(f.length));
  }
}

// Transforms a descending component so that ascending comparison orders it
// descending; applied twice it gives the natural value back.
void transformDescending(const DbFieldEntry& comp, uint8_t* p) {
  // Floating-point numbers are negated rather than complemented, since their order does not follow
  // from their bits read as an integer.
  if (comp.type == 'F' || comp.type == 'f') {
    const int es = comp.type == 'F' ? 8 : 4;
    for (int e = 0; e + es <= comp.length; e += es) {
      if (es == 8) {
        double v;
        std::memcpy(&v, p + e, 8);
        v = -v;
        std::memcpy(p + e, &v, 8);
      } else {
        float v;
        std::memcpy(&v, p + e, 4);
        v = -v;
        std::memcpy(p + e, &v, 4);
      }
    }
  } else if (comp.type == 'c' && comp.dims[0] >= 2 && comp.dims[1] == 0) {
    // Only the characters before the zero are complemented, so the string still ends where it did.
    for (int i = 0; i < comp.length && p[i]; ++i) p[i] = uint8_t(~p[i]);
    p[comp.length - 1] = 0;
  } else {
    // The complement reverses integer order: 5 and 7 become -6 and -8 when signed, so 7 now comes
    // first.
    for (int i = 0; i < comp.length; ++i) p[i] = uint8_t(~p[i]);
  }
}

// Builds a compound key value; `fromSlot`: components at their slot offsets,
// otherwise at their offsets within the compound value given.
void buildCompound(int fi, const uint8_t* src, bool fromSlot, uint8_t* out, bool transform) {
  const DbTask& t = dbTask();
  const DbFieldEntry& f = t.fields[fi];
  std::memset(out, 0, size_t(f.length));
  // For a compound field `offset` is the index of its first component in the key table, not a byte
  // position; its components follow one another there. The offset of each component entry is its
  // place within the compound value.
  for (int ki = f.offset; ki < int(t.keys.size()) && t.keys[ki].field == fi; ++ki) {
    const DbKeyEntry& ke = t.keys[ki];
    const DbFieldEntry& comp = t.fields[ke.component];
    rawKey(comp, fromSlot ? src + comp.offset : src + ke.offset, out + ke.offset);
    if (transform && ke.order == 'd') transformDescending(comp, out + ke.offset);
  }
}

// The values are copied out because fields and key values can lie at addresses not aligned for
// their type.
template <typename T>
int cmpNum(const uint8_t* a, const uint8_t* b) {
  T x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Multiplies the dimensions in use; a 0 is an unused one, so a plain field counts as one element
// and dims 3, 4, 0 give 12.
int elements(const DbFieldEntry& f) {
  int n = 1;
  for (int d : f.dims)
    if (d > 0) n *= d;
  return n;
}

} // namespace

// Compares two stored values of a field by its type; the first element or component that differs
// decides. Both sides must be in the form the key file holds, with descending components already
// transformed. The tests against the length keep array reads inside the field.
int dbFieldCompare(int fi, const uint8_t* a, const uint8_t* b) {
  const DbTask& t = dbTask();
  const DbFieldEntry& f = t.fields[fi];
  const bool uns = f.flags & DBD_UNSIGNED;
  const int n = elements(f);
  switch (f.type) {
    case 'F':
      for (int e = 0; e < n && (e + 1) * 8 <= f.length; ++e)
        if (int c = cmpNum<double>(a + 8 * e, b + 8 * e)) return c;
      return 0;
    case 'f':
      for (int e = 0; e < n && (e + 1) * 4 <= f.length; ++e)
        if (int c = cmpNum<float>(a + 4 * e, b + 4 * e)) return c;
      return 0;
    case 's':
      for (int e = 0; e < n && (e + 1) * 2 <= f.length; ++e)
        if (int c = uns ? cmpNum<uint16_t>(a + 2 * e, b + 2 * e)
                        : cmpNum<int16_t>(a + 2 * e, b + 2 * e))
          return c;
      return 0;
    case 'i':
    case 'l':
      for (int e = 0; e < n && (e + 1) * 4 <= f.length; ++e)
        if (int c = uns ? cmpNum<uint32_t>(a + 4 * e, b + 4 * e)
                        : cmpNum<int32_t>(a + 4 * e, b + 4 * e))
          return c;
      return 0;
    case 'd':
      for (int e = 0; e < n && (e + 1) * 4 <= f.length; ++e)
        if (int c = cmpNum<uint32_t>(a + 4 * e, b + 4 * e)) return c;
      return 0;
    case 'c':
      if (f.dims[0] >= 2 && f.dims[1] == 0) {
        // A sort table, when loaded, replaces the plain byte order for strings. Entries already in
        // a tree were placed by the order in force then, so searches need the same one.
        if (t.sortTable) return dbSortCompare(a, b, f.length);
        return std::strncmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b),
                            size_t(f.length));
      }
      for (int i = 0; i < f.length; ++i) {
        int x = uns ? int(a[i]) : int(int8_t(a[i])), y = uns ? int(b[i]) : int(int8_t(b[i]));
        if (x != y) return x < y ? -1 : 1;
      }
      return 0;
    case 'g': {
      // One element of the group array takes length / n bytes. Element by element, the member
      // fields that follow the group in the field table are compared at their offsets within it.
      const int stride = f.length / n;
      for (int e = 0; e < n; ++e) {
        for (int m = fi + 1; m < int(t.fields.size()) && t.fields[m].record == f.record &&
                             (t.fields[m].flags & DBD_GROUPED);
             ++m) {
          const int off = t.fields[m].offset - f.offset + e * stride;
          if (off < 0 || off + t.fields[m].length > f.length) continue;
          if (int c = dbFieldCompare(m, a + off, b + off)) return c;
        }
      }
      return 0;
    }
    case 'k':
      // Components count in key order, so a later one matters only when all before it are equal.
      // Descending ones were transformed when the key was built and need no special case here.
      for (int ki = f.offset; ki < int(t.keys.size()) && t.keys[ki].field == fi; ++ki)
        if (int c =
                dbFieldCompare(t.keys[ki].component, a + t.keys[ki].offset, b + t.keys[ki].offset))
          return c;
      return 0;
    default:
      return 0;
  }
}

// Makes the key value to store or search for from a whole record slot, with each field at its slot
// offset.
void dbKeyFromSlot(int fi, const uint8_t* slot, uint8_t* out) {
  const DbFieldEntry& f = dbTask().fields[fi];
  if (f.type == 'k')
    buildCompound(fi, slot, true, out, true);
  else
    rawKey(f, slot + f.offset, out);
}

// The same for a value handed in by a caller: a compound one has its components at their offsets
// within the key, not at their slot offsets.
void dbKeyFromValue(int fi, const uint8_t* value, uint8_t* out) {
  const DbFieldEntry& f = dbTask().fields[fi];
  if (f.type == 'k')
    buildCompound(fi, value, false, out, true);
  else
    rawKey(f, value, out);
}

// With `transform` 0 the components keep their natural values; otherwise the result has the form
// stored in the key file.
int d_buildkey(int fi, const uint8_t* slot, uint8_t* buffer, int transform) {
  const DbTask& t = dbTask();
  if (fi < 0 || fi >= int(t.fields.size()) || t.fields[fi].type != 'k')
    return d_reporterror(S_SYSERR);
  buildCompound(fi, slot, true, buffer, transform != 0);
  return 0;
}

int d_optkeystored(int fi, const uint8_t* slot) {
  const DbTask& t = dbTask();
  const DbFieldEntry& f = t.fields[fi];
  // The optional key's number, from 1, sits in the flags above the other bits; 0 means the key is
  // not optional.
  const int n = f.flags / DBD_OPTKEYUNIT;
  if (n < 1) return d_reporterror(S_SYSERR);
  const int base = (t.records[f.record].flags & DBR_STAMPS) ? 14 : 6;
  // The bits run from the top of each byte: number 1 is the highest bit of the first byte, number
  // 10 the second highest of the next. They start after the 6-byte slot head, or at byte 14 when
  // the record carries stamps.
  const uint8_t byte = slot[base + (n - 1) / 8];
  return dbSetStatus((byte >> (7 - (n - 1) % 8)) & 1 ? S_DUPLICATE : 0);
}

bool dbKeyActive(int fi, const uint8_t* slot) {
  const DbFieldEntry& f = dbTask().fields[fi];
  if (f.keyKind == 'n') return false;
  if (f.flags / DBD_OPTKEYUNIT < 1) return true;
  // d_optkeystored reports its answer through the status, which must not replace the one the
  // caller is working with.
  const int saved = d_status;
  const bool stored = d_optkeystored(fi, slot) == S_DUPLICATE;
  d_status = saved;
  return stored;
}

void dbInvalidateKeyPositions(int keyFile) {
  invalidate(keyFile);
}

int d_insertkey(int fi, const void* value, DbAddr addr) {
  Key k;
  if (int s = selectKey(fi, k)) return s;
  const uint8_t* v = static_cast<const uint8_t*>(value);
  int s = search(k, v, &addr);
  if (s < 0) return s;
  // For a unique key any equal value ends here, for others only the same value with the same
  // address. Callers have to test for duplicates beforehand, with dbKeyExists for example, as this
  // is reported as a system error.
  if (s == 0) return d_reporterror(S_SYSERR);
  // A search of an empty root leaves the position at the root.
  DbKeyStack& ks = *k.ks;
  std::vector<uint8_t> entry(size_t(k.ss), 0);
  // The search ended in a leaf, so the new entry has no child on either side.
  dbPut32(entry.data(), -1);
  dbPut16(entry.data() + 4, k.keyno);
  const DbFieldEntry& f = dbTask().fields[fi];
  if (f.type == 'c' && f.dims[1] == 0)
    rawKey(f, v, entry.data() + 6);
  else
    std::memcpy(entry.data() + 6, v, size_t(k.len));
  dbPut32(entry.data() + 6 + k.len, int64_t(addr));
  s = insertAt(k, ks.depth, ks.path[ks.depth].slot, entry.data(), -1);
  // Done even when the insert failed, since a split may already have moved entries. The field's
  // own position is then set to the new entry, to be searched for at the next step.
  invalidate(k.kf);
  std::memcpy(ks.value.data(), entry.data() + 6, size_t(k.len));
  ks.addr = addr;
  ks.state = 3;
  ks.between = false;
  if (s) return s;
  return dbSetStatus(0);
}

int dbDeleteKey(int fi, const uint8_t* value, DbAddr addr) {
  Key k;
  if (int s = selectKey(fi, k)) return s;
  int s = deleteEntry(k, value, addr);
  if (s < 0) return s;
  if (s == S_NOTFOUND) return dbSetStatus(S_NOTFOUND);
  invalidate(k.kf);
  DbKeyStack& ks = *k.ks;
  // The position stays at the deleted entry. The next step does not find it and goes on with the
  // neighbour on the side asked for.
  std::memcpy(ks.value.data(), value, size_t(k.len));
  ks.addr = addr;
  ks.state = 3;
  ks.between = false;
  return dbSetStatus(0);
}

// The check is an ordinary search and therefore moves the field's position; without an address,
// `addr` receives the first of several equal entries.
int dbKeyExists(int fi, const uint8_t* value, DbAddr* addr) {
  Key k;
  if (int s = selectKey(fi, k)) return s;
  int s = search(k, value, nullptr);
  if (s == 0 && addr) *addr = k.ks->addr;
  return s;
}

// Finds the first entry with the given value and makes its record current. When there is none the
// current record stays, and d_nextkey goes to the first greater entry. A null value only resets
// the position, so that the next step starts from an end.
int d_findkey(int fld, const void* value, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  int fi;
  if (int s = dbCheckField(fld, fi)) return s;
  Key k;
  if (int s = selectKey(fi, k)) return s;
  if (!value) {
    k.ks->state = 0;
    return dbSetStatus(0);
  }
  // The key's bytes on the stack when short, as most keys are.
  uint8_t shortKey[64];
  std::vector<uint8_t> longKey;
  uint8_t* v = shortKey;
  if (k.len > int(sizeof shortKey)) {
    longKey.resize(size_t(k.len));
    v = longKey.data();
  }
  if (k.number4) {
    std::memcpy(v, value, 4); // a number's key is its bytes
  } else {
    std::memset(v, 0, size_t(k.len));
    dbKeyFromValue(fi, static_cast<const uint8_t*>(value), v);
  }
  int s = search(k, v, nullptr);
  if (s == 0) dbTask().currRec = k.ks->addr;
  return s;
}

int d_firstkey(int fld, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  int fi;
  if (int s = dbCheckField(fld, fi)) return s;
  Key k;
  if (int s = selectKey(fi, k)) return s;
  return firstLast(k, true);
}

int d_lastkey(int fld, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  int fi;
  if (int s = dbCheckField(fld, fi)) return s;
  Key k;
  if (int s = selectKey(fi, k)) return s;
  return firstLast(k, false);
}

// Without a position this gives the first entry, so a loop can begin with it directly.
int d_nextkey(int fld, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  int fi;
  if (int s = dbCheckField(fld, fi)) return s;
  Key k;
  if (int s = selectKey(fi, k)) return s;
  return step(k, true);
}

int d_prevkey(int fld, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  int fi;
  if (int s = dbCheckField(fld, fi)) return s;
  Key k;
  if (int s = selectKey(fi, k)) return s;
  return step(k, false);
}

// Gives the value of the current key's position without reading the file. After a search that
// failed this can be a neighbour's value, not the one looked for. The buffer must hold the whole
// length of the field.
int d_readkey(void* buffer) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  if (t.currKeyField < 0 || t.currKeyField >= int(t.fields.size())) return dbSetStatus(S_KEYSEQ);
  const DbFieldEntry& f = t.fields[t.currKeyField];
  const DbKeyStack& ks = t.keyStacks[f.keyNo];
  if (ks.state != 1 && ks.state != 2 && ks.state != 3) return dbSetStatus(S_KEYSEQ);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (f.type == 'k') {
    // Taken apart into the components, descending ones turned back.
    std::memcpy(out, ks.value.data(), size_t(f.length));
    for (int ki = f.offset; ki < int(t.keys.size()) && t.keys[ki].field == t.currKeyField; ++ki)
      if (t.keys[ki].order == 'd')
        transformDescending(t.fields[t.keys[ki].component], out + t.keys[ki].offset);
  } else {
    rawKey(f, ks.value.data(), out);
  }
  return dbSetStatus(0);
}

// Puts every key the current record has stored at that record's entry. No tree is searched here:
// state 3 leaves that to the first step on each key, so keys never used cost nothing.
int d_keysfromcurrent(int dbn) {
  if (int s = dbEnter(dbn)) return s;
  DbTask& t = dbTask();
  if (!t.currRec) return d_reporterror(S_NOCR);
  const DbEntry& db = t.dbs[t.currDb];
  const int file = db.first[TB_FILE] + dbAddrFile(t.currRec);
  if (dbAddrFile(t.currRec) >= db.count[TB_FILE]) return d_reporterror(S_INVADDR);
  uint8_t* slot = nullptr;
  if (int s = dbFetchSlot(file, dbAddrSlot(t.currRec), &slot, true)) return s;
  const int16_t id = dbGet16(slot);
  // A deleted slot holds the complement of its record id and so reads as negative. The top bits
  // are masked off before the number is checked against the record types of the database.
  if (id < 0 || (id & 0x3FFF) >= db.count[TB_RECORD]) {
    dbReleaseSlot(file, dbAddrSlot(t.currRec), true);
    return d_reporterror(S_INVADDR);
  }
  const int r = db.first[TB_RECORD] + (id & 0x3FFF);
  // The fields of a record follow one another in the table, so the first field of another record
  // ends the loop.
  for (int fi = t.records[r].firstField; fi < int(t.fields.size()) && t.fields[fi].record == r;
       ++fi) {
    if (!dbKeyActive(fi, slot)) continue;
    DbKeyStack& ks = t.keyStacks[t.fields[fi].keyNo];
    ks.value.assign(size_t(t.fields[fi].length), 0);
    dbKeyFromSlot(fi, slot, ks.value.data());
    ks.addr = t.currRec;
    ks.state = 3;
    ks.between = false;
  }
  dbReleaseSlot(file, dbAddrSlot(t.currRec), true);
  return dbSetStatus(0);
}
