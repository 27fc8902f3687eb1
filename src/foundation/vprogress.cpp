/*
 * Turns progress notifications into a running position and calls of display hooks, and answers
 * whether the operation may go on. Everything enters through notify, which resolves the text
 * argument and then calls the hooks on the caller's thread. A stop request changes only the
 * answer: position and display are still updated.
 */
#include "foundation/vprogress.h"

#include "foundation/vstatus.h"
#include "foundation/vstring.h"

void vProgressResolveText(vProgressArg a, vString& out) {
  out.clear();
  if (a == 0) return;
  if (vProgressIsTextId(a)) {
    out.loadResource(uint32_t(a));
    return;
  }
  const char* text = reinterpret_cast<const char*>(a);
  for (const char* p = text; *p; ++p) {
    out.appendChar(*p);
    // Skips the second sign of a pair: "100%%" gives "100%", and "%%%" gives "%%".
    if (p[0] == '%' && p[1] == '%') ++p;
  }
}

int32_t vProgressReceiver::getPercent() const {
  // The product is taken in 64 bits because position * 100 passes 32 bits from 21,474,837 on. The
  // result is not clamped: position 3 of 2 gives 150.
  return int32_t(int64_t(position) * 100 / (total > 0 ? total : 1));
}

int32_t vProgressReceiver::onMessage(vStatus* status, const vString& text, int32_t flags) {
  onLogList(text);
  return (flags & PROGRESS_MESSAGE_QUESTION) ? 3 : 0;
}

int32_t vProgressReceiver::notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                                  int32_t flag) {
  const int32_t goOn = stopRequested ? 0 : 1;
  vString text;
  switch (code) {
    case PROGRESS_BEGIN:
      total = a > 0 && a <= INT32_MAX ? int32_t(a) : 1;
      position = 0;
      vProgressResolveText(b, text);
      onTitle(text);
      onPercent(0);
      return 1;
    case PROGRESS_STEP:
      position = int32_t(int64_t(position) + a);
      onPercent(getPercent());
      return goOn;
    case PROGRESS_SET_POS:
      position = int32_t(a);
      onPercent(getPercent());
      return goOn;
    case PROGRESS_END:
      vProgressResolveText(a, text);
      onEnd(text, int32_t(b));
      return 1;
    case PROGRESS_TEXT: {
      vProgressResolveText(a, text);
      if (b & PROGRESS_TEXT_SEPARATOR) onLogFile(vString(vProgressSeparatorLine));
      if (b & PROGRESS_TEXT_CAPTION) {
        onCaption(text);
        onStatusLine(vString());
      }
      if (b & PROGRESS_TEXT_STATUS) onStatusLine(text);
      if (b & PROGRESS_TEXT_LOG_LIST) onLogList(text);
      if (b & PROGRESS_TEXT_LOG_FILE) onLogFile(text);
      return 1;
    }
    case PROGRESS_LIST_TEXT:
      vProgressResolveText(a, text);
      onLogList(text);
      return goOn;
    case PROGRESS_MESSAGE: {
      if (b & PROGRESS_MESSAGE_STRING) {
        if (a) text.assign(*reinterpret_cast<const vString*>(a));
      } else {
        vProgressResolveText(a, text);
      }
      // An error held by the status replaces the sender's text.
      if (status && status->isError()) {
        vString errorText;
        status->getErrorText(errorText);
        text.assign(errorText);
      }
      if (status && status->getCode() == erUserBreak) {
        onLogList(text);
        onLogFile(text);
        return 0;
      }
      // The string bit only says how a is to be read, so onMessage does not get it.
      return onMessage(status, text, int32_t(b & ~PROGRESS_MESSAGE_STRING));
    }
    default:
      return 1;
  }
}
