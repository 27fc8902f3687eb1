/*
 * Wraps a search condition with its caption and moves it in and out of parameter lists. A stored
 * condition comes back through vConditionFromPrm(), which next() calls item by item while it
 * advances the caller's cursor; toPrm() and toPrmAlways() append it again. A document id and a
 * further module's id both sit in a text condition's valueId, which modeOf() reads.
 */
#include "searchforms/vsearchcriterion.h"

#include "connect/vinfomodule.h"
#include "connect/vinfomodulelist.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "searchcore/vsearchcond.h"

namespace {

int32_t modeOf(vSearchCondition* c) {
  // The cast also yields null for a null c, so a missing condition and one of another class both
  // give 0.
  auto* t = dynamic_cast<vTextCondition*>(c);
  return t ? t->valueId : 0;
}

} // namespace

vSearchCondition* vConditionFromPrm(const vPrm& item) {
  if (item.getType() != vPrm::typeBinary || item.getSize() <= 0) return nullptr;
  vMemStream in(0, 1024);
  in.writeBlock(item.getData(), uint32_t(item.getSize()));
  in.seek(0);
  return readSearchCondition(&in);
}

vSearchCriterion::vSearchCriterion(vSearchCondition* c, int32_t flags) : condition(c) {
  if (!condition) return;
  condition->weight = flags;
  if (condition->target == vTargetSpecial && condition->field == sfDocumentId) {
    caption.format(vToCp1251("Идентификатор : %d").c_str(), int(modeOf(c)));
  } else if (isModuleCriterion()) {
    vInfoModule* m = vActiveModules().findById(modeOf(c));
    const std::string absent = vToCp1251("\"Не подключен\"");
    caption.format(vToCp1251("Дополнительно искать в модуле %s").c_str(),
                   m ? m->getName().c_str() : absent.c_str());
  } else {
    caption = condition->describe();
  }
}

vSearchCriterion::vSearchCriterion(const vSearchCriterion& other)
    : vStatus(), value(other.value), caption(other.caption) {
  if (other.condition) {
    condition.reset(cloneCondition(*other.condition));
    // Set by hand so that the copy has the same flags whatever the clone carries.
    if (condition) condition->weight = other.condition->weight;
  }
}

vSearchCriterion::~vSearchCriterion() = default;

void vSearchCriterion::setCondition(vSearchCondition* c) {
  condition.reset(c);
}

bool vSearchCriterion::isModuleCriterion() const {
  return condition && condition->target == vTargetSpecial && condition->field == sfAlsoInModule;
}

int32_t vSearchCriterion::moduleOf() const {
  return modeOf(condition.get());
}

bool vSearchCriterion::sameAs(const vSearchCriterion& other) const {
  // Two criteria without conditions do not count as equal.
  if (!condition || !other.condition) return false;
  return condition->compare(*other.condition) == 0;
}

void vSearchCriterion::toPrm(vPrmList& list) const {
  if (isModuleCriterion()) return;
  toPrmAlways(list);
}

void vSearchCriterion::toPrmAlways(vPrmList& list) const {
  if (condition) list.add(new vPrm(static_cast<vStatus&>(*condition)));
}

std::unique_ptr<vSearchCriterion> vSearchCriterion::next(const vPrmList& list, int32_t& cursor) {
  while (cursor < list.getCount()) {
    const vPrm* item = list.getPrm(cursor++);
    // Ends a group. For the items A, -1, B three calls return A, null, B and leave the cursor at
    // 1, 2, 3; a null alone does not tell the end of a group from the end of the list.
    if (item->getType() == vPrm::typeInt && item->getInt() == -1) return nullptr;
    if (vSearchCondition* c = vConditionFromPrm(*item))
      return std::make_unique<vSearchCriterion>(c, 1);
  }
  return nullptr;
}
