/*
 * Keeps packed sets of document numbers inside keyed database records and changes them by reading
 * the record, editing its set and storing it back. Mask and contents functions share two helpers,
 * one for a single kind and one that walks every record in key order, both driven by a small table
 * of record constants. Change records follow the same find-or-create path under a two-date key.
 * The field readers depend on the engine's current owner and current record, so the caller must
 * position those first.
 */
#include "storage/vsmask.h"

#include <cstring>
#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vlongset.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "storage/vscard.h"
#include "storage/vsfieldvalue.h"
#include "storage/vslawrecords.h"
#include "storage/vslinechain.h"

// Record layouts: storage/vslawrecords.h.
using namespace lawrec;

namespace {

// One kind of keyed set record: PARAM or MAILPARAM.
struct KindRecord {
  int record;
  int keyField;
  size_t size;
  // Held by reference, so the place object must outlive this entry.
  const vsPackedSetPlace& place;
};
const KindRecord kParam = {lawdb::PARAM, lawdb::PARAMKEY, kParamSize, vsParamSet};
const KindRecord kMailParam = {lawdb::MAILPARAM, lawdb::MAILPARAMKEY, kMailParamSize,
                               vsMailParamSet};

// Adds or removes the document in the set of the record of the kind. A
// missing record is created (empty) when create is set, else nothing is done.
int32_t changeKindSet(const KindRecord& r, uint8_t kind, uint32_t docNo, bool add, bool create) {
  std::vector<uint8_t> rec(r.size, 0);
  const int status = d_findkeyread(r.keyField, &kind, rec.data());
  if (status == S_NOTFOUND) {
    if (!create) return 1;
    // Cleared again after the failed lookup, so the new record holds only its kind byte and an
    // empty set.
    std::memset(rec.data(), 0, rec.size());
    rec[0] = kind;
    if (d_createrecord(r.record, rec.data()) != S_OKAY) return 0;
  } else if (status != S_OKAY) {
    return 0;
  }
  return changeSetInChain(docNo, add, r.place, rec.data());
}

// Takes the document out of the set of every record of the kind, in key
// order; with skipZero the records of kind byte 0 are passed by.
int32_t removeFromAll(const KindRecord& r, uint32_t docNo, bool skipZero) {
  std::vector<uint8_t> rec(r.size, 0);
  int status = d_firstkeyread(r.keyField, rec.data());
  while (status == S_OKAY) {
    if (!skipZero || rec[0] != 0) {
      vLongSet set;
      // A failure stops the walk with earlier records already changed; undoing those is left to
      // the caller's transaction.
      if (!loadSetFromChain(set, r.place, rec.data())) return 0;
      set.remove(docNo);
      if (!storeSetToChain(set, r.place, rec.data())) return 0;
    }
    status = d_nextkeyread(r.keyField, rec.data());
  }
  // Only a negative status is a failure; any other status that ends the loop is taken as the end
  // of the keys.
  return status < 0 ? 0 : 1;
}

uint8_t maskKind(int32_t kind, int32_t dbVersion) {
  // With dbVersion 3, kind 2 becomes 4 while kind 5 stays 5. The result is cut to one byte, so
  // kinds must lie within 0 to 255.
  return uint8_t(kind == vsMaskAllDocuments && dbVersion != 0 ? vsMaskAllDocumentsV : kind);
}

} // namespace

int32_t createParam(uint32_t docNo, int32_t kind, int32_t dbVersion) {
  return changeKindSet(kParam, maskKind(kind, dbVersion), docNo, true, true);
}

int32_t deleteParam(uint32_t docNo, int32_t kind, int32_t dbVersion) {
  return changeKindSet(kParam, maskKind(kind, dbVersion), docNo, false, false);
}

int32_t intersectParam(int32_t kind, vLongSet& keep, int32_t dbVersion) {
  std::vector<uint8_t> rec(kParam.size, 0);
  const uint8_t key = maskKind(kind, dbVersion);
  const int status = d_findkeyread(kParam.keyField, &key, rec.data());
  if (status == S_NOTFOUND) return 1;
  vLongSet set;
  if (status != S_OKAY || !loadSetFromChain(set, kParam.place, rec.data())) return 0;
  // A stored {1, 2, 3} with keep {2, 3, 9} becomes {2, 3}; 9 is not added.
  set.intersect(keep);
  return storeSetToChain(set, kParam.place, rec.data());
}

int32_t removeDocFromParams(uint32_t docNo) {
  return removeFromAll(kParam, docNo, true);
}

int32_t createContentsParam(uint32_t docNo, int32_t flag) {
  // Creation is requested even when flag is 0, so removing from a missing record leaves an empty
  // one behind.
  return changeKindSet(kMailParam, uint8_t(vsContentsKind), docNo, flag != 0, true);
}

int32_t addDocToMailParam(uint32_t docNo, int32_t kind) {
  return changeKindSet(kMailParam, uint8_t(kind), docNo, true, true);
}

int32_t removeDocFromMailParams(uint32_t docNo) {
  return removeFromAll(kMailParam, docNo, false);
}

int32_t createDbChange(uint32_t docNo, const vDateTime& operationDate, const vDateTime& changeDate,
                       int32_t received) {
  const vsPackedSetPlace& place = received ? vsChangeGetSet : vsChangeChangeSet;
  uint8_t key[8];
  // The key is two little-endian 32-bit values, operation date first; the same eight bytes open a
  // new record.
  vPutLe32(key, operationDate.getSeconds());
  vPutLe32(key + 4, changeDate.getSeconds());
  std::vector<uint8_t> rec(kChangeSize, 0);
  const int status = d_findkeyread(lawdb::DBC, key, rec.data());
  if (status == S_NOTFOUND) {
    std::memset(rec.data(), 0, rec.size());
    std::memcpy(rec.data(), key, sizeof key);
    if (d_createrecord(lawdb::DBCHANGE, rec.data()) != S_OKAY) return 0;
  } else if (status != S_OKAY) {
    return 0;
  }
  // Tested only after the record is found or created, so document 0 still ensures that it exists.
  if (docNo == 0) return 1;
  return changeSetInChain(docNo, true, place, rec.data());
}

bool createDocRecord(uint32_t docNo) {
  uint8_t doc[kDocSize] = {};
  vPutLe32(doc + kDocIdAt, docNo);
  return d_createrecord(lawdb::DOC, doc) == S_OKAY;
}

namespace {

// Walks DOCFLD of its current owner to the first PFIELD of the id; true when
// found (it is then the current record and member).
bool findFieldRecord(int32_t fieldId, uint8_t* field) {
  int status = d_firstmemberread(lawdb::DOCFLD, field);
  while (status == S_OKAY) {
    // The stored id is widened with its sign: bytes FE FF read as 65534, then become -2. Without
    // the int16_t step a negative fieldId would never match.
    if (int32_t(int16_t(vGetLe16(field))) == fieldId) return true;
    status = d_nextmemberread(lawdb::DOCFLD, field);
  }
  // An engine error during the walk also ends here, so callers cannot tell it from a missing
  // field.
  return false;
}

} // namespace

uint32_t findDocField(int32_t fieldId) {
  uint8_t field[kFieldSize] = {};
  return findFieldRecord(fieldId, field) ? vGetLe32(field + kFieldChangeAt) : 0;
}

uint32_t getDocFieldDateValue(int32_t fieldId) {
  uint8_t field[kFieldSize] = {};
  if (!findFieldRecord(fieldId, field)) return 0;
  // The matched PFIELD is still the current record here and becomes the owner whose date values
  // are read next, so this must follow the search directly.
  if (d_setowner(lawdb::FLDDTVAL) != S_OKAY) return 0;
  uint8_t value[kDtValueSize] = {};
  if (d_firstmemberread(lawdb::FLDDTVAL, value) != S_OKAY) return 0;
  return vGetLe32(value + kDtValueDateAt);
}

vString getCardName(vsCard& card) {
  vString name;
  vsFieldValue* value = card.getValue(6);
  if (value && value->getCount() > 0) {
    name.assign(value->getValue(0));
    name.trim();
  }
  return name;
}

vDateTime getCardNameDate(vsCard& card) {
  vsFieldValue* value = card.getValue(6);
  // Returned even when the value holds no texts, a case in which getCardName gives an empty name.
  if (value) return value->getDate();
  vDateTime start;
  start.setZero();
  return start;
}
