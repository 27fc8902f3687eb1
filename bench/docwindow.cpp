// The document window with real fonts under a display (run it with
// scripts/xvfb-wm.sh): the sample base's 1 MB showcase document opened at a
// search hit, from the opener to the first hit painted (goal: at most 300 ms
// and at most w3m's time), beside `w3m -dump` and `soffice --headless
// --convert-to txt` of the same HTML in the same run; Page Down and F3 while
// the text's tail still arrives, key to paint (goal: p95 at most 50 ms); the
// resident memory's growth over 100 windows opened and closed (goal: under
// 5 MB). Two roads, each measured alike: in process, the module answering
// from the base's own session, one answer item per turn of the event loop,
// as a transport delivers them; and through the document server
// (apps/docserver) on loopback, over a base the sample base tool writes with
// the same options, its answers coming through the connection's worker.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_ratio.h"
#include "bench_samplebase.h"
#include "bench_session.h"
#include "bench_textbase.h"
#include "bench_wxloop.h"
#include "connect/vanswerbridge.h"
#include "connect/vanswerroutines.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "docwindows/vrutownd.h"
#include "docwindows/vtextloader.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows/vwxdocpane.h"
#include "docwindows/vwxdocwindow.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "protocol/vsprotocol.h"
#include "shell/vwxapp.h"
#include "samplegen.h"
#include "searchcore/vsearchcond.h"
#include "service/vdatasocket.h"
#include "storage/vslogin.h"
#include "view/vparagraph.h"

namespace {

using bench::Clock;
using bench::ms;
using bench::percentile;
using bench::residentKb;

// Serves a module's requests from the base's session; the answer items go
// to the window one per turn of the event loop.
class SessionSource : public vDataSource {
 public:
  SessionSource(vDataSocket& s, int32_t id) : vDataSource("", ""), session(s), moduleId(id) {}
  bool sendRequest(uint32_t code, int32_t, vPrmList* list, vAnswerTarget* target,
                   int32_t) override {
    std::unique_ptr<vPrmList> in(list ? list : new vPrmList);
    vPrmList out;
    int32_t result = 0;
    // The service reads the document number; the rest is the loader's.
    vPrmList served;
    if (in->getCount() > 0) served.add(new vPrm(*in->getPrm(0)));
    session.serveRequest(moduleId, int32_t(code), &served, &out, result);
    if (code == 11) {
      auto shaper = vMakeTextShaper(*in);
      // The report goes with its item: the objects it carries live as long.
      const vAnswerShaper::Post post = [&](vStatus* report) {
        std::unique_ptr<vStatus> owned(report);
        auto* a = dynamic_cast<vAnswer*>(report);
        if (a && a->getItem()) queue.push_back({target, code, nullptr, std::move(owned)});
        return 1;
      };
      for (int32_t i = 0; i < out.getCount(); ++i) shaper->onItem(i, *out.getPrm(i), post);
      shaper->onEnd(post);
    } else {
      for (int32_t i = 0; i < out.getCount(); ++i)
        queue.push_back({target, code, std::make_unique<vPrm>(*out.getPrm(i)), nullptr});
    }
    queue.push_back({target, code, nullptr, nullptr});
    return true;
  }
  // Delivers one item; false when none waits.
  bool deliverOne() {
    if (queue.empty()) return false;
    Item item = std::move(queue.front());
    queue.pop_front();
    const vPrm* value = item.value.get();
    if (auto* a = dynamic_cast<vAnswer*>(item.report.get())) value = a->getItem();
    item.target->onNotify(item.code, value);
    return true;
  }
  void dropFor(vAnswerTarget* target) {
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [&](const Item& i) { return i.target == target; }),
                queue.end());
  }
  struct Item {
    vAnswerTarget* target;
    uint32_t code;
    std::unique_ptr<vPrm> value;
    std::unique_ptr<vStatus> report;
  };
  std::deque<Item> queue;
  vDataSocket& session;
  int32_t moduleId;
};

SessionSource* theSource = nullptr;

// Runs the event loop, one answer item of the in-process source per turn
// and whatever the document server's connection has delivered, until done
// or the time is up.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  return bench::runUntil(
      done, timeoutMs,
      [] {
        if (theSource) theSource->deliverOne();
      },
      0);
}

int32_t selectedParagraph(vDescriptorRenderer* r) {
  for (int32_t i = 0; r && i < r->paragraphCount(); ++i)
    if (r->paragraph(i)->isSelected()) return i;
  return -1;
}

// The window's text has come whole.
bool textComplete(CChildTxtFrame* window) {
  CDocPane* pane = window->currentPane();
  auto* r = pane ? dynamic_cast<vTextRenderer*>(pane->renderer()) : nullptr;
  return r && r->isComplete();
}

// The figures of one road.
struct RoadFigures {
  double open = 0;
  double keysP50 = 0, keysP95 = 0;
  size_t queuedAfterKeys = 0;
  double growthMb = 0;
  bool ok = false;
};

// Opens the large document at the word's hit four times (the first warms
// up), presses the keys during the fourth while its tail still arrives,
// then opens and closes 110 windows of a small document (the resident
// growth is taken over the last 100).
RoadFigures measureRoad(const char* name, wxFrame* frame, vInfoModule* module, int32_t doc,
                        int32_t small, vWordListCondition& words) {
  RoadFigures f;
  auto queued = [] { return theSource ? theSource->queue.size() : size_t(0); };
  std::vector<double> opens;
  for (int run = 0; run < 4; ++run) {
    auto* window = new CChildTxtFrame(frame, [](std::unique_ptr<vViewDescriptor>) { return true; });
    window->SetSize(frame->GetClientSize());
    const auto start = Clock::now();
    window->initialize(vMakeHitDescriptor(module, doc, words), false);
    bool painted = false;
    runUntil([&] {
      CDocPane* pane = window->currentPane();
      if (!pane || selectedParagraph(pane->renderer()) < 0) return false;
      pane->Update();
      painted = true;
      return true;
    });
    const auto end = Clock::now();
    if (!painted) {
      std::printf("%s, run %d: no hit painted (kind %d, %d paragraphs)\n", name, run,
                  window->core().currentKind(),
                  window->currentPane() && window->currentPane()->renderer()
                      ? window->currentPane()->renderer()->paragraphCount()
                      : -1);
      window->Destroy();
      runUntil([] { return true; });
      return f;
    }
    if (run > 0) opens.push_back(ms(start, end));
    if (run == 3) {
      // ---- keys while the tail arrives
      std::vector<double> keys;
      CDocPane* pane = window->currentPane();
      Clock::time_point sent, paintedAt;
      bool waiting = false;
      pane->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
        if (waiting) {
          paintedAt = Clock::now();
          waiting = false;
        }
        e.Skip();
      });
      for (int i = 0; i < 20; ++i) {
        const bool pageDown = i % 2 == 0;
        sent = Clock::now();
        waiting = true;
        if (pageDown) {
          int x = 0, y = 0;
          pane->GetViewStart(&x, &y);
          pane->Scroll(x, y + pane->GetClientSize().GetHeight() / 16);
          pane->Refresh(false);
        } else {
          window->runCommand(cmdFindNext);
          pane->Refresh(false);
        }
        runUntil([&] { return !waiting; }, 2000);
        keys.push_back(ms(sent, paintedAt));
      }
      f.queuedAfterKeys = queued();
      f.keysP50 = percentile(keys, 0.5);
      f.keysP95 = percentile(keys, 0.95);
    }
    // The whole text before the window goes.
    runUntil([&] { return queued() == 0 && textComplete(window); }, 60000);
    window->Destroy();
    runUntil([] { return true; });
  }
  f.open = percentile(opens, 0.5);

  // ---- resident memory over 100 windows of a small document
  long before = 0;
  for (int i = 0; i < 110; ++i) {
    if (i == 10) before = residentKb();
    auto* window = new CChildTxtFrame(frame, [](std::unique_ptr<vViewDescriptor>) { return true; });
    window->SetSize(frame->GetClientSize());
    window->initialize(vMakeHitDescriptor(module, small, words), false);
    runUntil([&] { return queued() == 0 && textComplete(window); }, 10000);
    window->Destroy();
    runUntil([] { return true; });
  }
  f.growthMb = double(residentKb() - before) / 1024.0;
  f.ok = true;
  return f;
}

// The document server over a base the sample base tool writes with the
// bench's options, on a free loopback port, and a data source logged in
// to it. Stops the server when it goes.
class ServerRoad {
 public:
  ServerRoad(const std::string& folder, const vsSampleOptions& options) : folder(folder) {
    const std::string build = bench::buildTree().string();
    std::filesystem::create_directories(folder);
    const std::string log = folder + "/server.log";
    std::vector<std::string> tool = {build + "/tools/samplebase",
                                     folder + "/base",
                                     "--modules",
                                     std::to_string(options.modules),
                                     "--docs",
                                     std::to_string(options.documents),
                                     "--seed",
                                     std::to_string(options.seed)};
    if (options.showcase) tool.push_back("--showcase");
    const pid_t maker = bench::spawnProgram(tool, {}, log, true, true);
    int status = 1;
    if (maker > 0) waitpid(maker, &status, 0);
    if (maker <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("server road: the sample base tool failed (%s)\n", log.c_str());
      return;
    }
    if (!bench::writeUsers(folder + "/base/users.sam", 1000)) {
      std::printf("server road: the users file was not written\n");
      return;
    }
    vSetVersionInfo("3, 2, 0, 0", "", "0");
    server = std::make_unique<bench::DocServerProcess>(build + "/apps/docserver", folder + "/base",
                                                       log);
    if (!server->up) {
      std::printf("server road: the document server did not start (%s)\n", log.c_str());
      return;
    }
    source = bench::serverSource(server->port);
    module = bench::firstModule(
        *source, [](const std::function<bool()>& done) { return runUntil(done, 30000); });
    if (!module) std::printf("server road: the server lists no module 1\n");
  }
  ~ServerRoad() { source.reset(); }
  std::string folder;
  std::unique_ptr<bench::DocServerProcess> server;
  std::unique_ptr<vDataSource> source;
  vInfoModule* module = nullptr;
};
} // namespace

int main(int argc, char** argv) {
  if (!bench::startToolkit(argc, argv, "docwindow bench")) return 1;
  vWxUtf8Texts();

  vsSampleOptions options;
  options.documents = 4;
  options.seed = 26;
  options.showcase = true;
  vsSampleGenerator generator(options);
  if (!generator.loadProse()) {
    std::fprintf(stderr, "docwindow bench: fortunes-ru is not installed\n");
    return 1;
  }
  bench::Scratch scratch;
  bench::SampleBase base(generator, scratch.path);
  const int32_t moduleId = base.moduleId();
  const vsSampleModule& m = generator.getModule(0);
  const int32_t doc = int32_t(m.docNo(m.documents + vsShowcaseLarge));
  if (!base.store()) return 1;
  base.release();
  const std::string body = generator.makeShowcaseBody(0, vsShowcaseLarge);
  const std::string html = scratch.path + "/large.html";
  std::ofstream(html, std::ios::binary) << "<HTML><HEAD><META HTTP-EQUIV=\"Content-Type\" "
                                           "CONTENT=\"text/html; charset=windows-1251\">"
                                        << "</HEAD><BODY>" << body << "</BODY></HTML>";
  vDataSocket session(nullptr, 1);
  session.grantAllRights();
  vRegisterTextLoaders();
  SessionSource source(session, moduleId);
  theSource = &source;
  vInfoModule module(moduleId, &source);
  module.setFlags(0x10000u | 0x200000u);
  module.setSession(vRemoteSessionMarker());

  // The search word: a word of the text a third of the way in.
  std::string word;
  {
    size_t at = body.size() / 3;
    at = body.find(' ', at);
    while (at != std::string::npos && word.size() < 6) {
      const size_t end = body.find_first_of(" ,.<;:!?\"", at + 1);
      word = body.substr(at + 1, end - at - 1);
      at = end;
    }
  }
  vWordListCondition words(2, 0);
  words.options = 1;
  words.addWord(word.c_str());
  std::printf("search word: %s\n", vFromCp1251(word.c_str()).c_str());

  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(0, 0), wxSize(1000, 700));
  frame->Show();
  runUntil([&] { return frame->IsShownOnScreen(); }, 5000);
  const int32_t small = int32_t(m.docNo(0));

  // ---- in process: the module answers from the base's own session
  const RoadFigures near = measureRoad("in process", frame, &module, doc, small, words);
  theSource = nullptr;

  // ---- through the document server on loopback
  RoadFigures far;
  {
    ServerRoad road(scratch.path + "/server", options);
    if (road.module) far = measureRoad("document server", frame, road.module, doc, small, words);
  }

  // ---- the peers on the same HTML
  std::vector<double> w3m, office;
  for (int i = 0; i < 3; ++i)
    w3m.push_back(
        bench::spawnTimed({"/usr/bin/w3m", "-dump", "-T", "text/html", "-cols", "100", html}));
  const std::string outDir = scratch.path + "/office";
  if (access("/usr/bin/soffice", X_OK) == 0)
    office.push_back(bench::spawnTimed(
        {"/usr/bin/soffice", "--headless", "--convert-to", "txt:Text", "--outdir", outDir, html}));
  // Ratios only from sides that ran (a failed start times as negative).
  BenchSides sides;
  auto timed = [](const std::vector<double>& v) {
    return !v.empty() && std::all_of(v.begin(), v.end(), [](double t) { return t >= 0; });
  };
  const bool w3mRan = sides.have("w3m -dump", timed(w3m));
  const bool officeRan = sides.have("soffice --convert-to txt", timed(office));
  const double w3mTime = percentile(w3m, 0.5);
  const double officeTime = officeRan ? office[0] : 0.0;
  if (w3mRan) std::printf("w3m -dump: %.1f ms\n", w3mTime);
  if (officeRan) std::printf("soffice --convert-to txt: %.1f ms\n", officeTime);
  const std::pair<const char*, const RoadFigures*> roads[] = {{"in process", &near},
                                                              {"document server", &far}};
  for (const auto& [name, figures] : roads) {
    const RoadFigures& f = *figures;
    if (!sides.have(std::string("the document window ") + name, f.ok)) continue;
    std::printf("%s: opener to the first hit painted %.1f ms (goal <= 300)\n", name, f.open);
    if (w3mRan) std::printf("%s: window / w3m %.2f (goal <= 1)\n", name, f.open / w3mTime);
    if (officeRan) std::printf("%s: window / soffice %.3f\n", name, f.open / officeTime);
    std::printf(
        "%s: key to paint while the tail loads p50 %.1f ms, p95 %.1f ms (goal <= 50); "
        "%zu items still queued after the keys\n",
        name, f.keysP50, f.keysP95, f.queuedAfterKeys);
    std::printf("%s: resident growth over 100 open/close %.2f MB (goal < 5)\n", name, f.growthMb);
  }
  frame->Destroy();
  return sides.finish();
}
