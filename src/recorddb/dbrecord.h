// Records, sets and currency of the record database engine.
//
// A record lives in a fixed slot of its type's data file; sets join one owner
// record to a chain of member records through pointer blocks in their slots.
// All navigation works through currency: one current record per database, and
// per set a current owner and a current member.
#pragma once

#include "recorddb/dbstatus.h"

#include <cstdint>

// Record slot (little-endian, offsets within the slot):
//
//   0          u16   record id: the type's index in its database; 0x4000 the
//                    record-lock bit; a deleted slot holds the complement
//   2          i32   the record's own database address
//   6          i32   creation stamp   } only when the type carries stamps
//   10         i32   update stamp     }
//   6 or 14    bits  optional-key bits, key n at bit 7-(n-1)%8 of byte (n-1)/8
//   per set    12+   owner block: i32 count, i32 first, i32 last (+ i32 set stamp)
//   per set    12    member block: i32 owner, i32 previous, i32 next (owner 0: not connected)
//   data off.  ...   the fields at their offsets
//
// A caller's record buffer holds the data part only: field f lies at its slot
// offset minus the record's data offset.

int d_createrecord(int rec, const void* buffer, int dbn = CURR_DB);
int d_setkeyvalue(int fld, const void* value, int dbn = CURR_DB);
int d_freekeyvalues();
int d_createfromkeys(int rec, int dbn = CURR_DB);
int d_writerecord(const void* buffer, int dbn = CURR_DB);
int d_writefield(int fld, const void* value, int dbn = CURR_DB);
int d_readrecord(void* buffer, int dbn = CURR_DB);
int d_readmemfield(int set, int fld, void* buffer, int dbn = CURR_DB);
int d_currenttype(int* type, int dbn = CURR_DB);
int d_deleterecord(int dbn = CURR_DB);
int d_deleteunconnected(int dbn = CURR_DB);

int d_connectset(int set, int dbn = CURR_DB);
int d_disconnect(int set, int dbn = CURR_DB);
int d_findfirstmember(int set, int dbn = CURR_DB);
int d_findlastmember(int set, int dbn = CURR_DB);
int d_findnextmember(int set, int dbn = CURR_DB);
int d_findprevmember(int set, int dbn = CURR_DB);
int d_findowner(int set, int dbn = CURR_DB);
int d_ismemberof(int set, int dbn = CURR_DB);
int d_isownerof(int set, int dbn = CURR_DB);
// The changes to the records of a type: view moves whenever what the files
// hold may have changed other than through the engine's slot writes (an
// abort, an open or a close, a recovery); writes counts the slot writes to
// the type's data file (creating, writing, deleting, connecting or
// disconnecting a record there, whoever asks). A caller that finds both as
// they were knows that no record of the type changed in between.
struct DbRecordChanges {
  uint64_t view = 0;
  uint64_t writes = 0;
  bool operator==(const DbRecordChanges&) const = default;
};
int d_recordchanges(int rec, DbRecordChanges* changes, int dbn = CURR_DB);
// Reads the members of the set of its current owner in set order, from the
// first, without copying them: visit(context, data, length) is given each
// member's record data (what d_readrecord copies; valid during the call
// only, and visit calls no engine function) and answers whether to go on.
// Each member visited becomes the set's current member and the current
// record, as d_findnextmember leaves them. 0 when visit stopped, 1 (the end
// of the set) when every member was visited.
int d_readmembers(int set, bool (*visit)(void* context, const uint8_t* data, int length),
                  void* context, int dbn = CURR_DB);

int d_setcurrent(const DbAddr* addr, int dbn = CURR_DB);
int d_getcurrent(DbAddr* addr, int dbn = CURR_DB);
int d_setowner(int set, int dbn = CURR_DB);
int d_setmember(int set, int dbn = CURR_DB);
int d_setmemberaddr(int set, const DbAddr* addr, int dbn = CURR_DB);
int d_ownertocurrent(int set, int dbn = CURR_DB);
int d_membertocurrent(int set, int dbn = CURR_DB);

int d_setlockbit(int dbn = CURR_DB);
int d_clearlockbit(int dbn = CURR_DB);
int d_testlockbit(int dbn = CURR_DB);

int d_currentstamp(int32_t* stamp, int dbn = CURR_DB);
int d_ownerrecordstamp(int set, int32_t* stamp, int dbn = CURR_DB);
int d_memberstamp(int set, int32_t* stamp, int dbn = CURR_DB);
int d_ownerstamp(int set, int32_t* stamp, int dbn = CURR_DB);
// The commit stamp of the file holding records of type rec, for a layer
// above that keeps files of its own beside the records and must tell after
// a power failure whether a transaction committed. Inside a transaction the
// file's stamp counter (page zero) is moved on once and the moved value
// answered: it reaches the disk with the commit and only with it, so a
// stamp on the disk at or past it shows the commit took place. Outside a
// transaction the stamp the file holds. Stamps move only in transactions
// that ask for one (or, in databases whose records keep stamps, in every
// transaction that changes the file).
int d_commitstamp(int rec, int32_t* stamp, int dbn = CURR_DB);
