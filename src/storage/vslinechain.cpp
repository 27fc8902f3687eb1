#include "storage/vslinechain.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/varcstream.h"
#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "foundation/vsystem.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "searchcore/vdocset.h"

// Packed fields and their members, as laid out in the "law" schema. The
// offsets are those of the fields within the owner's record buffer (slot
// offset minus the record's data offset).
const vsPackedSetPlace vsMailParamSet = {lawdb::MAILPARAMBIT, 1, 4070, lawdb::MAILBIT, lawdb::BIT};
const vsPackedSetPlace vsParamSet = {lawdb::PARAMBIT, 1, 4000, lawdb::PBIT, lawdb::LAWBIT};
const vsPackedSetPlace vsChangeGetSet = {lawdb::DBCBITGET, 8, 1002, lawdb::DBCGETBIT,
                                         lawdb::LAWBIT};
const vsPackedSetPlace vsChangeChangeSet = {lawdb::DBCBITCHANGE, 1010, 1002, lawdb::DBCHANGEBIT,
                                            lawdb::LAWBIT};
const vsPackedSetPlace vsStrValSet = {lawdb::PSTRVALBIT, 71, 483, lawdb::PSTRBIT, lawdb::BIT};
const vsPackedSetPlace vsTopValSet = {lawdb::PTOPVALBIT, 71, 458, lawdb::PTOPBIT, lawdb::BIT};

// ------------------------------------------------------------------ line chains

int32_t putLineToSet(const char* text, int set, int lineRecord, int32_t start) {
  const int32_t length = text ? int32_t(std::strlen(text)) : 0;
  if (start < 0) start = 0;
  if (start >= length) return 1;
  if (d_setowner(set) != S_OKAY) return 0;
  // p == length still writes a line: the chain always ends with a short one.
  for (int32_t p = start; p <= length; p += vsLineChars) {
    char line[vsLineFieldSize] = {};
    std::memcpy(line, text + p, size_t(std::min(vsLineChars, length - p)));
    if (d_createrecord(lineRecord, line) != S_OKAY) return 0;
    d_connectset(set);
    if (d_getstatus() != S_OKAY) return 0;
  }
  return d_ownertocurrent(set) == S_OKAY ? 1 : 0;
}

namespace {

// Walks the lines of the set of the current record in set order; visit
// (text, length) answers false to stop. The owner is current again at the
// end. 1 unless an engine call failed.
template <class Visit>
int32_t walkLines(int set, Visit visit) {
  if (d_setowner(set) != S_OKAY) return 0;
  char line[vsLineFieldSize + 1] = {};
  int status = d_firstmemberread(set, line);
  while (status == S_OKAY) {
    line[vsLineFieldSize] = 0;
    const int32_t n = int32_t(strnlen(line, vsLineChars));
    if (!visit(line, n)) break;
    std::memset(line, 0, sizeof line);
    status = d_nextmemberread(set, line);
  }
  const int back = d_ownertocurrent(set);
  return status >= 0 && back == S_OKAY ? 1 : 0;
}

} // namespace

int32_t readLineChain(vString& result, int set, const char* startText) {
  result.assign(startText);
  return walkLines(set, [&](const char* line, int32_t n) {
    result.append(line, n);
    return true;
  });
}

int32_t readLineChainPart(vString& result, int set, int32_t part) {
  result.clear();
  const int16_t which = int16_t(part);
  bool firstEnded = false;
  return walkLines(set, [&](const char* line, int32_t n) {
    if (!firstEnded) {
      if (which != 2) result.append(line, n);
      if (n < vsLineChars) firstEnded = true;
      return true;
    }
    if (which == 1) return false;
    result.append(line, n);
    return true;
  });
}

namespace {

// Deletes the members of the set whose owner is the set's current owner.
int32_t deleteMembers(int set) {
  for (;;) {
    const int status = d_findfirstmember(set);
    if (status == S_EOS) return 1;
    if (status != S_OKAY) return 0;
    if (d_deleterecord() != S_OKAY) return 0;
  }
}

} // namespace

int32_t clearSet(int set) {
  if (d_setowner(set) != S_OKAY) return 0;
  if (!deleteMembers(set)) return 0;
  return d_ownertocurrent(set) == S_OKAY ? 1 : 0;
}

// ------------------------------------------------------------------ packed sets

namespace {

// The sets this thread packed last, each as its packed stream and its plain
// stored form. Storing a document reads back the large sets the document
// before it wrote (its value sets, the masks): a set whose packed bytes are
// exactly those of a kept one is read from the kept plain form instead of
// being inflated again. The bytes decide, so a set written or rolled back by
// anyone since simply finds no match.
class PackedSetCache {
 public:
  struct Item {
    std::vector<uint8_t> packed;
    std::vector<uint8_t> plain;
    int32_t ownerSize = 0;
    uint64_t used = 0;
  };

  // The kept set whose packed stream begins with the owner field's L bytes
  // (zero-filled behind a stream shorter than L).
  const Item* find(const uint8_t* ownerField, int32_t L) {
    for (Item& item : items) {
      if (item.ownerSize != L || !sameChunk(item, 0, ownerField, L)) continue;
      item.used = ++clock;
      return &item;
    }
    return nullptr;
  }

  // Whether the n bytes at `at` of the item's stream, zero-filled past its
  // end, are those of chunk.
  static bool sameChunk(const Item& item, size_t at, const uint8_t* chunk, int32_t n) {
    const size_t size = item.packed.size();
    const size_t have = at < size ? std::min(size - at, size_t(n)) : 0;
    if (have > 0 && std::memcmp(item.packed.data() + at, chunk, have) != 0) return false;
    for (size_t i = have; i < size_t(n); ++i)
      if (chunk[i] != 0) return false;
    return true;
  }

  void keep(const uint8_t* packed, int32_t size, const uint8_t* plain, int32_t plainSize,
            int32_t L) {
    // Small sets inflate quickly: only those worth the memory are kept.
    if (plainSize < kSmallest) return;
    Item* slot = nullptr;
    for (Item& item : items)
      if (item.ownerSize == L && item.packed.size() == size_t(size) &&
          std::memcmp(item.packed.data(), packed, size_t(size)) == 0)
        slot = &item;
    if (slot == nullptr && items.size() < kItems) slot = &items.emplace_back();
    if (slot == nullptr)
      slot = &*std::min_element(items.begin(), items.end(),
                                [](const Item& a, const Item& b) { return a.used < b.used; });
    slot->packed.assign(packed, packed + size);
    slot->plain.assign(plain, plain + plainSize);
    slot->ownerSize = L;
    slot->used = ++clock;
  }

 private:
  static constexpr size_t kItems = 256;
  static constexpr int32_t kSmallest = 1024;
  std::vector<Item> items;
  uint64_t clock = 0;
};

thread_local PackedSetCache packedSets;

} // namespace

int32_t loadSetFromChain(vLongSet& numbers, const uint8_t* ownerField, int set,
                         uint8_t* memberBuffer, int32_t memberFieldPos, int32_t L, int32_t N) {
  if (!ownerField || L <= 0 || ownerField[0] == 0) {
    numbers.clear();
    return 1;
  }
  // The inflater owns the memory stream and deletes it with itself.
  vInflateStream inflater(new vMemStream(4096, 1024), 4096, 15);
  auto* inflated = static_cast<vMemStream*>(inflater.peekPipe());
  // Writing stops with the zlib stream: the inflater then reports the end of
  // its data, and the zero padding behind the stream is never fed.
  bool ended = false;
  bool damaged = false;
  auto feed = [&](const uint8_t* bytes, int32_t n) {
    if (ended || damaged) return;
    if (inflater.writeBlock(bytes, uint32_t(n))) return;
    if (inflater.isEndOfFile())
      ended = true;
    else
      damaged = true;
  };
  // A set packed by this thread is compared chunk by chunk while it is read,
  // and inflated only from the first chunk that differs (fed what matched
  // so far, which is what was read).
  const PackedSetCache::Item* kept = N > 0 ? packedSets.find(ownerField, L) : nullptr;
  size_t matched = 0;
  auto take = [&](const uint8_t* chunk, int32_t n) {
    if (kept != nullptr) {
      if (PackedSetCache::sameChunk(*kept, matched, chunk, n)) {
        matched += size_t(n);
        if (matched >= kept->packed.size()) ended = true;
        return;
      }
      if (matched > 0) feed(kept->packed.data(), int32_t(matched));
      kept = nullptr;
    }
    feed(chunk, n);
  };
  take(ownerField, L);

  if (d_setowner(set) != S_OKAY) return 0;
  int status = S_EOS;
  if (!ended && !damaged) {
    status = d_firstmemberread(set, memberBuffer);
    while (status == S_OKAY) {
      take(memberBuffer + memberFieldPos, N);
      if (ended || damaged) break;
      status = d_nextmemberread(set, memberBuffer);
    }
  }
  const int back = d_ownertocurrent(set);
  if (status < 0 || back != S_OKAY) return 0;

  if (!ended) {
    // A stream cut short or damaged: its members cannot be known, and a
    // caller that stored it back would lose them.
    numbers.setError(erDearchive, nullptr, 0);
    return 0;
  }
  if (kept != nullptr) {
    vMemStream plain(uint32_t(kept->plain.size()), 1024);
    if (!plain.writeBlock(kept->plain.data(), uint32_t(kept->plain.size()))) return 0;
    plain.seek(0, 0);
    return numbers.get(&plain) ? 1 : 0;
  }
  inflated->clearError();
  inflated->seek(0, 0);
  return numbers.get(inflated) ? 1 : 0;
}

int32_t storeSetToChain(vLongSet& numbers, uint8_t* ownerFieldBuffer, int ownerField, int set,
                        int memberRecord, uint8_t* memberBuffer, int32_t memberFieldPos, int32_t L,
                        int32_t N) {
  if (!ownerFieldBuffer || !memberBuffer || L <= 0 || N <= 0) return 0;
  // The plain stored form, then packed whole (zlib's output does not depend
  // on how its input is handed over). The packer owns its memory stream and
  // deletes it with itself.
  vMemStream plain(4096, 1024);
  if (!numbers.put(&plain) || plain.isError()) return 0;
  vDeflateStream packer(new vMemStream(4096, 1024), 6, 4096, 15);
  auto* packed = static_cast<vMemStream*>(packer.peekPipe());
  if (!packer.writeBlock(plain.getBuffer(), plain.getContentSize()) || !packer.flush(-1) ||
      packer.isError() || packed->isError())
    return 0;
  const uint8_t* bytes = packed->getBuffer();
  const int32_t size = int32_t(packed->getContentSize());

  std::memset(ownerFieldBuffer, 0, size_t(L));
  std::memcpy(ownerFieldBuffer, bytes, size_t(std::min(L, size)));
  if (d_writefield(ownerField, ownerFieldBuffer) != S_OKAY) return 0;

  // The chunks go into the members there in set order, new members take the
  // rest, and the members left over are deleted: the set holds the same
  // chunks as when every old member is deleted and new ones made, for a
  // rewrite of each kept member instead of a delete, a create and a connect.
  if (d_setowner(set) != S_OKAY) return 0;
  int32_t at = L;
  DbAddr lastKept = 0;
  int status = d_findfirstmember(set);
  auto fill = [&] {
    std::memset(memberBuffer + memberFieldPos, 0, size_t(N));
    std::memcpy(memberBuffer + memberFieldPos, bytes + at, size_t(std::min(N, size - at)));
  };
  for (; status == S_OKAY && at < size; at += N) {
    fill();
    if (d_writerecord(memberBuffer) != S_OKAY) return 0;
    d_getcurrent(&lastKept);
    status = d_findnextmember(set);
  }
  if (status < 0) return 0;
  if (status == S_OKAY) {
    // Members beyond the data, from the last one back.
    if (lastKept == 0) {
      if (!deleteMembers(set)) return 0;
    } else {
      for (;;) {
        if (d_findlastmember(set) != S_OKAY) return 0;
        DbAddr last = 0;
        d_getcurrent(&last);
        if (last == lastKept) break;
        if (d_deleterecord() != S_OKAY) return 0;
      }
    }
  }
  for (; at < size; at += N) {
    fill();
    if (d_createrecord(memberRecord, memberBuffer) != S_OKAY) return 0;
    if (d_connectset(set) != S_OKAY) return 0;
  }
  if (d_ownertocurrent(set) != S_OKAY) return 0;
  packedSets.keep(bytes, size, plain.getBuffer(), int32_t(plain.getContentSize()), L);
  return 1;
}

int32_t loadSetFromChain(vLongSet& numbers, const vsPackedSetPlace& place,
                         const uint8_t* ownerRecord) {
  uint8_t member[vsPackedChunkSize] = {};
  return loadSetFromChain(numbers, ownerRecord + place.ownerOffset, place.set, member, 0,
                          place.fieldSize, vsPackedChunkSize);
}

int32_t storeSetToChain(vLongSet& numbers, const vsPackedSetPlace& place, uint8_t* ownerRecord) {
  uint8_t member[vsPackedChunkSize] = {};
  return storeSetToChain(numbers, ownerRecord + place.ownerOffset, place.ownerField, place.set,
                         place.memberRecord, member, 0, place.fieldSize, vsPackedChunkSize);
}

// ------------------------------------------------------------ document-set files

int32_t saveDocSetFile(const char* fileName, int32_t moduleId, vLongSet& numbers) {
  vDocSet set(moduleId, &numbers, -1);
  if (set.save(fileName)) return 1;
  if (!numbers.isError()) numbers.setError(erFileWrite, fileName);
  return 0;
}

int32_t loadDocSetFile(const char* fileName, int32_t& moduleId, vLongSet& numbers) {
  numbers.clear();
  if (!vFileExists(fileName)) return 1;
  vDocSet set(-1);
  if (!set.load(fileName)) {
    if (!numbers.isError()) numbers.setError(erFileRead, fileName);
    return 0;
  }
  if (vModuleDocSet* first = set.firstPart()) {
    moduleId = first->moduleId;
    numbers.assign(*first);
  }
  return 1;
}
