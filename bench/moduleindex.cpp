// Indexing of document texts as module indexing does it (the texts index with
// its keyword step, a card per document in a card archive, a commit whenever
// the collected table is full) against SQLite FTS5 (detail=none:
// no positions) and Xapian (terms without positions), at 10,000 and 50,000
// documents of fortunes-ru prose (the fortunes in turn, again from the first
// when they run out); then single-word look-ups in the 50,000-document
// indexes, each word timed alone, p50 and p95. The index builds run in
// rounds, five at each size, each round building ours, then FTS5's, then
// Xapian's, so a noisy stretch of the machine falls on all three alike.
// The figures are of each side's median run, with the median of the
// rounds' own ratios beside them; the first round's are printed too (the
// first run in the process also pays its warm-up). Prints documents per
// second, the CPU time per document of each side (every thread of the
// process while it builds), the growth of the cost per document from 10,000
// to 50,000 and the ratios. Run it pinned (taskset -c 4,5 for two cores):
// the pass takes as many threads as the process may use cores. With
// VLAW_BENCH_KEEP set to a folder, the files of our pass at each size are
// copied into <folder>/<docs> (the last round's), to compare them with
// another build's.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <xapian.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_ratio.h"
#include "fortunes_corpus.h"
#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "search/vstzindex.h"
#include "searchcore/vsword.h"
#include "storage/vsdocarchive.h"

namespace {

using bench_corpus::corpus;

constexpr uint32_t kFirstDoc = 1000;
constexpr size_t kQueryDocs = 50000;

const std::string& textOf(size_t i) {
  return corpus().cp1251[i % corpus().cp1251.size()];
}
using bench_corpus::indexFts5;
using bench_corpus::indexXapian;
using bench_corpus::removeTree;
using bench_corpus::tempDir;
using bench_corpus::timeBuilds;

// ---------------------------------------------------------------- builders

// A card per document: its name is the first words of its text.
void writeCards(vsDocArchive& cards, size_t docs) {
  for (size_t i = 0; i < docs; ++i) {
    const std::string& text = textOf(i);
    size_t cut = 0;
    for (int w = 0; w < 5 && cut != std::string::npos; ++w) cut = text.find(' ', cut + 1);
    const std::string card = "[DocName]\r\nCount=1\r\nValue1=" + text.substr(0, cut) + "\r\n\r\n";
    vMemStream stream(1024, 1024);
    stream.writeBlock(card.data(), uint32_t(card.size()));
    stream.seek(0);
    cards.put(&stream, uint32_t(kFirstDoc + i), 0, nullptr, vInfinite);
  }
}

// The word pass over docs documents into a new texts index in dir, on the
// threads a module's pass takes (VLAW_INDEX_THREADS sets them).
void indexOurs(const std::string& dir, vsDocArchive& cards, size_t docs) {
  vsTzIndex index((dir + "/indextxt").c_str());
  vLongSet reindexed(64, 64);
  std::vector<uint32_t> numbers;
  for (size_t i = 0; i < docs; ++i) numbers.push_back(uint32_t(kFirstDoc + i));
  index.expectDocuments(numbers, &cards);
  index.beginThreaded(&cards, vsTzIndex::passThreads(), [&](uint32_t doc) {
    reindexed.add(doc);
    if (index.tableFull()) {
      index.commit(&reindexed);
      reindexed.clear();
    }
    return true;
  });
  for (size_t i = 0; i < docs; ++i) {
    vMemStream& text = index.nextText();
    text.writeBlock(textOf(i).data(), uint32_t(textOf(i).size()));
    text.writeByte(0);
    index.handOver(uint32_t(kFirstDoc + i), uint32_t(100 + i), true);
  }
  index.endThreaded();
  index.commit(&reindexed);
}

void setDocRate(benchmark::State& state) {
  state.counters["docs/s"] = benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

// The card archive's stored and original bytes after the pass, by size.
std::map<size_t, std::pair<uint32_t, uint32_t>> cardBytes;

void BM_Index_Ours(benchmark::State& state) {
  vLongSet::setStart(1000);
  const size_t docs = size_t(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = tempDir();
    auto cards = std::make_unique<vsDocArchive>();
    cards->create((dir + "/card").c_str(), 128, 0x500000);
    writeCards(*cards, docs);
    state.ResumeTiming();
    indexOurs(dir, *cards, docs);
    state.PauseTiming();
    cardBytes[docs] = {cards->getHeader().packedBytes, cards->getHeader().originalBytes};
    cards.reset();
    if (const char* keep = std::getenv("VLAW_BENCH_KEEP"); keep && *keep) {
      const std::string to = std::string(keep) + "/" + std::to_string(docs);
      const std::string cmd =
          "rm -rf '" + to + "' && mkdir -p '" + keep + "' && cp -r '" + dir + "' '" + to + "'";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot keep %s\n", dir.c_str());
    }
    removeTree(dir);
    state.ResumeTiming();
  }
  setDocRate(state);
}

void BM_Index_Xapian(benchmark::State& state) {
  timeBuilds(state, [&](const std::string& dir) { indexXapian(dir, size_t(state.range(0))); });
  setDocRate(state);
}

void BM_Index_Fts5(benchmark::State& state) {
  timeBuilds(state, [&](const std::string& dir) {
    sqlite3_close(indexFts5(dir, size_t(state.range(0)), ", detail=none"));
  });
  setDocRate(state);
}

// ---------------------------------------------------------------- look-ups

// p50 and p95 of single-word look-ups, in microseconds, by peer.
std::map<std::string, std::pair<double, double>> percentiles;

// Times each word of the list alone, rounds times over; p50 and p95.
template <class LookUp>
void timeWords(benchmark::State& state, const char* peer, const std::vector<std::string>& words,
               LookUp lookUp) {
  percentiles[peer] = bench_corpus::timeEach(
      state, words, [&](const std::string& w) { benchmark::DoNotOptimize(lookUp(w)); });
}

void BM_Query_Ours(benchmark::State& state) {
  vLongSet::setStart(1000);
  const std::string dir = tempDir();
  {
    vsDocArchive cards;
    cards.create((dir + "/card").c_str(), 128, 0x500000);
    writeCards(cards, kQueryDocs);
    indexOurs(dir, cards, kQueryDocs);
  }
  vsTzIndex index((dir + "/indextxt").c_str());
  vLongSet set(64, 64);
  timeWords(state, "ours", corpus().queries, [&](const std::string& q) {
    std::unique_ptr<vsWord> e(index.findPattern(q.c_str()));
    if (e && q == e->getText() && index.readPostings(e.get(), &set)) return set.getCount();
    return int32_t(0);
  });
  removeTree(dir);
}

void BM_Query_Xapian(benchmark::State& state) {
  const std::string dir = tempDir();
  indexXapian(dir, kQueryDocs);
  Xapian::Database db(dir + "/xapian");
  std::vector<std::string> terms;
  for (const std::string& q : corpus().queries) {
    std::string lower(q);
    for (char& ch : lower) ch = char(vCharLower(uint8_t(ch)));
    terms.push_back(vFromCp1251(lower));
  }
  timeWords(state, "xapian", terms, [&](const std::string& t) {
    int64_t n = 0;
    for (auto it = db.postlist_begin(t); it != db.postlist_end(t); ++it) ++n;
    return n;
  });
  removeTree(dir);
}

void BM_Query_Fts5(benchmark::State& state) {
  const std::string dir = tempDir();
  sqlite3* db = indexFts5(dir, kQueryDocs, ", detail=none");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE t MATCH ?1", -1, &st, nullptr);
  std::vector<std::string> terms;
  for (const std::string& q : corpus().queries) terms.push_back("\"" + vFromCp1251(q) + "\"");
  timeWords(state, "fts5", terms, [&](const std::string& t) {
    int64_t n = 0;
    sqlite3_bind_text(st, 1, t.c_str(), -1, SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW) ++n;
    sqlite3_reset(st);
    return n;
  });
  sqlite3_finalize(st);
  sqlite3_close(db);
  removeTree(dir);
}

// The index builds: at each size, kBuildRounds rounds of ours, FTS5's and
// Xapian's, one run each ("BM_Index_Ours/10000/round:2"); then the look-ups.
// Benchmarks run in the order they are registered.
constexpr int kBuildRounds = 5;
constexpr int kBuildSizes[] = {10000, 50000};
void registerBuilds() {
  const std::pair<const char*, void (*)(benchmark::State&)> sides[] = {
      {"BM_Index_Ours", BM_Index_Ours},
      {"BM_Index_Fts5", BM_Index_Fts5},
      {"BM_Index_Xapian", BM_Index_Xapian}};
  for (int docs : kBuildSizes)
    for (int round = 1; round <= kBuildRounds; ++round)
      for (const auto& [name, fn] : sides)
        benchmark::RegisterBenchmark(name, fn)
            ->Args({docs, round})
            ->ArgNames({"", "round"})
            ->Iterations(1)
            ->MeasureProcessCPUTime()
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
  const std::pair<const char*, void (*)(benchmark::State&)> lookUps[] = {
      {"BM_Query_Ours", BM_Query_Ours},
      {"BM_Query_Fts5", BM_Query_Fts5},
      {"BM_Query_Xapian", BM_Query_Xapian}};
  for (const auto& [name, fn] : lookUps)
    benchmark::RegisterBenchmark(name, fn)->Iterations(20)->Unit(benchmark::kMillisecond);
}

// The real times of the index builds by side and size
// ("BM_Index_Ours/10000"), one per round in the order they ran, and the
// CPU time of the whole process (every thread of the pass) in each.
class BuildReporter : public RatioReporter {
 public:
  std::map<std::string, std::vector<double>> rounds;
  std::map<std::string, std::vector<double>> cpuRounds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations <= 0 || r.error_occurred) continue;
      const std::string& fn = r.run_name.function_name;
      if (fn.rfind("BM_Index_", 0) != 0) continue;
      const std::string& args = r.run_name.args; // "10000/round:1"
      const std::string key = fn + "/" + args.substr(0, args.find('/'));
      rounds[key].push_back(r.GetAdjustedRealTime());
      cpuRounds[key].push_back(r.GetAdjustedCPUTime());
    }
    RatioReporter::ReportRuns(runs);
  }
};

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (corpus().cp1251.empty()) {
    std::fprintf(stderr, "fortunes-ru is not installed (scripts/install-deps.sh)\n");
    return 1;
  }
  std::printf("corpus: %zu fortunes, %zu query words; our pass on %d threads\n",
              corpus().cp1251.size(), corpus().queries.size(), int(vsTzIndex::passThreads()));
  registerBuilds();
  BuildReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Documents per second of a run that took ms milliseconds.
  auto rate = [](double ms, double docs) { return docs / (ms / 1000.0); };
  auto runs = [&](const std::string& side, const char* n) -> const std::vector<double>& {
    static const std::vector<double> none;
    auto it = reporter.rounds.find("BM_Index_" + side + "/" + n);
    return it == reporter.rounds.end() ? none : it->second;
  };
  auto ratio = [](double a, double b) { return a / b; };
  // The median over the rounds of ours' rate / the peer's rate in that round.
  auto roundRatio = [&](const char* n, const char* peer) {
    const std::vector<double>& o = runs("Ours", n);
    const std::vector<double>& p = runs(peer, n);
    std::vector<double> r;
    for (size_t i = 0; i < o.size() && i < p.size(); ++i)
      if (o[i] > 0) r.push_back(p[i] / o[i]);
    return median(r);
  };
  double medianRate[2] = {0, 0};
  for (const char* n : {"10000", "50000"}) {
    const double docs = std::atof(n);
    // A size's figures only when every side built at it ("&": each missing
    // side is named).
    bool all = true;
    for (const char* side : {"Ours", "Fts5", "Xapian"})
      all = reporter.have(std::string("BM_Index_") + side + "/" + n, !runs(side, n).empty()) & all;
    if (!all) continue;
    for (const bool first : {false, true}) {
      auto at = [&](const char* side) {
        const std::vector<double>& v = runs(side, n);
        return rate(first ? v.front() : median(v), docs);
      };
      char which[32];
      std::snprintf(which, sizeof which, first ? "first run" : "median of %zu runs",
                    runs("Ours", n).size());
      const double ours = at("Ours"), fts = at("Fts5"), xap = at("Xapian");
      if (!first) medianRate[docs > 10000] = ours;
      std::printf(
          "indexing %s docs, %s: ours %.0f docs/s, FTS5 %.0f (ours/FTS5 %.2f%s), "
          "Xapian %.0f (ours/Xapian %.2f)\n",
          n, which, ours, fts, ratio(ours, fts), first ? "" : ", goal >= 1.0", xap,
          ratio(ours, xap));
      if (!first) {
        std::printf(
            "indexing %s docs, median of the rounds' ratios: ours/FTS5 %.2f, ours/Xapian %.2f\n", n,
            roundRatio(n, "Fts5"), roundRatio(n, "Xapian"));
        // CPU time of all threads per document, in microseconds, median run.
        auto cpuPerDoc = [&](const char* side) {
          return median(reporter.cpuRounds.at("BM_Index_" + std::string(side) + "/" + n)) * 1000.0 /
                 docs;
        };
        const double co = cpuPerDoc("Ours"), cf = cpuPerDoc("Fts5"), cx = cpuPerDoc("Xapian");
        std::printf(
            "indexing %s docs, CPU per document (all threads, median run): ours %.1f us, "
            "FTS5 %.1f us (FTS5/ours %.2f), Xapian %.1f us (Xapian/ours %.2f)\n",
            n, co, cf, ratio(cf, co), cx, ratio(cx, co));
      }
    }
  }
  for (const auto& [docs, bytes] : cardBytes)
    std::printf("cards after the pass over %zu docs: %u bytes stored for %u bytes of cards\n", docs,
                bytes.first, bytes.second);
  const double r10 = medianRate[0], r50 = medianRate[1];
  if (r10 > 0 && r50 > 0)
    std::printf("cost per document at 50,000 / at 10,000, median runs: %.2f (goal <= 1.5)\n",
                r10 / r50);
  // The look-ups' percentiles are kept by the benchmarks themselves.
  auto looked = [&](const char* side) {
    return reporter.have(std::string("single-word look-ups of ") + side,
                         percentiles.count(side) && percentiles[side].first > 0);
  };
  for (const char* peer : {"fts5", "xapian"}) {
    if (!(looked("ours") & looked(peer))) continue;
    const auto& ours = percentiles["ours"];
    const auto& p = percentiles[peer];
    std::printf(
        "single word vs %s: p50 ours %.1f us, peer %.1f us (ours/peer time %.2f); "
        "p95 ours %.1f us, peer %.1f us (%.2f)\n",
        peer, ours.first, p.first, ours.first / p.first, ours.second, p.second,
        ours.second / p.second);
  }
  benchmark::Shutdown();
  return reporter.finish();
}
