// The update descriptor's stored forms. All integers little-endian; a date-time
// is u32 seconds since 1901-01-01 00:00:00; a text is u32 length, then the
// bytes without terminator; a set is the vLongSet stored form.
//
// Binary form "VQ01" (written when the version description has no database
// version; the version description does not travel in it):
//   offset 0   4 bytes  tag "VQ01"
//   offset 4   i32      moduleId
//   offset 8   u32      upTime
//   offset 12  u32      endTime
//   offset 16  set      setNews, then setChanged, setDeleted, setTexts, setAll
//              text     note
//              u32      fromTime
//              u32      toTime
//              i32      file count
//              ...      the files: two texts each (path, second path)
//
// INI form "VQ02" (written when "DB" "Version" is not 0): the tag, then INI
// lines in code page 1251 with CR LF ends:
//   [Common]  moduleId upTime endTime fromTime toTime   (each as a signed 32-bit
//             decimal, as a 32-bit "%ld" prints them; read back either way)
//             note
//             setNews setChanged setDeleted setTexts setAll   (the set's stored
//             form as letters, 'A' + low nibble then 'A' + high nibble)
//   [Files]   count, File0 ... File<count-1> (the paths)
// then the version description's sections ("DB", "system<i>") and the line
// "[]", which ends the text for a reader. Keys are written in the order above.
//
// State-file header (the end of a package's ".sta" file): an empty line, then
//   [Common] moduleId=%u upTime=%u endTime=%u fromTime=%u toTime=%u
//            sys=vq ver=2.7.1205 privateBuild=0
// one per line, CR LF ends.
#include "service/vsupdatedescriptor.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "foundation/vdirenum.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "storage/vscardsections.h"

namespace {

constexpr char kTagBinary[4] = {'V', 'Q', '0', '1'};
constexpr char kTagIni[4] = {'V', 'Q', '0', '2'};

// A number of the INI form: signed or unsigned decimal, taken modulo 2^32;
// missing or not a number gives 0.
uint32_t iniNumber(vIniFile& ini, const char* section, const char* key) {
  const vString text = ini.getString(section, key, "0");
  return uint32_t(std::strtoll(text.c_str(), nullptr, 10));
}

// One line of the INI form, quoted as vIniFile writes a value.
bool writeIniLine(vStream* stream, const char* key, const char* value) {
  vIniSection scratch;
  scratch.setValue(key, value);
  vString text = scratch.findLine(key)->format();
  text.append("\r\n");
  return stream->writeBlock(text.c_str(), uint32_t(text.getLength()));
}

bool writeIniNumber(vStream* stream, const char* key, uint32_t value) {
  vString text;
  text.format("%ld", long(int32_t(value)));
  return writeIniLine(stream, key, text.c_str());
}

bool writeIniSet(vStream* stream, const char* key, vLongSet& set) {
  vMemStream bytes(256, 1024);
  if (!set.put(&bytes)) return false;
  vIniFile scratch(static_cast<vStream*>(nullptr));
  scratch.setBinary("s", key, bytes.getBuffer(), bytes.getContentSize());
  return writeIniLine(stream, key, scratch.getString("s", key).c_str());
}

// A set of the INI form; a missing key leaves the set as it was. False for a
// value that is no stored set.
bool readIniSet(vIniFile& ini, const char* key, vLongSet& set) {
  vIniSection* common = ini.findSection("Common");
  if (common == nullptr || common->findLine(key) == nullptr) return true;
  void* block = nullptr;
  uint32_t size = 0;
  if (!ini.getBinary("Common", key, &block, &size)) return false;
  vMemStream bytes(size + 1, 1024);
  const bool written = bytes.writeBlock(block, size);
  vFree(block);
  if (!written) return false;
  bytes.seek(0);
  vLongSet read(1, 4);
  if (!read.get(&bytes)) return false;
  set = read;
  return true;
}

bool readTime(vStream* stream, vDateTime& time) {
  uint32_t seconds = 0;
  if (!stream->readLong(seconds)) return false;
  time.setSeconds(seconds);
  return true;
}

} // namespace

// ------------------------------------------------------------ vsUpdateFile

vsUpdateFile::vsUpdateFile(const char* path, const char* secondPath)
    : path(path), secondPath(secondPath) {}

bool vsUpdateFile::get(vStream* stream) {
  return path.get(stream) && secondPath.get(stream);
}

bool vsUpdateFile::put(vStream* stream) {
  return path.put(stream) && secondPath.put(stream);
}

// ------------------------------------------------------ vsUpdateDescriptor

vsUpdateDescriptor::vsUpdateDescriptor(int32_t moduleId)
    : moduleId(moduleId),
      setNews(1, 4),
      setChanged(1, 4),
      setDeleted(1, 4),
      setTexts(1, 4),
      setAll(1, 4),
      files(10, 10) {
  upTime.setZero();
  endTime.setZero();
  fromTime.setZero();
  toTime.setZero();
}

bool vsUpdateDescriptor::get(vStream* stream) {
  char tag[4];
  if (stream == nullptr || !stream->readExact(tag, 4)) return false;
  if (std::memcmp(tag, kTagBinary, 4) == 0) return getBinary(stream);
  if (std::memcmp(tag, kTagIni, 4) == 0) return getIni(stream);
  return false;
}

bool vsUpdateDescriptor::getBinary(vStream* stream) {
  if (!stream->readInt(moduleId) || !readTime(stream, upTime) || !readTime(stream, endTime) ||
      !setNews.get(stream) || !setChanged.get(stream) || !setDeleted.get(stream) ||
      !setTexts.get(stream) || !setAll.get(stream) || !note.get(stream) ||
      !readTime(stream, fromTime) || !readTime(stream, toTime))
    return false;
  int32_t count = 0;
  if (!stream->readInt(count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto* item = new vsUpdateFile;
    const bool read = item->get(stream);
    files.add(item);
    // A stream that ended cannot hold the items still promised.
    if (!read) return false;
  }
  return true;
}

bool vsUpdateDescriptor::getIni(vStream* stream) {
  std::unique_ptr<vsCardSections> ini(vsCardSections::create(stream));
  moduleId = int32_t(iniNumber(*ini, "Common", "moduleId"));
  upTime.setSeconds(iniNumber(*ini, "Common", "upTime"));
  endTime.setSeconds(iniNumber(*ini, "Common", "endTime"));
  fromTime.setSeconds(iniNumber(*ini, "Common", "fromTime"));
  toTime.setSeconds(iniNumber(*ini, "Common", "toTime"));
  note = ini->getString("Common", "note", "");
  const bool sets = readIniSet(*ini, "setNews", setNews) &&
                    readIniSet(*ini, "setChanged", setChanged) &&
                    readIniSet(*ini, "setDeleted", setDeleted) &&
                    readIniSet(*ini, "setTexts", setTexts) && readIniSet(*ini, "setAll", setAll);
  if (!sets) {
    setError(erFileRead, "update.h");
    return false;
  }
  files.deleteAll();
  // Keys past the lines the section holds cannot be there: a count taken
  // from outside does not make the loop longer than the text.
  vIniSection* section = ini->findSection("Files");
  const int32_t count = ini->getInt("Files", "count", 0);
  const int32_t lines = section ? section->getCount() : 0;
  vString key;
  for (int32_t i = 0; i < count && i < lines; ++i) {
    key.format("File%u", unsigned(i));
    const vString path = ini->getString("Files", key.c_str(), "");
    if (!path.isEmpty()) files.add(new vsUpdateFile(path.c_str(), path.c_str()));
  }
  versionInfo.copyFrom(*ini);
  return true;
}

bool vsUpdateDescriptor::put(vStream* stream) {
  if (stream == nullptr) return false;
  return versionInfo.getDbVersion() != 0 ? putIni(stream) : putBinary(stream);
}

bool vsUpdateDescriptor::putBinary(vStream* stream) {
  if (!stream->writeBlock(kTagBinary, 4) || !stream->writeInt(uint32_t(moduleId)) ||
      !stream->writeInt(upTime.getSeconds()) || !stream->writeInt(endTime.getSeconds()) ||
      !setNews.put(stream) || !setChanged.put(stream) || !setDeleted.put(stream) ||
      !setTexts.put(stream) || !setAll.put(stream) || !note.put(stream) ||
      !stream->writeInt(fromTime.getSeconds()) || !stream->writeInt(toTime.getSeconds()) ||
      !stream->writeInt(uint32_t(files.getCount())))
    return false;
  for (int32_t i = 0; i < files.getCount(); ++i)
    if (!files.item(i)->put(stream)) return false;
  return true;
}

bool vsUpdateDescriptor::putIni(vStream* stream) {
  bool ok = stream->writeBlock(kTagIni, 4) && stream->writeLine("[Common]") &&
            writeIniNumber(stream, "moduleId", uint32_t(moduleId)) &&
            writeIniNumber(stream, "upTime", upTime.getSeconds()) &&
            writeIniNumber(stream, "endTime", endTime.getSeconds()) &&
            writeIniNumber(stream, "fromTime", fromTime.getSeconds()) &&
            writeIniNumber(stream, "toTime", toTime.getSeconds()) &&
            writeIniLine(stream, "note", note.c_str()) && writeIniSet(stream, "setNews", setNews) &&
            writeIniSet(stream, "setChanged", setChanged) &&
            writeIniSet(stream, "setDeleted", setDeleted) &&
            writeIniSet(stream, "setTexts", setTexts) && writeIniSet(stream, "setAll", setAll) &&
            stream->writeNewLine() && stream->writeLine("[Files]") &&
            writeIniNumber(stream, "count", uint32_t(files.getCount()));
  vString key;
  for (int32_t i = 0; ok && i < files.getCount(); ++i) {
    key.format("File%u", unsigned(i));
    ok = writeIniLine(stream, key.c_str(), files.item(i)->path.c_str());
  }
  if (!ok || !stream->writeNewLine()) return false;
  versionInfo.setModified(true);
  return versionInfo.write(stream) && stream->writeLine("[]");
}

bool vsUpdateDescriptor::readState(vIniFile& ini) {
  moduleId = int32_t(iniNumber(ini, "Common", "moduleId"));
  upTime.setSeconds(iniNumber(ini, "Common", "upTime"));
  endTime.setSeconds(iniNumber(ini, "Common", "endTime"));
  fromTime.setSeconds(iniNumber(ini, "Common", "fromTime"));
  toTime.setSeconds(iniNumber(ini, "Common", "toTime"));
  files.deleteAll();
  return moduleId != 0;
}

bool vsUpdateDescriptor::writeStateHeader(vStream* stream) {
  if (stream == nullptr) return false;
  vString text;
  text.format(
      "\r\n[Common]\r\nmoduleId=%u\r\nupTime=%u\r\nendTime=%u\r\nfromTime=%u\r\ntoTime=%u\r\n"
      "sys=vq\r\nver=2.7.1205\r\nprivateBuild=0\r\n",
      unsigned(moduleId), unsigned(upTime.getSeconds()), unsigned(endTime.getSeconds()),
      unsigned(fromTime.getSeconds()), unsigned(toTime.getSeconds()));
  stream->writeBlock(text.c_str(), uint32_t(text.getLength()));
  return stream->flush();
}

void vsUpdateDescriptor::addFiles(const char* mask) {
  if (mask == nullptr || *mask == 0) return;
  vDirEnum files(mask, vDirEnum::kindFiles);
  while (files.next()) {
    const vString path = files.getPath();
    this->files.add(new vsUpdateFile(path.c_str(), path.c_str()));
  }
}
