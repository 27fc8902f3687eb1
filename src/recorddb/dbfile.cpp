// Files opened on demand, the handle clock, the page cache, slot and node
// allocation, and file initialisation.
#include "recorddb/dbfile.h"

#include "recorddb/dbio.h"
#include "recorddb/dbtaf.h"
#include "recorddb/dbtask.h"
#include "recorddb/dbtrans.h"

#include "foundation/vsystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VLAW_DB_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VLAW_DB_ASAN 1
#endif
#endif
#ifdef VLAW_DB_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Page buffers: sizes rounded up to 512 bytes, up to 64 KB, cut from 2 MB
// blocks aligned for huge pages and kept on a free list by size once given
// back (the blocks stay while the process runs: a cache that was large once
// is made again at the same cost). Other sizes come from the heap. Under
// the address sanitizer a poisoned gap follows each buffer, and a free
// buffer is poisoned whole.
class PageMemory {
 public:
  void* take(size_t bytes) {
    if (bytes == 0 || bytes > kLargest) return ::operator new(bytes);
    const size_t size = rounded(bytes);
    std::lock_guard<std::mutex> hold(lock);
    std::vector<void*>& kept = free[size / kUnit - 1];
    void* block = nullptr;
    if (!kept.empty()) {
      block = kept.back();
      kept.pop_back();
    } else {
      if (left < size + kGap) {
        void* chunk = std::aligned_alloc(kChunk, kChunk);
        if (!chunk) throw std::bad_alloc();
        ::madvise(chunk, kChunk, MADV_HUGEPAGE);
        next = static_cast<uint8_t*>(chunk);
        left = kChunk;
        poison(next, left);
      }
      block = next;
      next += size + kGap;
      left -= size + kGap;
    }
    unpoison(block, size);
    return block;
  }
  void give(void* block, size_t bytes) {
    if (!block) return;
    if (bytes == 0 || bytes > kLargest) {
      ::operator delete(block);
      return;
    }
    const size_t size = rounded(bytes);
    poison(block, size);
    std::lock_guard<std::mutex> hold(lock);
    free[size / kUnit - 1].push_back(block);
  }

 private:
  static constexpr size_t kUnit = 512;
  static constexpr size_t kLargest = 0x10000;
  static constexpr size_t kChunk = 0x200000;
#ifdef VLAW_DB_ASAN
  static constexpr size_t kGap = 64;
  static void poison(void* p, size_t n) {
    ASAN_POISON_MEMORY_REGION(p, n);
  }
  static void unpoison(void* p, size_t n) {
    ASAN_UNPOISON_MEMORY_REGION(p, n);
  }
#else
  static constexpr size_t kGap = 0;
  static void poison(void*, size_t) {}
  static void unpoison(void*, size_t) {}
#endif
  static size_t rounded(size_t bytes) {
    return (bytes + kUnit - 1) / kUnit * kUnit;
  }

  std::mutex lock;
  std::vector<void*> free[kLargest / kUnit];
  uint8_t* next = nullptr;
  size_t left = 0;
};

PageMemory& pageMemory() {
  static PageMemory* memory = new PageMemory; // never destroyed: buffers may outlive statics
  return *memory;
}

int32_t now32() {
  return int32_t(uint32_t(std::time(nullptr)));
}

bool fullRead(int fd, uint8_t* buf, size_t n, off_t at, ssize_t& got) {
  size_t g = 0;
  bool ok = dbReadAt(fd, buf, n, at, g);
  got = ssize_t(g);
  return ok;
}

bool fullWrite(int fd, const uint8_t* buf, size_t n, off_t at) {
  return dbWriteAt(fd, buf, n, at);
}

void handleSlotFor(DbTask& t, int fd) {
  if (fd >= int(t.handles.size())) t.handles.resize(size_t(fd) + 5, DbHandleSlot{});
}

// The clock over the handle map: closes the least recently used open file.
// A file holding pages a commit left unsynced is passed over while another
// can go: closing it costs a checkpoint of the log (dbCloseFile).
bool closeOneFile(DbTask& t) {
  int n = int(t.handles.size());
  if (n == 0) return false;
  if (t.handleHand >= n) t.handleHand = 0;
  int i = t.handleHand;
  bool seen = false;
  auto closeAt = [&](int at) {
    dbCloseFile(t.handles[at].file);
    t.handleHand = (at + 1) % n;
    return true;
  };
  auto pending = [&](const DbHandleSlot& s) { return (t.files[s.file].flags & DBF_PENDING) != 0; };
  for (int step = 0; step < n - 1; ++step) {
    DbHandleSlot& s = t.handles[i];
    if (s.file != -1 && !s.ref && !pending(s)) return closeAt(i);
    if (s.file != -1) seen = true;
    s.ref = 0;
    i = (i + 1) % n;
  }
  if (!seen) {
    if (t.handles[i].file != -1) return closeAt(i);
    return false;
  }
  for (const bool takePending : {false, true})
    for (int step = 0; step < n; ++step, i = (i + 1) % n)
      if (t.handles[i].file != -1 && (takePending || !pending(t.handles[i]))) return closeAt(i);
  return false;
}

void touchHandle(DbTask& t, int file) {
  int fd = t.files[file].fd;
  if (fd >= 0 && fd < int(t.handles.size())) t.handles[fd].ref = 1;
}

void afterIo(DbTask& t, int file) {
  if (t.options & DBO_CLOSEFILES) dbCloseFile(file);
}

int writePageZeroRecord(DbTask& t, int file) {
  if (t.options & DBO_READONLY) return d_reporterror(S_READONLY);
  if (int s = dbLogBeforeDirectWrite()) return s;
  if (int s = dbOpenFile(file)) return s;
  uint8_t rec[kPageZeroRecord];
  dbPut32(rec, t.pz[file].delHead);
  dbPut32(rec + 4, t.pz[file].nextSlot);
  dbPut32(rec + 8, t.pz[file].stamp);
  bool ok = fullWrite(t.files[file].fd, rec, sizeof rec, 0);
  afterIo(t, file);
  if (!ok) return d_reporterror(S_BADWRITE);
  return 0;
}

// Brings a file's writes since its last commit to the disk (-900 when the
// system reports a failure). A file whose sync failed is closed without
// another sync: after a failure the system may have dropped the writes and
// cleared the error, so a second sync proves nothing.
int commitFile(DbTask& t, int file) {
  DbFileEntry& f = t.files[file];
  const bool ok = f.fd < 0 || dbSyncFile(f.fd);
  f.flags &= ~(DBF_CHANGED | DBF_PENDING);
  if (ok) return 0;
  dbCloseFile(file);
  return d_reporterror(S_NOSPACE);
}

// Writes a page to its place in its file, stamped with the current time.
int writePage(DbTask& t, DbPage& d) {
  if (t.options & DBO_READONLY) return d_reporterror(S_READONLY);
  if (d.buf.empty()) return d_reporterror(S_INVPTR);
  if (int s = dbLogBeforeDirectWrite()) return s;
  if (int s = dbOpenFile(d.file)) return s;
  DbFileEntry& f = t.files[d.file];
  dbPut32(d.buf.data(), now32());
  bool ok = fullWrite(f.fd, d.buf.data(), f.pageSize, off_t(d.page) * f.pageSize);
  f.flags |= DBF_CHANGED;
  afterIo(t, d.file);
  if (!ok) return d_reporterror(S_BADWRITE);
  return 0;
}

// Reads page d.page of d.file into d.buf. A page wholly beyond the end of the
// file is a new page: it is written as zeros. A page cut short by the end of
// the file is damage and fails with -914.
int readPage(DbTask& t, DbPage& d) {
  DbFileEntry& f = t.files[d.file];
  // Index blocks of the transaction log, and pages whose latest image lies
  // in the log, are read from there.
  if (f.type == 'o') return dbLogRead(d.page, d.buf.data(), kLogIndexBlock);
  if (d.logPos) return dbLogRead(d.logPos, d.buf.data(), f.pageSize);
  if (int s = dbOpenFile(d.file)) return s;
  const off_t at = off_t(d.page) * f.pageSize;
  ssize_t got = 0;
  bool ok = false;
  for (int attempt = 0; attempt < 5 && !ok; ++attempt)
    ok = fullRead(f.fd, d.buf.data(), f.pageSize, at, got);
  if (!ok) {
    afterIo(t, d.file);
    return d_reporterror(S_SYSERR);
  }
  if (got == f.pageSize) {
    afterIo(t, d.file);
    return 0;
  }
  if (got != 0) {
    afterIo(t, d.file);
    return d_reporterror(S_BADREAD);
  }
  if (t.options & DBO_READONLY) {
    afterIo(t, d.file);
    return d_reporterror(S_READONLY);
  }
  std::fill(d.buf.begin(), d.buf.begin() + f.pageSize, 0);
  // A new page the transaction's log covers reaches the file only through
  // the commit; written now, it would cost the commit a sync of the file.
  if (dbLogCovers(d.file, d.page)) {
    afterIo(t, d.file);
    return 0;
  }
  bool written = false;
  for (int attempt = 0; attempt < 5 && !written; ++attempt)
    written = fullWrite(f.fd, d.buf.data(), f.pageSize, at);
  f.flags |= DBF_CHANGED;
  afterIo(t, d.file);
  if (!written) {
    if (t.pz[d.file].nextSlot > 0) {
      --t.pz[d.file].nextSlot;
      t.pz[d.file].changed = true;
    }
    // Inside a transaction page zero reaches the file only at commit.
    if (!dbInTransaction()) {
      writePageZeroRecord(t, d.file);
      t.pz[d.file].changed = false;
    }
    return d_reporterror(S_NOSPACE);
  }
  return 0;
}

// Process-wide, so that a view never comes back after a close and an open.
std::atomic<uint64_t> g_view{1};

uint64_t pageKey(int file, int page) {
  return (uint64_t(uint32_t(file)) << 32) | uint32_t(page);
}

bool inTable(const DbPool& pool, int page) {
  return pool.direct && uint32_t(page) < kDbDirectPages;
}

// The descriptor of (file, page) in the pool, or -1.
int cachedAt(const DbPool& pool, int file, int page) {
  if (inTable(pool, page)) {
    if (size_t(file) >= pool.table.size()) return -1;
    const std::vector<DbPool::Place>& v = pool.table[size_t(file)];
    return size_t(page) < v.size() ? v[size_t(page)].at : -1;
  }
  auto at = pool.where.find(pageKey(file, page));
  return at == pool.where.end() ? -1 : at->second;
}

// Gives descriptor `di` to (file, page); file -1 frees it. The descriptor's
// buffer is the one the page is read into.
void assignPage(DbPool& pool, int di, int file, int page) {
  DbPage& d = pool.pages[di];
  if (d.file >= 0) {
    if (inTable(pool, d.page))
      pool.table[size_t(d.file)][size_t(d.page)] = DbPool::Place{};
    else
      pool.where.erase(pageKey(d.file, d.page));
  }
  d.file = file;
  d.page = page;
  if (file >= 0) {
    if (inTable(pool, page)) {
      if (pool.table.size() <= size_t(file)) pool.table.resize(size_t(file) + 1);
      std::vector<DbPool::Place>& v = pool.table[size_t(file)];
      if (v.size() <= size_t(page))
        v.resize(std::min(std::max(size_t(page) + 1, v.size() * 2), size_t(kDbDirectPages)));
      v[size_t(page)] = DbPool::Place{d.buf.empty() ? nullptr : d.buf.data(), di};
    } else {
      pool.where[pageKey(file, page)] = di;
    }
  }
  pool.lastFile = pool.lastPage = pool.lastPos = -1;
}

void setFree(DbPool& pool, int di) {
  DbPage& d = pool.pages[di];
  if (d.pin || d.modified) --pool.pinnedOrModified;
  d.pin = 0;
  d.modified = 0;
  d.ref = 0;
  d.logPos = 0;
  assignPage(pool, di, -1, -1);
}

// Writes back a modified page that leaves its pool. Index blocks and pages
// whose image lies in the log go to the log; inside a transaction, once
// overflow has begun, a changed page goes to the log (or, beyond the file's
// extent at the start of the transaction, to its file); otherwise to its file.
int evictWrite(DbTask& t, bool data, DbPage& v) {
  if (!data) return dbLogWrite(v.page, v.buf.data(), kLogIndexBlock);
  if (v.logPos) return dbLogWrite(v.logPos, v.buf.data(), t.files[v.file].pageSize);
  if (dbInTransaction() && t.trans.overflow) {
    bool toFile = false;
    return dbLogPageOut(v, toFile);
  }
  return writePage(t, v);
}

// Pages a miss brings in with it: the aligned run of this many pages that
// holds the missed one.
constexpr int kReadAround = 16;

// While a data pool sized from the files (d_setfilepages) is filling, a
// missed page brings in the other pages of its run in the same read, as the
// system maps a run of a file's pages at once when one of them is touched:
// random reads over the files then cost a read per run, not per page. Only
// into free descriptors at the clock's hand (nothing is evicted or written
// for them), only pages wholly in the file and not cached, and only outside
// a transaction, where a page's latest image may lie in the log instead. A
// read that fails is passed over: each page is read again when asked for.
// A fixed pool (d_setpages) reads only the pages asked for.
void readAround(DbTask& t, DbPool& pool, int file, int page) {
  const DbFileEntry& f = t.files[file];
  if (t.leastDataPages <= 0 || f.type == 'o' || f.status != 'o' || dbInTransaction()) return;
  const int n = int(pool.pages.size());
  const auto free = [&](const DbPage& d) { return d.file < 0 && !d.pin && !d.modified; };
  if (!free(pool.pages[pool.hand])) return;
  const int first = std::max(1, page - page % kReadAround), end = first + kReadAround;
  int lo = 0, hi = 0; // the uncached pages other than `page` lie in [lo, hi]
  for (int p = first; p < end; ++p)
    if (p != page && cachedAt(pool, file, p) < 0) {
      if (!lo) lo = p;
      hi = p;
    }
  if (!lo) return;
  const size_t size = size_t(f.pageSize);
  t.readAhead.resize(size_t(hi - lo + 1) * size);
  size_t got = 0;
  if (!dbReadAt(f.fd, t.readAhead.data(), t.readAhead.size(), off_t(lo) * off_t(size), got)) return;
  const int whole = int(got / size);
  for (int p = lo; p < lo + whole; ++p) {
    if (p == page || cachedAt(pool, file, p) >= 0) continue;
    const int di = pool.hand;
    DbPage& d = pool.pages[di];
    if (!free(d)) break;
    if (d.buf.size() < size) d.buf.assign(size, 0);
    std::memcpy(d.buf.data(), t.readAhead.data() + size_t(p - lo) * size, size);
    d.ref = 0;
    d.logPos = 0;
    assignPage(pool, di, file, p);
    pool.hand = (di + 1) % n;
  }
}

// Finds (file, page) in a pool, reading it when needed; a fresh page (an
// index block not yet in the log) is zero-filled instead of read. The data
// pool keeps a memo of the last hit.
int findPage(DbTask& t, DbPool& pool, int file, int page, DbPage*& out, bool fresh = false) {
  const bool data = &pool == &t.dataPool;
  if (data && pool.lastFile == file && pool.lastPage == page && pool.lastPos >= 0) {
    out = &pool.pages[pool.lastPos];
    return 0;
  }
  if (const int di = cachedAt(pool, file, page); di >= 0) {
    out = &pool.pages[di];
    if (fresh) std::fill(out->buf.begin(), out->buf.end(), 0);
    if (data) {
      pool.lastFile = file;
      pool.lastPage = page;
      pool.lastPos = di;
    }
    return 0;
  }
  // Once changed pages have overflowed into the log, the latest image of a
  // page may lie there.
  int32_t logPos = 0;
  const bool inTrans = dbInTransaction();
  if (data && inTrans && t.trans.overflow)
    if (int st = dbLogLookup(file, page, logPos)) return st;
  const int n = int(pool.pages.size());
  // Inside a transaction changed pages stay in the pool until every page
  // of it is pinned or changed; from then on they overflow into the log.
  if (data && inTrans && !t.trans.overflow && pool.pinnedOrModified >= n) t.trans.overflow = true;
  // Choose a victim by the clock: second chance for referenced pages,
  // pinned pages are passed over, and so are changed pages of a
  // transaction before overflow.
  int victim = -1;
  for (int step = 0; step < 2 * n; ++step) {
    DbPage& d = pool.pages[pool.hand];
    if (d.pin || (data && d.modified && inTrans && !t.trans.overflow)) {
      pool.hand = (pool.hand + 1) % n;
      continue;
    }
    if (d.ref) {
      d.ref = 0;
      pool.hand = (pool.hand + 1) % n;
      continue;
    }
    victim = pool.hand;
    break;
  }
  if (victim < 0) return d_reporterror(S_FAULT);
  DbPage& v = pool.pages[victim];
  if (v.modified) {
    if (int st = evictWrite(t, data, v)) return st;
    --pool.pinnedOrModified;
  }
  v.modified = 0;
  v.ref = 1;
  pool.hand = (victim + 1) % n;
  const int size = t.files[file].type == 'o' ? kLogIndexBlock : t.files[file].pageSize;
  if (int(v.buf.size()) < size) v.buf.assign(size_t(size), 0);
  assignPage(pool, victim, file, page);
  v.logPos = logPos;
  if (fresh) {
    std::fill(v.buf.begin(), v.buf.end(), 0);
  } else if (int st = readPage(t, v)) {
    setFree(pool, victim);
    return st;
  } else if (data) {
    readAround(t, pool, file, page);
  }
  if (data) {
    pool.lastFile = file;
    pool.lastPage = page;
    pool.lastPos = victim;
  }
  out = &v;
  return 0;
}

int findPage(DbTask& t, int file, int page, DbPage*& out) {
  return findPage(t, t.dataPool, file, page, out);
}

void pinPage(DbPool& pool, DbPage& d) {
  if (d.pin == 0 && !d.modified) ++pool.pinnedOrModified;
  ++d.pin;
}

int unpinPage(DbPool& pool, DbPage& d) {
  if (d.pin <= 0) return d_reporterror(S_SYSERR);
  --d.pin;
  if (d.pin == 0 && !d.modified) --pool.pinnedOrModified;
  return 0;
}

void markModified(DbPool& pool, DbPage& d) {
  if (!d.modified && d.pin == 0) ++pool.pinnedOrModified;
  d.modified = 1;
}

int pageOfSlot(const DbFileEntry& f, uint32_t slot) {
  return int((slot - 1) / f.slots + 1);
}
int offsetOfSlot(const DbFileEntry& f, uint32_t slot) {
  return 4 + f.slotSize * int((slot - 1) % f.slots);
}

// Exclusive mode is the only mode this system opens, so the shared-mode lock
// rules never apply; changes under option 0x800 are refused only when their
// page is written back. Inside a transaction the file gets its place in the
// transaction log before its first change.
int writeCheck(int file) {
  return dbLogRegister(file);
}

// Writes the pages of a new, empty file into fd (an empty file): page zero
// and, for a key file or a data file holding its database's system record,
// page one. False when a write fails.
bool writeEmptyFile(DbTask& t, int file, int dbIndex, int fd) {
  const DbFileEntry& f = t.files[file];
  std::vector<uint8_t> page(f.pageSize, 0);
  dbPut32(page.data() + 12, now32());
  std::memcpy(page.data() + 20, kPageBanner, sizeof kPageBanner);
  bool ok = true;
  if (f.type == 'k') {
    dbPut32(page.data(), -1);
    dbPut32(page.data() + 4, 2);
    dbPut32(page.data() + 8, 0);
    ok = fullWrite(fd, page.data(), f.pageSize, 0);
    std::fill(page.begin(), page.end(), 0);
    dbPut32(page.data(), now32());
    dbPut16(page.data() + 4, 0);
    dbPut32(page.data() + 6, -1);
    ok = ok && fullWrite(fd, page.data(), f.pageSize, off_t(f.pageSize));
  } else {
    const DbEntry& db = t.dbs[dbIndex];
    int sysRec = -1;
    for (int r = db.first[TB_RECORD]; r < db.first[TB_RECORD] + db.count[TB_RECORD]; ++r)
      if (t.records[r].fieldCount == -1 && t.records[r].file == file) sysRec = r;
    dbPut32(page.data(), 0);
    dbPut32(page.data() + 8, 1);
    if (sysRec >= 0) {
      dbPut32(page.data() + 4, 2);
      ok = fullWrite(fd, page.data(), f.pageSize, 0);
      std::fill(page.begin(), page.end(), 0);
      dbPut32(page.data(), now32());
      uint8_t* slot = page.data() + 4;
      dbPut16(slot, sysRec - db.first[TB_RECORD]);
      dbPut32(slot + 2, int64_t(dbMakeAddr(file - db.first[TB_FILE], 1)));
      if (t.records[sysRec].flags & DBR_STAMPS) {
        dbPut32(slot + 6, 1);
        dbPut32(slot + 10, 1);
      }
      ok = ok && fullWrite(fd, page.data(), f.pageSize, off_t(f.pageSize));
    } else {
      dbPut32(page.data() + 4, 1);
      ok = fullWrite(fd, page.data(), f.pageSize, 0);
    }
  }
  return ok;
}

// The engine lets go of a file it is about to replace: its handle closed,
// its cached pages dropped.
void releaseFile(DbTask& t, int file) {
  if (t.files[file].status == 'o')
    dbCloseFile(file);
  else if (t.openCount >= t.maxOpen)
    closeOneFile(t);
  dbDropPages(file, file, false);
}

int initFile(DbTask& t, int file, int dbIndex) {
  if (int s = dbLogBeforeDirectWrite()) return s;
  releaseFile(t, file);
  DbFileEntry& f = t.files[file];
  int fd = dbOpenRegular(f.name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) return d_reporterror(errno == EACCES ? S_EACCESS : S_NOFILE);
  if (!dbLockFile(fd, true)) {
    dbIo().close(fd);
    return d_reporterror(S_EACCESS);
  }
  if (dbIo().truncate(fd, 0) != 0) {
    dbIo().close(fd);
    return d_reporterror(S_NOFILE);
  }
  const bool ok = writeEmptyFile(t, file, dbIndex, fd);
  dbIo().close(fd);
  if (!ok) return d_reporterror(S_BADWRITE);
  t.pz[file] = DbPageZero{};
  return dbPageZero(file);
}

// The name a new file is made under before it takes its own.
std::string newFileName(const DbFileEntry& f) {
  return f.name + ".new";
}

// Makes the files (combined indices) of database dbIndex under their new
// names (newFileName) and gives them their own, the last after the folders
// were synced; on failure removes what it made. See d_makedbfiles.
int makeFiles(DbTask& t, const std::vector<int>& files, int dbIndex) {
  // The names to remove if a step fails: the new name of each file until
  // it takes its own, then its own.
  std::vector<std::string> made;
  const auto fail = [&](int status) {
    for (const std::string& name : made) dbIo().unlink(name.c_str());
    return d_reporterror(status);
  };
  // One file of each folder the files are made in, by which the folder is
  // synced.
  std::vector<std::string> folders, inFolder;
  for (int file : files) {
    releaseFile(t, file);
    const DbFileEntry& f = t.files[file];
    const std::string name = newFileName(f);
    const int fd = dbOpenRegular(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd < 0) return fail(errno == EACCES ? S_EACCESS : S_NOFILE);
    made.push_back(name);
    const bool written = writeEmptyFile(t, file, dbIndex, fd);
    const bool synced = written && dbSyncFile(fd, false);
    const bool closed = dbIo().close(fd) == 0;
    if (!written || !closed) return fail(S_BADWRITE);
    if (!synced) return fail(S_NOSPACE);
    const size_t slash = f.name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : f.name.substr(0, slash);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
      inFolder.push_back(f.name);
    }
  }
  const auto syncFolders = [&] {
    for (const std::string& file : inFolder)
      if (!dbSyncFolder(file.c_str())) return false;
    return true;
  };
  for (size_t i = 0; i < files.size(); ++i) {
    // The last name reaches the disk only after every other one did.
    if (i + 1 == files.size() && !syncFolders()) return fail(S_NOSPACE);
    const std::string& own = t.files[files[i]].name;
    // An entry that appeared under the name meanwhile is never replaced.
    if (!vMoveFile(made[i].c_str(), own.c_str())) return fail(S_BADWRITE);
    made[i] = own;
  }
  if (!syncFolders()) return fail(S_NOSPACE);
  for (int file : files) {
    t.pz[file] = DbPageZero{};
    if (int s = dbPageZero(file)) return s;
  }
  return 0;
}

} // namespace

int dbOpenFile(int file) {
  DbTask& t = dbTask();
  DbFileEntry& f = t.files[file];
  if (f.status == 'o') {
    touchHandle(t, file);
    return 0;
  }
  bool closed = false;
  while (t.openCount >= t.maxOpen) {
    if (!closeOneFile(t)) break;
    closed = true;
  }
  const bool writer = !(t.options & DBO_READONLY);
  while (true) {
    // A folder, FIFO or device in place of a data file is no file of the
    // database: refused (S_NOFILE below).
    int fd = dbOpenRegular(f.name.c_str(), (writer ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    if (fd >= 0) {
      if (!dbLockFile(fd, writer)) {
        dbIo().close(fd);
        return d_reporterror(S_EACCESS);
      }
      f.fd = fd;
      f.status = 'o';
      handleSlotFor(t, fd);
      t.handles[fd].file = file;
      t.handles[fd].ref = 1;
      ++t.openCount;
      return 0;
    }
    if (errno == EACCES || errno == EBUSY) return d_reporterror(S_EACCESS);
    if ((errno == EMFILE || errno == ENFILE) && closeOneFile(t)) {
      closed = true;
      continue;
    }
    (void)closed;
    return d_reporterror(S_NOFILE);
  }
}

int dbCloseFile(int file) {
  DbTask& t = dbTask();
  DbFileEntry& f = t.files[file];
  if (f.status != 'o') return 0;
  // Its lock goes with the handle, and another task may write the file
  // next: a replay of the log would then undo that task's writes, so a file
  // with pages a commit left unsynced is synced and the log struck off first.
  if (f.flags & DBF_PENDING) dbLogCheckpoint();
  if (f.fd >= 0 && f.fd < int(t.handles.size())) t.handles[f.fd] = DbHandleSlot{};
  // Inside a transaction a file written since its last commit reaches the
  // disk before its handle goes: a commit commits only the files still
  // open, and pages written beyond a file's extent during the transaction
  // must be there when its log is applied.
  // A sync that fails here fails the transaction's commit.
  if ((f.flags & DBF_CHANGED) && f.fd >= 0 && dbInTransaction() && !dbSyncFile(f.fd))
    dbLogSyncFailed();
  f.flags &= ~(DBF_CHANGED | DBF_PENDING);
  int rc = dbIo().close(f.fd);
  f.fd = -1;
  f.status = 'c';
  --t.openCount;
  if (rc != 0) return d_reporterror(S_CLOSEERR);
  return 0;
}

void dbCloseAllFiles() {
  DbTask& t = dbTask();
  for (int i = 0; i < int(t.files.size()); ++i) dbCloseFile(i);
}

int d_closefiles() {
  if (int s = dbEnter(NO_DB)) return s;
  dbCloseAllFiles();
  dbLogClose();
  dbTafClose();
  return d_status;
}

int dbPageZero(int file) {
  DbTask& t = dbTask();
  DbPageZero& z = t.pz[file];
  if (z.nextSlot != 0) return 0;
  if (int s = dbOpenFile(file)) return s;
  uint8_t rec[kPageZeroRecord];
  ssize_t got = 0;
  bool ok = fullRead(t.files[file].fd, rec, sizeof rec, 0, got);
  afterIo(t, file);
  if (!ok || got != kPageZeroRecord) return d_reporterror(S_BADREAD);
  z.delHead = dbGet32(rec);
  z.nextSlot = dbGet32(rec + 4);
  z.stamp = dbGet32(rec + 8);
  z.changed = false;
  // A next slot of 0 or below would read as "not known" forever.
  if (z.nextSlot <= 0) {
    z.nextSlot = 0;
    return d_reporterror(S_BADREAD);
  }
  return 0;
}

int d_nextslot(int file, uint32_t* next) {
  DbTask& t = dbTask();
  if (file < 0 || file >= int(t.files.size()) || t.files[file].type == 'o')
    return d_reporterror(S_NOFILE);
  if (int s = dbPageZero(file)) return s;
  if (next) *next = uint32_t(t.pz[file].nextSlot);
  return 0;
}

namespace {

// Bytes of memory the system can give without swapping (its own estimate,
// else the free memory); 0 when unknown.
uint64_t memoryAvailable() {
  if (FILE* f = std::fopen("/proc/meminfo", "re")) {
    char line[128];
    unsigned long long kb = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
      found = std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1;
    std::fclose(f);
    if (found) return uint64_t(kb) * 1024;
  }
  const long pages = ::sysconf(_SC_AVPHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
}

// The data pool's size for the files now named (d_setfilepages): their
// pages and a quarter more, at least the least asked for, beyond that at
// most 256 MB or a quarter of the memory available. Rounded up to a whole
// number of 1,024 pages, so that databases of about the same size reuse
// the pool one leaves (dbCreatePools).
int poolPagesFromFiles(const DbTask& t) {
  constexpr uint64_t kMostBytes = uint64_t(256) << 20;
  constexpr uint64_t kStep = 1024;
  uint64_t pages = 0;
  uint64_t largest = 512;
  for (const DbFileEntry& f : t.files) {
    if (f.type == 'o' || f.pageSize <= 0) continue;
    largest = std::max<uint64_t>(largest, uint64_t(f.pageSize));
    struct stat st;
    if (::stat(f.name.c_str(), &st) == 0 && st.st_size > 0)
      pages += (uint64_t(st.st_size) + uint64_t(f.pageSize) - 1) / uint64_t(f.pageSize);
  }
  pages += pages / 4;
  uint64_t budget = kMostBytes;
  if (const uint64_t available = memoryAvailable(); available > 0)
    budget = std::min(budget, available / 4);
  pages = std::min(pages, budget / largest);
  pages = (pages + kStep - 1) / kStep * kStep;
  return int(std::max<uint64_t>(pages, uint64_t(t.leastDataPages)));
}

} // namespace

int dbCreatePools() {
  DbTask& t = dbTask();
  if (t.leastDataPages > 0 && !t.poolsExist) t.dataPages = poolPagesFromFiles(t);
  if (!t.poolsExist) {
    // Pools kept from the last close are taken again when their sizes are
    // still the ones asked for: a service that switches between databases
    // for every other request neither allocates nor gives back the
    // descriptors, their look-up tables and their page buffers each time.
    auto make = [](DbPool& p, int n) {
      if (int(p.pages.size()) == n) return;
      p = DbPool{};
      p.pages.resize(size_t(n));
      p.where.reserve(size_t(n));
    };
    make(t.dataPool, t.dataPages);
    t.dataPool.direct = true;
    make(t.indexPool, t.indexPages);
    t.poolsExist = true;
  }
  if (int(t.scratch.size()) < t.largestPage) t.scratch.assign(size_t(t.largestPage), 0);
  return 0;
}

namespace {

// Every descriptor of the pool free, its buffer kept; the pool as made.
void emptyPool(DbPool& pool) {
  for (DbPage& d : pool.pages) {
    d.file = d.page = -1;
    d.ref = d.modified = 0;
    d.pin = 0;
    d.logPos = 0;
  }
  pool.where.clear();
  for (std::vector<DbPool::Place>& v : pool.table) std::fill(v.begin(), v.end(), DbPool::Place{});
  pool.hand = 0;
  pool.lastFile = pool.lastPage = pool.lastPos = -1;
  pool.pinnedOrModified = 0;
}

} // namespace

void dbFreePools() {
  DbTask& t = dbTask();
  // Nothing of the pages stays: every descriptor is free when the pools are
  // taken again (the files behind them may have changed meanwhile).
  emptyPool(t.dataPool);
  emptyPool(t.indexPool);
  t.poolsExist = false;
}

int dbFlushData(bool syncFiles) {
  DbTask& t = dbTask();
  if (!t.poolsExist) return 0;
  DbPool& pool = t.dataPool;
  // During a transaction that commits through the log, and before its
  // commit is under way, changed pages go to the log and stay changed in the
  // pool; otherwise every changed page goes to its file.
  const bool toLog = dbInTransaction() && (t.options & DBO_TRLOG) && !t.trans.committing;
  int status = 0;
  for (DbPage& d : pool.pages) {
    if (d.file < 0 || !d.modified) continue;
    if (toLog) {
      bool toFile = false;
      if ((status = dbLogPageOut(d, toFile)) != 0) break;
      if (!toFile) continue;
    } else if ((status = writePage(t, d)) != 0) {
      break;
    }
    d.modified = 0;
    d.logPos = 0;
    d.pin = 0;
  }
  pool.pinnedOrModified = 0;
  for (const DbPage& d : pool.pages)
    if (d.pin || d.modified) ++pool.pinnedOrModified;
  if (status) return status;
  pool.lastFile = pool.lastPage = pool.lastPos = -1;
  for (int f = 0; f < int(t.files.size()); ++f) {
    if (t.files[f].type == 'o') continue;
    if (t.pz[f].changed) {
      if (toLog) {
        if (int s = dbLogPageZero(f)) return s;
        continue;
      }
      if (int s = writePageZeroRecord(t, f)) return s;
      t.pz[f].changed = false;
      t.files[f].flags |= DBF_CHANGED;
    }
    if (toLog || !(t.files[f].flags & DBF_CHANGED)) continue;
    if (!syncFiles) {
      t.files[f].flags = uint16_t((t.files[f].flags & ~DBF_CHANGED) | DBF_PENDING);
      continue;
    }
    if (int s = commitFile(t, f)) return s;
  }
  return 0;
}

int dbFlushOutsideLog() {
  DbTask& t = dbTask();
  if (!t.poolsExist) return 0;
  DbPool& pool = t.dataPool;
  int status = 0;
  for (DbPage& d : pool.pages) {
    if (d.file < 0 || !d.modified) continue;
    if ((status = dbLogRegister(d.file)) != 0) break;
    if (dbLogCovers(d.file, d.page)) continue;
    if ((status = writePage(t, d)) != 0) break;
    d.modified = 0;
    d.logPos = 0;
    d.pin = 0;
  }
  pool.pinnedOrModified = 0;
  for (const DbPage& d : pool.pages)
    if (d.pin || d.modified) ++pool.pinnedOrModified;
  pool.lastFile = pool.lastPage = pool.lastPos = -1;
  return status;
}

int dbSyncPendingFiles() {
  DbTask& t = dbTask();
  // A checkpoint syncs every file written since the last: the syncs are
  // asked for together, then each file is settled as commitFile settles it.
  std::vector<int> files, fds;
  for (int f = 0; f < int(t.files.size()); ++f)
    if (t.files[f].type != 'o' && (t.files[f].flags & DBF_PENDING)) {
      files.push_back(f);
      if (t.files[f].fd >= 0) fds.push_back(t.files[f].fd);
    }
  const std::vector<bool> synced = dbSyncFiles(fds);
  int status = 0;
  size_t next = 0;
  for (int f : files) {
    DbFileEntry& e = t.files[f];
    const bool ok = e.fd < 0 || synced[next++];
    e.flags &= ~(DBF_CHANGED | DBF_PENDING);
    if (ok) continue;
    dbCloseFile(f);
    if (const int s = d_reporterror(S_NOSPACE); !status) status = s;
  }
  return status;
}

int dbCommitChangedFiles() {
  DbTask& t = dbTask();
  int status = 0;
  for (int f = 0; f < int(t.files.size()); ++f)
    if (t.files[f].type != 'o' && (t.files[f].flags & DBF_CHANGED))
      if (int s = commitFile(t, f); s && !status) status = s;
  return status;
}

int dbWritePageToFile(DbPage& d) {
  return writePage(dbTask(), d);
}

DbPage* dbCachedPage(int file, int page) {
  DbTask& t = dbTask();
  if (!t.poolsExist) return nullptr;
  DbPool& pool = t.dataPool;
  const int di = cachedAt(pool, file, page);
  return di >= 0 ? &pool.pages[di] : nullptr;
}

void dbMarkPageModified(DbPage& d) {
  markModified(dbTask().dataPool, d);
}

int dbIndexBlock(int32_t pos, bool fresh, uint8_t** buf) {
  DbTask& t = dbTask();
  DbPage* d = nullptr;
  if (int s = findPage(t, t.indexPool, int(t.files.size()) - 1, pos, d, fresh)) return s;
  d->ref = 1;
  *buf = d->buf.data();
  return 0;
}

int dbIndexTouch(int32_t pos) {
  DbTask& t = dbTask();
  DbPage* d = nullptr;
  if (int s = findPage(t, t.indexPool, int(t.files.size()) - 1, pos, d)) return s;
  d->modified = 1;
  return 0;
}

int dbWriteIndexBlock(int32_t pos) {
  DbTask& t = dbTask();
  if (!t.poolsExist) return 0;
  DbPool& pool = t.indexPool;
  const int logFile = int(t.files.size()) - 1;
  const int di = cachedAt(pool, logFile, pos);
  if (di < 0) return 0;
  DbPage& d = pool.pages[di];
  if (!d.modified) return 0;
  if (int st = dbLogWrite(d.page, d.buf.data(), kLogIndexBlock)) return st;
  d.modified = 0;
  return 0;
}

int dbWriteIndexBlocks() {
  DbTask& t = dbTask();
  if (!t.poolsExist) return 0;
  for (DbPage& d : t.indexPool.pages) {
    if (d.file < 0 || !d.modified) continue;
    if (int s = dbLogWrite(d.page, d.buf.data(), kLogIndexBlock)) return s;
    d.modified = 0;
  }
  return 0;
}

void dbResetIndexPool() {
  DbTask& t = dbTask();
  if (!t.poolsExist) return;
  for (int i = 0; i < int(t.indexPool.pages.size()); ++i) setFree(t.indexPool, i);
  t.indexPool.pinnedOrModified = 0;
}

void dbViewChanged() {
  g_view.fetch_add(1);
}

uint64_t dbView() {
  return g_view.load();
}

void dbDropPages(int firstFile, int lastFile, bool keepStatic) {
  DbTask& t = dbTask();
  // The pages are read again from the files, which may hold something else.
  dbViewChanged();
  lastFile = std::min(lastFile, int(t.files.size()) - 1);
  const auto kept = [&](int f) {
    return keepStatic && (t.files[f].flags & DBF_STATIC) && t.openState == 1;
  };
  // One walk over the pool for the whole range of files: a walk per file
  // cost a close of a database of thirty files a quarter of a million
  // descriptor visits.
  if (t.poolsExist && firstFile <= lastFile) {
    DbPool& pool = t.dataPool;
    for (int i = 0; i < int(pool.pages.size()); ++i) {
      const int f = pool.pages[i].file;
      if (f >= firstFile && f <= lastFile && !kept(f)) setFree(pool, i);
    }
  }
  for (int f = firstFile; f <= lastFile; ++f) {
    if (kept(f)) continue;
    bool changed = t.pz[f].changed || (t.files[f].flags & DBF_CHANGED);
    t.pz[f] = DbPageZero{};
    if (changed && t.files[f].status == 'o') commitFile(t, f);
  }
}

int dbFetchSlot(int file, uint32_t slot, uint8_t** out, bool pin) {
  DbTask& t = dbTask();
  const DbFileEntry& f = t.files[file];
  if (slot == 0 || slot > 0xFFFFFFu) return d_reporterror(S_INVADDR);
  if (!pin && t.pz[file].nextSlot != 0)
    if (uint8_t* bytes = dbCachedBytes(t, file, pageOfSlot(f, slot))) {
      *out = bytes + offsetOfSlot(f, slot);
      return 0;
    }
  if (int s = dbPageZero(file)) return s;
  DbPage* d = nullptr;
  if (int s = findPage(t, file, pageOfSlot(f, slot), d)) return s;
  if (d->buf.empty()) return d_reporterror(S_INVPTR);
  d->ref = 1;
  touchHandle(t, file);
  if (pin) pinPage(t.dataPool, *d);
  *out = d->buf.data() + offsetOfSlot(f, slot);
  return 0;
}

int dbReleaseSlot(int file, uint32_t slot, bool unpin) {
  DbTask& t = dbTask();
  if (!unpin) return 0;
  DbPage* d = nullptr;
  if (int s = findPage(t, file, pageOfSlot(t.files[file], slot), d)) return s;
  return unpinPage(t.dataPool, *d);
}

int dbWriteSlot(int file, uint32_t slot, const uint8_t* src, bool unpin) {
  DbTask& t = dbTask();
  DbFileEntry& f = t.files[file];
  if (int s = writeCheck(file)) return s;
  ++f.writes;
  DbPage* d = nullptr;
  if (int s = findPage(t, file, pageOfSlot(f, slot), d)) return s;
  if (src) std::memcpy(d->buf.data() + offsetOfSlot(f, slot), src, f.slotSize);
  markModified(t.dataPool, *d);
  d->ref = 1;
  if (unpin) return unpinPage(t.dataPool, *d);
  return 0;
}

int d_fetchrecord(DbAddr addr, uint8_t** slot, int pin) {
  DbTask& t = dbTask();
  if (t.currDb < 0) return d_reporterror(S_DBOPEN);
  const DbEntry& db = t.dbs[t.currDb];
  int fno = dbAddrFile(addr);
  if (fno >= db.count[TB_FILE] || t.files[db.first[TB_FILE] + fno].type != 'd')
    return d_reporterror(S_INVADDR);
  return dbFetchSlot(db.first[TB_FILE] + fno, dbAddrSlot(addr), slot, pin != 0);
}

int d_releaserecord(DbAddr addr, int unpin) {
  DbTask& t = dbTask();
  if (t.currDb < 0) return d_reporterror(S_DBOPEN);
  const DbEntry& db = t.dbs[t.currDb];
  int fno = dbAddrFile(addr);
  if (fno >= db.count[TB_FILE] || t.files[db.first[TB_FILE] + fno].type != 'd')
    return d_reporterror(S_INVADDR);
  return dbReleaseSlot(db.first[TB_FILE] + fno, dbAddrSlot(addr), unpin != 0);
}

int dbKeyRead(int file, int page, uint8_t** buf, bool pin) {
  DbTask& t = dbTask();
  if (page < 1) return d_reporterror(S_KEYERR);
  if (!pin)
    if (uint8_t* bytes = dbCachedBytes(t, file, page)) {
      *buf = bytes;
      return 0;
    }
  DbPage* d = nullptr;
  if (int s = findPage(t, file, page, d)) return s;
  if (d->buf.empty()) return d_reporterror(S_INVPTR);
  d->ref = 1;
  touchHandle(t, file);
  if (pin) {
    if (d->pin) return d_reporterror(S_SYSERR);
    pinPage(t.dataPool, *d);
  }
  *buf = d->buf.data();
  return 0;
}

int dbKeyTouch(int file, int page) {
  DbTask& t = dbTask();
  if (int s = writeCheck(file)) return s;
  DbPage* d = nullptr;
  if (int s = findPage(t, file, page, d)) return s;
  markModified(t.dataPool, *d);
  return unpinPage(t.dataPool, *d);
}

int dbKeyUnpin(int file, int page) {
  DbTask& t = dbTask();
  DbPage* d = nullptr;
  if (int s = findPage(t, file, page, d)) return s;
  return unpinPage(t.dataPool, *d);
}

int dbAllocate(int file, uint32_t& number) {
  DbTask& t = dbTask();
  DbFileEntry& f = t.files[file];
  if (f.type == 'k' && file != t.currKeyFile) return d_reporterror(S_NOWORK);
  // Registered before the next-slot counter moves: the file's extent at the
  // start of the transaction decides which of its pages the log protects.
  if (int s = writeCheck(file)) return s;
  if (int s = dbPageZero(file)) return s;
  DbPageZero& z = t.pz[file];
  const bool chain =
      (t.options & DBO_DELCHAIN) && (f.type == 'k' ? z.delHead != -1 : z.delHead != 0);
  if (chain) {
    number = uint32_t(z.delHead);
    if (f.type == 'k') {
      uint8_t* node = nullptr;
      if (int s = dbKeyRead(file, int(number), &node, false)) return s;
      z.delHead = dbGet32(node + 6);
    } else {
      uint8_t* slot = nullptr;
      if (int s = dbFetchSlot(file, number, &slot, false)) return s;
      z.delHead = dbGet32(slot + 2);
    }
  } else {
    if (f.type == 'k' ? z.nextSlot > 0xFFFFFD : z.nextSlot > 0xFFFFFE)
      return d_reporterror(S_RECLIMIT);
    number = uint32_t(z.nextSlot);
    ++z.nextSlot;
  }
  z.changed = true;
  return 0;
}

int dbFree(int file, uint32_t number) {
  DbTask& t = dbTask();
  DbFileEntry& f = t.files[file];
  if (f.type == 'k' && file != t.currKeyFile) return d_reporterror(S_NOWORK);
  if (int s = writeCheck(file)) return s;
  if (int s = dbPageZero(file)) return s;
  DbPageZero& z = t.pz[file];
  if (f.type == 'k') {
    uint8_t* node = nullptr;
    if (int s = dbKeyRead(file, int(number), &node, true)) return s;
    dbPut32(node + 6, z.delHead);
    if (int s = dbKeyTouch(file, int(number))) return s;
  } else {
    uint8_t* slot = nullptr;
    if (int s = dbFetchSlot(file, number, &slot, true)) return s;
    uint16_t id = dbGetU16(slot) & ~0x4000u;
    dbPut16(slot, uint16_t(~id));
    dbPut32(slot + 2, z.delHead);
    if (int s = dbWriteSlot(file, number, nullptr, true)) return s;
  }
  z.delHead = int32_t(number);
  z.changed = true;
  return 0;
}

int dbReadRecordId(int file, uint32_t slot, uint16_t& id) {
  DbTask& t = dbTask();
  const DbFileEntry& f = t.files[file];
  if (int s = dbOpenFile(file)) return s;
  uint8_t b[2];
  ssize_t got = 0;
  off_t at = off_t(pageOfSlot(f, slot)) * f.pageSize + offsetOfSlot(f, slot);
  bool ok = fullRead(f.fd, b, 2, at, got);
  afterIo(t, file);
  if (!ok || got != 2) return d_reporterror(S_BADREAD);
  id = dbGetU16(b);
  return 0;
}

int dbChangeLockBit(int file, uint32_t slot, bool set) {
  DbTask& t = dbTask();
  if (t.options & DBO_READONLY) return d_reporterror(S_READONLY);
  // In exclusive mode the page may be cached: the cached copy is the one
  // that counts and is changed; the file's copy follows when it holds the
  // slot already, so that readers of the file see the bit at once.
  uint8_t* p = nullptr;
  if (int s = dbFetchSlot(file, slot, &p, true)) return s;
  uint16_t id = dbGetU16(p);
  id = set ? uint16_t(id | 0x4000) : uint16_t(id & ~0x4000);
  dbPut16(p, id);
  if (int s = dbWriteSlot(file, slot, nullptr, true)) return s;
  // Cleared inside a transaction, the bit reaches the file with the commit.
  if (!set && dbInTransaction()) return 0;
  const DbFileEntry& f = t.files[file];
  if (int s = dbOpenFile(file)) return s;
  off_t at = off_t(pageOfSlot(f, slot)) * f.pageSize + offsetOfSlot(f, slot);
  uint8_t cur[2];
  ssize_t got = 0;
  if (fullRead(f.fd, cur, 2, at, got) && got == 2) {
    uint8_t b[2];
    dbPut16(b, id);
    if (!fullWrite(f.fd, b, 2, at)) {
      afterIo(t, file);
      return d_reporterror(S_BADWRITE);
    }
  }
  afterIo(t, file);
  return 0;
}

int d_initdbfile(int fileNo, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  DbTask& t = dbTask();
  if (t.options & DBO_READONLY) return d_reporterror(S_READONLY);
  const DbEntry& db = t.dbs[t.currDb];
  if (fileNo < 0 || fileNo >= db.count[TB_FILE]) return d_reporterror(S_NOFILE);
  if (t.openState != 2) return d_reporterror(S_EXCLUSIVE);
  return initFile(t, db.first[TB_FILE] + fileNo, t.currDb);
}

int d_makedbfiles(const int* fileNos, int count, int dbn) {
  if (int s = dbEnter(dbn)) return s;
  DbTask& t = dbTask();
  if (t.options & DBO_READONLY) return d_reporterror(S_READONLY);
  if (t.openState != 2) return d_reporterror(S_EXCLUSIVE);
  const DbEntry& db = t.dbs[t.currDb];
  std::vector<int> files;
  for (int i = 0; i < count; ++i) {
    if (fileNos[i] < 0 || fileNos[i] >= db.count[TB_FILE]) return d_reporterror(S_NOFILE);
    files.push_back(db.first[TB_FILE] + fileNos[i]);
  }
  if (files.empty()) return 0;
  if (int s = dbLogBeforeDirectWrite()) return s;
  return makeFiles(t, files, t.currDb);
}

int d_initdb(int dbn) {
  if (int s = dbEnter(dbn)) return s;
  DbTask& t = dbTask();
  if (t.options & DBO_READONLY) return d_reporterror(S_READONLY);
  if (t.openState != 2) return d_reporterror(S_EXCLUSIVE);
  const DbEntry& db = t.dbs[t.currDb];
  for (int i = 0; i < db.count[TB_FILE]; ++i)
    if (int s = initFile(t, db.first[TB_FILE] + i, t.currDb)) return s;
  return d_status;
}

void* dbPageTake(size_t bytes) {
  return pageMemory().take(bytes);
}

void dbPageGive(void* block, size_t bytes) {
  pageMemory().give(block, bytes);
}
