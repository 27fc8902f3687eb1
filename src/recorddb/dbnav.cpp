// Navigate-and-read calls.
#include "recorddb/dbnav.h"

#include "recorddb/dbkey.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbtask.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Pairs a navigation call with a record read. Each wrapper below runs its find or step first and
// passes the status in here: a nonzero status goes back unchanged with the buffer untouched, and 0
// reads the record the step left current in the current database.
int thenRead(int status, void* buffer) {
  if (status != 0) return status;
  return d_readrecord(buffer, CURR_DB);
}

constexpr int kPrefixBuffer = 4096;

} // namespace

int d_firstmemberread(int set, void* buffer) {
  return thenRead(d_findfirstmember(set, CURR_DB), buffer);
}
int d_nextmemberread(int set, void* buffer) {
  return thenRead(d_findnextmember(set, CURR_DB), buffer);
}
int d_prevmemberread(int set, void* buffer) {
  return thenRead(d_findprevmember(set, CURR_DB), buffer);
}
int d_lastmemberread(int set, void* buffer) {
  return thenRead(d_findlastmember(set, CURR_DB), buffer);
}
int d_ownerread(int set, void* buffer) {
  return thenRead(d_findowner(set, CURR_DB), buffer);
}
int d_findkeyread(int fld, const void* value, void* buffer) {
  return thenRead(d_findkey(fld, value, CURR_DB), buffer);
}
int d_firstkeyread(int fld, void* buffer) {
  return thenRead(d_firstkey(fld, CURR_DB), buffer);
}
int d_nextkeyread(int fld, void* buffer) {
  return thenRead(d_nextkey(fld, CURR_DB), buffer);
}
int d_keynextread(int fld, void* buffer) {
  return d_nextkeyread(fld, buffer);
}
int d_prevkeyread(int fld, void* buffer) {
  return thenRead(d_prevkey(fld, CURR_DB), buffer);
}
int d_lastkeyread(int fld, void* buffer) {
  return thenRead(d_lastkey(fld, CURR_DB), buffer);
}

// Scans the set linearly from its first member on every call, so repeating a call finds the same
// first match, not the next one.
int d_findmemberbyprefix(int set, int fld, const void* bytes, int length) {
  // Fields longer than the work buffer cannot be searched: nothing matches.
  if (dbEnter(CURR_DB) == 0) {
    int fi = -1;
    if (dbCheckField(fld, fi) != 0) return d_status;
    // Must precede the scan, because d_readmemfield is given no buffer size and could otherwise
    // write past the work buffer.
    if (dbTask().fields[fi].length > kPrefixBuffer) return dbSetStatus(S_EOS);
  } else {
    return d_status;
  }
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[kPrefixBuffer]());
  if (!work) return d_reporterror(S_NOMEMORY);
  if (length < 0 || length > kPrefixBuffer) length = kPrefixBuffer;
  int s = d_findfirstmember(set, CURR_DB);
  while (s == 0) {
    s = d_readmemfield(set, fld, work.get(), CURR_DB);
    if (s != 0) break;
    // The comparison is bytewise and so case-sensitive: "abc" with length 3 matches "abcde" but
    // not "Abcde", and length 0 accepts the first member read. Returning here keeps that member
    // current.
    if (std::memcmp(work.get(), bytes, size_t(length)) == 0) return 0;
    s = d_findnextmember(set, CURR_DB);
  }
  return s;
}

// Relies on the search stopping on its match.
int d_readmemberbyprefix(int set, int fld, const void* bytes, int length, void* buffer) {
  return thenRead(d_findmemberbyprefix(set, fld, bytes, length), buffer);
}
