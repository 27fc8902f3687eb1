/*
 * Keeps key bindings in a vector, reads and writes them as text, and names keys for display. load
 * replaces the whole table or leaves it empty; find matches flags and key together, and remove and
 * assign build on it. vKeyOfScanCode works apart from the table, turning a keyboard position into
 * a letter or digit code of the kind the table stores.
 */
#include "shell/vshortcuts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "connect/vshellhooks.h"
#include "foundation/vdurablefile.h"
#include "shell/vcommandtable.h"

namespace {

constexpr const char* kHeader = "vlaw-shortcuts 1";
constexpr size_t kMaxEntries = 1000;
constexpr long kMaxBytes = 64 * 1024;

// The end pointer must reach the terminator, so "12x" fails, as does a number outside low to high.
// out is written even when the range test fails.
bool readNumber(const std::string& text, long low, long high, long& out) {
  if (text.empty() || text.size() > 10) return false;
  char* end = nullptr;
  out = std::strtol(text.c_str(), &end, 10);
  return *end == 0 && out >= low && out <= high;
}

} // namespace

vShortcutTable vShortcutTable::defaults() {
  vShortcutTable t;
  t.keys = {
      {vModControl | vModShift, 'M', cmSelectModule},
      {0, vKeyF1 + 6, cmReportTemp},
      {0, vKeyF1, cmContextHelp},
      {vModControl, 'O', cmOpen},
      {vModControl, 'W', cmWizard},
  };
  return t;
}

bool vShortcutTable::load(const std::string& path) {
  keys.clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  // One byte above the limit, so a file that is too large shows itself by filling it.
  std::string text(size_t(kMaxBytes) + 1, '\0');
  size_t n = std::fread(text.data(), 1, text.size(), f);
  std::fclose(f);
  if (n > size_t(kMaxBytes)) return false;
  text.resize(n);
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kHeader) return false;
  std::vector<vShortcut> read;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string a, b, c, extra;
    long flags = 0, key = 0, command = 0;
    // Exactly three fields: a successful read into extra means a fourth and fails the file.
    if (!(fields >> a >> b >> c) || (fields >> extra) || !readNumber(a, 0, 7, flags) ||
        !readNumber(b, 1, 0xFFFF, key) || !readNumber(c, 1, 0xFFFF, command) ||
        read.size() >= kMaxEntries)
      return false;
    read.push_back({uint32_t(flags), int32_t(key), int32_t(command)});
  }
  // Set only after every line has passed, so a bad line leaves the table empty, not half filled.
  keys = std::move(read);
  return true;
}

bool vShortcutTable::save(const std::string& path) const {
  std::string text = kHeader;
  text += '\n';
  for (const vShortcut& k : keys)
    text += std::to_string(k.flags) + " " + std::to_string(k.key) + " " +
            std::to_string(k.command) + "\n";
  return vWriteFileDurably(path, text, 0600);
}

int32_t vShortcutTable::find(uint32_t flags, int32_t key) const {
  // The first match wins; load does not reject repeated keys, so the earlier line of the file
  // counts.
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i].flags == flags && keys[i].key == key) return int32_t(i);
  return -1;
}

std::vector<vShortcut> vShortcutTable::keysOf(int32_t command) const {
  std::vector<vShortcut> out;
  for (const vShortcut& k : keys)
    if (k.command == command) out.push_back(k);
  return out;
}

bool vShortcutTable::remove(uint32_t flags, int32_t key) {
  int32_t i = find(flags, key);
  if (i < 0) return false;
  keys.erase(keys.begin() + i);
  return true;
}

void vShortcutTable::assign(int32_t command, uint32_t flags, int32_t key) {
  // Only a command in the favourites range gives up its old key here; others may gather several,
  // which keysOf returns in table order.
  if (command >= cmFavouriteFirst && command < cmFavouriteLast) {
    std::vector<vShortcut> now = keysOf(command);
    if (!now.empty()) remove(now.front().flags, now.front().key);
  }
  remove(flags, key);
  keys.push_back({flags, key, command});
}

// Key 346 with vModControl gives "Ctrl+F7", as 346 - 340 + 1 is 7. A key without a name returns
// empty before any modifier is added.
std::string vShortcutText(const vShortcut& k) {
  std::string name;
  if ((k.key >= 'A' && k.key <= 'Z') || (k.key >= '0' && k.key <= '9'))
    name = std::string(1, char(k.key));
  else if (k.key >= vKeyF1 && k.key <= vKeyF12)
    name = "F" + std::to_string(k.key - vKeyF1 + 1);
  else if (k.key == vKeyInsert)
    name = "Ins";
  else if (k.key == vKeyDelete)
    name = "Del";
  else if (k.key == vKeyHome)
    name = "Home";
  else if (k.key == vKeyEnd)
    name = "End";
  else if (k.key == vKeyPageUp)
    name = "PgUp";
  else if (k.key == vKeyPageDown)
    name = "PgDn";
  else
    return "";
  std::string text;
  if (k.flags & vModControl) text += "Ctrl+";
  if (k.flags & vModAlt) text += "Alt+";
  if (k.flags & vModShift) text += "Shift+";
  return text + name;
}

std::string vShortcutFilePath(const std::string& workFolder, const std::string& programName) {
  std::string folder = workFolder;
  // An empty folder gets no slash, so the path stays relative instead of pointing at the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + programName + ".mac";
}

// Code 24 starts the second row and gives 'Q'; code 19 is nine past 10 and gives '0'.
int32_t vKeyOfScanCode(uint32_t x) {
  // The rows of the keyboard as the input layer numbers them.
  static const struct {
    uint32_t first;
    const char* keys;
  } rows[] = {
      {2 + 8, "1234567890"},
      {16 + 8, "QWERTYUIOP"},
      {30 + 8, "ASDFGHJKL"},
      {44 + 8, "ZXCVBNM"},
  };
  for (const auto& row : rows) {
    size_t n = std::char_traits<char>::length(row.keys);
    if (x >= row.first && x < row.first + n) return row.keys[x - row.first];
  }
  return 0;
}
