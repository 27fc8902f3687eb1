// The per-user work folder and the small helpers many windows share: the
// automatic-update switch, file-name transliteration, the plural of
// "документ", the lock probe of a file and the product name.
//
// The work folder holds everything the workstation writes for one user: its
// profile, its answer caches, its data-source list, its bookmarks. It is
// decided once per process; the data sources reach it through the main
// frame's port (vShellPort::workFolder), filled when the frame is made.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/vstring.h"

// The work folder, with a trailing '/', created (mode 0700) when missing.
// Fixed at the first call.
vString GetUserWorkFolder();
// Tests and a restarted start-up forget the stored folder.
void ResetUserWorkFolder();

// The decision itself, without looking at the process:
//   workPath non-empty: workPath (relative to programFolder) / the user name
//     transliterated with dots replaced / "VP" /;
//   otherwise: $XDG_CONFIG_HOME/vlaw/ (absolute values only), else
//     home/.config/vlaw/.
// Nothing is created.
std::string vResolveWorkFolder(const std::string& workPath, const std::string& userName,
                               const std::string& programFolder, const char* xdgConfigHome,
                               const char* home);

// The login name of the process's user (empty when the system has none).
std::string vProcessUserName();

// Automatic update mode, set once by start-up.
bool IsUpdateMode();
void SetUpdateMode(bool on);

// Every byte of a code page 1251 text replaced by its Latin spelling; bytes
// that have none become '_'. keepDots keeps '.' (else '_').
vString TransliterateName(const char* text, bool keepDots);

// " документ", " документа" or " документов" (code page 1251) for a count.
const char* DocumentCountText(uint32_t count);

// True when the file exists but cannot be had for reading and writing: it
// cannot be opened so, or another process holds a lock on it (an
// open-file-description lock is probed, so a lock of this very process
// counts too).
bool IsFileLocked(const char* path);

// The product name (code page 1251).
const char* GetEditionName();
