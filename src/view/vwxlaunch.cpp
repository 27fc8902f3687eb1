#include "view/vwxlaunch.h"

#include <wx/string.h>
#include <wx/utils.h>

#include <string>

#include "foundation/vcodepage.h"
#include "view/vviewsettings.h"

bool vWxLaunchFile(const char* path) {
  if (!path || !*path) return false;
  return wxLaunchDefaultApplication(wxString::FromUTF8(vFromCp1251(std::string_view(path))));
}

void vInstallWxLaunch() {
  vViewEnv().launchFile = vWxLaunchFile;
}
