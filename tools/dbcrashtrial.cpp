// dbcrashtrial: crash trials of the record database engine's transactions.
//
//   dbcrashtrial [trials [seed [folder]]]
//
// Runs trials (default 1000) on a scratch database in folder (default a new
// folder under $TMPDIR): a child process runs transactions and is killed
// with SIGKILL, three trials in five at a random moment and two at a step of
// the commit protocol chosen at random; after each the database is opened
// again and must hold exactly the committed transactions and pass the
// integrity check. Prints one line per failed trial and then the trials,
// the lost commits (states that are not exactly the committed transactions)
// and the integrity failures. Exit status 0 when none failed.
#include "crashtrial.h"

#include "recorddb/dbdict.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::atoi(argv[1]) : 1000;
  const uint32_t seed = argc > 2
                            ? uint32_t(std::strtoul(argv[2], nullptr, 10))
                            : uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
  const bool ownFolder = argc <= 3;
  const std::filesystem::path folder = ownFolder ? std::filesystem::temp_directory_path() /
                                                       ("dbcrashtrial-" + std::to_string(getpid()))
                                                 : std::filesystem::path(argv[3]);
  if (trials < 1) {
    std::fprintf(stderr, "usage: %s [trials [seed [folder]]]\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(folder);
  const std::string dir = std::filesystem::absolute(folder).string();
  d_settafpath((dir + "/").c_str());
  d_setlogpath((dir + "/").c_str());
  d_setpages(8, 2);

  std::printf("seed %u, folder %s\n", seed, dir.c_str());
  crashtrial::Runner runner(dir, seed);
  std::string why;
  if (!runner.create(why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  int lost = 0, integrity = 0, committed = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const bool atStep = trial % 5 >= 3;
    const int before = runner.committed();
    const auto o = runner.trial(atStep, 40000);
    if (!o.stateOk) ++lost;
    if (!o.integrityOk) ++integrity;
    if (o.stateOk && o.integrityOk) {
      committed += runner.committed() - before;
      continue;
    }
    std::printf("trial %d: %s\n", trial, o.why.c_str());
    // Go on from a new database.
    if (!runner.create(why)) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 2;
    }
  }
  std::printf("trials %d, committed transactions %d, lost commits %d, integrity failures %d\n",
              trials, committed, lost, integrity);
  if (ownFolder) std::filesystem::remove_all(folder);
  return lost || integrity ? 1 : 0;
}
