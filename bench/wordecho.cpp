// The quick search's words editor in the search window on a module of 50,000
// documents, under a display with the Russian layout (run it through
// scripts/xvfb-wm.sh), in process and through the document server on
// loopback: words typed with xdotool, then Enter, to the result line painted
// with the new count; and the keystroke echo while that count runs, from a
// key sent to the X server to the editor's paint that shows it.
//
//   bench_wordecho [--docs N] [--queries Q]
//
// The base and its texts are made once under build/bench/workstation/<N>
// (bench_textbase.h, shared with the workstation's and the search window's
// benchmarks). Q queries of one or two words are taken from the texts (a
// fixed seed) and typed twice through on each road: the first query warms
// the window, then each gives one "Enter to painted" time, apart for words
// the base answers the first time and the same words again, and the echo
// times of keys pressed while its search ran. Goals: Enter to painted p50 at
// most 100 ms warm; echo at most 50 ms. The ratio to recollq on the same words is measured
// headless by bench_wordsearch.
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_roads.h"
#include "bench_session.h"
#include "bench_textbase.h"
#include "bench_toolkit.h"
#include "bench_wxloop.h"
#include "connect/vcentralusers.h"
#include "connect/vconnglobals.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "foundation/vset.h"
#include "foundation/vsystem.h"
#include "searchforms/vwxsearchwindow.h"
#include "searchforms/vwxwordedit.h"
#include "searchforms/vwxwordpages.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::ms;
using bench::percentile;

bool runUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  return bench::runUntil(done, timeoutMs);
}

// Q queries of one or two Cyrillic words of at least four letters from the
// texts, lower-cased as a user types them.
std::vector<std::string> queriesOf(const fs::path& texts, int count) {
  std::vector<std::string> words;
  std::set<std::string> seen;
  for (const auto& e : fs::recursive_directory_iterator(texts)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path());
    std::string line;
    for (int n = 0; std::getline(in, line) && n < 6; ++n) {
      const std::string cp = vToCp1251(line.c_str());
      std::string word;
      for (size_t i = 0; i <= cp.size(); ++i) {
        const unsigned char c = i < cp.size() ? static_cast<unsigned char>(cp[i]) : ' ';
        if (c >= 0xC0) {
          word.push_back(char(c >= 0xC0 && c < 0xE0 ? c + 0x20 : c));
        } else {
          if (word.size() >= 4 && seen.insert(word).second)
            words.push_back(vFromCp1251(word.c_str()));
          word.clear();
        }
      }
    }
    if (words.size() > 400) break;
  }
  std::mt19937 random(7);
  std::vector<std::string> out;
  for (int q = 0; q < count && !words.empty(); ++q) {
    std::string query = words[random() % words.size()];
    if (q % 2) query += " " + words[random() % words.size()];
    out.push_back(query);
  }
  return out;
}

struct RoadFigures {
  bool ok = false;
  // Enter to painted: words asked for the first time, and asked again.
  std::vector<double> painted, again, echo;
  // How long the toolkit's simulator took to press a key (it waits for the
  // server): part of every echo measured from the key sent.
  std::vector<double> press;
  std::string why;
};

RoadFigures measureRoad(vInfoModule* module, const std::vector<std::string>& queries,
                        const char* name) {
  RoadFigures f;
  auto* frame = new wxFrame(nullptr, wxID_ANY, "search", wxPoint(20, 20), wxSize(900, 650));
  auto* window = new CSearchWindow(frame, module);
  window->opener = [](const vOpenRequest&) { return true; };
  window->enterPicksParameters = true;
  // The result line's paints and the editor's: when, and what they showed.
  CResultLine* line = window->resultLine();
  Clock::time_point linePainted;
  std::string lineText;
  line->Bind(wxEVT_PAINT, [&](wxPaintEvent&) {
    wxPaintDC dc(line);
    line->paintTo(dc);
    linePainted = Clock::now();
    lineText = line->text().utf8_string();
  });
  frame->Show();
  frame->Raise();
  vSearchSheetCore& sheet = window->sheet();
  auto idle = [&] { return !sheet.getQuery() || !sheet.getQuery()->isWaiting(); };
  window->tabs()->SetSelection(1);
  runUntil([] { return false; }, 300);
  CWordsPage* page = nullptr;
  for (CSearchPagePanel* p : window->pagesOf(1))
    if (p && p->type() == spFreeText) page = dynamic_cast<CWordsPage*>(p);
  if (!page) {
    f.why = "the window has no quick search page";
    frame->Destroy();
    return f;
  }
  CWordEdit* edit = page->editor();
  edit->offerCompletions = false;
  Clock::time_point editPainted;
  size_t editShown = 0;
  edit->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
    editPainted = Clock::now();
    editShown = edit->GetValue().length();
    e.Skip();
  });
  wxUIActionSimulator sim;
  // Three times through the queries: words the base answers the first time,
  // the same words again, and again with keys pressed while the search runs
  // (its Enter to painted is not counted: the echoes' paints come first).
  for (size_t run = 0; run < 3 * queries.size(); ++run) {
    const size_t q = run % queries.size();
    const bool repeated = run >= queries.size();
    const bool keys = run >= 2 * queries.size();
    sheet.criteriaList().clearAll();
    edit->setText("");
    edit->putText("");
    edit->SetFocus();
    if (!runUntil([&] { return idle() && edit->HasFocus() && edit->GetValue().IsEmpty(); },
                  10000)) {
      f.why = "the editor did not take the focus";
      break;
    }
    runUntil([] { return false; }, 50);
    const std::string typed = queries[q] + " ";
    std::system(("xdotool type --delay 5 '" + typed + "' 2>/dev/null").c_str());
    if (!runUntil([&] { return edit->GetValue().utf8_string() == typed; }, 10000)) {
      f.why =
          "xdotool's words did not reach the editor: \"" + edit->GetValue().utf8_string() + "\"";
      break;
    }
    // The words looked up and coloured, as after a user's pause.
    runUntil(
        [&] {
          return idle() && !edit->pieces().empty() &&
                 std::all_of(edit->pieces().begin(), edit->pieces().end(),
                             [](const vTypedWord& w) { return w.lookedUp; });
        },
        10000);
    runUntil([] { return false; }, 30);
    const std::string before = line->text().utf8_string();
    const auto enter = Clock::now();
    sim.Char(WXK_RETURN);
    const double pressing = ms(enter, Clock::now());
    f.press.push_back(pressing);
    // Keys pressed while the search runs (from Enter until its count is
    // painted): each echo timed to the editor's paint that shows it. A
    // digit, which every layout has and which starts a word of its own.
    std::vector<double> echoes;
    for (int k = 0; keys && k < 3 && linePainted <= enter; ++k) {
      const size_t length = edit->GetValue().length();
      const auto sent = Clock::now();
      sim.Char('1');
      if (!runUntil([&] { return editPainted > sent && editShown > length; }, 5000)) break;
      echoes.push_back(ms(sent, editPainted));
    }
    const bool done = runUntil([&] {
      return idle() && sheet.criteriaList().count() > 0 && linePainted > enter &&
             lineText != before && lineText == line->text().utf8_string();
    });
    if (!done) {
      f.why = "no count was painted for \"" + queries[q] + "\"";
      break;
    }
    const double t = ms(enter, linePainted);
    std::printf(
        "  %s \"%s\": \"%s\" painted after %.1f ms (Enter pressed in %.1f ms), %zu "
        "echoes%s\n",
        name, queries[q].c_str(), lineText.c_str(), t, pressing, echoes.size(),
        run == 0   ? " (warming)"
        : keys     ? " (keys pressed)"
        : repeated ? " (again)"
                   : "");
    std::fflush(stdout);
    if (run == 0) continue;
    if (keys)
      f.echo.insert(f.echo.end(), echoes.begin(), echoes.end());
    else
      (repeated ? f.again : f.painted).push_back(t);
  }
  frame->Destroy();
  runUntil([] { return false; }, 100);
  f.ok = f.why.empty() && !f.painted.empty();
  return f;
}

} // namespace

int main(int argc, char** argv) {
  int documents = 50000;
  int count = 21;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--docs") == 0 && i + 1 < argc)
      documents = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--queries") == 0 && i + 1 < argc)
      count = std::max(2, std::atoi(argv[++i]) + 1);
    else
      return std::fprintf(stderr, "usage: bench_wordecho [--docs N] [--queries Q]\n"), 2;
  }
  // The toolkit is given the program's name alone: its own parser does not
  // know the benchmark's options.
  if (!bench::startToolkit(1, argv, "bench_wordecho")) return 1;
  if (std::system("command -v xdotool > /dev/null && setxkbmap ru") != 0) {
    std::fprintf(stderr, "bench_wordecho: xdotool and setxkbmap are needed\n");
    return 1;
  }

  const fs::path folder = bench::readyTextBase(documents, "bench_wordecho");
  if (folder.empty()) return 1;
  const std::string base = (folder / "base").string();
  const std::vector<std::string> queries = queriesOf(folder / "text", count);

  const bench::RoadSession session = bench::startRoads("echo");

  RoadFigures near, far;
  if (!bench::measureBothRoads<RoadFigures>(
          session, base, "bench_wordecho",
          [&](vInfoModule* module, const char* road) { return measureRoad(module, queries, road); },
          near, far))
    return 1;

  std::printf("\n%-12s %24s %24s %24s %10s\n", "road", "Enter to painted p50/p95",
              "same words again p50/p95", "echo p50/p95/max (n)", "key press");
  for (const auto& [name, f] : {std::pair<const char*, RoadFigures&>{"in process", near},
                                std::pair<const char*, RoadFigures&>{"loopback", far}}) {
    if (!f.ok) {
      std::printf("%-12s not measured: %s\n", name, f.why.c_str());
      continue;
    }
    const double most = f.echo.empty() ? 0.0 : *std::max_element(f.echo.begin(), f.echo.end());
    std::printf(
        "%-12s %12.1f / %6.1f ms %12.1f / %6.1f ms %8.1f / %4.1f / %4.1f ms (%zu) %7.1f ms\n", name,
        percentile(f.painted, 0.5), percentile(f.painted, 0.95), percentile(f.again, 0.5),
        percentile(f.again, 0.95), percentile(f.echo, 0.5), percentile(f.echo, 0.95), most,
        f.echo.size(), percentile(f.press, 0.5));
  }
  std::printf(
      "goal: Enter to painted p50 <= 100 ms warm; echo <= 50 ms while a count runs (the\n"
      "echo counts from the key sent; the key press column is the simulator's own part)\n");
  std::system("setxkbmap us 2>/dev/null");

  bench::endRoads(session);
  wxEntryCleanup();
  return near.ok && far.ok ? 0 : 1;
}
