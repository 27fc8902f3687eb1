/*
 * Builds the name keys of the value dictionaries and creates line dictionary entries, each under
 * an id one above the highest in use.
 */
#include "storage/vslawrecords.h"

#include <cstring>
#include <vector>

#include "foundation/vbytes.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "storage/vslinechain.h"
#include "storage/vsvaluerec.h"

namespace lawrec {

// size must be at least chars + 2, and one more to keep a closing zero: 64 characters take 67
// bytes.
void nameKey(uint8_t* key, size_t size, int32_t fieldId, const char* text, int32_t chars) {
  std::memset(key, 0, size);
  vPutLe16(key, uint32_t(fieldId));
  const size_t n = text ? strnlen(text, size_t(chars)) : 0;
  std::memcpy(key + 2, text, n);
}

bool nextId(int idField, size_t recordSize, uint32_t first, uint32_t& id) {
  std::vector<uint8_t> rec(recordSize, 0);
  const int status = d_lastkeyread(idField, rec.data());
  if (status == S_NOTFOUND) {
    id = first;
    return true;
  }
  if (status != S_OKAY) return false;
  // Gaps are not filled: ids 1, 2 and 5 give 6.
  id = vGetLe32(rec.data()) + 1;
  return true;
}

bool createStrValue(uint8_t* rec, const uint8_t* key, const char* text) {
  uint32_t id = 0;
  if (!nextId(lawdb::PSTRVALID, kStrValSize, 1, id)) return false;
  std::memset(rec, 0, kStrValSize);
  vPutLe32(rec, id);
  std::memcpy(rec + kNameKeyAt, key, kNameKeySize);
  if (d_createrecord(lawdb::PSTRVAL, rec) != S_OKAY) return false;
  // The line chain hangs on the current record, so the entry has to be created first.
  return putLineToSet(text, lawdb::PSTRLINE, lawdb::MAILLINE, vsValueNameChars) != 0;
}

} // namespace lawrec
