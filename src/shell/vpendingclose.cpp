/*
 * Holds the single shared close action in a function-local static, empty at first.
 */
#include "shell/vpendingclose.h"

std::function<void()>& vPendingCloseRequest() {
  static std::function<void()> request;
  return request;
}
