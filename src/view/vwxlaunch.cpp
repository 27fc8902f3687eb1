/*
 * Installs a file opener for the view environment that refuses null or empty paths and converts
 * others from 1251.
 */
#include "view/vwxlaunch.h"

#include <wx/string.h>
#include <wx/utils.h>

#include <string>

#include "foundation/vcodepage.h"
#include "view/vviewsettings.h"
#include "view/vwxtext.h"

bool vWxLaunchFile(const char* path) {
  if (!path || !*path) return false;
  return wxLaunchDefaultApplication(vWxFromCp(std::string_view(path)));
}

void vInstallWxLaunch() {
  vViewEnv().launchFile = vWxLaunchFile;
}
