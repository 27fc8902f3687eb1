// Faults of the disk under the record database engine's commit and recovery:
// through a fault-injecting I/O layer, every write and every sync of a
// commit and of a recovery fails in turn, or the power fails there (every
// write not yet synced is lost). After each, the reopened database holds the
// old or the new state of the transaction, never a mix, the new one whenever
// the commit was reported done, and it passes the integrity check. Also the
// engine's statuses for damaged files and busy or failing logs.
#include "recorddb/dbcheck.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbio.h"
#include "recorddb/dbtrans.h"

#include "crashtrial.h"
#include "dbtestutil.h"
#include "common/faultio.h"

#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/wait.h>

using crashtrial::Model;
using crashtrial::Op;
using faultio::FaultIo;

namespace {

// Exit codes of the child that runs under the fault layer.
enum : int {
  kCommitted = 0,    // the commit (or the open) reported success
  kFailed = 1,       // it reported a failure
  kNotReached = 3,   // the call to fail was never made
  kSetupFailed = 4,  // the child could not start its work
  kFalseSuccess = 5, // success reported although a sync failed
  kFalseClose = 6,   // the close reported success although a call of it failed
  kPowerLost = 9,    // the power failed at the chosen call
};

class FaultTest : public dbtest::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    ASSERT_EQ(d_setpages(8, 2), 0);
    crashtrial::Runner r(dir_.string(), 1);
    std::string why;
    ASSERT_TRUE(r.create(why)) << why;
    ASSERT_EQ(d_opendb(db().c_str(), "o"), 0) << dbLastEngineError();
    ASSERT_EQ(d_transbegin("Start"), 0);
    for (int32_t id = 1; id <= 40; ++id) old_[id] = {id, "item" + std::to_string(id % 5)};
    std::vector<Op> ops;
    for (const auto& [id, v] : old_) ops.push_back({'c', id, v});
    ASSERT_EQ(crashtrial::applyDb(ops), 0);
    ASSERT_EQ(d_transend(), 0);
    ASSERT_EQ(d_closedb(), 0);
  }

  std::string db() const { return path("c"); }

  // The transaction under test: a few records rewritten (a value, a key),
  // one deleted, `creates` new ones (keys and set members).
  std::vector<Op> transaction(int creates) const {
    std::vector<Op> ops = {{'v', 3, {333, "item3"}},
                           {'n', 7, {7, "renamed"}},
                           {'d', 11, {}},
                           {'v', 39, {-39, "item4"}}};
    for (int i = 0; i < creates; ++i)
      ops.push_back({'c', 100 + i, {100 + i, "new" + std::to_string(i % 3)}});
    return ops;
  }
  Model after(const std::vector<Op>& ops) const {
    Model m = old_;
    for (const Op& op : ops) crashtrial::applyModel(m, op);
    return m;
  }

  // Runs work in a child process with the fault layer installed before
  // the databases are opened; returns the child's exit code, -1 when it was
  // killed.
  int inChild(const std::function<int(FaultIo&)>& work) {
    const pid_t pid = fork();
    if (pid == 0) {
      FaultIo io;
      dbSetIo(&io);
      _exit(work(io));
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Opens the databases (applying an entered log), reads them and checks
  // them; the state read.
  Model reopened(const std::string& what) {
    Model m;
    EXPECT_EQ(d_opendb(db().c_str(), "o"), 0) << what << ": " << dbLastEngineError();
    std::string why;
    EXPECT_TRUE(crashtrial::readState(m, why)) << what << ": " << why;
    std::vector<std::string> problems;
    EXPECT_TRUE(dbCheckIntegrity(0, problems))
        << what << ": " << (problems.empty() ? "" : problems.front());
    d_closedb();
    return m;
  }

  // The transaction in a child; with kind and n armed, the n-th call of the
  // kind fails (or the power fails there when crash is set), counted from
  // the transaction's begin, or from its commit when fromCommit is set.
  int commitInChild(const std::vector<Op>& ops, faultio::Kind kind, int n, bool crash,
                    bool fromCommit) {
    return inChild([&](FaultIo& io) {
      if (d_opendb(db().c_str(), "o") != 0) return int(kSetupFailed);
      auto arm = [&] {
        if (crash)
          io.crashAt(kind, n, kPowerLost);
        else
          io.failAt(kind, n);
      };
      if (!fromCommit) arm();
      int s = d_transbegin("Start");
      if (s == 0) s = crashtrial::applyDb(ops);
      if (s == 0 && fromCommit) arm();
      if (s == 0) s = d_transend();
      const bool failedInCommit = io.failed();
      if (s != 0 && dbInTransaction()) d_transabort();
      const bool failedBeforeClose = io.failed();
      // The close checkpoints the commit: its syncs and writes are walked
      // too (a failure there must not lose the commit, and the close
      // reports it).
      const int closed = d_closedb();
      const bool failedInClose = io.failed() && !failedBeforeClose;
      const bool reached = io.count(kind) >= n;
      io.losePower();
      if (!reached) return s == 0 ? int(kNotReached) : int(kSetupFailed);
      if (s == 0 && kind == faultio::kSync && failedInCommit) return int(kFalseSuccess);
      if (failedInClose && closed == 0) return int(kFalseClose);
      return s == 0 ? int(kCommitted) : int(kFailed);
    });
  }

  // Snapshot of the folder's files, to start each trial from the same disk.
  std::map<std::string, std::vector<uint8_t>> snapshot() const {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.is_regular_file()) files[e.path().string()] = dbtest::readFile(e.path().string());
    return files;
  }
  void restore(const std::map<std::string, std::vector<uint8_t>>& files) const {
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (!files.count(e.path().string())) std::filesystem::remove(e.path());
    for (const auto& [name, bytes] : files) dbtest::writeFile(name, bytes);
  }

  Model old_;
};

struct Walk {
  const char* name;
  faultio::Kind kind;
  bool crash;
};
const Walk kWalks[] = {{"failed write", faultio::kWrite, false},
                       {"failed sync", faultio::kSync, false},
                       {"power failure at a write", faultio::kWrite, true},
                       {"power failure at a sync", faultio::kSync, true}};

// Every write and every sync of a small transaction (all in the cache until
// the commit) from its begin, and of the commit of a large one (whose pages
// overflowed into the log before it), each followed by the close and its
// checkpoint.
TEST_F(FaultTest, EveryWriteAndSyncOfACommitLeavesOldOrNewState) {
  const auto start = snapshot();
  for (int creates : {3, 60}) {
    const bool fromCommit = creates > 3;
    const std::vector<Op> ops = transaction(creates);
    const Model fresh = after(ops);
    for (const Walk& w : kWalks) {
      int n = 1;
      for (; n < 2000; ++n) {
        const std::string what = std::string(w.name) + " " + std::to_string(n) + ", " +
                                 std::to_string(creates) + " creates";
        restore(start);
        const int code = commitInChild(ops, w.kind, n, w.crash, fromCommit);
        ASSERT_NE(code, kSetupFailed) << what;
        ASSERT_NE(code, kFalseSuccess) << what << ": the commit hid a failed sync";
        ASSERT_NE(code, kFalseClose) << what << ": the close hid a failed call";
        const Model state = reopened(what);
        if (code == kCommitted || code == kNotReached) {
          ASSERT_EQ(state, fresh) << what << ": a reported commit was lost";
        } else {
          ASSERT_TRUE(state == old_ || state == fresh) << what << ": " << state.size() << " items";
        }
        if (code == kNotReached) break;
      }
      std::printf("%s: %d calls, %d creates\n", w.name, n - 1, creates);
      EXPECT_GT(n, 3) << w.name << ": the walk must pass several calls";
    }
  }
}

// A commit killed after its commit point leaves its log entered; every
// write and sync of the recovery at the next open fails in turn or loses
// the power, and the open after that still completes the commit.
TEST_F(FaultTest, EveryWriteAndSyncOfARecoveryLeavesTheCommitToComplete) {
  const std::vector<Op> ops = transaction(60);
  const Model fresh = after(ops);
  const int killed = inChild([&](FaultIo&) {
    crashtrial::g_transaction = crashtrial::g_killTransaction = 1;
    crashtrial::g_killStep = 7;
    dbSetCommitHook(crashtrial::killAtStep);
    if (d_opendb(db().c_str(), "o") != 0 || d_transbegin("Start") != 0 ||
        crashtrial::applyDb(ops) != 0)
      return int(kSetupFailed);
    d_transend();
    return int(kSetupFailed);
  });
  ASSERT_EQ(killed, -1) << "the child is killed at the commit step";
  const auto start = snapshot();
  for (const Walk& w : kWalks) {
    int n = 1;
    for (; n < 2000; ++n) {
      const std::string what = std::string(w.name) + " " + std::to_string(n) + " in recovery";
      restore(start);
      const int code = inChild([&](FaultIo& io) {
        if (w.crash)
          io.crashAt(w.kind, n, kPowerLost);
        else
          io.failAt(w.kind, n);
        const int s = d_opendb(db().c_str(), "o");
        const bool reached = io.count(w.kind) >= n;
        io.losePower();
        if (!reached) return int(kNotReached);
        if (s == 0 && w.kind == faultio::kSync && io.failed()) return int(kFalseSuccess);
        return s == 0 ? int(kCommitted) : int(kFailed);
      });
      ASSERT_NE(code, kFalseSuccess) << what << ": the recovery hid a failed sync";
      ASSERT_EQ(reopened(what), fresh) << what;
      if (code == kNotReached) break;
    }
    std::printf("%s: %d calls in recovery\n", w.name, n - 1);
    EXPECT_GT(n, 2) << w.name;
  }
}

// The statuses of failures that only a failing disk reaches, each at the
// call that meets it, in the first commit of a chain, in a commit chained to
// it, and in the checkpoint at the close; before the commit point the abort
// undoes the transaction, from it on the abort completes the commit, and a
// failed checkpoint is completed from the log, and the close reports it.
TEST_F(FaultTest, FailuresOfTheDiskGiveTheirStatuses) {
  // A status as an exit code: 0 stays 0, the system's -900..-999 become
  // 1..100, anything else 200.
  auto exitCode = [](int status) {
    if (status == 0) return 0;
    return status <= -900 && status > -1000 ? -status - 899 : 200;
  };
  const std::vector<Op> ops = transaction(3);
  const std::vector<Op> second = {{'v', 5, {555, "item0"}}, {'n', 6, {6, "second"}}};
  enum Phase { kFirst, kChained, kClose };
  // The child's exit code: with n = 0 the syncs of the first commit, of the
  // chained one and of the close (one decimal digit each), else the status
  // of the failing call as exitCode gives it.
  auto failing = [&](Phase phase, faultio::Kind kind, int n) {
    return inChild([&](FaultIo& io) {
      if (d_opendb(db().c_str(), "o") != 0) return 100;
      int syncs = 0;
      // The call whose syncs are counted and where the fault is armed.
      auto counted = [&](Phase p, const std::function<int()>& call) {
        const int64_t before = dbSyncCount();
        if (p == phase && n > 0) io.failAt(kind, n);
        const int s = call();
        if (p == phase && n > 0) io.failAt(kind, 0);
        syncs = syncs * 10 + int(dbSyncCount() - before);
        return s;
      };
      auto commit = [&](Phase p, const std::vector<Op>& o) {
        if (d_transbegin("Start") != 0 || crashtrial::applyDb(o) != 0) return 102;
        const int s = counted(p, d_transend);
        if (s != 0 && d_transabort() != 0) return 103;
        return s;
      };
      // Every phase runs; a failed first commit leaves the second to start
      // the chain.
      const int statuses[] = {commit(kFirst, ops), commit(kChained, second),
                              counted(kClose, d_closedb)};
      io.losePower();
      if (n == 0) return statuses[0] || statuses[1] || statuses[2] ? 101 : syncs;
      return exitCode(statuses[phase]);
    });
  };
  const auto start = snapshot();
  // The first commit syncs the log and the activity file at the entry, a
  // chained one the log only; the close syncs the three database files and
  // the activity file at the strike-off (the task's leaving is written, not
  // synced: it changes no data).
  ASSERT_EQ(failing(kFirst, faultio::kSync, 0), 214);
  restore(start);
  const Model both = [&] {
    Model m = after(ops);
    for (const Op& op : second) crashtrial::applyModel(m, op);
    return m;
  }();
  struct Case {
    const char* name;
    Phase phase;
    faultio::Kind kind;
    int n;        // the n-th call of the kind from the phase's start
    int expected; // status of the phase's failing call
    int commits;  // transactions the reopened database holds
  };
  const Case cases[] = {
      {"the log's first write", kFirst, faultio::kWrite, 1, -900, 1},
      {"the log's sync", kFirst, faultio::kSync, 1, -900, 1},
      {"the activity file's sync at the entry", kFirst, faultio::kSync, 2, -907, 1},
      {"the log's sync in a chained commit", kChained, faultio::kSync, 1, -900, 1},
      {"a database file's sync at the checkpoint", kClose, faultio::kSync, 1, -900, 2},
      {"the activity file's sync at the strike-off", kClose, faultio::kSync, 4, -907, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(failing(c.phase, c.kind, c.n), exitCode(c.expected)) << c.name;
    // A failed first commit leaves the old state, and the chained commit
    // then commits on its own.
    Model want = c.commits == 2 ? both : c.phase == kFirst ? old_ : after(ops);
    if (c.phase == kFirst)
      for (const Op& op : second) crashtrial::applyModel(want, op);
    EXPECT_EQ(reopened(c.name), want) << c.name;
    restore(start);
  }
}

// A log that another task holds open belongs to a commit under way: the
// recovery call leaves it with -946.
TEST_F(FaultTest, RecoveryOfALogAnotherTaskHoldsIsRefused) {
  const std::string log = path("other.log");
  dbtest::writeFile(log, std::vector<uint8_t>(1, 0));
  const int fd = ::open(log.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(dbLockFile(fd, true));
  EXPECT_EQ(d_recoverlog(log.c_str()), S_FILEBUSY);
  ::close(fd);
  EXPECT_EQ(d_recoverlog(log.c_str()), S_BADREAD)
      << "free, the log is read and found too short for its header";
}

// A key page whose key count exceeds what the page holds is damage: -910.
TEST_F(FaultTest, DamagedKeyPageIsReported) {
  std::vector<uint8_t> keys = dbtest::readFile(path("c.k00"));
  ASSERT_GE(keys.size(), 1024u);
  keys[512 + 4] = 0xFF; // the root's key count
  keys[512 + 5] = 0x7F;
  dbtest::writeFile(path("c.k00"), keys);
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0);
  int32_t id = 5;
  EXPECT_EQ(d_findkey(crashtrial::ID, &id), S_KEYERR);
  EXPECT_NE(dbLastEngineError().find("-910"), std::string::npos) << dbLastEngineError();
}

// A transaction's log holds an area per file it changes, sized by the
// file's extent; files whose extents add up past what the log's 32-bit
// positions reach refuse the change that would register the next one: -30.
TEST_F(FaultTest, LogOverItsSizeLimitIsRefused) {
  // 34 data files of one 300-byte slot per page, each one record type.
  constexpr int kFiles = 34;
  dbtest::DictBuilder b;
  b.pageSize = 512;
  for (int i = 0; i < kFiles; ++i) {
    b.dataFile("big.d" + std::to_string(i), 300);
    b.records.push_back({i, 300, 6, i, 1, 0});
    b.fields.push_back({'n', 'l', 4, {0, 0, 0}, 0, 0, 6, i, 0});
  }
  dbtest::writeFile(path("big.dbd"), b.bytes());
  ASSERT_EQ(d_opendb(path("big").c_str(), "o"), 0) << dbLastEngineError();
  ASSERT_EQ(d_initdb(0), 0);
  ASSERT_EQ(d_closedb(), 0);
  // Each file claims nearly 2^24 slots, so each area spans 64 MiB of the
  // log (a sparse file: only the images written take space).
  for (int i = 0; i < kFiles; ++i) {
    std::vector<uint8_t> f = dbtest::readFile(path("big.d" + std::to_string(i)));
    ASSERT_GE(f.size(), 12u);
    f[4] = 0xF0, f[5] = 0xFF, f[6] = 0xFF, f[7] = 0x00;
    dbtest::writeFile(path("big.d" + std::to_string(i)), f);
  }
  ASSERT_EQ(d_opendb(path("big").c_str(), "o"), 0) << dbLastEngineError();
  ASSERT_EQ(d_transbegin("Start"), 0);
  int refusedAt = -1;
  for (int i = 0; i < kFiles && refusedAt < 0; ++i) {
    uint8_t record[300 - 6] = {uint8_t(i)};
    const int s = d_createrecord(10000 + i, record);
    if (s == S_TRCHANGES)
      refusedAt = i;
    else {
      ASSERT_EQ(s, 0) << "file " << i << ": " << dbLastEngineError();
    }
  }
  EXPECT_EQ(refusedAt, 31) << "31 areas of 64 MiB fill the log's reach";
  EXPECT_NE(dbLastEngineError().find("-30"), std::string::npos) << dbLastEngineError();
  EXPECT_EQ(d_transabort(), 0);
}

} // namespace
