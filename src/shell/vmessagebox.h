// The program's message box: every box of the program goes through
// AfxMessageBoxEx, which decides who answers it. In automatic update mode
// nobody is at the screen: the box answers with its own affirmative button
// and the question and the answer go to update.log. While the Assistant is
// switched on it presents the text; otherwise the window's box shows it.
//
// The decision is kept apart from the windows: the window layer installs the
// seam (its dialog, the Assistant when there is one), the tests a fake.
#pragma once

#include <cstdint>
#include <functional>

#include "connect/vshellhooks.h"

struct vAssistantScript;

// Button sets and icons in the low bits of the type, and the answers, as the
// program's boxes use them (vMbYesNo, vIdYes and vIdNo come with the hooks).
enum : uint32_t {
  vMbOk = 0x0,
  vMbOkCancel = 0x1,
  vMbAbortRetryIgnore = 0x2,
  vMbYesNoCancel = 0x3,
  vMbRetryCancel = 0x5,
  vMbCancelTryContinue = 0x6,
  vMbButtonsMask = 0xF,
  vMbIconHand = 0x10,
  vMbIconQuestion = 0x20,
  vMbIconExclamation = 0x30,
  vMbIconAsterisk = 0x40,
  vMbIconMask = 0xF0,
  // The second button is the default one (a question whose "Да" destroys
  // or replaces something defaults to "Нет").
  vMbDefButton2 = 0x100,
};
enum : int32_t {
  vIdOk = 1,
  vIdCancel = 2,
  vIdAbort = 3,
  vIdRetry = 4,
  vIdIgnore = 5,
  vIdTryAgain = 10,
  vIdContinue = 11,
};

struct vMessageBoxSeam {
  // The window's box: shows the text (code page 1251) and returns the
  // button pressed.
  std::function<int32_t(const char* text, uint32_t type)> show;
  // The Assistant: present and switched on; and its own box.
  std::function<bool()> assistantOn;
  std::function<int32_t(const char* text, uint32_t type)> assistant;
  // The Assistant's events: (event name, window, path of assist.ini); null
  // while there is no Assistant.
  std::function<void(const char* event, void* window, const char* assistIni)> fireEvent;
  std::function<void(const char* event, void* window, const char* assistIni)> fireIdleEvent;
  // A window's own script (no assist.ini): the event opens the window's
  // context and the script shows for it.
  std::function<void(const char* event, const vAssistantScript& script, void* window)> ownScript;
};

// The seam the program's boxes use (main thread only).
vMessageBoxSeam& vMessageBoxSeams();

// The affirmative button of a button set: OK, Retry, Yes or Continue.
int32_t vAffirmativeAnswer(uint32_t type);
// The button's name as update.log writes it (code page 1251).
const char* vAnswerName(int32_t answer);

// The program's box: text in code page 1251. helpId is kept for the help
// button and not otherwise used.
int32_t AfxMessageBoxEx(const char* text, uint32_t type, uint32_t helpId = 0);
// The box with the text of a string id (vstringtable.h). An id the table
// does not hold shows nothing: it is logged and the answer is 0, which no
// caller takes for a yes.
int32_t AfxMessageBoxId(uint32_t stringId, uint32_t type, uint32_t helpId = 0);

// The Assistant is told an event of a window: nothing in update mode or
// without an Assistant. The idle event skips the update-mode test. Both
// return 1.
int32_t AssistantEvent(const char* event, void* window);
int32_t AssistantIdleEvent(const char* event, void* window);
// A window's own script for the Assistant (the search wizard's page help):
// opens the window's context of that event and shows the script for it;
// AssistantOwnScriptEnd ends the context when the page changes or the
// window goes. Nothing in update mode or without an Assistant.
void AssistantOwnScript(const char* event, const vAssistantScript& script, void* window);
void AssistantOwnScriptEnd(const char* event, void* window);
// Shows "BtnData1" of the section of assist.ini beside the program (code
// page 1251) in an OK box when it is not empty.
void AssistantButtonData(const char* section);
