// The sort dialog's decisions, without the dialog: which of a module's card
// fields can sort a list, the module's default levels, what each of the
// three lists offers, and what accepting stores. CSortParamsDlg
// (vwxlistdialogs.h) shows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class vInfoModule;
class vsSortSpec;

// One card field as the dialog sees it.
struct vSortField {
  int32_t id = 0;
  std::string name;      // CP1251
  bool sortable = false; // its "Sort" or "Sortable" value is not 0
  int32_t sortLevel = 0; // its "Sort" value
};

// The fields of the module's card, in order.
std::vector<vSortField> vSortFieldsOf(vInfoModule* module);

// The default levels: each field with a "Sort" value 1, 2 or 3 takes that
// level; any other non-zero value clears all three.
std::array<int32_t, 3> vDefaultSortLevels(const std::vector<vSortField>& fields);

// The levels the dialog opens with: the defaults for an empty sort
// order, else the sort order's three ids.
std::array<int32_t, 3> vInitialSortLevels(const std::vector<vSortField>& fields,
                                          const vsSortSpec& spec);

// What list `level` (1-3) offers: the sortable fields in order, without the
// ids chosen on the levels above (excluded). Lists 2 and 3 begin with the
// none-entry (id 0, "(нет)").
std::vector<vSortField> vSortChoices(const std::vector<vSortField>& fields, int32_t level,
                                     const std::vector<int32_t>& excluded);

// Accepting: the three levels, the direction and sort-when-shown flags into
// the sort order; the module's own default order stores a cleared sort
// order (keeping the two flags).
void vAcceptSortLevels(const std::vector<vSortField>& fields, const std::array<int32_t, 3>& levels,
                       bool reverse, bool sortOnShow, vsSortSpec& spec);
