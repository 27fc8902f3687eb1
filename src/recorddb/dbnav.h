// Navigate-and-read calls: walk a set or a key and read the record reached
// into the caller's buffer in one step, and search the members of a set for a
// field beginning with given bytes. They work on the current database.
#pragma once

#include "recorddb/dbstatus.h"

// Each performs its navigation call and, when that gives 0, reads the new
// current record with d_readrecord; a status of 1 (end of a set) or 2 (end
// of the keys) comes back without a read.
int d_firstmemberread(int set, void* buffer);
int d_nextmemberread(int set, void* buffer);
int d_prevmemberread(int set, void* buffer);
int d_lastmemberread(int set, void* buffer);
int d_ownerread(int set, void* buffer);
int d_findkeyread(int fld, const void* value, void* buffer);
int d_firstkeyread(int fld, void* buffer);
int d_nextkeyread(int fld, void* buffer);
int d_keynextread(int fld, void* buffer); // the second entry point of d_nextkeyread
int d_prevkeyread(int fld, void* buffer);
int d_lastkeyread(int fld, void* buffer);

// The first member of the set whose field begins with the given bytes becomes
// the set's current member and the current record: 0, or 1 when none
// matches. Fields longer than 4096 bytes cannot be searched.
int d_findmemberbyprefix(int set, int fld, const void* bytes, int length);
// The same, and the matching member is read into the buffer.
int d_readmemberbyprefix(int set, int fld, const void* bytes, int length, void* buffer);
