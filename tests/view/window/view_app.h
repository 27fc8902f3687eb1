// The view window tests' application: started once for the whole binary (the
// toolkit cannot start again after it was cleaned up), with an event loop
// for the waits. Every suite of the binary calls viewtest::start().
#pragma once

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "foundation/vinifile.h"
#include "view/vprofile.h"
#include "view/vviewsettings.h"

namespace viewtest {

inline bool start() {
  static bool started = [] {
    static char name[] = "view_window_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    // A failed toolkit check is printed, never a dialog that waits.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func,
                          const wxString& cond, const wxString& msg) {
      std::fprintf(stderr, "wx assert %s:%d %s: %s %s\n", file.utf8_str().data(), line,
                   func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
    });
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) return false;
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    // The event loop the waits run; it lives as long as the process.
    wxEventLoopBase::SetActive(new wxEventLoop);
    return true;
  }();
  return started;
}

// Runs the event loop until done holds or the time is up.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return done();
    wxTheApp->ProcessPendingEvents();
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
      for (int n = 0; n < 20 && loop->Pending(); ++n) loop->Dispatch();
      loop->ProcessIdle();
    }
    wxMilliSleep(2);
  }
}

// Runs the event loop for a while (the simulator's events reach the window
// through the X server).
inline void settle(int ms = 150) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  waitUntil([&] { return std::chrono::steady_clock::now() >= until; }, ms + 50);
}

// A suite of window tests: the binary's application started, and the view
// settings of an empty profile made the process's settings for the suite.
class SettingsSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The binary's one application (the toolkit cannot start twice).
    ASSERT_TRUE(start());
    ini = new vIniFile();
    vIniProfile profile(*ini);
    settings = new vViewSettings();
    settings->load(profile, true);
    theViewSettings = settings;
  }
  static void TearDownTestSuite() {
    theViewSettings = nullptr;
    delete settings;
    settings = nullptr;
    delete ini;
    ini = nullptr;
  }

  static inline vIniFile* ini = nullptr;
  static inline vViewSettings* settings = nullptr;
};

} // namespace viewtest
