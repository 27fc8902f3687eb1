// Word condition search on a generated module whose names and bodies are in
// its word indexes, with the real Russian morphology (morph.dat made from
// hunspell-ru by the build): word forms, prefixes, short words, words the
// morphology does not know, and conditions the search cannot answer.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <unistd.h>

#include "search/search_module_fixture.h"
#include "searchcore/vmorph.h"
#include "searchcore/vswordindex.h"
#include "searchcore/vswordtokenizer.h"

namespace {

using search_test::cp;
using search_test::SearchModuleTest;
using Docs = std::set<uint32_t>;

class WordSearch : public SearchModuleTest {
 protected:
  void SetUp() override {
    SearchModuleTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    indexDocuments();
  }

  std::set<uint32_t> words(int32_t field, std::initializer_list<const char*> list,
                           bool forms = true) {
    vWordListCondition c(1, field);
    if (!forms) c.options &= ~0x40;
    for (const char* w : list) c.addWord(cp(w).c_str());
    return eval(c);
  }

  // The documents whose body holds the text (code page 1251) anywhere.
  std::set<uint32_t> bodiesWith(const std::string& text) {
    Docs found;
    for (int32_t i = 0; i < documents; ++i)
      if (generator->makeBody(0, i).find(text) != std::string::npos)
        found.insert(sample().docNo(i));
    return found;
  }
};

TEST_F(WordSearch, WordFormsFindInflectedWordsButNotLongerWords) {
  if (!morphDictionary() && access(VLAW_BUILD_DIR "/morph.dat", R_OK) == 0) morphLoad(nullptr);
  if (!morphDictionary()) {
    GTEST_SKIP() << "morph.dat was not built (hunspell-ru missing)";
  }
  // Three documents whose texts do not hold the stem get one word each.
  std::vector<uint32_t> chosen;
  for (int32_t i = 0; i < documents && chosen.size() < 3; ++i) {
    const std::string body = generator->makeBody(0, i) + generator->makeName(0, i).c_str();
    vString upper(body.c_str());
    upper.toUpper();
    if (std::string(upper.c_str()).find(cp("ЗАКОН")) == std::string::npos)
      chosen.push_back(sample().docNo(i));
  }
  ASSERT_EQ(chosen.size(), 3u);
  const uint32_t zakona = chosen[0], zakonov = chosen[1], zakonodatel = chosen[2];
  indexText(vsIndexTexts, zakona, cp("статья закона"));
  indexText(vsIndexTexts, zakonov, cp("свод ЗАКОНОВ"));
  indexText(vsIndexTexts, zakonodatel, cp("Законодатель установил"));

  const Docs law = words(vsIndexTexts, {"ЗАКОН"});
  EXPECT_TRUE(law.count(zakona));
  EXPECT_TRUE(law.count(zakonov));
  EXPECT_FALSE(law.count(zakonodatel));
  const Docs prefix = words(vsIndexTexts, {"ЗАКОН*"});
  EXPECT_TRUE(prefix.count(zakona) && prefix.count(zakonov) && prefix.count(zakonodatel));
  // The prefix word ignores the word-forms option; without forms the word is
  // the one dictionary word.
  EXPECT_EQ(words(vsIndexTexts, {"ЗАКОН*"}, false), prefix);
  const Docs exact = words(vsIndexTexts, {"ЗАКОН"}, false);
  EXPECT_FALSE(exact.count(zakona) || exact.count(zakonov) || exact.count(zakonodatel));
  // Lower case asks for the same.
  EXPECT_EQ(words(vsIndexTexts, {"закон"}), law);
  // A word the morphology does not know is found as it is.
  indexText(vsIndexTexts, zakona, cp("ЩУКАБРЫЗГ"));
  EXPECT_EQ(words(vsIndexTexts, {"ЩУКАБРЫЗГ"}), Docs{zakona});
}

// Word look-ups keep decoded sets; an index pass in between must never leave
// a look-up answering from the sets of the files it replaced.
TEST_F(WordSearch, LookUpAfterAnIndexPassSeesTheNewLists) {
  // A word of the first document's body that not every document holds.
  vsWordIndex* texts = dbsGetFinder(moduleId(), vsIndexTexts);
  ASSERT_NE(texts, nullptr);
  std::string body = generator->makeBody(0, 0);
  vsWordTokenizer tokens(body.data(), 0, 3, texts->getSeparators());
  std::string word;
  Docs before;
  while (char* w = tokens.nextWord()) {
    vString upper(w);
    upper.toUpper();
    word = upper.c_str();
    before = words(vsIndexTexts, {vFromCp1251(word).c_str()}, false);
    if (before.size() > 1 && before.size() < size_t(documents)) break;
  }
  ASSERT_GT(before.size(), 1u);
  ASSERT_LT(before.size(), size_t(documents));
  uint32_t outside = 0;
  for (uint32_t d : allDocuments())
    if (!before.count(d)) outside = d;
  const uint32_t inside = *before.begin();

  const uint32_t hits = texts->postingCacheHits();
  EXPECT_EQ(words(vsIndexTexts, {vFromCp1251(word).c_str()}, false), before);
  EXPECT_GT(texts->postingCacheHits(), hits) << "the second look-up is answered from memory";

  // The pass adds the word to a document that did not hold it.
  indexText(vsIndexTexts, outside, word);
  Docs grown = before;
  grown.insert(outside);
  EXPECT_EQ(words(vsIndexTexts, {vFromCp1251(word).c_str()}, false), grown);

  // A document indexed again without the word leaves its list.
  std::string other = cp("ЩУКАБРЫЗГ");
  texts->addText(other.data(), 300, inside);
  vLongSet reindexed;
  reindexed.add(inside);
  ASSERT_EQ(texts->commit(&reindexed), 1) << texts->getCode();
  grown.erase(inside);
  EXPECT_EQ(words(vsIndexTexts, {vFromCp1251(word).c_str()}, false), grown);
}

TEST_F(WordSearch, ShortWordsEmptyListsAndOtherFields) {
  // Words of one generated name, looked up in the names index.
  const std::string name = generator->makeName(0, 0).c_str();
  std::string longest, run;
  for (char ch : name + " ") {
    if ((unsigned char)ch >= 0xC0) {
      run += ch;
    } else {
      if (run.size() > longest.size()) longest = run;
      run.clear();
    }
  }
  ASSERT_GE(longest.size(), 4u);
  vWordListCondition one(1, vsIndexHeaders);
  one.addWord(longest.c_str());
  const Docs withLongest = eval(one);
  EXPECT_TRUE(withLongest.count(sample().docNo(0)));

  // A single word below the minimum length matches every document; beside a
  // longer word it adds nothing.
  vWordListCondition shortWord(1, vsIndexHeaders);
  shortWord.addWord("OF");
  EXPECT_EQ(eval(shortWord), allDocuments());
  vWordListCondition both(1, vsIndexHeaders);
  both.addWord("OF");
  both.addWord(longest.c_str());
  EXPECT_EQ(eval(both), withLongest);

  vWordListCondition empty(1, vsIndexTexts);
  EXPECT_EQ(eval(empty), Docs{});
  // Called directly with another field: nothing.
  vWordListCondition other(1, sfAuthority);
  other.addWord(longest.c_str());
  vLongSet result;
  result.add(sample().docNo(0));
  EXPECT_EQ(search->searchWords(module(), result, other), 1);
  EXPECT_EQ(result.getCount(), 0);
  // A word no document holds.
  EXPECT_EQ(words(vsIndexTexts, {"ЪЪЪЪЪ"}), Docs{});
}

} // namespace
