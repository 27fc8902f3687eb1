// The user list's exchange files: the users list file (INI) and the
// tab-separated text, written and read back, with lines written by hand.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/vdatetime.h"
#include "foundation/vinifile.h"
#include "users/vsecuserlist.h"

namespace {

// The process ID keeps test processes that run at the same time from overwriting each other's
// files.
std::string tempPath(const char* name) {
  return ::testing::TempDir() + "/users_" + std::to_string(getpid()) + "_" + name;
}

// Binary mode keeps the \r\n line ends as they are on disk. A file that cannot be opened gives an
// empty string.
std::string readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the caller goes on to read it.
void writeAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Makes a user on the heap with system 5, no super right, no digest, no rights words and no
// expiry; the tests hand it to a list.
vSecUser* makeUser(const char* login, uint32_t id) {
  auto* u = new vSecUser;
  u->setFields(login, "Name", "note", 5, 0, "VP", id);
  return u;
}

} // namespace

TEST(SecUserList, TextExportLinesByHand) {
  vSetPasswordIterations(1000);
  vSecUserList list;
  vSecUser* a = makeUser("anna", 1);
  a->setModuleRights(3, true, false, false, false, true);
  a->setDigest(vString("\x01\xAB", 2));
  a->setExpires(vDateTime(2030, 3, 15).getSeconds());
  vSecUser* b = makeUser("boris", 2);
  b->setModuleRights(8, true, true, true, true, false);
  // Added in reverse: the expected text has anna first, so the order of adding does not decide the
  // order of the lines.
  list.add(b);
  list.add(a);
  std::string path = tempPath("export.txt");
  ASSERT_TRUE(list.exportText(path.c_str()));
  // Each line carries a group for every module used by any user, here 3 and 8, with dashes where
  // the user has no right. The group has five marks although the header names only four. A user
  // without expiry is written as 31.12.2036, and the digest bytes 01 AB as hex.
  std::string expected =
      "Login\tName\tDescription\tSystem\tIsAdmin\tIsExpired\tExpiresDate\tType\tID\tPassword\t"
      "hashPassword\tmodID\tR\tW\tX\tC\r\n"
      "anna \tName \tnote \t5 \t0 \t0 \t15.03.2030 \tVP \t1 \t \t01AB "
      "\t3\tR\t-\t-\t-\tA\t8\t-\t-\t-"
      "\t-\t-\r\n"
      "boris \tName \tnote \t5 \t0 \t0 \t31.12.2036 \tVP \t2 \t \t "
      "\t3\t-\t-\t-\t-\t-\t8\tR\tW\tX\tC"
      "\t-\r\n";
  EXPECT_EQ(expected, readAll(path));

  // Read back into an empty list: the same users, rights and digests.
  vSecUserList back;
  ASSERT_TRUE(back.importText(path.c_str(), false));
  ASSERT_EQ(2, back.getCount());
  vSecUser* a2 = back.findByLogin("ANNA");
  ASSERT_NE(nullptr, a2);
  EXPECT_EQ(2, a2->getDigest().getLength());
  EXPECT_EQ(3u | vRightRead | vRightAttach, a2->rightsWord(3));
  // Anna's group for module 8 held only dashes, so the word has no right bits.
  EXPECT_EQ(8u, a2->rightsWord(8));
  EXPECT_EQ(vDateTime(2030, 3, 15).getSeconds(), a2->getExpires());
  EXPECT_EQ(8u | vRightRead | vRightWrite | vRightAdmin | vRightCopy,
            back.findByLogin("boris")->rightsWord(8));
  // The date 31.12.2036 is read back as no expiry, not as a real date.
  EXPECT_FALSE(back.findByLogin("boris")->hasExpiry());
  unlink(path.c_str());
}

TEST(SecUserList, TextImportLines) {
  vSetPasswordIterations(1000);
  // An id or word of 0 and a null password mean that the value is not checked. The first line has
  // four marks after the module and gains the attach right. The second has five, the last a dash,
  // and does not.
  struct Case {
    const char* name;
    const char* line;
    const char* login;
    uint32_t id;
    int32_t module;
    uint32_t word;
    const char* password; // checks when set
  } cases[] = {
      {"four right fields grant attachments",
       "u1 \tN \tD \t5 \t0 \t0 \t01.01.2030 \tVP \t7 \t \t \t4\tR\tW\t-\t-", "u1", 7, 4,
       4 | vRightRead | vRightWrite | vRightAttach, nullptr},
      {"a password replaces the digest",
       "u2 \tN \tD \t5 \t0 \t0 \t01.01.2030 \tVP \t8 \tpw \t0011 \t4\tR\t-\t-\t-\t-", "u2", 8, 4,
       4 | vRightRead, "pw"},
      {"two tabs shift every field", "u3 \t\tD \t5 \t0 \t0 \t01.01.2030 \tVP \t9 \t \t \t", "u3", 0,
       0, 0, nullptr},
  };
  for (const Case& c : cases) {
    std::string path = tempPath("import.txt");
    // The header is shorter than the exported one, yet it is still recognised and not counted as a
    // user.
    writeAll(path, std::string("Login\tName\tDescription\r\n") + c.line + "\r\n");
    vSecUserList list;
    ASSERT_TRUE(list.importText(path.c_str(), false)) << c.name;
    ASSERT_EQ(1, list.getCount()) << c.name;
    vSecUser* u = list.user(0);
    EXPECT_STREQ(c.login, u->getLogin().c_str()) << c.name;
    if (c.id) {
      EXPECT_EQ(c.id, u->getID()) << c.name;
    }
    if (c.word) {
      EXPECT_EQ(c.word, u->rightsWord(c.module)) << c.name;
    }
    if (c.password) {
      EXPECT_TRUE(u->checkPassword(c.password)) << c.name;
    }
    unlink(path.c_str());
  }
  // The shifted line: the description landed in the full name, the edition
  // in the description.
  std::string path = tempPath("shift.txt");
  // There is no header here, and the first line is still read as a user. The empty field between
  // the two tabs is skipped, so "D" moves from the third place to the second and "5" from the
  // fourth to the third. The blank before each tab is dropped.
  writeAll(path, "u3 \t\tD \t5 \t0 \t0 \t01.01.2030 \tVP \t9 \t \t \r\n");
  vSecUserList list;
  ASSERT_TRUE(list.importText(path.c_str(), false));
  EXPECT_STREQ("D", list.user(0)->getFullName().c_str());
  EXPECT_STREQ("5", list.user(0)->getDescription().c_str());
  unlink(path.c_str());
}

TEST(SecUserList, IniExportImport) {
  vSetPasswordIterations(1000);
  vSecUserList list;
  vSecUser* a = makeUser("anna", 31);
  a->setPassword("pw");
  // A time late in the day, because the file holds only the date and the import must give midnight
  // of 15.03.2030.
  a->setExpires(vDateTime(2030, 3, 15, 23, 59, 59).getSeconds());
  a->setModuleRights(3, true, false, true, false, true);
  // This entry is set so that its absence after the import can be checked.
  a->readStamp.addEntry(3, vPrmList());
  vSecUser* b = makeUser("boris", 32);
  list.add(a);
  list.add(b);
  std::string path = tempPath("users.ulf");
  {
    // The inner scope ends this object after the save, so the import below starts from what is in
    // the file.
    vIniFile ini(path.c_str());
    ASSERT_TRUE(list.exportIni(ini));
    // Unlike the text form, only granted rights are written, with no dashes for the others.
    EXPECT_STREQ("RXA", ini.getString("anna", "3").c_str());
    EXPECT_STREQ("31.12.2036", ini.getString("boris", "Expires").c_str());
    EXPECT_STREQ("False", ini.getString("boris", "isSuper").c_str());
    ASSERT_TRUE(ini.save());
  }
  vSecUserList back;
  // The file's anna must update this user rather than join it: the count stays at 2, and both the
  // login's spelling and the ID 5 are replaced.
  back.add(makeUser("ANNA", 5)); // updated, letter case ignored
  vIniFile ini(path.c_str());
  ASSERT_TRUE(back.importIni(ini, false));
  ASSERT_EQ(2, back.getCount());
  vSecUser* a2 = back.findByLogin("anna");
  EXPECT_STREQ("anna", a2->getLogin().c_str());
  EXPECT_EQ(31u, a2->getID());
  EXPECT_TRUE(a2->checkPassword("pw"));
  EXPECT_EQ(vDateTime(2030, 3, 15).getSeconds(), a2->getExpires()) << "the time of day is lost";
  EXPECT_EQ(3u | vRightRead | vRightAdmin | vRightAttach, a2->rightsWord(3));
  EXPECT_EQ(0, a2->readStamp.getCount()) << "restrictions are not written";
  EXPECT_FALSE(back.findByLogin("boris")->hasExpiry());
  EXPECT_EQ(32u, back.maxId());
  vSecUserList replaced;
  replaced.add(makeUser("zed", 1));
  // With true the users already in the list are dropped first; with false, as above, they are
  // merged with the file's.
  ASSERT_TRUE(replaced.importIni(ini, true));
  EXPECT_EQ(nullptr, replaced.findByLogin("zed"));
  unlink(path.c_str());
}
