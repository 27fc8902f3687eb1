// Condition evaluation: one search condition into the set of one module's
// documents that satisfy it.
//
// The scans read the module's "law" database (record layouts in
// storage/vslawrecords.h) through the engine's keys and sets, and the key
// list files of the Date, LongDate and Number fields when the module's sort
// wrote them. Every scan works on the engine's current database; an engine
// call that fails ends the walk in progress and keeps what was collected.
// Keys are ordered by field id, then value or name, so each walk stops at the
// first key outside its field or range.
#include <cstring>
#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/vbytes.h"
#include "foundation/vdatetime.h"
#include "foundation/vfilestream.h"
#include "foundation/vlongset.h"
#include "foundation/vstring.h"
#include "foundation/vsync.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbstatus.h"
#include "search/vssearchsession.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "storage/vskeylist.h"
#include "storage/vslawrecords.h"
#include "storage/vslinechain.h"
#include "storage/vsmodule.h"
#include "storage/vsscheme.h"
#include "storage/vsvaluerec.h"

using namespace lawrec;

namespace {

// Condition kinds (stored forms in searchcore/vsearchcond.h).
enum : int32_t {
  kindText = 1,
  kindDateTime = 2,
  kindWords = 3,
  kindDocSet = 4,
  kindDate = 5,
  kindNumber = 6,
};

// The special targets, by the number a condition holds in its field.
enum : int32_t {
  targetTexts = 1,    // documents with a text
  targetNoText = 2,   // documents without one
  targetReceived = 3, // received by the last update
  targetChanged = 4,  // changed, not received, by the last update
  targetDocSet = 5,   // the condition's own document set
  targetDocument = 6, // one document by number
};

// Sort orders of a module: its document mask and its text mask.
constexpr int32_t kMaskKey = 1;
constexpr int32_t kMaskAll = 2;
constexpr int32_t kMaskText = 5;

// Rubric paths name the deepest node first: child "-<-" parent ... top.
constexpr const char kPathSeparator[] = "-<-";
constexpr int32_t kPathSeparatorLength = 3;

// Key list files are read in blocks of this size.
constexpr uint32_t kKeyListBuffer = 65536;

// A record buffer of the "law" schema; the engine reads whole records.
using Record = std::vector<uint8_t>;

// The zero-terminated name at `at` of a record, at most `chars` characters.
vString recordName(const Record& rec, size_t at, int32_t chars) {
  const char* p = reinterpret_cast<const char*>(rec.data() + at);
  return vString(p, int32_t(strnlen(p, size_t(chars))));
}

bool startsWith(const vString& full, const vString& prefix) {
  return std::strncmp(full.c_str(), prefix.c_str(), size_t(prefix.getLength())) == 0;
}

// The document number of the DOC record that owns, through DOCFLD, the
// field record owning the current value record through `valueSet`.
// The field record itself is not needed: it only becomes the current record
// on the way to its owner.
bool documentOfValue(int valueSet, uint32_t& docNo) {
  uint8_t doc[kDocSize];
  vYieldIfDue();
  if (d_findowner(valueSet) != S_OKAY) return false;
  vYieldIfDue();
  if (d_ownerread(lawdb::DOCFLD, doc) != S_OKAY) return false;
  docNo = vGetLe32(doc + kDocIdAt);
  return true;
}

// The packed set of the current record of a dictionary (PSTRVAL, PTOPVAL)
// united into the result. A damaged set adds nothing.
void unitePackedSet(vLongSet& result, const vsPackedSetPlace& place, const Record& rec) {
  vLongSet set;
  if (loadSetFromChain(set, place, rec.data())) result.unite(set);
}

// ---- Line and ShortLine fields

// Where a text value keeps its name key and the rest of its text: the
// dictionary entries of Line fields (PSTRVAL) and the per-document values of
// ShortLine fields (PSHVALUE).
struct TextValues {
  int keyField;      // the (field id, name) key
  size_t recordSize; // bytes of the record
  size_t fieldIdAt;  // the u16 field id
  size_t nameAt;     // the name: the first nameChars characters of the value
  int32_t nameChars;
  int lineSet; // the rest of the value
};
const TextValues kLineValues{lawdb::PSTRVALKEY, kStrValSize,      kNameFieldIdAt,
                             kNameAt,           vsValueNameChars, lawdb::PSTRLINE};
const TextValues kShortValues{lawdb::PSHVALUEKEY, kShValueSize,     kShValueFieldIdAt,
                              kShValueNameAt,     vsShortNameChars, lawdb::PSHVALUELINE};

// Walks the values of the field from the text's key on and hands each value
// record equal to the text (or, for a prefix, beginning with it) to match,
// with the record as read; the record is the current one meanwhile. Several
// values can share their name: the walk goes on over equal names and decides
// on the full value.
template <class Match>
void walkTextValues(const TextValues& values, int32_t fieldId, const vString& text, bool prefix,
                    Match match) {
  const int32_t nameChars =
      prefix && text.getLength() < values.nameChars ? text.getLength() : values.nameChars;
  std::vector<uint8_t> key(values.recordSize, 0);
  nameKey(key.data(), values.nameAt + size_t(values.nameChars) + 1 - values.fieldIdAt, fieldId,
          text.c_str(), values.nameChars);
  Record rec(values.recordSize, 0);
  vYieldIfDue();
  int status = d_findkeyread(values.keyField, key.data(), rec.data());
  if (status == S_NOTFOUND && prefix) {
    vYieldIfDue();
    status = d_nextkeyread(values.keyField, rec.data());
  }
  while (status == S_OKAY && vGetLe16(rec.data() + values.fieldIdAt) == uint16_t(fieldId)) {
    const vString name = recordName(rec, values.nameAt, values.nameChars);
    if (std::strncmp(name.c_str(), text.c_str(), size_t(nameChars)) != 0) break;
    vString full;
    vYieldIfDue();
    if (!readLineChain(full, values.lineSet, name.c_str())) break;
    if (prefix ? startsWith(full, text) : full.compare(text.c_str()) == 0) match(rec);
    vYieldIfDue();
    status = d_nextkeyread(values.keyField, rec.data());
  }
}

// The value record of a Line field found by its id or its name key becomes
// the result.
void loadValueBy(int keyField, const void* key, vLongSet& result) {
  Record rec(kStrValSize, 0);
  vYieldIfDue();
  if (d_findkeyread(keyField, key, rec.data()) == S_OKAY) unitePackedSet(result, vsStrValSet, rec);
}

void scanTextField(vLongSet& result, vTextCondition& condition, vsField& field, bool prefix) {
  if (field.getDictionary() != nullptr) {
    // The values of a dictionary field are the item numbers as texts.
    vString number;
    number.format("%d", int(condition.valueId));
    uint8_t key[kNameKeySize];
    nameKey(key, sizeof key, condition.field, number.c_str(), vsValueNameChars);
    loadValueBy(lawdb::PSTRVALKEY, key, result);
    return;
  }
  if (condition.text.isEmpty()) {
    uint8_t id[4];
    vPutLe32(id, uint32_t(condition.valueId));
    loadValueBy(lawdb::PSTRVALID, id, result);
    return;
  }
  walkTextValues(kLineValues, condition.field, condition.text, prefix,
                 [&](const Record& rec) { unitePackedSet(result, vsStrValSet, rec); });
}

void scanShortLineField(vLongSet& result, vTextCondition& condition, bool prefix) {
  // Each value record belongs to one document.
  walkTextValues(kShortValues, condition.field, condition.text, prefix, [&](const Record&) {
    uint32_t docNo = 0;
    if (documentOfValue(lawdb::FLDSHVAL, docNo)) result.add(docNo);
  });
}

} // namespace

void vsWalkFieldValues(vsField& field, const vString& start,
                       const std::function<bool(const vString& value)>& visit) {
  const TextValues& values = field.getType() == ftShortLine ? kShortValues : kLineValues;
  const int32_t fieldId = field.getId();
  vString from(start);
  field.foldForCompare(from);
  if (from.getLength() > values.nameChars) from.truncate(values.nameChars);
  std::vector<uint8_t> key(values.recordSize, 0);
  nameKey(key.data(), values.nameAt + size_t(values.nameChars) + 1 - values.fieldIdAt, fieldId,
          from.c_str(), values.nameChars);
  Record rec(values.recordSize, 0);
  vYieldIfDue();
  int status = d_findkeyread(values.keyField, key.data(), rec.data());
  if (status == S_NOTFOUND) {
    vYieldIfDue();
    status = d_nextkeyread(values.keyField, rec.data());
  }
  while (status == S_OKAY && vGetLe16(rec.data() + values.fieldIdAt) == uint16_t(fieldId)) {
    const vString name = recordName(rec, values.nameAt, values.nameChars);
    vString full;
    vYieldIfDue();
    if (!readLineChain(full, values.lineSet, name.c_str())) break;
    full.trim();
    if (full.isEmpty() || !visit(full)) break;
    vYieldIfDue();
    status = d_nextkeyread(values.keyField, rec.data());
  }
}

namespace {

// ---- Rubric fields

// Finds the node of a path below the current owner of PTOPTOP, from the top
// (the part after the last "-<-") down; the node is the current record and
// read into rec when found.
bool findRubricNode(const char* path, Record& rec) {
  std::vector<vString> parts;
  for (const char* p = path;;) {
    const char* at = std::strstr(p, kPathSeparator);
    if (!at) {
      parts.emplace_back(p);
      break;
    }
    parts.emplace_back(p, int32_t(at - p));
    p = at + kPathSeparatorLength;
  }
  for (size_t i = parts.size(); i-- > 0;) {
    const vString& part = parts[i];
    vYieldIfDue();
    if (d_setowner(lawdb::PTOPTOP) != S_OKAY) return false;
    vYieldIfDue();
    int status = d_firstmemberread(lawdb::PTOPTOP, rec.data());
    while (status == S_OKAY) {
      const vString name = recordName(rec, kNameAt, vsValueNameChars);
      if (std::strncmp(name.c_str(), part.c_str(), size_t(vsValueNameChars)) == 0) break;
      vYieldIfDue();
      status = d_nextmemberread(lawdb::PTOPTOP, rec.data());
    }
    if (status != S_OKAY) return false;
  }
  return true;
}

void scanRubricField(vLongSet& result, vTextCondition& condition) {
  Record rec(kTopValSize, 0);
  if (condition.valueId != 0) {
    uint8_t id[4];
    vPutLe32(id, uint32_t(condition.valueId));
    vYieldIfDue();
    if (d_findkeyread(lawdb::PTOPVALID, id, rec.data()) != S_OKAY) return;
  } else {
    if (!findTreeRoot(condition.field)) return;
    if (!findRubricNode(condition.text.c_str(), rec)) return;
  }
  // A node's set holds the documents of the nodes below it as well.
  unitePackedSet(result, vsTopValSet, rec);
}

// ---- Date, LongDate and Number fields

// The index of the first pair of a key list whose value is at least `low`
// (pairs of a document number and a value, ascending by value); 0 when the
// file cannot be read.
int32_t firstPairFrom(int fd, uint32_t low) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
  int64_t lo = 0, hi = int64_t(st.st_size) / 8;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    uint8_t pair[8];
    if (::pread(fd, pair, sizeof pair, off_t(mid * 8)) != ssize_t(sizeof pair)) return 0;
    if (vGetLe32(pair + 4) < low)
      lo = mid + 1;
    else
      hi = mid;
  }
  return int32_t(lo);
}

// The key list of the field, when the module's sort wrote one: pairs of a
// document number and a value in ascending order of the value. False when
// the module has no such file.
bool scanKeyList(vLongSet& result, vsModule& module, int32_t fieldId, uint32_t low, uint32_t high) {
  const vString path = vsKeyListPath(module.getFolder().c_str(), fieldId);
  if (::access(path.c_str(), F_OK) != 0) return false;
  vFileStream file(-1, kKeyListBuffer);
  if (!file.openRead(path.c_str())) return false;
  // The first pair whose value reaches `low`, found by halving (from the
  // start when the file cannot be read that way); the walk goes on from it.
  const int32_t first = firstPairFrom(file.getHandle(), low);
  if (first > 0 && file.seek(first * int32_t(sizeof(uint32_t[2]))) < 0) file.seek(0);
  uint32_t pair[2];
  // A pair cut off by the end of the file is ignored.
  while (file.readExact(pair, sizeof pair)) {
    const uint32_t docNo = vGetLe32(reinterpret_cast<const uint8_t*>(&pair[0]));
    const uint32_t value = vGetLe32(reinterpret_cast<const uint8_t*>(&pair[1]));
    if (value < low) continue;
    if (value > high) break;
    result.add(docNo);
  }
  return true;
}

void scanValueKeys(vLongSet& result, int32_t fieldId, uint32_t low, uint32_t high) {
  uint8_t key[kDtValueSize];
  vPutLe16(key, uint32_t(fieldId));
  vPutLe32(key + kDtValueDateAt, low);
  uint8_t rec[kDtValueSize];
  vYieldIfDue();
  int status = d_findkeyread(lawdb::PDTVALUEKEY, key, rec);
  if (status == S_NOTFOUND) {
    vYieldIfDue();
    status = d_nextkeyread(lawdb::PDTVALUEKEY, rec);
  }
  while (status == S_OKAY && int32_t(int16_t(vGetLe16(rec + kDtValueFieldIdAt))) == fieldId &&
         vGetLe32(rec + kDtValueDateAt) <= high) {
    uint32_t docNo = 0;
    if (documentOfValue(lawdb::FLDDTVAL, docNo)) result.add(docNo);
    vYieldIfDue();
    status = d_nextkeyread(lawdb::PDTVALUEKEY, rec);
  }
}

void scanRange(vLongSet& result, vsModule& module, int32_t fieldId, uint32_t low, uint32_t high) {
  if (low > high) return;
  if (!scanKeyList(result, module, fieldId, low, high)) scanValueKeys(result, fieldId, low, high);
}

// The received (and changed) documents of the change records from the
// second `from` to the end of the day of `to`.
void collectChanges(uint32_t from, const vDateTime& to, vLongSet& received, vLongSet* changed) {
  const int32_t lastDay = to.toYmd();
  uint8_t key[4];
  vPutLe32(key, from);
  Record rec(kChangeSize, 0);
  vYieldIfDue();
  int status = d_findkeyread(lawdb::DBCDATE, key, rec.data());
  if (status == S_NOTFOUND) {
    vYieldIfDue();
    status = d_nextkeyread(lawdb::DBCDATE, rec.data());
  }
  while (status == S_OKAY) {
    vDateTime date;
    date.setSeconds(vGetLe32(rec.data()));
    if (date.toYmd() > lastDay) break;
    unitePackedSet(received, vsChangeGetSet, rec);
    if (changed) unitePackedSet(*changed, vsChangeChangeSet, rec);
    vYieldIfDue();
    status = d_nextkeyread(lawdb::DBCDATE, rec.data());
  }
}

void scanDateField(vLongSet& result, vDateTimeCondition& condition, vsModule& module) {
  const uint32_t low = condition.from.getSeconds();
  const uint32_t high = condition.to.getSeconds();
  if (condition.field == 1) {
    // Date of arrival: the updates received in the range.
    collectChanges(low, condition.to, result, nullptr);
    return;
  }
  if (condition.field == 2) {
    // Date of change: changed by the updates in the range but not received,
    // plus the documents whose own field 2 falls into it.
    vLongSet received;
    collectChanges(low, condition.to, received, &result);
    result.subtract(received);
  }
  scanRange(result, module, condition.field, low, high);
}

} // namespace

void vsLastUpdateSets(vLongSet& received, vLongSet& changed, vDateTime& day) {
  received.clear();
  changed.clear();
  day = vDateTime();
  // From the newest change record backwards, while on the same day.
  Record rec(kChangeSize, 0);
  int32_t newest = 0;
  vYieldIfDue();
  int status = d_lastkeyread(lawdb::DBCDATE, rec.data());
  while (status == S_OKAY) {
    vDateTime date;
    date.setSeconds(vGetLe32(rec.data()));
    if (newest == 0) {
      newest = date.toYmd();
      day.fromYmd(newest);
    }
    if (date.toYmd() < newest) break;
    unitePackedSet(received, vsChangeGetSet, rec);
    unitePackedSet(changed, vsChangeChangeSet, rec);
    vYieldIfDue();
    status = d_prevkeyread(lawdb::DBCDATE, rec.data());
  }
}

namespace {

// ---- special targets

void evalModuleSetTarget(vLongSet& result, int32_t target, vsModule& module) {
  if (target == targetTexts || target == targetNoText) {
    vsSortedSet* texts = module.findSortOrderExact(kMaskKey, kMaskText);
    if (!texts) return;
    if (target == targetTexts) {
      result.assign(*texts);
      return;
    }
    vsSortedSet* all = module.findSortOrderExact(kMaskKey, kMaskAll);
    if (!all) return;
    result.assign(*all);
    result.subtract(*texts);
    return;
  }
  // Targets 3 and 4: the change records of the last update day.
  vLongSet received, changed;
  vDateTime day;
  vsLastUpdateSets(received, changed, day);
  if (target == targetReceived) {
    result.assign(received);
  } else {
    result.assign(changed);
    result.subtract(received);
  }
}

void evalDocSetTarget(vLongSet& result, vSearchCondition& condition, vsModule& module) {
  if (condition.kind != kindDocSet) return;
  vDocSet& set = static_cast<vDocSetCondition&>(condition).docSet;
  if (vModuleDocSet* part = set.findModule(module.getId())) result.unite(*part);
}

void evalDocumentTarget(vLongSet& result, vSearchCondition& condition) {
  uint32_t docNo;
  if (condition.kind == kindNumber)
    docNo = uint32_t(static_cast<vNumberCondition&>(condition).from);
  else if (condition.kind == kindText)
    docNo = uint32_t(static_cast<vTextCondition&>(condition).valueId);
  else
    return;
  // Numbers below the sets' start cannot be members (and no document has one).
  if (docNo >= vLongSet::getStart()) result.add(docNo);
}

// A Line or ShortLine scan on the folded text, with a trailing '*' asking
// for a prefix match; the condition comes back with its '*'.
template <class Scan>
void scanFolded(vTextCondition& condition, vsField& field, Scan scan) {
  vString& text = condition.text;
  field.foldForCompare(text);
  const int32_t n = text.getLength();
  const bool prefix = n > 0 && text.c_str()[n - 1] == '*';
  if (prefix) text.truncate(n - 1);
  scan(prefix);
  if (prefix) text.appendChar('*');
}

// The documents of a condition on a field of the module's main template;
// a kind that does not fit the field's type gives none.
void evalFieldCondition(vsSearchSession& session, vLongSet& result, vSearchCondition& condition,
                        vsModule& module) {
  vsTemplate* main = module.getMainTemplate();
  vsField* field = main ? main->findField(condition.field) : nullptr;
  if (!field) return;
  if (condition.field == vsIndexHeaders || condition.field == vsIndexTexts) {
    if (condition.kind == kindWords)
      session.searchWords(&module, result, static_cast<vWordListCondition&>(condition));
    return;
  }
  switch (field->getType()) {
    case ftLine:
      if (condition.kind != kindText) return;
      scanFolded(static_cast<vTextCondition&>(condition), *field, [&](bool prefix) {
        scanTextField(result, static_cast<vTextCondition&>(condition), *field, prefix);
      });
      return;
    case ftShortLine:
      if (condition.kind != kindText) return;
      scanFolded(static_cast<vTextCondition&>(condition), *field, [&](bool prefix) {
        scanShortLineField(result, static_cast<vTextCondition&>(condition), prefix);
      });
      return;
    case ftRubric:
      if (condition.kind == kindText)
        scanRubricField(result, static_cast<vTextCondition&>(condition));
      return;
    case ftDate:
      if (condition.kind == kindDateTime)
        scanDateField(result, static_cast<vDateTimeCondition&>(condition), module);
      return;
    case ftLongDate:
      if (condition.kind == kindDate) {
        auto& date = static_cast<vDateCondition&>(condition);
        scanRange(result, module, condition.field, date.from.getDayNumber(),
                  date.to.getDayNumber());
      }
      return;
    case ftNumber:
      if (condition.kind == kindNumber) {
        auto& number = static_cast<vNumberCondition&>(condition);
        scanRange(result, module, condition.field, uint32_t(number.from), uint32_t(number.to));
      }
      return;
    default:
      return;
  }
}

} // namespace

int32_t conditionMergeGroup(int32_t target, int32_t field) {
  if (target == 2) {
    if (field == 1 || field == 2) return 1;
    if (field == 3 || field == 4) return 3;
    return field;
  }
  return field == 3 || field == 4 ? -1 : field;
}

void vsSearchSession::intersectDocumentFilter(vsModule* module, vLongSet& set) {
  vsSortedSet* mask = module ? module->findSortOrderExact(kMaskKey, kMaskAll) : nullptr;
  if (!mask) {
    set.clear();
    return;
  }
  // A copy: intersecting may change the other set's form, and the module's
  // mask is shared by every session.
  vLongSet visible(*mask);
  set.intersect(visible);
}

int32_t vsSearchSession::evalCondition(vsModule* module, vLongSet& result,
                                       vSearchCondition& condition) {
  result.clear();
  if (!module) return 1;
  if (condition.target == 1) {
    evalFieldCondition(*this, result, condition, *module);
  } else {
    switch (condition.field) {
      case targetTexts:
      case targetNoText:
      case targetReceived:
      case targetChanged:
        evalModuleSetTarget(result, condition.field, *module);
        break;
      case targetDocSet:
        evalDocSetTarget(result, condition, *module);
        break;
      case targetDocument:
        evalDocumentTarget(result, condition);
        break;
      default:
        break;
    }
  }
  intersectDocumentFilter(module, result);
  return 1;
}
