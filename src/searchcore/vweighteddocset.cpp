/*
 * Scores documents by the weights of the sets they belong to and keeps the best. In the first
 * class, conditions are added with their sets and related ones merged; prepare then selects and
 * weighs copies of the sets for one pass, collect fills the result part and trim drops weak
 * documents. Documents given earlier gather in taken, which keeps collect from ranking them again.
 * The second class scores sets handed in directly, until releaseSets ends the batch. Both rely on
 * the ranked list running from highest to lowest relevance.
 */
#include "searchcore/vweighteddocset.h"

#include "searchcore/vsearchcond.h"

#include <cstdint>

namespace {

// A weight or a sum of weights held within 32 bits: a request may name any
// weight, and sums of absurd ones must not wrap round.
int32_t heldWeight(int64_t w) {
  return w > INT32_MAX ? INT32_MAX : w < INT32_MIN ? INT32_MIN : int32_t(w);
}

bool isTextWords(vSearchCondition* c) {
  return c->target == 1 && c->field == 4;
}

// relevance = score * 100 / total; a total weight of 0 gives relevance 0.
int32_t percentOf(int64_t score, int64_t total) {
  // Multiplies first, in 64 bits, and rounds down: 150 of 400 gives 37. A negative total gives 0
  // too.
  return total > 0 ? int32_t(score * 100 / total) : 0;
}

} // namespace

vWeightedDocSet::vWeightedDocSet(int32_t moduleId)
    : vDocSet(moduleId, nullptr, -1), conditionSets(10, 10), selectedSets(10, 10) {
  resultPart = part(0);
}

// A condition and its set share one index in the two arrays; mergeRelated and prepare pair them by
// it.
void vWeightedDocSet::addCondition(vSearchCondition* condition, vLongSet* set) {
  conditions.add(condition);
  conditionSets.add(set);
}

// Has to run before prepare, which copies the sets. The first loop gives conditions on the same
// field one common union: {1}, {2} and {3} all end as {1, 2, 3}, because each condition in turn
// gathers the others.
void vWeightedDocSet::mergeRelated() {
  const int32_t n = conditions.getCount();
  for (int32_t a = 0; a < n; ++a) {
    vSearchCondition* A = conditions.condition(a);
    if (A->target != 1 || A->field == 3 || A->field == 4) continue;
    for (int32_t b = 0; b < n; ++b) {
      vSearchCondition* B = conditions.condition(b);
      if (b == a || B->target != 1 || B->field != A->field) continue;
      conditionSets.item(a)->unite(*conditionSets.item(b));
      conditionSets.item(b)->assign(*conditionSets.item(a));
    }
  }
  // This step goes one way: documents meeting A also count for B when B's description equals A's
  // or, for A outside field 3, occurs within it. It comes second so that it passes on the merged
  // sets.
  for (int32_t a = 0; a < n; ++a) {
    vSearchCondition* A = conditions.condition(a);
    if (A->target != 1 || A->field == 4) continue;
    for (int32_t b = 0; b < n; ++b) {
      vSearchCondition* B = conditions.condition(b);
      if (b == a || B->target != 1) continue;
      bool join;
      if (A->field == 3)
        join = B->field == 4 && B->describe().compare(A->describe().c_str()) == 0;
      else
        join = (B->field == 3 || B->field == 4) && A->describe().find(B->describe().c_str()) >= 0;
      if (join) conditionSets.item(b)->unite(*conditionSets.item(a));
    }
  }
}

// Leaves conditions and conditionSets alone, so that another pass can be prepared from them.
void vWeightedDocSet::reset() {
  selectedSets.deleteAll();
  weights.clear();
  candidates.clear();
  taken.clear();
  resultPart->clear();
  getRanked().deleteAll();
}

// Tells whether the pass applies, which can be true even with no candidates. Pass 1 always
// applies, 3 and 5 take every condition, 2 needs text words with a nonzero keywordSearch, and 4
// needs a condition other than text words.
bool vWeightedDocSet::prepare(int32_t pass, int32_t n) {
  reset();
  bool applies = pass == 1;
  for (int32_t i = 0; i < conditions.getCount(); ++i) {
    vSearchCondition* c = conditions.condition(i);
    bool selected = false;
    if (pass == 3 || pass == 5) {
      selected = applies = true;
    } else if (isTextWords(c)) {
      int32_t kw = c->kind == 3 ? static_cast<vWordListCondition*>(c)->keywordSearch : 0;
      if (pass == 2) {
        selected = kw != 0;
        if (selected) applies = true;
      } else {
        selected = kw == 0;
      }
    } else if (c->target == 1 && c->kind == 2) {
      selected = true;
      if (pass == 4) applies = true;
    } else if (pass == 4) {
      selected = applies = true;
    }
    if (!selected) continue;
    // A copy, because reset deletes the selected sets while the condition's own set must last for
    // later passes.
    selectedSets.add(new vLongSet(*conditionSets.item(i)));
    weights.add(heldWeight(int64_t(c->weight) * 100));
  }
  setRelevance(0);
  totalWeight = 0;
  wanted = n;
  for (int32_t i = 0; i < selectedSets.getCount(); ++i) candidates.unite(*selectedSets.item(i));
  if (candidates.getCount() == 0) return applies;
  // Except in pass 5, rarity replaces the requested weights: among 1000 candidates a set of 200
  // weighs 80, one of 990 or more weighs 1 and an empty one 0.
  if (pass != 5) {
    const int64_t all = candidates.getCount() > 1 ? candidates.getCount() : 1;
    for (int32_t i = 0; i < selectedSets.getCount(); ++i) {
      int64_t size = selectedSets.item(i)->getCount();
      int32_t share = int32_t(size * 100 / all);
      weights[i] = size == 0 ? 0 : (share >= 99 ? 1 : 100 - share);
    }
  }
  int64_t total = 0;
  for (int32_t i = 0; i < weights.getCount(); ++i) total += weights[i];
  totalWeight = heldWeight(total);
  return applies;
}

void vWeightedDocSet::adoptList() {
  vRankedList& list = getRanked();
  if (list.getCount() == 0) return;
  const int32_t firstRel = list.entry(0)->getRelevance();
  // Once the list reaches the wanted count, only ties with the best stay: with 3 wanted, 80, 80,
  // 60, 40 becomes 80, 80. A shorter list is kept whole.
  while (list.getCount() >= wanted && list.entry(list.getCount() - 1)->getRelevance() < firstRel)
    for (int32_t i = list.getCount() - 1; i >= 0 && list.entry(i)->getRelevance() < firstRel; --i)
      list.removeAndDeleteAt(i);
  for (int32_t i = 0; i < list.getCount(); ++i)
    resultPart->add(uint32_t(list.entry(i)->getDocument()));
  // A relevance shared by all entries is stored once on the set, and the list is no longer needed.
  if (list.entry(0)->getRelevance() == list.entry(list.getCount() - 1)->getRelevance()) {
    setRelevance(list.entry(0)->getRelevance());
    list.deleteAll();
  }
}

void vWeightedDocSet::collect(int32_t, int32_t percent) {
  taken.unite(*resultPart);
  if (taken.getCount() == 0 && percent == 100) {
    for (int32_t i = 0; i < selectedSets.getCount(); ++i) {
      if (weights[i] == 0) continue;
      if (i == 0)
        resultPart->assign(*selectedSets.item(i));
      else
        resultPart->intersect(*selectedSets.item(i));
    }
    if (resultPart->getCount()) setRelevance(100);
  }
  if (resultPart->getCount()) return;

  // Scores above the limit are passed over. With weights 80, 60 and 40 and percent 60 the limit is
  // 108: a score of 120 is skipped, while 100 is ranked at 55.
  const int64_t limit = int64_t(totalWeight) * percent / 100;
  // A copy, since later calls need the candidates whole.
  vLongSet pool(candidates);
  pool.subtract(taken);
  vRankedList& list = getRanked();
  const int32_t moduleId = resultPart->moduleId;
  for (uint32_t d = pool.first(); d != vLongSet::none; d = pool.next()) {
    int64_t score = 0;
    for (int32_t i = 0; i < selectedSets.getCount(); ++i)
      if (selectedSets.item(i)->contains(d)) score += weights[i];
    if (score > limit) continue;
    int32_t rel = percentOf(score, totalWeight);
    // Rounding down can give 0, the value prepare resets the set's relevance to, so a ranked
    // document gets at least 1.
    if (rel < 1) rel = 1;
    list.add(new vRankedDoc(moduleId, int32_t(d), rel));
    const int32_t n = list.getCount();
    // Holds the list to about twice the wanted count; ties with the best are never dropped here,
    // so it can grow longer.
    if (n > 2 * wanted && list.entry(n - 1)->getRelevance() < list.entry(0)->getRelevance())
      list.removeAndDeleteAt(n - 1);
  }
  adoptList();
}

void vWeightedDocSet::trim(int32_t minRelevance) {
  vRankedList& list = getRanked();
  if (list.getCount() == 0 || list.entry(list.getCount() - 1)->getRelevance() >= minRelevance)
    return;
  resultPart->clear();
  if (getRelevance() != 0) {
    setRelevance(0);
    return;
  }
  while (list.getCount() && list.entry(list.getCount() - 1)->getRelevance() < minRelevance)
    list.removeAndDeleteAt(list.getCount() - 1);
  // The part was emptied above and is refilled from the surviving entries to match the list.
  for (int32_t i = 0; i < list.getCount(); ++i)
    resultPart->add(uint32_t(list.entry(i)->getDocument()));
  if (list.getCount() &&
      list.entry(0)->getRelevance() == list.entry(list.getCount() - 1)->getRelevance()) {
    setRelevance(list.entry(0)->getRelevance());
    list.deleteAll();
  }
}

// ---- vDocSetEx ----

vDocSetEx::vDocSetEx(int32_t moduleId) : vDocSet(moduleId, nullptr, 0), sets(10, 10) {}

vDocSetEx::~vDocSetEx() = default;

// Only the pointer is kept, so the set must stay alive until releaseSets. Its weight has the same
// index in setWeights.
void vDocSetEx::addSet(vLongSet* set, int32_t weight) {
  sets.add(set);
  setWeights.add(weight);
  totalWeight = heldWeight(int64_t(totalWeight) + weight);
}

vLongSet vDocSetEx::unionOfSets() {
  vLongSet all(64, 64);
  for (int32_t i = 0; i < sets.getCount(); ++i) all.unite(*sets[i]);
  return all;
}

void vDocSetEx::rank(int32_t minRelevance, int32_t c) {
  vLongSet all = unionOfSets();
  vRankedList& list = getRanked();
  vModuleDocSet* p = firstPart();
  for (uint32_t d = all.first(); d != vLongSet::none; d = all.next()) {
    int64_t score = 0;
    for (int32_t i = 0; i < sets.getCount(); ++i)
      if (sets[i]->contains(d)) score += setWeights[i];
    list.add(new vRankedDoc(p->moduleId, int32_t(d), percentOf(score, totalWeight)));
    const int32_t n = list.getCount();
    const int32_t last = list.entry(n - 1)->getRelevance();
    // One removal per added document is enough. With c 10 and a minimum of 50, an 11th entry
    // pushes out a last one at 40, but a last one at 60 stays until there are 21.
    if ((n > c && last < minRelevance) || (n > 2 * c && last < list.entry(0)->getRelevance()))
      list.removeAndDeleteAt(n - 1);
  }
  for (int32_t i = 0; i < list.getCount(); ++i) p->add(uint32_t(list.entry(i)->getDocument()));
}

void vDocSetEx::exact(int32_t percent) {
  setRelevance(percent);
  // With three sets of weight 1 and percent 200, want is 2: a document in exactly two sets is
  // taken, one in all three is not. Stopping once the score passes want assumes weights that are
  // not negative.
  const int64_t want = percent / 100;
  vLongSet all = unionOfSets();
  vModuleDocSet* p = firstPart();
  for (uint32_t d = all.first(); d != vLongSet::none; d = all.next()) {
    int64_t score = 0;
    for (int32_t i = 0; i < sets.getCount() && score <= want; ++i)
      if (sets[i]->contains(d)) score += setWeights[i];
    if (score == want) p->add(d);
  }
}

// Ties with the best entry all stay, so more than c may remain. Where remove reports false the
// entry is dropped directly, so the loop still advances.
void vDocSetEx::trimToCount(int32_t c) {
  vRankedList& list = getRanked();
  while (list.getCount() > c &&
         list.entry(list.getCount() - 1)->getRelevance() < list.entry(0)->getRelevance()) {
    vRankedDoc* last = list.entry(list.getCount() - 1);
    if (!remove(last->getModule(), last->getDocument()))
      list.removeAndDeleteAt(list.getCount() - 1);
  }
}

// Deletes the sets given to addSet, so each must come from new, be added once and not be used
// afterwards. Ranked results stay.
void vDocSetEx::releaseSets() {
  for (int32_t i = 0; i < sets.getCount(); ++i) delete sets[i];
  sets.clear();
  setWeights.clear();
  totalWeight = 0;
}
