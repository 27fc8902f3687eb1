// The window tests' wait: runs the wx event loop and the main thread's
// answer queue until a condition holds or the time is up. Never a fixed
// sleep: a test goes on the moment its condition holds.
#pragma once

#include <wx/app.h>
#include <wx/event.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>

#include "connect/vanswerbridge.h"
#include "wxplaceheld.h"

namespace wxtest {

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto queue = vAnswerQueue::current();
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return done();
    if (wxTheApp) {
      wxTheApp->ProcessPendingEvents();
      if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
        while (loop->Pending()) loop->Dispatch();
        loop->ProcessIdle();
      }
    }
    queue->pump(5);
  }
}

// Input that the program has taken: the releases that end it have passed
// through the event loop, so the press's handlers have run, and what they
// posted after has run too. A loaded machine delays input by any amount;
// waiting for it beats any fixed sleep. Gives up quietly after timeoutMs
// (input landing outside the program is for the test's own checks to catch).
class InputTaken : public wxEventFilter {
 public:
  InputTaken() { wxEvtHandler::AddFilter(this); }
  ~InputTaken() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    const wxEventType t = event.GetEventType();
    if (t == wxEVT_KEY_UP) ++keys_;
    if (t == wxEVT_LEFT_UP || t == wxEVT_MIDDLE_UP || t == wxEVT_RIGHT_UP) ++buttons_;
    return Event_Skip;
  }
  // Waits for `keys` key releases and `buttons` button releases.
  void wait(int keys, int buttons, int timeoutMs = 5000) {
    waitUntil([&] { return keys_ >= keys && buttons_ >= buttons; }, timeoutMs);
    settle();
  }
  // Runs what the last events posted (deferred calls, idle work).
  static void settle() {
    int rounds = 0;
    waitUntil([&] { return ++rounds > 3; }, 1000);
  }

 private:
  int keys_ = 0;
  int buttons_ = 0;
};

inline int modifierCount(int modifiers) {
  return ((modifiers & wxMOD_CONTROL) ? 1 : 0) + ((modifiers & wxMOD_SHIFT) ? 1 : 0) +
         ((modifiers & wxMOD_ALT) ? 1 : 0);
}

// Waits until a window stays where it is: the window manager may move a
// window after it shows (to centre or to fit it), and a click aimed at the
// place it had lands elsewhere. Settled when its place on the screen has
// not changed for 150 ms.
inline bool settled(wxWindow* window, int timeoutMs = 3000) {
  return waitUntil(vPlaceHeld(window), timeoutMs);
}

// A top-level window shown, raised, given the keyboard focus by the window
// manager and left to settle where the manager puts it. Keys go where the X
// server's focus is, not where wx thinks it is: on a loaded machine the
// manager hands the focus to a new window late, and a key sent before that
// is lost. Waits softly: a test that needs the focus checks what its keys
// did.
inline bool showActive(wxTopLevelWindow* window, int timeoutMs = 5000) {
  window->Show();
  window->Raise();
  const bool active =
      waitUntil([&] { return window->IsShownOnScreen() && window->IsActive(); }, timeoutMs);
  return settled(window) && active;
}

// One key (with its modifiers) pressed and released, and taken.
inline void pressKey(int code, int modifiers = wxMOD_NONE) {
  InputTaken taken;
  wxUIActionSimulator sim;
  sim.Char(code, modifiers);
  taken.wait(1 + modifierCount(modifiers), 0);
}

// A mouse button clicked where the pointer is, and taken.
inline void clickPointer(int button = wxMOUSE_BTN_LEFT) {
  InputTaken taken;
  wxUIActionSimulator sim;
  sim.MouseClick(button);
  taken.wait(0, 1);
}

// A double click where the pointer is, made again while `taken` does not
// hold (three tries, each given timeoutMs): on a loaded machine the test's
// two clicks can reach the toolkit further apart than its double-click time,
// and a double click split so is two single clicks, which a window rightly
// takes as such. Between tries the double-click time passes, so that no
// click joins the one before.
inline bool doubleClick(const std::function<bool()>& taken, int timeoutMs = 5000) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    wxUIActionSimulator().MouseDblClick();
    if (waitUntil(taken, timeoutMs)) return true;
    waitUntil([] { return false; }, 600);
  }
  return false;
}

} // namespace wxtest
