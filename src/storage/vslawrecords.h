// Record layouts of a module's "law" database as module storage packs them by
// hand, and the small helpers that build their keys. Internal to module
// storage: the value dictionaries, the dictionary export and import, the masks
// and the key lists share it so that each layout is written down once; other
// code goes through their calls.
//
// A record buffer is the data part of the record's slot (fields at their slot
// offset minus the record's data offset), little-endian:
//
//   DOC        22 bytes    0: DOCID u32, 4: DOCLEN, 8: DOCDTG, 12: DOCDLCNAME,
//                          16: DOCDLCTEXT (u32 each), 20: DOCSTATUS u16
//   PARAM      4001 bytes  0: kind (u8, duplicate key PARAMKEY)
//                          1: PARAMBIT, 4000 bytes packed set (+ PBIT/LAWBIT)
//   MAILPARAM  4071 bytes  0: kind (u8, unique key MAILPARAMKEY)
//                          1: MAILPARAMBIT, 4070 bytes packed set (+ MAILBIT/BIT)
//   DBCHANGE   2012 bytes  0: DBCDATE u32, 4: DBCDLC u32 (together key DBC)
//                          8: DBCBITGET 1002 bytes (+ DBCGETBIT/LAWBIT)
//                          1010: DBCBITCHANGE 1002 bytes (+ DBCHANGEBIT/LAWBIT)
//   PFIELD     8 bytes     0: PFIELDID i16, 2: PFIELDTYPE u16, 4: PFIELDDLC u32
//   PVALUE     4 bytes     0: PVALUEID u32 (a PSTRVALID or PTOPVALID)
//   PSHVALUE   17 bytes    0: PSHVALUEFIELDID u16, 2: PSHVALUENAME char[15]
//                          (PSHVALUEKEY = both, 17 bytes)
//   PDTVALUE   6 bytes     0: PDTVALUEFIELDID u16, 2: PDTVALUEDT u32
//                          (PDTVALUEKEY = both, 6 bytes)
//   PSTRVAL    554 bytes   0: PSTRVALID u32, 4: PSTRVALFIELDID u16,
//                          6: PSTRVALNAME char[65] (PSTRVALKEY = 4..70, unique),
//                          71: PSTRVALBIT 483 bytes (+ PSTRBIT/BIT)
//   PTOPVAL    529 bytes   0: PTOPVALID u32, 4: PTOPVALFIELDID u16,
//                          6: PTOPVALNAME char[65] (PTOPVALKEY = 4..70, duplicates),
//                          71: PTOPVALBIT 458 bytes (+ PTOPBIT/BIT)
//
// Names are zero-filled; a name field keeps at most one character less than
// its width (64 of 65, 14 of 15), the rest of a longer text goes into the
// record's line chain (storage/vslinechain.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace lawrec {

// Sizes of the record buffers.
constexpr size_t kDocSize = 22;
constexpr size_t kParamSize = 4001;
constexpr size_t kMailParamSize = 4071;
constexpr size_t kChangeSize = 2012;
constexpr size_t kFieldSize = 8;
constexpr size_t kValueSize = 4;
constexpr size_t kShValueSize = 17;
constexpr size_t kDtValueSize = 6;
constexpr size_t kStrValSize = 554;
constexpr size_t kTopValSize = 529;

// Field offsets in the buffers.
constexpr size_t kDocIdAt = 0;
constexpr size_t kDocLenAt = 4;         // DOCLEN
constexpr size_t kDocDtgAt = 8;         // DOCDTG
constexpr size_t kDocDlcNameAt = 12;    // DOCDLCNAME
constexpr size_t kDocDlcTextAt = 16;    // DOCDLCTEXT
constexpr size_t kDocStatusAt = 20;     // DOCSTATUS
constexpr size_t kFieldTypeAt = 2;      // PFIELDTYPE
constexpr size_t kFieldChangeAt = 4;    // PFIELDDLC
constexpr size_t kShValueFieldIdAt = 0; // PSHVALUEFIELDID
constexpr size_t kShValueNameAt = 2;    // PSHVALUENAME
constexpr size_t kShValueNameSize = 15;
constexpr size_t kDtValueFieldIdAt = 0; // PDTVALUEFIELDID
constexpr size_t kDtValueDateAt = 2;    // PDTVALUEDT
// PSTRVAL and PTOPVAL alike: the name key (field id, then name) from byte 4.
constexpr size_t kNameKeyAt = 4; // PSTRVALKEY, PTOPVALKEY
constexpr size_t kNameKeySize = 67;
constexpr size_t kNameFieldIdAt = 4; // PSTRVALFIELDID, PTOPVALFIELDID
constexpr size_t kNameAt = 6;        // PSTRVALNAME, PTOPVALNAME
constexpr size_t kNameSize = 65;

// Writes the key of a dictionary entry into size bytes at key: the field id
// (u16) and the first `chars` characters of text, zero-filled. It is the
// PSTRVALKEY and PTOPVALKEY part of an entry, and a PSHVALUE record as a
// whole. A null text counts as empty.
void nameKey(uint8_t* key, size_t size, int32_t fieldId, const char* text, int32_t chars);

// The highest id under the unique id key idField (PSTRVALID, PTOPVALID) plus
// 1, read through a buffer of recordSize bytes; `first` when there is none.
// False when the engine fails.
bool nextId(int idField, size_t recordSize, uint32_t first, uint32_t& id);

// Creates the line dictionary entry with the name key (kNameKeySize bytes:
// field id and first 64 characters of text) under the next id, with the
// characters of text past the first 64 in its line chain. rec (kStrValSize
// bytes) holds the new record, which is the current record afterwards. False
// when the engine fails (the caller's transaction undoes the rest).
bool createStrValue(uint8_t* rec, const uint8_t* key, const char* text);

} // namespace lawrec
