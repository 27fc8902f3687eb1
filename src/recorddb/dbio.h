// The record database engine's door to the disk. Every system call on the
// data files, the key files, the transaction log and the transaction
// activity file goes through the foundation's I/O layer (foundation/vfileio.h),
// so that a test can put a layer of its own in its place: one that fails the
// n-th call of a kind, or forgets every write not yet synced as a power
// failure would. DbIo is the engine's name for that layer.
//
// The layer is process-wide like the rest of the engine's state; the engine
// is not reentrant and callers serialise every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "foundation/vfileio.h"

#include <string>
#include <vector>

using DbIo = vFileIo;

// The layer in use: the system's unless a test installed one.
inline DbIo& dbIo() {
  return vIo();
}
// Installs a layer (nullptr: the system's again). The caller keeps it alive
// while installed.
inline void dbSetIo(DbIo* io) {
  vSetIo(io);
}

// Syncs made through the layer since the process started; the benchmarks
// divide them by the commits they made.
int64_t dbSyncCount();

// The full name of the file whose open, write or sync the system refused
// last in this thread (empty: none, or a file opened other than through
// dbOpenRegular), for messages that must say which file failed.
const std::string& dbFailedFile();
void dbClearFailedFile();

// Opens a file of the database through the layer, as open does, but only a
// regular file: the open does not wait (a FIFO in a file's place would
// block it for ever), and a folder, FIFO, socket or device that opened is
// closed again and refused (-1, errno EINVAL). Checked on the descriptor, so
// nothing can be swapped in between. The descriptor blocks as usual.
int dbOpenRegular(const char* path, int flags, int mode);

// Positioned whole transfers (EINTR retried). dbReadAt returns false on a
// system error and the count read in got (short at the end of the file).
bool dbReadAt(int fd, uint8_t* buf, size_t n, int64_t at, size_t& got);
bool dbWriteAt(int fd, const uint8_t* buf, size_t n, int64_t at);
// Brings a file's data to the disk: fdatasync when only its contents and
// size matter, fsync otherwise. False when the system reports a failure:
// nothing written since the last successful sync may be taken as stored.
bool dbSyncFile(int fd, bool dataOnly = true);
// Brings several files' data to the disk at once (vSyncEach): per
// descriptor, whether its sync succeeded; each one counts as a sync.
std::vector<bool> dbSyncFiles(const std::vector<int>& fds);
// Syncs the folder that holds path, so that a file created or renamed in it
// keeps its name after a power failure.
bool dbSyncFolder(const char* path);
// Takes an open-file-description lock over the whole file without waiting:
// a write lock for a writer, else a read lock. False when another open holds
// a conflicting lock.
bool dbLockFile(int fd, bool writer);
