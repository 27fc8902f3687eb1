/*
 * Settles start-up choices from the arguments and the profile. vReadCommandLine fills the record
 * that vShowTipsAtStart later reads, and vProfilePath gives the profile's path, seeding the file
 * from the program folder if need be. vVersionStep can empty the profile, so settings read after
 * it may fall back to their defaults.
 */
#include "shell/vstartup.h"

#include <strings.h>

#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"
#include "shell/vclientlogger.h"

vCommandLine vReadCommandLine(const std::vector<std::string>& args) {
  vCommandLine line;
  for (const std::string& arg : args) {
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '/') && arg.size() > 1 &&
        arg.compare(0, 5, "vq://") != 0) {
      // "/docs/a.rtf" holds a second slash and becomes the target; "/update" is a switch unless a
      // file of that name exists.
      std::string name = arg.substr(1);
      // A path that starts with '/' (one with a folder or an extension, or
      // one that names something) is a file, not a switch.
      if (arg[0] == '/' &&
          (arg.find_first_of("/.", 1) != std::string::npos || vFileExists(arg.c_str()))) {
        if (line.target.empty()) line.target = arg;
        continue;
      }
      if (!line.updateMode && strcasecmp(name.c_str(), "update") == 0) line.updateMode = true;
      for (const char* quiet : {"p", "pt", "dde", "embedding", "automation"})
        if (strcasecmp(name.c_str(), quiet) == 0) line.showSplash = false;
      continue;
    }
    if (line.target.empty()) line.target = arg;
  }
  return line;
}

vVersion vRunningVersion() {
  vVersion v;
  vGetVersionInfo(v.number, v.specialBuild, v.privateBuild);
  return v;
}

vString vVersionText(const vVersion& version) {
  static const std::string format = vToCp1251("Версия : %s. %s");
  vString text;
  text.format(format.c_str(), version.number.c_str(), version.specialBuild.c_str());
  return text;
}

vString vProfilePath(const char* workFolder, const char* programName, const char* programFolder) {
  vString path(workFolder);
  path.setUnixStyle(true);
  path.addTrailingSeparator();
  path.append(programName);
  path.append(".ini");
  // The copy is tried only while the work folder has no profile, so an existing one is not
  // overwritten. The path is returned even when neither file exists.
  if (!vFileExists(path.c_str())) {
    vString beside(programFolder);
    beside.setUnixStyle(true);
    beside.addTrailingSeparator();
    beside.append(programName);
    beside.append(".ini");
    if (vFileExists(beside.c_str())) vCopyFile(beside.c_str(), path.c_str());
  }
  return path;
}

bool vVersionStep(vIniFile& profile, const vVersion& version) {
  if (version.privateBuild == 0) return false;
  vString stored = profile.getString("Version", "Exe", "");
  if (stored.compare(version.number.c_str()) == 0) return false;
  // The number is stored after the wipe, which would otherwise take it too; a later call then
  // finds it equal and returns false.
  profile.deleteAll();
  profile.setModified();
  profile.setString("Version", "Exe", version.number.c_str());
  return true;
}

void vApplyLogSettings(vIniFile& profile, vClientLogger& logger) {
  int32_t kilobytes = profile.getInt("Common", "MaxLogSize", 0);
  // A negative size would wrap to a huge unsigned number, so it is passed as 0.
  logger.setMaxLogSize(kilobytes > 0 ? uint32_t(kilobytes) : 0);
  logger.setAskForStack(profile.getBool("Common", "PrintLog", false));
}

bool vShowTipsAtStart(const vCommandLine& line, vIniFile& profile) {
  // A missing key reads as 0 and so counts as tips wanted.
  return line.newFile() && line.showSplash && profile.getInt("Tip", "StartUp", 0) == 0;
}
