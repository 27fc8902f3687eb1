// The criteria of the search card's option and modules pages, without
// windows: the text-presence criteria ("С текстом", "Без текста", "Новые",
// "Изменены": special target 2, fields 1 to 4), the further-module criteria
// of the modules page (special target 2, field 7, the module's display name,
// the module id as the mode value) and the modules page's list, which
// follows the sheet's parameter lists both ways.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class vInfoModule;
class vSearchCriterion;
class vSearchSheetCore;

// field: 1 with text, 2 without text, 3 new, 4 changed; null otherwise.
std::unique_ptr<vSearchCriterion> vPresenceCriterion(int32_t field);
// The presence field (1 .. 4) of a criterion, 0 for any other.
int32_t vPresenceFieldOf(const vSearchCriterion& c);
// Adds (on) or removes the presence criterion of the field in the sheet's
// current list; 1 when the list changed.
int32_t vTogglePresence(vSearchSheetCore& sheet, int32_t field, bool on);

std::unique_ptr<vSearchCriterion> vModuleCriterion(const vInfoModule& module);
// The module id of a further-module criterion, -1 for any other.
int32_t vModuleIdOf(const vSearchCriterion& c);

class vModulesPageModel {
 public:
  struct Item {
    vInfoModule* module = nullptr;
    bool checked = false;
  };
  // The modules other than the sheet's own that can be read and are
  // available, in the order given.
  void fill(const vInfoModule* own, const std::vector<vInfoModule*>& modules);
  // Flips item i: its criterion is added to or removed from the sheet's
  // current list.
  void toggle(int32_t i, vSearchSheetCore& sheet);
  // "Все модули": every item takes the state; one count follows.
  void setAll(bool on, vSearchSheetCore& sheet);
  // A criterion was added (change 1) or removed: the item of its module
  // follows.
  void follow(const vSearchCriterion& c, int32_t change);
  // "Все модули" is checked when every listed item is (and one is listed):
  // the list holds only readable, available modules, so the comparison is
  // with the listed items, not with the program's whole module list.
  bool allChecked() const;
  int32_t count() const { return int32_t(items.size()); }
  std::vector<Item> items;
};
