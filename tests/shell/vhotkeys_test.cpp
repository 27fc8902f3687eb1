// Module hot keys without a window: the table the frame's accelerators are
// made from, the module switch a key runs (against a recording host), the
// Latin key of a Russian letter, and the connection timer's decision.
#include "shell/vhotkeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connect/vshellhooks.h"
#include "foundation/vcodepage.h"

namespace {

// The steps build on each other: ids 1 and 2 are registered, every later addition breaks one rule,
// and the final count shows that the refused calls left nothing behind.
TEST(HotKeyTable, RegistersEachIdAndKeyOnce) {
  vHotKeyTable table;
  EXPECT_TRUE(table.set(true, 1, vModControl | vModShift, 'L'));
  EXPECT_TRUE(table.set(true, 2, vModAlt, 0x70));
  EXPECT_FALSE(table.set(true, 1, vModAlt, 'K')) << "an id already registered";
  // A key is the letter together with its modifiers, and that pair may belong to one id.
  EXPECT_FALSE(table.set(true, 3, vModControl | vModShift, 'L')) << "a key another id holds";
  EXPECT_FALSE(table.set(true, 4, 0, 'L')) << "a key without modifiers";
  EXPECT_FALSE(table.set(true, 5, vModAlt, 0)) << "no key";
  EXPECT_EQ(2, table.find(vModAlt, 0x70));
  // Modifiers must match exactly: L is registered with Control and Shift, so Control alone finds
  // nothing. 0 stands for no id.
  EXPECT_EQ(0, table.find(vModControl, 'L'));
  // Removal goes by the id; the modifiers and key passed as 0 differ from those registered and do
  // not matter.
  EXPECT_TRUE(table.set(false, 1, 0, 0));
  EXPECT_FALSE(table.set(false, 1, 0, 0)) << "removed already";
  EXPECT_EQ(0, table.find(vModControl | vModShift, 'L'));
  // Id 1 was removed and ids 3, 4 and 5 were refused, which leaves id 2.
  ASSERT_EQ(1u, table.keys().size());
  EXPECT_EQ(2, table.keys()[0].id);
}

// A host that records what the switch asks of it.
class Host : public vHotKeyHost {
 public:
  bool foreground = true;
  // This is the answer for any id, so a test chooses the module directly and the id serves just
  // for its parity.
  vInfoModule* keyed = nullptr;
  vInfoModule* current = nullptr;
  bool active = false;
  bool activation = true;
  std::string error;
  std::vector<std::string> calls;

  bool frameInForeground() override { return foreground; }
  vInfoModule* moduleOfKey(int32_t) override { return keyed; }
  vInfoModule* currentModule() override { return current; }
  bool isActive(vInfoModule*) override { return active; }
  bool activate(vInfoModule*, vString& text) override {
    calls.push_back("activate");
    // The text is filled in whether or not activation succeeds, so it is the returned flag that
    // tells failure from success.
    text.assign(error.c_str());
    return activation;
  }
  void makeCurrent(vInfoModule* m) override {
    calls.push_back("current");
    // The new module is remembered, so a test can check which one was current at the end.
    current = m;
  }
  void openSearch() override { calls.push_back("search"); }
  void errorBox(const vString& text) override {
    // The message is turned from CP1251 back into UTF-8 to compare equal to the literals in this
    // source.
    calls.push_back("box " + vFromCp1251(text.c_str()));
  }
};

TEST(ModuleHotKey, SwitchesActivatesAndOpensSearchByTheIdsParity) {
  // These pointers are plain made-up addresses, told apart by value. The host passes them on and
  // never reads through them.
  auto* law = reinterpret_cast<vInfoModule*>(0x1000);
  auto* court = reinterpret_cast<vInfoModule*>(0x2000);
  struct Case {
    const char* what;
    int32_t id;
    bool foreground;
    vInfoModule* keyed;
    bool active, activation;
    std::string error;
    vHotKeyResult result;
    std::vector<std::string> calls;
  } cases[] = {
      {"the frame is not in front", 2, false, court, true, true, "", vHotKeyResult::notHandled, {}},
      {"no module has the key", 2, true, nullptr, true, true, "", vHotKeyResult::notHandled, {}},
      {"current module, odd id", 3, true, law, true, true, "", vHotKeyResult::current, {}},
      {"current module, even id", 4, true, law, true, true, "", vHotKeyResult::current, {"search"}},
      {"active module, odd id",
       5,
       true,
       court,
       true,
       true,
       "",
       vHotKeyResult::switched,
       {"current"}},
      {"inactive module, even id",
       6,
       true,
       court,
       false,
       true,
       "",
       vHotKeyResult::switched,
       {"activate", "current", "search"}},
      {"activation fails with the source's text",
       7,
       true,
       court,
       false,
       false,
       "Нет связи",
       vHotKeyResult::failed,
       {"activate", "box Нет связи"}},
      {"activation fails without a text",
       8,
       true,
       court,
       false,
       false,
       "",
       vHotKeyResult::failed,
       {"activate", "box Неизвестная ошибка.", "search"}},
  };
  // An even id also opens the search, an odd one does not. With the current module, id 3 does
  // nothing and id 4 just searches. With an inactive one, id 6 activates first, then makes it
  // current, then searches. Id 8 fails without a text, so the box shows the general message, and
  // the search still opens although the module was not switched.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new host for each row starts with an empty call list, so calls of one row cannot leak into
    // the next.
    Host host;
    host.foreground = c.foreground;
    host.keyed = c.keyed;
    host.current = law;
    host.active = c.active;
    host.activation = c.activation;
    // The switch works with CP1251 strings, so the expected text is converted on its way in.
    host.error = vToCp1251(c.error);
    EXPECT_EQ(c.result, vOnModuleHotKey(c.id, host));
    EXPECT_EQ(c.calls, host.calls);
    // The current module changes in the switched case alone; a failed activation leaves the old
    // one in place.
    EXPECT_EQ(c.result == vHotKeyResult::switched ? court : law, host.current);
  }
}

TEST(ModuleHotKey, RussianLettersLieOnTheLatinKeys) {
  // The rows of the Russian layout over those of the Latin one.
  const std::string russian = "ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮ";
  // The two strings pair up by position: Й lies on Q, Х on the opening bracket, Ж on the
  // semicolon.
  const std::string latin = "QWERTYUIOP[]ASDFGHJKL;'ZXCVBNM,.";
  // In CP1251 each of these letters is one byte, while in UTF-8 it is two. After the conversion
  // one index serves both strings and the lengths can be compared.
  const std::string cp = vToCp1251(russian);
  ASSERT_EQ(latin.size(), cp.size());
  for (size_t i = 0; i < cp.size(); ++i) {
    const uint32_t capital = vCp1251ToUnicode(static_cast<unsigned char>(cp[i]));
    EXPECT_EQ(uint32_t(static_cast<unsigned char>(latin[i])), vLatinKeyOfCyrillic(capital)) << i;
    // In Unicode these small letters lie 0x20 above their capitals, as а at 0x430 does above А at
    // 0x410.
    EXPECT_EQ(vLatinKeyOfCyrillic(capital), vLatinKeyOfCyrillic(capital + 0x20)) << "small " << i;
  }
  // Ё falls outside that pattern: its small letter is 0x50 above the capital, so both codes are
  // checked by hand.
  EXPECT_EQ(uint32_t('`'), vLatinKeyOfCyrillic(0x401)); // Ё
  EXPECT_EQ(uint32_t('`'), vLatinKeyOfCyrillic(0x451)); // ё
  // 0x40F and 0x450 border the range of the ordinary letters and 0x452 follows ё, so a range check
  // that is off by one fails here.
  for (uint32_t other : {0u, uint32_t('A'), 0x40Fu, 0x450u, 0x452u, 0x4E9u})
    EXPECT_EQ(0u, vLatinKeyOfCyrillic(other)) << other;
}

// Alt with a key of the Latin layout: the menu whose mnemonic is the Latin
// letter or the Russian letter on that key (Ф on A, П on G, О on J, С on C).
TEST(AltMenus, TheRussianMnemonicOnTheKeyOrTheLatinLetter) {
  // The menus are numbered by position from 0. Key C could mean С in "&Сервис" at 3 or the Latin
  // letter in "&Chips" at 6, and the earlier menu wins.
  const std::vector<std::string> bar = {"&Файл", "&Поиск",  "&Избранное",     "&Сервис",
                                        "&Окно", "П&омощь", "Fish && &Chips", "&Help"};
  struct Case {
    uint32_t key;
    int32_t menu;
  } cases[] = {
      {'A', 0}, {'a', 0},  {'G', 1},  {'B', 2}, {'C', 3}, {'J', 4}, // О of "&Окно" comes first
      {'H', 7}, {'Z', -1}, {';', -1}, {0, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.menu, vMenuOfAltKey(bar, c.key)) << char(c.key);
  // "&&" is a literal ampersand, not a mark; a title without a mark has none.
  EXPECT_EQ(0, vMenuOfAltKey({"A && &Б"}, ','));
  // If "&&" were taken for a mark, a letter after it could be found; here neither title has a
  // mnemonic, so the answer is -1.
  EXPECT_EQ(-1, vMenuOfAltKey({"A && B", "Окно"}, 'B'));
  EXPECT_EQ(-1, vMenuOfAltKey({"Окно"}, 'J'));
}

// Outstanding lists come before everything else: the first row names two known sources and still
// waits. Once the lists are in, no update means done. With an update, both names must be found,
// otherwise the answer is quit, as it is for two empty names.
TEST(ConnectTimer, StopsOnceTheListsAreInAndStartsTheUpdateOnlyWithBothSources) {
  // Each source by its host and its display name.
  const std::vector<vString> hosts = {vString("localbase"),      vString("Local"),
                                      vString("/srv/updates"),   vString("Updates"),
                                      vString("Server.Example"), vString("Server.Example")};
  struct Case {
    bool outstanding, update;
    // Either name may be a host or a display name, in any case: "updates" matches the display name
    // "Updates" and "LOCAL" matches "Local". "localbase" with "elsewhere" gives quit, since one
    // known source is not enough.
    const char *source, *target;
    vConnectTick tick;
  } cases[] = {
      {true, true, "localbase", "server.example", vConnectTick::wait},
      {true, false, "", "", vConnectTick::wait},
      {false, false, "", "", vConnectTick::done},
      {false, true, "LOCALBASE", "server.example", vConnectTick::autoUpdate},
      {false, true, "localbase", "elsewhere", vConnectTick::quit},
      {false, true, "updates", "LOCAL", vConnectTick::autoUpdate},
      {false, true, "/srv/updates", "Local", vConnectTick::autoUpdate},
      {false, true, "Updates", "Elsewhere", vConnectTick::quit},
      {false, true, "", "", vConnectTick::quit},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.tick, vConnectTimerTick(c.outstanding, c.update, hosts, vString(c.source),
                                        vString(c.target)))
        << c.outstanding << c.update << c.source << " " << c.target;
}

} // namespace
