/*
 * Picks the right-click menu of a text pane from the state of the clicked place, supplies the
 * items of the menus it knows, and splits card fields into a chain of pop-ups. The number from
 * vTextContextMenuId goes on to vTextContextMenuItems. Nothing is kept between calls; the fixed
 * captions are converted from UTF-8 to code page 1251 as each item is made.
 */
#include "docwindows/vtextmenus.h"

#include "docwindows/vrutownd.h"
#include "docwindows/vviewdescriptor.h"
#include "foundation/vcodepage.h"

namespace {

constexpr int32_t kFieldsPerMenu = 30;

vMenuItem item(int32_t command, const char* utf8) {
  vMenuItem i;
  i.command = command;
  i.caption.assign(vToCp1251(utf8).c_str());
  return i;
}

} // namespace

// The tests run from weak to strong and a later one overrides: an editable link inside a table
// gives 540, and the same place on a bookmark icon gives 590. A contents pane is settled before
// them, so link and icon flags do not count there.
int32_t vTextContextMenuId(const vMenuPlace& place) {
  if (!place.hasView) return 120;
  if (place.currentKind == vkDocContents) return place.editingDocument ? 0 : 860;
  int32_t id = 120;
  if (place.onLink)
    id = place.editable ? 540 : 539;
  else if (place.editable)
    id = place.objectSelected ? 222 : (place.inTable ? 537 : 518);
  if (place.onBookmarkIcon) id = 590;
  return id;
}

std::vector<vMenuItem> vTextContextMenuItems(int32_t menuId) {
  switch (menuId) {
    case 120:
      return {item(cmdCopy, "Копировать"), item(cmdBack, "Назад по ссылке"),
              item(cmdForward, "Вперед по ссылке"),
              // The link scheme has no tab of its own.
              item(cmdSchemePane, "Схема связей"), item(0, ""),
              item(cmdWordSearch, "Поиск слов и словосочетаний"),
              item(cmdFindNext, "Поиск следующего"), item(0, ""),
              item(cmdMakeBookmark, "Сделать закладку ..."),
              item(cmdAddToList, "Добавить в список ...")};
    case 860:
      return {item(cmdCopy, "Копировать"),
              item(cmdBack, "Назад по ссылке"),
              item(cmdForward, "Вперед по ссылке"),
              item(0, ""),
              item(cmdExpandAll, "Распахнуть все"),
              item(cmdCollapseAll, "Свернуть все"),
              item(0, ""),
              item(cmdMakeBookmark, "Сделать закладку ..."),
              item(cmdAddToList, "Добавить в список ...")};
    case 539:
      return {item(cmdOpenLink, "&Открыть"), item(cmdOpenLinkNewWindow, "Открыть в &новом окне")};
    case 540:
      return {item(cmdOpenLink, "Свойства"), item(cmdDeleteLink, "Удалить")};
    case 590:
      return {item(cmdDeleteBookmark, "Удалить закладку..."),
              item(cmdBookmarkProperties, "Свойства закладки...")};
    // Reached by 0 and by the editing menus 222, 518 and 537 too, so an empty list does not mean
    // an unknown number.
    default:
      return {};
  }
}

vFieldMenu vCardFieldMenu(const std::vector<vCardFieldChoice>& fields) {
  vFieldMenu root;
  vFieldMenu* at = &root;
  for (const vCardFieldChoice& f : fields) {
    if (f.fieldId <= 5 || f.fieldType == 6) continue;
    // The next pop-up is opened only when a field is waiting for it, so 30 accepted fields leave
    // no empty one behind, and 65 make pop-ups of 30, 30 and 5. Skipped fields do not count.
    if (int32_t(at->items.size()) == kFieldsPerMenu) {
      at->more = std::make_unique<vFieldMenu>();
      at = at->more.get();
    }
    vMenuItem i;
    i.command = vCardFieldCommandBase + f.fieldId;
    i.caption = f.name;
    at->items.push_back(i);
  }
  return root;
}
