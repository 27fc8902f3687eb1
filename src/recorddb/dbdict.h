// Database dictionaries (.dbd), the configuration calls that precede opening,
// the environment variables and the sort table "rurur.ctb".
//
// A dictionary lists a database's files, record types, fields, sets, set
// members, sort fields and compound-key components. The open call loads the
// dictionaries of the databases it opens into the combined tables of the
// engine (dbtables.h); the dictionary reader checks every index and size first, so
// that a damaged file is refused with -21 instead of being trusted.
#pragma once

#include "recorddb/dbstatus.h"
#include "recorddb/dbtables.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Dictionary file layout (little-endian, no padding):
//
//   offset  width        content
//   0       6            "V3.00" followed by 0x1A
//   6       u16          page size
//   8..20   7 x u16      counts: files, record types, fields, sets, members, sort entries, key entries
//   22      60 / file    name[48] zero-padded, i16 handle, char status, char type ('d'/'k'),
//                        u16 slots per page, u16 slot size, u16 page size, u16 flags (2 static)
//   then    12 / record  i16 file, length, data offset, first field, field count (-1 system), flags
//   then    20 / field   char key kind ('n','d','u'), char type, i16 length, i16 dims[3],
//                        i16 key file, i16 key number, i16 offset, i16 record, i16 flags
//   then    12 / set     i16 order, owner record, owner offset, first member, member count, flags
//   then    8 / member   i16 record, offset, first sort entry, sort count
//   then    4 / sort     i16 field, set
//   then    8 / key      i16 compound field, component field, offset within the value, order
//   rest                 record, field and set names, each followed by "\n" (not read)
inline constexpr size_t kDbdHeaderSize = 22;
inline constexpr size_t kDbdFileSize = 60, kDbdRecordSize = 12, kDbdFieldSize = 20,
                        kDbdSetSize = 12, kDbdMemberSize = 8, kDbdSortSize = 4, kDbdKeySize = 8;
inline constexpr size_t kDbdNameSize = 48;
// Longest key value.
inline constexpr int kMaxKeyLength = 256;

// One dictionary as read from its file, indices relative to the dictionary.
struct DbDictionary {
  int pageSize = 0;
  int count[TB_COUNT] = {};
  std::vector<DbFileEntry> files; // name: the 48-byte name, cut at its zero
  std::vector<DbRecordEntry> records;
  std::vector<DbFieldEntry> fields;
  std::vector<DbSetEntry> sets;
  std::vector<DbMemberEntry> members;
  std::vector<DbSortEntry> sorts;
  std::vector<DbKeyEntry> keys;
};

// Reads a dictionary from its bytes. Returns 0, or -21 (no report) for a wrong
// signature, a short file, or tables whose indices, sizes or offsets do not
// hold together.
int dbParseDictionary(const uint8_t* data, size_t size, DbDictionary& out);

// Configuration calls (no database number).
int d_settafpath(const char* path);
int d_setlogpath(const char* path);
int d_setctbpath(const char* path);
int d_setoption(int bits);
int d_clearoption(int bits);
int d_setfiles(int count);
int d_setpages(int dataPages, int indexPages);
// The data pool sized at each open from the files of the databases opened:
// a page for every page they hold and a quarter more for their growth, at
// least leastPages (8 or more), and beyond that at most what 256 MB or a
// quarter of the memory available holds. A pool's memory is taken only as
// its pages are first read, so a large pool costs only what is used of it.
// d_setpages gives a fixed size again. -20 while a database is open.
int d_setfilepages(int leastPages, int indexPages);
int d_renfile(const char* dbName, int fileNo, const char* newName);
int d_freerenames();
int d_setsortentry(int ch, int companion, const char* pair, int weight);
// The options word (DBO_ bits of dbtables.h).
uint32_t dbOptions();
// The files of an open database: their count (0 when none is open), and the
// full name of file fileNo (-905 when there is no such file).
int dbFileCount(int dbn = CURR_DB);
int dbFileName(int fileNo, std::string& name, int dbn = CURR_DB);
// The number of the current database, -1 when none is open (the engine's
// status is left as it is).
int dbCurrentDatabase();

// Open-time steps (used by the open call).
int dbReadEnvironment(); // the environment variables
int dbReadSortTable();   // "rurur.ctb" from the sort-table folder; missing is no error
// Loads the dictionaries of the ";"-separated names behind the open databases.
int dbLoadDictionaries(const char* names);
// Cuts databases from..end out of the combined tables.
void dbRemoveDatabases(int from);

// Sort-table comparison of two strings of at most n characters.
int dbSortCompare(const uint8_t* a, const uint8_t* b, int n);

// Path helpers: both "/" and "\" separate folders; "X:" is a drive prefix.
bool dbIsSeparator(char c);
bool dbIsAbsolute(const std::string& path);
