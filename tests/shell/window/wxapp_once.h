// The window tests' application: started once for the whole test binary
// (the toolkit cannot be started again after it was cleaned up), with the
// splash's event filter as the program's application object has it, and an
// event loop for the waits. Every suite of the binary calls start().
#pragma once

#include <wx/app.h>
#include <wx/evtloop.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "shell/vwxapp.h"
#include "shell/vwxsplash.h"
#include "shell/window/wxwatch.h"

namespace wxtest {

class TestApp : public wxApp {
 public:
  int FilterEvent(wxEvent& event) override {
    SplashFilterInput(event);
    return Event_Skip;
  }
};

inline bool start() {
  static bool started = [] {
    static char name[] = "workstation_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    vWxUtf8Texts();
    // A failed toolkit check is printed, never a dialog that waits for a
    // click nobody gives (the binary would hang until CTest's timeout).
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func,
                          const wxString& cond, const wxString& msg) {
      std::fprintf(stderr, "wx assert %s:%d %s: %s %s\n", file.utf8_str().data(), line,
                   func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
    });
    wxApp::SetInstance(new TestApp);
    if (!wxEntryStart(argc, argv)) return false;
    wxTheApp->CallOnInit();
    // The toolkit's own texts in Russian, as in the program.
    vWxRussianTexts();
    // The event loop the waits run; it lives as long as the process.
    wxEventLoopBase::SetActive(new wxEventLoop);
    return true;
  }();
  return started;
}

} // namespace wxtest
