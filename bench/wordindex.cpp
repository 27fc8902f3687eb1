// Word index against its peers, side by side in one run: indexing the same
// pre-split corpus (the fortunes of fortunes-ru, one document per fortune)
// with vsWordIndex, with Xapian and with SQLite FTS5, and looking up a fixed
// word list in each. Prints documents per second and the ratios at the end.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sqlite3.h>
#include <xapian.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_ratio.h"
#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "foundation/vstring.h"
#include "searchcore/vswordindex.h"
#include "searchcore/vswordtokenizer.h"
#include "fortunes_corpus.h"

namespace {

using bench_corpus::corpus;
using bench_corpus::Corpus;
using bench_corpus::removeTree;
using bench_corpus::tempDir;

// ---------------------------------------------------------------- builders

void buildOurs(const std::string& dir) {
  const Corpus& c = corpus();
  vsWordIndex ix((dir + "/indextxt").c_str());
  vLongSet batch(64, 64);
  for (size_t i = 0; i < c.cp1251.size(); ++i) {
    // Each document goes in through its own copy, so whatever addText does with the buffer, the
    // shared corpus stays as it was for the next build.
    std::string text = c.cp1251[i];
    ix.addText(text.data(), uint32_t(100 + i), uint32_t(1000 + i));
    // The batch holds the same second number that addText got: document 0 is 1000, document 1 is
    // 1001.
    batch.add(uint32_t(1000 + i));
    // An early commit takes the documents gathered so far; clearing the batch afterwards keeps
    // them out of the next one. The commit after the loop takes the rest.
    if (ix.getCount() > 70000) {
      ix.commit(&batch);
      batch.clear();
    }
  }
  ix.commit(&batch);
}

void buildXapian(const std::string& dir) {
  bench_corpus::indexXapian(dir, corpus().cp1251.size());
}

// The connection comes back open and the caller has to close it.
sqlite3* buildFts5(const std::string& dir) {
  return bench_corpus::indexFts5(dir, corpus().cp1251.size());
}

void setDocRate(benchmark::State& state) {
  // kIsRate divides by the measured time: 1000 documents built 5 times in 2 s give 2500 docs/s.
  state.counters["docs/s"] = benchmark::Counter(
      double(corpus().cp1251.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Index_WordIndex(benchmark::State& state) {
  // A class-wide setting, made before buildOurs creates its batch; 1000 is the lowest number
  // buildOurs puts into it.
  vLongSet::setStart(1000);
  bench_corpus::timeBuilds(state, buildOurs);
  setDocRate(state);
}

void BM_Index_Xapian(benchmark::State& state) {
  bench_corpus::timeBuilds(state, buildXapian);
  setDocRate(state);
}

void BM_Index_Fts5(benchmark::State& state) {
  bench_corpus::timeBuilds(state, [](const std::string& dir) { sqlite3_close(buildFts5(dir)); });
  setDocRate(state);
}

// ---------------------------------------------------------------- queries
// Each iteration looks up every word of the fixed list and counts its documents.

void BM_Query_WordIndex(benchmark::State& state) {
  vLongSet::setStart(1000);
  const std::string dir = tempDir();
  buildOurs(dir);
  // Opens the index anew from disk, so the look-ups read what buildOurs committed. Building and
  // opening stay outside the timed loop.
  vsWordIndex ix((dir + "/indextxt").c_str());
  vLongSet set(64, 64);
  for (auto _ : state) {
    int64_t total = 0;
    for (const std::string& q : corpus().queries) {
      std::unique_ptr<vsWord> e(ix.findPattern(q.c_str()));
      // findPattern may hand back an entry with another text, so only an exact match counts; a
      // word that is not found adds nothing.
      if (e && q == e->getText() && ix.readPostings(e.get(), &set)) total += set.getCount();
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["words/s"] = benchmark::Counter(
      double(corpus().queries.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
  removeTree(dir);
}

void BM_Query_Xapian(benchmark::State& state) {
  const std::string dir = tempDir();
  buildXapian(dir);
  Xapian::Database db(dir + "/xapian");
  std::vector<std::string> terms;
  for (const std::string& q : corpus().queries) {
    std::string lower(q);
    // Lowered while still cp1251, where a letter is one byte; after the conversion to UTF-8 a
    // Cyrillic letter takes two. The cast keeps bytes from 0x80 up from turning negative.
    for (char& ch : lower) ch = char(vCharLower(uint8_t(ch)));
    terms.push_back(vFromCp1251(lower));
  }
  for (auto _ : state) {
    int64_t total = 0;
    for (const std::string& t : terms) {
      // The posting list has one entry per document holding the term; for an unknown term begin
      // equals end and the count stays.
      for (auto it = db.postlist_begin(t); it != db.postlist_end(t); ++it) ++total;
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["words/s"] = benchmark::Counter(double(terms.size()) * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  removeTree(dir);
}

void BM_Query_Fts5(benchmark::State& state) {
  const std::string dir = tempDir();
  sqlite3* db = buildFts5(dir);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE t MATCH ?1", -1, &st, nullptr);
  std::vector<std::string> terms;
  // The quotes make each word an FTS5 string, so that a word such as OR is searched for and not
  // read as an operator.
  for (const std::string& q : corpus().queries) terms.push_back("\"" + vFromCp1251(q) + "\"");
  for (auto _ : state) {
    int64_t total = 0;
    for (const std::string& t : terms) {
      // SQLITE_STATIC makes SQLite keep the pointer without a copy; terms outlives every step, so
      // it stays valid.
      sqlite3_bind_text(st, 1, t.c_str(), -1, SQLITE_STATIC);
      while (sqlite3_step(st) == SQLITE_ROW) ++total;
      // Without the reset the next bind would be refused with SQLITE_MISUSE.
      sqlite3_reset(st);
    }
    benchmark::DoNotOptimize(total);
  }
  // Finalized first, as sqlite3_close refuses with SQLITE_BUSY while a statement is left.
  sqlite3_finalize(st);
  sqlite3_close(db);
  state.counters["words/s"] = benchmark::Counter(double(terms.size()) * double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  removeTree(dir);
}

BENCHMARK(BM_Index_WordIndex)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Index_Xapian)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Index_Fts5)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Query_WordIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Query_Xapian)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Query_Fts5)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (corpus().cp1251.empty()) {
    std::fprintf(stderr, "fortunes-ru is not installed (scripts/install-deps.sh)\n");
    return 1;
  }
  std::printf("corpus: %zu documents, %zu words, %zu query words\n", corpus().cp1251.size(),
              corpus().words, corpus().queries.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double docs = double(corpus().cp1251.size());
  const double queries = double(corpus().queries.size());
  // Seconds are for one iteration, a whole build or one pass over the word list. With 1000
  // documents, 0.5 s against 1.0 s prints 2000 and 1000 docs/s and a speed of 2.00; above 1 ours
  // is faster. A pass of 0.002 s over 100 words prints 20 us/word.
  auto line = [&](const char* what, const char* ours, const char* peer, bool rate) {
    // With either side missing the line is dropped, before any division by its time.
    if (!reporter.need({ours, peer})) return;
    const double o = reporter.seconds(ours), p = reporter.seconds(peer);
    if (rate)
      std::printf("%-28s ours %10.0f docs/s  peer %10.0f docs/s  ours/peer speed %.2f\n", what,
                  docs / o, docs / p, p / o);
    else
      std::printf("%-28s ours %10.2f us/word peer %10.2f us/word ours/peer speed %.2f\n", what,
                  1e6 * o / queries, 1e6 * p / queries, p / o);
  };
  line("indexing vs Xapian", "BM_Index_WordIndex", "BM_Index_Xapian", true);
  line("indexing vs FTS5", "BM_Index_WordIndex", "BM_Index_Fts5", true);
  line("look-ups vs Xapian", "BM_Query_WordIndex", "BM_Query_Xapian", false);
  line("look-ups vs FTS5", "BM_Query_WordIndex", "BM_Query_Fts5", false);
  benchmark::Shutdown();
  return reporter.finish();
}
