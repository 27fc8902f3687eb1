// Crash trials of the record database engine's transactions: a child process
// runs transactions on a small database and is killed with SIGKILL at a
// moment chosen by a count of its writes or, through the commit hook, at a
// chosen step of the commit protocol; or the power fails at a counted write
// (every write not yet synced is lost). The database is then opened again
// (which applies the log of a commit that did not finish) and must hold
// exactly the transactions that committed, and pass the integrity check.
//
// The transactions and the moments are drawn from a seed, so a seed replays
// a run on any machine; the state after any number of transactions is known
// without the engine: an in-memory model replays them.
//
// Shared by the engine's tests and the dbcrashtrial tool.
#pragma once

#include "recorddb/dbcheck.h"
#include "recorddb/dbdict.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbtrans.h"

#include "dictbuilder.h"
#include "common/faultio.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace crashtrial {

// Schema: ITEM (10000) in file 0, 42-byte slots: the member block of MEMBERS
// at 6; ID a unique long key at 18, VAL a long at 22, NAME a 16-byte string
// key with duplicates at 26. GROUP (10001) in file 1: the owner block of
// MEMBERS at 6, GID a unique long key at 18. All keys share key file 2. With
// 512-byte pages a data page holds 12 items and a node 19 keys, so a
// transaction of a few hundred changes touches far more pages than a cache
// of eight.
enum { ITEM = 10000, GROUP = 10001, ID = 0, VAL = 1, NAME = 2, GID = 1000, MEMBERS = 20000 };
constexpr int kGroups = 4;
constexpr int kNameLen = 16;
constexpr int kItemLen = 24; // data part of ITEM: id, val, name

inline std::vector<uint8_t> dictionary() {
  dbtest::DictBuilder b;
  b.pageSize = 512;
  b.dataFile("c.d00", 42);
  b.dataFile("c.d01", 22);
  b.keyFile("c.k00", kNameLen);
  b.records.push_back({0, 42, 18, 0, 3, 0});
  b.records.push_back({1, 22, 18, 3, 1, 0});
  b.fields.push_back({'u', 'l', 4, {0, 0, 0}, 2, 0, 18, 0, 0});
  b.fields.push_back({'n', 'l', 4, {0, 0, 0}, 0, 0, 22, 0, 0});
  b.fields.push_back({'d', 'c', kNameLen, {kNameLen, 0, 0}, 2, 1, 26, 0, 0});
  b.fields.push_back({'u', 'l', 4, {0, 0, 0}, 2, 2, 18, 1, 0});
  b.sets.push_back({'l', 1, 6, 0, 1, 0});
  b.members.push_back({0, 6, 0, 0});
  return b.bytes();
}

struct Value {
  int32_t val = 0;
  std::string name;
  bool operator==(const Value&) const = default;
};
using Model = std::map<int32_t, Value>;

// One change: 'c' create (connected to group id % kGroups), 'v' new value,
// 'n' new name, 'd' delete.
struct Op {
  char kind;
  int32_t id;
  Value v;
};

inline void applyModel(Model& m, const Op& op) {
  switch (op.kind) {
    case 'c':
    case 'v':
    case 'n':
      m[op.id] = op.v;
      break;
    case 'd':
      m.erase(op.id);
      break;
  }
}

// Transaction k (from 1) of the run with this seed, planned on the state
// before it. One in eight is large (60 to 260 changes), the rest small.
inline std::vector<Op> plan(uint32_t seed, int k, const Model& before) {
  std::mt19937 rng(seed * 2654435761u ^ (uint32_t(k) * 40503u + 17u));
  const int n = rng() % 8 == 0 ? 60 + int(rng() % 200) : 1 + int(rng() % 8);
  Model cur = before;
  std::vector<Op> ops;
  for (int i = 0; i < n; ++i) {
    const int r = int(rng() % 100);
    Op op{};
    if (cur.empty() || r < (cur.size() > 600 ? 15 : 45)) {
      op.kind = 'c';
      op.id = k * 1000 + i;
      op.v = {int32_t(rng()), "name" + std::to_string(rng() % 10)};
    } else {
      auto it = cur.begin();
      std::advance(it, rng() % cur.size());
      op.id = it->first;
      op.v = it->second;
      if (r < 70) {
        op.kind = 'v';
        op.v.val = int32_t(rng());
      } else if (r < 85) {
        op.kind = 'n';
        op.v.name = "name" + std::to_string(rng() % 10);
      } else {
        op.kind = 'd';
      }
    }
    applyModel(cur, op);
    ops.push_back(op);
  }
  return ops;
}

inline void advance(Model& m, uint32_t seed, int k) {
  for (const Op& op : plan(seed, k, m)) applyModel(m, op);
}

// Applies the changes through the engine; the first failing status, or 0.
inline int applyDb(const std::vector<Op>& ops) {
  for (const Op& op : ops) {
    int32_t id = op.id;
    if (op.kind == 'c') {
      int32_t g = id % kGroups;
      if (int s = d_findkey(GID, &g)) return s;
      if (int s = d_setowner(MEMBERS)) return s;
      uint8_t buf[kItemLen] = {};
      std::memcpy(buf, &id, 4);
      std::memcpy(buf + 4, &op.v.val, 4);
      std::memcpy(buf + 8, op.v.name.data(), op.v.name.size());
      if (int s = d_createrecord(ITEM, buf)) return s;
      if (int s = d_connectset(MEMBERS)) return s;
      continue;
    }
    if (int s = d_findkey(ID, &id)) return s;
    if (op.kind == 'v') {
      if (int s = d_writefield(VAL, &op.v.val)) return s;
    } else if (op.kind == 'n') {
      char name[kNameLen] = {};
      std::memcpy(name, op.v.name.data(), op.v.name.size());
      if (int s = d_writefield(NAME, name)) return s;
    } else if (int s = d_deleterecord()) {
      return s;
    }
  }
  return 0;
}

// Reads the open database into a model: every item through its key, and
// every group's members, which must be exactly the items of that group.
inline bool readState(Model& out, std::string& why) {
  out.clear();
  uint8_t buf[kItemLen];
  int s = d_firstkey(ID);
  for (; s == 0; s = d_nextkey(ID)) {
    if (d_readrecord(buf) != 0) {
      why = "an item found through its key cannot be read";
      return false;
    }
    int32_t id, val;
    std::memcpy(&id, buf, 4);
    std::memcpy(&val, buf + 4, 4);
    out[id] = {val, std::string(reinterpret_cast<const char*>(buf + 8),
                                strnlen(reinterpret_cast<const char*>(buf + 8), kNameLen))};
  }
  if (s != 2) {
    why = "the walk over the item keys ended with status " + std::to_string(s);
    return false;
  }
  size_t members = 0;
  for (int32_t g = 0; g < kGroups; ++g) {
    if (d_findkey(GID, &g) != 0 || d_setowner(MEMBERS) != 0) {
      why = "group " + std::to_string(g) + " is missing";
      return false;
    }
    for (s = d_findfirstmember(MEMBERS); s == 0; s = d_findnextmember(MEMBERS)) {
      int32_t id;
      if (d_readrecord(buf) != 0) {
        why = "a member cannot be read";
        return false;
      }
      std::memcpy(&id, buf, 4);
      if (id % kGroups != g || !out.count(id)) {
        why = "item " + std::to_string(id) + " is a member of group " + std::to_string(g);
        return false;
      }
      ++members;
    }
  }
  if (members != out.size()) {
    why = std::to_string(out.size()) + " items but " + std::to_string(members) + " members";
    return false;
  }
  return true;
}

// The kill at a step of the commit protocol, inside the child.
inline int g_transaction = 0, g_killTransaction = 0, g_killStep = 0;
inline int killAtStep(int step) {
  if (g_transaction == g_killTransaction && step == g_killStep) kill(getpid(), SIGKILL);
  return 0;
}

// Commit steps at which the hook can kill; from step 6 on the log is
// entered, so the transaction must survive.
inline constexpr int kSteps[] = {1, 2, 3, 4, 5, 6, 7, 8};

// A run of trials on one database folder. The caller configures the engine
// (activity file and log in the folder, a small cache) before creating it.
class Runner {
 public:
  Runner(std::string folder, uint32_t seed) : folder_(std::move(folder)), seed_(seed), rng_(seed) {}

  std::string db() const { return folder_ + "/c"; }
  int committed() const { return committed_; }

  // A new database with its groups; no transactions yet.
  bool create(std::string& why) {
    committed_ = 0;
    model_.clear();
    std::ofstream out(folder_ + "/c.dbd", std::ios::binary | std::ios::trunc);
    const std::vector<uint8_t> dict = dictionary();
    out.write(reinterpret_cast<const char*>(dict.data()), std::streamsize(dict.size()));
    out.close();
    if (d_opendb(db().c_str(), "o") != 0 || d_initdb(0) != 0 || d_transbegin("Start") != 0) {
      why = "cannot create the database: " + dbLastEngineError();
      d_closedb();
      return false;
    }
    for (int32_t g = 0; g < kGroups; ++g) {
      uint8_t buf[4];
      std::memcpy(buf, &g, 4);
      if (d_createrecord(GROUP, buf) != 0) {
        why = "cannot create the groups";
        d_closedb();
        return false;
      }
    }
    const bool ok = d_transend() == 0;
    d_closedb();
    if (!ok) why = "cannot commit the groups";
    return ok;
  }

  struct Outcome {
    bool stateOk = true;     // the database holds exactly the committed transactions
    bool integrityOk = true; // the integrity check passed
    std::string why;
  };

  // How a trial's child ends.
  enum class Kill {
    atStep,     // SIGKILL at a step of the commit protocol
    atWrite,    // SIGKILL at its n-th write
    powerFails, // every unsynced write lost at its n-th write
  };

  // One trial; a moment by count is drawn from 1..maxWrites writes of the
  // child.
  Outcome trial(Kill how, unsigned maxWrites) {
    Outcome o;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return fail(o, "pipe failed");
    const bool atStep = how == Kill::atStep;
    int killTransaction = 0, killStep = 0, killWrite = 0;
    if (atStep) {
      killStep = kSteps[rng_() % std::size(kSteps)];
      killTransaction = committed_ + 1 + int(rng_() % 3);
    } else {
      killWrite = 1 + int(rng_() % maxWrites);
    }
    const pid_t pid = fork();
    if (pid < 0) return fail(o, "fork failed");
    if (pid == 0) {
      ::close(fds[0]);
      child(fds[1], killTransaction, killStep, killWrite, how == Kill::powerFails);
    }
    ::close(fds[1]);
    // The child ends itself; one that never reaches its moment is stopped
    // after a minute.
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 60000 && (done = waitpid(pid, &status, WNOHANG)) == 0; ++i) usleep(1000);
    if (done != pid) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    int acked = committed_;
    int32_t k;
    while (read(fds[0], &k, 4) == 4) acked = k;
    ::close(fds[0]);
    if (WIFEXITED(status) && WEXITSTATUS(status) != kPowerFailed)
      return fail(o, "the child failed with exit code " + std::to_string(WEXITSTATUS(status)));
    if (atStep && acked != killTransaction - 1)
      return fail(o, "the child acknowledged " + std::to_string(acked) + " transactions, not " +
                         std::to_string(killTransaction - 1));

    // The models after the acknowledged transactions and after one more.
    Model acknowledged = model_;
    for (int i = committed_ + 1; i <= acked; ++i) advance(acknowledged, seed_, i);
    Model oneMore = acknowledged;
    advance(oneMore, seed_, acked + 1);

    if (d_opendb(db().c_str(), "o") != 0)
      return fail(o, "reopening failed: " + dbLastEngineError());
    std::vector<std::string> problems;
    if (!dbCheckIntegrity(0, problems)) {
      o.integrityOk = false;
      o.why = "integrity: " + (problems.empty() ? std::string("?") : problems.front());
    }
    Model state;
    std::string why;
    const bool readable = readState(state, why);
    d_closedb();
    if (!readable) return fail(o, why);

    // A kill at a step from 6 on comes after the log was entered: the
    // transaction must be there; before it, it must not.
    const bool mustHaveOneMore = atStep && killStep >= 6;
    const bool mayHaveOneMore = !atStep || mustHaveOneMore;
    if (state == acknowledged && !mustHaveOneMore) {
      model_ = std::move(acknowledged);
      committed_ = acked;
    } else if (state == oneMore && mayHaveOneMore) {
      model_ = std::move(oneMore);
      committed_ = acked + 1;
    } else {
      return fail(
          o, "after " + std::to_string(acked) + " acknowledged transactions" +
                 (atStep ? " (killed at step " + std::to_string(killStep) + ")" : std::string()) +
                 " the database holds " + std::to_string(state.size()) + " items; expected " +
                 std::to_string(acknowledged.size()) + " or " + std::to_string(oneMore.size()));
    }
    return o;
  }

 private:
  Outcome fail(Outcome& o, const std::string& why) {
    o.stateOk = false;
    o.why = o.why.empty() ? why : o.why + "; " + why;
    return o;
  }

  static constexpr int kPowerFailed = 9;

  // A layer that kills the process at its n-th write.
  class KillAtWrite : public faultio::FaultIo {
   public:
    explicit KillAtWrite(int n) : n_(n) {}
    ssize_t pwrite(int fd, const void* buf, size_t n, int64_t at) override {
      if (++writes_ == n_) kill(getpid(), SIGKILL);
      return FaultIo::pwrite(fd, buf, n, at);
    }

   private:
    int n_, writes_ = 0;
  };

  // Runs transactions from the last committed one on and acknowledges each
  // commit on fd, until it is killed or the power fails.
  [[noreturn]] void child(int fd, int killTransaction, int killStep, int killWrite,
                          bool powerFails) {
    g_killTransaction = killTransaction;
    g_killStep = killStep;
    dbSetCommitHook(killStep ? killAtStep : nullptr);
    static KillAtWrite io(powerFails ? 0 : killWrite);
    if (powerFails) io.crashAt(faultio::kWrite, killWrite, kPowerFailed);
    if (killWrite) dbSetIo(&io);
    if (d_opendb(db().c_str(), "o") != 0) _exit(2);
    Model m = model_;
    for (int k = committed_ + 1; k < committed_ + 100000; ++k) {
      const std::vector<Op> ops = plan(seed_, k, m);
      g_transaction = k;
      if (d_transbegin("Start") != 0) _exit(3);
      if (applyDb(ops) != 0) _exit(4);
      if (d_transend() != 0) _exit(5);
      for (const Op& op : ops) applyModel(m, op);
      int32_t ack = k;
      if (write(fd, &ack, 4) != 4) _exit(6);
    }
    _exit(0);
  }

  std::string folder_;
  uint32_t seed_;
  std::mt19937 rng_;
  int committed_ = 0;
  Model model_;
};

} // namespace crashtrial
