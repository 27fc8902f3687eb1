// Weighted document sets: approximate answers. When no document meets every
// condition of a query, the documents that meet the most (and the rarest)
// conditions are ranked by the weights of the conditions they meet.
// vWeightedDocSet ranks one module's documents for the attribute searches in
// passes; vDocSetEx ranks by weighted sets handed in one by one (keyword index).
#pragma once

#include <cstdint>

#include "searchcore/vdocset.h"
#include "searchcore/vsearchscope.h"

class vSearchCondition;

class vWeightedDocSet : public vDocSet {
 public:
  explicit vWeightedDocSet(int32_t moduleId);

  // Takes ownership of both.
  void addCondition(vSearchCondition* condition, vLongSet* set);
  void mergeRelated();
  virtual bool prepare(int32_t pass, int32_t wanted);
  virtual void collect(int32_t pass, int32_t percent);
  virtual void trim(int32_t minRelevance);
  virtual void reset();

  vArrayOf<vLongSet> conditionSets;
  vArrayOf<vLongSet> selectedSets;
  vLongArray weights;
  vModuleDocSet* resultPart;
  vLongSet taken;
  vLongSet candidates;
  int32_t wanted = 0;
  int32_t totalWeight = 0;
  vConditionList conditions;

 protected:
  void adoptList();
};

class vDocSetEx : public vDocSet {
 public:
  explicit vDocSetEx(int32_t moduleId);
  ~vDocSetEx() override;

  // The set stays the caller's until releaseSets.
  virtual void addSet(vLongSet* set, int32_t weight);
  virtual void rank(int32_t minRelevance, int32_t count);
  virtual void exact(int32_t percent);
  virtual void trimToCount(int32_t count);
  virtual void releaseSets();

  vRawArray<vLongSet*> sets;
  vLongArray setWeights;
  int32_t totalWeight = 0;

 protected:
  vLongSet unionOfSets();
};
