#include "storage/vsupmessenger.h"

#include "foundation/vlogger.h"

namespace {
constexpr uint32_t kLockWait = 5000;
}

vsUpMessenger::vsUpMessenger(int32_t useLock) : useLock(useLock) {}

vsUpMessenger::~vsUpMessenger() = default;

int32_t vsUpMessenger::notify(vStatus* /*status*/, uint32_t code, vProgressArg a, vProgressArg b,
                              int32_t /*flag*/) {
  if (aborted) return 0;
  if (useLock && !lock.lockExclusive(kLockWait)) return aborted ? 0 : 1;
  int32_t answer = 1;
  switch (code) {
    case PROGRESS_TEXT: {
      vString text;
      vProgressResolveText(a, text);
      if (b & PROGRESS_TEXT_SEPARATOR) vLog(vProgressSeparatorLine, 0);
      if (b & PROGRESS_TEXT_CAPTION) {
        caption.assign(text);
        statusText.clear();
      }
      if (b & PROGRESS_TEXT_STATUS) statusText.assign(text);
      if (b & PROGRESS_TEXT_LOG_FILE) vLog(text.c_str(), 0);
      break;
    }
    case PROGRESS_BEGIN: {
      if (b != 0) vProgressResolveText(b, caption);
      break;
    }
    case PROGRESS_MESSAGE:
      // Nobody is asked: a question is answered as its second choice.
      answer = (b & PROGRESS_MESSAGE_QUESTION) ? 3 : 0;
      break;
    default:
      break;
  }
  if (useLock) lock.unlockExclusive();
  return aborted ? 0 : answer;
}
