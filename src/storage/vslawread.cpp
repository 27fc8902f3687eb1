/*
 * Reads the law database through the engine's navigation calls and decodes the record buffers they
 * fill into plain values. The engine's own position is state shared by all these calls, so their
 * order matters: a document must be current before its fields or dates are read, and a field
 * record before its values. The two cursor classes keep a copy of the last record and status, but
 * step from the engine's place on the key, not from that copy.
 */
#include "storage/vslawread.h"

#include <cstring>

#include "foundation/vbytes.h"
#include "foundation/vlongset.h"
#include "foundation/vsync.h"
#include "foundation/vsystem.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbstatus.h"
#include "storage/vslawrecords.h"
#include "storage/vslinechain.h"
#include "storage/vsscheme.h"
#include "storage/vsvaluerec.h"
#include "storage/vsversion.h"

using namespace lawrec;

namespace {

// The highest key a date or number value may have.
constexpr uint32_t kHighestDateValue = 0xFFD02EFF;

// Sets failed on success too, so a caller's flag is fresh after each read. A status that is
// neither S_OKAY nor negative gives false with failed false, and doc changes only on success.
bool docFrom(int status, const uint8_t* rec, vsDocRecord& doc, bool* failed = nullptr) {
  if (failed != nullptr) *failed = status < 0;
  if (status != S_OKAY) return false;
  doc.number = vGetLe32(rec + kDocIdAt);
  doc.length = vGetLe32(rec + kDocLenAt);
  doc.loaded = vGetLe32(rec + kDocDtgAt);
  doc.nameChanged = vGetLe32(rec + kDocDlcNameAt);
  doc.textChanged = vGetLe32(rec + kDocDlcTextAt);
  doc.status = uint16_t(vGetLe16(rec + kDocStatusAt));
  return true;
}

} // namespace

bool vsReadDocRecord(uint32_t docNo, vsDocRecord& doc) {
  uint8_t key[4];
  vPutLe32(key, docNo);
  uint8_t rec[kDocSize] = {};
  vYield();
  return docFrom(d_findkeyread(lawdb::DOCID, key, rec), rec, doc);
}

bool vsDocRecordExists(uint32_t docNo) {
  uint8_t key[4];
  vPutLe32(key, docNo);
  vYield();
  return d_findkey(lawdb::DOCID, key) == S_OKAY;
}

bool vsFirstDocRecord(vsDocRecord& doc, bool* failed) {
  uint8_t rec[kDocSize] = {};
  vYield();
  return docFrom(d_firstkeyread(lawdb::DOCID, rec), rec, doc, failed);
}

bool vsLastDocRecord(vsDocRecord& doc, bool* failed) {
  uint8_t rec[kDocSize] = {};
  vYield();
  return docFrom(d_lastkeyread(lawdb::DOCID, rec), rec, doc, failed);
}

bool vsNextDocRecord(vsDocRecord& doc, bool* failed) {
  uint8_t rec[kDocSize] = {};
  vYield();
  return docFrom(d_nextkeyread(lawdb::DOCID, rec), rec, doc, failed);
}

// Opens the set owned by the current document and reads its members one by one. True means that
// the set could be opened, not that each field was visited.
bool vsEachDocField(const std::function<bool(const vsDocFieldRecord&)>& visit) {
  vYield();
  if (d_setowner(lawdb::DOCFLD) != S_OKAY) return false;
  uint8_t rec[kFieldSize] = {};
  vYield();
  int status = d_firstmemberread(lawdb::DOCFLD, rec);
  while (status == S_OKAY) {
    const vsDocFieldRecord field{int32_t(int16_t(vGetLe16(rec))),
                                 uint16_t(vGetLe16(rec + kFieldTypeAt)),
                                 vGetLe32(rec + kFieldChangeAt)};
    // Leaving before the next read keeps the field just visited current; vsNewestDocDate relies on
    // that to open its values.
    if (!visit(field)) return true;
    vYield();
    status = d_nextmemberread(lawdb::DOCFLD, rec);
  }
  return true;
}

vString vsDocNamePart(int32_t part) {
  vString text;
  vYield();
  readLineChainPart(text, lawdb::DOCNAME, part);
  return text;
}

uint32_t vsDocFieldChanged(int32_t fieldId) {
  uint32_t changed = 0;
  vsEachDocField([&](const vsDocFieldRecord& field) {
    if (field.fieldId != fieldId) return true;
    changed = field.changed;
    return false;
  });
  return changed;
}

uint32_t vsNewestDocDate(int32_t fieldId) {
  bool isDate = false, found = false;
  vsEachDocField([&](const vsDocFieldRecord& field) {
    if (field.fieldId != fieldId) return true;
    found = true;
    isDate = field.type == ftDate;
    return false;
  });
  if (!found || !isDate) return 0;
  vYield();
  if (d_setowner(lawdb::FLDDTVAL) != S_OKAY) return 0;
  uint32_t newest = 0;
  uint8_t value[kDtValueSize] = {};
  vYield();
  int status = d_firstmemberread(lawdb::FLDDTVAL, value);
  while (status == S_OKAY) {
    const uint32_t date = vGetLe32(value + kDtValueDateAt);
    if (date > newest) newest = date;
    vYield();
    status = d_nextmemberread(lawdb::FLDDTVAL, value);
  }
  return newest;
}

// Probes the key (field id, date) at both ends of the field's range and takes the nearest record
// inward. If field 7 holds 100 and 300, the probe (7, 1) misses and the next record gives low =
// 100; the probe (7, kHighestDateValue) misses and the record before it gives high = 300. Without
// values the next record belongs to another field, and both stay 0.
void vsDateValueRange(int32_t fieldId, uint32_t& low, uint32_t& high) {
  low = high = 0;
  uint8_t key[kDtValueSize];
  uint8_t rec[kDtValueSize];
  vPutLe16(key, uint32_t(fieldId));
  vPutLe32(key + kDtValueDateAt, 1);
  vYield();
  int status = d_findkeyread(lawdb::PDTVALUEKEY, key, rec);
  if (status != S_OKAY) status = d_nextkeyread(lawdb::PDTVALUEKEY, rec);
  if (status != S_OKAY || int32_t(vGetLe16(rec + kDtValueFieldIdAt)) != fieldId) return;
  low = vGetLe32(rec + kDtValueDateAt);
  vPutLe32(key + kDtValueDateAt, kHighestDateValue);
  vYield();
  status = d_findkeyread(lawdb::PDTVALUEKEY, key, rec);
  if (status != S_OKAY) status = d_prevkeyread(lawdb::PDTVALUEKEY, rec);
  if (status == S_OKAY && int32_t(vGetLe16(rec + kDtValueFieldIdAt)) == fieldId)
    high = vGetLe32(rec + kDtValueDateAt);
}

// Starts at the first key not below (fieldId, low) and walks up until the field changes or the
// date passes high. A document comes once per value, not once in all: for [100, 200] and the
// values 90, 150, 150, 250, visit is called for both 150s and the walk ends at 250.
void vsEachDateValueDocument(int32_t fieldId, uint32_t low, uint32_t high,
                             const std::function<bool(uint32_t docNo)>& visit) {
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
    // The value's owner is the field record, whose owner is the document.
    uint8_t doc[kDocSize];
    vYieldIfDue();
    if (d_findowner(lawdb::FLDDTVAL) == S_OKAY && d_ownerread(lawdb::DOCFLD, doc) == S_OKAY &&
        !visit(vGetLe32(doc + kDocIdAt)))
      return;
    vYieldIfDue();
    status = d_nextkeyread(lawdb::PDTVALUEKEY, rec);
  }
}

// ---- change records

vsChangeRecords::vsChangeRecords(Order order)
    : key(order == byDate ? lawdb::DBCDATE : lawdb::DBCDLC), rec(kChangeSize, 0) {}

vsChangeRecords::~vsChangeRecords() = default;

bool vsChangeRecords::step(int result) {
  status = result;
  return status == S_OKAY;
}

bool vsChangeRecords::first() {
  vYieldIfDue();
  return step(d_firstkeyread(key, rec.data()));
}

bool vsChangeRecords::last() {
  vYieldIfDue();
  return step(d_lastkeyread(key, rec.data()));
}

bool vsChangeRecords::next() {
  vYieldIfDue();
  return step(d_nextkeyread(key, rec.data()));
}

bool vsChangeRecords::prev() {
  vYieldIfDue();
  return step(d_prevkeyread(key, rec.data()));
}

// With keys 10, 20 and 30, from(20) finds 20 directly, from(15) misses and steps on to 20, and
// from(35) is false. After an engine error there is no step, so failed still reports it.
bool vsChangeRecords::from(uint32_t at) {
  uint8_t value[4];
  vPutLe32(value, at);
  vYieldIfDue();
  if (step(d_findkeyread(key, value, rec.data()))) return true;
  return status == S_NOTFOUND && next();
}

bool vsChangeRecords::failed() const {
  return status < 0;
}

uint32_t vsChangeRecords::date() const {
  return vGetLe32(rec.data());
}

uint32_t vsChangeRecords::received() const {
  return vGetLe32(rec.data() + 4);
}

bool vsChangeRecords::broughtSet(vLongSet& set) const {
  return loadSetFromChain(set, vsChangeGetSet, rec.data()) != 0;
}

bool vsChangeRecords::changedSet(vLongSet& set) const {
  return loadSetFromChain(set, vsChangeChangeSet, rec.data()) != 0;
}

// ---- parameter records

bool vsReadParamSet(uint8_t kind, vLongSet& set) {
  std::vector<uint8_t> rec(kParamSize, 0);
  vYield();
  for (int status = d_firstkeyread(lawdb::PARAMKEY, rec.data()); status == S_OKAY;
       status = d_nextkeyread(lawdb::PARAMKEY, rec.data())) {
    // The first record of the kind decides the result, even if its set cannot be loaded.
    if (rec[0] == kind) return loadSetFromChain(set, vsParamSet, rec.data()) != 0;
    vYield();
  }
  return false;
}

bool vsStoreVersionRecord(vsVersionInfo& info, bool firstVersion) {
  std::vector<uint8_t> record(kParamSize, 0);
  std::vector<uint8_t> chunk(vsPackedChunkSize, 0);
  uint8_t kind = 0;
  vSleep(0);
  // Either branch leaves the kind 0 record current for the chain store below. A new record is made
  // from the zeroed buffer, whose first byte is already kind 0.
  bool ok = d_findkey(lawdb::PARAMKEY, &kind) == S_OKAY
                ? d_readrecord(record.data()) == S_OKAY
                : d_createrecord(lawdb::PARAM, record.data()) == S_OKAY;
  ok = ok && info.storeToChain(record.data() + 1, lawdb::PARAMBIT, lawdb::PBIT, lawdb::LAWBIT,
                               chunk.data(), 0, 4000, vsPackedChunkSize);
  // A missing kind 2 record is no error: ok stays true and nothing is renumbered.
  if (ok && firstVersion) {
    kind = 2;
    if (d_findkey(lawdb::PARAMKEY, &kind) == S_OKAY) {
      const uint8_t four = 4;
      ok = d_writefield(lawdb::PARAMKEY, &four) == S_OKAY;
    }
  }
  return ok;
}

// ---- value dictionaries

namespace {

struct ValueLayout {
  size_t size;    // of the record
  int nameKey;    // the key of field id and name
  int idKey;      // the key of the id; 0 without one
  size_t fieldAt; // the u16 field id
  size_t nameAt;  // the name's first characters, zero-filled
  int32_t nameChars;
  int lineSet; // the rest of the text
};

const ValueLayout& layoutOf(vsValueRecord::Kind kind) {
  static const ValueLayout line{kStrValSize, lawdb::PSTRVALKEY, lawdb::PSTRVALID, kNameFieldIdAt,
                                kNameAt,     vsValueNameChars,  lawdb::PSTRLINE};
  static const ValueLayout shortLine{kShValueSize,       lawdb::PSHVALUEKEY, 0,
                                     kShValueFieldIdAt,  kShValueNameAt,     vsShortNameChars,
                                     lawdb::PSHVALUELINE};
  static const ValueLayout rubric{kTopValSize, lawdb::PTOPVALKEY, lawdb::PTOPVALID, kNameFieldIdAt,
                                  kNameAt,     vsValueNameChars,  lawdb::PTOPLINE};
  return kind == vsValueRecord::line ? line : kind == vsValueRecord::shortLine ? shortLine : rubric;
}

} // namespace

vsValueRecord::vsValueRecord(Kind k) : kind(k), rec(layoutOf(k).size, 0) {}

vsValueRecord::~vsValueRecord() = default;

bool vsValueRecord::read(int result) {
  status = result;
  return status == S_OKAY;
}

bool vsValueRecord::find(int32_t field, const char* text, bool toEnd) {
  const ValueLayout& l = layoutOf(kind);
  // Two bytes of field id, the name and a closing zero: 64 + 3 = 67 bytes for long names, 14 + 3 =
  // 17 for short values.
  std::vector<uint8_t> key(size_t(l.nameChars) + 3, 0);
  if (text != nullptr && *text != 0) {
    nameKey(key.data(), key.size(), field, text, l.nameChars);
  } else {
    // An empty text is treated like a null one. From the 0xFF key prev leads to the field's last
    // value, from the key with the single byte 1 next leads to its first.
    vPutLe16(key.data(), uint32_t(field));
    if (toEnd)
      std::memset(key.data() + 2, 0xFF, size_t(l.nameChars));
    else
      key[2] = 1;
  }
  vYieldIfDue();
  return read(d_findkeyread(l.nameKey, key.data(), rec.data()));
}

// Unlike in find, an empty text gives a zero-filled name here. A width of 80 is cut to 64 for a
// line; chars must not be negative, because nameKey converts it to size_t.
bool vsValueRecord::findPrefix(int32_t field, const char* text, int32_t chars) {
  const ValueLayout& l = layoutOf(kind);
  std::vector<uint8_t> key(size_t(l.nameChars) + 3, 0);
  nameKey(key.data(), key.size(), field, text, chars < l.nameChars ? chars : l.nameChars);
  vYieldIfDue();
  return read(d_findkeyread(l.nameKey, key.data(), rec.data()));
}

bool vsValueRecord::findId(uint32_t number) {
  const ValueLayout& l = layoutOf(kind);
  // Short values have no id key; recording S_NOTFOUND makes missing answer true.
  if (l.idKey == 0) return read(S_NOTFOUND);
  uint8_t key[4];
  vPutLe32(key, number);
  vYieldIfDue();
  return read(d_findkeyread(l.idKey, key, rec.data()));
}

// Does not stop at the end of a field: callers have to compare fieldId to notice the change.
bool vsValueRecord::next() {
  vYieldIfDue();
  return read(d_nextkeyread(layoutOf(kind).nameKey, rec.data()));
}

bool vsValueRecord::prev() {
  vYieldIfDue();
  return read(d_prevkeyread(layoutOf(kind).nameKey, rec.data()));
}

bool vsValueRecord::missing() const {
  return status == S_NOTFOUND;
}

// The current record must be a rubric node: it becomes the owner, and rec is overwritten with the
// child. nextChild goes on in the set opened here.
bool vsValueRecord::firstChild() {
  vYieldIfDue();
  if (!read(d_setowner(lawdb::PTOPTOP))) return false;
  vYieldIfDue();
  return read(d_firstmemberread(lawdb::PTOPTOP, rec.data()));
}

bool vsValueRecord::nextChild() {
  vYieldIfDue();
  return read(d_nextmemberread(lawdb::PTOPTOP, rec.data()));
}

bool vsValueRecord::parent() {
  if (isTopNode()) return false;
  vYieldIfDue();
  return read(d_ownerread(lawdb::PTOPTOP, rec.data()));
}

// Overwrites status with the outcome of the membership test, so after this call missing no longer
// speaks of the last read.
bool vsValueRecord::isTopNode() {
  vYieldIfDue();
  status = d_ismemberof(lawdb::PTOPTOP);
  return status != S_OKAY;
}

bool vsValueRecord::findRoot(int32_t field) {
  // The root search makes the root current but does not fill rec, so reread has to fetch its
  // bytes.
  if (findTreeRoot(field) == 0) return read(S_NOTFOUND);
  return reread();
}

bool vsValueRecord::reread() {
  vYieldIfDue();
  return read(d_readrecord(rec.data()));
}

uint32_t vsValueRecord::id() const {
  // In a short value the first four bytes are the field id and the start of the name.
  return kind == shortLine ? 0 : vGetLe32(rec.data());
}

int32_t vsValueRecord::fieldId() const {
  return int32_t(vGetLe16(rec.data() + layoutOf(kind).fieldAt));
}

vString vsValueRecord::name() const {
  const ValueLayout& l = layoutOf(kind);
  const char* p = reinterpret_cast<const char*>(rec.data() + l.nameAt);
  // The bound is the full field width, 65 or 15 bytes, so a name without a closing zero is not
  // read past its field.
  return vString(p, int32_t(strnlen(p, size_t(l.nameChars) + 1)));
}

bool vsValueRecord::text(vString& out) const {
  // The start comes from rec but the rest from the chain of the engine's current record, so both
  // must be the same record.
  const vString start = name();
  out.assign("");
  vYieldIfDue();
  return readLineChain(out, layoutOf(kind).lineSet, start.c_str()) != 0;
}

bool vsValueRecord::documents(vLongSet& set) const {
  if (kind == shortLine) return false;
  return loadSetFromChain(set, kind == line ? vsStrValSet : vsTopValSet, rec.data()) != 0;
}

// Climbs from the value to its field record and on to the document. rec is untouched, so name
// still works afterwards, but text has to be called before this.
bool vsValueRecord::ownerDocument(uint32_t& docNo) const {
  if (kind != shortLine) return false;
  uint8_t doc[kDocSize];
  vYieldIfDue();
  if (d_findowner(lawdb::FLDSHVAL) != S_OKAY) return false;
  vYieldIfDue();
  if (d_ownerread(lawdb::DOCFLD, doc) != S_OKAY) return false;
  docNo = vGetLe32(doc + kDocIdAt);
  return true;
}
