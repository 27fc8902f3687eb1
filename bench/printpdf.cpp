// Printing a 1 MB document of the base view to a PDF file the way "Печать"
// to a file does it (vWxPrintToFile: pagination with kept headings, then
// every page with its header and footer drawn through cairo), beside
// `libreoffice --headless --convert-to pdf` of the same text as HTML in the
// same run (the office suite reading, laying out and printing the page).
// Run it under a display (scripts/xvfb-wm.sh). Prints the ratio of the two
// times (goal: at most 1) and the page counts of both PDFs.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "bench_toolkit.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "view/vparagraph.h"
#include "view/vprofile.h"
#include "view/vview.h"
#include "view/vviewsettings.h"
#include "view/vwxprint.h"
#include "view/vwxviewcanvas.h"

namespace {

// 1 MB of Russian words (code page 1251) in paragraphs, a heading before
// every twentieth, and the same text as an HTML file for the peer.
struct Document {
  std::vector<std::pair<bool, std::string>> paragraphs; // heading, text
  size_t bytes = 0;
  std::string folder;
  std::string htmlPath;
};

const Document& document() {
  static const Document d = [] {
    Document d;
    static const char* syllables[] = {"за", "кон", "суд", "ста", "тья", "пра", "во", "ре",
                                      "ше", "ни", "е", "от", "го", "да", "фе", "де",
                                      "раль", "ный", "по", "ло", "же", "ние", "при", "каз"};
    unsigned x = 11;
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
    std::string html = "<html><head><meta charset=\"utf-8\"></head><body>\n";
    for (int k = 0; d.bytes < (1u << 20); ++k) {
      const bool heading = k % 20 == 0;
      std::string p;
      const int n = heading ? 4 : 20 + int((x >> 8) % 120);
      for (int i = 0; i < n; ++i) p += word() + " ";
      html += heading ? "<h2>" + p + "</h2>\n" : "<p>" + p + "</p>\n";
      std::string cp = vToCp1251(p);
      d.bytes += cp.size();
      d.paragraphs.emplace_back(heading, std::move(cp));
    }
    html += "</body></html>\n";
    char folder[] = "/tmp/vlaw-bench-printpdf-XXXXXX";
    if (::mkdtemp(folder)) d.folder = folder;
    d.htmlPath = d.folder + "/document.html";
    if (FILE* f = std::fopen(d.htmlPath.c_str(), "wb")) {
      std::fwrite(html.data(), 1, html.size(), f);
      std::fclose(f);
    }
    return d;
  }();
  return d;
}

struct Shown {
  wxFrame* frame = nullptr;
  vWxViewCanvas* canvas = nullptr;
  vView* view = nullptr;
};

Shown& shown() {
  static Shown s = [] {
    Shown s;
    s.frame = new wxFrame(nullptr, wxID_ANY, "print", wxPoint(0, 0), wxSize(900, 700));
    s.canvas = new vWxViewCanvas(s.frame);
    auto view = std::make_unique<vView>(s.canvas);
    s.view = view.get();
    for (const auto& [heading, text] : document().paragraphs) {
      auto* p = new vParagraph(theViewSettings->styleOf(heading ? 1 : 3));
      p->addText(text.c_str(), nullptr, 0, nullptr);
      view->addParagraph(p, false);
    }
    s.canvas->setView(std::move(view));
    s.frame->Show();
    s.canvas->documentChanged();
    return s;
  }();
  return s;
}

// The pages of a PDF file by pdfinfo; 0 when it cannot tell.
int pdfPages(const std::string& path) {
  const std::string command = "pdfinfo '" + path + "' 2>/dev/null | sed -n 's/^Pages: *//p'";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return 0;
  int pages = 0;
  if (std::fscanf(p, "%d", &pages) != 1) pages = 0;
  ::pclose(p);
  return pages;
}

std::string ownPdf() { return document().folder + "/own.pdf"; }
std::string officePdf() { return document().folder + "/document.pdf"; }

void BM_PrintToPdf(benchmark::State& state) {
  Shown& s = shown();
  for (auto _ : state)
    if (!vWxPrintToFile(s.view, wxString::FromUTF8("Документ"), wxString::FromUTF8(ownPdf())))
      return state.SkipWithError("printing to the file failed");
  state.counters["pages"] = pdfPages(ownPdf());
}

void BM_LibreOfficeToPdf(benchmark::State& state) {
  if (::access("/usr/bin/libreoffice", X_OK) != 0)
    return state.SkipWithError("libreoffice is not installed");
  const Document& d = document();
  // A profile of its own, made before the measured runs.
  const std::string profile = "-env:UserInstallation=file://" + d.folder + "/lo-profile";
  const std::string command = "libreoffice " + profile + " --headless --convert-to pdf --outdir '" +
                              d.folder + "' '" + d.htmlPath + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return state.SkipWithError("libreoffice failed");
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("libreoffice failed");
  state.counters["pages"] = pdfPages(officePdf());
}

BENCHMARK(BM_PrintToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibreOfficeToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "bench_printpdf: no display (run it under scripts/xvfb-wm.sh)\n");
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!bench::startToolkit(argc, argv, "bench_printpdf")) return 1;
  vIniFile ini;
  vIniProfile profile(ini);
  vViewSettings settings;
  settings.load(profile, true);
  theViewSettings = &settings;
  vWxInstallPrinting();
  int status = 0;
  {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%zu paragraphs, %zu bytes; pages: ours %d, LibreOffice %d\n",
                document().paragraphs.size(), document().bytes, pdfPages(ownPdf()),
                pdfPages(officePdf()));
    if (reporter.need({"BM_PrintToPdf", "BM_LibreOfficeToPdf"}))
      std::printf("print to PDF / libreoffice --convert-to pdf = %.3f (goal at most 1)\n",
                  reporter.ratio("BM_PrintToPdf", "BM_LibreOfficeToPdf"));
    status = reporter.finish();
  }
  benchmark::Shutdown();
  shown().frame->Destroy();
  theViewSettings = nullptr;
  (void)!std::system(("rm -rf '" + document().folder + "'").c_str());
  wxEventLoopBase::SetActive(nullptr);
  wxEntryCleanup();
  return status;
}
