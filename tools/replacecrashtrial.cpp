// replacecrashtrial: crash trials of the module replacement.
//
//   replacecrashtrial [trials [seed [folder]]]
//
// Runs trials (default 50) in folder (default a new folder under $TMPDIR):
// base A, a generated sample module, is changed and exported whole; each
// trial copies B (A's files from before the change) afresh and a child
// process receives the package into B and is killed with SIGKILL, at a
// moment of the reception drawn from the seed or just before the n-th file
// is moved into place. B is then opened again and must be as before or
// wholly replaced, pass the integrity checker, and take the next reception
// to its end. The seed is the argument, else VLAW_TEST_SEED, else the clock.
// Prints one line per trial and a summary; exit status 0 when no trial
// failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "service/replacecrash.h"
#include "toolmain.h"

static int run(int argc, char** argv) {
  const int trials = argc > 1 ? std::atoi(argv[1]) : 50;
  const char* env = std::getenv("VLAW_TEST_SEED");
  const uint32_t seed = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10))
                        : env && *env
                            ? uint32_t(std::strtoul(env, nullptr, 10))
                            : uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
  std::string folder = argc > 3 ? argv[3] : "";
  if (trials < 1) {
    std::fprintf(stderr, "usage: %s [trials [seed [folder]]]\n", argv[0]);
    return 2;
  }
  if (folder.empty()) {
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                          "/replacecrash-XXXXXX";
    if (!mkdtemp(pattern.data())) return 2;
    folder = pattern;
  }
  std::printf("seed %u (VLAW_TEST_SEED=%u replays it), folder %s\n", seed, seed, folder.c_str());
  std::fflush(stdout);

  replacecrash::Harness harness(folder + "/trial");
  const std::string prepared = harness.prepare();
  if (!prepared.empty()) {
    std::fprintf(stderr, "the reception without a kill failed: %s\n", prepared.c_str());
    return 2;
  }
  std::printf("a whole reception: %lld us, %d files moved into place\n",
              static_cast<long long>(harness.getReceptionMicros()), harness.getMoveCount());

  std::mt19937 random(seed);
  int failed = 0, before = 0, after = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const auto [kill, at] = replacecrash::drawKill(random, harness);
    std::string state;
    std::string why = harness.resetB();
    if (why.empty()) why = harness.runChild(kill, at);
    if (why.empty()) why = harness.check(&state);
    std::printf("trial %d: killed %s %lld: B %s%s%s\n", trial,
                kill == replacecrash::Kill::move ? "before move" : "after us",
                static_cast<long long>(at), state.empty() ? "-" : state.c_str(),
                why.empty() ? "" : ", FAILED: ", why.c_str());
    std::fflush(stdout);
    if (!why.empty()) ++failed;
    if (state == "before") ++before;
    if (state == "after") ++after;
  }
  std::printf("%d trials, %d failed; B found as before %d times, replaced %d times\n", trials,
              failed, before, after);
  if (argc <= 3) vRemoveFolderTree(folder.c_str());
  return failed == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  return vToolMain("replacecrashtrial", [&] { return run(argc, argv); });
}
