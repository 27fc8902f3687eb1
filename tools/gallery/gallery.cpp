// gallery OUT [--scale 2]: opens each window state of the workstation and
// saves OUT/<state>.png, the screen's pixels as the X server holds them once
// the windows are idle (read from the root window, gallery_screen.cpp). Run
// it under a display: xvfb-run -a -s "-screen 0 1280x1024x24" gallery OUT. With
// --scale 2 it re-runs itself with GDK_SCALE=2.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/window.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "connect/vanswerbridge.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "gallery/gallery.h"
#include "shell/vwxapp.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "wxplaceheld.h"

namespace gallery {

namespace {
std::string out;
int failures = 0;

struct Entry {
  int rank;
  std::string name;
  States states;
};
std::vector<Entry>& entries() {
  static std::vector<Entry> all;
  return all;
}
} // namespace

Registration::Registration(int rank, const char* name, States states) {
  entries().push_back({rank, name, std::move(states)});
}

void settle(int ms) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto until = start + std::chrono::milliseconds(ms);
  // A short wait ends once nothing has happened for kQuiet: no event, no
  // idle work asking for more, no answer. A longer one is a state's own
  // wait for a timer or an animation, and runs its whole time.
  constexpr auto kQuiet = std::chrono::milliseconds(150);
  const bool untilQuiet = ms <= 400;
  auto lastBusy = start;
  for (auto now = start; now < until; now = Clock::now()) {
    bool busy = false;
    if (wxTheApp->HasPendingEvents()) {
      wxTheApp->ProcessPendingEvents();
      busy = true;
    }
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
      while (loop->Pending()) {
        loop->Dispatch();
        busy = true;
      }
      if (loop->ProcessIdle()) busy = true;
    }
    if (vAnswerQueue::current()->pump(10) > 0) busy = true;
    if (busy)
      lastBusy = Clock::now();
    else if (untilQuiet && Clock::now() - lastBusy >= kQuiet)
      break;
  }
  // A plain yield: a safe one disables every window while it runs, and the
  // pictures would catch the dialogs drawn disabled.
  wxTheApp->Yield(true);
}

bool settleUntil(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < until) settle(20);
  return done();
}

void focus(wxWindow* window) {
  window->Raise();
  window->SetFocus();
  settleUntil([&] { return wxWindow::FindFocus() != nullptr &&
                           wxGetTopLevelParent(wxWindow::FindFocus()) == window; });
}

void present(wxWindow* window) {
  window->Show();
  settleUntil([&] { return window->IsShownOnScreen(); });
  focus(window);
  // The window manager may still move the window to centre or fit it.
  settleUntil(vPlaceHeld(window));
}

bool grab(const char* name) {
  settle();
  // The pixels are read in process: a grabbing program started per picture
  // cost a second of its own at twice the scale.
  bool ok = saveScreen(out + "/" + name + ".png");
  std::printf("%s %s/%s.png\n", ok ? "saved" : "FAILED", out.c_str(), name);
  return ok;
}

int grabDialog(wxWindow* dialog, const char* name) {
  present(dialog);
  const int failed = grab(name) ? 0 : 1;
  dialog->Destroy();
  settle(100);
  return failed;
}

void fail(const char* what) {
  std::fprintf(stderr, "gallery: %s\n", what);
  ++failures;
}

} // namespace gallery

namespace {

class GalleryApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gallery OUT [--scale 2] [--shard K/N] [--only NAME,...]\n"
                         "       gallery --grab FILE\n");
    return 2;
  }
  // --grab FILE: only the screen as it is, to FILE (checked against another
  // grabber by the tests).
  if (std::string(argv[1]) == "--grab") {
    wxApp::SetInstance(new GalleryApp);
    if (argc != 3 || !wxEntryStart(argc, argv)) return 2;
    const bool saved = gallery::saveScreen(argv[2]);
    wxEntryCleanup();
    return saved ? 0 : 1;
  }
  gallery::out = argv[1];
  // --shard K/N: only the window-state files whose place in rank order is K
  // modulo N (from 0), so that several displays make the pictures at once.
  int shard = 0, shards = 1;
  for (int i = 2; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--shard" &&
        (std::sscanf(argv[i + 1], "%d/%d", &shard, &shards) != 2 || shards < 1 || shard < 0 ||
         shard >= shards)) {
      std::fprintf(stderr, "gallery: --shard takes K/N with 0 <= K < N\n");
      return 2;
    }
  // --only A,B: only the window-state files of those names.
  std::string only;
  for (int i = 2; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--only") only = argv[i + 1];
  for (int i = 2; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--scale" && !std::getenv("GDK_SCALE")) {
      setenv("GDK_SCALE", argv[i + 1], 1);
      execv("/proc/self/exe", argv);
      return 1;
    }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "gallery: no display (run it under xvfb-run)\n");
    return 2;
  }
  vSetVersionInfo("3, 2, 0, 0", "Linux", "1");
  vCreateFolder(gallery::out.c_str());
  // A private work folder and tips of our own.
  char pattern[] = "/tmp/vlaw-gallery-XXXXXX";
  std::string scratch = mkdtemp(pattern);
  setenv("XDG_CONFIG_HOME", (scratch + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", scratch.c_str(), 1);
  std::string tips = scratch + "/vlaw.tip";
  if (FILE* f = std::fopen(tips.c_str(), "wb")) {
    std::fputs(vToCp1251("; Советы\nЧтобы найти документ по его реквизитам, откройте окно "
                         "поиска и заполните известные поля: вид, номер, дату принятия.\n")
                   .c_str(),
               f);
    std::fclose(f);
  }

  vWxUtf8Texts();
  wxApp::SetInstance(new GalleryApp);
  if (!wxEntryStart(argc, argv)) return 1;
  wxTheApp->CallOnInit();
  // The toolkit's own texts in Russian, as in the program.
  vWxRussianTexts();
  wxEventLoop loop;
  wxEventLoopBase::SetActive(&loop);
  int failed = 0;
  {
    vIniFile profile((scratch + "/vlaw.ini").c_str());
    gallery::Context context;
    context.profile = &profile;
    context.scratch = scratch;
    context.tips = tips;
    // The splash shows for the first part only, and only when the shell's
    // states are made: its picture is their first, and elsewhere it would
    // cover every later one.
    SetSplashFlag(shard == 0 &&
                  (only.empty() || ("," + only + ",").find(",shell,") != std::string::npos));
    context.frame = new CMainFrame(profile, "");
    context.frame->Show();
    context.frame->Maximize();
    // Under a window manager the frame fills the screen's work area.
    gallery::settleUntil(
        [&] { return context.frame->IsMaximized() && context.frame->GetSize().x > 600; });
    auto& all = gallery::entries();
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.rank < b.rank; });
    for (size_t n = 0; n < all.size(); ++n) {
      auto& entry = all[n];
      if (int(n % size_t(shards)) != shard) continue;
      if (!only.empty() && ("," + only + ",").find("," + entry.name + ",") == std::string::npos)
        continue;
      int group = entry.states(context);
      if (group) std::fprintf(stderr, "gallery: %d failed in %s\n", group, entry.name.c_str());
      failed += group;
    }
    context.frame->Destroy();
    gallery::settle(100);
  }
  failed += gallery::failures;
  wxEventLoopBase::SetActive(nullptr);
  wxEntryCleanup();
  std::string cleanup = "rm -rf '" + scratch + "'";
  std::system(cleanup.c_str());
  return failed ? 1 : 0;
}
