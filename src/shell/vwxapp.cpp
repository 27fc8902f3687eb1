#include "shell/vwxapp.h"

#include <wx/image.h>
#include <wx/translation.h>

#include <climits>
#include <csignal>
#include <clocale>
#include <cstring>
#include <cstdlib>
#include <exception>
#include <thread>

#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vcrash.h"
#include "foundation/vinifile.h"
#include "foundation/vlogger.h"
#include "foundation/vprogramdir.h"
#include "foundation/vsystem.h"
#include "shell/vclientlogger.h"
#include "shell/vfiletypes.h"
#include "shell/vhandover.h"
#include "shell/vworkfolder.h"
#include "shell/vwxmainframe.h"
#include "shell/vwxsplash.h"
#include "shell/vwxtipdlg.h"
#include "view/vwxframeclock.h"
#include "view/vwxlaunch.h"

namespace {

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

// A file named relatively is handed over by its full path.
std::string fullTarget(const std::string& target) {
  if (target.empty() || target[0] == '/' || target.find("://") != std::string::npos) return target;
  char resolved[PATH_MAX];
  return ::realpath(target.c_str(), resolved) ? std::string(resolved) : target;
}

// A request to end (SIGTERM at a session's end or from a kill, SIGINT,
// SIGHUP) ends the program by that signal, as it always has; only the
// process's temporary folder, which no destructor removes then, goes first.
// The toolkit's own handler only notes the signal; this runs later from the
// event loop, outside the signal.
void endOnSignal(int signal) {
  vString text;
  text.format("Signal %d: the program ends", signal);
  vLog(text.c_str(), 0);
  if (vProcessTempFolder* folder = vProcessTempFolder::registered()) folder->remove();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

} // namespace

void vWxUtf8Texts() {
  const char* current = std::setlocale(LC_CTYPE, "");
  if (current == nullptr || std::strstr(current, "UTF-8") == nullptr)
    std::setlocale(LC_CTYPE, "C.UTF-8");
  // GTK's own words (the labels of its stock buttons, its file and print
  // dialogs) come from its catalogs in the languages LANGUAGE lists: the
  // program speaks Russian whatever the desktop's language. A messages
  // locale of plain C ignores that list, so C.UTF-8 stands in for it.
  ::setenv("LANGUAGE", "ru", 1);
  const char* messages = std::setlocale(LC_MESSAGES, "");
  if (messages == nullptr || std::strcmp(messages, "C") == 0 ||
      std::strcmp(messages, "POSIX") == 0) {
    // In the environment too, for a toolkit that sets its locale from it.
    ::setenv("LC_MESSAGES", "C.UTF-8", 1);
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  }
}

bool vWxRussianTexts() {
  auto translations = std::make_unique<wxTranslations>();
  translations->SetLanguage(wxLANGUAGE_RUSSIAN);
  // The toolkit's catalog ("wxstd-3.2", then "wxstd").
  const bool loaded = translations->AddStdCatalog();
  wxTranslations::Set(translations.release());
  return loaded;
}

bool vHandOverIfRunning(int argc, char** argv) {
  vCommandLine line = vReadCommandLine(arguments(argc, argv));
  if (line.updateMode) return false;
  std::string folder = vInstanceFolder(std::getenv("XDG_RUNTIME_DIR"));
  std::string text = fullTarget(line.target);
  if (text.empty()) return false;
  return vHandOverToRunning(folder, text);
}

CClientApp::CClientApp() = default;
CClientApp::~CClientApp() = default;

bool CClientApp::OnInit() {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(argv[i].utf8_string());
  line = vReadCommandLine(args);
  line.target = fullTarget(line.target);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) SetSignalHandler(signal, endOnSignal);
  SetSplashFlag(line.showSplash);
  SetUpdateMode(line.updateMode);
  wxInitAllImageHandlers();
  vInstallWxLaunch();
  const bool russian = vWxRussianTexts();

  // The log first, then everything that may log.
  vString work = GetUserWorkFolder();
  std::string logs = vLogFolder(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  vCreateFolder(logs.c_str());
  logger = std::make_unique<vClientLogger>(5, logs.c_str(), 0);
  vVersion version = vRunningVersion();
  vLog(vVersionText(version).c_str(), 0);
  if (!russian) vLog("The toolkit's Russian catalog (wx3.2-i18n) is not installed", 1);

  // The file types on the desktop, off the main thread (it may rebuild the
  // user's mime database).
  std::thread([product = vFromCp1251(GetEditionName())] {
    vFileTypeReport report =
        vRegisterFileTypes(vDesktopFoldersOfProcess(), vProgramFile(), product, true);
    if (!report.error.empty())
      vLog(("File types not registered: " + report.error + " cannot be written").c_str(), 1);
  }).detach();

  vString path = vProfilePath(work.c_str(), vProgramName().c_str(), vShellProgramFolder().c_str());
  profileFile = std::make_unique<vIniFile>(path.c_str());
  vApplyLogSettings(*profileFile, *logger);
  if (vVersionStep(*profileFile, version)) profileFile->save();

  auto* frame = new CMainFrame(*profileFile, line.target);
  SetTopWindow(frame);
  frame->Show();
  frame->ConnectAllServers();
  // Without its tips file the dialog would only say that the file is
  // missing: at start it is then not shown ("Знакомство с системой" still
  // says so).
  if (vShowTipsAtStart(line, *profileFile) && vFileExists(CTipDlg::defaultTipsFile().c_str())) {
    // Once the main window is up, so the dialog sits on it, centred.
    frame->whenUp([frame, profile = profileFile.get()] {
      if (CMainFrame::instance() != frame) return;
      CTipDlg tips(frame, *profile, CTipDlg::defaultTipsFile());
      tips.ShowModal();
    });
  }
  return true;
}

int CClientApp::OnExit() {
  if (profileFile) profileFile->save();
  profileFile.reset();
  logger.reset();
  return wxApp::OnExit();
}

int CClientApp::FilterEvent(wxEvent& event) {
  SplashFilterInput(event);
  return Event_Skip;
}

bool CClientApp::OnExceptionInMainLoop() {
  // With the crash trace's continue switch the loop ends and the program
  // leaves normally; otherwise the process ends at once.
  vLog("Exception in the main loop", 1);
  if (!vCrashContinue.load()) std::terminate();
  return false;
}
