// Words analysed per second on the generated Russian dictionary: normal forms
// of words of Russian prose (dictionary words and unknown ones), all forms of
// a word, and the loading of morph.dat itself.
#include "foundation/varray.h"
#include "foundation/vcodepage.h"
#include "foundation/vstring.h"
#include "searchcore/vmorph.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The UTF-8 literals are converted to code page 1251 once, on the first call, so the timed loops
// pass ready strings to the morphology calls.
const std::vector<std::string>& words() {
  static const std::vector<std::string> list = [] {
    const char* utf8[] = {"ЗАКОНАМИ",   "ДОКУМЕНТОВ",     "ПРАВИТЕЛЬСТВА",
                          "РОССИЙСКОЙ", "ФЕДЕРАЦИИ",      "УСТАНОВЛЕННОМ",
                          "ПОРЯДКЕ",    "ЧИТАЛИ",         "КРАСИВЫМИ",
                          "ОБЯЗАНЫ",    "КВАЗИТРОНАМИ",   "БУДЛАНУЛА",
                          "ГЛОКАЯ",     "КУЗДРОЙ",        "И",
                          "НЕ",         "ПОСТАНОВЛЕНИЕМ", "НАЛОГОВОГО",
                          "КОДЕКСА",    "ИСПОЛНЕНИЯ"};
    std::vector<std::string> out;
    for (const char* w : utf8) out.push_back(vToCp1251(w));
    return out;
  }();
  return list;
}

// The static keeps the result of the first load: a failure is not retried, and each benchmark here
// then skips itself.
bool loaded() {
  static bool ok = morphLoad(nullptr) == 1;
  return ok;
}

void BM_morphNormalForm(benchmark::State& state) {
  // Loading here, before the loop, keeps its cost out of the time per word.
  if (!loaded()) {
    state.SkipWithError("morph.dat not found");
    return;
  }
  const auto& list = words();
  size_t i = 0;
  vString out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(morphNormalForm(list[i].c_str(), out, 1));
    // One word per iteration, wrapping round the 20 words: after index 19 comes 0.
    i = (i + 1) % list.size();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetLabel("words/s");
}
BENCHMARK(BM_morphNormalForm);

void BM_morphWordForms(benchmark::State& state) {
  if (!loaded()) {
    state.SkipWithError("morph.dat not found");
    return;
  }
  const auto& list = words();
  size_t i = 0;
  for (auto _ : state) {
    // A new array for each word keeps forms from piling up across iterations; its construction and
    // destruction are timed too.
    vSortedStringArray forms;
    benchmark::DoNotOptimize(morphWordForms(list[i].c_str(), forms, 1));
    i = (i + 1) % list.size();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetLabel("words/s");
}
BENCHMARK(BM_morphWordForms);

void BM_morphLoad(benchmark::State& state) {
  if (!loaded()) {
    state.SkipWithError("morph.dat not found");
    return;
  }
  for (auto _ : state) {
    // The unload is timed along with the load. Ending each iteration on a load matters, as
    // loaded() keeps its first answer and would not load again.
    morphUnload();
    benchmark::DoNotOptimize(morphLoad(nullptr));
  }
}
BENCHMARK(BM_morphLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
