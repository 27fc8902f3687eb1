/*
 * Checks where a program keeps its side files: in its own folder when that can be written,
 * otherwise in a folder named after the program below the XDG base or the home folder. The first
 * test builds a temporary tree, runs a table of executable paths and XDG and home values through
 * vResolveProgramFolder, and checks both the returned path and the folder on disk. The second test
 * asks the same of the running test binary.
 */
#include "foundation/vprogramdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  // mkdtemp replaces the six X in place, so it needs the writable buffer of templ; path copies the
  // result before templ goes away.
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "vprogdir-XXXXXX").string();
    path = ::mkdtemp(templ.data());
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal instead of throwing, which a destructor
    // must not do.
    fs::remove_all(path, ec);
  }
  std::string str() const { return path.string(); }
};

} // namespace

TEST(ProgramFolder, ChoosesProgramFolderOrXdgFolder) {
  TempDir t;
  // Only bin is made here. The folder of missing is not, which sends its rows on to the XDG or
  // home rule.
  fs::create_directories(t.path / "bin");
  const std::string bin = t.str() + "/bin/";
  const std::string missing = t.str() + "/no/such/bin/";
  const std::string xdg = t.str() + "/xdg";
  const std::string xdgSlash = xdg + "/";
  const std::string home = t.str() + "/home";

  struct Case {
    const char* name;
    std::string exe;
    vProgramFolderKind kind;
    const char* xdg;
    const char* home;
    std::string expect;
  };
  const Case cases[] = {
      {"writable program folder", bin + "vlaw", vProgramFolderKind::State, xdg.c_str(),
       home.c_str(), bin},
      {"xdg state folder", missing + "vlaw", vProgramFolderKind::State, xdg.c_str(), home.c_str(),
       xdg + "/vlaw/"},
      {"xdg value with trailing slash", missing + "vlaw", vProgramFolderKind::State,
       xdgSlash.c_str(), home.c_str(), xdg + "/vlaw/"},
      {"extension dropped from the name", missing + "vlaw.exe", vProgramFolderKind::State,
       xdg.c_str(), home.c_str(), xdg + "/vlaw/"},
      {"relative xdg ignored", missing + "vlaw", vProgramFolderKind::State, "rel/dir", home.c_str(),
       home + "/.local/state/vlaw/"},
      {"unset xdg, state", missing + "vlaw", vProgramFolderKind::State, nullptr, home.c_str(),
       home + "/.local/state/vlaw/"},
      {"unset xdg, config", missing + "vlaw", vProgramFolderKind::Config, nullptr, home.c_str(),
       home + "/.config/vlaw/"},
      {"unset xdg, cache", missing + "vlaw", vProgramFolderKind::Cache, nullptr, home.c_str(),
       home + "/.cache/vlaw/"},
      {"no home, no xdg", missing + "vlaw", vProgramFolderKind::State, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    std::string got = vResolveProgramFolder(c.exe, c.kind, c.xdg, c.home);
    EXPECT_EQ(got, c.expect) << c.name;
    if (!c.expect.empty()) {
      struct stat st;
      ASSERT_EQ(::stat(got.c_str(), &st), 0) << c.name << ": folder not created";
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
    }
  }
  // A folder the XDG rule makes is private to the user.
  struct stat st;
  // The loop's rows left this folder behind, so the check has to follow the loop. st_mode also
  // carries the file type; masking with 0777 leaves the permission bits.
  ASSERT_EQ(::stat((xdg + "/vlaw").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ProgramFolder, SideFileOfTheRunningProgram) {
  // The test binary lies in the (writable) build folder.
  std::string exe = vProgramFile();
  ASSERT_FALSE(exe.empty());
  std::string dir = exe.substr(0, exe.rfind('/') + 1);
  EXPECT_EQ(vProgramFolder(), dir);
  EXPECT_EQ(vProgramName(), "foundation_tests");
  EXPECT_EQ(vProgramSideFile("log"), dir + "foundation_tests.log");
  EXPECT_EQ(vProgramSideFile("stk"), dir + "foundation_tests.stk");
}
