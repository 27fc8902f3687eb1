// vlaw: the workstation. A second start hands its file or link to the
// running one and ends; otherwise the application object takes over.
#include <wx/app.h>

#include "docwindows/vtextloader.h"
#include "foundation/vcrash.h"
#include "foundation/vsystem.h"
#include "shell/vwxapp.h"

wxIMPLEMENT_APP_NO_MAIN(CClientApp);

int main(int argc, char** argv) {
  vSetVersionInfo("3, 2, 0, 0", "Linux", "1");
  if (vHandOverIfRunning(argc, argv)) return 0;
  vInstallCrashHandler("");
  vWxUtf8Texts();
  // Both transports parse document texts on their workers from now on.
  vRegisterTextLoaders();
  return wxEntry(argc, argv);
}
