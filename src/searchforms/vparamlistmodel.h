// The parameter list's model: the criteria of one list of a search sheet
// (the criteria or the exclusions) in item order, with the rules the list
// keeps: at most 50 items, no condition twice across the sheet's two lists,
// every addition and removal announced to the sheet. The list window
// (vwxsearchwindow.h) shows it in two columns; the administration sheets use
// it without an owner (no limit, no duplicate check).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "searchforms/vsearchcriterion.h"

class vInfoModule;
class vPrmList;
class vSearchSheetCore;

// Changes announced to the sheet's pages.
constexpr int32_t vCriterionAdded = 1;
constexpr int32_t vCriterionRemoved = 4;

class vParamListModel {
 public:
  static constexpr int32_t maxItems = 50;

  void attach(vInfoModule* module, vSearchSheetCore* owner);
  // Takes c over; 1 when it became an item, 0 when refused (c deleted): the
  // 51st (message 811 while the owner is ready) or a duplicate of an item of
  // either of the owner's lists.
  int32_t addCriterion(std::unique_ptr<vSearchCriterion> c);
  // Removes the first item equal to c (c stays the caller's); 1 when one was.
  int32_t removeCriterion(const vSearchCriterion& c);
  // The given items (indices in any order): each removal is announced, the
  // sheet held not ready until the last, so one count follows.
  void deleteSelected(std::vector<int32_t> items);
  void clearAll();
  // Announces c (or, with null, every item) as changed.
  void notifyChanged(vSearchCriterion* c, int32_t change);

  int32_t count() const { return int32_t(items.size()); }
  vSearchCriterion* criterionAt(int32_t i) const {
    return i >= 0 && i < count() ? items[size_t(i)].get() : nullptr;
  }
  bool contains(const vSearchCriterion& c) const;
  // Column 0 ("Тип"): the field's name (with " *" when the condition may
  // apply to more than one field), "Дополнительно" for a special target.
  vString columnText(const vSearchCriterion& c) const;
  // The in-place field choice of item i: the fields its condition may apply
  // to (its value list), each shown as the field's name followed by " *",
  // and in current the index of the condition's own field (-1 when none of
  // them). Fewer than two fields: no choice is offered.
  std::vector<vString> fieldChoices(int32_t i, std::vector<int32_t>& fields,
                                    int32_t& current) const;
  // The item's image (0 .. 11) by target, field type and field.
  int32_t imageOf(const vSearchCriterion& c) const;
  void appendParameters(vPrmList& list) const;
  void appendModuleConditions(vPrmList& list) const;

  // Toggled by "Изменение размера" (and Backspace); the criteria list's
  // flag is the sheet's list-resize mode.
  int32_t resizeMode = 0;

 private:
  std::unique_ptr<vSearchCriterion> takeAt(int32_t i);

  vInfoModule* module = nullptr;
  vSearchSheetCore* owner = nullptr;
  vCriterionArray items;
};
