// File names between code page 1251 and the system's UTF-8: the conversion
// checked against bytes Python's codecs give ('…'.encode('cp1251') and
// .encode('utf-8')), and on the disk: new files and folders appear under
// their UTF-8 names, files an earlier version wrote under code page 1251
// bytes keep opening, and listings give names back in the system's form.
#include "foundation/vhostpath.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "foundation/vdirenum.h"
#include "foundation/vfilestream.h"
#include "foundation/vinifile.h"
#include "foundation/vsystem.h"

namespace {

namespace fs = std::filesystem;

// "Закладки", "Законы", "Экспорт.htm", "Мои" in both encodings (Python).
const std::string kBookmarksCp = "\xc7\xe0\xea\xeb\xe0\xe4\xea\xe8";
const std::string kBookmarksUtf8 =
    "\xd0\x97\xd0\xb0\xd0\xba\xd0\xbb\xd0\xb0\xd0\xb4\xd0\xba\xd0\xb8";
const std::string kLawsCp = "\xc7\xe0\xea\xee\xed\xfb";
const std::string kLawsUtf8 = "\xd0\x97\xd0\xb0\xd0\xba\xd0\xbe\xd0\xbd\xd1\x8b";
const std::string kExportCp = "\xdd\xea\xf1\xef\xee\xf0\xf2.htm";
const std::string kExportUtf8 = "\xd0\xad\xd0\xba\xd1\x81\xd0\xbf\xd0\xbe\xd1\x80\xd1\x82.htm";
const std::string kMineUtf8 = "\xd0\x9c\xd0\xbe\xd0\xb8";

TEST(HostPath, TextForms) {
  struct Case {
    std::string given, host;
  } cases[] = {
      {"/tmp/base/law.mdf", "/tmp/base/law.mdf"},                                 // ASCII
      {"/tmp/" + kBookmarksCp + "/a.txt", "/tmp/" + kBookmarksUtf8 + "/a.txt"},   // 1251
      {"/tmp/" + kBookmarksUtf8 + "/a.txt", "/tmp/" + kBookmarksUtf8 + "/a.txt"}, // UTF-8 stays
      // A folder of the command line (UTF-8) with a stored name (1251) in it.
      {"/home/" + kMineUtf8 + "/" + kExportCp, "/home/" + kMineUtf8 + "/" + kExportUtf8},
      {kLawsCp, kLawsUtf8}, // relative
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.host, vHostPathText(c.given)) << c.given;

  struct Utf8 {
    std::string text;
    bool valid;
  } utf8[] = {
      {"plain", true},
      {kBookmarksUtf8, true},
      {kBookmarksCp, false},
      {"\xc0\xaf", false},         // overlong '/'
      {"\xed\xa0\x80", false},     // a surrogate
      {"\xd0", false},             // cut short
      {"\xf4\x90\x80\x80", false}, // past U+10FFFF
      {"\xf0\x9f\x98\x80", true},
  };
  for (const Utf8& u : utf8) EXPECT_EQ(u.valid, vIsUtf8(u.text)) << u.text;

  // Listing names come back in the system's form where it can hold them.
  EXPECT_EQ(kBookmarksCp, vNameFromHost(kBookmarksUtf8.c_str()));
  EXPECT_EQ(kBookmarksCp, vNameFromHost(kBookmarksCp.c_str()));     // an old name as it is
  EXPECT_EQ("\xf0\x9f\x98\x80", vNameFromHost("\xf0\x9f\x98\x80")); // outside 1251
  EXPECT_EQ("law.dbd", vNameFromHost("law.dbd"));
}

class HostPathDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vlaw-hostpath-XXXXXX").string();
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }
  std::set<std::string> listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
  static bool write(const std::string& path, const std::string& text) {
    vFileStream f;
    return f.openWrite(path.c_str()) && f.writeBlock(text.data(), uint32_t(text.size())) &&
           f.close();
  }
  static std::string read(const std::string& path) {
    vFileStream f;
    if (!f.openRead(path.c_str())) return "(not opened)";
    std::string out(size_t(f.getSize()), '\0');
    if (!out.empty() && !f.readExact(out.data(), uint32_t(out.size()))) return "(not read)";
    return out;
  }
  std::string root;
};

TEST_F(HostPathDisk, NewNamesAreUtf8OnTheDisk) {
  // A bookmark folder and an export file named in code page 1251.
  const std::string folder = root + "/" + kBookmarksCp;
  ASSERT_TRUE(vCreateFolder(folder.c_str()));
  ASSERT_TRUE(write(folder + "/" + kExportCp, "<html>"));
  EXPECT_EQ(std::set<std::string>{kBookmarksUtf8}, listing(root));
  EXPECT_EQ(std::set<std::string>{kExportUtf8}, listing(root + "/" + kBookmarksUtf8));
  // The same file by either form of its name.
  EXPECT_TRUE(vFileExists((folder + "/" + kExportCp).c_str()));
  EXPECT_EQ("<html>", read(folder + "/" + kExportCp));
  EXPECT_EQ("<html>", read(root + "/" + kBookmarksUtf8 + "/" + kExportUtf8));

  // A settings file saved through its temporary file and rename.
  vIniFile ini((folder + "/" + kLawsCp + ".ini").c_str());
  ini.setString("Section", "Key", "value");
  ini.setModified(true);
  ASSERT_TRUE(ini.save());
  EXPECT_TRUE(fs::exists(root + "/" + kBookmarksUtf8 + "/" + kLawsUtf8 + ".ini"));

  // A listing gives the names in code page 1251, which open again.
  vDirEnum e((folder + "/*.*").c_str(), vDirEnum::kindFiles);
  std::set<std::string> names;
  while (e.next()) names.insert(e.getName().c_str());
  EXPECT_EQ((std::set<std::string>{kExportCp, kLawsCp + ".ini"}), names);

  ASSERT_TRUE(vMoveFile((folder + "/" + kExportCp).c_str(), (folder + "/" + kLawsCp).c_str()));
  EXPECT_EQ("<html>", read(folder + "/" + kLawsCp));
  EXPECT_TRUE(vRemoveFolderTree(folder.c_str()));
  EXPECT_TRUE(listing(root).empty());
}

TEST_F(HostPathDisk, OldCodePageNamesKeepOpening) {
  // As an earlier version left them: a folder and a file under their code
  // page 1251 bytes.
  const std::string folder = root + "/" + kLawsCp;
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
  {
    const int fd = ::open((folder + "/" + kBookmarksCp).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(3, ::write(fd, "old", 3));
    ::close(fd);
  }
  EXPECT_EQ("old", read(folder + "/" + kBookmarksCp));
  EXPECT_TRUE(vFileExists((folder + "/" + kBookmarksCp).c_str()));
  // Rewritten in place, not beside.
  ASSERT_TRUE(write(folder + "/" + kBookmarksCp, "new"));
  EXPECT_EQ(std::set<std::string>{kBookmarksCp}, listing(folder));
  EXPECT_EQ("new", read(folder + "/" + kBookmarksCp));
  // A new file in the old folder: the folder is found, the file's name is
  // UTF-8.
  ASSERT_TRUE(write(folder + "/" + kExportCp, "x"));
  EXPECT_EQ((std::set<std::string>{kBookmarksCp, kExportUtf8}), listing(folder));
  EXPECT_EQ(std::set<std::string>{kLawsCp}, listing(root));
  // The listing names both in the system's form; both open by them.
  vDirEnum e((folder + "/*.*").c_str(), vDirEnum::kindFiles);
  std::set<std::string> names;
  while (e.next()) {
    names.insert(e.getName().c_str());
    EXPECT_NE("(not opened)", read(e.getPath().c_str())) << e.getPath().c_str();
  }
  EXPECT_EQ((std::set<std::string>{kBookmarksCp, kExportCp}), names);
  EXPECT_TRUE(vRemoveFolderTree(folder.c_str()));
  EXPECT_TRUE(listing(root).empty());
}

} // namespace
