// The browsing history of a document window: each entry is one place the
// user reached (a document by a link, from a list, a bookmark or the
// navigator) with the descriptors of its panes, one per view kind, the
// document's information (request 14) and, while it is edited, its card.
// The list's last entry is the newest; the entries after the window's
// current one are its forward history.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/vscard.h"

class vViewDescriptor;
class vsCard;

class vHistoryEntry {
 public:
  // Empty information, no card, then put(descriptor).
  explicit vHistoryEntry(std::unique_ptr<vViewDescriptor> descriptor);
  ~vHistoryEntry();
  vHistoryEntry(const vHistoryEntry&) = delete;
  vHistoryEntry& operator=(const vHistoryEntry&) = delete;

  // Deletes a held descriptor of the same kind, appends this one and makes it
  // current.
  void put(std::unique_ptr<vViewDescriptor> descriptor);
  // current := the held descriptor of the kind (null when none).
  void select(int32_t kind);
  vViewDescriptor* find(int32_t kind) const;
  // Deletes the held descriptor of the kind; current stays unless it was
  // that one (then null).
  void remove(int32_t kind);
  // Empties the parameter list of every held descriptor.
  void clearParameters();

  vViewDescriptor* current() const { return currentDescriptor; }
  int32_t count() const { return int32_t(descriptors.size()); }
  vViewDescriptor* at(int32_t i) const { return descriptors[size_t(i)].get(); }

  vsDocInfo info;
  std::unique_ptr<vsCard> card;

 private:
  std::vector<std::unique_ptr<vViewDescriptor>> descriptors;
  vViewDescriptor* currentDescriptor = nullptr;
};

// The history list of one window (no maximum length).
class vHistoryList {
 public:
  int32_t count() const { return int32_t(entries.size()); }
  vHistoryEntry* at(int32_t i) const;
  int32_t indexOf(const vHistoryEntry* entry) const;
  vHistoryEntry* append(std::unique_ptr<vHistoryEntry> entry);
  // Deletes every entry after index.
  void trimAfter(int32_t index);
  vHistoryEntry* last() const { return entries.empty() ? nullptr : entries.back().get(); }

 private:
  std::vector<std::unique_ptr<vHistoryEntry>> entries;
};

// The keys "/module/document" of the documents shown since the program
// started. True when the key was new (and is now added).
bool vMarkDocumentVisited(int32_t moduleId, int32_t docNo);
bool vWasDocumentVisited(int32_t moduleId, int32_t docNo);
// For the tests: forget every key.
void vForgetVisitedDocuments();
