// Sorting a module: the sort of a set of documents by up to three fields from
// their key lists, the module sort request, the resort of "mailkey.rs1" when
// one document is stored or removed, and the run merge.
//
// Sort table, one record per document of the set, kept by document number
// while the key lists are read and then sorted by the keys:
//   offset 0   u32  document number
//   offset 4   u32  key 0 (rank at level 1)
//   offset 8   u32  key 1
//   offset 12  u32  key 2
// The table lives only in memory; "mailkey.rs1" receives (document number,
// key 0) of each record in sorted order after its leading word 0 (see
// vssort.h).
#include "storage/vssort.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vcodepage.h"
#include "foundation/vfileio.h"
#include "foundation/vfilestream.h"
#include "foundation/vhandle.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"
#include "storage/vsstoragesession.h"
#include "storage/vscard.h"
#include "storage/vskeylist.h"
#include "storage/vsmask.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestsink.h"
#include "storage/vsscheme.h"

namespace {

constexpr uint32_t kBufferSize = 0x10000; // the sorted list is written through 64 KiB
constexpr int32_t kTableGrowth = 2048;
constexpr int32_t kRunListSize = 2048;
constexpr int32_t kLevels = 3;

// Text flags of the sink: log list and log file with a separator line first
// (28).
constexpr int32_t kTextHeading = vsSinkSeparator;

struct SortRecord {
  uint32_t docNo;
  uint32_t key[kLevels];
};

int compareDocNo(const void* a, const void* b) {
  const uint32_t x = static_cast<const SortRecord*>(a)->docNo;
  const uint32_t y = static_cast<const SortRecord*>(b)->docNo;
  return x < y ? -1 : (x > y ? 1 : 0);
}

int compareKeys(const void* a, const void* b) {
  const SortRecord* x = static_cast<const SortRecord*>(a);
  const SortRecord* y = static_cast<const SortRecord*>(b);
  for (int32_t i = 0; i < kLevels; ++i)
    if (x->key[i] != y->key[i]) return x->key[i] < y->key[i] ? -1 : 1;
  return compareDocNo(a, b);
}

vString sortedListPath(vsModule* module) {
  return vsSortedListPath(module->getFolder().c_str());
}

// Finds a document's record in the table (kept by document number): through
// a direct index when the numbers lie close together, else by halving.
class TableIndex {
 public:
  explicit TableIndex(vRawArray<SortRecord>& table) : table(table) {
    const int32_t n = table.getCount();
    if (n == 0) return;
    first = table[0].docNo;
    const uint64_t span = uint64_t(table[n - 1].docNo) - first + 1;
    if (span > uint64_t(n) * 8) return;
    slots.assign(size_t(span), -1);
    for (int32_t i = 0; i < n; ++i) slots[table[i].docNo - first] = i;
  }

  SortRecord* find(uint32_t docNo) {
    const int32_t n = table.getCount();
    if (n == 0) return nullptr;
    if (!slots.empty()) {
      if (docNo < first || docNo - first >= slots.size()) return nullptr;
      const int32_t i = slots[docNo - first];
      return i < 0 ? nullptr : &table[i];
    }
    int32_t low = 0, high = n;
    while (low < high) {
      const int32_t mid = low + (high - low) / 2;
      if (table[mid].docNo < docNo)
        low = mid + 1;
      else
        high = mid;
    }
    return low < n && table[low].docNo == docNo ? &table[low] : nullptr;
  }

 private:
  vRawArray<SortRecord>& table;
  uint32_t first = 0;
  std::vector<int32_t> slots;
};

// Reads the key list at path and sets key `level` of the table's documents
// to their rank (see sortDocuments). A list that cannot be opened gives no
// ranks; a trailing piece shorter than an entry is ignored. The list is read
// a buffer of whole entries at a time.
void rankFromList(TableIndex& table, const char* path, int32_t level, bool skipWord,
                  vsFieldType type, bool byPosition, uint32_t defaultKey) {
  vFileStream in(-1, 0);
  if (!in.openRead(path)) return;
  if (skipWord) {
    uint32_t word = 0;
    if (!in.readLong(word)) return;
  }
  const bool keyIsRank = !byPosition && (type == ftDate || type == ftLongDate || type == ftNumber);
  uint32_t rank = 0;
  uint32_t previous = 0;
  vsReadKeyEntries(in, [&](const uint8_t* entries, uint32_t count) {
    for (; count > 0; --count, entries += 8) {
      const uint32_t docNo = vGetLe32(entries);
      const uint32_t value = vGetLe32(entries + 4);
      if (keyIsRank) {
        rank = value;
      } else if (byPosition) {
        ++rank;
      } else if (value != previous) {
        // Equal consecutive keys share a rank.
        ++rank;
        previous = value;
      }
      SortRecord* found = table.find(docNo);
      // The first entry of a document decides: later ones find the key taken.
      if (found != nullptr && found->key[level] == defaultKey) found->key[level] = rank;
    }
  });
}

// Fills the table with the set's documents, kept by document number, and
// their keys from the key lists of the sort order's levels (documents
// without an entry keep the level's "defsort"). withPreviousList: the pass
// over the sorted list reads the module's "mailkey.rs1"; without it (the list
// itself is being rebuilt) that pass gives no ranks, so documents equal at
// every level stay in ascending document-number order. False when the table
// does not fit in memory, reported as a failure of the output so that no
// partial list is taken for the sorted one.
bool rankDocuments(vsModule* module, vLongSet& set, const vsSortSpec& spec, vStream* output,
                   bool withPreviousList, vRawArray<SortRecord>& table,
                   std::unique_ptr<TableIndex>& found) {
  vsTemplate* main = module->getMainTemplate();
  const int32_t levels = spec.countFields();

  // Defaults of documents that have no entry in a level's key list.
  uint32_t defaults[kLevels] = {0, 0, 0};
  {
    vIniFile ini(module->getDescriptionPath().c_str());
    for (int32_t i = 0; i < levels && i < kLevels; ++i) {
      const int32_t id = spec.getField(i);
      if (id < 0) break;
      vsField* field = main ? main->findField(id) : nullptr;
      if (field != nullptr)
        defaults[i] = uint32_t(ini.getInt(field->getSection().c_str(), "defsort", 0));
    }
  }

  const int32_t members = set.getCount();
  bool ascending = true;
  for (uint32_t n = set.first(); n != vLongSet::none; n = set.next()) {
    const int32_t count = table.getCount();
    if (count > 0 && table[count - 1].docNo >= n) ascending = false;
    if (!table.add(SortRecord{n, {defaults[0], defaults[1], defaults[2]}})) {
      output->setError(erInsufMemory, nullptr, int32_t(uint32_t(members) * sizeof(SortRecord)));
      return false;
    }
  }
  // A set kept in an order of its own is put back into number order for the
  // look-ups.
  if (!ascending) table.sort(compareDocNo);

  found = std::make_unique<TableIndex>(table);
  TableIndex& index = *found;
  const int32_t passes = levels >= 2 ? kLevels : levels + 1;
  bool listPassMade = false;
  for (int32_t i = 0; i < passes; ++i) {
    const int32_t id = spec.getField(i);
    if (id > 0) {
      vsField* field = main ? main->findField(id) : nullptr;
      const vsFieldType type = field ? field->getType() : ftLine;
      const vString path = vsKeyListPath(module->getFolder().c_str(), id);
      rankFromList(index, path.c_str(), i, false, type, false, defaults[i]);
    } else {
      if (listPassMade) break;
      listPassMade = true;
      if (withPreviousList)
        rankFromList(index, sortedListPath(module).c_str(), i, true, ftLine, true, defaults[i]);
    }
  }
  return true;
}

bool keysBefore(const SortRecord& a, const SortRecord& b) {
  return compareKeys(&a, &b) < 0;
}

// Writes (document number, key 0) of records in the order given, packed a
// buffer at a time.
class SortedWriter {
 public:
  explicit SortedWriter(vStream* output) : output(output), buffer(kBufferSize) {}
  ~SortedWriter() { flush(); }
  void put(const SortRecord& record) {
    if (fill + 8 > buffer.size()) flush();
    vPutLe32(&buffer[fill], record.docNo);
    vPutLe32(&buffer[fill + 4], record.key[0]);
    fill += 8;
  }
  void flush() {
    if (fill > 0 && !output->isError()) output->writeBlock(buffer.data(), uint32_t(fill));
    fill = 0;
  }

 private:
  vStream* output;
  std::vector<uint8_t> buffer;
  size_t fill = 0;
};

// The sort behind sortModuleByField (see rankDocuments).
int32_t sortDocuments(vsModule* module, vLongSet& set, const vsSortSpec& spec, vStream* output,
                      bool withPreviousList) {
  const int32_t members = set.getCount();
  vRawArray<SortRecord> table(members > 0 ? members : 1, kTableGrowth);
  std::unique_ptr<TableIndex> index;
  if (!rankDocuments(module, set, spec, output, withPreviousList, table, index)) return 1;
  SortRecord* records = table.getCount() > 0 ? &table[0] : nullptr;
  std::sort(records, records + table.getCount(), keysBefore);
  SortedWriter out(output);
  for (int32_t i = 0; i < table.getCount(); ++i) out.put(records[i]);
  return 1;
}

// As sortDocuments without the previous list, for a list in which only the
// documents of changed have moved, come or gone since it was written:
// previous holds its entries (document number, key 0) after the leading word.
// The documents not changed keep the order previous gives them, provided it
// is still the order of their keys as the key lists give them now; the
// changed ones (and any the previous list lacks) are sorted alone and merged
// in. Where the old order no longer holds anywhere (a rank renumbered out of
// order, a list that is not what a sort gives) the whole table is sorted.
// Either way the output is the one order of the keys, ties broken by document
// numbers: the list a sort of every document writes, without its cost.
int32_t resortDocuments(vsModule* module, vLongSet& set, const vLongSet& changed,
                        const uint8_t* previous, uint32_t previousBytes, const vsSortSpec& spec,
                        vStream* output) {
  const int32_t members = set.getCount();
  vRawArray<SortRecord> table(members > 0 ? members : 1, kTableGrowth);
  std::unique_ptr<TableIndex> index;
  if (!rankDocuments(module, set, spec, output, false, table, index)) return 1;
  const int32_t count = table.getCount();
  SortRecord* records = count > 0 ? &table[0] : nullptr;

  // The unchanged documents in the old order, each once, by their places in
  // the table.
  std::vector<uint8_t> kept(size_t(count), 0);
  std::vector<int32_t> old;
  old.reserve(std::min(size_t(previousBytes / 8), size_t(count)));
  bool inOrder = true;
  for (uint32_t at = 0; inOrder && at + 8 <= previousBytes; at += 8) {
    SortRecord* record = index->find(vGetLe32(previous + at));
    if (record == nullptr) continue;
    const int32_t place = int32_t(record - records);
    if (kept[size_t(place)] || changed.contains(record->docNo)) continue;
    kept[size_t(place)] = 1;
    inOrder = old.empty() || keysBefore(records[old.back()], *record);
    old.push_back(place);
  }
  SortedWriter out(output);
  if (!inOrder) {
    std::sort(records, records + count, keysBefore);
    for (int32_t i = 0; i < count; ++i) out.put(records[i]);
    return 1;
  }

  // The others sorted alone, then both merged into the output.
  std::vector<int32_t> moved;
  moved.reserve(size_t(count) - old.size());
  for (int32_t i = 0; i < count; ++i)
    if (!kept[size_t(i)]) moved.push_back(i);
  auto before = [records](int32_t a, int32_t b) { return keysBefore(records[a], records[b]); };
  std::sort(moved.begin(), moved.end(), before);
  size_t i = 0, j = 0;
  while (i < old.size() || j < moved.size()) {
    const bool fromOld = j == moved.size() || (i < old.size() && before(old[i], moved[j]));
    out.put(records[fromOld ? old[i++] : moved[j++]]);
  }
  return 1;
}

// The new sorted list of the set, whose documents other than those of
// changed stand in the module's current list in their order: merged into the
// list the module holds in memory, else sorted whole.
void sortChanged(vsModule* module, vLongSet& set, const vLongSet& changed, const vsSortSpec& spec,
                 vStream* output) {
  vMemStream* current = module->getBufferStream();
  if (current == nullptr) {
    sortDocuments(module, set, spec, output, false);
    return;
  }
  vsResortModule(module, set, changed, current->getBuffer(), current->getContentSize(), spec,
                 output);
}

// A sink that passes everything on and notes a request to stop, so that a
// key-list rebuild that ended early can be told from one that failed to
// write.
class StopWatchSink : public vProgressSink {
 public:
  explicit StopWatchSink(vProgressSink* inner) : inner(inner) {}
  int32_t notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                 int32_t flag) override {
    const int32_t answer = inner ? inner->notify(status, code, a, b, flag) : 1;
    if (answer == 0 &&
        (code == PROGRESS_STEP || code == PROGRESS_SET_POS || code == PROGRESS_LIST_TEXT))
      stopped = true;
    return answer;
  }
  bool stopped = false;

 private:
  vProgressSink* inner;
};

// Writes a new sorted list beside "mailkey.rs1" and moves it over the list
// only when every write succeeded, so a failure leaves the old list whole.
class SortedListWriter {
 public:
  explicit SortedListWriter(vsModule* module)
      : target(sortedListPath(module)), temp(target + ".tmp"), out(-1, kBufferSize) {}
  ~SortedListWriter() {
    if (out.isOpen()) out.closeAndRemove();
  }

  // Creates the new list and writes its leading word; false with status.
  bool begin(vStatus& status) {
    if (!out.openWrite(temp.c_str())) {
      status.copyError(out);
      if (!status.isError()) status.setError(erFileOpen, target.c_str());
      return false;
    }
    return out.writeInt(0) || fail(status);
  }
  // begin() for a change inside a document operation: the list is backed up
  // first, so that a failed operation can restore it.
  bool beginAfterBackup(vStatus& status) {
    if (!backupKeyFile(target.c_str())) {
      if (!status.isError())
        status.setError(erFileWrite, vsKeyListBackupPath(target.c_str()).c_str());
      return false;
    }
    return begin(status);
  }
  vStream* stream() { return &out; }

  // Moves the new list over the old one; false with status when any write
  // failed (the new list is then deleted).
  // The sync is left to the thread's deferred syncs when there are any.
  bool commit(vStatus& status) {
    vDeferredSyncs* deferred = vDeferredSyncs::current();
    if (!(deferred ? out.flush(-1) : out.flushToDisk())) return fail(status);
    out.close();
    if (vIo().rename(temp.c_str(), target.c_str()) != 0) {
      std::remove(temp.c_str());
      status.setError(erFileWrite, target.c_str());
      return false;
    }
    if (deferred) deferred->add(target);
    return true;
  }

 private:
  bool fail(vStatus& status) {
    vStatus error(out);
    if (!error.isError()) error.setError(erFileWrite, target.c_str());
    status.copyError(error);
    out.closeAndRemove();
    return false;
  }

  vString target;
  vString temp;
  vFileStream out;
};

} // namespace

// ------------------------------------------------------------------ sort keys

bool vsSortKey::get(vStream* stream) {
  return stream != nullptr && stream->readLong(docNo) && stream->readLong(value);
}

bool vsSortKey::put(vStream* stream) {
  return stream != nullptr && stream->writeInt(docNo) && stream->writeInt(value);
}

vsSortRun::vsSortRun(uint32_t runNumber, vStream* stream) : stream(stream), runNumber(runNumber) {}

vsSortRun::~vsSortRun() = default;

bool vsSortRun::put(vStream* out) {
  return out != nullptr && out->writeInt(docNo) && out->writeInt(runNumber);
}

bool vsSortRun::readNext() {
  if (!stream || !vsSortKey::get(stream.get())) return false;
  position = uint32_t(stream->getPosition()) / 8;
  return true;
}

vsSortMerge::vsSortMerge() : vSortedArray(kRunListSize, kRunListSize) {
  setAllowDuplicates(true);
}

int vsSortMerge::compare(const void* a, const void* b) {
  const vsSortRun* x = static_cast<const vsSortRun*>(static_cast<const vStatus*>(a));
  const vsSortRun* y = static_cast<const vsSortRun*>(static_cast<const vStatus*>(b));
  if (x->value != y->value) return x->value < y->value ? -1 : 1;
  if (x->getRunNumber() != y->getRunNumber()) return x->getRunNumber() < y->getRunNumber() ? -1 : 1;
  if (x->getPosition() != y->getPosition()) return x->getPosition() < y->getPosition() ? -1 : 1;
  return 0;
}

int32_t vsSortMerge::merge(vStream* output) {
  while (getCount() > 0) {
    vsSortRun* head = run(0);
    removeAt(0); // taken out without deleting it
    if (!head->put(output)) {
      delete head;
      break;
    }
    vStatus* item = head;
    if (!head->readNext() || !add(item)) delete head;
  }
  deleteAll();
  return 1;
}

// ------------------------------------------------------------------ the sort

int32_t vsResortModule(vsModule* module, vLongSet& set, const vLongSet& changed,
                       const uint8_t* previous, uint32_t previousBytes, const vsSortSpec& spec,
                       vStream* output) {
  if (module == nullptr || output == nullptr) return 1;
  return resortDocuments(module, set, changed, previous, previousBytes, spec, output);
}

int32_t vsFillSortSpec(vsModule* module, vsSortSpec& spec) {
  spec.clear();
  vsTemplate* main = module ? module->getMainTemplate() : nullptr;
  if (main == nullptr) return 0;
  for (int32_t f = 0; f < main->getCount(); ++f) {
    vsField* field = main->item(f);
    const int32_t level = field->getSortLevel();
    if (level >= 1 && level <= kLevels) spec.setField(level - 1, field->getId());
  }
  return spec.countFields();
}

int32_t sortModuleByField(vsModule* module, vLongSet& set, const vsSortSpec& spec, vStream* output,
                          vProgressSink* /*progress*/) {
  if (module == nullptr || output == nullptr) return 1;
  return sortDocuments(module, set, spec, output, true);
}

int32_t vsSortModuleAfresh(vsModule* module, vLongSet& set, const vsSortSpec& spec,
                           vStream* output) {
  if (module == nullptr || output == nullptr) return 1;
  return sortDocuments(module, set, spec, output, false);
}

// ------------------------------------------------------------------ session operations

int32_t vsStorageSession::sortModule(int32_t moduleId, const vPrmList* input) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;

  // The caller's sink travels as a handle of the object registry.
  vProgressSink* sink = nullptr;
  if (!vsRequestSink(input, sink, this)) return 1;

  const vString title = module->getTitle();
  vString access(" ");
  access.append(title);
  unlockBaseRead();
  const int32_t locked = lockBaseFor(sink, "sortModule");
  try {
    if (!locked) {
      if (!isError()) setError(erServe, access.c_str());
    } else if (!selectModuleDatabase(moduleId, dbLaw)) {
      if (!isError()) setError(erServe, access.c_str());
    } else {
      vsSortedSet* mask = findSortOrder(moduleId, vsMaskAllDocuments);
      vLongSet empty;
      vLongSet& documents = mask ? static_cast<vLongSet&>(*mask) : empty;
      vsTemplate* main = module->getMainTemplate();

      // The key lists of every field that takes part in sorting.
      bool rebuilt = true;
      const std::string heading = vToCp1251("Сортировка по '%s' модуля '%s' ");
      for (int32_t f = 0; rebuilt && main != nullptr && f < main->getCount(); ++f) {
        vsField* field = main->item(f);
        if (!vsHasKeyList(field)) continue;
        if (sink != nullptr) {
          vString text;
          text.format(heading.c_str(), field->getName().c_str(), title.c_str());
          sink->text(this, text.c_str(), kTextHeading);
          sink->begin(this, documents.getCount());
        }
        StopWatchSink watch(sink);
        vProgressSink* progress = sink ? &watch : nullptr;
        const int result = writeKeyFile(field, module, progress);
        if (!result) {
          rebuilt = false;
          if (!isError()) {
            if (watch.stopped)
              setError(erUserBreak);
            else
              setError(erFileWrite,
                       vsKeyListPath(module->getFolder().c_str(), field->getId()).c_str());
          }
        }
      }

      vsSortSpec spec;
      if (rebuilt && vsFillSortSpec(module, spec) > 0) {
        if (sink != nullptr) {
          vString text;
          text.format(vToCp1251("Сортировка списка модуля %s").c_str(), title.c_str());
          sink->text(this, text.c_str(), kTextHeading);
        }
        SortedListWriter list(module);
        if (list.begin(*this)) {
          sortDocuments(module, documents, spec, list.stream(), false);
          list.commit(*this);
          // Reopening selects the module's database again, which may clear
          // the session's status: a failure of the list must survive it.
          const vStatus outcome(*this);
          reopenModule(moduleId);
          if (outcome.isError() && !isError()) static_cast<vStatus&>(*this) = outcome;
        }
      }
    }

    vsSinkOutcome(sink, *this, isError(),
                  vToCp1251("Сортировка модуля завершена с ошибками.").c_str(),
                  vToCp1251("Сортировка модуля успешно завершена.").c_str());
  } catch (...) {
    vLog("Exception at vsStorageSession::sortModule. Continue...", 5);
  }

  if (locked) unlockBase();
  lockBaseRead("vsStorageSession::sortModule");
  return 1;
}

int32_t vsStorageSession::sortDocument(int32_t moduleId, uint32_t docNo) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  vsSortSpec spec;
  if (vsFillSortSpec(module, spec) == 0) return 1;
  // A request that gathers its key-list changes sorts once, after them.
  if (vsIsGatheringKeyLists()) {
    vsGatherSortedList(module->getFolder().c_str(), docNo, true);
    return 1;
  }

  SortedListWriter list(module);
  if (!list.beginAfterBackup(*this)) return 0;

  vLongSet documents;
  if (vsSortedSet* mask = findSortOrder(moduleId, vsMaskAllDocuments)) documents.assign(*mask);
  documents.add(docNo);
  vLongSet changed;
  changed.add(docNo);
  sortChanged(module, documents, changed, spec, list.stream());
  return list.commit(*this) ? 1 : 0;
}

int32_t vsStorageSession::unsortDocument(int32_t moduleId, uint32_t docNo) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  // Without a sorted list in memory there is nothing to take the document
  // out of; the list on disk (if any) is left as it is.
  vMemStream* current = module->getBufferStream();
  if (current == nullptr) return 1;
  if (vsIsGatheringKeyLists()) {
    vsGatherSortedList(module->getFolder().c_str(), docNo, false);
    return 1;
  }

  SortedListWriter list(module);
  if (!list.beginAfterBackup(*this)) return 0;

  current->seek(0);
  vsSortKey entry;
  bool written = true;
  while (written && entry.get(current))
    if (entry.docNo != docNo) written = entry.put(list.stream());
  // The in-memory list is left rewound and without the end-of-data status
  // for its other readers.
  current->clearError();
  current->seek(0);
  return list.commit(*this) ? 1 : 0;
}

int32_t vsStorageSession::sortGatheredDocuments(int32_t moduleId, bool beforeCommit) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr) return 0;
  vLongSet in, out;
  if (!vsTakeGatheredSortedList(module->getFolder().c_str(), in, out)) return 1;
  vsSortSpec spec;
  if (vsFillSortSpec(module, spec) == 0) return 1;

  SortedListWriter list(module);
  if (!(beforeCommit ? list.beginAfterBackup(*this) : list.begin(*this))) return 0;
  vLongSet documents;
  if (vsSortedSet* mask = findSortOrder(moduleId, vsMaskAllDocuments)) documents.assign(*mask);
  documents.unite(in);
  documents.subtract(out);
  sortChanged(module, documents, in, spec, list.stream());
  return list.commit(*this) ? 1 : 0;
}
