/*
 * Decides, creates and remembers the folder one user's files go to, and holds a few small helpers
 * beside it. GetUserWorkFolder gathers the inputs from the settings, the system and the
 * environment, and vResolveWorkFolder turns them into a path without touching the disk. The result
 * is kept under folderMutex until ResetUserWorkFolder clears it. The name helpers work on code
 * page 1251 bytes, so UTF-8 text has to be converted before it reaches them.
 */
#include "shell/vworkfolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <mutex>

#include "connect/vprogramsettings.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vsystem.h"

namespace {

std::mutex folderMutex;
// Guarded by folderMutex; empty means not decided yet.
vString storedFolder;
bool updateMode = false;

// The Latin spelling of each byte of code page 1251 (empty: '_').
const std::array<const char*, 256>& transliterationTable() {
  static const std::array<const char*, 256> table = [] {
    std::array<const char*, 256> t{};
    static const char* const upper[32] = {
        "A", "B", "V", "G", "D", "E", "ZH", "Z",  "I",  "J",   "K", "L", "M", "N", "O",  "P",
        "R", "S", "T", "U", "F", "H", "C",  "CH", "SH", "SCH", "_", "Y", "_", "A", "YU", "YA"};
    static const char* const lower[32] = {
        "a", "b", "v", "g", "d", "e", "zh", "z",  "i",  "j",   "k", "l", "m", "n", "o",  "p",
        "r", "s", "t", "u", "f", "h", "c",  "ch", "sh", "sch", "_", "y", "_", "a", "yu", "ya"};
    // The table points into this array, so it is static: it must outlive the function that fills
    // the table.
    static char ascii[256][2];
    for (int c = 0; c < 256; ++c) {
      ascii[c][0] = char(c);
      ascii[c][1] = 0;
      bool own = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                 c == '(' || c == ')' || c == '-' || c == '_';
      t[size_t(c)] = own ? ascii[c] : "_";
    }
    // The capitals lie at 0xC0 to 0xDF and the small letters at 0xE0 to 0xFF in alphabetical
    // order, so byte 0xC6 is index 6 and becomes "ZH".
    for (int i = 0; i < 32; ++i) {
      t[size_t(0xC0 + i)] = upper[i];
      t[size_t(0xE0 + i)] = lower[i];
    }
    t[0xA8] = "E"; // Ё
    t[0xB8] = "e"; // ё
    return t;
  }();
  return table;
}

std::string withSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

} // namespace

std::string vResolveWorkFolder(const std::string& workPath, const std::string& userName,
                               const std::string& programFolder, const char* xdgConfigHome,
                               const char* home) {
  if (!workPath.empty()) {
    vString folder(workPath.c_str());
    folder.setUnixStyle(true);
    if (!userName.empty()) {
      folder.addTrailingSeparator();
      folder.append(TransliterateName(userName.c_str(), false));
    }
    // With workPath "data" and user "ivan.petrov" the path is now data/ivan_petrov; the next steps
    // make it data/ivan_petrov/VP and then a full path.
    folder.addTrailingSeparator();
    folder.append("VP");
    folder.makeFullPath(programFolder.c_str());
    return withSlash(folder.c_str());
  }
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
    return withSlash(xdgConfigHome) + "vlaw/";
  std::string base = home != nullptr && home[0] != 0 ? home : "/tmp";
  return withSlash(base) + ".config/vlaw/";
}

std::string vProcessUserName() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r puts the strings of entry in this buffer, so the name is copied into the result
  // before the buffer goes. If the call fails, USER stands in.
  std::array<char, 4096> buffer{};
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

vString GetUserWorkFolder() {
  std::lock_guard<std::mutex> hold(folderMutex);
  // The lock is held through the whole decision, so two threads asking at once cannot both create
  // the folder.
  if (storedFolder.isEmpty()) {
    std::string workPath;
    // Before the global settings exist, the same value is read from program.ini directly.
    if (vProgramSettings::global()) {
      workPath = vProgramSettings::global()->getWorkPath().c_str();
    } else {
      vIniFile program("program.ini");
      workPath = program.getString("Program", "WorkPath", "").c_str();
    }
    // The user name arrives in the system's encoding (UTF-8); the table
    // reads code page 1251.
    std::string user = vToCp1251(vProcessUserName());
    std::string folder = vResolveWorkFolder(workPath, user, vShellProgramFolder().c_str(),
                                            std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    vCreateFolder(folder.c_str());
    ::chmod(folder.c_str(), 0700);
    storedFolder.assign(folder.c_str());
    storedFolder.setUnixStyle(true);
  }
  return storedFolder;
}

void ResetUserWorkFolder() {
  std::lock_guard<std::mutex> hold(folderMutex);
  storedFolder.clear();
}

bool IsUpdateMode() {
  return updateMode;
}

void SetUpdateMode(bool on) {
  updateMode = on;
}

vString TransliterateName(const char* text, bool keepDots) {
  vString out;
  const auto& table = transliterationTable();
  // The pointer is unsigned because the letters lie above 0x7F and a negative char would index
  // outside the table.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    if (*p == '.')
      out.append(keepDots ? "." : "_");
    else
      out.append(table[*p]);
  }
  return out;
}

const char* DocumentCountText(uint32_t count) {
  static const std::string one = vToCp1251(" документ");
  static const std::string few = vToCp1251(" документа");
  static const std::string many = vToCp1251(" документов");
  uint32_t tens = (count / 10) % 10;
  uint32_t units = count % 10;
  // The teens come first, since they override the last digit: 11 and 112 take the third form,
  // while 21 takes the first and 22 the second.
  if (tens == 1) return many.c_str();
  if (units == 1) return one.c_str();
  if (units >= 2 && units <= 4) return few.c_str();
  return many.c_str();
}

bool IsFileLocked(const char* path) {
  struct stat st {};
  // A missing file is not locked; checking this first lets a failed open below count as locked.
  if (path == nullptr || ::stat(path, &st) != 0) return false;
  int fd = ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return true;
  struct flock probe {};
  // A write lock conflicts with read locks as well as write locks, and length 0 reaches to the end
  // of the file. The probe takes no lock itself.
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  bool locked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

const char* GetEditionName() {
  return vShellProductName();
}
