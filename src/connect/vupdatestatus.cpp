/*
 * Reads a package's status file, moves the parsed package to and from a stream, and gives the
 * package list its order. Reading takes the whole text into memory, cuts it at the first empty
 * line, keeps the part before as the note and hands the rest to the INI reader through a memory
 * stream. get and put must name the values in the same order, as nothing in the stream tells them
 * apart.
 */
#include "connect/vupdatestatus.h"

#include <string>

#include "foundation/vinifile.h"
#include "foundation/vstream.h"

bool vUpdateStatus::read(vStream* stream, const char* statusPath) {
  path.assign(statusPath);
  note.clear();
  std::string text;
  char buffer[4096];
  for (;;) {
    const uint32_t n = stream->readBlock(buffer, sizeof(buffer));
    if (n == 0) break;
    text.append(buffer, n);
    if (text.size() > maxSize) {
      setError(erFileRead, statusPath);
      return false;
    }
  }
  // A block of 0 bytes ends the loop both at the end and on a failure, so the stream's state
  // decides which it was.
  if (stream->isError() && !stream->isEndOfFile()) {
    copyError(*stream);
    return false;
  }
  // The note: trimmed lines up to the first empty one.
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    vString line(text.data() + at, int32_t(end - at));
    // Without a last line feed this passes the text's size by one, which the loop's condition and
    // the check before writeBlock allow for.
    at = end + 1;
    line.trim();
    if (line.isEmpty()) break;
    note.append(line);
    note.append("\n");
  }
  vMemStream rest(0, 1024);
  if (at < text.size()) rest.writeBlock(text.data() + at, uint32_t(text.size() - at));
  rest.seek(0, 0);
  vIniFile ini(&rest);
  moduleId = ini.getInt("Common", "moduleId", 0);
  upTime = uint32_t(ini.getInt("Common", "upTime", 0));
  endTime = uint32_t(ini.getInt("Common", "endTime", 0));
  fromTime = uint32_t(ini.getInt("Common", "fromTime", 0));
  toTime = uint32_t(ini.getInt("Common", "toTime", 0));
  fileCount = ini.getInt("Files", "count", 0);
  ini.setModified(false);
  return true;
}

bool vUpdateStatus::get(vStream* s) {
  int32_t id = 0, files = 0;
  uint32_t up = 0, end = 0, from = 0, to = 0;
  // The numbers go through locals, so a failed read leaves the old ones; path and note may already
  // have changed.
  if (!s->readString(path, maxSize) || !s->readString(note, maxSize) || !s->readInt(id) ||
      !s->readLong(up) || !s->readLong(end) || !s->readLong(from) || !s->readLong(to) ||
      !s->readInt(files)) {
    copyError(*s);
    return false;
  }
  moduleId = id;
  upTime = up;
  endTime = end;
  fromTime = from;
  toTime = to;
  fileCount = files;
  return true;
}

bool vUpdateStatus::put(vStream* s) {
  const bool ok = s->writeString(path) && s->writeString(note) && s->writeInt(uint32_t(moduleId)) &&
                  s->writeInt(upTime) && s->writeInt(endTime) && s->writeInt(fromTime) &&
                  s->writeInt(toTime) && s->writeInt(uint32_t(fileCount));
  if (!ok) copyError(*s);
  return ok;
}

int vUpdateStatusList::compare(const void* a, const void* b) {
  const auto* x = static_cast<const vUpdateStatus*>(static_cast<const vStatus*>(a));
  const auto* y = static_cast<const vUpdateStatus*>(static_cast<const vStatus*>(b));
  if (x->moduleId != y->moduleId) return x->moduleId < y->moduleId ? -1 : 1;
  if (x->endTime != y->endTime) return x->endTime < y->endTime ? -1 : 1;
  // Turned round against the other two: with equal module and endTime, upTime 60 comes before 50.
  if (x->upTime != y->upTime) return x->upTime > y->upTime ? -1 : 1;
  return 0;
}
