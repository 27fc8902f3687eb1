// The user parameters dialog's core: the rights-cell rule as a table, the
// refusals of OK (messages 966, 965 for an edit and for a copy, 967 and the
// number clash naming the other login), the empty password confirmed with
// "Нет" by default, the end of access, the passwords kept or set, and what
// OK does to the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/vuserparamscore.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"

namespace {

struct Fixture {
  vSecUserList list;
  vSecUser* anna = nullptr;
  vSecUser* boris = nullptr;
  Fixture() {
    vSetPasswordIterations(1000);
    list.setPrefix("RU");
    anna = add("anna", 5, "pw-anna");
    boris = add("boris", 9, "pw-boris");
  }
  vSecUser* add(const char* login, uint32_t id, const char* password) {
    auto* u = new vSecUser;
    u->setFields(login, "", "", 5, 0, "RU", id);
    u->setPassword(password);
    list.add(u);
    list.noteId(id);
    return u;
  }
};

std::string utf8(const vString& s) {
  return vFromCp1251(s.c_str());
}

std::string cells(const vRightsRow& row) {
  std::string s;
  for (int c = 0; c < rkCount; ++c) s += std::string("[") + vRightCellText(row.cells[c]) + "]";
  return s;
}

} // namespace

// Clicks on the cells of one row, in turn: what the row shows and what rights
// word the working copy keeps after each.
TEST(RightsGrid, CellRuleTable) {
  struct Step {
    int32_t column;
    const char* shown; // "*"-cells in column order
    uint32_t word;     // the module's word after the click (0: none)
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"empty Чтение sets three cells, and clears them again",
       {{rkRead, "[*][][][*][*]", 7 | vRightRead | vRightCopy | vRightAttach},
        {rkRead, "[][][][][]", 0}}},
      {"Копирование alone", {{rkCopy, "[][][][*][]", 7 | vRightCopy}, {rkCopy, "[][][][][]", 0}}},
      {"Аттачи alone gives no word",
       {{rkAttach, "[][][][*][*]", 7 | vRightCopy | vRightAttach}, {rkCopy, "[][][][][*]", 0}}},
      {"Запись fills the empty Копирование and Аттачи; Чтение then keeps them",
       {{rkWrite, "[][*][][*][*]", 7 | vRightWrite | vRightCopy | vRightAttach},
        {rkRead, "[*][*][][*][*]", 7 | vRightRead | vRightWrite | vRightCopy | vRightAttach},
        {rkWrite, "[*][][][*][*]", 7 | vRightRead | vRightCopy | vRightAttach}}},
      {"Администрирование",
       {{rkAdmin, "[][][*][*][*]", 7 | vRightAdmin | vRightCopy | vRightAttach}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    vUserParamsCore core(f.list, {3, 7}, f.anna, false);
    // The module list's order reversed: module 7 is row 0.
    ASSERT_EQ(7, core.rows()[0].moduleId) << c.name;
    for (const Step& s : c.steps) {
      core.clickCell(0, s.column);
      EXPECT_EQ(s.shown, cells(core.rows()[0])) << c.name << ", column " << s.column;
      EXPECT_EQ(s.word, core.working().rightsWord(7)) << c.name << ", column " << s.column;
    }
    EXPECT_EQ(0u, f.anna->rightsWord(7)) << c.name << ": the list changes only on OK";
  }
}

// A restriction shows "**"; a click on it empties the cell and drops the
// entry; the other module's word and entry stay.
TEST(RightsGrid, RestrictionCellsAndOtherModules) {
  Fixture f;
  vPrmList query;
  query.add(new vPrm("x"));
  f.anna->setModuleRights(3, true, false, false, true, true);
  f.anna->setModuleRights(7, true, false, false, false, false);
  f.anna->readStamp.addEntry(3, query);
  f.anna->readStamp.addEntry(7, query);
  f.anna->setModuleRights(44, true, false, false, false, false); // a module not in the grid
  vUserParamsCore core(f.list, {3, 7}, f.anna, false);
  EXPECT_EQ("[**][][][*][*]", cells(core.rows()[1]));
  core.clickCell(1, rkRead);
  EXPECT_EQ("[][][][][]", cells(core.rows()[1]));
  EXPECT_FALSE(core.working().hasRestriction(vRightRead, 3));
  EXPECT_TRUE(core.working().hasRestriction(vRightRead, 7));
  vUserParamsCore::Refusal why;
  ASSERT_TRUE(core.ok(why, nullptr)) << utf8(why.message);
  EXPECT_EQ(0u, f.anna->rightsWord(3));
  EXPECT_TRUE(f.anna->canRead(7));
  EXPECT_TRUE(f.anna->canRead(44)) << "a module outside the grid keeps its word";
}

// The refusals of OK, each with its message and the box that takes the
// focus, none after a question about an empty password; the list unchanged
// after each.
TEST(UserParamsOk, RefusalTable) {
  struct Case {
    const char* name;
    int mode; // 0 new, 1 edit anna, 2 copy of anna
    const char* login;
    uint32_t number; // 0: as proposed
    const char* password;
    const char* confirmation;
    vParamsField focus;
    const char* message; // UTF-8
  } cases[] = {
      {"passwords differ", 0, "carl", 0, "one", "two", pfPassword,
       "Ошибка при вводе пароля. Попробуйте еще раз."},
      {"an edit takes another user's login", 1, "BORIS", 0, nullptr, nullptr, pfLogin,
       "Пользователь с таким именем уже существует."},
      {"a copy keeps the copied login", 2, "anna", 0, "x", "x", pfLogin,
       "Пользователь с таким именем уже существует."},
      {"a copy keeps the copied login, its passwords empty", 2, "ANNA", 0, "", "", pfLogin,
       "Пользователь с таким именем уже существует."},
      {"no login", 0, "   ", 0, "x", "x", pfLogin, "Введите имя пользователя."},
      {"another user's number", 0, "carl", 9, "x", "x", pfNumber,
       "Пользователь с таким идентификатором уже есть. (boris)"},
      {"a copy with boris's number", 2, "carl", 9, "x", "x", pfNumber,
       "Пользователь с таким идентификатором уже есть. (boris)"},
  };
  for (const Case& c : cases) {
    Fixture f;
    vUserParamsCore core(f.list, {1}, c.mode == 0 ? nullptr : f.anna, c.mode == 2);
    core.login = c.login;
    if (c.number) core.number = c.number;
    if (c.password) {
      core.password = c.password;
      core.confirmation = c.confirmation;
      core.passwordChanged = true;
    }
    vUserParamsCore::Refusal why;
    bool asked = false;
    EXPECT_FALSE(core.ok(why, [&](const char*) { return asked = true; })) << c.name;
    EXPECT_FALSE(asked) << c.name << ": a refused user is not asked about its password";
    EXPECT_EQ(c.focus, why.focus) << c.name;
    EXPECT_EQ(c.message, utf8(why.message)) << c.name;
    EXPECT_EQ(2, f.list.getCount()) << c.name;
    EXPECT_STREQ("anna", f.list.user(0)->getLogin().c_str()) << c.name;
  }
  // The edited user's own number is no clash.
  Fixture f;
  vUserParamsCore core(f.list, {1}, f.anna, false);
  EXPECT_EQ(5u, core.number);
  vUserParamsCore::Refusal why;
  EXPECT_TRUE(core.ok(why, nullptr)) << utf8(why.message);
}

// New users and copies: the proposed number and prefix, the empty password
// confirmed ("Нет" keeps the dialog open at the password box), the digest
// kept on an edit without touching the boxes.
TEST(UserParamsOk, PasswordsNumbersAndTheList) {
  Fixture f;
  {
    vUserParamsCore core(f.list, {1}, nullptr, false);
    EXPECT_EQ(10u, core.number) << "max id + 1";
    EXPECT_STREQ("RU", core.prefix.c_str());
    EXPECT_TRUE(core.passwordChanged);
    core.login = "carl";
    core.prefix = "MSK";
    std::string asked;
    vUserParamsCore::Refusal why;
    EXPECT_FALSE(core.ok(why, [&](const char* q) {
      asked = vFromCp1251(q);
      return false;
    }));
    EXPECT_EQ(pfPassword, why.focus);
    EXPECT_NE(std::string::npos, asked.find("пуст")) << asked;
    EXPECT_EQ(2, f.list.getCount());
    ASSERT_TRUE(core.ok(why, [](const char*) { return true; })) << utf8(why.message);
    vSecUser* carl = f.list.findByLogin("carl");
    ASSERT_NE(nullptr, carl);
    EXPECT_TRUE(carl->checkPassword("")) << "the empty password, as confirmed";
    EXPECT_EQ(10u, f.list.maxId());
    EXPECT_STREQ("MSK", f.list.prefix().c_str()) << "the list takes the prefix";
  }
  {
    vUserParamsCore core(f.list, {1}, f.anna, true);
    EXPECT_EQ(11u, core.number);
    EXPECT_STREQ("anna", core.login.c_str());
    EXPECT_TRUE(core.password.isEmpty());
    core.login = "dora";
    core.password = core.confirmation = "pw-dora";
    vUserParamsCore::Refusal why;
    ASSERT_TRUE(core.ok(why, nullptr)) << utf8(why.message);
    EXPECT_TRUE(f.list.findByLogin("dora")->checkPassword("pw-dora"));
    EXPECT_TRUE(f.anna->checkPassword("pw-anna")) << "the copied user keeps hers";
  }
  {
    vUserParamsCore core(f.list, {1}, f.anna, false);
    EXPECT_STREQ(vUserParamsCore::passwordPlaceholder, core.password.c_str());
    EXPECT_FALSE(core.passwordChanged);
    core.login = "Zoe"; // renamed: the list stays in login order
    vUserParamsCore::Refusal why;
    bool asked = false;
    ASSERT_TRUE(core.ok(why, [&](const char*) { return asked = true; }));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(f.anna->checkPassword("pw-anna")) << "untouched boxes keep the digest";
    EXPECT_STREQ("Zoe", f.list.user(f.list.getCount() - 1)->getLogin().c_str());
    EXPECT_EQ(f.anna, f.list.findByLogin("zoe"));
  }
}

// The end of access: 23:59:59 of the date when "Будет закрыт" is checked,
// the largest value when not; a date that does not read is refused.
TEST(UserParamsOk, EndOfAccess) {
  uint32_t seconds = 0;
  ASSERT_TRUE(vUserParamsCore::expiryOf(true, "15.03.2030", seconds));
  EXPECT_EQ(vDateTime(2030, 3, 15, 23, 59, 59).getSeconds(), seconds);
  ASSERT_TRUE(vUserParamsCore::expiryOf(false, "15.03.2030", seconds));
  EXPECT_EQ(0xFFD02EFFu, seconds);
  EXPECT_FALSE(vUserParamsCore::expiryOf(true, "31.02.2030", seconds));

  Fixture f;
  vUserParamsCore core(f.list, {1}, f.anna, false);
  EXPECT_FALSE(core.willClose);
  EXPECT_STREQ("31.12.2036", core.date.c_str());
  core.willClose = true;
  core.date = "15.03.2030";
  vUserParamsCore::Refusal why;
  ASSERT_TRUE(core.ok(why, nullptr));
  EXPECT_EQ(vDateTime(2030, 3, 15, 23, 59, 59).getSeconds(), f.anna->getExpires());
  vUserParamsCore again(f.list, {1}, f.anna, false);
  EXPECT_TRUE(again.willClose);
  EXPECT_STREQ("15.03.2030", again.date.c_str());
  again.willClose = false;
  ASSERT_TRUE(again.ok(why, nullptr));
  EXPECT_EQ(0xFFD02EFFu, f.anna->getExpires());
  EXPECT_FALSE(f.anna->hasExpiry());
  vUserParamsCore bad(f.list, {1}, f.anna, false);
  bad.willClose = true;
  bad.date = "00.00.0000";
  EXPECT_FALSE(bad.ok(why, nullptr));
  EXPECT_EQ(pfDate, why.focus);
}

// The edition items: 3 is item 0, 5 item 1, anything else item 2 (4).
TEST(UserParamsOk, EditionItems) {
  EXPECT_EQ(0, vEditionItemOf(3));
  EXPECT_EQ(1, vEditionItemOf(5));
  EXPECT_EQ(2, vEditionItemOf(4));
  EXPECT_EQ(2, vEditionItemOf(17));
  EXPECT_EQ(3, vEditionOfItem(0));
  EXPECT_EQ(5, vEditionOfItem(1));
  EXPECT_EQ(4, vEditionOfItem(2));
  EXPECT_TRUE(vRestrictionAllowed(true, true, false, true));
  EXPECT_FALSE(vRestrictionAllowed(false, true, false, true));
  EXPECT_FALSE(vRestrictionAllowed(true, true, true, true));
}
