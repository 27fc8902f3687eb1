// Transactions, the transaction log and recovery.
//
// The commit protocol (commitThroughLog). A transaction's changed pages stay
// in the page cache; once every cache page is changed or pinned they
// overflow into the log. A file gets its area in the log at its first change
// (dbLogRegister), which fixes the pages the log covers for it: its extent
// at that moment, rounded up to whole index blocks. Pages beyond them are
// written to the file itself; nothing reachable from the file's old page
// zero lies there. Each step below keeps an invariant the later steps rely
// on; the commit's code and its test hook use the same numbers.
//
//   1. Changed pages to the log: every changed page the log covers goes to
//      the log, every changed page-zero record to its file's area.
//      Invariant: within what the old page zeros reach, the database files
//      hold the old state; the cache and the log hold the new one.
//   2. Database files synced: each file written during the transaction
//      (only pages the log does not cover) is synced once.
//      Invariant: everything of the new state that the log does not hold
//      is on the disk.
//   3. Log directory written (file records, bitmaps, index blocks) and the
//      log synced. Invariant: the log on the disk, applied to the files,
//      gives the new state.
//   4. Commit marked under way: from now on the cache flushes to the files.
//   5. Log entered in the activity file, which is synced: the commit point.
//      Invariant: before it a crash leaves the old state (an open applies
//      only entered logs); from it on the next open applies the log and
//      gives the new state, whatever the files hold.
//   6. Page images that overflowed into the log are copied into the files.
//   7. The cache is flushed to the files; each file written is synced once.
//      Invariant: the files on the disk hold the new state without the log.
//   8. Log struck off the activity file, which is synced. Invariant: a
//      struck-off log is never applied again; only now may the next
//      transaction overwrite it.
//
// Errors. A failure before step 5 leaves the transaction active and the old
// state on the disk; the caller aborts. A failure from step 5 on (a write or
// a sync refused by the system) leaves the commit final but unfinished: the
// log stays entered (`listed`), and the abort, the next begin, the close or
// the next open completes it by copying the log from the disk into the
// files, syncing them, and only then striking the log off. Every sync is
// checked: a failed one is never followed by a step that relies on it.
//
// Syncs of a commit: the files written before the commit point (usually
// none), the log, the activity file twice, and each file the cache writes
// at step 7 once. Files the transaction did not touch are not synced.
#include "recorddb/dbtrans.h"

#include "recorddb/dbdict.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbio.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbtaf.h"
#include "recorddb/dbtask.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

DbCommitHook g_commitHook = nullptr;

constexpr int32_t kMaxPages = 0xFFFFFF;

// The database files are the file table's entries before the log's own entry.
int databaseFiles(const DbTask& t) {
  return t.files.empty() ? 0 : int(t.files.size()) - 1;
}

int32_t directoryPos(int n) {
  return 2 + kLogFileHeader * n;
}
int32_t firstFreePos(int n) {
  return 2 + (kLogFileHeader + kLogFileRecord) * n;
}

struct AreaShape {
  int32_t blocks = 0; // B: index blocks
  int32_t words = 0;  // W: bitmap words
  int64_t size() const { return int64_t(blocks) * kLogIndexBlock + int64_t(words) * 4 + 12; }
};

AreaShape shapeOf(int32_t pages) {
  AreaShape a;
  a.blocks = (pages + kLogIndexEntries - 1) / kLogIndexEntries;
  a.words = (a.blocks + 15) / 16;
  return a;
}

uint32_t blockBit(int32_t k) {
  return 1u << (15 - k % 16);
}

int32_t blockPos(const DbLogEntry& e, int32_t k) {
  return e.area + shapeOf(e.pages).words * 4 + k * kLogIndexBlock;
}

int32_t pageZeroPos(const DbLogEntry& e) {
  AreaShape a = shapeOf(e.pages);
  return int32_t(e.area + a.words * 4 + int64_t(a.blocks) * kLogIndexBlock);
}

int32_t now32() {
  return int32_t(uint32_t(std::time(nullptr)));
}

// A name as every task finds it, whatever its current folder: relative
// names are completed with the current folder when the result still fits
// the 255-byte name fields.
std::string fullName(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return name;
  std::string full = std::string(cwd) + "/" + name;
  return full.size() < size_t(kLogNameField) ? full : name;
}

int commitStep(int n) {
  if (!g_commitHook) return 0;
  int r = g_commitHook(n);
  return r < 0 ? d_reporterror(r) : 0;
}

// Opens the log (creating and truncating it when asked) under a write lock
// held while it stays open: a task that finds the log entered in the
// activity file learns from the lock that its owner is alive and still
// committing, and a second task with the same log name cannot overwrite it.
int openLog(DbTask& t, bool create) {
  DbTransState& tr = t.trans;
  if (tr.logFd >= 0) return 0;
  int fd = dbOpenRegular(tr.logName.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0664);
  if (fd < 0) return d_reporterror(S_TAFSYNC);
  // A new log's name must survive a power failure before it is entered.
  if (!dbLockFile(fd, true) ||
      (create && (dbIo().truncate(fd, 0) != 0 || !dbSyncFolder(tr.logName.c_str())))) {
    dbIo().close(fd);
    return d_reporterror(S_TAFSYNC);
  }
  tr.logFd = fd;
  return 0;
}

void clearLogState(DbTask& t) {
  DbTransState& tr = t.trans;
  for (DbLogEntry& e : tr.entries) e = DbLogEntry{};
  tr.nextPos = firstFreePos(databaseFiles(t));
  tr.overflow = false;
  tr.committing = false;
  tr.syncFailed = false;
}

// A log of this name still entered in the activity file holds a commit that
// did not finish and was not applied (the databases were opened with option
// 0x2000): creating the log anew would destroy it, so the transaction is
// refused with -943 until an open applies it.
int refuseUnappliedLog(DbTask& t) {
  DbTafRecord rec;
  int s = dbTafLockRead(rec);
  if (s == S_NOTFOUND) return dbSetStatus(0);
  if (s) return s;
  const bool entered =
      std::find(rec.logs.begin(), rec.logs.end(), t.trans.logName) != rec.logs.end();
  dbTafUnlock();
  return entered ? d_reporterror(S_RECFAIL) : 0;
}

// Starting the log at d_transbegin: the header once per open, then a clean
// directory.
int startLog(DbTask& t) {
  DbTransState& tr = t.trans;
  const int n = databaseFiles(t);
  tr.entries.resize(size_t(n));
  if (!tr.headerWritten) {
    if (int s = refuseUnappliedLog(t)) return s;
    dbLogClose();
    if (int s = openLog(t, true)) return s;
    std::vector<uint8_t> head(size_t(directoryPos(n)), 0);
    dbPut16(head.data(), n);
    for (int i = 0; i < n; ++i) {
      uint8_t* p = head.data() + 2 + i * kLogFileHeader;
      dbPut16(p, t.files[i].pageSize);
      std::string name = fullName(t.files[i].name);
      std::memcpy(p + 2, name.data(), std::min(name.size(), size_t(kLogNameField - 1)));
    }
    if (!dbWriteAt(tr.logFd, head.data(), head.size(), 0)) return d_reporterror(S_NOSPACE);
    tr.headerWritten = true;
  }
  clearLogState(t);
  return 0;
}

// Ends the transaction state after a commit or an abort. Key positions are
// found again before their next step: the pages under them may have gone.
void endTransaction(DbTask& t) {
  t.transId.clear();
  clearLogState(t);
  dbResetIndexPool();
  for (int f = 0; f < databaseFiles(t); ++f)
    if (t.files[f].type == 'k') dbInvalidateKeyPositions(f);
}

// Copies the images of a log, open on fd, into the files it names. Returns
// the status without a report.
int recoverFrom(int fd) {
  uint8_t two[2];
  size_t got = 0;
  if (!dbReadAt(fd, two, 2, 0, got) || got != 2) return S_BADREAD;
  const int n = dbGetU16(two);
  std::vector<uint8_t> dir(size_t(firstFreePos(n) - 2));
  if (!dbReadAt(fd, dir.data(), dir.size(), 2, got) || got != dir.size()) return S_BADREAD;
  struct FileRec {
    int pageSize;
    std::string name;
    int32_t pages, area, pageZero;
  };
  std::vector<FileRec> files(static_cast<size_t>(n));
  int largest = kLogIndexBlock;
  for (int i = 0; i < n; ++i) {
    const uint8_t* h = dir.data() + i * kLogFileHeader;
    const uint8_t* r = dir.data() + kLogFileHeader * n + i * kLogFileRecord;
    FileRec& f = files[size_t(i)];
    f.pageSize = dbGetU16(h);
    const char* name = reinterpret_cast<const char*>(h + 2);
    f.name.assign(name, strnlen(name, kLogNameField));
    f.pages = dbGet32(r);
    f.area = dbGet32(r + 4);
    f.pageZero = dbGet32(r + 8);
    if (f.area == 0) continue;
    // A log that does not hold together is not applied.
    if (f.pageSize < 16 || f.name.size() >= size_t(kLogNameField) || f.area < 0 || f.pages < 1 ||
        f.pages > kMaxPages)
      return S_BADREAD;
    largest = std::max(largest, f.pageSize);
  }
  std::vector<uint8_t> page(static_cast<size_t>(largest));
  std::vector<uint8_t> block(kLogIndexBlock);
  for (const FileRec& f : files) {
    if (f.area == 0) continue;
    DbLogEntry e;
    e.pages = f.pages;
    e.area = f.area;
    const AreaShape a = shapeOf(f.pages);
    std::vector<uint8_t> bitmap(size_t(a.words) * 4);
    if (!dbReadAt(fd, bitmap.data(), bitmap.size(), f.area, got) || got != bitmap.size())
      return S_BADREAD;
    int out = dbOpenRegular(f.name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (out < 0) return S_NOFILE;
    // Another task holding the file would be writing over what is
    // copied here.
    if (!dbLockFile(out, true)) {
      dbIo().close(out);
      return S_EACCESS;
    }
    int status = 0;
    for (int32_t k = 0; k < a.blocks && status == 0; ++k) {
      if (!(uint32_t(dbGet32(bitmap.data() + (k / 16) * 4)) & blockBit(k))) continue;
      if (!dbReadAt(fd, block.data(), block.size(), blockPos(e, k), got) || got != block.size()) {
        status = S_BADREAD;
        break;
      }
      for (int j = 0; j < kLogIndexEntries; ++j) {
        const int32_t pos = dbGet32(block.data() + 4 * j);
        if (pos == 0) continue;
        if (pos < 0 || !dbReadAt(fd, page.data(), size_t(f.pageSize), pos, got) ||
            got != size_t(f.pageSize)) {
          status = S_BADREAD;
          break;
        }
        const int64_t at = (int64_t(k) * kLogIndexEntries + j + 1) * f.pageSize;
        if (!dbWriteAt(out, page.data(), size_t(f.pageSize), at)) {
          status = S_NOSPACE;
          break;
        }
      }
    }
    if (status == 0 && f.pageZero) {
      uint8_t rec[kPageZeroRecord];
      if (!dbReadAt(fd, rec, sizeof rec, pageZeroPos(e), got) || got != sizeof rec)
        status = S_BADREAD;
      else if (!dbWriteAt(out, rec, sizeof rec, 0))
        status = S_NOSPACE;
    }
    // The copy reaches the disk before the log may be struck off.
    if (status == 0 && !dbSyncFile(out)) status = S_NOSPACE;
    dbIo().close(out);
    if (status) return status;
  }
  return 0;
}

// Opens a log by name and copies it. A log that another task holds open
// belongs to a live commit, not to a crash: busy is set and nothing is done.
int recoverNamed(const std::string& name, bool& busy) {
  busy = false;
  int fd = dbOpenRegular(name.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return dbSetStatus(S_NOFILE);
  if (!dbLockFile(fd, true)) {
    dbIo().close(fd);
    busy = true;
    return dbSetStatus(0);
  }
  dbReportRecovery();
  int s = recoverFrom(fd);
  dbIo().close(fd);
  return dbSetStatus(s);
}

// The task's own log is entered in the activity file but its commit did not
// finish (a failure from step 5 on): the commit is final, so the log is
// copied into the files from the disk and struck off.
int finishPendingCommit(DbTask& t) {
  DbTransState& tr = t.trans;
  dbDropPages(0, databaseFiles(t) - 1, false);
  dbResetIndexPool();
  dbCloseAllFiles();
  if (int s = openLog(t, false)) return s;
  dbReportRecovery();
  if (int s = recoverFrom(tr.logFd)) {
    d_reporterror(S_RECFAIL);
    return dbSetStatus(s);
  }
  if (int s = dbTafRemoveLog(tr.logName)) return s;
  tr.listed = false;
  return 0;
}

// Step 6 (and the commit without the log): page images that overflowed into
// the log go to their files, except pages now in the pool, which go with it.
int copyImages(DbTask& t) {
  DbTransState& tr = t.trans;
  if (!tr.overflow) return 0;
  std::vector<int32_t> entries(kLogIndexEntries);
  for (int f = 0; f < databaseFiles(t); ++f) {
    const DbLogEntry& e = tr.entries[size_t(f)];
    if (!e.pages) continue;
    const AreaShape a = shapeOf(e.pages);
    const int size = t.files[f].pageSize;
    for (int32_t k = 0; k < a.blocks; ++k) {
      if (!(e.bitmap[size_t(k / 16)] & blockBit(k))) continue;
      uint8_t* blk = nullptr;
      if (int s = dbIndexBlock(blockPos(e, k), false, &blk)) return s;
      for (int j = 0; j < kLogIndexEntries; ++j) entries[size_t(j)] = dbGet32(blk + 4 * j);
      for (int j = 0; j < kLogIndexEntries; ++j) {
        const int32_t pos = entries[size_t(j)];
        if (!pos) continue;
        const int page = int(k * kLogIndexEntries + j + 1);
        if (DbPage* c = dbCachedPage(f, page)) {
          if (!c->modified) dbMarkPageModified(*c);
          continue;
        }
        uint8_t* buf = t.scratch.data();
        if (int s = dbLogRead(pos, buf, size)) return s;
        dbPut32(buf, now32());
        if (int s = dbOpenFile(f)) return s;
        if (!dbWriteAt(t.files[f].fd, buf, size_t(size), int64_t(page) * size))
          return d_reporterror(S_NOSPACE);
        t.files[f].flags |= DBF_CHANGED;
        if (t.options & DBO_TRDEBUG) d_reporterror(S_DEBUG);
      }
    }
  }
  return 0;
}

// Step 3: the file records, each touched file's bitmap, the changed index
// blocks; then the log reaches the disk.
int writeDirectory(DbTask& t) {
  DbTransState& tr = t.trans;
  const int n = databaseFiles(t);
  std::vector<uint8_t> recs(size_t(n) * kLogFileRecord, 0);
  for (int i = 0; i < n; ++i) {
    const DbLogEntry& e = tr.entries[size_t(i)];
    uint8_t* r = recs.data() + i * kLogFileRecord;
    dbPut32(r, e.pages);
    dbPut32(r + 4, e.area);
    dbPut32(r + 8, e.pageZeroInLog ? 1 : 0);
  }
  if (int s = dbLogWrite(directoryPos(n), recs.data(), int(recs.size()))) return s;
  for (const DbLogEntry& e : tr.entries) {
    if (!e.pages) continue;
    std::vector<uint8_t> words(e.bitmap.size() * 4);
    for (size_t w = 0; w < e.bitmap.size(); ++w) dbPut32(words.data() + w * 4, e.bitmap[w]);
    if (int s = dbLogWrite(e.area, words.data(), int(words.size()))) return s;
  }
  if (int s = dbWriteIndexBlocks()) return s;
  if (!dbSyncFile(tr.logFd)) return d_reporterror(S_NOSPACE);
  return 0;
}

int commitThroughLog(DbTask& t) {
  DbTransState& tr = t.trans;
  if (int s = commitStep(1)) return s;
  if (int s = dbFlushData()) return s;
  if (int s = commitStep(2)) return s;
  if (int s = dbCommitChangedFiles()) return s;
  // A file closed during the transaction was synced as it closed.
  if (tr.syncFailed) return d_reporterror(S_NOSPACE);
  if (int s = commitStep(3)) return s;
  if (int s = writeDirectory(t)) return s;
  if (int s = commitStep(4)) return s;
  tr.committing = true;
  if (int s = commitStep(5)) {
    tr.committing = false;
    return s;
  }
  if (int s = dbTafAddLog(tr.logName)) {
    // The entry may have reached the file all the same; only a log that
    // is surely not entered leaves the commit undone.
    tr.committing = false;
    if (dbTafRemoveLog(tr.logName) != 0) tr.listed = true;
    return dbSetStatus(s);
  }
  tr.listed = true;
  if (t.options & DBO_TRDEBUG) d_reporterror(S_DEBUG);
  if (int s = commitStep(6)) return s;
  if (int s = copyImages(t)) return s;
  if (int s = commitStep(7)) return s;
  if (int s = dbFlushData()) return s;
  if (tr.syncFailed) return d_reporterror(S_NOSPACE);
  if (int s = commitStep(8)) return s;
  if (int s = dbTafRemoveLog(tr.logName)) return s;
  tr.listed = false;
  return 0;
}

int commitDirect(DbTask& t) {
  if (int s = copyImages(t)) return s;
  t.trans.committing = true;
  return dbFlushData();
}

} // namespace

bool dbInTransaction() {
  return !dbTask().transId.empty();
}

bool dbCommitIsFinal() {
  return dbInTransaction() && dbTask().trans.listed;
}

void dbSetCommitHook(DbCommitHook hook) {
  g_commitHook = hook;
}

int d_transbegin(const char* id) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  if (!dbIsOpen()) return d_reporterror(S_DBOPEN);
  if (t.options & DBO_READONLY) return d_reporterror(S_READONLY);
  if (!id) return d_reporterror(S_TRANSID);
  if (dbInTransaction()) return d_reporterror(S_TRACTIVE);
  // The log may be reused only once its last commit is wholly in the files.
  if (t.trans.listed)
    if (int s = finishPendingCommit(t)) return s;
  if (int s = dbFlushData()) return s;
  if (int s = startLog(t)) return s;
  dbResetIndexPool();
  t.transId.assign(id, strnlen(id, 20));
  return dbSetStatus(0);
}

int d_transend() {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  if (!dbInTransaction()) return d_reporterror(S_TRNOTACT);
  // A commit that failed after its log was entered is final: a second
  // d_transend completes it from the log.
  const int s = t.trans.listed            ? finishPendingCommit(t)
                : (t.options & DBO_TRLOG) ? commitThroughLog(t)
                                          : commitDirect(t);
  if (s) {
    t.trans.committing = false;
    return dbSetStatus(s);
  }
  endTransaction(t);
  return dbSetStatus(0);
}

int d_transabort() {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  if (!dbInTransaction()) return d_reporterror(S_TRNOTACT);
  // Changed pages and page-zero records are forgotten; what the files hold
  // is read again when needed.
  dbDropPages(0, databaseFiles(t) - 1, false);
  endTransaction(t);
  if (t.trans.listed)
    if (int s = finishPendingCommit(t)) return s;
  return dbSetStatus(0);
}

int d_recoverlog(const char* logName) {
  if (int s = dbEnter(NO_DB)) return s;
  if (!logName) return dbSetStatus(S_NOFILE);
  bool busy = false;
  int s = recoverNamed(logName, busy);
  if (busy) return dbSetStatus(S_FILEBUSY);
  return s;
}

int dbApplyWaitingLogs() {
  DbTafRecord rec;
  int s = dbTafLockRead(rec);
  if (s == S_NOTFOUND) return dbSetStatus(0);
  if (s) return s;
  size_t i = 0;
  while (i < rec.logs.size()) {
    bool busy = false;
    const std::string name = rec.logs[i];
    if (int st = recoverNamed(name, busy)) {
      dbTafWriteUnlock(rec);
      d_reporterror(S_RECFAIL);
      return dbSetStatus(st);
    }
    if (busy) {
      ++i;
      continue;
    }
    // Struck off; the crashed task's registration goes with it.
    rec.logs[i] = rec.logs.back();
    rec.logs.pop_back();
    if (rec.tasks > 0) --rec.tasks;
  }
  return dbTafWriteUnlock(rec);
}

int dbLogRegister(int file) {
  DbTask& t = dbTask();
  if (!dbInTransaction() || file >= databaseFiles(t)) return 0;
  DbLogEntry& e = t.trans.entries[size_t(file)];
  if (e.pages) return 0;
  if (int s = dbPageZero(file)) return s;
  const DbFileEntry& f = t.files[file];
  DbPageZero& z = t.pz[file];
  int32_t pages;
  if (f.type == 'k')
    pages = z.nextSlot - 1;
  else
    pages = z.nextSlot < 2 ? 1 : (z.nextSlot - 2) / f.slots + 1;
  // The area's index blocks are whole: the pages they can hold beyond the
  // extent (pages the transaction adds) go to the log too, so that a small
  // transaction writes nothing into its files before the commit point.
  pages = std::clamp(pages, int32_t(1), kMaxPages);
  pages = std::min(shapeOf(pages).blocks * kLogIndexEntries, kMaxPages);
  const AreaShape a = shapeOf(pages);
  if (int64_t(t.trans.nextPos) + a.size() > INT32_MAX) return d_reporterror(S_TRCHANGES);
  e.pages = pages;
  e.area = t.trans.nextPos;
  e.pageZeroInLog = false;
  e.bitmap.assign(size_t(a.words), 0);
  t.trans.nextPos = int32_t(t.trans.nextPos + a.size());
  if (t.anyStamps) {
    ++z.stamp;
    z.changed = true;
  }
  return 0;
}

int dbLogPageOut(DbPage& d, bool& toFile) {
  DbTask& t = dbTask();
  toFile = false;
  if (int s = dbLogRegister(d.file)) return s;
  const DbLogEntry& e = t.trans.entries[size_t(d.file)];
  // A page beyond what the log covers for its file is reachable only
  // through the transaction's own changes: it goes to its file.
  if (d.page > e.pages) {
    toFile = true;
    return dbWritePageToFile(d);
  }
  const int size = t.files[d.file].pageSize;
  if (!d.logPos) {
    if (int64_t(t.trans.nextPos) + size > INT32_MAX) return d_reporterror(S_TRCHANGES);
    const int32_t k = (d.page - 1) / kLogIndexEntries;
    const int32_t pos = blockPos(e, k);
    uint32_t& word = t.trans.entries[size_t(d.file)].bitmap[size_t(k / 16)];
    const bool fresh = !(word & blockBit(k));
    uint8_t* blk = nullptr;
    if (int s = dbIndexBlock(pos, fresh, &blk)) return s;
    word |= blockBit(k);
    d.logPos = t.trans.nextPos;
    t.trans.nextPos += size;
    dbPut32(blk + 4 * ((d.page - 1) % kLogIndexEntries), d.logPos);
    if (int s = dbIndexTouch(pos)) return s;
  }
  return dbLogWrite(d.logPos, d.buf.data(), size);
}

bool dbLogCovers(int file, int page) {
  DbTask& t = dbTask();
  if (!dbInTransaction() || !(t.options & DBO_TRLOG) || file >= databaseFiles(t)) return false;
  const DbLogEntry& e = t.trans.entries[size_t(file)];
  return e.pages && page >= 1 && page <= e.pages;
}

int dbLogLookup(int file, int page, int32_t& pos) {
  DbTask& t = dbTask();
  pos = 0;
  if (file >= databaseFiles(t)) return 0;
  const DbLogEntry& e = t.trans.entries[size_t(file)];
  if (!e.pages || page < 1 || page > e.pages) return 0;
  const int32_t k = (page - 1) / kLogIndexEntries;
  if (!(e.bitmap[size_t(k / 16)] & blockBit(k))) return 0;
  uint8_t* blk = nullptr;
  if (int s = dbIndexBlock(blockPos(e, k), false, &blk)) return s;
  pos = dbGet32(blk + 4 * ((page - 1) % kLogIndexEntries));
  return 0;
}

int dbLogPageZero(int file) {
  DbTask& t = dbTask();
  if (int s = dbLogRegister(file)) return s;
  DbLogEntry& e = t.trans.entries[size_t(file)];
  const DbPageZero& z = t.pz[file];
  uint8_t rec[kPageZeroRecord];
  dbPut32(rec, z.delHead);
  dbPut32(rec + 4, z.nextSlot);
  dbPut32(rec + 8, z.stamp);
  if (int s = dbLogWrite(pageZeroPos(e), rec, kPageZeroRecord)) return s;
  e.pageZeroInLog = true;
  return 0;
}

int dbLogRead(int32_t pos, uint8_t* buf, int n) {
  DbTask& t = dbTask();
  if (int s = openLog(t, false)) return s;
  size_t got = 0;
  if (!dbReadAt(t.trans.logFd, buf, size_t(n), pos, got)) return d_reporterror(S_BADSEEK);
  if (got != size_t(n)) return d_reporterror(S_BADREAD);
  return 0;
}

int dbLogWrite(int32_t pos, const uint8_t* buf, int n) {
  DbTask& t = dbTask();
  if (int s = openLog(t, false)) return s;
  if (!dbWriteAt(t.trans.logFd, buf, size_t(n), pos)) return d_reporterror(S_NOSPACE);
  return 0;
}

void dbLogSyncFailed() {
  if (dbInTransaction()) dbTask().trans.syncFailed = true;
}

void dbLogClose() {
  DbTask& t = dbTask();
  if (t.trans.logFd >= 0) dbIo().close(t.trans.logFd);
  t.trans.logFd = -1;
}

void dbLogPrepare() {
  DbTask& t = dbTask();
  dbLogClose();
  DbTransState& tr = t.trans;
  tr = DbTransState{};
  std::string name = t.logpath;
  if (name.empty())
    name = t.userId + ".log";
  else if (dbIsSeparator(name.back()))
    name += t.userId + ".log";
  tr.logName = fullName(name);
  tr.entries.resize(size_t(databaseFiles(t)));
  if (!t.files.empty()) t.files.back().name = tr.logName;
  clearLogState(t);
}

int dbLogShutdown() {
  DbTask& t = dbTask();
  DbTransState& tr = t.trans;
  int status = 0;
  if (tr.listed) status = finishPendingCommit(t);
  dbLogClose();
  // The log goes with the databases, unless it still holds a commit that
  // the next open must apply.
  if (tr.headerWritten && !tr.listed) dbIo().unlink(tr.logName.c_str());
  tr = DbTransState{};
  return status;
}
