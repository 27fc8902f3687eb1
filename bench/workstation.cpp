// Workstation start-up beside Debian's recoll on the same documents, under
// the X display of the environment (run it through scripts/xvfb-wm.sh, which
// gives a virtual display with a window manager; scripts/bench.sh does).
//
//   bench_workstation [--docs N[,N...]] [--runs R]
//
// For each size N (200 and 2000 unless given) it makes once, in
// build/bench/workstation/<N>: a sample base of one module of N documents
// with tools/samplebase, the same documents as text files
// (samplebase --export-text) indexed by recollindex, a program folder with
// the workstation and its users, and a work folder whose data-source list
// opens the base in process with a saved password. Then it starts each
// program R times after one run that warms the caches and measures from the
// start to the program's main window holding the keyboard focus (the
// window manager's active window, owned by the started process). Both
// programs are timed by the same event: the window that ends up holding
// the focus took it with the title it keeps, and kept both for a settling
// second; a window that holds the focus on the way (a splash, a dialog, a
// window whose title is still to come) does not count. For the workstation
// the splash comes first and takes a key at once, as a user's first key
// would end it. The resident memory is read half a second after that
// event. Prints the medians, the ratio workstation / recoll and the growth
// over the sizes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "bench_ratio.h"
#include "bench_session.h"
#include "bench_textbase.h"
#include "connect/vsavedpassword.h"
#include "foundation/vinifile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::kLogin;
using bench::kPassword;

// How long the focused window and its title must stay the same for the
// program to count as settled in it.
constexpr double kSettledSeconds = 1.0;

struct Sample {
  double firstWindow = 0; // the first window of the program held the focus (s)
  double ready = 0;       // the window it settled in took the focus with its title (s)
  long rssKb = 0;
  std::string name; // the main window's title
  bool ok = false;
};

long residentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

class Watch {
 public:
  Watch() : display(XOpenDisplay(nullptr)) {
    if (!display) return;
    // A window may go between the question and the answer: not an error.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    root = DefaultRootWindow(display);
    activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
    utf8Atom = XInternAtom(display, "UTF8_STRING", False);
    XSelectInput(display, root, PropertyChangeMask);
  }
  ~Watch() {
    if (display) XCloseDisplay(display);
  }
  bool ok() const { return display != nullptr; }

  // The active window, its process and title.
  Window active(long& pid, std::string& name) {
    pid = 0;
    name.clear();
    Window w = windowProperty(root, activeAtom);
    if (w == None) return None;
    pid = cardinalProperty(w, pidAtom);
    name = textProperty(w);
    return w;
  }
  void pressKey(KeySym key) {
    KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XFlush(display);
  }
  // Waits for an event of the root window (or a few milliseconds).
  void wait(int ms) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
    }
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    ::poll(&p, 1, ms);
  }

 private:
  Window windowProperty(Window w, Atom property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    Window out = None;
    if (XGetWindowProperty(display, w, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1)
      out = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return out;
  }
  long cardinalProperty(Window w, Atom property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long out = 0;
    if (XGetWindowProperty(display, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && count == 1)
      out = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return out;
  }
  std::string textProperty(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(display, w, nameAtom, 0, 256, False, utf8Atom, &type, &format, &count,
                           &after, &data) == Success &&
        data)
      out.assign(reinterpret_cast<char*>(data), count);
    if (data) XFree(data);
    return out;
  }

  Display* display = nullptr;
  Window root = None;
  Atom activeAtom = None, pidAtom = None, nameAtom = None, utf8Atom = None;
};

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// One start of a program: from the spawn to the moment the window it
// settles in took the focus with the title it keeps (the same event for
// every program). A window titled splashTitle, when it holds the focus,
// gets a key.
Sample startOnce(Watch& screen, const std::vector<std::string>& argv,
                 const std::vector<std::string>& env, const char* splashTitle) {
  Sample s;
  const Clock::time_point start = Clock::now();
  const pid_t pid = bench::spawnProgram(argv, env);
  if (pid < 0) return s;
  auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  bool keySent = false;
  // The focused window of the program and its title, since when the two
  // have held, and the resident memory half a second after that.
  Window holder = None;
  std::string title;
  double since = 0;
  long rssKb = 0;
  while (seconds() < 60) {
    long owner = 0;
    std::string name;
    const Window w = screen.active(owner, name);
    const double now = seconds();
    if (w == None || owner != pid) {
      holder = None;
    } else {
      if (s.firstWindow == 0) s.firstWindow = now;
      if (w != holder || name != title) {
        holder = w;
        title = name;
        since = now;
        rssKb = 0;
      }
      if (splashTitle && name == splashTitle) {
        if (!keySent) screen.pressKey(XK_space);
        keySent = true;
      } else if (!name.empty()) {
        if (rssKb == 0 && now - since >= 0.5) rssKb = residentKb(pid);
        if (rssKb != 0 && now - since >= kSettledSeconds) {
          s.ready = since;
          s.rssKb = rssKb;
          s.name = name;
          s.ok = true;
          break;
        }
      }
    }
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return s;
    screen.wait(2);
  }
  stop(pid);
  return s;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Result {
  int docs = 0;
  double oursFirst = 0, ours = 0, oursCold = 0, recoll = 0, recollCold = 0;
  long oursRss = 0, recollRss = 0;
  bool oursOk = false, recollOk = false;
};

struct Measured {
  double first = 0, ready = 0, cold = 0;
  long rss = 0;
  bool ok = false;
};

Measured measure(Watch& screen, const char* what, const std::vector<std::string>& argv,
                 const std::vector<std::string>& env, const char* splash, int runs,
                 const std::function<void()>& before) {
  Measured m;
  std::vector<double> firsts, readies, rss;
  for (int r = 0; r <= runs; ++r) {
    before();
    Sample s = startOnce(screen, argv, env, splash);
    if (!s.ok) {
      std::printf("  %s: did not settle in a focused, titled window within a minute\n", what);
      return m;
    }
    std::printf("  %s run %d: first window %.3f s, \"%s\" focused %.3f s, RSS %ld KiB%s\n", what, r,
                s.firstWindow, s.name.c_str(), s.ready, s.rssKb, r == 0 ? " (warm-up)" : "");
    std::fflush(stdout);
    if (r == 0) {
      m.cold = s.ready;
      continue;
    }
    firsts.push_back(s.firstWindow);
    readies.push_back(s.ready);
    rss.push_back(double(s.rssKb));
  }
  m.first = median(firsts);
  m.ready = median(readies);
  m.rss = long(median(rss));
  m.ok = true;
  return m;
}

// Everything of one size, made once and kept for later runs.
bool prepare(const fs::path& folder, int docs) {
  const fs::path build = bench::buildTree();
  std::string why;
  if (!bench::makeTextBase(folder, docs, why)) {
    std::fprintf(stderr, "bench_workstation: %s\n", why.c_str());
    return false;
  }
  std::error_code error;

  // The program folder: the workstation as built now, and the base's users.
  const fs::path program = folder / "program";
  fs::create_directories(program, error);
  fs::remove(program / "vlaw", error);
  fs::create_hard_link(build / "apps/vlaw", program / "vlaw", error);
  if (error) fs::copy_file(build / "apps/vlaw", program / "vlaw", error);
  if (error) {
    std::fprintf(stderr, "bench_workstation: cannot place the workstation in %s\n",
                 program.c_str());
    return false;
  }
  if (!fs::exists(program / "central.sam") &&
      !bench::writeUsers((program / "central.sam").string()))
    return false;

  // The work folder: one data source, the base in process, its password
  // saved; no tips at start.
  const fs::path config = folder / "config";
  const fs::path work = config / "vlaw";
  fs::create_directories(work, error);
  ::chmod(config.c_str(), 0700);
  ::chmod(work.c_str(), 0700);
  vSetPasswordKeyPath((work / "password.key").string());
  std::string stored;
  if (!vProtectPassword(vString(kPassword), stored)) return false;
  {
    vIniFile sources((work / "servers.ini").c_str());
    sources.deleteAll();
    sources.setInt("Server0", "Type", 1);
    sources.setString("Server0", "Host", "localbase");
    sources.setString("Server0", "Port", (folder / "base/base.dts").c_str());
    sources.setString("Server0", "Name", "Local");
    sources.setString("Server0", "LN", kLogin);
    sources.setInt("Server0", "SavePass", 1);
    sources.setBinary("Server0", "LP", stored.data(), uint32_t(stored.size()));
    sources.setModified(true);
    if (!sources.save()) return false;
  }
  return true;
}

// No tips at start. The program's first start in a work folder empties the
// profile (its version step), so this is said again before every start.
void noTips(const fs::path& folder) {
  vIniFile profile((folder / "config/vlaw/vlaw.ini").c_str());
  profile.setInt("Tip", "StartUp", 1);
  profile.setModified(true);
  profile.save();
}

} // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {200, 2000};
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--docs") == 0 && i + 1 < argc) {
      sizes.clear();
      for (const char* p = argv[++i]; *p;) {
        char* end = nullptr;
        long n = std::strtol(p, &end, 10);
        if (end == p || n < 1) return std::fprintf(stderr, "bad --docs\n"), 2;
        sizes.push_back(int(n));
        p = *end == ',' ? end + 1 : end;
      }
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: bench_workstation [--docs N[,N...]] [--runs R]\n");
      return 2;
    }
  }
  Watch screen;
  if (!screen.ok()) {
    std::fprintf(stderr, "bench_workstation: no X display; run it as scripts/xvfb-wm.sh %s\n",
                 argv[0]);
    return 1;
  }
  if (std::system("command -v recoll > /dev/null && command -v recollindex > /dev/null") != 0) {
    std::fprintf(stderr, "bench_workstation: recoll is missing (scripts/install-deps.sh bench)\n");
    return 1;
  }

  std::vector<Result> results;
  for (int docs : sizes) {
    const fs::path folder = bench::textBaseFolder(docs);
    std::printf("%d documents in %s\n", docs, folder.c_str());
    std::fflush(stdout);
    if (!prepare(folder, docs)) {
      std::fprintf(stderr, "bench_workstation: %s could not be made\n", folder.c_str());
      return 1;
    }
    auto var = [&](const char* name, const fs::path& value) {
      return std::string(name) + "=" + value.string();
    };
    const fs::path runtime = folder / "run";
    const std::vector<std::string> env = {var("HOME", folder / "home"),
                                          var("XDG_CONFIG_HOME", folder / "config"),
                                          var("XDG_STATE_HOME", folder / "state"),
                                          var("XDG_DATA_HOME", folder / "data"),
                                          var("XDG_RUNTIME_DIR", runtime),
                                          var("XDG_CACHE_HOME", folder / "cache")};
    auto freshRuntime = [&] {
      std::error_code error;
      fs::remove_all(runtime, error);
      fs::create_directories(runtime, error);
      ::chmod(runtime.c_str(), 0700);
    };
    Result r;
    r.docs = docs;
    Measured ours =
        measure(screen, "vlaw", {(folder / "program/vlaw").string()}, env, "splash", runs, [&] {
          freshRuntime();
          noTips(folder);
        });
    Measured peer =
        measure(screen, "recoll", {"/usr/bin/recoll", "-c", (folder / "recoll").string()}, env,
                nullptr, runs, freshRuntime);
    r.oursOk = ours.ok;
    r.recollOk = peer.ok;
    r.oursFirst = ours.first;
    r.ours = ours.ready;
    r.oursCold = ours.cold;
    r.oursRss = ours.rss;
    r.recoll = peer.ready;
    r.recollCold = peer.cold;
    r.recollRss = peer.rss;
    results.push_back(r);
  }

  // Figures only from sides that ran ("&": each missing side is named).
  BenchSides sides;
  auto ran = [&](const Result& r) {
    const std::string at = " at " + std::to_string(r.docs) + " documents";
    return sides.have("vlaw" + at, r.oursOk) & sides.have("recoll" + at, r.recollOk);
  };
  std::printf(
      "\nstart to the focused window each program settles in, with its title, median of %d "
      "runs after a warm-up run\n",
      runs);
  std::printf("%10s %12s %10s %10s %10s %10s %8s\n", "documents", "vlaw splash", "vlaw", "vlaw RSS",
              "recoll", "recoll RSS", "ratio");
  for (const Result& r : results) {
    if (!ran(r)) continue;
    std::printf("%10d %11.3fs %9.3fs %7ld MB %9.3fs %7ld MB %8.2f\n", r.docs, r.oursFirst, r.ours,
                r.oursRss / 1024, r.recoll, r.recollRss / 1024, r.ours / r.recoll);
  }
  if (results.size() > 1 && sides.missing().empty())
    std::printf("growth from %d to %d documents: vlaw x%.2f, recoll x%.2f\n", results.front().docs,
                results.back().docs, results.back().ours / results.front().ours,
                results.back().recoll / results.front().recoll);
  std::printf(
      "goal: vlaw at most 1.5 s warm and at most recoll's time (ratio <= 1.0), flat over "
      "the sizes\n");
  return sides.finish();
}
