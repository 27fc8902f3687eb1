// Small durable transactions of the record database engine against SQLite,
// side by side in one run: each transaction creates one "DOC" record of the
// built-in "law" database with its unique key DOCID and commits it through
// the transaction log (every commit reaches the disk through its synced log;
// the data files are synced at the log's checkpoints, whose syncs, the
// close's included, are counted too), against one INSERT into an indexed
// SQLite table committed with synchronous=FULL, in the default
// rollback-journal mode and in WAL mode. The rates, their ratios, the
// engine's syncs and log bytes per commit and each side's CPU time per transaction (user
// and system time of the process's one thread) are printed at the end: of
// each side's median over five rounds, the rounds of all sides in random
// order.
#include "recorddb/dbdict.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbio.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"
#include "recorddb/dbtrans.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <utility>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_ratio.h"
#include "recorddb_bench.h"

namespace {

constexpr int kTransactions = 2000;

// Syncs the engine made per commit in its benchmark, and the bytes it wrote
// to its transaction log per commit.
double g_syncsPerCommit = 0;
double g_logBytesPerCommit = 0;

// The system's I/O, counting the bytes written to files named "*.log".
class LogCounter : public vFileIo {
 public:
  int64_t bytes = 0;
  int open(const char* path, int flags, int mode) override {
    const int fd = vFileIo::open(path, flags, mode);
    const std::string name(path);
    if (fd >= 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0)
      logFd = fd;
    else if (fd == logFd)
      logFd = -1;
    return fd;
  }
  int close(int fd) override {
    if (fd == logFd) logFd = -1;
    return vFileIo::close(fd);
  }
  ssize_t pwrite(int fd, const void* buf, size_t n, int64_t at) override {
    const ssize_t w = vFileIo::pwrite(fd, buf, n, at);
    if (fd == logFd && w > 0) bytes += w;
    return w;
  }

 private:
  int logFd = -1;
};

const std::filesystem::path& folder() {
  static const std::filesystem::path dir = benchdb::makeScratchFolder("bench_transactions");
  return dir;
}

void BM_EngineTransactions(benchmark::State& state) {
  const std::string dir = folder().string() + "/";
  // Each round starts from an empty database, as SQLite's does.
  for (const auto& entry : std::filesystem::directory_iterator(folder()))
    if (entry.path().filename().string().rfind("doc-", 0) != 0)
      std::filesystem::remove(entry.path());
  benchdb::writeLawDictionary(folder());
  d_settafpath(dir.c_str());
  d_setlogpath(dir.c_str());
  if (d_opendb((dir + "law").c_str(), "o") != 0 || d_initdb(0) != 0) {
    state.SkipWithError("cannot open the engine's database");
    return;
  }
  uint32_t id = 1000;
  uint8_t buf[22] = {};
  const int64_t syncsBefore = dbSyncCount();
  LogCounter counter;
  dbSetIo(&counter);
  for (auto _ : state) {
    for (int i = 0; i < kTransactions; ++i, ++id) {
      std::memcpy(buf, &id, 4);
      if (d_transbegin("Start") != 0 || d_createrecord(lawdb::DOC, buf, 0) != 0 ||
          d_transend() != 0) {
        state.SkipWithError("transaction failed");
        break;
      }
    }
  }
  d_closedb();
  dbSetIo(nullptr);
  g_syncsPerCommit = double(dbSyncCount() - syncsBefore) / double(id - 1000);
  g_logBytesPerCommit = double(counter.bytes) / double(id - 1000);
  benchdb::setRate(state, kTransactions);
}

void sqliteTransactions(benchmark::State& state, const char* journal) {
  const std::string file = (folder() / (std::string("doc-") + journal + ".sqlite")).string();
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, (std::string("PRAGMA journal_mode=") + journal).c_str(), nullptr, nullptr,
               nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, benchdb::kSqliteDocTable, nullptr, nullptr, nullptr);
  sqlite3_stmt *begin = nullptr, *insert = nullptr, *commit = nullptr;
  sqlite3_prepare_v2(db, "BEGIN", -1, &begin, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO doc VALUES(?,0,0,0,0,0)", -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
  int64_t id = 1000;
  for (auto _ : state) {
    for (int i = 0; i < kTransactions; ++i, ++id) {
      sqlite3_bind_int64(insert, 1, id);
      bool ok = sqlite3_step(begin) == SQLITE_DONE && sqlite3_step(insert) == SQLITE_DONE &&
                sqlite3_step(commit) == SQLITE_DONE;
      sqlite3_reset(begin);
      sqlite3_reset(insert);
      sqlite3_reset(commit);
      if (!ok) {
        state.SkipWithError("sqlite transaction failed");
        break;
      }
    }
  }
  sqlite3_finalize(begin);
  sqlite3_finalize(insert);
  sqlite3_finalize(commit);
  sqlite3_close(db);
  benchdb::setRate(state, kTransactions);
}

void BM_SqliteTransactions(benchmark::State& state) {
  sqliteTransactions(state, "delete");
}
void BM_SqliteWalTransactions(benchmark::State& state) {
  sqliteTransactions(state, "wal");
}

BENCHMARK(BM_EngineTransactions)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteTransactions)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteWalTransactions)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  // Syncs take as long as the disk lets them: one run swings by a fifth.
  initializeInRounds(&argc, argv, 5);
  benchdb::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  // Each ratio only from sides that ran (the reporter says which did not).
  const std::pair<const char*, const char*> peers[] = {
      {"BM_SqliteTransactions", "rollback journal"}, {"BM_SqliteWalTransactions", "WAL"}};
  for (const auto& [peer, journal] : peers) {
    if (!reporter.need({"BM_EngineTransactions", peer})) continue;
    const double e = reporter.rate("BM_EngineTransactions"), p = reporter.rate(peer);
    std::printf(
        "durable small transactions: engine %.0f/s, sqlite (%s, synchronous=FULL) %.0f/s, "
        "ratio %.2f\n",
        e, journal, p, e / p);
  }
  if (reporter.need({"BM_EngineTransactions"}))
    std::printf("engine syncs per commit: %.2f, log bytes per commit: %.0f\n", g_syncsPerCommit,
                g_logBytesPerCommit);
  if (reporter.need({"BM_EngineTransactions", "BM_SqliteTransactions", "BM_SqliteWalTransactions"}))
    std::printf(
        "CPU per transaction: engine %.1f us, sqlite (rollback journal) %.1f us, sqlite (WAL) "
        "%.1f us\n",
        reporter.cpuPerItem("BM_EngineTransactions"), reporter.cpuPerItem("BM_SqliteTransactions"),
        reporter.cpuPerItem("BM_SqliteWalTransactions"));
  std::filesystem::remove_all(folder());
  benchmark::Shutdown();
  return reporter.finish();
}
