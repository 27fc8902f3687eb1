/*
 * Runs a child process to its end, by one blocking wait or by polling up to a deadline, then kills
 * and reaps it.
 */
#include "service/vsprocess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "foundation/vspawn.h"

namespace {

// Waits for the child; -1 when it did not end normally.
int32_t exitCodeOf(pid_t pid, int options, bool& ended) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, options);
  } while (got < 0 && errno == EINTR);
  ended = got == pid;
  if (got < 0) {
    // A failed wait counts as ended, so the polling loop stops at once.
    ended = true;
    return -1;
  }
  // WNOHANG gave 0: still running, so this -1 is no result.
  if (!ended) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int32_t runProcessAndWait(const char* program, const char* workingFolder,
                          const std::vector<std::string>& arguments, uint32_t timeLimitMs) {
  const pid_t pid = vSpawnQuiet(program, arguments, workingFolder, false);
  if (pid < 0) return -1;

  bool ended = false;
  if (timeLimitMs == 0) return exitCodeOf(pid, 0, ended);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    const int32_t code = exitCodeOf(pid, WNOHANG, ended);
    if (ended) return code;
    // Checked after the poll, so a child that ended during the last sleep still returns its code.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    // Pauses double from 1 to 64 ms (32 is still below 50), then stay there.
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
  kill(pid, SIGKILL);
  // Without this wait the killed child would stay a zombie.
  exitCodeOf(pid, 0, ended);
  return -1;
}
