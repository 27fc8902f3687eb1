// Dial-up: the phone-book entries that the workstation may dial before it
// connects to its document server, and the connections made so.
//
// The system's dial-up service of the original platform does not exist here.
// This layer keeps the interface (the entry and connection lists, dialling,
// hanging up, the entries' use counts and dial flags in the application
// profile) and reports the service as not available: both lists stay empty,
// dialling does nothing and nothing waits, so the data sources' dial-up steps
// run and end at once.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class vIniFile;

// One phone-book entry: its name, how often it connected, and whether it is
// dialled. Profile: section "DialSection", key = the name, value "%d %d"
// (use count, dial flag). A new entry has use count 0 and dial flag 1.
class vRasEntry : public vStatus {
 public:
  explicit vRasEntry(const char* name);
  const vString& getName() const { return name; }
  int32_t getOption() const { return dial; }
  void setOption(int32_t on) { dial = on; }
  int32_t getUseCount() const { return uses; }
  void incrementUseCount() { ++uses; }
  // Reads and writes the profile value; no profile: nothing.
  void load(vIniFile* profile);
  void save(vIniFile* profile) const;

 private:
  vString name;
  int32_t uses = 0;
  int32_t dial = 1;
};

// The entries by use count, ascending; equal counts are all kept.
class vRasEntryList : public vSortedArray {
 public:
  vRasEntryList();
  int compare(const void* a, const void* b) override;
  vRasEntry* entry(int32_t i) { return static_cast<vRasEntry*>(getItem(i)); }
  vRasEntry* findByName(const char* name);
};

// Whether the dial-up service could be loaded; always false here.
bool rasIsAvailable();
// Loads the service; false (not available).
bool rasLoad();
// Makes both lists; they stay empty without the service.
void rasEnumerate();
void rasEnumConnections(bool countUse);
// Dials the marked entries in turn; without the service nothing is dialled.
void rasConnect();
// Hangs up connections on request; without connections nothing happens.
void rasHangUp();
// Saves every entry's value into the profile (none: not saved) and deletes
// the lists.
void rasShutdown(vIniFile* profile);
bool rasHasConnections();
bool rasHasEntries();
// The entry list for the options sheet; null before rasEnumerate.
vRasEntryList* rasEntries();
// Commands "Дозвониться" and "Прервать соединение" are enabled when these
// say so (the dial-up switch of the settings, an entry, a connection).
bool rasCanConnect(bool dialSwitch);
bool rasCanHangUp(bool dialSwitch);
// The text of a connection state (the service's state numbers), code page 1251.
vString rasStateText(int32_t state);
