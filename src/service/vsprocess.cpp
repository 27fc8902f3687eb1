#include "service/vsprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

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
    ended = true;
    return -1;
  }
  if (!ended) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

int32_t runProcessAndWait(const char* program, const char* workingFolder,
                          const std::vector<std::string>& arguments, uint32_t timeLimitMs) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (workingFolder != nullptr && *workingFolder)
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;

  bool ended = false;
  if (timeLimitMs == 0) return exitCodeOf(pid, 0, ended);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
  auto pause = std::chrono::milliseconds(1);
  while (true) {
    const int32_t code = exitCodeOf(pid, WNOHANG, ended);
    if (ended) return code;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(50)) pause *= 2;
  }
  kill(pid, SIGKILL);
  exitCodeOf(pid, 0, ended);
  return -1;
}
