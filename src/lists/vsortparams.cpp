/*
 * Turns a module's card into sort choices and settles which three field ids a list is sorted by.
 * The ids travel as an array with level 1 at index 0, and 0 means no field. An empty sort order
 * stands for the module's defaults, which are computed afresh from the fields both on opening and
 * on accepting.
 */
#include "lists/vsortparams.h"

#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "storage/vscard.h"
#include "storage/vsscheme.h"

std::vector<vSortField> vSortFieldsOf(vInfoModule* module) {
  std::vector<vSortField> out;
  vsTemplate* card = module ? module->getScheme() : nullptr;
  for (int32_t i = 0; card && i < card->getCount(); ++i) {
    vsField* f = card->item(i);
    out.push_back({f->getId(), f->getName().c_str(), f->isSortField(), f->getSortLevel()});
  }
  return out;
}

std::array<int32_t, 3> vDefaultSortLevels(const std::vector<vSortField>& fields) {
  std::array<int32_t, 3> levels{0, 0, 0};
  // Field order matters: a later field replaces an earlier one of the same level, and fields after
  // a clearing value still count. Sort values 1, 5, 2 on fields a, b, c give {0, c, 0}.
  for (const vSortField& f : fields) {
    if (f.sortLevel == 0) continue;
    if (f.sortLevel >= 1 && f.sortLevel <= 3)
      levels[size_t(f.sortLevel - 1)] = f.id;
    else
      levels = {0, 0, 0};
  }
  return levels;
}

std::array<int32_t, 3> vInitialSortLevels(const std::vector<vSortField>& fields,
                                          const vsSortSpec& spec) {
  if (spec.isEmpty()) return vDefaultSortLevels(fields);
  return {spec.getField(0), spec.getField(1), spec.getField(2)};
}

std::vector<vSortField> vSortChoices(const std::vector<vSortField>& fields, int32_t level,
                                     const std::vector<int32_t>& excluded) {
  std::vector<vSortField> out;
  if (level > 1) out.push_back({0, vToCp1251("(нет)"), true, 0});
  for (const vSortField& f : fields) {
    if (!f.sortable) continue;
    bool skip = false;
    // An excluded 0 is a level left at none, so it hides no field.
    for (int32_t id : excluded) skip = skip || (id != 0 && id == f.id);
    if (!skip) out.push_back(f);
  }
  return out;
}

void vAcceptSortLevels(const std::vector<vSortField>& fields, const std::array<int32_t, 3>& levels,
                       bool reverse, bool sortOnShow, vsSortSpec& spec) {
  if (levels == vDefaultSortLevels(fields)) {
    spec.clear();
  } else {
    for (int32_t i = 0; i < 3; ++i) spec.setField(i, levels[size_t(i)]);
  }
  // Set after the branch, so both flags are stored even when the order was cleared.
  spec.reverse = reverse ? 1 : 0;
  spec.sortOnShow = sortOnShow ? 1 : 0;
}
