#include "searchcore/vswordindex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <random>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/vcodepage.h"
#include "foundation/vfilestream.h"
#include "foundation/vlongset.h"
#include "foundation/vprogress.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"
#include "common/test_text.h"

namespace {

using test_text::cp;

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::set<uint32_t> members(vLongSet* set) {
  std::set<uint32_t> s;
  if (!set) return s;
  for (uint32_t m = set->first(); m != vLongSet::none; m = set->next()) s.insert(m);
  return s;
}

class WordIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    oldStart = vLongSet::getStart();
    vLongSet::setStart(1000);
    char tmpl[] = "/tmp/wordindex_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    vLongSet::setStart(oldStart);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string base(const char* name = "indextxt") const { return dir + "/" + name; }

  // Collects each (word, document, time) and commits.
  struct Posting {
    const char* word;
    uint32_t doc;
    uint32_t time;
  };
  static void collect(vsWordIndex& ix, std::initializer_list<Posting> postings) {
    for (const Posting& p : postings) {
      std::string w = cp(p.word);
      ix.addWord(w.data(), p.doc, p.time);
      if (p.time > 0) {
        std::string empty;
        ix.addText(empty.data(), p.time, p.doc);
      }
    }
  }
  // The documents of a word by exact look-up; -1 in the set for a removed word.
  static std::set<uint32_t> docs(vsWordIndex& ix, const char* utf8) {
    std::string w = cp(utf8);
    std::unique_ptr<vsWord> e(ix.findPattern(w.c_str()));
    if (!e || std::string(e->getText()) != w) return {};
    std::unique_ptr<vLongSet> s(ix.documentsOf(e.get()));
    return members(s.get());
  }
  // Every record of the dictionary: text -> (offset, time stamp).
  static std::map<std::string, std::pair<int32_t, uint32_t>> records(vsWordIndex& ix) {
    std::map<std::string, std::pair<int32_t, uint32_t>> r;
    vsWord e;
    for (int32_t more = ix.firstWord(&e); more; more = ix.readNext(&e))
      r[vFromCp1251(e.getText())] = {e.getOffset(), e.getTimeStamp()};
    return r;
  }

  uint32_t oldStart = 0;
  std::string dir;
};

// The two files of a two-word index, written by hand from the format tables:
// АБВ {1000} time 5, ГДЕ {1000, 1001} time 7, with the start number 1000.
TEST_F(WordIndexTest, CommitWritesTheDocumentedBytes) {
  vsWordIndex ix(base().c_str());
  EXPECT_FALSE(ix.isLoaded());
  collect(ix, {{"АБВ", 1000, 5}, {"ГДЕ", 1000, 7}, {"ГДЕ", 1001, 6}});
  ASSERT_EQ(ix.commit(nullptr), 1) << ix.getCode();
  EXPECT_TRUE(ix.isLoaded());
  EXPECT_EQ(ix.getWordCount(), 2u);
  EXPECT_EQ(ix.getCurrency(), 7u);

  std::vector<uint8_t> dct = {'S', 'D', 'C', 'T'};
  std::vector<uint8_t> table(1024, 0);
  auto put32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
  };
  put32(table, 4 * 0xC0, 1028);
  put32(table, 4 * 0xC3, 1028 + 16);
  dct.insert(dct.end(), table.begin(), table.end());
  const std::vector<uint8_t> rec1 = {0x83, 0xFF, 0xFF, 0xFF, 0xC0, 0xC1, 0xC2, 0,
                                     12,   0,    0,    0,    5,    0,    0,    0};
  const std::vector<uint8_t> rec2 = {0x83, 0xFF, 0xFF, 0xFF, 0xC3, 0xC4, 0xC5, 0,
                                     23,   0,    0,    0,    7,    0,    0,    0};
  dct.insert(dct.end(), rec1.begin(), rec1.end());
  dct.insert(dct.end(), rec2.begin(), rec2.end());
  // Each set takes its smaller mode, here the bitmap: long form, flags 3,
  // u32 count, u32 bytes, bit i of byte k standing for 1000 + 8k + i.
  const std::vector<uint8_t> msk = {'S', 'M', 'S', 'K', 7, 0, 0, 0, 2, 0,   0,    0,
                                    0,   3,   1,   0,   0, 0, 1, 0, 0, 0,   0x01, 0,
                                    3,   2,   0,   0,   0, 1, 0, 0, 0, 0x03};
  EXPECT_EQ(readFile(base() + ".dct"), dct);
  EXPECT_EQ(readFile(base() + ".msk"), msk);

  // A second object reads the files back.
  vsWordIndex again(base().c_str());
  EXPECT_TRUE(again.isLoaded());
  EXPECT_EQ(docs(again, "ГДЕ"), (std::set<uint32_t>{1000, 1001}));
  EXPECT_EQ(docs(again, "АБВ"), (std::set<uint32_t>{1000}));
}

TEST_F(WordIndexTest, CollectedWordsComeInDictionaryOrderWithTheirDocuments) {
  // Words of bytes below and above 0x80, many sharing their first 8 or 16
  // bytes, some cut to 23, some too short; documents met again after others, words met
  // again in the same document. The model: std::string order (unsigned
  // bytes) and each word's documents and newest time of a new document.
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const char alphabet[] = {'0', 'A', 'B', char(0xC0), char(0xE0), char(0xFF)};
  std::uniform_int_distribution<int> length(1, 28), letter(0, 5), doc(1000, 1060), time(1, 500);
  std::vector<std::string> words(400);
  for (std::string& w : words) {
    w.assign(size_t(length(random)), 'A');
    for (char& c : w) c = alphabet[letter(random)];
  }
  struct Model {
    std::set<uint32_t> docs;
    uint32_t newest = 0;
  };
  std::map<std::string, Model> model;
  vsWordIndex ix("");
  std::uniform_int_distribution<size_t> pick(0, words.size() - 1);
  for (int32_t i = 0; i < 5000; ++i) {
    const uint32_t d = uint32_t(doc(random)), t = uint32_t(time(random));
    for (int32_t again = 0; again < 1 + i % 3; ++again) {
      std::string w = words[pick(random) % (again ? 8 : words.size())];
      std::string buffer = w;
      ASSERT_EQ(ix.addWord(buffer.data(), d, t), 1);
      if (int32_t(w.size()) < ix.getMinWordLen()) continue; // too short to be collected
      Model& m = model[w.substr(0, size_t(vsWordMaxLength))];
      if (m.docs.insert(d).second) m.newest = std::max(m.newest, t);
    }
  }
  ASSERT_EQ(ix.getCount(), int32_t(model.size()));
  int32_t i = 0;
  for (const auto& [text, m] : model) {
    vsWord* entry = ix.wordAt(i++);
    ASSERT_EQ(std::string(entry->getText()), text) << "at " << i - 1;
    EXPECT_EQ(members(entry->getPostings()), m.docs) << "at " << i - 1;
    EXPECT_EQ(entry->getTimeStamp(), m.newest) << "at " << i - 1;
  }
}

// FNV-1a of a file's bytes.
uint64_t digestOf(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

TEST_F(WordIndexTest, CommitsWriteTheBytesTheyAlwaysWrote) {
  // A fixed mixed workload: words common and rare, long and short, of bytes
  // below and above 0x80; documents out of order and met again after others;
  // sets large enough to be packed; a batch that reindexes documents and one
  // that only removes them. The digests of both files after each commit were
  // taken from the writer that built each word's set as documents arrived.
  struct Round {
    uint32_t firstDoc, docs, step; // new documents firstDoc + step * k
    uint32_t reindexEvery;         // and every n-th document of the first round again
    bool words;                    // false: only the reindexed set
    uint64_t dct, msk;
  };
  const Round rounds[] = {
      {1000, 900, 97, 0, true, 0x019f7d605f8bd238, 0x84539a632710aace},
      {1001, 300, 3, 7, true, 0xf86fb1e5e3511335, 0x4174d0d2b639212e},
      {0, 0, 0, 11, false, 0x89fa2301b7064407, 0xb860597f1cfe25f7},
  };
  std::mt19937 random(20261215); // raw outputs only: the same on every library
  std::vector<std::string> words(500);
  const char letters[] = "\xA8\xC0\xC1\xC2\xC3\xC4\xC5\xCA\xCE\xD2\xDF\xE0\xE9\xFF";
  for (std::string& w : words) {
    w.assign(1 + random() % 28, 'A');
    for (char& c : w) c = letters[random() % (sizeof letters - 1)];
  }
  // Common words first: the product of two uniform picks leans to small indexes.
  const auto pick = [&] { return words[3 + (random() % 497) * (random() % 497) / 497]; };
  vsWordIndex ix(base().c_str());
  uint32_t time = 0;
  const auto index = [&](uint32_t doc) {
    // One word in every document (a long array, packed), one in most, one
    // in every document of the dense second round (a bitmap).
    std::string text = words[0] + " " + (random() % 5 ? words[1] + " " : "") +
                       (doc < 2000 && doc % 97 != 1000 % 97 ? words[2] + " " : "");
    for (uint32_t n = 3 + random() % 40; n > 0; --n) text += pick() + " ";
    time = 100 + random() % 5000;
    ix.addText(text.data(), time, doc);
  };
  for (const Round& round : rounds) {
    SCOPED_TRACE("round of " + std::to_string(round.firstDoc));
    vLongSet reindexed(64, 64);
    for (uint32_t k = 0; k < round.docs; ++k) {
      // Every tenth pair of documents in the reverse order.
      const uint32_t at = k % 20 == 10 ? k + 1 : (k % 20 == 11 ? k - 1 : k);
      const uint32_t doc = round.firstDoc + round.step * at;
      reindexed.add(doc);
      index(doc);
      // Now and then a document met before, again.
      if (k % 50 == 49) index(round.firstDoc + round.step * (k - 30));
    }
    for (uint32_t k = 0; round.reindexEvery && k < 900; k += round.reindexEvery) {
      const uint32_t doc = 1000 + 97 * k;
      reindexed.add(doc);
      if (round.words) index(doc);
    }
    ASSERT_EQ(ix.commit(&reindexed), 1) << ix.getCode();
    const uint64_t dct = digestOf(readFile(base() + ".dct"));
    const uint64_t msk = digestOf(readFile(base() + ".msk"));
    EXPECT_EQ(dct, round.dct);
    EXPECT_EQ(msk, round.msk);
  }
}

TEST_F(WordIndexTest, CommitsWriteTheSameFilesOnAnyNumberOfThreads) {
  // Thousands of words, so that a commit encodes the sets on every thread it
  // may take: a first commit into empty files, then one that reindexes half
  // the documents, where words met in the stored index are merged with it
  // and new ones are not; one word is in every document (a packed set).
  const auto commits = [&](int32_t threads) {
    vsWordIndex::setCommitThreads(threads);
    const std::string name = base(("threads" + std::to_string(threads)).c_str());
    vsWordIndex ix(name.c_str());
    std::mt19937 random(41);
    std::vector<std::vector<uint8_t>> files;
    for (uint32_t round = 0; round < 2; ++round) {
      vLongSet reindexed(64, 64);
      for (uint32_t doc = 1000 + round * 300; doc < 1600 + round * 300; ++doc) {
        reindexed.add(doc);
        std::string text = cp("ВСЕ ");
        for (int32_t n = 0; n < 40; ++n) {
          // A word of four letters from a number below 6,000.
          uint32_t k = random() % 6000;
          for (int32_t letter = 0; letter < 4; ++letter, k /= 9) text += char(0xC0 + k % 9);
          text += ' ';
        }
        ix.addText(text.data(), 100 + doc + round, doc);
      }
      EXPECT_EQ(ix.commit(&reindexed), 1) << ix.getCode();
      files.push_back(readFile(name + ".dct"));
      files.push_back(readFile(name + ".msk"));
    }
    vsWordIndex::setCommitThreads(0);
    return files;
  };
  const std::vector<std::vector<uint8_t>> one = commits(1);
  ASSERT_GT(one[2].size(), size_t(60000)); // thousands of records
  for (int32_t threads : {2, 6}) EXPECT_TRUE(commits(threads) == one) << threads << " threads";
}

// The pending files present at each step of the swaps of commitAfter.
std::string swapFolder;
std::vector<std::string> swapSteps;

void noteSwap(int32_t step) {
  std::string pending = std::to_string(step) + ":";
  for (const char* name : {"first.dct-new", "first.msk-new", "second.dct-new", "second.msk-new"})
    if (::access((swapFolder + "/" + name).c_str(), F_OK) == 0) pending += std::string(" ") + name;
  swapSteps.push_back(pending);
}

TEST_F(WordIndexTest, CommitAfterWritesWhatTwoCommitsInTurnWrite) {
  // Each index is committed twice (the second merges with the first), the
  // pair by commitAfter and a copy by a commit of each in turn; the files
  // must be the same, and the first index's swap must be over before the
  // second's begins.
  const auto fill = [](vsWordIndex& ix, uint32_t round, uint32_t salt) {
    for (uint32_t doc = 1000 + round * 200; doc < 1400 + round * 200; ++doc) {
      std::string text;
      for (uint32_t n = 0; n < 30; ++n) {
        uint32_t k = (doc * 7919u + n * 104729u + salt) % 3000;
        for (int32_t letter = 0; letter < 4; ++letter, k /= 8) text += char(0xC0 + k % 8);
        text += ' ';
      }
      ix.addText(text.data(), 100 + doc, doc);
    }
  };
  const auto reindexed = [](uint32_t round) {
    vLongSet set(64, 64);
    for (uint32_t doc = 1000 + round * 200; doc < 1400 + round * 200; ++doc) set.add(doc);
    return set;
  };
  ASSERT_EQ(::mkdir((dir + "/apart").c_str(), 0700), 0);
  vsWordIndex first(base("first").c_str()), second(base("second").c_str());
  vsWordIndex firstApart((dir + "/apart/first").c_str()),
      secondApart((dir + "/apart/second").c_str());
  swapFolder = dir;
  for (uint32_t round = 0; round < 2; ++round) {
    fill(first, round, 1);
    fill(second, round, 2);
    fill(firstApart, round, 1);
    fill(secondApart, round, 2);
    vLongSet both = reindexed(round), apart = reindexed(round);
    swapSteps.clear();
    vsWordIndex::setSwapHook(noteSwap);
    EXPECT_EQ(second.commitAfter(first, &both), 1) << second.getCode();
    vsWordIndex::setSwapHook(nullptr);
    EXPECT_FALSE(first.isError());
    const std::vector<std::string> steps = {
        "1: first.dct-new",  "2: first.dct-new first.msk-new",   "3: first.msk-new",
        "1: second.dct-new", "2: second.dct-new second.msk-new", "3: second.msk-new"};
    EXPECT_EQ(swapSteps, steps) << "round " << round;
    ASSERT_EQ(firstApart.commit(&apart), 1);
    ASSERT_EQ(secondApart.commit(&apart), 1);
    for (const char* name : {"first.dct", "first.msk", "second.dct", "second.msk"})
      EXPECT_TRUE(readFile(dir + "/" + name) == readFile(dir + "/apart/" + name))
          << name << ", round " << round;
  }
}

TEST_F(WordIndexTest, AWordTrimmedToNothingIsNotCollected) {
  // Even with no least length, an empty text would make a record of length
  // 0, which no dictionary can hold: the commit must still give a readable
  // index.
  vsWordIndex ix(base().c_str());
  ix.setMinWordLen(0);
  for (const char* text : {"", "...", " - "}) {
    std::string word = text;
    ASSERT_EQ(ix.addWord(word.data(), 1000, 5), 1) << "'" << text << "'";
  }
  std::string word = cp("АБВ");
  ix.addWord(word.data(), 1000, 5);
  EXPECT_EQ(ix.getCount(), 1);
  vLongSet reindexed(64, 64);
  ASSERT_EQ(ix.commit(&reindexed), 1);
  vsWordIndex again(base().c_str());
  ASSERT_TRUE(again.isLoaded());
  EXPECT_EQ(docs(again, "АБВ"), (std::set<uint32_t>{1000}));
}

TEST_F(WordIndexTest, RecordOfLongestWordIs36Bytes) {
  vsWord w(std::string(30, char(0xC0)).c_str());
  EXPECT_EQ(w.getLength(), 23);
  EXPECT_EQ(w.recordSize(), 36u);
  vMemStream m;
  ASSERT_TRUE(w.writeRecord(&m));
  EXPECT_EQ(m.getPosition(), 36);
}

TEST_F(WordIndexTest, LookUps) {
  vsWordIndex ix(base().c_str());
  collect(ix, {{"ЗАКОН", 1000, 1}, {"ЗАКОНА", 1001, 1}, {"ЗАКОННЫЙ", 1002, 1}, {"АКТ", 1003, 1}});
  ASSERT_EQ(ix.commit(nullptr), 1);
  // Remove ЗАКОН by reindexing its only document without it.
  vLongSet re(1, 4);
  re.add(1000);
  ASSERT_EQ(ix.commit(&re), 1);

  struct Case {
    const char* name;
    const char* query;
    const char* found; // null: none
  };
  const Case pattern[] = {
      {"removed word skipped to the next live one", "ЗАКОН", "ЗАКОНА"},
      {"exact live word", "ЗАКОНА", "ЗАКОНА"},
      {"prefix", "ЗАКОНН", "ЗАКОННЫЙ"},
      {"no word with this letter", "ЩИТ", nullptr},
      {"prefix absent within the letter", "ЗАЯЦ", nullptr},
      {"first letter of the table", "АК", "АКТ"},
  };
  for (const Case& c : pattern) {
    std::unique_ptr<vsWord> e(ix.findPattern(cp(c.query).c_str()));
    if (!c.found) {
      EXPECT_EQ(e, nullptr) << c.name;
    } else {
      ASSERT_NE(e, nullptr) << c.name;
      EXPECT_EQ(vFromCp1251(e->getText()), c.found) << c.name;
    }
    EXPECT_FALSE(ix.isError()) << c.name;
  }
  // Prefix walk: ЗАКОН* gives the live words of the stretch in order.
  std::unique_ptr<vsWord> e(ix.findPattern(cp("ЗАКОН").c_str()));
  std::vector<std::string> walk;
  for (bool more = e != nullptr; more; more = ix.nextMatch(e.get())) {
    if (std::string(e->getText()).rfind(cp("ЗАКОН"), 0) != 0) break;
    walk.push_back(vFromCp1251(e->getText()));
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"ЗАКОНА", "ЗАКОННЫЙ"}));
}

TEST_F(WordIndexTest, NearestWordAndStem) {
  struct StemCase {
    const char* in;
    const char* out;
  };
  const StemCase stems[] = {
      {"ДОМА", "ДОМ"},        {"ДОМ", "ДОМ"},       {"ДА", "ДА"},      {"ЗАКОНАМИ", "ЗАКОН"},
      {"СТРОИТЬСЯ", "СТРОИ"}, {"КРАСНАЯ", "КРАСН"}, {"СЛОВО", "СЛОВ"}, {"ПОКОЙ", "ПОК"},
  };
  for (const StemCase& c : stems) {
    char* s = wordStem(cp(c.in).c_str());
    EXPECT_EQ(vFromCp1251(s), c.out) << c.in;
    vFree(s);
  }
  vsWordIndex ix(base().c_str());
  collect(ix, {{"ЗАКОН", 1000, 1}, {"ЗАКОНА", 1001, 1}});
  ASSERT_EQ(ix.commit(nullptr), 1);
  std::unique_ptr<vsWord> e(ix.findWordLike(cp("ЗАКОНАМИ").c_str()));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(vFromCp1251(e->getText()), "ЗАКОНА");
  EXPECT_EQ(ix.findWordLike(cp("ЗА").c_str()), nullptr);
}

TEST_F(WordIndexTest, CommitMergesRemovesAndKeepsRemovedWords) {
  vsWordIndex ix(base().c_str());
  collect(ix,
          {{"НАЛОГ", 1000, 10}, {"НАЛОГ", 1001, 10}, {"СБОР", 1001, 10}, {"ПОШЛИНА", 1002, 10}});
  ASSERT_EQ(ix.commit(nullptr), 1);

  // Document 1001 is indexed again, now only with ПОШЛИНА; a new word arrives.
  collect(ix, {{"ПОШЛИНА", 1001, 20}, {"АКЦИЗ", 1003, 20}});
  vLongSet re(1, 4);
  re.add(1001);
  re.add(1003);
  ASSERT_EQ(ix.commit(&re), 1) << ix.getCode();
  EXPECT_EQ(docs(ix, "НАЛОГ"), (std::set<uint32_t>{1000}));
  EXPECT_EQ(docs(ix, "ПОШЛИНА"), (std::set<uint32_t>{1001, 1002}));
  EXPECT_EQ(docs(ix, "АКЦИЗ"), (std::set<uint32_t>{1003}));
  auto r = records(ix);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r["СБОР"].first, 0) << "removed word keeps its record with offset 0";
  EXPECT_EQ(r["СБОР"].second, 20u) << "removed word takes the newest time";
  EXPECT_EQ(r["НАЛОГ"].second, 20u) << "changed postings take the newest time";
  EXPECT_EQ(ix.getWordCount(), 4u);

  // An empty table with a reindexed set removes the documents everywhere.
  vLongSet all(1, 4);
  for (uint32_t d : {1000u, 1001u, 1002u, 1003u}) all.add(d);
  ASSERT_EQ(ix.commit(&all), 1);
  r = records(ix);
  ASSERT_EQ(r.size(), 4u);
  for (auto& [w, rec] : r) EXPECT_EQ(rec.first, 0) << w;
  EXPECT_TRUE(ix.isLoaded());
  std::unique_ptr<vsWord> e(ix.findPattern(cp("НАЛОГ").c_str()));
  EXPECT_EQ(e, nullptr);
}

TEST_F(WordIndexTest, EmptyIndexesWriteHeadersOnly) {
  vsWordIndex ix(base().c_str());
  ASSERT_EQ(ix.commit(nullptr), 1);
  EXPECT_EQ(readFile(base() + ".msk").size(), 12u);
  EXPECT_EQ(readFile(base() + ".dct").size(), 1028u);
  // A mask file with word count 0 does not load, magics right or not.
  vsWordIndex again(base().c_str());
  EXPECT_FALSE(again.isLoaded());

  vsWordIndex a(base("a").c_str()), b(base("b").c_str());
  ASSERT_EQ(a.update(&b, nullptr), 1);
  EXPECT_EQ(readFile(base("a") + ".msk").size(), 12u);
  EXPECT_FALSE(a.isLoaded());
}

TEST_F(WordIndexTest, DamagedFilesGiveStatusesNotGarbage) {
  {
    vsWordIndex ix(base().c_str());
    collect(ix, {{"АБВ", 1000, 5}, {"ГДЕ", 1001, 5}});
    ASSERT_EQ(ix.commit(nullptr), 1);
  }

  // A record naming an offset beyond the mask file: the index is refused
  // when it opens, naming the mask file and the offset.
  std::vector<uint8_t> dct = readFile(base() + ".dct");
  dct[1028 + 8] = 0x00;
  dct[1028 + 9] = 0x10; // offset 4096
  writeFile(base() + ".dct", dct);
  {
    vsWordIndex bad(base().c_str());
    EXPECT_FALSE(bad.isLoaded());
    EXPECT_EQ(bad.getCode(), uint32_t(erIndexFile2));
    EXPECT_EQ(bad.getValue(), 4096);
    EXPECT_EQ(bad.findPattern(cp("АБВ").c_str()), nullptr);
    // A commit over it fails and leaves the files as they were.
    const std::vector<uint8_t> before = readFile(base() + ".msk");
    EXPECT_EQ(bad.commit(nullptr), 0);
    EXPECT_EQ(bad.getCode(), uint32_t(erIndexFile2));
    EXPECT_EQ(readFile(base() + ".msk"), before);
    EXPECT_EQ(readFile(base() + ".dct"), dct);
  }
  // A damaged marker is not a record.
  dct[1028 + 1] = 0x00;
  writeFile(base() + ".dct", dct);
  {
    vsWordIndex bad(base().c_str());
    vsWord e;
    EXPECT_EQ(bad.firstWord(&e), 0);
    EXPECT_EQ(bad.commit(nullptr), 0);
    EXPECT_EQ(bad.getCode(), uint32_t(erIndexFile));
  }
}

// What the headers promise is held against the files: a word count the
// files cannot hold or a letter table pointing outside the records refuses
// the index (naming the file); a changed byte inside a packed set is caught
// by its zlib check instead of giving other documents.
TEST_F(WordIndexTest, HeadersAndPackedSetsAreCheckedAgainstTheFiles) {
  std::set<uint32_t> expect;
  size_t packedAt = 0;
  {
    vsWordIndex ix(base().c_str());
    for (uint32_t d = 1000; d < 200000; d += 97) {
      std::string w = cp("СЛОВО");
      ix.addWord(w.data(), d, 1);
      expect.insert(d);
    }
    collect(ix, {{"АБВ", 1000, 5}});
    ASSERT_EQ(ix.commit(nullptr), 1);
    packedAt = size_t(records(ix)["СЛОВО"].first);
  }
  const std::vector<uint8_t> dct = readFile(base() + ".dct"), msk = readFile(base() + ".msk");
  ASSERT_EQ(msk[8], 2);

  struct Case {
    const char* name;
    bool mask; // which file is changed
    size_t at; // where a little-endian u32 is put
    uint32_t value;
    uint32_t code; // and the file it names: .msk for erIndexFile2, else .dct
  };
  const Case cases[] = {
      {"word count 0x7FFFFFFF", true, 8, 0x7FFFFFFF, erIndexFile2},
      {"word count beyond the dictionary", true, 8, uint32_t(dct.size()) / 9, erIndexFile},
      {"letter table beyond the dictionary", false, 4 + 4 * 0xC0, uint32_t(dct.size()) + 10,
       erIndexFile},
      {"letter table into the header", false, 4 + 4 * 0xC0, 20, erIndexFile},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.mask ? msk : dct;
    std::memcpy(&bytes[c.at], &c.value, 4);
    writeFile(base() + (c.mask ? ".msk" : ".dct"), bytes);
    vsWordIndex bad(base().c_str());
    EXPECT_EQ(bad.getCode(), c.code) << c.name;
    EXPECT_STREQ(bad.getText(), (base() + (c.code == erIndexFile2 ? ".msk" : ".dct")).c_str())
        << c.name;
    EXPECT_EQ(docs(bad, "АБВ"), std::set<uint32_t>{}) << c.name;
    writeFile(base() + (c.mask ? ".msk" : ".dct"), c.mask ? msk : dct);
  }

  // Every single changed byte of the packed set: the documents are the true
  // ones or none at all, never others.
  ASSERT_EQ(msk[packedAt], 1);
  for (size_t at = packedAt + 1; at < msk.size(); at += 7) {
    std::vector<uint8_t> bytes = msk;
    bytes[at] ^= 0x24;
    writeFile(base() + ".msk", bytes);
    vsWordIndex bad(base().c_str());
    const std::set<uint32_t> got = docs(bad, "СЛОВО");
    if (!got.empty()) {
      ASSERT_EQ(got, expect) << "byte " << at;
    } else {
      ASSERT_TRUE(bad.isError()) << "byte " << at;
    }
  }
}

// Damage a look-up can meet, in the files as search finds them: the index
// reports it (naming the file) instead of answering with fewer or other
// documents. Files that are both absent, or a pair holding no word, are no
// index and no damage.
TEST_F(WordIndexTest, DamageIsReportedNeverAnswered) {
  {
    vsWordIndex ix(base().c_str());
    collect(ix, {{"АБВ", 1000, 5},
                 {"АБВГ", 1003, 5},
                 {"ГДЕ", 1001, 5},
                 {"ГДЕ", 1004, 5},
                 {"ЖЗИ", 1002, 5}});
    ASSERT_EQ(ix.commit(nullptr), 1);
  }
  const std::vector<uint8_t> dct = readFile(base() + ".dct"), msk = readFile(base() + ".msk");
  // The sets, in dictionary order, are long-form bitmaps of one byte: flag
  // 0 (not packed), set flags 3, u32 N, u32 B = 1, the bitmap byte (bit k
  // is document 1000 + k). АБВ at 12, АБВГ at 23, ГДЕ {1001, 1004} at 34
  // (N at 36, B at 40, the bitmap 0x12 at 44), ЖЗИ at 45. The records:
  // АБВ at 1028 (16 bytes), АБВГ at 1044.
  ASSERT_EQ(msk.size(), 56u);
  ASSERT_EQ(msk[13], 3);
  ASSERT_EQ(msk[44], 0x12);
  const std::string dictName = base() + ".dct", maskName = base() + ".msk";

  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>& d, std::vector<uint8_t>& m)> damage;
    uint32_t code; // erIndexFile (the dictionary) or erIndexFile2 (the mask file)
    bool atOpen;   // refused when opened, or found by the look-up
  };
  const Case cases[] = {
      {"dictionary zeroed", [](auto& d, auto&) { std::fill(d.begin(), d.end(), 0); }, erIndexFile,
       true},
      {"mask file zeroed", [](auto&, auto& m) { std::fill(m.begin(), m.end(), 0); }, erIndexFile2,
       true},
      {"dictionary cut to 4 bytes", [](auto& d, auto&) { d.resize(4); }, erIndexFile, true},
      {"word count one less", [](auto&, auto& m) { m[8] -= 1; }, erIndexFile, true},
      {"records out of order", [](auto& d, auto&) { d[1044 + 4 + 2] = d[1028 + 4]; }, erIndexFile,
       true},
      {"a set's length grown", [](auto&, auto& m) { m[40] += 1; }, erIndexFile2, false},
      {"a set's count grown", [](auto&, auto& m) { m[36] += 1; }, erIndexFile2, false},
      {"a set's count shrunk", [](auto&, auto& m) { m[36] -= 1; }, erIndexFile2, false},
      {"a set's form changed", [](auto&, auto& m) { m[35] = 0x01; }, erIndexFile2, false},
      {"a set's packing flag changed", [](auto&, auto& m) { m[34] = 0x01; }, erIndexFile2, false},
      {"a member gained", [](auto&, auto& m) { m[44] |= 0x01; }, erIndexFile2, false},
      {"a member lost", [](auto&, auto& m) { m[44] &= ~0x02; }, erIndexFile2, false},
      {"eight bytes flipped",
       [](auto&, auto& m) {
         for (int i = 37; i < 45; ++i) m[i] ^= 0xFF;
       },
       erIndexFile2, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> d = dct, m = msk;
    c.damage(d, m);
    writeFile(dictName, d);
    writeFile(maskName, m);
    vsWordIndex bad(base().c_str());
    vStatus sink;
    EXPECT_EQ(bad.reportDamage(sink), !c.atOpen) << c.name;
    // Every look-up of the words: none answers other documents than its own.
    const std::pair<const char*, std::set<uint32_t>> words[] = {
        {"АБВ", {1000}}, {"АБВГ", {1003}}, {"ГДЕ", {1001, 1004}}, {"ЖЗИ", {1002}}};
    for (const auto& [word, own] : words) {
      const std::set<uint32_t> got = docs(bad, word);
      if (!got.empty()) {
        EXPECT_EQ(got, own) << c.name << ": " << word;
      }
    }
    EXPECT_FALSE(bad.reportDamage(sink)) << c.name;
    EXPECT_EQ(sink.getCode(), c.code) << c.name;
    EXPECT_STREQ(sink.getText(), (c.code == erIndexFile2 ? maskName : dictName).c_str()) << c.name;
  }

  // Not damage: both files absent, or a pair of no words.
  std::remove(dictName.c_str());
  std::remove(maskName.c_str());
  {
    vsWordIndex none(base().c_str());
    vStatus sink;
    EXPECT_TRUE(none.reportDamage(sink));
    EXPECT_FALSE(none.isLoaded());
    ASSERT_EQ(none.commit(nullptr), 1);
  }
  {
    vsWordIndex empty(base().c_str());
    vStatus sink;
    EXPECT_TRUE(empty.reportDamage(sink));
    EXPECT_FALSE(empty.isLoaded());
  }
  // One of the pair missing is damage, naming the missing file.
  std::remove(maskName.c_str());
  {
    vsWordIndex half(base().c_str());
    vStatus sink;
    EXPECT_FALSE(half.reportDamage(sink));
    EXPECT_STREQ(sink.getText(), maskName.c_str());
  }
  // A mask file of the header alone is a combined word list unless its
  // owner refuses one.
  writeFile(dictName, dct);
  writeFile(maskName, std::vector<uint8_t>(msk.begin(), msk.begin() + 12));
  {
    vsWordIndex cut(base().c_str());
    EXPECT_TRUE(cut.holdsForeignPostings());
    cut.refuseForeignPostings();
    vStatus sink;
    EXPECT_FALSE(cut.reportDamage(sink));
    EXPECT_EQ(sink.getCode(), uint32_t(erIndexFile2));
    EXPECT_STREQ(sink.getText(), maskName.c_str());
    EXPECT_EQ(docs(cut, "АБВ"), std::set<uint32_t>{});
    // Rebuilding starts from nothing: erase takes the damage away.
    EXPECT_EQ(cut.erase(), 1);
    EXPECT_TRUE(cut.reportDamage(sink));
  }
}

class StopAfter : public vProgressReceiver {
 public:
  explicit StopAfter(int n) : left(n) {}
  int32_t notify(vStatus* s, uint32_t code, vProgressArg a, vProgressArg b, int32_t f) override {
    if (code == PROGRESS_TEXT) texts.push_back(vFromCp1251(reinterpret_cast<const char*>(a)));
    if (code == PROGRESS_STEP && --left <= 0) return 0;
    return vProgressReceiver::notify(s, code, a, b, f);
  }
  int left;
  std::vector<std::string> texts;
};

TEST_F(WordIndexTest, StopByTheSinkKeepsTheOldFiles) {
  vsWordIndex ix(base().c_str());
  collect(ix, {{"АБВ", 1000, 5}, {"ГДЕ", 1001, 5}, {"ЖЗИ", 1001, 5}});
  ASSERT_EQ(ix.commit(nullptr), 1);
  const auto dct = readFile(base() + ".dct"), msk = readFile(base() + ".msk");
  collect(ix, {{"КЛМ", 1002, 6}});
  StopAfter stop(2);
  ix.setSink(&stop);
  EXPECT_EQ(ix.commit(nullptr), 0);
  EXPECT_EQ(ix.getCode(), uint32_t(erUserBreak));
  EXPECT_EQ(readFile(base() + ".dct"), dct);
  EXPECT_EQ(readFile(base() + ".msk"), msk);
  EXPECT_EQ(docs(ix, "ГДЕ"), (std::set<uint32_t>{1001}));
  // No temporary file is left behind in the folder.
  std::string cmd = "test $(ls '" + dir + "' | wc -l) -eq 2";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(WordIndexTest, LargeSetsArePackedAndReadBack) {
  vsWordIndex ix(base().c_str());
  std::set<uint32_t> expect;
  for (uint32_t d = 1000; d < 200000; d += 97) {
    std::string w = cp("СЛОВО");
    ix.addWord(w.data(), d, 1);
    expect.insert(d);
  }
  ASSERT_EQ(ix.commit(nullptr), 1);
  const auto msk = readFile(base() + ".msk");
  ASSERT_GT(msk.size(), 13u);
  EXPECT_EQ(msk[12], 1) << "a plain form of 2048 bytes or more is packed when that pays";
  EXPECT_LT(msk.size(), 4 * expect.size());
  EXPECT_EQ(docs(ix, "СЛОВО"), expect);
}

// Look-ups read a set from wherever it lies in the mask file and as long as
// it is: one document, a few, packed sets, sets larger than a look-up's read
// buffer (4 KiB), merged over two commits and read in a random order
// between the steps of a dictionary walk, and before the steps of prefix
// walks. Each set is read whole (the stored sizes tile the mask file) and
// none from another's bytes; a mask file cut short after opening gives a
// status.
TEST_F(WordIndexTest, LookUpsReadEverySetWhereverItLies) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  const std::string letters = cp("АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЩЭЮЯ");
  // Members of a word's set: how many, out of which range of documents.
  struct Shape {
    uint32_t members;
    uint32_t range;
  };
  const Shape shapes[] = {{1, 60000}, {3, 60000}, {40, 60000}, {3000, 60000}, {12000, 60000}};
  std::map<std::string, std::set<uint32_t>> model;
  vsWordIndex ix(base().c_str());
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) {
      std::string w;
      for (size_t n = 3 + rng() % 5; w.size() < n;) w += letters[rng() % letters.size()];
      const Shape& shape = shapes[rng() % std::size(shapes)];
      std::set<uint32_t>& docs = model[w];
      for (uint32_t k = 0; k < shape.members; ++k) {
        const uint32_t d = 1000 + uint32_t(rng() % shape.range);
        std::string word = w;
        ix.addWord(word.data(), d, 1);
        docs.insert(d);
      }
    }
    ASSERT_EQ(ix.commit(nullptr), 1);
  }

  vsWordIndex fresh(base().c_str());
  ASSERT_TRUE(fresh.isLoaded());
  const int32_t maskBytes = int32_t(readFile(base() + ".msk").size());
  std::vector<std::string> words;
  for (const auto& [w, docs] : model) words.push_back(w);
  std::shuffle(words.begin(), words.end(), rng);
  vLongSet set(64, 64);
  auto holds = [&](vsWord& e, const std::string& w) {
    int32_t size = 0;
    if (!fresh.readPostings(&e, &set, &size)) return false;
    EXPECT_EQ(members(&set), model[w]) << vFromCp1251(w);
    return size > 0;
  };

  // Dictionary walk, another word's set read between its steps.
  std::vector<std::unique_ptr<vsWord>> found;
  for (const std::string& w : words) {
    found.emplace_back(fresh.findPattern(w.c_str()));
    ASSERT_TRUE(found.back() && w == found.back()->getText()) << vFromCp1251(w);
  }
  int64_t stored = 0;
  int32_t largest = 0;
  size_t asked = 0;
  vsWord e;
  for (int32_t more = fresh.firstWord(&e); more; more = fresh.readNext(&e)) {
    const std::string w = e.getText();
    int32_t size = 0;
    ASSERT_TRUE(fresh.readPostings(&e, &set, &size)) << vFromCp1251(w);
    EXPECT_EQ(members(&set), model[w]) << vFromCp1251(w);
    stored += size;
    largest = std::max(largest, size);
    const size_t other = asked++ % words.size();
    ASSERT_TRUE(holds(*found[other], words[other]));
  }
  EXPECT_EQ(asked, model.size());
  EXPECT_EQ(stored, maskBytes - vsWordIndex::maskHeaderSize);
  EXPECT_GT(largest, 4096);

  // A prefix walk goes on after the found record, whatever was read between.
  for (const std::string& w : words) {
    std::unique_ptr<vsWord> entry(fresh.findPattern(w.c_str()));
    ASSERT_TRUE(entry && holds(*entry, w)) << vFromCp1251(w);
    auto next = model.upper_bound(w);
    if (fresh.nextMatch(entry.get())) {
      ASSERT_NE(next, model.end()) << vFromCp1251(w);
      EXPECT_EQ(std::string(entry->getText()), next->first) << vFromCp1251(w);
    } else {
      EXPECT_EQ(next, model.end()) << vFromCp1251(w);
    }
  }

  // The mask file cut short under the open index: a set past the cut is a
  // status naming the file, one before it still reads whole.
  const std::string& first = model.begin()->first;
  const std::string& last = model.rbegin()->first;
  std::unique_ptr<vsWord> before(fresh.findPattern(first.c_str()));
  std::unique_ptr<vsWord> past(fresh.findPattern(last.c_str()));
  ASSERT_TRUE(before && past && holds(*before, first));
  ASSERT_EQ(::truncate((base() + ".msk").c_str(), past->getOffset() + 3), 0);
  EXPECT_EQ(fresh.readPostings(past.get(), &set, nullptr), 0);
  EXPECT_EQ(fresh.getCode(), uint32_t(erIndexFile2));
  EXPECT_STREQ(fresh.getText(), (base() + ".msk").c_str());
  fresh.clearError();
  EXPECT_TRUE(holds(*before, first));
}

// ---------------------------------------------------------------- kept sets

// A word asked again is answered from the kept sets, and every rewrite of the
// files (commit, an applied update, erase) drops them: the set at an offset
// that stays the same but holds other members is read anew.
TEST_F(WordIndexTest, KeptSetsAnswerAgainAndNeverOutliveARewrite) {
  vsWordIndex ix(base().c_str());
  collect(ix, {{"АБВ", 1000, 10}, {"ГДЕ", 1001, 10}});
  ASSERT_EQ(ix.commit(nullptr), 1);
  EXPECT_EQ(docs(ix, "АБВ"), (std::set<uint32_t>{1000}));
  const uint32_t hits = ix.postingCacheHits();
  EXPECT_EQ(docs(ix, "АБВ"), (std::set<uint32_t>{1000}));
  EXPECT_EQ(ix.postingCacheHits(), hits + 1);
  EXPECT_EQ(ix.cachedPostingSets(), 1);
  const int32_t offset = records(ix)[vFromCp1251(cp("АБВ"))].first;

  // The first word's set grows in place: same offset, new members.
  collect(ix, {{"АБВ", 1002, 20}});
  ASSERT_EQ(ix.commit(nullptr), 1);
  EXPECT_EQ(ix.cachedPostingSets(), 0);
  EXPECT_EQ(records(ix)[vFromCp1251(cp("АБВ"))].first, offset);
  EXPECT_EQ(docs(ix, "АБВ"), (std::set<uint32_t>{1000, 1002}));

  // A reindexed document leaves the set.
  EXPECT_EQ(docs(ix, "ГДЕ"), (std::set<uint32_t>{1001}));
  collect(ix, {{"ГДЕ", 1003, 30}});
  vLongSet re(1, 4);
  re.add(1001);
  re.add(1003);
  ASSERT_EQ(ix.commit(&re), 1);
  EXPECT_EQ(docs(ix, "ГДЕ"), (std::set<uint32_t>{1003}));

  // An update stream applied over the kept sets: the source's set of the
  // word replaces the stored one.
  vsWordIndex src(base("src").c_str());
  collect(src, {{"АБВ", 1004, 40}});
  ASSERT_EQ(src.commit(nullptr), 1);
  vLongSet covered(1, 4);
  covered.add(1004);
  vMemStream update;
  ASSERT_EQ(src.exportUpdate(&update, 40, &covered), 1);
  update.seek(0, 0);
  EXPECT_EQ(docs(ix, "АБВ"), (std::set<uint32_t>{1000, 1002}));
  ASSERT_EQ(ix.applyUpdate(&update), 1) << ix.getCode();
  EXPECT_EQ(docs(ix, "АБВ"), (std::set<uint32_t>{1004}));

  // Erased: nothing is found any more.
  ASSERT_EQ(ix.erase(), 1);
  EXPECT_EQ(ix.cachedPostingSets(), 0);
  EXPECT_EQ(docs(ix, "АБВ"), std::set<uint32_t>{});
}

// The kept sets stay within their bound however many words are asked, and a
// word whose set was dropped is read again whole.
TEST_F(WordIndexTest, KeptSetsStayWithinTheirBound) {
  vsWordIndex ix(base().c_str());
  const std::string letters = cp("АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЩЭЮЯ");
  std::vector<std::string> words;
  for (size_t a = 0; a < letters.size() && words.size() < 40000; ++a)
    for (size_t b = 0; b < letters.size() && words.size() < 40000; ++b)
      for (size_t c = 0; c < letters.size() && words.size() < 40000; ++c)
        for (size_t d = 0; d < 2; ++d) {
          std::string w{letters[a], letters[b], letters[c], letters[d]};
          words.push_back(w);
          ix.addWord(w.data(), 1000 + uint32_t(words.size() % 500), 1);
        }
  ASSERT_EQ(ix.commit(nullptr), 1);
  for (const std::string& w : words) {
    std::unique_ptr<vsWord> e(ix.findPattern(w.c_str()));
    ASSERT_TRUE(e && w == e->getText()) << vFromCp1251(w);
    std::unique_ptr<vLongSet> set(ix.documentsOf(e.get()));
    ASSERT_NE(set, nullptr);
  }
  // Each small set costs a few hundred bytes: far fewer than 40,000 fit.
  EXPECT_GT(ix.cachedPostingSets(), 1000);
  EXPECT_LT(int64_t(ix.cachedPostingSets()) * 256, int64_t(vsWordIndex::postingCacheBytes));
  const uint32_t hits = ix.postingCacheHits();
  EXPECT_EQ(docs(ix, vFromCp1251(words[0]).c_str()), (std::set<uint32_t>{1001}));
  EXPECT_EQ(ix.postingCacheHits(), hits) << "the first word's set was dropped long ago";
}

// ---------------------------------------------------------------- updates

TEST_F(WordIndexTest, ExportedUpdateAppliedToACopyAnswersIdentically) {
  vsWordIndex src(base("src").c_str());
  collect(
      src,
      {{"ДОГОВОР", 1000, 10}, {"ДОГОВОР", 1001, 10}, {"АРЕНДА", 1001, 10}, {"ЗАЛОГ", 1002, 10}});
  ASSERT_EQ(src.commit(nullptr), 1);
  // The copy starts as the source was at time 10.
  ASSERT_EQ(std::system(("cp " + base("src") + ".dct " + base("dst") + ".dct && cp " + base("src") +
                         ".msk " + base("dst") + ".msk")
                            .c_str()),
            0);
  // Changes at time 20: 1001 loses АРЕНДА and ДОГОВОР, gains ЗАЛОГ; 1005 arrives.
  collect(src, {{"ЗАЛОГ", 1001, 20}, {"ИПОТЕКА", 1005, 20}});
  vLongSet re(1, 4);
  re.add(1001);
  re.add(1005);
  ASSERT_EQ(src.commit(&re), 1);

  vMemStream update;
  StopAfter quiet(1 << 30);
  src.setSink(&quiet);
  ASSERT_EQ(src.exportUpdate(&update, 20, &re), 1);
  ASSERT_FALSE(quiet.texts.empty());
  EXPECT_EQ(quiet.texts.back(), "Отгружено 4 слов для 2 документов");
  update.seek(0, 0);
  vsWordIndex dst(base("dst").c_str());
  ASSERT_EQ(dst.applyUpdate(&update), 1) << dst.getCode();

  auto a = records(src), b = records(dst);
  ASSERT_EQ(a.size(), b.size());
  for (auto& [w, rec] : a) {
    EXPECT_EQ(b[w].first == 0, rec.first == 0) << w;
    EXPECT_EQ(docs(dst, w.c_str()), docs(src, w.c_str())) << w;
  }
  EXPECT_EQ(docs(dst, "ЗАЛОГ"), (std::set<uint32_t>{1001, 1002}));
  EXPECT_EQ(b["АРЕНДА"].first, 0);
}

TEST_F(WordIndexTest, UpdateStreamCases) {
  auto makeStored = [&](const char* name) {
    auto ix = std::make_unique<vsWordIndex>(base(name).c_str());
    collect(*ix, {{"ПРАВО", 1000, 5}, {"ПРАВО", 1007, 5}, {"ПРАВО", 1009, 5}, {"СУД", 1001, 5}});
    EXPECT_EQ(ix->commit(nullptr), 1);
    return ix;
  };
  auto entry = [](vMemStream& s, const char* word, std::initializer_list<uint32_t> set,
                  bool restricted, uint32_t time) {
    vsWord w(vToCp1251(word).c_str());
    auto* ls = new vLongSet(1, 4);
    for (uint32_t d : set) ls->add(d);
    if (restricted) ls->setCustomOrder(true);
    w.setPostings(ls);
    w.setTimeStamp(time);
    w.put(&s);
    w.dropPostings();
  };
  auto endEntry = [](vMemStream& s) {
    const uint8_t end[] = {1, 0xFE, 0, 0, 0, 0, 0};
    s.write(end, sizeof end);
  };
  auto covered = [](vMemStream& s, std::initializer_list<uint32_t> set) {
    vLongSet c(1, 4);
    for (uint32_t d : set) c.add(d);
    c.put(&s);
  };

  { // Restricted: 7 is covered and absent -> removed; 1009 not covered -> kept.
    auto ix = makeStored("r");
    vMemStream s;
    covered(s, {1007, 1008});
    entry(s, "ПРАВО", {1008}, true, 30);
    endEntry(s);
    s.seek(0, 0);
    ASSERT_EQ(ix->applyUpdate(&s), 1) << ix->getCode();
    EXPECT_EQ(docs(*ix, "ПРАВО"), (std::set<uint32_t>{1000, 1008, 1009}));
    EXPECT_EQ(docs(*ix, "СУД"), (std::set<uint32_t>{1001}));
    EXPECT_EQ(ix->getCurrency(), 30u);
  }
  { // Not restricted: replaces the stored postings; no end entry is fine.
    auto ix = makeStored("u");
    vMemStream s;
    covered(s, {1007});
    entry(s, "ПРАВО", {1002}, false, 30);
    s.seek(0, 0);
    ASSERT_EQ(ix->applyUpdate(&s), 1) << ix->getCode();
    EXPECT_EQ(docs(*ix, "ПРАВО"), (std::set<uint32_t>{1002}));
  }
  { // First entry is the end entry: nothing changes.
    auto ix = makeStored("e");
    const auto before = readFile(base("e") + ".dct");
    vMemStream s;
    covered(s, {1007});
    endEntry(s);
    s.seek(0, 0);
    ASSERT_EQ(ix->applyUpdate(&s), 1);
    EXPECT_EQ(readFile(base("e") + ".dct"), before);
  }
  { // A damaged entry (length 40) fails and keeps the files.
    auto ix = makeStored("d");
    const auto before = readFile(base("d") + ".msk");
    vMemStream s;
    covered(s, {1007});
    entry(s, "АААА", {1002}, false, 30);
    const uint8_t bad[] = {40, 'x'};
    s.write(bad, sizeof bad);
    s.seek(0, 0);
    EXPECT_EQ(ix->applyUpdate(&s), 0);
    EXPECT_EQ(ix->getCode(), uint32_t(erIndexUpdateFile));
    EXPECT_EQ(readFile(base("d") + ".msk"), before);
    EXPECT_EQ(docs(*ix, "ПРАВО"), (std::set<uint32_t>{1000, 1007, 1009}));
  }
  { // Export after every time stamp: the covered set and the end entry only.
    auto ix = makeStored("x");
    vMemStream s;
    vLongSet c(1, 4);
    c.add(1000);
    StopAfter quiet(1 << 30);
    ix->setSink(&quiet);
    ASSERT_EQ(ix->exportUpdate(&s, 1000, &c), 1);
    // {1000} as a one-byte bitmap, then the end entry.
    const std::vector<uint8_t> expect = {3, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0xFE, 0, 0, 0, 0, 0};
    std::vector<uint8_t> got(s.getBuffer(), s.getBuffer() + s.getPosition());
    EXPECT_EQ(got, expect);
    EXPECT_EQ(quiet.texts.back(), "Отгружено 0 слов для 1 документов");
  }
}

TEST_F(WordIndexTest, CombinedWordListTakesTheSecondIndexRecord) {
  vsWordIndex a(base("a").c_str()), b(base("b").c_str());
  collect(a, {{"ОБЩЕЕ", 1000, 5}, {"ПЕРВОЕ", 1000, 5}});
  collect(b, {{"ОБЩЕЕ", 1001, 9}, {"ВТОРОЕ", 1001, 9}, {"ВТОРОЕ", 1002, 9}});
  ASSERT_EQ(a.commit(nullptr), 1);
  ASSERT_EQ(b.commit(nullptr), 1);
  const auto fromB = records(b);
  ASSERT_EQ(a.update(&b, nullptr), 1) << a.getCode();
  const auto r = records(a);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r.at("ОБЩЕЕ"), fromB.at("ОБЩЕЕ"));
  EXPECT_EQ(r.at("ВТОРОЕ"), fromB.at("ВТОРОЕ"));
  EXPECT_EQ(readFile(base("a") + ".msk").size(), 12u);
  EXPECT_EQ(a.getCurrency(), 9u);
}

// A combined word list keeps the other indexes' posting offsets under a
// mask file of the header alone. It stays a word list for look-ups by text
// (also when opened again), combines further, and refuses the passes that
// would read those offsets in its own mask file.
TEST_F(WordIndexTest, CombinedWordListRefusesCommitAndApply) {
  vsWordIndex a(base("a").c_str()), b(base("b").c_str()), c(base("c").c_str());
  collect(b, {{"ОБЩЕЕ", 1001, 9}, {"ВТОРОЕ", 1002, 9}});
  collect(c, {{"ТРЕТЬЕ", 1003, 11}});
  ASSERT_EQ(b.commit(nullptr), 1);
  ASSERT_EQ(c.commit(nullptr), 1);
  // The update stream of c, for the apply below.
  vMemStream update(1024, 1024);
  vLongSet covered;
  covered.add(1003);
  ASSERT_EQ(c.exportUpdate(&update, 0, &covered), 1);

  ASSERT_EQ(a.update(&b, nullptr), 1) << a.getCode();
  EXPECT_TRUE(a.holdsForeignPostings());
  ASSERT_EQ(a.update(&c, nullptr), 1) << a.getCode();
  const auto combined = records(a);
  ASSERT_EQ(combined.size(), 3u);
  const std::vector<uint8_t> dct = readFile(base("a") + ".dct");
  const std::vector<uint8_t> msk = readFile(base("a") + ".msk");

  struct Case {
    const char* name;
    std::function<int32_t(vsWordIndex&)> pass;
  };
  const Case cases[] = {
      {"commit of collected words",
       [](vsWordIndex& ix) {
         collect(ix, {{"НОВОЕ", 1005, 20}});
         return ix.commit(nullptr);
       }},
      {"commit of nothing with a reindexed set",
       [](vsWordIndex& ix) {
         vLongSet again;
         again.add(1001);
         return ix.commit(&again);
       }},
      {"apply of an update stream",
       [&update](vsWordIndex& ix) {
         update.seek(0, 0);
         return ix.applyUpdate(&update);
       }},
  };
  for (bool reopened : {false, true}) {
    std::unique_ptr<vsWordIndex> fresh;
    if (reopened) fresh = std::make_unique<vsWordIndex>(base("a").c_str());
    vsWordIndex& ix = reopened ? *fresh : a;
    ASSERT_TRUE(ix.isLoaded()) << "reopened " << reopened << " " << std::hex << ix.getCode();
    EXPECT_TRUE(ix.holdsForeignPostings()) << reopened;
    EXPECT_EQ(records(ix), combined) << reopened;
    // Look-ups by text answer; the postings are not read from the wrong file.
    std::unique_ptr<vsWord> word(ix.findPattern(cp("ТРЕТЬЕ").c_str()));
    ASSERT_NE(word, nullptr) << reopened;
    EXPECT_EQ(std::string(word->getText()), cp("ТРЕТЬЕ"));
    EXPECT_EQ(docs(ix, "ТРЕТЬЕ"), std::set<uint32_t>()) << reopened;
    for (const Case& k : cases) {
      EXPECT_EQ(k.pass(ix), 0) << k.name << ", reopened " << reopened;
      EXPECT_EQ(ix.getCode(), uint32_t(erIndexFile2)) << k.name << ", reopened " << reopened;
      EXPECT_EQ(readFile(base("a") + ".dct"), dct) << k.name << ", reopened " << reopened;
      EXPECT_EQ(readFile(base("a") + ".msk"), msk) << k.name << ", reopened " << reopened;
    }
  }
  // Erasing makes it an ordinary index again.
  ASSERT_EQ(a.erase(), 1);
  EXPECT_FALSE(a.holdsForeignPostings());
  collect(a, {{"НОВОЕ", 1005, 20}});
  ASSERT_EQ(a.commit(nullptr), 1) << std::hex << a.getCode();
  EXPECT_EQ(docs(a, "НОВОЕ"), std::set<uint32_t>({1005}));
}

} // namespace
