// Document edit locks: a document's source file may be edited from only one
// workstation at a time.
//
// While a session edits a source file, the module base holds the file open
// under an exclusive lock, so that no other process (on this or another
// computer sharing the folder) can take it, and writes a companion text file
// beside it ("<name>.lct") naming who holds it. The lock records the session
// that took it; only that session, or an administrator, gives it back.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

// Who takes a lock, as its companion names them (code page 1251): the
// computer the user works at, the user's account there, and the user of the
// system (the login). A session of a remote client knows its client's
// address and login; one in process knows its own computer too. Empty
// fields are taken from this process (vsLoginList).
struct vsLockHolder {
  vString computer;
  vString user;
  vString owner;
};

// The refusal a user reads when another edit holds the document (1251): who
// holds it, as the companion of the source at path names them, and never
// where the source lies.
vString vsDocLockRefusal(const char* path);

// Companion file "<source file without extension>.lct", code page 1251, three
// lines each ended by CR LF:
//   "Computer : %s"        the computer name
//   "Computer User : %s"   the user account name
//   "Central User : %s"    the owner name (the user of the system)
class vsDocLock : public vStatus {
 public:
  // sessionKey: the key of the session that takes the lock; holder: who
  // it is (null: this process's names).
  explicit vsDocLock(const char* path, uint32_t sessionKey = 0,
                     const vsLockHolder* holder = nullptr);
  ~vsDocLock() override; // unlock

  // Opens the source file and takes its exclusive lock, then writes the
  // companion; 1 when the lock is held afterwards (a companion that cannot
  // be written does not release it). 0 when the file is missing or locked
  // elsewhere.
  int32_t lock();
  // Closes the file (releasing the lock) and deletes the companion. 1.
  int32_t unlock();

  bool isHeld() const { return handle >= 0; }
  const vString& getPath() const { return path; }
  uint32_t getSessionKey() const { return sessionKey; }
  // The names its companion gives (filled in by lock()).
  const vsLockHolder& getHolder() const { return holder; }

  // The companion file of a source file.
  static vString companionPath(const char* path);

 private:
  vString path;
  int32_t handle = -1;
  uint32_t sessionKey;
  vsLockHolder holder;
};

// The module base's edit locks, sorted by path (case-sensitive). Used under
// the base lock.
class vsDocLockList : public vSortedArray {
 public:
  vsDocLockList() : vSortedArray(10, 10) {}

  int compare(const void* a, const void* b) override;
  const void* getKey(vStatus* item) override;

  // 1 when a new lock was taken for the session; 0 when this list already
  // holds a lock on the path or the file could not be locked.
  int32_t lockDocument(const char* path, uint32_t sessionKey = 0,
                       const vsLockHolder* holder = nullptr);
  // 1 when the path's lock was held by the session (or the caller is an
  // administrator) and is now released; 0 when none was held, or when it
  // belongs to another session (erDocumentLocked with the path is then set on
  // the list and the lock stays).
  int32_t unlockDocument(const char* path, uint32_t sessionKey = 0, bool administrator = false);
  // The companion text of the path: its lines trimmed and joined by line
  // feeds (empty when there is no companion). 1.
  int32_t readTextFile(const char* path, vString& out);
  // The holder the path's companion names (the values after " : " of its
  // three lines); false when there is no companion.
  static bool readHolder(const char* path, vsLockHolder& out);
  // Releases every lock the session holds (a session that went away, such as
  // the session of a client whose connection was dropped). The number
  // released.
  int32_t releaseSession(uint32_t sessionKey);

  vsDocLock* findLock(const char* path) { return static_cast<vsDocLock*>(findItem(path)); }
};
