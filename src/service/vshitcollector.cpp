/*
 * Takes ownership of every fragment a scan delivers: the collector passes it into the answer or
 * frees it, the first-hit finder just frees it, and returning 0 ends the scan.
 */
#include "service/vshitcollector.h"

#include <algorithm>
#include <memory>

#include "foundation/vhandle.h"
#include "foundation/vprm.h"

vsHitCollector::vsHitCollector(const char* label, int32_t flags, int32_t distance,
                               int32_t contextLines, uint32_t colour, vPrmList* output,
                               int32_t limit, bool asStoredForm)
    : vsHitMarker(label, flags, distance, contextLines, colour),
      output(output),
      limit(limit),
      asStoredForm(asStoredForm) {}

int32_t vsHitCollector::onFragment(vsHitFragment* fragment) {
  std::unique_ptr<vsHitFragment> owned(fragment);
  if (asStoredForm) {
    output->add(new vPrm(*owned));
  } else {
    const uint32_t handle = vHandleRegistry::add<vsHitFragment>(owned.get());
    if (handle != 0) {
      // Ownership is given up only once a handle exists; otherwise the fragment is freed here,
      // though it still counts.
      owned.release();
      output->add(new vPrm(int32_t(handle)));
    }
  }
  ++collected;
  // With a limit of 3 the third fragment returns 0.
  return limit != 0 && collected >= limit ? 0 : 1;
}

void vsHitCollector::onFinish(vArray* missing) {
  delete missing;
}

int32_t vsFirstHitFinder::onFragment(vsHitFragment* fragment) {
  delete fragment;
  hit = true;
  return 0;
}

void vsFirstHitFinder::onFinish(vArray* missing) {
  delete missing;
}
