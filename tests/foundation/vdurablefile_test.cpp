#include "foundation/vdurablefile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/faultio.h"

namespace fs = std::filesystem;

namespace {

class DurableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/vdurablefile_testXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
  }
  void TearDown() override {
    vSetIo(nullptr);
    fs::remove_all(dir);
  }

  std::string path(const char* leaf) const { return (dir / leaf).string(); }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void spit(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // The names in the folder, hidden ones too.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  static unsigned modeOf(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }

  fs::path dir;
};

// The steps in their order: the content reaches the disk before the rename,
// and the folder is synced after it, so that a power failure at any point
// finds the old file or the whole new one.
TEST_F(DurableFileTest, WritesSyncsRenamesThenSyncsTheFolder) {
  const std::string target = path("settings.ini");
  spit(target, "old");
  const mode_t was = ::umask(022);
  faultio::FaultIo io;
  io.traceCalls(true);
  vSetIo(&io);
  const std::string bytes("new\0content", 11);
  EXPECT_TRUE(vWriteFileDurably(target, bytes));
  EXPECT_TRUE(vWriteFileDurably(path("key"), "k", 1, 0600));
  vSetIo(nullptr);
  ::umask(was);
  EXPECT_EQ(slurp(target), bytes);
  EXPECT_EQ(names(), (std::vector<std::string>{"key", "settings.ini"})) << "a temporary file left";
  EXPECT_EQ(modeOf(path("key")), 0600u);
  EXPECT_EQ(modeOf(path("settings.ini")), 0644u) << "a replaced file takes the mode asked for";

  std::vector<faultio::Kind> kinds;
  for (const auto& [kind, name] : io.trace()) kinds.push_back(kind);
  kinds.resize(std::min<size_t>(kinds.size(), 6));
  using namespace faultio;
  EXPECT_EQ(kinds, (std::vector<Kind>{kOpen, kWrite, kSync, kRename, kOpen, kSync}));
  ASSERT_GE(io.trace().size(), 6u);
  EXPECT_EQ(io.trace()[4].second, dir.string()) << "the folder synced is the target's";
}

// A failure at any step before the rename leaves the old file whole and no
// temporary file behind; a failed folder sync after it is reported though
// the new file is in place. The error the disk gave reaches the caller.
TEST_F(DurableFileTest, AFailedStepIsReportedAndKeepsTheOldFile) {
  struct Case {
    const char* name;
    faultio::Kind kind;
    int n;
    bool replaced; // the new content is in place after the failure
  };
  const Case cases[] = {
      {"the temporary file cannot be made", faultio::kOpen, 1, false},
      {"a write fails (disk full)", faultio::kWrite, 1, false},
      {"the file's sync fails", faultio::kSync, 1, false},
      {"the rename fails", faultio::kRename, 1, false},
      {"the folder cannot be opened", faultio::kOpen, 2, true},
      {"the folder's sync fails", faultio::kSync, 2, true},
  };
  const std::string target = path("list.lst");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spit(target, "old content");
    faultio::FaultIo io;
    io.failAt(c.kind, c.n, false, ENOSPC);
    vSetIo(&io);
    errno = 0;
    const bool written = vWriteFileDurably(target, std::string(100000, 'x'));
    const int error = errno;
    vSetIo(nullptr);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_TRUE(io.failed()) << "the fault was not reached";
    EXPECT_EQ(slurp(target), c.replaced ? std::string(100000, 'x') : "old content");
    EXPECT_EQ(names(), std::vector<std::string>{"list.lst"}) << "a temporary file left";
  }
}

// A download finished in a folder of its own moves over the target with
// its content synced first and the target's folder synced after.
TEST_F(DurableFileTest, AMoveSyncsTheFileAndTheFolder) {
  fs::create_directory(dir / "temp");
  const std::string from = path("temp/base.zip"), to = path("base.zip");
  struct Case {
    const char* name;
    faultio::Kind kind;
    int n;
    bool moved;
    bool ok;
  };
  const Case cases[] = {
      {"no fault", faultio::kOpen, 0, true, true},
      {"the file cannot be opened", faultio::kOpen, 1, false, false},
      {"the file's sync fails", faultio::kSync, 1, false, false},
      {"the rename fails", faultio::kRename, 1, false, false},
      {"the folder's sync fails", faultio::kSync, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spit(from, "received");
    spit(to, "previous");
    faultio::FaultIo io;
    if (c.n > 0) io.failAt(c.kind, c.n);
    io.traceCalls(true);
    vSetIo(&io);
    const bool ok = vMoveFileDurably(from, to);
    vSetIo(nullptr);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(slurp(to), c.moved ? "received" : "previous");
    EXPECT_EQ(fs::exists(from), !c.moved);
    if (c.ok) {
      std::vector<faultio::Kind> kinds;
      for (const auto& [kind, name] : io.trace()) kinds.push_back(kind);
      using namespace faultio;
      EXPECT_EQ(kinds, (std::vector<Kind>{kOpen, kSync, kRename, kOpen, kSync}));
    }
  }
}

} // namespace
