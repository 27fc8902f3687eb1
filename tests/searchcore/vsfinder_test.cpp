// The text finder: which occurrences it accepts under each option, how words
// combine into places (distance in sentences and paragraphs, order, phrase,
// tags), the subset search, stopping, and texts of several windows whose
// single-word offsets are checked against grep -boa on the same bytes.
#include "searchcore/vsfinder.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "finder_test_util.h"
#include "foundation/vstream.h"

using finder_test::cp;
using finder_test::Finder;
using finder_test::run;

namespace {

std::vector<std::string> words(std::initializer_list<const char*> utf8) {
  std::vector<std::string> out;
  for (const char* w : utf8) out.push_back(cp(w));
  return out;
}

// A text with '|' before every word expected in a place: the text without
// the marks, and the marks' offsets.
std::string unmark(const std::string& marked, std::vector<int32_t>& offsets) {
  std::string text;
  for (char c : marked) {
    if (c == '|')
      offsets.push_back(int32_t(text.size()));
    else
      text += c;
  }
  return text;
}

struct PlaceCase {
  const char* name;
  std::vector<std::string> words;
  int32_t flags;
  int32_t distance;
  std::string text; // UTF-8, '|' before each word of each expected place
  int32_t places;
};

TEST(Finder, AcceptsAndCombinesWordsByTheOptions) {
  const int32_t plain = vsFinder::fPlainText;
  const PlaceCase cases[] = {
      {"stem at a word start, any case", words({"закон"}), 0x41 | plain, 0,
       "|законодательство и беззаконие; |Закон", 2},
      {"whole word only", words({"закон"}), 0x01 | plain, 0,
       "законодательство и беззаконие; |Закон", 1},
      {"exact bytes", words({"закон"}), 0x01 | vsFinder::fExact | plain, 0, "|закон и Закон", 1},
      {"two letters under a word start end at a word end", words({"по"}), 0x41 | plain, 0,
       "|по полю", 1},
      {"no word start asked: inside words", words({"закон"}), 0x40 | plain, 0,
       "|законы и без|законие", 2},
      {"two sentences, distance 0", words({"налог", "сбор"}), plain, 0,
       "налог уплачен. сбор взыскан", 0},
      {"two sentences, distance 1", words({"налог", "сбор"}), plain, 1,
       "|налог уплачен. |сбор взыскан", 1},
      {"paragraphs: a full stop is no paragraph", words({"налог", "сбор"}),
       plain | vsFinder::fParagraphs, 0, "|налог уплачен. |сбор взыскан", 1},
      {"paragraphs: a line end is", words({"налог", "сбор"}), plain | vsFinder::fParagraphs, 0,
       "налог уплачен\nсбор взыскан", 0},
      {"any order", words({"налог", "сбор"}), plain, 0, "|сбор и |налог", 1},
      {"in the order added", words({"налог", "сбор"}), plain | vsFinder::fOrdered, 0,
       "сбор и налог", 0},
      {"phrase: adjacent", words({"налог", "сбор"}), plain | vsFinder::fPhrase, 0, "|налог, |сбор",
       1},
      {"phrase: a word between", words({"налог", "сбор"}), plain | vsFinder::fPhrase, 0,
       "налог и сбор", 0},
      {"too far apart", words({"налог", "сбор"}), plain, 0,
       "налог " + std::string(1100, 'x') + " сбор", 0},
      {"html: a word inside a tag is never found", words({"налог"}), 0, 0,
       "<A HREF=\"налог\">|налог</A>", 1},
      {"html: a paragraph ends a sentence", words({"налог", "сбор"}), 0, 0, "налог<P>сбор", 0},
      {"html: one place per combination", words({"налог"}), 0, 0, "<P>|налог и |налог</P>", 2},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> expected;
    const std::string text = unmark(cp(c.text.c_str()), expected);
    Finder finder(c.flags, c.distance);
    ASSERT_EQ(run(finder, text, c.words), 1);
    EXPECT_TRUE(finder.got.finished);
    EXPECT_EQ(int32_t(finder.got.fragments.size()), c.places);
    std::vector<int32_t> found;
    for (const auto& f : finder.got.fragments) {
      EXPECT_EQ(f->moduleId, 7);
      EXPECT_EQ(f->document, 1001);
      EXPECT_EQ(f->snippet, nullptr);
      ASSERT_EQ(f->lengths.size(), f->positions.size());
      for (size_t i = 0; i < f->positions.size(); ++i) {
        found.push_back(f->positions[i]);
        bool aWord = false;
        for (const std::string& w : c.words) aWord = aWord || int32_t(w.size()) == f->lengths[i];
        EXPECT_TRUE(aWord) << f->lengths[i];
        if (i) {
          EXPECT_LT(f->positions[i - 1], f->positions[i]);
        }
      }
    }
    EXPECT_EQ(found, expected);
  }
}

TEST(Finder, SubsetSearchFindsThePartOfTheWordsThatOccursTogether) {
  // All three occur, only two in one sentence.
  const std::string text = cp("налог и сбор уплачены. Пошлина взыскана.");
  const auto three = words({"налог", "сбор", "пошлина"});
  Finder some(vsFinder::fPlainText, 0);
  ASSERT_EQ(run(some, text, three, 2), 1);
  ASSERT_EQ(some.got.fragments.size(), 1u);
  EXPECT_EQ(some.got.fragments[0]->positions, (std::vector<int32_t>{0, 8}));
  EXPECT_EQ(some.getBestCount(), 2);
  EXPECT_TRUE(some.got.missing.empty());

  // All three asked: no place, but the best count still says two.
  Finder all(vsFinder::fPlainText, 0);
  ASSERT_EQ(run(all, text, three), 1);
  EXPECT_TRUE(all.got.fragments.empty());
  EXPECT_EQ(all.getBestCount(), 2);

  // A word the text lacks is reported missing.
  Finder lacking(vsFinder::fPlainText, 0);
  ASSERT_EQ(run(lacking, text, words({"налог", "акциз"})), 1);
  EXPECT_TRUE(lacking.got.fragments.empty());
  EXPECT_EQ(lacking.got.missing, std::vector<std::string>{cp("акциз")});
}

TEST(Finder, BestCountIsTheNumberOfWordsFoundTogether) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::string text;
    int32_t minWords;
    int32_t best;
  };
  const Case cases[] = {
      {"every word in one place", words({"налог", "сбор"}), cp("налог и сбор уплачены."), -1, 2},
      {"one word asked and found", words({"налог"}), cp("налог уплачен."), -1, 1},
      {"every word found, fewer asked together", words({"налог", "сбор", "пошлина"}),
       cp("налог, сбор и пошлина."), 1, 3},
      {"one word missing from the text", words({"налог", "сбор", "акциз"}), cp("налог и сбор."), -1,
       2},
      {"nothing found", words({"акциз"}), cp("налог и сбор."), -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Finder finder(vsFinder::fPlainText, 0);
    ASSERT_EQ(run(finder, c.text, c.words, c.minWords), 1);
    EXPECT_EQ(finder.getBestCount(), c.best);
  }
}

TEST(Finder, SubsetSearchOfManyWordsEndsAndCountsAtMostSixteen) {
  // Twenty words in the text, each in a sentence of its own, so that no two
  // combine; plus one word no text holds. Unbounded, the subset search would
  // try every subset of twenty words.
  std::vector<std::string> many;
  std::string text;
  for (int32_t i = 0; i < 20; ++i) {
    std::string w = "w" + std::to_string(100 + i);
    many.push_back(w);
    text += w + ". ";
  }
  Finder finder(vsFinder::fPlainText, 0);
  ASSERT_EQ(run(finder, text, many), 1);
  EXPECT_TRUE(finder.got.fragments.empty());
  EXPECT_EQ(finder.getBestCount(), 1);

  // Seventeen words in one sentence: all combine, the count is all of them.
  std::string together;
  for (int32_t i = 0; i < 17; ++i) together += many[size_t(i)] + " ";
  many.resize(17);
  Finder all(vsFinder::fPlainText, 0);
  ASSERT_EQ(run(all, together + ".", many), 1);
  EXPECT_EQ(all.getBestCount(), 17);
}

TEST(Finder, FragmentLimitStopsTheScanWithoutFinishing) {
  std::string text;
  for (int i = 0; i < 10; ++i) text += cp("налог. ");
  struct Case {
    int32_t limit;
    int32_t result;
    size_t fragments;
    bool finished;
  } cases[] = {{1, 0, 1, false}, {3, 0, 3, false}, {0, 1, 10, true}, {10, 0, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    Finder finder(vsFinder::fPlainText, 0);
    finder.got.limit = c.limit;
    EXPECT_EQ(run(finder, text, words({"налог"})), c.result);
    EXPECT_EQ(finder.got.fragments.size(), c.fragments);
    EXPECT_EQ(finder.got.finished, c.finished);
  }
}

TEST(Finder, WordsSeparatorsAndShortTexts) {
  Finder finder(vsFinder::fPlainText, 0);
  EXPECT_EQ(finder.addWord(cp("налог").c_str()), 1);
  EXPECT_EQ(finder.addWord(cp("налог").c_str()), 0);
  EXPECT_EQ(finder.addWord(cp("нал").c_str()), 1);
  EXPECT_EQ(finder.addWord(""), 0);
  EXPECT_EQ(finder.getCount(), 2);
  EXPECT_EQ(finder.getShortestWord(), 3);
  EXPECT_EQ(finder.getLongestWord(), 5);
  // The shorter of two words with the same start sorts after the longer.
  EXPECT_GT(finder.compareWords(finder.word(1), finder.word(0)), 0);
  EXPECT_LT(finder.compareWords(finder.word(0), finder.word(1)), 0);
  EXPECT_EQ(finder.compareWords(finder.word(0), finder.word(0)), 0);

  // A character allowed in words no longer ends one.
  Finder joined(vsFinder::fPlainText | vsFinder::fWordStart, 0);
  joined.allowInWords("-");
  ASSERT_EQ(run(joined, cp("налог-сбор и налог"), words({"налог"})), 1);
  ASSERT_EQ(joined.got.fragments.size(), 1u);
  EXPECT_EQ(joined.got.fragments[0]->positions[0], 13);

  // Only the blank separates.
  Finder blanks(vsFinder::fPlainText | vsFinder::fWordStart, 0);
  blanks.setSeparators(" ");
  ASSERT_EQ(run(blanks, cp("налог, налог"), words({"налог"})), 1);
  EXPECT_EQ(blanks.got.places(), (std::vector<std::vector<int32_t>>{{7}}));

  // A text shorter than the longest word is not scanned, but finished.
  Finder shortText(vsFinder::fPlainText, 0);
  ASSERT_EQ(run(shortText, cp("нал"), words({"налог"})), 1);
  EXPECT_TRUE(shortText.got.finished);
  EXPECT_TRUE(shortText.got.fragments.empty());

  // A stream shorter than the length given fails the scan.
  Finder broken(vsFinder::fPlainText, 0);
  broken.addWord(cp("налог").c_str());
  vMemStream stream;
  stream.writeBlock("abc", 3);
  stream.seek(0);
  EXPECT_EQ(broken.find(&stream, 100, 1, 1, -1), 0);
  EXPECT_FALSE(broken.got.finished);
}

// ---------------------------------------------------------------- windows

// Offsets of the word in the file by grep -boa, as bytes (C locale).
std::vector<int32_t> grepOffsets(const std::string& file, const std::string& word) {
  const std::string command = "LC_ALL=C grep -boa -F -e '" + word + "' '" + file + "'";
  std::vector<int32_t> offsets;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return offsets;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) offsets.push_back(int32_t(std::atol(line)));
  ::pclose(pipe);
  return offsets;
}

// About 320 KB of Russian words and punctuation, with the word also put
// across and just inside the boundaries of the finder's regions.
std::string longText(const std::string& word, uint32_t seed) {
  const char* vocabulary[] = {"закон",   "статья", "пункт", "договор",     "суд",
                              "решение", "иск",    "право", "обязанность", "сторона"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < 330000) {
    text += cp(vocabulary[random() % 10]);
    const uint32_t r = random() % 20;
    text += r == 0 ? ".\n" : r == 1 ? ", " : r == 2 ? ". " : " ";
    if (random() % 50 == 0) text += word + " ";
  }
  // Region ends: the first at S - O, each next S - (W + 2 O) later; each
  // next region starts W bytes before the end of the one before. By turns
  // the word crosses a region end, fills the overlap, or starts at the end.
  const int32_t w = int32_t(word.size()), size = 65536, overlap = 4096;
  int32_t turn = 0;
  for (int32_t end = size - overlap; end + w + 1 < int32_t(text.size());
       end += size - w - 2 * overlap) {
    const int32_t at = turn % 3 == 0 ? end - 2 : turn % 3 == 1 ? end - w : end;
    text.replace(size_t(at - 1), size_t(w + 2), " " + word + " ");
    ++turn;
  }
  return text;
}

TEST(Finder, LongTextsGiveTheOffsetsGrepFindsOnce) {
  char folder[] = "/tmp/vlaw-finder-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/text.txt";
  for (const char* utf8 : {"налог", "административного"}) {
    const std::string word = cp(utf8);
    const std::string text = longText(word, 11);
    ASSERT_GT(text.size(), 256u * 1024);
    std::ofstream(file, std::ios::binary) << text;
    const std::vector<int32_t> expected = grepOffsets(file, word);
    ASSERT_GT(expected.size(), 100u);
    // Exact bytes, no word bounds: every occurrence is a place of its own.
    for (int32_t mode : {int32_t(vsFinder::fPlainText), 0}) {
      SCOPED_TRACE(std::string(utf8) + (mode ? " plain" : " html"));
      Finder finder(vsFinder::fExact | vsFinder::fWordForms | mode, 0);
      ASSERT_EQ(run(finder, text, {word}), 1);
      std::vector<int32_t> found;
      for (const auto& f : finder.got.fragments) {
        ASSERT_EQ(f->positions.size(), 1u);
        found.push_back(f->positions[0]);
      }
      EXPECT_EQ(found, expected);
    }
  }
  std::remove(file.c_str());
  ::rmdir(folder);
}

TEST(Finder, PhraseAcrossARegionBoundaryIsFoundOnce) {
  const std::string first = cp("налоговый"), second = cp("кодекс");
  std::string text(200000, ' ');
  for (size_t i = 0; i < text.size(); i += 7) text.replace(i, 4, "abcd");
  // The first region ends at 61440 and the second S - (W + 2 O) later;
  // each next region starts W bytes before the end of the one before. One
  // phrase straddles the first end; at the second, the phrase's first word
  // lies wholly in the overlap of two regions and its second word after it.
  const int32_t w = int32_t(first.size());
  const int32_t end1 = 61440, end2 = end1 + 65536 - w - 2 * 4096;
  const std::string phrase = first + " " + second;
  const int32_t places[] = {end1 - 4, end2 - w, 140000};
  for (int32_t at : places) text.replace(size_t(at - 1), phrase.size() + 2, " " + phrase + " ");
  Finder finder(vsFinder::fPlainText | vsFinder::fPhrase | vsFinder::fOrdered, 0);
  ASSERT_EQ(run(finder, text, {first, second}), 1);
  std::vector<std::vector<int32_t>> expected;
  for (int32_t at : places) expected.push_back({at, at + int32_t(first.size()) + 1});
  EXPECT_EQ(finder.got.places(), expected);
}

// ---------------------------------------------------------------- stored form

TEST(HitFragment, StoredFormIsTheTableByteForByte) {
  vsHitFragment fragment;
  fragment.moduleId = 0x0102;
  fragment.document = 0x0A0B0C0D;
  fragment.label = "Ab";
  fragment.anchor = 3;
  fragment.endOffset = 0x1000;
  fragment.snippet = std::make_unique<vMemStream>();
  fragment.snippet->writeBlock("<P>", 3);
  fragment.positions = {5, 9};
  fragment.lengths = {2, 4};
  vMemStream out;
  ASSERT_TRUE(fragment.put(&out));
  const unsigned char expected[] = {
      0x02, 0x01, 0,    0,                      // moduleId
      0x0D, 0x0C, 0x0B, 0x0A,                   // document
      2,    0,    0,    0,    'A', 'b',         // label
      3,    0,    0,    0,                      // anchor
      0x00, 0x10, 0,    0,                      // endOffset
      3,    0,    0,    0,    '<', 'P', '>',    // snippet
      2,    0,    0,    0,                      // words
      5,    0,    0,    0,    9,   0,   0,   0, // positions
      2,    0,    0,    0,    4,   0,   0,   0, // lengths
  };
  ASSERT_EQ(out.getContentSize(), sizeof expected);
  std::string bytes(sizeof expected, '\0');
  out.seek(0);
  out.readBlock(bytes.data(), uint32_t(bytes.size()));
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(expected), sizeof expected));

  out.seek(0);
  vsHitFragment back;
  ASSERT_TRUE(back.get(&out));
  EXPECT_EQ(back.moduleId, fragment.moduleId);
  EXPECT_EQ(back.document, fragment.document);
  EXPECT_EQ(std::string(back.label.c_str()), "Ab");
  EXPECT_EQ(back.anchor, 3);
  EXPECT_EQ(back.endOffset, 0x1000);
  EXPECT_EQ(finder_test::snippetOf(back), "<P>");
  EXPECT_EQ(back.positions, fragment.positions);
  EXPECT_EQ(back.lengths, fragment.lengths);

  // A plain fragment has no snippet; a damaged count is refused.
  vsHitFragment plain;
  vMemStream none;
  ASSERT_TRUE(plain.put(&none));
  EXPECT_EQ(none.getContentSize(), 7u * 4);
  const unsigned char damaged[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0,    0,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  vMemStream bad;
  bad.writeBlock(damaged, sizeof damaged);
  bad.seek(0);
  EXPECT_FALSE(back.get(&bad));
}

} // namespace
