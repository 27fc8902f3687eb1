// The morphology on the real Russian dictionary that tools/morphbuild makes
// from hunspell-ru during the build (morph.dat in the build folder), checked
// against hunspell itself on Russian prose.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/varray.h"
#include "foundation/vcodepage.h"
#include "foundation/vstring.h"
#include "searchcore/vmorph.h"
#include "common/test_text.h"

namespace {

using test_text::cp;
using test_text::utf8;

std::string upper(std::string s) {
  // The cast matters: Cyrillic letters in 1251 lie above 0x7F and would reach vCharUpper as
  // negative numbers where char is signed.
  for (char& c : s) c = char(vCharUpper((unsigned char)c));
  return s;
}

// The last argument 1 allows guessing, so a word missing from the dictionary can still give normal
// forms. One spelling can belong to several words, so callers look for a member of the set and do
// not expect a single answer.
std::set<std::string> normals(const std::string& word1251) {
  vSortedStringArray list;
  morphNormalForms(word1251.c_str(), list, 1);
  std::set<std::string> out;
  for (int32_t i = 0; i < list.getCount(); ++i) out.insert(list.item(i)->c_str());
  return out;
}

std::set<std::string> forms(const std::string& word1251) {
  vSortedStringArray list;
  morphWordForms(word1251.c_str(), list, 1);
  std::set<std::string> out;
  for (int32_t i = 0; i < list.getCount(); ++i) out.insert(list.item(i)->c_str());
  return out;
}

std::string joined(const std::set<std::string>& s) {
  std::string out;
  for (const std::string& x : s) out += (out.empty() ? "" : ", ") + utf8(x);
  return out;
}

class MorphRussian : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unloading comes first because a load keeps a dictionary that is already there and returns 0,
    // which would fail the assertion below.
    morphUnload();
    if (access(VLAW_BUILD_DIR "/morph.dat", R_OK) != 0) {
      GTEST_SKIP() << "morph.dat was not built (hunspell-ru missing)";
    }
    // Found without a name: the build folder is one of the places looked in.
    vStatus why;
    ASSERT_EQ(morphLoad(nullptr, &why), 1) << why.getCode();
  }
  void TearDown() override { morphUnload(); }
};

TEST_F(MorphRussian, LawAndItsForms) {
  vString out;
  ASSERT_EQ(morphNormalForm(cp("ЗАКОНАМИ").c_str(), out, 1), 1);
  EXPECT_EQ(utf8(out.c_str()), "ЗАКОН");
  std::set<std::string> f = forms(cp("ЗАКОН"));
  EXPECT_TRUE(f.count(cp("ЗАКОНА")));
  EXPECT_TRUE(f.count(cp("ЗАКОНОВ")));
  EXPECT_TRUE(f.count(cp("ЗАКОНАМИ")));
  // Begins with the same five letters but is another word, so it must not be listed as a form.
  EXPECT_FALSE(f.count(cp("ЗАКОНОДАТЕЛЬ")));
  EXPECT_EQ(utf8(morphStem(cp("ЗАКОНАМИ").c_str(), 1).c_str()), "ЗАКОН");
}

// Dictionary words and made-up words with known endings, by part of speech:
// the expected normal form is among the word's normal forms.
TEST_F(MorphRussian, NormalFormsOfKnownAndGuessedWords) {
  struct Case {
    const char* word;
    const char* normal;
    bool guessed;
  };
  const Case cases[] = {
      // nouns
      {"книгами", "КНИГА", false},
      {"ЗАКОНОДАТЕЛЯМИ", "ЗАКОНОДАТЕЛЬ", false},
      {"ДОКУМЕНТОВ", "ДОКУМЕНТ", false},
      {"КВАЗИТРОНАМИ", "КВАЗИТРОН", true},
      {"КУЗДРОЙ", "КУЗДРА", true},
      {"БОКРАМИ", "БОКР", true},
      // adjectives
      {"КРАСИВЫМИ", "КРАСИВЫЙ", false},
      {"ГЛОКАЯ", "ГЛОКИЙ", true},
      {"ШТЕКОВОГО", "ШТЕКОВЫЙ", true},
      // verbs
      {"ЧИТАЛИ", "ЧИТАТЬ", false},
      {"БУДЛАНУЛА", "БУДЛАНУТЬ", true},
      {"КУДРЯЧИТ", "КУДРЯЧИТЬ", true},
      {"ШТЕКОВАЛИ", "ШТЕКОВАТЬ", true},
  };
  for (const Case& c : cases) {
    std::string word = cp(c.word);
    std::vector<vMorphAnalysis> a;
    morphDictionary()->analyse(word.c_str(), true, a);
    ASSERT_FALSE(a.empty()) << c.word;
    // Only the first analysis decides whether the word counts as guessed, while the expected
    // normal form may be any of those returned.
    EXPECT_EQ(a[0].fromDictionary == 0, c.guessed) << c.word;
    std::set<std::string> n = normals(word);
    EXPECT_TRUE(n.count(cp(c.normal)))
        << c.word << " -> " << joined(n) << ", expected " << c.normal;
  }
}

// hunspell's stems of the first 10,000 words of the Russian fortunes: our
// normal forms of each word should hold every stem hunspell gives.
TEST_F(MorphRussian, AgreesWithHunspellOnProse) {
  namespace fs = std::filesystem;
  const fs::path dir = "/usr/share/games/fortunes/ru";
  if (!fs::is_directory(dir) || access("/usr/bin/hunspell", X_OK) != 0) {
    GTEST_SKIP() << "fortunes-ru or hunspell missing";
  }
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() != ".dat" && e.path().extension() != ".u8") files.push_back(e.path());
  // Directory order is not fixed, and which words are the first 10,000 depends on it.
  std::sort(files.begin(), files.end());

  // Words: runs of Cyrillic letters, taken in 1251.
  std::vector<std::string> words;
  for (const fs::path& f : files) {
    std::ifstream in(f);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string t = cp(text), w;
    // In 1251 each letter is one byte: 0xC0 to 0xFF are А to я, 0xA8 and 0xB8 are Ё and ё. The
    // added blank ends a word that touches the end of the file. A hyphen splits as well, so кто-то
    // gives кто and то, and runs of one letter are dropped.
    for (char ch : t + " ") {
      unsigned char u = (unsigned char)ch;
      if (u >= 0xC0 || u == 0xA8 || u == 0xB8) {
        w += ch;
      } else {
        if (w.size() >= 2) words.push_back(w);
        w.clear();
      }
      if (words.size() >= 10000) break;
    }
    if (words.size() >= 10000) break;
  }
  ASSERT_EQ(words.size(), 10000u);

  // hunspell gets each distinct word once, while the count below runs over the list with its
  // repeats, so frequent words weigh more in the rate.
  std::set<std::string> distinct(words.begin(), words.end());
  char inName[] = "/tmp/vlaw-morph-words-XXXXXX";
  int fd = mkstemp(inName);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    // The inner block closes the stream, which flushes the list before hunspell reads the file.
    std::ofstream in(inName);
    for (const std::string& w : distinct) in << utf8(w) << "\n";
  }
  std::string command = std::string("/usr/bin/hunspell -s -d ru_RU < ") + inName;
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::map<std::string, std::set<std::string>> stems;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::istringstream ls(line);
    std::string word, stem;
    // Lines without a second field, blank ones among them, give no stem and are skipped. A word
    // printed on several lines collects all its stems.
    if (!(ls >> word >> stem)) continue;
    stems[cp(word)].insert(upper(cp(stem)));
  }
  pclose(p);
  unlink(inName);
  ASSERT_FALSE(stems.empty());

  size_t known = 0, agree = 0;
  std::map<std::string, std::string> misses;
  for (const std::string& w : words) {
    auto it = stems.find(w);
    if (it == stems.end()) continue;
    ++known;
    // Upper-cased because a guessed lower-case word keeps its case and would not match the
    // upper-case stems. The lookup in stems uses w unchanged, as the keys keep the case of the
    // text.
    std::set<std::string> n = normals(upper(w));
    // Extra normal forms do not count against a word: stems {A, B} agree with normal forms {A, B,
    // C} but not with {A, C}.
    bool all = std::all_of(it->second.begin(), it->second.end(),
                           [&](const std::string& s) { return n.count(s) > 0; });
    if (all)
      ++agree;
    else if (misses.size() < 20)
      misses[utf8(w)] = joined(n);
  }
  double rate = known ? double(agree) / double(known) : 0;
  std::printf("hunspell agreement: %zu of %zu words hunspell knows (%.2f%%)\n", agree, known,
              rate * 100);
  for (const auto& [w, n] : misses) std::printf("  %s -> %s\n", w.c_str(), n.c_str());
  // Backs up the rate, since a high share of only a few known words would prove little. With 9,000
  // known words, at least 8,550 must agree.
  EXPECT_GT(known, 8000u); // the rest are mostly names hunspell lacks
  EXPECT_GE(rate, 0.95);
}

} // namespace
