#include "view/vundolist.h"

void vUndoList::beginGroup() {
  if (depth++ == 0) groupCounter = 1;
}

void vUndoList::endGroup() {
  if (depth == 0) return;
  if (--depth == 0) groupCounter = 0;
}

int32_t vUndoList::stepCount() const {
  int32_t n = 0;
  for (const auto& r : records)
    if (!r->link) ++n;
  return n;
}

void vUndoList::dropOldestStep() {
  if (records.empty()) return;
  records.pop_front(); // the step's first record
  // The rest of its chain: records that point back into the dropped step.
  while (!records.empty() && records.front()->link) records.pop_front();
  complete = false;
}

void vUndoList::add(std::unique_ptr<vUndoRecord> record) {
  const bool chained = groupCounter > 1 && !records.empty();
  if (!chained) {
    // A new step: make room for it first (a step in progress is never cut).
    while (stepCount() >= capacity) dropOldestStep();
  }
  record->link = chained ? records.back().get() : nullptr;
  if (groupCounter != 0) ++groupCounter;
  records.push_back(std::move(record));
}

std::unique_ptr<vUndoRecord> vUndoList::takeLast() {
  if (records.empty()) return nullptr;
  std::unique_ptr<vUndoRecord> r = std::move(records.back());
  records.pop_back();
  return r;
}

void vUndoList::clear() {
  records.clear();
  groupCounter = depth > 0 ? 1 : 0;
}
