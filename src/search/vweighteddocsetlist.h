// The weighted document sets of one attribute search, one per searched
// module: the list weighs every condition across all modules (a rare
// condition weighs more) and keeps the documents of the best relevance as the
// search's result.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/varray.h"
#include "searchcore/vdocset.h"
#include "searchcore/vweighteddocset.h"

class vWeightedDocSetList : public vArray {
 public:
  // percent: the relevance threshold handed to each element's collect.
  explicit vWeightedDocSetList(int32_t percent);

  // Takes ownership.
  void addSet(vWeightedDocSet* set) { add(set); }
  vWeightedDocSet* element(int32_t i) { return static_cast<vWeightedDocSet*>(getItem(i)); }

  // Weighs and ranks every element for the pass; the elements of the best
  // relevance, united, become the result. found: the result holds documents.
  void rankAll(int32_t pass);
  vDocSet* getResult() { return result.get(); }
  int32_t isFound() const { return found; }

 private:
  std::unique_ptr<vDocSet> result;
  int32_t percent;
  int32_t found = 0;
};
