// The pop-up "Установить поле карты" of an edited document: the card's
// fields above id 5 that are not archive fields, 30 to a pop-up, the rest
// under "Далее..." at the end of the one before.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vstring.h"

struct vMenuItem {
  int32_t command = 0; // 0: a separator
  vString caption;     // code page 1251
};

// The command of a field: this plus the field's id.
constexpr int32_t vCardFieldCommandBase = 7000;

struct vCardFieldChoice {
  int32_t fieldId = 0;
  int32_t fieldType = 0;
  vString name;
};
struct vFieldMenu {
  // Commands vCardFieldCommandBase + field id with the field's name.
  std::vector<vMenuItem> items;
  // "Далее...": the next 30.
  std::unique_ptr<vFieldMenu> more;
};
vFieldMenu vCardFieldMenu(const std::vector<vCardFieldChoice>& fields);
