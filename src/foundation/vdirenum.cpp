/*
 * Lists folders through a vFileSystem and filters the entries by name mask and kind.
 * vDirEnum::next opens the search on first use, pulls names with findNext and lets step decide;
 * step completes an entry with fillEntry and asks the virtual matchKind. vDirTreeEnum uses that
 * call to collect subfolders while a folder is read, and popLevel then points the inherited folder
 * and search members at the next one collected. A search handle belongs to the file system that
 * made it and has to be closed through it.
 */
#include "foundation/vdirenum.h"
#include "foundation/vhostpath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// --- vDirEntry ---

vDirEntry::vDirEntry() : kind(0), rights(0), size(0), reserved(0), link(false) {
  name.setUnixStyle(true);
  time.setZero();
}

vDirEntry::vDirEntry(const vDirEntry& other)
    : vStatus(other),
      kind(other.kind),
      rights(other.rights),
      size(other.size),
      reserved(other.reserved),
      name(other.name),
      time(other.time),
      link(other.link) {}

vDirEntry& vDirEntry::operator=(const vDirEntry& other) {
  if (this != &other) {
    vStatus::operator=(other);
    kind = other.kind;
    rights = other.rights;
    size = other.size;
    reserved = other.reserved;
    name = other.name;
    time = other.time;
    link = other.link;
  }
  return *this;
}

void vDirEntry::reset() {
  kind = rights = size = reserved = 0;
  link = false;
  time.setZero();
  name.clear();
}

bool vHasWildcards(const char* text) {
  return text && std::strpbrk(text, "*#?") != nullptr;
}

bool vFileSystem::isChildName(const char* name) const {
  return name && name[0] && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
         std::strchr(name, '/') == nullptr;
}

// --- vWinFileSystem ---

namespace {

// Search handle of the local file system: the folder's names, read at once.
struct LocalSearch {
  std::string folder; // without trailing separator (except the root)
  std::vector<std::string> names;
  size_t next = 0;
};

std::string joinPath(const std::string& folder, const char* name) {
  std::string p = folder;
  if (p.empty() || p.back() != '/') p += '/';
  return p + name;
}

// Names that fold alike still get a fixed order from the final byte comparison, so "A.TXT" comes
// before "a.txt" whatever order readdir gave. A name that is a prefix of another comes first.
bool lessNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = vCharUpper(static_cast<unsigned char>(a[i]));
    unsigned char y = vCharUpper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool hasExecutableExtension(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (!dot || dot == name) return false;
  char ext[4] = {};
  if (std::strlen(dot + 1) != 3) return false;
  for (int i = 0; i < 3; ++i)
    ext[i] = static_cast<char>(vCharUpper(static_cast<unsigned char>(dot[1 + i])));
  return !std::strcmp(ext, "EXE") || !std::strcmp(ext, "COM") || !std::strcmp(ext, "BAT");
}

} // namespace

vFindHandle vWinFileSystem::openFind(const char* folder) {
  vString full(folder ? folder : "");
  full.setUnixStyle(true);
  full.makeFullPath(getCurrentFolder().c_str());
  full.removeTrailingSeparator();
  DIR* d = ::opendir(vHostPath(full.c_str()).c_str());
  if (!d) return nullptr;
  auto* s = new LocalSearch;
  s->folder = full.c_str();
  while (dirent* e = ::readdir(d)) s->names.emplace_back(vNameFromHost(e->d_name));
  ::closedir(d);
  std::sort(s->names.begin(), s->names.end(), lessNoCase);
  return s;
}

void vWinFileSystem::closeFind(vFindHandle& handle) {
  delete static_cast<LocalSearch*>(handle);
  handle = nullptr;
}

// Delivers the name alone: reset leaves kind at kindUnknown, which tells step that fillEntry is
// still needed. An exhausted or null search also leaves the entry reset.
bool vWinFileSystem::findNext(vFindHandle handle, vDirEntry& entry) {
  entry.reset();
  auto* s = static_cast<LocalSearch*>(handle);
  if (!s || s->next >= s->names.size()) return false;
  entry.name.assign(s->names[s->next++].c_str());
  return true;
}

bool vWinFileSystem::fillEntry(const char* folder, vFindHandle handle, vDirEntry& entry) {
  auto* s = static_cast<LocalSearch*>(handle);
  std::string path =
      joinPath(s ? s->folder : std::string(folder ? folder : ""), entry.name.c_str());
  struct stat st;
  path = vHostPath(path.c_str());
  if (::lstat(path.c_str(), &st) != 0) return false;
  entry.link = S_ISLNK(st.st_mode);
  if (entry.link) {
    struct stat target;
    if (::stat(path.c_str(), &target) == 0) st = target; // a link that points nowhere stays a file
  }
  entry.kind = S_ISDIR(st.st_mode) ? vDirEntry::kindFolder : vDirEntry::kindFile;
  entry.rights = 0;
  if (::access(path.c_str(), R_OK) == 0) entry.rights |= vDirEntry::rightRead;
  if (::access(path.c_str(), W_OK) == 0) entry.rights |= vDirEntry::rightWrite;
  if (entry.kind == vDirEntry::kindFile && ((S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) ||
                                            hasExecutableExtension(entry.name.c_str())))
    entry.rights |= vDirEntry::rightExecute;
  entry.size = static_cast<uint32_t>(st.st_size);
  if (!entry.time.fromTime(st.st_mtime)) entry.time.setZero();
  return true;
}

vString vWinFileSystem::getCurrentFolder() {
  char buf[4096];
  vString out;
  out.setUnixStyle(true);
  if (::getcwd(buf, sizeof buf)) out.assign(buf);
  out.addTrailingSeparator();
  return out;
}

bool vWinFileSystem::changeFolder(const char* path) {
  if (!path) return false;
  vString p(path);
  p.setUnixStyle(true);
  p.removeTrailingSeparator();
  return ::chdir(p.c_str()) == 0;
}

// --- vDirEnum ---

vDirEnum::vDirEnum(const char* path, uint32_t kinds, vFileSystem* fs)
    : ownsFs(fs == nullptr), kinds(kinds), fs(fs ? fs : new vWinFileSystem), search(nullptr) {
  const char sep = this->fs->separator();
  vString p(path ? path : "");
  p.setUnixStyle(sep == '/');
  mask = p.getFileName();
  folder = p.getDirectory();
  folder.setUnixStyle(sep == '/');
  mask.setUnixStyle(sep == '/');
  // Made absolute once, here, so that a later change of the current folder does not move the walk.
  folder.makeFullPath(this->fs->getCurrentFolder().c_str());
  folder.removeTrailingSeparator();
  entry.name.setUnixStyle(sep == '/');
}

vDirEnum::~vDirEnum() {
  closeFind();
  if (ownsFs) delete fs;
}

uint32_t vDirEnum::matchKind(const vDirEntry& e) {
  // Entry kinds share their bits with the wanted set: kinds 5 (files, inverted mask) accepts a
  // file (4 & 4) and refuses a folder (4 & 2). kindInvert is masked out because it concerns names
  // alone.
  return (kinds & ~kindInvert) & e.kind;
}

void vDirEnum::closeFind() {
  if (search) fs->closeFind(search);
  search = nullptr;
}

void vDirEnum::setSearch(vFindHandle handle) {
  closeFind();
  search = handle;
}

bool vDirEnum::next() {
  // A search read to its end stays open, so further calls keep returning false; after closeFind
  // the walk starts over.
  if (!search) {
    search = fs->openFind(folder.c_str());
    if (!search) return false;
  }
  while (!halted && fs->findNext(search, entry))
    if (step()) return true;
  return false;
}

bool vDirEnum::matchName(const vString& name) {
  if (name == ".") return false;
  const bool exact = (fs->getOptions() & vFileSystem::optCaseSensitive) != 0;
  const char* text = name.c_str();
  bool match = vStrMatchMaskList(mask.c_str(), text, false, exact);
  const char* dot = std::strrchr(text, '.');
  if (!match && vHasWildcards(mask.c_str()) && (dot == nullptr || dot == text)) {
    // A name without extension also counts with an empty one, so that "*.*"
    // and "*." take it; "a?c" still takes "abc" as it stands.
    vString withDot(name);
    withDot.appendChar('.');
    match = vStrMatchMaskList(mask.c_str(), withDot.c_str(), false, exact);
  }
  return (kinds & kindInvert) ? !match : match;
}

bool vDirEnum::step() {
  // When findNext has already set the kind, the kind and name tests run first and fillEntry is
  // spent on accepted entries; an unknown kind needs fillEntry before matchKind can judge it.
  const bool known = entry.kind != vDirEntry::kindUnknown;
  // A name the mask refuses is passed over before its entry is looked up
  // (a stat and two access checks of a local file, questions to an FTP
  // server), unless the walk must see every entry.
  if (!known && !seesEveryEntry() && !matchName(entry.name)) return false;
  if (!known && !fs->fillEntry(folder.c_str(), search, entry)) return false;
  // matchKind has to run before this mask test: the tree walk collects subfolders inside it,
  // including those whose names the mask refuses. The separator is added after the mask test, so
  // "*.d" is compared with "a.d" and not with "a.d/".
  if (matchKind(entry) == 0) return false;
  if (!matchName(entry.name)) return false;
  if (known && !fs->fillEntry(folder.c_str(), search, entry)) return false;
  if (entry.kind == vDirEntry::kindFolder) entry.name.appendChar(fs->separator());
  return true;
}

vString vDirEnum::getPath() const {
  vString p(folder);
  p.addTrailingSeparator();
  p.append(entry.name);
  return p;
}

// --- vDirTreeEnum ---

vDirTreeEnum::vDirTreeEnum(const char* path, uint32_t kinds, vFileSystem* fs)
    : vDirEnum(path, kinds, fs), level(new vDirLevelList(nullptr)) {}

vDirTreeEnum::~vDirTreeEnum() {
  while (level) {
    vDirLevelList* parent = level->parent;
    delete level;
    level = parent;
  }
}

void vDirTreeEnum::stopAt(Limit which, const vString& where) {
  limit = which;
  limitFolder = where;
  halted = true;
}

// Does the tree walk's bookkeeping as a side effect of the kind test, so it must run once per
// entry. Files and folders both count, as do "." and ".." where the listing holds them: with
// maxEntries 3 the fourth entry ends the walk and is not returned.
uint32_t vDirTreeEnum::matchKind(const vDirEntry& e) {
  if (halted) return 0;
  if (maxEntries != 0 && ++entries > maxEntries) {
    stopAt(limitEntries, folder);
    return 0;
  }
  if (e.kind == vDirEntry::kindFolder && !e.link && fs->isChildName(e.name.c_str())) {
    vString* sub = new vString(folder);
    sub->addTrailingSeparator();
    sub->append(e.name);
    // depth is 0 in the start folder. With maxDepth 1 its subfolders pass (0 + 1), while a folder
    // found inside one of them (1 + 1) ends the whole walk, not just that branch.
    if (maxDepth != 0 && depth + 1 > maxDepth) {
      stopAt(limitDepth, *sub);
      delete sub;
      return 0;
    }
    level->add(sub);
  }
  return vDirEnum::matchKind(e);
}

bool vDirTreeEnum::next() {
  while (!vDirEnum::next())
    if (halted || !popLevel()) return false;
  return !halted;
}

// Item 0 of a parent level is the folder whose tree is being read, and it stays there until that
// tree is finished. Say the start holds a and b, and a holds c: a is opened at depth 1, then a/c
// at depth 2; the empty lists then drop c and a on the way up, and b is opened at depth 1.
bool vDirTreeEnum::popLevel() {
  if (halted) return false;
  while (level->getCount() == 0) {
    if (!level->parent) return false;
    vDirLevelList* parent = level->parent;
    delete level;
    level = parent;
    --depth;
    level->removeAndDeleteAt(0); // the folder just finished
  }
  vDirEnum::closeFind();
  folder = *level->item(0);
  // A folder that cannot be opened leaves search null; vDirEnum::next tries once more, returns
  // false, and the tree walk goes on with the next folder.
  search = fs->openFind(folder.c_str());
  level = new vDirLevelList(level);
  ++depth;
  return true;
}
