/*
 * Turns a question's flags into the retry prompt's caption and buttons, and the button pressed
 * into an answer; with nobody to ask, skipping is preferred to giving up.
 */
#include "admin/vretryprompt.h"

vRetryLayout vRetryLayoutOf(int32_t flags) {
  vRetryLayout l;
  l.caption = (flags & pfError) ? "Ошибка" : "Информация";
  l.retry = (flags & pfRetry) != 0;
  l.skip = (flags & pfSkip) != 0;
  l.abort = true;
  return l;
}

int32_t vRetryAnswerOf(int32_t ending) {
  switch (ending) {
    case 1:
      return paRetry;
    case 7:
      return paSkip;
    default:
      return paGiveUp;
  }
}

int32_t vUnattendedAnswer(int32_t flags, bool nextDisk) {
  if (nextDisk) return paGiveUp;
  return (flags & pfSkip) ? paSkip : paGiveUp;
}
