// Test processes run side by side (ctest -j) in one folder, where module bases
// opened without a log of their own keep the engine's transaction log. The
// log is named after the engine's user id, so each test process takes a user
// id of its own ("t" and its process id) unless DBUSERID is already set;
// otherwise two processes committing at once would share one log and one of
// them would be refused. Include from exactly one source file per test binary.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace test_engine_user {
inline const bool installed = [] {
  const std::string id = "t" + std::to_string(::getpid());
  ::setenv("DBUSERID", id.c_str(), 0);
  return true;
}();
} // namespace test_engine_user
