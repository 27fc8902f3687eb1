// The context menus of a text pane: which menu a right click shows, what it
// holds, and the pop-up "Установить поле карты" of an edited document (the
// card's fields above id 5 that are not archive fields, 30 to a pop-up, the
// rest under "Далее..." at the end of the one before).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/vstring.h"

// What the menu depends on.
struct vMenuPlace {
  bool hasView = false;
  int32_t currentKind = 0;
  bool editingDocument = false;
  // The element at the caret (the right click moved it there).
  bool onLink = false;
  bool editable = false;
  bool objectSelected = false;
  bool inTable = false;
  bool onBookmarkIcon = false;
};

// The menu resource: 120 the reading menu, 860 the contents, 539 and 540 a
// link (read-only, editable), 222 an embedded object, 537 a table, 518 the
// editing menu, 590 a bookmark icon; 0 no menu.
int32_t vTextContextMenuId(const vMenuPlace& place);

// "Удалить" of an editable link's menu (540): the link is taken off.
constexpr int32_t cmdDeleteLink = 33080;

struct vMenuItem {
  int32_t command = 0; // 0: a separator
  vString caption;     // code page 1251
};
// The items of the reading menus (120, 860, 539, 590) and of an editable
// link's (540); empty for the others.
std::vector<vMenuItem> vTextContextMenuItems(int32_t menuId);

struct vCardFieldChoice {
  int32_t fieldId = 0;
  int32_t fieldType = 0;
  vString name;
};
struct vFieldMenu {
  // Commands 7000 + field id with the field's name.
  std::vector<vMenuItem> items;
  // "Далее...": the next 30.
  std::unique_ptr<vFieldMenu> more;
};
vFieldMenu vCardFieldMenu(const std::vector<vCardFieldChoice>& fields);
