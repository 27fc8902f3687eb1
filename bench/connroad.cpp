// Requests through the whole road of the local module base (data source ->
// pooled request channel -> in-process client and its worker -> the
// dispatcher, the answer back through the thread bridge to the window),
// beside calling the dispatcher directly in the same run: the server time
// (code 36, answered on the caller's thread) and a card (code 15, answered
// on the client's worker). The end prints the road's request rates as a
// share of the direct rates (goal: at least 0.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

#include "bench_samplebase.h"
#include "bench_ratio.h"
#include "connect/vanswerbridge.h"
#include "connect/vcentralusers.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vfilestream.h"
#include "foundation/vprm.h"
#include "samplegen.h"
#include "service/vdatasocket.h"
#include "storage/vsmodulebase.h"
#include "users/vsecuserlist.h"

namespace {

constexpr int32_t kDocuments = 20;

struct Setup {
  std::unique_ptr<vsSampleGenerator> generator;
  std::unique_ptr<bench::Scratch> scratch;
  std::unique_ptr<bench::SampleBase> base;
  std::unique_ptr<vDataSocket> session;
  std::unique_ptr<vDataSource> source;
  int32_t moduleId = 0;
  uint32_t firstDoc = 0;
  bool ok = false;
};

// The users' central file: one super user with every right on the module.
bool writeCentralFile(int32_t moduleId) {
  vSetPasswordIterations(1000);
  vSecUserList users;
  auto* u = new vSecUser;
  u->setFields("bench", "", "", 5, 1, "", 1);
  u->setPassword("bench");
  u->setModuleRights(moduleId, true, true, true, true, true);
  users.add(u);
  vFileStream f;
  return f.openWrite(centralUsersFilePath().c_str()) && users.put(&f) && f.close();
}

Setup& setup() {
  static Setup* s = [] {
    auto* k = new Setup;
    vsSampleOptions options;
    options.documents = kDocuments;
    options.seed = 33;
    k->generator = std::make_unique<vsSampleGenerator>(options);
    if (!k->generator->loadProse()) {
      std::fprintf(stderr, "connroad bench: fortunes-ru is not installed\n");
      return k;
    }
    k->scratch = std::make_unique<bench::Scratch>();
    k->base = std::make_unique<bench::SampleBase>(*k->generator, k->scratch->path);
    k->moduleId = k->base->moduleId();
    k->firstDoc = k->generator->getModule(0).docNo(0);
    const bool stored = k->base->store();
    k->base->release();
    if (!stored || !writeCentralFile(k->moduleId)) return k;
    k->session = std::make_unique<vDataSocket>(nullptr, 1);
    k->session->grantAllRights();
    k->source =
        std::make_unique<vDataSource>("localbase", (k->scratch->path + "/none.dts").c_str());
    k->source->setLocalLogin("bench", "bench", "bench");
    k->ok = true;
    return k;
  }();
  return *s;
}

// The window of the road's requests: counts the items, notes the end.
struct Window : vAnswerTarget {
  int32_t items = 0;
  bool ended = false;
  void onNotify(uint32_t, const void* value) override {
    if (value)
      ++items;
    else
      ended = true;
  }
};

vPrmList* input(int32_t code, Setup& s, int32_t i) {
  auto* in = new vPrmList;
  if (code == 15) in->add(new vPrm(int32_t(s.firstDoc + uint32_t(i % kDocuments))));
  return in;
}

void direct(benchmark::State& state, int32_t code) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no sample base");
    return;
  }
  int32_t i = 0;
  for (auto _ : state) {
    std::unique_ptr<vPrmList> in(input(code, s, i++));
    vPrmList out;
    int32_t result = 0;
    s.session->serveRequest(code == 36 ? 0 : s.moduleId, code, in.get(), &out, result);
    if (result != 1) state.SkipWithError("request failed");
    benchmark::DoNotOptimize(out.getCount());
  }
}

void road(benchmark::State& state, int32_t code) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no sample base");
    return;
  }
  int32_t i = 0;
  for (auto _ : state) {
    Window w;
    s.source->sendRequest(uint32_t(code), code == 36 ? 0 : s.moduleId, input(code, s, i++), &w, 0);
    if (!vPumpAnswersUntil([&] { return w.ended; }, 10000) || (code == 15 && w.items == 0))
      state.SkipWithError("request failed");
  }
}

void BM_Direct36(benchmark::State& state) {
  direct(state, 36);
}
void BM_Road36(benchmark::State& state) {
  road(state, 36);
}
void BM_DirectCard(benchmark::State& state) {
  direct(state, 15);
}
void BM_RoadCard(benchmark::State& state) {
  road(state, 15);
}

BENCHMARK(BM_Direct36);
BENCHMARK(BM_Road36);
BENCHMARK(BM_DirectCard);
BENCHMARK(BM_RoadCard);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Rate ratios: the direct time per request over the road's.
  if (reporter.need({"BM_Direct36", "BM_Road36"}))
    std::printf("code 36 road rate / direct rate: %.2f (goal >= 0.5)\n",
                reporter.ratio("BM_Direct36", "BM_Road36"));
  if (reporter.need({"BM_DirectCard", "BM_RoadCard"}))
    std::printf("code 15 road rate / direct rate: %.2f (goal >= 0.5)\n",
                reporter.ratio("BM_DirectCard", "BM_RoadCard"));
  benchmark::Shutdown();
  return reporter.finish();
}
