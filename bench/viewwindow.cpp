// The base view in its window with real fonts, under a display (run it with
// scripts/xvfb-wm.sh): the relayout of a 1 MB document after the window was
// resized, beside `w3m -dump` of the same text as HTML in the same run (goal:
// at most 1.5 times w3m's time), and the repaint after Page Down, beside
// wxHtmlWindow showing the same HTML (goal: p95 at most 16 ms and not above
// wxHtmlWindow's). Prints the ratio and both p95 figures. The first layout
// (in setting the windows up) measures the words; a relayout finds most of
// their widths measured (the screen fonts keep them, vwxdraw.cpp).
#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/html/htmlwin.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "view/vparagraph.h"
#include "view/vprofile.h"
#include "view/vview.h"
#include "view/vviewsettings.h"
#include "view/vwxviewcanvas.h"

namespace {

// 1 MB of paragraphs of Russian words (code page 1251), and the same text
// as an HTML file for the peers.
struct Document {
  std::vector<std::string> paragraphs;
  size_t bytes = 0;
  std::string html; // UTF-8
  std::string htmlPath;
};

const Document& document() {
  static const Document d = [] {
    Document d;
    // Words of one to three syllables of 24: a vocabulary of some 14,000
    // words, so that most words of a paragraph are measured for the first
    // time in the first layout, as in a real text.
    static const char* syllables[] = {"за", "кон", "суд", "ста", "тья", "пра", "во", "ре",
                                      "ше", "ни", "е", "от", "го", "да", "фе", "де",
                                      "раль", "ный", "по", "ло", "же", "ние", "при", "каз"};
    unsigned x = 7;
    auto word = [&x] {
      std::string w;
      x = x * 1103515245u + 12345u;
      const int n = 1 + int((x >> 16) % 3);
      for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        w += syllables[(x >> 16) % 24];
      }
      return w;
    };
    d.html = "<html><body>\n";
    while (d.bytes < (1u << 20)) {
      std::string p;
      const int n = 20 + int((x >> 8) % 120);
      for (int i = 0; i < n; ++i) {
        p += word();
        p += ' ';
      }
      d.html += "<p>" + p + "</p>\n";
      std::string cp = vToCp1251(p);
      d.bytes += cp.size();
      d.paragraphs.push_back(std::move(cp));
    }
    d.html += "</body></html>\n";
    char templ[] = "/tmp/vlaw-bench-viewwindow-XXXXXX";
    const int fd = ::mkstemp(templ);
    if (fd >= 0) {
      (void)!::write(fd, d.html.data(), d.html.size());
      ::close(fd);
    }
    d.htmlPath = templ;
    return d;
  }();
  return d;
}

struct BaseView : vView {
  using vView::vView;
  void relayout() override { relayoutAll(true); }
};

void pump() {
  wxTheApp->ProcessPendingEvents();
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
    for (int n = 0; n < 50 && loop->Pending(); ++n) loop->Dispatch();
  }
}

struct Windows {
  wxFrame* frame = nullptr;
  vWxViewCanvas* canvas = nullptr;
  vView* view = nullptr;
  wxFrame* htmlFrame = nullptr;
  wxHtmlWindow* html = nullptr;
};

Windows& windows() {
  static Windows w = [] {
    Windows w;
    w.frame = new wxFrame(nullptr, wxID_ANY, "view", wxPoint(0, 0), wxSize(900, 700));
    w.canvas = new vWxViewCanvas(w.frame);
    auto view = std::make_unique<BaseView>(w.canvas);
    w.view = view.get();
    for (const std::string& text : document().paragraphs) {
      auto* p = new vParagraph(theViewSettings->styleOf(3));
      p->addText(text.c_str(), nullptr, 0, nullptr);
      view->addParagraph(p, false);
    }
    w.canvas->setView(std::move(view));
    w.frame->Show();
    w.htmlFrame = new wxFrame(nullptr, wxID_ANY, "html", wxPoint(0, 0), wxSize(900, 700));
    w.html = new wxHtmlWindow(w.htmlFrame);
    w.html->SetPage(wxString::FromUTF8(document().html.c_str()));
    w.htmlFrame->Show();
    for (int i = 0; i < 20; ++i) pump();
    return w;
  }();
  return w;
}

void BM_RelayoutAfterResize(benchmark::State& state) {
  Windows& w = windows();
  int width = 880;
  for (auto _ : state) {
    // The client width changes; the view lays the document out again.
    width = width == 880 ? 700 : 880;
    w.canvas->SetSize(width, 600);
    w.view->afterResize();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().bytes));
}
BENCHMARK(BM_RelayoutAfterResize)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_W3mDump(benchmark::State& state) {
  const std::string command =
      "w3m -dump -cols 100 -T text/html -I UTF-8 -O UTF-8 '" + document().htmlPath + "' > /dev/null";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("w3m failed");
}
BENCHMARK(BM_W3mDump)->Unit(benchmark::kMillisecond)->Iterations(5);

double p95(std::vector<double> ms) {
  if (ms.empty()) return 0;
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
}

std::vector<double> viewPageDowns, htmlPageDowns;

// One Page Down and the paint it causes, drawn at once.
void BM_ViewPageDownRepaint(benchmark::State& state) {
  Windows& w = windows();
  w.view->onVScroll(sbThumbTrack, 0);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    w.view->handleNavigationKey(vkNext, false, false);
    w.canvas->Update();
    viewPageDowns.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
}
BENCHMARK(BM_ViewPageDownRepaint)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_HtmlWindowPageDownRepaint(benchmark::State& state) {
  Windows& w = windows();
  w.html->Scroll(0, 0);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    w.html->ScrollPages(1);
    w.html->Update();
    htmlPageDowns.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
}
BENCHMARK(BM_HtmlWindowPageDownRepaint)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_viewwindow: no display (run it under scripts/xvfb-wm.sh)\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!bench::startToolkit(argc, argv, "bench_viewwindow")) return 1;
  vIniFile ini;
  vIniProfile profile(ini);
  vViewSettings settings;
  settings.load(profile, true);
  theViewSettings = &settings;
  int status = 0;
  {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%zu paragraphs, %zu bytes\n", document().paragraphs.size(), document().bytes);
    if (reporter.need({"BM_RelayoutAfterResize", "BM_W3mDump"}))
      std::printf("relayout after a resize / w3m -dump = %.2f (goal at most 1.5)\n",
                  reporter.ratio("BM_RelayoutAfterResize", "BM_W3mDump"));
    std::printf("Page Down repaint p95: view %.2f ms, wxHtmlWindow %.2f ms (goal at most 16 ms "
                "and not above wxHtmlWindow)\n",
                p95(viewPageDowns), p95(htmlPageDowns));
    status = reporter.finish();
  }
  benchmark::Shutdown();
  windows().frame->Destroy();
  windows().htmlFrame->Destroy();
  pump();
  theViewSettings = nullptr;
  ::unlink(document().htmlPath.c_str());
  wxEventLoopBase::SetActive(nullptr);
  wxEntryCleanup();
  return status;
}
