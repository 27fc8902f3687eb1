// The module boxes' item texts and grey, row by row as the boxes show
// module states, and the drop-down height.
#include <gtest/gtest.h>

#include "connect/vinfomodule.h"
#include "connect/vmodulebox.h"
#include "foundation/vcodepage.h"

namespace {

// Both items of a row are built from the same vModuleFacts, so the toolbar and combo texts can
// differ only by the box's own rules.
TEST(ModuleBox, TextsAndGreyByModuleState) {
  struct Case {
    const char* name;
    bool local, available, session, shared;
    // The combo is asked for mrRead, so the row with only mrEdit gets "Нет прав" just as the row
    // with 0 does; the toolbar takes no required right and stays "Law", not grey.
    uint32_t rights;
    const char* toolbar;
    bool toolbarGrey;
    const char* combo; // required: read
    bool comboGrey;
  };
  const uint32_t r = mrRead;
  const Case cases[] = {
      {"remote on line", false, true, true, true, r, "Law", false, "Law (srv)", false},
      {"remote off line", false, false, true, true, r, "Law Off-line", false, "Law (srv)", false},
      {"local shared", true, true, true, true, r, "Law", false, "Law (srv)", false},
      {"local exclusive", true, true, true, false, r, "Law Заблокирован", false,
       "Law (srv) Заблокирован", false},
      {"local busy shared", true, true, false, true, r, "Law Занят", true, "Law (srv) Занят", true},
      {"local waiting", true, true, false, false, r, "Law Ждем", true, "Law (srv) Ждем", true},
      {"no right, remote", false, true, true, true, mrEdit, "Law", false, "Law (srv) Нет прав",
       true},
      {"no right, local", true, true, true, true, 0, "Law", false, "Law (srv) Нет прав", true},
  };
  for (const Case& c : cases) {
    vModuleFacts f;
    f.local = c.local;
    f.available = c.available;
    f.session = c.session;
    f.shared = c.shared;
    f.rights = c.rights;
    f.name = "Law";
    f.title = "Law (srv)";
    vModuleBoxItem t = vToolbarItem(f);
    // The items hold code page 1251 text, so it is converted before it is compared with the
    // literals; otherwise the Cyrillic suffixes would not match.
    EXPECT_EQ(c.toolbar, vFromCp1251(t.text.c_str())) << c.name;
    EXPECT_EQ(c.toolbarGrey, t.grey) << c.name;
    vModuleBoxItem d = vComboItem(f, mrRead, false, true);
    EXPECT_EQ(c.combo, vFromCp1251(d.text.c_str())) << c.name;
    EXPECT_EQ(c.comboGrey, d.grey) << c.name;
    EXPECT_EQ("Law", vFromCp1251(vComboItem(f, 0, true, true).text.c_str()).substr(0, 3));
    // The last argument alone turns the item grey, even in rows such as "remote on line" that
    // expect comboGrey false.
    EXPECT_TRUE(vComboItem(f, mrRead, false, false).grey) << c.name << ": a disabled box";
  }
}

TEST(ModuleBox, DropDownHeight) {
  EXPECT_EQ(18 * 20, vDropDownHeight(18, 25)) << "25 modules show 20 rows";
  // Below the cap there is one row more than modules: 3 modules give 4 rows, 72 in height, and 0
  // modules still give one row of 18.
  EXPECT_EQ(18 * 4, vDropDownHeight(18, 3));
  EXPECT_EQ(18, vDropDownHeight(18, 0));
}

} // namespace
