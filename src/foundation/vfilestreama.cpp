#include "foundation/vfilestreama.h"

vFileStreamA::vFileStreamA(vStream* downstream, uint32_t exactMatch)
    : vFindStream(downstream, exactMatch) {}

vFileStreamA::~vFileStreamA() {
  // No own buffer and nothing written: detaching only hands the downstream
  // back, standing where the search left it.
  getPipe();
}

int vFileStreamA::onFound(const uint8_t*, const vBMSearch&) {
  return 0;
}
