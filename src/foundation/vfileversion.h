// Whether a file (or folder) is still the one read before, told by what the
// system says of it, without reading it again.
#pragma once

#include <sys/stat.h>
#include <time.h>

// The same file (device and inode), size and change times to the
// nanosecond: a file rewritten in place, replaced by a rename, or a folder
// in which a file was made, removed or renamed, differs.
inline bool vSameFileVersion(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether what was read of a file in this state (taken before the read) may
// stand for the file as long as vSameFileVersion holds: its last change lies
// seconds back. The system keeps change times to its clock tick, so a file
// changed again within the tick of a change just read could show the same
// state with other bytes; a copy of such a file is used once only.
inline bool vFileVersionSettled(const struct stat& st) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t changed =
      st.st_mtim.tv_sec > st.st_ctim.tv_sec ? st.st_mtim.tv_sec : st.st_ctim.tv_sec;
  return now.tv_sec - changed >= 2;
}
