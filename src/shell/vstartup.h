// The decisions of the program's start-up that need no window: the command
// line (automatic update mode, the file or link to open, whether the splash
// and the tips may show), the version text, the profile file and its version
// step, and the log settings of the profile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/vstring.h"

class vIniFile;
class vClientLogger;

struct vCommandLine {
  // "update" after '-' or '/', without regard to case.
  bool updateMode = false;
  // The first argument that is no switch: a file or a "vq://" link; empty
  // when none (the new-file start).
  std::string target;
  // The splash (and so the tips) may show: cleared by the switches that
  // start the program for printing, DDE or embedding.
  bool showSplash = true;
  bool newFile() const { return target.empty(); }
};

// args without the program name.
vCommandLine vReadCommandLine(const std::vector<std::string>& args);

// The running version: "3.2" from the version record, the special-build text
// and the private-build number.
struct vVersion {
  vString number;
  vString specialBuild;
  uint32_t privateBuild = 0;
};
vVersion vRunningVersion();
// "Версия : %s. %s" (code page 1251).
vString vVersionText(const vVersion& version);

// The profile's path: the work folder + the program's name + ".ini". When it
// does not exist and one of that name lies in programFolder, that one is
// copied over first.
vString vProfilePath(const char* workFolder, const char* programName, const char* programFolder);

// The version step: with a non-zero private build, a stored "Version" "Exe"
// other than the running number drops every section and stores the running
// number. True when the profile was emptied.
bool vVersionStep(vIniFile& profile, const vVersion& version);

// "Common": "MaxLogSize" (kilobytes) and "PrintLog" into the logger.
void vApplyLogSettings(vIniFile& profile, vClientLogger& logger);

// The tips are shown at start: the new-file start with the splash allowed
// and "Tip" "StartUp" 0.
bool vShowTipsAtStart(const vCommandLine& line, vIniFile& profile);
