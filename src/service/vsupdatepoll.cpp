// What a client polls about updates: the update messenger (58), the update
// packages waiting in the box folder (57) and the latest change date of
// modules (75).
#include "foundation/vlogger.h"
#include "foundation/vprm.h"
#include "foundation/vstring.h"
#include "foundation/vsystem.h"
#include "service/vdatasocket.h"
#include "service/vschangeselection.h"
#include "service/vsrequesttable.h"
#include "service/vsupdatepackage.h"
#include "storage/vsmodulebase.h"
#include "storage/vsupmessenger.h"

namespace {

// True when the integer items of the list from `from` on hold the id.
bool listsModule(const vPrmList* input, int32_t from, int32_t moduleId) {
  for (int32_t i = from; i < input->getCount(); ++i) {
    const vPrm* item = input->getPrm(i);
    if (item->getType() == vPrm::typeInt && item->getInt() == moduleId) return true;
  }
  return false;
}

} // namespace

int32_t vDataSocket::getUpdateMessenger(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  vsModuleBase* base = vsModuleBase::instance();
  vsUpMessenger* messenger = base != nullptr ? base->getUpMessenger() : nullptr;
  if (messenger != nullptr && input != nullptr && input->getCount() > 0) {
    const vPrm* item = input->getPrm(0);
    const int32_t command = item->getType() == vPrm::typeInt ? item->getInt() : 1;
    // Stopping a run is for those who may run one; reading it and
    // acknowledging its outcome only needs the read right.
    if (command != 0 && getModuleRights(moduleId, vsRightAdmin) == 0) {
      setError(erNoRight, "RQ_GETUPDATEMESSENGER", moduleId);
      return 1;
    }
    try {
      messenger->clientCommand(command);
    } catch (...) {
      vLog("Exception at vDataSocket::getUpdateMessenger. Continue...", 5);
    }
  }
  // A put that timed out answers what it wrote before.
  output->add(messenger != nullptr ? new vPrm(*messenger) : new vPrm(nullptr, 0));
  return 1;
}

int32_t vDataSocket::getUpdateFiles(int32_t /*moduleId*/, const vPrmList* input, vPrmList* output) {
  vsUpdatePackageList list;
  const vString box = dbsGetBoxPath();
  if (!box.isEmpty()) {
    vString folder = vFolderWithSeparator(box.c_str());
    folder.append(input->getInt(0) == 0 ? "from" : "to");
    list.scanFolder(folder.c_str());
  }
  // The list is ordered by module first: the decision is taken once per
  // module and holds for all its packages. A module the session may not read
  // is left out as if it had not been asked for.
  int32_t current = 0;
  bool keep = false;
  for (int32_t i = 0; i < list.getCount();) {
    const int32_t id = list.package(i)->getDescriptor()->moduleId;
    if (id != current) {
      current = id;
      keep = listsModule(input, 1, id) && getModuleRights(id, vsRightRead) != 0;
    }
    if (keep) {
      ++i;
    } else {
      list.removeAndDeleteAt(i);
    }
  }
  output->add(new vPrm(list));
  return 1;
}

int32_t vDataSocket::getModuleLastKeys(int32_t /*moduleId*/, const vPrmList* input,
                                       vPrmList* output) {
  vPrmList dates;
  for (int32_t i = 0; i < input->getCount(); ++i) {
    const vPrm* item = input->getPrm(i);
    if (item->getType() != vPrm::typeInt) continue;
    const int32_t id = item->getInt();
    if (vsModuleBase::moduleById(id) == nullptr || getModuleRights(id, vsRightRead) == 0) continue;
    if (!checkModule(id)) {
      clearError(); // a module that does not open is left out, without notice
      continue;
    }
    dates.add(new vPrm(id));
    dates.add(new vPrm(int32_t(lastChangeSourceDate())));
  }
  output->add(new vPrm(dates));
  return 1;
}
