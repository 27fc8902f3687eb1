// The toolkit of the benchmarks that measure windows under a display
// (scripts/xvfb-wm.sh), started without a main window of its own.
#pragma once

#include <wx/app.h>
#include <wx/evtloop.h>

#include <cstdio>

namespace bench {

// Starts the toolkit with its own application object and an active event
// loop; argc is the count of argv the toolkit sees (1: none of the
// benchmark's options). False, with a word to stderr that names the
// benchmark, when there is no display.
inline bool startToolkit(int argc, char** argv, const char* name) {
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "%s: no display (run it through scripts/xvfb-wm.sh)\n", name);
    return false;
  }
  wxTheApp->CallOnInit();
  wxEventLoopBase::SetActive(new wxEventLoop);
  return true;
}

} // namespace bench
