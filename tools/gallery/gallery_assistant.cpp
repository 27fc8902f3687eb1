// The Assistant's states: the character beside the main frame with the
// start's balloon (its tail on the right), a Да/Нет box in the balloon, and
// a balloon with its tail on the left. The character and scripts are those
// the build puts beside the program.
#include <wx/timer.h>

#include <string>

#include "foundation/vcodepage.h"
#include "gallery/gallery.h"
#include "shell/vmessagebox.h"
#include "shell/vwxassistant.h"
#include "shell/vwxmainframe.h"

using namespace gallery;

VLAW_GALLERY_STATES(105, "assistant") {
  int failed = 0;
  CMainFrame* frame = gallery.frame;
  std::string folder = VLAW_HELP_BOOK;
  folder.erase(folder.find_last_of('/') + 1);
  focus(frame);
  auto* assistant = new CAssistantWnd(folder, nullptr, frame);
  if (!assistant->Create(frame)) {
    fail("the Assistant was not made");
    return failed + 1;
  }
  if (!settleUntil([&] { return assistant->IsShownOnScreen(); }))
    fail("the Assistant did not show");
  assistant->fireEvent(frame, folder + "assist.ini", "StartProgram");
  if (!settleUntil([&] { return assistant->balloon()->IsShownOnScreen(); }))
    fail("no balloon for StartProgram");
  settle(800);
  failed += !grab("assistant-start");

  // A question in the balloon, grabbed while it waits for its answer.
  wxTimer grabber;
  bool grabbed = false;
  grabber.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    vInfoWnd* balloon = assistant->balloon();
    if (!balloon->modal() || !balloon->IsShownOnScreen()) return;
    grabber.Stop();
    settle(600);
    failed += !grab("assistant-question");
    grabbed = true;
    balloon->itemChosen(vIdNo, true);
  });
  grabber.Start(200);
  assistant->messageBox(vToCp1251("Удалить выбранные закладки?").c_str(),
                        vMbYesNo | vMbIconQuestion | vMbDefButton2);
  grabber.Stop();
  if (!grabbed) fail("the question did not show in the balloon");

  // At the left edge the tail points left.
  assistant->placeAt(wxPoint(20, 200));
  assistant->fireEvent(frame, folder + "assist.ini", "DocListBig");
  if (!settleUntil([&] { return assistant->balloon()->IsShownOnScreen(); }))
    fail("no balloon on the left");
  settle(800);
  failed += !grab("assistant-tail-left");
  assistant->Destroy();
  settle();
  return failed;
}
