/*
 * Holds one process-wide callback that receives each query handed in; while none is set, the
 * criteria passed in are simply destroyed.
 */
#include "searchforms/vqueryhistory.h"

#include "foundation/vprm.h"

namespace {

vQueryHistorySink& sink() {
  static vQueryHistorySink s;
  return s;
}

} // namespace

void vSetQueryHistorySink(vQueryHistorySink s) {
  sink() = std::move(s);
}

void vAddToQueryHistory(int32_t moduleId, uint8_t kind, std::unique_ptr<vPrmList> criteria,
                        const vString& name) {
  if (sink()) sink()(moduleId, kind, std::move(criteria), name);
}
