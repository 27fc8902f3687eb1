// Rebuilding all keys of the engine's current database from its data files.
//
// Module storage calls it to repair key files: every key file is emptied and
// the keys of every live record are inserted again. It runs inside whatever
// transaction the caller set up.
#pragma once

// 1 on success, 0 at the first failure (the engine's status tells which).
int rebuildAllKeys();
