// Back-links of a document through the dispatcher (code 98) on a generated
// module of 10,000 documents with its link index, beside the floor a user
// would otherwise have: every stored text unpacked and searched with a
// regular expression for links to the document. Each benchmark records each
// call's latency; the end prints p50 and p95 of both and the ratio (goal: the
// request at least 100 times faster than the scan).
//
// VLAW_BENCH_DOCS sets another number of documents. The base is written to
// /dev/shm when the machine has it: storing 10,000 documents on a disk that
// syncs each commit takes far longer than the measurement.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_samplebase.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "protocol/vsprotocol.h"
#include "samplegen.h"
#include "service/vdatasocket.h"
#include "storage/vsdocarchive.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {

int32_t documents() {
  const char* n = std::getenv("VLAW_BENCH_DOCS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 10000;
}

struct Setup {
  std::unique_ptr<vsSampleGenerator> generator;
  std::unique_ptr<bench::Scratch> scratch;
  std::unique_ptr<bench::SampleBase> base;
  std::unique_ptr<vDataSocket> session;
  int32_t moduleId = 0;
  std::vector<uint32_t> targets; // documents asked for, spread over the module
  bool ok = false;
};

Setup* made = nullptr;

Setup& setup() {
  static Setup* s = [] {
    auto* k = made = new Setup;
    vsSampleOptions options;
    options.documents = documents();
    options.seed = 23;
    k->generator = std::make_unique<vsSampleGenerator>(options);
    if (!k->generator->loadProse()) {
      std::fprintf(stderr, "doclinks bench: fortunes-ru is not installed\n");
      return k;
    }
    k->scratch =
        std::make_unique<bench::Scratch>(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr);
    k->base = std::make_unique<bench::SampleBase>(*k->generator, k->scratch->path);
    k->moduleId = k->base->moduleId();
    std::fprintf(stderr, "storing %d documents...\n", options.documents);
    const bool stored = k->base->store();
    k->base->release();
    if (!stored) return k;
    k->session = std::make_unique<vDataSocket>(nullptr, 1);
    k->session->grantAllRights();
    std::fprintf(stderr, "indexing links...\n");
    if (!k->session->indexLinks(k->moduleId, nullptr)) return k;
    const vsSampleModule& m = k->generator->getModule(0);
    for (int32_t i = 0; i < m.documents; i += std::max(1, m.documents / 100))
      k->targets.push_back(m.docNo(i));
    k->ok = true;
    return k;
  }();
  return *s;
}

void report(benchmark::State& state, std::vector<double>& micros) {
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p95_us"] = micros[micros.size() * 95 / 100];
}

double p50(const std::vector<double>& sorted) {
  return sorted.empty() ? 0 : sorted[sorted.size() / 2];
}
std::vector<double> requestTimes, scanTimes;

void BM_BackLinksRequest(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no sample base");
    return;
  }
  size_t i = 0;
  int64_t records = 0;
  for (auto _ : state) {
    vPrmList in, out;
    in.add(new vPrm(int32_t(s.targets[i++ % s.targets.size()])));
    int32_t result = 0;
    const auto start = std::chrono::steady_clock::now();
    s.session->serveRequest(s.moduleId, RQ_GETDOCBACKLINKS, &in, &out, result);
    requestTimes.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    if (result != 1 || out.getCount() != 1) state.SkipWithError("request failed");
    records += out.getCount() ? out.getPrm(0)->getSize() : 0;
  }
  state.counters["answer_bytes"] = double(records) / double(std::max<size_t>(i, 1));
  report(state, requestTimes);
}

// Every text unpacked from the archive and searched for links to one
// document with a regular expression.
void BM_ScanTexts(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no sample base");
    return;
  }
  vsDocArchive* archive = dbsGetBase()->findModule(s.moduleId)->getTextArchive();
  const vsSampleModule& m = s.generator->getModule(0);
  size_t i = 0;
  int64_t found = 0;
  for (auto _ : state) {
    const uint32_t target = s.targets[i++ % s.targets.size()];
    const std::regex href("<A HREF=\"/" + std::to_string(s.moduleId) + "/" +
                              std::to_string(target) + "(#l\\d+)?\"[^>]*>",
                          std::regex::icase);
    const auto start = std::chrono::steady_clock::now();
    vMemStream body(65536, 65536);
    for (int32_t d = 0; d < m.documents; ++d) {
      vStatus status;
      body.seek(0);
      body.reserve(0);
      if (!archive->get(&body, m.docNo(d), &status, vInfinite)) continue;
      const char* text = reinterpret_cast<const char*>(body.getBuffer());
      found += std::distance(std::cregex_iterator(text, text + body.getContentSize(), href),
                             std::cregex_iterator());
    }
    scanTimes.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  state.counters["links_found"] = double(found) / double(std::max<size_t>(i, 1));
  report(state, scanTimes);
}

BENCHMARK(BM_BackLinksRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanTexts)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::sort(requestTimes.begin(), requestTimes.end());
  std::sort(scanTimes.begin(), scanTimes.end());
  // "&": both sides are named when neither ran.
  if (reporter.have("code 98 requests", !requestTimes.empty()) &
      reporter.have("full scans of the texts", !scanTimes.empty())) {
    const double r = p50(requestTimes), f = p50(scanTimes);
    std::printf(
        "code 98 p50: %.1f us; full scan of the texts p50: %.1f us; scan / request: %.0fx "
        "(goal >= 100)\n",
        r, f, f / r);
  }
  benchmark::Shutdown();
  if (made) {
    made->session.reset();
    made->base.reset();
    made->scratch.reset();
  }
  return reporter.finish();
}
