/*
 * Holds the places a window went through. A list owns its entries and an entry owns its
 * descriptors, one per kind, since put removes the old one before it appends. The current
 * descriptor is a bare pointer into that ownership, which put, select and remove keep valid or
 * null. The visited documents are a separate set, shared by the whole program.
 */
#include "docwindows/vhistory.h"

#include <algorithm>
#include <set>

#include "docwindows/vviewdescriptor.h"

vHistoryEntry::vHistoryEntry(std::unique_ptr<vViewDescriptor> descriptor) {
  put(std::move(descriptor));
}

vHistoryEntry::~vHistoryEntry() = default;

void vHistoryEntry::put(std::unique_ptr<vViewDescriptor> descriptor) {
  if (!descriptor) return;
  remove(descriptor->getKind());
  // Taken before the move, which leaves the parameter empty.
  currentDescriptor = descriptor.get();
  descriptors.push_back(std::move(descriptor));
}

void vHistoryEntry::select(int32_t kind) {
  currentDescriptor = find(kind);
}

vViewDescriptor* vHistoryEntry::find(int32_t kind) const {
  for (const auto& d : descriptors)
    if (d->getKind() == kind) return d.get();
  return nullptr;
}

void vHistoryEntry::remove(int32_t kind) {
  for (auto it = descriptors.begin(); it != descriptors.end(); ++it) {
    if ((*it)->getKind() != kind) continue;
    // Cleared before erase destroys the object, so current never dangles.
    if (currentDescriptor == it->get()) currentDescriptor = nullptr;
    descriptors.erase(it);
    return;
  }
}

void vHistoryEntry::clearParameters() {
  for (auto& d : descriptors)
    if (d->getParameters()) d->setParameters(new vPrmList);
}

vHistoryEntry* vHistoryList::at(int32_t i) const {
  return i >= 0 && i < count() ? entries[size_t(i)].get() : nullptr;
}

int32_t vHistoryList::indexOf(const vHistoryEntry* entry) const {
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].get() == entry) return int32_t(i);
  return -1;
}

vHistoryEntry* vHistoryList::append(std::unique_ptr<vHistoryEntry> entry) {
  entries.push_back(std::move(entry));
  return entries.back().get();
}

// With five entries, trimAfter(2) keeps 0 to 2 and trimAfter(-1) empties the list; an index at or
// past the end removes nothing.
void vHistoryList::trimAfter(int32_t index) {
  // Later entries go first: a later entry may share a renderer that an
  // earlier one owns.
  while (count() > index + 1 && count() > 0) entries.pop_back();
}

namespace {

std::set<std::pair<int32_t, int32_t>>& visited() {
  static std::set<std::pair<int32_t, int32_t>> keys;
  return keys;
}

} // namespace

bool vMarkDocumentVisited(int32_t moduleId, int32_t docNo) {
  // insert reports false for a key already held, so one call both tests and marks.
  return visited().insert({moduleId, docNo}).second;
}

bool vWasDocumentVisited(int32_t moduleId, int32_t docNo) {
  return visited().count({moduleId, docNo}) != 0;
}

void vForgetVisitedDocuments() {
  visited().clear();
}
