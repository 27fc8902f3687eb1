/*
 * Walks short value records in key order, one group at a time, where a group is a run of texts
 * with the same leading characters. open() positions the engine and loads the first group; next()
 * and prev() move inside the loaded list and read the engine again only at its ends. The key
 * buffer and the engine's position carry over between calls, so open() must come first.
 */
#include "storage/vsshortvalue.h"

#include <algorithm>
#include <cstring>

#include "foundation/vbytes.h"
#include "foundation/vsync.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbstatus.h"
#include "storage/vslawrecords.h"
#include "storage/vslinechain.h"
#include "storage/vsvaluerec.h"

using namespace lawrec;

bool vsShortValueCursor::readFull(vString& text) {
  const char* name = reinterpret_cast<const char*>(key + kShValueNameAt);
  // The length is bounded because a name that fills its whole field has no terminating zero.
  const vString prefix(name, int32_t(strnlen(name, kShValueNameSize)));
  text.assign("");
  vYield();
  return readLineChain(text, lawdb::PSHVALUELINE, prefix.c_str()) != 0;
}

bool vsShortValueCursor::sameGroup(const vString& a, const vString& b) const {
  return std::strncmp(a.c_str(), b.c_str(), size_t(vsShortNameChars)) == 0;
}

void vsShortValueCursor::addToGroup(const vString& text) {
  const auto at = std::lower_bound(
      values.begin(), values.end(), text,
      [](const vString& a, const vString& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });
  // Texts already in the group are dropped, so values stays strictly ascending.
  if (at != values.end() && std::strcmp(at->c_str(), text.c_str()) == 0) return;
  values.insert(at, text);
}

int32_t vsShortValueCursor::fieldId() const {
  return key != nullptr ? int32_t(vGetLe16(key + kShValueFieldIdAt)) : 0;
}

// Adds the records that follow in the direction while their first 14
// characters equal the group's; at the first that differs, or leaves the
// field, the engine steps back onto the group's last record.
void vsShortValueCursor::extendGroup(const vString& first, bool forward) {
  const int32_t field = fieldId();
  for (;;) {
    vYield();
    const int status =
        forward ? d_nextkeyread(lawdb::PSHVALUEKEY, key) : d_prevkeyread(lawdb::PSHVALUEKEY, key);
    if (status != S_OKAY) return;
    vString text;
    // The field is tested first, so no line chain is read for a foreign record. Stepping back lets
    // the next collect() start with the record that ended this group instead of skipping it.
    if (fieldId() != field || !readFull(text) || !sameGroup(text, first)) {
      vYield();
      if (forward)
        d_prevkeyread(lawdb::PSHVALUEKEY, key);
      else
        d_nextkeyread(lawdb::PSHVALUEKEY, key);
      return;
    }
    addToGroup(text);
  }
}

// Reads the next record in the direction as the start of a new group and
// gathers the rest of its group.
int32_t vsShortValueCursor::collect(bool forward) {
  values.clear();
  position = 0;
  vString first;
  vYield();
  if ((forward ? d_nextkeyread(lawdb::PSHVALUEKEY, key) : d_prevkeyread(lawdb::PSHVALUEKEY, key)) !=
          S_OKAY ||
      !readFull(first))
    return 0;
  addToGroup(first);
  extendGroup(first, forward);
  return int32_t(values.size());
}

int32_t vsShortValueCursor::open(int32_t fieldId, const char* start, bool backward,
                                 const char* target) {
  static_assert(sizeof keyBuffer == kShValueSize, "a whole short value record");
  std::memset(keyBuffer, 0, sizeof keyBuffer);
  if (start != nullptr && *start != 0) {
    nameKey(keyBuffer, sizeof keyBuffer, fieldId, start, vsShortNameChars);
  } else {
    // Without a start text the key is an extreme name of the field: all 0xFF going backward, a
    // single byte 1 going forward.
    vPutLe16(keyBuffer, uint32_t(fieldId));
    if (backward)
      std::memset(keyBuffer + 2, 0xFF, vsShortNameChars);
    else
      keyBuffer[2] = 1;
  }
  key = keyBuffer;
  position = 0;
  values.clear();
  vYield();
  if (d_findkeyread(lawdb::PSHVALUEKEY, key, key) != S_OKAY) return 0;
  vString first;
  if (!readFull(first)) return 0;
  addToGroup(first);
  extendGroup(first, !backward);
  // A match returns 1, not the group size: with three values and the target third, position
  // becomes 2. Without a match position stays 0 and the result is 3.
  if (target != nullptr) {
    for (size_t i = 0; i < values.size(); ++i) {
      if (std::strcmp(values[i].c_str(), target) == 0) {
        position = int32_t(i);
        return 1;
      }
    }
  }
  return int32_t(values.size());
}

int32_t vsShortValueCursor::next() {
  if (position + 1 < int32_t(values.size())) {
    ++position;
    return 1;
  }
  return collect(true);
}

int32_t vsShortValueCursor::prev() {
  if (position > 0 && position < int32_t(values.size())) {
    --position;
    return 1;
  }
  // The list is ascending whichever way it was read, so moving back enters at its end: three
  // values give position 2.
  const int32_t n = collect(false);
  position = n > 0 ? n - 1 : 0;
  return n;
}

const vString* vsShortValueCursor::current() const {
  return position >= 0 && position < int32_t(values.size()) ? &values[size_t(position)] : nullptr;
}
