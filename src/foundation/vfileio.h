// The one door to the disk for files that must last: every open, transfer,
// sync, move and deletion of the record engine's files, of file streams
// (archives, key lists, word indexes, settings, packages) and of the folder
// syncs goes through the layer installed here, so that a test can put a layer
// of its own in its place: one that fails the n-th call of a kind with the
// error a full or read-only disk gives, or forgets every write not yet synced
// as a power failure would.
//
// The layer is process-wide; a test installs it before the work it watches
// and removes it after. The system's layer makes exactly the system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// The calls of the layer. Each behaves as the system call of the same name
// (the result, and errno on failure).
class vFileIo {
 public:
  virtual ~vFileIo() = default;
  virtual int open(const char* path, int flags, int mode);
  virtual int close(int fd);
  virtual ssize_t read(int fd, void* buf, size_t n);
  virtual ssize_t write(int fd, const void* buf, size_t n);
  virtual ssize_t pread(int fd, void* buf, size_t n, int64_t at);
  virtual ssize_t pwrite(int fd, const void* buf, size_t n, int64_t at);
  // fdatasync when dataOnly (the file's size still reaches the disk),
  // otherwise fsync.
  virtual int sync(int fd, bool dataOnly);
  virtual int truncate(int fd, int64_t size);
  virtual int rename(const char* from, const char* to);
  // renameat2: from and to relative to the folders fromDir and toDir
  // (AT_FDCWD: the current folder), names as the system takes them (no
  // conversion); flags 0 or RENAME_NOREPLACE.
  virtual int renameAt(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
  virtual int link(const char* from, const char* to);
  virtual int unlink(const char* path);
  // An open-file-description lock without waiting (F_OFD_SETLK): type
  // F_RDLCK, F_WRLCK or F_UNLCK over len bytes from start (0: to the end).
  virtual int lock(int fd, short type, int64_t start, int64_t len);
};

// The layer in use: the system's unless a test installed one.
vFileIo& vIo();
// Installs a layer (nullptr: the system's again). The caller keeps it alive
// while installed.
void vSetIo(vFileIo* io);

// Syncs a folder through the layer, so that the files created, renamed or
// deleted in it keep their names after a power failure. False, with errno
// set, when the folder cannot be opened or its sync fails.
bool vSyncFolder(const char* folder);
// The same for the folder that holds path (a file's name, full or relative).
bool vSyncFolderOf(const char* path);
