/*
 * Keeps one optional routine per request code, 0 to 255, in a process-wide table whose lock both
 * registering and finding take.
 */
#include "connect/vanswerroutines.h"

#include <array>
#include <mutex>

namespace {

struct Table {
  std::mutex lock;
  std::array<std::unique_ptr<vAnswerRoutine>, 256> routines;
};

Table& table() {
  static Table t;
  return t;
}

} // namespace

void vRegisterAnswerRoutine(uint8_t code, const vAnswerRoutine& routine) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  if (!routine.makeShaper && !routine.deliverCached && !routine.runWorker)
    t.routines[code].reset();
  else
    t.routines[code] = std::make_unique<vAnswerRoutine>(routine);
}

// The returned pointer is used after the lock is released, so it stays valid only while its entry
// is not replaced.
const vAnswerRoutine* vFindAnswerRoutine(uint8_t code) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  // Entries are replaced only at start-up, before requests run.
  return t.routines[code].get();
}
