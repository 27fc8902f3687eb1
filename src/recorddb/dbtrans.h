// Transactions of the record database engine, the transaction log and the
// recovery of logs left by a commit that did not finish.
//
// A transaction groups changes so that they reach the database files all
// together or not at all. Changed pages stay in the page cache; when the cache
// is full of changed pages they overflow into the task's transaction log. At
// commit every changed page first goes to the log, which reaches the disk
// and is entered in the transaction activity file (dbtaf.h); then the pages
// go to the database files. The log keeps a chain of such commits and stays
// entered until a checkpoint has synced the files and struck it off. An
// open that finds a log still entered copies its pages into the files first.
//
// Module storage wraps every change of documents in a transaction named
// "Start": d_transbegin, the changes, then d_transend or d_transabort.
#pragma once

#include "recorddb/dbstatus.h"

#include <cstdint>

struct DbPage;

// Transaction log file (little-endian), N the number of database files open:
//
//   position       width     content
//   0              u16       N
//   2              N x 257   per file: u16 page size, the file's full name in a
//                            field of 255 bytes (zero-terminated)
//   2 + 257N       N x 16    per file: i32 pages the area covers: the
//                            file's extent at its first touch, rounded up
//                            to whole index blocks (0: untouched), i32
//                            position of the file's area (0: none), i32 1
//                            when the file's page-zero record is in the
//                            area, i32 0 (not read)
//   2 + 273N       ...       file areas and page images, in the order needed
//
// That is the log of one commit, as earlier versions wrote it; it is still
// applied. This version writes a log of chained commits: its N file records
// above are zero but for the last field of the first, kLogChainMark, and
// the chain follows them:
//
//   2 + 273N       16        chain head: u32 kLogHeadMark, i32 position of
//                            the chain's first commit record, u32 its
//                            sequence number, u32 CRC-32 of the 12 bytes
//                            before
//   2 + 273N + 16  ...       commits, each a commit record followed by its
//                            file areas and page images (laid out as above,
//                            positions absolute in the log)
//
// Commit record, 16 + 16N bytes:
//
//   0              u32       kLogCommitMark
//   4              u32       sequence number (the chain head's, then one
//                            more for each following commit)
//   8              i32       end: the position after the commit's last byte,
//                            where the next commit's record goes
//   12             N x 16    per file: pages, area position, page-zero flag,
//                            0, as the file records above
//   12 + 16N       u32       CRC-32 of the record's bytes before it, then of
//                            each file's bitmap, its present index blocks
//                            each followed by the page images it lists, and
//                            its page-zero record when flagged, in file order
//
// A commit counts only when its record is whole: the mark, the next sequence
// number, an end beyond it and the CRC; the chain ends at the first record
// that is not. Every image lies between the record and its end.
//
// A commit whose changed pages all stayed in the page cache is written in a
// compact form instead: what changed in each page, not the whole page, in
// one run of bytes from the record's position to its end:
//
//   0              u32       kLogDeltaMark
//   4              u32       sequence number, as above
//   8              i32       end, as above
//   12             ...       pieces, each: u16 file, i32 page, u16 offset
//                            within the page, u16 length, then the length's
//                            bytes, which go to page x page size + offset
//                            of the file (page 0, offset 0, length 12: the
//                            file's page-zero record)
//   end - 4        u32       CRC-32 of the bytes from the record's position
//                            to here
//
// A piece holds a page's bytes that differ from what its file held before
// the commit; a page the file did not hold then is written whole. Applied in
// the chain's order over the files as the last checkpoint left them, the
// pieces give every page of the commit, whatever later writes of the pages
// reached the disk before a crash. Logs of either form, and chains mixing
// both, are applied.
// File area of a file with P pages at its first touch, B = ceil(P / 256)
// index blocks, W = ceil(B / 16) bitmap words:
//
//   0              W x 4     bitmap: index block k present when bit
//                            15 - k % 16 of word k / 16 is set
//   W x 4          B x 1024  index blocks: block k holds 256 i32 log positions
//                            of the images of pages 256k + 1 .. 256k + 256
//                            (0: no image)
//   W x 4 + B x 1024   12    the file's page-zero record (first 12 bytes)
//
// A page image is one page of the file's page size, as it stood in the page
// cache (its time stamp not renewed), at the position its index entry names.
inline constexpr int kLogIndexBlock = 1024;
inline constexpr int kLogIndexEntries = 256;
inline constexpr int kLogNameField = 255;
inline constexpr int kLogFileHeader = 2 + kLogNameField; // per file: page size and name
inline constexpr int kLogFileRecord = 16;
inline constexpr uint32_t kLogChainMark = 0x4E494843;  // "CHIN"
inline constexpr uint32_t kLogHeadMark = 0x44414548;   // "HEAD"
inline constexpr uint32_t kLogCommitMark = 0x54494D43; // "CMIT"
inline constexpr uint32_t kLogDeltaMark = 0x544C4443;  // "CDLT"
inline constexpr int kLogDeltaHead = 12;
inline constexpr int kLogPieceHead = 10;
inline constexpr int kLogChainHead = 16;

// Begins a transaction named id (the first 20 characters are kept). None
// open: -1; read-only option: -939; no id: -25; a transaction active: -26.
// The page cache is flushed to the files first. An empty id is accepted but
// leaves no transaction active.
int d_transbegin(const char* id);
// Commits the active transaction (-27 when there is none). A commit that
// fails returns with the transaction still active; the caller ends it with
// d_transabort. Once the commit has passed its commit point (its log synced
// and entered in the transaction activity file) it is final: it is completed
// by the abort, by the next begin, at close or by the next open.
int d_transend();
// Forgets every change of the active transaction (-27 when there is none).
int d_transabort();
// Copies the page images of a log into the files it names (announced with
// -918). Used when databases are opened; statuses -905, -914, -900 are
// returned without a report (the caller reports -943), -940 when another
// task holds one of the files, -946 when another task holds the log (its
// commit is under way).
int d_recoverlog(const char* logName);

// True while a transaction is active.
bool dbInTransaction();
// True when the active transaction's commit failed after its log was
// entered: the commit is final, and the abort completes it.
bool dbCommitIsFinal();

// Test-only fault hook of the commit protocol, called before each step runs
// with its number (dbtrans.cpp states the protocol): 1 changed pages to the
// log, 2 database files written outside the log synced, 3 directory
// written, 4 commit marked under way, 5 commit record written, log synced
// and entered in the activity file (the commit point), 6 overflowed images copied into the
// files, 7 cache flushed to the files, 8 checkpoint when one is due. A
// negative return fails the step with that status (reported). Module storage
// never installs one.
using DbCommitHook = int (*)(int step);
void dbSetCommitHook(DbCommitHook hook);

// Calls a layer above the engine makes at the edges of every transaction
// (none installed: nothing is called). beforeCommit runs at d_transend before
// the commit starts, while the transaction is still open to changes; a
// non-zero result fails the commit with that status, the transaction still
// active (not for a commit already final, which is only completed). ended
// runs once a transaction is over: committed, aborted, or aborted by the
// close of its databases.
using DbBeforeCommit = int (*)();
using DbTransactionEnded = void (*)();
void dbSetTransactionCalls(DbBeforeCommit beforeCommit, DbTransactionEnded ended);

// Engine-internal (page cache and open/close).
// Inside a transaction: gives a combined file its log entry before its first
// change (its extent, its area, a new stamp when stamps are kept).
int dbLogRegister(int file);
// True when a page of a file lies within what the log covers for it in the
// active transaction: such a page reaches its file only through the commit.
bool dbLogCovers(int file, int page);
// Inside a transaction: a sync of a file written in it failed (when a file
// is closed); the commit fails with -900.
void dbLogSyncFailed();
// Sends a changed page of the data pool out of the pool during a transaction:
// a page the log covers goes to
// the log (at its image's position, or a new one) unstamped; a page beyond it
// goes to its file (toFile set).
int dbLogPageOut(DbPage& page, bool& toFile);
// The position of a page's image in the log, 0 when it has none.
int dbLogLookup(int file, int page, int32_t& pos);
// Writes a file's changed page-zero record to the end of its area.
int dbLogPageZero(int file);
// Reads or writes n bytes of the log at a position (-914 short read,
// -912/-900 on failures).
int dbLogRead(int32_t pos, uint8_t* buf, int n);
int dbLogWrite(int32_t pos, const uint8_t* buf, int n);
// Before a database file is written other than by a commit through the log
// (outside a transaction, without option 2, a file initialised): the log's
// chain is checkpointed, since a later replay of it would undo the write.
int dbLogBeforeDirectWrite();
// Checkpoint: every file holding pages of the log's commits that may not be
// on the disk is synced once, then the log is struck off the activity file.
// A failure leaves the log entered, and the files are brought up to date
// from it before the next transaction (a commit under way fails with -900).
int dbLogCheckpoint();
// Closes the log file (it is opened again on demand).
void dbLogClose();
// At open: the log's name from the log path and the user id, and a clean
// transaction state for the files now open.
void dbLogPrepare();
// At close of all: checkpoints the log's chain, closes the log and deletes
// it from the disk unless it is still entered in the activity file.
int dbLogShutdown();
// Copies every log entered in the transaction activity file into its files
// and strikes it off (at open, unless option 0x2000).
int dbApplyWaitingLogs();
