// What the query-words editor and the word pages ask, over the recording
// port: the lookup (90) of the words not asked yet only while nothing is
// typed and one at a time, the completion (88) of the word typed with the
// newest word asked again when an answer came back empty, answers taken
// only when whole, and the words page's criteria and speed search (95),
// the sheet held until its answer ends. Request bytes are written by hand
// (code page 1251 texts: "налог" ede0ebeee3, "сбор" f1e1eef0).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_port.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchsheetcore.h"
#include "searchforms/vwordrequests.h"

using namespace searchforms_test;

namespace {

std::vector<std::string> texts(const vPrmList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.getCount(); ++i) {
    const vPrm* p = list.getPrm(i);
    out.push_back(p->getType() == vPrm::typeText ? utf(static_cast<const char*>(p->getData()))
                                                 : std::to_string(p->getInt()));
  }
  return out;
}

std::shared_ptr<vPrm> text(const char* utf8) {
  return std::make_shared<vPrm>(cp(utf8).c_str());
}

class WordRequests : public FakePortTest {
 protected:
  void SetUp() override {
    FakePortTest::SetUp();
    asks.attach(module.get(), &rules);
    asks.onLookup = [this](std::shared_ptr<vPrmList> a) { lookups.push_back(texts(*a)); };
    asks.onCompletions = [this](std::shared_ptr<vPrmList> a, const vString& asked) {
      completions.push_back(texts(*a));
      askedFor.push_back(utf(asked));
    };
    asks.onAskAgain = [this](const vString& w) { again.push_back(utf(w)); };
  }
  static std::vector<vString> words(std::initializer_list<const char*> list) {
    std::vector<vString> out;
    for (const char* w : list) out.emplace_back(cp(w).c_str());
    return out;
  }
  size_t sent(uint32_t code) const {
    size_t n = 0;
    for (const Recorded& r : source.requests) n += r.code == code ? 1 : 0;
    return n;
  }

  vWordCheck rules;
  vWordEditRequests asks;
  std::vector<std::vector<std::string>> lookups, completions;
  std::vector<std::string> askedFor, again;
};

TEST_F(WordRequests, LookupsGoOnlyWhileNothingIsTypedAndOneAtATime) {
  source.script = [](uint32_t, const vPrmList*) { return Played{{}, -1, true}; };
  // A word being typed: no lookup (its completion is asked instead).
  asks.afterCheck(vString(cp("нал").c_str()), words({"налог"}), true);
  EXPECT_EQ(0u, sent(90));
  EXPECT_EQ(1u, sent(88));
  // Nothing typed: the words not asked yet, field 4 without an index field,
  // endings 1 without a check box.
  asks.afterCheck(vString(), words({"налог", "сбор"}), true);
  ASSERT_EQ(1u, sent(90));
  EXPECT_EQ(
      "04000000"
      "01"
      "04000000"
      "01"
      "01000000"
      "00"
      "05000000"
      "ede0ebeee3"
      "00"
      "04000000"
      "f1e1eef0",
      sentHex(1));
  // The first still on its way: the next check waits for it.
  asks.afterCheck(vString(), words({"сбор"}), true);
  EXPECT_EQ(1u, sent(90));
  EXPECT_EQ(1, asks.lookupsSent);
  asks.afterCheck(vString(), {}, true);
  EXPECT_EQ(1u, sent(90)) << "no words, no lookup";
}

TEST_F(WordRequests, OnlyAWholeLookupAnswerIsHandedOn) {
  struct Case {
    const char* name;
    int32_t announced; // -1: as many as come
    bool handed;
  } cases[] = {{"whole", -1, true}, {"fewer than announced", 6, false}};
  for (const Case& c : cases) {
    lookups.clear();
    source.script = [&c](uint32_t, const vPrmList*) {
      Played p;
      p.items = {text("НАЛОГ"), std::make_shared<vPrm>(int32_t(1)), text("СБОР"),
                 std::make_shared<vPrm>(int32_t(0))};
      p.announced = c.announced;
      return p;
    };
    asks.afterCheck(vString(), words({"налог", "сбор"}), true);
    ASSERT_TRUE(waitFor([&] { return !asks.lookupWaiting(); })) << c.name;
    if (c.handed) {
      EXPECT_EQ((std::vector<std::vector<std::string>>{{"НАЛОГ", "1", "СБОР", "0"}}), lookups)
          << c.name;
    } else {
      EXPECT_TRUE(lookups.empty()) << c.name;
    }
  }
  // An empty answer hands nothing on either.
  lookups.clear();
  source.script = [](uint32_t, const vPrmList*) { return Played{}; };
  asks.afterCheck(vString(), words({"абвгд"}), true);
  ASSERT_TRUE(waitFor([&] { return !asks.lookupWaiting(); }));
  EXPECT_TRUE(lookups.empty());
}

TEST_F(WordRequests, CompletionsAskTheTypedWordAndTheNewestAgainAfterAnEmptyAnswer) {
  source.script = [](uint32_t, const vPrmList* list) {
    Played p;
    const std::string word = static_cast<const char*>(list->getPrm(3)->getData());
    if (word == cp("налог")) p.items = {text("НАЛОГ"), text("НАЛОГИ")};
    return p;
  };
  // Under three characters, held, or not offered: nothing asked.
  asks.requestCompletion(vString(cp("на").c_str()));
  asks.afterCheck(vString(cp("налог").c_str()), {}, false);
  asks.holdCompletions();
  asks.requestCompletion(vString(cp("налог").c_str()));
  EXPECT_EQ(0u, sent(88));
  asks.keyTyped();
  asks.requestCompletion(vString(cp("налог").c_str()));
  ASSERT_EQ(1u, sent(88));
  EXPECT_EQ(
      "04000000"
      "01"
      "04000000"
      "01"
      "05000000"
      "01"
      "03000000"
      "00"
      "05000000"
      "ede0ebeee3",
      sentHex(0));
  ASSERT_TRUE(waitFor([&] { return !completions.empty(); }));
  EXPECT_EQ((std::vector<std::string>{"НАЛОГ", "НАЛОГИ"}), completions[0]);
  EXPECT_EQ((std::vector<std::string>{"налог"}), askedFor);

  // "сбо" stays on its way while "сбор" is typed: that word is not asked
  // now; when the answer ends empty, it is to be asked.
  source.script = [](uint32_t, const vPrmList*) { return Played{{}, -1, true}; };
  asks.requestCompletion(vString(cp("сбо").c_str()));
  EXPECT_TRUE(asks.completionWaiting());
  asks.requestCompletion(vString(cp("сбор").c_str()));
  EXPECT_EQ(2u, sent(88)) << "one at a time";
  asks.completionTarget().onNotify(88, nullptr);
  EXPECT_EQ((std::vector<std::string>{"сбор"}), again);
  EXPECT_EQ(1u, completions.size());
  EXPECT_EQ(2, asks.completionsSent);
}

TEST_F(WordRequests, TheCompletionListClosesOrShowsAndTheOnlyWordAskedBecomesKnown) {
  struct Case {
    const char* name;
    std::vector<const char*> items;
    int32_t verdict;
    std::vector<std::string> shown;
    int32_t known; // the word's state afterwards
  } cases[] = {
      {"nothing", {}, 0, {}, -1},
      {"the word itself", {"НАЛОГ"}, 1, {"налог"}, 1},
      {"longer words", {"НАЛОГИ", "НАЛОГОВЫЙ"}, 2, {"налоги", "налоговый"}, -1},
  };
  for (const Case& c : cases) {
    rules.clearKnown();
    vPrmList answer;
    for (const char* i : c.items) answer.add(new vPrm(cp(i).c_str()));
    std::vector<vString> items;
    const vString asked(cp("налог").c_str());
    EXPECT_EQ(c.verdict, asks.takeCompletions(answer, asked, items)) << c.name;
    std::vector<std::string> shown;
    for (const vString& i : items) shown.push_back(utf(i));
    EXPECT_EQ(c.shown, shown) << c.name;
    EXPECT_EQ(c.known, rules.knownState(asked)) << c.name;
  }
}

class WordsPage : public FakePortTest {
 protected:
  // The speed search answers two stored conditions; the sheet's count
  // answers one document.
  void SetUp() override {
    FakePortTest::SetUp();
    source.script = [](uint32_t code, const vPrmList*) {
      if (code == 9) return searchAnswer(1, {{1000, 100}});
      Played p;
      vPrmList stored;
      vSearchCriterion(new vTextCondition(1, 5, cp("Указ").c_str(), 0), 1).toPrm(stored);
      vSearchCriterion(new vTextCondition(1, 6, cp("налог").c_str(), 0), 1).toPrm(stored);
      for (int32_t i = 0; i < stored.getCount(); ++i)
        p.items.push_back(std::make_shared<vPrm>(*stored.getPrm(i)));
      return p;
    };
  }
  RecordingHost host;
};

TEST_F(WordsPage, AFieldsWordsBecomeCriteriaWithoutARequest) {
  vSearchSheetCore sheet(module.get(), &host);
  vWordsPageCore page(module.get(), sheet, 7);
  EXPECT_FALSE(page.freeText());
  vWordCheck rules;
  EXPECT_EQ(2, page.addWords(rules.tokens(cp("налог на прибыль").c_str()), true, true));
  EXPECT_EQ(1, page.addWords(rules.tokens(cp("сбор пошлина").c_str()), false, true));
  for (const Recorded& r : source.requests) EXPECT_NE(95u, r.code);
}

TEST_F(WordsPage, TheSpeedSearchHoldsTheSheetUntilItsConditionsComeWithOneCount) {
  vSearchSheetCore sheet(module.get(), &host);
  vWordsPageCore page(module.get(), sheet, 0);
  ASSERT_TRUE(page.freeText());
  vWordCheck rules;
  EXPECT_FALSE(page.speedSearch(rules, vString(" ,; "), true)) << "no word";
  EXPECT_TRUE(source.requests.empty());
  EXPECT_EQ(1, sheet.isReady());

  ASSERT_TRUE(page.speedSearch(rules, vString(cp("Указ о налогах").c_str()), true));
  ASSERT_EQ(1u, source.requests.size());
  EXPECT_EQ(95u, source.requests[0].code);
  EXPECT_EQ(0, sheet.isReady()) << "held until the answer ends";
  ASSERT_TRUE(waitFor([&] { return page.speedTarget().isEnded(); }));
  EXPECT_EQ(2, sheet.criteriaList().count());
  EXPECT_EQ(1, sheet.countsSent());
  EXPECT_EQ(1, sheet.isReady());

  // A speed search on its way: no second one.
  source.script = [](uint32_t, const vPrmList*) { return Played{{}, -1, true}; };
  ASSERT_TRUE(page.speedSearch(rules, vString(cp("налог").c_str()), true));
  EXPECT_FALSE(page.canSearch());
  EXPECT_FALSE(page.speedSearch(rules, vString(cp("сбор").c_str()), true));
  size_t speedSearches = 0;
  for (const Recorded& r : source.requests) speedSearches += r.code == 95 ? 1 : 0;
  EXPECT_EQ(2u, speedSearches);
  page.stop();
  EXPECT_TRUE(page.canSearch());

  vWordsPageCore unattached(nullptr, sheet, 0);
  EXPECT_FALSE(unattached.canSearch());
  EXPECT_FALSE(unattached.speedSearch(rules, vString(cp("налог").c_str()), true));
}

} // namespace
