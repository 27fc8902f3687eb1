#include "search/vslexemtable.h"

#include <algorithm>
#include <vector>

namespace {

// The weight of each kind; their sum is the step between the relevances of
// two lexem counts.
constexpr int32_t kKindWeights[vsLexemKinds] = {0, 1, 1, 1};
constexpr int32_t kWeightSum = 3;

// Σ weight(k) × (4 − k).
constexpr int32_t totalWeight() {
  int32_t total = 0;
  for (int32_t k = 0; k < vsLexemKinds; ++k) total += kKindWeights[k] * (vsLexemKinds - k);
  return total;
}

// Sums the weights of kinds 1..k.
int32_t weightUpTo(int32_t kind) {
  int32_t sum = 0;
  for (int32_t k = 1; k <= kind; ++k) sum += kKindWeights[k];
  return sum;
}

} // namespace

// ---- vLexemPosition

int32_t vLexemPosition::highestKind() const {
  for (int32_t k = vsLexemKinds - 1; k >= 0; --k)
    if (sets[k]) return k;
  return -1;
}

vDocSet* vLexemPosition::variant(int32_t kind) {
  return kind >= 0 && kind < vsLexemKinds ? sets[kind].get() : nullptr;
}

vDocSet* vLexemPosition::variantOrHighest(int32_t kind) {
  if (vDocSet* set = variant(kind)) return set;
  const int32_t highest = highestKind();
  return highest < 0 ? nullptr : sets[highest].get();
}

void vLexemPosition::cascade(int32_t base) {
  const int32_t highest = highestKind();
  if (highest < 0) return;
  for (int32_t k = highest - 1; k >= 0; --k) {
    if (!sets[k]) sets[k] = std::make_unique<vDocSet>(-1);
    sets[k]->unite(*sets[k + 1]);
  }
  for (int32_t k = 0; k <= highest; ++k) sets[k]->setRelevance(base + weightUpTo(k));
}

// ---- vRankedDocSetList

int vRankedDocSetList::compare(const void* a, const void* b) {
  const int32_t x = static_cast<const vDocSet*>(a)->getRelevance();
  const int32_t y = static_cast<const vDocSet*>(b)->getRelevance();
  return y < x ? -1 : (y > x ? 1 : 0);
}

vDocSet* vRankedDocSetList::findRelevance(int32_t relevance) {
  vDocSet probe(relevance);
  int32_t index = 0;
  return search(&probe, index) ? set(index) : nullptr;
}

void vRankedDocSetList::makeDisjoint() {
  vDocSet seen(-1);
  for (int32_t i = 0; i < getCount();) {
    vDocSet* s = set(i);
    s->subtract(seen);
    if (s->count() == 0) {
      removeAndDeleteAt(i);
      continue;
    }
    seen.unite(*s);
    ++i;
  }
}

// ---- vLexemTable

void vLexemTable::addModuleSet(vModuleDocSet* part, int32_t kind, int32_t lexem) {
  std::unique_ptr<vModuleDocSet> owned(part);
  if (!part || part->getCount() == 0 || kind < 0 || kind >= vsLexemKinds || lexem < 0) return;
  while (positions.getCount() <= lexem) positions.add(new vLexemPosition);
  std::unique_ptr<vDocSet>& set = position(lexem)->sets[kind];
  if (!set) set = std::make_unique<vDocSet>(-1);
  if (vModuleDocSet* mine = set->findModule(part->moduleId))
    mine->unite(*part);
  else
    set->vArray::add(owned.release());
}

int32_t vLexemTable::prepare(int32_t& base) {
  const int32_t count = positions.getCount();
  base = 1 + kWeightSum * (count - 1);
  high = count * (totalWeight() + vsLexemKinds * base);
  low = base - 1;
  for (int32_t i = count - 1; i >= 0; --i)
    if (position(i)->isEmpty()) positions.removeAndDeleteAt(i);
  int32_t end = 0;
  for (int32_t i = 0; i < positions.getCount(); ++i) {
    position(i)->cascade(base);
    if (position(i)->highestKind() > end) end = position(i)->highestKind();
  }
  return end;
}

void vLexemTable::emit(const vDocSet& set) {
  if (vDocSet* same = out->findRelevance(set.getRelevance())) {
    same->unite(set);
    return;
  }
  out->add(new vDocSet(set));
}

std::unique_ptr<vDocSet> vLexemTable::rankLevel(int32_t level, const vDocSet* previous) {
  const int32_t count = positions.getCount();
  auto u = std::make_unique<vDocSet>(-1);
  int32_t relevance = -1;
  for (int32_t i = 0; i < count; ++i) {
    vDocSet* set = position(i)->variantOrHighest(level);
    if (!set) continue;
    u->unite(*set);
    if (relevance < 1 && set->getRelevance() >= 1) relevance = set->getRelevance();
  }
  u->setRelevance(relevance);
  if (previous) {
    u->intersect(*previous);
    u->addRelevance(previous->getRelevance());
  }
  if (u->count() == 0) return nullptr;
  emit(*u);

  // Documents that several lexems hold at this level, by how many. Per
  // module of u: when its numbers lie close enough, a counter per number
  // between its smallest and largest, each lexem's set walked once (asking
  // every set about every document grew as documents times lexems); else
  // each set is asked about each document.
  std::vector<std::unique_ptr<vDocSet>> buckets(size_t(count) + 1);
  auto place = [&](int32_t moduleId, uint32_t d, int32_t j) {
    if (j < 2) return;
    if (!buckets[size_t(j)]) {
      vDocSet* at = position(j - 1)->variantOrHighest(level);
      int32_t r = j * (at ? at->getRelevance() : 0);
      if (previous) r += previous->getRelevance();
      buckets[size_t(j)] = std::make_unique<vDocSet>(r);
    }
    buckets[size_t(j)]->add(moduleId, int32_t(d));
  };
  std::vector<int32_t> holders;
  for (int32_t p = 0; p < u->getCount(); ++p) {
    vModuleDocSet* part = u->part(p);
    vModuleDocSet walk(*part); // the enumeration keeps a cursor
    uint32_t lowest = vLongSet::none, highest = 0;
    for (uint32_t d = walk.first(); d != vLongSet::none; d = walk.next()) {
      lowest = std::min(lowest, d);
      highest = std::max(highest, d);
    }
    if (lowest == vLongSet::none) continue;
    const uint64_t span = uint64_t(highest - lowest) + 1;
    if (span > 64 * uint64_t(part->getCount()) + 4096) {
      for (uint32_t d = walk.first(); d != vLongSet::none; d = walk.next()) {
        int32_t j = 0;
        for (int32_t i = 0; i < count; ++i) {
          vDocSet* set = position(i)->variantOrHighest(level);
          if (set && set->contains(part->moduleId, int32_t(d))) ++j;
        }
        place(part->moduleId, d, j);
      }
      continue;
    }
    holders.assign(size_t(span), 0);
    for (int32_t i = 0; i < count; ++i) {
      vDocSet* set = position(i)->variantOrHighest(level);
      vModuleDocSet* mine = set ? set->findModule(part->moduleId) : nullptr;
      if (!mine) continue;
      vModuleDocSet held(*mine);
      for (uint32_t d = held.first(); d != vLongSet::none; d = held.next())
        if (d >= lowest && d <= highest) ++holders[size_t(d - lowest)];
    }
    for (uint32_t d = walk.first(); d != vLongSet::none; d = walk.next())
      place(part->moduleId, d, holders[size_t(d - lowest)]);
  }
  std::unique_ptr<vDocSet> last = std::move(u);
  for (int32_t j = 2; j <= count; ++j) {
    if (!buckets[size_t(j)]) continue;
    emit(*buckets[size_t(j)]);
    last = std::move(buckets[size_t(j)]);
  }
  return last;
}

void vLexemTable::rescale() {
  const int32_t count = positions.getCount();
  for (int32_t i = 0; i < out->getCount(); ++i) {
    vDocSet* set = out->set(i);
    set->setRelevance(vsRescaleRelevance(set->getRelevance(), count, high, low));
  }
}

void vLexemTable::combine(vRankedDocSetList& target) {
  if (positions.getCount() == 0) return;
  out = &target;
  int32_t base = 0;
  const int32_t end = prepare(base);
  const int32_t count = positions.getCount();
  if (count == 0) {
    out = nullptr;
    return;
  }

  // Every lexem.
  auto all = std::make_unique<vDocSet>(-1);
  int32_t relevance = 0;
  for (int32_t i = 0; i < count; ++i) {
    vDocSet* set = position(i)->variantOrHighest(lexemText);
    if (i == 0)
      all->assign(*set);
    else
      all->intersect(*set);
    relevance += set->getRelevance();
    if (all->count() == 0) break;
  }
  all->setRelevance(relevance);
  int32_t start = 0;
  std::unique_ptr<vDocSet> previous;
  if (all->count() != 0) {
    emit(*all);
    previous = std::move(all);
    start = 1;
  }

  for (int32_t level = start; level <= end; ++level) {
    std::unique_ptr<vDocSet> next = rankLevel(level, previous.get());
    if (!next) break;
    previous = std::move(next);
  }
  rescale();
  out = nullptr;
}

int32_t vsRescaleRelevance(int32_t relevance, int32_t lexems, int32_t high, int32_t low) {
  if (lexems <= 0 || high == low) return relevance;
  const int32_t c = 100 / lexems;
  const double scaled = c + double(relevance - low) / double(high - low) * double(100 - c);
  int32_t result = int32_t(scaled); // towards zero
  return result < 1 ? 1 : result;
}
