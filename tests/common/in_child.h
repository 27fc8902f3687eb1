// A change made by another process: the test forks, the child makes the
// change and ends, the test waits for it and checks it ended well. For
// checks that a kept answer sees what another process did to the files.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

inline void inChild(const std::function<void()>& change) {
  const pid_t child = fork();
  if (child == 0) {
    change();
    _exit(0);
  }
  int status = 1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace testsupport
