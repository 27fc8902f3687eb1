// What the connection dialogs decide, without a window: the proxy list that
// "Определить" reads (and where it reads it on this system), the countdown of
// the remote-server dialog, the module folders filled from a chosen module
// folder, the hot-key word of a module, making a module of the local base
// from its folder, and the ticks of the found-modules list. The window units
// of the shell show these and forward their events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/vstring.h"

class vDataSource;
class vInfoModule;

// ---- proxy ----
// A proxy list such as "http=10.0.0.5:3128 ftp=10.0.0.6:21" or "10.0.0.5":
// reading starts after "http=" when the list holds it; the first token
// (delimited by ':' or ' ') is the host, the next the port, "80" when none.
// False when no host token was found.
bool vParseProxyList(const char* list, vString& host, vString& port);

struct vDetectedProxy {
  vString list; // "http=host:port", the form vParseProxyList reads
  vString login;
  vString password;
};
// Reads a proxy address "[http://][user[:password]@]host[:port][/...]".
bool vProxyFromAddress(const char* address, vDetectedProxy& out);
// The system's proxy: http_proxy, then HTTP_PROXY, then GSettings
// org.gnome.system.proxy (mode "manual", its http host and port). env and
// gsettings are the readers (tests give their own); gsettings(schema, key)
// returns the value as gsettings prints it, empty when none.
using vEnvReader = std::function<const char*(const char* name)>;
using vGSettingsReader = std::function<std::string(const char* schema, const char* key)>;
bool vDetectProxy(const vEnvReader& env, const vGSettingsReader& gsettings, vDetectedProxy& out);
// The system's readers: getenv, and the gsettings program (an argument
// vector, two seconds at most).
const char* vSystemEnv(const char* name);
std::string vSystemGSettings(const char* schema, const char* key);

// ---- countdown of the remote-server dialog ----
class vCountdown {
 public:
  // The dialog of an existing source whose last error was code counts down
  // unless the error is a login refusal (0x013227D7..0x013227DF) or none.
  static bool countsFor(uint32_t code);
  // limitSeconds: the update time of the settings; 0 gives 15.
  void start(int32_t limitSeconds);
  void stop() { limit = 0; }
  bool running() const { return limit != 0; }
  // One second passed: true when the limit was reached (OK runs then).
  bool tick();
  // "OK = %d сек." while running, "OK" otherwise (code page 1251).
  vString okText() const;
  int32_t getLimit() const { return limit; }
  int32_t getCount() const { return count; }

 private:
  int32_t limit = 0;
  int32_t count = 0;
};

// ---- module folders ----
struct vModuleFolders {
  vString texts, pictures, sources;
};
// Texts, pictures and sources below the module folder: "Arxiv", "Images"
// and "Src", each taken as the subfolder's own spelling when one matches
// without regard to case, else as written.
vModuleFolders vFillModuleFolders(const char* moduleFolder);
// The first "*.mdf" file of the folder; empty when none.
vString vFindDescription(const char* moduleFolder);

// ---- hot keys ----
// The hot-key word: low byte the virtual key, high byte the modifier flags.
constexpr uint16_t vHotKeyShift = 1, vHotKeyControl = 2, vHotKeyAlt = 4, vHotKeyExt = 8;
// A key typed without a modifier becomes Ctrl plus that key; 0 stays none.
uint16_t vHotKeyWord(uint8_t virtualKey, uint8_t modifiers);
// "Ctrl+Shift+F5" and the like (empty for 0).
vString vHotKeyText(uint16_t word);

// What the frame tells the module dialog, handed to the dialog by whoever
// makes it (a hook left empty: no key is taken, nobody is told).
struct vConnWindowHooks {
  // The command a key is assigned to: true with its description (empty when
  // it has none).
  std::function<bool(uint16_t key, vString& description)> findShortcut;
  // A module's keys changed: the shell rebuilds its accelerators and menus.
  std::function<void(vInfoModule* module, int32_t showKey, int32_t findKey)> moduleKeysChanged;
};

// The question asked before a key assigned to a command is taken; empty
// when the key is free or hooks cannot look it up (code page 1251).
vString vHotKeyConflict(uint16_t key, const vConnWindowHooks& hooks);

// ---- making a module of the local base ----
// The module of the folder's first description: the source's module when it
// already has it, else a new one added and activated. Null with the error
// text (code page 1251) when it fails.
vInfoModule* vMakeModule(vDataSource& source, const char* moduleFolder, const char* texts,
                         const char* pictures, const char* sources, vString& error);

// ---- found modules ----
class vFoundTicks {
 public:
  explicit vFoundTicks(size_t count) : ticks(count, false) {}
  void flip(size_t i) { ticks.at(i) = !ticks.at(i); }
  bool ticked(size_t i) const { return ticks.at(i); }
  bool okEnabled() const;
  // The indexes ticked, in list order (the dialog's result).
  std::vector<size_t> chosen() const;
  size_t size() const { return ticks.size(); }

 private:
  std::vector<bool> ticks;
};
