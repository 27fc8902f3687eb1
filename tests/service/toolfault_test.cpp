// A tool that writes fails when one of its syncs fails, and says so: the
// sample base tool is run with a preloaded library that fails one fsync or
// fdatasync of the process (the first, and two between), and
// must end with a non-zero status and a message instead of reporting the
// base made.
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

  // Runs the sample base tool on a new base with the n-th sync failing (0:
  // none); the exit status, with its output in out and err.
  int runSampleBase(int n, std::string& out, std::string& err) {
    const fs::path base = dir / "base";
    fs::remove_all(base);
    std::string asan = "verify_asan_link_order=0";
    if (const char* own = std::getenv("ASAN_OPTIONS")) asan = std::string(own) + ":" + asan;
    const std::string cmd = "env ASAN_OPTIONS='" + asan + "' LD_PRELOAD='" VLAW_FAILSYNC_SHIM
                            "' VLAW_FAIL_SYNC_AT=" + std::to_string(n) +
                            " VLAW_SYNC_COUNT_FILE='" + (dir / "count").string() + "' '" +
                            VLAW_BUILD_DIR "/tools/samplebase' '" + base.string() +
                            "' --modules 1 --docs 3 > '" + (dir / "out").string() + "' 2> '" +
                            (dir / "err").string() + "'";
    const int status = std::system(cmd.c_str());
    out = readText(dir / "out");
    err = readText(dir / "err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  }

  fs::path dir;
};

TEST_F(ToolFault, AFailedSyncFailsTheSampleBaseTool) {
  std::string out, err;
  ASSERT_EQ(runSampleBase(0, out, err), 0) << err;
  if (err.find("fortunes-ru") != std::string::npos) GTEST_SKIP() << err;
  const int syncs = std::atoi(readText(dir / "count").c_str());
  ASSERT_GT(syncs, 0);
  std::set<int> points = {1, syncs / 4, 3 * syncs / 4};
  points.erase(0);
  for (int n : points) {
    SCOPED_TRACE("sync " + std::to_string(n) + " of " + std::to_string(syncs) + " failed");
    const int status = runSampleBase(n, out, err);
    EXPECT_NE(status, 0) << out;
    EXPECT_NE(err.find("samplebase: "), std::string::npos) << err;
  }
}

} // namespace
