// The query-words rules: splitting (the index's separators less "Exclude",
// "*" and the digits), colouring by the lookup answers, limit mode, the
// lookup, completion and speed-search requests against bytes written with
// Python's struct, the completion list's filling and the criteria of the
// word pages; then the speed search on the sample base in process and over
// loopback, whose answered conditions all become criteria with one count.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "connect/docserver_fixture.h"
#include "connect/vinfomodule.h"
#include "foundation/vinifile.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vwordcheck.h"
#include "searchforms/vwordrequests.h"
#include "searchforms_test_util.h"

using namespace docserver_test;
using namespace searchforms_test;

namespace {

// Runs the word rules over literal texts first, then the requests and criteria built from them,
// and last a speed search through two real module connections. The literals are UTF-8; cp makes
// code page 1251 text of them for the code under test and utf turns results back, so this helper
// lets word lists be compared and printed readably. A vWordCheck carries state between calls:
// answers added to it change the colours and the words to look up in the next check, so the order
// of calls within a test matters.
std::vector<std::string> strings(const std::vector<vString>& v) {
  std::vector<std::string> out;
  for (const vString& s : v) out.push_back(utf(s));
  return out;
}

TEST(WordCheck, TokensFollowTheIndexSeparatorsLessExcludeStarAndDigits) {
  // With "-" excluded from the separators "кто-то" stays one word, while the dot in "где.то" still
  // splits. Digits and "*" belong to words, so "44-фз" gives "44" and "фз" without the exclusion
  // and one word with it. A text of separators alone gives an empty list.
  struct Case {
    const char* exclude;
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"", "налог на прибыль", {"налог", "на", "прибыль"}},
      {"", "кто-то, где.то", {"кто", "то", "где", "то"}},
      {"-", "кто-то, где.то", {"кто-то", "где", "то"}},
      {"", "статья 105 ук", {"статья", "105", "ук"}},
      {"", "нал* фз* 44-фз", {"нал*", "фз*", "44", "фз"}},
      {"-", "44-фз (ред.)", {"44-фз", "ред"}},
      {"", "Ёлка ёж", {"Ёлка", "ёж"}},
      {"", "  ;;  ", {}},
  };
  // A new vWordCheck for each case keeps one case's excluded characters out of the next.
  for (const Case& c : cases) {
    vWordCheck rules;
    rules.setExclude(cp(c.exclude).c_str());
    EXPECT_EQ(c.words, strings(rules.tokens(cp(c.text).c_str()))) << c.text;
  }
  // The three-character rule does not count a trailing "*".
  EXPECT_EQ(2, vWordCheck::wordLength(vString(cp("фз*").c_str())));
  // The contrast to "фз*": both texts have three characters, but only this one reaches a length of
  // three, because its third is a letter.
  EXPECT_EQ(3, vWordCheck::wordLength(vString(cp("фзк").c_str())));
}

// Checks the same text twice, before and after an answer is added, because the colours depend on
// what the rules have learned in between.
TEST(WordCheck, WordsAreColouredByTheLookupAnswerAndTheWordAtTheCaretIsTyped) {
  vWordCheck rules;
  rules.fieldNumber = 4;
  const std::string text = cp("налог фз* сбор, абвгд нал");
  std::vector<vString> lookup;
  vString typing;
  // The caret is given as the text's length, 25, directly behind "нал". That makes "нал" the word
  // being typed, yet it is still collected for the lookup.
  std::vector<vTypedWord> pieces =
      rules.check(text.c_str(), int32_t(text.size()), &typing, &lookup);
  ASSERT_EQ(5u, pieces.size());
  // Nothing asked yet: plain and collected (the short word neither).
  EXPECT_EQ((std::vector<std::string>{"налог", "сбор", "абвгд", "нал"}), strings(lookup));
  EXPECT_EQ("нал", utf(typing));
  EXPECT_EQ(0, rules.anyFound);

  // The answer: upper-cased words with 1 or 0.
  vPrmList answer;
  // An answer is a flat list in which a word is followed by its state, so the order of the two add
  // calls below matters. The words come upper-cased and must still match the lower-case text.
  const std::pair<const char*, int32_t> answered[] = {
      {"НАЛОГ", 1}, {"СБОР", 1}, {"АБВГД", 0}, {"НАЛ", 0}};
  for (auto [w, k] : answered) {
    answer.add(new vPrm(cp(w).c_str()));
    answer.add(new vPrm(int32_t(k)));
  }
  rules.addAnswer(answer);
  // Emptied so that the emptiness tested below speaks for the second check alone.
  lookup.clear();
  // Caret 3 lies inside "налог" (0 to 5). The typing variable still holds "нал" from the first
  // check, so finding it empty afterwards shows that check resets it.
  pieces = rules.check(text.c_str(), 3, &typing, &lookup);
  // By piece: "налог" known, "фз*" plain as it has only two letters, "сбор," known despite its
  // comma, "абвгд" and "нал" unknown.
  const int32_t expected[] = {wcKnown, wcPlain, wcKnown, wcUnknown, wcUnknown};
  for (size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(expected[i], pieces[i].colour) << i;
  EXPECT_TRUE(lookup.empty());
  EXPECT_TRUE(typing.isEmpty()); // the caret inside a word: nothing typed
  EXPECT_EQ(1, rules.anyFound);
  // "налог", a blank, "фз*" and another blank take 5 + 1 + 3 + 1 = 10 characters, so the third
  // piece starts at 10.
  EXPECT_EQ(10, pieces[2].start);
  EXPECT_EQ(5, pieces[2].length); // "сбор," up to the blank

  // Without an index field an unknown word stays plain and any coloured
  // word counts as found.
  vWordCheck plain;
  vPrmList no;
  no.add(new vPrm(cp("АБВГД").c_str()));
  no.add(new vPrm(int32_t(0)));
  plain.addAnswer(no);
  // Null is allowed for both outputs when the caller wants only the pieces.
  pieces = plain.check(cp("абвгд").c_str(), 0, nullptr, nullptr);
  EXPECT_EQ(wcPlain, pieces[0].colour);
  EXPECT_EQ(1, plain.anyFound);
}

// Two different counts are at work: greying goes by position, repeats included, while
// distinctWords drops repeats before it stops at ten.
TEST(WordCheck, LimitModeGreysTheEleventhWordOnAndTakesTenDistinctWords) {
  vWordCheck rules;
  rules.limitMode = 1;
  // Twelve different words, and twelve with two repeats of earlier ones.
  std::string twelve, repeats;
  for (int i = 0; i < 12; ++i) twelve += cp("слово") + char('a' + i) + " ";
  for (int i = 0; i < 10; ++i) repeats += cp("слово") + char('a' + i) + " ";
  repeats += cp("словоa словоb");
  // In the second text the eleventh and twelfth pieces repeat the first two words and are still
  // grey, though only ten different words occur.
  for (const std::string& text : {twelve, repeats}) {
    std::vector<vString> lookup;
    std::vector<vTypedWord> pieces = rules.check(text.c_str(), 0, nullptr, &lookup);
    ASSERT_EQ(12u, pieces.size());
    for (size_t i = 0; i < 12; ++i)
      EXPECT_EQ(i < 10 ? wcPlain : wcOverLimit, pieces[i].colour) << i;
    // Words past the limit are not looked up: of the twelve different words, the last two are
    // missing here.
    EXPECT_EQ(10u, lookup.size());
    const std::vector<vString> words = rules.distinctWords(text.c_str());
    ASSERT_EQ(10u, words.size());
    EXPECT_EQ(cp("словоj"), words[9].c_str());
  }
  // Without the limit the twelve different words all come back, but the repeats are still dropped,
  // so that rule does not depend on limit mode.
  rules.limitMode = 0;
  EXPECT_EQ(12u, rules.distinctWords(twelve.c_str()).size());
  EXPECT_EQ(10u, rules.distinctWords(repeats.c_str()).size());
}

TEST(WordCheck, LookupCompletionAndSpeedSearchRequestsHaveTheirBytes) {
  vWordCheck rules;
  rules.endingsCheck = 0;
  std::unique_ptr<vPrmList> lookup =
      rules.lookupRequest({vString(cp("налог").c_str()), vString(cp("сбор*").c_str())});
  std::unique_ptr<vPrmList> completion = rules.completionRequest(vString(cp("нал").c_str()));
  // The text goes out as one upper-cased string with its comma, not as separate words; the rules
  // only decide whether it holds a word to search for.
  std::unique_ptr<vPrmList> speed = vSpeedSearchRequest(rules, cp("Налог, сбор").c_str(), true);
  ASSERT_TRUE(speed);
  // The "<" formats write little-endian values without padding. The script prints the three
  // requests parted by blanks, which is why the comparison joins its hex strings the same way.
  const std::string expected = python(R"PY(
import struct
def t(s): b = s.encode("cp1251"); return struct.pack("<BI", 0, len(b)) + b
def i(n): return struct.pack("<Bi", 1, n)
lookup = struct.pack("<I", 4) + i(4) + i(0) + t("налог") + t("сбор*")
completion = struct.pack("<I", 4) + i(4) + i(5) + i(3) + t("нал")
words = struct.pack("<I", 1) + t("НАЛОГ, СБОР")
cond = struct.pack("<iiiiiI", 3, 2, 8, 1, 0x141, 0) + struct.pack("<iHHHi", 1, 0, 1, 0, 0) + words
speed = struct.pack("<I", 1) + struct.pack("<BI", 2, len(cond)) + cond
print(lookup.hex(), completion.hex(), speed.hex())
)PY");
  EXPECT_EQ(expected, hexOf(wireOf(*lookup)) + " " + hexOf(wireOf(*completion)) + " " +
                          hexOf(wireOf(*speed)));
  // Without a check box the endings state is 1; with a field its number.
  vWordCheck field;
  field.fieldNumber = 3;
  // An empty word list still yields a request with its two leading numbers.
  std::unique_ptr<vPrmList> l = field.lookupRequest({});
  EXPECT_EQ(3, l->getInt(0));
  EXPECT_EQ(1, l->getInt(1));
  // A text of separators alone gives a null pointer, not an empty request, so callers must test
  // the result before sending.
  EXPECT_EQ(nullptr, vSpeedSearchRequest(rules, " ,; ", true));
}

// The verdict is 0 for no items, 1 when the asked word is the only item and 2 otherwise. "налог"
// is asked in each case, so the first list gives 2 although it contains that word. The leading
// number does not become an item. Ё is tested separately because code page 1251 keeps it outside
// the А to Я range, where a fixed shift to lower case would miss it.
TEST(WordCheck, CompletionsAreLowerCasedAndTheAskedWordAloneClosesTheList) {
  struct Case {
    std::vector<const char*> answer; // texts; "#n" an int
    int32_t verdict;
    std::vector<std::string> items;
  } cases[] = {
      {{"#1", "НАЛ*", "НАЛОГ", "НАЛОГОВЫЙ"}, 2, {"нал*", "налог", "налоговый"}},
      {{"#1", "НАЛОГ"}, 1, {"налог"}},
      {{"#0"}, 0, {}},
      {{"#1", "ЁЛКА", "ЁЛКИ"}, 2, {"ёлка", "ёлки"}},
  };
  for (const Case& c : cases) {
    vPrmList answer;
    for (const char* a : c.answer) {
      if (a[0] == '#')
        answer.add(new vPrm(int32_t(a[1] - '0')));
      else
        answer.add(new vPrm(cp(a).c_str()));
    }
    std::vector<vString> items;
    EXPECT_EQ(c.verdict, vFillCompletions(answer, vString(cp("налог").c_str()), items));
    EXPECT_EQ(c.items, strings(items));
  }
}

// Of the five words "на" and "фз" are too short, which leaves three: three criteria when joined by
// "and", otherwise one criterion holding three words. The endings choice changes only option bit
// 0x40, not the number of criteria.
TEST(WordCheck, AndMakesOneCriterionPerWordOrOneForAllWithOneCount) {
  const std::vector<vString> words = {vString(cp("налог").c_str()), vString(cp("на").c_str()),
                                      vString(cp("сбор").c_str()), vString(cp("пошлина").c_str()),
                                      vString(cp("фз").c_str())};
  struct Case {
    bool joinAnd;
    bool endings;
    size_t criteria;
  } cases[] = {{true, true, 3}, {false, true, 1}, {true, false, 3}};
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<vSearchCriterion>> made =
        vWordCriteria(words, 3, c.joinAnd, c.endings);
    ASSERT_EQ(c.criteria, made.size());
    for (auto& m : made) {
      auto* w = static_cast<vWordListCondition*>(m->getCondition());
      EXPECT_EQ(1, w->target);
      EXPECT_EQ(3, w->field);
      EXPECT_EQ(c.endings, (w->options & 0x40) != 0);
      EXPECT_EQ(cp("НАЛОГ"), w->wordText(0).c_str());
      break;
    }
    if (!c.joinAnd) {
      EXPECT_EQ(3, static_cast<vWordListCondition*>(made[0]->getCondition())->wordCount());
    }
    // The sheet is declared last because it gets plain pointers to the module and the host; being
    // destroyed first, it does not outlive them.
    RecordingSource source;
    source.script = [](uint32_t, const vPrmList*) { return searchAnswer(1, {{1001, 100}}); };
    auto module = fakeModule(source, 1);
    RecordingHost host;
    vSearchSheetCore sheet(module.get(), &host);
    // The criteria are moved into the sheet, so the vector is not used again. Three added together
    // must cause one count, not three.
    EXPECT_EQ(int32_t(c.criteria), vAddCriteriaCounted(sheet, std::move(made)));
    EXPECT_EQ(1, sheet.countsSent());
  }
  EXPECT_TRUE(vWordCriteria({vString("ab"), vString("x*")}, 3, true, true).empty());
}

class SpeedSearchBackends : public ModuleRoadsTest {
 protected:
  void SetUp() override {
    // A fatal failure here leaves SetUp at once and keeps the test body from running without its
    // modules.
    if (sampleBase().empty()) {
      GTEST_FAIL() << "the sample base tool failed";
    }
    setUpModuleRoads(copyBase);
  }
};

TEST_F(SpeedSearchBackends, AnsweredConditionsBecomeCriteriaWithOneCountOnBothRoads) {
  // In process first, then over loopback; the same search must give the same number of criteria on
  // both.
  vInfoModule* modules[2] = {nearModule.get(), farModule};
  size_t answered[2] = {0, 0};
  for (int road = 0; road < 2; ++road) {
    RecordingHost host;
    vSearchSheetCore sheet(modules[road], &host);
    vWordCheck rules;
    // The free-text page's core sends it, as the page does.
    vWordsPageCore page(modules[road], sheet, 0);
    ASSERT_TRUE(page.speedSearch(
        rules, vString(cp("Указ Президента Российской Федерации о налогах").c_str()), true));
    EXPECT_EQ(0, sheet.isReady()); // held until the answer ended
    ASSERT_TRUE(waitFor([&] { return page.speedTarget().isEnded(); }));
    // Read only after the speed target has ended, since the criteria arrive with the answer and
    // not with the call.
    const size_t taken = size_t(sheet.criteriaList().count());
    EXPECT_GT(taken, 0u) << "road " << road;
    EXPECT_EQ(1, sheet.countsSent());
    // The count ends before the sheet goes (these sources are not listed
    // among the program's, so nothing could cancel it).
    EXPECT_TRUE(waitFor([&] { return !host.lines.empty() && !sheet.getQuery()->isWaiting(); }));
    answered[road] = taken;
  }
  EXPECT_EQ(answered[0], answered[1]);
  // The message is evaluated only if the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(messages.empty()) << messages.front();
}

} // namespace

namespace {

TEST_F(SpeedSearchBackends, TheSecondModuleKeepsHyphenatedWordsWholeOverLoopback) {
  vInfoModule* second = far->findModule(2);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(second->getDescription());
  ASSERT_TRUE(farModule->getDescription());
  EXPECT_EQ("-", std::string(second->getDescription()->getString("Index", "Exclude", "").c_str()));
  EXPECT_EQ("",
            std::string(farModule->getDescription()->getString("Index", "Exclude", "").c_str()));
  // Two rule sets, one per module, because the same hyphenated word must split under one
  // description and stay whole under the other.
  vWordCheck first, court;
  first.setExclude(farModule->getDescription()->getString("Index", "Exclude", "").c_str());
  court.setExclude(second->getDescription()->getString("Index", "Exclude", "").c_str());
  EXPECT_EQ((std::vector<std::string>{"Северо", "Западный"}),
            strings(first.tokens(cp("Северо-Западный").c_str())));
  EXPECT_EQ((std::vector<std::string>{"Северо-Западный"}),
            strings(court.tokens(cp("Северо-Западный").c_str())));
}

} // namespace
