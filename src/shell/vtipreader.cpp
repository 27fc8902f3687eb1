/*
 * Steps through a text file one tip line at a time and keeps the byte offset between runs in the
 * profile. The constructor chooses the starting offset and reads the first tip, next() moves on
 * through readTip(), and the destructor stores where reading stopped. They share one open FILE
 * whose position is the only cursor, so code that moves it changes which tip comes next.
 */
#include "shell/vtipreader.h"

#include <sys/stat.h>

#include <ctime>

#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vinifile.h"
#include "foundation/vstring.h"
#include "shell/vmessagebox.h"

namespace {

bool isTipLine(const char* line) {
  char c = line[0];
  return c != 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';';
}

std::string modificationText(FILE* file) {
  struct stat st {};
  if (::fstat(::fileno(file), &st) != 0) return "";
  char buffer[64] = {};
  std::time_t when = st.st_mtime;
  ctime_r(&when, buffer);
  std::string text = buffer;
  // ctime_r ends its text with a newline, which has no place in a one-line profile value and would
  // spoil the comparison with the stored stamp.
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
    text.pop_back();
  return text;
}

} // namespace

vTipReader::vTipReader(const std::string& path, vIniFile& ini, MessageBox given)
    : profile(ini), box(std::move(given)) {
  startUp = profile.getInt("Tip", "StartUp", 0) == 0;
  long position = profile.getInt("Tip", "FilePos", 0);
  file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    vString message;
    message.format(vToCp1251("Файл %s не найден").c_str(), vToCp1251(path).c_str());
    tip = message.c_str();
    return;
  }
  std::string stamp = modificationText(file);
  // In a changed file the old offset may fall in the middle of a line, so reading restarts at 0
  // and the new stamp is stored at once.
  if (profile.getString("Tip", "TimeStamp", "").compare(stamp.c_str()) != 0) {
    position = 0;
    profile.setString("Tip", "TimeStamp", stamp.c_str());
  }
  if (position < 0 || std::fseek(file, position, SEEK_SET) != 0)
    fail();
  else
    next();
}

vTipReader::~vTipReader() {
  if (file == nullptr) return;
  // After a tip is read the position stands just behind its line, so the next run begins with the
  // following one. A failed ftell gives -1 and leaves the stored offset alone.
  long position = std::ftell(file);
  if (position >= 0) profile.setInt("Tip", "FilePos", int32_t(position));
  std::fclose(file);
}

void vTipReader::fail() {
  static const std::string message = vToCp1251("Ошибка чтения файла vq.tip");
  if (box)
    box(message.c_str(), 0);
  else
    vMessageBoxes().ask(message.c_str(), 0);
}

bool vTipReader::next() {
  if (file == nullptr) return false;
  if (readTip()) return true;
  fail();
  return false;
}

// Reads lines until one is a tip; at the end rewinds once. A pass over the
// whole file without a tip, or an empty file, fails.
bool vTipReader::readTip() {
  char line[maxLine + 1];
  bool rewound = false;
  bool sawAny = false;
  for (;;) {
    if (std::fgets(line, sizeof line, file) == nullptr) {
      // An offset at the end of the file is normal after the last tip. With FilePos 120 in a
      // 120-byte file, the first fgets finds nothing, ftell gives 120 and not 0, and the search
      // restarts at the top. The second end stops the loop.
      if (rewound || (!sawAny && std::ftell(file) == 0)) return false;
      if (std::fseek(file, 0, SEEK_SET) != 0) return false;
      rewound = true;
      continue;
    }
    sawAny = true;
    if (!isTipLine(line)) continue;
    tip = line;
    while (!tip.empty() && (tip.back() == '\n' || tip.back() == '\r')) tip.pop_back();
    return true;
  }
}

void vTipReader::storeShowAtStart(bool show) {
  startUp = show;
  profile.setInt("Tip", "StartUp", show ? 0 : 1);
}
