// File streams and temporary-file streams.
//
// vFileStream is the stream behind every file the system reads or writes:
// settings, module files, archives, packages, the log. vTempFileStream is a
// file stream over a freshly created file with a unique name, removed when the
// stream is destroyed; it also serves whole-file rewrites (write the new
// content into a temporary file in the target's folder, then commit it over
// the old file, so that a failure never leaves a truncated file).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/vdatetime.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"

class vFileStream : public vStream {
 public:
  // Open modes, in the flag values the system stores (the C runtime's):
  // bit 0x1 write only, 0x2 read and write, 0x8 append, 0x100 create,
  // 0x200 truncate, 0x400 exclusive; other bits (binary, temporary,
  // sequential ...) have no meaning here. They are turned into POSIX flags
  // when the file is opened.
  static constexpr uint32_t modeRead = 0;            // read only; the file must exist
  static constexpr uint32_t modeWrite = 0x302;       // read/write, create, truncate (770)
  static constexpr uint32_t modeUpdate = 0x102;      // read/write, create, keep (258)
  static constexpr uint32_t modeTempCreate = 0x1362; // temporary creation (4962)
  static constexpr uint32_t flagWriteOnly = 0x1;
  static constexpr uint32_t flagReadWrite = 0x2;
  static constexpr uint32_t flagAppend = 0x8;
  static constexpr uint32_t flagCreate = 0x100;
  static constexpr uint32_t flagTruncate = 0x200;
  static constexpr uint32_t flagExclusive = 0x400;
  // Ours, not the runtime's: a file the open creates is readable and
  // writable by its owner alone (0600: logs, login sessions, user lists).
  // Without it a new file gets 0664, so that no umask makes it writable by
  // everyone.
  static constexpr uint32_t flagPrivate = 0x80000000;
  // Ours too: the name must not be a link (O_NOFOLLOW): a folder of files
  // others may have placed (the server's box) is never left through one.
  static constexpr uint32_t flagNoFollow = 0x40000000;

  // Wraps an open descriptor (-1: closed) with a buffer of `capacity` bytes.
  explicit vFileStream(int descriptor = -1, uint32_t capacity = 0x10000);
  // Closes the file.
  ~vFileStream() override;

  // Closes the current file (which clears the status), stores the name made
  // into a full path and the mode, and opens. A mode that writes first gives
  // an existing read-only file write permission for its owner. Failure:
  // erFileOpen with the full name as text and errno as value.
  bool open(const char* name, uint32_t mode);
  bool openRead(const char* name) { return open(name, modeRead); }
  bool openWrite(const char* name) { return open(name, modeWrite); }
  bool openUpdate(const char* name) { return open(name, modeUpdate); }
  // Open with modeUpdate and move to the end.
  bool openAppend(const char* name);
  // Opens its own name again with modeWrite: the file is emptied.
  bool reopenTruncated();
  bool isOpen() const { return descriptor >= 0; }

  // Writes pending data, empties the buffer, clears the status, closes the
  // descriptor. False only when closing the descriptor failed (erFileClose):
  // a caller that must know whether the data reached the file calls
  // flush(-1) and looks at the status first.
  bool close() override;
  // Closes and deletes the file; true when the deletion succeeded.
  bool closeAndRemove();
  // Moves the file to newName (replacing a file of that name) and reopens it
  // there with the previous mode less truncation; position 0. When the move
  // fails the stream reopens the file under its old name and returns false.
  bool rename(const char* newName);
  // Writes pending data and asks the system to commit the file to disk.
  bool flushToDisk();
  // The file's modification time; 1901-01-01 00:00 when the file is closed
  // or the time cannot be had.
  vDateTime getFileTime();
  // Writes pending data, then sets the file's access and modification times.
  bool setFileTime(const vDateTime& when);

  // Reads or writes exactly n bytes at a file offset, past the stream's
  // buffer and without moving the stream: a caller that mixes them with
  // buffered reads or writes flushes first. A short read (the file ends
  // before) or a failed write sets erFileRead or erFileWrite.
  bool readAt(void* dst, uint32_t n, int64_t at);
  bool writeAt(const void* src, uint32_t n, int64_t at);

  int32_t rawSeek(int32_t offset, int whence) override;
  int fillBuffer() override;
  vString getName() override { return name; }
  bool flush(int32_t n = -1) override;
  int getHandle() override { return descriptor; }
  uint32_t getOpenMode() const { return openMode; }

 protected:
  bool openFull(const vString& fullName, uint32_t mode);

  int descriptor;
  vString name;
  uint32_t openMode = 0;
};

// A file stream over a new, empty file with a unique name (created with
// mkstemp, permission 0600, opened for reading and writing), deleted when the
// stream is destroyed, unless it was committed or renamed to a name of its own.
class vTempFileStream : public vFileStream {
 public:
  // A new temporary file in `folder`, or in the process's temporary folder
  // ($TMPDIR, else /tmp) when folder is null or empty. When the file cannot
  // be made the stream stays closed and its first access fails.
  explicit vTempFileStream(const char* folder = nullptr, uint32_t capacity = 0x10000);
  ~vTempFileStream() override;

  // Deletes the current temporary file and gives the stream a new one.
  bool create(const char* folder = nullptr);
  // Whole-file rewrite: writes pending data, commits it to disk and moves the
  // file over `target` (atomically on one file system). The stream then
  // refers to target and no longer deletes it. False with the status set, or
  // with the temporary file still in place, when anything fails. While a
  // vDeferredSyncs is attached to the calling thread and mayDefer is set,
  // the waits for the disk (the file's and its folder's) are left to that
  // object; the rename itself is made at once either way.
  bool commit(const char* target, bool mayDefer = true);
  // The same rewrite for a caller done with the file: the stream is closed
  // instead of opened again on target.
  bool commitAndClose(const char* target, bool mayDefer = true);
  // Moves the file over target and closes the stream, with no wait for the
  // disk: for a caller that has made the file durable itself (flushToDisk)
  // and syncs the folder once after several moves. False, with the
  // temporary file still in place, when the move fails.
  bool moveAndClose(const char* target);

 private:
  bool commitAs(const char* target, bool mayDefer, bool reopen);
  bool closeAndMove(const char* target);

  vString tempName; // the name this stream created and must delete
};

// The waits for the disk of many whole-file rewrites gathered and made once.
// A request that writes a file per document (a source file, a counter) next
// to records the engine commits durably attaches one to its thread: each
// vTempFileStream::commit there renames at once, so a process that dies keeps
// every file whole, but leaves the sync of the file and of its folder to
// sync(), which makes each file and each folder durable once. Only a power
// failure before sync() can take back a rename; the caller must be able to
// put that right (the request's marker rebuilds from durable records). The
// object belongs to one request; it is attached to at most one thread at a
// time and may be synced from any thread that owns it then.
class vDeferredSyncs {
 public:
  vDeferredSyncs() = default;
  ~vDeferredSyncs(); // detaches; what was not synced stays unsynced
  vDeferredSyncs(const vDeferredSyncs&) = delete;
  vDeferredSyncs& operator=(const vDeferredSyncs&) = delete;

  // Makes this the calling thread's gatherer (the one before it comes back
  // at detach); attaching twice is one attachment.
  void attach();
  void detach();
  // The calling thread's gatherer; null when none is attached.
  static vDeferredSyncs* current();

  // Notes a file renamed into place without its wait for the disk.
  void add(const vString& file);
  // Starts writing every noted file, then waits for each and for each
  // folder; forgets them all. A file gone meanwhile (renamed away, deleted)
  // needs nothing. False when a sync failed (every one is still tried).
  bool sync();
  int32_t getCount() const { return int32_t(files.size()); }

 private:
  std::vector<std::string> files; // in order of first writing, once each
  std::unordered_set<std::string> noted;
  vDeferredSyncs* previous = nullptr;
  bool attached = false;
};

// True when the path, made full, contains none of ; , = + < > | [ ] and no
// control character, and the folder at its top (the mount it lives on, such as
// /media or /home) exists and can be entered.
bool vIsValidDrive(const char* path);
// True when a character of text is in set.
bool vStrContainsAnyOf(const char* text, const char* set);
