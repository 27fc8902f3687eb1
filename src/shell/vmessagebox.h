// The program's message box: every box of the program goes through
// vMessageBoxes::ask, which decides who answers it. In automatic update mode
// nobody is at the screen: the box answers with its own affirmative button
// and the question and the answer go to update.log. While the Assistant is
// switched on it presents the text; otherwise the window's box shows it.
//
// The decision is kept apart from the windows: the main frame fills the
// boxes (its dialog, the Assistant when there is one), a test its fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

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

// The program's boxes and the Assistant's events: the main frame makes one
// and the windows it opens are given it by their makers; a test gives its
// own. Without a window's box the text is logged and the answer is OK for an
// OK box, Cancel otherwise; without an Assistant the events go nowhere.
struct vMessageBoxes {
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

  // The box: text in code page 1251. In automatic update mode nobody is at
  // the screen: the box answers with its own affirmative button and the
  // question and the answer go to update.log. While the Assistant is
  // switched on it presents the text; otherwise the window's box shows it.
  int32_t ask(const char* text, uint32_t type) const;
  // The box with the text of a string id (vstringtable.h). An id the table
  // does not hold shows nothing: it is logged and the answer is 0, which no
  // caller takes for a yes.
  int32_t askId(uint32_t stringId, uint32_t type) const;
  // The Assistant is told an event of a window: nothing in update mode or
  // without an Assistant. The idle event skips the update-mode test.
  void event(const char* name, void* window) const;
  void idleEvent(const char* name, void* window) const;
  // A window's own script for the Assistant (the search wizard's page help):
  // opens the window's context of that event and shows the script for it;
  // endScript ends the context when the page changes or the window goes.
  // Nothing in update mode or without an Assistant.
  void script(const char* name, const vAssistantScript& script, void* window) const;
  void endScript(const char* name, void* window) const;
  // Shows "BtnData1" of the section of assist.ini beside the program (code
  // page 1251) in an OK box when it is not empty.
  void buttonData(const char* section) const;
};

// A window's message box as its maker gives it (text in code page 1251, the
// button pressed); vAskBox asks it, or the program's box (AfxMessageBoxEx)
// when none was given.
using vMessageBox = std::function<int32_t(const char* text, uint32_t type)>;
int32_t vAskBox(const vMessageBox& given, const char* text, uint32_t type);

// The boxes of the program's main frame while it lives (the frame sets them
// as it is made and clears them as it goes), for the calls below; none: the
// functions' empty answers. Main thread only.
void vSetProgramMessageBoxes(std::shared_ptr<vMessageBoxes> boxes);
const vMessageBoxes& vProgramMessageBoxes();

// The affirmative button of a button set: OK, Retry, Yes or Continue.
int32_t vAffirmativeAnswer(uint32_t type);
// The button's name as update.log writes it (code page 1251).
const char* vAnswerName(int32_t answer);

// The program's box through the main frame's boxes (above), for code that
// is given none. helpId is kept for the help button and not otherwise used.
int32_t AfxMessageBoxEx(const char* text, uint32_t type, uint32_t helpId = 0);
