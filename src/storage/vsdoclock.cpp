/*
 * Keeps a source file locked while it is edited and tells others who holds it. A lock object
 * couples a non-blocking flock on the source with a small text companion, and the list keeps one
 * such object per path. Taking a lock goes through the list, which creates the object, locks it
 * and adds it; removing the object releases the file through its destructor. Readers of the
 * companion need no lock object, so they can also name a holder in another process.
 */
#include "storage/vsdoclock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vsystem.h"
#include "foundation/vhostpath.h"
#include "storage/vslogin.h"

vsDocLock::vsDocLock(const char* path, uint32_t sessionKey, const vsLockHolder* who)
    : path(path ? path : ""), sessionKey(sessionKey) {
  if (who) holder = *who;
}

vsDocLock::~vsDocLock() {
  unlock();
}

vString vsDocLock::companionPath(const char* path) {
  std::string p = path ? path : "";
  // A dot counts as the start of an extension only after the last slash: "/a.b/doc" becomes
  // "/a.b/doc.lct", and "/a.b/doc.txt" gives the same name.
  const size_t slash = p.find_last_of('/');
  const size_t dot = p.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
  p += ".lct";
  return vString(p.c_str());
}

int32_t vsDocLock::lock() {
  if (handle >= 0) return 1;
  // The exclusive open of the source file: an exclusive advisory lock on its
  // own open file description, so that it also excludes a second open within
  // this process. Every process of the system takes the source file through
  // this lock.
  const int fd = ::open(vHostPath(path.c_str()).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // LOCK_NB makes a file held elsewhere fail at once instead of blocking the caller.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return 0;
  }
  handle = fd;

  // Names the holder did not give are this process's.
  vsLoginList* names = vsLoginList::global();
  if (holder.computer.isEmpty()) holder.computer = names ? names->getComputer() : vsComputerName();
  // Must run before the owner is filled in below. A holder that gave an owner but no user keeps
  // its user empty, so this process's account is not shown as the remote user's.
  if (holder.user.isEmpty() && holder.owner.isEmpty())
    holder.user = names ? names->getUser() : vsUserName();
  if (holder.owner.isEmpty()) holder.owner = names ? names->getOwner() : vString("DEMO");
  vFileStream companion;
  if (companion.openWrite(companionPath(path.c_str()).c_str())) {
    vString line;
    companion.writeLine(line.format("Computer : %s", holder.computer.c_str()).c_str());
    companion.writeLine(line.format("Computer User : %s", holder.user.c_str()).c_str());
    companion.writeLine(line.format("Central User : %s", holder.owner.c_str()).c_str());
    companion.close();
  }
  return 1;
}

int32_t vsDocLock::unlock() {
  if (handle >= 0) {
    // The companion goes while the lock is still held. After the close another process could lock
    // the source and write its own companion, which a later removal would delete.
    vRemoveFile(companionPath(path.c_str()).c_str());
    ::close(handle);
    handle = -1;
  }
  return 1;
}

int vsDocLockList::compare(const void* a, const void* b) {
  int c = std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

const void* vsDocLockList::getKey(vStatus* item) {
  return static_cast<vsDocLock*>(item)->getPath().c_str();
}

int32_t vsDocLockList::lockDocument(const char* path, uint32_t sessionKey,
                                    const vsLockHolder* holder) {
  if (!path || findLock(path)) return 0;
  auto* lock = new vsDocLock(path, sessionKey, holder);
  // On either failure the delete runs the destructor, which releases a lock already taken and
  // removes its companion.
  if (!lock->lock() || !add(lock)) {
    delete lock;
    return 0;
  }
  return 1;
}

int32_t vsDocLockList::unlockDocument(const char* path, uint32_t sessionKey, bool administrator) {
  vsDocLock* lock = path ? findLock(path) : nullptr;
  if (!lock) return 0;
  if (!administrator && lock->getSessionKey() != sessionKey) {
    setError(erDocumentLocked, path);
    return 0;
  }
  removeAndDelete(lock);
  return 1;
}

int32_t vsDocLockList::releaseSession(uint32_t sessionKey) {
  int32_t released = 0;
  // Runs from the end so that a removal does not shift the items still to be visited.
  for (int32_t i = getCount() - 1; i >= 0; --i) {
    auto* lock = static_cast<vsDocLock*>(getItem(i));
    if (lock->getSessionKey() != sessionKey) continue;
    removeAndDeleteAt(i);
    ++released;
  }
  return released;
}

int32_t vsDocLockList::readTextFile(const char* path, vString& out) {
  out.clear();
  vFileStream file(-1, 0x10000);
  if (!file.openRead(vsDocLock::companionPath(path).c_str())) return 1;
  vString line;
  bool first = true;
  while (true) {
    const bool ok = file.readLine(line);
    // A failed read that still left text is taken as a last line without a line end: it is handled
    // first, and the loop ends afterwards.
    if (!ok && line.isEmpty()) break;
    int32_t n = line.getLength();
    if (n > 0 && line.c_str()[n - 1] == '\r') line.truncate(n - 1);
    line.trim();
    if (!first) out += "\n";
    out += line;
    first = false;
    if (!ok) break;
  }
  return 1;
}

bool vsDocLockList::readHolder(const char* path, vsLockHolder& out) {
  out = vsLockHolder();
  vFileStream file(-1, 0x10000);
  if (!file.openRead(vsDocLock::companionPath(path).c_str())) return false;
  struct Line {
    const char* key;
    vString* value;
  } lines[] = {{"Computer : ", &out.computer},
               {"Computer User : ", &out.user},
               {"Central User : ", &out.owner}};
  vString line;
  while (true) {
    const bool ok = file.readLine(line);
    if (!ok && line.isEmpty()) break;
    int32_t n = line.getLength();
    if (n > 0 && line.c_str()[n - 1] == '\r') line.truncate(n - 1);
    for (Line& l : lines) {
      const size_t k = std::strlen(l.key);
      // The prefixes cannot be confused: "Computer User : " differs from "Computer : " at the
      // tenth character. "Computer : PC7" matches 11 characters and leaves "PC7".
      if (std::strncmp(line.c_str(), l.key, k) != 0) continue;
      l.value->assign(line.c_str() + k);
      l.value->trim();
    }
    if (!ok) break;
  }
  return true;
}

vString vsDocLockRefusal(const char* path) {
  vsLockHolder who;
  std::string text;
  // Without a companion or an owner name in it, the general wording is used. Holder names are
  // already in code page 1251, so only the literals are converted.
  if (vsDocLockList::readHolder(path, who) && !who.owner.isEmpty()) {
    text = vToCp1251("Документ уже открыт для редактирования пользователем «") + who.owner.c_str() +
           vToCp1251("»");
    if (!who.computer.isEmpty()) text += vToCp1251(" (компьютер ") + who.computer.c_str() + ")";
    text += vToCp1251(". Попробуйте открыть его позже.");
  } else {
    text = vToCp1251(
        "Документ уже открыт для редактирования другой программой. Попробуйте открыть его позже.");
  }
  return vString(text.c_str());
}
