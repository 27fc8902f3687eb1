// The morphology loader and analysis on a tiny hand-made dictionary
// (tests/searchcore/morph_tiny.h, and its zlib file in tests/data/search).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "searchcore/morph_tiny.h"
#include "searchcore/vmorph.h"
#include "common/test_text.h"

namespace {

using tiny::cp;

using test_text::utf8;

// Loads decoded dictionary bytes through a memory stream.
int loadBytes(const std::string& bytes, vStatus* status = nullptr) {
  vMemStream stream(1024, 1024);
  if (!bytes.empty()) stream.write(bytes.data(), uint32_t(bytes.size()));
  stream.seek(0);
  return morphLoad(&stream, status);
}

std::vector<std::string> strings(vSortedStringArray& a) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < a.getCount(); ++i) out.push_back(a.item(i)->c_str());
  return out;
}

std::vector<std::string> cps(std::initializer_list<const char*> utf8s) {
  std::vector<std::string> out;
  for (const char* s : utf8s) out.push_back(cp(s));
  return out;
}

class MorphTiny : public ::testing::Test {
 protected:
  void SetUp() override {
    morphUnload();
    ASSERT_EQ(loadBytes(tiny::Dictionary().bytes()), 1);
  }
  void TearDown() override { morphUnload(); }

  std::vector<vMorphAnalysis> analyse(const std::string& word, bool allowGuess = true) {
    std::vector<vMorphAnalysis> a;
    morphDictionary()->analyse(word.c_str(), allowGuess, a);
    return a;
  }
};

TEST(MorphLoader, MissingFileLeavesNoDictionary) {
  morphUnload();
  vStatus why;
  EXPECT_EQ(morphLoadFile("/nonexistent/morph.dat", &why), 0);
  EXPECT_EQ(morphDictionary(), nullptr);
  EXPECT_TRUE(why.isError());
}

TEST(MorphLoader, SecondLoadKeepsTheFirstDictionary) {
  morphUnload();
  ASSERT_EQ(loadBytes(tiny::Dictionary().bytes()), 1);
  vMorphDictionary* first = morphDictionary();
  tiny::Dictionary other;
  other.stems = {cp("ДРУГОЙ")};
  other.stemModels = {{0}};
  EXPECT_EQ(loadBytes(other.bytes()), 0);
  EXPECT_EQ(morphDictionary(), first);
  EXPECT_EQ(first->stems.size(), 3u);
  morphUnload();
  EXPECT_EQ(morphDictionary(), nullptr);
  morphUnload(); // twice is harmless
}

TEST(MorphLoader, FileOfTestDataLoadsThroughZlib) {
  morphUnload();
  ASSERT_EQ(morphLoadFile(VLAW_TEST_DATA "/search/morph_tiny.dat"), 1);
  vString out;
  EXPECT_EQ(morphNormalForm(cp("ЗАКОНАМИ").c_str(), out, 1), 1);
  EXPECT_EQ(utf8(out.c_str()), "ЗАКОН");
  morphUnload();
}

// Every cut of the file, from nothing to one byte short (inside section 10
// included), is refused and leaves no dictionary.
TEST(MorphLoader, EveryTruncationIsRefused) {
  morphUnload();
  const std::string full = tiny::Dictionary().bytes();
  for (size_t n = 0; n < full.size(); ++n) {
    vStatus why;
    EXPECT_EQ(loadBytes(full.substr(0, n), &why), 0) << "cut at " << n << " of " << full.size();
    EXPECT_EQ(morphDictionary(), nullptr) << "cut at " << n;
    EXPECT_TRUE(why.isError()) << "cut at " << n;
  }
}

// Files that read to the end but break what the analysis relies on.
TEST(MorphLoader, DamagedTablesAreRefused) {
  struct Case {
    const char* name;
    void (*damage)(tiny::Dictionary&);
  };
  const Case cases[] = {
      {"guess class 32", [](tiny::Dictionary& d) { d.guesses[0].cls = 32; }},
      {"guess ending beyond the table", [](tiny::Dictionary& d) { d.guesses[1].ending = 10; }},
      {"paradigm ending beyond the table",
       [](tiny::Dictionary& d) { d.modelForms[2].push_back(10); }},
      {"stems out of order", [](tiny::Dictionary& d) { std::swap(d.stems[1], d.stems[2]); }},
      {"stem repeated", [](tiny::Dictionary& d) { d.stems[2] = d.stems[1]; }},
  };
  morphUnload();
  for (const Case& c : cases) {
    tiny::Dictionary d;
    c.damage(d);
    vStatus why;
    EXPECT_EQ(loadBytes(d.bytes(), &why), 0) << c.name;
    EXPECT_EQ(morphDictionary(), nullptr) << c.name;
    EXPECT_EQ(why.getCode(), uint32_t(erFileRead)) << c.name;
  }
}

// Damage that only a byte-level edit makes: row starts that go backwards or
// beyond the items, a stem entry whose length runs past the pool.
TEST(MorphLoader, DamagedLayoutIsRefused) {
  const std::string good = tiny::Dictionary().bytes();
  const size_t body = tiny::Dictionary().grammar().size();
  auto put32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;
  };
  // endingModels: u32 K=10 at body, starts at body+4 ...
  const Case cases[] = {
      {"row start beyond the items", body + 4 + 4 * 9, 1000},
      {"row starts decreasing", body + 4 + 4 * 2, 0},
  };
  morphUnload();
  for (const Case& c : cases) {
    std::string bytes = good;
    put32(bytes, c.offset, c.value);
    EXPECT_EQ(loadBytes(bytes), 0) << c.name;
    EXPECT_EQ(morphDictionary(), nullptr) << c.name;
  }
  // The last stem entry ("КНИГ") claims 200 bytes; the pool's byte size
  // stays, so the walk would run off its end.
  std::string bytes = good;
  size_t stem = bytes.find(cp("КНИГ"));
  ASSERT_NE(stem, std::string::npos);
  bytes[stem - 1] = char(200);
  EXPECT_EQ(loadBytes(bytes), 0);
  EXPECT_EQ(morphDictionary(), nullptr);
}

TEST(MorphLoader, RepeatedEndingIsDroppedAndIndexesShift) {
  morphUnload();
  tiny::Dictionary d;
  // "А" twice: the second copy is dropped, so "У" is index 2 again and
  // every later index in the file refers to the table as deduplicated.
  d.endings.insert(d.endings.begin() + 2, cp("А"));
  ASSERT_EQ(loadBytes(d.bytes()), 1);
  const vEndingTable& e = morphDictionary()->endings;
  EXPECT_EQ(e.size(), 10u);
  EXPECT_EQ(e.find(cp("А")), 1);
  EXPECT_EQ(e.find(cp("У")), 2);
  EXPECT_EQ(e.find(cp("ЕМУ")), 9);
  morphUnload();
}

TEST(MorphLoader, StemCountBelowTheEntriesStillGivesEveryEntry) {
  morphUnload();
  tiny::Dictionary d;
  d.stemCountField = 1;
  ASSERT_EQ(loadBytes(d.bytes()), 1);
  const vStemPool& p = morphDictionary()->stems;
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p.find(""), 0);
  EXPECT_EQ(p.find(cp("ЗАКОН")), 1);
  EXPECT_EQ(p.find(cp("КНИГ")), 2);
  EXPECT_EQ(p.find(cp("ЗАКО")), -1);
  morphUnload();
}

TEST_F(MorphTiny, GuessesOfOneKeyComeInReverseFileOrder) {
  const vMorphGuess *g, *last;
  morphDictionary()->guesses.range(7, cp("АМИ").c_str(), g, last);
  ASSERT_EQ(last - g, 2);
  EXPECT_EQ(g[0].stem, 12u);
  EXPECT_EQ(g[1].stem, 11u);
}

// put writes what get reads: sections 1-9 come back as the file had them;
// the guess records in key order, and a second round gives the same bytes.
TEST_F(MorphTiny, PutWritesWhatGetReads) {
  vMemStream first(1024, 1024);
  ASSERT_TRUE(morphDictionary()->put(&first));
  std::string written(reinterpret_cast<const char*>(first.getBuffer()), first.getContentSize());
  const std::string body = tiny::Dictionary().body();
  const size_t guessBytes = 4 + 14 * tiny::Dictionary().guesses.size();
  ASSERT_EQ(written.size(), body.size());
  EXPECT_EQ(written.substr(0, body.size() - guessBytes), body.substr(0, body.size() - guessBytes));
  morphUnload();
  ASSERT_EQ(loadBytes(tiny::Dictionary().grammar() + written), 1);
  vMemStream second(1024, 1024);
  ASSERT_TRUE(morphDictionary()->put(&second));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.getBuffer()), second.getContentSize()),
            written);
}

TEST_F(MorphTiny, DictionaryWords) {
  // ЗАКОНАМИ: stem ЗАКОН with ending АМИ in model 0.
  vSortedStringArray forms;
  EXPECT_EQ(morphWordForms(cp("ЗАКОНАМИ").c_str(), forms, 1), 1);
  EXPECT_EQ(strings(forms), cps({"ЗАКОН", "ЗАКОНА", "ЗАКОНАМИ", "ЗАКОНОВ", "ЗАКОНОМ", "ЗАКОНУ"}));
  // Lower case is found: the match upper-cases.
  vString out("x");
  EXPECT_EQ(morphNormalForm(cp("книгами").c_str(), out, 0), 1);
  EXPECT_EQ(utf8(out.c_str()), "КНИГА");
}

TEST_F(MorphTiny, EmptyEndingFirstAndEmptyStem) {
  // ЗАКОН is itself a stem whose model holds the empty ending.
  auto a = analyse(cp("ЗАКОН"));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].endingIndex, 0);
  EXPECT_EQ(a[0].fromDictionary, 1u);
  EXPECT_EQ(a[0].modelItem, 0u | (7u << 16));
  // ЕГО is all ending: the empty stem takes it.
  a = analyse(cp("ЕГО"));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].getLength(), 0);
  EXPECT_EQ(a[0].endingIndex, 8);
  vString out;
  EXPECT_EQ(morphNormalForm(cp("ЕМУ").c_str(), out, 1), 1);
  EXPECT_EQ(utf8(out.c_str()), "ОН");
  // Forms that share no first letter: an empty stem.
  EXPECT_EQ(std::string(morphStem(cp("ЕГО").c_str(), 1).c_str()), "");
  EXPECT_EQ(utf8(morphStem(cp("ЗАКОНУ").c_str(), 1).c_str()), "ЗАКОН");
}

TEST_F(MorphTiny, Guessing) {
  // Without guessing an unknown word has no analysis.
  vSortedStringArray forms;
  EXPECT_EQ(morphWordForms(cp("ХОМУТОВ").c_str(), forms, 0), 0);
  EXPECT_EQ(forms.getCount(), 0);

  // ХОМУТОВ: candidates (empty ending, class 5), (ОВ, model 0, class 5),
  // (ОВ, model 1, class 5). The first never blocks its class, so the second
  // yields too and blocks the third.
  auto a = analyse(cp("ХОМУТОВ"));
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(utf8(a[0].c_str()), "ХОМУТОВ");
  EXPECT_EQ(utf8(a[1].c_str()), "ХОМУТ");
  EXPECT_EQ(a[1].model(), 0);
  EXPECT_EQ(a[1].fromDictionary, 0u);
  vSortedStringArray normals;
  EXPECT_EQ(morphNormalForms(cp("ХОМУТОВ").c_str(), normals, 1), 1);
  EXPECT_EQ(strings(normals), cps({"ХОМУТ", "ХОМУТОВ"}));

  // Two records of one key in different classes both yield.
  a = analyse(cp("ФЛОКСАМИ"));
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].stemIndex, 12u);
  vString out;
  EXPECT_EQ(morphNormalForm(cp("ФЛОКСАМИ").c_str(), out, 1), 1);
  EXPECT_EQ(utf8(out.c_str()), "ФЛОКС");

  // Words shorter than three letters are never guessed.
  EXPECT_TRUE(analyse(cp("ОВ")).empty());
}

TEST_F(MorphTiny, GuessedLowerCaseWordKeepsItsCase) {
  // The tail is looked up as given: "шала" reaches the lower-case record,
  // "ШАЛА" does not.
  auto a = analyse(cp("шала"));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(utf8(a[0].c_str()), "шал");
  vString out;
  EXPECT_EQ(morphNormalForm(cp("шала").c_str(), out, 1), 1);
  EXPECT_EQ(std::string(out.c_str()), cp("шал") + cp("А"));
  EXPECT_TRUE(analyse(cp("ШАЛА")).empty());
}

TEST_F(MorphTiny, ModelWithoutFormsAndSingleForm) {
  // ДЫРУ is guessed with model 0xFFFF: an analysis, but no forms.
  vSortedStringArray forms;
  EXPECT_EQ(morphWordForms(cp("ДЫРУ").c_str(), forms, 1), 1);
  EXPECT_EQ(forms.getCount(), 0);
  vString out("keep");
  EXPECT_EQ(morphNormalForm(cp("ДЫРУ").c_str(), out, 1), 0);
  EXPECT_STREQ(out.c_str(), "keep");
  EXPECT_EQ(std::string(morphStem(cp("ДЫРУ").c_str(), 1).c_str()), cp("ДЫРУ"));
  // СОКА has exactly one form, СОКЫ: that whole form is the stem.
  EXPECT_EQ(utf8(morphStem(cp("СОКА").c_str(), 1).c_str()), "СОКЫ");
}

TEST_F(MorphTiny, NormalFormInPlace) {
  vString word(cp("ЗАКОНОВ").c_str());
  EXPECT_EQ(morphNormalForm(word.c_str(), word, 1), 1);
  EXPECT_EQ(utf8(word.c_str()), "ЗАКОН");
}

TEST(MorphQueries, WithoutDictionary) {
  morphUnload();
  vSortedStringArray list;
  vString out("same");
  EXPECT_EQ(morphWordForms(cp("ЗАКОН").c_str(), list, 1), 0);
  EXPECT_EQ(morphNormalForms(cp("ЗАКОН").c_str(), list, 1), 0);
  EXPECT_EQ(morphNormalForm(cp("ЗАКОН").c_str(), out, 1), 0);
  EXPECT_STREQ(out.c_str(), "same");
  EXPECT_EQ(utf8(morphStem(cp("ЗАКОНЫ").c_str(), 1).c_str()), "ЗАКОНЫ");
}

TEST(MorphQueries, CommonPrefix) {
  struct Case {
    const char* a;
    const char* b;
    int n;
  };
  const Case cases[] = {
      {"", "abc", 0}, {"abc", "", 0}, {"abc", "abd", 2}, {"abc", "abc", 3}, {"ab", "abc", 2}};
  for (const Case& c : cases) EXPECT_EQ(morphCommonPrefix(c.a, c.b), c.n) << c.a << " / " << c.b;
}

} // namespace
