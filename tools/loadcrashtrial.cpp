// loadcrashtrial: crash trials of the load request.
//
//   loadcrashtrial [trials [documents [seed [folder]]]]
//
// Runs trials (default 50) on a generated sample module of 20 documents in
// folder (default a new folder under $TMPDIR): each time the base is written
// afresh and a child process loads `documents` (default 500) new documents in
// one load request and is killed with SIGKILL at a moment drawn from the
// seed: a step of an engine commit, a step of a key-list rewrite or just
// after a document's commit became final, counted over the whole load (a
// first load that is not killed counts them). After each kill the base is
// opened again and must hold every loaded document whole or not at all, key
// lists and the sorted list equal to a rebuild from the records, and records
// that pass the integrity checker. The seed is the argument, else
// VLAW_TEST_SEED, else the clock. Prints one line per trial and a summary;
// exit status 0 when no trial failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "storage/loadcrash.h"
#include "toolmain.h"

static int run(int argc, char** argv) {
  const int trials = argc > 1 ? std::atoi(argv[1]) : 50;
  const int documents = argc > 2 ? std::atoi(argv[2]) : 500;
  const char* env = std::getenv("VLAW_TEST_SEED");
  const uint32_t seed = argc > 3 ? uint32_t(std::strtoul(argv[3], nullptr, 10))
                        : env && *env
                            ? uint32_t(std::strtoul(env, nullptr, 10))
                            : uint32_t(std::chrono::system_clock::now().time_since_epoch().count());
  std::string folder = argc > 4 ? argv[4] : "";
  if (trials < 1 || documents < 1) {
    std::fprintf(stderr, "usage: %s [trials [documents [seed [folder]]]]\n", argv[0]);
    return 2;
  }
  if (folder.empty()) {
    std::string pattern =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/loadcrash-XXXXXX";
    if (!mkdtemp(pattern.data())) return 2;
    folder = pattern;
  }
  std::printf("seed %u (VLAW_TEST_SEED=%u replays it), folder %s\n", seed, seed, folder.c_str());
  std::fflush(stdout);

  loadcrash::Harness harness(folder + "/base", 20, documents);
  std::string why = harness.prepare();
  loadcrash::Counts counts;
  if (why.empty()) why = harness.runChild(loadcrash::Moment::commitStep, 0, &counts);
  if (why.empty()) why = harness.check();
  if (!why.empty()) {
    std::fprintf(stderr, "the load without a kill failed: %s\n", why.c_str());
    return 2;
  }
  std::printf("a whole load: %d commit steps, %d key-list steps, %d commits\n", counts.of[0],
              counts.of[1], counts.of[2]);

  std::mt19937 random(seed);
  int failed = 0;
  int64_t found = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const auto [kind, at] = loadcrash::drawMoment(random, counts);
    int32_t loaded = 0;
    why = harness.prepare();
    if (why.empty()) why = harness.runChild(kind, at);
    if (why.empty()) why = harness.check(&loaded);
    found += loaded;
    std::printf("trial %d: killed at %s %d: %d documents loaded%s%s\n", trial,
                loadcrash::momentName(kind), at, loaded,
                why.empty() ? "" : ", FAILED: ", why.c_str());
    std::fflush(stdout);
    if (!why.empty()) ++failed;
  }
  std::printf("%d trials, %d failed, %lld documents found whole after the kills\n", trials, failed,
              static_cast<long long>(found));
  if (argc <= 4) vRemoveFolderTree(folder.c_str());
  return failed == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  return vToolMain("loadcrashtrial", [&] { return run(argc, argv); });
}
