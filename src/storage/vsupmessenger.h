// The carrier of the progress and messages of an update reception: a
// progress sink that records what the receiving side reports, and the
// serialisable state that a client fetches with request 58 while the run goes
// on in another thread. The same request acknowledges the outcome or asks
// the run to stop.
//
// The module base owns one messenger, with locking, for the life of the
// service. A client makes its own copy without locking only to read the
// answer of request 58 into it.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vprogress.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

// Life of a run: the messenger starts finished and released; start makes it
// running (finished 0, released 0); reports move the count and collect texts;
// finish marks the end, and goOn is then the outcome. A client's poll with
// item 0 = 0 sets released, which allows the next start; a stop request sets
// abort, after which every report is answered 0, so that the receiving side
// stops at its next report and goOn becomes 0.
//
// With locking every shared member is touched only under one process-wide
// readers-writer lock: writers exclusively with a 5000 ms time-out (start and
// finish wait without limit), readers (put, isReleased) shared with 5000 ms.
class vsUpMessenger : public vProgressSink, public vStatus {
 public:
  // useLock: 1 for the module base's messenger, 0 for a client-side copy.
  explicit vsUpMessenger(int32_t useLock = 1);
  ~vsUpMessenger() override;

  // The sink: records the report and answers the receiving side (non-zero:
  // go on). A message (PROGRESS_MESSAGE) is listed and logged and answered 3
  // when it asks a question (0x02), else 0, which stops the run; once a stop
  // was asked every report is answered 0. When the lock cannot be had within
  // 5000 ms nothing is recorded and the answer is 1.
  int32_t notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                 int32_t flag) override;

  // Begins a run: false, changing nothing, while no client has polled since
  // the previous start. Otherwise resets the state (caption "Прием
  // пополнения", no status text, no messages, go on 1, finished 0).
  bool start();
  // Marks the end of the run.
  void finish();
  // Records whether the receiving side waits for the base lock; false when a
  // stop was asked or the lock could not be had.
  bool setWaitBaseLock(int32_t value);
  // Whether a client polled since the last start; 0 when the lock cannot be
  // had within 5000 ms.
  int32_t isReleased();
  // Without locking: for callers that hold the lock, and for a client copy.
  void release() { released = 1; }
  void abort() { aborted = 1; }
  // What request 58 does before it answers the state: command 0 acknowledges
  // (release); any other asks the run to stop once (abort, and the message
  // "Процесс прерван."). Skipped when the lock cannot be had within 5000 ms.
  void clientCommand(int32_t command);

  // Stored form (little-endian; texts u32 length and 1251 bytes):
  //   i32 total, i32 position, text caption, text status text,
  //   i32 finished, i32 released, i32 go on, i32 waiting for lock,
  //   i32 message count, that many texts.
  // abort and the lock flag are not stored. put reads under the shared lock
  // (false on time-out); get replaces the messages and takes no lock.
  bool put(vStream* stream) override;
  bool get(vStream* stream) override;

  int32_t getTotal() const { return total; }
  int32_t getPosition() const { return position; }
  const vString& getCaption() const { return caption; }
  const vString& getStatusText() const { return statusText; }
  int32_t getMessageCount() const { return messages.getCount(); }
  const vString& getMessage(int32_t i) { return *messages.item(i); }
  bool isFinished() const { return finished != 0; }
  bool isReleasedFlag() const { return released != 0; }
  bool goesOn() const { return goOn != 0; }
  bool isAborted() const { return aborted != 0; }
  bool isWaitingForLock() const { return waitingForLock != 0; }

  // Longest message text get takes.
  static constexpr uint32_t maxTextLength = 1u << 20;

 private:
  void record(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b, int32_t& answer);
  void addMessage(const vString& text);

  int32_t total = 1;
  int32_t position = 0;
  vString caption;
  vString statusText;
  vArrayOf<vString> messages;
  int32_t useLock;
  int32_t finished = 1;
  int32_t released = 1;
  int32_t goOn = 1;
  int32_t aborted = 0;
  int32_t waitingForLock = 0;
};
