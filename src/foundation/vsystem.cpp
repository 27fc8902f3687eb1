/*
 * Gives the library its operating system services on Linux: folders and files, registered
 * resources, version texts, the command line, the clock, conversion between narrow and wide text,
 * and a private temporary folder per process. File content made here is written to a temporary
 * file beside its target, synced and only then renamed, so a reader of the target sees the old or
 * the new content, not a part. Resources, version texts and arguments sit in tables shared by the
 * whole process; the resource and argument tables have a mutex each. The temporary folder is named
 * after program, user and process id, which lets a later start recognise and delete the folders of
 * processes that have ended.
 */
#include "foundation/vsystem.h"
#include "foundation/vhostpath.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vdirenum.h"
#include "foundation/vfileio.h"
#include "foundation/vprogramdir.h"
#include "foundation/vstatus.h"
#include "foundation/vsync.h"

namespace {

vString unixPath(const char* text) {
  vString s(text ? text : "");
  s.setUnixStyle(true);
  return s;
}

// stat follows links, so a link to a folder counts as a folder here; isOwnFolder uses lstat and
// refuses one.
bool isFolder(const char* path) {
  struct stat st;
  return path && ::stat(vHostPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The root keeps its slash because the last character is never removed: "/a//" gives "/a", "/"
// stays "/", and null gives an empty text.
std::string withoutTrailingSlash(const char* path) {
  std::string p = path ? path : "";
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". Repeated calls therefore end at "/" or ".",
// which the loop in vGetDiskFreeSpace uses as its stop.
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes all bytes through the I/O layer; false on any failure.
bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = vIo().write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    // A write of no bytes counts as a failure, otherwise the loop could run forever without
    // progress. A short write is normal: the pointer and the count move on and the rest is tried
    // again.
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// A new empty file next to target ("<target>.XXXXXX"), opened for writing.
int openSibling(const std::string& target, std::string& tmpName) {
  tmpName = target + ".XXXXXX";
  // mkstemp replaces the six X in tmpName itself, so the caller gets the real name for its later
  // rename or unlink. The same folder means the same file system, without which the rename could
  // not work.
  return ::mkstemp(tmpName.data());
}

// Copies the regular file from into a new temporary file beside to, with the
// source's permission bits and times, committed to disk. Returns the temporary
// name, or empty on failure (nothing left behind).
std::string copyToSibling(const char* from, const std::string& to) {
  int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return {};
  struct stat st;
  // The check is made on the open descriptor, so it concerns the very file that is read below,
  // even if the name is given to another file meanwhile.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return {};
  }
  std::string tmp;
  int out = openSibling(to, tmp);
  if (out < 0) {
    ::close(in);
    return {};
  }
  bool ok = true;
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ok = false;
    if (r <= 0) break;
    if (!writeAll(out, buf.data(), static_cast<size_t>(r))) {
      ok = false;
      break;
    }
  }
  // mkstemp creates the file readable and writable by its owner alone, so the source's bits must
  // be set explicitly.
  if (ok) ok = ::fchmod(out, st.st_mode & 07777) == 0;
  if (ok) {
    // The times are set after the last write, since each write would move the modification time on
    // again.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ::futimens(out, times) == 0;
  }
  // Content, bits and times are flushed before the caller renames the file; otherwise a power
  // failure could leave the final name on incomplete content.
  if (ok) ok = vIo().sync(out, false) == 0;
  // close can report a write error that came late, so its result counts too. It is called even
  // after a failure, to give the descriptor back.
  if (vIo().close(out) != 0) ok = false;
  ::close(in);
  if (!ok) {
    vIo().unlink(tmp.c_str());
    return {};
  }
  return tmp;
}

// rename that refuses an existing target.
int renameNoReplace(const char* from, const char* to) {
  int rc = vIo().renameAt(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
  // Only "flag not supported" leads to the fallback. Other errors go back with errno intact:
  // vMoveFile needs EXDEV to know that it must copy.
  if (rc == 0 || (errno != EINVAL && errno != ENOSYS)) return rc;
  // A file system without the flag: a hard link refuses an existing target.
  struct stat st;
  if (::lstat(from, &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (vIo().link(from, to) != 0) return -1;
    return vIo().unlink(from);
  }
  // A folder cannot be hard linked, and a plain rename would silently replace an existing empty
  // folder, so the target is looked up first.
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return vIo().rename(from, to);
}

// True when path is a folder (not a link) that belongs to this user.
bool isOwnFolder(const char* path) {
  struct stat st;
  // lstat looks at the name itself. In a temporary folder shared by many users, a link or another
  // user's folder of the expected name is thus not taken for ours.
  return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Makes path a folder private to this user: created 0700, or an existing folder
// of this user (not a link) whose group and others bits are then cleared.
bool ensurePrivateFolder(const char* path) {
  if (::mkdir(path, 0700) == 0) return true;
  if (errno != EEXIST || !isOwnFolder(path)) return false;
  struct stat st;
  if (::lstat(path, &st) != 0) return false;
  // 077 are the bits of group and others: a folder with 0755 gives 055 and is changed to 0700, one
  // with 0700 gives 0 and is left alone.
  if ((st.st_mode & 077) != 0 && ::chmod(path, 0700) != 0) return false;
  return true;
}

// The name becomes part of a folder name, so each character other than letters, digits, '.', '_'
// and '-' turns into '_': "my app" gives "my_app". The cast to unsigned char is needed because
// isalnum is undefined for negative values.
std::string sanitisedProgramName() {
  std::string name = vProgramName();
  for (char& c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!(isalnum(u) || c == '.' || c == '_' || c == '-')) c = '_';
  }
  return name.empty() ? std::string("vlaw") : name;
}

// --- resources ---

struct Resource {
  // Only the pointer is kept, not a copy of the bytes, so the registered data must stay valid as
  // long as it may be extracted.
  const void* data;
  uint32_t size;
};

std::mutex& resourceGuard() {
  // A static inside a function is made at its first use, so the table and its mutex also work for
  // a caller that runs before this file's globals are initialised.
  static std::mutex m;
  return m;
}

std::map<std::pair<uint32_t, std::string>, Resource>& resources() {
  static std::map<std::pair<uint32_t, std::string>, Resource> table;
  return table;
}

// Upper case on both registering and looking up makes the type part of the key case-insensitive;
// null is the same as an empty type.
std::string upperType(const char* type) {
  std::string t = type ? type : "";
  for (char& c : t) c = static_cast<char>(vCharUpper(static_cast<unsigned char>(c)));
  return t;
}

// --- version block ---

struct VersionBlock {
  std::string product, special, privateBuild;
};

VersionBlock& versionBlock() {
  static VersionBlock v;
  return v;
}

// --- command line ---

std::mutex& argGuard() {
  static std::mutex m;
  return m;
}
std::vector<std::string>* gArgs = nullptr; // lives until the process ends
// Set between calls of vNextArgToken while an opening quote has been passed and no closing one was
// found. vParseCommandLine clears it before and after its run, so that one text cannot affect the
// next.
bool gInQuotes = false;

// The kernel ends each argument with a zero byte, so blanks inside an argument and empty arguments
// survive. The caller holds argGuard. If the file cannot be opened, the list is empty but set, and
// the reading is not tried again.
void loadProcessArgs() {
  auto* args = new std::vector<std::string>;
  if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
    std::string cur;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
      if (c == 0) {
        args->push_back(cur);
        cur.clear();
      } else {
        cur += static_cast<char>(c);
      }
    }
    if (!cur.empty()) args->push_back(cur);
    std::fclose(f);
  }
  gArgs = args;
}

// Points to the instance whose folder is in use, without owning it. It is a plain pointer with a
// constant start value, so it is already null when the constructor of gProcessTempFolder runs.
vProcessTempFolder* gRegistered = nullptr;

} // namespace

// --- folders ---

vString& vTempFolderOverride() {
  // Made on first use, because gProcessTempFolder asks for the temporary folder while globals are
  // still being constructed. Being complete before that object is, it is also destroyed after it,
  // so the clean-up at exit can still read it.
  static vString override;
  return override;
}

vString vGetTempFolder() {
  vString out;
  out.setUnixStyle(true);
  const vString& over = vTempFolderOverride();
  if (!over.isEmpty() && isFolder(over.c_str())) {
    out.assign(over.c_str());
  } else {
    const char* candidates[] = {std::getenv("TMPDIR"), "/tmp", std::getenv("TEMP"),
                                std::getenv("TMP")};
    // The first absolute path that is an existing folder wins: with TMPDIR set to "tmp", which is
    // relative, "/tmp" is taken. The program's own folder is the last resort.
    for (const char* c : candidates)
      if (c && *c == '/' && isFolder(c)) {
        out.assign(c);
        break;
      }
    if (out.isEmpty()) out.assign(vGetProgramPath().getDirectory().c_str());
  }
  out.addTrailingSeparator();
  return out;
}

vString vGetWindowsFolder() {
  return unixPath(vProgramFolder(vProgramFolderKind::Config).c_str());
}
vString vGetSystemFolder() {
  return unixPath(vProgramFolder(vProgramFolderKind::State).c_str());
}
vString vGetProgramPath() {
  return unixPath(vProgramFile().c_str());
}

vString vGetCurrentFolder() {
  char buf[4096];
  vString out = unixPath(::getcwd(buf, sizeof buf) ? buf : "");
  out.addTrailingSeparator();
  return out;
}

// Gives the bytes free to ordinary users, capped at 4294967295 to fit the result: 1 GiB gives
// 1073741824, 10 GiB gives the cap. A result of 0 means either a full disk or a failed query.
uint32_t vGetDiskFreeSpace(const char* path) {
  if (!vASSERT(path != nullptr)) return 0;
  std::string p = withoutTrailingSlash(vHostPath(path).c_str());
  struct statvfs sv;
  while (::statvfs(p.c_str(), &sv) != 0) {
    if (errno != ENOENT || p == "/" || p == ".") return 0;
    p = folderOf(p); // the nearest existing parent
  }
  unsigned long long bytes = static_cast<unsigned long long>(sv.f_bavail) * sv.f_frsize;
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

bool vCreateFolder(const char* path) {
  if (!vASSERT(path != nullptr)) return false;
  std::string p = withoutTrailingSlash(vHostPath(path).c_str());
  if (p.empty()) return false;
  if (isFolder(p.c_str())) return true;
  // Makes the parents first, by cutting the path at each slash: "/a/b" gives "/a" at i = 2 and
  // "/a/b" at i = 4. Starting at 1 skips the root's slash. A part that exists is accepted here;
  // the check after the loop decides whether the whole path is a folder.
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    // Never writable by everyone, whatever the umask.
    if (::mkdir(part.c_str(), 0775) != 0 && errno != EEXIST) return false;
  }
  return isFolder(p.c_str()); // a file of that name is no folder
}

// Replaces an existing target in one step. Up to the rename a failure leaves the target as it was;
// after it, false means that the folder could not be synced, while the new content is already
// under the name.
bool vCopyFile(const char* from, const char* to) {
  if (!from || !to) return false;
  const std::string target = vHostPath(to);
  std::string tmp = copyToSibling(vHostPath(from).c_str(), target);
  if (tmp.empty()) return false;
  if (vIo().rename(tmp.c_str(), target.c_str()) != 0) {
    vIo().unlink(tmp.c_str());
    return false;
  }
  // The copy's name lasts only once its folder is synced; a copy that may
  // still vanish with the power is not reported done.
  return vSyncFolderOf(target.c_str());
}

// Moves without ever replacing an existing target on the direct path: renameNoReplace fails with
// EEXIST then, and only EXDEV, a target on another file system, leads on to the copy.
bool vMoveFile(const char* from, const char* to) {
  if (!from || !to) return false;
  std::string src = withoutTrailingSlash(vHostPath(from).c_str()),
              dst = withoutTrailingSlash(vHostPath(to).c_str());
  if (renameNoReplace(src.c_str(), dst.c_str()) == 0) return true;
  if (errno != EXDEV) return false;

  // Another file system: copy, then delete the source.
  struct stat st;
  // errno is read only after the look-up of dst has failed, so it belongs to that call; anything
  // but ENOENT leaves open whether the target exists. That look-up used the same buffer, hence the
  // source is read into st again afterwards.
  if (::lstat(src.c_str(), &st) != 0 || ::lstat(dst.c_str(), &st) == 0 || errno != ENOENT)
    return false;
  ::lstat(src.c_str(), &st);
  if (S_ISLNK(st.st_mode)) {
    // The length of a link's text is normally st_size, but some file systems report 0, so at least
    // 4096 bytes are provided. readlink adds no terminating zero, which is why one byte is held
    // back for it.
    std::vector<char> target(
        static_cast<size_t>(st.st_size) + 1 > 4096 ? static_cast<size_t>(st.st_size) + 1 : 4096);
    ssize_t n = ::readlink(src.c_str(), target.data(), target.size() - 1);
    if (n < 0) return false;
    target[static_cast<size_t>(n)] = 0;
    if (::symlink(target.data(), dst.c_str()) != 0) return false;
  } else if (S_ISREG(st.st_mode)) {
    std::string tmp = copyToSibling(src.c_str(), dst);
    if (tmp.empty()) return false;
    // The target may have appeared during the copying, so the final step refuses an existing name
    // as well.
    if (renameNoReplace(tmp.c_str(), dst.c_str()) != 0) {
      vIo().unlink(tmp.c_str());
      return false;
    }
    // The copy's name reaches the disk before the source goes, so that a
    // power failure leaves the file in one place or both, never in none.
    if (!vSyncFolderOf(dst.c_str())) {
      // The unlink may change errno, and the caller should see why the sync failed.
      const int saved = errno;
      vIo().unlink(dst.c_str());
      errno = saved;
      return false;
    }
  } else {
    errno = EXDEV; // folders and special files stay on their file system
    return false;
  }
  if (vIo().unlink(src.c_str()) != 0) {
    int saved = errno;
    vIo().unlink(dst.c_str()); // the source stays; take the copy back
    errno = saved;
    return false;
  }
  return true;
}

// Null or empty stays empty: a separator alone would name the root folder.
vString vFolderWithSeparator(const char* folder) {
  vString out(folder ? folder : "");
  out.setUnixStyle();
  if (!out.isEmpty()) out.addTrailingSeparator();
  return out;
}

// access follows links, so a link whose target is gone counts as missing, while a folder counts as
// existing.
bool vFileExists(const char* path) {
  return path && *path && ::access(vHostPath(path).c_str(), F_OK) == 0;
}

// Deletions go through the I/O layer, as every other change of a file does.
bool vRemoveFile(const char* path) {
  return path && vIo().unlink(path) == 0;
}

bool vRemoveFolder(const char* path) {
  if (!path) return false;
  std::string p = withoutTrailingSlash(vHostPath(path).c_str());
  return ::rmdir(p.c_str()) == 0;
}

// Deletes the contents depth first and then the folder. Single failures on the way are not
// reported by themselves; whatever is left makes the final rmdir fail, and that is the result.
bool vRemoveFolderTree(const char* path) {
  if (!path) return false;
  std::string p = withoutTrailingSlash(vHostPath(path).c_str());
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return ::unlink(p.c_str()) == 0; // a link is removed, not followed

  std::vector<std::string> folders, links;
  {
    // The names are collected and the enumerator is closed before the first deletion, so the
    // folder does not change while it is being read.
    vDirEnum e((p + "/*.*").c_str(), vDirEnum::kindFolders);
    while (e.next()) {
      // The entry for the parent must be skipped, or the recursion would climb out of the tree and
      // delete what lies beside it.
      if (e.getName() == "../") continue;
      std::string full = e.getPath().c_str();
      (e.getEntry().link ? links : folders).push_back(withoutTrailingSlash(full.c_str()));
    }
  }
  for (const std::string& f : folders) vRemoveFolderTree(f.c_str());
  // Links are unlinked and not entered, so the folders they point to keep their content. The
  // trailing slash was cut off above because "name/" would mean the link's target.
  for (const std::string& l : links) ::unlink(vHostPath(l.c_str()).c_str());
  vRemoveFiles((p + "/*.*").c_str());
  return ::rmdir(p.c_str()) == 0;
}

// The result is true whatever becomes of the single deletions; a caller that needs the files gone
// must check for itself.
bool vRemoveFiles(const char* mask) {
  if (!mask) return true;
  std::vector<std::string> files;
  {
    vDirEnum e(mask, vDirEnum::kindFiles);
    while (e.next()) files.emplace_back(e.getPath().c_str());
  }
  for (const std::string& f : files) vIo().unlink(f.c_str());
  return true;
}

vString vMakeTempName(const char* folder, const char* extension) {
  vString dir;
  if (folder) {
    dir = unixPath(folder);
    dir.addTrailingSeparator();
  } else {
    dir = vGetProcessTempFolder();
  }
  vString name;
  name.setUnixStyle(true);
  for (;;) {
    // Thread id and clock make the name: thread 0x1A2B at tick 0xF00000 gives
    // "00001A2B00F00000.tmp". If the name is taken, the loop yields until the clock has moved on.
    // The file is not created, so a second call in the same millisecond can give the same name
    // again unless the caller has created it by then.
    name.format("%s%08X%08X.%s", dir.c_str(), vGetThreadId(), vGetTickCount(),
                extension ? extension : "tmp");
    struct stat st;
    if (::lstat(vHostPath(name.c_str()).c_str(), &st) != 0 && errno == ENOENT) break;
    vYield();
  }
  return name;
}

// --- resources ---

void vRegisterResource(uint32_t id, const char* type, const void* data, uint32_t size) {
  std::lock_guard<std::mutex> lk(resourceGuard());
  // Registering the same id and type again replaces the earlier entry.
  resources()[{id, upperType(type)}] = Resource{data, size};
}

bool vExtractResource(uint32_t id, const char* type, const char* fileName) {
  if (!vASSERT((type != nullptr) && (fileName != nullptr))) return false;
  Resource res{};
  {
    std::lock_guard<std::mutex> lk(resourceGuard());
    auto it = resources().find({id, upperType(type)});
    if (it == resources().end()) return false;
    // The entry is copied out so that the mutex is not held during the slow writing to disk.
    res = it->second;
  }
  std::string target = vHostPath(fileName);
  vCreateFolder(folderOf(target).c_str());
  std::string tmp;
  int fd = openSibling(target, tmp);
  if (fd < 0) return false;
  // The file gets 0644 in place of mkstemp's owner-only bits, and is synced before the rename puts
  // it in the place of any earlier one.
  bool ok = writeAll(fd, static_cast<const char*>(res.data), res.size) && ::fchmod(fd, 0644) == 0 &&
            vIo().sync(fd, false) == 0;
  if (vIo().close(fd) != 0) ok = false;
  if (ok) ok = vIo().rename(tmp.c_str(), target.c_str()) == 0;
  if (!ok) vIo().unlink(tmp.c_str());
  return ok;
}

// An absolute HOME is required even where an XDG variable would give the answer. The folder is not
// checked or created. On failure out is left empty.
bool vGetSpecialFolder(vString& out, int csidl) {
  out = unixPath("");
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return false;
  auto xdg = [&](const char* var, const char* fallback) {
    const char* v = std::getenv(var);
    // A relative value is ignored in favour of the default: with HOME "/home/user" and
    // XDG_CONFIG_HOME unset or "conf", the result is "/home/user/.config".
    return (v && *v == '/') ? std::string(v) : std::string(home) + fallback;
  };
  std::string p;
  switch (csidl) {
    case 0x05:
      p = home;
      break; // personal
    case 0x10:
      p = std::string(home) + "/Desktop";
      break; // desktop folder
    case 0x1A:
      p = xdg("XDG_CONFIG_HOME", "/.config");
      break; // application data
    case 0x1C:
      p = xdg("XDG_DATA_HOME", "/.local/share");
      break; // local application data
    default:
      return false;
  }
  out.assign(withoutTrailingSlash(p.c_str()).c_str());
  return true;
}

void vSetVersionInfo(const char* productVersion, const char* specialBuild,
                     const char* privateBuild) {
  VersionBlock& v = versionBlock();
  v.product = productVersion ? productVersion : "";
  v.special = specialBuild ? specialBuild : "";
  v.privateBuild = privateBuild ? privateBuild : "";
}

// The texts are stored as given and taken apart here: a product version "7, 0, 1, 5" gives the
// tokens 7, 0, 1 and 5 and thus "7.0". The private build is read as decimal up to the first other
// character, so "12a" gives 12 and an empty text 0.
void vGetVersionInfo(vString& productVersion, vString& specialBuild, uint32_t& privateBuild) {
  productVersion.clear();
  specialBuild.clear();
  privateBuild = 0;
  const VersionBlock& v = versionBlock();
  // First two tokens of the product version, separated by blanks or commas.
  std::vector<std::string> tokens;
  std::string cur;
  for (char c : v.product) {
    if (c == ' ' || c == ',') {
      if (!cur.empty()) tokens.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) tokens.push_back(cur);
  if (!tokens.empty()) productVersion.assign(tokens[0].c_str());
  if (tokens.size() > 1) {
    productVersion.appendChar('.');
    productVersion.append(tokens[1].c_str());
  }
  specialBuild.assign(v.special.c_str());
  privateBuild = static_cast<uint32_t>(std::strtoul(v.privateBuild.c_str(), nullptr, 10));
}

// --- process ---

uint32_t vGetProcessId() {
  return static_cast<uint32_t>(::getpid());
}
uint32_t vGetThreadId() {
  return vGetCurrentThreadId();
}

// Counts the processors this thread may run on, which can be fewer than the machine has. If the
// query fails, the machine's count is used, and 1 where even that is unknown.
uint32_t vGetUsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return uint32_t(n);
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

// Milliseconds of a clock that setting the system time does not move: 5 s and 250000000 ns give
// 5250. The value wraps to 0 after 2^32 ms, about 49.7 days, so compare two ticks by unsigned
// subtraction, not by size.
uint32_t vGetTickCount() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void vSleep(uint32_t ms) {
  struct timespec ts {
    static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L
  };
  // An interrupted nanosleep stores the remaining time in ts, so the next round sleeps only for
  // the rest.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

// Returns the start of the next token inside text, which is not changed, and its length in
// *length. An opening quote is skipped, but the closing one is part of the token: `"a b" c` gives
// `a b"` with length 4, and the caller removes the quote.
const char* vNextArgToken(const char* text, const char* delimiters, int32_t* length) {
  if (!text) {
    if (length) *length = 0;
    return nullptr;
  }
  const char* delims = delimiters ? delimiters : " ";
  // strchr also finds the terminating zero, so without the first test the end of the text would
  // count as a delimiter and the skipping would run past it.
  auto isDelim = [&](char c) { return c != 0 && std::strchr(delims, c) != nullptr; };
  while (isDelim(*text)) ++text;
  if (!gInQuotes && *text == '"') {
    ++text;
    gInQuotes = true;
  }
  const char* end;
  const char* quote = gInQuotes ? std::strchr(text, '"') : nullptr;
  if (quote) {
    gInQuotes = false;
    end = quote + 1;
  } else {
    // Without a closing quote the token ends at the next delimiter, as if it were not quoted.
    end = text;
    while (*end && !isDelim(*end)) ++end;
  }
  if (length) *length = static_cast<int32_t>(end - text);
  return text;
}

void vParseCommandLine(const char* text) {
  std::lock_guard<std::mutex> lk(argGuard());
  auto* args = new std::vector<std::string>;
  gInQuotes = false;
  const char* p = text ? text : "";
  int32_t len = 0;
  while (*p) {
    const char* start = vNextArgToken(p, " ", &len);
    if (len == 0) {
      // An empty token is either the end of the text or an unclosed quote followed by a blank; in
      // the second case one character is skipped, so that the loop moves on. An empty pair of
      // quotes does not come here: its length is 1, and it yields an empty argument.
      if (*start == 0) break;
      p = start + 1;
      continue;
    }
    std::string token(start, static_cast<size_t>(len));
    if (!token.empty() && token.back() == '"') token.pop_back(); // the quote that ends it
    args->push_back(token);
    p = start + len;
  }
  gInQuotes = false;
  delete gArgs;
  gArgs = args;
}

// The pointer leads into the shared list. It becomes invalid when vParseCommandLine replaces that
// list, so copy the text if it must last longer.
const char* vGetArg(int32_t index) {
  std::lock_guard<std::mutex> lk(argGuard());
  if (!gArgs) loadProcessArgs();
  if (index < 0 || static_cast<size_t>(index) >= gArgs->size()) return nullptr;
  return (*gArgs)[static_cast<size_t>(index)].c_str();
}

int32_t vGetArgCount() {
  std::lock_guard<std::mutex> lk(argGuard());
  if (!gArgs) loadProcessArgs();
  return static_cast<int32_t>(gArgs->size());
}

// Each byte becomes one wide character. The result comes from vAlloc and belongs to the caller;
// null means null input or no memory.
wchar_t* vToWide(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  auto* out = static_cast<wchar_t*>(vAlloc((n + 1) * sizeof(wchar_t)));
  if (!out) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    unsigned u = vCp1251ToUnicode(static_cast<unsigned char>(text[i]));
    // A conversion result of 0 would end the text early, so the replacement character U+FFFD takes
    // its place.
    out[i] = static_cast<wchar_t>(u ? u : 0xFFFD);
  }
  out[n] = 0;
  return out;
}

char* vToNarrow(const wchar_t* text) {
  if (!text) return nullptr;
  std::string utf8;
  for (const wchar_t* p = text; *p; ++p) {
    uint32_t c = static_cast<uint32_t>(*p);
    // Values beyond Unicode and surrogate halves have no valid UTF-8 form, so they become '?'.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = '?';
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two-byte form, for example U+0416: 0xC0 | 0x10 gives 0xD0 and 0x80 | 0x16 gives 0x96.
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  std::string narrow = vToCp1251(utf8);
  auto* out = static_cast<char*>(vAlloc(narrow.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, narrow.c_str(), narrow.size() + 1);
  return out;
}

// --- the process's temporary folder ---

vString vProcessTempFolder::namePrefix() {
  vString p;
  p.format("%s-%u-", sanitisedProgramName().c_str(), static_cast<unsigned>(::geteuid()));
  return p;
}

// Eight hexadecimal digits follow the prefix: program "vlaw", user 1000 and process 0x1234 give
// "vlaw-1000-00001234". removeStale reads these digits back, so both must change together.
vString vProcessTempFolder::folderName(uint32_t pid) {
  vString p = namePrefix();
  vString n;
  n.format("%08X", pid);
  p.append(n);
  return p;
}

vProcessTempFolder* vProcessTempFolder::registered() {
  return gRegistered;
}

vProcessTempFolder::vProcessTempFolder() {
  path.setUnixStyle(true);
  create();
}

vProcessTempFolder::~vProcessTempFolder() {
  remove();
  if (gRegistered == this) gRegistered = nullptr;
}

// The creator check matters after a fork: the child inherits the registration, but must not delete
// the folder its parent still uses.
void vProcessTempFolder::remove() {
  if (gRegistered == this && creator == vGetProcessId()) removeStale();
}

void vProcessTempFolder::removeStale() {
  gRegistered = nullptr;
  if (!path.isEmpty() && creator == vGetProcessId() && isOwnFolder(path.c_str()))
    vRemoveFolderTree(path.c_str());
  path.clear();

  const vString temp = vGetTempFolder();
  const vString prefix = namePrefix();
  std::vector<uint32_t> ended;
  {
    vDirEnum e((std::string(temp.c_str()) + "*").c_str(), vDirEnum::kindFolders);
    while (e.next()) {
      const char* name = e.getName().c_str();
      if (e.getEntry().link ||
          std::strncmp(name, prefix.c_str(), static_cast<size_t>(prefix.getLength())) != 0)
        continue;
      const char* digits = name + prefix.getLength();
      uint32_t pid = 0;
      int n = 0;
      // Reads at most eight digits, which cannot overflow 32 bits: "0000ABCD" gives 43981.
      for (; n < 8 && isxdigit(static_cast<unsigned char>(digits[n])); ++n)
        pid = pid * 16 + static_cast<uint32_t>(
                             isdigit(static_cast<unsigned char>(digits[n]))
                                 ? digits[n] - '0'
                                 : (toupper(static_cast<unsigned char>(digits[n])) - 'A' + 10));
      // kill takes 0 and negative numbers as process groups, and a value above 0x7FFFFFFF would
      // turn negative as pid_t.
      if (pid == 0 || pid > 0x7FFFFFFF) continue;
      // Signal 0 only asks whether the process exists. ESRCH alone proves that it has ended; EPERM
      // means it runs under another user.
      if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ended.push_back(pid);
    }
  }
  for (uint32_t pid : ended) {
    // The path is built anew from the number, so a folder that merely begins like one of ours,
    // with more text after the digits, is not the one deleted.
    std::string folder = std::string(temp.c_str()) + folderName(pid).c_str();
    if (isOwnFolder(folder.c_str())) vRemoveFolderTree(folder.c_str());
  }
}

// Deletes the old folder before recording the new creator, since removeStale compares the old one
// with this process. The instance is registered only once its folder exists.
bool vProcessTempFolder::create() {
  removeStale();
  creator = vGetProcessId();
  std::string p = std::string(vGetTempFolder().c_str()) + folderName(creator).c_str();
  if (isOwnFolder(p.c_str()))
    vRemoveFolderTree(p.c_str()); // left by an earlier process of the same id
  if (!ensurePrivateFolder(p.c_str())) {
    path.clear();
    return false;
  }
  path.assign(p.c_str());
  gRegistered = this;
  return true;
}

// Also works while no instance is registered, as the same name is then formed from the process id.
// A registered folder that has disappeared meanwhile is made again.
vString vGetProcessTempFolder() {
  vString dir;
  dir.setUnixStyle(true);
  if (gRegistered && !gRegistered->getPath().isEmpty()) {
    dir.assign(gRegistered->getPath().c_str());
    if (!isFolder(dir.c_str())) ensurePrivateFolder(dir.c_str());
  } else {
    dir.assign((std::string(vGetTempFolder().c_str()) +
                vProcessTempFolder::folderName(vGetProcessId()).c_str())
                   .c_str());
    ensurePrivateFolder(dir.c_str());
  }
  dir.addTrailingSeparator();
  return dir;
}

// The one instance: made at start, removed at exit.
vProcessTempFolder gProcessTempFolder;
