// The shell's window states: splash, the maximised frame with its status
// line, the progress strip, tips, About and the help book.
#include <wx/html/helpctrl.h>

#include <memory>

#include "gallery/gallery.h"
#include "shell/vwxabout.h"
#include "shell/vwxhelp.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/vwxstatusbar.h"
#include "shell/vwxtipdlg.h"

using namespace gallery;

VLAW_GALLERY_STATES(100, "shell") {
  int failed = 0;
  CMainFrame* frame = gallery.frame;
  if (CSplashWnd* splash = CSplashWnd::current()) {
    settleUntil([&] { return splash->IsShownOnScreen(); });
    splash->Raise();
    failed += !grab("splash");
    splash->Destroy();
  } else {
    fail("the frame showed no splash");
  }
  focus(frame);
  failed += !grab("frame");
  auto* bar = static_cast<CMainStatusBar*>(frame->GetStatusBar());
  bar->showProgress(40, 100);
  failed += !grab("progress-40");
  bar->endProgress();
  {
    CTipDlg dialog(frame, *gallery.profile, gallery.tips);
    present(&dialog);
    failed += !grab("tips");
    dialog.Hide();
  }
  {
    CAboutDlg about(frame);
    present(&about);
    failed += !grab("about");
    about.Hide();
  }
  // The help book beside the program, at the frame's page.
  frame->setHelp(std::make_unique<CHelp>(VLAW_HELP_BOOK));
  if (frame->showHelp(0x20000 + 101) && frame->help()->controller()->GetFrame()) {
    wxFrame* help = frame->help()->controller()->GetFrame();
    settleUntil([&] { return help->IsShownOnScreen(); });
    focus(help);
    failed += !grab("help");
    help->Close(true);
  } else {
    fail("no help book at " VLAW_HELP_BOOK);
  }
  return failed;
}
