// The copy of a search query that a document list gets from the wizard's
// result page: every result set of the answer, narrowed to the modules the
// user chose, walked back and forth; past them the query's own portions.
#pragma once

#include <cstdint>
#include <memory>

#include "searchforms/vsearchquery.h"

class vQueryHistory : public vSearchQuery {
 public:
  // moduleFilter: a set whose module parts name the modules kept (null:
  // every module).
  vQueryHistory(const vSearchQuery& src, const vDocSet* moduleFilter);
  // The next (previous) result set, the owner told with code 9; past the
  // last (before the first) the query's next (previous) portion.
  bool next(vSearchQueryOwner* owner) override;
  bool back(vSearchQueryOwner* owner) override;
  int32_t hasNext() const override;
  int32_t hasBack() const override;
};
