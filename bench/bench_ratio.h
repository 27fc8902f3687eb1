// The console reporter of benchmarks that print ratios against a peer at
// the end: it keeps the real time per iteration of every run by name.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Real time per iteration in the run's own time unit, by benchmark name.
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // The ratio of two runs' times; 0 when either did not run.
  double ratio(const std::string& a, const std::string& b) const {
    auto x = times.find(a), y = times.find(b);
    return x != times.end() && y != times.end() && y->second > 0 ? x->second / y->second : 0.0;
  }
};
