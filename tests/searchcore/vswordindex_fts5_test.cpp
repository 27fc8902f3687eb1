// The word index against SQLite FTS5 on real Russian prose: the fortunes of
// Debian's fortunes-ru package, one document per fortune, recoded to 1251.
// Both are given the same words (our splitting); for every word the index's
// documents equal FTS5's rowids, and prefix look-ups equal FTS5 prefix queries.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/vcodepage.h"
#include "foundation/vlongset.h"
#include "searchcore/vswordindex.h"
#include "searchcore/vswordtokenizer.h"

namespace {

const char* const kFortunes = "/usr/share/games/fortunes/ru";

// The fortunes in UTF-8, split at the "%" lines.
std::vector<std::string> loadFortunes() {
  // A folder that can't be opened leaves this list empty; the result is then empty too and the
  // test is skipped.
  std::vector<std::string> files;
  if (DIR* d = opendir(kFortunes)) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n[0] == '.' || n.find('.') != std::string::npos) continue; // skip .dat, .u8
      files.push_back(std::string(kFortunes) + "/" + n);
    }
    closedir(d);
  }
  // readdir promises no order; sorting keeps the document numbers the same from run to run.
  std::sort(files.begin(), files.end());
  std::vector<std::string> docs;
  for (const std::string& f : files) {
    std::ifstream in(f);
    std::string line, cur;
    while (std::getline(in, line)) {
      if (line == "%") {
        if (!cur.empty()) docs.push_back(cur);
        cur.clear();
      } else {
        cur += line + "\n";
      }
    }
    // The last fortune of a file may have no "%" line after it.
    if (!cur.empty()) docs.push_back(cur);
  }
  return docs;
}

// The caller passes a complete FTS5 expression, quotes included. The prepare check is an EXPECT
// because ASSERT macros can't be used in a function that returns a value.
std::set<uint32_t> ftsQuery(sqlite3* db, const std::string& match) {
  std::set<uint32_t> r;
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE t MATCH ?1", -1, &st, nullptr),
            SQLITE_OK);
  sqlite3_bind_text(st, 1, match.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW) r.insert(uint32_t(sqlite3_column_int64(st, 0)));
  // sqlite3_close refuses to close a connection that still has unfinalised statements.
  sqlite3_finalize(st);
  return r;
}

// A null set counts as no documents, so a failed look-up shows up as a mismatch.
std::set<uint32_t> setOf(vLongSet* s) {
  std::set<uint32_t> r;
  if (s)
    for (uint32_t m = s->first(); m != vLongSet::none; m = s->next()) r.insert(m);
  return r;
}

TEST(WordIndexFts5, RussianProseAgreesWithSqlite) {
  const std::vector<std::string> fortunes = loadFortunes();
  if (fortunes.size() < 1000) {
    GTEST_SKIP() << "fortunes-ru is not installed (scripts/install-deps.sh)";
  }
  const uint32_t oldStart = vLongSet::getStart();
  // The start number is shared by all sets, so the old one is put back at the end. It matches the
  // first document number given below.
  vLongSet::setStart(1000);
  char tmpl[] = "/tmp/wordindex_fts5_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // Keeping diacritics stops FTS5 from merging words that differ only by a mark. The open
  // transaction spans all the inserts until the COMMIT below.
  ASSERT_EQ(sqlite3_exec(
                db,
                "CREATE VIRTUAL TABLE t USING fts5(body, tokenize='unicode61 remove_diacritics 0');"
                "BEGIN;",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* ins = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t(rowid, body) VALUES(?1, ?2)", -1, &ins, nullptr),
            SQLITE_OK);

  std::map<std::string, std::set<uint32_t>> model; // 1251 word -> documents
  {
    // This object ends with the block, so the look-ups further down use a new one that knows only
    // the files.
    vsWordIndex ix((dir + "/indextxt").c_str());
    vLongSet batch(64, 64);
    for (size_t i = 0; i < fortunes.size(); ++i) {
      // The same number serves as rowid, model entry and index document, so the sets compare
      // directly.
      const uint32_t doc = uint32_t(1000 + i);
      std::string text = vToCp1251(fortunes[i]);
      // The pre-split words, for FTS5 and the model.
      std::string copy = text;
      // The tokenizer works on a writable copy, which leaves the text whole for addText.
      vsWordTokenizer t(copy.data(), 0, 3, vsDefaultSeparators());
      std::string body;
      while (char* w = t.nextWord()) {
        model[w].insert(doc);
        body += vFromCp1251(w) + " ";
      }
      sqlite3_bind_int64(ins, 1, doc);
      sqlite3_bind_text(ins, 2, body.c_str(), -1, SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
      // Without a reset the next bind calls on this statement would fail.
      sqlite3_reset(ins);
      // The index splits the text itself, committing every 3000 documents.
      ix.addText(text.data(), uint32_t(100 + i), doc);
      batch.add(doc);
      // Many collected words can bring a commit forward. Each later commit merges with the files
      // already written, so merging is tested as well.
      if (ix.getCount() > 70000 || (i + 1) % 3000 == 0) {
        ASSERT_EQ(ix.commit(&batch), 1) << ix.getCode();
        // Documents left in the batch would count as reindexed at the next commit and be removed
        // from words that don't meet them again.
        batch.clear();
      }
    }
    ASSERT_EQ(ix.commit(&batch), 1) << ix.getCode();
    EXPECT_EQ(ix.getWordCount(), model.size());
  }
  sqlite3_finalize(ins);
  ASSERT_EQ(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);

  vsWordIndex ix((dir + "/indextxt").c_str());
  ASSERT_TRUE(ix.isLoaded());
  size_t compared = 0;
  for (const auto& [word, docs] : model) {
    // findPattern accepts any word that begins with the text. A word sorts before its own
    // extensions, so the exact one must come first, which the text check confirms.
    std::unique_ptr<vsWord> e(ix.findPattern(word.c_str()));
    ASSERT_NE(e, nullptr) << vFromCp1251(word);
    ASSERT_EQ(std::string(e->getText()), word);
    std::unique_ptr<vLongSet> s(ix.documentsOf(e.get()));
    const std::set<uint32_t> ours = setOf(s.get());
    ASSERT_EQ(ours, docs) << vFromCp1251(word);
    // The double quotes make the word a string, so FTS5 doesn't read it as query syntax.
    ASSERT_EQ(ours, ftsQuery(db, "\"" + vFromCp1251(word) + "\"")) << vFromCp1251(word);
    ++compared;
  }
  // Guards against a pass that compared next to nothing.
  EXPECT_GT(compared, 10000u);

  // Prefix look-ups: every distinct 3- and 5-letter beginning.
  std::set<std::string> prefixes;
  for (const auto& [word, docs] : model) {
    // In 1251 one byte is one letter, so substr can't split a letter; a shorter word is taken
    // whole.
    prefixes.insert(word.substr(0, 3));
    if (word.size() >= 5) prefixes.insert(word.substr(0, 5));
  }
  for (const std::string& p : prefixes) {
    std::set<uint32_t> ours;
    std::unique_ptr<vsWord> e(ix.findPattern(p.c_str()));
    // Words with a common beginning are neighbours in the dictionary. The walk starts at the first
    // and gathers their documents until a word without the prefix appears, since nextMatch can run
    // past it.
    for (bool more = e != nullptr; more; more = ix.nextMatch(e.get())) {
      if (std::string(e->getText()).compare(0, p.size(), p) != 0) break;
      std::unique_ptr<vLongSet> s(ix.documentsOf(e.get()));
      const std::set<uint32_t> d = setOf(s.get());
      ours.insert(d.begin(), d.end());
    }
    // The star stands outside the quotes, which makes this a prefix query.
    ASSERT_EQ(ours, ftsQuery(db, "\"" + vFromCp1251(p) + "\" *")) << vFromCp1251(p);
  }
  // A read error could end a walk just as the end of the dictionary does, so the status is checked
  // too.
  EXPECT_FALSE(ix.isError());

  sqlite3_close(db);
  vLongSet::setStart(oldStart);
  std::string cmd = "rm -rf '" + dir + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

} // namespace
