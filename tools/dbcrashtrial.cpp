// dbcrashtrial: crash trials of the record database engine's transactions.
//
//   dbcrashtrial [trials [seed [folder]]]
//
// Runs trials (default 1000) on a scratch database in folder (default a new
// folder under $TMPDIR): a child process runs transactions and ends at a
// moment drawn from the seed, in turn killed with SIGKILL at a count of its
// writes (two trials in five), cut off by a power failure at a count of its
// writes (every write not yet synced is lost; one in five), and killed at a
// step of the commit protocol (two in five); after each the database is
// opened again and must hold exactly the committed transactions and pass the
// integrity check. The seed is the argument, else VLAW_TEST_SEED, else the
// clock; the same seed replays the same trials on any machine. Prints one
// line per failed trial and then the trials, the lost commits (states that
// are not exactly the committed transactions) and the integrity failures.
// Exit status 0 when none failed.
#include "toolmain.h"
#include "crashtrial.h"

#include "recorddb/dbdict.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

static int run(int argc, char** argv) {
  const int trials = argc > 1 ? std::atoi(argv[1]) : 1000;
  const char* env = std::getenv("VLAW_TEST_SEED");
  const uint32_t seed = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10))
                        : env && *env
                            ? uint32_t(std::strtoul(env, nullptr, 10))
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

  std::printf("seed %u (VLAW_TEST_SEED=%u replays it), folder %s\n", seed, seed, dir.c_str());
  crashtrial::Runner runner(dir, seed);
  std::string why;
  if (!runner.create(why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  using Kill = crashtrial::Runner::Kill;
  const Kill kinds[] = {Kill::atWrite, Kill::atWrite, Kill::powerFails, Kill::atStep, Kill::atStep};
  int lost = 0, integrity = 0, committed = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const int before = runner.committed();
    const auto o = runner.trial(kinds[trial % 5], 3000);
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

int main(int argc, char** argv) {
  return vToolMain("dbcrashtrial", [&] { return run(argc, argv); });
}
