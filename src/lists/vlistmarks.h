// Marking documents of a list for the administrator: the document sets
// "modify.vdq" and "remove.vdq" in the module's database folder, which the
// administration page's modify job reads and deletes, with a log line per
// document in "modify.log" / "remove.log" beside them.
//
// Two workstations (or a workstation and the job) may touch a file at once:
// every read-change-write of a set holds an OFD write lock on the lock file
// "<name>.lock" beside it (the job takes the same lock), and the set is
// written through a temporary file and a rename, so a reader finds the old
// or the new set, never half of one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class vStatus;

enum vMarkKind : int32_t { mkModify = 0, mkRemove = 1 };

// The OFD write lock on "<set>.lock" beside a set file, waited for and held
// until the object goes: every read-change-write of the set (the marking
// here, the administration's modify and remove jobs) holds it.
class vMarkFileLock {
 public:
  explicit vMarkFileLock(const std::string& setPath);
  ~vMarkFileLock();
  vMarkFileLock(const vMarkFileLock&) = delete;
  vMarkFileLock& operator=(const vMarkFileLock&) = delete;
  bool held() const { return fd >= 0; }

 private:
  int fd = -1;
};

// The set's path for a module database path (its folder part, a separator
// added when missing): ".../modify.vdq" or ".../remove.vdq".
std::string vMarkFilePath(const std::string& dbPath, vMarkKind kind);

// Adds the documents (module id, number) to the kind's set of the module
// folder and logs "%08lu %s" (number, login) for each. False with status
// set when the set cannot be read, locked or written (a set that could not
// be read is not written).
bool vMarkDocuments(const std::string& dbPath, vMarkKind kind,
                    const std::vector<std::pair<int32_t, uint32_t>>& documents,
                    const std::string& login, vStatus& status);
