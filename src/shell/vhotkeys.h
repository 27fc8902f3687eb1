// Module hot keys and the frame's connection timer, without a window.
//
// Each module of the data-source list may carry two hot keys (open the
// module; open it and its search). The list registers them with the shell
// under ids of its own; here they are kept as a table the main frame turns
// into its accelerators (nothing system-wide is registered), and a key's
// command runs the module switch through a host the frame provides. Keys
// work in the Russian layout as in the Latin one: a Cyrillic letter stands
// for the Latin letter on the same key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/vstring.h"

class vInfoModule;

// A registered key: its id, modifiers (vModAlt, vModControl, vModShift of
// connect/vshellhooks.h) and virtual-key code.
struct vHotKey {
  int32_t id = 0;
  uint32_t modifiers = 0;
  uint32_t virtualKey = 0;
};

class vHotKeyTable {
 public:
  // Registers (on) or removes a key under its id. Registering refuses an id
  // already registered, a key another id holds and a key without modifiers
  // or of no virtual key; removing refuses an unknown id.
  bool set(bool on, int32_t id, uint32_t modifiers, uint32_t virtualKey);
  const std::vector<vHotKey>& keys() const { return table; }
  // The id whose key is (modifiers, virtualKey); 0 when none.
  int32_t find(uint32_t modifiers, uint32_t virtualKey) const;

 private:
  std::vector<vHotKey> table;
};

// What the module switch needs of the frame and the connection objects.
class vHotKeyHost {
 public:
  virtual ~vHotKeyHost() = default;
  virtual bool frameInForeground() = 0;
  virtual vInfoModule* moduleOfKey(int32_t id) = 0;
  virtual vInfoModule* currentModule() = 0;
  virtual bool isActive(vInfoModule* module) = 0;
  // Stops the data sources, activates the module, starts them again and
  // connects the module's source; false with the source's error text.
  virtual bool activate(vInfoModule* module, vString& error) = 0;
  // Makes the module current, refills the module boxes, writes the list.
  virtual void makeCurrent(vInfoModule* module) = 0;
  virtual void openSearch() = 0;
  virtual void errorBox(const vString& text) = 0;
};

enum class vHotKeyResult {
  notHandled, // the frame is not in the foreground, or the key names no module
  switched,   // the module became current
  current,    // it was current already
  failed,     // its activation failed: the current module stays
};

// A module hot key: when the module is not current it is activated where
// needed (an error box with the source's text, or "Неизвестная ошибка.",
// when that fails) and made current; an even id then opens a search window,
// also when the module was current already; an odd id only switches.
vHotKeyResult vOnModuleHotKey(int32_t id, vHotKeyHost& host);

// The Latin capital letter (or the punctuation) on the key that gives the
// Cyrillic letter code in the Russian layout (ЙЦУКЕН over QWERTY); 0 for a
// code that is no Russian letter.
uint32_t vLatinKeyOfCyrillic(uint32_t code);

// The menu of a menu bar that Alt with a key of the Latin layout opens: the
// first title (UTF-8, its mnemonic after '&') whose mnemonic is the key's
// Latin letter or the Russian letter on that key, so that a menu of Russian
// titles opens by the same keys in both layouts. key: the key's Latin
// capital letter or unshifted punctuation. -1 when no title has it.
int32_t vMenuOfAltKey(const std::vector<std::string>& titles, uint32_t key);

// One tick of the frame's connection timer (3000 ms).
enum class vConnectTick {
  wait,       // module lists are still outstanding: the timer goes on
  done,       // the timer is stopped
  autoUpdate, // stopped; update mode with both data sources: the reception starts
  quit,       // stopped; update mode without them: logged, the program quits
};
// hosts: the host texts and the display names of the data sources; source
// and target: the settings' "AutoUpdateSource" and "AutoUpdateTarget",
// compared without regard to case.
vConnectTick vConnectTimerTick(bool listsOutstanding, bool updateMode,
                               const std::vector<vString>& hosts, const vString& source,
                               const vString& target);
