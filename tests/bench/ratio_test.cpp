// The benchmarks' ratio reporter over real runs of the benchmark library:
// a figure is made only of sides that ran, whatever marks of timing the
// library adds to a run's name; a side that did not run, or failed, gives
// no figure and fails the benchmark.
#include <gtest/gtest.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>

#include "bench_ratio.h"

namespace {

void spin(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}
void timedByHand(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(0.002);
}
void failing(benchmark::State& state) {
  state.SkipWithError("the peer is not installed");
  for (auto _ : state) {}
}

// Registered once for the whole binary, each with the marks the
// benchmarks use: real time, the process's CPU time, a time of its own, a
// minimum time, a fixed count of iterations, repetitions.
const bool registered = [] {
  benchmark::RegisterBenchmark("docserver/request36", timedByHand)->UseManualTime()->Iterations(4);
  benchmark::RegisterBenchmark("loopback/pingpong", spin)->UseRealTime()->Iterations(4);
  benchmark::RegisterBenchmark("BM_Process", spin)
      ->MeasureProcessCPUTime()
      ->UseRealTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("BM_Short", spin)->MinTime(0.001);
  benchmark::RegisterBenchmark("BM_Sized", spin)->Arg(1000)->Iterations(2);
  benchmark::RegisterBenchmark("BM_Repeated", spin)->Iterations(2)->Repetitions(3);
  benchmark::RegisterBenchmark("BM_Failing", failing)->Iterations(1);
  return true;
}();

// Runs the benchmarks whose names match `filter` through the reporter,
// its table kept out of the test's output.
struct Runs {
  explicit Runs(const std::string& filter) {
    reporter.SetOutputStream(&table);
    reporter.SetErrorStream(&table);
    benchmark::RunSpecifiedBenchmarks(&reporter, filter);
  }
  std::ostringstream table;
  RatioReporter reporter;
};

TEST(RatioReporter, ARunIsFoundByItsNameWithOrWithoutItsMarks) {
  ASSERT_TRUE(registered);
  Runs runs("^(docserver|loopback|BM_Process|BM_Short|BM_Sized|BM_Repeated)");
  RatioReporter& r = runs.reporter;
  // Each name as the benchmarks ask for it, and as the library prints it.
  const char* const names[] = {
      "docserver/request36",
      "docserver/request36/iterations:4/manual_time",
      "loopback/pingpong",
      "loopback/pingpong/iterations:4/real_time",
      "BM_Process",
      "BM_Process/iterations:3/process_time/real_time",
      "BM_Short",
      "BM_Short/min_time:0.001",
      "BM_Sized/1000",
      "BM_Sized/1000/iterations:2",
      "BM_Repeated",
      "BM_Repeated/iterations:2/repeats:3",
  };
  for (const char* name : names) EXPECT_TRUE(r.ran(name)) << name;
  EXPECT_FALSE(r.ran("BM_Sized")) << "an argument is part of the name";
  // The figure the document server's benchmark prints: its own time over
  // the ping-pong's, asked for by either form.
  for (const auto& [a, b] :
       {std::pair<const char*, const char*>{"docserver/request36", "loopback/pingpong"},
        {"docserver/request36/real_time", "loopback/pingpong/real_time"}}) {
    EXPECT_TRUE(r.need({a, b})) << a;
    const double ratio = r.ratio(a, b);
    EXPECT_TRUE(std::isfinite(ratio) && ratio > 0) << a << ": " << ratio;
  }
  // A time of its own stands as given: 2 ms an iteration.
  EXPECT_NEAR(0.002, r.seconds("docserver/request36"), 1e-9);
  EXPECT_TRUE(r.missing().empty());
  EXPECT_EQ(0, r.finish());
}

TEST(RatioReporter, ASideThatDidNotRunOrFailedGivesNoFigureAndFailsTheBenchmark) {
  ASSERT_TRUE(registered);
  struct Case {
    const char* what;
    const char* filter; // what runs
    const char* absent; // the side a figure then lacks
  };
  const Case cases[] = {
      {"left out by the filter", "^docserver/", "loopback/pingpong"},
      {"skipped with an error", "^(docserver/|BM_Failing)", "BM_Failing"},
      {"never registered", "^docserver/", "BM_NoSuchBenchmark"},
  };
  for (const Case& c : cases) {
    Runs runs(c.filter);
    RatioReporter& r = runs.reporter;
    EXPECT_TRUE(r.ran("docserver/request36")) << c.what;
    EXPECT_FALSE(r.ran(c.absent)) << c.what;
    EXPECT_FALSE(r.need({"docserver/request36", c.absent})) << c.what;
    EXPECT_TRUE(std::isnan(r.ratio("docserver/request36", c.absent))) << c.what;
    EXPECT_TRUE(std::isnan(r.ratio(c.absent, "docserver/request36"))) << c.what;
    EXPECT_TRUE(std::isnan(r.time(c.absent))) << c.what;
    EXPECT_EQ(std::set<std::string>{c.absent}, r.missing()) << c.what;
    EXPECT_EQ(1, r.finish()) << c.what;
  }
}

TEST(BenchSides, ASideMeasuredByTheBenchmarkItselfCountsTheSameWay) {
  BenchSides sides;
  EXPECT_TRUE(sides.have("the list window", true));
  EXPECT_EQ(0, sides.finish());
  EXPECT_FALSE(sides.have("recollq", false));
  EXPECT_FALSE(sides.have("recollq", false));
  EXPECT_EQ(std::set<std::string>{"recollq"}, sides.missing());
  EXPECT_EQ(1, sides.finish());
}

} // namespace
