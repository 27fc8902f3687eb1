#include "connect/vcentralusers.h"

#include <sys/stat.h>

#include <cstdio>

#include "foundation/vfilestream.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "storage/vsmodulebase.h"
#include "users/vsecuserlist.h"

namespace {

// Writes the bytes to a temporary file beside path and renames it over path.
bool replaceFile(const vString& path, vMemStream& bytes, vStatus& status) {
  vString temp(path);
  temp.append(".new");
  {
    vFileStream out;
    if (!out.openWrite(temp.c_str())) {
      status.copyError(out);
      return false;
    }
    bytes.seek(0);
    if (!bytes.copyTo(&out, int32_t(bytes.getContentSize())) || !out.flush(-1) || !out.close()) {
      if (!out.isError()) out.setError(erFileWrite, temp.c_str());
      status.copyError(out);
      vRemoveFile(temp.c_str());
      return false;
    }
  }
  // Password digests: the user's alone.
  ::chmod(temp.c_str(), 0600);
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    status.setError(erFileWrite, path.c_str());
    vRemoveFile(temp.c_str());
    return false;
  }
  return true;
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
  vSecUser* user = list.findByLogin(login ? login : "");
  if (!user) {
    status.setError(erBadNameOrPassword);
    return nullptr;
  }
  if (user->getIsExpired() || (user->hasExpiry() && vUserNow() >= user->getExpires())) {
    status.setError(erAccessExpired);
    return nullptr;
  }
  if (!user->checkPassword(password ? password : "")) {
    status.setError(erBadLogin);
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

bool vReplaceCentralFile(vStream& source, vStatus& status) {
  vMemStream bytes(4096, 4096);
  const int32_t size = source.getSize() - source.getPosition();
  if (size > 0 && !source.copyTo(&bytes, size)) {
    status.copyError(source);
    if (!status.isError()) status.setError(erFileRead, centralUsersFilePath().c_str());
    return false;
  }
  // A list that does not read would lock every user out: refused.
  vSecUserList check;
  bytes.seek(0);
  if (!check.get(&bytes)) {
    status.setError(erFileRead, centralUsersFilePath().c_str());
    return false;
  }
  return replaceFile(centralUsersFilePath(), bytes, status);
}
