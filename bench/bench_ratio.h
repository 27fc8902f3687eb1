// The console reporter of benchmarks that print ratios against a peer at
// the end: it keeps the real time per iteration of every run by name, and
// its CPU time (the whole process's for a benchmark that measures it so).
// Run with --benchmark_repetitions=N, a benchmark's median over the
// repetitions stands for it (one run on a busy machine swings by a tenth).
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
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

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Real time per iteration in the run's own time unit, by benchmark name.
  std::map<std::string, double> times;
  std::map<std::string, double> cpuTimes;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if ((r.run_type == Run::RT_Iteration && r.iterations > 0) || median) {
        std::string name = nameOf(r);
        if (median) name.erase(name.size() - std::strlen("_median"));
        times[name] = r.GetAdjustedRealTime();
        cpuTimes[name] = r.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // A run's name without the marks of how it is timed ("/process_time",
  // "/real_time"), as the benchmark was registered.
  static std::string nameOf(const Run& r) {
    std::string name = r.benchmark_name();
    for (const char* mark : {"/process_time", "/real_time"})
      if (size_t at = name.find(mark); at != std::string::npos) name.erase(at, std::strlen(mark));
    return name;
  }
  // The ratio of two runs' times; 0 when either did not run.
  double ratio(const std::string& a, const std::string& b) const {
    auto x = times.find(a), y = times.find(b);
    return x != times.end() && y != times.end() && y->second > 0 ? x->second / y->second : 0.0;
  }
  // The same of their CPU times.
  double cpuRatio(const std::string& a, const std::string& b) const {
    auto x = cpuTimes.find(a), y = cpuTimes.find(b);
    return x != cpuTimes.end() && y != cpuTimes.end() && y->second > 0 ? x->second / y->second
                                                                       : 0.0;
  }
  // A run's CPU time per iteration in its own unit; 0 when it did not run.
  double cpu(const std::string& name) const {
    auto x = cpuTimes.find(name);
    return x == cpuTimes.end() ? 0.0 : x->second;
  }
};
