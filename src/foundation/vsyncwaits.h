// Waits for the disk on several open files at once.
#pragma once

#include <vector>

// Syncs each descriptor through the I/O layer (foundation/vfileio.h):
// fdatasync when dataOnly, otherwise fsync, EINTR retried. The writing of
// every file is started before the first wait; then, with the system's
// layer, the waits run on a few threads together: the flush of the disk's
// cache is most of a wait, and the system serves the flushes asked for at
// the same time with few. A test's layer gets its calls one after the
// other, in the descriptors' order. The result holds, per descriptor,
// whether its sync succeeded; every one is tried.
std::vector<bool> vSyncEach(const std::vector<int>& fds, bool dataOnly);
