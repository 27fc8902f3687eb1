// Database files, pages and the page cache of the record database engine.
//
// Every database file is an array of pages; page zero holds the allocation
// state, data pages hold record slots and key pages hold B-tree nodes. Files
// are opened on demand under a limit of open handles (a clock closes the
// least recently used one); pages go through a second-chance page cache. The
// record and key layers reach their bytes only through the calls below.
#pragma once

#include "recorddb/dbio.h"
#include "recorddb/dbstatus.h"

#include <cstddef>
#include <cstdint>

struct DbPage;

// Page zero of every file (little-endian):
//
//   offset  width  content
//   0       i32    delete chain head: data file 0 = empty, else the last freed slot;
//                  key file -1 = empty, else the last freed node's page
//   4       i32    next never-used slot (data, from 1) or page (key, from 2)
//   8       i32    stamp counter (data file starts at 1, key file at 0)
//   12      i32    creation time (seconds since 1970, 32-bit)
//   16      i32    0
//   20      33     "Corvel Page Keeper Version 3.21A" and a zero
//   53      rest   zero up to the page size
//
// Only the first 12 bytes are read and written after a file is initialised.
// Data page n >= 1: i32 time of the last write, then the slots; slot s (from
// 1) lies in page (s-1)/slots + 1 at byte 4 + slotSize*((s-1) % slots). A
// deleted slot holds the complement of its record id and, in bytes 2-5, the
// next slot of the delete chain. Key page n >= 1 (page 1 the root): i32 time,
// i16 key count, slots from byte 6; a freed node keeps the next free page of
// the delete chain in bytes 6-9.
inline constexpr int kPageZeroRecord = 12;
inline const char kPageBanner[] = "Corvel Page Keeper Version 3.21A";

// Initialises every file of a database (exclusive access needed).
int d_initdb(int dbn = CURR_DB);
// Initialises one file of a database: file number within the database.
int d_initdbfile(int fileNo, int dbn = CURR_DB);
// Makes new, empty files of a database, all or none (exclusive access
// needed): the files given (file numbers within the database), which must
// not exist yet. Each is written whole and synced under its name with
// ".new" added, then takes its own name, in the order given and never over
// an entry that appeared meanwhile; the folders are synced before the last
// takes its name and again after it, so that on the disk the last file's
// name means every other one is there whole. A failed step removes what the
// call made (not synced: a power failure may bring a file back, whole, never
// a part of one) and is reported: -919 for a write, -900 for a sync.
int d_makedbfiles(const int* fileNos, int count, int dbn = CURR_DB);
// Closes every file of the task.
int d_closefiles();

// Slot access for the record layer and the key rebuild. The address is
// relative to the current database. With pin set the page stays in the cache
// until released.
int d_fetchrecord(DbAddr addr, uint8_t** slot, int pin);
int d_releaserecord(DbAddr addr, int unpin);
// Next never-used slot (data file) or page (key file) of a combined file.
int d_nextslot(int file, uint32_t* next);

// Internal calls of the engine (combined file indices).
int dbFetchSlot(int file, uint32_t slot, uint8_t** out, bool pin);
int dbReleaseSlot(int file, uint32_t slot, bool unpin);
int dbWriteSlot(int file, uint32_t slot, const uint8_t* src, bool unpin);
int dbKeyRead(int file, int page, uint8_t** buf, bool pin);
int dbKeyTouch(int file, int page); // mark modified and unpin
int dbKeyUnpin(int file, int page);
int dbAllocate(int file, uint32_t& number);
int dbFree(int file, uint32_t number);
int dbPageZero(int file); // reads page zero when not known
int dbReadRecordId(int file, uint32_t slot, uint16_t& id);
int dbChangeLockBit(int file, uint32_t slot, bool set);
int dbOpenFile(int file);
int dbCloseFile(int file);
void dbCloseAllFiles();
int dbCreatePools();
// The pools out of use with every page dropped; their memory stays for the
// next dbCreatePools of the same sizes.
void dbFreePools();
// Writes every changed page and page-zero record (to the log while a
// transaction commits through it and before its commit point). Files written
// are synced, or with syncFiles false only marked DBF_PENDING (a commit after
// its commit point: the log holds the pages until its checkpoint).
int dbFlushData(bool syncFiles = true);
// Inside a transaction that commits through the log: every changed page the
// log does not cover goes to its file; the pages it covers stay changed in
// the pool, and page-zero records stay where they are.
int dbFlushOutsideLog();
void dbDropPages(int firstFile, int lastFile, bool keepStatic);
// What the files hold may have changed other than through slot writes (pages
// dropped, databases opened or closed, a log recovered): d_recordchanges
// reports a new view.
void dbViewChanged();
uint64_t dbView();
// Commits (syncs to the disk) every file written since its last commit;
// -900 when a sync failed (every other file is still synced).
int dbCommitChangedFiles();
// Syncs every file marked DBF_PENDING (-900 when a sync failed; every other
// file is still synced).
int dbSyncPendingFiles();

// Used by the transaction log (dbtrans.cpp).
int dbWritePageToFile(DbPage& page);      // stamped, at page x page size
DbPage* dbCachedPage(int file, int page); // the data pool's descriptor, or none
void dbMarkPageModified(DbPage& page);
// Index blocks of the log in the index pool, addressed by their position in
// the log; a fresh block is zero-filled instead of read.
int dbIndexBlock(int32_t pos, bool fresh, uint8_t** buf);
int dbIndexTouch(int32_t pos);      // mark a cached block changed
int dbWriteIndexBlock(int32_t pos); // the block at a log position, when changed, to the log
int dbWriteIndexBlocks();           // every changed block to the log
void dbResetIndexPool();
