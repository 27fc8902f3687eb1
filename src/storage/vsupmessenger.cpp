/*
 * Keeps the state of one update run and guards it with a single reader/writer lock. The receiving
 * side calls start, then reports through notify, whose answer tells it to go on or stop, and ends
 * with finish. Meanwhile another thread reads a consistent snapshot through put and steers the run
 * with clientCommand. A stop request only sets a flag, which the next report turns into a zero
 * answer. get rebuilds the same state from a stream and takes no lock.
 */
#include "storage/vsupmessenger.h"

#include "foundation/vcodepage.h"
#include "foundation/vlogger.h"
#include "foundation/vstream.h"
#include "foundation/vsync.h"

namespace {

constexpr uint32_t kLockWait = 5000;
// Messages and texts go to the log at this level.
constexpr int32_t kLogLevel = -1;

// One lock for every messenger of the process, made on first use and kept
// to the end.
vRWLock& messengerLock() {
  // Initialisation of a function-local static is thread-safe, so threads arriving together still
  // share one lock.
  static vRWLock lock;
  return lock;
}

// Holds the messenger lock exclusively for a scope when the messenger uses it.
class ExclusiveHold {
 public:
  // An unlocked messenger counts as taken, so callers test isTaken alone in both modes.
  ExclusiveHold(bool use, uint32_t ms) : use(use) {
    taken = !use || messengerLock().lockExclusive(ms);
  }
  // A hold that timed out must not unlock, since the lock then belongs to another thread.
  ~ExclusiveHold() {
    if (use && taken) messengerLock().unlockExclusive();
  }
  bool isTaken() const { return taken; }

 private:
  bool use;
  bool taken;
};

class SharedHold {
 public:
  SharedHold(bool use, uint32_t ms) : use(use) { taken = !use || messengerLock().enterShared(ms); }
  ~SharedHold() {
    if (use && taken) messengerLock().leaveShared();
  }
  bool isTaken() const { return taken; }

 private:
  bool use;
  bool taken;
};

} // namespace

vsUpMessenger::vsUpMessenger(int32_t useLock) : messages(10, 10), useLock(useLock) {}

vsUpMessenger::~vsUpMessenger() = default;

void vsUpMessenger::addMessage(const vString& text) {
  // Stores a heap copy, so the caller's string may go out of scope; start and get empty the list.
  messages.add(new vString(text));
}

// Expects the caller to hold the lock. Only PROGRESS_MESSAGE writes answer; other codes leave the
// caller's preset value.
void vsUpMessenger::record(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                           int32_t& answer) {
  vString text;
  switch (code) {
    case PROGRESS_MESSAGE:
      // An error in status takes precedence over whatever text the arguments carry.
      if (status != nullptr && status->isError()) {
        status->getErrorText(text);
      } else if (b & PROGRESS_MESSAGE_STRING) {
        // The text comes as a string object: listed like any other message.
        if (a != 0) text.assign(*reinterpret_cast<const vString*>(a));
      } else {
        vProgressResolveText(a, text);
      }
      addMessage(text);
      vLog(text.c_str(), kLogLevel);
      // Nobody is asked: a question is answered yes, any other message stops.
      answer = (b & PROGRESS_MESSAGE_QUESTION) ? 3 : 0;
      break;
    case PROGRESS_BEGIN:
      position = 0;
      // Anything outside 1..INT32_MAX becomes 1, so a report of 0 steps gives total 1.
      total = a > 0 && a <= INT32_MAX ? int32_t(a) : 1;
      vProgressResolveText(b, statusText);
      break;
    case PROGRESS_STEP:
      // Unsigned addition wraps instead of overflowing: position 5 with a step of -1 gives 4.
      position = int32_t(uint32_t(position) + uint32_t(a));
      break;
    case PROGRESS_TEXT:
      vProgressResolveText(a, text);
      // The flags are independent, so one text can reach several targets; the separator precedes
      // it in the log.
      if (b & PROGRESS_TEXT_SEPARATOR) vLog(vProgressSeparatorLine, kLogLevel);
      if (b & PROGRESS_TEXT_CAPTION) caption.assign(text);
      if (b & PROGRESS_TEXT_STATUS) statusText.assign(text);
      if (b & PROGRESS_TEXT_LOG_LIST) addMessage(text);
      if (b & PROGRESS_TEXT_LOG_FILE) vLog(text.c_str(), kLogLevel);
      break;
    case PROGRESS_SET_POS:
      position = int32_t(a);
      break;
    default: // end and list texts record nothing
      break;
  }
}

int32_t vsUpMessenger::notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                              int32_t /*flag*/) {
  ExclusiveHold hold(useLock != 0, kLockWait);
  if (!hold.isTaken()) return 1;
  int32_t answer = 1;
  try {
    record(status, code, a, b, answer);
    // Checked after recording, so the report is still kept, but even a question's 3 turns into 0.
    if (aborted) answer = 0;
  } catch (...) {
    vLog("Exception at vsUpMessenger::sendMessage. Continue...", 5);
  }
  // Latches the failure: later non-zero answers do not restore goOn, only a new start does.
  if (answer == 0) goOn = 0;
  return answer;
}

bool vsUpMessenger::start() {
  // isReleased gives 0 on a lock time-out, so a busy lock refuses the start too.
  if (!isReleased()) return false;
  ExclusiveHold hold(useLock != 0, vInfinite);
  goOn = 1;
  finished = 0;
  released = 0;
  aborted = 0;
  total = 1;
  position = 0;
  waitingForLock = 0;
  caption.assign(vToCp1251("Прием пополнения").c_str());
  statusText.clear();
  messages.deleteAll();
  return true;
}

void vsUpMessenger::finish() {
  ExclusiveHold hold(useLock != 0, vInfinite);
  finished = 1;
}

bool vsUpMessenger::setWaitBaseLock(int32_t value) {
  try {
    ExclusiveHold hold(useLock != 0, kLockWait);
    if (!hold.isTaken()) return false;
    waitingForLock = value;
    return aborted == 0;
  } catch (...) {
    vLog("Exception at vsUpMessenger::setWaitBaseLock. Continue...", 5);
    return false;
  }
}

int32_t vsUpMessenger::isReleased() {
  SharedHold hold(useLock != 0, kLockWait);
  return hold.isTaken() ? released : 0;
}

void vsUpMessenger::clientCommand(int32_t command) {
  ExclusiveHold hold(useLock != 0, kLockWait);
  if (!hold.isTaken()) return;
  if (command == 0) {
    release();
  } else if (!aborted) {
    // Testing aborted first keeps repeated stop requests from listing the message again. goOn
    // stays as it is until the next report.
    abort();
    const vString stopped(vToCp1251("Процесс прерван.").c_str());
    addMessage(stopped);
    vLog(stopped.c_str(), kLogLevel);
  }
}

bool vsUpMessenger::put(vStream* stream) {
  if (stream == nullptr) return false;
  try {
    SharedHold hold(useLock != 0, kLockWait);
    if (!hold.isTaken()) return false;
    // The order must match get field by field; the chain ends at the first failed write.
    if (!stream->writeInt(uint32_t(total)) || !stream->writeInt(uint32_t(position)) ||
        !stream->writeString(caption) || !stream->writeString(statusText) ||
        !stream->writeInt(uint32_t(finished)) || !stream->writeInt(uint32_t(released)) ||
        !stream->writeInt(uint32_t(goOn)) || !stream->writeInt(uint32_t(waitingForLock)) ||
        !stream->writeInt(uint32_t(messages.getCount())))
      return false;
    // The count and the texts are written under one hold, so they agree.
    for (int32_t i = 0; i < messages.getCount(); ++i)
      if (!stream->writeString(*messages.item(i))) return false;
    return true;
  } catch (...) {
    vLog("Exception at vsUpMessenger::put. Continue...", 5);
    return false;
  }
}

bool vsUpMessenger::get(vStream* stream) {
  // Cleared before any check, so a failed read never leaves old messages behind, though other
  // fields may already be overwritten.
  messages.deleteAll();
  if (stream == nullptr) return false;
  int32_t count = 0;
  if (!stream->readInt(total) || !stream->readInt(position) ||
      !stream->readString(caption, maxTextLength) ||
      !stream->readString(statusText, maxTextLength) || !stream->readInt(finished) ||
      !stream->readInt(released) || !stream->readInt(goOn) || !stream->readInt(waitingForLock) ||
      !stream->readInt(count))
    return false;
  if (count < 0) return false; // not a stored form this writer makes
  for (int32_t i = 0; i < count; ++i) {
    vString text;
    if (!stream->readString(text, maxTextLength)) return false;
    addMessage(text);
  }
  return true;
}
