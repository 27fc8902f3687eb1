// Speed search (request 95, then the attribute search 91 over its
// conditions; 95 alone is timed too) and lexem search (request 106) on a generated module of 10,000
// documents stored through the document store and indexed by request 20
// (names, texts and their keywords), beside Xapian's ranked query (BM25, the
// Russian Snowball stemmer) on the same words over the same documents (name
// and text). 50 queries of three words are made from the texts; each is
// timed alone, p50 and p95 printed with the ratios to Xapian. Then, per
// query, the overlap of the lexem search's first 20 documents with Xapian's
// first 20 (shared documents over the longer of the two lists), and the
// mean.
//
// The module is made once and kept in a cache folder under the build tree
// (bench_modulecache.h); the output says whether it was made or reused.
// VLAW_BENCH_DOCS sets another number of documents, VLAW_BENCH_ROUNDS
// the rounds over the queries.
#include <benchmark/benchmark.h>
#include <xapian.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench_modulecache.h"
#include "bench_ratio.h"
#include "fortunes_corpus.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "search/vssearchsession.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "searchcore/vswordtokenizer.h"

namespace {

// Raise when the generator, the stored formats or the indexes change.
constexpr char kModuleVersion[] = "v1";
constexpr size_t kQueries = 50;
constexpr size_t kTop = 20;

int32_t documents() {
  const char* n = std::getenv("VLAW_BENCH_DOCS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 10000;
}

// The words of a document as a reader sees them: its name and its body
// without tags, code page 1251, split as the texts index splits.
std::vector<std::string> wordsOf(const vsSampleGenerator& g, int32_t index) {
  std::string text = std::string(g.makeName(0, index).c_str()) + " ";
  const std::string body = g.makeBody(0, index);
  bool inTag = false;
  for (char c : body) {
    if (c == '<') inTag = true;
    if (!inTag) text += c;
    if (c == '>') {
      inTag = false;
      text += ' ';
    }
  }
  std::vector<std::string> words;
  vsWordTokenizer t(text.data(), 0, 1, vsDefaultSeparators());
  while (char* w = t.nextWord())
    if (std::strchr(w, '&') == nullptr) words.emplace_back(w);
  return words;
}

bool lettersOnly(const std::string& w) {
  for (char c : w)
    if (uint8_t(c) < 0xC0 && c != '-') return false;
  return true;
}

std::string lowerUtf8(const std::string& cp1251) {
  std::string lower(cp1251);
  for (char& c : lower) c = char(vCharLower(uint8_t(c)));
  return vFromCp1251(lower);
}

struct Setup {
  std::unique_ptr<bench::CachedModule> module;
  std::unique_ptr<vsSearchSession> session;
  std::string xapianDir;
  std::unique_ptr<Xapian::Database> xapian;
  std::vector<std::vector<std::string>> queries;
  bool ok = false;
};

Setup* made = nullptr;

Setup& setup() {
  static Setup* s = [] {
    auto* k = made = new Setup;
    vsSampleOptions options;
    options.documents = documents();
    options.seed = 31;
    k->module = std::make_unique<bench::CachedModule>("speedsearch", kModuleVersion, options);
    std::printf("module: %d documents, %s\n", options.documents, k->module->how.c_str());
    if (!k->module->ok) return k;
    const int32_t id = k->module->moduleId();
    k->session = std::make_unique<vsSearchSession>();
    k->session->grantAllRights();
    if (!k->session->reopenModule(id) || !k->session->checkModule(id)) return k;

    // Xapian gets each document's name and text, and three words of four
    // letters or more from the middle of every 197th document make a query.
    const vsSampleGenerator& g = k->module->generator;
    const vsSampleModule& m = g.getModule(0);
    k->xapianDir = bench_corpus::tempDir();
    Xapian::WritableDatabase db(k->xapianDir + "/x", Xapian::DB_CREATE_OR_OVERWRITE);
    Xapian::TermGenerator generator;
    generator.set_stemmer(Xapian::Stem("russian"));
    for (int32_t i = 0; i < m.documents; ++i) {
      const std::vector<std::string> words = wordsOf(g, i);
      std::string text;
      for (const std::string& w : words) text += lowerUtf8(w) + " ";
      Xapian::Document doc;
      generator.set_document(doc);
      generator.index_text(text);
      db.replace_document(Xapian::docid(m.docNo(i)), doc);
      if (i % 197 != 0 || k->queries.size() >= kQueries) continue;
      std::vector<std::string> candidates;
      for (const std::string& w : words)
        if (w.size() >= 4 && lettersOnly(w)) candidates.push_back(w);
      if (candidates.size() < 6) continue;
      const size_t n = candidates.size();
      k->queries.push_back({candidates[n / 3], candidates[n / 2], candidates[2 * n / 3]});
    }
    db.commit();
    db.close();
    k->xapian = std::make_unique<Xapian::Database>(k->xapianDir + "/x");
    k->ok = !k->queries.empty();
    return k;
  }();
  return *s;
}

vPrm* freeText(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += w + " ";
  vWordListCondition c(1, 4);
  c.options = 0x01;
  c.addWord(text.c_str());
  return new vPrm(c);
}

// The documents of answer sets in answer order (from item `from`), at most
// kTop.
std::vector<uint32_t> topOf(const vPrmList& out, int32_t from) {
  std::vector<uint32_t> top;
  for (int32_t i = from; i < out.getCount() && top.size() < kTop; ++i) {
    vDocSet set;
    vMemStream* m = out.getPrm(i)->openStream();
    set.get(m);
    m->release();
    for (int32_t k = 0; k < set.count() && top.size() < kTop; ++k) {
      int32_t module = 0;
      top.push_back(uint32_t(set.at(k, &module)));
    }
  }
  return top;
}

// Request 95, then 91 over its conditions (scope value 3, as the workstation
// sends them): the documents found.
std::vector<uint32_t> speedSearch(const std::vector<std::string>& words) {
  Setup& s = setup();
  const int32_t id = s.module->moduleId();
  vPrmList in, conditions, out;
  in.add(freeText(words));
  s.session->speedSearch(id, &in, &conditions);
  vPrmList search;
  vSearchScope scope;
  scope.value = 3;
  scope.addModule(id);
  search.add(new vPrm(scope));
  for (int32_t i = 0; i < conditions.getCount(); ++i) search.add(new vPrm(*conditions.getPrm(i)));
  s.session->searchFieldModules(id, &search, &out);
  return topOf(out, 1);
}

// The lexem search's documents in answer order, at most kTop.
std::vector<uint32_t> lexemSearch(const std::vector<std::string>& words) {
  Setup& s = setup();
  vPrmList in, out;
  vSearchScope scope;
  in.add(new vPrm(scope));
  for (const std::string& w : words) {
    vWordListCondition c(1, 4);
    c.options = 0x01;
    c.addWord(w.c_str());
    in.add(new vPrm(c));
  }
  s.session->lexemSearch(s.module->moduleId(), &in, &out);
  return topOf(out, 1);
}

std::vector<uint32_t> xapianSearch(const std::vector<std::string>& words) {
  Setup& s = setup();
  Xapian::QueryParser parser;
  parser.set_stemmer(Xapian::Stem("russian"));
  parser.set_stemming_strategy(Xapian::QueryParser::STEM_SOME);
  parser.set_database(*s.xapian);
  std::string text;
  for (const std::string& w : words) text += lowerUtf8(w) + " ";
  Xapian::Enquire enquire(*s.xapian);
  enquire.set_query(parser.parse_query(text));
  Xapian::MSet found = enquire.get_mset(0, kTop);
  std::vector<uint32_t> top;
  for (auto it = found.begin(); it != found.end(); ++it) top.push_back(*it);
  return top;
}

std::map<std::string, std::pair<double, double>> percentiles;

template <class Run>
void timeQueries(benchmark::State& state, const char* name, Run run) {
  Setup& s = setup();
  if (!s.ok) {
    state.SkipWithError("no module");
    return;
  }
  percentiles[name] = bench_corpus::timeEach(state, s.queries, run);
}

void BM_SpeedSearch(benchmark::State& state) {
  timeQueries(state, "speed",
              [&](const std::vector<std::string>& q) { benchmark::DoNotOptimize(speedSearch(q)); });
}

// Request 95 alone: the free text turned into conditions.
void BM_SpeedConditions(benchmark::State& state) {
  timeQueries(state, "conditions", [&](const std::vector<std::string>& q) {
    Setup& s = setup();
    vPrmList in, out;
    in.add(freeText(q));
    s.session->speedSearch(s.module->moduleId(), &in, &out);
    benchmark::DoNotOptimize(out.getCount());
  });
}

void BM_LexemSearch(benchmark::State& state) {
  timeQueries(state, "lexem",
              [&](const std::vector<std::string>& q) { benchmark::DoNotOptimize(lexemSearch(q)); });
}

void BM_Xapian(benchmark::State& state) {
  timeQueries(state, "xapian", [&](const std::vector<std::string>& q) {
    benchmark::DoNotOptimize(xapianSearch(q));
  });
}

// Rounds over the queries: VLAW_BENCH_ROUNDS (5 when unset), more for a
// profile.
int64_t rounds() {
  const char* n = std::getenv("VLAW_BENCH_ROUNDS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 5;
}

BENCHMARK(BM_SpeedSearch)->Iterations(rounds())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeedConditions)->Iterations(rounds())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexemSearch)->Iterations(rounds())->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xapian)->Iterations(rounds())->Unit(benchmark::kMillisecond);

void printOverlap() {
  Setup& s = setup();
  double sum = 0, within = 0;
  std::printf("\ntop-%zu overlap of the lexem search with Xapian, per query:\n", kTop);
  for (size_t i = 0; i < s.queries.size(); ++i) {
    const auto& q = s.queries[i];
    const std::vector<uint32_t> ours = lexemSearch(q), theirs = xapianSearch(q);
    std::set<uint32_t> a(ours.begin(), ours.end());
    size_t shared = 0;
    for (uint32_t d : theirs) shared += a.count(d);
    const size_t longer = std::max<size_t>(1, std::max(ours.size(), theirs.size()));
    const double overlap = double(shared) / double(longer);
    sum += overlap;
    within += ours.empty() ? 0.0 : double(shared) / double(ours.size());
    std::printf("  %2zu %-48s ours %2zu xapian %2zu shared %2zu overlap %.2f\n", i + 1,
                (lowerUtf8(q[0]) + " " + lowerUtf8(q[1]) + " " + lowerUtf8(q[2])).c_str(),
                ours.size(), theirs.size(), shared, overlap);
  }
  const double n = s.queries.empty() ? 1.0 : double(s.queries.size());
  std::printf(
      "mean overlap over %zu queries: %.3f; share of our documents in Xapian's top %zu: "
      "%.3f\n",
      s.queries.size(), sum / n, kTop, within / n);
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Setup& s = setup();
  if (!s.ok) {
    std::fprintf(stderr, "speedsearch bench: no module to search\n");
    return 1;
  }
  std::printf("%zu queries of three words\n", s.queries.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const std::pair<const char*, const char*> lines[] = {
      {"speed", "speed search (95, then 91)"},
      {"conditions", "speed search conditions (95 alone)"},
      {"lexem", "lexem search (106)"}};
  // Each side's percentiles are kept by the benchmark itself as it runs.
  auto measured = [&](const char* name) {
    return reporter.have(name, percentiles.count(name) && percentiles[name].first > 0);
  };
  for (const auto& [name, label] : lines) {
    if (!(measured(name) & measured("xapian"))) continue;
    const auto& o = percentiles[name];
    const auto& x = percentiles["xapian"];
    std::printf(
        "%s p50 %.1f us p95 %.1f us; Xapian p50 %.1f us p95 %.1f us; "
        "ratio p50 %.2f p95 %.2f (goal p50 <= 2)\n",
        label, o.first, o.second, x.first, x.second, o.first / x.first, o.second / x.second);
  }
  printOverlap();
  bench_corpus::removeTree(s.xapianDir);
  benchmark::Shutdown();
  made->session.reset();
  made->xapian.reset();
  made->module.reset();
  return reporter.finish();
}
