// Record database engine against SQLite and LMDB, side by side in one run:
//   insert: 1,000,000 "DOC" records of the built-in "law" database with their
//           unique key DOCID, in a shuffled order, against an indexed SQLite
//           table (one transaction, prepared statement) and against LMDB
//           (the id as an integer key, the 22-byte record as its value, one
//           write transaction);
//   find:   1,000,000 random key finds with the record read, against
//           "SELECT ... WHERE id=?" through a prepared statement and against
//           LMDB's get in one read transaction; the engine's finds once with
//           a 16 MiB cache as SQLite's, once with the cache a module's
//           session configures (sized from the files when they are opened).
// The rates, their ratios and each side's CPU time per operation are
// printed at the end.
//
// The engine runs exclusively, without a transaction log: its changed pages go
// to the files when the cache evicts them and at close. The engine's cache
// and SQLite's are both 16 MiB for the insert and the first find; LMDB maps
// its file and has no cache of its own, and is measured against the
// engine's cache as a module's session sets it up.
#include "recorddb/dbdict.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"

#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "recorddb_bench.h"

namespace {

constexpr int kRecords = 1000000;
constexpr int kCachePages = 4096; // 16 MiB of 4096-byte pages
// The cache of a module's session (vsstoragesession.cpp): sized from the
// files at the open, at least 8192 pages, with 32 index blocks.
constexpr int kSessionLeastPages = 8192, kSessionIndexPages = 32;

struct Doc {
  uint32_t id, len, dtg, dlcname, dlctext;
  uint16_t status;
};
static_assert(sizeof(Doc) >= 22);

const std::filesystem::path& folder() {
  static const std::filesystem::path dir = benchdb::makeScratchFolder("bench_recorddb");
  return dir;
}

const std::vector<uint32_t>& ids() {
  static const std::vector<uint32_t> v = [] {
    std::vector<uint32_t> x(kRecords);
    std::iota(x.begin(), x.end(), 1000u);
    std::shuffle(x.begin(), x.end(), std::mt19937(42));
    return x;
  }();
  return v;
}

const std::vector<uint32_t>& probes() {
  static const std::vector<uint32_t> v = [] {
    std::vector<uint32_t> x(kRecords);
    std::mt19937 rng(7);
    for (auto& p : x) p = 1000u + rng() % kRecords;
    return x;
  }();
  return v;
}

std::string lawPath() {
  return (folder() / "law").string();
}

// With a 16 MiB cache, or (session) with the cache a module's session gets.
void openEngine(bool session = false) {
  if (session)
    d_setfilepages(kSessionLeastPages, kSessionIndexPages);
  else
    d_setpages(kCachePages, 4);
  d_opendb(lawPath().c_str(), "o");
}

void buildEngine(benchmark::State* state) {
  benchdb::writeLawDictionary(folder());
  openEngine();
  d_initdb(0);
  uint8_t buf[22] = {};
  for (uint32_t id : ids()) {
    std::memcpy(buf, &id, 4);
    std::memcpy(buf + 4, &id, 4);
    if (d_createrecord(lawdb::DOC, buf, 0) != 0) {
      if (state) state->SkipWithError("d_createrecord failed");
      break;
    }
  }
  d_closedb();
}

sqlite3* openSqlite() {
  sqlite3* db = nullptr;
  sqlite3_open((folder() / "doc.sqlite").string().c_str(), &db);
  sqlite3_exec(db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
  return db;
}

void buildSqlite(benchmark::State* state) {
  std::filesystem::remove(folder() / "doc.sqlite");
  sqlite3* db = openSqlite();
  sqlite3_exec(db, benchdb::kSqliteDocTable, nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO doc VALUES(?,?,0,0,0,0)", -1, &st, nullptr);
  for (uint32_t id : ids()) {
    sqlite3_bind_int64(st, 1, id);
    sqlite3_bind_int64(st, 2, id);
    if (sqlite3_step(st) != SQLITE_DONE && state) state->SkipWithError("sqlite insert failed");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void BM_EngineInsert(benchmark::State& state) {
  for (auto _ : state) buildEngine(&state);
  benchdb::setRate(state, kRecords);
}

void BM_SqliteInsert(benchmark::State& state) {
  for (auto _ : state) buildSqlite(&state);
  benchdb::setRate(state, kRecords);
}

// Random finds through the 16 MiB cache or the session's.
void engineFinds(benchmark::State& state, bool session) {
  if (!std::filesystem::exists(folder() / "law.k03")) buildEngine(nullptr);
  openEngine(session);
  Doc doc{};
  uint8_t buf[22];
  for (auto _ : state) {
    for (uint32_t id : probes()) {
      if (d_findkeyread(lawdb::DOCID, &id, buf) != 0) {
        state.SkipWithError("key not found");
        break;
      }
      std::memcpy(&doc.len, buf + 4, 4);
      benchmark::DoNotOptimize(doc.len);
    }
  }
  d_closedb();
  benchdb::setRate(state, kRecords);
}

void BM_EngineFind(benchmark::State& state) {
  engineFinds(state, false);
}

void BM_EngineFindSessionCache(benchmark::State& state) {
  engineFinds(state, true);
}

void BM_SqliteFind(benchmark::State& state) {
  if (!std::filesystem::exists(folder() / "doc.sqlite")) buildSqlite(nullptr);
  sqlite3* db = openSqlite();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT id,len,dtg,dlcname,dlctext,status FROM doc WHERE id=?", -1, &st,
                     nullptr);
  for (auto _ : state) {
    for (uint32_t id : probes()) {
      sqlite3_bind_int64(st, 1, id);
      if (sqlite3_step(st) != SQLITE_ROW) {
        state.SkipWithError("row not found");
        break;
      }
      benchmark::DoNotOptimize(sqlite3_column_int64(st, 1));
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  benchdb::setRate(state, kRecords);
}

// LMDB's environment in the run's folder, its one unnamed database with
// native integer keys.
struct Lmdb {
  MDB_env* env = nullptr;
  MDB_dbi dbi = 0;
  bool ok = false;
  Lmdb() {
    const std::string dir = (folder() / "lmdb").string();
    std::filesystem::create_directories(dir);
    ok = mdb_env_create(&env) == 0 && mdb_env_set_mapsize(env, size_t(1) << 30) == 0 &&
         mdb_env_open(env, dir.c_str(), 0, 0664) == 0;
    MDB_txn* txn = nullptr;
    ok = ok && mdb_txn_begin(env, nullptr, 0, &txn) == 0 &&
         mdb_dbi_open(txn, nullptr, MDB_INTEGERKEY, &dbi) == 0 && mdb_txn_commit(txn) == 0;
  }
  ~Lmdb() {
    if (env) mdb_env_close(env);
  }
};

void buildLmdb(benchmark::State* state) {
  std::filesystem::remove_all(folder() / "lmdb");
  Lmdb db;
  MDB_txn* txn = nullptr;
  if (!db.ok || mdb_txn_begin(db.env, nullptr, 0, &txn) != 0) {
    if (state) state->SkipWithError("cannot open LMDB");
    return;
  }
  uint8_t buf[22] = {};
  for (uint32_t id : ids()) {
    uint32_t key = id;
    std::memcpy(buf, &id, 4);
    std::memcpy(buf + 4, &id, 4);
    MDB_val k{sizeof key, &key}, v{sizeof buf, buf};
    if (mdb_put(txn, db.dbi, &k, &v, MDB_NOOVERWRITE) != 0) {
      if (state) state->SkipWithError("mdb_put failed");
      mdb_txn_abort(txn);
      return;
    }
  }
  if (mdb_txn_commit(txn) != 0 && state) state->SkipWithError("mdb_txn_commit failed");
}

void BM_LmdbInsert(benchmark::State& state) {
  for (auto _ : state) buildLmdb(&state);
  benchdb::setRate(state, kRecords);
}

void BM_LmdbFind(benchmark::State& state) {
  if (!std::filesystem::exists(folder() / "lmdb" / "data.mdb")) buildLmdb(nullptr);
  Lmdb db;
  MDB_txn* txn = nullptr;
  if (!db.ok || mdb_txn_begin(db.env, nullptr, MDB_RDONLY, &txn) != 0) {
    state.SkipWithError("cannot open LMDB");
    return;
  }
  Doc doc{};
  for (auto _ : state) {
    for (uint32_t id : probes()) {
      uint32_t key = id;
      MDB_val k{sizeof key, &key}, v{};
      if (mdb_get(txn, db.dbi, &k, &v) != 0 || v.mv_size < 8) {
        state.SkipWithError("key not found");
        break;
      }
      std::memcpy(&doc.len, static_cast<const uint8_t*>(v.mv_data) + 4, 4);
      benchmark::DoNotOptimize(doc.len);
    }
  }
  mdb_txn_abort(txn);
  benchdb::setRate(state, kRecords);
}

BENCHMARK(BM_EngineInsert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteInsert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineFind)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteFind)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineFindSessionCache)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LmdbInsert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LmdbFind)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchdb::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  // Each line only from sides that ran (the reporter says which did not).
  auto line = [&](const char* what, const char* ours, const char* peer, const char* peerName,
                  const char* goal) {
    if (!reporter.need({ours, peer})) return;
    const double o = reporter.rate(ours), p = reporter.rate(peer);
    std::printf("%-7s engine %.0f/s, %s %.0f/s, ratio %.2f%s\n", what, o, peerName, p, o / p, goal);
  };
  line("insert:", "BM_EngineInsert", "BM_SqliteInsert", "sqlite", " (goal >= 1.0)");
  line("", "BM_EngineInsert", "BM_LmdbInsert", "lmdb", "");
  line("find:", "BM_EngineFind", "BM_SqliteFind", "sqlite", " (goal >= 1.5)");
  line("", "BM_EngineFind", "BM_LmdbFind", "lmdb", "");
  line("", "BM_EngineFindSessionCache", "BM_LmdbFind", "lmdb",
       " (engine with a module session's cache, sized from the files; goal >= 0.5)");
  if (reporter.need({"BM_EngineInsert", "BM_SqliteInsert", "BM_LmdbInsert"}))
    std::printf("CPU per insert: engine %.2f us, sqlite %.2f us, lmdb %.2f us\n",
                reporter.cpuPerItem("BM_EngineInsert"), reporter.cpuPerItem("BM_SqliteInsert"),
                reporter.cpuPerItem("BM_LmdbInsert"));
  if (reporter.need(
          {"BM_EngineFind", "BM_EngineFindSessionCache", "BM_SqliteFind", "BM_LmdbFind"}))
    std::printf(
        "CPU per find:   engine %.2f us (session's cache %.2f us), sqlite %.2f us, lmdb %.2f us\n",
        reporter.cpuPerItem("BM_EngineFind"), reporter.cpuPerItem("BM_EngineFindSessionCache"),
        reporter.cpuPerItem("BM_SqliteFind"), reporter.cpuPerItem("BM_LmdbFind"));
  std::filesystem::remove_all(folder());
  benchmark::Shutdown();
  return reporter.finish();
}
