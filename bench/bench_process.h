// What the benchmarks that measure whole programs share: figures (milliseconds,
// percentiles, resident memory), programs started and timed to their exit
// (recollq, w3m, soffice), and the document server started on a free
// loopback port over a module base and stopped again.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The value below which the share p of the values lie (p 0.5: the median).
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// This process's resident memory in KiB.
inline long residentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Starts args[0] (looked up in PATH when it has no slash) with the
// environment of this process, the variables of env put in place of those of
// the same names; its standard output goes to output (appended to when
// append), its errors to the same file when errorsToo, else to /dev/null.
// The child's id, or -1 when it did not start.
inline pid_t spawnProgram(const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {},
                          const std::string& output = "/dev/null", bool append = false,
                          bool errorsToo = false) {
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    const size_t nameLength = eq ? size_t(eq - *e) + 1 : std::strlen(*e);
    bool replaced = false;
    for (const std::string& mine : env)
      replaced |= mine.compare(0, nameLength, *e, nameLength) == 0;
    if (!replaced) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                   O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
  if (errorsToo)
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// A program run to its exit (see spawnProgram): its wall time in
// milliseconds, -1 when it did not start or did not exit with 0.
inline double spawnTimed(const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {},
                         const std::string& output = "/dev/null") {
  const auto start = Clock::now();
  const pid_t pid = spawnProgram(args, env, output);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double took = ms(start, Clock::now());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

// A port of the loopback address that nothing listens on now.
inline int freeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

inline bool portOpen(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The document server (the program built at server) over the module base in
// base, on a free loopback port (or the port given), its output appended to
// log; stopped when this goes. With cpus (a taskset list, "4-7") it runs on
// those processors only. The base's users file must be written before.
class DocServerProcess {
 public:
  DocServerProcess(const std::string& server, const std::string& base, const std::string& log,
                   int atPort = 0, const std::string& cpus = "") {
    port = atPort > 0 ? atPort : freeLoopbackPort();
    std::vector<std::string> args = {server,        base, "--port", std::to_string(port),
                                     "--log-level", "1",  "--box",  base + "/serverbox/"};
    // taskset runs the server in its own process: the id is the server's.
    if (!cpus.empty()) args.insert(args.begin(), {"taskset", "-c", cpus});
    pid = spawnProgram(args, {}, log, true, true);
    for (int i = 0; i < 600 && pid > 0 && !up; ++i) {
      up = portOpen(port);
      if (!up) usleep(50000);
    }
  }
  ~DocServerProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  DocServerProcess(const DocServerProcess&) = delete;
  DocServerProcess& operator=(const DocServerProcess&) = delete;

  int port = 0;
  pid_t pid = -1;
  bool up = false; // it listens on the port
};

} // namespace bench
