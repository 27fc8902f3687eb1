// Condition evaluation against SQLite on a generated module of 2,000
// documents. The test writes every document's field values into an SQLite
// table (one row per value, folded as the module folds them) and the words of
// its name and body, split by Python's own regular expressions over the same
// code page 1251 bytes, into another; then a few hundred conditions made from
// the module's own values (exact and prefix texts, dictionary items, short
// lines, unsigned number ranges, date ranges, rubric paths, words and word
// prefixes) must give the documents SQLite's queries give.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "search/python_words.h"
#include "search/search_module_fixture.h"
#include "storage/vskeylist.h"

namespace {

using search_test::cp;
using search_test::SearchModuleTest;

class Oracle {
 public:
  Oracle() {
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    exec(
        "PRAGMA case_sensitive_like = ON;"
        "CREATE TABLE vals(field INT, doc INT, raw TEXT, text TEXT, num INT);"
        "CREATE TABLE words(field INT, doc INT, word TEXT);"
        "BEGIN;");
  }
  ~Oracle() { sqlite3_close(db); }

  void exec(const char* sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
  }
  void addValue(int32_t field, uint32_t doc, const std::string& raw, const std::string& text,
                int64_t num) {
    run("INSERT INTO vals VALUES(?1, ?2, ?3, ?4, ?5)", {field, int64_t(doc)}, {raw, text}, num);
  }
  void addWord(int32_t field, uint32_t doc, const std::string& word) {
    run("INSERT INTO words VALUES(?1, ?2, ?3)", {field, int64_t(doc)}, {word}, -1);
  }

  // Documents of a query whose parameters are ?1 (the field) and then the
  // texts and numbers given, in this order.
  std::set<uint32_t> docs(const char* sql, int32_t field, const std::vector<std::string>& texts,
                          const std::vector<int64_t>& numbers = {}) {
    std::set<uint32_t> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sql;
    int n = 1;
    sqlite3_bind_int64(st, n++, field);
    for (const std::string& b : texts) bindText(st, n++, b);
    for (int64_t v : numbers) sqlite3_bind_int64(st, n++, v);
    while (sqlite3_step(st) == SQLITE_ROW) out.insert(uint32_t(sqlite3_column_int64(st, 0)));
    sqlite3_finalize(st);
    return out;
  }
  std::vector<std::string> distinct(const char* sql, int32_t field) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sql;
    sqlite3_bind_int64(st, 1, field);
    while (sqlite3_step(st) == SQLITE_ROW)
      out.push_back(vToCp1251(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
    sqlite3_finalize(st);
    return out;
  }
  std::vector<int64_t> numbers(int32_t field) {
    std::vector<int64_t> out;
    for (const std::string& s : distinct(
             "SELECT DISTINCT CAST(num AS TEXT) FROM vals WHERE field = ?1 ORDER BY num", field))
      out.push_back(std::stoll(s));
    return out;
  }

 private:
  // Texts are kept in UTF-8, where SQLite's LIKE works character by
  // character; the search side speaks code page 1251.
  static void bindText(sqlite3_stmt* st, int n, const std::string& cp1251) {
    sqlite3_bind_text(st, n, vFromCp1251(cp1251).c_str(), -1, SQLITE_TRANSIENT);
  }
  void run(const char* sql, const std::vector<int64_t>& ints, const std::vector<std::string>& texts,
           int64_t num) {
    sqlite3_stmt*& st = statements[sql];
    if (!st) {
      EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK);
    }
    sqlite3_reset(st);
    int n = 1;
    for (int64_t v : ints) sqlite3_bind_int64(st, n++, v);
    for (const std::string& b : texts) bindText(st, n++, b);
    if (num >= 0) sqlite3_bind_int64(st, n++, num);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  }

 public:
  void finish() {
    for (auto& [sql, st] : statements) sqlite3_finalize(st);
    statements.clear();
    exec(
        "COMMIT;"
        "CREATE INDEX vals_text ON vals(field, text);"
        "CREATE INDEX vals_num ON vals(field, num);"
        "CREATE INDEX words_word ON words(field, word);");
  }

 private:
  sqlite3* db = nullptr;
  std::map<std::string, sqlite3_stmt*> statements;
};

// A LIKE pattern for the prefix (ESCAPE '\').
std::string likePrefix(const std::string& prefix) {
  std::string out;
  for (char c : prefix) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

// The rubric path of a stored value ("A\B") and of each node above it, as
// conditions name them: the deepest node first, "-<-" between the nodes.
std::vector<std::string> rubricPaths(const std::string& stored) {
  std::vector<std::string> parts;
  std::stringstream in(stored);
  for (std::string part; std::getline(in, part, '\\');)
    if (!part.empty()) parts.push_back(part);
  std::vector<std::string> paths;
  for (size_t depth = 1; depth <= parts.size(); ++depth) {
    std::string path;
    for (size_t i = depth; i-- > 0;) path += parts[i] + (i ? "-<-" : "");
    paths.push_back(path);
  }
  return paths;
}

class ConditionOracle : public SearchModuleTest {
 protected:
  ConditionOracle() : SearchModuleTest(600, docstore_test::memoryFolder()) {}

  // Every generated value into the oracle, folded as the store folds it.
  void fillValues(Oracle& oracle) {
    for (int32_t i = 0; i < documents; ++i) {
      std::unique_ptr<vsCard> card = makeCard(i);
      const uint32_t doc = sample().docNo(i);
      for (int32_t id = sfKind; id <= sfPages; ++id) {
        vsFieldValue* value = card->getValue(id);
        vsField* field = value ? value->getField() : nullptr;
        if (!field) continue;
        for (int32_t j = 0; j < value->getCount(); ++j) {
          const std::string raw = value->getValue(j).c_str();
          vString folded(raw.c_str());
          field->foldForCompare(folded);
          switch (field->getType()) {
            case ftLine:
            case ftShortLine:
              oracle.addValue(id, doc, raw, folded.c_str(), 0);
              break;
            case ftRubric:
              for (const std::string& path : rubricPaths(folded.c_str()))
                oracle.addValue(id, doc, raw, path, 0);
              break;
            case ftDate:
              oracle.addValue(id, doc, raw, "", value->getDateValue(j).getSeconds());
              break;
            case ftLongDate:
              oracle.addValue(id, doc, raw, "", value->getLongDateValue(j).getDayNumber());
              break;
            case ftNumber:
              oracle.addValue(id, doc, raw, "", uint32_t(vsNumberValue(raw.c_str())));
              break;
            default:
              break;
          }
        }
      }
    }
  }

  // The words of every name (field 3) and body (field 4), split by Python.
  void fillWords(Oracle& oracle) {
    std::vector<search_test::PythonText> texts;
    for (int32_t i = 0; i < documents; ++i) {
      texts.push_back({sample().docNo(i), vsIndexHeaders, generator->makeName(0, i).c_str()});
      texts.push_back({sample().docNo(i), vsIndexTexts, generator->makeBody(0, i)});
    }
    size_t count = 0;
    for (const search_test::PythonWord& w : search_test::pythonWords(dir.path(), texts)) {
      oracle.addWord(w.kind, w.doc, w.word);
      ++count;
    }
    ASSERT_GT(count, size_t(documents) * 10);
  }

  // Compares one condition with the oracle's documents; counts the cases.
  void expectSame(vSearchCondition& condition, const std::set<uint32_t>& expected,
                  const std::string& what) {
    ++cases;
    if (!expected.empty()) ++nonEmpty;
    const std::set<uint32_t> found = eval(condition);
    EXPECT_EQ(found, expected) << what << " (seed " << seed << ")";
  }

  uint32_t seed = 20261214;
  int32_t cases = 0;
  int32_t nonEmpty = 0;
};

TEST_F(ConditionOracle, ConditionsGiveTheDocumentsSqliteFinds) {
  Oracle oracle;
  fillValues(oracle);
  fillWords(oracle);
  oracle.finish();
  indexDocuments();
  // The sort fields' key lists are in place, so both date paths are walked:
  // the key list (fields 10, 11) and the value keys (fields 16, 17).
  ASSERT_TRUE(storage_test::fileExists(vsKeyListPath(folder().c_str(), sfDateAccept).c_str()));
  ASSERT_FALSE(storage_test::fileExists(vsKeyListPath(folder().c_str(), sfPages).c_str()));

  std::mt19937 rng(seed);
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };

  // Line and ShortLine texts: exact (as the user typed them, folded by the
  // search) and prefixes of the folded values.
  for (int32_t field :
       {int32_t(sfAuthority), int32_t(sfKeywords), int32_t(sfNumber), int32_t(sfRegNumber)}) {
    const auto raws = oracle.distinct("SELECT DISTINCT raw FROM vals WHERE field = ?1", field);
    const auto texts = oracle.distinct("SELECT DISTINCT text FROM vals WHERE field = ?1", field);
    ASSERT_FALSE(raws.empty()) << field;
    for (int k = 0; k < 25; ++k) {
      const std::string raw = pick(raws);
      vTextCondition c(1, field, raw.c_str(), 0);
      vString folded(raw.c_str());
      module()->getMainTemplate()->findField(field)->foldForCompare(folded);
      expectSame(c,
                 oracle.docs("SELECT doc FROM vals WHERE field = ?1 AND text = ?2", field,
                             {folded.c_str()}),
                 "exact " + std::to_string(field) + " " + raw);
    }
    for (int k = 0; k < 25; ++k) {
      const std::string text = pick(texts);
      const std::string prefix = text.substr(0, 1 + rng() % text.size());
      vTextCondition c(1, field, (prefix + "*").c_str(), 0);
      expectSame(c,
                 oracle.docs("SELECT doc FROM vals WHERE field = ?1 AND text LIKE ?2 ESCAPE '\\'",
                             field, {likePrefix(prefix)}),
                 "prefix " + std::to_string(field) + " " + prefix);
      EXPECT_EQ(std::string(c.text.c_str()), prefix + "*");
    }
  }

  // Dictionary fields: the item's number, one past the last item too.
  for (int32_t field : {int32_t(sfKind), int32_t(sfStatus)}) {
    const int32_t items =
        module()->getMainTemplate()->findField(field)->getDictionary()->getCount();
    for (int32_t n = 1; n <= items + 1; ++n) {
      vTextCondition c(1, field, "ignored", n);
      expectSame(c,
                 oracle.docs("SELECT doc FROM vals WHERE field = ?1 AND text = ?2", field,
                             {std::to_string(n)}),
                 "dictionary " + std::to_string(field) + " item " + std::to_string(n));
    }
  }

  // Rubric paths: every node of every stored path, deepest first.
  for (const std::string& path :
       oracle.distinct("SELECT DISTINCT text FROM vals WHERE field = ?1", sfRubric)) {
    vTextCondition c(1, sfRubric, path.c_str(), 0);
    expectSame(c,
               oracle.docs("SELECT doc FROM vals WHERE field = ?1 AND text = ?2", sfRubric, {path}),
               "rubric " + path);
  }

  // Ranges, both ends included, unsigned; bounds from the stored values and
  // between them, some reversed.
  for (int32_t field :
       {int32_t(sfDateAccept), int32_t(sfDateStart), int32_t(sfDateReg), int32_t(sfPages)}) {
    const std::vector<int64_t> values = oracle.numbers(field);
    ASSERT_FALSE(values.empty()) << field;
    for (int k = 0; k < 30; ++k) {
      int64_t low = values[rng() % values.size()] + int64_t(rng() % 3) - 1;
      int64_t high = values[rng() % values.size()] + int64_t(rng() % 3) - 1;
      if (k % 5 != 0 && low > high) std::swap(low, high);
      low = std::max<int64_t>(low, 0);
      high = std::max<int64_t>(high, 0);
      std::unique_ptr<vSearchCondition> c;
      const vsFieldType type = module()->getMainTemplate()->findField(field)->getType();
      if (type == ftDate) {
        vDateTime from, to;
        from.setSeconds(uint32_t(low));
        to.setSeconds(uint32_t(high));
        c = std::make_unique<vDateTimeCondition>(1, field, from, to);
      } else if (type == ftLongDate) {
        vDate from, to;
        from.setDayNumber(uint32_t(low));
        to.setDayNumber(uint32_t(high));
        c = std::make_unique<vDateCondition>(1, field, from, to);
      } else {
        c = std::make_unique<vNumberCondition>(1, field, int32_t(uint32_t(low)),
                                               int32_t(uint32_t(high)));
      }
      expectSame(*c,
                 oracle.docs("SELECT doc FROM vals WHERE field = ?1 AND num BETWEEN ?2 AND ?3",
                             field, {}, {low, high}),
                 "range " + std::to_string(field) + " " + std::to_string(low) + ".." +
                     std::to_string(high));
    }
  }

  // Words of the names and of the texts: single words, two words (either),
  // and prefixes; word forms off, so the dictionary alone decides.
  for (int32_t field : {vsIndexHeaders, vsIndexTexts}) {
    const auto words = oracle.distinct("SELECT DISTINCT word FROM words WHERE field = ?1", field);
    ASSERT_GT(words.size(), 20u);
    for (int k = 0; k < 40; ++k) {
      vWordListCondition c(1, field);
      c.options &= ~0x40;
      const std::string a = pick(words), b = pick(words);
      std::set<uint32_t> expected;
      if (k % 4 == 3) {
        const std::string prefix = a.substr(0, 3 + rng() % 3);
        c.addWord((prefix + "*").c_str());
        expected =
            oracle.docs("SELECT doc FROM words WHERE field = ?1 AND word LIKE ?2 ESCAPE '\\'",
                        field, {likePrefix(prefix)});
      } else if (k % 4 == 2) {
        c.addWord(a.c_str());
        c.addWord(b.c_str());
        expected = oracle.docs("SELECT doc FROM words WHERE field = ?1 AND word IN (?2, ?3)", field,
                               {a, b});
      } else {
        c.addWord(a.c_str());
        expected = oracle.docs("SELECT doc FROM words WHERE field = ?1 AND word = ?2", field, {a});
      }
      expectSame(c, expected, "words " + std::to_string(field) + " " + c.describe().c_str());
    }
  }

  // A few hundred conditions, most of them finding documents.
  EXPECT_GT(cases, 400);
  EXPECT_GT(nonEmpty, cases * 3 / 4);
}

} // namespace
