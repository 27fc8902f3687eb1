// Marking documents for the administrator: the file names by the module's
// database path, and two processes marking at once, both landing in the set
// and the log.
#include "lists/vlistmarks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/vstatus.h"
#include "searchcore/vdocset.h"

namespace fs = std::filesystem;

// The name after the last slash gives way to the kind's own. A path ending in a slash is taken as
// the folder itself, and a bare "law.dbd" yields a bare "modify.vdq" with no folder put before it.
TEST(ListMarks, FileNamesBesideTheDatabase) {
  struct Case {
    const char* db;
    vMarkKind kind;
    const char* path;
  } cases[] = {
      {"/base/law/law.dbd", mkModify, "/base/law/modify.vdq"},
      {"/base/law/", mkRemove, "/base/law/remove.vdq"},
      {"law.dbd", mkModify, "modify.vdq"},
  };
  for (const Case& c : cases) EXPECT_EQ(vMarkFilePath(c.db, c.kind), c.path) << c.db;
}

TEST(ListMarks, TwoProcessesMarkingAtOnceBothLand) {
  std::string folder = (fs::temp_directory_path() / "marksXXXXXX").string();
  // mkdtemp writes the real name over the X's in place, so the folder must exist before db is
  // built from it.
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string db = folder + "/law.dbd";
  constexpr int kEach = 40;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    // A child must leave through _exit, or it would run on into the parent's checks; its exit code
    // carries its result back.
    if (children[p] == 0) {
      bool ok = true;
      for (int i = 0; i < kEach; ++i) {
        vStatus status;
        // The processes mark separate ranges, 1000 to 1039 and 1040 to 1079, so a mark lost to the
        // other process shows as a missing number. The call stands left of && so that one failure
        // doesn't skip the later marks.
        ok = vMarkDocuments(db, mkModify, {{7, uint32_t(1000 + p * kEach + i)}},
                            p ? "second" : "first", status) &&
             ok;
      }
      ::_exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    // Both children must have ended before the set and the log are read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  vDocSet set(-1);
  ASSERT_TRUE(set.load((folder + "/modify.vdq").c_str()));
  EXPECT_EQ(set.count(), 2 * kEach);
  for (uint32_t n = 1000; n < 1000 + 2 * kEach; ++n) EXPECT_TRUE(set.contains(7, int32_t(n))) << n;
  std::ifstream log(folder + "/modify.log");
  int lines = 0;
  for (std::string line; std::getline(log, line);) ++lines;
  EXPECT_EQ(lines, 2 * kEach);
  EXPECT_FALSE(fs::exists(folder + "/remove.vdq"));
  fs::remove_all(folder);
}
