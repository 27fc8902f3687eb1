// Rights and document filters of the session.
#include "foundation/vprm.h"
#include "service/vdatasocket.h"
#include "service/vsrequesttable.h"
#include "storage/vsmodule.h"

void vDataSocket::setRights(const vPrmList* rightsList, const vUserRights* read,
                            const vUserRights* edit, const vUserRights* copy,
                            const vUserRights* attach, int32_t allModulesFlag) {
  readFilter.install(this, read);
  editFilter.install(this, edit);
  copyFilter.install(this, copy);
  attachFilter.install(this, attach);
  // Last: installing the list marks every module changed.
  setRightsList(rightsList, allModulesFlag);
}

// Id 0 means every module in the rights list; any other id recomputes that module's part in the
// four filters, provided it is marked changed.
void vDataSocket::refreshModule(int32_t moduleId) {
  if (moduleId == 0) {
    const vPrmList* list = rights;
    if (list == nullptr) return;
    // Starts at 1, so item 0 is not read as a module.
    for (int32_t i = 1; i < list->getCount(); ++i) {
      // The module id is the low 16 bits: 0x00030005 gives 5. A zero id must be skipped, or the
      // call would re-enter this branch without end.
      const int32_t id = int32_t(uint32_t(list->getInt(i)) & 0xFFFF);
      if (id != 0) refreshModule(id);
    }
    return;
  }
  // Returning before takeChanged leaves the module marked, so a later call can still compute it.
  if (!readFilter.hasDescription() || !editFilter.hasDescription() ||
      !copyFilter.hasDescription() || !attachFilter.hasDescription())
    return;
  // Out of the changed set first, so that the filters' own searches, which
  // come back through the dispatcher, do not start this again.
  if (!takeChanged(moduleId)) return;
  readFilter.refreshModule(moduleId);
  editFilter.refreshModule(moduleId);
  copyFilter.refreshModule(moduleId);
  attachFilter.refreshModule(moduleId);
}

// Both the module right and the filter must agree. The filter is not recomputed here, so its
// answer is as fresh as the last refreshModule.
int32_t vDataSocket::canRead(int32_t moduleId, uint32_t docNo) {
  return getModuleRights(moduleId, vsRightRead) != 0 && readFilter.contains(moduleId, docNo);
}
int32_t vDataSocket::canEdit(int32_t moduleId, uint32_t docNo) {
  return getModuleRights(moduleId, vsRightEdit) != 0 && editFilter.contains(moduleId, docNo);
}
int32_t vDataSocket::canCopy(int32_t moduleId, uint32_t docNo) {
  return getModuleRights(moduleId, vsRightCopy) != 0 && copyFilter.contains(moduleId, docNo);
}
int32_t vDataSocket::canAttach(int32_t moduleId, uint32_t docNo) {
  return getModuleRights(moduleId, vsRightAttach) != 0 && attachFilter.contains(moduleId, docNo);
}

void vDataSocket::intersectDocumentFilter(vsModule* module, vLongSet& set) {
  vsSearchSession::intersectDocumentFilter(module, set);
  // Cuts further what the base class left; a null module gets the base cut alone.
  if (module != nullptr) readFilter.intersectModule(module->getId(), set);
}

void vDataSocket::intersectReadFilter(int32_t moduleId, vLongSet& numbers) {
  readFilter.intersectModule(moduleId, numbers);
}
