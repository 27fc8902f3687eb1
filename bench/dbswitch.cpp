// A switch of the record database engine from one database to another, as
// the database service makes it when consecutive requests read different
// modules: the "law" databases of two modules (built-in dictionary, files
// made empty) in folders of their own, under one activity file, opened in
// turn. Side by side in one run:
//   close and open:  d_closedb, then d_opendb of the other database (the task
//                    strikes itself off the activity file and enters itself
//                    again: two locked reads and writes of the file);
//   switch:          dbCloseToSwitch, then d_opendb (the task stays entered).
// Both read the dictionaries once they are a few seconds old from the copy
// parsed before (the bench waits for that before it runs). The time of a
// switch each way and their ratio are printed at the end.
#include "recorddb/dbdict.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbschemas.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_ratio.h"

namespace {

namespace fs = std::filesystem;

std::string folder;

std::string database(int n) {
  return folder + "/m" + std::to_string(n) + "/law";
}

// The two databases, made empty; false when they cannot be.
bool makeDatabases() {
  const std::vector<uint8_t>& dictionary = dbLawDictionary();
  for (int n = 0; n < 2; ++n) {
    fs::create_directories(folder + "/m" + std::to_string(n));
    std::ofstream(database(n) + ".dbd", std::ios::binary)
        .write(reinterpret_cast<const char*>(dictionary.data()),
               std::streamsize(dictionary.size()));
    if (d_opendb(database(n).c_str(), "o") != 0 || d_initdb(0) != 0) return false;
    d_closedb();
  }
  // Dictionaries changed in the last seconds are read again at each open.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  return true;
}

void switches(benchmark::State& state, bool stayEntered) {
  int n = 0;
  if (d_opendb(database(n).c_str(), "o") != 0) {
    state.SkipWithError("the database does not open");
    return;
  }
  for (auto _ : state) {
    n ^= 1;
    const int closed = stayEntered ? dbCloseToSwitch() : d_closedb();
    if (closed != 0 || d_opendb(database(n).c_str(), "o") != 0) {
      state.SkipWithError("a switch failed");
      break;
    }
  }
  d_closedb();
}

void BM_CloseAndOpen(benchmark::State& state) {
  switches(state, false);
}
void BM_Switch(benchmark::State& state) {
  switches(state, true);
}
BENCHMARK(BM_CloseAndOpen)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_Switch)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
  std::string pattern = (fs::temp_directory_path() / "vlaw-bench-switch-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  folder = pattern;
  d_settafpath((folder + "/").c_str());
  d_setlogpath((folder + "/").c_str());
  if (!makeDatabases()) {
    std::fprintf(stderr, "the databases were not made in %s\n", folder.c_str());
    return 1;
  }
  initializeInRounds(&argc, argv, 5);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.need({"BM_CloseAndOpen", "BM_Switch"}))
    std::printf("a switch: %.1f us kept entered, %.1f us closed and opened; ratio %.2f\n",
                reporter.time("BM_Switch"), reporter.time("BM_CloseAndOpen"),
                reporter.ratio("BM_CloseAndOpen", "BM_Switch"));
  fs::remove_all(folder);
  return reporter.finish();
}
