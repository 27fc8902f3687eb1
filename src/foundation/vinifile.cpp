/*
 * Holds a settings file in memory as sections of key lines and writes it back when changed.
 * Reading first collects raw text and builds the section objects afterwards, once the code page is
 * known. Values are kept as text: the typed setters all end in setString, which marks the file
 * modified, and the typed getters convert what they find. save, which the destructor also calls,
 * acts only on that mark. Comment lines are skipped in reading, so a saved file holds just
 * sections and keys.
 */
#include "foundation/vinifile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/vcodepagestream.h"
#include "foundation/vfilestream.h"
#include "foundation/vhostpath.h"
#include "foundation/vprogramdir.h"
#include "foundation/vstream.h"

namespace {

// Zero is not blank, and neither are bytes above 127, negative where char is signed, which can be
// letters of a code page.
bool isBlank(char c) {
  return c >= 1 && c <= 32;
}

// Trimmed copy of [begin, end).
std::string trimmed(const char* begin, const char* end) {
  while (begin < end && isBlank(*begin)) ++begin;
  while (end > begin && isBlank(end[-1])) --end;
  return std::string(begin, end);
}

bool isQuote(char c) {
  return c == '"' || c == '\'';
}

// CR and LF cannot stand inside a line of the file: they would split it.
std::string oneLine(const char* text) {
  std::string s = text != nullptr ? text : "";
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return s;
}

// The folder names are resolved against, with a trailing '/'.
std::string configFolder() {
  std::string dir = vProgramFolder(vProgramFolderKind::Config);
  return dir.empty() ? std::string("./") : dir;
}

// ".ini" added when the file part has no extension.
std::string withIniExtension(std::string name, const char* ext) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a folder: "conf.d/app" becomes "conf.d/app.ini", while
  // "app.cfg" stays as it is.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += ext;
  return name;
}

// The stored text of one section while reading, before the code page is known.
struct RawSection {
  std::string name;
  // Pairs of trimmed key and raw value; blanks and quotes around the value stay until takeValue.
  std::vector<std::pair<std::string, std::string>> lines;
};

std::string toAnsi(const std::string& s) {
  vString v(s.c_str());
  v.toAnsi();
  return v.c_str();
}

} // namespace

// -------------------------------------------------------------------- vIniLine

vIniLine::vIniLine(const char* key, const char* value, bool isQuotedValue)
    : vString(key), val(value), quoted(isQuotedValue ? 1 : 0) {}

// Trims first and then removes one pair of equal quotes, so blanks inside the quotes survive: a
// raw text of blank, "  a ", blank gives the value with its inner blanks. Null gives an empty
// value.
void vIniLine::takeValue(const char* raw) {
  std::string v = raw != nullptr ? trimmed(raw, raw + std::strlen(raw)) : std::string();
  if (v.size() >= 2 && isQuote(v.front()) && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
    // Set here but never cleared, so a line that once had quotes keeps them in the file when it
    // gets a plain value.
    quoted = 1;
  }
  val.assign(v.c_str());
}

vString vIniLine::format() const {
  vString out(c_str());
  out.appendChar('=');
  // The flag does not record which quote was read, so a value in single quotes is written back in
  // double ones.
  if (quoted) out.appendChar('"');
  out.append(val);
  if (quoted) out.appendChar('"');
  return out;
}

// ----------------------------------------------------------------- vIniSection

vIniSection::vIniSection(const char* name) : sectionName(name) {}

vStatus* vIniSection::newItem() {
  return new vIniLine;
}

vIniLine* vIniSection::findLine(const char* key) {
  if (key == nullptr) return nullptr;
  return static_cast<vIniLine*>(findItem(key));
}

// The text belongs to the line and is valid until that line is changed or deleted. A key with an
// empty value returns "", not the default.
const char* vIniSection::getValue(const char* key, const char* defaultValue) {
  vIniLine* l = findLine(key);
  return l != nullptr ? l->value().c_str() : defaultValue;
}

// Returns whether the key was there before, not whether the call succeeded: false means a new key
// or a failed add. Outer blanks of the value are lost in takeValue unless quotes enclose them.
bool vIniSection::setValue(const char* key, const char* value) {
  std::string k = oneLine(key);
  std::string v = oneLine(value);
  // A value that is itself enclosed in quotes gets one more pair, so that
  // taking it as a read value leaves its own quotes in place.
  if (v.size() >= 2 && isQuote(v.front()) && v.back() == v.front()) v = "\"" + v + "\"";
  // Searches for the cleaned key, the form in which it is stored; the raw text could miss an
  // existing line and add a second one.
  vIniLine* l = findLine(k.c_str());
  const bool existed = l != nullptr;
  if (l == nullptr) {
    l = new vIniLine(k.c_str(), "");
    // The key has to be final before add, since lines are ordered by it; the value may follow. The
    // section owns the line only after add succeeds.
    if (!add(l)) {
      delete l;
      return false;
    }
  }
  l->takeValue(v.c_str());
  return existed;
}

bool vIniSection::deleteKey(const char* key) {
  vIniLine* l = findLine(key);
  if (l == nullptr) return false;
  return removeAndDelete(l);
}

bool vIniSection::addRead(const char* key, const char* rawValue) {
  if (findLine(key) != nullptr) return false; // the first line of a key wins
  vIniLine* l = new vIniLine(key, "");
  l->takeValue(rawValue);
  if (!add(l)) {
    delete l;
    return false;
  }
  return true;
}

// Ends each section with an empty line. On failure it stops at once, and what was written before
// stays in the stream.
bool vIniSection::write(vStream* stream) {
  if (stream == nullptr) return false;
  vString head("[");
  head.append(sectionName);
  head.append("]\r\n");
  if (!stream->writeBlock(head.c_str(), uint32_t(head.getLength()))) return false;
  for (int32_t i = 0; i < int32_t(getCount()); ++i) {
    vString text = line(i)->format();
    text.append("\r\n");
    if (!stream->writeBlock(text.c_str(), uint32_t(text.getLength()))) return false;
  }
  return stream->writeBlock("\r\n", 2);
}

// -------------------------------------------------------------------- vIniFile

vIniFile::vIniFile(const char* name) : vArrayOf<vIniSection>(10, 10) {
  fileName.setUnixStyle(true);
  std::string n = name != nullptr ? name : "";
  if (n.empty()) {
    n = configFolder() + vProgramName() + ".ini";
  } else {
    n = withIniExtension(n, ".ini");
    if (n[0] != '/') n = configFolder() + n;
  }
  fileName.assign(n.c_str());
  readFile();
}

// Unlike the other constructor with a name, adds no extension to a given name and cuts off its
// folders, so "a/b/x.cfg" is looked up as "x.cfg" in the configuration folder.
vIniFile::vIniFile(const char* name, vIniInSystemFolder) : vArrayOf<vIniSection>(10, 10) {
  fileName.setUnixStyle(true);
  std::string n = name != nullptr ? name : "";
  if (n.empty()) n = vProgramName() + ".INI";
  // Only a bare name, like the original's: no folder parts from the caller.
  size_t slash = n.rfind('/');
  if (slash != std::string::npos) n = n.substr(slash + 1);
  fileName.assign((configFolder() + n).c_str());
  readFile();
}

// Leaves the file name empty, so changes cannot be saved until setFileName or assignFileName gives
// one. The stream remains the caller's.
vIniFile::vIniFile(vStream* stream) : vArrayOf<vIniSection>(10, 10) {
  fileName.setUnixStyle(true);
  if (stream != nullptr) read(stream);
}

vIniFile::~vIniFile() {
  // The result is lost here; a caller that must know whether the changes reached the disk calls
  // save itself beforehand.
  save();
}

void vIniFile::readFile() {
  vFileStream file(-1, 0x10000);
  // A file that cannot be opened is no error: the object stays empty and the getters return their
  // defaults.
  if (!file.openRead(fileName.c_str())) return;
  read(&file);
  file.close();
}

void vIniFile::read(vStream* stream) {
  vCodePageStream cp(stream);
  cp.setMode20000(true);
  std::vector<RawSection> raw;
  RawSection* current = nullptr;
  vString text;
  bool more = true;
  while (more) {
    // At the end of the input readLine returns false but may still deliver a last line without a
    // line end, so that text is processed before the loop stops.
    more = cp.readLine(text, maxLineLength);
    if (!more && cp.isError() && !cp.isEndOfFile()) break; // unreadable or overlong: stop here
    const char* b = text.c_str();
    std::string l = trimmed(b, b + text.getLength());
    if (l.empty() || l[0] == ';') continue;
    if (l.size() >= 2 && l.front() == '[' && l.back() == ']') {
      // Growing the vector can move its elements, so current must be taken anew after each
      // push_back, as the next step does. A "[]" is stored too, to keep its lines out of the
      // section before it; it is dropped further down.
      raw.push_back(RawSection{l.substr(1, l.size() - 2), {}});
      current = &raw.back();
      continue;
    }
    if (current == nullptr) continue; // before the first section
    // Only the first '=' splits: "a=b=c" is key "a" with value "b=c". A line without one is a key
    // with an empty value and will be written back as "key=".
    size_t eq = l.find('=');
    if (eq == std::string::npos) {
      current->lines.emplace_back(l, std::string());
    } else {
      current->lines.emplace_back(trimmed(l.data(), l.data() + eq), l.substr(eq + 1));
    }
  }
  // The downstream is the caller's; the code-page stream only looked.
  cp.getPipe();
  // Reading ran to the end of the input, and the error this leaves must not reach the caller.
  stream->clearError();

  // The code page is known only now; keys are compared and sorted in 1251,
  // so the sections are built after the conversion.
  readOem = cp.isOem();
  for (RawSection& rs : raw) {
    if (rs.name.empty()) continue;
    if (readOem) rs.name = toAnsi(rs.name);
    vIniSection* s = new vIniSection(rs.name.c_str());
    for (auto& [key, value] : rs.lines) {
      if (readOem) {
        key = toAnsi(key);
        value = toAnsi(value);
      }
      s->addRead(key.c_str(), value.c_str());
    }
    if (!add(s)) delete s;
  }
}

// Goes through the sections in order and returns the first match. Both the case-blind comparison
// and the length must agree.
vIniSection* vIniFile::findSection(const char* name) {
  if (name == nullptr) return nullptr;
  for (int32_t i = 0; i < int32_t(getCount()); ++i) {
    vIniSection* s = item(i);
    if (s->name().compareNoCase(name) == 0 && int32_t(std::strlen(name)) == s->name().getLength()) {
      return s;
    }
  }
  return nullptr;
}

// Returns a copy, which stays valid when the section changes. The default applies to a missing
// section or key, not to an empty value.
vString vIniFile::getString(const char* section, const char* key, const char* defaultValue) {
  vIniSection* s = findSection(section);
  const char* v = s != nullptr ? s->getValue(key, nullptr) : nullptr;
  return vString(v != nullptr ? v : defaultValue);
}

// Returns whether the section existed before, so false is normal for a new one. The file counts as
// modified even if the same value is set again.
bool vIniFile::setString(const char* section, const char* key, const char* value) {
  vIniSection* s = findSection(section);
  const bool existed = s != nullptr;
  if (s == nullptr) {
    s = new vIniSection(oneLine(section).c_str());
    if (!add(s)) {
      delete s;
      return false;
    }
  }
  s->setValue(key, value);
  modified = 1;
  return existed;
}

// sscanf reads a leading number and ignores the rest: "12 px" gives 12, while "px" gives the
// default.
int32_t vIniFile::getInt(const char* section, const char* key, int32_t defaultValue) {
  vIniSection* s = findSection(section);
  const char* v = s != nullptr ? s->getValue(key, nullptr) : nullptr;
  long n = 0;
  if (v == nullptr || std::sscanf(v, "%ld", &n) != 1) return defaultValue;
  return int32_t(n);
}

bool vIniFile::setInt(const char* section, const char* key, int32_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld", long(value));
  return setString(section, key, text);
}

// Accepts only the listed words, in any case and at full length; another text such as "on" gives
// the default, just like a missing key.
bool vIniFile::getBool(const char* section, const char* key, bool defaultValue) {
  vIniSection* s = findSection(section);
  const char* v = s != nullptr ? s->getValue(key, nullptr) : nullptr;
  if (v == nullptr) return defaultValue;
  vString t(v);
  for (const char* yes : {"True", "Yes", "1"}) {
    if (t.compareNoCase(yes) == 0 && t.getLength() == int32_t(std::strlen(yes))) return true;
  }
  for (const char* no : {"False", "No", "0"}) {
    if (t.compareNoCase(no) == 0 && t.getLength() == int32_t(std::strlen(no))) return false;
  }
  return defaultValue;
}

bool vIniFile::setBool(const char* section, const char* key, bool value) {
  return setString(section, key, value ? "True" : "False");
}

bool vIniFile::getBinary(const char* section, const char* key, void** block, uint32_t* size) {
  // Both results are cleared before any test, so a caller sees null and 0 after each failure. On
  // success the caller owns the block.
  if (block != nullptr) *block = nullptr;
  if (size != nullptr) *size = 0;
  vIniSection* s = findSection(section);
  const char* v = s != nullptr ? s->getValue(key, nullptr) : nullptr;
  if (v == nullptr || block == nullptr) return false;
  const size_t len = std::strlen(v);
  // Two letters make one byte, so an odd length cannot be valid.
  if (len == 0 || len % 2 != 0) return false;
  uint8_t* out = static_cast<uint8_t*>(vAlloc(len / 2));
  if (out == nullptr) return false;
  // The low half comes first, as setBinary writes it: "LE" gives 11 and 4, so 11 + 16 * 4 = 75,
  // which is 0x4B.
  for (size_t i = 0; i < len / 2; ++i) {
    const uint8_t lo = uint8_t(uint8_t(v[2 * i]) - uint8_t('A'));
    const uint8_t hi = uint8_t(uint8_t(v[2 * i + 1]) - uint8_t('A'));
    out[i] = uint8_t(lo + 16 * hi);
  }
  *block = out;
  if (size != nullptr) *size = uint32_t(len / 2);
  return true;
}

// Each half byte becomes a letter from 'A' to 'P', so the text has no blanks, quotes or line ends
// that setValue or takeValue would alter. A null block or size 0 stores an empty value, for which
// getBinary returns false.
bool vIniFile::setBinary(const char* section, const char* key, const void* block, uint32_t size) {
  std::string text;
  text.reserve(size_t(size) * 2);
  const uint8_t* p = static_cast<const uint8_t*>(block);
  for (uint32_t i = 0; i < size && p != nullptr; ++i) {
    text += char('A' + (p[i] & 0x0F));
    text += char('A' + (p[i] >> 4));
  }
  return setString(section, key, text.c_str());
}

// Deletes the section with its lines; pointers obtained earlier from findSection or getValue for
// it become invalid.
bool vIniFile::deleteSection(const char* name) {
  vIniSection* s = findSection(name);
  if (s == nullptr) return false;
  return removeAndDelete(s);
}

bool vIniFile::renameSection(const char* oldName, const char* newName) {
  vIniSection* s = findSection(oldName);
  if (s == nullptr) return false;
  s->setName(oneLine(newName).c_str());
  return true;
}

// Writes nothing and returns true when nothing was modified. Success clears the mark, so a later
// save, including the destructor's, does nothing until the next change by a setter.
bool vIniFile::write(vStream* stream) {
  if (!modified) return true;
  if (stream == nullptr) return false;
  for (int32_t i = 0; i < int32_t(getCount()); ++i) {
    if (!item(i)->write(stream)) return false;
  }
  modified = 0;
  return true;
}

bool vIniFile::save() {
  if (!modified) return true;
  if (fileName.isEmpty()) return false;
  // Write next to the file and rename over it: a failure leaves the old
  // file whole. A symbolic link is followed, so that the link stays.
  std::string target = vHostPath(fileName.c_str());
  std::vector<char> real(PATH_MAX + 1);
  // realpath works only for an existing file; for a new one it fails and the plain name is kept.
  if (::realpath(target.c_str(), real.data()) != nullptr) target = real.data();
  // The temporary file goes into the target's own folder, because a rename cannot cross file
  // systems. Without a slash rfind returns npos, npos + 1 is 0, and the empty folder becomes "."
  // below.
  std::string folder = target.substr(0, target.rfind('/') + 1);
  vTempFileStream temp(folder.empty() ? "." : folder.c_str(), 0x10000);
  if (!temp.isOpen()) return false;
  // Keep the permissions of the file being replaced; a new file stays
  // private to the user (settings files may hold passwords).
  struct stat st;
  // The write permission for others is removed in any case: 0666 becomes 0664.
  if (::stat(target.c_str(), &st) == 0) ::fchmod(temp.getHandle(), st.st_mode & 07777 & ~S_IWOTH);
  bool ok = true;
  for (int32_t i = 0; ok && i < int32_t(getCount()); ++i) ok = item(i)->write(&temp);
  ok = ok && !temp.isError() && temp.commit(target.c_str());
  if (!ok) return false; // the temporary file goes with the stream
  // Cleared only after the commit, so a failed save can be tried again.
  modified = 0;
  return true;
}

// Takes the name exactly as given, without adding folder or extension. If nothing was modified,
// save returns true and no file appears under the new name.
bool vIniFile::setFileName(const char* name) {
  fileName.assign(name);
  return save();
}

// Changes the name without saving. A relative name is taken from the current folder here, unlike
// in the constructors: in "/work", "../app" first becomes "/work/../app.ini", and makeFullPath
// then resolves the steps.
void vIniFile::assignFileName(const char* name) {
  std::string n = name != nullptr ? name : "";
  if (!n.empty() && n[0] != '/') {
    std::vector<char> cwd(PATH_MAX + 1);
    if (::getcwd(cwd.data(), cwd.size()) != nullptr) n = std::string(cwd.data()) + "/" + n;
  }
  vString full(withIniExtension(n, ".ini").c_str());
  full.setUnixStyle(true);
  if (!full.isEmpty() && full.c_str()[0] == '/') full.makeFullPath("/");
  fileName.assign(full);
  fileName.setUnixStyle(true);
}
