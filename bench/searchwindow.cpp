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

#include "bench_textbase.h"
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
using Clock = std::chrono::steady_clock;

constexpr const char* kLogin = "bench";
constexpr const char* kPassword = "bench-pw";

double ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Runs the event loop and the main thread's answer queue until done or the
// time is up.
bool runUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto queue = vAnswerQueue::current();
  while (!done()) {
    if (Clock::now() > until) return false;
    wxTheApp->ProcessPendingEvents();
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
      while (loop->Pending()) loop->Dispatch();
      loop->ProcessIdle();
    }
    queue->pump(1);
  }
  return true;
}

bool writeUsers(const std::string& path) {
  vSetPasswordIterations(2000);
  vSecUserList list;
  auto* user = new vSecUser;
  user->setFields(kLogin, "Bench", "", 5, 1, "VP", 1);
  user->setPassword(kPassword);
  user->setModuleRights(1, true, true, true, true, true);
  list.add(user);
  vFileStream f;
  return f.openWrite(path.c_str()) && list.put(&f) && f.close();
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

// A program run to its exit, output dropped; milliseconds, -1 on failure.
double spawnTimed(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "HOME=", 5) != 0) envp.push_back(*e);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return ms(start, Clock::now());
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

int freeLoopbackPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

bool portOpen(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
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
  wxApp::SetInstance(new wxApp);
  // The toolkit is given the program's name alone: its own parser does not
  // know the benchmark's options.
  int toolkitArgc = 1;
  char* toolkitArgv[] = {argv[0], nullptr};
  if (!wxEntryStart(toolkitArgc, toolkitArgv)) {
    std::fprintf(stderr, "bench_searchwindow: no display (run it through scripts/xvfb-wm.sh)\n");
    return 1;
  }
  wxTheApp->CallOnInit();
  wxEventLoopBase::SetActive(new wxEventLoop);

  const fs::path folder = bench::textBaseFolder(documents);
  std::printf("%d documents in %s\n", documents, folder.c_str());
  std::fflush(stdout);
  std::string why;
  if (!bench::makeTextBase(folder, documents, why)) {
    std::fprintf(stderr, "bench_searchwindow: %s\n", why.c_str());
    return 1;
  }
  const std::string base = (folder / "base").string();

  // The work folder of this run (the shell's hooks read and write there).
  const fs::path work =
      fs::temp_directory_path() / ("vlaw-bench-search-" + std::to_string(getpid()));
  fs::create_directories(work);
  vShellHooks() = vShellHookTable();
  vShellHooks().workFolder.assign((work.string() + "/").c_str());
  vShellHooks().messageBox = [](const char* text, uint32_t) {
    std::fprintf(stderr, "message: %s\n", vFromCp1251(text).c_str());
    return vIdNo;
  };
  vSetVersionInfo("3, 2, 0, 0", "", "0");
  createGlobalObjects();
  const uint32_t longSetStart = vLongSet::getStart();
  const uint16_t setStart = vSet::getStart();

  // Over loopback: the document server on the same base, first: the base
  // opened in this process stays held by it until the process ends, and a
  // server would be refused it.
  RoadFigures far;
  {
    writeUsers(base + "/users.sam");
    const int port = freeLoopbackPort();
    const std::string server = (bench::buildTree() / "apps/docserver").string();
    const std::string out = (work / "docserver.out").string();
    const std::string box = base + "/serverbox/";
    std::vector<char*> args;
    std::vector<std::string> words = {server,        base, "--port", std::to_string(port),
                                      "--log-level", "1",  "--box",  box};
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const bool started =
        posix_spawn(&pid, server.c_str(), &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    bool up = false;
    for (int i = 0; started && i < 600 && !up; ++i) {
      up = portOpen(port);
      if (!up) usleep(50000);
    }
    if (up) {
      auto source = std::make_unique<vDataSource>("127.0.0.1", std::to_string(port).c_str());
      source->setConnection("remote", kLogin, kPassword, false, "", "", "", "", false);
      struct Ended : vAnswerTarget {
        bool ended = false;
        void onNotify(uint32_t, const void* v) override { ended = ended || v == nullptr; }
      } list;
      source->sendRequest(RQ_GETMODULELIST, 0, nullptr, &list, 0);
      runUntil([&] { return list.ended; });
      if (vInfoModule* module = source->findModule(1)) {
        vActiveModules().add(module);
        std::printf("over loopback:\n");
        far = measureRoad(module, runs, "loopback");
        vActiveModules().forgetAll();
      } else {
        far.why = "the server's module list has no module 1";
      }
      source.reset();
      runUntil([] { return false; }, 100);
    } else {
      // Its words (the work folder goes at the end of the run).
      std::ifstream said(out);
      std::string line, words;
      while (std::getline(said, line) && words.size() < 400) words += " " + line;
      far.why = "the document server did not start:" + words;
    }
    if (started) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }

  // In process: the base opened here, the local data source's worker.
  RoadFigures near;
  {
    d_closedb();
    d_clearoption(0x7FFFFFFF);
    d_setoption(3 | DBO_NOTAF);
    auto engineLog = std::make_unique<vLogger>(0, (work / "engine").c_str());
    auto logins = std::make_unique<vsLoginList>();
    dbsCreateBase();
    dbsGetBase()->setProgramFolder(base.c_str());
    if (dbsReadConfig(nullptr) != 1 || !writeUsers(centralUsersFilePath().c_str())) {
      std::fprintf(stderr, "bench_searchwindow: the base cannot be opened in process\n");
      return 1;
    }
    auto source = std::make_unique<vDataSource>("localbase", (base + "/none.dts").c_str());
    source->setLocalLogin("local", kLogin, kPassword);
    auto module = std::make_unique<vInfoModule>(
        (base + "/law/law.mdf").c_str(), (base + "/law/src").c_str(), (base + "/law/arx").c_str(),
        (base + "/law/images").c_str(), source.get());
    vActiveModules().add(module.get());
    std::printf("in process:\n");
    near = measureRoad(module.get(), runs, "in process");
    vActiveModules().forgetAll();
    module.reset();
    source.reset();
    runUntil([] { return false; }, 100);
    dbsDestroyBase();
    logins.reset();
    engineLog.reset();
    d_closedb();
    vLongSet::setStart(longSetStart);
    vSet::setStart(setStart);
  }

  // recollq for a word of the same documents.
  const std::string word = wordOfTexts(folder / "text");
  std::vector<double> peer;
  const std::vector<std::string> env = {"HOME=" + (folder / "home").string()};
  const std::vector<std::string> query = {"recollq", "-c", (folder / "recoll").string(), "-n",
                                          "0-20", word};
  for (int r = 0; r <= runs && !word.empty(); ++r) {
    const double t = spawnTimed(query, env);
    if (t < 0) {
      peer.clear();
      break;
    }
    if (r > 0) peer.push_back(t);
  }
  const double peer50 = percentile(peer, 0.5), peer95 = percentile(peer, 0.95);

  std::printf("\n%-14s %10s %10s %10s %8s\n", "road", "cold ms", "p50 ms", "p95 ms", "ratio");
  for (const auto& [name, f] : {std::pair<const char*, RoadFigures&>{"in process", near},
                                std::pair<const char*, RoadFigures&>{"loopback", far}}) {
    if (!f.ok) {
      std::printf("%-14s not measured: %s\n", name, f.why.c_str());
      continue;
    }
    std::printf("%-14s %10.1f %10.1f %10.1f %8.2f\n", name, f.cold, f.p50, f.p95,
                peer50 > 0 ? f.p50 / peer50 : 0.0);
  }
  if (peer.empty())
    std::printf("%-14s not measured (recollq failed for \"%s\")\n", "recollq", word.c_str());
  else
    std::printf("%-14s %10s %10.1f %10.1f   (\"%s\", start to exit)\n", "recollq", "-", peer50,
                peer95, word.c_str());
  std::printf("goal: p50 <= 100 ms warm, <= 1000 ms cold, ratio to recollq's p50 <= 1.0\n");

  destroyGlobalObjects();
  std::error_code ec;
  fs::remove_all(work, ec);
  wxEntryCleanup();
  return near.ok && far.ok ? 0 : 1;
}
