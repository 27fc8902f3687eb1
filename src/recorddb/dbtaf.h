// The transaction activity file: one small record shared by every task that
// uses the same databases. Tasks register in it when they open databases;
// a commit enters its transaction log there while the log's pages go to the
// database files and strikes it off afterwards, so that a task opening the
// databases after a crash learns which logs must be applied first.
//
// Used by the open and close calls (dbopen.cpp) and the commit (dbtrans.cpp).
// Every change happens under the file's lock: a region lock (an
// open-file-description lock, so that tasks of one process exclude each
// other too) or, with bit value 2 of the second options word, a marker file
// whose successful deletion is holding the lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Transaction activity file ("rurur.taf" unless configured), one record,
// little-endian:
//
//   offset  width    content
//   0       i16      lock manager type of the tasks using it
//   2       i16      number of tasks that have it open
//   4       255      lock manager name (zero-padded)
//   259     i16      number of transaction logs waiting to be applied (0..9)
//   261     9 x 255  the names of those logs (zero-padded)
inline constexpr int kTafSize = 2556;
inline constexpr int kTafMaxLogs = 9;
inline constexpr int kTafNameField = 255;

struct DbTafRecord {
  int16_t lockMgrType = 0;
  int16_t tasks = 0;
  std::string lockMgrName;
  std::vector<std::string> logs;
};

// The record's bytes; decoding refuses a log count outside 0..9.
void dbTafEncode(const DbTafRecord& rec, uint8_t* out);
bool dbTafDecode(const uint8_t* in, DbTafRecord& rec);

// Opens the file (creating it when missing, except under the read-only
// option: then status 2 without a report and nothing is locked), locks it
// (-941 after 50 attempts) and reads it (-907).
int dbTafLockRead(DbTafRecord& rec);
// Writes the record back (unless the read-only option is set; -906 when the
// write fails) and unlocks. With durable it is synced before the lock goes
// (-907 when the sync fails): the log names must survive a power failure.
// The task count needs no sync: after a crash it is stale whatever was
// synced, and nothing but the lock manager's check relies on it, so that
// opening and closing databases that change nothing never waits for the
// disk.
int dbTafWriteUnlock(const DbTafRecord& rec, bool durable = true);
// Unlocks without writing.
void dbTafUnlock();
// Registration of the task at open and close (-944 when the file names
// another lock manager).
int dbTafRegister();
int dbTafUnregister();
// Enters a log name (waiting while nine are entered) and strikes one off;
// both sync the record (also a strike-off that finds the name gone).
int dbTafAddLog(const std::string& name);
int dbTafRemoveLog(const std::string& name);
// Pause between attempts on the lock, by the task's back-off factor.
void dbTafPause();
// Closes the file's handle.
void dbTafClose();
