// The description of a session's document filter: per module, the search
// conditions whose documents the narrowed right covers. The workstation's user
// administration builds one per right from its user records and hands it to
// the session (vDataSocket::setRights); the session's filters
// (vssessionfilter.h) run the searches.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vprm.h"

// One module's conditions: the items of a search request after its header
// (conditions and group separators), as the attribute search reads them.
class vUserRightsEntry : public vPrmList {
 public:
  explicit vUserRightsEntry(int32_t moduleId = 0) : moduleId(moduleId) {}
  vUserRightsEntry(int32_t moduleId, const vPrmList* items) : vPrmList(items), moduleId(moduleId) {}
  vUserRightsEntry(const vUserRightsEntry& other) : vPrmList(&other), moduleId(other.moduleId) {}

  int32_t getModuleId() const { return moduleId; }
  const int32_t* moduleKey() const { return &moduleId; }

 private:
  int32_t moduleId;
};

// Entries sorted by module id, one per module.
class vUserRights : public vSortedArray {
 public:
  vUserRights() : vSortedArray(10, 10) {}
  // A copy of every entry of other.
  explicit vUserRights(const vUserRights& other);
  vUserRights& operator=(const vUserRights&) = delete;

  int compare(const void* a, const void* b) override;
  const void* getKey(vStatus* item) override;

  // Adds a copy of the items as the module's entry; false when the module has
  // one already.
  bool addEntry(int32_t moduleId, const vPrmList& items);
  vUserRightsEntry* findEntry(int32_t moduleId);
  vUserRightsEntry* entry(int32_t i) { return static_cast<vUserRightsEntry*>(getItem(i)); }
};
