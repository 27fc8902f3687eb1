// Where the files that belong "beside the program" go.
//
// The log, the crash trace (.err, .snp) and the lock dump (.stk) are kept in the
// executable's own folder when that folder is writable (a copy run from a build
// or a private install); on an installed system it is not, and they go to the
// user's XDG folder for the program instead. Every such file is named through
// this unit, so that the log, the crash trace and the lock dump always agree.
#pragma once

#include <string>
#include <string_view>

// What the file is: decides the XDG folder used when the program's folder is
// not writable.
enum class vProgramFolderKind {
  State,  // logs, crash traces, lock dumps: $XDG_STATE_HOME (~/.local/state)
  Config, // settings written by the program: $XDG_CONFIG_HOME (~/.config)
  Cache,  // data that can be made again: $XDG_CACHE_HOME (~/.cache)
};

// Full path of the running executable ("/opt/vlaw/bin/vlaw"); empty when the
// system cannot tell (no /proc).
std::string vProgramFile();

// The program's name: the executable's file name without its extension.
std::string vProgramName();

// The folder, ending with '/', for files of the given kind beside the program:
// the executable's folder when the process may create files in it, otherwise
// "<XDG folder of the kind>/<program name>/", created (mode 0700) when missing.
// Empty when neither exists nor can be made.
std::string vProgramFolder(vProgramFolderKind kind = vProgramFolderKind::State);

// The file beside the program with the given extension: vProgramFolder(kind)
// + program name + "." + extension ("vlaw.log", "vlaw.err", "vlaw.stk").
// Empty when there is no folder.
std::string vProgramSideFile(std::string_view extension,
                             vProgramFolderKind kind = vProgramFolderKind::State);

// The decision itself, without looking at the process: exePath is the
// executable's full path; xdgValue is the value of the kind's XDG variable (may
// be empty or unset); home is the user's home folder. Relative XDG values are
// ignored, as the XDG base-directory rules ask. Creates the XDG folder when it
// is chosen. vProgramFolder calls it with the process's own values.
std::string vResolveProgramFolder(std::string_view exePath, vProgramFolderKind kind,
                                  const char* xdgValue, const char* home);
