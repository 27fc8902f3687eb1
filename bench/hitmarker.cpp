// Hit marking in MB/s of document text: the hit marker (one word, word forms
// off, case-blind, context of one line) over the bodies of the generated
// sample module, one find per document, next to `grep -c -F` of the same word
// over the same bytes in one file, in the same run. Prints the ratio; the goal
// is at least a quarter of grep's rate. Both are timed by processor time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "foundation/varray.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "samplegen.h"
#include "searchcore/vshitmarker.h"

namespace {

constexpr int32_t kDocuments = 1000;
constexpr int32_t kCopies = 8; // the bodies repeated, so that grep's start-up is noise

struct Corpus {
  std::vector<std::string> bodies;
  size_t bytes = 0;
  std::string file;
  std::string word;
};

const Corpus& corpus() {
  static Corpus c = [] {
    Corpus out;
    vsSampleOptions options;
    options.documents = kDocuments;
    options.seed = 11;
    vsSampleGenerator generator(options);
    if (!generator.loadProse()) return out;
    char folder[] = "/tmp/vlaw-bench-marker-XXXXXX";
    if (!::mkdtemp(folder) || !generator.layout(folder)) return out;
    out.file = std::string(folder) + "/bodies.txt";
    std::ofstream file(out.file, std::ios::binary);
    for (int32_t copy = 0; copy < kCopies; ++copy)
      for (int32_t i = 0; i < kDocuments; ++i) {
        std::string body = generator.makeBody(0, i);
        file << body;
        out.bytes += body.size();
        out.bodies.push_back(std::move(body));
      }
    out.word = vToCp1251("закон");
    return out;
  }();
  return c;
}

class Marker : public vsHitMarker {
 public:
  Marker() : vsHitMarker("", vsFinder::fWordStart, 0, 1, 0x0000FF) {}
  int32_t onFragment(vsHitFragment* fragment) override {
    ++fragments;
    delete fragment;
    return 1;
  }
  void onFinish(vArray* missing) override { delete missing; }
  int64_t fragments = 0;
};

void BM_HitMarker(benchmark::State& state) {
  const Corpus& c = corpus();
  // The texts as the document archive hands them over: one stream each.
  std::vector<std::unique_ptr<vMemStream>> streams;
  for (const std::string& body : c.bodies) {
    streams.push_back(std::make_unique<vMemStream>(uint32_t(body.size()), 1024));
    streams.back()->writeBlock(body.data(), uint32_t(body.size()));
  }
  Marker marker;
  marker.addWord(c.word.c_str());
  for (auto _ : state) {
    for (auto& stream : streams) {
      stream->seek(0);
      marker.find(stream.get(), int32_t(stream->getContentSize()), 1, 1, -1);
    }
  }
  state.SetBytesProcessed(int64_t(c.bytes) * int64_t(state.iterations()));
  state.counters["fragments"] = double(marker.fragments) / double(state.iterations());
}

// Timed by grep's own processor time (user and system, from the child's
// resource usage), as the marker is by its thread's: on a shared machine the
// wall clock would measure the other processes.
double childSeconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_GrepCount(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::string command = "LC_ALL=C grep -c -F -e '" + c.word + "' '" + c.file + "' >/dev/null";
  for (auto _ : state) {
    const double start = childSeconds();
    if (std::system(command.c_str()) == -1) state.SkipWithError("grep did not run");
    state.SetIterationTime(std::max(1e-6, childSeconds() - start));
  }
  state.SetBytesProcessed(int64_t(c.bytes) * int64_t(state.iterations()));
}

BENCHMARK(BM_HitMarker)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GrepCount)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (corpus().bodies.empty()) {
    std::fprintf(stderr, "fortunes-ru is not installed (scripts/install-deps.sh)\n");
    return 1;
  }
  std::printf("corpus: %zu document texts, %.1f MB\n", corpus().bodies.size(),
              double(corpus().bytes) / 1e6);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.need({"BM_HitMarker", "BM_GrepCount"})) {
    // Our CPU time against grep's time as a child.
    const double mb = double(corpus().bytes) / 1e6;
    const double ours = reporter.cpuSeconds("BM_HitMarker"),
                 grep = reporter.seconds("BM_GrepCount");
    std::printf("hit marking %.1f MB/s, grep -c -F %.1f MB/s, ours/grep %.2f (goal >= 0.25)\n",
                mb / ours, mb / grep, grep / ours);
  }
  std::string folder = corpus().file.substr(0, corpus().file.rfind('/'));
  std::remove(corpus().file.c_str());
  ::rmdir(folder.c_str());
  benchmark::Shutdown();
  return reporter.finish();
}
