// Speed search (request 95) and lexem search (request 106) on a module of
// up to 10,000 documents of fortunes-ru prose, beside Xapian's ranked query
// (BM25, the Russian Snowball stemmer) on the same words. 50 queries of three
// words are made from the texts; each is timed alone, p50 and p95 printed
// with the ratios to Xapian. Then, per query, the overlap of the lexem
// search's first 20 documents with Xapian's first 20 (shared documents over
// the longer of the two lists), and the mean.
//
// The module: a generated module of a few stored documents whose names and
// texts indexes are filled with the prose documents (names: the first five
// words) and whose document mask is widened to them, so that the searches
// run over 10,000 documents without storing 10,000 cards. The keyword step
// is left out: keyword variants find nothing.
#include <benchmark/benchmark.h>
#include <xapian.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "fortunes_corpus.h"
#include "foundation/vcodepage.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "samplesearch.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"

namespace {

using bench_corpus::corpus;

constexpr size_t kWantedDocs = 10000;
constexpr uint32_t kFirstDoc = 2000;
constexpr size_t kQueries = 50;
constexpr size_t kTop = 20;

size_t docCount() {
  return std::min(kWantedDocs, corpus().cp1251.size());
}

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> out;
  for (size_t p = 0, q; p < text.size(); p = q + 1) {
    q = text.find(' ', p);
    if (q == std::string::npos) q = text.size();
    if (q > p) out.push_back(text.substr(p, q - p));
  }
  return out;
}

// Three words of four letters or more from a document, upper case 1251.
std::vector<std::vector<std::string>> makeQueries() {
  std::vector<std::vector<std::string>> queries;
  for (size_t i = 0; queries.size() < kQueries && i < 50 * kQueries; ++i) {
    std::vector<std::string> words;
    for (const std::string& w : wordsOf(corpus().cp1251[(i * 197) % docCount()]))
      if (w.size() >= 4 && words.size() < 3) words.push_back(w);
    if (words.size() == 3) queries.push_back(words);
  }
  return queries;
}

std::string lowerUtf8(const std::string& cp1251) {
  std::string lower(cp1251);
  for (char& c : lower) c = char(vCharLower(uint8_t(c)));
  return vFromCp1251(lower);
}

struct Setup {
  sample_search::Module* module = nullptr;
  std::string xapianDir;
  std::unique_ptr<Xapian::Database> xapian;
  std::vector<std::vector<std::string>> queries;
};

Setup& setup() {
  static Setup s = [] {
    Setup k;
    k.module = sample_search::makeModule(10, false);
    const int32_t id = k.module->id;
    for (int32_t kind : {vsIndexHeaders, vsIndexTexts}) {
      vsWordIndex* index = dbsGetFinder(id, kind);
      for (size_t i = 0; i < docCount(); ++i) {
        std::string text = corpus().cp1251[i];
        if (kind == vsIndexHeaders) {
          size_t cut = 0;
          for (int w = 0; w < 5 && cut != std::string::npos; ++w) cut = text.find(' ', cut + 1);
          text = text.substr(0, cut);
        }
        index->addText(text.data(), 100, uint32_t(kFirstDoc + i));
        if (index->tableFull()) index->commit(nullptr);
      }
      index->commit(nullptr);
      dbsReleaseFinder(id, kind);
    }
    vsModule* module = vsModuleBase::moduleById(id);
    for (int32_t kind : {2, 5})
      if (vsSortedSet* mask = module->findSortOrderExact(1, kind))
        for (size_t i = 0; i < docCount(); ++i) mask->add(uint32_t(kFirstDoc + i));

    k.xapianDir = bench_corpus::tempDir();
    {
      Xapian::WritableDatabase db(k.xapianDir + "/x", Xapian::DB_CREATE_OR_OVERWRITE);
      Xapian::TermGenerator generator;
      generator.set_stemmer(Xapian::Stem("russian"));
      for (size_t i = 0; i < docCount(); ++i) {
        Xapian::Document doc;
        generator.set_document(doc);
        generator.index_text(corpus().utf8[i]);
        db.replace_document(Xapian::docid(kFirstDoc + i), doc);
      }
      db.commit();
    }
    k.xapian = std::make_unique<Xapian::Database>(k.xapianDir + "/x");
    k.queries = makeQueries();
    return k;
  }();
  return s;
}

vPrm* freeText(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += w + " ";
  vWordListCondition c(1, 4);
  c.options = 0x01;
  c.addWord(text.c_str());
  return new vPrm(c);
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
  s.module->session->lexemSearch(s.module->id, &in, &out);
  std::vector<uint32_t> top;
  for (int32_t i = 1; i < out.getCount() && top.size() < kTop; ++i) {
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
  percentiles[name] = bench_corpus::timeEach(state, setup().queries, run);
}

void BM_SpeedSearch(benchmark::State& state) {
  Setup& s = setup();
  timeQueries(state, "speed", [&](const std::vector<std::string>& q) {
    vPrmList in, out;
    in.add(freeText(q));
    s.module->session->speedSearch(s.module->id, &in, &out);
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

BENCHMARK(BM_SpeedSearch)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexemSearch)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xapian)->Iterations(5)->Unit(benchmark::kMillisecond);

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
    std::printf("  %2zu %-40s ours %2zu xapian %2zu shared %2zu overlap %.2f\n", i + 1,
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
  if (corpus().cp1251.empty()) {
    std::fprintf(stderr, "fortunes-ru is not installed (scripts/install-deps.sh)\n");
    return 1;
  }
  std::printf("module: %zu documents, %zu queries of three words\n", docCount(),
              setup().queries.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto& x = percentiles["xapian"];
  for (const char* name : {"speed", "lexem"}) {
    const auto& o = percentiles[name];
    std::printf(
        "%s search p50 %.1f us p95 %.1f us; Xapian p50 %.1f us p95 %.1f us; "
        "ratio p50 %.2f p95 %.2f (goal p50 <= 2)\n",
        name, o.first, o.second, x.first, x.second, x.first > 0 ? o.first / x.first : 0.0,
        x.second > 0 ? o.second / x.second : 0.0);
  }
  printOverlap();
  bench_corpus::removeTree(setup().xapianDir);
  return 0;
}
