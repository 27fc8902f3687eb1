/*
 * Edits one user's restrictions for one module on a private copy. select stores the query on
 * screen under the right shown until then and returns the query of the new one; commit stores the
 * last query and assigns the copy back to the edited user. Until commit, the edited user stays
 * untouched.
 */
#include "admin/vrestrictioncore.h"

#include "searchforms/vsearchsheetcore.h"
#include "users/vuserrights.h"

namespace {

// Same order as kNames: one selector index picks from both.
constexpr uint32_t kRights[vRestrictionCore::rightCount] = {vRightRead, vRightWrite, vRightCopy,
                                                            vRightAttach};
constexpr const char* kNames[vRestrictionCore::rightCount] = {"Чтение", "Запись", "Копирование",
                                                              "Аттачи"};

} // namespace

uint32_t vRestrictionCore::rightAt(int32_t index) {
  return index >= 0 && index < rightCount ? kRights[index] : 0;
}

const char* vRestrictionCore::rightName(int32_t index) {
  return index >= 0 && index < rightCount ? kNames[index] : "";
}

vRestrictionCore::vRestrictionCore(vSecUser& user, int32_t id)
    : edited(user), copy(std::make_unique<vSecUser>(user)), module(id) {}

void vRestrictionCore::store(const vPrmList& shown) {
  // No right is selected before the first select or after an index out of range, so there is
  // nothing to store under.
  if (right < 0) return;
  const uint32_t bit = kRights[right];
  // The old entry goes first, so the module never gets a second one here, and an empty query
  // leaves none.
  copy->removeRestriction(bit, module);
  if (shown.getCount() > 0)
    if (vUserRights* list = copy->rightsOf(bit)) list->addEntry(module, shown);
}

std::unique_ptr<vPrmList> vRestrictionCore::select(int32_t index, const vPrmList* shown) {
  // Must come before right changes, or the query shown would be stored under the newly selected
  // right.
  if (shown) store(*shown);
  right = index >= 0 && index < rightCount ? index : -1;
  auto query = std::make_unique<vPrmList>();
  if (right < 0) return query;
  if (vUserRights* list = copy->rightsOf(kRights[right]))
    if (vRightsEntry* entry = list->findEntry(module)) query = std::make_unique<vPrmList>(entry);
  return query;
}

void vRestrictionCore::commit(const vPrmList& shown) {
  store(shown);
  edited.assign(*copy, true);
}

std::unique_ptr<vPrmList> vRestrictionCore::queryOf(vSearchSheetCore& sheet) {
  auto query = std::make_unique<vPrmList>();
  sheet.criteriaList().appendParameters(*query);
  // The exclusions after the separator, as a search request carries them;
  // without it they would be read as more criteria.
  if (sheet.exclusionList().count() > 0) {
    query->add(new vPrm(int32_t(-1)));
    sheet.exclusionList().appendParameters(*query);
  }
  return query;
}
