#include "connect/vcentralusers.h"

#include <string>

#include "foundation/vfilestream.h"
#include "foundation/vlogger.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "storage/vsmodulebase.h"
#include "users/vsecuserlist.h"

namespace {

// Writes the bytes to a temporary file (0600: the digests are the user's
// alone) beside path and moves it over path once it is on the disk.
bool replaceFile(const vString& path, vMemStream& bytes, vStatus& status) {
  const std::string full(path.c_str());
  const size_t slash = full.rfind('/');
  vTempFileStream out(slash == std::string::npos ? "." : full.substr(0, slash + 1).c_str());
  bytes.seek(0);
  if (!out.isOpen() || !bytes.copyTo(&out, int32_t(bytes.getContentSize())) ||
      !out.commitAndClose(path.c_str(), false)) {
    if (!out.isError()) out.setError(erFileWrite, path.c_str());
    status.copyError(out);
    return false;
  }
  return true;
}

// The digest an unknown login is checked against, so that it costs what a
// known one does.
const vString& decoyDigest() {
  static const vString digest = makeSaltedDigest(
      "\x01"
      "decoy");
  return digest;
}

} // namespace

vString centralUsersFilePath() {
  vString folder = dbsGetEnginePath();
  if (folder.isEmpty() && dbsGetBase()) folder = dbsGetBase()->getProgramFolder();
  vString path = vFolderWithSeparator(folder.c_str());
  path.append("central.sam");
  return path;
}

vSecUserList& vCentralUsers() {
  static vSecUserList list;
  return list;
}

vSecUser* loadCentralUsers(const char* login, const char* password, uint32_t& isSuper,
                           vStatus& status) {
  isSuper = 0;
  vFileStream file;
  if (!file.openRead(centralUsersFilePath().c_str())) {
    status.copyError(file);
    return nullptr;
  }
  vSecUserList& list = vCentralUsers();
  if (!list.get(&file)) {
    if (!list.isError()) list.setError(erFileRead, centralUsersFilePath().c_str());
    status.copyError(list);
    return nullptr;
  }
  // An unknown login and a wrong password get the same answer, so that the
  // answer does not tell which logins exist; the log keeps the reason.
  const char* name = login ? login : "";
  vSecUser* user = list.findByLogin(name);
  const bool known = user != nullptr;
  const char* given = password ? password : "";
  bool matches = false;
  if (known)
    matches = user->checkPassword(given);
  else
    checkPasswordDigest(decoyDigest(), given);
  if (!matches) {
    vLogFormat(1, "Login of \"%s\" refused: %s.", name, known ? "wrong password" : "unknown login");
    status.setError(erBadLogin);
    return nullptr;
  }
  if (user->getIsExpired() || (user->hasExpiry() && vUserNow() >= user->getExpires())) {
    vLogFormat(1, "Login of \"%s\" refused: access expired.", name);
    status.setError(erAccessExpired);
    return nullptr;
  }
  isSuper = user->getIsSuper();
  return user;
}

bool saveCentralUsers(vStatus& status) {
  status.clearError();
  vMemStream bytes(4096, 4096);
  if (!vCentralUsers().put(&bytes)) {
    status.copyError(vCentralUsers());
    if (!status.isError()) status.setError(erFileWrite, centralUsersFilePath().c_str());
    return false;
  }
  return replaceFile(centralUsersFilePath(), bytes, status);
}

bool vReplaceUsersFile(const char* path, vStream& source, vStatus& status) {
  vMemStream bytes(4096, 4096);
  const int32_t size = source.getSize() - source.getPosition();
  if (size > 0 && !source.copyTo(&bytes, size)) {
    status.copyError(source);
    if (!status.isError()) status.setError(erFileRead, path);
    return false;
  }
  // A list that does not read would lock every user out: refused.
  vSecUserList check;
  bytes.seek(0);
  if (!check.get(&bytes)) {
    status.setError(erFileRead, path);
    return false;
  }
  return replaceFile(vString(path), bytes, status);
}

bool vReplaceCentralFile(vStream& source, vStatus& status) {
  return vReplaceUsersFile(centralUsersFilePath().c_str(), source, status);
}
