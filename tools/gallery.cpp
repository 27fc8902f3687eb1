// gallery OUT [--scale 2]: opens each window state of the workstation and
// saves OUT/<state>.png, the screen's pixels as the X server holds them once
// the windows are idle (ImageMagick's import reads them). Run it under a
// display: xvfb-run -a -s "-screen 0 1280x1024x24" gallery OUT. With
// --scale 2 it re-runs itself with GDK_SCALE=2.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/html/helpctrl.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "connect/vanswerbridge.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "shell/vworkfolder.h"
#include "shell/vwxabout.h"
#include "shell/vwxapp.h"
#include "shell/vwxhelp.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/vwxstatusbar.h"
#include "shell/vwxtipdlg.h"

namespace {

std::string out;

// Runs the event loop until nothing is pending for a while, then lets the
// X server finish drawing.
void settle(int ms = 400) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    wxTheApp->ProcessPendingEvents();
    if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
      while (loop->Pending()) loop->Dispatch();
      loop->ProcessIdle();
    }
    vAnswerQueue::current()->pump(10);
  }
  wxTheApp->SafeYield(nullptr, true);
}

// Runs the event loop until a window state holds (at most 5 s).
bool settleUntil(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done() && std::chrono::steady_clock::now() < until) settle(20);
  return done();
}

// The window comes to the front with the keyboard focus, so that it is
// drawn as the active one.
void focus(wxWindow* window) {
  window->Raise();
  window->SetFocus();
  settleUntil([&] { return wxWindow::FindFocus() != nullptr &&
                           wxGetTopLevelParent(wxWindow::FindFocus()) == window; });
}

bool grab(const char* name) {
  settle();
  std::string command = "import -window root '" + out + "/" + name + ".png'";
  bool ok = std::system(command.c_str()) == 0;
  std::printf("%s %s/%s.png\n", ok ? "saved" : "FAILED", out.c_str(), name);
  return ok;
}

class GalleryApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gallery OUT [--scale 2]\n");
    return 2;
  }
  out = argv[1];
  if (argc > 3 && std::string(argv[2]) == "--scale" && !std::getenv("GDK_SCALE")) {
    setenv("GDK_SCALE", argv[3], 1);
    execv("/proc/self/exe", argv);
    return 1;
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "gallery: no display (run it under xvfb-run)\n");
    return 2;
  }
  vSetVersionInfo("3, 2, 0, 0", "Linux", "1");
  vCreateFolder(out.c_str());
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
  wxEventLoop loop;
  wxEventLoopBase::SetActive(&loop);
  int failed = 0;
  {
    vIniFile profile((scratch + "/vlaw.ini").c_str());
    SetSplashFlag(true);
    auto* frame = new CMainFrame(profile, "");
    frame->Show();
    frame->Maximize();
    // Under a window manager the frame fills the screen's work area.
    settleUntil([&] { return frame->IsMaximized() && frame->GetSize().x > 600; });
    if (CSplashWnd* splash = CSplashWnd::current()) {
      settleUntil([&] { return splash->IsShownOnScreen(); });
      splash->Raise();
      failed += !grab("splash");
      splash->Destroy();
    } else {
      std::fprintf(stderr, "gallery: the frame showed no splash\n");
      ++failed;
    }
    focus(frame);
    failed += !grab("frame");
    auto* bar = static_cast<CMainStatusBar*>(frame->GetStatusBar());
    bar->showProgress(40, 100);
    failed += !grab("progress-40");
    bar->endProgress();
    {
      CTipDlg dialog(frame, profile, tips);
      dialog.Show();
      settleUntil([&] { return dialog.IsShownOnScreen(); });
      focus(&dialog);
      failed += !grab("tips");
      dialog.Hide();
    }
    {
      CAboutDlg about(frame);
      about.Show();
      settleUntil([&] { return about.IsShownOnScreen(); });
      focus(&about);
      failed += !grab("about");
      about.Hide();
    }
    {
      // The help book beside the program, at the frame's page.
      frame->setHelp(std::make_unique<CHelp>(VLAW_HELP_BOOK));
      if (frame->showHelp(0x20000 + 101) && frame->help()->controller()->GetFrame()) {
        wxFrame* help = frame->help()->controller()->GetFrame();
        settleUntil([&] { return help->IsShownOnScreen(); });
        focus(help);
        failed += !grab("help");
        help->Close(true);
      } else {
        std::fprintf(stderr, "gallery: no help book at %s\n", VLAW_HELP_BOOK);
        ++failed;
      }
    }
    frame->Destroy();
    settle(100);
  }
  wxEventLoopBase::SetActive(nullptr);
  wxEntryCleanup();
  std::string cleanup = "rm -rf '" + scratch + "'";
  std::system(cleanup.c_str());
  return failed ? 1 : 0;
}
