// The dictionary tables as the record database engine holds them: one entry
// per file, record type, field, set, set member, sort field and compound-key
// component, and the bits of the options word and of the entries' flags.
//
// The dictionary reader (dbdict.h) fills them from a ".dbd" file; the engine
// keeps the tables of every open database combined in its task block.
#pragma once

#include <cstdint>
#include <string>

// Options word bits (d_setoption / d_clearoption).
enum : uint32_t {
  DBO_DELCHAIN = 0x1,    // reuse freed slots and nodes through their delete chains
  DBO_TRLOG = 0x2,       // commit through the transaction log
  DBO_IGNORECASE = 0x8,  // "a".."z" sort as "A".."Z"
  DBO_CLOSEFILES = 0x20, // close every file again after each read or write
  DBO_READONLY = 0x800,  // open files read-only; every file write fails with -939
  DBO_TRDEBUG = 0x1000,  // report -916 at each commit point
  DBO_NOTAF = 0x2000,    // the transaction activity file is not used at open and close
};

// File flags (dictionary and run time).
// DBF_PENDING: written by a commit after its commit point and not yet synced;
// the entered log still holds those pages.
enum : uint16_t { DBF_CHANGED = 0x1, DBF_STATIC = 0x2, DBF_PENDING = 0x4 };
// Record flags.
enum : int { DBR_STAMPS = 0x1, DBR_STATIC = 0x2, DBR_COMKEY = 0x10 };
// Field flags; flags / 1024 (when at least 1) is the optional key number.
enum : int {
  DBD_SORTFLD = 0x1,
  DBD_GROUPED = 0x2,
  DBD_UNSIGNED = 0x4,
  DBD_COMKEYED = 0x10,
  DBD_OPTKEYUNIT = 1024
};
// Set flags.
enum : int { DBS_STAMPS = 0x1 };

// One file of the combined file table. In memory the 48-byte name of the
// dictionary is replaced by the full path.
struct DbFileEntry {
  std::string name;   // full path, at most 254 characters
  int fd = -1;        // system handle, -1 when closed
  char status = 'c';  // 'o' open, 'c' closed
  char type = 'd';    // 'd' data, 'k' key, 'o' the transaction log
  uint16_t slots = 0; // slots per page
  uint16_t slotSize = 0;
  uint16_t pageSize = 0;
  uint16_t flags = 0;  // DBF_STATIC; DBF_CHANGED and DBF_PENDING at run time
  uint64_t writes = 0; // slot writes since the file was opened (d_recordchanges)
};

struct DbRecordEntry {
  int file = 0;   // combined file index
  int length = 0; // used part of a slot
  int dataOffset = 0;
  int firstField = 0; // combined field index
  int fieldCount = 0; // -1: the system record type
  int flags = 0;
};

struct DbFieldEntry {
  char keyKind = 'n'; // 'n' no key, 'd' duplicates, 'u' unique
  char type = 'c';    // c s i l f F d g k
  int length = 0;
  int dims[3] = {0, 0, 0};
  int keyFile = 0; // combined file index (keyed fields)
  int keyNo = 0;   // combined key number (keyed fields)
  int offset = 0;  // slot offset; compound key: first key entry
  int record = 0;  // combined record index
  int flags = 0;
};

struct DbSetEntry {
  int order = 'l';
  int owner = 0; // combined record index
  int ownerOffset = 0;
  int firstMember = 0; // combined member index
  int memberCount = 0;
  int flags = 0;
};

struct DbMemberEntry {
  int record = 0;
  int offset = 0;
  int firstSort = 0;
  int sortCount = 0;
};

struct DbSortEntry {
  int field = 0;
  int set = 0;
};
struct DbKeyEntry {
  int field = 0;
  int component = 0;
  int offset = 0;
  int order = 'a';
};

// The seven table kinds, in dictionary order.
enum DbTable { TB_FILE, TB_RECORD, TB_FIELD, TB_SET, TB_MEMBER, TB_SORT, TB_KEY, TB_COUNT };
