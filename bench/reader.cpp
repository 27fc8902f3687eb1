// The reading requests through the dispatcher against their floor, in one
// run on a generated module: document texts (code 11, the packed text in
// 4096-byte blocks) beside reading the same packed texts straight from the
// text archive, and cards (code 15) beside unpacking the same cards straight
// from the card archive. The end prints the request rates as a share of the
// archive's rates (goal: at least 0.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_samplebase.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "samplegen.h"
#include "service/vdatasocket.h"
#include "storage/vsdocarchive.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {

constexpr int32_t kDocuments = 100;

struct Setup {
  std::unique_ptr<vsSampleGenerator> generator;
  std::unique_ptr<bench::Scratch> scratch;
  std::unique_ptr<bench::SampleBase> base;
  std::unique_ptr<vDataSocket> session;
  int32_t moduleId = 0;
  uint32_t firstDoc = 0;
  bool ok = false;
};

Setup* made = nullptr;

// The sample module stored once; the requests then take the base lock
// themselves.
Setup& setup() {
  static Setup* s = [] {
    auto* k = made = new Setup;
    vsSampleOptions options;
    options.documents = kDocuments;
    options.seed = 26;
    k->generator = std::make_unique<vsSampleGenerator>(options);
    if (!k->generator->loadProse()) {
      std::fprintf(stderr, "reader bench: fortunes-ru is not installed\n");
      return k;
    }
    k->scratch = std::make_unique<bench::Scratch>();
    k->base = std::make_unique<bench::SampleBase>(*k->generator, k->scratch->path);
    k->moduleId = k->base->moduleId();
    k->firstDoc = k->generator->getModule(0).docNo(0);
    std::fprintf(stderr, "storing %d documents...\n", kDocuments);
    const bool stored = k->base->store();
    k->base->release();
    if (!stored) return k;
    k->session = std::make_unique<vDataSocket>(nullptr, 1);
    k->session->grantAllRights();
    k->ok = true;
    return k;
  }();
  return *s;
}

void request(benchmark::State& state, int32_t code) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no sample base");
    return;
  }
  int64_t bytes = 0;
  int32_t i = 0;
  for (auto _ : state) {
    vPrmList in, out;
    in.add(new vPrm(int32_t(s.firstDoc + uint32_t(i++ % kDocuments))));
    int32_t result = 0;
    s.session->serveRequest(s.moduleId, code, &in, &out, result);
    if (result != 1) state.SkipWithError("request failed");
    for (int32_t k = 0; k < out.getCount(); ++k) bytes += out.getPrm(k)->getSize();
    benchmark::DoNotOptimize(out.getCount());
  }
  state.SetBytesProcessed(bytes);
}

void BM_TextRequest(benchmark::State& state) {
  request(state, 11);
}

void BM_CardRequest(benchmark::State& state) {
  request(state, 15);
}

// The floor of code 11: the packed bytes of each text read from its archive
// under the archive's lock.
void BM_TextArchive(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no sample base");
    return;
  }
  vsDocArchive* archive = dbsGetBase()->findModule(s.moduleId)->getTextArchive();
  int64_t bytes = 0;
  int32_t i = 0;
  std::vector<char> block(4096);
  for (auto _ : state) {
    const uint32_t docNo = s.firstDoc + uint32_t(i++ % kDocuments);
    archive->lock(5000);
    vsDocRecordHeader header;
    vStatus sink;
    std::unique_ptr<vFileStream> data = archive->openDocument(docNo, header, &sink);
    for (uint32_t done = 0; data && done < header.packedSize;) {
      const uint32_t n = std::min<uint32_t>(4096, header.packedSize - done);
      data->readExact(block.data(), n);
      done += n;
    }
    archive->unlock();
    bytes += header.packedSize;
  }
  state.SetBytesProcessed(bytes);
}

// The floor of code 15: each card unpacked from its archive into memory.
void BM_CardArchive(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no sample base");
    return;
  }
  vsDocArchive* archive = dbsGetBase()->findModule(s.moduleId)->getCardArchive();
  int64_t bytes = 0;
  int32_t i = 0;
  for (auto _ : state) {
    vMemStream card(1024, 1024);
    vStatus sink;
    archive->get(&card, s.firstDoc + uint32_t(i++ % kDocuments), &sink, 5000);
    bytes += card.getContentSize();
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_TextArchive);
BENCHMARK(BM_TextRequest);
BENCHMARK(BM_CardArchive);
BENCHMARK(BM_CardRequest);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // A rate ratio: the archive's time per item over the request's.
  if (reporter.need({"BM_TextArchive", "BM_TextRequest"}))
    std::printf("code 11 rate / text archive rate: %.2f (goal >= 0.5)\n",
                reporter.ratio("BM_TextArchive", "BM_TextRequest"));
  if (reporter.need({"BM_CardArchive", "BM_CardRequest"}))
    std::printf("code 15 rate / card archive rate: %.2f (goal >= 0.5)\n",
                reporter.ratio("BM_CardArchive", "BM_CardRequest"));
  benchmark::Shutdown();
  if (made) {
    made->session.reset();
    made->base.reset();
    made->scratch.reset();
  }
  return reporter.finish();
}
