// System services: free functions over the operating system that every
// subsystem uses for folders, files and process facts (where the program, the
// current and the temporary folders are; creating, copying, moving and removing
// files and folder trees; unique temporary names; the command line; resources
// built into the program; the version; ids, ticks and sleeping; 1251/wide text).
//
// Beside them stands vProcessTempFolder, owner of the process's private
// temporary folder: "<temporary folder><program>-<uid>-<pid as %08X>", mode
// 0700. It is made at start, moved when the settings choose another temporary
// folder, removed at exit; each start also clears the folders of ended
// processes of the same program and user (never anything else, never through a
// symbolic link).
//
// Paths are code page 1251 texts with '/' separators; every folder returned
// here ends with '/', except the program path. Failures are reported by the
// result (false, 0, null or an empty string), never through a status.
#pragma once

#include <cstdint>

#include "foundation/vstring.h"

// --- folders and files ---

// The temporary-folder override (empty at start). A settings reader that is
// told to use another temporary folder stores it here and then calls
// vProcessTempFolder::create on the registered instance.
vString& vTempFolderOverride();

// The override when it names an existing folder; else $TMPDIR, /tmp, $TEMP or
// $TMP (the first that is an existing folder); else the program's folder.
vString vGetTempFolder();
// Stand-ins for the Windows folder and the Windows system folder: the
// program's configuration folder and its state folder (see vprogramdir.h).
vString vGetWindowsFolder();
vString vGetSystemFolder();
// Full path of the program file.
vString vGetProgramPath();
vString vGetCurrentFolder();
// Free bytes for this user on the file system that holds the path (or its
// nearest existing parent); 0xFFFFFFFF when more than 32 bits; 0 on failure.
uint32_t vGetDiskFreeSpace(const char* path);

// Creates the folder and every missing parent; true when the folder exists
// afterwards.
bool vCreateFolder(const char* path);
// Copies, replacing an existing target (through a temporary file in the
// target's folder and a rename, so the target is never half written); the
// copy keeps the source's permission bits and modification time. It is
// reported done once the file and its folder are synced.
bool vCopyFile(const char* from, const char* to);
// Moves or renames; fails when the target exists. Across file systems a file
// is copied, synced with its new folder, and the source deleted; a failed move
// leaves the source intact and no target behind. Folders move only within one file system.
bool vMoveFile(const char* from, const char* to);
// The folder with '/' separators and one trailing separator, ready to take a
// file name; null or empty gives the empty text (a bare name stays bare).
vString vFolderWithSeparator(const char* folder);
// True when a file, folder or other entry of that name exists (a symbolic
// link counts by its target); false for null and the empty name.
bool vFileExists(const char* path);
bool vRemoveFile(const char* path);
bool vRemoveFolder(const char* path); // one empty folder
// Removes the folder with all its content; the result is that of removing the
// folder itself. A symbolic link is removed, never followed.
bool vRemoveFolderTree(const char* path);
// Removes every file that the mask ("dir/*.tmp") matches; always true.
bool vRemoveFiles(const char* mask);
// A file name that does not exist yet: folder (null: the process's temporary
// folder, created when missing) + thread id + tick count as "%08X%08X" + "." +
// extension (null: "tmp").
vString vMakeTempName(const char* folder, const char* extension);

// --- resources built into the program ---

// Registers a block of bytes under an id and a type name (matched without
// regard to case). The data is not copied: it must live as long as the program.
void vRegisterResource(uint32_t id, const char* type, const void* data, uint32_t size);
// Static registration: `static vResourceRegistration r(421, "DBD", bytes, n);`.
struct vResourceRegistration {
  vResourceRegistration(uint32_t id, const char* type, const void* data, uint32_t size) {
    vRegisterResource(id, type, data, size);
  }
};
// Writes a registered resource into a file (its folder is created); false when
// there is no such resource or the file cannot be written.
bool vExtractResource(uint32_t id, const char* type, const char* fileName);

// Shell special folders by their CSIDL number, as XDG folders: 0x05 personal
// ($HOME), 0x10 desktop (~/Desktop), 0x1A application data ($XDG_CONFIG_HOME),
// 0x1C local application data ($XDG_DATA_HOME). Without trailing separator;
// false for other numbers or when there is no home folder.
bool vGetSpecialFolder(vString& out, int csidl);

// The program's version block: the program registers its texts at start (the
// version resource of the program file has no counterpart here).
void vSetVersionInfo(const char* productVersion, const char* specialBuild,
                     const char* privateBuild);
// The product version's first two tokens (separated by blanks or commas)
// joined by "." ("3, 2, 0, 0" gives "3.2"), the special-build text and the
// private build as a decimal number; empty and 0 when not registered.
void vGetVersionInfo(vString& productVersion, vString& specialBuild, uint32_t& privateBuild);

// --- process ---

uint32_t vGetProcessId();
uint32_t vGetThreadId();  // the calling thread
uint32_t vGetTickCount(); // milliseconds of a monotonic clock, wrapping at 32 bits
// The cores this process may run on (its affinity mask, as taskset or a
// container's limit set it), at least 1; the machine's count when the mask
// cannot be read. Threads of a pass are counted by this, not by the machine.
uint32_t vGetUsableCores();
void vSleep(uint32_t ms);

// The command line table: built on the first call from the process's own
// arguments (element 0 the program as started), or by vParseCommandLine.
const char* vGetArg(int32_t index); // null outside the table
int32_t vGetArgCount();
// Builds the table from one command-line text: blank-separated tokens, a token
// in double quotes may hold blanks; the quotes are dropped.
void vParseCommandLine(const char* text);
// The start of the next token of text and its length: delimiters are skipped;
// a token that starts with '"' runs up to and including the closing quote.
// Keeps a process-wide inside-quotes flag between calls.
const char* vNextArgToken(const char* text, const char* delimiters, int32_t* length);

// Code page 1251 text to a new wide text (terminator included) and back; a
// wide character that 1251 lacks becomes '?'. Null for a null text. The caller
// frees both with vFree.
wchar_t* vToWide(const char* text);
char* vToNarrow(const wchar_t* text);

// --- the process's temporary folder ---

class vProcessTempFolder {
 public:
  vProcessTempFolder();  // create()
  ~vProcessTempFolder(); // removes the folder when registered (in the creating process only)
  vProcessTempFolder(const vProcessTempFolder&) = delete;
  vProcessTempFolder& operator=(const vProcessTempFolder&) = delete;

  // Sweeps, (re)creates the folder under the current temporary folder and
  // registers this instance. False when the folder could not be made private
  // to this user (the path is then empty).
  bool create();
  // Full path, no trailing separator; empty when none.
  const vString& getPath() const { return path; }
  // Removes the folder at once, as the destructor does, for a process that
  // ends without its destructors (ended by a signal).
  void remove();

  // The instance in charge, or null.
  static vProcessTempFolder* registered();
  // "<program>-<uid>-": the start of the names of this program's folders.
  static vString namePrefix();
  // The folder name of a process: namePrefix + "%08X".
  static vString folderName(uint32_t pid);

 private:
  // Clears the registration, removes this instance's folder, and removes the
  // folders of this program and user whose process has ended.
  void removeStale();

  vString path;
  uint32_t creator = 0; // the process that made the folder (a forked child must not remove it)
};

// The process's temporary folder with trailing separator, made when missing;
// the folder of the registered instance when there is one.
vString vGetProcessTempFolder();
