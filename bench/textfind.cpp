// F3 in a 1 MB document: the sample base's showcase text loaded into a text
// renderer on the fake metrics as a document window gets it, then the next
// place of a word found (findNextInText, wrapping to the start after the
// question, answered Yes) and the client area painted at the place, one
// call per iteration (goal: p95 at most 50 ms). Beside it, in the same run,
// `grep -F -b -o` of the same word over the same text's plain image (each
// paragraph's text and CR LF, as F3 searches it) written to a file: the
// whole scan by the standard tool. The end prints p50 and p95 of F3 and the
// ratio of the mean F3 to grep's whole scan.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_ratio.h"
#include "bench_samplebase.h"
#include "connect/vanswerroutines.h"
#include "connect/vshellhooks.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "samplegen.h"
#include "searchcore/vsearchcond.h"
#include "service/vdatasocket.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class Pane : public vRendererHost {
 public:
  vDrawContext* drawContext() override { return &dc; }
  int32_t clientWidth() override { return 800; }
  int32_t clientHeight() override { return 600; }
  vAnswerTarget* answerTarget() override { return nullptr; }
  // "…от начала документа ?": go on from the start.
  int32_t messageBox(const char*, uint32_t) override { return vIdYes; }
  vFakeDraw dc;
};

struct Setup {
  std::unique_ptr<vsSampleGenerator> generator;
  std::unique_ptr<bench::Scratch> scratch;
  std::unique_ptr<bench::SampleBase> base;
  std::unique_ptr<vDataSocket> session;
  std::unique_ptr<vModuleTextDescriptor> descriptor;
  std::unique_ptr<Pane> pane;
  std::unique_ptr<vTextRenderer> renderer;
  std::string word; // 1251
  std::string imagePath;
  int32_t imageSize = 0;
  int32_t places = 0; // of the word in the image, by grep
  std::vector<double> f3Ms;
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
      std::fprintf(stderr, "textfind bench: fortunes-ru is not installed\n");
      return k;
    }
    k->scratch = std::make_unique<bench::Scratch>();
    k->base = std::make_unique<bench::SampleBase>(*k->generator, k->scratch->path);
    const int32_t moduleId = k->base->moduleId();
    const vsSampleModule& m = k->generator->getModule(0);
    const int32_t doc = int32_t(m.docNo(m.documents + vsShowcaseLarge));
    const bool stored = k->base->store();
    k->base->release();
    if (!stored) return k;
    k->session = std::make_unique<vDataSocket>(nullptr, 1);
    k->session->grantAllRights();
    vRegisterTextLoaders();

    // The text as a window loads it.
    vPrmList in, out;
    in.add(new vPrm(doc));
    int32_t result = 0;
    k->session->serveRequest(moduleId, 11, &in, &out, result);
    k->pane = std::make_unique<Pane>();
    k->descriptor = std::make_unique<vModuleTextDescriptor>(nullptr, 11, new vPrmList(&in));
    k->renderer = std::make_unique<vTextRenderer>(k->pane.get(), k->descriptor.get(), true);
    std::unique_ptr<vAnswerShaper> shaper = vMakeTextShaper(in);
    const vAnswerShaper::Post post = [&](vStatus* report) {
      std::unique_ptr<vStatus> owned(report);
      k->renderer->onAnswerItem(static_cast<vAnswer*>(report)->getItem());
      return 1;
    };
    for (int32_t i = 0; i < out.getCount(); ++i) shaper->onItem(i, *out.getPrm(i), post);
    shaper->onEnd(post);
    k->renderer->onAnswerItem(nullptr);
    while (k->renderer->layoutPending(10)) {
    }

    // The plain image F3 searches, for grep.
    vMemStream image(1 << 20, 1 << 20);
    k->renderer->writeTextImage(image);
    k->imageSize = int32_t(image.getSize());
    k->imagePath = k->scratch->path + "/large.txt";
    std::string bytes(size_t(k->imageSize), '\0');
    image.seek(0);
    image.readBlock(bytes.data(), uint32_t(bytes.size()));
    std::ofstream(k->imagePath, std::ios::binary) << bytes;

    // A word of the text's middle that recurs: the first of five letters
    // or more after the image's half.
    auto letter = [](unsigned char c) { return c >= 0xC0; };
    size_t at = bytes.size() / 2;
    while (at < bytes.size()) {
      while (at < bytes.size() && !letter((unsigned char)bytes[at])) ++at;
      size_t end = at;
      while (end < bytes.size() && letter((unsigned char)bytes[end])) ++end;
      if (end - at >= 5 && (at == 0 || bytes[at - 1] == ' ')) {
        k->word = bytes.substr(at, end - at);
        break;
      }
      at = end;
    }
    if (k->word.empty()) return k;
    for (size_t p = bytes.find(k->word); p != std::string::npos; p = bytes.find(k->word, p + 1))
      ++k->places;
    k->ok = true;
    return k;
  }();
  return *s;
}

// F3: the next place, then the client area painted there.
void BM_F3NextHitPainted(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) return state.SkipWithError("no sample text");
  vWordListCondition words(1, 4);
  words.options = 0x41;
  words.addWord(s.word.c_str());
  bool first = true;
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool found = s.renderer->findNextInText(words, first ? 0 : 1, -1);
    first = false;
    const vRect area{0, 0, s.pane->clientWidth(), s.pane->clientHeight()};
    s.renderer->draw(&s.pane->dc, area);
    s.f3Ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!found) return state.SkipWithError("the word was not found");
  }
  state.counters["image_bytes"] = s.imageSize;
  state.counters["places"] = s.places;
}

// grep -F -b -o WORD over the image: every place with its byte offset.
void BM_GrepWord(benchmark::State& state) {
  Setup& s = setup();
  if (!s.ok) return state.SkipWithError("no sample text");
  if (access("/usr/bin/grep", X_OK) != 0 && access("/bin/grep", X_OK) != 0)
    return state.SkipWithError("grep is not installed");
  const char* grep = access("/usr/bin/grep", X_OK) == 0 ? "/usr/bin/grep" : "/bin/grep";
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"grep", "-F", "-b", "-o", "-a", s.word.c_str(), s.imagePath.c_str(),
                          nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, grep, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      return state.SkipWithError("grep did not start");
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
  }
}

BENCHMARK(BM_F3NextHitPainted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrepWord)->Unit(benchmark::kMillisecond);

using bench::percentile;

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  Setup& s = setup();
  std::printf("F3 to the next place painted: p50 %.3f ms, p95 %.3f ms over %zu presses "
              "(goal: p95 <= 50 ms); %d places in %d bytes\n",
              percentile(s.f3Ms, 0.5), percentile(s.f3Ms, 0.95), s.f3Ms.size(), s.places,
              s.imageSize);
  if (reporter.need({"BM_F3NextHitPainted", "BM_GrepWord"}))
    std::printf("F3 / grep -F -b -o (whole scan): %.3f\n",
                reporter.ratio("BM_F3NextHitPainted", "BM_GrepWord"));
  benchmark::Shutdown();
  return reporter.finish();
}
