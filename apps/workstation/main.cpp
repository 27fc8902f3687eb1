// vlaw: the workstation. A second start hands its file or link to the
// running one and ends; otherwise the application object takes over.
#include <wx/app.h>

#include "admin/vadminprogramports.h"
#include "admin/vwxadminsheet.h"
#include "admin/vwxmodulewizard.h"
#include "admin/vwxusersmenu.h"
#include "foundation/vcrash.h"
#include "foundation/vsystem.h"
#include "lists/vwxworkstation.h"
#include "shell/vwxapp.h"
#include "shell/vwxmainframe.h"

wxIMPLEMENT_APP_NO_MAIN(CClientApp);

int main(int argc, char** argv) {
  vSetVersionInfo("3, 2, 0, 0", "Linux", "1");
  if (vHandOverIfRunning(argc, argv)) return 0;
  vInstallCrashHandler("");
  vWxUtf8Texts();
  // The windows of every library and what they share.
  vInstallWorkstationWindows();
  // The module administration sheet ("Администратор...").
  CMainFrame::addInstaller(vInstallAdmin);
  // The users of the data sources ("Сервис / Пользователи").
  CMainFrame::addInstaller(vInstallUsers);
  // The module design wizard ("Новый модуль", module descriptions opened).
  CMainFrame::addInstaller(vInstallModuleWizard);
  return vWorkstationExitCode(wxEntry(argc, argv));
}
