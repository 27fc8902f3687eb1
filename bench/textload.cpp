// Loading a 1 MB document text (the sample base's showcase text) the way a
// document window gets it: request 11 through the dispatcher, the answer's
// blocks inflated and parsed by the text loader, the batches linked into a
// text renderer laid out on the fake metrics. Measured to the first batch
// and to the whole text, beside `w3m -dump` of the same HTML in the same run
// (the text browser parsing and laying out the page from a file). The end
// prints the whole load as a share of w3m's time (goal: at most 1).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "bench_ratio.h"
#include "bench_samplebase.h"
#include "connect/vanswerroutines.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "foundation/vprm.h"
#include "samplegen.h"
#include "service/vdatasocket.h"

extern char** environ;

namespace {

struct Setup {
  std::unique_ptr<vsSampleGenerator> generator;
  std::unique_ptr<bench::Scratch> scratch;
  std::unique_ptr<bench::SampleBase> base;
  std::unique_ptr<vDataSocket> session;
  int32_t moduleId = 0;
  int32_t doc = 0;
  std::string htmlPath;
  bool ok = false;
};

Setup& setup() {
  static Setup* s = [] {
    auto* k = new Setup;
    vsSampleOptions options;
    options.documents = 4;
    options.seed = 26;
    options.showcase = true;
    k->generator = std::make_unique<vsSampleGenerator>(options);
    if (!k->generator->loadProse()) {
      std::fprintf(stderr, "textload bench: fortunes-ru is not installed\n");
      return k;
    }
    k->scratch = std::make_unique<bench::Scratch>();
    k->base = std::make_unique<bench::SampleBase>(*k->generator, k->scratch->path);
    k->moduleId = k->base->moduleId();
    const vsSampleModule& m = k->generator->getModule(0);
    k->doc = int32_t(m.docNo(m.documents + vsShowcaseLarge));
    const bool stored = k->base->store();
    k->base->release();
    if (!stored) return k;
    k->htmlPath = k->scratch->path + "/large.html";
    std::ofstream(k->htmlPath, std::ios::binary)
        << "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1251\">"
        << "</HEAD><BODY>" << k->generator->makeShowcaseBody(0, vsShowcaseLarge) << "</BODY></HTML>";
    k->session = std::make_unique<vDataSocket>(nullptr, 1);
    k->session->grantAllRights();
    vRegisterTextLoaders();
    k->ok = true;
    return k;
  }();
  return *s;
}

class Pane : public vRendererHost {
 public:
  vDrawContext* drawContext() override { return &dc; }
  int32_t clientWidth() override { return 800; }
  int32_t clientHeight() override { return 600; }
  vAnswerTarget* answerTarget() override { return nullptr; }
  vFakeDraw dc;
};

// One load; stops after the first batch when firstOnly.
int32_t load(Setup& s, bool firstOnly) {
  vPrmList in, out;
  in.add(new vPrm(s.doc));
  int32_t result = 0;
  s.session->serveRequest(s.moduleId, 11, &in, &out, result);
  Pane pane;
  auto* params = new vPrmList(&in);
  vModuleTextDescriptor d(nullptr, 11, params);
  vTextRenderer renderer(&pane, &d, true);
  std::unique_ptr<vAnswerShaper> shaper = vMakeTextShaper(in);
  int32_t batches = 0;
  const vAnswerShaper::Post post = [&](vStatus* report) {
    std::unique_ptr<vStatus> owned(report);
    renderer.onAnswerItem(static_cast<vAnswer*>(report)->getItem());
    ++batches;
    return firstOnly ? 0 : 1;
  };
  for (int32_t i = 0; i < out.getCount(); ++i)
    if (!shaper->onItem(i, *out.getPrm(i), post)) return batches;
  shaper->onEnd(post);
  renderer.onAnswerItem(nullptr);
  // What a window lays out in its idle slices.
  while (renderer.layoutPending(10)) {
  }
  return renderer.paragraphCount();
}

void BM_TextFirstBatch(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) return state.SkipWithError("no sample base");
  for (auto _ : state) benchmark::DoNotOptimize(load(s, true));
}

void BM_TextWhole(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) return state.SkipWithError("no sample base");
  int32_t paragraphs = 0;
  for (auto _ : state) paragraphs = load(s, false);
  state.counters["paragraphs"] = paragraphs;
}

// w3m renders the same HTML to text, its output thrown away.
void BM_W3mDump(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) return state.SkipWithError("no sample base");
  if (access("/usr/bin/w3m", X_OK) != 0) return state.SkipWithError("w3m is not installed");
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"w3m", "-dump", "-T", "text/html", "-cols", "100", s.htmlPath.c_str(),
                          nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/usr/bin/w3m", &actions, nullptr, const_cast<char**>(argv), environ) !=
        0)
      return state.SkipWithError("w3m did not start");
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
  }
}

BENCHMARK(BM_TextFirstBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_W3mDump)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.need({"BM_TextFirstBatch", "BM_W3mDump"}))
    std::printf("first batch / w3m -dump: %.3f\n",
                reporter.ratio("BM_TextFirstBatch", "BM_W3mDump"));
  if (reporter.need({"BM_TextWhole", "BM_W3mDump"}))
    std::printf("whole text / w3m -dump: %.3f (goal <= 1)\n",
                reporter.ratio("BM_TextWhole", "BM_W3mDump"));
  benchmark::Shutdown();
  return reporter.finish();
}
