// The lock-wait dialog's state, and the pages' rights text.
#include <gtest/gtest.h>

#include "admin/admin_test_util.h"
#include "admin/vadminpage.h"
#include "admin/vlockwait.h"

using admintest::cp;
using admintest::utf8;

// Drives the lock-wait dialog's model without a window, then checks the wording of a module's
// rights line. The model gets its session records from a callback that receives one flag; the test
// logs that flag and changes the returned records between ticks. A model is opened first and then
// ticked, and a true result from tick() ends the dialog.
TEST(LockWait, SessionsAndTheCountdown) {
  // Each record holds the admin flag, computer, user and login on lines of their own. The second
  // one stops after the user, so its login must come out empty.
  std::vector<vString> others = {cp("0\nPC-7\nИванов\nivanov\n"), cp("1\nPC-9\nАдмин\n")};
  std::vector<bool> asked;
  // Both lists are captured by reference, so clearing others further down changes what the model's
  // next query returns.
  vLockWaitModel wait(true, cp("\"Законы (/base/law/)\""), [&](bool all) {
    asked.push_back(all);
    return others;
  });
  wait.open();
  EXPECT_EQ(asked, (std::vector<bool>{false})) << "waiting lists the other workstations";
  ASSERT_EQ(wait.rows().size(), 2u);
  EXPECT_FALSE(wait.rows()[0].admin);
  EXPECT_EQ(utf8(wait.rows()[0].computer), "PC-7");
  EXPECT_EQ(utf8(wait.rows()[0].user), "Иванов");
  EXPECT_EQ(utf8(wait.rows()[0].login), "ivanov");
  EXPECT_TRUE(wait.rows()[1].admin);
  EXPECT_TRUE(wait.rows()[1].login.isEmpty()) << "a session with fewer fields fills what it has";
  EXPECT_EQ(wait.caption(),
            "Ожидание блокировки модуля \"Законы (/base/law/)\" (Осталось 40 сек.)");
  EXPECT_STREQ(wait.buttonText(), "Отмена");
  EXPECT_FALSE(wait.tick());
  EXPECT_EQ(wait.caption(),
            "Ожидание блокировки модуля \"Законы (/base/law/)\" (Осталось 39 сек.)");
  // The last other user logs out: the dialog ends at the next tick.
  others.clear();
  EXPECT_TRUE(wait.tick());

  // Nobody ever leaves: ends on the tick after the countdown reached 0,
  // 41 ticks after opening.
  vLockWaitModel busy(true, cp("m"),
                      [](bool) { return std::vector<vString>{cp("0\nPC\nU\nu\n")}; });
  busy.open();
  int ticks = 0;
  while (!busy.tick()) ++ticks;
  // The loop does not count the tick that returned true, hence the + 1: 40 false ticks and the
  // closing one make 41.
  EXPECT_EQ(ticks + 1, 41);

  std::vector<bool> viewed;
  vLockWaitModel view(false, cp("m"), [&](bool all) {
    viewed.push_back(all);
    return std::vector<vString>{};
  });
  view.open();
  EXPECT_EQ(viewed, (std::vector<bool>{true})) << "viewing lists this workstation too";
  EXPECT_EQ(view.caption(), "Активные пользователи модуля m");
  EXPECT_STREQ(view.buttonText(), "Закрыть");
}

TEST(PageBase, TheRightsLineOfAModuleThatDoesNotPassTheFilter) {
  vModuleRightsView reader;
  reader.login = cp("иванов");
  reader.read = true;
  EXPECT_EQ(utf8(vModuleRightsText(reader)), "Пользователь : иванов\nПрава: чтение \n");
  vModuleRightsView none;
  none.login = cp("x");
  none.write = true; // without the read right nothing else counts
  // The write flag is set, yet the text must still say that there are no rights.
  EXPECT_EQ(utf8(vModuleRightsText(none)), "Пользователь : x\nПрава: Нет \n");
  vModuleRightsView all{cp("a"), true, true, true, true};
  EXPECT_EQ(utf8(vModuleRightsText(all)),
            "Пользователь : a\nПрава: чтение редактирование администрирование аттачи \n");
  EXPECT_FALSE(vRunAfterEnabled(true, 0)) << "an empty job list";
  EXPECT_TRUE(vRunAfterEnabled(true, 1));
  EXPECT_FALSE(vRunAfterEnabled(false, 3));
}
