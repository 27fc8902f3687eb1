/*
 * Checks a lock kept as .lck files in a shared folder, where an exclusive holder owns admin.lck
 * and a shared holder has a file of its own. Contention between processes is produced by starting
 * the test program again with a filter that runs a single test, which reads its orders from
 * environment variables. Parent and child talk through files in a signals folder: the child
 * reports its result in "taken" and keeps a lock it got until "release" appears, its time runs out
 * or it is killed. Other tests cover stale files, reference counts, waiting, refreshing and racing
 * threads.
 */
#include "foundation/vdirlock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/vdirenum.h"
#include "foundation/vprogramdir.h"
#include "foundation/vprogress.h"
#include "foundation/vsystem.h"
#include "common/test_clock.h"
#include <memory>

extern char** environ;

namespace {

using test_clock::Clock;
using test_clock::msSince;

// lstat looks at the name itself, so a link counts as existing even if its target does not.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A missing file reads as an empty string, which taken() takes as "no lock".
std::string readFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A folder that does not exist gives an empty list too, so an empty result says only that no lock
// file is there.
std::vector<std::string> lckFiles(const std::string& dir) {
  std::vector<std::string> out;
  vDirEnum e((dir + "/*.lck").c_str(), vDirEnum::kindFiles);
  while (e.next()) out.push_back(e.getName().c_str());
  return out;
}

// Sets a file's modification time to now + delta seconds.
void age(const std::string& path, long delta) {
  // utimensat takes the access time first and the modification time second; both are set alike.
  struct timespec t[2];
  t[0].tv_sec = t[1].tv_sec = ::time(nullptr) + delta;
  t[0].tv_nsec = t[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

void touchFile(const std::string& path) {
  std::ofstream(path) << "";
}

// --- the other process: takes a lock over the folder given, says whether it
// got it, holds it until told to let go ("release" file), then unlocks. ---

const char* childEnv(const char* name) {
  return std::getenv(name);
}

// This is the body of the child process. In an ordinary run the folder variable is unset and the
// test skips. The other two variables must be set whenever the folder is, as Holder does, because
// they are used without a check.
TEST(DirLockChild, TakeAndHold) {
  const char* folder = childEnv("VLAW_DIRLOCK_FOLDER");
  if (!folder) {
    GTEST_SKIP() << "run by vDirLock tests";
  }
  std::string signals = childEnv("VLAW_DIRLOCK_SIGNALS");
  bool exclusive = std::strcmp(childEnv("VLAW_DIRLOCK_MODE"), "exclusive") == 0;
  vDirLockManager manager(folder, 2000);
  vDirLock lock("mod", &manager);
  bool ok = exclusive ? lock.lockExclusive(0) : lock.lockShared(0);
  // Written under another name and then renamed, so that the parent, which polls for "taken",
  // cannot find it still empty. The temporary stream closes at the end of this statement, before
  // the rename.
  std::ofstream(signals + "/taken.tmp") << (ok ? "1" : "0");
  ::rename((signals + "/taken.tmp").c_str(), (signals + "/taken").c_str());
  // Only a child that got the lock waits here; the 30 s limit ends it if "release" never appears.
  auto t0 = Clock::now();
  while (ok && !exists(signals + "/release") && msSince(t0) < 30000) ::usleep(10000);
  lock.unlock();
}

// A child process holding (or trying) the lock "mod" over folder.
class Holder {
 public:
  // The signal files of an earlier holder must go before the child starts, since one test may run
  // several holders over the same folder: an old "taken" would pass for the new child's answer,
  // and an old "release" would make it let go at once.
  Holder(const std::string& folder, const std::string& signals, const char* mode)
      : signals_(signals) {
    std::remove((signals + "/taken").c_str());
    std::remove((signals + "/release").c_str());
    std::string exe = vProgramFile();
    std::string filter = "--gtest_filter=DirLockChild.TakeAndHold";
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.push_back("VLAW_DIRLOCK_FOLDER=" + folder);
    envs.push_back("VLAW_DIRLOCK_SIGNALS=" + signals);
    envs.push_back(std::string("VLAW_DIRLOCK_MODE=") + mode);
    std::vector<char*> argv{exe.data(), filter.data(), nullptr}, envp;
    // envp points into the strings of envs, so envs must be complete by now; a later push_back
    // could move them.
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawn returns an error number on failure. A pid_ of 0 means there is no child to
    // release, kill or wait for.
    if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
  }
  ~Holder() { release(); }
  // Whether the child got the lock (waits for its answer).
  bool taken() {
    auto t0 = Clock::now();
    while (!exists(signals_ + "/taken") && msSince(t0) < 30000) ::usleep(5000);
    return readFile(signals_ + "/taken") == "1";
  }
  void release() {
    if (!pid_) return;
    touchFile(signals_ + "/release");
    wait();
  }
  // SIGKILL gives the child no chance to unlock, so its lock file stays behind as after a crash.
  void kill() {
    if (!pid_) return;
    ::kill(pid_, SIGKILL);
    wait();
  }

 private:
  // Blocks until the child has ended, so after release() its unlock is over and the lock folder
  // can be checked.
  void wait() {
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  std::string signals_;
  pid_t pid_ = 0;
};

class vDirLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::string(VLAW_BUILD_DIR) + "/vdirlockXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    // Only named here, not created, so a test starts without a lock folder.
    folder = root + "/locks";
    signals = root + "/signals";
    ASSERT_EQ(::mkdir(signals.c_str(), 0755), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + root + "'").c_str()); }
  std::string root, folder, signals;
};

TEST_F(vDirLockTest, TwoProcessesContend) {
  vDirLockManager manager(folder.c_str(), 2000);
  vDirLock lock("mod", &manager);
  const std::string dir = folder + "/mod";

  SCOPED_TRACE("the other process holds it shared");
  {
    Holder other(folder, signals, "shared");
    ASSERT_TRUE(other.taken());
    EXPECT_TRUE(lock.lockShared(0)) << "shared with shared";
    // One file per process: shared holders do not use a common file.
    EXPECT_EQ(lckFiles(dir).size(), 2u);
    lock.unlock();
    auto t0 = Clock::now();
    EXPECT_FALSE(lock.lockExclusive(0)) << "exclusive against shared";
    EXPECT_LT(msSince(t0), 500) << "one attempt, no sleep";
    lock.unlock(); // a failed exclusive take may still hold a reference
    other.release();
  }
  EXPECT_TRUE(lckFiles(dir).empty());

  SCOPED_TRACE("this process holds it exclusively");
  ASSERT_TRUE(lock.lockExclusive(0));
  EXPECT_EQ(lckFiles(dir), std::vector<std::string>{"admin.lck"});
  {
    Holder other(folder, signals, "shared");
    EXPECT_FALSE(other.taken()) << "shared against exclusive";
  }
  {
    Holder other(folder, signals, "exclusive");
    EXPECT_FALSE(other.taken()) << "exclusive against exclusive";
  }
  lock.unlock();
  EXPECT_TRUE(lckFiles(dir).empty());
  {
    Holder other(folder, signals, "exclusive");
    EXPECT_TRUE(other.taken()) << "free again";
    // The child still holds the lock here and lets go only when "other" leaves the scope.
    EXPECT_FALSE(lock.lockShared(0));
    lock.unlock();
  }
}

// A holder that died leaves its file; it is cleared only once it is more than
// two periods older than the probe time.
TEST_F(vDirLockTest, StaleLockOfADeadProcessIsSweptAfterTwoPeriods) {
  vDirLockManager manager(folder.c_str(), 2000);
  vDirLock lock("mod", &manager);
  const std::string admin = folder + "/mod/admin.lck";
  {
    Holder other(folder, signals, "exclusive");
    ASSERT_TRUE(other.taken());
    other.kill();
  }
  ASSERT_TRUE(exists(admin));
  // The file decides, not whether its owner lives, so the dead process still blocks others.
  EXPECT_FALSE(lock.lockShared(0));

  // With a period of 2 s the limit is 4 s: an age of 2 s is too young, 6 s is enough, and a time
  // in the future does not count as old. The swept case must come last, because age() needs the
  // file to exist.
  struct Case {
    const char* name;
    long age;
    bool swept;
  } const cases[] = {
      {"one period old", -2, false},
      {"in the future", +3600, false},
      {"three periods old", -6, true},
  };
  for (const Case& c : cases) {
    age(admin, c.age);
    manager.sweep();
    EXPECT_EQ(exists(admin), !c.swept) << c.name;
  }
  EXPECT_FALSE(exists(folder + "/time.chk")) << "the probe is removed";
  EXPECT_TRUE(lock.lockShared(0));
}

TEST_F(vDirLockTest, ReferencesAndUpgrade) {
  vDirLockManager manager(folder.c_str(), 1000);
  EXPECT_EQ(manager.periodMs(), 2000u) << "at least two seconds";
  EXPECT_EQ(vDirLockManager::getDefault(), &manager);
  vDirLock lock("C:\\base\\mod.x", nullptr); // the default manager
  // Colon, backslash and dot each become one underscore, so the name is a single folder name.
  EXPECT_EQ(lock.getName(), "C__base_mod_x");
  const std::string dir = folder + "/C__base_mod_x";

  ASSERT_TRUE(lock.lockShared(0));
  ASSERT_TRUE(lock.lockShared(0));
  EXPECT_EQ(lock.getReferences(), 2);
  ASSERT_EQ(lckFiles(dir).size(), 1u);
  std::string sharedFile = lckFiles(dir)[0];
  // Two numbers of eight hexadecimal digits and the four characters of ".lck" make 20.
  EXPECT_EQ(sharedFile.size(), 16u + 4u) << "%08X%08X.lck";
  lock.unlock();
  EXPECT_EQ(lckFiles(dir).size(), 1u) << "one reference left";
  // Upgrading releases the shared file once, then takes admin.lck.
  ASSERT_TRUE(lock.lockExclusive(0));
  EXPECT_EQ(lckFiles(dir), std::vector<std::string>{"admin.lck"});
  // The shared reference that was left went with the upgrade, so a single unlock frees the lock.
  lock.unlock();
  EXPECT_TRUE(lckFiles(dir).empty());
  EXPECT_FALSE(lock.isHeld());

  // Names from outside never leave the lock folder.
  vDirLock evil("../../escape", &manager);
  EXPECT_EQ(evil.getName(), "______escape");
  ASSERT_TRUE(evil.lockShared(0));
  EXPECT_TRUE(exists(folder + "/______escape"));
  evil.unlock();
}

TEST_F(vDirLockTest, WaitsInHalfPeriodsAndTheSinkCanStopThem) {
  vDirLockManager manager(folder.c_str(), 2000);
  vDirLock lock("mod", &manager);
  ASSERT_TRUE(vCreateFolder((folder + "/mod").c_str()));
  touchFile(folder + "/mod/admin.lck"); // someone else's exclusive lock

  auto t0 = Clock::now();
  EXPECT_FALSE(lock.lockShared(2500)); // 2 attempts, 1000 ms apart
  long took = msSince(t0);
  // The bounds admit exactly one sleep of 1000 ms: none would stay below 950, and a second would
  // pass 1900.
  EXPECT_GE(took, 950);
  EXPECT_LT(took, 1900);

  // Returning 0 makes the waiting lock give up, so each take below adds one call.
  struct Sink : vProgressSink {
    int calls = 0;
    vProgressArg lastA = 0;
    int32_t notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg, int32_t) override {
      EXPECT_EQ(code, 0x10005u);
      ++calls;
      lastA = a;
      return 0;
    }
  } sink;
  t0 = Clock::now();
  EXPECT_FALSE(lock.lockShared(60000, &sink));
  EXPECT_EQ(sink.calls, 1);
  EXPECT_EQ(sink.lastA, 65000);
  // Well below the 1000 ms half period, so the sink is asked before the first sleep.
  EXPECT_LT(msSince(t0), 500);
  EXPECT_FALSE(lock.lockExclusive(60000, &sink));
  EXPECT_EQ(sink.calls, 2);
  EXPECT_EQ(sink.lastA, 65001);
  lock.unlock();
}

// The refresh thread keeps a holder's file fresh and makes it again when it
// was deleted; the manager's end leaves the files to go stale.
TEST_F(vDirLockTest, RefreshRecreatesAndDestructionLeavesFiles) {
  std::string file;
  {
    // Held by pointer so that the manager can be destroyed while a lock that uses it is still
    // alive.
    auto manager = std::make_unique<vDirLockManager>(folder.c_str(), 2000);
    vDirLock lock("mod", manager.get());
    ASSERT_TRUE(lock.lockShared(0));
    file = lock.getFile().c_str();
    // 100 s back is far outside the 5 s tolerance below, so only a real refresh can pass.
    age(file, -100);
    manager->refreshAll();
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_GE(st.st_mtime, ::time(nullptr) - 5) << "touched";
    ASSERT_EQ(::unlink(file.c_str()), 0);
    manager->refreshAll();
    EXPECT_TRUE(exists(file)) << "made again";
    auto t0 = Clock::now();
    manager.reset();
    EXPECT_LT(msSince(t0), 1000) << "the refresh thread's sleep is cut short";
    EXPECT_TRUE(exists(file)) << "left for the others' sweep";
    // The lock has to drop its pointer, since its own destructor runs after the manager is gone.
    EXPECT_EQ(lock.getManager(), nullptr);
  }
  EXPECT_TRUE(exists(file));
}

} // namespace

namespace {

// Takers that share nothing but the folder (each with a manager of its own, as
// separate workstations) race for one lock: an exclusive holder is never
// inside together with anybody else.
TEST_F(vDirLockTest, RacingTakersNeverOverlap) {
  std::atomic<int> exclusiveInside{0}, sharedInside{0}, violations{0}, exclusiveTakes{0},
      sharedTakes{0};
  std::atomic<bool> stop{false};
  auto taker = [&](int seed) {
    vDirLockManager manager(folder.c_str(), 2000);
    vDirLock lock("mod", &manager);
    // A seed per thread gives each its own sequence, and unsigned arithmetic may wrap. Seed 1
    // first yields 1103527590, whose upper half 16838 leaves 2 modulo 3, so that thread begins
    // with a shared take.
    unsigned r = static_cast<unsigned>(seed);
    while (!stop) {
      r = r * 1103515245u + 12345u;
      if ((r >> 16) % 3 == 0) {
        if (lock.lockExclusive(0)) {
          // Counters go up after the take and down before the unlock, so they count nobody who is
          // not inside. Each side counts itself before it looks at the other; if two overlapped at
          // their checks, the later one would see it.
          if (++exclusiveInside != 1 || sharedInside != 0) ++violations;
          ++exclusiveTakes;
          ::usleep(200);
          --exclusiveInside;
        }
      } else if (lock.lockShared(0)) {
        ++sharedInside;
        if (exclusiveInside != 0) ++violations;
        ++sharedTakes;
        ::usleep(200);
        --sharedInside;
      }
      lock.unlock();
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i) threads.emplace_back(taker, i + 1);
  ::usleep(1500000);
  stop = true;
  // Joining first makes the counts final and lets every taker finish its last unlock before the
  // folder is checked.
  for (auto& t : threads) t.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_GT(exclusiveTakes.load(), 0);
  EXPECT_GT(sharedTakes.load(), 0);
  EXPECT_TRUE(lckFiles(folder + "/mod").empty()) << "every taker cleaned up";
}

} // namespace
