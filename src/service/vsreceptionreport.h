// What the three units of the update reception (the package loop, the
// document stage and the module replacement) share: how they talk to the
// caller's progress sink, how they hold the base lock for one stage, and how
// they mark their stages in the update journal.
#pragma once

#include <cstdint>

#include "foundation/vstring.h"

class vDataSocket;
class vDateTime;
class vProgressSink;
class vsModule;
class vsUpdateJournal;

class vsReceptionReport {
 public:
  static constexpr int32_t textHeading = 28; // with a separator line in the log
  static constexpr int32_t textResult = 12;
  static constexpr int32_t textStage = 13;
  static constexpr int32_t textCaption = 1;
  static constexpr int32_t askStop = 0x100; // an error notice; 0 stops
  static constexpr int32_t askGoOn = 0x102; // an error notice that offers to go on
  static constexpr int32_t fileRequest = 0x200;

  vsReceptionReport(vProgressSink* sink, vDataSocket& session) : sink(sink), session(session) {}

  // Sends the UTF-8 text, made CP1251, with the text flags.
  void text(const char* utf8, int32_t flags);
  // The same for a text already in CP1251.
  void textCp(const char* cp1251, int32_t flags);
  // A message (null: the session's error is shown); the sink's answer.
  int32_t message(const char* cp1251, int32_t flags);
  // When the session holds an error: asks with the flags; false when the
  // answer is 0, else the error is cleared (it has been shown) and true.
  // True without an error.
  bool askAfterError(int32_t flags);
  vProgressSink* getSink() const { return sink; }

 private:
  vProgressSink* sink;
  vDataSocket& session;
};

// Whether a reception may change the module: the engine writes its
// databases (it is not opened read-only) and its folder, images folder and
// archive folder take new files. Asked before anything of the module is
// replaced; false with the reason in the session's status.
bool vsReceptionCanWrite(vDataSocket& session, vsModule* module);

// One hold of the base lock for a stage of the reception: taken under the
// stage's name, given back when the hold ends.
class vsReceptionLock {
 public:
  vsReceptionLock(vDataSocket& session, const char* operation);
  ~vsReceptionLock() { release(); }
  vsReceptionLock(const vsReceptionLock&) = delete;
  vsReceptionLock& operator=(const vsReceptionLock&) = delete;

  bool isHeld() const { return held; }
  void release();

 private:
  vDataSocket& session;
  bool held = false;
};

// Opens the module base's update journal (the current journal until it
// closes) and begins the package's section: the module, the package's last
// change time and the module's name.
void vsOpenReceptionJournal(vsUpdateJournal& journal, vsModule* module, const vDateTime& endTime);

// The file-name part of a path written with either separator.
vString vsReceptionFileName(const char* path);
