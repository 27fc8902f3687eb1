// The update journal: per installation, how each update reception, module
// replacement and information-area rebuild went. One INI section per run, a
// key per stage ("OK" done, "Missed" skipped for want of input), the counts
// reached against the package's reference counts, the module's name and the
// program's identity.
//
// A run opens the journal for its length, changes it in memory and closes it
// at its end; the file is rewritten only then. Deeper steps that mark a stage
// without holding the journal go through the process-wide current journal
// (vsUpdateJournal::mark*), which does nothing when no journal is open.
#pragma once

#include <cstdint>

#include "foundation/vinifile.h"
#include "foundation/vstring.h"

// The keys of a journal section.
enum class vsJournalKey : int32_t {
  // Stages: "OK" or "Missed".
  update,       // the whole run went through
  preparation,  // the package and the free disk space were checked
  unpacking,    // the module files were unpacked
  documents,    // the document stage
  namesIndex,   // the names-index update
  textsIndex,   // the texts-index update
  navigator,    // the link index was rebuilt
  gallery,      // the picture gallery
  attachments,  // the attachments
  completeness, // document and text counts equal the package's reference
  status,       // the run's outcome
  // Texts and numbers.
  moduleName,
  documentCount,
  documentControl,
  textCount,
  textControl,
  system,
  version,
  finished,
};

class vsUpdateJournal : public vIniFile {
 public:
  // Sections begun more than this many seconds before a save are dropped
  // (90 days).
  static constexpr uint32_t keepSeconds = 7776000;

  vsUpdateJournal();
  // Closes the journal when it is open (saving it when modified).
  ~vsUpdateJournal() override;

  vsUpdateJournal(const vsUpdateJournal&) = delete;
  vsUpdateJournal& operator=(const vsUpdateJournal&) = delete;

  // Opens the journal "<number>.ulg" ("ulq" for the program "vq") of the
  // folder and makes it the current journal. A missing or unreadable file
  // gives an empty journal. An open journal is closed first. Without a folder
  // the journal is kept in memory only and close writes nothing.
  void open(const char* folder, uint32_t number);
  // The same for a full path: its folder, its base name read as an unsigned
  // decimal number, its own extension.
  void openPath(const char* path);
  // The module base's journal: the engine folder (a base without one: its
  // program folder), the installation number.
  void openBase();
  // Saves when modified; the current journal becomes the one opened before
  // this that is still open (null when none); frees the sections. True when
  // nothing was to be saved or the file was written.
  bool close();
  bool isOpen() const { return opened; }

  // Starts the section "<now>/<date>/<module id>" (seconds since 1901-01-01)
  // and writes the program's name and version into it. An existing section of
  // that name is written into again.
  void beginSection(int32_t moduleId, uint32_t date);
  // "OK" when done, else "Missed".
  void setStage(vsJournalKey key, bool done);
  void setNumber(vsJournalKey key, uint32_t value);
  void setText(vsJournalKey key, const char* text);
  // True when the key is absent or empty in the current section.
  bool isUnset(vsJournalKey key);

  const vString& getCurrentSection() const { return currentSection; }
  // The file's full path; empty before open.
  const vString& getPath() const { return path; }

  // ---- through the current journal: nothing when none is open ----
  static void markStage(vsJournalKey key, bool done);
  static void markNumber(vsJournalKey key, uint32_t value);
  static void markText(vsJournalKey key, const char* text);
  // False also when no journal is open.
  static bool isMarked(vsJournalKey key);
  // The journal opened last and not yet closed, or null. Only for reading
  // whether one is open: another thread may close it at any time.
  static vsUpdateJournal* current();

  // The key's text in code page 1251.
  static const char* keyText(vsJournalKey key);
  // "ulq" when the program name is "vq" in any letter case, else "ulg".
  static const char* extensionFor(const char* programName);
  // A stable number of this installation: the CRC-32 of the journal folder
  // openBase uses.
  static uint32_t installationNumber();
  // The pass phrase the file's coding is keyed with, from its bare name.
  static vString passPhrase(const char* bareName);

 private:
  void load();
  bool save();
  void setValue(vsJournalKey key, const char* value);

  vString folder;
  uint32_t number = 0;
  vString extension;
  vString path;
  vString currentSection;
  bool opened = false;
};
