// The export requests against their floor, in one run on a generated module:
// the whole-module export (code 107) and the update export of every document
// (code 21, by dates from 1901 on, with the index update streams) beside
// `tar czf` of the same module folder. Rates are documents and module bytes
// per second; the end prints each export's MB/s as a share of tar's (goal:
// at least 0.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_ratio.h"
#include "bench_samplebase.h"
#include "foundation/vdirenum.h"
#include "foundation/vhandle.h"
#include "foundation/vprm.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"
#include "protocol/vsprotocol.h"
#include "service/vdatasocket.h"
#include "storage/vsmodulebase.h"

namespace {

constexpr int32_t kDocuments = 100;

struct Setup {
  std::unique_ptr<vsSampleGenerator> generator;
  std::unique_ptr<bench::Scratch> scratch;
  std::unique_ptr<bench::SampleBase> base;
  std::unique_ptr<vDataSocket> session;
  std::string moduleFolder;
  int32_t moduleId = 0;
  int64_t moduleBytes = 0; // every file below the module folder
  bool ok = false;
};

int64_t treeBytes(const std::string& folder) {
  int64_t total = 0;
  vDirTreeEnum walk((folder + "/*").c_str(), vDirEnum::kindFiles);
  while (walk.next()) total += walk.getEntry().size;
  return total;
}

// The sample module stored once; the exports then take the base lock
// themselves and write into the box folder's "out".
Setup* made = nullptr;

Setup& setup() {
  static Setup* s = [] {
    auto* k = made = new Setup;
    vsSampleOptions options;
    options.documents = kDocuments;
    options.seed = 28;
    k->generator = std::make_unique<vsSampleGenerator>(options);
    if (!k->generator->loadProse()) {
      std::fprintf(stderr, "export bench: fortunes-ru is not installed\n");
      return k;
    }
    k->scratch = std::make_unique<bench::Scratch>();
    k->base = std::make_unique<bench::SampleBase>(*k->generator, k->scratch->path);
    k->moduleId = k->base->moduleId();
    const std::string box = k->scratch->path + "/box";
    vCreateFolder(box.c_str());
    dbsSetBoxPath(box.c_str());
    k->moduleFolder = k->generator->getModule(0).folder.c_str();
    if (!k->moduleFolder.empty() && k->moduleFolder.back() == '/') k->moduleFolder.pop_back();
    std::fprintf(stderr, "storing %d documents...\n", kDocuments);
    const bool stored = k->base->store();
    k->base->release();
    if (!stored) return k;
    k->session = std::make_unique<vDataSocket>(nullptr, 1);
    k->session->grantAllRights();
    k->moduleBytes = treeBytes(k->moduleFolder);
    std::fprintf(stderr, "module folder: %lld bytes\n", static_cast<long long>(k->moduleBytes));
    k->ok = true;
    return k;
  }();
  return *s;
}

// A receiver that lets every export go on.
class QuietSink : public vProgressSink {
 public:
  int32_t notify(vStatus*, uint32_t, vProgressArg, vProgressArg, int32_t) override { return 1; }
};

void rates(benchmark::State& state, const Setup& s) {
  state.SetBytesProcessed(state.iterations() * s.moduleBytes);
  state.counters["docs/s"] =
      benchmark::Counter(double(kDocuments), benchmark::Counter::kIsIterationInvariantRate);
}

void exportRequest(benchmark::State& state, int32_t code) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no sample base");
    return;
  }
  QuietSink sink;
  for (auto _ : state) {
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList in, out;
    in.add(new vPrm("out"));
    if (code == RQ_GETUPDATE) {
      in.add(new vPrm(int32_t(0x8 | 0x40)));
      in.add(new vPrm(int32_t(0)));
      in.add(new vPrm(int32_t(0xFFD02EFF)));
      in.add(new vPrm(""));
      in.add(new vPrm(""));
      in.add(new vPrm("bench"));
    } else {
      in.add(new vPrm(int32_t(0)));
      in.add(new vPrm("bench"));
    }
    in.add(new vPrm(int32_t(handle.get())));
    int32_t result = 0;
    s.session->serveRequest(s.moduleId, code, &in, &out, result);
    if (result != 1) state.SkipWithError("export failed");
  }
  rates(state, s);
}

void BM_ExportModule(benchmark::State& state) {
  exportRequest(state, RQ_EXPORTMODULE);
}

void BM_UpdateExportAll(benchmark::State& state) {
  exportRequest(state, RQ_GETUPDATE);
}

// The floor: tar's gzip of the same folder.
void BM_TarCzf(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no sample base");
    return;
  }
  const std::string folder = s.moduleFolder;
  const std::string parent = folder.substr(0, folder.rfind('/'));
  const std::string name = folder.substr(folder.rfind('/') + 1);
  const std::string command =
      "tar czf " + s.scratch->path + "/module.tgz -C " + parent + " " + name + " 2>/dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("tar failed");
  rates(state, s);
}

BENCHMARK(BM_ExportModule)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UpdateExportAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TarCzf)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Equal bytes per iteration: the MB/s share is tar's time over the export's.
  if (reporter.need({"BM_TarCzf", "BM_ExportModule"}))
    std::printf("whole-module export MB/s / tar czf MB/s: %.2f (goal >= 0.5)\n",
                reporter.ratio("BM_TarCzf", "BM_ExportModule"));
  if (reporter.need({"BM_TarCzf", "BM_UpdateExportAll"}))
    std::printf("update export of every document MB/s / tar czf MB/s: %.2f\n",
                reporter.ratio("BM_TarCzf", "BM_UpdateExportAll"));
  benchmark::Shutdown();
  // The session before the module base, the scratch folder last.
  if (made) {
    made->session.reset();
    made->base.reset();
    made->scratch.reset();
  }
  return reporter.finish();
}
