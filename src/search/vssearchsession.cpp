#include "search/vssearchsession.h"

#include "search/vstzindex.h"

namespace {

// Every program that searches opens the texts index of its modules with
// its keywords, also for modules opened before the first search session.
const bool textIndexInstalled = (vsInstallTextIndex(), true);

} // namespace

vsSearchSession::vsSearchSession(void* engine, int32_t kind) : vsStorageSession(engine, kind) {
  (void)textIndexInstalled;
  vsInstallTextIndex();
}

vsSearchSession::~vsSearchSession() = default;
