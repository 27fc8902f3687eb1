/*
 * Owns the embedded items, each linked back to its document, and tells a watcher when the modified
 * mark flips.
 */
#include "view/vviewdocument.h"

#include <algorithm>

#include "view/vobject.h"

CViewDocument::~CViewDocument() {
  // Elements that outlive the document keep their size and lose the item.
  for (auto& item : items)
    if (item->owner) item->owner->forgetItem();
}

// The returned pointer stays valid while the vector grows, since only the unique_ptrs move.
vOleItem* CViewDocument::adopt(std::unique_ptr<vOleItem> item) {
  if (!item) return nullptr;
  item->document = this;
  items.push_back(std::move(item));
  return items.back().get();
}

// Compares addresses without dereferencing item, so null or another document's item matches
// nothing.
void CViewDocument::deleteItem(vOleItem* item) {
  auto found = std::find_if(items.begin(), items.end(),
                            [item](const std::unique_ptr<vOleItem>& i) { return i.get() == item; });
  if (found != items.end()) items.erase(found);
}

bool CViewDocument::owns(const vOleItem* item) const {
  return std::any_of(items.begin(), items.end(),
                     [item](const std::unique_ptr<vOleItem>& i) { return i.get() == item; });
}

void CViewDocument::setModified(bool on) {
  if (modified == on) return;
  // Stored before the call, so a watcher that asks for title() gets the new mark.
  modified = on;
  if (onModifiedChanged) onModifiedChanged(on);
}

std::string CViewDocument::title() const {
  // A modified "/docs/a.htm" gives "a.htm *"; a path without a slash is taken whole.
  const size_t slash = filePath.find_last_of('/');
  std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
  if (modified) name += " *";
  return name;
}
