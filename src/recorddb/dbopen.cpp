// Opening and closing databases, and the lock calls of single-user mode.
#include "recorddb/dbopen.h"

#include "recorddb/dbdict.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbtaf.h"
#include "recorddb/dbtask.h"
#include "recorddb/dbtrans.h"

#include <algorithm>

namespace {

// Deepest B-tree a key file of 0xFFFFFF pages can hold with at least three
// keys per node, plus one.
constexpr int kKeyDepth = 17;

// Strikes the task's entry off the activity file it was entered in, under
// the mode it was entered with.
int leaveActivityFile(DbTask& t) {
  if (!t.tafRegistered) return 0;
  const std::string path = t.tafpath;
  const uint32_t options = t.options;
  if (t.tafpath != t.tafEnteredPath) {
    // The handle may be of the file now named; the entry is in the other.
    dbTafClose();
    t.tafpath = t.tafEnteredPath;
  }
  t.options = t.tafEnteredReadOnly ? (t.options | DBO_READONLY) : (t.options & ~DBO_READONLY);
  const int status = dbTafUnregister();
  t.options = options;
  if (t.tafpath != path) dbTafClose();
  t.tafpath = path;
  t.tafRegistered = false;
  return status;
}

// Closing all databases: an active transaction is aborted, otherwise the
// page cache is flushed; the log goes; the task leaves the activity file
// (unless it stays entered for a switch).
int closeAll(DbTask& t, bool stayEntered = false) {
  if (t.dbs.empty()) return stayEntered ? 0 : leaveActivityFile(t);
  int status = 0;
  if (dbInTransaction())
    d_transabort();
  else
    status = dbFlushData();
  if (int s = dbLogShutdown(); s && !status) status = s;
  dbDropPages(0, int(t.files.size()) - 1, false);
  dbCloseAllFiles();
  t.sortTable.reset();
  dbRemoveDatabases(0);
  t.keyValues.clear();
  t.keyStacks.clear();
  dbFreePools();
  t.openState = 0;
  t.currDb = t.defaultDb = -1;
  t.currRec = 0;
  t.currOwner.clear();
  t.currMember.clear();
  t.currKeyField = t.currKeyFile = -1;
  t.transId.clear();
  t.lockMgrInUse = true;
  t.largestPage = 0;
  if (stayEntered && t.tafRegistered) return status;
  if (t.tafRegistered) {
    if (int s = leaveActivityFile(t); s && !status) status = s;
  } else {
    dbTafClose();
  }
  t.tafRegistered = false;
  return status;
}

// Undo of a failed open: the databases from `first` on are removed.
int undo(DbTask& t, int first, int status) {
  if (first == 0) {
    leaveActivityFile(t);
    dbTafClose();
    t.tafRegistered = false;
    dbCloseAllFiles();
    t.sortTable.reset();
    dbRemoveDatabases(0);
    t.keyStacks.clear();
    dbFreePools();
    t.openState = 0;
    t.currDb = t.defaultDb = -1;
    t.currRec = 0;
    t.currOwner.clear();
    t.currMember.clear();
  } else {
    for (int f = t.dbs[first].first[TB_FILE]; f < int(t.files.size()); ++f) dbCloseFile(f);
    dbRemoveDatabases(first);
  }
  return dbSetStatus(status);
}

int openDatabases(DbTask& t, const char* names, bool add) {
  const int first = int(t.dbs.size());
  dbViewChanged();
  if (!add) {
    if (int s = dbReadEnvironment()) return undo(t, first, s);
    if (int s = dbReadSortTable()) return undo(t, first, s);
  }
  if (int s = dbLoadDictionaries(names)) return undo(t, first, s);
  t.openState = 2;
  const bool readOnly = (t.options & DBO_READONLY) != 0;
  // An entry kept from a switch serves only the same file and mode.
  if (!add && t.tafRegistered &&
      ((t.options & DBO_NOTAF) || t.tafEnteredPath != t.tafpath ||
       t.tafEnteredReadOnly != readOnly))
    leaveActivityFile(t);
  if (!add && !(t.options & DBO_NOTAF)) {
    // Register with the activity file, then apply the logs of commits
    // that did not finish before anything is read.
    if (!t.tafRegistered) {
      if (int s = dbTafRegister()) return undo(t, first, s);
      t.tafEnteredPath = t.tafpath;
      t.tafEnteredReadOnly = readOnly;
    }
    if (int s = dbApplyWaitingLogs()) return undo(t, first, s);
  }
  dbLogPrepare();
  // Key stacks, one per keyed field; the page cache on the first open.
  int keyed = 0;
  for (const DbFieldEntry& f : t.fields)
    if (f.keyKind != 'n') keyed = std::max(keyed, f.keyNo + 1);
  t.keyStacks.resize(size_t(keyed));
  for (const DbFieldEntry& f : t.fields) {
    if (f.keyKind == 'n') continue;
    DbKeyStack& ks = t.keyStacks[f.keyNo];
    if (ks.path.empty()) {
      ks.path.assign(kKeyDepth, DbKeyLevel{});
      ks.keyFile = f.keyFile;
    }
  }
  if (int s = dbCreatePools()) return undo(t, first, s);
  t.currOwner.resize(t.sets.size(), 0);
  t.currMember.resize(t.sets.size(), 0);
  // Currency: the system record of a database is its current record and
  // the current owner of every set it owns.
  for (int i = first; i < int(t.dbs.size()); ++i) {
    DbEntry& e = t.dbs[i];
    e.currRec = 0;
    e.sysAddr = 0;
    for (int r = e.first[TB_RECORD]; r < e.first[TB_RECORD] + e.count[TB_RECORD]; ++r) {
      if (t.records[r].fieldCount != -1) continue;
      e.sysAddr = dbMakeAddr(t.records[r].file - e.first[TB_FILE], 1);
      e.currRec = e.sysAddr;
      for (int s = e.first[TB_SET]; s < e.first[TB_SET] + e.count[TB_SET]; ++s)
        if (t.sets[s].owner == r) t.currOwner[s] = e.sysAddr;
    }
  }
  if (!add) {
    t.currDb = t.defaultDb = first;
    t.currRec = t.dbs[first].currRec;
  }
  return dbSetStatus(0);
}

int lockCall(int dbn) {
  return dbEnter(dbn);
}

} // namespace

int d_opendb(const char* names, const char* mode) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  // The task stays entered in the activity file for the databases it opens
  // now (see dbCloseToSwitch); an open refused here leaves it.
  closeAll(t, true);
  const auto refuse = [&t](int status) {
    leaveActivityFile(t);
    return d_reporterror(status);
  };
  char m = mode ? mode[0] : 0;
  switch (m) {
    case 'n':
    case 'o':
    case 't':
      t.lockMgrInUse = false;
      t.openMode = 'x';
      break;
    case 'x':
    case 's':
      // No lock manager is ever installed.
      return refuse(S_NOLOCKCOMM);
    case 0:
      // Without a mode the lock-manager setting stays; it is on unless an
      // earlier open switched it off, and nothing can reach a lock manager.
      if (t.lockMgrInUse) return refuse(S_NOLOCKCOMM);
      t.openMode = 'x';
      break;
    default:
      return refuse(S_BADTYPE);
  }
  return openDatabases(t, names, false);
}

int d_adddb(const char* names) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  if (t.dbs.empty()) return d_reporterror(S_DBOPEN);
  if (!t.transId.empty()) return d_reporterror(S_TRACTIVE);
  // The log's header names the files open; it is written anew for the
  // larger set at the next transaction. A commit still to be completed
  // from the log is completed first.
  if (int s = dbLogShutdown()) return s;
  return openDatabases(t, names, true);
}

int d_closedb() {
  if (int s = dbEnter(NO_DB)) return s;
  if (int s = closeAll(dbTask())) return dbSetStatus(s);
  return d_status;
}

int dbCloseToSwitch() {
  if (int s = dbEnter(NO_DB)) return s;
  if (int s = closeAll(dbTask(), true)) return dbSetStatus(s);
  return d_status;
}

int d_settimeout(int timeout) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  if (t.dbs.empty()) return d_reporterror(S_DBOPEN);
  t.lockTimeout = timeout;
  return 0;
}

// Every database is open exclusively: lock requests succeed at once and
// change nothing, and every object reads as free.
int d_lockrecord(int, int, int dbn) {
  return lockCall(dbn);
}
int d_lockset(int, int, int dbn) {
  return lockCall(dbn);
}
int d_lockkey(int, int, int dbn) {
  return lockCall(dbn);
}
int d_freerecordlock(int, int dbn) {
  return lockCall(dbn);
}
int d_freesetlock(int, int dbn) {
  return lockCall(dbn);
}
int d_freekeylock(int, int dbn) {
  return lockCall(dbn);
}

int d_recordlockstate(int, int* letter, int dbn) {
  if (int s = lockCall(dbn)) return s;
  if (letter) *letter = 'f';
  return 0;
}

int d_setlockstate(int, int* letter, int dbn) {
  if (int s = lockCall(dbn)) return s;
  if (letter) *letter = 'f';
  return 0;
}

int d_keylockstate(int, int* letter, int dbn) {
  if (int s = lockCall(dbn)) return s;
  if (letter) *letter = 'f';
  return 0;
}

int d_freeall() {
  if (int s = dbEnter(NO_DB)) return s;
  if (dbTask().dbs.empty()) return d_reporterror(S_DBOPEN);
  return 0;
}
