// The task block: the one process-wide state record of the record database
// engine, with the combined dictionary tables of every open database, the
// currency, the key stacks, the page cache and the open-file map.
//
// Private to the engine: every engine unit works on this record, and no
// code outside src/recorddb includes this header (the calls of dbdict.h,
// dbtrans.h and dbcheck.h answer what others need to know). The engine is
// not reentrant: callers serialise every call (the database service does so
// under its base lock).
#pragma once

#include "foundation/vbytes.h"
#include "recorddb/dbstatus.h"
#include "recorddb/dbtables.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// One open database.
struct DbEntry {
  std::string name;   // at most 8 characters
  std::string path;   // folder part of the name given, may be empty
  DbAddr sysAddr = 0; // address of its system record, 0 when none
  DbAddr currRec = 0; // saved current record while another database is current
  int pageSize = 0;
  int count[TB_COUNT] = {};
  int first[TB_COUNT] = {};
  int keyBase = 0; // keyed fields of the databases opened before it
};

// Page-zero record of a file in memory: the first 12 bytes of the file plus a
// changed flag. nextSlot 0 means page zero has not been read yet.
struct DbPageZero {
  int32_t delHead = 0;
  int32_t nextSlot = 0;
  int32_t stamp = 0;
  bool changed = false;
};

// The page cache's buffers come from large blocks of their own, which the
// system may back with huge pages: a cache of thousands of pages then
// faults its memory in a few steps rather than one per page. A buffer given
// back is kept for the next one of its size (see dbfile.cpp).
void* dbPageTake(size_t bytes);
void dbPageGive(void* block, size_t bytes);

template <class T>
struct DbPageAllocator {
  using value_type = T;
  DbPageAllocator() = default;
  template <class U>
  DbPageAllocator(const DbPageAllocator<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(dbPageTake(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { dbPageGive(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const DbPageAllocator<U>&) const {
    return true;
  }
};
using DbPageBuffer = std::vector<uint8_t, DbPageAllocator<uint8_t>>;

// A page descriptor of the page cache.
struct DbPage {
  int32_t file = -1;
  int32_t page = -1;
  int32_t ref = 0;
  int32_t modified = 0;
  int16_t pin = 0;
  int32_t logPos = 0; // position of the page image in the transaction log, 0 none
  DbPageBuffer buf;   // the page; its size is the buffer size
};

// Pages of the data pool numbered below this are found through its table
// by file and page (a file's table grows to its highest cached page, at
// most 16 MB); pages above it through the hash map.
inline constexpr uint32_t kDbDirectPages = 1u << 20;

struct DbPool {
  std::vector<DbPage> pages;
  // The descriptor of each cached (file, page); free descriptors are not in
  // it. A miss costs a look-up and a replacement, whatever the pool's size.
  std::unordered_map<uint64_t, int32_t> where;
  // In the data pool, pages numbered below kDbDirectPages are found in a
  // table by file and page instead: a find walks a key path page by page,
  // and one indexed read costs less than a hash look-up. An entry holds the
  // page's bytes beside its descriptor, so that a read of a cached page
  // waits for the table and the page only, not for the descriptor too.
  struct Place {
    uint8_t* bytes = nullptr; // the descriptor's buffer
    int32_t at = -1;          // the descriptor; -1 not cached
  };
  bool direct = false;
  std::vector<std::vector<Place>> table;
  int hand = 0;
  int lastFile = -1, lastPage = -1, lastPos = -1; // lastPos: the descriptor of the last hit
  int pinnedOrModified = 0;
};

// Slot of the file handle map, indexed by system handle number.
struct DbHandleSlot {
  int32_t file = -1;
  int16_t ref = 0;
};

// Path from the root to the current key position.
struct DbKeyLevel {
  int32_t page = 0;
  int32_t slot = 0;
};
struct DbKeyStack {
  std::vector<DbKeyLevel> path;
  int depth = 0;
  int state = 0; // 0/-1 none, 1 on a key, 2 between keys, 3 find again
  int keyFile = 0;
  std::vector<uint8_t> value;
  DbAddr addr = 0;
  // A position between two keys (state 2) keeps the value it was looking
  // for, so that when it must be found again (state 3) it lands between
  // the same neighbours, wherever they have moved.
  bool between = false;
  std::vector<uint8_t> target;
  DbAddr targetAddr = 0;
  bool targetHasAddr = false;
};

// Transaction log entry of one database file (dbtrans.h has the log's layout).
struct DbLogEntry {
  int32_t pages = 0;            // pages the log covers (whole index blocks); 0 untouched
  int32_t extent = 0;           // pages the file held at its first touch
  int32_t area = 0;             // position of the file's area in the log; 0 none
  bool pageZeroInLog = false;   // the file's page-zero record has been written to its area
  bool stampMoved = false;      // d_commitstamp moved the file's stamp in this transaction
  std::vector<uint32_t> bitmap; // index blocks present
};

// Transaction state of the task.
struct DbTransState {
  bool overflow = false;           // changed pages have left the data pool for the log
  bool committing = false;         // the commit is under way
  bool headerWritten = false;      // the log was created since the databases were opened
  int32_t nextPos = 0;             // next free position in the log
  std::vector<DbLogEntry> entries; // per database file
  int logFd = -1;                  // the log, held under a write lock while open
  std::string logName;             // its full name, as entered in the activity file
  bool syncFailed = false;         // a file written in the transaction could not be synced
  // The log holds a chain of commits (dbtrans.cpp): the commits since the
  // last checkpoint, each a record and its pages.
  bool entered = false;       // the log is entered in the activity file
  int32_t slot = 0;           // position of the active transaction's commit record
  bool recordWritten = false; // that record has been written (not yet synced)
  bool chainStart = false;    // it starts a new chain (the chain head names it)
  int32_t tail = 0;           // end of the chain's last commit: where the next one goes
  uint32_t seq = 1;           // sequence number of the next commit record
  int pending = 0;            // commits in the chain whose pages may not be on the disk
  bool final = false;         // the active transaction passed its commit point
  bool replay = false;        // the files must be brought up to date from the log on the disk
                              // before anything else (a step after a commit point failed)
  // Log writes at consecutive positions not yet handed to the system: a
  // commit gathers them into one write (dbtrans.cpp) until its log is synced.
  bool gathering = false;
  std::vector<uint8_t> gathered;
  int32_t gatheredAt = 0;        // log position of gathered's first byte
  std::vector<uint8_t> readBack; // a commit's bytes read back for its CRC
};

struct DbRename {
  std::string db;
  int file = 0;
  std::string name;
};
struct DbKeyValue {
  int field = 0;
  std::vector<uint8_t> value;
};

// Sort table entry: companion, primary sort character, expansion, weight.
using DbSortTable = std::array<std::array<uint8_t, 4>, 256>;

struct DbTask {
  bool initialised = false;
  std::string userId;
  int openState = 0; // 0 none, 1 shared, 2 exclusive
  char openMode = 0;
  bool lockMgrInUse = true;
  uint32_t options = 3;
  uint32_t options2 = 0;
  std::string transId; // empty: no transaction
  int currDb = -1;
  int defaultDb = -1;
  int lockTimeout = 10;
  double backoff = 0.01;
  DbErrorCallback errorCallback = nullptr;

  std::vector<DbEntry> dbs;
  std::vector<DbFileEntry> files; // databases' files, then the transaction log entry
  std::vector<DbRecordEntry> records;
  std::vector<DbFieldEntry> fields;
  std::vector<DbSetEntry> sets;
  std::vector<DbMemberEntry> members;
  std::vector<DbSortEntry> sorts;
  std::vector<DbKeyEntry> keys;
  bool anyStamps = false;

  // Currency.
  DbAddr currRec = 0;
  std::vector<DbAddr> currOwner;     // per combined set
  std::vector<DbAddr> currMember;    // per combined set
  std::vector<DbKeyStack> keyStacks; // per combined key number
  int currKeyField = -1;             // combined field index of the key field used last
  int currKeyFile = -1;              // current key file of the page layer
  std::vector<DbKeyValue> keyValues; // d_setkeyvalue list

  // Files and pages.
  std::vector<DbPageZero> pz;        // per combined file
  std::vector<DbHandleSlot> handles; // indexed by system handle
  int openCount = 0;
  int maxOpen = 8;
  int handleHand = 0;
  int dataPages = 16, indexPages = 4;
  // Above 0: the data pool is sized from the files at each open
  // (d_setfilepages), with at least this many pages.
  int leastDataPages = 0;
  bool poolsExist = false;
  DbPool dataPool, indexPool;
  std::vector<uint8_t> scratch;   // one page of the largest page size
  std::vector<uint8_t> readAhead; // a run of pages read around a missed one
  int largestPage = 0;

  // Transactions and the transaction activity file.
  DbTransState trans;
  int tafFd = -1;
  bool tafRegistered = false;
  // The activity file the task is entered in, and whether it was open for
  // reading only then: a registration kept over a switch (dbCloseToSwitch)
  // is given up as it was made.
  std::string tafEnteredPath;
  bool tafEnteredReadOnly = false;
  int16_t lockMgrType = 0; // no lock manager is ever installed

  // Configuration.
  std::string dbdpath, dbfpath, ctbpath, logpath, tafpath, lockmgr;
  bool dbdpathSet = false, dbfpathSet = false, ctbpathSet = false, logpathSet = false,
       tafpathSet = false, lockmgrSet = false, userIdSet = false;
  std::vector<DbRename> renames;
  std::unique_ptr<DbSortTable> sortTable;
};

// The task block; its defaults are set by the first entry check.
DbTask& dbTask();

// Entry check of every public call (see dbstatus.h for the statuses). Sets the
// defaults on the first call, sets the status to 0 and, unless dbn is NO_DB,
// makes the database named current. Returns the status.
int dbEnter(int dbn);

// Argument checks; each reports its error and returns it, or returns 0 and
// gives the combined index.
int dbCheckRecord(int rec, int& index);
int dbCheckSet(int set, int& index);
int dbCheckField(int fld, int& index);

// Sets the global status to a positive code (or 0) and returns it.
int dbSetStatus(int code);

// True while a database is open.
inline bool dbIsOpen() {
  return dbTask().openState != 0;
}

// The bytes of (file, page) when the data pool holds the page under its
// table, marked as used as every fetch marks it (the page's and its file's
// reference bits); nullptr otherwise, and then the caller fetches it the
// full way (dbKeyRead, dbFetchSlot), which reads it. Neither pins nor
// reads: the way of a read whose page is cached, as most are once a
// cache holds the files, without the full fetch's steps for a miss.
inline uint8_t* dbCachedBytes(DbTask& t, int file, int page) {
  DbPool& pool = t.dataPool;
  if (!pool.direct || uint32_t(page) >= kDbDirectPages || size_t(file) >= pool.table.size())
    return nullptr;
  const std::vector<DbPool::Place>& v = pool.table[size_t(file)];
  if (size_t(page) >= v.size()) return nullptr;
  const DbPool::Place& place = v[size_t(page)];
  if (place.at < 0 || !place.bytes) return nullptr;
  pool.pages[size_t(place.at)].ref = 1;
  const int fd = t.files[size_t(file)].fd;
  if (fd >= 0 && size_t(fd) < t.handles.size()) t.handles[size_t(fd)].ref = 1;
  return place.bytes;
}

// Little-endian access to page and slot bytes, in the engine's signed terms.
inline int16_t dbGet16(const uint8_t* p) {
  return int16_t(vGetLe16(p));
}
inline uint16_t dbGetU16(const uint8_t* p) {
  return vGetLe16(p);
}
inline int32_t dbGet32(const uint8_t* p) {
  return int32_t(vGetLe32(p));
}
inline void dbPut16(uint8_t* p, int v) {
  vPutLe16(p, uint32_t(v));
}
inline void dbPut32(uint8_t* p, int64_t v) {
  vPutLe32(p, uint32_t(v));
}
