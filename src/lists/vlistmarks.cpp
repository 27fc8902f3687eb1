/*
 * Adds documents to the removal or modification set kept beside the database, and logs each with
 * the login. One lock spans loading, adding, logging and saving, so two writers cannot overwrite
 * each other's additions. It sits on a separate ".lock" file because saving renames a new file
 * over the set, and a lock on the replaced file would no longer guard the path.
 */
#include "lists/vlistmarks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "foundation/vstatus.h"
#include "searchcore/vdocset.h"
#include "searchcore/vdocsetfile.h"
#include "shell/vclientlogger.h"

vMarkFileLock::vMarkFileLock(const std::string& setPath) {
  const std::string path = setPath + ".lock";
  fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Zeroed fields make the lock cover the whole file and leave l_pid 0, which
  // open-file-description locks require.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (::fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    // A signal merely interrupts the wait, so it is retried; other errors leave fd at -1.
    if (errno != EINTR) {
      ::close(fd);
      fd = -1;
      return;
    }
  }
}

vMarkFileLock::~vMarkFileLock() {
  if (fd >= 0) ::close(fd); // closing the description releases the lock
}

std::string vMarkFilePath(const std::string& dbPath, vMarkKind kind) {
  std::string folder = dbPath;
  const size_t slash = folder.rfind('/');
  // "/data/base.db" gives "/data/"; a bare file name gives a relative path.
  folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + (kind == mkRemove ? "remove.vdq" : "modify.vdq");
}

bool vMarkDocuments(const std::string& dbPath, vMarkKind kind,
                    const std::vector<std::pair<int32_t, uint32_t>>& documents,
                    const std::string& login, vStatus& status) {
  const std::string path = vMarkFilePath(dbPath, kind);
  vMarkFileLock lock(path);
  if (!lock.held()) {
    status.setError(erFileOpen, (path + ".lock").c_str());
    return false;
  }
  vDocSet set(-1);
  if (!set.load(path.c_str())) {
    status.copyError(set);
    return false;
  }
  for (const auto& [moduleId, number] : documents) {
    set.add(moduleId, int32_t(number));
    char line[300];
    std::snprintf(line, sizeof line, "%08lu %s", static_cast<unsigned long>(number), login.c_str());
    vStatus logStatus;
    // A log failure doesn't stop the marking: the first error is kept, the set is still saved, and
    // the result is false.
    if (AppendToLogFile(path.c_str(), line, logStatus) && !status.isError())
      status.copyError(logStatus);
  }
  // Written beside and renamed over: the job never reads half a set.
  if (!vSaveDocSetDurably(set, path.c_str())) {
    status.copyError(set);
    return false;
  }
  return !status.isError();
}
