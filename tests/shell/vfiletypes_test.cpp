// The program's file types on the desktop: the desktop entry checked by
// desktop-file-validate, the mime package compiled by update-mime-database,
// the user's folders taken from the environment, and the associations of
// other programs left as they are.
#include "shell/vfiletypes.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/vsystem.h"
#include "shell_test_util.h"

namespace {

using namespace shell_test;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(FileTypes, FoldersFollowTheEnvironment) {
  struct Case {
    const char *dataHome, *configHome, *dataDirs;
    std::string wantData, wantConfig;
    std::vector<std::string> wantDirs;
  } cases[] = {
      {nullptr,
       nullptr,
       nullptr,
       "/h/.local/share",
       "/h/.config",
       {"/usr/local/share", "/usr/share"}},
      {"/d", "/c", "/x:/y", "/d", "/c", {"/x", "/y"}},
      // Relative values do not count.
      {"rel", "rel", "rel:/y", "/h/.local/share", "/h/.config", {"/y"}},
      {"", "", "", "/h/.local/share", "/h/.config", {"/usr/local/share", "/usr/share"}},
  };
  for (const Case& c : cases) {
    vDesktopFolders f = vDesktopFoldersFrom(c.dataHome, c.configHome, c.dataDirs, "/h");
    EXPECT_EQ(c.wantData, f.dataHome);
    EXPECT_EQ(c.wantConfig, f.configHome);
    EXPECT_EQ(c.wantDirs, f.dataDirs);
  }
}

TEST(FileTypes, ProgramPathsBecomeValidExecLines) {
  struct Case {
    std::string path, exec;
  } cases[] = {
      {"/opt/vlaw/bin/vlaw", "Exec=/opt/vlaw/bin/vlaw %f"},
      {"/home/u/my build/vlaw", "Exec=\"/home/u/my build/vlaw\" %f"},
      {"/home/u/100%/vlaw", "Exec=/home/u/100%%/vlaw %f"},
      // Inside quotes '$' is escaped, and a desktop file doubles the backslash.
      {"/home/u/a$b c/vlaw", "Exec=\"/home/u/a\\\\$b c/vlaw\" %f"},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    std::string text = vDesktopEntryText(c.path, "Мерадина");
    EXPECT_TRUE(contains(text, c.exec + "\n")) << text;
    std::string file = scratch / "vlaw.desktop";
    writeFile(file, text);
    bool ok = false;
    std::string said = sh("desktop-file-validate '" + file + "' 2>&1", &ok);
    EXPECT_TRUE(ok && said.empty()) << c.path << ": " << said;
  }
}

// A fresh user: the entry, the package and the defaults land in the
// default folders under HOME; the mime database compiled from our package
// maps each extension to our type; a second start writes nothing.
TEST(FileTypes, AFreshUserGetsEntryPackageAndDefaults) {
  ScratchDir home;
  vDesktopFolders folders =
      vDesktopFoldersFrom(nullptr, nullptr, (home / "none").c_str(), home.path().c_str());
  vFileTypeReport first = vRegisterFileTypes(folders, "/opt/vlaw/bin/vlaw", "Мерадина", true);
  EXPECT_TRUE(first.changed);
  EXPECT_TRUE(first.error.empty()) << first.error;
  EXPECT_TRUE(first.taken.empty());

  std::string entry = home / ".local/share/applications/vlaw.desktop";
  bool ok = false;
  std::string said = sh("desktop-file-validate '" + entry + "' 2>&1", &ok);
  EXPECT_TRUE(ok && said.empty()) << said;
  EXPECT_TRUE(contains(readFile(entry),
                       "MimeType=application/x-vestorin32-mar;"
                       "application/x-vestorin3-lawlist;application/x-vq-find;"
                       "application/x-vestorin32-text;\n"));

  std::string globs = readFile(home / ".local/share/mime/globs2");
  for (const char* line :
       {"application/x-vestorin32-mar:*.vtq", "application/x-vestorin3-lawlist:*.vdq",
        "application/x-vq-find:*.vfq", "application/x-vestorin32-text:*.sdf"})
    EXPECT_TRUE(contains(globs, line)) << line << "\n" << globs;
  // The type's name as the database keeps it.
  EXPECT_TRUE(contains(readFile(home / ".local/share/mime/application/x-vestorin3-lawlist.xml"),
                       "Весторин Список документов"));

  std::string apps = readFile(home / ".config/mimeapps.list");
  EXPECT_EQ(
      "[Default Applications]\n"
      "application/x-vestorin32-mar=vlaw.desktop;\n"
      "application/x-vestorin3-lawlist=vlaw.desktop;\n"
      "application/x-vq-find=vlaw.desktop;\n"
      "application/x-vestorin32-text=vlaw.desktop;\n",
      apps);

  vFileTypeReport second = vRegisterFileTypes(folders, "/opt/vlaw/bin/vlaw", "Мерадина", true);
  EXPECT_FALSE(second.changed);
  // A moved program is written again.
  EXPECT_TRUE(vRegisterFileTypes(folders, "/usr/bin/vlaw", "Мерадина", false).changed);
  EXPECT_TRUE(contains(readFile(entry), "Exec=/usr/bin/vlaw %f"));
}

// Another program owns ".vdq" in the system's database and is the user's
// default for search bookmarks: both stay so.
TEST(FileTypes, OtherProgramsKeepTheirExtensionsAndDefaults) {
  ScratchDir home;
  vCreateFolder((home / "system/mime").c_str());
  writeFile(home / "system/mime/globs2",
            "# comment\n50:application/x-other-list:*.VDQ\n50:text/plain:*.txt\n");
  vCreateFolder((home / "config").c_str());
  const std::string before =
      "[Added Associations]\ntext/plain=gedit.desktop;\n\n"
      "[Default Applications]\napplication/x-vq-find=other.desktop;\n\n"
      "[Removed Associations]\n";
  writeFile(home / "config/mimeapps.list", before);
  vDesktopFolders folders = vDesktopFoldersFrom((home / "data").c_str(), (home / "config").c_str(),
                                                (home / "system").c_str(), home.path().c_str());
  vFileTypeReport report = vRegisterFileTypes(folders, "/opt/vlaw/bin/vlaw", "Мерадина", false);
  EXPECT_EQ(std::vector<std::string>{"vdq"}, report.taken);

  std::string package = readFile(home / "data/mime/packages/vlaw.xml");
  EXPECT_FALSE(contains(package, "*.vdq"));
  EXPECT_TRUE(contains(package, "<mime-type type=\"application/x-vestorin3-lawlist\">"));
  EXPECT_TRUE(contains(package, "*.vfq"));

  EXPECT_EQ(
      "[Added Associations]\ntext/plain=gedit.desktop;\n\n"
      "[Default Applications]\napplication/x-vq-find=other.desktop;\n"
      "application/x-vestorin32-mar=vlaw.desktop;\n"
      "application/x-vestorin3-lawlist=vlaw.desktop;\n"
      "application/x-vestorin32-text=vlaw.desktop;\n\n"
      "[Removed Associations]\n",
      readFile(home / "config/mimeapps.list"));
}

// The process's own environment: XDG_DATA_HOME decides where the entry goes.
TEST(FileTypes, TheProcessFoldersHonourXdgDataHome) {
  ScratchDir home;
  std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (home / "elsewhere").c_str(), 1);
  vDesktopFolders folders = vDesktopFoldersOfProcess();
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(home / "elsewhere", folders.dataHome);
}

} // namespace
