/*
 * Builds a filtered copy of a query's result sets and stages, then steps through the sets by index
 * and falls back to the base query at either end.
 */
#include "searchforms/vqueryresults.h"

#include "searchcore/vdocset.h"
#include "searchcore/vsearchscope.h"

vQueryHistory::vQueryHistory(const vSearchQuery& src, const vDocSet* filter) : vSearchQuery(src) {
  // Whatever the base copy put here gives way to the filtered sets.
  results.clear();
  for (int32_t i = 0; const vDocSet* set = src.resultAt(i); ++i) {
    auto copy = std::make_unique<vDocSet>(set);
    if (filter) {
      // The documents of modules the filter does not name go.
      auto* kept = const_cast<vDocSet*>(filter);
      // Backwards, because removing a document can shift those after it; the indexes still to
      // visit stay valid.
      for (int32_t d = copy->count(); d-- > 0;) {
        int32_t module = 0;
        const int32_t doc = copy->at(d, &module);
        if (!kept->findModule(module)) copy->remove(module, doc);
      }
    }
    // A set with nothing left is dropped, so stepping does not stop at an empty result.
    if (copy->count() > 0) results.push_back(std::move(copy));
  }
  stages.clear();
  for (size_t i = 0; const vSearchScope* s = src.stageAt(i); ++i)
    stages.push_back(std::make_unique<vSearchScope>(*s));
  selectResult(0);
}

bool vQueryHistory::next(vSearchQueryOwner* o) {
  if (current + 1 < int32_t(results.size())) {
    selectResult(current + 1);
    if (o) o->onQueryNotify(vRqSearchDocs);
    return true;
  }
  return vSearchQuery::next(o);
}

bool vQueryHistory::back(vSearchQueryOwner* o) {
  if (current > 0) {
    selectResult(current - 1);
    if (o) o->onQueryNotify(vRqSearchDocs);
    return true;
  }
  return vSearchQuery::back(o);
}

int32_t vQueryHistory::hasNext() const {
  return current + 1 < int32_t(results.size()) ? 1 : 0;
}

int32_t vQueryHistory::hasBack() const {
  return current > 0 ? 1 : 0;
}
