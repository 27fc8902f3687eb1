// The base lock of the database service and its lock registry.
//
// Every request, and the service's own entry functions, serialise on one
// process-wide lock, the base lock (taken through vsStorageSession::lockBaseRead).
// Each take and give is recorded in the lock registry: per holding thread the
// operation it named, the time and the return address of the take (into the
// function that asked for the lock; a take registered through add gives its
// whole way there).
// A wait that times out, a second take by one thread and a give without a
// take append a readable dump of all holders to the program's ".stk" file.
#pragma once

#include <cstdint>
#include <ctime>

#include "foundation/varray.h"
#include "foundation/vdatetime.h"
#include "foundation/vstring.h"
#include "foundation/vsync.h"

class vsStorageSession;

// One holder of the base lock. The items are the captured return addresses,
// the caller of the registration first.
class vsLockEntry : public vRawArray<uintptr_t> {
 public:
  vsLockEntry(uint32_t threadId, const char* operation);

  uint32_t threadId;
  time_t lockTime;   // registration; a dump shows it as local time
  vString operation; // the text the caller of the lock gave
};

// The holders, sorted by thread id, duplicates allowed (a double take keeps
// two entries, the newer first).
class vsLockRegistry : public vSortedArray {
 public:
  vsLockRegistry();
  ~vsLockRegistry() override;
  // The array's own add (of a holder's entry) stays beside the registering
  // add below.
  using vSortedArray::add;

  // Registers the calling thread under the name; dumps "Double blocking" when
  // the thread was registered already.
  void add(const char* operation);
  // add with the return addresses given (the caller's way to the take, read
  // before it waited for the lock).
  void addCaptured(const char* operation, const uintptr_t* frames, int32_t count);
  // Unregisters the calling thread's newest entry; without one, registers the
  // thread with an empty name and dumps "Release without blocking".
  void remove();
  // Appends a dump of all holders under the heading to the dump file; a file
  // that cannot be opened (or is being written by another dump) is skipped.
  void dump(const char* heading);

  int compare(const void* a, const void* b) override;
  const void* getKey(vStatus* item) override;

  // Entries of the calling thread, and of all threads (for tests and dumps).
  int32_t countFor(uint32_t threadId);
  vsLockEntry* entry(int32_t index) { return static_cast<vsLockEntry*>(getItem(index)); }

  // The dump file: the program's file with the extension "stk" beside the
  // program (vProgramSideFile), unless a file was set here.
  static void setDumpFile(const char* path);
  static vString getDumpFile();

  // The process-wide registry.
  static vsLockRegistry& instance();

 private:
  vRWLock lock;
};

// Fills the process-wide capture table (100 entries) with the calling thread's
// return addresses, skipping the innermost `skip` frames (the capture itself
// is never stored). Returns the number stored, at most 100. The table is read
// by the caller at once, under the registry's exclusive lock.
int32_t captureCallStack(int32_t skip);
const uintptr_t* capturedCallStack();

// The process-wide locks.
vRWLock& vsBaseLock();
vRWLock& vsModuleReopenLock();

// The session holding the base lock (null when none). Set once the lock is
// taken, cleared when its holder gives it back for the last time; a
// successful opening of the module base clears it too.
vsStorageSession* vsGetBaseLockHolder();
void vsClearBaseLockHolder(vsStorageSession* onlyIf = nullptr);

// How long lockBaseRead waits, in ms: 15000 unless changed (tests shorten it).
uint32_t vsBaseLockWait();
void vsSetBaseLockWait(uint32_t ms);
// Threads waiting in lockBaseRead for the base lock right now (a long
// request that gives the lock up between its parts lets them go first).
int32_t vsBaseLockWaiters();
