// The text pane's context menus: the menu of each place, and the card-field
// pop-up that puts the 31st field under "Далее...".
#include <gtest/gtest.h>

#include "docwindows/vrutownd.h"
#include "docwindows/vtextmenus.h"
#include "docwindows/vviewdescriptor.h"
#include "foundation/vcodepage.h"

TEST(TextMenus, EachPlaceHasItsMenu) {
  struct Case {
    vMenuPlace place;
    int32_t id;
  };
  auto at = [](auto set) {
    vMenuPlace p;
    p.hasView = true;
    p.currentKind = vkDocText;
    set(p);
    return p;
  };
  const Case cases[] = {
      {vMenuPlace{}, 120},
      {at([](vMenuPlace&) {}), 120},
      {at([](vMenuPlace& p) { p.currentKind = vkDocContents; }), 860},
      {at([](vMenuPlace& p) {
         p.currentKind = vkDocContents;
         p.editingDocument = true;
       }),
       0},
      {at([](vMenuPlace& p) { p.onLink = true; }), 539},
      {at([](vMenuPlace& p) {
         p.onLink = true;
         p.editable = true;
       }),
       540},
      {at([](vMenuPlace& p) { p.editable = true; }), 518},
      {at([](vMenuPlace& p) {
         p.editable = true;
         p.inTable = true;
       }),
       537},
      {at([](vMenuPlace& p) {
         p.editable = true;
         p.objectSelected = true;
       }),
       222},
      // A bookmark icon that also carries a link.
      {at([](vMenuPlace& p) {
         p.onLink = true;
         p.onBookmarkIcon = true;
       }),
       590},
  };
  int row = 0;
  for (const Case& c : cases) EXPECT_EQ(vTextContextMenuId(c.place), c.id) << "row " << row++;
  const auto reading = vTextContextMenuItems(120);
  ASSERT_FALSE(reading.empty());
  EXPECT_EQ(reading[0].command, cmdCopy);
  EXPECT_EQ(vFromCp1251(reading[0].caption.c_str()), "Копировать");
  EXPECT_EQ(vFromCp1251(vTextContextMenuItems(539)[1].caption.c_str()), "Открыть в &новом окне");
  // An editable link: its properties (the command that opens a read-only
  // one) and its removal.
  const auto editable = vTextContextMenuItems(540);
  ASSERT_EQ(editable.size(), 2u);
  EXPECT_EQ(editable[0].command, cmdOpenLink);
  EXPECT_EQ(vFromCp1251(editable[0].caption.c_str()), "Свойства");
  EXPECT_EQ(editable[1].command, cmdDeleteLink);
  EXPECT_EQ(vFromCp1251(editable[1].caption.c_str()), "Удалить");
}

TEST(TextMenus, CardFieldsThirtyToAPopUpAndTheRestUnderMore) {
  std::vector<vCardFieldChoice> fields;
  for (int32_t id = 1; id <= 70; ++id) {
    vCardFieldChoice f;
    f.fieldId = id;
    f.fieldType = id % 10 == 0 ? 6 : 0;
    f.name.format("F%d", int(id));
    fields.push_back(f);
  }
  const vFieldMenu menu = vCardFieldMenu(fields);
  // Ids 6..70 less the archive fields 10, 20, ..., 70: 58 fields.
  ASSERT_EQ(menu.items.size(), 30u);
  EXPECT_EQ(menu.items[0].command, 7006);
  ASSERT_NE(menu.more, nullptr);
  ASSERT_EQ(menu.more->items.size(), 28u);
  // The 31st field is the first of the second pop-up.
  EXPECT_EQ(std::string(menu.more->items[0].caption.c_str()), "F39");
  EXPECT_EQ(menu.more->more, nullptr);
  for (const auto& i : menu.items) EXPECT_NE(i.command % 10, 0) << "no archive field";
}
