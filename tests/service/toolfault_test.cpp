// A tool that writes fails when one of its syncs or one open of a file it
// writes fails, and says so: the sample base tool is run with a preloaded
// library that fails one fsync or fdatasync of the process (the first, one
// between and the last three, which the closing of the base makes) or one
// open of a file of a database it writes, and must end with a non-zero
// status and a message instead of reporting the base made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class ToolFault : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/toolfault_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs the sample base tool on a new base with the faults of the shim's
  // settings in env (none: none); the exit status, with its output in out
  // and err. The counts of syncs and of opens of the watched name are left
  // in syncs and opens.
  int runSampleBase(const std::string& env, std::string& out, std::string& err) {
    const fs::path base = dir / "base";
    fs::remove_all(base);
    std::string asan = "verify_asan_link_order=0";
    if (const char* own = std::getenv("ASAN_OPTIONS")) asan = std::string(own) + ":" + asan;
    const std::string cmd = "env ASAN_OPTIONS='" + asan + "' LD_PRELOAD='" VLAW_FAILSYNC_SHIM "' " +
                            env + " VLAW_SYNC_COUNT_FILE='" + (dir / "count").string() + "' '" +
                            VLAW_BUILD_DIR "/tools/samplebase' '" + base.string() +
                            "' --modules 1 --docs 3 > '" + (dir / "out").string() + "' 2> '" +
                            (dir / "err").string() + "'";
    const int status = std::system(cmd.c_str());
    out = readText(dir / "out");
    err = readText(dir / "err");
    syncs = opens = 0;
    std::istringstream(readText(dir / "count")) >> syncs >> opens;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  fs::path dir;
  int syncs = 0;
  int opens = 0;
};

TEST_F(ToolFault, AFailedSyncFailsTheSampleBaseTool) {
  std::string out, err;
  ASSERT_EQ(runSampleBase("", out, err), 0) << err;
  if (err.find("fortunes-ru") != std::string::npos) GTEST_SKIP() << err;
  const int total = syncs;
  ASSERT_GT(total, 3);
  std::set<int> points = {1, total / 2, total - 2, total - 1, total};
  for (int n : points) {
    SCOPED_TRACE("sync " + std::to_string(n) + " of " + std::to_string(total) + " failed");
    const int status = runSampleBase("VLAW_FAIL_SYNC_AT=" + std::to_string(n), out, err);
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(err.find("samplebase: "), std::string::npos) << err;
  }
}

// The link database is opened last of a module's databases, while the base
// is indexed; its data file failing to open at the first or the last open
// fails the tool with the file's name.
TEST_F(ToolFault, AFailedOpenFailsTheSampleBaseToolNamingTheFile) {
  std::string out, err;
  ASSERT_EQ(runSampleBase("VLAW_OPEN_NAME=nav.d00", out, err), 0) << err;
  if (err.find("fortunes-ru") != std::string::npos) GTEST_SKIP() << err;
  const int total = opens;
  ASSERT_GT(total, 0);
  for (int n : std::set<int>{1, total}) {
    SCOPED_TRACE("open " + std::to_string(n) + " of " + std::to_string(total) + " failed");
    const int status =
        runSampleBase("VLAW_OPEN_NAME=nav.d00 VLAW_FAIL_OPEN_AT=" + std::to_string(n), out, err);
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(err.find("samplebase: "), std::string::npos) << err;
    EXPECT_NE(err.find("nav.d00"), std::string::npos) << err;
  }
}

} // namespace
