// The system's log: a text file beside the program with one dated line per
// message.
//
// One logger is the global logger; vLog and vLogStatus write through it from
// anywhere, on any thread, and do nothing while none exists. Every error set
// on a status object is logged through it at level 5. The application shell
// constructs the logger at start-up and may derive its own (channels, a size
// limit) by overriding write.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/varray.h"
#include "foundation/vfilestream.h"
#include "foundation/vsync.h"
#include "foundation/vthread.h"

// How long a written line may wait before the log is synced to the disk.
constexpr uint32_t vLogSyncIntervalMs = 1000;

// File format:
//   name: the program's name with the extension "log" in the folder for files
//   beside the program (vProgramFolder: the executable's folder when writable,
//   else the XDG state folder); or, when a folder name is given, that folder
//   (relative names taken from the same place; created when missing) plus the
//   program's name with the extension "log".
//   Opened for appending; existing lines stay.
//   One line per message: local date and time as "%d.%m.%y %H:%M:%S ", the
//   text, CR LF; each line handed to the system before write returns (a
//   program that crashes or is killed loses none), and synced to the disk
//   by a thread of the logger within vLogSyncIntervalMs of being written and
//   when the logger ends, so that writing a line never waits for the disk.
class vLogger : public vFileStream {
 public:
  // Closed, level 0; becomes the global logger only when there is none yet.
  vLogger();
  // Opens the log file, becomes the global logger (replacing any earlier
  // one), writes "Program started with PID <pid>" at level 0, sets the
  // level, and never logs the end-of-data status.
  vLogger(int32_t level, const char* folder = nullptr);
  // The global logger writes "Program finished.", stops being global and
  // deletes the program's ".pid" file; then the file is synced and closed.
  ~vLogger() override;

  // Writes the text at the level: nothing when the level is above the
  // logger's or the text is empty, or when called from inside a write on the
  // same thread. The lock is waited for at most 5000 ms, else the message is
  // dropped.
  virtual void write(const char* text, int32_t level);

  // When it differs: "Log level changed to %d." at level 0, then the level.
  void setLevel(int32_t level);
  int32_t getLevel() const { return level; }
  // Status codes logStatus never writes.
  void exclude(uint32_t code);
  bool isExcluded(uint32_t code) const;
  // The status's error text at the level, or its message id in decimal when
  // the text is empty; nothing for an excluded code.
  void logStatus(const vStatus& status, int32_t level);

  // The logger all of vLog's and vLogStatus's messages go to; null when none.
  static vLogger* global();

  // Syncs the lines written so far to the disk now.
  void sync();

 protected:
  // Ends the sync thread (lines written later are synced by the
  // destructor). A derived logger calls it first in its own destructor, so
  // that the thread is gone before the derived part is.
  void stopSyncing();

 private:
  void becomeGlobal(bool replace);
  void appendText(const char* text);
  // Notes a line to be synced; starts the sync thread on the first.
  void noteUnsynced();
  static void syncLoop(void* self);

  std::mutex syncMutex;
  std::condition_variable syncWake;
  bool syncPending = false; // lines written since the last sync
  bool syncEnding = false;
  bool syncerStarted = false;
  vThread syncer;

  std::atomic<uint32_t> writingThread{0}; // thread inside a write, 0 when none
  int32_t level = 0;
  vRWLock lock;
  vRawArray<uint32_t> excluded{10, 10}; // sorted, unsigned order
};

// The global logger's write; nothing when no global logger exists.
void vLog(const char* text, int32_t level = 0);
// printf-style vLog.
void vLogFormat(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The global logger's logStatus; nothing when no global logger exists.
void vLogStatus(const vStatus& status, int32_t level = 5);
