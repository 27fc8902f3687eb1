// Transactions, the transaction log, the transaction activity file and
// recovery: statuses, abort, overflow into the log, commits that fail or are
// killed at each step, an independent reading of the log and activity file
// formats (Python), and crash trials.
#include "recorddb/dbcheck.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbio.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbtaf.h"
#include "recorddb/dbtask.h"
#include "recorddb/dbtrans.h"

#include "common/test_seed.h"
#include "crashtrial.h"
#include "dbtestutil.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <fcntl.h>
#include <sys/wait.h>

using crashtrial::Model;
using crashtrial::Op;
using dbtest::DbTest;

namespace {

class Transactions : public DbTest {
 protected:
  std::string db() const { return path("c"); }

  // A new database with its groups and `items` items committed, left open.
  void create(int cachePages, int items) {
    ASSERT_EQ(d_setpages(cachePages, 2), 0);
    crashtrial::Runner r(dir_.string(), 1);
    std::string why;
    ASSERT_TRUE(r.create(why)) << why;
    ASSERT_EQ(d_opendb(db().c_str(), "o"), 0) << dbLastEngineError();
    if (items) commit(creates(1, items));
  }

  static std::vector<Op> creates(int32_t first, int n) {
    std::vector<Op> ops;
    for (int i = 0; i < n; ++i)
      ops.push_back({'c', first + i, {first + i, "item" + std::to_string(i % 7)}});
    return ops;
  }
  // New values for every item of the model, some renamed, a few deleted.
  static std::vector<Op> changes(const Model& m) {
    std::vector<Op> ops;
    int i = 0;
    for (const auto& [id, v] : m) {
      Op op{i % 5 == 4 ? 'd' : i % 3 == 2 ? 'n' : 'v', id, v};
      if (op.kind == 'v') op.v.val = v.val * 3 + 11;
      if (op.kind == 'n') op.v.name = "renamed" + std::to_string(i % 4);
      ops.push_back(op);
      ++i;
    }
    return ops;
  }
  static Model after(Model m, const std::vector<Op>& ops) {
    for (const Op& op : ops) crashtrial::applyModel(m, op);
    return m;
  }

  void commit(const std::vector<Op>& ops) {
    ASSERT_EQ(d_transbegin("Start"), 0) << dbLastEngineError();
    ASSERT_EQ(crashtrial::applyDb(ops), 0) << dbLastEngineError();
    ASSERT_EQ(d_transend(), 0) << dbLastEngineError();
  }

  Model state() {
    Model m;
    std::string why;
    EXPECT_TRUE(crashtrial::readState(m, why)) << why;
    return m;
  }
  void checkIntegrity(const std::string& phase) {
    std::vector<std::string> problems;
    bool ok = dbCheckIntegrity(0, problems);
    std::string all;
    for (const auto& p : problems) all += p + "\n";
    EXPECT_TRUE(ok) << phase << ":\n" << all;
  }

  // The log names entered in the activity file, read by its layout.
  std::vector<std::string> enteredLogs() {
    std::vector<uint8_t> taf = dbtest::readFile(path("rurur.taf"));
    std::vector<std::string> out;
    if (taf.size() != 2556) return {"(activity file of " + std::to_string(taf.size()) + " bytes)"};
    for (int i = 0; i < (taf[259] | taf[260] << 8); ++i)
      out.emplace_back(reinterpret_cast<const char*>(taf.data() + 261 + 255 * i));
    return out;
  }
  std::string logPath() const { return path("rurur.log"); }
  size_t logSize() const { return size_t(std::filesystem::file_size(logPath())); }

  // Runs one transaction in a child process that is killed at a commit
  // step, after committing `first` when given; the database must be closed.
  void killedCommit(const std::vector<Op>& ops, int step, const std::vector<Op>& first = {}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      crashtrial::g_transaction = 1;
      crashtrial::g_killTransaction = first.empty() ? 1 : 2;
      crashtrial::g_killStep = step;
      dbSetCommitHook(crashtrial::killAtStep);
      if (d_opendb(db().c_str(), "o") != 0) _exit(2);
      if (!first.empty()) {
        if (d_transbegin("Start") != 0 || crashtrial::applyDb(first) != 0 || d_transend() != 0)
          _exit(2);
        crashtrial::g_transaction = 2;
      }
      if (d_transbegin("Start") != 0 || crashtrial::applyDb(ops) != 0) _exit(2);
      d_transend();
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
  }
};

// Log header of the test database, N = 3 files: names and file records.
constexpr size_t kHeader = 2 + 273 * 3;

// Reads a log of chained commits by its layout, with Python's zlib for the
// CRCs: checks the activity file names it, applies every whole commit to
// the copies of the files in a folder and prints the commits and images
// applied. With "old" it also rewrites a log of one commit in the earlier
// form (its record's file records in the header, no chain).
const char* kLogReader = R"(
import os, struct, sys, zlib
taf, log, dst, mode = sys.argv[1:5]
t = open(taf, 'rb').read()
assert len(t) == 2556
typ, tasks, name, count = struct.unpack_from('<hh255sh', t, 0)
assert count == 1, count
assert t[261:261 + 255].split(b'\0')[0].decode() == log
b = open(log, 'rb').read()
n, = struct.unpack_from('<H', b, 0)
files = []
for i in range(n):
    ps, = struct.unpack_from('<H', b, 2 + 257 * i)
    files.append((ps, b[4 + 257 * i:4 + 257 * i + 255].split(b'\0')[0].decode()))
d = 2 + 257 * n
assert b[d:d + 12] == bytes(12) and b[d + 16:d + 16 * n] == bytes(16 * (n - 1))
assert struct.unpack_from('<I', b, d + 12)[0] == 0x4E494843
h = d + 16 * n
mark, first, seq, crc = struct.unpack_from('<IiII', b, h)
assert mark == 0x44414548 and crc == zlib.crc32(b[h:h + 12])

def pieces(recs, lo, hi):
    out = []
    def take(at, size):
        assert lo <= at and at + size <= hi, (at, size, lo, hi)
        return b[at:at + size]
    for i in range(n):
        pages, area, pz, _ = struct.unpack_from('<iiii', recs, 16 * i)
        if not area:
            continue
        ps = files[i][0]
        blocks = (pages + 255) // 256
        words = (blocks + 15) // 16
        bitmap = take(area, 4 * words)
        out.append((i, None, bitmap))
        for k in range(blocks):
            word, = struct.unpack_from('<I', bitmap, 4 * (k // 16))
            if not word & (1 << (15 - k % 16)):
                continue
            blk = take(area + 4 * words + 1024 * k, 1024)
            out.append((i, None, blk))
            for j in range(256):
                pos, = struct.unpack_from('<i', blk, 4 * j)
                if pos:
                    out.append((i, (256 * k + j + 1) * ps, take(pos, ps)))
        if pz:
            out.append((i, 0, take(area + 4 * words + 1024 * blocks, 12)))
    return out

commits = []
compact = 0
pos, size = first, 16 + 16 * n
while pos + 12 <= len(b):
    mark, s, end = struct.unpack_from('<IIi', b, pos)
    if mark == 0x544C4443:
        # What changed: pieces of (file, page, offset, length, bytes).
        if s != seq or end < pos + 16 or end > len(b):
            break
        if zlib.crc32(b[pos:end - 4]) != struct.unpack_from('<I', b, end - 4)[0]:
            break
        got, at = [], pos + 12
        while at < end - 4:
            i, page, off, ln = struct.unpack_from('<HiHH', b, at)
            assert i < n and 0 < ln and off + ln <= files[i][0]
            got.append((i, page * files[i][0] + off, b[at + 10:at + 10 + ln]))
            at += 10 + ln
        assert at == end - 4
        commits.append((None, got))
        compact += 1
        pos, seq = end, seq + 1
        continue
    if pos + size > len(b) or mark != 0x54494D43 or s != seq or end < pos + size:
        break
    recs = b[pos + 12:pos + 12 + 16 * n]
    try:
        got = pieces(recs, pos + size, end)
    except AssertionError:
        break
    c = zlib.crc32(b[pos:pos + size - 4])
    for _, _, data in got:
        c = zlib.crc32(data, c)
    if c != struct.unpack_from('<I', b, pos + size - 4)[0]:
        break
    commits.append((recs, got))
    pos, seq = end, seq + 1
images = 0
for recs, got in commits:
    for i, at, data in got:
        if at is None:
            continue
        with open(os.path.join(dst, os.path.basename(files[i][1])), 'r+b') as f:
            f.seek(at)
            f.write(data)
        images += at > 0
if mode == 'old':
    assert len(commits) == 1
    old = bytearray(b)
    old[d:d + 16 * n] = commits[0][0]
    open(log, 'wb').write(bytes(old))
print(len(commits), images, compact)
)";

TEST_F(Transactions, CallsRefuseWhatTheStateForbids) {
  EXPECT_EQ(d_transbegin("Start"), -1) << "nothing open";
  create(16, 0);
  d_setoption(0x800);
  EXPECT_EQ(d_transbegin("Start"), -939) << "read-only";
  d_clearoption(0x800);
  EXPECT_EQ(d_transbegin(nullptr), -25);
  EXPECT_EQ(d_transend(), -27);
  EXPECT_EQ(d_transabort(), -27);
  ASSERT_EQ(d_transbegin("Start"), 0);
  EXPECT_EQ(d_transbegin("Start"), -26);
  EXPECT_EQ(d_adddb(db().c_str()), -26);
  EXPECT_EQ(d_transabort(), 0);
  // An empty id starts nothing.
  EXPECT_EQ(d_transbegin(""), 0);
  EXPECT_EQ(d_transend(), -27);
}

TEST_F(Transactions, SmallTransactionWritesTheLogOnlyAtCommit) {
  create(16, 0);
  const std::vector<Op> ops = creates(1, 8);
  ASSERT_EQ(d_transbegin("Start"), 0);
  EXPECT_EQ(logSize(), kHeader);
  ASSERT_EQ(crashtrial::applyDb(ops), 0);
  EXPECT_EQ(logSize(), kHeader) << "changes that fit the cache stay in it until the commit";
  // Option 0x1000 reports each commit point and goes on.
  d_setoption(0x1000);
  dbClearLastEngineError();
  ASSERT_EQ(d_transend(), 0);
  d_clearoption(0x1000);
  EXPECT_NE(dbLastEngineError().find("-916"), std::string::npos) << dbLastEngineError();
  EXPECT_GT(logSize(), kHeader) << "the commit writes the changed pages to the log first";
  EXPECT_EQ(enteredLogs(), std::vector<std::string>{logPath()})
      << "the log stays entered with its chain until a checkpoint";
  const Model want = after({}, ops);
  EXPECT_EQ(state(), want);
  ASSERT_EQ(d_closedb(), 0);
  EXPECT_TRUE(enteredLogs().empty()) << "the close checkpoints the chain";
  EXPECT_FALSE(std::filesystem::exists(logPath())) << "the log goes with the databases";
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0);
  EXPECT_EQ(state(), want);
  checkIntegrity("reopened");
}

TEST_F(Transactions, AbortRestoresEveryChangedValue) {
  create(8, 40);
  const Model before = state();
  const char* files[] = {"c.d00", "c.d01", "c.k00"};
  std::vector<std::vector<uint8_t>> bytes;
  for (const char* f : files) bytes.push_back(dbtest::readFile(path(f)));

  // Small: nothing reaches the files, which stay byte for byte as far as
  // they went (a node read beyond a key file's end extends it by a page).
  std::vector<Op> ops = changes(before);
  ops.resize(6);
  ASSERT_EQ(d_transbegin("Start"), 0);
  ASSERT_EQ(crashtrial::applyDb(ops), 0);
  EXPECT_EQ(state(), after(before, ops)) << "the transaction sees its own changes";
  ASSERT_EQ(d_transabort(), 0);
  EXPECT_EQ(state(), before);
  for (size_t i = 0; i < std::size(files); ++i) {
    std::vector<uint8_t> now = dbtest::readFile(path(files[i]));
    ASSERT_GE(now.size(), bytes[i].size()) << files[i];
    now.resize(bytes[i].size());
    EXPECT_TRUE(now == bytes[i]) << files[i];
  }
  checkIntegrity("after a small abort");

  // Larger than the cache: pages overflow into the log (and new pages into
  // the files), and still every value comes back.
  ops = changes(before);
  for (const Op& op : creates(1000, 300)) ops.push_back(op);
  ASSERT_EQ(d_transbegin("Start"), 0);
  ASSERT_EQ(crashtrial::applyDb(ops), 0);
  EXPECT_GT(logSize(), kHeader) << "the transaction overflowed";
  EXPECT_EQ(state(), after(before, ops));
  ASSERT_EQ(d_transabort(), 0);
  EXPECT_EQ(state(), before);
  checkIntegrity("after a large abort");
  ASSERT_EQ(d_closedb(), 0);
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0);
  EXPECT_EQ(state(), before);
  checkIntegrity("reopened");
}

TEST_F(Transactions, TransactionLargerThanTheCacheCommitsThroughTheLog) {
  create(8, 0);
  // 300 items fill 25 data pages and a few dozen key nodes: far more than
  // the 8 pages of the cache.
  const std::vector<Op> ops = creates(1, 300);
  ASSERT_EQ(d_transbegin("Start"), 0);
  ASSERT_EQ(crashtrial::applyDb(ops), 0);
  EXPECT_GT(logSize(), kHeader) << "changed pages overflowed into the log before the commit";
  ASSERT_EQ(d_transend(), 0);
  const Model want = after({}, ops);
  EXPECT_EQ(state(), want);
  // And changes of those pages in a second large transaction, chained to
  // the first in the log.
  const std::vector<Op> more = changes(want);
  commit(more);
  Model now = after(want, more);
  EXPECT_EQ(state(), now);
  // Without option 2 the overflowed pages still reach the files, straight
  // from the log at the commit.
  d_clearoption(2);
  const std::vector<Op> direct = creates(2000, 200);
  commit(direct);
  d_setoption(2);
  now = after(now, direct);
  EXPECT_EQ(state(), now);
  ASSERT_EQ(d_closedb(), 0);
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0);
  EXPECT_EQ(state(), now);
  checkIntegrity("reopened");
}

TEST_F(Transactions, ActivityFileRegistersTasks) {
  create(16, 0);
  // Written by hand from the record's layout: type 0, one task, the lock
  // manager name "lockmgr", no logs.
  std::vector<uint8_t> golden(2556, 0);
  golden[2] = 1;
  std::memcpy(golden.data() + 4, "lockmgr", 7);
  EXPECT_EQ(dbtest::readFile(path("rurur.taf")), golden);
  ASSERT_EQ(d_closedb(), 0);
  golden[2] = 0;
  EXPECT_EQ(dbtest::readFile(path("rurur.taf")), golden);

  // Another lock manager while a task has the file open.
  std::vector<uint8_t> other = golden;
  other[2] = 1;
  std::memcpy(other.data() + 4, "netlock", 7);
  dbtest::writeFile(path("rurur.taf"), other);
  EXPECT_EQ(d_opendb(db().c_str(), "o"), -944);
  EXPECT_EQ(d_transbegin("Start"), -1) << "nothing stays open";
  EXPECT_EQ(dbtest::readFile(path("rurur.taf")), other);
  // Option 0x2000 leaves the file alone.
  d_setoption(0x2000);
  EXPECT_EQ(d_opendb(db().c_str(), "o"), 0);
  EXPECT_EQ(d_closedb(), 0);
  EXPECT_EQ(dbtest::readFile(path("rurur.taf")), other);
}

// A task that opens, reads and closes the databases changes nothing on
// the disk that a power failure could cost: it registers in the activity
// file and leaves it again without a sync (the document server does this
// at every switch between modules). A commit still syncs its entry and its
// strike-off.
TEST_F(Transactions, OpeningAndClosingWithoutChangesSyncsNothing) {
  create(16, 3);
  const Model before = state();
  ASSERT_EQ(d_closedb(), 0);
  const int64_t syncs = dbSyncCount();
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(d_opendb(db().c_str(), "o"), 0);
    EXPECT_EQ(dbtest::readFile(path("rurur.taf"))[2], 1) << "the task is registered";
    EXPECT_EQ(state(), before);
    ASSERT_EQ(d_closedb(), 0);
    EXPECT_EQ(dbtest::readFile(path("rurur.taf"))[2], 0) << "the task has left";
  }
  EXPECT_EQ(dbSyncCount(), syncs) << "a read-only switch synced";
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0);
  commit(changes(before));
  ASSERT_EQ(d_closedb(), 0);
  EXPECT_GE(dbSyncCount() - syncs, 3) << "the log, the entry and the strike-off";
}

TEST_F(Transactions, ExclusiveOpensAndTheirLockCalls) {
  EXPECT_EQ(d_adddb(db().c_str()), -1);
  EXPECT_EQ(d_freeall(), -1);
  EXPECT_EQ(d_settimeout(5), -1);
  create(16, 3);
  int letter = 0;
  EXPECT_EQ(d_lockrecord(crashtrial::ITEM, 'x'), 0);
  EXPECT_EQ(d_recordlockstate(crashtrial::ITEM, &letter), 0);
  EXPECT_EQ(letter, 102);
  EXPECT_EQ(d_freeall(), 0);
  // A second d_opendb closes the first databases.
  dbtest::writeFile(path("nav.dbd"), dbNavDictionary());
  ASSERT_EQ(d_opendb(path("nav").c_str(), "o"), 0);
  EXPECT_EQ(d_initdb(1), -4) << "only the new database is open";
  const std::vector<uint8_t> taf = dbtest::readFile(path("rurur.taf"));
  EXPECT_EQ(taf[2], 1) << "one task registered, not two";
}

// A database added beside an open one joins the transactions: the log is
// written anew for all files, and commit and abort reach both databases.
TEST_F(Transactions, AddedDatabaseJoinsTheTransactions) {
  create(8, 10);
  commit(creates(100, 5));
  dbtest::writeFile(path("nav.dbd"), dbNavDictionary());
  ASSERT_EQ(d_adddb(path("nav").c_str()), 0);
  ASSERT_EQ(d_initdb(1), 0);
  auto navRecords = [] {
    int n = 0;
    for (int s = d_firstkey(navdb::NAVID, 1); s == 0; s = d_nextkey(navdb::NAVID, 1)) ++n;
    return n;
  };
  auto addLinks = [](int n) {
    for (int i = 0; i < n; ++i) {
      uint8_t rec[25] = {};
      rec[0] = uint8_t(i);
      ASSERT_EQ(d_createrecord(navdb::DOCNAV, rec, 1), 0);
    }
  };
  const Model before = state();
  ASSERT_EQ(d_transbegin("Start"), 0);
  EXPECT_EQ(logSize(), size_t(2 + 273 * 6)) << "the header names the files of both databases";
  addLinks(50);
  ASSERT_EQ(crashtrial::applyDb(creates(200, 100)), 0);
  ASSERT_EQ(d_transabort(), 0);
  EXPECT_EQ(navRecords(), 0);
  EXPECT_EQ(state(), before);
  ASSERT_EQ(d_transbegin("Start"), 0);
  addLinks(50);
  ASSERT_EQ(crashtrial::applyDb(creates(200, 100)), 0);
  ASSERT_EQ(d_transend(), 0);
  ASSERT_EQ(d_closedb(), 0);
  ASSERT_EQ(d_opendb((db() + ";" + path("nav")).c_str(), "o"), 0);
  EXPECT_EQ(navRecords(), 50);
  EXPECT_EQ(state(), after(before, creates(200, 100)));
  checkIntegrity("c");
}

// The stamp counter of a file advances once per transaction that changes
// the file, and survives in page zero through the log.
TEST_F(Transactions, StampsAdvanceOncePerTransaction) {
  dbtest::DictBuilder b;
  b.pageSize = 512;
  b.dataFile("s.d00", 18);
  b.records.push_back({0, 18, 14, 0, 1, 1});
  b.fields.push_back({'n', 'l', 4, {0, 0, 0}, 0, 0, 14, 0, 0});
  dbtest::writeFile(path("s.dbd"), b.bytes());
  ASSERT_EQ(d_opendb(path("s").c_str(), "o"), 0);
  ASSERT_EQ(d_initdb(0), 0);
  auto createStamp = [] {
    int32_t v = 7, stamp = -1;
    EXPECT_EQ(d_createrecord(10000, &v), 0);
    EXPECT_EQ(d_currentstamp(&stamp), 0);
    return stamp;
  };
  EXPECT_EQ(createStamp(), 1) << "outside a transaction the counter stands";
  ASSERT_EQ(d_transbegin("Start"), 0);
  EXPECT_EQ(createStamp(), 2);
  EXPECT_EQ(createStamp(), 2) << "one stamp per transaction";
  ASSERT_EQ(d_transend(), 0);
  ASSERT_EQ(d_transbegin("Start"), 0);
  EXPECT_EQ(createStamp(), 3);
  ASSERT_EQ(d_transabort(), 0);
  ASSERT_EQ(d_closedb(), 0);
  ASSERT_EQ(d_opendb(path("s").c_str(), "o"), 0);
  ASSERT_EQ(d_transbegin("Start"), 0);
  EXPECT_EQ(createStamp(), 3) << "the aborted advance is forgotten, the committed one kept";
  ASSERT_EQ(d_transend(), 0);

  // A transaction whose first change to the file rewrites a record stamps
  // it with the transaction's stamp, as every later change there.
  struct Rewrite {
    const char* name;
    int (*write)(int32_t v);
  };
  const Rewrite rewrites[] = {
      {"d_writefield", [](int32_t v) { return d_writefield(0, &v); }},
      {"d_writerecord", [](int32_t v) { return d_writerecord(&v); }},
  };
  int32_t expected = 4;
  for (const Rewrite& r : rewrites) {
    DbAddr rewritten = 0;
    ASSERT_EQ(d_getcurrent(&rewritten), 0);
    ASSERT_EQ(d_transbegin("Start"), 0);
    ASSERT_EQ(r.write(11), 0) << r.name;
    int32_t stamp = -1;
    EXPECT_EQ(d_currentstamp(&stamp), 0);
    EXPECT_EQ(stamp, expected) << r.name << " as the transaction's first change";
    EXPECT_EQ(createStamp(), expected) << r.name;
    ASSERT_EQ(d_transend(), 0);
    ASSERT_EQ(d_setcurrent(&rewritten), 0);
    EXPECT_EQ(d_currentstamp(&stamp), 0);
    EXPECT_EQ(stamp, expected) << r.name << " after the commit";
    ++expected;
  }
}

// In a database whose records keep no stamps, the commit stamp a layer
// above asks for moves once per transaction that asks, reaches the disk with
// the commit and only with it: after an abort, or a close of the task, the
// file holds the stamp of the last commit.
TEST_F(Transactions, ACommitStampMovesOnlyWithTheCommitThatAskedForIt) {
  dbtest::DictBuilder b;
  b.pageSize = 512;
  b.dataFile("u.d00", 18);
  b.records.push_back({0, 18, 14, 0, 1, 0});
  b.fields.push_back({'n', 'l', 4, {0, 0, 0}, 0, 0, 14, 0, 0});
  dbtest::writeFile(path("u.dbd"), b.bytes());
  ASSERT_EQ(d_opendb(path("u").c_str(), "o"), 0);
  ASSERT_EQ(d_initdb(0), 0);
  auto stampNow = [] {
    int32_t stamp = -1;
    EXPECT_EQ(d_commitstamp(10000, &stamp), 0);
    return stamp;
  };
  const int32_t first = stampNow();
  EXPECT_EQ(stampNow(), first) << "outside a transaction it stands";
  ASSERT_EQ(d_transbegin("Start"), 0);
  int32_t v = 5;
  ASSERT_EQ(d_createrecord(10000, &v), 0);
  ASSERT_EQ(d_transend(), 0);
  EXPECT_EQ(stampNow(), first) << "a transaction that did not ask leaves it";
  ASSERT_EQ(d_transbegin("Start"), 0);
  EXPECT_EQ(stampNow(), first + 1);
  EXPECT_EQ(stampNow(), first + 1) << "once per transaction";
  ASSERT_EQ(d_transend(), 0);
  EXPECT_EQ(stampNow(), first + 1);
  ASSERT_EQ(d_transbegin("Start"), 0);
  EXPECT_EQ(stampNow(), first + 2);
  ASSERT_EQ(d_transabort(), 0);
  EXPECT_EQ(stampNow(), first + 1) << "an abort forgets it";
  ASSERT_EQ(d_closedb(), 0);
  ASSERT_EQ(d_opendb(path("u").c_str(), "o"), 0);
  EXPECT_EQ(stampNow(), first + 1) << "the committed stamp is on the disk";
  ASSERT_EQ(d_transbegin("Start"), 0);
  EXPECT_EQ(stampNow(), first + 2) << "the aborted one is given again";
  ASSERT_EQ(d_transend(), 0);
  ASSERT_EQ(d_closedb(), 0);
}

// A commit killed after its log was entered: an open with option 0x2000
// ignores the log; the next open applies it. An independent reader of the
// log and activity file layouts applies the same log to a copy of the files,
// which must come out byte for byte as the engine's.
// Runs the log reader on the task's log over copies of the files in
// "copy"; its output.
std::string readLog(const std::string& folder, const std::string& log, const char* mode) {
  dbtest::writeText(folder + "/readlog.py", kLogReader);
  const std::string cmd = "/usr/bin/python3 " + folder + "/readlog.py " + folder + "/rurur.taf " +
                          log + " " + folder + "/copy " + mode + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "popen failed";
  char out[4096] = {};
  const size_t got = fread(out, 1, sizeof out - 1, p);
  const int rc = pclose(p);
  return rc == 0 ? std::string(out, got) : "failed: " + std::string(out, got);
}

// Two commits in one child, the second killed after its commit point: the
// log holds both, an independent reader applies them to copies of the files,
// and the next open gives the same files and the state after both.
// Writes to the activity file, counted through the disk layer.
class ActivityFileWrites : public DbIo {
 public:
  int open(const char* path, int flags, int mode) override {
    const int fd = DbIo::open(path, flags, mode);
    const std::string name = path;
    if (fd >= 0 && name.size() >= 9 && name.compare(name.size() - 9, 9, "rurur.taf") == 0)
      activity.insert(fd);
    return fd;
  }
  int close(int fd) override {
    activity.erase(fd);
    return DbIo::close(fd);
  }
  ssize_t pwrite(int fd, const void* buf, size_t n, int64_t at) override {
    if (activity.count(fd)) ++writes;
    return DbIo::pwrite(fd, buf, n, at);
  }
  std::set<int> activity;
  int writes = 0;
};

// A switch from one database to another (a close for the switch, then an
// open) keeps the task entered in the activity file instead of striking it
// off and entering it again: the file is not written. Its entry still ends
// as a close and an open would leave it: a plain close, an open that fails
// and an open under another activity file strike it off. And the open
// after a switch still applies a log that a killed commit left entered.
TEST_F(Transactions, SwitchKeepsTheTaskEnteredAndStillAppliesWaitingLogs) {
  create(16, 3);
  const Model before = state();
  const auto tasks = [&](const std::string& taf) { return int(dbtest::readFile(taf)[2]); };
  const std::string taf = path("rurur.taf");
  ActivityFileWrites io;
  dbSetIo(&io);
  ASSERT_EQ(dbCloseToSwitch(), 0);
  EXPECT_EQ(tasks(taf), 1) << "still entered between the close and the open";
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0) << dbLastEngineError();
  EXPECT_EQ(state(), before);
  EXPECT_EQ(tasks(taf), 1);
  EXPECT_EQ(io.writes, 0) << "a switch wrote the activity file";
  ASSERT_EQ(d_closedb(), 0);
  EXPECT_EQ(tasks(taf), 0) << "a plain close leaves the file";
  dbSetIo(nullptr);

  // An open that fails after the close for a switch.
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0);
  ASSERT_EQ(dbCloseToSwitch(), 0);
  EXPECT_NE(d_opendb(path("missing").c_str(), "o"), 0);
  EXPECT_EQ(tasks(taf), 0) << "the failed open left the entry behind";

  // An open under another activity file: the entry moves with the task.
  std::filesystem::create_directories(dir_ / "elsewhere");
  const std::string otherTaf = path("elsewhere/rurur.taf");
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0);
  ASSERT_EQ(dbCloseToSwitch(), 0);
  d_settafpath((dir_.string() + "/elsewhere/").c_str());
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0) << dbLastEngineError();
  EXPECT_EQ(tasks(taf), 0);
  EXPECT_EQ(tasks(otherTaf), 1);
  ASSERT_EQ(d_closedb(), 0);
  EXPECT_EQ(tasks(otherTaf), 0);
  d_settafpath((dir_.string() + "/").c_str());

  // A commit killed in another process while this one works on a second
  // database under the same activity file; this process then switches to
  // the first one.
  std::filesystem::create_directories(dir_ / "second");
  crashtrial::Runner second(path("second"), 1);
  std::string why;
  ASSERT_TRUE(second.create(why)) << why;
  const std::vector<Op> ops = changes(before);
  killedCommit(ops, 6);
  ASSERT_EQ(enteredLogs().size(), 1u);
  ASSERT_EQ(d_opendb(second.db().c_str(), "o"), 0) << dbLastEngineError();
  ASSERT_EQ(dbCloseToSwitch(), 0);
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0) << dbLastEngineError();
  EXPECT_EQ(state(), after(before, ops)) << "the entered log was not applied";
  EXPECT_TRUE(enteredLogs().empty());
  checkIntegrity("after the switch");
  ASSERT_EQ(d_closedb(), 0);
  EXPECT_EQ(tasks(taf), 0);
}

TEST_F(Transactions, KilledCommitIsCompletedByTheNextOpen) {
  create(8, 40);
  const Model before = state();
  const std::vector<Op> first = creates(1000, 60);
  std::vector<Op> ops = changes(after(before, first));
  for (const Op& op : creates(2000, 200)) ops.push_back(op);
  ASSERT_EQ(d_closedb(), 0);
  killedCommit(ops, 6, first);
  const std::vector<std::string> entered = enteredLogs();
  ASSERT_EQ(entered.size(), 1u);
  EXPECT_EQ(entered[0], logPath());

  const char* files[] = {"c.d00", "c.d01", "c.k00"};
  std::filesystem::create_directory(path("copy"));
  for (const char* f : files) std::filesystem::copy_file(path(f), path("copy/") + f);
  const std::string out = readLog(dir_.string(), logPath(), "chain");
  int commits = 0, images = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%d %d", &commits, &images), 2) << out;
  EXPECT_EQ(commits, 2) << "both commits of the chain are whole";
  EXPECT_GT(images, 5) << "the log holds the overflowed and flushed pages";

  d_setoption(0x2000);
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0);
  EXPECT_EQ(state(), after(before, first)) << "option 0x2000 ignores the entered log";
  ASSERT_EQ(d_closedb(), 0);
  EXPECT_EQ(enteredLogs().size(), 1u);
  d_clearoption(0x2000);

  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0) << dbLastEngineError();
  EXPECT_NE(dbLastEngineError().find("-918"), std::string::npos) << "recovery is announced";
  EXPECT_EQ(state(), after(after(before, first), ops));
  checkIntegrity("recovered");
  ASSERT_EQ(d_closedb(), 0);
  EXPECT_TRUE(enteredLogs().empty());
  for (const char* f : files)
    EXPECT_EQ(dbtest::readFile(path(f)), dbtest::readFile(path("copy/") + f)) << f;
}

// Small commits that stay in the cache log only the bytes that changed: two
// of them, the second killed after its commit point, take about a kilobyte
// each where whole pages and index blocks took several; the
// independent reader applies them to copies of the files, which come out as
// the engine's recovery leaves them. A record cut short is not applied.
TEST_F(Transactions, SmallCommitsLogWhatChanged) {
  create(16, 40);
  const Model before = state();
  std::vector<Op> first = changes(before);
  first.resize(3);
  const std::vector<Op> ops = creates(2000, 2);
  ASSERT_EQ(d_closedb(), 0);
  killedCommit(ops, 6, first);
  ASSERT_EQ(enteredLogs().size(), 1u);
  // In whole pages each commit would take an index block of 1,024 bytes
  // for each of the two or three files it touches, and a page image each.
  EXPECT_LT(logSize() - kHeader, 4096u) << "whole pages were logged";

  const char* files[] = {"c.d00", "c.d01", "c.k00"};
  std::filesystem::create_directory(path("copy"));
  std::filesystem::create_directory(path("cut"));
  for (const char* f : files) {
    std::filesystem::copy_file(path(f), path("copy/") + f);
    std::filesystem::copy_file(path(f), path("cut/") + f);
  }
  std::filesystem::copy_file(logPath(), path("cut/rurur.log"));
  std::filesystem::copy_file(path("rurur.taf"), path("cut/rurur.taf"));
  const std::string out = readLog(dir_.string(), logPath(), "chain");
  int commits = 0, images = 0, compact = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%d %d %d", &commits, &images, &compact), 3) << out;
  EXPECT_EQ(commits, 2) << out;
  EXPECT_EQ(compact, 2) << out;

  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0) << dbLastEngineError();
  EXPECT_EQ(state(), after(after(before, first), ops));
  checkIntegrity("recovered");
  ASSERT_EQ(d_closedb(), 0);
  for (const char* f : files)
    EXPECT_EQ(dbtest::readFile(path(f)), dbtest::readFile(path("copy/") + f)) << f;

  // The files and log as the kill left them, the last commit's record cut
  // short by its last byte: only the first commit is applied.
  for (const char* f : files)
    std::filesystem::copy_file(path("cut/") + f, path(f),
                               std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(path("cut/rurur.log"), logPath(),
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(path("cut/rurur.taf"), path("rurur.taf"),
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(logPath(), logSize() - 1);
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0) << dbLastEngineError();
  EXPECT_EQ(state(), after(before, first));
  checkIntegrity("recovered without the cut commit");
  ASSERT_EQ(d_closedb(), 0);
  EXPECT_TRUE(enteredLogs().empty());
}

// A log in the earlier form of one commit (rewritten by the independent
// reader from the chain it found) is applied as before.
TEST_F(Transactions, LogOfTheEarlierFormIsApplied) {
  create(8, 40);
  const Model before = state();
  const std::vector<Op> ops = creates(1000, 150);
  ASSERT_EQ(d_closedb(), 0);
  killedCommit(ops, 6);
  const char* files[] = {"c.d00", "c.d01", "c.k00"};
  std::filesystem::create_directory(path("copy"));
  for (const char* f : files) std::filesystem::copy_file(path(f), path("copy/") + f);
  const std::string out = readLog(dir_.string(), logPath(), "old");
  ASSERT_EQ(out.rfind("1 ", 0), 0u) << out;
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0) << dbLastEngineError();
  EXPECT_EQ(state(), after(before, ops));
  checkIntegrity("recovered from the earlier form");
  ASSERT_EQ(d_closedb(), 0);
  EXPECT_TRUE(enteredLogs().empty());
  for (const char* f : files)
    EXPECT_EQ(dbtest::readFile(path(f)), dbtest::readFile(path("copy/") + f)) << f;
}

// A log entered but not applied (option 0x2000) must not be overwritten by
// the next transaction's log.
TEST_F(Transactions, BeginIsRefusedWhileTheTaskLogAwaitsRecovery) {
  create(8, 20);
  const Model before = state();
  const std::vector<Op> ops = creates(500, 100);
  ASSERT_EQ(d_closedb(), 0);
  killedCommit(ops, 7);
  d_setoption(0x2000);
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0);
  EXPECT_EQ(d_transbegin("Start"), -943);
  ASSERT_EQ(d_closedb(), 0);
  EXPECT_EQ(enteredLogs().size(), 1u);
  d_clearoption(0x2000);
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0);
  EXPECT_EQ(state(), after(before, ops));
  EXPECT_EQ(d_transbegin("Start"), 0);
  EXPECT_EQ(d_transend(), 0);
}

// A commit failing at each step, as the first commit of a chain and chained
// to an earlier one: before the commit point the transaction is undone by
// the abort; from then on it is final, and the abort (or a second
// d_transend) completes it. The close leaves no log entered.
TEST_F(Transactions, FailedCommitStepsEndAllOrNothing) {
  create(8, 30);
  static int failAt = 0;
  dbSetCommitHook([](int step) { return step == failAt ? -901 : 0; });
  struct Case {
    int step;
    bool retry;
    bool survives;
  };
  const Case cases[] = {{1, false, false}, {2, false, false}, {3, false, false}, {4, false, false},
                        {5, false, false}, {6, false, true},  {7, false, true},  {8, false, true},
                        {7, true, true},   {3, true, true}};
  int32_t next = 5000;
  for (const bool chained : {false, true})
    for (const Case& c : cases) {
      const std::string what = "step " + std::to_string(c.step) + (c.retry ? " retried" : "") +
                               (chained ? ", chained" : ", first of a chain");
      ASSERT_EQ(d_closedb(), 0);
      ASSERT_TRUE(enteredLogs().empty()) << what;
      ASSERT_EQ(d_opendb(db().c_str(), "o"), 0);
      if (chained) {
        commit(creates(next + 900, 3));
        ASSERT_EQ(enteredLogs().size(), 1u) << what;
      }
      const Model before = state();
      std::vector<Op> ops = changes(before);
      ops.resize(std::min<size_t>(ops.size(), 12));
      for (const Op& op : creates(next, 150)) ops.push_back(op);
      next += 1000;
      failAt = c.step;
      ASSERT_EQ(d_transbegin("Start"), 0) << what;
      ASSERT_EQ(crashtrial::applyDb(ops), 0) << what;
      EXPECT_EQ(d_transend(), -901) << what;
      failAt = 0;
      if (c.retry) {
        EXPECT_EQ(d_transend(), 0) << what;
      } else {
        EXPECT_EQ(d_transabort(), 0) << what;
      }
      EXPECT_EQ(state(), c.survives ? after(before, ops) : before) << what;
      checkIntegrity(what);
    }
  const Model last = state();
  ASSERT_EQ(d_closedb(), 0);
  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0);
  EXPECT_EQ(state(), last);
}

// A log entered by a task that still holds it belongs to a commit under way
// and is left alone; once free, a log that cannot be applied refuses the
// open with -943 and stays entered.
TEST_F(Transactions, EnteredLogsOfLiveTasksAreLeftAndBadLogsRefuseTheOpen) {
  create(16, 5);
  ASSERT_EQ(d_closedb(), 0);
  const std::string other = path("other.log");
  dbtest::writeFile(other, std::vector<uint8_t>(1, 0));
  int fd = ::open(other.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(dbLockFile(fd, true));
  std::vector<uint8_t> taf = dbtest::readFile(path("rurur.taf"));
  taf[259] = 1;
  std::memcpy(taf.data() + 261, other.data(), other.size());
  dbtest::writeFile(path("rurur.taf"), taf);

  ASSERT_EQ(d_opendb(db().c_str(), "o"), 0);
  ASSERT_EQ(d_closedb(), 0);
  EXPECT_EQ(enteredLogs(), std::vector<std::string>{other});
  ::close(fd);
  dbClearLastEngineError();
  EXPECT_EQ(d_opendb(db().c_str(), "o"), -914) << "a log too short for its own header";
  EXPECT_NE(dbLastEngineError().find("-943"), std::string::npos) << dbLastEngineError();
  EXPECT_EQ(d_transbegin("Start"), -1) << "nothing stays open";
  EXPECT_EQ(enteredLogs(), std::vector<std::string>{other});
}

// Children killed at moments drawn from the seed (a count of their writes),
// at steps of the commit, or cut off by a power failure at a counted write;
// after each, the reopened database holds exactly the committed transactions.
TEST_F(Transactions, CrashTrials) {
  const uint32_t seed = test_seed::seed(20240611u);
  ASSERT_EQ(d_setpages(8, 2), 0);
  crashtrial::Runner runner(dir_.string(), seed);
  std::string why;
  ASSERT_TRUE(runner.create(why)) << why;
  using Kill = crashtrial::Runner::Kill;
  const Kill kinds[] = {Kill::atWrite, Kill::atWrite, Kill::powerFails, Kill::atStep, Kill::atStep};
  for (int trial = 0; trial < 40; ++trial) {
    const auto o = runner.trial(kinds[trial % 5], 3000);
    ASSERT_TRUE(o.stateOk && o.integrityOk)
        << "seed " << seed << " (" << test_seed::kVariable << "), trial " << trial << ": " << o.why;
  }
  EXPECT_GT(runner.committed(), 10) << "seed " << seed;
}

} // namespace
