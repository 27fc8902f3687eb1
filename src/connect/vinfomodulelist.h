// The active-module list: the modules open in the request service, in display
// order (sort number, then id), and the current module of the module
// selector. It refers to modules without owning them; vOwnedModuleList is the
// same list owning its modules (the update sources collect the modules named
// in their status files in one).
#pragma once

#include <cstdint>

#include "foundation/varray.h"

class vDataSource;
class vInfoModule;

class vInfoModuleList : public vSortedArray {
 public:
  vInfoModuleList();
  ~vInfoModuleList() override;

  int compare(const void* a, const void* b) override;
  // Forgets the current module when it is the removed one; deletes nothing.
  void deleteItem(vStatus* item) override;

  vInfoModule* module(int32_t i) { return reinterpret_cast<vInfoModule*>(getItem(i)); }
  // Forgets every module and the current one; deletes nothing.
  void forgetAll() {
    setCount(0);
    current = nullptr;
  }
  // The current module; when none is set, the first one becomes current.
  vInfoModule* getCurrent();
  vInfoModule* setCurrentById(int32_t id);
  vInfoModule* findById(int32_t id);
  // Removes that very object (not merely its id); does not delete it.
  void remove(vInfoModule* m);
  bool contains(const vInfoModule* m);
  // The composite module of an id: the module itself when it is active and
  // composite, else the first composite module that includes it.
  vInfoModule* findComposite(int32_t id);
  // An active module that lists the id among its friends; one of the given
  // data source first, the lowest friend position, then the lowest id.
  vInfoModule* findFriend(vDataSource* source, int32_t id);

 protected:
  vInfoModule* current = nullptr;
};

class vOwnedModuleList : public vInfoModuleList {
 public:
  ~vOwnedModuleList() override;
  void deleteItem(vStatus* item) override;
};

// The process's active-module list.
vInfoModuleList& vActiveModules();
