// The workstation's log: the library's logger with a size limit, side
// channels chosen by negative codes, and an offer to dump the call stack
// after an error.
//
// Start-up makes the one instance and it becomes the global logger, so every
// vLog and vLogStatus of the program reaches it. The files:
//   code >= 0   the main log: "<program>.log" in the log folder (levels)
//   code -1     "update.log" in the log folder
//   code -2     "words.log"
//   code -3     "ftp.log"
//   code -4     the main log (the line gets " SysUser:" and the user's name)
//   other < 0   "update.log"
// Each line: "%d.%m.%y %H:%M:%S ", the text, CR LF. With a size limit, a file
// that has reached it is emptied before the next line is written to it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/vlogger.h"
#include "shell/vmessagebox.h"

class vClientLogger : public vLogger {
 public:
  // Opens "<program>.log" in folder (made when missing) at the level, with
  // a limit of maxKilobytes (0: none). The network receive and send errors
  // are never logged. The constructing thread is the one that may ask
  // about the call stack, in the box given (none: the program's).
  vClientLogger(int32_t level, const char* folder, uint32_t maxKilobytes, vMessageBox box = {});
  ~vClientLogger() override;

  void write(const char* text, int32_t code) override;

  void setMaxLogSize(uint32_t kilobytes) { maxSize = uint64_t(kilobytes) << 10; }
  uint64_t getMaxLogSize() const { return maxSize; }
  void setAskForStack(bool on) { askForStack = on; }
  bool getAskForStack() const { return askForStack; }

  // The folder of the log files, with a trailing '/'.
  const std::string& getFolder() const { return folder; }
  // The file a negative code writes to (a full path).
  std::string channelFile(int32_t code);

 private:
  void writeChannel(const char* text, int32_t code);
  void offerStack(const char* text);

  std::string folder;
  uint64_t maxSize = 0;
  bool askForStack = false;
  std::thread::id mainThread;
  vMessageBox box;
  std::mutex channelLock; // channel writes, and the size check of the main log
};

// The folder for logs: $XDG_STATE_HOME/vlaw/ (absolute values only), else
// home/.local/state/vlaw/. Not created.
std::string vLogFolder(const char* xdgStateHome, const char* home);

// Appends one dated line to the file named like fileName with the extension
// "log"; the failure, if any, goes into status when that holds none. True
// when status holds an error afterwards.
bool AppendToLogFile(const char* fileName, const char* text, vStatus& status);
