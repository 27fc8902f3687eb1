// The engine and the module base between the runs of a crash trial, shared
// by the trial harnesses (which also run in tools, without GoogleTest).
#pragma once

#include <memory>

#include "foundation/vlongset.h"
#include "foundation/vset.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbopen.h"
#include "storage/vslogin.h"
#include "storage/vsmodulebase.h"
#include "storage/vsstoragesession.h"

namespace trial_base {

// The engine closed and its options as a fresh process has them.
inline void resetEngine() {
  d_closedb();
  d_clearoption(0x7FFFFFFF);
  d_setoption(3 | DBO_NOTAF);
}

// Releases the session's read hold and destroys the base; nothing when it is
// not open.
inline void closeBase(vsStorageSession*& session, std::unique_ptr<vsLoginList>& logins) {
  if (session == nullptr) return;
  session->unlockBaseRead();
  session = nullptr;
  dbsDestroyBase();
  logins.reset();
  resetEngine();
  vLongSet::setStart(0);
  vSet::setStart(0);
}

} // namespace trial_base
