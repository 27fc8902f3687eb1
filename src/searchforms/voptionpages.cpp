/*
 * Builds the special-target criteria for text presence and for further modules, and adds them to
 * or removes them from the sheet's current list. The modules page model keeps a check mark beside
 * each module: toggle and setAll carry marks over to the list, while follow carries a list change
 * back to the marks. Since follow only sets marks, the two directions do not set each other off.
 */
#include "searchforms/voptionpages.h"

#include "connect/vinfomodule.h"
#include "foundation/vcodepage.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchsheetcore.h"

std::unique_ptr<vSearchCriterion> vPresenceCriterion(int32_t field) {
  // The order matches field numbers 1 to 4, hence the index field - 1 below.
  static const char* const texts[] = {"С текстом", "Без текста", "Новые", "Изменены"};
  if (field < 1 || field > 4) return nullptr;
  const std::string text = vToCp1251(texts[field - 1]);
  return std::make_unique<vSearchCriterion>(
      new vTextCondition(vTargetSpecial, field, text.c_str(), 0), 1);
}

int32_t vPresenceFieldOf(const vSearchCriterion& c) {
  const vSearchCondition* cond = c.getCondition();
  if (!cond || cond->target != vTargetSpecial || cond->field < 1 || cond->field > 4) return 0;
  return cond->field;
}

int32_t vTogglePresence(vSearchSheetCore& sheet, int32_t field, bool on) {
  std::unique_ptr<vSearchCriterion> c = vPresenceCriterion(field);
  if (!c) return 0;
  if (on) return sheet.currentList().addCriterion(std::move(c));
  // The list looks for an equal criterion, not the same object, so a freshly built one is enough
  // to remove the one added earlier.
  return sheet.currentList().removeCriterion(*c);
}

std::unique_ptr<vSearchCriterion> vModuleCriterion(const vInfoModule& module) {
  return std::make_unique<vSearchCriterion>(
      new vTextCondition(vTargetSpecial, sfAlsoInModule, module.getName().c_str(),
                         int32_t(module.getId())),
      1);
}

int32_t vModuleIdOf(const vSearchCriterion& c) {
  return c.isModuleCriterion() ? c.moduleOf() : -1;
}

// The items keep plain pointers, so the modules must outlive them. Every mark starts unchecked,
// and the sheet's own module is left out by address and by id.
void vModulesPageModel::fill(const vInfoModule* own, const std::vector<vInfoModule*>& modules) {
  items.clear();
  for (vInfoModule* m : modules) {
    if (!m || m == own || (own && m->getId() == own->getId())) continue;
    if (!m->canRead() || !m->isAvailable()) continue;
    items.push_back({m, false});
  }
}

void vModulesPageModel::toggle(int32_t i, vSearchSheetCore& sheet) {
  if (i < 0 || i >= count()) return;
  Item& item = items[size_t(i)];
  // The mark flips before the list changes, so a follow call caused by that change finds the value
  // already set.
  item.checked = !item.checked;
  std::unique_ptr<vSearchCriterion> c = vModuleCriterion(*item.module);
  if (item.checked)
    sheet.currentList().addCriterion(std::move(c));
  else
    sheet.currentList().removeCriterion(*c);
}

void vModulesPageModel::setAll(bool on, vSearchSheetCore& sheet) {
  // Only the items that change touch the list, so that the last change is
  // the one that counts (a refused duplicate would count nothing).
  std::vector<size_t> changing;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].checked != on) changing.push_back(i);
  // Holds the sheet not ready during all changes but the last. With three items to change, two are
  // announced while not ready and the third while ready.
  sheet.setReady(0);
  for (size_t k = 0; k < changing.size(); ++k) {
    Item& item = items[changing[k]];
    item.checked = on;
    if (k + 1 == changing.size()) sheet.setReady(1);
    std::unique_ptr<vSearchCriterion> c = vModuleCriterion(*item.module);
    if (on)
      sheet.currentList().addCriterion(std::move(c));
    else
      sheet.currentList().removeCriterion(*c);
  }
  // Needed when no item had to change, as the loop then never makes the sheet ready again.
  sheet.setReady(1);
}

// Any change other than 1 clears the mark. A criterion that names no module gives -1 and is
// ignored.
void vModulesPageModel::follow(const vSearchCriterion& c, int32_t change) {
  const int32_t id = vModuleIdOf(c);
  if (id < 0) return;
  for (Item& item : items)
    if (int32_t(item.module->getId()) == id) item.checked = change == 1;
}

bool vModulesPageModel::allChecked() const {
  if (items.empty()) return false;
  for (const Item& item : items)
    if (!item.checked) return false;
  return true;
}
