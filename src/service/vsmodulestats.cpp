// Two views of a module as a whole: its statistics text (code 87), which the
// module information dialog shows, and the documents that share keywords
// with a document (code 250), which the workstation shows as similar
// documents.
#include <memory>
#include <string>

#include "foundation/vdatetime.h"
#include "foundation/vlogger.h"
#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstring.h"
#include "foundation/vcodepage.h"
#include "search/vstzindex.h"
#include "searchcore/vdocset.h"
#include "searchcore/vweighteddocset.h"
#include "service/vdatasocket.h"
#include "service/vsrequesttable.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"

namespace {

// Sort orders of a module: all documents, documents with a text, the
// documents of the modules it excludes.
constexpr int32_t kMaskKey = 1;
constexpr int32_t kMaskAll = 2;
constexpr int32_t kMaskText = 5;
constexpr int32_t kExcludeKey = 2;
constexpr int32_t kExcludeKind = 0;

// The keyword ranking of each module: the best 10, and the documents of at
// least half the best relevance.
constexpr int32_t kRankCount = 10;
constexpr int32_t kRankMinRelevance = 50;
// Similar documents answered.
constexpr int32_t kSimilarCount = 20;

vLongSet sortOrder(vsModule& module, int32_t key, int32_t kind) {
  vLongSet set;
  if (vsSortedSet* found = module.findSortOrderExact(key, kind)) set.assign(*found);
  return set;
}

// The module's texts index with its keywords, taken (dbsReleaseFinder gives
// it back); null, and nothing taken, when the module has none.
vsTzIndex* takeKeywordFinder(int32_t moduleId) {
  vsWordIndex* index = dbsGetFinder(moduleId, vsIndexTexts);
  if (!index) return nullptr;
  auto* texts = dynamic_cast<vsTzIndex*>(index);
  if (!texts) dbsReleaseFinder(moduleId, vsIndexTexts);
  return texts;
}

// The ranked documents of one module for the keyword list, without its
// excluded documents and `exclude`; null when the module has no keyword
// finder, and null with the damage on sink when its index is damaged.
std::unique_ptr<vDocSetEx> rankModule(vStatus& sink, vsModule& module, uint32_t exclude,
                                      const vsKeywordList& keywords) {
  const int32_t id = module.getId();
  vsTzIndex* texts = takeKeywordFinder(id);
  if (!texts) return nullptr;
  std::unique_ptr<vDocSetEx> set;
  if (texts->reportDamage(sink)) {
    vLongSet excluded = sortOrder(module, kExcludeKey, kExcludeKind);
    set.reset(
        texts->keywordDocSet(id, exclude, keywords, &excluded, kRankCount, kRankMinRelevance));
  }
  dbsReleaseFinder(id, vsIndexTexts);
  if (!texts->reportDamage(sink)) return nullptr;
  return set;
}

} // namespace

int32_t vDataSocket::getModuleStatistics(int32_t moduleId, vPrmList* output) {
  try {
    vsModule* module = vsModuleBase::moduleById(moduleId);
    if (!module || !selectModuleDatabase(moduleId, 0)) return 0;
    vLongSet all = sortOrder(*module, kMaskKey, kMaskAll);
    vLongSet withText = sortOrder(*module, kMaskKey, kMaskText);
    vLongSet documentsWithText(withText);
    documentsWithText.intersect(all);

    vLongSet received, changed;
    vDateTime day;
    vsLastUpdateSets(received, changed, day);
    vLongSet newWithText(received);
    newWithText.intersect(withText);
    vLongSet changedOnly(changed);
    changedOnly.subtract(received);
    vLongSet changedWithText(changedOnly);
    changedWithText.intersect(documentsWithText);

    vString date = day.isSet() ? day.formatDate() : vString("01.01.1901");
    static const std::string pattern = vToCp1251(
        "Дата последнего обновления %s\nДокументов в модуле %d\nС текстом в модуле %d\n\n"
        "Принято в последнем обновлении\nНовых документов %d (с текстом %d)\n"
        "Измененных документов %d (с текстом %d)");
    vString text;
    text.format(pattern.c_str(), date.c_str(), int(all.getCount()),
                int(documentsWithText.getCount()), int(received.getCount()),
                int(newWithText.getCount()), int(changedOnly.getCount()),
                int(changedWithText.getCount()));
    output->add(new vPrm(text));
    return 1;
  } catch (...) {
    vLog("Exception at vDataSocket::getModuleStatistics. Continue...", 5);
    return 0;
  }
}

int32_t vDataSocket::findByKeywords(int32_t moduleId, const vPrmList* input, vPrmList* output) {
  try {
    const uint32_t docNo = uint32_t(input->getInt(0));
    vsModule* requestModule = vsModuleBase::moduleById(moduleId);
    if (!requestModule || !getModuleRights(moduleId, vsRightRead) || !checkModule(moduleId))
      return 0;
    vsTzIndex* texts = takeKeywordFinder(moduleId);
    if (!texts) return 0;
    const vsKeywordList keywords = texts->buildKeywordIndex(docNo, getCardArchive(moduleId));
    dbsReleaseFinder(moduleId, vsIndexTexts);

    std::unique_ptr<vDocSetEx> result = rankModule(*this, *requestModule, docNo, keywords);
    if (!result) return 0;
    vsModuleBase* base = vsModuleBase::instance();
    for (int32_t i = 0; base && i < base->getCount(); ++i) {
      vsModule* module = base->module(i);
      if (!module || module == requestModule) continue;
      if (!getModuleRights(module->getId(), vsRightRead) || !checkModule(module->getId())) continue;
      if (std::unique_ptr<vDocSetEx> more = rankModule(*this, *module, 0, keywords))
        result->unite(*more);
      if (isError()) return 0;
    }
    // The session's read filter, part by part.
    for (int32_t p = 0; p < result->getCount(); ++p) {
      vModuleDocSet* part = result->part(p);
      vLongSet allowed(*part);
      intersectReadFilter(part->moduleId, allowed);
      vLongSet hidden(*part);
      hidden.subtract(allowed);
      for (uint32_t d = hidden.first(); d != vLongSet::none; d = hidden.next())
        result->remove(part->moduleId, int32_t(d));
    }
    result->trimToCount(kSimilarCount);
    vDocSet answer(*result);
    output->add(new vPrm(answer));
    return 1;
  } catch (...) {
    vLog("Exception at vDataSocket::findByKeywords. Continue...", 5);
    return 0;
  }
}
