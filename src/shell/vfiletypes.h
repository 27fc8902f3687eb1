// The program's file types on the desktop: a desktop entry and a
// shared-mime-info package in the user's data folder, so that a file
// manager shows the program's files by name and opens them with it.
//
// What is written (all under the user's own folders, nothing system-wide):
//   $XDG_DATA_HOME/applications/vlaw.desktop     the program, with its types
//   $XDG_DATA_HOME/mime/packages/vlaw.xml        the four types and globs
//   $XDG_CONFIG_HOME/mimeapps.list               a default for a type only
//                                                when it has none yet
// An extension that another type already claims (in the user's or the
// system's mime database) keeps its owner: the type is still described, but
// without that glob. A default association of another program is never
// replaced. Files are written only when their text changes, each through a
// temporary file and a rename.
#pragma once

#include <string>
#include <vector>

struct vFileType {
  const char* mimeType;  // "application/x-vestorin3-lawlist"
  const char* extension; // lower case, without the dot: "vdq"
  const char* name;      // the type's name, UTF-8
};

// The types the program opens: bookmarks on a text, document lists, search
// bookmarks and stored documents.
const std::vector<vFileType>& vShellFileTypes();

// The folders of the XDG base directories, as the environment gives them
// (relative values are ignored, as the base directory rules say).
struct vDesktopFolders {
  std::string dataHome;              // $XDG_DATA_HOME, else ~/.local/share
  std::string configHome;            // $XDG_CONFIG_HOME, else ~/.config
  std::vector<std::string> dataDirs; // $XDG_DATA_DIRS, else /usr/local/share, /usr/share
};
vDesktopFolders vDesktopFoldersFrom(const char* xdgDataHome, const char* xdgConfigHome,
                                    const char* xdgDataDirs, const char* home);
vDesktopFolders vDesktopFoldersOfProcess();

// The desktop entry's text for the program at programPath.
std::string vDesktopEntryText(const std::string& programPath, const std::string& productName);
// The mime package's text; the extensions listed in taken get no glob.
std::string vMimePackageText(const std::vector<std::string>& taken);
// The extensions of our types that another type claims in the globs2 files
// of the mime databases under the given data folders.
std::vector<std::string> vTakenExtensions(const std::vector<std::string>& dataFolders);
// mimeapps.list's text with a default added for each of our types that has
// none in [Default Applications]; everything else kept as it stands.
std::string vMimeAppsWithDefaults(const std::string& text, const std::string& desktopName);

struct vFileTypeReport {
  bool changed = false;           // some file was (re)written
  std::vector<std::string> taken; // extensions left to other types
  std::string error;              // the first file that could not be written
};

// Writes what is missing or out of date. With runTools, the user's mime and
// desktop databases are then rebuilt by update-mime-database and
// update-desktop-database (run with an argument vector and a time limit;
// missing tools are skipped). Called off the main thread at start-up.
vFileTypeReport vRegisterFileTypes(const vDesktopFolders& folders, const std::string& programPath,
                                   const std::string& productName, bool runTools);
