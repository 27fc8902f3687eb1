// Storing and reading a few thousand document texts through the document
// archive, next to raw zlib compress/uncompress of the same texts at the same
// level in the same run; prints the ratio raw time / archive time.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "storage/vsdocarchive.h"

namespace {

constexpr int kTexts = 3000;

// Texts like legal documents: words of a fixed vocabulary of Cyrillic (1251)
// word forms drawn with a skewed (Zipf-like) frequency, in lines of about 70
// characters; sizes from 2 KB to 40 KB.
const std::vector<std::string>& texts() {
  static std::vector<std::string> all = [] {
    std::mt19937 rng(2026);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 4000; ++i) {
      std::string w;
      const int letters = 2 + int(rng() % 11);
      for (int k = 0; k < letters; ++k) w += char(0xE0 + rng() % 32);
      vocabulary.push_back(w);
    }
    std::vector<std::string> out;
    for (int t = 0; t < kTexts; ++t) {
      const size_t size = 2048 + rng() % (38 * 1024);
      std::string text;
      size_t line = 0;
      while (text.size() < size) {
        // Zipf-like: small indexes far more often.
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
        const size_t index = size_t(std::pow(double(vocabulary.size()), u)) - 1;
        text += vocabulary[index % vocabulary.size()];
        line += vocabulary[index % vocabulary.size()].size() + 1;
        if (line > 70) {
          text += "\r\n";
          line = 0;
        } else {
          text += ' ';
        }
      }
      out.push_back(text);
    }
    return out;
  }();
  return all;
}

void BM_RawZlibCompressUncompress(benchmark::State& state) {
  const auto& all = texts();
  std::vector<Bytef> packed(compressBound(64 * 1024));
  std::vector<Bytef> plain(64 * 1024);
  for (auto _ : state) {
    for (const std::string& text : all) {
      uLongf n = uLongf(packed.size());
      compress2(packed.data(), &n, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()),
                6);
      uLongf m = uLongf(plain.size());
      uncompress(plain.data(), &m, packed.data(), n);
      benchmark::DoNotOptimize(m);
    }
  }
}
BENCHMARK(BM_RawZlibCompressUncompress)->Unit(benchmark::kMillisecond);

void BM_ArchivePutGet(benchmark::State& state) {
  const auto& all = texts();
  char folder[] = "/tmp/vlaw-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string name = std::string(folder) + "/arxiv.ad";
  for (auto _ : state) {
    state.PauseTiming();
    vsDocArchive arc;
    arc.create(name.c_str(), 128, 0x500000);
    state.ResumeTiming();
    vStatus sink;
    uint32_t number = 1000;
    for (const std::string& text : all) {
      vMemStream source(uint32_t(text.size()), 1024);
      source.writeBlock(text.data(), uint32_t(text.size()));
      arc.put(&source, number, 1, &sink, vInfinite, 6);
      vMemStream target(uint32_t(text.size()), 4096);
      arc.get(&target, number, &sink, vInfinite);
      benchmark::DoNotOptimize(target.getContentSize());
      ++number;
    }
    if (sink.isError()) state.SkipWithError("archive error");
    state.PauseTiming();
    arc.remove(nullptr);
    state.ResumeTiming();
  }
  vRemoveFolderTree(folder);
}
BENCHMARK(BM_ArchivePutGet)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of every run, to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.iterations > 0 && !run.aggregate_name.size())
        seconds[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  texts();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto raw = reporter.seconds.find("BM_RawZlibCompressUncompress");
  const auto arc = reporter.seconds.find("BM_ArchivePutGet");
  if (raw != reporter.seconds.end() && arc != reporter.seconds.end() && arc->second > 0)
    std::printf("archive put+get vs raw zlib (raw time / archive time): %.3f (goal >= 0.85)\n",
                raw->second / arc->second);
  benchmark::Shutdown();
  return 0;
}
