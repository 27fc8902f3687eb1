/*
 * Keeps modules in ascending order and finds them by linear scan, alongside a remembered current
 * module that is chosen lazily and dropped when its module leaves. The base list only refers to
 * its modules, so its teardown empties the array. The owning variant adds deletion on top of the
 * same bookkeeping. One shared list serves the whole process.
 */
#include "connect/vinfomodulelist.h"

#include <algorithm>
#include <vector>

#include "connect/vinfomodule.h"

vInfoModuleList::vInfoModuleList() : vSortedArray(10, 10) {}

vInfoModuleList::~vInfoModuleList() {
  // Forget the items without deleting them.
  setCount(0);
}

// The void pointers hold vStatus addresses, so the cast goes through vStatus before vInfoModule; a
// direct cast would skip any base-class offset. The id breaks ties: sort numbers 5 and 5 with ids
// 3 and 9 give -1.
int vInfoModuleList::compare(const void* a, const void* b) {
  const auto* x = static_cast<const vInfoModule*>(static_cast<const vStatus*>(a));
  const auto* y = static_cast<const vInfoModule*>(static_cast<const vStatus*>(b));
  if (x->getSortNumber() != y->getSortNumber())
    return x->getSortNumber() < y->getSortNumber() ? -1 : 1;
  if (x->getId() != y->getId()) return x->getId() < y->getId() ? -1 : 1;
  return 0;
}

void vInfoModuleList::deleteItem(vStatus* item) {
  if (item && static_cast<vStatus*>(current) == item) current = nullptr;
}

vInfoModule* vInfoModuleList::getCurrent() {
  if (!current && getCount() > 0) current = module(0);
  return current;
}

// An unknown id leaves the current module as it was, so the result may carry another id than the
// one asked for.
vInfoModule* vInfoModuleList::setCurrentById(int32_t id) {
  if (vInfoModule* m = findById(id)) current = m;
  return getCurrent();
}

vInfoModule* vInfoModuleList::findById(int32_t id) {
  for (int32_t i = 0; i < getCount(); ++i)
    if (module(i)->getId() == uint32_t(id)) return module(i);
  return nullptr;
}

bool vInfoModuleList::contains(const vInfoModule* m) {
  for (int32_t i = 0; i < getCount(); ++i)
    if (module(i) == m) return true;
  return false;
}

void vInfoModuleList::remove(vInfoModule* m) {
  for (int32_t i = 0; i < getCount(); ++i) {
    if (module(i) != m) continue;
    if (current == m) current = nullptr;
    removeAt(i);
    return;
  }
}

// The scan also runs when the id is active but not composite, so a plain module leads to the
// composite that includes it.
vInfoModule* vInfoModuleList::findComposite(int32_t id) {
  vInfoModule* self = findById(id);
  if (self && self->isComposite()) return self;
  for (int32_t i = 0; i < getCount(); ++i)
    if (module(i)->isComposite() && module(i)->includes(id)) return module(i);
  return nullptr;
}

// Position 0 means the id is not among a module's friends. The second pass runs only when the
// first found nothing, so a friend at position 9 in the given source beats one at position 1
// elsewhere. With a null source the first pass collects nothing.
vInfoModule* vInfoModuleList::findFriend(vDataSource* source, int32_t id) {
  std::vector<vModuleMatch> matches;
  auto collect = [&](bool sameSource) {
    for (int32_t i = 0; i < getCount(); ++i) {
      vInfoModule* m = module(i);
      const int32_t position = m->friendPosition(id);
      if (position == 0) continue;
      if (sameSource && (source == nullptr || m->getDataSource() != source)) continue;
      matches.emplace_back(int32_t(m->getId()), position);
    }
  };
  collect(true);
  if (matches.empty()) collect(false);
  if (matches.empty()) return nullptr;
  std::sort(matches.begin(), matches.end(), [](const vModuleMatch& a, const vModuleMatch& b) {
    return a.position != b.position ? a.position < b.position : a.id < b.id;
  });
  return findById(matches.front().id);
}

// The deletion has to start here: once the base destructor runs, virtual calls no longer reach
// this class's deleteItem.
vOwnedModuleList::~vOwnedModuleList() {
  deleteAll();
}

// The base step compares the pointer with current, so it must come before the delete.
void vOwnedModuleList::deleteItem(vStatus* item) {
  vInfoModuleList::deleteItem(item);
  delete item;
}

vInfoModuleList& vActiveModules() {
  static vInfoModuleList list;
  return list;
}
