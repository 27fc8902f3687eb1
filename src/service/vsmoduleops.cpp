// Module operations: the requests that run a long operation over a whole
// module (clear, index, sort, back up, analyse, compare, information area,
// calculated fields, append) reach their operation through one list.
//
// Module-operation list (a parameter record built by serveModuleOperation):
//   item 0  int  the module id of the request
//   item 1  int  the request code (its low byte)
//   item 2… as sent: the request's own items, unchanged and in their order
// runModuleOperation takes both leading items off again, so each operation
// receives the module id and exactly the request's own items.
#include "foundation/vprm.h"
#include "service/vdatasocket.h"
#include "service/vsrequesttable.h"

int32_t vDataSocket::serveModuleOperation(int32_t moduleId, int32_t code, const vPrmList* input,
                                          vPrmList* output) {
  vPrmList list;
  if (input != nullptr)
    for (int32_t i = 0; i < input->getCount(); ++i) list.add(new vPrm(*input->getPrm(i)));
  list.insert(new vPrm(moduleId), 0);
  list.insert(new vPrm(int32_t(code & 0xFF)), 1);
  runModuleOperation(list);
  if (output != nullptr) output->add(new vPrm(int32_t(1)));
  return 1;
}

int32_t vDataSocket::runModuleOperation(vPrmList& list) {
  if (list.getCount() < 2) return 0;
  const int32_t moduleId = list.getInt(0);
  list.removeAndDeleteAt(0);
  const int32_t code = list.getInt(0) & 0xFF;
  list.removeAndDeleteAt(0);
  switch (code) {
    case RQ_CLEARMODULE:
      clearModule(moduleId, &list);
      return 0;
    case RQ_SORTMODULE:
      sortModule(moduleId, &list);
      return 0;
    case RQ_APPENDMODULE:
      appendModule(moduleId, &list);
      return 0;
    case RQ_INDEXMODULE:
      indexModule(moduleId, &list);
      return 0;
    case RQ_MAKEINFOAREA:
      makeInfoArea(moduleId, &list);
      return 0;
    case RQ_CALCMODULEFIELDS:
      calcModuleFields(moduleId, &list);
      return 0;
    case RQ_BACKUPMODULE:
      return backupModule(moduleId, &list);
    case RQ_GETMODULESUMMARY:
      return getModuleSummary(moduleId, &list);
    case RQ_COMPAREMODULE:
      return compareWithLocal(moduleId, &list);
    default:
      return 0;
  }
}
