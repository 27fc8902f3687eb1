// The document server under the load of a hundred workstations, beside the
// server it replaces, in the same run: the load of scripts/docserver-load.sh
// (loadrun.h: the clients connect and log in all at once, then each sends
// the mix of requests a workstation sends all the time) against this
// build's server and against the server program built from the earlier
// commit (--before PATH), each over its own copy of one sample base
// (2 modules of 200 documents), the two alternated in each round. Per run it
// prints requests per second, the requests' latency p50/p95/p99, the
// connect-and-login p95 and the server's CPU (cores used); per round the
// ratio of requests per second.
//
//   bench_docserverload --before PATH [--clients N] [--seconds T]
//                       [--rounds R] [--docs D] [--port P] [--server-cpus LIST]
// --port: the servers listen on P (each in turn) instead of a free port;
// --server-cpus: the servers run on those processors only (a taskset list,
// "4-7"), the clients where the bench itself runs (taskset -c 2-3 ...).
// Goals: at least 2,000 requests/s for 100 clients, at least 3 times the
// earlier server's, connect and login p95 at most 50 ms.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_textbase.h"
#include "foundation/vfilestream.h"
#include "foundation/vsystem.h"
#include "loadrun.h"
#include "users/vsecuser.h"
#include "users/vsecuserlist.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLogin = "load";
constexpr const char* kPassword = "load-bench-password";

// The load run's user, as scripts/docserver-load.sh makes it: reading and
// writing on both modules, no super user, the password's full digest.
bool writeUsers(const std::string& path) {
  vSecUserList list;
  auto* user = new vSecUser;
  user->setFields(kLogin, kLogin, "", 5, 0, "", 1);
  user->setPassword(kPassword);
  user->setModuleRights(1, true, true, false, false, false);
  user->setModuleRights(2, true, true, false, false, false);
  list.add(user);
  vFileStream file;
  return file.openWrite(path.c_str()) && list.put(&file) && file.close();
}

struct Run {
  std::string side;
  vLoadFigures figures;
};

double ms(const std::vector<double>& micros, double p) {
  return vLoadFigures::percentile(micros, p) / 1000;
}

void print(const Run& r) {
  const vLoadFigures& f = r.figures;
  std::printf(
      "  %-7s %7.0f requests/s  p50 %7.2f ms  p95 %7.2f ms  p99 %7.2f ms  "
      "login p95 %7.1f ms  server CPU %.2f cores  errors %ld\n",
      r.side.c_str(), f.requestsPerSecond(), ms(f.latencies, 0.50), ms(f.latencies, 0.95),
      ms(f.latencies, 0.99), ms(f.logins, 0.95),
      f.seconds > 0 && f.serverCpu >= 0 ? f.serverCpu / f.seconds : -1.0, f.errors);
  std::fflush(stdout);
}

double loadAverage() {
  std::ifstream f("/proc/loadavg");
  double one = -1;
  f >> one;
  return one;
}

} // namespace

int main(int argc, char** argv) {
  std::string before;
  int clients = 100, seconds = 60, rounds = 3, docs = 200, port = 0;
  std::string serverCpus;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--before")
      before = argv[i + 1];
    else if (a == "--clients")
      clients = std::atoi(argv[i + 1]);
    else if (a == "--seconds")
      seconds = std::atoi(argv[i + 1]);
    else if (a == "--rounds")
      rounds = std::atoi(argv[i + 1]);
    else if (a == "--docs")
      docs = std::atoi(argv[i + 1]);
    else if (a == "--port")
      port = std::atoi(argv[i + 1]);
    else if (a == "--server-cpus")
      serverCpus = argv[i + 1];
  }
  if (before.empty() || access(before.c_str(), X_OK) != 0) {
    std::fprintf(stderr,
                 "usage: bench_docserverload --before PATH [--clients N] [--seconds T] "
                 "[--rounds R] [--docs D] [--port P] [--server-cpus LIST]\n  PATH: the docserver "
                 "program of the earlier commit\n");
    return 2;
  }
  const fs::path build = bench::buildTree();
  const std::string after = (build / "apps/docserver").string();
  std::string pattern = fs::temp_directory_path().string() + "/vlaw-bench-load-XXXXXX";
  if (!mkdtemp(pattern.data())) return 1;
  struct Scratch {
    std::string path;
    ~Scratch() { vRemoveFolderTree(path.c_str()); }
  } scratch{pattern};
  const std::string made = scratch.path + "/made";
  fs::create_directories(made);
  const std::string log = scratch.path + "/bench.log";
  const pid_t maker = bench::spawnProgram({(build / "tools/samplebase").string(), made + "/base",
                                           "--modules", "2", "--docs", std::to_string(docs)},
                                          {}, log, true, true);
  int status = 1;
  if (maker > 0) waitpid(maker, &status, 0);
  if (maker <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      !writeUsers(made + "/base/users.sam")) {
    std::fprintf(stderr, "the sample base was not made (%s)\n", log.c_str());
    return 1;
  }
  {
    // All the clients come from loopback: one address.
    std::ofstream ini(made + "/base/program.ini", std::ios::app);
    ini << "\n[DocServer]\nMaxConnectionsPerAddress=" << clients + 10
        << "\nMaxConnections=" << std::max(300, clients + 50) << "\n";
  }
  vSetVersionInfo("3, 2, 0, 0", "", "0");
  std::printf(
      "document server load: %d clients, %d s per run, %d rounds, 2 modules x %d "
      "documents; this build %s beside %s; CPUs allowed %ld\n",
      clients, seconds, rounds, docs, after.c_str(), before.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
  std::vector<Run> runs;
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    std::printf("round %d (load average %.1f)\n", round + 1, loadAverage());
    double rate[2] = {0, 0};
    // The earlier server first in odd rounds, last in even ones.
    for (int k = 0; k < 2; ++k) {
      const bool isBefore = (k == 0) == (round % 2 == 0);
      const std::string base = scratch.path + "/run" + std::to_string(runs.size());
      fs::copy(made + "/base", base, fs::copy_options::recursive);
      bench::DocServerProcess server(isBefore ? before : after, base, base + "/server.out", port,
                                     serverCpus);
      if (!server.up) {
        std::fprintf(stderr, "the server %s did not start (%s/server.out)\n",
                     isBefore ? before.c_str() : after.c_str(), base.c_str());
        return 1;
      }
      vLoadOptions o;
      o.port = server.port;
      o.login = kLogin;
      o.password = kPassword;
      o.clients = clients;
      o.seconds = seconds;
      o.serverPid = server.pid;
      Run r{isBefore ? "before" : "after", vRunLoad(o)};
      print(r);
      rate[isBefore ? 0 : 1] = r.figures.requestsPerSecond();
      runs.push_back(std::move(r));
    }
    ratios.push_back(rate[0] > 0 ? rate[1] / rate[0] : 0);
    std::printf("  after / before: %.2f (goal >= 3.0; after >= 2,000 requests/s)\n", ratios.back());
  }
  std::printf("load average at the end %.1f\n", loadAverage());
  return 0;
}
