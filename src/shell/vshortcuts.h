// The keyboard shortcuts: which key runs which command. The table lives in
// its own file in the user's work folder, the program's name with the
// extension "mac"; the frame installs it as its accelerators at start and
// after the shortcut dialog changed it.
//
// File (text, one entry a line, '#' starts a comment line):
//   "vlaw-shortcuts 1"           the first line: name and version
//   "<flags> <key> <command>"    decimal; flags: 1 Alt, 2 Ctrl, 4 Shift;
//                                key: the key code (an upper-case letter or
//                                digit is its ASCII code, other keys the
//                                window toolkit's key codes); command: id
// At most 1000 entries and 64 KB are read; a malformed file reads as none.
// Written through a temporary file and rename.
//
// Keys are key codes, never characters, so that a shortcut works whatever
// keyboard layout is on (a Cyrillic layout gives no Latin character).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct vShortcut {
  uint32_t flags = 0;
  int32_t key = 0;
  int32_t command = 0;
  bool sameKey(const vShortcut& o) const { return flags == o.flags && key == o.key; }
  bool operator==(const vShortcut& o) const { return sameKey(o) && command == o.command; }
};

class vShortcutTable {
 public:
  // The program's own keys: Ctrl+Shift+M "Выбрать модуль", F7, F1, Ctrl+O.
  static vShortcutTable defaults();

  // False (and the table empty) when the file is missing or malformed.
  bool load(const std::string& path);
  bool save(const std::string& path) const;

  const std::vector<vShortcut>& entries() const { return keys; }
  // The index of the entry with that key and flags; -1 when none.
  int32_t find(uint32_t flags, int32_t key) const;
  std::vector<vShortcut> keysOf(int32_t command) const;
  // Binds the key to the command; an entry with the same key goes first. A
  // favourites item (5000-5999) holds one key: its first key is dropped.
  void assign(int32_t command, uint32_t flags, int32_t key);
  bool remove(uint32_t flags, int32_t key);

 private:
  std::vector<vShortcut> keys;
};

// The key's text for a menu ("Ctrl+Shift+M", "F7"); empty for a key the
// table does not name.
std::string vShortcutText(const vShortcut& key);
// "<work folder><program>.mac"
std::string vShortcutFilePath(const std::string& workFolder, const std::string& programName);

// Key codes of the keys that are not letters or digits (the window
// toolkit's values).
enum : int32_t {
  vKeyF1 = 340,
  vKeyF12 = 351,
  vKeyInsert = 322,
  vKeyDelete = 127,
  vKeyHome = 313,
  vKeyEnd = 312,
  vKeyPageUp = 366,
  vKeyPageDown = 367,
};

// The key at a keyboard position: the X key code of a letter or digit key
// (the Linux input key number + 8) as its Latin letter or digit; 0 for
// other positions. A Cyrillic layout gives no Latin key code, so shortcuts
// fall back on the key's position.
int32_t vKeyOfScanCode(uint32_t xKeyCode);
