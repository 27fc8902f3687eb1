// The work folder's decision, the transliteration table, the plural of
// "документ" and the lock probe.
#include "shell/vworkfolder.h"

#include <fcntl.h>
#include <unistd.h>

#include "shell_test_util.h"

namespace {

using shell_test::cp;

// Covers four independent helpers: the word after a document count, Latin spelling of names, the
// choice of the work folder and the lock probe. The first two and the folder's decision are plain
// tables of input and expected text. The remaining tests touch the process environment, real files
// and a second process, so their order of steps matters.
TEST(DocumentCountText, PluralOfEveryEnding) {
  struct Case {
    uint32_t count;
    const char* word;
  };
  // The last two digits decide before the last one: 21 ends in 1 and takes the singular, but 111
  // ends in 11 and takes "документов". 4294967291 ends in 91, so it is singular too; read as a
  // signed 32-bit number it would be negative.
  const Case cases[] = {
      {1, " документ"},     {21, " документ"},          {101, " документ"},  {2, " документа"},
      {3, " документа"},    {4, " документа"},          {22, " документа"},  {104, " документа"},
      {0, " документов"},   {5, " документов"},         {11, " документов"}, {12, " документов"},
      {14, " документов"},  {19, " документов"},        {25, " документов"}, {111, " документов"},
      {112, " документов"}, {4294967291u, " документ"},
  };
  for (const Case& c : cases) EXPECT_EQ(cp(c.word), DocumentCountText(c.count)) << c.count;
}

TEST(TransliterateName, TheTableLetterByLetter) {
  struct Case {
    const char* utf8;
    bool keepDots;
    const char* latin;
  };
  // One letter may give several, as Щ gives SCH, so the result can be longer than the name. Ъ and
  // Ь become an underscore, as do blanks, slashes and, unless keepDots is set, dots.
  const Case cases[] = {
      {"АБВГДЕЖЗИЙКЛМНОП", false, "ABVGDEZHZIJKLMNOP"},
      {"РСТУФХЦЧШЩЪЫЬЭЮЯ", false, "RSTUFHCCHSHSCH_Y_AYUYA"},
      {"абвгдежзийклмноп", false, "abvgdezhzijklmnop"},
      {"рстуфхцчшщъыьэюя", false, "rstufhcchshsch_y_ayuya"},
      {"Ёё", false, "Ee"},
      {"Тест", false, "Test"},
      {"ivan.petrov", false, "ivan_petrov"},
      {"ivan.petrov", true, "ivan.petrov"},
      {"Иван Петров", false, "Ivan_Petrov"},
      {"a-b_c(1)", false, "a-b_c(1)"},
      {"x/y\\z:*?", false, "x_y_z___"},
      {"Її", false, "__"}, // letters of the code page outside Russian
  };
  for (const Case& c : cases)
    EXPECT_STREQ(c.latin, TransliterateName(cp(c.utf8).c_str(), c.keepDots).c_str()) << c.utf8;
}

TEST(WorkFolder, WorkPathUserAndTheXdgFallback) {
  struct Case {
    const char* workPath;
    const char* user;
    const char* xdg;
    const char* home;
    const char* folder;
  };
  // A relative work path starts from the program folder, so "../shared" under /opt/vlaw/ gives
  // /opt/shared. With an empty work path the user name plays no part, and a relative XDG value is
  // passed over for the home folder.
  const Case cases[] = {
      {"/data", "Тест", nullptr, "/home/u", "/data/Test/VP/"},
      {"/data/", "ivan.petrov", nullptr, "/home/u", "/data/ivan_petrov/VP/"},
      {"/data", "Иван Петров", nullptr, "/home/u", "/data/Ivan_Petrov/VP/"},
      {"work", "u", nullptr, "/home/u", "/opt/vlaw/work/u/VP/"},
      {"../shared", "u", nullptr, "/home/u", "/opt/shared/u/VP/"},
      {"/data", "", nullptr, "/home/u", "/data/VP/"},
      {"", "u", "/xdg/config", "/home/u", "/xdg/config/vlaw/"},
      {"", "u", "relative/config", "/home/u", "/home/u/.config/vlaw/"},
      {"", "u", nullptr, "/home/u", "/home/u/.config/vlaw/"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.folder, vResolveWorkFolder(c.workPath, cp(c.user), "/opt/vlaw/", c.xdg, c.home))
        << c.workPath << " " << c.user;
}

TEST(WorkFolder, IsMadeOnceAndReachesTheConnectionLayer) {
  shell_test::ScratchDir scratch;
  std::string xdg = scratch / "config";
  setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  // The folder is remembered once found, so the reset must follow setenv and precede the first
  // GetUserWorkFolder.
  ResetUserWorkFolder();
  vString folder = GetUserWorkFolder();
  EXPECT_EQ(xdg + "/vlaw/", folder.c_str());
  EXPECT_TRUE(vFileExists(folder.c_str()));
  // The data sources' port, given the folder, keeps it as it is.
  vShellPort port;
  port.workFolder = folder;
  EXPECT_STREQ(folder.c_str(), port.userWorkFolder().c_str());
  setenv("XDG_CONFIG_HOME", "/elsewhere", 1);
  EXPECT_STREQ(folder.c_str(), GetUserWorkFolder().c_str()) << "fixed for the process";
  // Forgets the scratch folder, so that later tests in this process do not get it.
  ResetUserWorkFolder();
  unsetenv("XDG_CONFIG_HOME");
}

TEST(IsFileLocked, MissingPlainReadOnlyAndLockedFiles) {
  shell_test::ScratchDir scratch;
  std::string file = scratch / "list.vdq";
  EXPECT_FALSE(IsFileLocked(file.c_str())) << "a missing file is not locked";
  shell_test::writeFile(file, "x");
  EXPECT_FALSE(IsFileLocked(file.c_str()));

  // Another process holds a lock (Python's fcntl, not our code) until told
  // to let go.
  std::string ready = scratch / "ready";
  std::string go = scratch / "go";
  // The script creates the ready file only after it holds the lock, and ends, dropping the lock,
  // once the go file exists.
  std::string command = "python3 -c \"import fcntl,os,time\nf=open('" + file +
                        "','r+')\nfcntl.lockf(f,fcntl.LOCK_EX)\nopen('" + ready +
                        "','w').close()\nwhile not os.path.exists('" + go +
                        "'): time.sleep(0.01)\" &";
  // The trailing & lets the shell return at once, so 0 does not mean that the lock is held yet;
  // the loop below waits up to about 5 seconds for that.
  ASSERT_EQ(0, std::system(command.c_str()));
  for (int i = 0; i < 500 && !vFileExists(ready.c_str()); ++i) usleep(10000);
  ASSERT_TRUE(vFileExists(ready.c_str()));
  EXPECT_TRUE(IsFileLocked(file.c_str())) << "locked by another process";
  shell_test::writeFile(go, "");
  bool released = false;
  // The lock goes a moment after the go file appears, so the probe is repeated until it first
  // reports the file free.
  for (int i = 0; i < 500 && !(released = !IsFileLocked(file.c_str())); ++i) usleep(10000);
  EXPECT_TRUE(released);

  // An open-file-description lock of this process, on another open of the file.
  int fd = ::open(file.c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  // Such a lock belongs to the open file, not the process, so it conflicts with another open made
  // here; an ordinary fcntl lock would not. The zeroed length covers the whole file.
  ASSERT_EQ(0, ::fcntl(fd, F_OFD_SETLK, &lock));
  EXPECT_TRUE(IsFileLocked(file.c_str()));
  ::close(fd);
  // Closing the only descriptor of that open released the lock.
  EXPECT_FALSE(IsFileLocked(file.c_str()));

  // Root may open the file for writing whatever its mode, so the check would fail there.
  if (::geteuid() != 0) {
    ::chmod(file.c_str(), 0400);
    EXPECT_TRUE(IsFileLocked(file.c_str())) << "cannot be opened for writing";
  }
}

} // namespace
