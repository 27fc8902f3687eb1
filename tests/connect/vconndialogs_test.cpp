// The connection dialogs' decisions without a window: proxy lists and the
// system's proxy, the countdown, the module folders, hot-key words and the
// found-module ticks.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "connect/vconndialogs.h"
#include "connect/vconntexts.h"
#include "foundation/vcodepage.h"
#include "foundation/vstatus.h"
#include "storage/storage_test_util.h"

namespace {

// Dialog texts are held in code page 1251 while the expected strings in this source are UTF-8, so
// a Russian text has to be converted before the two can be compared.
std::string utf8(const vString& s) {
  return vFromCp1251(s.c_str());
}

TEST(ProxyList, HostAndPort) {
  struct Case {
    const char* list;
    bool found;
    const char* host;
    const char* port;
  };
  const Case cases[] = {
      {"http=10.0.0.5:3128 ftp=10.0.0.6:21", true, "10.0.0.5", "3128"},
      {"10.0.0.5", true, "10.0.0.5", "80"},
      {"ftp=10.0.0.6:21 http=proxy.lan:8080", true, "proxy.lan", "8080"},
      {"proxy.lan 8000", true, "proxy.lan", "8000"},
      {"", false, "", "80"},
  };
  for (const Case& c : cases) {
    vString host, port;
    EXPECT_EQ(c.found, vParseProxyList(c.list, host, port)) << c.list;
    EXPECT_EQ(c.host, std::string(host.c_str())) << c.list;
    EXPECT_EQ(c.port, std::string(port.c_str())) << c.list;
  }
}

TEST(ProxyList, DetectedFromTheEnvironmentThenGSettings) {
  std::map<std::string, std::string> env, gs;
  // An unset variable is reported as a null pointer, as getenv does. The pointer returned for a
  // set one points into the map's string, so it holds until that entry is changed.
  auto readEnv = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  auto readGs = [&](const char* schema, const char* key) {
    auto it = gs.find(std::string(schema) + " " + key);
    return it == gs.end() ? std::string() : it->second;
  };
  vDetectedProxy p;
  EXPECT_FALSE(vDetectProxy(readEnv, readGs, p)) << "nothing set";

  // The values look like the printed output of gsettings: strings in single quotes, a bare number,
  // and a newline at the end. Detection has to strip all of that to arrive at http=gs.lan:3129.
  gs["org.gnome.system.proxy mode"] = "'manual'\n";
  gs["org.gnome.system.proxy.http host"] = "'gs.lan'\n";
  gs["org.gnome.system.proxy.http port"] = "3129\n";
  ASSERT_TRUE(vDetectProxy(readEnv, readGs, p));
  EXPECT_EQ("http=gs.lan:3129", std::string(p.list.c_str()));

  env["HTTP_PROXY"] = "http://upper.lan:81/";
  ASSERT_TRUE(vDetectProxy(readEnv, readGs, p));
  EXPECT_EQ("http=upper.lan:81", std::string(p.list.c_str())) << "the environment first";

  // Both spellings are set from here on, and the lower-case one has to win. The detected list goes
  // back through vParseProxyList, which ties the form one function writes to the form the other
  // reads, while login and password arrive separately.
  env["http_proxy"] = "http://joe:pw@10.0.0.5:3128/";
  vDetectedProxy q;
  ASSERT_TRUE(vDetectProxy(readEnv, readGs, q));
  vString host, port;
  ASSERT_TRUE(vParseProxyList(q.list.c_str(), host, port));
  EXPECT_EQ("10.0.0.5", std::string(host.c_str()));
  EXPECT_EQ("3128", std::string(port.c_str()));
  EXPECT_EQ("joe", std::string(q.login.c_str()));
  EXPECT_EQ("pw", std::string(q.password.c_str()));
}

TEST(Countdown, FromTheSettingOrFifteenThenApplies) {
  EXPECT_FALSE(vCountdown::countsFor(0));
  EXPECT_FALSE(vCountdown::countsFor(erBadLogin)) << "0x013227DD is a login refusal";
  EXPECT_FALSE(vCountdown::countsFor(erLoginInUse));
  EXPECT_FALSE(vCountdown::countsFor(erAccessExpired));
  EXPECT_TRUE(vCountdown::countsFor(erNetReceive));
  EXPECT_TRUE(vCountdown::countsFor(erHostNotFound));
  EXPECT_TRUE(vCountdown::countsFor(erClientVersion));

  vCountdown c;
  EXPECT_EQ("OK", utf8(c.okText()));
  c.start(0);
  EXPECT_EQ("OK = 15 сек.", utf8(c.okText()));
  // A setting of 0 stands for fifteen seconds. Fourteen ticks return false and leave 1 on the
  // button; the fifteenth returns true and ends the count.
  for (int i = 0; i < 14; ++i) EXPECT_FALSE(c.tick()) << i;
  EXPECT_EQ("OK = 1 сек.", utf8(c.okText()));
  EXPECT_TRUE(c.tick()) << "OK runs at the limit";
  EXPECT_FALSE(c.running());
  EXPECT_EQ("OK", utf8(c.okText()));
  c.start(3);
  EXPECT_EQ("OK = 3 сек.", utf8(c.okText()));
  // After stop() a tick answers false, so a caller that presses OK on true no longer does so.
  c.stop();
  EXPECT_FALSE(c.tick()) << "\"Дополнительно ...\" ended it";
}

TEST(ModuleFolders, MatchedWithoutCaseElseAsWritten) {
  storage_test::ScratchDir dir;
  // Images is left out on purpose to show the fallback, and ARXIV is made in upper case because
  // the result has to carry the spelling found on the disk.
  std::filesystem::create_directories(dir / "mod/ARXIV");
  std::filesystem::create_directories(dir / "mod/src");
  storage_test::writeFile(dir / "mod/b.mdf", "[Module]\n");
  vModuleFolders f = vFillModuleFolders((dir / "mod").c_str());
  EXPECT_EQ(dir / "mod/ARXIV", std::string(f.texts.c_str()));
  EXPECT_EQ(dir / "mod/Images", std::string(f.pictures.c_str())) << "missing: as written";
  EXPECT_EQ(dir / "mod/src", std::string(f.sources.c_str()));
  EXPECT_EQ(dir / "mod/b.mdf", std::string(vFindDescription((dir / "mod").c_str()).c_str()));
  EXPECT_TRUE(vFindDescription((dir / "mod/src").c_str()).isEmpty());
}

TEST(HotKeys, NoModifierBecomesCtrl) {
  struct Case {
    uint8_t vk, mods;
    uint16_t word;
    const char* text;
  };
  // The low byte of the word is the key and the high byte the modifiers: 0x01 Shift, 0x02 Ctrl,
  // 0x04 Alt, so Ctrl+Alt is 0x06. The extended bit 0x08 does not count as a modifier: '1' with it
  // alone still gains Ctrl and becomes 0x0A00. Key 0 gives word 0 whatever the modifiers.
  const Case cases[] = {
      {'M', 0, 0x0200 | 'M', "Ctrl+M"},
      {'M', vHotKeyShift, 0x0100 | 'M', "Shift+M"},
      {0x74, vHotKeyAlt | vHotKeyControl, 0x0600 | 0x74, "Ctrl+Alt+F5"},
      {'1', vHotKeyExt, 0x0A00 | '1', "Ctrl+1"},
      {0, vHotKeyAlt, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.word, vHotKeyWord(c.vk, c.mods)) << c.text;
    EXPECT_EQ(c.text, std::string(vHotKeyText(c.word).c_str()));
  }
  vConnWindowHooks keys;
  EXPECT_TRUE(vHotKeyConflict(0x0200 | 'M', keys).isEmpty()) << "no lookup: every key is free";
  // Returning false means the key is free. Returning true with an empty description still reports
  // a conflict, with "Нет описания" in place of the name.
  keys.findShortcut = [](uint16_t key, vString& d) {
    if (key != (0x0200 | 'M')) return false;
    d.clear();
    return true;
  };
  std::string q = utf8(vHotKeyConflict(0x0200 | 'M', keys));
  EXPECT_NE(std::string::npos,
            q.find("Комбинация клавиш \"Ctrl+M\" уже назначена для команды: Нет описания"));
  EXPECT_TRUE(vHotKeyConflict(0x0200 | 'N', keys).isEmpty());
}

TEST(FoundTicks, OkFollowsTheTicks) {
  vFoundTicks t(3);
  EXPECT_FALSE(t.okEnabled());
  t.flip(1);
  EXPECT_TRUE(t.okEnabled());
  // Item 1 has now been flipped twice and is off again, so item 2 alone is chosen; flipping that
  // one as well empties the choice and disables OK.
  t.flip(2);
  t.flip(1);
  EXPECT_EQ(std::vector<size_t>{2}, t.chosen());
  t.flip(2);
  EXPECT_FALSE(t.okEnabled());
}

} // namespace
