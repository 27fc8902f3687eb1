// Condition evaluation: one search condition into the set of one module's
// documents that satisfy it.
//
// The scans read the module's "law" database (through storage/vslawread.h),
// and the key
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
#include "search/vssearchsession.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "storage/vskeylist.h"
#include "storage/vslawread.h"
#include "storage/vsmodule.h"
#include "storage/vsscheme.h"
#include "storage/vsvaluerec.h"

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

bool startsWith(const vString& full, const vString& prefix) {
  return std::strncmp(full.c_str(), prefix.c_str(), size_t(prefix.getLength())) == 0;
}

// The documents of the current dictionary entry or rubric node united into
// the result. A damaged set adds nothing.
void uniteDocuments(vLongSet& result, const vsValueRecord& rec) {
  vLongSet set;
  if (rec.documents(set)) result.unite(set);
}

// ---- Line and ShortLine fields

// The characters of a value kept in its record's key.
int32_t nameChars(vsValueRecord::Kind kind) {
  return kind == vsValueRecord::shortLine ? vsShortNameChars : vsValueNameChars;
}

// Walks the values of the field from the text's key on and hands each value
// record equal to the text (or, for a prefix, beginning with it) to match;
// the record is the current one meanwhile. Several values can share their
// name: the walk goes on over equal names and decides on the full value.
template <class Match>
void walkTextValues(vsValueRecord::Kind kind, int32_t fieldId, const vString& text, bool prefix,
                    Match match) {
  const int32_t width = nameChars(kind);
  const int32_t compared = prefix && text.getLength() < width ? text.getLength() : width;
  vsValueRecord rec(kind);
  bool ok = rec.findPrefix(fieldId, text.c_str(), width);
  if (!ok && rec.missing() && prefix) ok = rec.next();
  while (ok && rec.fieldId() == uint16_t(fieldId)) {
    const vString name = rec.name();
    if (std::strncmp(name.c_str(), text.c_str(), size_t(compared)) != 0) break;
    vString full;
    if (!rec.text(full)) break;
    if (prefix ? startsWith(full, text) : full.compare(text.c_str()) == 0) match(rec);
    ok = rec.next();
  }
}

void scanTextField(vLongSet& result, vTextCondition& condition, vsField& field, bool prefix) {
  if (field.getDictionary() != nullptr) {
    // The values of a dictionary field are the item numbers as texts.
    vString number;
    number.format("%d", int(condition.valueId));
    vsValueRecord rec(vsValueRecord::line);
    if (rec.find(condition.field, number.c_str())) uniteDocuments(result, rec);
    return;
  }
  if (condition.text.isEmpty()) {
    vsValueRecord rec(vsValueRecord::line);
    if (rec.findId(uint32_t(condition.valueId))) uniteDocuments(result, rec);
    return;
  }
  walkTextValues(vsValueRecord::line, condition.field, condition.text, prefix,
                 [&](const vsValueRecord& rec) { uniteDocuments(result, rec); });
}

void scanShortLineField(vLongSet& result, vTextCondition& condition, bool prefix) {
  // Each value record belongs to one document.
  walkTextValues(vsValueRecord::shortLine, condition.field, condition.text, prefix,
                 [&](const vsValueRecord& rec) {
                   uint32_t docNo = 0;
                   if (rec.ownerDocument(docNo)) result.add(docNo);
                 });
}

} // namespace

void vsWalkFieldValues(vsField& field, const vString& start,
                       const std::function<bool(const vString& value)>& visit) {
  const vsValueRecord::Kind kind =
      field.getType() == ftShortLine ? vsValueRecord::shortLine : vsValueRecord::line;
  const int32_t fieldId = field.getId();
  vString from(start);
  field.foldForCompare(from);
  if (from.getLength() > nameChars(kind)) from.truncate(nameChars(kind));
  vsValueRecord rec(kind);
  bool ok = rec.findPrefix(fieldId, from.c_str(), nameChars(kind));
  if (!ok && rec.missing()) ok = rec.next();
  while (ok && rec.fieldId() == uint16_t(fieldId)) {
    vString full;
    if (!rec.text(full)) break;
    full.trim();
    if (full.isEmpty() || !visit(full)) break;
    ok = rec.next();
  }
}

namespace {

// ---- Rubric fields

// Finds the node of a path below the cursor's node, from the top (the part
// after the last "-<-") down; the node is the current record when found.
bool findRubricNode(const char* path, vsValueRecord& rec) {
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
    bool ok = rec.firstChild();
    while (ok && std::strncmp(rec.name().c_str(), part.c_str(), size_t(vsValueNameChars)) != 0)
      ok = rec.nextChild();
    if (!ok) return false;
  }
  return true;
}

void scanRubricField(vLongSet& result, vTextCondition& condition) {
  vsValueRecord rec(vsValueRecord::rubric);
  if (condition.valueId != 0) {
    if (!rec.findId(uint32_t(condition.valueId))) return;
  } else {
    if (!rec.findRoot(condition.field)) return;
    if (!findRubricNode(condition.text.c_str(), rec)) return;
  }
  // A node's set holds the documents of the nodes below it as well.
  uniteDocuments(result, rec);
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
  vsEachDateValueDocument(fieldId, low, high, [&](uint32_t docNo) {
    result.add(docNo);
    return true;
  });
}

// The documents the update of the current change record brought, and those
// it changed (when asked), united into the sets. A damaged set adds nothing.
void uniteChangeSets(const vsChangeRecords& changes, vLongSet& received, vLongSet* changed) {
  vLongSet set;
  if (changes.broughtSet(set)) received.unite(set);
  if (changed == nullptr) return;
  vLongSet other;
  if (changes.changedSet(other)) changed->unite(other);
}

void scanRange(vLongSet& result, vsModule& module, int32_t fieldId, uint32_t low, uint32_t high) {
  if (low > high) return;
  if (!scanKeyList(result, module, fieldId, low, high)) scanValueKeys(result, fieldId, low, high);
}

// The received (and changed) documents of the change records from the
// second `from` to the end of the day of `to`.
void collectChanges(uint32_t from, const vDateTime& to, vLongSet& received, vLongSet* changed) {
  const int32_t lastDay = to.toYmd();
  vsChangeRecords changes(vsChangeRecords::byDate);
  for (bool more = changes.from(from); more; more = changes.next()) {
    vDateTime date;
    date.setSeconds(changes.date());
    if (date.toYmd() > lastDay) break;
    uniteChangeSets(changes, received, changed);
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
  vsChangeRecords changes(vsChangeRecords::byDate);
  int32_t newest = 0;
  for (bool more = changes.last(); more; more = changes.prev()) {
    vDateTime date;
    date.setSeconds(changes.date());
    if (newest == 0) {
      newest = date.toYmd();
      day.fromYmd(newest);
    }
    if (date.toYmd() < newest) break;
    uniteChangeSets(changes, received, &changed);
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
