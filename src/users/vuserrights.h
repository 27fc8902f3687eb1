// The description of a session's document filter: per module, the search
// conditions whose documents the narrowed right covers. A user record holds
// one per right (vsecuser.h) and the session that logs the user in is handed
// them (vDataSocket::setRights); the session's filters run the searches.
//
// Stream form of a list (put/get, little-endian):
//   offset 0  u32  count of entries
//   then per entry, in module-id order:
//             i32  module id
//                  the entry's parameter record (vPrmList form, vprm.h)
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vprm.h"

// One module's conditions: the items of a search request after its header
// (conditions and group separators), as the attribute search reads them.
class vRightsEntry : public vPrmList {
 public:
  explicit vRightsEntry(int32_t moduleId = 0) : moduleId(moduleId) {}
  vRightsEntry(int32_t moduleId, const vPrmList* items) : vPrmList(items), moduleId(moduleId) {}
  vRightsEntry(const vRightsEntry& other) : vPrmList(&other), moduleId(other.moduleId) {}

  // i32 module id, then the record.
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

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

  // The stream form above; a list that fails to read is left empty.
  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  int compare(const void* a, const void* b) override;
  const void* getKey(vStatus* item) override;

  // Adds a copy of the items as the module's entry; false when the module has
  // one already.
  bool addEntry(int32_t moduleId, const vPrmList& items);
  vRightsEntry* findEntry(int32_t moduleId);
  vRightsEntry* entry(int32_t i) { return static_cast<vRightsEntry*>(getItem(i)); }
};
