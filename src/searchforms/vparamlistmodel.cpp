/*
 * Keeps the criteria of one search list, guards what may enter it and describes each criterion for
 * display. Additions and removals end in notifyChanged, which passes them to the owning sheet's
 * pages; without an owner nothing is announced, limited or checked for duplicates. Names and
 * images come from the attached module's scheme, so attach has to come before they are asked for.
 */
#include "searchforms/vparamlistmodel.h"

#include <algorithm>

#include "connect/vinfomodule.h"
#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vsearchsheetcore.h"
#include "storage/vsscheme.h"

namespace {

// Null covers a missing module, a missing scheme and an unknown field alike; the callers then show
// no name or image 0.
vsField* fieldOf(vInfoModule* module, int32_t id) {
  vsTemplate* t = module ? module->getScheme() : nullptr;
  return t ? t->findField(id) : nullptr;
}

} // namespace

// Drops the old items without announcing their removal.
void vParamListModel::attach(vInfoModule* m, vSearchSheetCore* o) {
  module = m;
  owner = o;
  items.clear();
}

bool vParamListModel::contains(const vSearchCriterion& c) const {
  for (const auto& i : items)
    if (i->sameAs(c)) return true;
  return false;
}

int32_t vParamListModel::addCriterion(std::unique_ptr<vSearchCriterion> c) {
  if (!c || !c->getCondition()) return 0;
  if (owner) {
    // The limit applies to this list alone, whereas the duplicate check below spans both of the
    // owner's lists. With 50 items held, the next one is refused.
    if (count() >= maxItems) {
      // While the sheet is held not ready the refusal is silent, so a bulk change does not raise a
      // message for each item.
      if (owner->isReady()) {
        vString text;
        text.format(
            vToCp1251("Количество параметров поиска больше %d.\nПараметр добавлен не будет.")
                .c_str(),
            int(maxItems));
        owner->messageBox(text.c_str(), vMbIconError);
      }
      return 0;
    }
    if (owner->criteriaList().contains(*c) || owner->exclusionList().contains(*c)) return 0;
  }
  // Taken before the move, because c is empty afterwards and the announcement still needs the
  // object.
  vSearchCriterion* added = c.get();
  items.push_back(std::move(c));
  notifyChanged(added, vCriterionAdded);
  return 1;
}

// The index must be valid, as it is not checked here. Handing the criterion out keeps it alive
// after it has left the list, so its removal can still be announced.
std::unique_ptr<vSearchCriterion> vParamListModel::takeAt(int32_t i) {
  std::unique_ptr<vSearchCriterion> c = std::move(items[size_t(i)]);
  items.erase(items.begin() + i);
  return c;
}

int32_t vParamListModel::removeCriterion(const vSearchCriterion& c) {
  for (int32_t i = 0; i < count(); ++i) {
    if (!items[size_t(i)]->sameAs(c)) continue;
    std::unique_ptr<vSearchCriterion> gone = takeAt(i);
    notifyChanged(gone.get(), vCriterionRemoved);
    return 1;
  }
  return 0;
}

void vParamListModel::deleteSelected(std::vector<int32_t> selected) {
  // Sorting, removing repeats and dropping bad indices turns 3, 1, 3, 99 in a list of five into 1,
  // 3.
  std::sort(selected.begin(), selected.end());
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  selected.erase(std::remove_if(selected.begin(), selected.end(),
                                [&](int32_t i) { return i < 0 || i >= count(); }),
                 selected.end());
  // Leaves before the sheet's ready state is touched, so an empty selection changes nothing.
  if (selected.empty()) return;
  if (owner) owner->setReady(0);
  // Goes from the highest index down, since each removal shifts the items after it: taking 3
  // before 1 keeps both indices right.
  for (size_t k = selected.size(); k-- > 0;) {
    std::unique_ptr<vSearchCriterion> gone = takeAt(selected[k]);
    // Made ready before the last announcement, not after it, so that the pages receive this one in
    // the ready state.
    if (k == 0 && owner) owner->setReady(1);
    notifyChanged(gone.get(), vCriterionRemoved);
  }
}

void vParamListModel::clearAll() {
  std::vector<int32_t> all;
  for (int32_t i = 0; i < count(); ++i) all.push_back(i);
  deleteSelected(std::move(all));
}

void vParamListModel::notifyChanged(vSearchCriterion* c, int32_t change) {
  if (!owner) return;
  if (c) {
    owner->notifyPages(c, change);
    return;
  }
  for (const auto& i : items) owner->notifyPages(i.get(), change);
}

vString vParamListModel::columnText(const vSearchCriterion& c) const {
  vSearchCondition* cond = c.getCondition();
  vString out;
  if (!cond) return out;
  // Only a field condition has a name in the scheme; every other target shares one label.
  if (cond->target != vTargetField) {
    out.assign(vToCp1251("Дополнительно").c_str());
    return out;
  }
  if (vsField* f = fieldOf(module, cond->field)) out = f->getName();
  if (cond->values.getCount() > 1) out.append(" *");
  return out;
}

// The names and the field ids are filled in step, so an index chosen among the names also picks
// the id. An unknown field still gets an entry, just " *", which keeps the two aligned.
std::vector<vString> vParamListModel::fieldChoices(int32_t i, std::vector<int32_t>& fields,
                                                   int32_t& current) const {
  std::vector<vString> out;
  fields.clear();
  current = -1;
  vSearchCriterion* c = criterionAt(i);
  vSearchCondition* cond = c ? c->getCondition() : nullptr;
  if (!cond || cond->target != vTargetField) return out;
  for (int32_t k = 0; k < cond->values.getCount(); ++k) {
    const int32_t id = cond->values.getInt(k);
    vString name;
    if (vsField* f = fieldOf(module, id)) name = f->getName();
    name.append(" *");
    if (id == cond->field && current < 0) current = int32_t(out.size());
    fields.push_back(id);
    out.push_back(name);
  }
  return out;
}

// Special fields 1 to 5 map to images 5 to 9; any other special field, the further-module one (7)
// included, gets 0. Field conditions go by the field's type.
int32_t vParamListModel::imageOf(const vSearchCriterion& c) const {
  vSearchCondition* cond = c.getCondition();
  if (!cond) return 0;
  if (cond->target == vTargetSpecial) {
    switch (cond->field) {
      case 1:
        return 5;
      case 2:
        return 6;
      case 3:
        return 7;
      case 4:
        return 8;
      case 5:
        return 9;
      default:
        return 0;
    }
  }
  vsField* f = fieldOf(module, cond->field);
  if (!f) return 0;
  switch (f->getType()) {
    case ftLine:
    case ftShortLine:
      return 0;
    case ftRubric:
      return 2;
    case ftDate:
    case ftLongDate:
      return 1;
    case ftNumber:
      return 11;
    default:
      // For the remaining types the field id decides: fields 3 and 4 have images of their own.
      return f->getId() == 3 ? 3 : f->getId() == 4 ? 4 : 0;
  }
}

void vParamListModel::appendParameters(vPrmList& list) const {
  for (const auto& i : items) i->toPrm(list);
}

// Picks out just the further-module criteria, in item order, and leaves the rest of the list out
// of the record.
void vParamListModel::appendModuleConditions(vPrmList& list) const {
  for (const auto& i : items)
    if (i->isModuleCriterion()) i->toPrmAlways(list);
}
