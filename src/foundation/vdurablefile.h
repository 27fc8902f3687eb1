// Whole-file writes that survive a crash or a power failure.
//
// Every small file the program rewrites as a whole (settings of the windows,
// saved queries, list descriptions, key files, document sets) goes through
// here: the bytes go into a new file beside the target, are synced, the new
// file is renamed over the target and the folder is synced, every step
// through the foundation's door to the disk (vfileio.h), so that a test can
// fail any of them. A reader finds the old file or the new one, never half
// of one.
#pragma once

#include <cstddef>
#include <string>

// Replaces the file at path by `size` bytes. A file the call creates gets
// `mode` less the process's umask. False, with errno set, when a step
// fails: a failure before the rename leaves the old file as it was and no
// temporary file behind; a failed folder sync after it leaves the new file
// in place, but its name may not outlive a power failure, and the caller
// hears it all the same.
bool vWriteFileDurably(const std::string& path, const void* data, size_t size, int mode = 0644);
inline bool vWriteFileDurably(const std::string& path, const std::string& bytes, int mode = 0644) {
  return vWriteFileDurably(path, bytes.data(), bytes.size(), mode);
}

// Moves a finished file (written elsewhere, such as a download kept in a
// folder of its own until it is whole) over `to` on the same file system:
// syncs its content, renames it, syncs the folder of `to`. False, with errno
// set, when a step fails; before the rename the file stays under `from`.
bool vMoveFileDurably(const std::string& from, const std::string& to);
