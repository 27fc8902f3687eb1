// Transactions, the transaction log and recovery.
//
// The commit protocol (commitThroughLog). A transaction's changed pages stay
// in the page cache; once every cache page is changed or pinned they
// overflow into the log. A file gets its area in the log at its first change
// (dbLogRegister), which fixes the pages the log covers for it: its extent
// at that moment, rounded up to whole index blocks. Pages beyond them are
// written to the file itself; nothing reachable from the file's old page
// zero lies there, nor any page of an earlier commit still in the log.
//
// The log holds a chain of commits (dbtrans.h has its layout): each commit
// appends its record, areas and images after the previous one, and the log
// stays entered in the activity file from the first commit of a chain until
// a checkpoint. While it is entered, every write to the database files goes
// through the log first, so applying the chain again over the files gives
// the newest state whatever of it the files already hold. Each step below
// keeps an invariant the later steps rely on; the commit's code and its test
// hook use the same numbers.
//
//   1. Changed pages to the log: every changed page the log covers goes to
//      the log, every changed page-zero record to its file's area.
//      Invariant: within what the old page zeros reach, the database files
//      hold the old state; the cache and the log hold the new one.
//   2. Database files synced: each file written during the transaction
//      outside the log (only pages the log does not cover) is synced once.
//      Invariant: everything of the new state that the log does not hold
//      is on the disk.
//   3. Directory written: bitmaps and index blocks; the commit record is
//      made with the CRC of all the commit holds, but not yet written.
//      Invariant: the chain on the disk is what it was (nothing of this
//      commit lies before its record's place).
//   4. Commit marked under way: from now on the cache flushes to the files.
//   5. The commit record written (and the chain head, when the commit
//      starts a chain), the log synced, then entered in the activity file
//      (synced) unless an earlier commit of the chain entered it: the commit
//      point. Invariant: before it a crash leaves the old state (an open
//      applies only entered logs, and only whole records: the CRC refuses a
//      record whose images did not all arrive); from it on the next open
//      applies the chain and gives the new state, whatever the files hold.
//   6. Page images that overflowed into the log are copied into the files.
//   7. The cache is flushed to the files, which are not synced but marked
//      pending. Invariant: the files as the system holds them give the new
//      state; the entered log gives it after a power failure.
//   8. Checkpoint when one is due (kCheckpointCommits commits or
//      kCheckpointBytes of log since the chain began): each pending file is
//      synced once, then the log is struck off the activity file, which is
//      synced. Invariant: the files on the disk hold the new state without
//      the log; a struck-off log is never applied again, and only now may a
//      commit start a new chain at the log's start.
//
// A checkpoint is also made before a database file is written other than
// through the log (a later replay would undo that write), before a file with
// pending pages is closed (its lock goes, and another task may write it),
// and when the databases are closed.
//
// Errors. A failure before step 5 leaves the transaction active and the old
// state on the disk; the caller aborts, and a record written for it is
// spoilt before the log is used again. A failure from the commit point on (a
// write or a sync refused by the system) leaves the commit final but
// unfinished (`final`, `replay`): the abort, the next begin, the close or
// the next open completes it by applying the chain from the disk to the
// files, syncing them, and only then striking the log off. Every sync is
// checked: a failed one is never followed by a step that relies on it.
//
// Syncs of a commit: the files written outside the log (usually none), the
// log, and the activity file once per chain; at a checkpoint each pending
// file once and the activity file. Files no commit touched are not synced.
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
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace {

DbCommitHook g_commitHook = nullptr;
DbBeforeCommit g_beforeCommit = nullptr;
DbTransactionEnded g_transactionEnded = nullptr;
bool g_inCheckpoint = false;

constexpr int32_t kMaxPages = 0xFFFFFF;
// A chain is checkpointed after this many commits, or once it spans this
// much of the log: the price of a checkpoint (a sync of each file written,
// two of the activity file) is shared among its commits, and a recovery
// reads at most this much.
constexpr int kCheckpointCommits = 64;
constexpr int32_t kCheckpointBytes = 16 << 20;
// Log writes at consecutive positions are gathered up to this much and
// handed to the system in one write; a commit's page images are written
// one after the other, so most of a commit goes out in a single call.
constexpr size_t kGatherLimit = 1 << 20;
// The commit's CRC is taken over its bytes read back from the log in one
// read when the commit spans no more than this; a larger one is read piece
// by piece. The span holds the room kept for index blocks of every touched
// file, most of it unwritten in a large module, but a read per page costs
// more than reading that room: a document stored into a module of 50,000
// spans about 250 KB, some 60 pieces.
constexpr int64_t kReadBackLimit = 1 << 20;
// A commit whose changed pages stayed in the cache is logged in the
// compact form while it stays within this size; a larger one (a bulk load)
// is logged as whole pages.
constexpr int64_t kCompactLimit = 1 << 20;
// Two runs of changed bytes closer than this are logged as one piece: the
// equal bytes between them cost less than a piece's header.
constexpr int kPieceGap = kLogPieceHead;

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
int32_t chainBegin(int n) {
  return firstFreePos(n) + kLogChainHead;
}
int32_t recordSize(int n) {
  return 16 + kLogFileRecord * n;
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

uint32_t crcOf(uint32_t crc, const uint8_t* p, size_t n) {
  return uint32_t(crc32(crc, p, uInt(n)));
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

// Hands the gathered log writes to the system in one write. The bytes are
// gone whatever the outcome: a failed write fails what relies on them (the
// commit, or the read that asked for them).
int writeGathered(DbTask& t) {
  DbTransState& tr = t.trans;
  if (tr.gathered.empty()) return 0;
  std::vector<uint8_t> bytes;
  bytes.swap(tr.gathered);
  int s = openLog(t, false);
  if (s == 0 && !dbWriteAt(tr.logFd, bytes.data(), bytes.size(), tr.gatheredAt))
    s = d_reporterror(S_NOSPACE);
  // The buffer is kept for the next commit.
  bytes.clear();
  tr.gathered.swap(bytes);
  return s;
}

// A fresh transaction's place in the log: after the chain's last commit
// while the log is entered, else at the chain's beginning; its commit record
// first, its areas and images after it.
void clearLogState(DbTask& t) {
  DbTransState& tr = t.trans;
  const int n = databaseFiles(t);
  for (DbLogEntry& e : tr.entries) e = DbLogEntry{};
  // What a transaction gathered but did not write belongs to it alone:
  // every commit writes out its bytes before its log is synced.
  tr.gathering = false;
  tr.gathered.clear();
  tr.slot = tr.entered && tr.tail ? tr.tail : chainBegin(n);
  tr.nextPos = tr.slot + recordSize(n);
  tr.recordWritten = false;
  tr.chainStart = false;
  tr.overflow = false;
  tr.committing = false;
  tr.syncFailed = false;
  tr.final = false;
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

// Starting the log at d_transbegin: the header once per open (the file
// records zero but for the chain mark), then a clean transaction state.
int startLog(DbTask& t) {
  DbTransState& tr = t.trans;
  const int n = databaseFiles(t);
  tr.entries.resize(size_t(n));
  if (!tr.headerWritten) {
    if (int s = refuseUnappliedLog(t)) return s;
    dbLogClose();
    if (int s = openLog(t, true)) return s;
    std::vector<uint8_t> head(size_t(firstFreePos(n)), 0);
    dbPut16(head.data(), n);
    for (int i = 0; i < n; ++i) {
      uint8_t* p = head.data() + 2 + i * kLogFileHeader;
      dbPut16(p, t.files[i].pageSize);
      std::string name = fullName(t.files[i].name);
      std::memcpy(p + 2, name.data(), std::min(name.size(), size_t(kLogNameField - 1)));
    }
    if (n > 0) dbPut32(head.data() + directoryPos(n) + 12, kLogChainMark);
    if (!dbWriteAt(tr.logFd, head.data(), head.size(), 0)) return d_reporterror(S_NOSPACE);
    tr.headerWritten = true;
    tr.entered = false;
    tr.tail = 0;
    tr.pending = 0;
    tr.seq = 1;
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
  if (g_transactionEnded) g_transactionEnded();
}

// A log's header as read from the disk.
struct LogHeader {
  int n = 0;
  std::vector<int> pageSizes;
  std::vector<std::string> names;
  std::vector<uint8_t> records; // the N file records
  bool chain = false;           // a log of chained commits
};

int readLogHeader(int fd, LogHeader& h) {
  uint8_t two[2];
  size_t got = 0;
  if (!dbReadAt(fd, two, 2, 0, got) || got != 2) return S_BADREAD;
  h.n = dbGetU16(two);
  std::vector<uint8_t> dir(size_t(firstFreePos(h.n) - 2));
  if (!dbReadAt(fd, dir.data(), dir.size(), 2, got) || got != dir.size()) return S_BADREAD;
  for (int i = 0; i < h.n; ++i) {
    const uint8_t* p = dir.data() + i * kLogFileHeader;
    h.pageSizes.push_back(dbGetU16(p));
    const char* name = reinterpret_cast<const char*>(p + 2);
    h.names.emplace_back(name, strnlen(name, kLogNameField));
  }
  h.records.assign(dir.begin() + kLogFileHeader * h.n, dir.end());
  h.chain = h.n > 0 && uint32_t(dbGet32(h.records.data() + 12)) == kLogChainMark;
  return 0;
}

// A file's area as a record names it.
struct Area {
  int32_t pages = 0, area = 0;
  bool pageZero = false;
};

// Reads the N file records; false when one does not hold together.
bool readAreas(const LogHeader& h, const uint8_t* recs, std::vector<Area>& areas) {
  areas.assign(size_t(h.n), Area{});
  for (int i = 0; i < h.n; ++i) {
    const uint8_t* r = recs + i * kLogFileRecord;
    Area& a = areas[size_t(i)];
    a.pages = dbGet32(r);
    a.area = dbGet32(r + 4);
    a.pageZero = dbGet32(r + 8) != 0;
    if (a.area == 0) continue;
    const int pageSize = h.pageSizes[size_t(i)];
    if (pageSize < 16 || h.names[size_t(i)].size() >= size_t(kLogNameField) || a.area < 0 ||
        a.pages < 1 || a.pages > kMaxPages)
      return false;
  }
  return true;
}

// Called for every piece of a commit in the log's order: at is the offset
// in file the bytes belong at, -1 for a bitmap or an index block.
using CommitVisit = std::function<int(int file, int64_t at, const uint8_t* bytes, size_t n)>;
// The n bytes of the log at a position, valid until the next call; null
// when they are not all there.
using LogReader = std::function<const uint8_t*(size_t n, int64_t at)>;

LogReader readerOf(int fd) {
  auto buf = std::make_shared<std::vector<uint8_t>>();
  return [fd, buf](size_t n, int64_t at) -> const uint8_t* {
    buf->resize(n);
    size_t got = 0;
    return dbReadAt(fd, buf->data(), n, at, got) && got == n ? buf->data() : nullptr;
  };
}

// Walks what a commit's areas hold in the log (see dbtrans.h): each file's
// bitmap, its present index blocks each with the page images it lists, its
// page-zero record when flagged. Everything must lie within [lo, hi); -914
// otherwise or when a read falls short.
int walkCommit(const LogReader& read, const std::vector<int>& pageSizes,
               const std::vector<Area>& areas, int64_t lo, int64_t hi, const CommitVisit& visit) {
  // The bitmap and the index block are kept while the pages they list are
  // read.
  std::vector<uint8_t> block(kLogIndexBlock), bitmap;
  auto readIn = [&](uint8_t* buf, size_t n, int64_t at) {
    const uint8_t* p = at >= lo && at + int64_t(n) <= hi ? read(n, at) : nullptr;
    if (p != nullptr) std::memcpy(buf, p, n);
    return p != nullptr;
  };
  for (size_t i = 0; i < areas.size(); ++i) {
    const Area& a = areas[i];
    if (a.area == 0) continue;
    DbLogEntry e;
    e.pages = a.pages;
    e.area = a.area;
    const AreaShape shape = shapeOf(a.pages);
    const int size = pageSizes[i];
    bitmap.resize(size_t(shape.words) * 4);
    if (!readIn(bitmap.data(), bitmap.size(), a.area)) return S_BADREAD;
    if (int s = visit(int(i), -1, bitmap.data(), bitmap.size())) return s;
    for (int32_t k = 0; k < shape.blocks; ++k) {
      if (!(uint32_t(dbGet32(bitmap.data() + (k / 16) * 4)) & blockBit(k))) continue;
      if (!readIn(block.data(), block.size(), blockPos(e, k))) return S_BADREAD;
      if (int s = visit(int(i), -1, block.data(), block.size())) return s;
      for (int j = 0; j < kLogIndexEntries; ++j) {
        const int32_t pos = dbGet32(block.data() + 4 * j);
        if (pos == 0) continue;
        const uint8_t* page =
            pos >= lo && pos + int64_t(size) <= hi ? read(size_t(size), pos) : nullptr;
        if (page == nullptr) return S_BADREAD;
        const int64_t at = (int64_t(k) * kLogIndexEntries + j + 1) * size;
        if (int s = visit(int(i), at, page, size_t(size))) return s;
      }
    }
    if (a.pageZero) {
      uint8_t rec[kPageZeroRecord];
      if (!readIn(rec, sizeof rec, pageZeroPos(e))) return S_BADREAD;
      if (int s = visit(int(i), 0, rec, sizeof rec)) return s;
    }
  }
  return 0;
}

// The files a recovery writes, each opened and locked at its first write,
// synced together at the end.
class RecoveryFiles {
 public:
  explicit RecoveryFiles(const LogHeader& h) : names_(h.names), fds_(h.names.size(), -1) {}
  RecoveryFiles(const RecoveryFiles&) = delete;
  RecoveryFiles& operator=(const RecoveryFiles&) = delete;
  ~RecoveryFiles() {
    for (int fd : fds_)
      if (fd >= 0) dbIo().close(fd);
  }

  int write(int file, int64_t at, const uint8_t* bytes, size_t n) {
    int& fd = fds_[size_t(file)];
    if (fd < 0) {
      fd = dbOpenRegular(names_[size_t(file)].c_str(), O_RDWR | O_CLOEXEC, 0);
      if (fd < 0) return S_NOFILE;
      // Another task holding the file would be writing over what is
      // copied here.
      if (!dbLockFile(fd, true)) return S_EACCESS;
    }
    return dbWriteAt(fd, bytes, n, at) ? 0 : S_NOSPACE;
  }

  // The copies reach the disk before the log may be struck off.
  int syncAll() {
    for (int fd : fds_)
      if (fd >= 0 && !dbSyncFile(fd)) return S_NOSPACE;
    return 0;
  }

 private:
  std::vector<std::string> names_;
  std::vector<int> fds_;
};

int applyCommit(int fd, const LogHeader& h, const std::vector<Area>& areas, int64_t lo, int64_t hi,
                RecoveryFiles& files) {
  return walkCommit(readerOf(fd), h.pageSizes, areas, lo, hi,
                    [&](int file, int64_t at, const uint8_t* bytes, size_t n) {
                      return at < 0 ? 0 : files.write(file, at, bytes, n);
                    });
}

// Calls visit for each piece of a compact commit (its whole bytes, CRC
// checked); -914 when a piece does not fit its file's pages or the record.
template <class Visit>
int walkPieces(const LogHeader& h, const std::vector<uint8_t>& rec, Visit visit) {
  size_t at = kLogDeltaHead;
  const size_t stop = rec.size() - 4;
  while (at < stop) {
    if (stop - at < size_t(kLogPieceHead)) return S_BADREAD;
    const uint8_t* p = rec.data() + at;
    const int file = dbGetU16(p);
    const int32_t page = dbGet32(p + 2);
    const int offset = dbGetU16(p + 6), length = dbGetU16(p + 8);
    at += kLogPieceHead;
    if (file >= h.n || page < 0 || page > kMaxPages || length == 0 || stop - at < size_t(length))
      return S_BADREAD;
    const int pageSize = h.pageSizes[size_t(file)];
    if (pageSize < 16 || offset + length > pageSize ||
        h.names[size_t(file)].size() >= size_t(kLogNameField))
      return S_BADREAD;
    if (int s = visit(file, int64_t(page) * pageSize + offset, rec.data() + at, size_t(length)))
      return s;
    at += size_t(length);
  }
  return 0;
}

// A compact commit is checked whole before any of it reaches a file.
int applyCompact(const LogHeader& h, const std::vector<uint8_t>& rec, RecoveryFiles& files) {
  if (int s = walkPieces(h, rec, [](int, int64_t, const uint8_t*, size_t) { return 0; })) return s;
  return walkPieces(h, rec, [&](int file, int64_t at, const uint8_t* bytes, size_t n) {
    return files.write(file, at, bytes, n);
  });
}

// Applies the whole commits of a chain in their order. An entered chain
// holds at least the commit that entered it: a chain without one is damage.
int applyChain(int fd, const LogHeader& h, RecoveryFiles& files) {
  const int n = h.n;
  uint8_t head[kLogChainHead];
  size_t got = 0;
  if (!dbReadAt(fd, head, sizeof head, firstFreePos(n), got) || got != sizeof head ||
      uint32_t(dbGet32(head)) != kLogHeadMark || crcOf(0, head, 12) != uint32_t(dbGet32(head + 12)))
    return S_BADREAD;
  int64_t pos = dbGet32(head + 4);
  uint32_t seq = uint32_t(dbGet32(head + 8));
  const int32_t size = recordSize(n);
  std::vector<uint8_t> rec(static_cast<size_t>(size));
  std::vector<Area> areas;
  std::vector<uint8_t> compact;
  int applied = 0;
  while (pos >= chainBegin(n) && pos + size <= INT32_MAX) {
    uint8_t first[kLogDeltaHead];
    if (!dbReadAt(fd, first, sizeof first, pos, got) || got != sizeof first) break;
    if (uint32_t(dbGet32(first)) == kLogDeltaMark) {
      const int64_t end = dbGet32(first + 8);
      if (uint32_t(dbGet32(first + 4)) != seq || end < pos + kLogDeltaHead + 4 ||
          end - pos > kCompactLimit)
        break;
      compact.resize(size_t(end - pos));
      if (!dbReadAt(fd, compact.data(), compact.size(), pos, got) || got != compact.size() ||
          crcOf(0, compact.data(), compact.size() - 4) !=
              uint32_t(dbGet32(compact.data() + compact.size() - 4)))
        break;
      if (int a = applyCompact(h, compact, files)) return a;
      ++applied;
      pos = end;
      ++seq;
      continue;
    }
    if (!dbReadAt(fd, rec.data(), rec.size(), pos, got) || got != rec.size()) break;
    const int64_t end = dbGet32(rec.data() + 8);
    if (uint32_t(dbGet32(rec.data())) != kLogCommitMark ||
        uint32_t(dbGet32(rec.data() + 4)) != seq || end < pos + size ||
        !readAreas(h, rec.data() + 12, areas))
      break;
    uint32_t crc = crcOf(0, rec.data(), size_t(size) - 4);
    const int s = walkCommit(readerOf(fd), h.pageSizes, areas, pos + size, end,
                             [&](int, int64_t, const uint8_t* bytes, size_t len) {
                               crc = crcOf(crc, bytes, len);
                               return 0;
                             });
    if (s != 0 || crc != uint32_t(dbGet32(rec.data() + size - 4))) break;
    if (int a = applyCommit(fd, h, areas, pos + size, end, files)) return a;
    ++applied;
    pos = end;
    ++seq;
  }
  return applied ? 0 : S_BADREAD;
}

// Copies the images of a log, open on fd, into the files it names: every
// whole commit of a chain, or the one commit of a log of the earlier form.
// Returns the status without a report.
int recoverFrom(int fd) {
  dbViewChanged();
  LogHeader h;
  if (int s = readLogHeader(fd, h)) return s;
  RecoveryFiles files(h);
  if (h.chain) {
    if (int s = applyChain(fd, h, files)) return s;
  } else {
    std::vector<Area> areas;
    if (!readAreas(h, h.records.data(), areas)) return S_BADREAD;
    if (int s = applyCommit(fd, h, areas, firstFreePos(h.n), INT32_MAX, files)) return s;
  }
  return files.syncAll();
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

// The log is done with: nothing of its chain is needed any more.
void chainRetired(DbTransState& tr) {
  tr.entered = false;
  tr.pending = 0;
  tr.tail = 0;
  tr.replay = false;
}

// A commit point was passed but a later step failed, or a checkpoint did:
// the chain on the disk is copied into the files, which are synced, and the
// log struck off. The cache is dropped; pages are read again from the files.
int finishPendingCommit(DbTask& t) {
  DbTransState& tr = t.trans;
  for (int f = 0; f < databaseFiles(t); ++f) t.files[f].flags &= uint16_t(~DBF_PENDING);
  dbDropPages(0, databaseFiles(t) - 1, false);
  dbResetIndexPool();
  dbCloseAllFiles();
  if (int s = writeGathered(t)) return s;
  if (int s = openLog(t, false)) return s;
  dbReportRecovery();
  if (int s = recoverFrom(tr.logFd)) {
    d_reporterror(S_RECFAIL);
    return dbSetStatus(s);
  }
  if (tr.entered)
    if (int s = dbTafRemoveLog(tr.logName)) return s;
  chainRetired(tr);
  tr.final = false;
  return 0;
}

// Step 8 (and before writes that bypass the log): the pending files synced,
// then the log struck off.
int checkpoint(DbTask& t) {
  DbTransState& tr = t.trans;
  if (g_inCheckpoint || (!tr.entered && tr.pending == 0)) return 0;
  g_inCheckpoint = true;
  int s = dbSyncPendingFiles();
  if (s == 0 && tr.entered) s = dbTafRemoveLog(tr.logName);
  g_inCheckpoint = false;
  if (s) {
    tr.replay = true;
    if (dbInTransaction()) tr.syncFailed = true;
    return s;
  }
  chainRetired(tr);
  return 0;
}

bool checkpointDue(const DbTask& t) {
  const DbTransState& tr = t.trans;
  return tr.pending >= kCheckpointCommits ||
         tr.tail - chainBegin(databaseFiles(t)) >= kCheckpointBytes;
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

// Writes a file's changed page-zero record to the end of its area.
int writePageZero(DbTask& t, int file) {
  const DbLogEntry& e = t.trans.entries[size_t(file)];
  const DbPageZero& z = t.pz[file];
  uint8_t rec[kPageZeroRecord];
  dbPut32(rec, z.delHead);
  dbPut32(rec + 4, z.nextSlot);
  dbPut32(rec + 8, z.stamp);
  return dbLogWrite(pageZeroPos(e), rec, kPageZeroRecord);
}

// One file's area in its order: the bitmap, the changed index blocks, the
// page-zero record when the commit changed it. A small file's area is one
// run of bytes, and the areas of a commit follow one another, so the
// gathered writes of a directory mostly go out as one.
int writeArea(DbTask& t, int file) {
  const DbLogEntry& e = t.trans.entries[size_t(file)];
  std::vector<uint8_t> words(e.bitmap.size() * 4);
  for (size_t w = 0; w < e.bitmap.size(); ++w) dbPut32(words.data() + w * 4, e.bitmap[w]);
  if (int s = dbLogWrite(e.area, words.data(), int(words.size()))) return s;
  for (int32_t k = 0; k < shapeOf(e.pages).blocks; ++k)
    if (e.bitmap[size_t(k / 16)] & blockBit(k))
      if (int s = dbWriteIndexBlock(blockPos(e, k))) return s;
  return e.pageZeroInLog ? writePageZero(t, file) : 0;
}

// Step 3: each touched file's area in the log's order (and any other
// changed index block); then the commit record is made with the CRC of all
// the commit holds, read back through the same walk a recovery makes.
int writeDirectory(DbTask& t, std::vector<uint8_t>& rec) {
  DbTransState& tr = t.trans;
  const int n = databaseFiles(t);
  std::vector<int> touched;
  for (int i = 0; i < n; ++i)
    if (tr.entries[size_t(i)].pages) touched.push_back(i);
  std::sort(touched.begin(), touched.end(),
            [&](int a, int b) { return tr.entries[size_t(a)].area < tr.entries[size_t(b)].area; });
  for (int file : touched)
    if (int s = writeArea(t, file)) return s;
  if (int s = dbWriteIndexBlocks()) return s;
  const int32_t size = recordSize(n);
  rec.assign(static_cast<size_t>(size), 0);
  dbPut32(rec.data(), kLogCommitMark);
  dbPut32(rec.data() + 4, tr.seq);
  dbPut32(rec.data() + 8, tr.nextPos);
  std::vector<Area> areas(static_cast<size_t>(n));
  std::vector<int> pageSizes(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const DbLogEntry& e = tr.entries[size_t(i)];
    uint8_t* r = rec.data() + 12 + i * kLogFileRecord;
    dbPut32(r, e.pages);
    dbPut32(r + 4, e.area);
    dbPut32(r + 8, e.pageZeroInLog ? 1 : 0);
    areas[size_t(i)] = {e.pages, e.area, e.pageZeroInLog};
    pageSizes[size_t(i)] = t.files[i].pageSize;
  }
  if (int s = writeGathered(t)) return s;
  if (int s = openLog(t, false)) return s;
  // The commit's bytes as the log on the disk holds them, read back in one
  // read when they fit the buffer.
  const int64_t lo = tr.slot + size, hi = tr.nextPos;
  std::vector<uint8_t>& span = tr.readBack;
  LogReader read = readerOf(tr.logFd);
  if (hi - lo <= kReadBackLimit) {
    if (span.size() < size_t(hi - lo)) span.resize(size_t(hi - lo));
    size_t got = 0;
    if (!dbReadAt(tr.logFd, span.data(), size_t(hi - lo), lo, got) || got != size_t(hi - lo))
      return d_reporterror(S_BADREAD);
    // Only the pieces walkCommit checked to lie in [lo, hi) are asked for.
    read = [&span, lo](size_t, int64_t at) -> const uint8_t* { return span.data() + (at - lo); };
  }
  uint32_t crc = crcOf(0, rec.data(), size_t(size) - 4);
  if (walkCommit(read, pageSizes, areas, lo, hi,
                 [&](int, int64_t, const uint8_t* bytes, size_t len) {
                   crc = crcOf(crc, bytes, len);
                   return 0;
                 }) != 0)
    return d_reporterror(S_BADREAD);
  dbPut32(rec.data() + size - 4, crc);
  return 0;
}

// Step 5, first half: the record in its place, and the chain head when the
// commit starts a chain.
int writeCommitRecord(DbTask& t, const std::vector<uint8_t>& rec) {
  DbTransState& tr = t.trans;
  const int n = databaseFiles(t);
  tr.recordWritten = true;
  if (int s = dbLogWrite(tr.slot, rec.data(), int(rec.size()))) return s;
  tr.chainStart = !tr.entered;
  if (tr.chainStart) {
    uint8_t head[kLogChainHead];
    dbPut32(head, kLogHeadMark);
    dbPut32(head + 4, tr.slot);
    dbPut32(head + 8, tr.seq);
    dbPut32(head + 12, crcOf(0, head, 12));
    if (int s = dbLogWrite(firstFreePos(n), head, sizeof head)) return s;
  }
  return 0;
}

// A commit that failed before its commit point may have left its record in
// an entered log: it is spoilt and synced, so that no replay applies a
// transaction its caller aborted. When even that fails the files are
// brought up to date from the chain on the disk before the log is used again.
void spoilRecord(DbTask& t) {
  DbTransState& tr = t.trans;
  if (!tr.recordWritten) return;
  tr.recordWritten = false;
  if (!tr.entered) return;
  const uint8_t zero[4] = {};
  if (dbLogWrite(tr.slot, zero, sizeof zero) != 0 || writeGathered(t) != 0 || !dbSyncFile(tr.logFd))
    tr.replay = true;
}

// Step 5, second half: the log synced, then entered.
int enterCommit(DbTask& t) {
  DbTransState& tr = t.trans;
  tr.gathering = false;
  if (int s = writeGathered(t)) return s;
  if (!dbSyncFile(tr.logFd)) return d_reporterror(S_NOSPACE);
  if (!tr.entered) {
    if (int s = dbTafAddLog(tr.logName)) {
      // The entry may have reached the file all the same; only a log that
      // is surely not entered leaves the commit undone.
      if (dbTafRemoveLog(tr.logName) == 0) return dbSetStatus(s);
      tr.entered = true;
      tr.final = true;
      return dbSetStatus(s);
    }
    tr.entered = true;
  }
  tr.final = true;
  return 0;
}

// Steps 3 to 5. Before the commit point a failure leaves the old state.
int reachCommitPoint(DbTask& t) {
  DbTransState& tr = t.trans;
  std::vector<uint8_t> rec;
  if (int s = commitStep(3)) return s;
  if (int s = writeDirectory(t, rec)) return s;
  if (int s = commitStep(4)) return s;
  tr.committing = true;
  if (int s = commitStep(5)) return s;
  if (int s = writeCommitRecord(t, rec)) return s;
  return enterCommit(t);
}

void addPiece(std::vector<uint8_t>& out, int file, int32_t page, int offset, const uint8_t* bytes,
              int n) {
  const size_t at = out.size();
  out.resize(at + size_t(kLogPieceHead + n));
  uint8_t* p = out.data() + at;
  dbPut16(p, file);
  dbPut32(p + 2, page);
  dbPut16(p + 6, offset);
  dbPut16(p + 8, n);
  std::memcpy(p + kLogPieceHead, bytes, size_t(n));
}

// The pieces of a page: the runs of bytes where now differs from was, runs
// closer than kPieceGap joined.
void addChanges(std::vector<uint8_t>& out, int file, int32_t page, const uint8_t* was,
                const uint8_t* now, int size) {
  int i = 0;
  while (i < size) {
    // Equal stretches are passed over a word at a time.
    while (i + 8 <= size && std::memcmp(was + i, now + i, 8) == 0) i += 8;
    while (i < size && was[i] == now[i]) ++i;
    if (i == size) break;
    int end = i + 1;
    for (int j = end; j < size && j - end < kPieceGap; ++j)
      if (was[j] != now[j]) end = j + 1;
    addPiece(out, file, page, i, now + i, end - i);
    i = end;
  }
}

// Step 1 of a commit in the compact form: the pieces of every changed page
// the log covers, against what its file holds (the state before the
// transaction: such a page reaches its file only after the commit point),
// and every changed page-zero record; out keeps room for the record's head
// and CRC. fits is false when the commit must be logged as whole pages.
int collectChanges(DbTask& t, std::vector<uint8_t>& out, bool& fits) {
  DbTransState& tr = t.trans;
  const int n = databaseFiles(t);
  fits = false;
  out.assign(kLogDeltaHead, 0);
  std::vector<uint8_t>& was = tr.readBack;
  for (DbPage& d : t.dataPool.pages) {
    if (d.file < 0 || d.file >= n || !d.modified) continue;
    if (int s = dbLogRegister(d.file)) return s;
    const DbLogEntry& e = tr.entries[size_t(d.file)];
    // Beyond what the log covers: the page goes to its file at step 1.
    if (d.page > e.pages) continue;
    const int size = t.files[d.file].pageSize;
    // A page the file did not hold at the transaction's start may hold
    // anything there (an aborted transaction's page): it is logged whole.
    bool whole = d.page > e.extent;
    if (!whole) {
      if (int s = dbOpenFile(d.file)) return s;
      if (was.size() < size_t(size)) was.resize(size_t(size));
      size_t got = 0;
      whole =
          !dbReadAt(t.files[d.file].fd, was.data(), size_t(size), int64_t(d.page) * size, got) ||
          got != size_t(size);
    }
    if (whole)
      addPiece(out, d.file, d.page, 0, d.buf.data(), size);
    else
      addChanges(out, d.file, d.page, was.data(), d.buf.data(), size);
    if (int64_t(out.size()) + 4 > kCompactLimit) return 0;
  }
  for (int f = 0; f < n; ++f) {
    if (!t.pz[f].changed) continue;
    if (int s = dbLogRegister(f)) return s;
    const DbPageZero& z = t.pz[f];
    uint8_t rec[kPageZeroRecord];
    dbPut32(rec, z.delHead);
    dbPut32(rec + 4, z.nextSlot);
    dbPut32(rec + 8, z.stamp);
    addPiece(out, f, 0, 0, rec, kPageZeroRecord);
  }
  out.resize(out.size() + 4);
  fits = int64_t(out.size()) <= kCompactLimit;
  return 0;
}

// Steps 3 to 5 of a commit in the compact form: the record is made whole
// in memory and written in one piece, after the chain head when it starts
// a chain.
int reachCompactCommitPoint(DbTask& t, std::vector<uint8_t>& rec) {
  DbTransState& tr = t.trans;
  const int n = databaseFiles(t);
  if (int s = commitStep(3)) return s;
  if (int64_t(tr.slot) + int64_t(rec.size()) > INT32_MAX) return d_reporterror(S_TRCHANGES);
  tr.nextPos = int32_t(tr.slot + int64_t(rec.size()));
  dbPut32(rec.data(), kLogDeltaMark);
  dbPut32(rec.data() + 4, tr.seq);
  dbPut32(rec.data() + 8, tr.nextPos);
  dbPut32(rec.data() + rec.size() - 4, crcOf(0, rec.data(), rec.size() - 4));
  if (int s = commitStep(4)) return s;
  tr.committing = true;
  if (int s = commitStep(5)) return s;
  tr.recordWritten = true;
  tr.chainStart = !tr.entered;
  if (tr.chainStart) {
    uint8_t head[kLogChainHead];
    dbPut32(head, kLogHeadMark);
    dbPut32(head + 4, tr.slot);
    dbPut32(head + 8, tr.seq);
    dbPut32(head + 12, crcOf(0, head, 12));
    if (int s = dbLogWrite(firstFreePos(n), head, sizeof head)) return s;
  }
  if (int s = dbLogWrite(tr.slot, rec.data(), int(rec.size()))) return s;
  return enterCommit(t);
}

int commitThroughLog(DbTask& t) {
  DbTransState& tr = t.trans;
  // A checkpoint failed during the transaction: what the files hold is in
  // doubt until the chain is applied again (the abort does so).
  if (tr.replay) return d_reporterror(S_NOSPACE);
  if (int s = commitStep(1)) return s;
  // From here to the log's sync the commit's log writes are gathered.
  tr.gathering = true;
  // A commit whose changed pages all stayed in the cache logs only what
  // changed in them; one that overflowed logs whole pages.
  std::vector<uint8_t> compact;
  bool fits = false;
  if (!tr.overflow)
    if (int s = collectChanges(t, compact, fits)) return s;
  if (int s = fits ? dbFlushOutsideLog() : dbFlushData()) return s;
  if (int s = commitStep(2)) return s;
  if (int s = dbCommitChangedFiles()) return s;
  // A file closed during the transaction was synced as it closed.
  if (tr.syncFailed) return d_reporterror(S_NOSPACE);
  if (int s = fits ? reachCompactCommitPoint(t, compact) : reachCommitPoint(t)) {
    tr.committing = false;
    if (tr.final)
      tr.replay = true;
    else
      spoilRecord(t);
    return s;
  }
  tr.recordWritten = false;
  tr.tail = tr.nextPos;
  ++tr.seq;
  ++tr.pending;
  if (t.options & DBO_TRDEBUG) d_reporterror(S_DEBUG);
  int s = commitStep(6);
  if (s == 0) s = copyImages(t);
  if (s == 0) s = commitStep(7);
  if (s == 0) s = dbFlushData(false);
  if (s == 0 && tr.syncFailed) s = d_reporterror(S_NOSPACE);
  if (s == 0) s = commitStep(8);
  if (s == 0 && checkpointDue(t)) s = checkpoint(t);
  if (s) tr.replay = true;
  return s;
}

int commitDirect(DbTask& t) {
  if (int s = checkpoint(t)) return s;
  if (int s = copyImages(t)) return s;
  t.trans.committing = true;
  return dbFlushData();
}

} // namespace

bool dbInTransaction() {
  return !dbTask().transId.empty();
}

bool dbCommitIsFinal() {
  return dbInTransaction() && dbTask().trans.final;
}

void dbSetCommitHook(DbCommitHook hook) {
  g_commitHook = hook;
}

void dbSetTransactionCalls(DbBeforeCommit beforeCommit, DbTransactionEnded ended) {
  g_beforeCommit = beforeCommit;
  g_transactionEnded = ended;
}

int d_transbegin(const char* id) {
  if (int s = dbEnter(NO_DB)) return s;
  DbTask& t = dbTask();
  if (!dbIsOpen()) return d_reporterror(S_DBOPEN);
  if (t.options & DBO_READONLY) return d_reporterror(S_READONLY);
  if (!id) return d_reporterror(S_TRANSID);
  if (dbInTransaction()) return d_reporterror(S_TRACTIVE);
  // The log may be used again only once its chain holds together on the
  // disk and in the files.
  if (t.trans.replay)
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
  // What the layer above still holds for the transaction goes in first (its
  // engine calls run inside the transaction).
  if (!t.trans.final && g_beforeCommit)
    if (const int s = g_beforeCommit()) return dbSetStatus(s);
  // A commit that failed after its commit point is final: a second
  // d_transend completes it from the log.
  const int s = t.trans.final             ? finishPendingCommit(t)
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
  if (t.trans.replay)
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
  bool struck = false;
  while (i < rec.logs.size()) {
    bool busy = false;
    const std::string name = rec.logs[i];
    if (int st = recoverNamed(name, busy)) {
      if (struck)
        dbTafWriteUnlock(rec);
      else
        dbTafUnlock();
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
    struck = true;
  }
  // An open that found no log to apply (every open but the first after a
  // crash) changes nothing in the record: nothing is written or synced.
  if (!struck) {
    dbTafUnlock();
    return 0;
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
  // The pages on the disk: a data file's first page exists once a slot
  // has been used.
  e.extent = f.type == 'k' || z.nextSlot >= 2 ? pages : 0;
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
  e.pageZeroInLog = true;
  // A commit writes the record with its file's area (writeDirectory).
  if (t.trans.gathering) return 0;
  return writePageZero(t, file);
}

int dbLogRead(int32_t pos, uint8_t* buf, int n) {
  DbTask& t = dbTask();
  if (int s = writeGathered(t)) return s;
  if (int s = openLog(t, false)) return s;
  size_t got = 0;
  if (!dbReadAt(t.trans.logFd, buf, size_t(n), pos, got)) return d_reporterror(S_BADSEEK);
  if (got != size_t(n)) return d_reporterror(S_BADREAD);
  return 0;
}

// Gathers the write when it falls within the gathered bytes or right after
// them; any other write first writes out what was gathered, so the system
// sees the writes in the order they were made.
int dbLogWrite(int32_t pos, const uint8_t* buf, int n) {
  DbTask& t = dbTask();
  DbTransState& tr = t.trans;
  if (int s = openLog(t, false)) return s;
  std::vector<uint8_t>& g = tr.gathered;
  if (!tr.gathering && g.empty()) {
    if (!dbWriteAt(tr.logFd, buf, size_t(n), pos)) return d_reporterror(S_NOSPACE);
    return 0;
  }
  if (!g.empty()) {
    const int64_t at = tr.gatheredAt, end = at + int64_t(g.size());
    if (pos >= at && pos + int64_t(n) <= end) {
      std::memcpy(g.data() + (pos - at), buf, size_t(n));
      return 0;
    }
    if (pos == end && g.size() + size_t(n) <= kGatherLimit) {
      g.insert(g.end(), buf, buf + n);
      return 0;
    }
    if (int s = writeGathered(t)) return s;
  }
  if (!tr.gathering || size_t(n) >= kGatherLimit) {
    if (!dbWriteAt(tr.logFd, buf, size_t(n), pos)) return d_reporterror(S_NOSPACE);
    return 0;
  }
  g.assign(buf, buf + n);
  tr.gatheredAt = pos;
  return 0;
}

int dbLogBeforeDirectWrite() {
  DbTask& t = dbTask();
  if (!t.trans.entered && t.trans.pending == 0) return 0;
  // A commit through the log writes to the files only what the chain
  // holds or what no page of it reaches.
  if (dbInTransaction() && (t.options & DBO_TRLOG)) return 0;
  return checkpoint(t);
}

int dbLogCheckpoint() {
  DbTask& t = dbTask();
  // Between a commit point and the end of its flush the chain's last
  // commit is not yet wholly in the files: the files are only synced.
  if (dbInTransaction() && t.trans.committing) {
    if (dbSyncPendingFiles() != 0) t.trans.syncFailed = true;
    return 0;
  }
  return checkpoint(t);
}

void dbLogSyncFailed() {
  if (dbInTransaction()) dbTask().trans.syncFailed = true;
}

void dbLogClose() {
  DbTask& t = dbTask();
  // Gathered bytes are written before the handle goes; when that fails
  // the transaction they belong to cannot commit.
  if (t.trans.logFd >= 0 && writeGathered(t) != 0) dbLogSyncFailed();
  t.trans.gathered.clear();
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
  // A checkpoint that fails here is completed from the log at once (the
  // files written anew and synced), or failing that by the next open; the
  // close still fails, so that its caller hears that a write or sync was
  // refused. A commit left unfinished earlier was reported then.
  int status = tr.replay ? 0 : checkpoint(t);
  if (tr.replay)
    if (int s = finishPendingCommit(t); s && !status) status = s;
  dbLogClose();
  // The log goes with the databases, unless it still holds commits that
  // the next open must apply.
  if (tr.headerWritten && !tr.entered) dbIo().unlink(tr.logName.c_str());
  tr = DbTransState{};
  return status;
}
