// Appending to vString and keeping a vSortedStringArray, each next to the
// standard library doing the same work in the same run.
#include "foundation/varray.h"
#include "foundation/vstring.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// The string starts empty in each timed iteration, so its growth and its destruction are part of
// the measured time, as in the std::string twin.
void BM_vStringAppendChar(benchmark::State& state) {
  for (auto _ : state) {
    vString s;
    for (int i = 0; i < state.range(0); ++i) s.appendChar(char('a' + i % 26));
    benchmark::DoNotOptimize(s.c_str());
  }
}
BENCHMARK(BM_vStringAppendChar)->Arg(1 << 16);

void BM_stdStringAppendChar(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < state.range(0); ++i) s += char('a' + i % 26);
    benchmark::DoNotOptimize(s.c_str());
  }
}
BENCHMARK(BM_stdStringAppendChar)->Arg(1 << 16);

// The fixed seed gives both benchmarks the same words in the same scattered order. With a 32-bit
// unsigned the generator repeats no value before 2^32 steps, so the words are distinct.
std::vector<std::string> words(int n) {
  std::vector<std::string> w;
  unsigned x = 12345;
  char buf[32];
  for (int i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    std::snprintf(buf, sizeof buf, "w%08x", x);
    w.push_back(buf);
  }
  return w;
}

void BM_vSortedStringArrayAddFind(benchmark::State& state) {
  // Made before the timed loop, so generating the words is not measured.
  const auto w = words(int(state.range(0)));
  for (auto _ : state) {
    vSortedStringArrayNoCase a(int32_t(w.size()), 1024);
    for (const auto& s : w) {
      auto* item = new vString(s.c_str());
      // An item that add refuses still belongs to this loop and is deleted here; an accepted one
      // is left to the array.
      if (!a.add(item)) delete item;
    }
    int found = 0;
    for (const auto& s : w) found += a.findString(s.c_str()) != nullptr;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_vSortedStringArrayAddFind)->Arg(10000);

void BM_stdSetAddFind(benchmark::State& state) {
  const auto w = words(int(state.range(0)));
  for (auto _ : state) {
    // This set compares case-sensitively, unlike the array; the words are all lower case, so both
    // tell the same words apart.
    std::set<std::string> a;
    for (const auto& s : w) a.insert(s);
    int found = 0;
    for (const auto& s : w) found += a.count(s) != 0;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_stdSetAddFind)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
