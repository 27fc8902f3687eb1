// The corpus of the word-index benchmarks: the fortunes of Debian's
// fortunes-ru, one document per fortune, split into index words once (code
// page 1251 upper case for us, UTF-8 lower case for the peers), and a fixed
// list of query words (every 50th by frequency: frequent and rare ones); and
// what both benchmarks do with it: the peers' indexes (Xapian, SQLite FTS5)
// and the timing of a build in a scratch folder.
#pragma once

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <xapian.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <utility>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vstring.h"
#include "searchcore/vswordtokenizer.h"

namespace bench_corpus {

struct Corpus {
  std::vector<std::string> cp1251;  // per document: its words, blank-separated
  std::vector<std::string> utf8;    // the same words in UTF-8, lower case for Xapian
  std::vector<std::string> queries; // fixed list: 1251 upper case
  size_t words = 0;
};

inline const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus k;
    const char* dirName = "/usr/share/games/fortunes/ru";
    std::vector<std::string> files;
    if (DIR* d = opendir(dirName)) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n[0] != '.' && n.find('.') == std::string::npos)
          files.push_back(std::string(dirName) + "/" + n);
      }
      closedir(d);
    }
    std::sort(files.begin(), files.end());
    std::map<std::string, int> freq;
    for (const std::string& f : files) {
      std::ifstream in(f);
      std::string line, cur;
      auto flush = [&] {
        if (cur.empty()) return;
        std::string text = vToCp1251(cur);
        vsWordTokenizer t(text.data(), 0, 3, vsDefaultSeparators());
        std::string a, u;
        while (char* w = t.nextWord()) {
          a += w;
          a += ' ';
          std::string lower(w);
          for (char& ch : lower) ch = char(vCharLower(uint8_t(ch)));
          u += vFromCp1251(lower) + ' ';
          ++freq[w];
          ++k.words;
        }
        k.cp1251.push_back(a);
        k.utf8.push_back(u);
        cur.clear();
      };
      while (std::getline(in, line)) {
        if (line == "%")
          flush();
        else
          cur += line + "\n";
      }
      flush();
    }
    // Every 50th word by frequency rank: frequent and rare ones.
    std::vector<std::pair<int, std::string>> ranked;
    for (auto& [w, n] : freq) ranked.push_back({-n, w});
    std::sort(ranked.begin(), ranked.end());
    for (size_t i = 0; i < ranked.size() && k.queries.size() < 200; i += 50)
      k.queries.push_back(ranked[i].second);
    return k;
  }();
  return c;
}

// The document i of a corpus of any size: the fortunes in turn.
inline const std::string& utf8Of(size_t i) {
  return corpus().utf8[i % corpus().utf8.size()];
}

// Times each item of the list alone with fn, rounds over; p50 and p95 in
// microseconds, also set as the state's counters "p50_us" and "p95_us".
template <class Item, class Fn>
std::pair<double, double> timeEach(benchmark::State& state, const std::vector<Item>& items, Fn fn) {
  std::vector<double> times;
  for (auto _ : state) {
    for (const Item& item : items) {
      const auto start = std::chrono::steady_clock::now();
      fn(item);
      times.push_back(
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
              .count());
    }
  }
  if (times.empty()) return {0.0, 0.0};
  std::sort(times.begin(), times.end());
  const double p50 = times[times.size() / 2], p95 = times[times.size() * 95 / 100];
  state.counters["p50_us"] = p50;
  state.counters["p95_us"] = p95;
  return {p50, p95};
}

inline std::string tempDir() {
  char tmpl[] = "/tmp/bench_wordindex_XXXXXX";
  return mkdtemp(tmpl) ? tmpl : "/tmp";
}

inline void removeTree(const std::string& dir) {
  const std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", dir.c_str());
}

// Xapian: each word a term without positions.
inline void indexXapian(const std::string& dir, size_t docs) {
  Xapian::WritableDatabase db(dir + "/xapian", Xapian::DB_CREATE_OR_OVERWRITE);
  for (size_t i = 0; i < docs; ++i) {
    Xapian::Document doc;
    const std::string& s = utf8Of(i);
    for (size_t p = 0, q; p < s.size(); p = q + 1) {
      q = s.find(' ', p);
      if (q == std::string::npos) q = s.size();
      if (q > p) doc.add_boolean_term(s.substr(p, q - p));
    }
    db.replace_document(Xapian::docid(1000 + i), doc);
  }
  db.commit();
}

// SQLite FTS5 in one transaction; options go into the table's declaration
// (", detail=none" for no positions).
inline sqlite3* indexFts5(const std::string& dir, size_t docs, const char* options = "") {
  sqlite3* db = nullptr;
  sqlite3_open((dir + "/fts.db").c_str(), &db);
  const std::string create = std::string(
                                 "PRAGMA journal_mode=WAL; CREATE VIRTUAL TABLE t USING "
                                 "fts5(body") +
                             options + ", tokenize='unicode61 remove_diacritics 0'); BEGIN;";
  sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t(rowid, body) VALUES(?1, ?2)", -1, &ins, nullptr);
  for (size_t i = 0; i < docs; ++i) {
    sqlite3_bind_int64(ins, 1, int64_t(1000 + i));
    sqlite3_bind_text(ins, 2, utf8Of(i).c_str(), -1, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  return db;
}

// Times build(dir) in a new scratch folder per iteration; the folder's
// making and removal are not timed.
template <class Build>
void timeBuilds(benchmark::State& state, Build build) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = tempDir();
    state.ResumeTiming();
    build(dir);
    state.PauseTiming();
    removeTree(dir);
    state.ResumeTiming();
  }
}

} // namespace bench_corpus
