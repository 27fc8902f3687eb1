// The answer cache: a module of the workstation's own base that keeps what a
// remote server delivered (texts, names, cards, card fields), filled by
// saveRequest and read back by serveCachedRequest; and the module change
// query (code 65) that tells a cache which documents changed after a day.
#include <vector>

#include "foundation/vbytes.h"
#include "foundation/vdatetime.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vsync.h"
#include "service/vdatasocket.h"
#include "service/vsdocorder.h"
#include "service/vsrequesttable.h"
#include "storage/vslawread.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {

bool baseIsOpen() {
  vsModuleBase* base = vsModuleBase::instance();
  return base != nullptr && base->isActive();
}

} // namespace

int32_t vDataSocket::saveRequest(int32_t moduleId, int32_t code, const vPrmList* input,
                                 const vPrmList* answer) {
  if (!baseIsOpen()) return 1;
  clearError();
  if (!lockBaseRead("vDataSocket::saveRequest")) return 0;
  int32_t result = 0;
  try {
    switch (code & 0xFF) {
      case RQ_GETDOCTEXT:
      case RQ_GETDOCTEXT2:
        result = saveDocText(moduleId, input, answer);
        break;
      case RQ_GETDOCNAME:
        result = saveDocName(moduleId, input, answer);
        break;
      case RQ_GETDOCCARD:
        result = saveDocCard(moduleId, input, answer);
        break;
      default:
        result = vsCodeHas(code, vsCacheKept) ? saveDocData(moduleId, input, answer) : 1;
        break;
    }
  } catch (...) {
    vLog("Exception at vDataSocket::saveRequest. Continue...", 5);
    result = 0;
  }
  unlockBaseRead();
  return result;
}

int32_t vDataSocket::serveCachedRequest(int32_t moduleId, int32_t code, const vPrmList* input,
                                        vPrmList* answer, int32_t fullAnswer) {
  if (!baseIsOpen()) return 0;
  const int32_t low = code & 0xFF;
  int32_t served = 0;
  switch (low) {
    case RQ_SEARCHDOCS:
    case RQ_GETDOCTEXT:
    case RQ_GETDOCTEXT2:
    case RQ_CLEARMODULE:
      served = low;
      break;
    case RQ_GETDOCINFORMATION:
      served = fullAnswer ? RQ_GETDOCINFORMATION : RQ_GETDOCINFORMATIONRANGE;
      break;
    case RQ_GETDOCNAME:
      served = fullAnswer ? RQ_GETDOCNAME : RQ_GETDOCINFORMATIONBYNUMBER;
      break;
    case RQ_GETDOCCARD:
      served = RQ_GETDOCCARDCACHED;
      break;
    default:
      if (low >= RQ_GETCARDFIELD && low < RQ_GETCARDFIELD + 100) served = low;
      break;
  }
  if (served == 0) return 0;
  int32_t result = 0;
  return serveRequest(moduleId, served, input, answer, result);
}

// ------------------------------------------------------------------ code 65

namespace {

// The documents the update of the change record brought.
vLongSet receivedOf(const vsChangeRecords& changes) {
  vLongSet set;
  if (!changes.broughtSet(set)) set.clear();
  return set;
}

uint32_t highest(const vLongSet& set) {
  const int32_t n = set.getCount();
  return n > 0 ? set.at(n - 1) : 0;
}

// Compares the module's document set with the one its database keeps (the
// PARAM record of kind 2) and logs whether they agree.
void checkStoredSet(const vLongSet& documents) {
  vLongSet stored;
  if (!vsReadParamSet(2, stored) && stored.getCount() == 0) return;
  if (stored.getCount() == documents.getCount())
    vLog("** getModuleBuffer: set count OK", 5);
  else
    vLogFormat(5, "** Error in getModuleBuffer: in base %u in keys %u",
               unsigned(documents.getCount()), unsigned(stored.getCount()));
}

} // namespace

uint32_t vDataSocket::getModuleBuffer(int32_t moduleId, vDateTime& date, int32_t flag) {
  vsModule* module = vsModuleBase::moduleById(moduleId);
  if (module == nullptr || !baseIsOpen() || !module->isActive() ||
      !selectModuleDatabase(moduleId, dbLaw))
    return 0;
  vDateTime endOfDay(date);
  endOfDay.setEndOfDay();
  const uint32_t limit = endOfDay.getSeconds();
  vsSortedSet* mask = module->findSortOrderExact(1, 2);
  vLongSet documents;
  if (mask != nullptr) documents.assign(*mask);

  // When a change after the end of the day exists, the answer comes from
  // the changes up to the end of the day, newest first: their received
  // documents still in the module.
  vsChangeRecords changes(vsChangeRecords::byDate);
  bool found = changes.last();
  if (found && changes.date() > limit) {
    vLongSet changed;
    bool dated = false;
    for (; found; found = changes.prev()) {
      if (changes.date() <= limit) {
        const vLongSet received = receivedOf(changes);
        if (flag && !dated && received.getCount() > 0) {
          date.setSeconds(changes.date());
          dated = true;
        }
        changed.unite(received);
      }
    }
    changed.intersect(documents);
    return highest(changed);
  }
  checkStoredSet(documents);
  if (flag) {
    for (bool more = changes.last(); more; more = changes.prev()) {
      if (receivedOf(changes).getCount() > 0) {
        date.setSeconds(changes.date());
        break;
      }
    }
  }
  return highest(documents);
}

int32_t vDataSocket::getModulePortionInfo(int32_t moduleId, const vPrmList* input,
                                          vPrmList* output) {
  vDateTime date;
  date.setSeconds(uint32_t(vsIntItem(input, 0)));
  const uint32_t value = getModuleBuffer(moduleId, date, 1);
  output->add(new vPrm(int32_t(value)));
  output->add(new vPrm(int32_t(date.getSeconds())));
  return 1;
}
