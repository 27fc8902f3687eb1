#include "storage/vslinechain.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "foundation/vsystem.h"
#include "foundation/vthread.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbtrans.h"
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

namespace {
void forgetCachedSet(int set);
} // namespace

int32_t clearSet(int set) {
  // A packed set emptied here belongs to an owner about to go: a kept form
  // must not be written into it, nor into a record made later at its place.
  forgetCachedSet(set);
  if (d_setowner(set) != S_OKAY) return 0;
  if (!deleteMembers(set)) return 0;
  return d_ownertocurrent(set) == S_OKAY ? 1 : 0;
}

// ------------------------------------------------------------------ packed sets

namespace {

// A packed set's zlib stream. A set whose plain stored form is longer than
// kPiecewiseAbove is packed in pieces: the stream's header, the form's
// first kHeadBytes (the flags and counts, which change with every member)
// in a stored block, then every whole kPieceBytes of the rest deflated on
// its own (level 6, each piece ended by a sync flush; memory level 5, whose
// block holds a whole piece and whose hash table, cleared for every piece,
// is small), what is left after the last whole piece in a stored block, an
// empty final block and the Adler-32 of the whole form. It inflates as any
// zlib stream does, and since a piece depends on its own bytes only, a
// member added at the end of a large set changes the stored tail (copied,
// not deflated: the set grows by a few bytes with every document) and
// leaves the bytes before it as they were; a piece is deflated once, when
// the tail has grown into it. A smaller set is one deflate run.
struct PackedStream {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> pieceEnds;   // offsets in bytes past each piece
  std::vector<uint32_t> pieceChecks; // Adler-32 of each piece's plain bytes
};
constexpr uint32_t kPiecewiseAbove = 1024;
constexpr uint32_t kHeadBytes = 9;
constexpr uint32_t kPieceBytes = 1024;
constexpr int kPieceMemLevel = 5;

// A packed set by where it lives: the database, the owner record, the set.
struct SetOwner {
  int db = 0;
  DbAddr record = 0;
  int set = 0;
  bool operator==(const SetOwner&) const = default;
};
struct SetOwnerHash {
  size_t operator()(const SetOwner& o) const {
    return std::hash<uint64_t>()((uint64_t(o.record) << 32) ^ (uint64_t(uint32_t(o.db)) << 20) ^
                                 uint32_t(o.set));
  }
};

// The sets this thread packed last, each as its packed stream and its plain
// stored form, by the record that owns it. Storing a document reads back the
// sets the documents before it wrote (its value sets, the masks, the day's
// change sets): a set whose packed bytes are exactly those kept for its owner
// is read from the kept plain form instead of being inflated again. The bytes
// decide, so a set written or rolled back by anyone since simply finds no
// match; and when no member record of the set's type changed but through this
// thread's own writes of packed sets since it was kept (the engine counts the
// writes to their file and tells of aborts, opens and recoveries), the
// members are not even read. Small sets inflate quickly through the thread's
// kept codec: only those worth the memory are kept.
class PackedSetCache {
 public:
  using Owner = SetOwner;
  struct Item {
    Owner owner;
    PackedStream packed;
    std::vector<uint8_t> plain;
    int32_t ownerSize = 0;
    uint64_t used = 0;
    // The member records' changes by others when the set was written, if
    // the write ended.
    int memberRecord = 0;
    DbRecordChanges others;
    bool written = false;
    size_t footprint() const { return packed.bytes.size() + plain.size(); }
  };

  // The set kept for the owner when its packed stream begins with the owner
  // field's L bytes (zero-filled behind a stream shorter than L).
  const Item* find(const Owner& owner, const uint8_t* ownerField, int32_t L) {
    auto at = index.find(owner);
    if (at == index.end()) return nullptr;
    Item& item = items[at->second];
    if (item.ownerSize != L || !sameChunk(item, 0, ownerField, L)) return nullptr;
    item.used = ++clock;
    return &item;
  }

  // The set last kept for the owner, whatever the records hold now: for
  // packing its successor, whose pieces that did not change are taken from
  // it.
  const Item* previous(const Owner& owner) const {
    auto at = index.find(owner);
    return at == index.end() ? nullptr : &items[at->second];
  }

  // Whether the n bytes at `at` of the item's stream, zero-filled past its
  // end, are those of chunk.
  static bool sameChunk(const Item& item, size_t at, const uint8_t* chunk, int32_t n) {
    const size_t size = item.packed.bytes.size();
    const size_t have = at < size ? std::min(size - at, size_t(n)) : 0;
    if (have > 0 && std::memcmp(item.packed.bytes.data() + at, chunk, have) != 0) return false;
    for (size_t i = have; i < size_t(n); ++i)
      if (chunk[i] != 0) return false;
    return true;
  }

  // Whether the records of the item's owner hold exactly its stream (no
  // member behind it): no member record of its type changed since it was
  // written but through this thread's writes of packed sets.
  bool untouched(const Item& item) const {
    return item.written &&
           others(item.owner.db, item.memberRecord, changesNow(item.memberRecord)) == item.others;
  }

  // Before the members of the owner's set change: what was kept for it no
  // longer tells what the records hold, until keep is told the write ended.
  // Answers the changes to the member records so far.
  DbRecordChanges writing(const Owner& owner, int memberRecord) {
    if (auto at = index.find(owner); at != index.end()) items[at->second].written = false;
    return changesNow(memberRecord);
  }

  // The set just written for the owner (in place of what was kept for it),
  // its members of type memberRecord: before is what writing answered, the
  // engine's writes since then the thread's own.
  void keep(const Owner& owner, const PackedStream& stream, const uint8_t* plain, int32_t plainSize,
            int32_t L, int memberRecord, const DbRecordChanges& before) {
    const DbRecordChanges after = changesNow(memberRecord);
    const bool counted = before.view != 0 && after.view == before.view;
    if (counted) ownWrites[ownKey(owner.db, memberRecord)] += after.writes - before.writes;
    if (owner.record == 0 || plainSize < kSmallest) {
      forget(owner);
      return;
    }
    auto at = index.find(owner);
    if (at == index.end()) {
      if (items.size() >= kItems || bytes >= kBytes) evictOldest();
      at = index.emplace(owner, uint32_t(items.size())).first;
      items.emplace_back().owner = owner;
    }
    Item& item = items[at->second];
    bytes -= item.footprint();
    item.packed = stream;
    item.plain.assign(plain, plain + plainSize);
    bytes += item.footprint();
    item.ownerSize = L;
    item.used = ++clock;
    item.memberRecord = memberRecord;
    item.written = counted;
    if (counted) item.others = others(owner.db, memberRecord, after);
  }

 private:
  static uint64_t ownKey(int db, int memberRecord) {
    return (uint64_t(uint32_t(db)) << 32) | uint32_t(memberRecord);
  }

  // The changes to the member records of the current database, a view of 0
  // when the engine cannot say.
  static DbRecordChanges changesNow(int memberRecord) {
    DbRecordChanges now;
    return d_recordchanges(memberRecord, &now) == S_OKAY ? now : DbRecordChanges{};
  }

  // The changes now, but this thread's own writes of packed sets.
  DbRecordChanges others(int db, int memberRecord, DbRecordChanges now) const {
    auto own = ownWrites.find(ownKey(db, memberRecord));
    if (own != ownWrites.end()) now.writes -= own->second;
    return now;
  }

  void forget(const Owner& owner) {
    auto at = index.find(owner);
    if (at == index.end()) return;
    Item& item = items[at->second];
    bytes -= item.footprint();
    item = Item{};
    index.erase(at);
  }

  // The less recently used half of the kept sets goes.
  void evictOldest() {
    std::vector<uint64_t> ages;
    ages.reserve(items.size());
    for (const Item& item : items) ages.push_back(item.used);
    auto middle = ages.begin() + std::ptrdiff_t(ages.size() / 2);
    std::nth_element(ages.begin(), middle, ages.end());
    const uint64_t oldest = *middle;
    std::erase_if(items, [oldest](const Item& item) { return item.used <= oldest; });
    index.clear();
    bytes = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      index.emplace(items[i].owner, uint32_t(i));
      bytes += items[i].footprint();
    }
  }

  static constexpr int32_t kSmallest = 1024;
  static constexpr size_t kItems = 4096;
  static constexpr size_t kBytes = size_t(64) << 20;
  std::vector<Item> items;
  std::unordered_map<Owner, uint32_t, SetOwnerHash> index;
  size_t bytes = 0;
  uint64_t clock = 0;
  // The engine's slot writes this thread made writing packed sets, by
  // database and member record type.
  std::unordered_map<uint64_t, uint64_t> ownWrites;
};

thread_local PackedSetCache packedSets;

// The zlib codecs of the packed sets, one of each per thread and kept from
// set to set: a set of a few members costs little to pack or inflate, but a
// new codec's setup (its state and window allocated and cleared) costs many
// times that. A set is packed as the zlib format with level 6, memory level 9
// and the default strategy, the stream's bytes the same whether the codec is
// new or reset (zlib's output depends on the parameters and the input only).
class SetCodec {
 public:
  enum Fed { kMore, kEnded, kDamaged };

  SetCodec() = default;
  ~SetCodec() {
    if (deflateReady) deflateEnd(&packer);
    if (pieceReady) deflateEnd(&piecePacker);
    if (inflateReady) inflateEnd(&inflater);
  }
  SetCodec(const SetCodec&) = delete;
  SetCodec& operator=(const SetCodec&) = delete;

  // The plain form packed whole into packed (nothing at all for an empty
  // one); false when the codec failed.
  bool pack(const uint8_t* plain, uint32_t plainSize, std::vector<uint8_t>& packed) {
    packed.clear();
    return plainSize == 0 ||
           deflateInto(packer, deflateReady, 15, 9, Z_FINISH, plain, plainSize, packed);
  }

  // The n plain bytes deflated as one piece of a stream packed in pieces
  // (raw deflate data ending with a sync flush), appended to out.
  bool packPiece(const uint8_t* plain, uint32_t n, std::vector<uint8_t>& out) {
    return deflateInto(piecePacker, pieceReady, -15, kPieceMemLevel, Z_SYNC_FLUSH, plain, n, out);
  }

  // A new stream to inflate; false when the codec cannot be had.
  bool startInflate() {
    plain.clear();
    if (!inflateReady) {
      if (inflateInit2(&inflater, 15) != Z_OK) return false;
      inflateReady = true;
      return true;
    }
    return inflateReset(&inflater) == Z_OK;
  }
  // Feeds n more bytes of the stream: kEnded once the stream has ended (its
  // check matched), kDamaged when the bytes are no zlib stream.
  Fed inflateMore(const uint8_t* bytes, int32_t n) {
    inflater.next_in = const_cast<Bytef*>(bytes);
    inflater.avail_in = uInt(n);
    Fed fed = kMore;
    while (inflater.avail_in > 0) {
      const size_t had = plain.size();
      plain.resize(had + std::max<size_t>(4096, size_t(inflater.avail_in) * 4));
      inflater.next_out = plain.data() + had;
      inflater.avail_out = uInt(plain.size() - had);
      const int ret = inflate(&inflater, Z_NO_FLUSH);
      plain.resize(plain.size() - inflater.avail_out);
      if (ret == Z_STREAM_END) {
        fed = kEnded;
        break;
      }
      // Z_BUF_ERROR only when nothing could move; any other failure (a
      // preset dictionary included: none is ever given) is a damaged stream.
      if (ret != Z_OK && !(ret == Z_BUF_ERROR && inflater.avail_out == 0)) {
        fed = kDamaged;
        break;
      }
    }
    inflater.next_in = inflater.next_out = nullptr;
    inflater.avail_in = 0;
    return fed;
  }
  const std::vector<uint8_t>& inflated() const { return plain; }
  // After a set was read: a large output buffer is not kept.
  void settleInflate() {
    if (plain.capacity() > kKeptPlain) std::vector<uint8_t>().swap(plain);
  }

 private:
  // Deflates the n bytes at level 6 in one call ending with flush, through z
  // (set up with the window bits and memory level on first use, reset
  // after), appending the output to out; false when the codec failed.
  static bool deflateInto(z_stream& z, bool& ready, int windowBits, int memLevel, int flush,
                          const uint8_t* plain, uint32_t n, std::vector<uint8_t>& out) {
    if (!ready) {
      if (deflateInit2(&z, 6, Z_DEFLATED, windowBits, memLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
      ready = true;
    } else if (deflateReset(&z) != Z_OK) {
      return false;
    }
    const size_t had = out.size();
    // The bound covers the data; a sync flush adds an empty stored block.
    out.resize(had + deflateBound(&z, n) + 16);
    z.next_in = const_cast<Bytef*>(plain);
    z.avail_in = n;
    z.next_out = out.data() + had;
    z.avail_out = uInt(out.size() - had);
    const int ret = deflate(&z, flush);
    const bool whole =
        ret == (flush == Z_FINISH ? Z_STREAM_END : Z_OK) && z.avail_in == 0 && z.avail_out > 0;
    out.resize(out.size() - z.avail_out);
    z.next_in = z.next_out = nullptr;
    return whole;
  }

  static constexpr size_t kKeptPlain = size_t(1) << 20;
  z_stream packer{};
  z_stream piecePacker{};
  z_stream inflater{};
  bool deflateReady = false;
  bool pieceReady = false;
  bool inflateReady = false;
  std::vector<uint8_t> plain;
};

SetCodec& setCodec() {
  thread_local SetCodec codec;
  return codec;
}

// The set cache of the active transaction (vsSetCache): each set by (owner
// record, set). The member layout is that of the places listed in the
// header (N = 60 at offset 0); a store through any other layout is written
// at once.
class TransactionSets {
 public:
  struct Entry {
    int db = 0;
    DbAddr owner = 0;
    int set = 0;
    int ownerField = 0;
    int memberRecord = 0;
    int32_t L = 0;
    // The set itself: a load copies it out and a store copies it in, so
    // neither goes through the stored form; the stored form a store of it
    // gives depends only on its members and mode, which a copy keeps.
    vLongSet numbers;
    // The packed stream the owner's field and the members hold now, exactly
    // and with no member behind it, when a load or a write-out of this
    // transaction found or made them so: the write-out leaves the members
    // before the first one that changes alone.
    std::vector<uint8_t> held;
    bool heldKnown = false;
    bool live = true;
    bool changed = false;
  };

  bool active = false;

  static bool cacheable(int32_t memberFieldPos, int32_t N) {
    return memberFieldPos == 0 && N == vsPackedChunkSize;
  }

  // The set of the current database's record owner.
  Entry* find(DbAddr owner, int set) {
    auto at = index.find(key(owner, set));
    return at == index.end() ? nullptr : &entries[at->second];
  }

  Entry& findOrAdd(DbAddr owner, int set) {
    const SetOwner k = key(owner, set);
    auto [at, made] = index.try_emplace(k, uint32_t(entries.size()));
    if (!made) return entries[at->second];
    Entry& entry = entries.emplace_back();
    entry.db = k.db;
    entry.owner = owner;
    entry.set = set;
    return entry;
  }

  void markChanged(Entry& entry) {
    if (entry.changed) return;
    entry.changed = true;
    changedOrder.push_back(&entry);
  }

  void forget(DbAddr owner, int set) {
    auto at = index.find(key(owner, set));
    if (at == index.end()) return;
    Entry& entry = entries[at->second];
    entry.live = false;
    entry.changed = false;
    entry.numbers.clear();
    index.erase(at);
  }

  // The changed sets in the order they were first changed.
  std::vector<Entry*> changedEntries() {
    std::vector<Entry*> changed;
    for (Entry* entry : changedOrder)
      if (entry->live && entry->changed) changed.push_back(entry);
    return changed;
  }
  // Once every changed set is written: they count as unchanged.
  void allWritten() {
    for (Entry* entry : changedOrder) entry->changed = false;
    changedOrder.clear();
  }

  void clear() {
    active = false;
    entries.clear();
    changedOrder.clear();
    index.clear();
  }

 private:
  static SetOwner key(DbAddr owner, int set) { return {dbCurrentDatabase(), owner, set}; }

  // A deque: an entry stays where it is (and is never copied) as more come.
  std::deque<Entry> entries;
  std::vector<Entry*> changedOrder;
  std::unordered_map<SetOwner, uint32_t, SetOwnerHash> index;
};

TransactionSets transactionSets;

// The current record, or 0.
DbAddr currentRecord() {
  DbAddr at = 0;
  d_getcurrent(&at);
  return at;
}

void forgetCachedSet(int set) {
  if (!transactionSets.active) return;
  if (const DbAddr owner = currentRecord()) transactionSets.forget(owner, set);
}

// Reads the set from its plain stored form.
int32_t getPlain(vLongSet& numbers, const uint8_t* plain, size_t size) {
  vMemStream stream(uint32_t(size), 1024);
  if (size > 0 && !stream.writeBlock(plain, uint32_t(size))) return 0;
  stream.seek(0, 0);
  return numbers.get(&stream) ? 1 : 0;
}

// The plain stored form packed into a zlib stream (in pieces when it is
// large, the pieces that did not change since before taken from it; before
// may be null); false when the packer failed. Any thread may pack.
bool packPlain(const uint8_t* plain, uint32_t plainSize, const PackedSetCache::Item* before,
               PackedStream& packed);

// Writes the packed stream of the plain stored form into the owner's field
// (through ownerFieldBuffer) and the members of the set, the current record
// being the owner. old, when given, is the stream the owner's field and the
// members hold now, exactly and with no member behind it (a load compared
// them): the members before the first one that changes are left alone
// without being visited.
int32_t writePacked(const PackedStream& packed, const uint8_t* plain, uint32_t plainSize,
                    uint8_t* ownerFieldBuffer, int ownerField, int set, int memberRecord,
                    uint8_t* memberBuffer, int32_t memberFieldPos, int32_t L, int32_t N,
                    const std::vector<uint8_t>* old = nullptr);

// loadSetFromChain; with verified given, *verified is the kept set the
// records were found to hold exactly (owner field, members, none behind
// them), or null.
int32_t loadChain(vLongSet& numbers, const uint8_t* ownerField, int set, uint8_t* memberBuffer,
                  int32_t memberFieldPos, int32_t L, int32_t N,
                  const PackedSetCache::Item** verified);

// storeSetToChain; verified as a load just gave it, or null.
int32_t storeChain(vLongSet& numbers, uint8_t* ownerFieldBuffer, int ownerField, int set,
                   int memberRecord, uint8_t* memberBuffer, int32_t memberFieldPos, int32_t L,
                   int32_t N, const PackedSetCache::Item* verified);

} // namespace

int32_t loadSetFromChain(vLongSet& numbers, const uint8_t* ownerField, int set,
                         uint8_t* memberBuffer, int32_t memberFieldPos, int32_t L, int32_t N) {
  return loadChain(numbers, ownerField, set, memberBuffer, memberFieldPos, L, N, nullptr);
}

int32_t storeSetToChain(vLongSet& numbers, uint8_t* ownerFieldBuffer, int ownerField, int set,
                        int memberRecord, uint8_t* memberBuffer, int32_t memberFieldPos, int32_t L,
                        int32_t N) {
  return storeChain(numbers, ownerFieldBuffer, ownerField, set, memberRecord, memberBuffer,
                    memberFieldPos, L, N, nullptr);
}

namespace {

int32_t loadChain(vLongSet& numbers, const uint8_t* ownerField, int set, uint8_t* memberBuffer,
                  int32_t memberFieldPos, int32_t L, int32_t N,
                  const PackedSetCache::Item** verified) {
  if (verified != nullptr) *verified = nullptr;
  // A set kept by the transaction is what the records will hold at its
  // commit, whatever the owner's field still says.
  DbAddr owner = 0;
  if (transactionSets.active && (owner = currentRecord()) != 0) {
    if (const auto* kept = transactionSets.find(owner, set)) {
      if (d_setowner(set) != S_OKAY) return 0;
      numbers.assign(kept->numbers);
      return 1;
    }
  }
  if (!ownerField || L <= 0 || ownerField[0] == 0) {
    numbers.clear();
    return 1;
  }
  // Feeding stops with the zlib stream, so the zero padding behind it is
  // never fed.
  // The codec starts with the first byte fed: a set read from what this
  // thread kept needs none.
  SetCodec& codec = setCodec();
  bool started = false;
  bool ended = false;
  bool damaged = false;
  auto feed = [&](const uint8_t* bytes, int32_t n) {
    if (ended || damaged) return;
    if (!started && !(started = codec.startInflate())) {
      damaged = true;
      return;
    }
    switch (codec.inflateMore(bytes, n)) {
      case SetCodec::kMore:
        return;
      case SetCodec::kEnded:
        ended = true;
        return;
      case SetCodec::kDamaged:
        damaged = true;
        return;
    }
  };
  // A set packed by this thread is compared chunk by chunk while it is read,
  // and inflated only from the first chunk that differs (fed what matched
  // so far, which is what was read).
  const PackedSetCache::Item* kept =
      N > 0 ? packedSets.find({dbCurrentDatabase(), currentRecord(), set}, ownerField, L) : nullptr;
  size_t matched = 0;
  auto take = [&](const uint8_t* chunk, int32_t n) {
    if (kept != nullptr) {
      if (PackedSetCache::sameChunk(*kept, matched, chunk, n)) {
        matched += size_t(n);
        if (matched >= kept->packed.bytes.size()) ended = true;
        return;
      }
      if (matched > 0) feed(kept->packed.bytes.data(), int32_t(matched));
      kept = nullptr;
    }
    feed(chunk, n);
  };
  take(ownerField, L);
  // Members nobody else changed since this thread wrote them hold the rest.
  const bool untouched = kept != nullptr && !damaged && packedSets.untouched(*kept);
  if (untouched) ended = true;

  if (d_setowner(set) != S_OKAY) return 0;
  int status = S_EOS;
  if (!ended && !damaged) {
    // The members are read where the engine keeps them, one after another,
    // until the stream ends.
    auto each = [&](const uint8_t* data, int length) {
      if (length < memberFieldPos + N) {
        damaged = true;
        return false;
      }
      std::memcpy(memberBuffer, data, size_t(length));
      take(memberBuffer + memberFieldPos, N);
      return !ended && !damaged;
    };
    status = d_readmembers(
        set,
        [](void* context, const uint8_t* data, int length) {
          return (*static_cast<decltype(each)*>(context))(data, length);
        },
        &each);
  }
  // The records hold exactly what was kept when no member follows.
  const bool exact =
      untouched ||
      ((verified != nullptr || owner != 0) && kept != nullptr && ended && status >= 0 &&
       (status == S_OKAY ? d_findnextmember(set) : d_findfirstmember(set)) == S_EOS);
  const int back = d_ownertocurrent(set);
  if (status < 0 || back != S_OKAY) return 0;

  if (!ended) {
    // A stream cut short or damaged: its members cannot be known, and a
    // caller that stored it back would lose them.
    numbers.setError(erDearchive, nullptr, 0);
    return 0;
  }
  const int32_t result = kept != nullptr
                             ? getPlain(numbers, kept->plain.data(), kept->plain.size())
                             : getPlain(numbers, codec.inflated().data(), codec.inflated().size());
  codec.settleInflate();
  if (result && exact && verified != nullptr) *verified = kept;
  // The transaction keeps the set from now on (a set is the same whatever
  // the layout its members were read through).
  if (result && owner != 0) {
    TransactionSets::Entry& entry = transactionSets.findOrAdd(owner, set);
    entry.numbers.assign(numbers);
    entry.heldKnown = exact;
    if (exact) entry.held = kept->packed.bytes;
  }
  return result;
}

int32_t storeChain(vLongSet& numbers, uint8_t* ownerFieldBuffer, int ownerField, int set,
                   int memberRecord, uint8_t* memberBuffer, int32_t memberFieldPos, int32_t L,
                   int32_t N, const PackedSetCache::Item* verified) {
  if (!ownerFieldBuffer || !memberBuffer || L <= 0 || N <= 0) return 0;
  if (transactionSets.active) {
    const DbAddr owner = currentRecord();
    if (owner == 0) return 0;
    if (!TransactionSets::cacheable(memberFieldPos, N)) {
      // Written at once, over whatever the transaction kept.
      transactionSets.forget(owner, set);
    } else {
      // The owner must own the set, as for a write.
      if (d_setowner(set) != S_OKAY) return 0;
      auto& entry = transactionSets.findOrAdd(owner, set);
      entry.ownerField = ownerField;
      entry.memberRecord = memberRecord;
      entry.L = L;
      entry.numbers.assign(numbers);
      transactionSets.markChanged(entry);
      return 1;
    }
  }
  // Most sets are a few members: the stream grows for the others.
  vMemStream plain(256, 1024);
  PackedStream packed;
  if (!numbers.put(&plain) || plain.isError() ||
      !packPlain(plain.getBuffer(), plain.getContentSize(),
                 packedSets.previous({dbCurrentDatabase(), currentRecord(), set}), packed))
    return 0;
  return writePacked(packed, plain.getBuffer(), plain.getContentSize(), ownerFieldBuffer,
                     ownerField, set, memberRecord, memberBuffer, memberFieldPos, L, N,
                     verified != nullptr ? &verified->packed.bytes : nullptr);
}

void putBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// A stored block that is not the last (the bits before it end on a byte):
// its header byte, the length and its complement, the bytes.
void putStoredBlock(std::vector<uint8_t>& out, const uint8_t* bytes, uint32_t n) {
  out.insert(out.end(), {0x00, uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
  out.insert(out.end(), bytes, bytes + n);
}

bool packPlain(const uint8_t* plain, uint32_t plainSize, const PackedSetCache::Item* before,
               PackedStream& packed) {
  packed.pieceEnds.clear();
  packed.pieceChecks.clear();
  SetCodec& codec = setCodec();
  if (plainSize <= kPiecewiseAbove) return codec.pack(plain, plainSize, packed.bytes);
  const PackedStream* earlier =
      before != nullptr && !before->packed.pieceEnds.empty() ? &before->packed : nullptr;

  // The zlib header of the default level, then the head as a stored block.
  std::vector<uint8_t>& out = packed.bytes;
  out.assign({0x78, 0x9C});
  putStoredBlock(out, plain, kHeadBytes);
  uint32_t check = adler32(adler32(0, nullptr, 0), plain, kHeadBytes);
  packed.pieceEnds.push_back(uint32_t(out.size()));
  packed.pieceChecks.push_back(check);

  for (uint32_t at = kHeadBytes, piece = 1; at < plainSize; at += kPieceBytes, ++piece) {
    const uint32_t n = std::min(kPieceBytes, plainSize - at);
    uint32_t pieceCheck;
    // The piece as it was when its bytes are the same: the earlier form had
    // this piece, of this length, at this place.
    if (earlier != nullptr && piece < earlier->pieceEnds.size() && before->plain.size() > at &&
        std::min<size_t>(kPieceBytes, before->plain.size() - at) == n &&
        std::memcmp(before->plain.data() + at, plain + at, n) == 0) {
      const uint8_t* from = earlier->bytes.data();
      out.insert(out.end(), from + earlier->pieceEnds[piece - 1], from + earlier->pieceEnds[piece]);
      pieceCheck = earlier->pieceChecks[piece];
    } else {
      if (n == kPieceBytes) {
        if (!codec.packPiece(plain + at, n, out)) return false;
      } else {
        putStoredBlock(out, plain + at, n);
      }
      pieceCheck = adler32(adler32(0, nullptr, 0), plain + at, n);
    }
    packed.pieceEnds.push_back(uint32_t(out.size()));
    packed.pieceChecks.push_back(pieceCheck);
    check = adler32_combine(check, pieceCheck, z_off_t(n));
  }
  // The empty final block (fixed codes: the end-of-block code alone), then
  // the check of the whole form.
  out.push_back(0x03);
  out.push_back(0x00);
  putBigEndian32(out, check);
  return true;
}

int32_t writePacked(const PackedStream& packed, const uint8_t* plain, uint32_t plainSize,
                    uint8_t* ownerFieldBuffer, int ownerField, int set, int memberRecord,
                    uint8_t* memberBuffer, int32_t memberFieldPos, int32_t L, int32_t N,
                    const std::vector<uint8_t>* old) {
  const uint8_t* bytes = packed.bytes.data();
  const int32_t size = int32_t(packed.bytes.size());
  const SetOwner owner{dbCurrentDatabase(), currentRecord(), set};
  const DbRecordChanges before = packedSets.writing(owner, memberRecord);
  std::memset(ownerFieldBuffer, 0, size_t(L));
  std::memcpy(ownerFieldBuffer, bytes, size_t(std::min(L, size)));
  if (d_writefield(ownerField, ownerFieldBuffer) != S_OKAY) return 0;

  // The chunks go into the members there in set order, new members take the
  // rest, and the members left over are deleted: the set holds the same
  // chunks as when every old member is deleted and new ones made, for a
  // rewrite of each kept member instead of a delete, a create and a connect.
  // A member of the places' own kind (the chunk is the whole record) that
  // already holds its chunk is not written again: a set that grew at its end
  // rewrites its last members only.
  if (d_setowner(set) != S_OKAY) return 0;
  const bool chunkIsRecord = memberFieldPos == 0 && N == vsPackedChunkSize &&
                             (memberRecord == lawdb::BIT || memberRecord == lawdb::LAWBIT);
  uint8_t stored[vsPackedChunkSize];
  int32_t at = L;
  DbAddr lastKept = 0;
  int status;
  // The members wholly before the first byte past the owner's field that
  // changes, when the records are known to hold old: the last of them is
  // reached from the set's end.
  int32_t skip = 0, oldMembers = 0;
  if (old != nullptr) {
    const int32_t oldSize = int32_t(old->size());
    oldMembers = oldSize > L ? (oldSize - L + N - 1) / N : 0;
    const int32_t common = std::min(oldSize, size);
    if (common > L) {
      const int32_t same =
          int32_t(std::mismatch(bytes + L, bytes + common, old->data() + L).first - bytes);
      skip = std::min((same - L) / N, oldMembers);
    }
  }
  if (skip > 0) {
    status = d_findlastmember(set);
    for (int32_t i = oldMembers - 1; status == S_OKAY && i > skip - 1; --i)
      status = d_findprevmember(set);
    if (status != S_OKAY) return 0;
    d_getcurrent(&lastKept);
    at = L + skip * N;
    status = d_findnextmember(set);
  } else {
    status = d_findfirstmember(set);
  }
  auto fill = [&] {
    std::memset(memberBuffer + memberFieldPos, 0, size_t(N));
    std::memcpy(memberBuffer + memberFieldPos, bytes + at, size_t(std::min(N, size - at)));
  };
  for (; status == S_OKAY && at < size; at += N) {
    fill();
    const bool same = chunkIsRecord && d_readrecord(stored) == S_OKAY &&
                      std::memcmp(stored, memberBuffer, sizeof stored) == 0;
    if (!same && d_writerecord(memberBuffer) != S_OKAY) return 0;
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
  packedSets.keep(owner, packed, plain, int32_t(plainSize), L, memberRecord, before);
  return 1;
}

// The engine's calls at the edges of a transaction while the cache is in
// use: the changed sets go in before the commit, and the cache ends with the
// transaction.
int writeOutBeforeCommit() {
  if (!transactionSets.active || vsSetCache::writeOut()) return 0;
  const int status = d_getstatus();
  return status != S_OKAY ? status : S_NOMEMORY;
}

void dropWithTransaction() {
  transactionSets.clear();
}

} // namespace

bool vsSetCache::begin() {
  // On already: the sets kept so far are this transaction's, since the
  // cache ends with every transaction.
  if (transactionSets.active) return true;
  if (!dbInTransaction()) return false;
  dbSetTransactionCalls(writeOutBeforeCommit, dropWithTransaction);
  transactionSets.active = true;
  return true;
}

bool vsSetCache::isActive() {
  return transactionSets.active;
}

namespace {

// A changed set on its way out: its plain stored form and its packed stream.
struct OutgoingSet {
  vMemStream plain{4096, 1024};
  const PackedSetCache::Item* before = nullptr; // as the calling thread kept it
  PackedStream packed;
  bool ok = false;
};

// Sets packed on helper threads beside the calling one once a write-out has
// this many bytes of plain forms; a write-out takes at most kPackHelpers.
constexpr size_t kThreadedPlainBytes = 64 << 10;
constexpr size_t kPackHelpers = 3;

// Puts and packs every set (each thread its own sets; the engine is not
// touched).
void packAll(std::vector<TransactionSets::Entry*>& entries, std::vector<OutgoingSet>& out) {
  size_t plainBytes = 0;
  for (const auto* entry : entries) plainBytes += entry->numbers.dataSize();
  std::atomic<size_t> next{0};
  auto pack = [&] {
    for (size_t i; (i = next.fetch_add(1)) < entries.size();) {
      OutgoingSet& set = out[i];
      set.ok = entries[i]->numbers.put(&set.plain) && !set.plain.isError() &&
               packPlain(set.plain.getBuffer(), set.plain.getContentSize(), set.before, set.packed);
    }
  };
  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  const size_t helpers = plainBytes >= kThreadedPlainBytes ? std::min(kPackHelpers, cores - 1) : 0;
  vRunOnThreads(helpers + 1, [&](size_t) { pack(); });
}

} // namespace

bool vsSetCache::writeOut() {
  if (!transactionSets.active) return true;
  const int db = dbCurrentDatabase();
  const DbAddr current = currentRecord();
  // Packed first (on several threads when there is much to pack), then
  // written in the order the sets were first changed.
  std::vector<TransactionSets::Entry*> changed = transactionSets.changedEntries();
  std::vector<OutgoingSet> out(changed.size());
  for (size_t i = 0; i < changed.size(); ++i)
    out[i].before = packedSets.previous({changed[i]->db, changed[i]->owner, changed[i]->set});
  packAll(changed, out);
  for (size_t i = 0; i < changed.size(); ++i) {
    TransactionSets::Entry& entry = *changed[i];
    const OutgoingSet& set = out[i];
    if (!set.ok || d_setcurrent(&entry.owner, entry.db) != S_OKAY) return false;
    const bool heldKnown = entry.heldKnown;
    // Until the write has ended, what the records hold is not known.
    entry.heldKnown = false;
    std::vector<uint8_t> field(size_t(entry.L), 0);
    uint8_t member[vsPackedChunkSize] = {};
    if (!writePacked(set.packed, set.plain.getBuffer(), set.plain.getContentSize(), field.data(),
                     entry.ownerField, entry.set, entry.memberRecord, member, 0, entry.L,
                     vsPackedChunkSize, heldKnown ? &entry.held : nullptr))
      return false;
    entry.held = set.packed.bytes;
    entry.heldKnown = true;
  }
  transactionSets.allWritten();
  if (db >= 0) d_setcurrent(&current, db);
  return true;
}

void vsSetCache::drop() {
  transactionSets.clear();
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

int32_t changeSetInChain(uint32_t number, bool add, const vsPackedSetPlace& place,
                         uint8_t* ownerRecord) {
  auto change = [&](vLongSet& set) {
    if (add)
      set.add(number);
    else
      set.remove(number);
  };
  const DbAddr owner = transactionSets.active ? currentRecord() : 0;
  if (owner == 0 || transactionSets.find(owner, place.set) == nullptr) {
    // Not kept yet (or no cache): loaded, and kept by the load when the cache
    // is on. Without the cache the set is written back at once, over what
    // the load found the records to hold.
    vLongSet set;
    uint8_t member[vsPackedChunkSize] = {};
    const PackedSetCache::Item* found = nullptr;
    if (!loadChain(set, ownerRecord + place.ownerOffset, place.set, member, 0, place.fieldSize,
                   vsPackedChunkSize, owner == 0 ? &found : nullptr))
      return 0;
    if (owner == 0) {
      change(set);
      return storeChain(set, ownerRecord + place.ownerOffset, place.ownerField, place.set,
                        place.memberRecord, member, 0, place.fieldSize, vsPackedChunkSize, found);
    }
  }
  // The owner must own the set, as for a store.
  if (d_setowner(place.set) != S_OKAY) return 0;
  TransactionSets::Entry& entry = transactionSets.findOrAdd(owner, place.set);
  change(entry.numbers);
  entry.ownerField = place.ownerField;
  entry.memberRecord = place.memberRecord;
  entry.L = place.fieldSize;
  transactionSets.markChanged(entry);
  return 1;
}

int32_t countSetInChain(uint32_t number, const vsPackedSetPlace& place, const uint8_t* ownerRecord,
                        int32_t& count, bool& holds) {
  const DbAddr owner = transactionSets.active ? currentRecord() : 0;
  if (const auto* kept = owner != 0 ? transactionSets.find(owner, place.set) : nullptr) {
    if (d_setowner(place.set) != S_OKAY) return 0;
    count = int32_t(kept->numbers.getCount());
    holds = kept->numbers.contains(number);
    return 1;
  }
  vLongSet set(64, 64);
  if (!loadSetFromChain(set, place, ownerRecord)) return 0;
  count = int32_t(set.getCount());
  holds = set.contains(number);
  return 1;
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
