/*
 * Finds the progress sink that a request was handed and passes the request's texts to it; a null
 * sink is accepted throughout, so handlers can report without checking.
 */
#include "storage/vsrequestsink.h"

#include "foundation/vhandle.h"
#include "foundation/vprm.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

bool vsRequestSink(const vPrmList* input, vProgressSink*& sink, vStatus* status) {
  sink = nullptr;
  const int32_t items = input ? input->getCount() : 0;
  // A request without items simply has no sink, which counts as success, unlike a handle that
  // fails to resolve.
  if (items == 0) return true;
  return vHandleRegistry::resolve(uint32_t(input->getInt(items - 1)), sink, status);
}

void vsSinkText(vProgressSink* sink, vStatus* status, const char* text, int32_t flags) {
  if (sink != nullptr) sink->text(status, text, flags);
}

void vsSinkOutcome(vProgressSink* sink, vStatus& session, bool failed, const char* failedText,
                   const char* doneText) {
  if (sink == nullptr) return;
  if (!failed) {
    sink->text(&session, doneText, vsSinkList);
    return;
  }
  if (session.isError()) {
    vString error;
    session.getErrorText(error);
    sink->text(&session, error.c_str(), vsSinkList);
  }
  sink->text(&session, failedText, vsSinkList);
}
