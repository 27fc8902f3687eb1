// The main loop's answer while the administration sheet builds the indexes
// of a module of 50,000 documents, under a display (run it through
// scripts/xvfb-wm.sh):
//
//   bench_adminindex [--docs N] [--runs R]
//
// The base is made once by the sample base tool under
// build/bench/adminindex/<N>, its documents stored and its indexes left
// unmade; each run takes a fresh copy of it (beside it), opened in this
// process with the local data source over it, as the workstation opens a
// local base. Each run opens the
// "Администрирование модулей" sheet over the program's ports (its index
// request sent as the program sends it, its process window the real one),
// queues an index job of the module and runs the window's event loop until
// the job has ended. Meanwhile a probe thread posts an event to the main
// loop every 10 ms and the loop notes how long each waited to be handled;
// p50, p95 and the longest wait of the run are printed against the goal
// (every answer within 50 ms), with the run's length, the number of probes,
// the moment of the longest wait and the longest wait after the run's first
// second (the start: the module taken for administration, the process
// window, made by the sheet when it was idle, filled and shown). The
// medians of the runs' figures are printed last.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "admin/vadminexecutor.h"
#include "admin/vadminjob.h"
#include "admin/vadminprogramports.h"
#include "admin/vjobqueue.h"
#include "admin/vprocessmodel.h"
#include "admin/vwxadminsheet.h"
#include "admin/vwxprocessdlg.h"
#include "bench_roads.h"
#include "bench_toolkit.h"
#include "connect/vanswerbridge.h"
#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "protocol/vsprotocol.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The sample base of N documents, made when missing (in memory when the
// system has a memory file system, then copied in whole): its folder, or an
// empty path with the reason on stderr.
fs::path readyBase(int documents) {
  const fs::path folder = bench::buildTree() / "bench/adminindex" / std::to_string(documents);
  std::printf("%d documents in %s\n", documents, folder.c_str());
  std::fflush(stdout);
  if (fs::exists(folder / "base/base.dts")) return folder / "base";
  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder, error);
  fs::path making = folder;
  if (fs::is_directory("/dev/shm") &&
      fs::space("/dev/shm", error).available > 40000ull * uint64_t(documents))
    making = fs::path("/dev/shm") / ("vlaw-adminindex-" + std::to_string(getpid()));
  fs::remove_all(making / "base", error);
  fs::create_directories(making, error);
  const std::string command = bench::shellQuoted(bench::buildTree() / "tools/samplebase") + " " +
                              bench::shellQuoted(making / "base") + " --modules 1 --docs " +
                              std::to_string(documents) + " --no-index > " +
                              bench::shellQuoted(folder / "samplebase.out") + " 2>&1";
  std::fprintf(stderr, "  $ %s\n", command.c_str());
  const bool made = std::system(command.c_str()) == 0;
  std::error_code copied;
  if (made && making != folder) {
    fs::copy(making / "base", folder / "base.part", fs::copy_options::recursive, copied);
    if (!copied) fs::rename(folder / "base.part", folder / "base", copied);
  }
  if (making != folder) fs::remove_all(making, error);
  if (!made || copied) {
    std::fprintf(stderr, "bench_adminindex: the sample base tool failed (%s)\n",
                 (folder / "samplebase.out").c_str());
    return {};
  }
  return folder / "base";
}

// The program's ports, the module counted active and maintained here (the
// bench's user has every right on it), the process windows the real ones.
class SheetPorts : public vProgramAdminPorts {
 public:
  SheetPorts() : vProgramAdminPorts(nullptr) {}
  bool isActive(vInfoModule&) override { return true; }
  uint32_t rights(vInfoModule&) override { return vsRightAll | vsRightShip | vsRightMaster; }
  void errorBox(const vString& text) override {
    std::fprintf(stderr, "error box: %s\n", vFromCp1251(text.c_str()).c_str());
  }
};

// Posts a stamped event to the main loop every period while it runs; the
// loop's handler notes each one's wait and when it was posted (seconds since
// the start).
class Probe {
 public:
  explicit Probe(std::chrono::milliseconds period) : period(period) {}
  ~Probe() { stop(); }
  void start() {
    first = Clock::now();
    running = true;
    poster = std::thread([this] {
      while (running) {
        const Clock::time_point sent = Clock::now();
        wxTheApp->CallAfter([this, sent] {
          const double waited =
              std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
          std::lock_guard<std::mutex> g(lock);
          waits.push_back(waited);
          if (sent - first >= std::chrono::seconds(1))
            longestLater = std::max(longestLater, waited);
          else
            longestEarly = std::max(longestEarly, waited);
          if (waited > longest) {
            longest = waited;
            longestAt = std::chrono::duration<double>(sent - first).count();
          }
        });
        std::this_thread::sleep_until(sent + period);
      }
    });
  }
  void stop() {
    running = false;
    if (poster.joinable()) poster.join();
  }
  std::vector<double> taken() {
    std::lock_guard<std::mutex> g(lock);
    return std::move(waits);
  }
  double longestWaitAt() {
    std::lock_guard<std::mutex> g(lock);
    return longestAt;
  }
  // The longest wait of the events posted after the first second.
  double longestAfterStart() {
    std::lock_guard<std::mutex> g(lock);
    return longestLater;
  }
  // The longest wait of the events posted in the first second.
  double longestAtStart() {
    std::lock_guard<std::mutex> g(lock);
    return longestEarly;
  }

 private:
  const std::chrono::milliseconds period;
  std::atomic<bool> running{false};
  std::thread poster;
  std::mutex lock;
  std::vector<double> waits;
  double longest = -1, longestAt = 0, longestLater = 0, longestEarly = 0;
  Clock::time_point first;
};

struct RunFigures {
  bool ok = false;
  double seconds = 0, p50 = 0, p95 = 0, max = 0, maxAt = 0, maxLater = 0, maxEarly = 0;
  size_t probes = 0;
  std::string why;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

RunFigures indexRun(vInfoModule* module) {
  RunFigures f;
  // The rights the local base's session gives the bench's user.
  module->setFlags(vsRightAll | vsRightShip | vsRightMaster);
  // The sheet makes its process window as the program's sheet does.
  auto* sheet = new CModuleAdminSheet(nullptr, 0, nullptr, std::make_unique<SheetPorts>());
  sheet->Show();
  bench::runUntil([] { return false; }, 300);

  vAdminExecutor& executor = sheet->executor();
  sheet->queue().add(std::make_unique<CAdminJob>(jkIndex, module, false));
  const CAdminJob* job = sheet->queue().job(0);
  Probe probe(std::chrono::milliseconds(10));
  wxGUIEventLoop loop;
  bool started = false;
  // Ends the loop once the job has ended (looked at on the main thread by
  // every idle turn and every probe).
  auto watch = [&] {
    if (started && !executor.isBusy() && loop.IsRunning()) loop.Exit();
  };
  sheet->Bind(wxEVT_IDLE, [&](wxIdleEvent& e) {
    watch();
    e.Skip();
  });
  wxTimer ender;
  ender.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { watch(); });
  ender.Start(20);
  const Clock::time_point begin = Clock::now();
  wxTheApp->CallAfter([&] {
    probe.start();
    sheet->startJobs();
    started = true;
  });
  loop.Run();
  f.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  ender.Stop();
  probe.stop();
  bench::runUntil([] { return false; }, 100);
  const std::vector<double> waits = probe.taken();
  f.probes = waits.size();
  f.p50 = percentile(waits, 0.5);
  f.p95 = percentile(waits, 0.95);
  f.max = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
  f.maxAt = probe.longestWaitAt();
  f.maxLater = probe.longestAfterStart();
  f.maxEarly = probe.longestAtStart();
  if (job->getState() != jsDone) {
    f.why = "the index job ended in state " + std::to_string(int(job->getState()));
    if (executor.process()) f.why += ": " + vFromCp1251(executor.process()->getLog().c_str());
  } else {
    f.ok = true;
  }
  sheet->Close(true);
  bench::runUntil([] { return false; }, 300);
  return f;
}

double median(std::vector<double> v) {
  return percentile(std::move(v), 0.5);
}

} // namespace

int main(int argc, char** argv) {
  int documents = 50000;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--docs") == 0 && i + 1 < argc)
      documents = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else
      return std::fprintf(stderr, "usage: bench_adminindex [--docs N] [--runs R]\n"), 2;
  }
  if (!bench::startToolkit(1, argv, "bench_adminindex")) return 1;
  const fs::path base = readyBase(documents);
  if (base.empty()) return 1;

  const bench::RoadSession session = bench::startRoads("adminindex");
  // Answers that workers queue for the main thread wake it, as the main
  // frame has them.
  vAnswerQueue::setWakeHook([] {
    if (wxTheApp) wxTheApp->CallAfter([] { vAnswerQueue::current()->pump(0); });
  });
  vRegisterAdminPages();

  std::vector<RunFigures> figures;
  const fs::path copy = base.parent_path() / "run";
  for (int r = 0; r < runs; ++r) {
    std::error_code error;
    fs::remove_all(copy, error);
    fs::copy(base, copy, fs::copy_options::recursive, error);
    if (error) {
      std::fprintf(stderr, "bench_adminindex: the base cannot be copied: %s\n",
                   error.message().c_str());
      break;
    }
    RunFigures f;
    f.why = "the base cannot be opened in process";
    bench::inProcess(session, copy.string(), "bench_adminindex",
                     [&](vInfoModule* module) { f = indexRun(module); });
    if (!f.ok) {
      std::printf("  run %d: %s\n", r + 1, f.why.c_str());
      figures.clear();
      break;
    }
    std::printf(
        "  run %d: index %.1f s, %zu probes: p50 %.2f ms, p95 %.2f ms, max %.2f ms "
        "(%.2f s into the run); in the first second %.2f ms, after it %.2f ms\n",
        r + 1, f.seconds, f.probes, f.p50, f.p95, f.max, f.maxAt, f.maxEarly, f.maxLater);
    std::fflush(stdout);
    figures.push_back(f);
  }
  {
    std::error_code error;
    fs::remove_all(copy, error);
  }
  vAnswerQueue::setWakeHook(nullptr);
  bench::endRoads(session);
  if (figures.empty()) return 1;

  std::vector<double> p50, p95, max, later;
  for (const RunFigures& f : figures) {
    p50.push_back(f.p50);
    p95.push_back(f.p95);
    max.push_back(f.max);
    later.push_back(f.maxLater);
  }
  const double worst = *std::max_element(max.begin(), max.end());
  const double worstLater = *std::max_element(later.begin(), later.end());
  std::printf(
      "main loop's answer during the index job (median of %zu runs): p50 %.2f ms, "
      "p95 %.2f ms, max %.2f ms (worst run %.2f ms; after the start %.2f ms)\n",
      figures.size(), median(p50), median(p95), median(max), worst, worstLater);
  std::printf("goal: every answer within 50 ms: %s (after the start: %s)\n",
              worst <= 50 ? "met" : "missed", worstLater <= 50 ? "met" : "missed");
  wxEntryCleanup();
  return 0;
}
