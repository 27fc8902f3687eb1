#include "storage/vslogin.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/vdirenum.h"
#include "foundation/vfilestream.h"
#include "foundation/vfileversion.h"
#include "foundation/vsync.h"
#include "foundation/vsystem.h"
#include "foundation/vhostpath.h"

namespace {

std::atomic<int32_t> staleWindow{60};
std::atomic<vsLoginList*> globalList{nullptr};

// Sessions are made inside one process-wide critical section, so that two
// threads never make two sessions for one folder.
vCriticalSection& sessionSection() {
  static vCriticalSection section;
  return section;
}

struct SectionGuard {
  SectionGuard() { sessionSection().enter(); }
  ~SectionGuard() { sessionSection().leave(); }
};

// The folder without trailing separators, made absolute against the current
// folder.
vString normalFolder(const char* folder) {
  std::string f = folder ? folder : "";
  while (f.size() > 1 && (f.back() == '/' || f.back() == '\\')) f.pop_back();
  if (f.empty() || f[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) f = std::string(cwd) + (f.empty() ? "" : "/" + f);
  }
  if (f.empty() || f[0] != '/') return vString(f.c_str());
  // One folder has one name: "." steps and doubled separators go, a ".."
  // step takes back the step before it. The service opens a module under
  // its full path while a description may name it with such steps, and the
  // two would otherwise hold two sessions of this process, the second
  // counting as another user of the folder.
  std::vector<std::string> steps;
  size_t from = 1;
  while (from <= f.size()) {
    size_t to = f.find('/', from);
    if (to == std::string::npos) to = f.size();
    const std::string step = f.substr(from, to - from);
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.push_back(step);
    }
    from = to + 1;
  }
  std::string out;
  for (const std::string& step : steps) out += "/" + step;
  return vString(out.empty() ? "/" : out.c_str());
}

vString keyOf(const char* folder) {
  vString key = normalFolder(folder);
  key.toUpper();
  return key;
}

vString loginFolder(const vString& folder) {
  return folder + "/LOGIN";
}

// The path of the first file of the login folder matching the mask (names
// compare without case, so a file written as "ADMIN.ADM" is found too). A
// file of the very name is taken without reading the folder: every request
// of the document server asks whether its module's "admin.adm" is there.
bool findLoginFile(const vString& folder, const char* mask, vString& out) {
  const vString named = loginFolder(folder) + "/" + mask;
  struct stat st;
  if (std::strpbrk(mask, "*?;") == nullptr && ::stat(vHostPath(named.c_str()).c_str(), &st) == 0 &&
      S_ISREG(st.st_mode)) {
    out = named;
    return true;
  }
  vDirEnum files(named.c_str(), vDirEnum::kindFiles);
  if (!files.next()) return false;
  out = files.getPath();
  return true;
}

// Which file of a login folder is its "admin.adm" (none mostly), kept
// while the folder's state (identity, size, change times) is unchanged:
// every request of the document server asks it for its module, and a file
// named in other capitals is found only by reading the folder. A file made,
// removed or renamed there, by any process, changes the folder's state; a
// folder changed just before it was read is read again the next time.
bool findAdminFile(const vString& folder, vString& out) {
  struct Known {
    struct stat st {};
    bool settled = false;
    bool found = false;
    vString path;
  };
  static std::mutex lock;
  static auto* known = new std::map<std::string, Known>; // kept until the process ends
  const std::string logins = vHostPath(loginFolder(folder).c_str());
  struct stat st {};
  if (::stat(logins.c_str(), &st) != 0) return findLoginFile(folder, "admin.adm", out);
  {
    std::lock_guard<std::mutex> guard(lock);
    auto it = known->find(logins);
    if (it != known->end() && it->second.settled && vSameFileVersion(it->second.st, st)) {
      if (it->second.found) out = it->second.path;
      return it->second.found;
    }
  }
  // The state kept is the one taken before the folder is read: a change
  // made while it is read shows at the next call.
  const bool found = findLoginFile(folder, "admin.adm", out);
  std::lock_guard<std::mutex> guard(lock);
  Known& k = (*known)[logins];
  k.st = st;
  k.settled = vFileVersionSettled(st);
  k.found = found;
  k.path = found ? out : vString();
  return found;
}

bool modificationTime(const char* path, time_t& out) {
  struct stat st;
  if (::stat(vHostPath(path).c_str(), &st) != 0) return false;
  out = st.st_mtime;
  return true;
}

bool readFirstLine(const char* path, vString& line) {
  vFileStream file;
  if (!file.openRead(path)) return false;
  line.clear();
  file.readLine(line);
  int32_t n = line.getLength();
  if (n > 0 && line.c_str()[n - 1] == '\r') line.truncate(n - 1);
  return true;
}

} // namespace

vString vsComputerName() {
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0) name[0] = 0;
  return vString(name);
}

vString vsUserName() {
  char buffer[4096];
  struct passwd pw;
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return vString(found->pw_name);
  char number[32];
  std::snprintf(number, sizeof number, "%u", unsigned(geteuid()));
  return vString(number);
}

// ---------------------------------------------------------------- session

vsLoginSession::vsLoginSession(const char* folderName, const char* computer, const char* user,
                               const char* owner, int32_t kind)
    : folder(normalFolder(folderName)), keyFolder(keyOf(folderName)), kind(kind) {
  const vString logins = loginFolder(folder);
  const bool folderMade = vCreateFolder(logins.c_str());
  const int cause = errno;
  makeFileName();
  if (kind == kindNoFile) return;
  if (!folderMade) {
    setError(erFileWrite, logins.c_str(), cause);
    path.clear();
    return;
  }
  // The file is made exclusively: a user session never takes over a name
  // another process made in the same second, and an exclusive session never
  // overwrites an "admin.adm" that appeared since the folder was checked.
  vFileStream file;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (file.open(path.c_str(), vFileStream::flagWriteOnly | vFileStream::flagCreate |
                                    vFileStream::flagExclusive | vFileStream::flagPrivate))
      break;
    if (kind != kindUser || file.getValue() != EEXIST) break;
    makeFileName();
  }
  if (!file.isOpen()) {
    setError(file.getCode() ? file.getCode() : erFileOpen, path.c_str(), file.getValue());
    path.clear();
    return;
  }
  file.writeLine(computer);
  file.writeLine(user);
  file.writeLine(owner);
  file.flush(-1);
  if (file.isError()) {
    setError(file.getCode(), path.c_str(), file.getValue());
    file.closeAndRemove();
    path.clear();
    return;
  }
  file.close();
}

vsLoginSession::~vsLoginSession() {
  if (kind != kindNoFile && !path.isEmpty()) vRemoveFile(path.c_str());
}

void vsLoginSession::makeFileName() {
  const vString dir = loginFolder(folder) + "/";
  if (kind != kindUser) {
    path = dir + "admin.adm";
    return;
  }
  // Named by the time in hexadecimal; a name in use in the folder moves on
  // to the next second's name. Two sessions made at once in this or another
  // process are kept apart by the exclusive create, which asks again.
  for (uint32_t stamp = uint32_t(time(nullptr));; ++stamp) {
    char name[32];
    std::snprintf(name, sizeof name, "%X.usr", stamp);
    path = dir + name;
    if (!vFileExists(path.c_str())) return;
  }
}

int32_t vsLoginSession::touch() {
  if (kind == kindNoFile) return 1;
  return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0 ? 1 : 0;
}

int32_t vsLoginSession::sweep() {
  time_t own = 0;
  if (path.isEmpty() || !modificationTime(path.c_str(), own)) return 0;
  if (!touch()) return 0;
  // The fresh heartbeat, as the file system that holds the folder stamped it;
  // every other file is measured against it. Only files that have missed the
  // window are deleted: a file newer than the own one belongs to a live
  // holder.
  if (!modificationTime(path.c_str(), own)) return 0;
  const time_t window = vsLoginList::staleSeconds();
  vDirEnum files((loginFolder(folder) + "/*.*").c_str(), vDirEnum::kindFiles);
  while (files.next()) {
    const vString other = files.getPath();
    if (other.compareNoCase(path.c_str()) == 0) continue;
    time_t stamp = 0;
    if (!modificationTime(other.c_str(), stamp)) continue;
    if (own - stamp > window) vRemoveFile(other.c_str());
  }
  return 1;
}

// ---------------------------------------------------------------- list

vsLoginList::vsLoginList()
    : vSortedArray(10, 10), owner("DEMO"), computer(vsComputerName()), user(vsUserName()) {
  vsLoginList* none = nullptr;
  globalList.compare_exchange_strong(none, this);
}

vsLoginList::~vsLoginList() {
  vsLoginList* self = this;
  globalList.compare_exchange_strong(self, nullptr);
  deleteAll();
}

vsLoginList* vsLoginList::global() {
  return globalList.load();
}
int32_t vsLoginList::staleSeconds() {
  return staleWindow.load();
}
void vsLoginList::setStaleSeconds(int32_t seconds) {
  staleWindow.store(seconds);
}

int vsLoginList::compare(const void* a, const void* b) {
  int c = std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

const void* vsLoginList::getKey(vStatus* item) {
  return static_cast<vsLoginSession*>(item)->getKeyFolder().c_str();
}

void vsLoginList::setOwner(const char* name) {
  clear();
  owner = (name && *name) ? name : "DEMO";
}

void vsLoginList::clear() {
  deleteAll();
}

vsLoginSession* vsLoginList::findSession(const char* folder) {
  const vString key = keyOf(folder);
  return static_cast<vsLoginSession*>(findItem(key.c_str()));
}

int32_t vsLoginList::removeSession(const char* folder) {
  if (vsLoginSession* s = findSession(folder)) removeAndDelete(s);
  return 1;
}

int32_t vsLoginList::canWrite(const char* folderName) {
  const vString folder = normalFolder(folderName);
  vString admin;
  if (!findAdminFile(folder, admin)) return 1;
  vsLoginSession* s = findSession(folderName);
  if (!s || s->getKind() == vsLoginSession::kindUser) {
    // An "admin.adm" of this computer is taken away only once its holder is
    // gone: a live holder (another process here) renews it within the window.
    vString first;
    time_t stamp = 0;
    if (readFirstLine(admin.c_str(), first) && first.compareNoCase(computer.c_str()) == 0 &&
        modificationTime(admin.c_str(), stamp) && time(nullptr) - stamp > staleSeconds()) {
      vRemoveFile(admin.c_str());
      return 1;
    }
  }
  return 0;
}

int32_t vsLoginList::isAlone(const char* folderName) {
  vsLoginSession* s = findSession(folderName);
  if (s) s->sweep();
  const vString folder = normalFolder(folderName);
  vDirEnum files((loginFolder(folder) + "/*.usr").c_str(), vDirEnum::kindFiles);
  while (files.next()) {
    if (s && files.getPath().compareNoCase(s->getPath().c_str()) == 0) continue;
    return 0;
  }
  return 1;
}

vsLoginSession* vsLoginList::createSession(const char* folder, int32_t kind) {
  auto* s = new vsLoginSession(folder, computer.c_str(), user.c_str(), owner.c_str(), kind);
  if (s->isError()) {
    copyError(*s);
    delete s;
    return nullptr;
  }
  if (!add(s)) {
    delete s;
    return nullptr;
  }
  return s;
}

vsLoginSession* vsLoginList::getSession(const char* folder, bool refresh, bool noFileKind) {
  SectionGuard guard;
  clearError();
  const int32_t writable = canWrite(folder);
  vsLoginSession* s = findSession(folder);
  if (writable) {
    if (!s || (refresh && !s->touch())) {
      if (s) removeAndDelete(s);
      s = createSession(folder, noFileKind ? vsLoginSession::kindNoFile : vsLoginSession::kindUser);
    }
    return s;
  }
  if (s && s->getKind() != vsLoginSession::kindExclusive) {
    removeAndDelete(s);
    s = nullptr;
  }
  return s;
}

vsLoginSession* vsLoginList::getExclusiveSession(const char* folder, bool refresh, bool refuse) {
  if (refuse) return nullptr;
  SectionGuard guard;
  clearError();
  vsLoginSession* s = findSession(folder);
  if (s && s->getKind() != vsLoginSession::kindExclusive) {
    removeAndDelete(s);
    s = nullptr;
  }
  if (s) {
    if (refresh) s->touch();
  } else {
    if (!canWrite(folder)) return nullptr;
    s = createSession(folder, vsLoginSession::kindExclusive);
    if (!s) return nullptr;
  }
  if (!isAlone(folder)) {
    s->sweep();
    if (!isAlone(folder)) return nullptr;
  }
  return s;
}

void vsLoginList::readAdminFile(const char* folderName, vString& line1, vString& line2,
                                vString& line3) {
  vString admin;
  if (!findAdminFile(normalFolder(folderName), admin)) return;
  vFileStream file;
  if (!file.openRead(admin.c_str())) return;
  vString* lines[3] = {&line1, &line2, &line3};
  for (vString* line : lines) {
    vString text;
    if (!file.readLine(text) && text.isEmpty()) break;
    int32_t n = text.getLength();
    if (n > 0 && text.c_str()[n - 1] == '\r') text.truncate(n - 1);
    *line = text;
  }
}

vArrayOf<vString>* vsLoginList::listSessions(const char* folderName, bool includeOwn) {
  isAlone(folderName);
  auto* out = new vArrayOf<vString>(10, 10);
  vsLoginSession* own = findSession(folderName);
  const vString folder = normalFolder(folderName);
  vDirEnum files((loginFolder(folder) + "/*.usr;*.adm").c_str(), vDirEnum::kindFiles);
  while (files.next()) {
    const vString path = files.getPath();
    if (!includeOwn && own && path.compareNoCase(own->getPath().c_str()) == 0) continue;
    vFileStream file;
    if (!file.openRead(path.c_str())) continue;
    auto* text = new vString(files.getName().compareNoCase("admin.adm") == 0 ? "1\n" : "0\n");
    vString line;
    while (true) {
      line.clear();
      const bool ok = file.readLine(line);
      if (!ok && line.isEmpty()) break;
      int32_t n = line.getLength();
      if (n > 0 && line.c_str()[n - 1] == '\r') line.truncate(n - 1);
      *text += line;
      *text += "\n";
      if (!ok) break;
    }
    out->add(text);
  }
  return out;
}
