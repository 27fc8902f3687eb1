// Record database engine against SQLite, side by side in one run:
//   insert: 1,000,000 "DOC" records of the built-in "law" database with their
//           unique key DOCID, against an indexed SQLite table (one transaction,
//           prepared statement);
//   find:   1,000,000 random key finds with the record read, against
//           "SELECT ... WHERE id=?" through a prepared statement.
// Both rates and their ratio are printed at the end.
//
// The engine runs exclusively, without a transaction log: its changed pages go
// to the files when the cache evicts them and at close. The engine's cache
// and SQLite's are both 16 MiB.
#include "recorddb/dbdict.h"
#include "recorddb/dbfile.h"
#include "recorddb/dbkey.h"
#include "recorddb/dbnav.h"
#include "recorddb/dbopen.h"
#include "recorddb/dbrecord.h"
#include "recorddb/dbschemas.h"

#include <benchmark/benchmark.h>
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

void openEngine() {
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

void BM_EngineFind(benchmark::State& state) {
  if (!std::filesystem::exists(folder() / "law.k03")) buildEngine(nullptr);
  openEngine();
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

BENCHMARK(BM_EngineInsert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteInsert)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineFind)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SqliteFind)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchdb::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ei = reporter.rate("BM_EngineInsert"), si = reporter.rate("BM_SqliteInsert"),
               ef = reporter.rate("BM_EngineFind"), sf = reporter.rate("BM_SqliteFind");
  std::printf("\ninsert: engine %.0f/s, sqlite %.0f/s, ratio %.2f (goal >= 1.0)\n", ei, si,
              si > 0 ? ei / si : 0.0);
  std::printf("find:   engine %.0f/s, sqlite %.0f/s, ratio %.2f (goal >= 1.5)\n", ef, sf,
              sf > 0 ? ef / sf : 0.0);
  std::filesystem::remove_all(folder());
  benchmark::Shutdown();
  return 0;
}
