// The settings object over the profile: defaults, malformed values, the
// automatic-update passwords and the histories, read back by an outside INI
// reader (crudini).
#include "shell/vappsettings.h"

#include <sys/stat.h>

#include "connect/vsavedpassword.h"
#include "foundation/vinifile.h"
#include "shell_test_util.h"

namespace {

using shell_test::cp;
using shell_test::sh;

// The tests write a profile or let the settings object save one, load it into a fresh CAppSettings
// through vIniFile, and compare fields. What was saved is also checked on disk, as raw text or
// through an outside INI reader. saveAll only fills the vIniFile, so save() has to succeed before
// the file is looked at. The base fixture keeps the password key in the scratch folder for the
// length of each test.
class Settings : public shell_test::HooksFixture {
 protected:
  std::string profilePath() { return scratch / "vlaw.ini"; }
  // Two letters a byte, as the profile spells binary values.
  static std::string letters(const std::string& bytes) {
    std::string out;
    // The low half of a byte comes first, so 'V' (0x56) becomes "GF". The unsigned type keeps
    // bytes from 0x80 up from turning negative, which would push the shifted half outside 'A' to
    // 'P'.
    for (unsigned char c : bytes) {
      out += char('A' + (c & 0x0F));
      out += char('A' + (c >> 4));
    }
    return out;
  }
  // Lays each value out as four bytes, lowest first, whatever the host's byte order: 30 gives 1E
  // 00 00 00, which letters() then spells "OBAAAAAA". The cast to unsigned makes the shift well
  // defined for negative values too.
  static std::string words(std::initializer_list<int32_t> values) {
    std::string out;
    for (int32_t v : values)
      for (int i = 0; i < 4; ++i) out += char(uint32_t(v) >> (8 * i));
    return out;
  }
  // Reads the file on disk, not the vIniFile in memory. A failed lookup returns "<missing>", so an
  // absent key can be told from a key with an empty value. Section and key go to the shell
  // unquoted and must be plain words.
  std::string crudini(const char* section, const char* key) {
    bool ok = false;
    std::string out = sh("crudini --get '" + profilePath() + "' " + section + " " + key, &ok);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return ok ? out : "<missing>";
  }
};

TEST_F(Settings, AnEmptyProfileGivesTheDefaults) {
  vIniFile ini(profilePath().c_str());
  CAppSettings s;
  s.loadAll(ini);
  const int32_t expected[soCount] = {0, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 5};
  for (int i = 0; i < soCount; ++i) EXPECT_EQ(expected[i], s.startOptions[i]) << "word " << i;
  EXPECT_EQ(1, s.mainBookMode);
  EXPECT_EQ(0u, s.mainStyle);
  EXPECT_EQ(vRect32{}, s.mainPos);
  EXPECT_EQ(1, s.imageOpt);
  EXPECT_STREQ("***", s.exportLayout.blockSeparator.c_str());
  EXPECT_STREQ("*****", s.exportLayout.documentSeparator.c_str());
  EXPECT_EQ(1, s.exportLayout.runEditor);
  EXPECT_EQ(1, s.exportLayout.exportText);
  EXPECT_EQ(0, s.exportLayout.exportCard);
  EXPECT_TRUE(s.exportLayout.exportFolder.isEmpty());
  EXPECT_STREQ("Times New Roman", s.docListFont.faceName);
  EXPECT_EQ(204, s.docListFont.charSet);
  EXPECT_STREQ("MS Sans Serif", s.dialogFont.faceName);
  EXPECT_EQ(-11, s.dialogFont.height);
  // The value depends on who runs the test, so only its presence is checked.
  EXPECT_FALSE(s.dialUserName.isEmpty()) << "the process's user";
  EXPECT_EQ(0, s.dialOpt);
  EXPECT_TRUE(s.autoUpdateSourcePassword.isEmpty());
}

TEST_F(Settings, StartOptionsOfAWrongLengthAreIgnored) {
  // Twelve words of four bytes make 48, the one accepted length; the other two miss it by a byte
  // on either side.
  for (size_t length : {47u, 48u, 49u}) {
    // Thirteen words give 52 bytes, enough to cut 49 from. The value 7 differs from both defaults
    // checked below, 1 and 5, so a partly applied value would show.
    std::string bytes = words({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}).substr(0, length);
    shell_test::writeFile(profilePath(),
                          "[StartSection]\r\nStartOptions=" + letters(bytes) + "\r\n");
    vIniFile ini(profilePath().c_str());
    CAppSettings s;
    s.loadAll(ini);
    EXPECT_EQ(length == 48 ? 7 : 1, s.startOptions[soOpenSearchAtStart]) << length;
    EXPECT_EQ(length == 48 ? 7 : 5, s.startOptions[soRefreshSeconds]) << length;
  }
  // Three words are 12 bytes, one short of the four that a rectangle takes.
  shell_test::writeFile(profilePath(),
                        "[PosSection]\r\nMainPos=" + letters(words({1, 2, 3})) + "\r\n");
  vIniFile ini(profilePath().c_str());
  CAppSettings s;
  s.loadAll(ini);
  EXPECT_EQ(vRect32{}, s.mainPos) << "MainPos of 12 bytes";
}

TEST_F(Settings, AnOldPasswordIsReadAndSavedEncrypted) {
  // The older form: each byte XOR the login's byte, past the login XOR its
  // position. "secret-password" is longer than the login "adm".
  const std::string login = "adm", password = "secret-password";
  // Both branches are used: byte 0 is 's' ^ 'a' = 0x12, spelled "CB", and byte 3, past the login,
  // is 'r' ^ 3 = 0x71, spelled "BH".
  std::string old;
  for (size_t i = 0; i < password.size(); ++i)
    old += char(password[i] ^ (i < login.size() ? login[i] : char(i & 0xFF)));
  shell_test::writeFile(profilePath(), "[AutoUpdate]\r\nAutoUpdateSource=ftp.example\r\nAUSL=" +
                                           login + "\r\nAUSP=" + letters(old) + "\r\n");
  {
    vIniFile ini(profilePath().c_str());
    CAppSettings s;
    s.loadAll(ini);
    EXPECT_STREQ(password.c_str(), s.autoUpdateSourcePassword.c_str());
    EXPECT_STREQ("ftp.example", s.autoUpdateSource.c_str());
    s.autoUpdateTargetLogin = "target";
    s.autoUpdateTargetPassword = cp("другой").c_str();
    s.saveAll(ini, nullptr);
    ASSERT_TRUE(ini.save());
  }
  std::string text = shell_test::readFile(profilePath());
  EXPECT_EQ(std::string::npos, text.find(letters(old))) << "the XOR form is gone";
  EXPECT_EQ(std::string::npos, text.find(password));
  // The password merely spelled in letters would be as readable as plain text, so that form must
  // be absent too.
  EXPECT_EQ(std::string::npos, text.find(letters(password)));
  // Encrypted values start with "VPW1".
  EXPECT_EQ(letters("VPW1"), crudini("AutoUpdate", "AUSP").substr(0, 8));
  // Four bytes of prefix take eight letters.
  EXPECT_EQ(letters("VPW1"), crudini("AutoUpdate", "AUTP").substr(0, 8));
  struct stat st {};
  ASSERT_EQ(0, ::stat((scratch / "keys/password.key").c_str(), &st));
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(0600u, st.st_mode & 0777) << "the key file is the user's alone";
  // A new vIniFile and a new settings object make sure the passwords come from the file and the
  // key, not from memory.
  vIniFile again(profilePath().c_str());
  CAppSettings s;
  s.loadAll(again);
  EXPECT_STREQ(password.c_str(), s.autoUpdateSourcePassword.c_str());
  EXPECT_EQ(cp("другой"), s.autoUpdateTargetPassword.c_str());
  // An empty password leaves no key behind.
  s.autoUpdateSourcePassword.clear();
  s.saveAll(again, nullptr);
  ASSERT_TRUE(again.save());
  // The key itself must be gone; an empty value left behind would read as "" here.
  EXPECT_EQ("<missing>", crudini("AutoUpdate", "AUSP"));
}

TEST_F(Settings, EverythingSurvivesASaveAndTheTextReadsOutside) {
  {
    vIniFile ini(profilePath().c_str());
    CAppSettings s;
    s.loadAll(ini);
    s.startOptions[soStartModule] = 12;
    s.startOptions[soRefreshSeconds] = 30;
    s.multiWindowResult = 1;
    s.searchHistory.add(cp("первый"));
    s.searchHistory.add(cp("второй"));
    s.exportLayout.exportFolder = "/export";
    s.exportLayout.exportCard = 1;
    s.imageOpt = 0;
    s.docListColor = 0x00102030;
    // The rectangle, the style and the book mode, in that order. The book mode 0 differs from the
    // default 1, so reading 0 back proves that it was taken from the placement.
    vMainPlacement placement{{10, 20, 810, 620}, 0x00CF0000, 0};
    s.saveAll(ini, &placement);
    ASSERT_TRUE(ini.save());
  }
  EXPECT_EQ(letters(words({10, 20, 810, 620})), crudini("PosSection", "MainPos"));
  // The style is stored as a decimal number, 13565952, unlike the rectangle, which is stored as
  // letters.
  EXPECT_EQ(std::to_string(0x00CF0000), crudini("PosSection", "MainStyle"));
  EXPECT_EQ("0", crudini("PosSection", "MainBookMode"));
  // The newest entry comes first, and '@' ends every entry, the last one included.
  EXPECT_EQ(letters(cp("второй@первый@")), crudini("HistSection", "SearchPos"));
  // Only the first and last words were changed; the ten between them are the defaults, since the
  // whole array is written as one value.
  EXPECT_EQ(letters(words({12, 0, 1, 0, 1, 1, 1, 1, 1, 0, 1, 30})),
            crudini("StartSection", "StartOptions"));
  EXPECT_EQ("0", crudini("DialSection", "DialOpt"));

  vIniFile ini(profilePath().c_str());
  CAppSettings s;
  s.loadAll(ini);
  EXPECT_EQ(12, s.startOptions[soStartModule]);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ((vRect32{10, 20, 810, 620}), s.mainPos);
  EXPECT_EQ(0, s.mainBookMode);
  EXPECT_EQ(1, s.multiWindowResult);
  EXPECT_EQ((std::vector<std::string>{cp("второй"), cp("первый")}), s.searchHistory.entries());
  EXPECT_STREQ("/export", s.exportLayout.exportFolder.c_str());
  EXPECT_EQ(1, s.exportLayout.exportCard);
  EXPECT_EQ(0, s.imageOpt);
  EXPECT_EQ(0x00102030u, s.docListColor);
  // A start module set in the options wins over the one passed in; 0 means none is set, and then
  // the passed 3 is returned.
  EXPECT_EQ(12, vStartModuleToSave(s, 3));
  s.startOptions[soStartModule] = 0;
  EXPECT_EQ(3, vStartModuleToSave(s, 3));

  // Without a main window the placement stays as it was.
  s.mainBookMode = 1;
  // The field is 1 in memory, yet the file must keep the 0 saved before, because a null placement
  // writes no book mode.
  s.saveAll(ini, nullptr);
  ASSERT_TRUE(ini.save());
  EXPECT_EQ("0", crudini("PosSection", "MainBookMode"));
}

TEST_F(Settings, HistoriesAreStoredInWholeEntries) {
  vStringHistory history;
  history.load("a@@b@c");
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), history.entries()) << "two '@' in a row";
  history.load("1@2@3@4@5@6@7@8@9@10@11@12@");
  EXPECT_EQ(12u, history.entries().size()) << "nothing cut when loading";
  // Adding applies the limit that loading does not: twelve entries and a new one come down to ten.
  history.add("new");
  EXPECT_EQ(10u, history.entries().size());
  EXPECT_EQ("new", history.entries()[0]);
  history.add("5");
  EXPECT_EQ("5", history.entries()[0]);
  EXPECT_EQ(10u, history.entries().size());

  // Ten entries of 200 bytes: only whole entries that fit in 1022 bytes.
  vIniFile ini(profilePath().c_str());
  CAppSettings s;
  // Added from 'a' to 'j', so 'j' is the newest and stands first in the saved value.
  for (char c = 'a'; c < 'a' + 10; ++c) s.wordFindHistory.add(std::string(200, c));
  s.saveAll(ini, nullptr);
  ASSERT_TRUE(ini.save());
  vIniFile again(profilePath().c_str());
  CAppSettings t;
  t.loadAll(again);
  // With its '@' an entry takes 201 bytes: five need 1005 and fit in 1022, six would need 1206. A
  // cut at the byte limit would leave a sixth entry of 17 bytes, which the size check below would
  // catch.
  ASSERT_EQ(5u, t.wordFindHistory.entries().size());
  for (const std::string& entry : t.wordFindHistory.entries()) EXPECT_EQ(200u, entry.size());
  EXPECT_EQ(std::string(200, 'j'), t.wordFindHistory.entries()[0]) << "the newest kept";
}

} // namespace
