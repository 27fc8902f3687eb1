// What the record database benchmarks share: a scratch folder for the run,
// the built-in "law" dictionary written into it, the SQLite table that stands
// for the engine's DOC record, and a reporter that keeps every run's "rate"
// counter for the ratios printed at the end.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbschemas.h"

namespace benchdb {

// A new empty folder <temp>/<prefix>_<pid> for the files of one run; the
// engine's transaction activity file and log go there too, not into the
// folder the benchmark was started from.
inline std::filesystem::path makeScratchFolder(const std::string& prefix) {
  auto dir = std::filesystem::temp_directory_path() / (prefix + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = dir.string() + "/";
  d_settafpath(path.c_str());
  d_setlogpath(path.c_str());
  return dir;
}

// Writes the "law" dictionary into folder as "law.dbd".
inline void writeLawDictionary(const std::filesystem::path& folder) {
  std::ofstream(folder / "law.dbd", std::ios::binary)
      .write(reinterpret_cast<const char*>(dbLawDictionary().data()),
             std::streamsize(dbLawDictionary().size()));
}

// SQLite's counterpart of DOC: its six fields, and a unique index on the id
// as DOCID is a unique key.
inline constexpr const char* kSqliteDocTable =
    "CREATE TABLE doc(id INTEGER, len INTEGER, dtg INTEGER, dlcname INTEGER, dlctext INTEGER, "
    "status INTEGER); CREATE UNIQUE INDEX doc_id ON doc(id);";

// Reports a run of `items` operations as a rate.
inline void setRate(benchmark::State& state, int items) {
  state.counters["rate"] = benchmark::Counter(double(items), benchmark::Counter::kIsRate);
}

// Collects each run's rate, and its CPU time per operation, for the
// comparison printed at the end; a side asked for that did not run gives no
// figure and fails the benchmark (RatioReporter).
class RateReporter : public RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto it = r.counters.find("rate");
      if (it == r.counters.end() || !counted(r) || r.error_occurred) continue;
      const std::string name = nameOf(r);
      rates[name] = double(it->second);
      // The rate counter is items per second of real time: the items are
      // the rate times the real time (a median's are the runs' medians).
      const double items = double(it->second) * r.real_accumulated_time;
      if (items > 0) cpuMicros[name] = r.cpu_accumulated_time / items * 1e6;
    }
    RatioReporter::ReportRuns(runs);
  }
  // The CPU time per operation in microseconds of the run of that benchmark
  // (its thread's), and its rate; NaN, and the benchmark fails, when it did
  // not run.
  double cpuPerItem(const std::string& name) { return find(cpuMicros, name); }
  double rate(const std::string& name) { return find(rates, name); }

 private:
  double find(const std::map<std::string, double>& runs, const std::string& name) {
    if (!check(name)) return NAN;
    auto it = runs.find(benchKey(name));
    return it == runs.end() ? NAN : it->second;
  }
  std::map<std::string, double> rates;
  std::map<std::string, double> cpuMicros;
};

} // namespace benchdb
