/*
 * Supplies the port's logged fallback for message boxes and works out the folders and title a data
 * source needs. The folder functions return paths in Unix style with a trailing separator, so a
 * file name can be appended directly.
 */
#include "connect/vshellhooks.h"

#include "connect/vprogramsettings.h"
#include "foundation/vcodepage.h"
#include "foundation/vlogger.h"
#include "foundation/vprogramdir.h"
#include "foundation/vsystem.h"

int32_t vShellPort::ask(const char* text, uint32_t flags) const {
  if (messageBox) return messageBox(text, flags);
  vLog(text, 0);
  return vIdNo;
}

vString vShellPort::userWorkFolder() const {
  vString folder(workFolder);
  if (folder.isEmpty() && vProgramSettings::global())
    folder.assign(vProgramSettings::global()->getWorkPath());
  if (folder.isEmpty()) folder.assign(vProgramFolder(vProgramFolderKind::Config).c_str());
  folder.setUnixStyle(true);
  // A relative work folder is resolved against the program's folder, so the process's current
  // folder does not affect it.
  if (!folder.isEmpty()) folder.makeFullPath(vShellProgramFolder().c_str());
  folder.addTrailingSeparator();
  vCreateFolder(folder.c_str());
  return folder;
}

vString vShellProgramFolder() {
  vString path(vProgramFile().c_str());
  path.setUnixStyle(true);
  vString folder = path.getDirectory();
  if (folder.isEmpty()) folder = vGetCurrentFolder();
  folder.setUnixStyle(true);
  folder.addTrailingSeparator();
  return folder;
}

const char* vShellProductName() {
  // The static string keeps the returned pointer valid after the call.
  static const std::string name = vToCp1251("Мерадина");
  return name.c_str();
}
