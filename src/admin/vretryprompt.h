// The rules of the two prompts a running job may put to the administrator
// (the service's question through the process window): the retry prompt
// (dialog 984: retry, skip or give up) and the next-disk prompt (dialog 983:
// the path of the next volume of a package). The dialogs themselves are
// vwxretrydlg.h; here is what they show and answer, and what automatic
// update mode answers without showing anything.
#pragma once

#include <cstdint>

// The flags word of a question.
enum vPromptFlag : int32_t {
  pfRetry = 0x0001,    // "Повторить" is allowed
  pfSkip = 0x0002,     // "Дальше" is allowed
  pfError = 0x0100,    // the caption reads "Ошибка"
  pfNextDisk = 0x0200, // the path of the next file of a package is asked for
};

// The answers.
enum vPromptAnswer : int32_t {
  paGiveUp = 0,
  paRetry = 2, // for the next-disk prompt: the path was given
  paSkip = 3,
};

// What the retry prompt shows for a flags word.
struct vRetryLayout {
  const char* caption; // UTF-8: "Ошибка" or "Информация"
  bool retry;          // "Повторить" enabled
  bool skip;           // "Дальше" enabled
  bool abort;          // "Прервать", always enabled
};
vRetryLayout vRetryLayoutOf(int32_t flags);

// The dialog's ending: the button pressed ("Повторить" 1, "Дальше" 7,
// anything else: closed or "Прервать").
int32_t vRetryAnswerOf(int32_t ending);

// In automatic update mode no prompt is shown: the answer the prompt gives
// then (3 when skipping is allowed, else 0; the next-disk prompt 0).
int32_t vUnattendedAnswer(int32_t flags, bool nextDisk);
