// The context menus of a text pane: which menu a right click shows, what it
// holds, and the pop-up "Установить поле карты" of an edited document (the
// card's fields above id 5 that are not archive fields, 30 to a pop-up, the
// rest under "Далее..." at the end of the one before).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "docwindows/vcardfieldmenu.h"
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
// "Сохранить как..." of an insert (an attachment element).
constexpr int32_t cmdSaveAttachmentAs = 33156;

// The items of the reading menus (120, 860, 539, 590) and of an editable
// link's (540); empty for the others.
std::vector<vMenuItem> vTextContextMenuItems(int32_t menuId);
