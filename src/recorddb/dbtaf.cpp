// The transaction activity file.
#include "recorddb/dbtaf.h"

#include "recorddb/dbfile.h"
#include "recorddb/dbio.h"
#include "recorddb/dbstatus.h"
#include "recorddb/dbtask.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int kAttempts = 50;

bool markerMode(const DbTask& t) {
  return (t.options2 & 2) != 0;
}

// The marker file: the activity file's path with its extension replaced by
// ".lfg".
std::string markerPath(const DbTask& t) {
  std::string p = t.tafpath;
  size_t dot = p.rfind('.');
  size_t sep = p.find_last_of("/\\");
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) p.resize(dot);
  return p + ".lfg";
}

// Creates the file with a fresh record in one step: the record is written
// to a new file beside it, which is then linked under the file's name (an
// existing file is left as it is).
bool createTaf(DbTask& t) {
  static std::atomic<unsigned> counter{0};
  const std::string tmp =
      t.tafpath + "." + std::to_string(getpid()) + "." + std::to_string(counter++) + ".new";
  DbIo& io = dbIo();
  int fd = io.open(tmp.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0664);
  if (fd < 0) return false;
  DbTafRecord rec;
  rec.lockMgrType = t.lockMgrType;
  rec.lockMgrName = t.lockmgr;
  uint8_t bytes[kTafSize];
  dbTafEncode(rec, bytes);
  bool ok = dbWriteAt(fd, bytes, kTafSize, 0) && dbSyncFile(fd);
  io.close(fd);
  if (ok && io.link(tmp.c_str(), t.tafpath.c_str()) != 0 && errno != EEXIST) ok = false;
  io.unlink(tmp.c_str());
  if (!ok) return false;
  if (markerMode(t)) {
    int m = io.open(markerPath(t).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0664);
    if (m >= 0) io.close(m);
  }
  return dbSyncFolder(t.tafpath.c_str());
}

// Opens the file when it is not open. Status 2 (no report) when it is
// missing and may not be created.
int openTaf(DbTask& t) {
  if (t.tafFd >= 0) return 0;
  const bool readOnly = (t.options & DBO_READONLY) != 0;
  int fd = dbOpenRegular(t.tafpath.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0 && readOnly && (errno == EACCES || errno == EROFS))
    fd = dbOpenRegular(t.tafpath.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0 && errno == ENOENT) {
    // A task that may not write leaves no file behind; there is nothing
    // in a file that does not exist.
    if (readOnly) return dbSetStatus(S_NOTFOUND);
    if (!createTaf(t)) return d_reporterror(S_TAFSYNC);
    fd = dbOpenRegular(t.tafpath.c_str(), O_RDWR | O_CLOEXEC, 0);
  }
  if (fd < 0) return d_reporterror(S_TAFSYNC);
  t.tafFd = fd;
  return 0;
}

// 1 locked, 0 held by another task, -1 the system refuses the request.
int tryLock(DbTask& t) {
  if (markerMode(t)) {
    if (dbIo().unlink(markerPath(t).c_str()) == 0) return 1;
    return errno == EINVAL ? -1 : 0;
  }
  const bool writer = (fcntl(t.tafFd, F_GETFL) & O_ACCMODE) != O_RDONLY;
  while (dbIo().lock(t.tafFd, writer ? F_WRLCK : F_RDLCK, 0, kTafSize) != 0) {
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return 0;
    return -1;
  }
  return 1;
}

void unlockTaf(DbTask& t) {
  if (markerMode(t)) {
    int m = dbIo().open(markerPath(t).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0664);
    if (m >= 0) dbIo().close(m);
    return;
  }
  if (t.tafFd < 0) return;
  dbIo().lock(t.tafFd, F_UNLCK, 0, kTafSize);
}

int lockTaf(DbTask& t) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int r = tryLock(t);
    if (r > 0) {
      t.backoff = std::max(t.backoff * 0.1, 0.005);
      return 0;
    }
    if (r < 0) break;
    t.backoff = std::min(t.backoff * 1.3, 2.0);
    dbTafPause();
  }
  return d_reporterror(S_NOSHARE);
}

std::string fieldText(const uint8_t* p) {
  size_t n = 0;
  while (n < size_t(kTafNameField) && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

void putField(uint8_t* p, const std::string& s) {
  std::memset(p, 0, kTafNameField);
  std::memcpy(p, s.data(), std::min(s.size(), size_t(kTafNameField - 1)));
}

} // namespace

void dbTafEncode(const DbTafRecord& rec, uint8_t* out) {
  std::memset(out, 0, kTafSize);
  dbPut16(out, rec.lockMgrType);
  dbPut16(out + 2, rec.tasks);
  putField(out + 4, rec.lockMgrName);
  const int n = int(std::min(rec.logs.size(), size_t(kTafMaxLogs)));
  dbPut16(out + 259, n);
  for (int i = 0; i < n; ++i) putField(out + 261 + i * kTafNameField, rec.logs[size_t(i)]);
}

bool dbTafDecode(const uint8_t* in, DbTafRecord& rec) {
  rec.lockMgrType = dbGet16(in);
  rec.tasks = dbGet16(in + 2);
  rec.lockMgrName = fieldText(in + 4);
  const int n = dbGet16(in + 259);
  if (n < 0 || n > kTafMaxLogs) return false;
  rec.logs.clear();
  for (int i = 0; i < n; ++i) rec.logs.push_back(fieldText(in + 261 + i * kTafNameField));
  return true;
}

void dbTafPause() {
  DbTask& t = dbTask();
  const int ms = t.backoff < 0.002 ? 1 : std::rand() % 250 + int(t.backoff * 1000);
  usleep(useconds_t(ms) * 1000);
}

int dbTafLockRead(DbTafRecord& rec) {
  DbTask& t = dbTask();
  if (int s = openTaf(t)) return s;
  if (int s = lockTaf(t)) return s;
  uint8_t bytes[kTafSize];
  size_t got = 0;
  if (!dbReadAt(t.tafFd, bytes, kTafSize, 0, got) || got != size_t(kTafSize) ||
      !dbTafDecode(bytes, rec)) {
    dbTafUnlock();
    return d_reporterror(S_TAFSYNC);
  }
  return 0;
}

int dbTafWriteUnlock(const DbTafRecord& rec, bool durable) {
  DbTask& t = dbTask();
  int status = 0;
  if (!(t.options & DBO_READONLY)) {
    uint8_t bytes[kTafSize];
    dbTafEncode(rec, bytes);
    // A change of the logs reaches the disk before the lock goes: a log
    // entered here must be found after a power failure, and one struck off
    // must stay struck off before its log is reused.
    if (t.tafFd < 0 || !dbWriteAt(t.tafFd, bytes, kTafSize, 0))
      status = S_NOTAF;
    else if (durable && !dbSyncFile(t.tafFd))
      status = S_TAFSYNC;
  }
  dbTafUnlock();
  return status ? d_reporterror(status) : 0;
}

void dbTafUnlock() {
  DbTask& t = dbTask();
  unlockTaf(t);
  // With the marker file the activity file is opened for each read and
  // closed after each write.
  if (markerMode(t)) dbTafClose();
}

int dbTafRegister() {
  DbTask& t = dbTask();
  DbTafRecord rec;
  int s = dbTafLockRead(rec);
  if (s == S_NOTFOUND) return dbSetStatus(0);
  if (s) return s;
  if (rec.tasks <= 0) {
    rec.lockMgrType = t.lockMgrType;
    rec.lockMgrName = t.lockmgr;
    rec.tasks = 1;
  } else if (rec.lockMgrType != t.lockMgrType || rec.lockMgrName != t.lockmgr) {
    dbTafUnlock();
    dbTafClose();
    return d_reporterror(S_TAFMODE);
  } else if (rec.tasks < INT16_MAX) {
    ++rec.tasks;
  }
  if (int w = dbTafWriteUnlock(rec, false)) return w;
  t.tafRegistered = true;
  return 0;
}

int dbTafUnregister() {
  DbTask& t = dbTask();
  if (!t.tafRegistered) {
    dbTafClose();
    return 0;
  }
  t.tafRegistered = false;
  DbTafRecord rec;
  int s = dbTafLockRead(rec);
  if (s == S_NOTFOUND) return dbSetStatus(0);
  if (s) {
    dbTafClose();
    return s;
  }
  if (rec.lockMgrType != t.lockMgrType || rec.lockMgrName != t.lockmgr) {
    dbTafUnlock();
    dbTafClose();
    return d_reporterror(S_TAFMODE);
  }
  if (rec.tasks > 0) --rec.tasks;
  s = dbTafWriteUnlock(rec, false);
  dbTafClose();
  return s;
}

int dbTafAddLog(const std::string& name) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    DbTafRecord rec;
    int s = dbTafLockRead(rec);
    if (s == S_NOTFOUND) return d_reporterror(S_TAFSYNC);
    if (s) return s;
    if (int(rec.logs.size()) < kTafMaxLogs) {
      rec.logs.push_back(name);
      return dbTafWriteUnlock(rec);
    }
    dbTafUnlock();
    dbTafPause();
  }
  // Nine logs stay entered: their tasks crashed and nobody applies them.
  return d_reporterror(S_NOSHARE);
}

int dbTafRemoveLog(const std::string& name) {
  DbTafRecord rec;
  int s = dbTafLockRead(rec);
  if (s == S_NOTFOUND) return dbSetStatus(0);
  if (s) return s;
  auto it = std::find(rec.logs.begin(), rec.logs.end(), name);
  if (it == rec.logs.end()) {
    // Struck off already, perhaps by a write whose sync failed: the record
    // as it reads must reach the disk before the log goes, or a power
    // failure would bring the entry back without its log.
    DbTask& t = dbTask();
    const bool synced = (t.options & DBO_READONLY) || dbSyncFile(t.tafFd);
    dbTafUnlock();
    return synced ? 0 : d_reporterror(S_TAFSYNC);
  }
  *it = rec.logs.back();
  rec.logs.pop_back();
  return dbTafWriteUnlock(rec);
}

void dbTafClose() {
  DbTask& t = dbTask();
  if (t.tafFd >= 0) dbIo().close(t.tafFd);
  t.tafFd = -1;
}
