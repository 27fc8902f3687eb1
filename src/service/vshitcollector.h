// The two text finders of the hypertext request: the hit collector, a hit
// marker (searchcore/vshitmarker.h) that answers each fragment into the
// request's answer, and the first-hit finder, which only tells whether the
// words occur together at all and stops at the first place.
#pragma once

#include <cstdint>

#include "searchcore/vsfinder.h"
#include "searchcore/vshitmarker.h"

class vPrmList;

class vsHitCollector : public vsHitMarker {
 public:
  // The marker's own arguments, then the answer the fragments go into, the
  // limit of fragments (0: none) and whether they travel as their stored
  // form (binary items) or as handles (vhandle.h) of vsHitFragment objects
  // the receiver takes over.
  vsHitCollector(const char* label, int32_t flags, int32_t distance, int32_t contextLines,
                 uint32_t colour, vPrmList* output, int32_t limit, bool asStoredForm);

  // Answers the fragment and counts it; 0 (stop) when the limit is reached.
  int32_t onFragment(vsHitFragment* fragment) override;
  void onFinish(vArray* missing) override;

  int32_t getCollected() const { return collected; }

 private:
  vPrmList* output;
  int32_t limit;
  bool asStoredForm;
  int32_t collected = 0;
};

class vsFirstHitFinder : public vsFinder {
 public:
  vsFirstHitFinder(int32_t flags, int32_t distance) : vsFinder(flags, distance) {}

  // Drops the fragment, notes the hit and stops the scan.
  int32_t onFragment(vsHitFragment* fragment) override;
  void onFinish(vArray* missing) override;

  bool found() const { return hit; }

 private:
  bool hit = false;
};
