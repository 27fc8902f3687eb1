/*
 * Does the work behind the connection dialogs without any window: proxy detection, a countdown for
 * the OK button, module folders, hot keys and adding modules. The sections share no state. Proxy
 * detection turns an environment variable or the desktop settings into an "http=host:port" list,
 * the form vParseProxyList splits into host and port. Adding a module looks for its description
 * file first and then hands the path to the data source.
 */
#include "connect/vconndialogs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "connect/vconntexts.h"
#include "connect/vdatasource.h"
#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "foundation/vdirenum.h"
#include "foundation/vsystem.h"

extern char** environ;

// ------------------------------------------------------------ proxy

bool vParseProxyList(const char* list, vString& host, vString& port) {
  vString text(list ? list : "");
  // Entries before "http=" are skipped: "ftp=a:21 http=b:3128" is read from "b" on. Without that
  // key the whole text is taken as host and port.
  int32_t at = text.find("http=");
  text.setCursor(at >= 0 ? at + 5 : 0);
  vString h, p;
  const bool gotHost = text.nextToken(h, ": ") && !h.isEmpty();
  // A missing port becomes 80, and this also happens when no host was found.
  if (gotHost && text.nextToken(p, ": ") && !p.isEmpty())
    port = p;
  else
    port = "80";
  host = gotHost ? h : vString();
  return gotHost;
}

bool vProxyFromAddress(const char* address, vDetectedProxy& out) {
  std::string a = address ? address : "";
  if (a.empty()) return false;
  size_t scheme = a.find("://");
  if (scheme != std::string::npos) a.erase(0, scheme + 3);
  a = a.substr(0, a.find('/'));
  // The last "@" ends the user part, so a password may contain one; likewise only the first colon
  // separates login from password.
  size_t at = a.rfind('@');
  std::string user;
  if (at != std::string::npos) {
    user = a.substr(0, at);
    a.erase(0, at + 1);
  }
  // An address without a host is refused before out is touched.
  if (a.empty() || a[0] == ':') return false;
  out.list = vString(("http=" + a).c_str());
  if (!user.empty()) {
    size_t colon = user.find(':');
    out.login = vString(user.substr(0, colon).c_str());
    out.password = colon == std::string::npos ? vString() : vString(user.substr(colon + 1).c_str());
  }
  return true;
}

namespace {

// "'manual'\n" -> "manual"; "3128\n" -> "3128".
std::string unquote(std::string v) {
  while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.pop_back();
  // Only a matching pair is removed; the length check keeps a lone quote from counting as both
  // ends.
  if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

} // namespace

bool vDetectProxy(const vEnvReader& env, const vGSettingsReader& gsettings, vDetectedProxy& out) {
  for (const char* name : {"http_proxy", "HTTP_PROXY"}) {
    const char* value = env ? env(name) : nullptr;
    // The first variable that is not empty decides, even when its address is refused: the desktop
    // settings are then not asked.
    if (value && *value) return vProxyFromAddress(value, out);
  }
  if (!gsettings) return false;
  if (unquote(gsettings("org.gnome.system.proxy", "mode")) != "manual") return false;
  std::string host = unquote(gsettings("org.gnome.system.proxy.http", "host"));
  std::string port = unquote(gsettings("org.gnome.system.proxy.http", "port"));
  if (host.empty()) return false;
  std::string list = "http=" + host;
  // Port 0 counts as unset; the list then holds the host alone, for which vParseProxyList gives
  // port 80.
  if (!port.empty() && port != "0") list += ":" + port;
  out.list = vString(list.c_str());
  if (unquote(gsettings("org.gnome.system.proxy.http", "use-authentication")) == "true") {
    out.login =
        vString(unquote(gsettings("org.gnome.system.proxy.http", "authentication-user")).c_str());
    out.password = vString(
        unquote(gsettings("org.gnome.system.proxy.http", "authentication-password")).c_str());
  }
  return true;
}

const char* vSystemEnv(const char* name) {
  return std::getenv(name);
}

std::string vSystemGSettings(const char* schema, const char* key) {
  const char* program = "/usr/bin/gsettings";
  if (access(program, X_OK) != 0) return std::string();
  int fds[2];
  // Both ends close themselves in the child; the copy made on descriptor 1 below does not carry
  // the flag, so the child's output stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::string s1 = schema, s2 = key;
  char* argv[] = {const_cast<char*>(program), const_cast<char*>("get"), s1.data(), s2.data(),
                  nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must give up its write end, or the read loop would never see the end of the output.
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    const uint32_t begin = vGetTickCount();
    char buf[256];
    // Polling in steps of 100 ms keeps the two-second limit in force when the child writes
    // nothing. The size is checked before each read, so the text can pass 4096 by less than one
    // buffer.
    while (out.size() < 4096 && vGetTickCount() - begin < 2000) {
      pollfd pfd{fds[0], POLLIN, 0};
      if (poll(&pfd, 1, 100) <= 0) continue;
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
    int st = 0;
    // A child that has not ended yet is killed and then waited for, so that no zombie remains. Its
    // text is dropped, as is that of a child that failed.
    if (waitpid(pid, &st, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      out.clear();
    } else if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
      out.clear();
    }
  }
  close(fds[0]);
  return out;
}

// ------------------------------------------------------------ countdown

bool vCountdown::countsFor(uint32_t code) {
  // Code 0 and the nine codes from 0x013227D7 to 0x013227DF, both ends included, get no countdown.
  return code != 0 && (code < 0x013227D7 || code > 0x013227DF);
}

void vCountdown::start(int32_t limitSeconds) {
  // A limit of 0 marks a stopped countdown, so zero or a negative argument becomes 15 instead.
  limit = limitSeconds > 0 ? limitSeconds : 15;
  count = 0;
}

// True exactly once per start: after start(3) two ticks give false, the third gives true and stops
// the countdown, and later ticks give false.
bool vCountdown::tick() {
  if (!limit) return false;
  ++count;
  if (count < limit) return false;
  limit = 0;
  count = 0;
  return true;
}

vString vCountdown::okText() const {
  if (!limit) return vString("OK");
  vString s;
  // Shows what is left: 15 right after start(15), 11 after four ticks. It does not reach 0,
  // because the last tick clears the limit.
  s.format(vToCp1251("OK = %d сек.").c_str(), int(limit - count));
  return s;
}

// ------------------------------------------------------------ folders

namespace {

std::string subfolder(const std::string& folder, const char* name) {
  // Letter case is ignored, so a folder "ARXIV" is found for "Arxiv" and returned as spelled on
  // disk. When no folder matches, the plain name is appended, so the result need not exist.
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcasecmp(e->d_name, name) != 0) continue;
      std::string found = e->d_name;
      std::string full = folder + found;
      struct stat st {};
      if (stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        closedir(d);
        return full;
      }
    }
    closedir(d);
  }
  return folder + name;
}

std::string withSeparator(const char* folder) {
  std::string f = folder ? folder : "";
  // An empty folder stays empty, since a separator alone would mean the root.
  if (!f.empty() && f.back() != '/') f += '/';
  return f;
}

} // namespace

vModuleFolders vFillModuleFolders(const char* moduleFolder) {
  std::string f = withSeparator(moduleFolder);
  vModuleFolders out;
  out.texts = vString(subfolder(f, "Arxiv").c_str());
  out.pictures = vString(subfolder(f, "Images").c_str());
  out.sources = vString(subfolder(f, "Src").c_str());
  return out;
}

vString vFindDescription(const char* moduleFolder) {
  std::string f = withSeparator(moduleFolder);
  if (f.empty()) return vString();
  // With several descriptions in the folder, the first one enumerated is taken.
  vDirEnum e((f + "*.mdf").c_str(), vDirEnum::kindFiles);
  if (!e.next()) return vString();
  return vString((f + e.getName().c_str()).c_str());
}

// ------------------------------------------------------------ hot keys

uint16_t vHotKeyWord(uint8_t virtualKey, uint8_t modifiers) {
  if (virtualKey == 0) return 0;
  // A key without any modifier gets Control, so a plain "A" becomes Ctrl+A. The key sits in the
  // low byte, the modifiers in the high one.
  if ((modifiers & (vHotKeyShift | vHotKeyControl | vHotKeyAlt)) == 0) modifiers |= vHotKeyControl;
  return uint16_t(virtualKey | (modifiers << 8));
}

vString vHotKeyText(uint16_t word) {
  if (!word) return vString();
  std::string s;
  const uint8_t mods = uint8_t(word >> 8);
  if (mods & vHotKeyControl) s += "Ctrl+";
  if (mods & vHotKeyShift) s += "Shift+";
  if (mods & vHotKeyAlt) s += "Alt+";
  const uint8_t vk = uint8_t(word & 0xFF);
  char buf[8];
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) {
    s += char(vk);
  } else if (vk >= 0x70 && vk <= 0x87) {
    // 0x70 gives F1 and 0x87 gives F24; other keys appear as their hexadecimal code, 0x2E as
    // "#2E".
    std::snprintf(buf, sizeof buf, "F%d", vk - 0x6F);
    s += buf;
  } else {
    std::snprintf(buf, sizeof buf, "#%02X", vk);
    s += buf;
  }
  return vString(s.c_str());
}

vString vHotKeyConflict(uint16_t key, const vConnWindowHooks& hooks) {
  vString description;
  // An empty result means there is nothing to ask: no key, no lookup hook, or a key not in use.
  if (!key || !hooks.findShortcut || !hooks.findShortcut(key, description)) return vString();
  if (description.isEmpty()) description = vConnText(ctNoKeyDescription);
  vString q;
  q.format(vToCp1251("Комбинация клавиш \"%s\" уже назначена для команды: %s. Продолжить?").c_str(),
           vHotKeyText(key).c_str(), description.c_str());
  return q;
}

// ------------------------------------------------------------ modules

vInfoModule* vMakeModule(vDataSource& source, const char* moduleFolder, const char* texts,
                         const char* pictures, const char* sources, vString& error) {
  error.clear();
  vString path = moduleFolder && *moduleFolder ? vFindDescription(moduleFolder) : vString();
  if (path.isEmpty()) {
    error = vConnText(ctBadModuleFolder);
    return nullptr;
  }
  // A module the source already has is returned as it is; the folders given are ignored and it is
  // not activated again.
  if (vInfoModule* known = source.findModuleByPath(path.c_str())) return known;
  vInfoModule* m = source.addModule(path.c_str(), sources, texts, pictures, false);
  if (m) {
    m->activate();
    return m;
  }
  source.getErrorText(error);
  // A null result thus comes with a text, even when the source gives none.
  if (error.isEmpty()) error = vConnText(ctUnknownError);
  return nullptr;
}

bool vFoundTicks::okEnabled() const {
  return std::find(ticks.begin(), ticks.end(), true) != ticks.end();
}

// Gives the indexes in ascending order: ticks of false, true, true give 1 and 2. The result is
// empty exactly when okEnabled is false.
std::vector<size_t> vFoundTicks::chosen() const {
  std::vector<size_t> out;
  for (size_t i = 0; i < ticks.size(); ++i)
    if (ticks[i]) out.push_back(i);
  return out;
}
