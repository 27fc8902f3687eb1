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
#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vfilestream.h"
#include "foundation/vsync.h"

// File format:
//   name: the program's name with the extension "log" in the folder for files
//   beside the program (vProgramFolder: the executable's folder when writable,
//   else the XDG state folder); or, when a folder name is given, that folder
//   (relative names taken from the same place; created when missing) plus the
//   program's name with the extension "log".
//   Opened for appending; existing lines stay.
//   One line per message: local date and time as "%d.%m.%y %H:%M:%S ", the
//   text, CR LF; each line committed to disk before write returns.
class vLogger : public vFileStream {
 public:
  // Closed, level 0; becomes the global logger only when there is none yet.
  vLogger();
  // Opens the log file, becomes the global logger (replacing any earlier
  // one), writes "Program started with PID <pid>" at level 0, sets the
  // level, and never logs the end-of-data status.
  vLogger(int32_t level, const char* folder = nullptr);
  // The global logger writes "Program finished.", stops being global and
  // deletes the program's ".pid" file; then the file is closed.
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

 private:
  void becomeGlobal(bool replace);
  void appendText(const char* text);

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
