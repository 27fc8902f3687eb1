// Reads this process's accessibility tree as a screen reader does: another
// process (scripts/atspi-dump.py with Debian's python3-pyatspi) lists it
// through AT-SPI while this one keeps answering. The accessibility bus is
// started on demand by the session bus and may not answer the first asker in
// time on a loaded machine, so a reader that reached no tree is asked again
// a few times. `reached` tells the caller whether any tree came back; a test
// without one skips with the reader's own words.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "wxwait.h"

namespace wxtest {

struct AccessibleTree {
  bool reached = false;
  std::string text; // the tree, or what the reader said instead
};

inline AccessibleTree readAccessibleTree(const char* program, int attempts = 3) {
  AccessibleTree tree;
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    tree.text = "no session bus, so no accessibility bus (run under dbus-run-session)";
    return tree;
  }
  if (std::system("/usr/bin/python3 -c 'import pyatspi' > /dev/null 2>&1") != 0) {
    tree.text = "python3-pyatspi is not installed (scripts/install-deps.sh)";
    return tree;
  }
  const std::string cmd =
      std::string("/usr/bin/python3 " VLAW_SOURCE_DIR "/scripts/atspi-dump.py ") + program +
      " 10 2>&1";
  for (int i = 0; i < attempts && !tree.reached; ++i) {
    std::string out;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      if (FILE* pipe = ::popen(cmd.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
      }
      done = true;
    });
    waitUntil([&] { return done.load(); }, 20000);
    reader.join();
    tree.text = out;
    tree.reached = out.find("application: ") != std::string::npos;
  }
  return tree;
}

} // namespace wxtest
