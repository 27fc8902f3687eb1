// The search criterion: one condition of a query as the user sees it (a
// search condition with a caption), and the array a query keeps its two
// groups in. Criteria travel as their conditions' stored forms, one binary
// parameter each; the pages, the parameter lists, the query and the query
// files all make, copy and read them here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vstatus.h"
#include "foundation/vstring.h"

class vPrmList;
class vSearchCondition;

// Special targets (target 2) met among the criteria.
enum vSpecialField : int32_t {
  sfWithText = 1,
  sfWithoutText = 2,
  sfNew = 3,
  sfChanged = 4,
  sfDocumentSet = 5,
  sfDocumentId = 6,
  sfAlsoInModule = 7,
  sfTypedPhrase = 8,
};
constexpr int32_t vTargetField = 1;
constexpr int32_t vTargetSpecial = 2;

class vSearchCriterion : public vStatus {
 public:
  // Takes the condition over; its weight word becomes `flags`. The caption
  // is the condition's description, except for a document id ("Идентификатор
  // : %d") and a further module ("Дополнительно искать в модуле %s").
  vSearchCriterion(vSearchCondition* condition, int32_t flags);
  // The condition is copied through its stored form.
  vSearchCriterion(const vSearchCriterion& other);
  vSearchCriterion& operator=(const vSearchCriterion&) = delete;
  ~vSearchCriterion() override;

  vSearchCondition* getCondition() const { return condition.get(); }
  const vString& getCaption() const { return caption; }
  // Replaces the condition (the old one is deleted); the caption is kept.
  void setCondition(vSearchCondition* c);
  // The condition names a further module to search (special target 7).
  bool isModuleCriterion() const;
  // The module id a further-module criterion names (its mode value).
  int32_t moduleOf() const;
  // Equal conditions (the condition's own compare).
  bool sameAs(const vSearchCriterion& other) const;

  // Appends one binary item with the condition's stored form; nothing for a
  // further-module criterion.
  void toPrm(vPrmList& list) const;
  // Appends the stored form whatever the criterion (the stored query keeps
  // the further modules).
  void toPrmAlways(vPrmList& list) const;
  // The criterion at the cursor of a request list: null at the end, and
  // null for the int -1 (the cursor moves past it); an item that holds no
  // known condition is skipped. A new criterion has flags 1.
  static std::unique_ptr<vSearchCriterion> next(const vPrmList& list, int32_t& cursor);

  int32_t value = -1;

 private:
  std::unique_ptr<vSearchCondition> condition;
  vString caption;
};

using vCriterionArray = std::vector<std::unique_ptr<vSearchCriterion>>;

// Reads a stored condition from a binary parameter; null when it holds none.
vSearchCondition* vConditionFromPrm(const class vPrm& item);
