// The stored-format reader and the HTML and RTF writers over the texts of a
// sample base (two modules of 300 generated documents), beside Python's
// html.parser parsing the same bytes in the same run (a parser per text, the
// bytes decoded from code page 1251 as our reader takes them). Prints MB/s of
// each and the ratio to Python's rate (goal: at least 3).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "foundation/vstream.h"
#include "samplegen.h"
#include "view/vhtmlreader.h"
#include "view/vparagraph.h"
#include "view/vrtfwriter.h"
#include "view/vviewsettings.h"
#include "view/vwriter.h"

namespace {

// The vector owns the styles and ordered only points at them. The pointers stay good when the
// Corpus is moved out of its builder, since the styles themselves sit behind unique_ptrs and do
// not move.
struct Corpus {
  std::vector<std::string> texts;
  size_t bytes = 0;
  std::string folder; // the texts as files for Python
  std::vector<std::unique_ptr<vParagraphStyle>> styles;
  vParagraphStyle* ordered[7];
};

// Built once, by whichever benchmark or main calls it first, and shared from then on. If the build
// stops early, texts stays empty, and each benchmark tests for that before it starts its loop.
Corpus& corpus() {
  static Corpus c = [] {
    Corpus c;
    for (uint16_t k = 0; k < 7; ++k) {
      vLogFont lf;
      lf.height = -15;
      lf.setFace("Times New Roman");
      c.styles.push_back(std::make_unique<vParagraphStyle>(k, "bench", std::make_unique<vFont>(lf),
                                                           vColour(0), vColour(0xFF0000)));
    }
    // The last two slots are swapped against the order of creation: ordered[5] is the style made
    // with number 6, and ordered[6] the one made with 5.
    const int order[7] = {0, 1, 2, 3, 4, 6, 5};
    for (int i = 0; i < 7; ++i) c.ordered[i] = c.styles[size_t(order[i])].get();
    vsSampleOptions options;
    options.modules = 2;
    options.documents = 300;
    vsSampleGenerator generator(options);
    // Leaving here keeps bytes at 0 and folder empty, and main then skips the removal of the
    // folder.
    if (!generator.loadProse() || !generator.layout("/tmp/vlaw-bench-sample")) return c;
    char templ[] = "/tmp/vlaw-bench-sdf-XXXXXX";
    c.folder = ::mkdtemp(templ);
    for (int32_t m = 0; m < generator.getModuleCount(); ++m)
      for (int32_t i = 0; i < generator.getModule(m).documents; ++i) {
        c.texts.push_back(generator.makeBody(m, i));
        c.bytes += c.texts.back().size();
        // The text is already in the vector, so the numbering starts at 1.sdf. Binary mode keeps
        // the bytes equal to those our reader gets.
        FILE* f =
            std::fopen((c.folder + "/" + std::to_string(c.texts.size()) + ".sdf").c_str(), "wb");
        std::fwrite(c.texts.back().data(), 1, c.texts.back().size(), f);
        std::fclose(f);
      }
    return c;
  }();
  return c;
}

using Document = std::vector<std::unique_ptr<vParagraph>>;

// Copies the text into a memory stream, goes back to its start and pulls paragraphs until the
// reader gives a null pointer. The returned Document owns them and outlives both the stream and
// the reader.
Document readText(const std::string& text, Corpus& c) {
  vMemStream in(uint32_t(text.size()) + 16, 4096);
  in.writeBlock(text.data(), uint32_t(text.size()));
  in.seek(0);
  vHtmlReader reader(&in, c.ordered, false);
  Document doc;
  int32_t status = 0;
  while (vParagraph* p = reader.next(status)) doc.emplace_back(p);
  return doc;
}

// The measured time takes in the copy into the stream and the freeing of the paragraphs, since the
// Document is a temporary that dies within the loop.
void BM_ReadStoredFormat(benchmark::State& state) {
  Corpus& c = corpus();
  if (c.texts.empty()) return state.SkipWithError("no sample texts (fortunes-ru missing?)");
  for (auto _ : state)
    for (const std::string& t : c.texts) benchmark::DoNotOptimize(readText(t, c));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
}
BENCHMARK(BM_ReadStoredFormat)->Unit(benchmark::kMillisecond);

template <class Writer>
void writeAll(benchmark::State& state, bool rtf) {
  Corpus& c = corpus();
  if (c.texts.empty()) return state.SkipWithError("no sample texts (fortunes-ru missing?)");
  std::vector<Document> docs;
  // Parsing ahead of the timed loop leaves only the writing in the measured time.
  for (const std::string& t : c.texts) docs.push_back(readText(t, c));
  for (auto _ : state)
    for (const Document& d : docs) {
      vMemStream out(65536, 65536);
      // Declared after out, so the writer is destroyed first, while its stream still exists.
      std::unique_ptr<vWriterBase> w;
      if (rtf)
        w.reset(new vRtfWriter(&out, c.ordered));
      else
        w.reset(new vHtmlWriter(&out));
      w->beginDocument();
      for (const auto& p : d) w->writeParagraph(p.get());
      w->endDocument();
      benchmark::DoNotOptimize(out.getContentSize());
    }
  // Rates in the bytes of the texts the documents came from.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
}

void BM_WriteHtml(benchmark::State& state) {
  writeAll<vHtmlWriter>(state, false);
}
BENCHMARK(BM_WriteHtml)->Unit(benchmark::kMillisecond);

void BM_WriteRtf(benchmark::State& state) {
  writeAll<vRtfWriter>(state, true);
}
BENCHMARK(BM_WriteRtf)->Unit(benchmark::kMillisecond);

// Python's parse time alone (the interpreter's start is not counted).
void BM_PythonHtmlParser(benchmark::State& state) {
  Corpus& c = corpus();
  if (c.texts.empty()) return state.SkipWithError("no sample texts (fortunes-ru missing?)");
  const std::string script =
      "import glob, html.parser, sys, time\n"
      "files = [open(f, 'rb').read() for f in sorted(glob.glob(sys.argv[1] + '/*.sdf'))]\n"
      "start = time.perf_counter()\n"
      "for b in files:\n"
      "    p = html.parser.HTMLParser()\n"
      "    p.feed(b.decode('cp1251'))\n"
      "    p.close()\n"
      "print(time.perf_counter() - start)\n";
  // The script lies beside the texts, so it goes when main removes the folder; its own glob for
  // *.sdf does not pick it up.
  const std::string scriptPath = c.folder + "/parse.py";
  FILE* f = std::fopen(scriptPath.c_str(), "wb");
  std::fwrite(script.data(), 1, script.size(), f);
  std::fclose(f);
  const std::string command = "python3 '" + scriptPath + "' '" + c.folder + "'";
  for (auto _ : state) {
    FILE* p = ::popen(command.c_str(), "r");
    double seconds = 0;
    // popen starts a shell, so a missing python3 still gives a valid pipe; it shows up here as
    // output with no number to read.
    if (!p || std::fscanf(p, "%lf", &seconds) != 1) {
      if (p) ::pclose(p);
      return state.SkipWithError("python3 failed");
    }
    ::pclose(p);
    // SetIterationTime takes seconds, which is what the script prints. UseManualTime below makes
    // this the reported time instead of the wall clock around popen.
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.bytes));
}
BENCHMARK(BM_PythonHtmlParser)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  Corpus& c = corpus();
  const double mb = double(c.bytes) / 1e6;
  // The reporter's time is taken as milliseconds: 2 MB in 50 ms gives 2 / 0.05 = 40 MB/s.
  auto rate = [&](const char* name) { return mb / (reporter.time(name) / 1000.0); };
  std::printf("\n%zu texts, %.2f MB\n", c.texts.size(), mb);
  for (const char* name : {"BM_ReadStoredFormat", "BM_WriteHtml", "BM_WriteRtf"})
    if (reporter.need({name, "BM_PythonHtmlParser"}))
      std::printf("%-22s %8.1f MB/s  %.2fx Python's html.parser (%.1f MB/s; goal at least 3)\n",
                  name, rate(name), rate(name) / rate("BM_PythonHtmlParser"),
                  rate("BM_PythonHtmlParser"));
  if (!c.folder.empty()) std::system(("rm -rf '" + c.folder + "'").c_str());
  return reporter.finish();
}
