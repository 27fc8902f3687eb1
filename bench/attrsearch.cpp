// Condition evaluation against its peers on a generated module of 10,000
// documents, in one run: attribute conditions (exact texts, prefixes, date
// and number ranges, rubric paths) beside the same queries on an indexed
// SQLite table of the same values, and single words of the texts index beside
// Xapian (boolean terms, no positions) over the same words. Each benchmark
// runs every query of its list once per iteration and records each query's
// latency; the end prints p50 and p95 per list and the ratios.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <xapian.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_samplebase.h"
#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "foundation/vset.h"
#include "foundation/vstring.h"
#include "foundation/vsystem.h"
#include "samplegen.h"
#include "search/vssearchsession.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vswordindex.h"
#include "searchcore/vswordtokenizer.h"
#include "storage/vscard.h"
#include "storage/vsfieldvalue.h"
#include "storage/vskeylist.h"
#include "storage/vsmodule.h"
#include "storage/vsmodulebase.h"
#include "storage/vsscheme.h"

namespace {

// The module's size: 10,000 documents, or VLAW_BENCH_DOCS for a short run.
int32_t documentCount() {
  // An unset, non-numeric, zero or negative value falls back to 10,000, since atoi gives 0 for
  // text without leading digits.
  const char* n = std::getenv("VLAW_BENCH_DOCS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 10000;
}
// The exact, prefix, range and rubric lists get exactly this many queries; for the word list it is
// an upper limit.
constexpr int32_t kQueries = 100;

// One query in both forms: our condition and the SQL with its parameters.
struct Query {
  // Run by our side only; the fields below serve the peers. Word queries fill just this and the
  // term.
  std::unique_ptr<vSearchCondition> condition;
  std::string sql;
  int32_t field = 0;
  std::string text;
  // Both ends belong to the range, as BETWEEN takes them; dates stand here as their getSeconds()
  // values.
  int64_t low = 0, high = 0;
  std::string term; // Xapian term (UTF-8), word queries only
};

// Everything both sides query. It is built once by setup(), shared by all benchmarks and taken
// down by main. ok turns true only at the very end of the building, so a benchmark must test it
// before touching the rest.
struct Setup {
  std::unique_ptr<vsSampleGenerator> generator;
  std::unique_ptr<bench::Scratch> scratch;
  std::unique_ptr<bench::SampleBase> base;
  std::unique_ptr<vsSearchSession> session;
  sqlite3* db = nullptr;
  std::unique_ptr<Xapian::Database> xapian;
  std::map<std::string, std::vector<Query>> lists;
  bool ok = false;
  int32_t moduleId = 0;
  vsModule* module() { return dbsGetBase()->findModule(moduleId); }
};

// Runs each statement of a semicolon-separated script. The two scripts below form a pair: the
// first ends with BEGIN and the second starts with COMMIT, so that all the inserts share one
// transaction.
void exec(sqlite3* db, const char* sql) {
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// Lets main release the setup without calling setup(), which would build it if no benchmark had
// run. Null until then.
Setup* made = nullptr;

// Writes the base, stores the documents, fills the word indexes, the SQLite
// table and the Xapian database, and draws the queries.
Setup& setup() {
  // The lambda runs on the first call only, and a failed setup is not tried again: later calls get
  // the same object with ok false. The benchmarks call setup() before their timed loop, so the
  // building is not measured.
  static Setup* s = [] {
    // Published before the first step that can fail, so main also releases a setup that stopped
    // halfway.
    auto* k = made = new Setup;
    const int32_t documents = documentCount();
    vsSampleOptions options;
    options.documents = documents;
    options.seed = 11;
    k->generator = std::make_unique<vsSampleGenerator>(options);
    if (!k->generator->loadProse()) {
      std::fprintf(stderr, "attrsearch bench: fortunes-ru is not installed\n");
      return k;
    }
    vsSampleGenerator& g = *k->generator;
    k->scratch = std::make_unique<bench::Scratch>();
    k->base = std::make_unique<bench::SampleBase>(g, k->scratch->path);
    const vsSampleModule& m = g.getModule(0);
    k->moduleId = m.id;
    if (!k->base->ok) return k;
    std::fprintf(stderr, "storing %d documents...\n", documents);
    if (!k->base->store()) return k;
    k->session = std::make_unique<vsSearchSession>();
    if (!k->session->reopenModule(m.id) || !k->session->checkModule(m.id)) return k;

    // The texts index and Xapian get the same words: the index splits the
    // body itself, Xapian gets its words as our splitting gives them.
    vsWordIndex* texts = dbsGetFinder(m.id, vsIndexTexts);
    Xapian::WritableDatabase xdb(k->scratch->path + "/xapian", Xapian::DB_CREATE_OR_OVERWRITE);
    std::map<std::string, int32_t> wordDocs;
    for (int32_t i = 0; i < documents; ++i) {
      std::string body = g.makeBody(0, i);
      // The tokenizer works on its own copy, so nothing addText does to its buffer can change the
      // words Xapian gets.
      std::string copy = body;
      texts->addText(body.data(), 100, m.docNo(i));
      // Commits in portions while the texts are added; the commit after the loop writes the
      // remainder.
      if (texts->getCount() > 70000) texts->commit(nullptr);
      vsWordTokenizer t(copy.data(), 0, 3, texts->getSeparators());
      Xapian::Document doc;
      while (char* w = t.nextWord()) {
        doc.add_boolean_term(vFromCp1251(w));
        // Counts occurrences, not documents: a word standing three times in one body adds 3 here,
        // while the document still holds the term once.
        ++wordDocs[w];
      }
      // The document number serves as the Xapian id, so a posting list yields our document numbers
      // directly, with no mapping in the timed part.
      xdb.replace_document(Xapian::docid(m.docNo(i)), doc);
    }
    texts->commit(nullptr);
    // The database opened for reading below sees only committed changes, so this must come first.
    xdb.commit();
    xdb.close();
    k->xapian = std::make_unique<Xapian::Database>(k->scratch->path + "/xapian");

    // The field values, folded as the store folds them.
    sqlite3_open(":memory:", &k->db);
    exec(k->db,
         "PRAGMA case_sensitive_like = ON;"
         "CREATE TABLE vals(field INT, doc INT, text BLOB, num INT); BEGIN;");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(k->db, "INSERT INTO vals VALUES(?1, ?2, ?3, ?4)", -1, &ins, nullptr);
    std::map<int32_t, std::vector<std::string>> texts1251;
    std::map<int32_t, std::vector<int64_t>> numbers;
    vsCard card;
    for (int32_t i = 0; i < documents; ++i) {
      g.makeCard(0, i, *k->module()->getScheme(), card);
      for (int32_t id : {int32_t(sfAuthority), int32_t(sfKeywords), int32_t(sfNumber),
                         int32_t(sfDateAccept), int32_t(sfPages), int32_t(sfRubric)}) {
        vsFieldValue* value = card.getValue(id);
        vsField* field = value->getField();
        for (int32_t j = 0; j < value->getCount(); ++j) {
          vString text(value->getValue(j).c_str());
          field->foldForCompare(text);
          // Stays 0 for text and rubric fields; the range queries name only the date and page
          // fields.
          int64_t num = 0;
          if (field->getType() == ftDate) num = value->getDateValue(j).getSeconds();
          if (field->getType() == ftNumber) num = uint32_t(vsNumberValue(text.c_str()));
          if (field->getType() == ftRubric) {
            // Rubric paths as conditions name them: deepest node first.
            const char* slash = std::strchr(text.c_str(), '\\');
            // A value "A\B" becomes "B-<-A"; a value without a backslash stays as it is. The
            // rewritten form goes into both the table and the drawn conditions, so the two sides
            // look for the same text.
            if (slash) text.format("%s-<-%.*s", slash + 1, int(slash - text.c_str()), text.c_str());
          }
          sqlite3_bind_int(ins, 1, id);
          sqlite3_bind_int(ins, 2, int(m.docNo(i)));
          // Bound as a blob because the bytes are code page 1251, not UTF-8. The queries must bind
          // their text as a blob too, for SQLite never finds a TEXT value equal to a BLOB. The
          // bytes are copied because a binding outlasts sqlite3_reset, while this string ends with
          // the loop turn.
          sqlite3_bind_blob(ins, 3, text.c_str(), text.getLength(), SQLITE_TRANSIENT);
          sqlite3_bind_int64(ins, 4, num);
          sqlite3_step(ins);
          sqlite3_reset(ins);
          texts1251[id].push_back(text.c_str());
          numbers[id].push_back(num);
        }
      }
    }
    sqlite3_finalize(ins);
    // The indexes are made after the load, which spares updating them on each insert. Both start
    // with the field, which every query fixes; ANALYZE gives the planner its statistics.
    exec(k->db,
         "COMMIT; CREATE INDEX vals_text ON vals(field, text);"
         "CREATE INDEX vals_num ON vals(field, num); ANALYZE;");

    // A fixed seed repeats the same queries for the same values. All lists draw from this one
    // generator, so adding or moving a draw changes the queries that follow.
    std::mt19937 rng(5);
    // Repeated values were kept, so a value is drawn as often as its share of the field. The field
    // needs at least one value, as the count is the divisor.
    auto pick = [&](int32_t field) { return texts1251[field][rng() % texts1251[field].size()]; };
    // Adds one text query to a list. The condition's text and the SQL parameter come separately
    // because a prefix is written "ab*" for us and "ab%" for LIKE.
    auto text = [&](const char* list, int32_t field, const std::string& t, const char* sql,
                    const std::string& param) {
      Query q;
      q.condition = std::make_unique<vTextCondition>(1, field, t.c_str(), 0);
      q.sql = sql;
      q.field = field;
      q.text = param;
      k->lists[list].push_back(std::move(q));
    };
    for (int32_t n = 0; n < kQueries; ++n) {
      const int32_t field = n % 2 ? int32_t(sfKeywords) : int32_t(sfNumber);
      const std::string exact = pick(field);
      text("exact", field, exact, "SELECT doc FROM vals WHERE field = ?1 AND text = ?2", exact);
      const std::string value = pick(sfAuthority);
      // Two to five bytes, which are as many letters in code page 1251; a shorter value is taken
      // whole.
      const std::string prefix = value.substr(0, 2 + rng() % 4);
      text("prefix", sfAuthority, prefix + "*",
           "SELECT doc FROM vals WHERE field = ?1 AND text LIKE ?2", prefix + "%");
      const std::string path = pick(sfRubric);
      text("rubric", sfRubric, path, "SELECT doc FROM vals WHERE field = ?1 AND text = ?2", path);
      // Ranges of about a twentieth of the values.
      const int32_t rangeField = n % 2 ? int32_t(sfDateAccept) : int32_t(sfPages);
      // Sorted in place, so later turns find the field already in order.
      std::vector<int64_t>& sorted = numbers[rangeField];
      std::sort(sorted.begin(), sorted.end());
      const size_t from = rng() % sorted.size();
      // With 10,000 values the range spans 500 places; starting at 9,900 it is cut at the last
      // one, 9,999. Values equal to either end match as well, so the hits can exceed the span.
      const size_t to = std::min(sorted.size() - 1, from + sorted.size() / 20);
      Query q;
      if (rangeField == sfDateAccept) {
        vDateTime a, b;
        a.setSeconds(uint32_t(sorted[from]));
        b.setSeconds(uint32_t(sorted[to]));
        q.condition = std::make_unique<vDateTimeCondition>(1, rangeField, a, b);
      } else {
        q.condition = std::make_unique<vNumberCondition>(1, rangeField, int32_t(sorted[from]),
                                                         int32_t(sorted[to]));
      }
      // The parameters skip ?2 on purpose: BM_Sqlite looks for "?2" and "?3" in the SQL to decide
      // what to bind.
      q.sql = "SELECT doc FROM vals WHERE field = ?1 AND num BETWEEN ?3 AND ?4";
      q.field = rangeField;
      q.low = sorted[from];
      q.high = sorted[to];
      k->lists["range"].push_back(std::move(q));
    }
    // Single words: every 50th by frequency, frequent and rare ones.
    std::vector<std::pair<int32_t, std::string>> ranked;
    // The negated count makes the ascending sort put the most frequent words first, with ties in
    // byte order.
    for (auto& [w, n] : wordDocs) ranked.push_back({-n, w});
    std::sort(ranked.begin(), ranked.end());
    // Takes ranks 0, 50, 100 and so on; a full list of 100 ends at rank 4,950, and a smaller
    // vocabulary gives fewer queries.
    for (size_t i = 0; i < ranked.size() && k->lists["word"].size() < size_t(kQueries); i += 50) {
      Query q;
      auto words = std::make_unique<vWordListCondition>(1, vsIndexTexts);
      words->options &= ~0x40;
      words->addWord(ranked[i].second.c_str());
      q.condition = std::move(words);
      q.term = vFromCp1251(ranked[i].second);
      k->lists["word"].push_back(std::move(q));
    }
    k->ok = true;
    return k;
  }();
  return *s;
}

// Latencies of the queries of each benchmark, in microseconds.
std::map<std::string, std::vector<double>>& latencies() {
  // Keyed "ours exact", "peer exact" and so on. main builds the same keys, so a change of the
  // prefixes must be made in both places.
  static std::map<std::string, std::vector<double>> all;
  return all;
}

template <class Run>
void measure(benchmark::State& state, const std::string& name, std::vector<Query>& list, Run run) {
  // The library may call a benchmark several times while it looks for an iteration count. Each
  // call appends here, so the percentiles cover those trial runs too.
  std::vector<double>& out = latencies()[name];
  for (auto _ : state) {
    int64_t total = 0;
    for (Query& q : list) {
      const auto start = std::chrono::steady_clock::now();
      total += run(q);
      // The clock is read before the vector grows, so storing the sample is not part of the
      // latency.
      out.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
    benchmark::DoNotOptimize(total);
  }
}

void BM_Ours(benchmark::State& state, const char* list) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("setup failed");
    return;
  }
  vLongSet result(64, 64);
  measure(state, std::string("ours ") + list, s.lists[list], [&](Query& q) {
    // The module is looked up by its id for each query, inside the timed span.
    s.session->evalCondition(s.module(), result, *q.condition);
    return int64_t(result.getCount());
  });
}

void BM_Sqlite(benchmark::State& state, const char* list) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("setup failed");
    return;
  }
  std::map<std::string, sqlite3_stmt*> statements;
  std::vector<uint32_t> docs;
  measure(state, std::string("peer ") + list, s.lists[list], [&](Query& q) {
    sqlite3_stmt*& st = statements[q.sql];
    // Each SQL text is prepared once per call of the benchmark, on its first query, whose latency
    // includes the preparing.
    if (!st) sqlite3_prepare_v2(s.db, q.sql.c_str(), -1, &st, nullptr);
    sqlite3_bind_int(st, 1, q.field);
    if (q.sql.find("?2") != std::string::npos)
      sqlite3_bind_blob(st, 2, q.text.data(), int(q.text.size()), SQLITE_STATIC);
    if (q.sql.find("?3") != std::string::npos) {
      sqlite3_bind_int64(st, 3, q.low);
      sqlite3_bind_int64(st, 4, q.high);
    }
    // The rows are gathered so that the peer also delivers the document numbers and not just a
    // count. A document with two matching values gives two rows.
    docs.clear();
    while (sqlite3_step(st) == SQLITE_ROW) docs.push_back(uint32_t(sqlite3_column_int(st, 0)));
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    sqlite3_reset(st);
    return int64_t(docs.size());
  });
  // The statements must be gone before main closes the database, because sqlite3_close refuses
  // while one is left.
  for (auto& [sql, st] : statements) sqlite3_finalize(st);
}

void BM_Xapian(benchmark::State& state, const char* list) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("setup failed");
    return;
  }
  std::vector<uint32_t> docs;
  measure(state, std::string("peer ") + list, s.lists[list], [&](Query& q) {
    docs.clear();
    // A term the database lacks gives an empty list, not an error.
    for (auto it = s.xapian->postlist_begin(q.term); it != s.xapian->postlist_end(q.term); ++it)
      docs.push_back(*it);
    return int64_t(docs.size());
  });
}

// Each list has one benchmark of ours and one of a peer; if a filter leaves either out, main
// prints no row for the list.
BENCHMARK_CAPTURE(BM_Ours, exact, "exact")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sqlite, exact, "exact")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Ours, prefix, "prefix")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sqlite, prefix, "prefix")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Ours, range, "range")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sqlite, range, "range")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Ours, rubric, "rubric")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Sqlite, rubric, "rubric")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Ours, word, "word")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Xapian, word, "word")->Unit(benchmark::kMicrosecond);

using bench::percentile;

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-8s %12s %12s %12s %12s %10s %10s\n", "query", "ours p50", "ours p95", "peer p50",
              "peer p95", "p50 ratio", "peer");
  for (const char* list : {"exact", "prefix", "range", "rubric", "word"}) {
    auto& all = latencies();
    // Indexing creates an empty entry for a benchmark that was skipped or failed in setup, and the
    // test below then passes over the list. References into a std::map survive the second
    // insertion.
    const std::vector<double>& ours = all[std::string("ours ") + list];
    const std::vector<double>& peer = all[std::string("peer ") + list];
    if (ours.empty() || peer.empty()) continue;
    // Medians of 12 us for us and 16 us for the peer print as 0.75, which meets the goal.
    const double o50 = percentile(ours, 0.5), p50 = percentile(peer, 0.5);
    std::printf("%-8s %10.1fus %10.1fus %10.1fus %10.1fus %10.2f %10s\n", list, o50,
                percentile(ours, 0.95), p50, percentile(peer, 0.95), o50 / p50,
                std::string(list) == "word" ? "Xapian" : "SQLite");
  }
  std::printf("(ratio = our p50 / the peer's p50; at most 1 meets the goal)\n");
  benchmark::Shutdown();
  // Null when no benchmark ran. The order matters: the session goes before the base, and the
  // Xapian database before the scratch folder that holds its files.
  if (made) {
    if (made->db) sqlite3_close(made->db);
    made->session.reset();
    made->xapian.reset();
    made->base.reset();
    made->scratch.reset();
  }
  return 0;
}
