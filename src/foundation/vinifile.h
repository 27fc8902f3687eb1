// INI files: settings held in memory as sections of key=value lines.
//
// Every settings file of the system (the program's INI file, program.ini,
// servers.ini, module descriptions, data-source files) is read and written
// through vIniFile. Files in code page 866 are recognised by their letter
// frequencies and converted; the text is kept and written in code page 1251.
// Keys and section names match without regard to case; the file is written
// back only when something changed.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vstring.h"

class vStream;

// Text format read:
//   Lines end with LF; each is trimmed of bytes 1..32 at both ends (so a CR
//   before the LF goes too). "[name]" starts a section (an empty name drops
//   the section with its lines). Empty lines and lines starting with ';' are
//   dropped; lines before the first section are ignored. Any other line is
//   key=value split at the first '=', both trimmed (no '=': empty value).
//   A value of two or more characters enclosed in "..." or '...' loses that
//   pair and the line is marked quoted. Within a section the first line of a
//   key wins; of two sections with one name, lookups find the first.
// Text format written (vIniSection::write, CR LF line ends, code page 1251):
//   "[name]", then every line in key order as key=value, or key="value" for a
//   quoted line, then one empty line. Comments are not kept.

// One key=value line: the string itself is the key.
class vIniLine : public vString {
 public:
  vIniLine() = default;
  vIniLine(const char* key, const char* value, bool quoted = false);

  const char* key() const { return c_str(); }
  vString& value() { return val; }
  const vString& value() const { return val; }
  bool isQuoted() const { return quoted != 0; }
  // Stores a value as the reader takes one from a file: trimmed of bytes
  // 1..32, then an enclosing pair of quotes removed with the quoted mark set.
  // The mark stays once set.
  void takeValue(const char* raw);
  // The written form: key=value or key="value".
  vString format() const;

 private:
  vString val;
  int32_t quoted = 0;
};

// A section: its lines sorted by key without regard to case (code page 1251).
class vIniSection : public vSortedStringArrayNoCase {
 public:
  explicit vIniSection(const char* name = nullptr);

  const vString& name() const { return sectionName; }
  void setName(const char* name) { sectionName.assign(name); }

  // Binary search without regard to case; null when absent.
  vIniLine* findLine(const char* key);
  vIniLine* line(int32_t i) { return static_cast<vIniLine*>(getItem(i)); }
  // The value, or the default when the key is missing.
  const char* getValue(const char* key, const char* defaultValue = nullptr);
  // Creates the line when missing; the value is stored the way setString
  // describes. True when the key existed.
  bool setValue(const char* key, const char* value);
  bool deleteKey(const char* key);
  // Adds a line read from a file; a key already present is dropped.
  bool addRead(const char* key, const char* rawValue);
  // "[name]", the lines, an empty line; CR LF line ends.
  bool write(vStream* stream);

 protected:
  vStatus* newItem() override;

 private:
  vString sectionName;
};

// Tag of the constructor that resolves a name the way the original resolved
// names against the Windows folder.
struct vIniInSystemFolder {};

// The INI file: its sections in the order read or created.
class vIniFile : public vArrayOf<vIniSection> {
 public:
  // An empty name: the program's name with the extension "ini"; ".ini" is
  // added to a name without extension; a relative name is taken from the
  // program's folder (vProgramFolder, configuration kind). A file that cannot
  // be opened gives an empty object.
  explicit vIniFile(const char* fileName = nullptr);
  // Reads an open stream; no file name (save then does nothing but report).
  explicit vIniFile(vStream* stream);
  // The original resolved these names against the Windows folder; on this
  // system that folder is the program's configuration folder. An empty name
  // gives the program's name with the extension "INI".
  vIniFile(const char* fileName, vIniInSystemFolder);
  // Saves when modified.
  ~vIniFile() override;

  // The first section of that name without regard to case, or null.
  vIniSection* findSection(const char* name);

  vString getString(const char* section, const char* key, const char* defaultValue = "");
  // Creates section and line when missing. The value is trimmed and an
  // enclosing pair of quotes becomes the quoted mark, as when read; a value
  // that itself begins and ends with the same quote character is wrapped in
  // one more pair of double quotes first, so that its quotes survive.
  // CR and LF, which no line can hold, become blanks. Marks the object
  // modified; true when the section existed.
  bool setString(const char* section, const char* key, const char* value);
  int32_t getInt(const char* section, const char* key, int32_t defaultValue = 0);
  bool setInt(const char* section, const char* key, int32_t value);
  // "True", "Yes", "1" / "False", "No", "0" without regard to case; anything
  // else gives the default.
  bool getBool(const char* section, const char* key, bool defaultValue = false);
  bool setBool(const char* section, const char* key, bool value);
  // Two letters per byte: 'A' + low four bits, then 'A' + high four bits.
  // A new vAlloc block the caller frees with vFree; false for a missing,
  // empty or odd-length value.
  bool getBinary(const char* section, const char* key, void** block, uint32_t* size);
  bool setBinary(const char* section, const char* key, const void* block, uint32_t size);

  // Neither marks the object modified. False when there is no such section.
  bool deleteSection(const char* name);
  bool renameSection(const char* oldName, const char* newName);

  // When modified: writes the whole text to a temporary file in the file's
  // folder and renames it over the file, so that a failure never leaves a
  // truncated file. True when not modified or when saved; false (still
  // modified) when there is no file name or writing fails.
  bool save();
  // When modified: writes every section to the stream and clears the mark.
  bool write(vStream* stream);

  // Takes the name as given and saves.
  bool setFileName(const char* name);
  // Takes the name made full against the current folder, ".ini" added when
  // it has no extension; does not save.
  void assignFileName(const char* name);
  const vString& getFileName() const { return fileName; }

  bool isModified() const { return modified != 0; }
  void setModified(bool on = true) { modified = on ? 1 : 0; }
  // The code page the text was read in: true for 866.
  bool wasOem() const { return readOem; }

  // Longest line the reader takes; a longer one ends the reading there.
  static constexpr uint32_t maxLineLength = 0x10000;

 private:
  void read(vStream* stream);
  void readFile();

  vString fileName;
  int32_t modified = 0;
  bool readOem = false;
};
