#include "search/vweighteddocsetlist.h"

#include <vector>

namespace {

// The number of best documents each module's set aims at.
constexpr int32_t kWanted = 16;

// A condition's weight from the documents its sets hold in all modules: 1
// for one that every candidate meets, up to 99 for a rare one.
int32_t weightOf(int64_t count, int64_t total) {
  if (count == 0) return 1;
  const int64_t t = total < 2 ? 1 : total;
  const int64_t w = 100 - count * 100 / t;
  return w > 1 ? int32_t(w) : 1;
}

} // namespace

vWeightedDocSetList::vWeightedDocSetList(int32_t percent) : vArray(10, 10), percent(percent) {}

void vWeightedDocSetList::rankAll(int32_t pass) {
  // Documents per condition position over all modules, and all candidates.
  std::vector<int64_t> counts;
  int64_t total = 0;
  for (int32_t e = 0; e < getCount(); ++e) {
    vWeightedDocSet* set = element(e);
    set->prepare(pass, kWanted);
    const int32_t n = set->selectedSets.getCount();
    if (counts.size() < size_t(n)) counts.resize(size_t(n), 0);
    for (int32_t i = 0; i < n; ++i) counts[size_t(i)] += set->selectedSets.item(i)->getCount();
    total += set->candidates.getCount();
  }
  std::vector<int32_t> weights(counts.size());
  int32_t sum = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    weights[i] = weightOf(counts[i], total);
    sum += weights[i];
  }
  for (int32_t e = 0; e < getCount(); ++e) {
    vWeightedDocSet* set = element(e);
    for (int32_t i = 0; i < set->weights.getCount() && size_t(i) < weights.size(); ++i)
      set->weights[i] = weights[size_t(i)];
    set->totalWeight = sum;
    set->collect(pass, percent);
  }

  // The elements of the best relevance make the result. An element without
  // documents takes no part: nothing found is an empty result of relevance
  // -1, not a set of empty parts.
  result = std::make_unique<vDocSet>(-1);
  int32_t best = -1;
  for (int32_t e = 0; e < getCount(); ++e) {
    vWeightedDocSet* set = element(e);
    if (set->count() > 0 && set->relevanceAt(0) > best) best = set->relevanceAt(0);
  }
  bool first = true;
  for (int32_t e = 0; e < getCount() && best >= 0; ++e) {
    vWeightedDocSet* set = element(e);
    if (set->count() == 0 || set->relevanceAt(0) != best) continue;
    set->trim(best);
    if (first)
      result->assign(*set);
    else
      result->unite(*set);
    first = false;
  }
  found = result->count() > 0 ? 1 : 0;
  if (!found) result = std::make_unique<vDocSet>(-1);
}
