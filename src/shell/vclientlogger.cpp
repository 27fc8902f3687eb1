/*
 * Sorts log lines by code: negative codes go to side files or, for the login record, to the main
 * log, and the rest go to the main log through vLogger. channelLock guards the channel writes and
 * the main log's size check, and is free again before the stack question is asked. AppendToLogFile
 * needs no logger object and shares just the line format and the append step.
 */
#include "shell/vclientlogger.h"

#include <sys/stat.h>

#include <ctime>

#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vcrash.h"
#include "foundation/vfilestream.h"
#include "foundation/vprogramdir.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"
#include "foundation/vsystem.h"
#include "shell/vmessagebox.h"
#include "shell/vworkfolder.h"

namespace {

std::string withSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// The text must not be null. The stamp takes 18 characters, well within the buffer, and
// localtime_r fills a local struct so that threads do not share one.
std::string stampedLine(const char* text) {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%d.%m.%y %H:%M:%S ", &local);
  return std::string(stamp) + text + "\r\n";
}

uint64_t fileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Appends a dated line to path through a stream of its own; with a limit, a
// file that has reached it is emptied first. False when it cannot be written.
bool appendLine(const std::string& path, const char* text, uint64_t limit, vStatus* status) {
  vFileStream file;
  if (!file.open(path.c_str(), vFileStream::modeUpdate | vFileStream::flagPrivate)) {
    if (status) status->copyError(file);
    return false;
  }
  // The size is tested before the write, so a file one byte short of the limit still gets a whole
  // line and ends above it.
  if (limit != 0 && uint64_t(file.getSize()) >= limit) file.reopenTruncated();
  file.seek(0, 2);
  std::string line = stampedLine(text);
  file.writeBlock(line.data(), uint32_t(line.size()));
  file.flush(-1);
  bool ok = !file.isError();
  if (!ok && status) status->copyError(file);
  file.close();
  return ok;
}

} // namespace

// A relative xdgStateHome is ignored. Without a home the result is /tmp/.local/state/vlaw/.
std::string vLogFolder(const char* xdgStateHome, const char* home) {
  if (xdgStateHome != nullptr && xdgStateHome[0] == '/') return withSlash(xdgStateHome) + "vlaw/";
  std::string base = home != nullptr && home[0] != 0 ? home : "/tmp";
  return withSlash(base) + ".local/state/vlaw/";
}

vClientLogger::vClientLogger(int32_t level, const char* logFolder, uint32_t maxKilobytes,
                             vMessageBox given)
    : vLogger(level, logFolder),
      folder(withSlash(logFolder ? logFolder : "")),
      mainThread(std::this_thread::get_id()),
      box(std::move(given)) {
  setMaxLogSize(maxKilobytes);
  exclude(erNetReceive);
  exclude(erNetSend);
}

vClientLogger::~vClientLogger() {
  // Has to happen here, while this class's members still exist; they are gone when vLogger's
  // destructor runs.
  stopSyncing();
}

std::string vClientLogger::channelFile(int32_t code) {
  switch (code) {
    case -2:
      return folder + "words.log";
    case -3:
      return folder + "ftp.log";
    case -4:
      return getName().c_str();
    default:
      return folder + "update.log";
  }
}

void vClientLogger::write(const char* text, int32_t code) {
  if (text == nullptr || text[0] == 0) return;
  if (code < 0) {
    writeChannel(text, code);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(channelLock);
    if (maxSize != 0 && isOpen() && fileSize(getName().c_str()) >= maxSize) {
      flush(-1);
      reopenTruncated();
    }
  }
  vLogger::write(text, code);
  // Code 0 never raises the question, nor does a code above the level.
  if (code > 0 && code <= getLevel() && askForStack) offerStack(text);
}

void vClientLogger::writeChannel(const char* text, int32_t code) {
  std::lock_guard<std::mutex> hold(channelLock);
  if (code == -4) {
    // The login record goes to the main log, never to a hidden file.
    std::string line = std::string(text) + " SysUser:" + vToCp1251(vProcessUserName());
    // Calls the base directly: this class's write would take channelLock a second time and hang.
    vLogger::write(line.c_str(), 0);
    return;
  }
  // No status is passed, so a side file that cannot be written is skipped silently.
  appendLine(channelFile(code), text, maxSize, nullptr);
}

void vClientLogger::offerStack(const char* text) {
  // A message box may only come up on the main thread; a worker's error is
  // logged without the question.
  if (std::this_thread::get_id() != mainThread) return;
  // An error logged while the box is open comes back here on the same thread; the flag stops a
  // second box.
  static thread_local bool asking = false;
  if (asking) return;
  asking = true;
  std::string question = std::string(text) + vToCp1251("\nПолучить стек вызова?");
  if (vAskBox(box, question.c_str(), vMbYesNo) == vIdYes) vCrashSnapshot(text);
  asking = false;
}

// The append reports into a status of its own, so an earlier error in the caller's is kept. That
// earlier error also makes the result true when the line was written.
bool AppendToLogFile(const char* fileName, const char* text, vStatus& status) {
  vString name(fileName ? fileName : "");
  name.setUnixStyle(true);
  name.setExtension("log");
  vStatus own;
  if (!appendLine(name.c_str(), text, 0, &own)) status.copyError(own);
  return status.isError();
}
