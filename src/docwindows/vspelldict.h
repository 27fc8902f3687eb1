// Spelling dictionaries and the look-up of the spelling check.
//
// A dictionary file ("*.voc") is code page 1251 text, every line ended by
// CR LF: line 1 the dictionary's title, then one upper-case word per line in
// ascending unsigned byte order, each once. Its index sidecar ("*.hsh",
// beside it) is 1024 bytes: 256 little-endian u32 offsets, entry b the offset
// of the CR LF before the first word line starting with byte b, 0 where none
// does. Other workstations read and write the same files, so both formats
// are kept byte for byte.
//
// The sidecar is only a hint: one whose offsets do not all point at a CR LF
// inside the file (left from before the dictionary was emptied, or cut) is
// ignored and the index is built from the file. A merge writes the new word
// list and the new sidecar each through a temporary file renamed over the
// old one, so a merge that dies half-way leaves both files whole.
//
// Shared (general) dictionaries are read under a shared directory lock and
// rewritten under the exclusive one; a wait for the lock gives up after
// lockWaitMs, and the dictionary then counts as not openable.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class vDirLock;
class vIniFile;
class vProgressSink;

// The variants of a word: lower-case texts, in unsigned byte order, each once.
using vSpellVariants = std::set<std::string>;

// The stem of a word for the variant search (upper case, code page 1251).
vString vMakeSpellStem(const vString& word);
// A chosen variant written in the case of the word it replaces: the word in
// capitals throughout (its first two letters capital) gives the variant in
// capitals; only its first letter capital gives the variant in lower case with
// a capital first letter (and after every full stop); otherwise the variant
// as listed.
vString vSpellRestoreCase(const vString& word, const vString& variant);

class vSpellDictionary : public vStatus {
 public:
  // Reads nothing yet; a shared dictionary has a directory lock named after
  // the file's name without folder.
  vSpellDictionary(const char* fileName, bool shared);
  // Name, title, enabled flag and index; its own lock when the other has one.
  vSpellDictionary(const vSpellDictionary& other);
  vSpellDictionary& operator=(const vSpellDictionary&) = delete;
  ~vSpellDictionary() override;

  static constexpr uint32_t lockWaitMs = 15000;
  // The wait for the directory lock (lockWaitMs unless set).
  void setLockWait(uint32_t ms) { lockWait = ms; }

  virtual bool open();
  virtual void close();
  bool isOpen() const { return opened; }
  bool canOpen();
  // The first word line that begins with the word (case-blind); the look-up
  // of the empty text gives the first word.
  virtual bool find(const vString& word, vString& out);
  virtual bool first(vString& out);
  virtual bool next(vString& out);
  // Recreates the file with the title line alone (removing a sidecar that
  // would name offsets beyond it).
  bool create(const char* title);
  // The union of both word lists into this file (see the top of the file).
  bool merge(vSpellDictionary& source, vProgressSink* sink);
  // True when the dictionary holds the word; otherwise adds the entries that
  // begin with the word's stem (lower case) until the list holds 10.
  bool suggest(const vString& word, vSpellVariants& variants);

  const vString& fileName() const { return file; }
  const vString& getTitle() const { return title; }
  void setTitle(const char* t) { title.assign(t); }
  bool isEnabled() const { return enabled != 0; }
  void setEnabled(bool on) { enabled = on ? 1 : 0; }
  bool isShared() const { return lock != nullptr; }
  const uint32_t* getIndex() const { return index; }
  // The sidecar's name: the file's name with the extension "hsh".
  vString sidecarName() const;

 protected:
  // A dictionary without a file (the words of a run).
  vSpellDictionary();

 private:
  bool loadIndex();
  void buildIndex();
  bool readLineAt(size_t at, vString& out, size_t& after) const;

  vString file;
  vString title;
  int32_t enabled = 0;
  uint32_t index[256] = {};
  std::unique_ptr<vDirLock> lock;
  bool opened = false;
  bool locked = false;
  uint32_t lockWait = lockWaitMs;
  std::string bytes; // the file while open
  size_t cursor = 0; // where next() reads
};

// The words added during a run: in memory, upper case, always enabled.
class vSpellMemoryDictionary : public vSpellDictionary {
 public:
  vSpellMemoryDictionary();
  bool open() override { return true; }
  void close() override {}
  bool find(const vString& word, vString& out) override;
  bool first(vString& out) override;
  bool next(vString& out) override;
  void addWord(const vString& word);
  int32_t count() const { return int32_t(words.size()); }
  void clear() { words.clear(); }

 private:
  std::vector<std::string> words; // sorted, unique
  size_t at = 0;
};

// The dictionaries of the workstation: item 0 the words of a run, item 1 the
// personal dictionary (private.voc beside the user's settings file), items 2
// and on the general dictionaries of a folder and its subfolders.
class vSpellDictionaries {
 public:
  // settingsFile: the per-user settings file (section "Orpho"); defaultFolder:
  // the general dictionaries' folder when the settings name none.
  vSpellDictionaries(const char* settingsFile, const char* defaultFolder);
  // Merges the words added in runs into the personal dictionary.
  ~vSpellDictionaries();

  // Writes "Path" and the used flag of every general dictionary.
  void save(vIniFile& ini) const;
  bool save(const char* settingsFile) const;
  void openAll();
  void closeAll();
  bool flushAddedWords();
  bool check(const vString& word, vSpellVariants& variants);
  void addWord(const vString& word);
  // The list's dictionaries become the general ones (the list ends empty).
  void setGeneralDictionaries(std::vector<std::unique_ptr<vSpellDictionary>>& list,
                              const char* folder);
  // The "*.voc" files of the folder and its subfolders that open, as shared
  // dictionaries, not used.
  static std::vector<std::unique_ptr<vSpellDictionary>> scanFolder(const char* folder);

  int32_t count() const { return int32_t(items.size()); }
  vSpellDictionary* item(int32_t i) { return items[size_t(i)].get(); }
  vSpellMemoryDictionary* added() { return static_cast<vSpellMemoryDictionary*>(items[0].get()); }
  vSpellDictionary* personal() { return items[1].get(); }
  const vString& getFolder() const { return folder; }
  // Where an unreadable personal dictionary was moved before a new one was
  // made; empty when none was.
  const vString& movedAside() const { return aside; }

 private:
  std::vector<std::unique_ptr<vSpellDictionary>> items;
  vString folder;
  vString aside;
};
