// Key-list files of a module: full rebuild from the record database,
// incremental changes for one document, and the backup and restore of the
// lists around a document operation.
//
// Key list "mailkey.<field id>" (and the sorted list "mailkey.rs1", which
// the module sort writes in the same shape after a leading word), no header:
//
//   offset      width  content
//   8 * i       u32    document number of entry i
//   8 * i + 4   u32    key of entry i
//
// Keys and order by field type:
//   Date      the value's seconds since 1901-01-01 (vDateTime); ascending,
//             unsigned; one entry per distinct value
//   LongDate  keyValue of the value's day (vDate); ascending; as Date
//   Number    the value read as a signed decimal number, its 32-bit pattern;
//             ascending, unsigned; as Date
//   Line      CRC-32 of the value's comparison text followed by CR LF; order
//             of the value dictionary PSTRVALKEY (field id, first 64
//             characters); one entry per document, under its first value in
//             that order
//   ShortLine as Line over the first 14 characters; order of PSHVALUEKEY
//
// Every rewrite goes to "mailkey.tmp" in the module folder, which is moved
// over the key list only when every write succeeded: a failure leaves the
// key list as it was.
#include "storage/vskeylist.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vbytes.h"
#include "foundation/vcrcstream.h"
#include "foundation/vdatetime.h"
#include "foundation/vdirenum.h"
#include "foundation/vfileio.h"
#include "foundation/vfilestream.h"
#include "foundation/vlongset.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "storage/vsfieldvalue.h"
#include "storage/vslawrecords.h"
#include "storage/vslinechain.h"
#include "storage/vsmodule.h"
#include "storage/vsscheme.h"
#include "storage/vsvaluerec.h"

// Record layouts: storage/vslawrecords.h.
using namespace lawrec;

namespace {

constexpr uint32_t kBufferSize = 0x10000;
// The names of a module's key lists and of their backups begin so.
constexpr char kKeyListPrefix[] = "mailkey.";
constexpr char kBackupPrefix[] = "oldkey.";

// ---- fault hook ----

vsKeyListFaultHook faultHook = nullptr;
int32_t faultSteps = 0;

bool stepFails() {
  return faultHook && faultHook(++faultSteps);
}

// ---- the process-wide backup list ----

// Backups taken in the current operation ("oldkey.<ext>"), and the key lists
// that did not exist when the operation first changed them: restoring must
// delete those again, or a failed operation would leave a list behind that
// names documents whose records were rolled back.
struct BackupList {
  vSortedStringArrayNoCase backups;
  vSortedStringArrayNoCase absent;
};

BackupList& backupList() {
  static BackupList list;
  return list;
}

// The key list's folder (with separator) and its extension.
void splitKeyListPath(const char* path, vString& folder, vString& extension) {
  vString p(path);
  p.setUnixStyle();
  const int32_t slash = p.findLastChar('/');
  folder = slash >= 0 ? p.left(slash + 1) : vString("");
  const vString name = slash >= 0 ? p.mid(slash + 1) : p;
  const int32_t dot = name.findLastChar('.');
  extension = dot >= 0 ? name.mid(dot + 1) : vString("");
}

// CRC-32 of the text followed by CR LF.
uint32_t lineKey(const char* text, int32_t length) {
  vCrcStream crc;
  crc.writeBlock(text, uint32_t(length));
  crc.writeBlock("\r\n", 2);
  return crc.checksum();
}

// The characters of a zero-terminated field of at most size bytes, cut to max.
vString fieldText(const uint8_t* p, int32_t size, int32_t max) {
  int32_t n = 0;
  while (n < size && n < max && p[n]) ++n;
  return vString(reinterpret_cast<const char*>(p), n);
}

// ---- the temporary list being written ----

class KeyListWriter {
 public:
  explicit KeyListWriter(const vString& folder)
      : tempPath(vsKeyListTempPath(folder.c_str())), out(-1, kBufferSize) {}
  ~KeyListWriter() {
    if (out.isOpen()) out.closeAndRemove();
  }

  bool begin() { return out.openWrite(tempPath.c_str()); }

  bool put(uint32_t docNo, uint32_t key) {
    if (stepFails()) return false;
    return out.writeInt(docNo) && out.writeInt(key);
  }

  // put for each entry in turn (each still a step of the fault hook), packed
  // a buffer of entries at a time.
  bool putAll(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    std::vector<uint8_t> buffer(kBufferSize);
    size_t fill = 0;
    for (const auto& [docNo, key] : entries) {
      if (stepFails()) return false;
      if (fill + 8 > buffer.size()) {
        if (!out.writeBlock(buffer.data(), uint32_t(fill))) return false;
        fill = 0;
      }
      vPutLe32(&buffer[fill], docNo);
      vPutLe32(&buffer[fill + 4], key);
      fill += 8;
    }
    return fill == 0 || out.writeBlock(buffer.data(), uint32_t(fill));
  }

  // Moves the written list over the key list; on any failure the temporary
  // file is deleted and the key list stays as it was.
  // With durable set the list is committed to the disk before the rename, or
  // its sync is left to the thread's deferred syncs when there are any.
  bool commit(const vString& target, bool durable = false) {
    if (stepFails()) return false;
    vDeferredSyncs* deferred = durable ? vDeferredSyncs::current() : nullptr;
    if (!(durable && !deferred ? out.flushToDisk() : out.flush(-1)) || out.isError()) return false;
    if (!out.close()) return false;
    if (vIo().rename(tempPath.c_str(), target.c_str()) != 0) {
      std::remove(tempPath.c_str());
      return false;
    }
    if (deferred) deferred->add(target);
    return true;
  }

 private:
  vString tempPath;
  vFileStream out;
};

// Reads the entries of an existing key list in order.
class KeyListReader {
 public:
  KeyListReader() : in(-1, kBufferSize) {}
  bool open(const vString& path) { return in.openRead(path.c_str()); }
  // True with the next entry; false at the end (ok() tells whether the end
  // was the end of the file or a read error).
  bool next(uint32_t& docNo, uint32_t& key) {
    uint8_t entry[8];
    if (!in.readExact(entry, 8)) return false;
    docNo = vGetLe32(entry);
    key = vGetLe32(entry + 4);
    return true;
  }
  // A trailing piece shorter than one entry is no entry and is dropped.
  bool ok() const { return !in.isError() || in.isEndOfFile(); }

 private:
  vFileStream in;
};

// Prepares the rewrite of an existing key list: its backup, then the reader.
// Returns false when the list exists but cannot be backed up or opened.
bool openOld(const vString& path, KeyListReader& reader, bool& exists) {
  exists = vFileExists(path.c_str());
  if (!backupKeyFile(path.c_str())) return false;
  if (exists && !reader.open(path)) return false;
  return true;
}

// ---- gathered changes ----

// One change of a key list asked for while a gathering is open.
struct Change {
  enum Kind : uint8_t { merge, insert, remove };
  Kind kind = remove;
  uint32_t docNo = 0;
  uint32_t key = 0;       // insert: the new entry's key
  uint32_t successor = 0; // insert: the key before whose first entry it goes
  bool haveSuccessor = false;
  std::vector<uint32_t> numbers; // merge: ascending (unsigned), each once
};

struct Gathering {
  bool open = false;
  // The changes of the document being stored, by key-list path, in order.
  std::vector<std::pair<std::string, Change>> staged;
  // Documents sorted into (true) or out of the sorted list, by module folder.
  std::vector<std::pair<std::string, std::pair<uint32_t, bool>>> stagedSorts;
  // The changes of committed documents, by key-list path, in order.
  std::map<std::string, std::vector<Change>> kept;
  // By module folder, each document's last word: sorted in or out.
  std::map<std::string, std::map<uint32_t, bool>> keptSorts;
  int32_t keptCount = 0;
};

Gathering& gathering() {
  static Gathering g;
  return g;
}

void stage(const vString& path, Change change) {
  gathering().staged.emplace_back(path.c_str(), std::move(change));
}

using Entry = std::pair<uint32_t, uint32_t>; // document number, key

// New entries of consecutive merges go in after every entry whose key is not
// larger, in the order they were asked for: a stable sort of the new entries
// by key and one merge in which an old entry goes first on equal keys give
// exactly what the merges one by one would.
// The merge runs from the back, in place: the last of the remaining entries
// is the old one only when its key is larger.
void mergeRun(std::vector<Entry>& list, std::vector<Entry>& run) {
  if (run.empty()) return;
  std::stable_sort(run.begin(), run.end(),
                   [](const Entry& a, const Entry& b) { return a.second < b.second; });
  size_t i = list.size(), j = run.size();
  list.resize(i + j);
  size_t k = list.size();
  while (j > 0) {
    if (i > 0 && list[i - 1].second > run[j - 1].second)
      list[--k] = list[--i];
    else
      list[--k] = run[--j];
  }
  run.clear();
}

// Consecutive inserts, applied in one pass over the list: each goes before
// the first entry (old or inserted before it) whose key is its successor,
// else at the end, as the inserts one by one would put it. An inserted entry
// is kept in the gap before the old entry it precedes (gap n: the end), in
// its order within the gap.
class InsertRun {
 public:
  // changes [from, to) are the run's inserts: only their successors are
  // looked for among the old entries.
  InsertRun(const std::vector<Entry>& list, const Change* from, const Change* to) : list(list) {
    for (const Change* c = from; c != to; ++c)
      if (c->haveSuccessor) firstOld.emplace(c->successor, list.size());
    if (firstOld.empty()) return;
    for (size_t i = list.size(); i-- > 0;) {
      const auto wanted = firstOld.find(list[i].second);
      if (wanted != firstOld.end()) wanted->second = i;
    }
    std::erase_if(firstOld, [&](const auto& entry) { return entry.second == list.size(); });
  }

  void insert(const Change& c) {
    const size_t end = list.size();
    size_t gap = end;
    std::list<Entry>::iterator before;
    bool beforeInserted = false;
    if (c.haveSuccessor) {
      const auto old = firstOld.find(c.successor);
      const auto added = firstNew.find(c.successor);
      if (added != firstNew.end() && (old == firstOld.end() || added->second.gap <= old->second)) {
        gap = added->second.gap;
        before = added->second.at;
        beforeInserted = true;
      } else if (old != firstOld.end()) {
        gap = old->second;
      }
    }
    std::list<Entry>& entries = gaps[gap];
    const auto at = entries.insert(beforeInserted ? before : entries.end(), Entry(c.docNo, c.key));
    ++count;
    const auto first = firstNew.find(c.key);
    if (first == firstNew.end() || gap < first->second.gap ||
        (gap == first->second.gap && comesFirst(entries, at, first->second.at)))
      firstNew[c.key] = Place{gap, at};
  }

  bool empty() const { return count == 0; }

  // Puts the inserted entries into the list (the one the run was made
  // over) in their places: from the back, each stretch of old entries moved
  // up once, then the gap's entries before it.
  void takeInto(std::vector<Entry>& into) {
    size_t end = into.size(); // old entries [0, end) not moved yet
    into.resize(end + count);
    size_t to = into.size();
    for (auto gap = gaps.rbegin(); gap != gaps.rend(); ++gap) {
      std::move_backward(into.begin() + std::ptrdiff_t(gap->first),
                         into.begin() + std::ptrdiff_t(end), into.begin() + std::ptrdiff_t(to));
      to -= end - gap->first;
      end = gap->first;
      to -= gap->second.size();
      std::copy(gap->second.begin(), gap->second.end(), into.begin() + std::ptrdiff_t(to));
    }
  }

 private:
  struct Place {
    size_t gap;
    std::list<Entry>::iterator at;
  };
  // Whether a stands before b in the gap's entries.
  static bool comesFirst(std::list<Entry>& entries, std::list<Entry>::iterator a,
                         std::list<Entry>::iterator b) {
    for (auto i = entries.begin(); i != entries.end(); ++i) {
      if (i == a) return true;
      if (i == b) return false;
    }
    return false;
  }

  const std::vector<Entry>& list;
  std::map<size_t, std::list<Entry>> gaps;       // only the gaps that receive entries
  std::unordered_map<uint32_t, size_t> firstOld; // key: index of its first old entry
  std::unordered_map<uint32_t, Place> firstNew;  // key: its first inserted entry
  size_t count = 0;
};

// The list after the changes, applied in their order.
void applyChanges(std::vector<Entry>& list, const std::vector<Change>& changes) {
  std::vector<Entry> run;
  for (size_t at = 0; at < changes.size(); ++at) {
    const Change& c = changes[at];
    if (c.kind == Change::insert) {
      mergeRun(list, run);
      size_t end = at + 1;
      while (end < changes.size() && changes[end].kind == Change::insert) ++end;
      InsertRun inserts(list, &changes[at], changes.data() + end);
      for (; at < end; ++at) inserts.insert(changes[at]);
      --at;
      if (!inserts.empty()) inserts.takeInto(list);
      continue;
    }
    if (c.kind == Change::merge) {
      for (uint32_t n : c.numbers) run.emplace_back(c.docNo, n);
      continue;
    }
    mergeRun(list, run);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Entry& e) { return e.first == c.docNo; }),
               list.end());
  }
  mergeRun(list, run);
}

// Reads the key list at path whole, a buffer of entries at a time, with room
// for extra entries more; a missing list is empty. A trailing piece shorter
// than one entry is no entry and is dropped.
bool readWhole(const vString& path, std::vector<Entry>& list, bool& exists, size_t extra) {
  list.clear();
  exists = vFileExists(path.c_str());
  if (!exists) return true;
  vFileStream in(-1, 0);
  if (!in.openRead(path.c_str())) return false;
  list.reserve(size_t(std::max(in.getSize(), 0)) / 8 + extra);
  return vsReadKeyEntries(in, [&](const uint8_t* entries, uint32_t count) {
    const size_t first = list.size();
    list.resize(first + count);
    for (Entry* e = list.data() + first; count > 0; --count, entries += 8, ++e)
      *e = Entry(vGetLe32(entries), vGetLe32(entries + 4));
  });
}

// Applies the changes to the key list at path in one pass. beforeCommit: the
// list is backed up first and not synced (see vsApplyGatheredKeyLists).
bool applyToList(const vString& path, const std::vector<Change>& changes, bool beforeCommit) {
  size_t added = 0;
  for (const Change& c : changes) added += c.kind == Change::merge ? c.numbers.size() : 1;
  std::vector<Entry> list;
  bool exists = false;
  if (!readWhole(path, list, exists, added)) return false;
  applyChanges(list, changes);
  // Changes that add nothing make no list where there was none.
  if (!exists && list.empty()) return true;
  vString folder, extension;
  splitKeyListPath(path.c_str(), folder, extension);
  if (beforeCommit && !backupKeyFile(path.c_str())) return false;
  KeyListWriter writer(folder);
  if (!writer.begin() || !writer.putAll(list)) return false;
  return writer.commit(path, !beforeCommit);
}

// ---- full rebuild ----

// Visits the records of one field in a value key: positions at (field id,
// the rest zero) and steps while the records read belong to the field.
template <class Visit>
int walkField(int keyField, int32_t fieldId, uint8_t* record, int fieldIdAt, Visit visit) {
  uint8_t start[80] = {0};
  vPutLe16(start, uint32_t(fieldId));
  int s = d_findkeyread(keyField, start, record);
  if (s == S_NOTFOUND) s = d_nextkeyread(keyField, record);
  while (s == S_OKAY && vGetLe16(record + fieldIdAt) == uint16_t(fieldId)) {
    if (!visit()) return 0;
    s = d_nextkeyread(keyField, record);
  }
  // The end of the keys is the normal end; an engine error would leave a
  // list that silently misses documents.
  return s < 0 ? 0 : 1;
}

// The document that owns the current value record through the given set.
bool ownerDocument(int valueSet, uint32_t& docNo) {
  uint8_t doc[kDocSize] = {0};
  if (d_findowner(valueSet) != S_OKAY) return false;
  if (d_ownerread(lawdb::DOCFLD, doc) != S_OKAY) return false;
  docNo = vGetLe32(doc + kDocIdAt);
  return true;
}

bool reportPosition(vProgressSink* progress, int32_t position) {
  return vProgressSetPos(progress, nullptr, position) != 0;
}

// Rebuilds the field's key list from the records of one value key: walks the
// field's records through record (walkField) and hands each to
// visit(put, written), where put(doc, key) writes an entry and counts its
// document in the progress, and written holds the documents listed so far.
// The new list replaces the old one only when the walk ended normally.
template <class Visit>
int rebuildKeyList(vsField* field, const char* moduleFolder, vProgressSink* progress, int keyField,
                   uint8_t* record, int fieldIdAt, Visit visit) {
  if (!field) return 0;
  const vString folder = vFolderWithSeparator(moduleFolder);
  const vString path = vsKeyListPath(folder.c_str(), field->getId());
  KeyListWriter writer(folder);
  if (!writer.begin()) return 0;
  vLongSet written(64, 64);
  auto put = [&](uint32_t doc, uint32_t key) {
    if (!writer.put(doc, key)) return false;
    written.add(doc);
    return reportPosition(progress, written.getCount());
  };
  const int ok =
      walkField(keyField, field->getId(), record, fieldIdAt, [&]() { return visit(put, written); });
  if (!ok) return 0;
  return writer.commit(path) ? 1 : 0;
}

// ---- incremental changes ----

// Rewrites the key list at path entry by entry, after its backup: every old
// entry goes to copy(writer, doc, key), which writes it and whatever belongs
// before it; then finish(writer) writes what belongs after the last one. The
// new list replaces the old one only when every step succeeded.
template <class Copy, class Finish>
int rewriteKeyList(const vString& folder, const vString& path, Copy copy, Finish finish) {
  KeyListWriter writer(folder);
  if (!writer.begin()) return 0;
  KeyListReader reader;
  bool exists = false;
  if (!openOld(path, reader, exists)) return 0;
  if (exists) {
    uint32_t doc, key;
    while (reader.next(doc, key)) {
      if (!copy(writer, doc, key)) return 0;
    }
    if (!reader.ok()) return 0;
  }
  if (!finish(writer)) return 0;
  return writer.commit(path) ? 1 : 0;
}

} // namespace

// ---- names and keys ----

vString vsKeyListPath(const char* moduleFolder, int32_t fieldId) {
  vString name;
  name.format("%s%d", kKeyListPrefix, int(fieldId));
  return vFolderWithSeparator(moduleFolder) + name;
}

vString vsKeyListBackupPath(const char* keyListPath) {
  vString folder, extension;
  splitKeyListPath(keyListPath, folder, extension);
  return folder + kBackupPrefix + extension;
}

vString vsKeyListOfBackup(const char* backupPath) {
  vString folder, extension;
  splitKeyListPath(backupPath, folder, extension);
  return folder + kKeyListPrefix + extension;
}

vString vsSortedListPath(const char* moduleFolder) {
  return vFolderWithSeparator(moduleFolder) + kKeyListPrefix + "rs1";
}

vString vsKeyListTempPath(const char* moduleFolder) {
  return vFolderWithSeparator(moduleFolder) + kKeyListPrefix + "tmp";
}

vString vsKeyListMask(const char* moduleFolder) {
  return vFolderWithSeparator(moduleFolder) + kKeyListPrefix + "*";
}

vString vsKeyListBackupMask(const char* moduleFolder) {
  return vFolderWithSeparator(moduleFolder) + kBackupPrefix + "*";
}

bool vsIsKeyListTemp(const char* name) {
  return vsKeyListTempPath("").compareNoCase(name ? name : "") == 0;
}

bool vsReadKeyEntries(vStream& in,
                      const std::function<void(const uint8_t* entries, uint32_t count)>& run) {
  std::vector<uint8_t> buffer(kBufferSize);
  uint32_t held = 0; // bytes of a piece of an entry left from the last read
  for (;;) {
    const uint32_t got = in.readBlock(buffer.data() + held, kBufferSize - held);
    if (got == 0 || in.isError()) break;
    const uint32_t end = held + got;
    const uint32_t whole = end / 8 * 8;
    if (whole > 0) run(buffer.data(), whole / 8);
    held = end - whole;
    std::memmove(buffer.data(), buffer.data() + whole, held);
  }
  return !in.isError() || in.isEndOfFile();
}

uint32_t keyValue(const vDate& date) {
  return date.getDayNumber();
}

int32_t vsNumberValue(const char* text) {
  if (!text) return 0;
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

// ---- full rebuild ----

int writeDateKeyFile(vsField* field, const char* moduleFolder, vProgressSink* progress) {
  uint8_t record[kDtValueSize] = {0};
  return rebuildKeyList(field, moduleFolder, progress, lawdb::PDTVALUEKEY, record,
                        kDtValueFieldIdAt, [&](auto& put, const vLongSet&) {
                          uint32_t doc = 0;
                          if (!ownerDocument(lawdb::FLDDTVAL, doc)) return false;
                          return put(doc, vGetLe32(record + kDtValueDateAt));
                        });
}

int writeStringKeyFile(vsField* field, const char* moduleFolder, vProgressSink* progress) {
  uint8_t record[kStrValSize] = {0};
  return rebuildKeyList(field, moduleFolder, progress, lawdb::PSTRVALKEY, record, kNameFieldIdAt,
                        [&](auto& put, const vLongSet& written) {
                          vString name = fieldText(record + kNameAt, kNameSize, vsValueNameChars);
                          name.toUpper();
                          const uint32_t key = lineKey(name.c_str(), name.getLength());
                          vLongSet docs(64, 64);
                          if (!loadSetFromChain(docs, vsStrValSet, record)) return false;
                          docs.subtract(written);
                          for (uint32_t doc = docs.first(); doc != vLongSet::none;
                               doc = docs.next()) {
                            if (!put(doc, key)) return false;
                          }
                          return true;
                        });
}

int writeShortKeyFile(vsField* field, const char* moduleFolder, vProgressSink* progress) {
  uint8_t record[kShValueSize] = {0};
  return rebuildKeyList(field, moduleFolder, progress, lawdb::PSHVALUEKEY, record,
                        kShValueFieldIdAt, [&](auto& put, const vLongSet& written) {
                          vString name = fieldText(record + kShValueNameAt, kShValueNameSize,
                                                   vsShortNameChars);
                          name.toUpper();
                          uint32_t doc = 0;
                          if (!ownerDocument(lawdb::FLDSHVAL, doc)) return false;
                          if (written.contains(doc)) return true;
                          return put(doc, lineKey(name.c_str(), name.getLength()));
                        });
}

// ---- incremental changes ----

int mergeKeyFile(vsFieldValue* value, uint32_t docNo, const char* moduleFolder) {
  if (!value || value->getCount() == 0) return 1;
  vsField* field = value->getField();
  if (!field) return 0;
  const vsFieldType type = field->getType();
  if (!vASSERT(type == ftDate || type == ftLongDate || type == ftNumber)) return 0;

  // The document's numbers, ascending as unsigned numbers, each once.
  vRawArray<uint32_t> numbers(value->getCount(), 8);
  for (int32_t i = 0; i < value->getCount(); ++i) {
    uint32_t n;
    if (type == ftDate) {
      n = value->getDateValue(i).getSeconds();
    } else if (type == ftLongDate) {
      n = keyValue(value->getLongDateValue(i));
    } else {
      n = uint32_t(vsNumberValue(value->getValue(i).c_str()));
    }
    numbers.add(n);
  }
  numbers.sort([](const void* a, const void* b) {
    const uint32_t x = *static_cast<const uint32_t*>(a), y = *static_cast<const uint32_t*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  });
  int32_t unique = 0;
  for (int32_t i = 0; i < numbers.getCount(); ++i) {
    if (unique == 0 || numbers[unique - 1] != numbers[i]) numbers[unique++] = numbers[i];
  }
  numbers.setCount(unique);

  const vString folder = vFolderWithSeparator(moduleFolder);
  if (gathering().open) {
    Change change;
    change.kind = Change::merge;
    change.docNo = docNo;
    for (int32_t i = 0; i < unique; ++i) change.numbers.push_back(numbers[i]);
    stage(vsKeyListPath(folder.c_str(), field->getId()), std::move(change));
    return 1;
  }
  int32_t next = 0; // the first new number not yet written
  return rewriteKeyList(
      folder, vsKeyListPath(folder.c_str(), field->getId()),
      [&](KeyListWriter& writer, uint32_t doc, uint32_t key) {
        // New numbers smaller than the old entry's key go before it, so a new
        // number equal to an old key follows the old entries with that key.
        while (next < unique && numbers[next] < key) {
          if (!writer.put(docNo, numbers[next++])) return false;
        }
        return writer.put(doc, key);
      },
      [&](KeyListWriter& writer) {
        while (next < unique) {
          if (!writer.put(docNo, numbers[next++])) return false;
        }
        return true;
      });
}

int insertStringKeyEntry(vsFieldValue* value, uint32_t docNo, const char* moduleFolder) {
  if (!value || value->getCount() == 0) return 1;
  vsField* field = value->getField();
  if (!field) return 0;
  const bool shortLine = field->getType() == ftShortLine;
  const int32_t cut = shortLine ? vsShortNameChars : vsValueNameChars;
  const int32_t fieldId = field->getId();

  // The document's smallest text (without regard to case), cut and folded.
  int32_t smallest = 0;
  for (int32_t i = 1; i < value->getCount(); ++i) {
    if (value->getValue(i).compareNoCase(value->getValue(smallest).c_str()) < 0) smallest = i;
  }
  vString text = value->getValue(smallest).left(cut);
  field->foldForCompare(text);
  const uint32_t key = lineKey(text.c_str(), text.getLength());

  // The successor: the first value from the exact key on that is held by
  // another document as well; its stored name gives the key before whose
  // first entry the new entry goes.
  bool haveSuccessor = false;
  uint32_t successor = 0;
  uint8_t search[80] = {0};
  vPutLe16(search, uint32_t(fieldId));
  std::memcpy(search + 2, text.c_str(), size_t(text.getLength()));
  if (shortLine) {
    uint8_t record[kShValueSize] = {0};
    int s = d_findkeyread(lawdb::PSHVALUEKEY, search, record);
    while (s == S_OKAY && vGetLe16(record + kShValueFieldIdAt) == uint16_t(fieldId)) {
      uint32_t owner = 0;
      if (ownerDocument(lawdb::FLDSHVAL, owner) && owner != docNo) {
        const vString name = fieldText(record + kShValueNameAt, kShValueNameSize, vsShortNameChars);
        successor = lineKey(name.c_str(), name.getLength());
        haveSuccessor = true;
        break;
      }
      s = d_nextkeyread(lawdb::PSHVALUEKEY, record);
    }
  } else {
    uint8_t record[kStrValSize] = {0};
    int s = d_findkeyread(lawdb::PSTRVALKEY, search, record);
    while (s == S_OKAY && vGetLe16(record + kNameFieldIdAt) == uint16_t(fieldId)) {
      int32_t count = 0;
      bool holds = false;
      if (countSetInChain(docNo, vsStrValSet, record, count, holds) && !(count == 1 && holds)) {
        const vString name = fieldText(record + kNameAt, kNameSize, vsValueNameChars);
        successor = lineKey(name.c_str(), name.getLength());
        haveSuccessor = true;
        break;
      }
      s = d_nextkeyread(lawdb::PSTRVALKEY, record);
    }
  }

  const vString folder = vFolderWithSeparator(moduleFolder);
  if (gathering().open) {
    Change change;
    change.kind = Change::insert;
    change.docNo = docNo;
    change.key = key;
    change.successor = successor;
    change.haveSuccessor = haveSuccessor;
    stage(vsKeyListPath(folder.c_str(), fieldId), std::move(change));
    return 1;
  }
  bool inserted = false;
  return rewriteKeyList(
      folder, vsKeyListPath(folder.c_str(), fieldId),
      [&](KeyListWriter& writer, uint32_t doc, uint32_t oldKey) {
        if (!inserted && haveSuccessor && oldKey == successor) {
          if (!writer.put(docNo, key)) return false;
          inserted = true;
        }
        return writer.put(doc, oldKey);
      },
      [&](KeyListWriter& writer) { return inserted || writer.put(docNo, key); });
}

int removeDocFromKeyFile(int32_t fieldId, uint32_t docNo, const char* moduleFolder) {
  const vString folder = vFolderWithSeparator(moduleFolder);
  const vString path = vsKeyListPath(folder.c_str(), fieldId);
  if (gathering().open) {
    // Staged even without a list: a change kept before it may make one.
    Change change;
    change.kind = Change::remove;
    change.docNo = docNo;
    stage(path, std::move(change));
    return 1;
  }
  if (!vFileExists(path.c_str())) return 1;
  return rewriteKeyList(
      folder, path,
      [&](KeyListWriter& writer, uint32_t doc, uint32_t key) {
        return doc == docNo || writer.put(doc, key);
      },
      [](KeyListWriter&) { return true; });
}

// ---- the module's forms ----

int writeDateKeyFile(vsField* field, vsModule* module, vProgressSink* progress) {
  return module ? writeDateKeyFile(field, module->getFolder().c_str(), progress) : 0;
}
int writeStringKeyFile(vsField* field, vsModule* module, vProgressSink* progress) {
  return module ? writeStringKeyFile(field, module->getFolder().c_str(), progress) : 0;
}
int writeShortKeyFile(vsField* field, vsModule* module, vProgressSink* progress) {
  return module ? writeShortKeyFile(field, module->getFolder().c_str(), progress) : 0;
}

bool vsHasKeyList(vsField* field) {
  return field->isFast() || field->isSortable() || field->getSortLevel() != 0;
}

int writeKeyFile(vsField* field, vsModule* module, vProgressSink* progress) {
  switch (field->getType()) {
    case ftLine:
      return writeStringKeyFile(field, module, progress);
    case ftShortLine:
      return writeShortKeyFile(field, module, progress);
    case ftDate:
    case ftLongDate:
    case ftNumber:
      return writeDateKeyFile(field, module, progress);
    default:
      return 1;
  }
}
int mergeKeyFile(vsFieldValue* value, uint32_t docNo, vsModule* module) {
  return module ? mergeKeyFile(value, docNo, module->getFolder().c_str()) : 0;
}
int insertStringKeyEntry(vsFieldValue* value, uint32_t docNo, vsModule* module) {
  return module ? insertStringKeyEntry(value, docNo, module->getFolder().c_str()) : 0;
}
int removeDocFromKeyFile(int32_t fieldId, uint32_t docNo, vsModule* module) {
  return module ? removeDocFromKeyFile(fieldId, docNo, module->getFolder().c_str()) : 0;
}

// ---- gathering ----

void vsGatherKeyLists(bool on) {
  Gathering& g = gathering();
  g = Gathering();
  g.open = on;
}

bool vsIsGatheringKeyLists() {
  return gathering().open;
}

void vsKeepDocumentKeyLists() {
  Gathering& g = gathering();
  for (auto& [path, change] : g.staged) {
    g.keptCount += change.kind == Change::merge ? int32_t(change.numbers.size()) : 1;
    g.kept[path].push_back(std::move(change));
  }
  g.staged.clear();
  for (const auto& [folder, sort] : g.stagedSorts) g.keptSorts[folder][sort.first] = sort.second;
  g.stagedSorts.clear();
}

void vsDropDocumentKeyLists() {
  gathering().staged.clear();
  gathering().stagedSorts.clear();
}

int32_t vsGatheredKeyListChanges() {
  return gathering().keptCount;
}

void vsGatherSortedList(const char* moduleFolder, uint32_t docNo, bool in) {
  gathering().stagedSorts.emplace_back(vFolderWithSeparator(moduleFolder).c_str(),
                                       std::make_pair(docNo, in));
}

bool vsTakeGatheredSortedList(const char* moduleFolder, vLongSet& in, vLongSet& out) {
  auto& sorts = gathering().keptSorts;
  auto found = sorts.find(vFolderWithSeparator(moduleFolder).c_str());
  if (found == sorts.end()) return false;
  for (const auto& [docNo, sortedIn] : found->second) (sortedIn ? in : out).add(docNo);
  sorts.erase(found);
  return true;
}

vString vsApplyGatheredKeyLists(bool beforeCommit) {
  Gathering& g = gathering();
  std::set<std::string> folders;
  while (!g.kept.empty()) {
    auto list = g.kept.begin();
    const vString path(list->first.c_str());
    if (!applyToList(path, list->second, beforeCommit)) return path;
    vString folder, extension;
    splitKeyListPath(path.c_str(), folder, extension);
    folders.insert(folder.c_str());
    g.kept.erase(list);
  }
  g.keptCount = 0;
  // The renames themselves must outlast a power cut once nothing else tells
  // a later open that the lists need rebuilding (deferred syncs take the
  // folders with the lists).
  if (!beforeCommit && !vDeferredSyncs::current())
    for (const std::string& folder : folders)
      if (!vSyncFolder(folder.empty() ? "." : folder.c_str())) return vString(folder.c_str());
  return vString();
}

// ---- backup and restore ----

int backupKeyFile(const char* keyListPath) {
  if (!keyListPath || !*keyListPath) return 1;
  BackupList& list = backupList();
  const vString backup = vsKeyListBackupPath(keyListPath);
  if (list.backups.findString(backup.c_str()) || list.absent.findString(keyListPath)) return 1;
  if (!vFileExists(keyListPath)) {
    list.absent.add(new vString(keyListPath));
    return 1;
  }
  // The copy replaces a stale backup of an earlier operation.
  if (!vCopyFile(keyListPath, backup.c_str())) return 0;
  list.backups.add(new vString(backup));
  return 1;
}

int restoreKeyFiles() {
  BackupList& list = backupList();
  for (int32_t i = 0; i < list.backups.getCount(); ++i) {
    const vString backup(*list.backups.item(i));
    vString folder, extension;
    splitKeyListPath(backup.c_str(), folder, extension);
    const vString keyList = vsKeyListOfBackup(backup.c_str());
    // vCopyFile replaces the key list in one rename: a failed copy leaves the
    // list and its backup for another attempt.
    if (!vCopyFile(backup.c_str(), keyList.c_str())) return 0;
  }
  for (int32_t i = 0; i < list.absent.getCount(); ++i) {
    const char* keyList = list.absent.item(i)->c_str();
    if (vFileExists(keyList) && !vRemoveFile(keyList)) return 0;
  }
  return removeTempFiles();
}

int removeTempFiles() {
  BackupList& list = backupList();
  for (int32_t i = 0; i < list.backups.getCount(); ++i) vRemoveFile(list.backups.item(i)->c_str());
  list.backups.deleteAll();
  list.absent.deleteAll();
  return 1;
}

// ---- recovery ----

vString vsRestoreKeyListBackups(const char* moduleFolder, vSortedStringArrayNoCase& before) {
  const vString folder = vFolderWithSeparator(moduleFolder);
  vSortedStringArrayNoCase restored(16, 16);
  {
    vDirEnum backups(vsKeyListBackupMask(folder.c_str()).c_str(), vDirEnum::kindFiles);
    while (backups.next()) {
      const vString list = vsKeyListOfBackup(backups.getPath().c_str());
      if (!vCopyFile(backups.getPath().c_str(), list.c_str())) return list;
      restored.add(new vString(list.getFileName()));
    }
  }
  vDirEnum lists(vsKeyListMask(folder.c_str()).c_str(), vDirEnum::kindFiles);
  while (lists.next()) {
    const vString name = lists.getName();
    const bool keep =
        !vsIsKeyListTemp(name.c_str()) && (before.findString(name.c_str()) != nullptr ||
                                           restored.findString(name.c_str()) != nullptr);
    if (!keep && !vRemoveFile((folder + name).c_str())) return folder + name;
  }
  return vString();
}

void vsSetKeyListFaultHook(vsKeyListFaultHook hook) {
  faultHook = hook;
  faultSteps = 0;
}
