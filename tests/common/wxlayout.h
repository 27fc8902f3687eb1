// The keyboard layout of the virtual display for the window tests that type
// as a user of another layout does.
//
// After setxkbmap changed the X server's key map, the first key the tests
// simulated was lost (a later suite's Enter on a focused button did nothing
// when an earlier suite had just put the layout back; about three runs in
// four). So a change is followed by a Shift pressed and let go, which takes
// that place, a round trip to the server and the handling of everything it
// queued.
#pragma once

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace wxtest {

inline bool setLayout(const char* layout) {
  const std::string command = std::string("setxkbmap ") + layout + " 2>/dev/null";
  const bool set = std::system(command.c_str()) == 0;
  // libX11 is loaded with the toolkit; its round trip is looked up in the
  // process rather than linked.
  using Sync = int (*)(void*, int);
  static const auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "XSync"));
  if (void* display = wxGetX11Display(); display && sync) sync(display, 0);
  {
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_SHIFT);
    sim.KeyUp(WXK_SHIFT);
  }
  if (void* display = wxGetX11Display(); display && sync) sync(display, 0);
  // The window libraries below the shell use this too, so the queue is
  // emptied here rather than through the shell's wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!loop || !loop->Pending()) break;
    while (loop->Pending()) loop->Dispatch();
  }
  return set;
}

// Puts the us layout back when it goes, whatever the test met before.
struct UsLayoutAfter {
  UsLayoutAfter() = default;
  UsLayoutAfter(const UsLayoutAfter&) = delete;
  UsLayoutAfter& operator=(const UsLayoutAfter&) = delete;
  ~UsLayoutAfter() { setLayout("us"); }
};

} // namespace wxtest
