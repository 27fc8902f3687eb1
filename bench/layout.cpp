// Laying out a 1 MB generated document (paragraphs of Russian-like words in
// code page 1251) on the fake metrics, beside w3m rendering the same text as
// HTML (`w3m -dump`) in the same run. Prints microseconds per paragraph,
// MB/s and the ratio our time / w3m's (goal: below 0.2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_ratio.h"
#include "foundation/vstream.h"
#include "samplegen.h"
#include "view/vhtmlreader.h"
#include "view/vparagraph.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace {

// The generated text in two forms: the paragraphs in memory for our layout and an HTML file of the
// same words for w3m. The byte count covers the paragraph text only, not the tags.
struct Document {
  std::vector<std::string> paragraphs; // 1251 text
  size_t bytes = 0;
  std::string htmlPath;
};

// Built once, on the first call, and shared by the benchmarks and main, which removes the HTML
// file at the end.
const Document& document() {
  static const Document d = [] {
    Document d;
    static const char* words[] = {"\xE7\xE0\xEA\xEE\xED",
                                  "\xF1\xF3\xE4",
                                  "\xF1\xF2\xE0\xF2\xFC\xFF",
                                  "\xEF\xF0\xE0\xE2\xEE",
                                  "\xF0\xE5\xF8\xE5\xED\xE8\xE5",
                                  "\xEE\xF2",
                                  "\xE3\xEE\xE4\xE0",
                                  "\xF4\xE5\xE4\xE5\xF0\xE0\xEB\xFC\xED\xFB\xE9"};
    unsigned x = 7;
    std::string html = "<html><body>\n";
    // The size is checked between paragraphs, so the total runs past 1,048,576 bytes by less than
    // the last paragraph.
    while (d.bytes < (1u << 20)) {
      std::string p;
      // Gives 20 to 139 words. The first paragraph has 20, since 7 >> 8 is 0.
      const int n = 20 + int((x >> 8) % 120);
      for (int i = 0; i < n; ++i) {
        // A linear congruential step that relies on unsigned wrap-around; the fixed start value
        // gives the same text in each run. The word comes from the upper bits, because the low
        // bits of such a sequence repeat after few steps. From 7 the first step gives 3429651764,
        // whose upper half 52332 modulo 8 picks words[4].
        x = x * 1103515245u + 12345u;
        p += words[(x >> 16) % 8];
        p += ' ';
      }
      d.bytes += p.size();
      html += "<p>" + p + "</p>\n";
      // The move comes last, as the size and the HTML above still read p.
      d.paragraphs.push_back(std::move(p));
    }
    html += "</body></html>\n";
    char templ[] = "/tmp/vlaw-bench-layout-XXXXXX";
    // mkstemp creates the file and writes its final name into templ, which is then opened again by
    // name.
    int fd = ::mkstemp(templ);
    if (fd >= 0) ::close(fd);
    d.htmlPath = templ;
    FILE* f = std::fopen(templ, "wb");
    std::fwrite(html.data(), 1, html.size(), f);
    std::fclose(f);
    return d;
  }();
  return d;
}

void BM_LayoutFake(benchmark::State& state) {
  const Document& d = document();
  vLogFont lf;
  lf.height = -15;
  // Declared ahead of the paragraphs that take its address, so it is destroyed after them.
  vParagraphStyle style(3, "norm", std::make_unique<vFont>(lf), 0, 0);
  std::vector<std::unique_ptr<vParagraph>> paragraphs;
  vFakeDraw dc;
  for (auto _ : state) {
    // Each iteration lays out newly built paragraphs, so no result of an earlier layout is reused;
    // building them is not timed.
    state.PauseTiming();
    paragraphs.clear();
    for (const std::string& text : d.paragraphs) {
      auto p = std::make_unique<vParagraph>(&style);
      p->addChild(new vTextRun(text.c_str(), style.font(0), 0));
      paragraphs.push_back(std::move(p));
    }
    state.ResumeTiming();
    for (auto& p : paragraphs) {
      p->measure(&dc, nullptr);
      p->setLayoutWidth(800);
      p->layout(&dc, nullptr);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.bytes));
}
BENCHMARK(BM_LayoutFake)->Unit(benchmark::kMillisecond);

// The longest text of a sample base (two modules of 300 documents) read
// through the stored-format reader, then laid out.
struct SampleText {
  std::string bytes;
  std::vector<std::unique_ptr<vParagraphStyle>> styles;
  // Pointers into styles, which owns the objects. They stay valid when the struct is moved, since
  // the styles themselves stay where they are on the heap.
  vParagraphStyle* ordered[7] = {};
};

SampleText& longestSampleText() {
  static SampleText t = [] {
    SampleText t;
    for (uint16_t k = 0; k < 7; ++k) {
      vLogFont lf;
      lf.height = -15;
      t.styles.push_back(std::make_unique<vParagraphStyle>(k, "norm", std::make_unique<vFont>(lf),
                                                           vColour(0), vColour(0)));
    }
    // Swaps the last two: ordered[5] is style 6 and ordered[6] is style 5.
    const int order[7] = {0, 1, 2, 3, 4, 6, 5};
    for (int i = 0; i < 7; ++i) t.ordered[i] = t.styles[size_t(order[i])].get();
    vsSampleOptions options;
    options.modules = 2;
    options.documents = 300;
    vsSampleGenerator generator(options);
    // A failure leaves bytes empty, which the benchmark takes as the sign to skip.
    if (!generator.loadProse() || !generator.layout("/tmp/vlaw-bench-sample")) return t;
    for (int32_t m = 0; m < generator.getModuleCount(); ++m)
      for (int32_t i = 0; i < generator.getModule(m).documents; ++i) {
        std::string body = generator.makeBody(m, i);
        // Keeps the longer text without copying it; of equally long ones the first stays.
        if (body.size() > t.bytes.size()) t.bytes.swap(body);
      }
    return t;
  }();
  return t;
}

void BM_LayoutLongestSampleText(benchmark::State& state) {
  SampleText& t = longestSampleText();
  if (t.bytes.empty()) return state.SkipWithError("no sample texts (fortunes-ru missing?)");
  vFakeDraw dc;
  std::vector<std::unique_ptr<vParagraph>> paragraphs;
  for (auto _ : state) {
    state.PauseTiming();
    paragraphs.clear();
    vMemStream in(uint32_t(t.bytes.size()) + 16, 4096);
    in.writeBlock(t.bytes.data(), uint32_t(t.bytes.size()));
    in.seek(0);
    // Reading happens while the timer is paused, so the figure covers layout alone.
    vHtmlReader reader(&in, t.ordered, false);
    int32_t status = 0;
    while (vParagraph* p = reader.next(status)) paragraphs.emplace_back(p);
    state.ResumeTiming();
    for (auto& p : paragraphs) {
      p->measure(&dc, nullptr);
      p->setLayoutWidth(800);
      p->layout(&dc, nullptr);
    }
  }
  // Counts the paragraphs of the last iteration, which are still held here.
  state.counters["paragraphs"] = double(paragraphs.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.bytes.size()));
}
BENCHMARK(BM_LayoutLongestSampleText)->Unit(benchmark::kMicrosecond);

void BM_W3mDump(benchmark::State& state) {
  // The HTML names no character set, so the command line states it. Building the command also
  // creates the document if needed, before the timed loop.
  const std::string command = "w3m -dump -cols 100 -T text/html -I CP1251 -O UTF-8 '" +
                              document().htmlPath + "' > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("w3m failed");
}
BENCHMARK(BM_W3mDump)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const Document& d = document();
  if (reporter.need({"BM_LayoutFake"})) {
    // The benchmark reports in milliseconds, hence the factor 1000; bytes per microsecond equal
    // MB/s. At 10 ms, 1,048,576 bytes make 104.9 MB/s.
    const double ms = reporter.time("BM_LayoutFake");
    std::printf("\n%zu paragraphs, %zu bytes: %.2f us a paragraph, %.1f MB/s\n",
                d.paragraphs.size(), d.bytes, ms * 1000.0 / double(d.paragraphs.size()),
                double(d.bytes) / (ms * 1000.0));
  }
  if (reporter.need({"BM_LayoutFake", "BM_W3mDump"}))
    std::printf("our layout / w3m -dump = %.3f (goal below 0.2)\n",
                reporter.ratio("BM_LayoutFake", "BM_W3mDump"));
  // Builds the sample text here if a filter left its benchmark out.
  const SampleText& t = longestSampleText();
  if (reporter.need({"BM_LayoutLongestSampleText"}))
    if (const double us = reporter.time("BM_LayoutLongestSampleText"); us > 0)
      std::printf("longest sample text (%zu bytes, read through the reader): %.1f us, %.1f MB/s\n",
                  t.bytes.size(), us, double(t.bytes.size()) / us);
  ::unlink(document().htmlPath.c_str());
  return reporter.finish();
}
