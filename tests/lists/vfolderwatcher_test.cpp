#include "lists/vfolderwatcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "lists/marcer_test_util.h"
#include "shell/shell_wait.h"

using namespace marcertest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Counts reports and when the last one came.
struct Reports {
  std::atomic<int> count{0};
  std::atomic<int64_t> lastNs{0};
  vFolderWatcher::Report callback() {
    return [this] {
      lastNs = Clock::now().time_since_epoch().count();
      ++count;
    };
  }
  // Waits until at least n reports came (at most the limit).
  bool waitFor(int n, int limitMs = 3000) {
    return shell_test_wait::until([&] { return count >= n; }, limitMs);
  }
};

void waitReady(const vFolderWatcher& w) {
  shell_test_wait::until([&] { return w.ready(); }, 3000);
}

// Every change made so far has been taken in and reported: a report still
// to come would have come by now.
void settle(const vFolderWatcher& w) {
  ASSERT_TRUE(shell_test_wait::until([&] { return w.quiet(); }));
}

} // namespace

TEST(FolderWatcher, NameChangesThreeLevelsDownReportOnce) {
  TempFolder root;
  fs::create_directories(root.path() + "/a/b/c");
  Reports r;
  vFolderWatcher w(root.path(), r.callback());
  waitReady(w);
  ASSERT_FALSE(w.polling());
  const std::string deep = root.path() + "/a/b/c/";
  struct Step {
    const char* name;
    std::function<void()> act;
  } steps[] = {
      {"create", [&] { writeAll(deep + "x.vtq", "1"); }},
      {"rename", [&] { fs::rename(deep + "x.vtq", deep + "y.vtq"); }},
      {"delete", [&] { fs::remove(deep + "y.vtq"); }},
      {"new folder", [&] { fs::create_directory(deep + "d"); }},
      {"inside the new folder", [&] { writeAll(deep + "d/z.vtq", "1"); }},
  };
  for (const Step& s : steps) {
    const int before = r.count;
    const auto start = Clock::now();
    s.act();
    ASSERT_TRUE(r.waitFor(before + 1)) << s.name;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        Clock::duration(r.lastNs.load()) - start.time_since_epoch())
                        .count();
    std::printf("%s reported after %lld ms\n", s.name, static_cast<long long>(ms));
    // The gathering pause is 100 ms; the bound leaves room for a busy machine.
    EXPECT_LT(ms, 1000) << s.name;
    settle(w);
    EXPECT_EQ(r.count, before + 1) << s.name;
  }
}

TEST(FolderWatcher, ContentWritesAreQuietAndABurstReportsOnce) {
  TempFolder root;
  writeAll(root.path() + "/x.vtq", "1");
  Reports r;
  vFolderWatcher w(root.path(), r.callback());
  waitReady(w);
  writeAll(root.path() + "/x.vtq", "rewritten in place");
  settle(w);
  EXPECT_EQ(r.count, 0);
  for (int i = 0; i < 50; ++i) writeAll(root.path() + "/f" + std::to_string(i) + ".vtq", "b");
  ASSERT_TRUE(r.waitFor(1));
  settle(w);
  EXPECT_EQ(r.count, 1);
  // A slow writer: each gap is shorter than the gathering pause, the whole
  // burst longer; still one report.
  for (int i = 0; i < 8; ++i) {
    writeAll(root.path() + "/s" + std::to_string(i) + ".vtq", "b");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  ASSERT_TRUE(r.waitFor(2));
  settle(w);
  EXPECT_EQ(r.count, 2);
}

TEST(FolderWatcher, StopsPromptlyAndSurvivesItsRootGoing) {
  TempFolder base;
  const std::string root = base.path() + "/root";
  fs::create_directories(root + "/sub");
  Reports r;
  auto w = std::make_unique<vFolderWatcher>(root, r.callback());
  waitReady(*w);
  fs::remove_all(root);
  EXPECT_TRUE(r.waitFor(1));
  const auto start = Clock::now();
  w.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
  // A missing folder gives a watcher that ends at once.
  Reports none;
  const auto start2 = Clock::now();
  {
    vFolderWatcher missing(base.path() + "/nothing", none.callback());
    waitReady(missing);
  }
  EXPECT_LT(Clock::now() - start2, std::chrono::seconds(3));
  EXPECT_EQ(none.count, 0);
}

// inotifywait, watching the same tree, sees a change for each step that the
// watcher reports, and none for the content write.
TEST(FolderWatcher, AgreesWithInotifywait) {
  if (!fs::exists("/usr/bin/inotifywait")) {
    GTEST_SKIP() << "inotifywait is not installed";
  }
  TempFolder root;
  fs::create_directories(root.path() + "/a/b");
  writeAll(root.path() + "/a/b/keep.vtq", "1");
  const std::string log = root.path() + ".log";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FILE* out = std::freopen(log.c_str(), "w", stdout);
    FILE* err = std::freopen((log + ".err").c_str(), "w", stderr);
    (void)out;
    (void)err;
    execl("/usr/bin/inotifywait", "inotifywait", "-m", "-r", "-e", "create,delete,move", "--format",
          "%e %w%f", root.path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Reports r;
  vFolderWatcher w(root.path(), r.callback());
  waitReady(w);
  // inotifywait says when its watches are set.
  ASSERT_TRUE(shell_test_wait::until(
      [&] { return readAll(log + ".err").find("Watches established") != std::string::npos; }));
  const std::string b = root.path() + "/a/b/";
  writeAll(b + "keep.vtq", "content only");
  settle(w);
  const int quiet = r.count;
  writeAll(b + "n.vtq", "1");
  ASSERT_TRUE(r.waitFor(1));
  settle(w);
  fs::rename(b + "n.vtq", b + "m.vtq");
  ASSERT_TRUE(r.waitFor(2));
  settle(w);
  // inotifywait has written the rename before it is stopped.
  EXPECT_TRUE(shell_test_wait::until(
      [&] { return readAll(log).find("MOVED_TO " + b + "m.vtq") != std::string::npos; }));
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  const std::string seen = readAll(log);
  fs::remove(log);
  EXPECT_EQ(quiet, 0);
  EXPECT_EQ(r.count, 2);
  EXPECT_NE(seen.find("CREATE " + b + "n.vtq"), std::string::npos) << seen;
  EXPECT_NE(seen.find("MOVED_TO " + b + "m.vtq"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("keep.vtq"), std::string::npos) << seen;
}

// The polled form (network folders) reports names and ignores content too.
TEST(FolderWatcher, PolledFolderReportsNamesOnly) {
  TempFolder root;
  fs::create_directories(root.path() + "/a/b");
  writeAll(root.path() + "/a/b/x.vtq", "1");
  Reports r;
  vFolderWatcher w(root.path(), r.callback(), vFolderWatcher::Mode::polled);
  waitReady(w);
  EXPECT_TRUE(w.polling());
  writeAll(root.path() + "/a/b/x.vtq", "rewritten");
  writeAll(root.path() + "/a/b/y.vtq", "new");
  ASSERT_TRUE(r.waitFor(1, 5000));
  fs::remove(root.path() + "/a/b/y.vtq");
  ASSERT_TRUE(r.waitFor(2, 5000));
  EXPECT_EQ(r.count, 2);
}
