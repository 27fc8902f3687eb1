/*
 * Keeps one process-wide services record in a function-local static, default-constructed on first
 * use.
 */
#include "storage/vssearchservices.h"

namespace {
vsSearchServices& installed() {
  static vsSearchServices services;
  return services;
}
} // namespace

void vsSetSearchServices(const vsSearchServices& services) {
  installed() = services;
}

const vsSearchServices& vsGetSearchServices() {
  return installed();
}
