// The document list window over a base of many documents, with real fonts
// under a display (run it through scripts/xvfb-wm.sh):
//
//   bench_doclist [--docs N] [--runs R]
//
// It makes once, in build/bench/workstation/<N> (N 50,000 unless given; the
// folders of bench_textbase.h, shared with the other benchmarks), a sample
// base of one module of N documents with tools/samplebase, the same
// documents as text files (--export-text) and recoll's index of them. The
// base is opened in this process as the workstation opens a local base, and
// a list window of all N documents is opened R times (after one run that
// warms the caches): from the opener to the first rows painted, and from
// Ctrl+End to the last row painted. In the same run `recollq -n 0-20` and
// `recollq -n <N-20>-20` print the first and the last 20 of the same
// documents. Last, the resident memory of the process with the list window
// paged to its end against the same window holding an empty list.
// Goals: both p50 at most 100 ms, at most recollq's time (ratio <= 1.0),
// memory at most 20 MB above the empty window.
//
// Before all that, the list of all N documents is paged through, 100 times
// PageDown and then Ctrl+End, on both roads: first through the document
// server (apps/docserver) on loopback over the same base (first: a base
// opened in this process stays held by it until the process ends), then in
// process. It prints the rows seen, the list's row requests and rows seen /
// 20, and fails (exit 1) when the requests exceed a twentieth of the rows
// seen by more than a few, or when the roads show different last rows.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_ratio.h"
#include "bench_session.h"
#include "bench_textbase.h"
#include "bench_wxloop.h"
#include "connect/vanswerbridge.h"
#include "connect/vcentralusers.h"
#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "lists/vdoclistdescriptor.h"
#include "lists/vlawlistdoc.h"
#include "lists/vwxlawlistview.h"
#include "recorddb/dbtables.h"
#include "searchcore/vdocset.h"
#include "foundation/vsystem.h"
#include "shell/vwxapp.h"
#include "storage/vsrequestcode.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::ms;
using bench::percentile;
using bench::residentKb;

bool runUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
  return bench::runUntil(done, timeoutMs);
}

// What recollq prints for the query (its first line says how many
// documents matched).
std::string recollOutput(const std::vector<std::string>& args) {
  std::string command;
  for (const std::string& a : args) command += "'" + a + "' ";
  std::string out;
  if (FILE* p = popen((command + "2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

// The list of docs documents numbered from first (none: an empty list).
std::unique_ptr<CLawListDoc> listOf(vInfoModule* module, int32_t first, int docs) {
  auto d = std::make_unique<vDocListDescriptor>(module, 9, new vPrmList);
  vLongSet numbers;
  for (int i = 0; i < docs; ++i) numbers.add(uint32_t(first + i));
  d->setContent(new vDocSet(int32_t(module->getId()), &numbers, -1));
  auto doc = std::make_unique<CLawListDoc>();
  doc->takeDescriptor(std::move(d));
  return doc;
}

// A list window of the documents in the frame.
CLawListView* openList(wxFrame* frame, vInfoModule* module, int32_t first, int docs) {
  auto* view = new CLawListView(frame, listOf(module, first, docs));
  view->SetSize(frame->GetClientSize());
  return view;
}

// The rows that fit the window are loaded: a paint now shows them.
bool rowsFill(CLawListRenderer& list, int32_t height) {
  int32_t y = 0;
  for (int32_t i = list.topRow(); i < list.rowCount() && y < height; ++i) {
    const CLawListRow* row = list.findRow(i);
    if (!row) return false;
    y += row->height();
  }
  return list.rowCount() > 0;
}

// A list window that counts its row requests.
class CountingListView : public CLawListView {
 public:
  using CLawListView::CLawListView;
  bool sendRequest(vDocListDescriptor* d, uint8_t code, vPrmList* list, int32_t flags) override {
    if (code == lrRows) ++rowRequests;
    return CLawListView::sendRequest(d, code, list, flags);
  }
  int rowRequests = 0;
};

// What paging through the list of all documents cost: the rows the window
// showed and the row requests it sent for them.
struct Paging {
  bool ok = false;
  std::string why;
  size_t seen = 0;
  int requests = 0;
  std::string lastName; // the last row's text
};

// Opens the list of the documents and pages through it, 100 times PageDown,
// then Ctrl+End; after each key the window's rows are loaded and it has no
// request out before the next key.
Paging pageThrough(wxFrame* frame, vInfoModule* module, int32_t first, int docs) {
  Paging p;
  auto* view = new CountingListView(frame, listOf(module, first, docs));
  view->SetSize(frame->GetClientSize());
  CLawListRenderer& list = view->renderer();
  const int32_t height = view->GetClientSize().GetHeight();
  view->Show();
  view->SetFocus();
  std::set<int32_t> seen;
  auto settle = [&](const char* after) {
    if (!runUntil([&] { return rowsFill(list, height) && !view->isWaiting(); })) {
      p.why = std::string("the rows did not come after ") + after;
      return false;
    }
    // The rows wholly in the window.
    int32_t y = 0;
    for (int32_t i = list.topRow(); i < list.rowCount(); ++i) {
      const CLawListRow* row = list.findRow(i);
      if (!row || y + row->height() > height) break;
      seen.insert(i);
      y += row->height();
    }
    return true;
  };
  p.ok = settle("the opening");
  for (int i = 0; i < 100 && p.ok; ++i) {
    list.onKey(lkPageDown, false);
    p.ok = settle("a PageDown");
  }
  if (p.ok) {
    list.onKey(lkEnd, true);
    p.ok = settle("Ctrl+End");
    if (p.ok && list.currentRow() != docs - 1) {
      p.ok = false;
      p.why = "Ctrl+End did not make the last row current";
    }
  }
  if (p.ok && seen.empty()) {
    p.ok = false;
    p.why = "no row was wholly in the window";
  }
  if (const CLawListRow* row = list.findRow(docs - 1)) p.lastName = row->name.c_str();
  p.seen = seen.size();
  p.requests = view->rowRequests;
  view->Destroy();
  runUntil([] { return false; }, 100);
  return p;
}

// Prints the road's paging figures; false when it asked too often.
bool reportPaging(const char* road, const Paging& p) {
  if (!p.ok) {
    std::printf("paging %s: FAILED, %s\n", road, p.why.c_str());
    return false;
  }
  const double twentieth = double(p.seen) / 20;
  const bool within = p.requests <= int((p.seen + 19) / 20) + 4;
  std::printf("paging %-12s rows seen %6zu, row requests %4d, rows seen / 20 %7.1f%s\n", road,
              p.seen, p.requests, twentieth, within ? "" : "  FAILED: too many requests");
  std::printf("paging %-12s last row: %s\n", road, vFromCp1251(p.lastName).c_str());
  std::fflush(stdout);
  return within;
}

} // namespace

int main(int argc, char** argv) {
  int docs = 50000;
  int runs = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--docs") == 0 && i + 1 < argc) {
      docs = std::max(100, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: bench_doclist [--docs N] [--runs R]\n");
      return 2;
    }
  }
  if (std::system("command -v recollq > /dev/null") != 0) {
    std::fprintf(stderr, "bench_doclist: recoll is missing (scripts/install-deps.sh bench)\n");
    return 1;
  }
  const fs::path folder = bench::textBaseFolder(docs);
  std::printf("%d documents in %s\n", docs, folder.c_str());
  std::fflush(stdout);
  std::string why;
  if (!bench::makeTextBase(folder, docs, why)) {
    std::fprintf(stderr, "bench_doclist: %s\n", why.c_str());
    return 1;
  }

  // The toolkit sees no options of ours.
  if (!bench::startToolkit(1, argv, "bench_doclist")) return 1;
  vWxUtf8Texts();

  vSetVersionInfo("3, 2, 0, 0", "", "0");
  // The module base's frame, as the workstation makes it at its start: the
  // document numbers' sets count from where the server's count.
  dbsCreateBase();
  // A message the workstation would show (a module held elsewhere, say) is
  // printed instead of waiting for a click nobody gives.
  bench::benchShell()->messageBox = [](const char* text, uint32_t) {
    std::fprintf(stderr, "message: %s\n", vFromCp1251(text).c_str());
    return vIdNo;
  };
  const std::string base = (folder / "base").string();
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(900, 700));
  frame->Show();
  // Shown and given its size by the window manager (until then its client
  // area may be a pixel high).
  runUntil([&] { return frame->IsShownOnScreen() && frame->GetClientSize().GetHeight() > 300; },
           5000);
  runUntil([] { return false; }, 200);
  constexpr int32_t kFirst = 1000;

  // Paging through the document server on loopback, first: the base opened
  // in this process stays held by it until the process ends, and a server
  // would be refused it.
  bool pagingOk = true;
  std::string farLast; // the loopback road's last row
  long emptyKb = 0;
  auto measureEmpty = [&](vInfoModule* module) {
    CLawListView* empty = openList(frame, module, kFirst, 0);
    empty->Show();
    runUntil([] { return false; }, 500);
    emptyKb = residentKb();
    empty->Destroy();
    runUntil([] { return false; }, 100);
  };
  {
    Paging far;
    far.why = "the users file was not written";
    if (bench::writeUsers(base + "/users.sam")) {
      bench::DocServerProcess server((bench::buildTree() / "apps/docserver").string(), base,
                                     (folder / "docserver.out").string());
      far.why = "the document server did not start (" + (folder / "docserver.out").string() + ")";
      if (server.up) {
        std::unique_ptr<vDataSource> source = bench::serverSource(server.port);
        far.why = "the server's module list has no module 1";
        if (vInfoModule* module = bench::firstModule(
                *source, [](const std::function<bool()>& done) { return runUntil(done); })) {
          vActiveModules().add(module);
          measureEmpty(module);
          far = pageThrough(frame, module, kFirst, docs);
          vActiveModules().forgetAll();
        }
        source.reset();
        runUntil([] { return false; }, 100);
      }
    }
    pagingOk = reportPaging("loopback", far) && pagingOk;
    farLast = far.lastName;
  }

  // The base in this process, as the workstation opens a local base.
  bench::LocalBase local;
  if (!local.open(base, base + "/engine") || !bench::writeUsers(centralUsersFilePath().c_str())) {
    std::fprintf(stderr, "bench_doclist: the base in %s does not open\n", base.c_str());
    return 1;
  }
  bench::benchShell()->workFolder.assign((folder.string() + "/").c_str());
  std::unique_ptr<vDataSource> source = bench::localSource(base);
  std::unique_ptr<vInfoModule> module = bench::lawModule(base, source.get());
  vActiveModules().add(module.get());

  // The same window with an empty list, measured before any list was
  // paged (on the first module there is): the memory to compare with.
  if (emptyKb == 0) measureEmpty(module.get());

  {
    const Paging near = pageThrough(frame, module.get(), kFirst, docs);
    pagingOk = reportPaging("in process", near) && pagingOk;
    if (near.ok && near.lastName != farLast) {
      std::printf("paging: FAILED, the roads show different last rows\n");
      pagingOk = false;
    }
  }

  std::vector<double> firsts, lasts;
  CLawListView* view = nullptr;
  // What the next paint must show, and when a paint first showed it.
  std::function<bool()> awaited;
  Clock::time_point shown;
  bool ok = true;
  for (int r = 0; r <= runs && ok; ++r) {
    if (view) {
      view->Destroy();
      runUntil([] { return false; }, 50);
    }
    awaited = nullptr;
    const auto start = Clock::now();
    view = openList(frame, module.get(), kFirst, docs);
    CLawListRenderer& list = view->renderer();
    const int32_t height = view->GetClientSize().GetHeight();
    awaited = [&list, height] { return rowsFill(list, height); };
    // Runs before the window's own paint handler (bound later).
    view->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
      if (awaited && awaited()) {
        shown = Clock::now();
        awaited = nullptr;
      }
      e.Skip();
    });
    view->Show();
    view->SetFocus();
    if (!runUntil([&] { return !awaited; })) {
      std::printf("run %d: the first rows did not come (%d rows, top %d, top row %s, %s)\n", r,
                  list.rowCount(), list.topRow(),
                  list.findRow(list.topRow()) ? "loaded" : "missing",
                  view->isWaiting() ? "a request out" : "no request out");
      ok = false;
      break;
    }
    const double first = ms(start, shown);
    runUntil([] { return false; }, 50);
    // Ctrl+End: the last row current, its portion asked for and painted.
    awaited = [&list, docs, height] {
      return list.currentRow() == docs - 1 && list.findRow(docs - 1) && rowsFill(list, height);
    };
    const auto pressed = Clock::now();
    list.onKey(lkEnd, true);
    if (!runUntil([&] { return !awaited; })) {
      std::printf("run %d: the last row did not come\n", r);
      ok = false;
      break;
    }
    const double last = ms(pressed, shown);
    std::printf("run %d: first rows %.1f ms, Ctrl+End %.1f ms%s\n", r, first, last,
                r == 0 ? " (warm-up)" : "");
    std::fflush(stdout);
    if (r > 0) {
      firsts.push_back(first);
      lasts.push_back(last);
    }
  }
  runUntil([] { return false; }, 300);
  const long pagedKb = residentKb();
  if (view) {
    const CLawListRow* row = view->renderer().findRow(docs - 1);
    if (row) std::printf("last row: %s\n", vFromCp1251(row->name.c_str()).c_str());
  }

  // recollq on the same documents, in the same run.
  const std::string conf = (folder / "recoll").string();
  const std::string query = "dir:" + (folder / "text").string();
  const std::string out = recollOutput({"/usr/bin/recollq", "-c", conf, "-n", "0-1", query});
  std::printf("recollq %s: %s", query.c_str(), out.substr(0, out.find('\n') + 1).c_str());
  std::vector<double> recollFirst, recollLast;
  const std::string lastRange = std::to_string(std::max(0, docs - 20)) + "-20";
  for (int r = 0; r <= runs; ++r) {
    const double a = bench::spawnTimed({"/usr/bin/recollq", "-c", conf, "-n", "0-20", query});
    const double b = bench::spawnTimed({"/usr/bin/recollq", "-c", conf, "-n", lastRange, query});
    if (a < 0 || b < 0) {
      std::printf("recollq failed\n");
      break;
    }
    if (r > 0) {
      recollFirst.push_back(a);
      recollLast.push_back(b);
    }
  }

  const double oursFirst = percentile(firsts, 0.5), oursLast = percentile(lasts, 0.5);
  const double peerFirst = percentile(recollFirst, 0.5), peerLast = percentile(recollLast, 0.5);
  std::printf("\n%d documents, p50 of %d runs after a warm-up run\n", docs, runs);
  // Ratios only from sides that ran ("&": each missing side is named).
  BenchSides sides;
  const bool oursRan = sides.have("the list window", !firsts.empty());
  if (oursRan & sides.have("recollq", !recollFirst.empty())) {
    std::printf("%-24s %10s %10s %8s\n", "", "list", "recollq", "ratio");
    std::printf("%-24s %8.1fms %8.1fms %8.2f\n", "first rows", oursFirst, peerFirst,
                oursFirst / peerFirst);
    std::printf("%-24s %8.1fms %8.1fms %8.2f\n", "Ctrl+End to the last", oursLast, peerLast,
                oursLast / peerLast);
  }
  if (oursRan)
    std::printf("p95: first rows %.1f ms, Ctrl+End %.1f ms\n", percentile(firsts, 0.95),
                percentile(lasts, 0.95));
  std::printf("resident memory: empty list window %.1f MB, paged list %.1f MB, growth %.1f MB\n",
              double(emptyKb) / 1024, double(pagedKb) / 1024, double(pagedKb - emptyKb) / 1024);
  std::printf("goals: p50 <= 100 ms, ratio <= 1.0, growth <= 20 MB\n");
  if (view) view->Destroy();
  runUntil([] { return false; }, 100);
  frame->Destroy();
  runUntil([] { return false; }, 100);
  vActiveModules().remove(module.get());
  module.reset();
  if (!pagingOk) std::printf("paging: more row requests than a twentieth of the rows seen\n");
  const bool sidesRan = sides.finish() == 0;
  return ok && pagingOk && sidesRan ? 0 : 1;
}
