// B-tree key files of the record database engine: key values and their
// comparison, searching and stepping with a per-field key stack, insertion
// with node splits and deletion with rotation and merging.
//
// Several keyed fields may share one key file; their entries are told apart
// by a key number kept in every entry. The record layer (dbrecord.h) inserts
// and deletes keys as records change; callers find records through the
// public calls below.
#pragma once

#include "recorddb/dbstatus.h"

#include <cstdint>

// Key page (node), little-endian; page 1 is the root:
//
//   offset              width      content
//   0                   i32        time of the node's last write
//   4                   i16        key count c
//   6                   c x slot   slots 0..c-1
//   6 + c x slot        i32        rightmost child (keys above the last key)
//
// Slot (the key file's slot size): i32 child page (-1 in a leaf), i16 key
// number relative to the database, the key value (the field's length, unused
// bytes zero), i32 database address of the record. Entries order by key
// number, then value, then (keys with duplicates) address.

// Public key calls.
int d_findkey(int fld, const void* value, int dbn = CURR_DB);
int d_firstkey(int fld, int dbn = CURR_DB);
int d_lastkey(int fld, int dbn = CURR_DB);
int d_nextkey(int fld, int dbn = CURR_DB);
int d_prevkey(int fld, int dbn = CURR_DB);
int d_readkey(void* buffer);
int d_keysfromcurrent(int dbn = CURR_DB);

// Internal calls, also used by the key rebuild of module storage (combined
// field index; the value in its key form; the database address of the record).
int d_insertkey(int fieldIndex, const void* value, DbAddr addr);
// Builds a compound key value from a record's slot, with the descending
// components transformed when asked.
int d_buildkey(int fieldIndex, const uint8_t* slot, uint8_t* buffer, int transform);
// Status 3 when the optional key of the field is stored in the slot, 0 when
// not; -901 for a field without an optional key number.
int d_optkeystored(int fieldIndex, const uint8_t* slot);

// Engine-internal.
// The key value of a field built from a record's slot (string fields as
// strings, compound keys from their components, transformed).
void dbKeyFromSlot(int fieldIndex, const uint8_t* slot, uint8_t* out);
// The key value of a field from a caller's value in the field's natural layout.
void dbKeyFromValue(int fieldIndex, const uint8_t* value, uint8_t* out);
// Deletes one entry; status 2 when it is missing.
int dbDeleteKey(int fieldIndex, const uint8_t* value, DbAddr addr);
// 0 when a value exists for the field (address returned), 2 when not.
int dbKeyExists(int fieldIndex, const uint8_t* value, DbAddr* addr);
// Field comparison: keys, group members and set sort fields.
int dbFieldCompare(int fieldIndex, const uint8_t* a, const uint8_t* b);
// All key positions of a key file must be found again before their next step.
void dbInvalidateKeyPositions(int keyFile);
// True when the field is keyed and, for an optional key, stored in the slot.
bool dbKeyActive(int fieldIndex, const uint8_t* slot);
