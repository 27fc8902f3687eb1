// Document sources of the session: giving a document back after editing.
#include "foundation/vprm.h"
#include "service/vdatasocket.h"
#include "service/vsrequesttable.h"
#include "storage/vscard.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

int32_t vDataSocket::unlockDocSource(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vsModuleBase* base = vsModuleBase::instance();
  vsModule* module = base ? base->findModule(moduleId) : nullptr;
  if (module == nullptr) return 0;
  vsCard card;
  card.setDocNo(uint32_t(input->getInt(0)));
  const vString path = card.getSourcePath(module->getSourcePath().c_str());
  // Only the session that took the lock gives it back, or an administrator.
  const bool administrator = getModuleRights(moduleId, vsRightAdmin) != 0;
  vsDocLockList& locks = base->getDocLocks();
  locks.clearError();
  if (!locks.unlockDocument(path.c_str(), getSessionKey(), administrator) && locks.isError())
    copyError(locks);
  output->add(new vPrm(int32_t(1)));
  return 1;
}
