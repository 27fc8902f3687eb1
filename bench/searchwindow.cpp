// The search window's count on a module of 50,000 documents, under a display
// (run it through scripts/xvfb-wm.sh): a criterion added to the criteria
// list (a kind of the dictionary, the next kind each time) until the result
// line has painted its new count, in process (the base opened in this
// process, the local data source's worker answering) and over loopback (the
// document server on the same base), beside recollq finding a word on the
// same documents in the same run.
//
//   bench_searchwindow [--docs N] [--runs R]
//
// The base, its documents as text files and recoll's index are made once
// under build/bench/workstation/<N> (bench_textbase.h; the workstation's
// benchmark uses the same folders). Per road: the cold figure is the first
// criterion after the module was opened, then R criteria, each after the
// list was cleared and its count painted, give p50 and p95. recollq is
// started R times (after one run that warms its index) for a word of the
// texts, from its start to its exit, printing its count and first 20 results
// (as bench_wordsearch runs it). Goal: p50 at most 100 ms warm, at most
// 1 s cold, and at most recollq's p50 (ratio <= 1.0).
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_ratio.h"
#include "bench_roads.h"
#include "bench_session.h"
#include "bench_textbase.h"
#include "bench_wxloop.h"
#include "connect/vanswerbridge.h"
#include "connect/vcentralusers.h"
#include "connect/vconnglobals.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vset.h"
#include "foundation/vsystem.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbtables.h"
#include "searchforms/vsearchpages.h"
#include "searchforms/vwxsearchwindow.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"
#include "storage/vsrequestcode.h"
#include "storage/vsscheme.h"
#include "users/vsecuser.h"
#include "users/vsecuserlist.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::ms;
using bench::percentile;

bool runUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  return bench::runUntil(done, timeoutMs);
}

// The result line's paints: each one drawn here, its time and text kept.
struct PaintWatch {
  explicit PaintWatch(CResultLine* line) : line(line) {
    line->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this->line);
      this->line->paintTo(dc);
      at = Clock::now();
      text = this->line->text().utf8_string();
      ++paints;
    });
  }
  CResultLine* line;
  Clock::time_point at;
  std::string text;
  int paints = 0;
};

struct RoadFigures {
  bool ok = false;
  double cold = 0, p50 = 0, p95 = 0;
  int found = 0;
  std::string why;
};

// Times the criteria of a window on the module.
RoadFigures measureRoad(vInfoModule* module, int runs, const char* name) {
  RoadFigures f;
  vsField* kinds = module->getScheme() ? module->getScheme()->findField(7) : nullptr;
  const int32_t kindCount =
      kinds && kinds->getDictionary() ? kinds->getDictionary()->getCount() : 0;
  if (kindCount == 0) {
    f.why = "the module has no kinds";
    return f;
  }
  auto* frame = new wxFrame(nullptr, wxID_ANY, "search", wxPoint(20, 20), wxSize(900, 650));
  auto* window = new CSearchWindow(frame, module);
  window->opener = [](const vOpenRequest&) { return true; };
  PaintWatch watch(window->resultLine());
  frame->Show();
  vSearchSheetCore& sheet = window->sheet();
  auto idle = [&] { return !sheet.getQuery()->isWaiting(); };
  // Waits until the count is in and the line painted it.
  auto painted = [&](const std::string before, Clock::time_point since) {
    return runUntil([&] {
      return idle() && watch.paints > 0 && watch.at > since && watch.text != before &&
             watch.text == window->resultLine()->text().utf8_string();
    });
  };
  if (!runUntil([&] { return idle() && watch.paints > 0; })) {
    f.why = "the first count did not come";
    frame->Destroy();
    return f;
  }
  runUntil([] { return false; }, 200);
  const std::string all = window->resultLine()->text().utf8_string();
  std::printf("  %s: no criteria: \"%s\"\n", name, all.c_str());
  std::vector<double> times;
  for (int r = 0; r <= runs; ++r) {
    if (sheet.criteriaList().count() > 0) {
      const auto cleared = Clock::now();
      sheet.criteriaList().clearAll();
      if (!painted(watch.text, cleared) && window->resultLine()->text().utf8_string() != all) {
        f.why = "the cleared list's count did not come";
        break;
      }
    }
    runUntil([] { return false; }, 20);
    const std::string before = window->resultLine()->text().utf8_string();
    const int32_t k = r % kindCount;
    const auto start = Clock::now();
    sheet.criteriaList().addCriterion(
        vDictionaryCriterion(7, kinds->getDictionary()->item(k)->c_str(), k + 1));
    if (!painted(before, start)) {
      f.why = "a count did not come within a minute";
      break;
    }
    const double t = ms(start, watch.at);
    if (r == 0) {
      f.cold = t;
      f.found = sheet.found();
    } else {
      times.push_back(t);
    }
    std::printf("  %s run %d: kind %d, \"%s\" painted after %.1f ms%s\n", name, r, k + 1,
                watch.text.c_str(), t, r == 0 ? " (first after opening)" : "");
    std::fflush(stdout);
  }
  frame->Destroy();
  runUntil([] { return false; }, 100);
  if (int(times.size()) == runs) {
    f.ok = true;
    f.p50 = percentile(times, 0.5);
    f.p95 = percentile(times, 0.95);
  }
  return f;
}

// A word of the texts for recollq: the longest word of the first document's
// first line of body.
std::string wordOfTexts(const fs::path& texts) {
  for (const auto& e : fs::recursive_directory_iterator(texts)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path());
    std::string line, best;
    int n = 0;
    while (std::getline(in, line) && n++ < 4) {
      std::string word;
      for (size_t i = 0; i <= line.size(); ++i) {
        const unsigned char c = i < line.size() ? static_cast<unsigned char>(line[i]) : ' ';
        if (c >= 0x80 || std::isalnum(c)) {
          word.push_back(char(c));
        } else {
          if (word.size() > best.size()) best = word;
          word.clear();
        }
      }
    }
    if (!best.empty()) return best;
  }
  return "";
}

} // namespace

int main(int argc, char** argv) {
  int documents = 50000;
  int runs = 30;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--docs") == 0 && i + 1 < argc)
      documents = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else
      return std::fprintf(stderr, "usage: bench_searchwindow [--docs N] [--runs R]\n"), 2;
  }
  // The toolkit is given the program's name alone: its own parser does not
  // know the benchmark's options.
  if (!bench::startToolkit(1, argv, "bench_searchwindow")) return 1;

  const fs::path folder = bench::readyTextBase(documents, "bench_searchwindow");
  if (folder.empty()) return 1;
  const std::string base = (folder / "base").string();

  // The work folder of this run (the shell's hooks read and write there).
  const bench::RoadSession session = bench::startRoads("search");

  RoadFigures near, far;
  if (!bench::measureBothRoads<RoadFigures>(
          session, base, "bench_searchwindow",
          [&](vInfoModule* module, const char* road) { return measureRoad(module, runs, road); },
          near, far))
    return 1;

  // recollq for a word of the same documents.
  const std::string word = wordOfTexts(folder / "text");
  std::vector<double> peer;
  const std::vector<std::string> env = {"HOME=" + (folder / "home").string()};
  const std::vector<std::string> query = {"recollq", "-c",   (folder / "recoll").string(),
                                          "-n",      "0-20", word};
  for (int r = 0; r <= runs && !word.empty(); ++r) {
    const double t = bench::spawnTimed(query, env);
    if (t < 0) {
      peer.clear();
      break;
    }
    if (r > 0) peer.push_back(t);
  }
  const double peer50 = percentile(peer, 0.5), peer95 = percentile(peer, 0.95);

  // The ratio only from sides that ran.
  BenchSides sides;
  if (peer.empty())
    std::printf("%-14s not measured (recollq failed for \"%s\")\n", "recollq", word.c_str());
  const bool peerRan = sides.have("recollq", !peer.empty());
  std::printf("\n%-14s %10s %10s %10s %8s\n", "road", "cold ms", "p50 ms", "p95 ms", "ratio");
  for (const auto& [name, f] : {std::pair<const char*, RoadFigures&>{"in process", near},
                                std::pair<const char*, RoadFigures&>{"loopback", far}}) {
    if (!f.ok) std::printf("%-14s not measured: %s\n", name, f.why.c_str());
    if (!sides.have(std::string("the search window ") + name, f.ok)) continue;
    if (peerRan)
      std::printf("%-14s %10.1f %10.1f %10.1f %8.2f\n", name, f.cold, f.p50, f.p95, f.p50 / peer50);
    else
      std::printf("%-14s %10.1f %10.1f %10.1f\n", name, f.cold, f.p50, f.p95);
  }
  if (peerRan)
    std::printf("%-14s %10s %10.1f %10.1f   (\"%s\", start to exit)\n", "recollq", "-", peer50,
                peer95, word.c_str());
  std::printf("goal: p50 <= 100 ms warm, <= 1000 ms cold, ratio to recollq's p50 <= 1.0\n");

  bench::endRoads(session);
  wxEntryCleanup();
  return sides.finish();
}
