// The dial-up stand-in: every entry point answers "not available" at once,
// the lists stay empty, and the entries' profile values and state texts are
// those of the settings and the state table.
#include "connect/vdialup.h"

#include <chrono>

#include "connect_test_util.h"
#include "foundation/vcodepage.h"

namespace {

using namespace connect_test;

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class DialUp : public ShellFixture {};

TEST_F(DialUp, EveryEntryPointAnswersNotAvailableAtOnce) {
  // One limit of 500 ms covers all the calls below together, so a single call that waits for a
  // device or a time-out fails the test.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(rasLoad());
  EXPECT_FALSE(rasIsAvailable());
  rasEnumerate();
  // Enumerating still creates a list, though an empty one, so callers can walk it without a null
  // check. After rasShutdown the pointer is null and an earlier one must not be used.
  ASSERT_NE(rasEntries(), nullptr);
  EXPECT_FALSE(rasHasEntries());
  rasEnumConnections(true);
  EXPECT_FALSE(rasHasConnections());
  rasConnect();
  rasHangUp();
  EXPECT_FALSE(rasCanConnect(true));
  EXPECT_FALSE(rasCanHangUp(true));
  rasShutdown(profile.get());
  EXPECT_EQ(rasEntries(), nullptr);
  EXPECT_TRUE(messages.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(DialUp, EntriesKeepTheirProfileValues) {
  profile->setString("DialSection", "Office", "3 0");
  vRasEntryList list;
  for (const char* name : {"Office", "Home", "Spare"}) {
    // Each entry is loaded before it is added, because the list is ordered by use count. "3 0"
    // means use count 3 and option 0, so Office is added first and still ends at index 2.
    auto* e = new vRasEntry(name);
    e->load(profile.get());
    list.add(e);
  }
  // Unknown entries: use count 0, dialled; ordered by use count.
  EXPECT_STREQ(list.entry(2)->getName().c_str(), "Office");
  EXPECT_EQ(list.entry(2)->getOption(), 0);
  EXPECT_EQ(list.entry(0)->getUseCount(), 0);
  EXPECT_EQ(list.entry(0)->getOption(), 1);
  vRasEntry* home = list.findByName("Home");
  ASSERT_NE(home, nullptr);
  home->incrementUseCount();
  home->save(profile.get());
  EXPECT_STREQ(profile->getString("DialSection", "Home").c_str(), "1 1");
}

TEST(DialUpStates, TextsOfTheStateTable) {
  struct Case {
    int32_t state;
    const char* text;
  };
  // 18 lies just past the known 17 and -1 below the table; both must give the general text instead
  // of failing.
  const Case cases[] = {{0, "Открытие порта ..."},
                        {17, "Ожидание ответа"},
                        {0x1000, "Интерактивно"},
                        {0x1003, "Срок действия пароля истек"},
                        {0x2000, "Соединение установлено"},
                        {0x2001, "Соединение разорвано"},
                        {18, "Неизвестная ошибка соединения"},
                        {-1, "Неизвестная ошибка соединения"}};
  for (const Case& c : cases)
    EXPECT_STREQ(rasStateText(c.state).c_str(), vToCp1251(c.text).c_str()) << c.state;
}

} // namespace
