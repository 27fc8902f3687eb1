// The console reporter of benchmarks that print ratios against a peer at
// the end: it keeps the real time per iteration of every run by name, and
// its CPU time (the whole process's for a benchmark that measures it so).
// Run with --benchmark_repetitions=N, a benchmark's median over the
// repetitions stands for it (one run on a busy machine swings by a tenth).
//
// A figure is only ever made of sides that ran. A side that did not run (left
// out by a filter, skipped with an error, or never registered under that
// name) gives no ratio: the reporter says so where the figure would stand,
// and finish() makes the benchmark fail. Every benchmark's main ends with
// `return reporter.finish();`.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

// Starts the benchmark library as benchmark::Initialize does, with every
// benchmark run `rounds` times and the runs of all of them in random
// order, so that a slow stretch of a shared machine falls on each side
// alike; a command line that sets the repetitions itself keeps its own.
inline void initializeInRounds(int* argc, char** argv, int rounds) {
  static std::vector<std::string> extra;
  static std::vector<char*> args;
  args.assign(argv, argv + *argc);
  bool ownRepetitions = false;
  for (int i = 1; i < *argc; ++i)
    ownRepetitions |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  if (!ownRepetitions) {
    extra = {"--benchmark_repetitions=" + std::to_string(rounds),
             "--benchmark_enable_random_interleaving=true"};
    for (std::string& e : extra) args.push_back(e.data());
  }
  int n = int(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
}

// The name a benchmark is known by in the figures: its printed name without
// the parts that say how it is timed or how long it runs ("/real_time",
// "/process_time", "/manual_time", "/min_time:2.000", "/iterations:3",
// "/repeats:5"). A figure may ask for a run by either form.
inline std::string benchKey(const std::string& printed) {
  static const char* const marks[] = {"real_time", "process_time", "manual_time"};
  static const char* const prefixes[] = {
      "min_time:", "min_warmup_time:", "iterations:", "repeats:"};
  std::string key;
  size_t from = 0;
  for (bool first = true;; first = false) {
    const size_t end = printed.find('/', from);
    const std::string part = printed.substr(from, end == std::string::npos ? end : end - from);
    bool timing = false;
    if (!first) {
      for (const char* m : marks) timing |= part == m;
      for (const char* p : prefixes) timing |= part.rfind(p, 0) == 0;
    }
    if (!timing) key += (first ? "" : "/") + part;
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return key;
}

// The sides of a benchmark's figures: a figure is printed only when every
// side it is made of has run; a side that has not is named where the figure
// would stand, and finish() then fails the benchmark. Benchmarks that time
// things themselves (windows, peer programs) use it alone; RatioReporter
// keeps it for the runs of the benchmark library.
class BenchSides {
 public:
  // True when the side has figures (`measured`); otherwise says that it did
  // not run, and the benchmark fails at finish().
  bool have(const std::string& side, bool measured) {
    if (!measured) missed(side, "");
    return measured;
  }
  // The sides asked for that did not run.
  const std::set<std::string>& missing() const { return missingSides; }
  // The exit status of the benchmark: 0 when every side a figure asked for
  // ran, else 1 after naming the sides that did not.
  int finish() const {
    if (missingSides.empty()) return 0;
    std::string names;
    for (const std::string& side : missingSides) names += (names.empty() ? "" : ", ") + side;
    std::fprintf(stderr, "benchmark failed: no figure from %s, which did not run or failed\n",
                 names.c_str());
    return 1;
  }

 protected:
  // Counts a side as missing and says so, once (with the error it failed
  // with, if any).
  void missed(const std::string& side, const std::string& error) {
    if (!missingSides.insert(side).second) return;
    if (!error.empty())
      std::printf("%s failed (%s): no figure from it\n", side.c_str(), error.c_str());
    else
      std::printf("%s did not run: no figure from it\n", side.c_str());
    std::fflush(stdout);
  }

 private:
  std::set<std::string> missingSides;
};

class RatioReporter : public benchmark::ConsoleReporter, public BenchSides {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) take(r);
    ConsoleReporter::ReportRuns(runs);
  }
  // Keeps one run's times: a run of its own (unless it failed) or the
  // median of repeated runs; a failed run marks its benchmark as failed.
  void take(const Run& r) {
    if (!counted(r)) return;
    const std::string key = nameOf(r);
    if (r.error_occurred) {
      failed[key] = r.error_message;
      return;
    }
    if (r.iterations <= 0) return;
    times[key] = r.GetAdjustedRealTime();
    cpuTimes[key] = r.GetAdjustedCPUTime();
    perSecond[key] = benchmark::GetTimeUnitMultiplier(r.time_unit);
  }
  // Whether a run stands for its benchmark: a run of its own, or the median
  // of repeated runs (not the other aggregates).
  static bool counted(const Run& r) {
    return r.run_type != Run::RT_Aggregate || r.aggregate_name == "median";
  }
  // A run's key (see benchKey); a median's is its benchmark's.
  static std::string nameOf(const Run& r) {
    std::string name = r.benchmark_name();
    if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
      name.erase(name.size() - std::strlen("_median"));
    return benchKey(name);
  }

  // True when that benchmark ran (and did not fail).
  bool ran(const std::string& name) const {
    const std::string key = benchKey(name);
    return times.count(key) != 0 && failed.count(key) == 0;
  }
  // True when every side named ran. Otherwise it prints which did not, and
  // the benchmark fails at finish(): the caller prints no figure of them.
  // (A side measured outside the benchmark library, by timings a benchmark
  // keeps itself, is asked for with have(side, measured).)
  bool need(std::initializer_list<std::string> sides) {
    bool all = true;
    for (const std::string& side : sides) all &= check(side);
    return all;
  }
  // Real (CPU) time per iteration of a run in its own unit; NaN, and the
  // benchmark fails, when it did not run.
  double time(const std::string& name) { return check(name) ? times.at(benchKey(name)) : NAN; }
  double cpu(const std::string& name) { return check(name) ? cpuTimes.at(benchKey(name)) : NAN; }
  // The same in seconds, whatever the run's unit.
  double seconds(const std::string& name) {
    return check(name) ? times.at(benchKey(name)) / perSecond.at(benchKey(name)) : NAN;
  }
  double cpuSeconds(const std::string& name) {
    return check(name) ? cpuTimes.at(benchKey(name)) / perSecond.at(benchKey(name)) : NAN;
  }
  // The ratio of two runs' real (CPU) times; NaN, and the benchmark fails,
  // when either did not run.
  double ratio(const std::string& a, const std::string& b) {
    const bool both = need({a, b});
    return both && times.at(benchKey(b)) > 0 ? times.at(benchKey(a)) / times.at(benchKey(b)) : NAN;
  }
  double cpuRatio(const std::string& a, const std::string& b) {
    const bool both = need({a, b});
    return both && cpuTimes.at(benchKey(b)) > 0
               ? cpuTimes.at(benchKey(a)) / cpuTimes.at(benchKey(b))
               : NAN;
  }

 protected:
  // True when the benchmark ran; otherwise says why there is no figure
  // from it (once) and counts it as missing.
  bool check(const std::string& name) {
    if (ran(name)) return true;
    const std::string key = benchKey(name);
    auto f = failed.find(key);
    missed(key, f == failed.end() ? "" : f->second);
    return false;
  }

 private:
  // Real and CPU time per iteration in the run's own time unit, by
  // benchmark key; a failed benchmark's error.
  std::map<std::string, double> times;
  std::map<std::string, double> cpuTimes;
  std::map<std::string, double> perSecond; // the run's time unit in a second
  std::map<std::string, std::string> failed;
};
