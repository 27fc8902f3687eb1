// Directory locks: workstations that share a folder on a file server agree on
// who may change a shared object: any number of shared holders, or one
// exclusive holder. vDirLockManager keeps the locks of one process over one
// lock folder and runs their refresh thread; vDirLock is one named lock.
//
// Files in the manager's lock folder F (all empty: only their existence and
// modification times carry meaning):
//   F<name>/                   the folder of one lock; <name> is the lock's name
//                              with every '\\', '/', ':' and '.' replaced by '_'
//   F<name>/admin.lck          present while an exclusive holder exists
//   F<name>/<%08X%08X>.lck     one per shared holder (thread id, tick count)
//   F time.chk                 the clock probe, made and removed by every sweep
// Holders refresh their files' times every period; a "*.lck" file more than two
// periods older than the file server's time (the probe's modification time) is
// left by a holder that is gone, and any process's sweep deletes it.
//
// Lock files are created with O_EXCL and the taker looks again after creating
// its file: a shared taker backs out when an "admin.lck" appeared meanwhile, an
// exclusive taker when any other "*.lck" did. So two takers that race never
// both hold the lock; at worst both back out and try again.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"
#include "foundation/vsync.h"
#include "foundation/vthread.h"

class vDirLockManager;
class vProgressSink;

class vDirLock : public vStatus {
 public:
  // With a null manager the default manager (the one made last) is used; with
  // none at all the lock operations succeed and do nothing.
  vDirLock(const char* name, vDirLockManager* manager = nullptr);
  // Releases every reference still held.
  ~vDirLock() override;
  vDirLock(const vDirLock&) = delete;
  vDirLock& operator=(const vDirLock&) = delete;

  // Waits up to ms (vInfinite: practically endless) in attempts half a period
  // apart; a sink told 0x10005 (a = 65000 shared, 65001 exclusive) may stop the
  // wait by answering 0. Taking a held lock again only counts a reference.
  bool lockShared(uint32_t ms, vProgressSink* sink = nullptr);
  bool lockExclusive(uint32_t ms, vProgressSink* sink = nullptr);
  void unlock();

  bool isHeld() const { return references > 0; }
  void addReference() { ++references; }
  const vString& getName() const { return name; }
  // This holder's lock file, empty when none.
  const vString& getFile() const { return file; }
  int32_t getReferences() const { return references; }
  vDirLockManager* getManager() const { return manager; }

  // references - 1; at 0 the lock file is deleted. True when no reference remains.
  bool releaseFile();
  // Sets the lock file's times to now; creates it again when it is gone.
  void touch();
  // Stores the path, creates (or truncates) the file and closes it at once.
  virtual bool createFile(const char* path);

 private:
  friend class vDirLockManager;
  // Creates the file only when it does not exist: 0, or the errno.
  int createFileExclusive(const char* path);

  vString name;
  vString file;
  int32_t references = 0;
  vDirLockManager* manager;
};

// The locks of this process over one lock folder (a list of vDirLock pointers
// it does not own, ordered by object identity), and their refresh thread.
class vDirLockManager : public vSortedArray {
 public:
  // Creates the folder, sweeps once, starts the refresh thread and becomes the
  // default manager. The period is at least 2 seconds.
  vDirLockManager(const char* folder, uint32_t periodMs);
  // Stops the refresh thread, forgets the locks without touching their files
  // (they go stale for the others) and detaches them from this manager.
  ~vDirLockManager() override;

  static vDirLockManager* getDefault();

  bool lockShared(vDirLock* lock, uint32_t ms, vProgressSink* sink);
  bool lockExclusive(vDirLock* lock, uint32_t ms, vProgressSink* sink);
  void unlock(vDirLock* lock);
  // Touches the files of every held lock.
  void refreshAll();
  // Deletes the "*.lck" files of the whole tree that are more than two periods
  // older than the probe time.
  void sweep();
  // Whether any file matches the mask (a folder and a wildcard name).
  bool anyFile(const char* mask);
  uint32_t periodMs() const { return period * 1000; }
  const vString& getFolder() const { return folder; }

  int compare(const void* a, const void* b) override;
  void deleteItem(vStatus* item) override {} // the locks are not owned

 private:
  static void refreshRoutine(void* data);
  // The lock's folder with trailing separator, created when missing.
  vString lockFolder(const vDirLock* lock);
  // Another holder's "*.lck" in the folder, this holder's own file aside.
  bool otherHolder(const vString& dir, const vString& own);
  // Answers whether the wait may go on; tells the sink.
  bool keepWaiting(vDirLock* lock, vProgressSink* sink, int32_t what);

  vString folder;
  uint32_t period;
  vThread thread;
  std::atomic<int32_t> stop{0};
  vEvent wake; // cuts the refresh thread's sleep short when stopping
  vRWLock guard;
};
