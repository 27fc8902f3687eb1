/*
 * Chooses the folder for files the program keeps beside itself, creating it when needed, and
 * builds file names in it. The executable's path, the environment and the user's home are gathered
 * first and handed to one decision function, which tries the executable's folder and then the XDG
 * one. An unknown executable path does not stop this: a fixed name is used under the XDG folder.
 * Nothing is cached, so each call looks at the file system again.
 */
#include "foundation/vprogramdir.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool isWritableFolder(const std::string& dir) {
  struct stat st;
  if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Creating a file in a folder takes search permission as well as write permission.
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// mkdir -p with mode 0700 for the folders it has to create; true when the
// folder exists afterwards.
bool makeFolders(const std::string& dir) {
  std::string part;
  // Runs one step past the end so that the last component is made too: "/a/b" makes "/a" at i = 2
  // and "/a/b" at i = 4.
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (i < dir.size()) part += dir[i];
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so only this check proves a
  // folder is there.
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string nameOf(std::string_view exePath) {
  size_t slash = exePath.rfind('/');
  std::string_view name = slash == std::string_view::npos ? exePath : exePath.substr(slash + 1);
  size_t dot = name.rfind('.');
  // A dot in first place is part of the name: ".tool" stays whole, while "a.b.c" becomes "a.b".
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name.empty() ? std::string_view("vlaw") : name);
}

const char* xdgVariable(vProgramFolderKind kind) {
  switch (kind) {
    case vProgramFolderKind::Config:
      return "XDG_CONFIG_HOME";
    case vProgramFolderKind::Cache:
      return "XDG_CACHE_HOME";
    case vProgramFolderKind::State:
      break;
  }
  return "XDG_STATE_HOME";
}

const char* xdgDefault(vProgramFolderKind kind) {
  switch (kind) {
    case vProgramFolderKind::Config:
      return "/.config";
    case vProgramFolderKind::Cache:
      return "/.cache";
    case vProgramFolderKind::State:
      break;
  }
  return "/.local/state";
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  std::vector<char> buf(16384);
  // A user without an entry gives result 0 with found null, so both are tested. The strings of pw
  // lie in buf, hence the copy on return.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return std::string();
}

} // namespace

std::string vProgramFile() {
  std::vector<char> buf(PATH_MAX + 1);
  // readlink writes no terminator; the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  return std::string(buf.data(), size_t(n));
}

std::string vProgramName() {
  return nameOf(vProgramFile());
}

std::string vResolveProgramFolder(std::string_view exePath, vProgramFolderKind kind,
                                  const char* xdgValue, const char* home) {
  size_t slash = exePath.rfind('/');
  if (slash != std::string_view::npos) {
    // The slash is kept, so a program in the root folder gives "/" and not an empty name.
    std::string dir(exePath.substr(0, slash + 1));
    if (isWritableFolder(dir)) return dir;
  }
  std::string base;
  if (xdgValue != nullptr && xdgValue[0] == '/') {
    base = xdgValue;
  } else if (home != nullptr && home[0] == '/') {
    base = std::string(home) + xdgDefault(kind);
  } else {
    return std::string();
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string dir = base + "/" + nameOf(exePath);
  if (!makeFolders(dir)) return std::string();
  return dir + "/";
}

std::string vProgramFolder(vProgramFolderKind kind) {
  std::string home = homeFolder();
  return vResolveProgramFolder(vProgramFile(), kind, std::getenv(xdgVariable(kind)),
                               home.empty() ? nullptr : home.c_str());
}

std::string vProgramSideFile(std::string_view extension, vProgramFolderKind kind) {
  std::string dir = vProgramFolder(kind);
  // Without this test the result would be a bare file name, which lands in the current directory.
  if (dir.empty()) return dir;
  return dir + vProgramName() + "." + std::string(extension);
}
