// Speed search (95), lexem search (106), module statistics (87) and keyword
// neighbours (250) through the dispatcher, on the sample base indexed by
// request 20: what a free text turns into, that a legal phrase finds the
// document whose card carries it first, the lexems and their ranked sets,
// the statistics text against the module's own sets, and similar documents
// capped at 20. On both roads: in process, and through the document server;
// the cases that reopen the base with other indexes run in process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vhandle.h"
#include "search/vstzindex.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "service/service_fixture.h"
#include "storage/vsdocstore_fixture.h"
#include "storage/vscard.h"
#include "storage/vsdocstore.h"
#include "storage/vsfieldvalue.h"
#include "storage/vsmodulebase.h"
#include "common/test_text.h"

namespace {

using service_test::ask;
using service_test::kCourt;
using service_test::kFailed;
using service_test::kLaw;
using Docs = std::set<uint32_t>;

using test_text::cp;

// The free text as the workstation sends it: a word list condition whose
// first word is the whole text.
vPrm* freeText(const std::string& text, int32_t options = 0x01) {
  vWordListCondition c(1, 4);
  c.options = options;
  c.addWord(text.c_str());
  return new vPrm(c);
}

std::vector<std::unique_ptr<vSearchCondition>> conditionsOf(const vPrmList& items,
                                                            int32_t from = 0) {
  std::vector<std::unique_ptr<vSearchCondition>> out;
  for (int32_t i = from; i < items.getCount(); ++i) {
    vMemStream* m = items.getPrm(i)->openStream();
    out.emplace_back(readSearchCondition(m));
    m->release();
    EXPECT_NE(out.back(), nullptr) << "item " << i;
  }
  return out;
}

std::set<int32_t> valuesOf(vSearchCondition& c) {
  std::set<int32_t> out;
  for (int32_t i = 0; i < c.values.getCount(); ++i) out.insert(c.values.getInt(i));
  return out;
}

vDocSet docSetOf(const vPrmList& items, int32_t i) {
  vDocSet set;
  vMemStream* m = items.getPrm(i)->openStream();
  EXPECT_TRUE(set.get(m));
  m->release();
  return set;
}

// Month names as a date is written in words.
const char* const kMonths[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                               "июля",   "августа", "сентября", "октября", "ноября", "декабря"};

class SpeedSearchBase : public service_test::RoadTest {
 protected:
  SpeedSearchBase() : RoadTest(40) {}

  void SetUp() override {
    RoadTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ws = workstation();
    ASSERT_NE(ws, nullptr);
    for (int32_t module : {kLaw, kCourt}) {
      docstore_test::TextSink sink;
      auto indexed = service_test::indexModule(*ws, module, onThisProcess() ? &sink : nullptr);
      ASSERT_EQ(indexed->result, 1) << std::hex << indexed->status;
    }
  }

  // The base in this process for f, then a new session on the road.
  template <class F>
  void onTheBase(F f) {
    if (!onThisProcess()) ws.reset();
    ASSERT_NO_FATAL_FAILURE(withBaseHere(f));
    if (!ws) ws = workstation();
    ASSERT_NE(ws, nullptr);
  }

  std::unique_ptr<service_test::Answer> speed(const std::string& text, int32_t options = 0x01) {
    vPrmList input;
    input.add(freeText(text, options));
    return ask(*ws, kLaw, RQ_SPEEDSEARCH, input);
  }

  // The attribute search (91, scope value 3) over the conditions a speed
  // search answered, sent as the workstation sends them: the documents
  // found.
  vDocSet searchWith(const vPrmList& conditions) {
    vPrmList input;
    vSearchScope scope;
    scope.value = 3;
    scope.addModule(kLaw);
    input.add(new vPrm(scope));
    for (int32_t i = 0; i < conditions.getCount(); ++i) input.add(new vPrm(*conditions.getPrm(i)));
    auto found = ask(*ws, kLaw, RQ_SEARCHFIELDMODULES, input);
    EXPECT_EQ(found->result, 1) << std::hex << found->status;
    EXPECT_EQ(found->items.getCount(), 2);
    return found->items.getCount() == 2 ? docSetOf(found->items, 1) : vDocSet();
  }

  // A generated law document of the module: its name's date and title.
  struct Act {
    int32_t index = -1;
    uint32_t docNo = 0;
    int32_t day = 0, month = 0, year = 0;
    std::string title; // code page 1251, without quotes
  };
  Act findAct(const char* kind) {
    const std::string prefix = cp(kind) + cp(" от ");
    for (int32_t i = 0; i < documents; ++i) {
      const std::string name = generator->makeName(0, i).c_str();
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      Act act;
      act.index = i;
      act.docNo = generator->getModule(0).docNo(i);
      sscanf(name.c_str() + prefix.size(), "%d.%d.%d", &act.day, &act.month, &act.year);
      const size_t open = name.find('"'), close = name.rfind('"');
      act.title = name.substr(open + 1, close - open - 1);
      if (act.title.find(cp("О внесении")) != std::string::npos) continue;
      return act;
    }
    return Act{};
  }

  std::unique_ptr<service_test::RoadSession> ws;
};

using SpeedSearch = service_test::OnRoads<SpeedSearchBase>;
// What the searches find and rank, over the same base: a suite of its own,
// so that the two run side by side.
class SpeedSearchRanks : public service_test::OnRoads<SpeedSearchBase> {};
// The cases that reopen the base in this process with other indexes.
using SpeedSearchInProcess = SpeedSearchBase;

TEST_P(SpeedSearch, FreeTextBecomesDateValueAndWordConditions) {
  // A date in words, a value of the authority field, a short word and a
  // word both indexes hold.
  const Act act = findAct("Федеральный закон");
  ASSERT_GE(act.index, 0);
  std::string text = cp("закон о ") + act.title + " " + cp("Государственная Дума") + " " +
                     cp("Федерального Собрания Российской Федерации от ") +
                     std::to_string(act.day) + " " + cp(kMonths[act.month - 1]) + " " +
                     std::to_string(act.year) + cp(" года");
  auto a = speed(text);
  ASSERT_EQ(a->result, 1) << std::hex << a->status;
  auto conditions = conditionsOf(a->items);
  ASSERT_FALSE(conditions.empty());

  // First the date, for that day, with the weight of the description.
  ASSERT_EQ(conditions[0]->kind, 2);
  auto& date = static_cast<vDateTimeCondition&>(*conditions[0]);
  EXPECT_EQ(date.field, sfDateAccept);
  EXPECT_EQ(date.weight, 3);
  EXPECT_EQ(date.from.toYmd(), act.year * 10000 + act.month * 100 + act.day);
  EXPECT_EQ(date.to.toYmd(), date.from.toYmd());

  // The authority's stored value, once; its words make no word condition.
  const std::string authority =
      cp("Государственная Дума Федерального Собрания Российской Федерации");
  int32_t values = 0;
  std::set<std::string> words;
  for (auto& c : conditions) {
    if (c->kind == 1) {
      ++values;
      EXPECT_EQ(c->field, sfAuthority);
      EXPECT_EQ(static_cast<vTextCondition&>(*c).text.c_str(), authority);
    }
    if (c->kind == 3) {
      auto& w = static_cast<vWordListCondition&>(*c);
      ASSERT_EQ(w.wordCount(), 1);
      words.insert(w.wordText(0).c_str());
      EXPECT_EQ(w.weight, 1);
      EXPECT_TRUE(w.field == 3 || w.field == 4);
      EXPECT_EQ(valuesOf(w).count(w.field), 1u);
    }
  }
  EXPECT_EQ(values, 1);
  EXPECT_EQ(words.count(cp("ЗАКОН")), 1u);
  EXPECT_EQ(words.count(cp("О")), 0u);    // too short
  EXPECT_EQ(words.count(cp("ДУМА")), 0u); // part of the stored value
  EXPECT_EQ(words.count(cp("ГОДА")), 0u); // part of the date
  EXPECT_EQ(words.count(cp("МАРТА")), 0u);

  // ЗАКОН is in the names and in the texts: one condition on field 3 for both.
  for (auto& c : conditions)
    if (c->kind == 3 && static_cast<vWordListCondition&>(*c).wordText(0) == cp("ЗАКОН").c_str()) {
      EXPECT_EQ(c->field, 3);
      EXPECT_EQ(valuesOf(*c), (std::set<int32_t>{3, 4}));
    }
}

TEST_P(SpeedSearch, DatesAliasesPrefixesAndBadInput) {
  struct Case {
    const char* name;
    std::string text;
    int32_t kind; // of the first condition; 0: none at all
    std::string first;
  };
  const Case cases[] = {
      {"a date in figures is one token", "31.12.2001", 2, "31.12.2001"},
      {"an alias gives the canonical value", cp("кабинет министров"), 1,
       cp("Правительство Российской Федерации")},
      {"a prefix word", cp("закон*"), 3, cp("ЗАКОН*")},
      {"two-letter words give nothing", cp("о в на"), 0, ""},
      {"only separators", "\x01\x02  ((++))", 0, ""},
      {"an empty text", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = speed(c.text);
    ASSERT_EQ(a->result, 1) << std::hex << a->status;
    auto conditions = conditionsOf(a->items);
    if (c.kind == 0) {
      EXPECT_TRUE(conditions.empty());
      continue;
    }
    bool found = false;
    for (auto& condition : conditions)
      found = found ||
              (condition->kind == c.kind &&
               std::string(condition->describe().c_str()).compare(0, c.first.size(), c.first) == 0);
    EXPECT_TRUE(found) << conditions.size();
  }

  // Records that are not a speed search fail with the status bit.
  vPrmList empty;
  vPrmList number;
  number.add(new vPrm(int32_t(7)));
  vPrmList garbage;
  void* junk = vAlloc(8);
  std::memcpy(junk, "\x03\0\0\0junk", 8);
  garbage.add(new vPrm(junk, 8));
  vPrmList textCondition;
  vTextCondition t(1, 8, "x", 0);
  textCondition.add(new vPrm(t));
  for (const vPrmList* input : {&empty, &number, &garbage, &textCondition}) {
    auto a = ask(*ws, kLaw, RQ_SPEEDSEARCH, *input);
    EXPECT_EQ(uint32_t(a->result) & kFailed, kFailed);
    EXPECT_EQ(a->items.getCount(), 0);
  }
}

TEST_P(SpeedSearch, ATwoWordNumberIsOneValueOnlyWhole) {
  // One document's number (a ShortLine field) made two words and stored.
  const uint32_t docNo = generator->getModule(0).docNo(5);
  const std::string number = cp("ПК 4171");
  onTheBase([&] {
    vsStorageSession* own = dbsGetBase()->getOwnSession();
    ASSERT_TRUE(own->lockBaseRead("test"));
    ASSERT_TRUE(own->selectModuleDatabase(kLaw, dbLaw));
    vsCard card;
    ASSERT_TRUE(generator->makeCard(0, 5, *dbsGetBase()->findModule(kLaw)->getScheme(), card));
    vDateTime now;
    now.setNow();
    vsFieldValue* value = card.getValue(sfNumber);
    value->clearValues();
    value->addValue(number.c_str());
    value->setDate(now);
    EXPECT_GT(
        vsDocumentTransaction(*own, kLaw, card, false, "putDocument",
                              [&] { return own->putDocument(kLaw, card, now, now, vsPutUpdate); }),
        0);
    own->unlockBaseRead();
  });
  ws->reopenModule(kLaw);

  struct Case {
    const char* name;
    std::string text;
    bool value;                  // the number's text condition is made
    std::set<std::string> words; // the word conditions made
  };
  const Case cases[] = {
      {"both words", cp("пк 4171"), true, {}},
      {"both words and a word", cp("пк 4171 закон"), true, {cp("ЗАКОН")}},
      {"the first word alone", cp("пк"), false, {}},
      {"the words the other way round", cp("4171 пк"), false, {}},
      {"the first word and another", cp("пк 9999"), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = speed(c.text);
    ASSERT_EQ(a->result, 1) << std::hex << a->status;
    int32_t values = 0;
    std::set<std::string> words;
    for (auto& condition : conditionsOf(a->items)) {
      if (condition->kind == 1 && condition->field == sfNumber) {
        ++values;
        EXPECT_EQ(static_cast<vTextCondition&>(*condition).text.c_str(), number);
      }
      if (condition->kind == 3)
        words.insert(static_cast<vWordListCondition&>(*condition).wordText(0).c_str());
    }
    EXPECT_EQ(values, c.value ? 1 : 0);
    for (const std::string& w : words)
      EXPECT_EQ(c.words.count(w), 1u) << "unexpected word " << vFromCp1251(w.c_str());
    for (const std::string& w : c.words) EXPECT_EQ(words.count(w), 1u) << vFromCp1251(w.c_str());
  }

  // The attribute search over the conditions finds the document first.
  vDocSet result = searchWith(speed(cp("пк 4171"))->items);
  ASSERT_EQ(result.count(), 1);
  int32_t module = 0;
  EXPECT_EQ(uint32_t(result.at(0, &module)), docNo);
}

TEST_P(SpeedSearch, AChangedDescriptionIsReadAgain) {
  auto authorityOf = [&](const std::string& text) {
    auto a = speed(text);
    EXPECT_EQ(a->result, 1) << std::hex << a->status;
    for (auto& c : conditionsOf(a->items))
      if (c->kind == 1 && c->field == sfAuthority)
        return std::string(static_cast<vTextCondition&>(*c).text.c_str());
    return std::string();
  };
  const std::string president = cp("Президент Российской Федерации");
  EXPECT_EQ(authorityOf(cp("президент рф")), president);
  EXPECT_EQ(authorityOf(cp("глава государства")), "");

  // The alias renamed in the description (code page 866) while the module
  // stays open.
  const std::string path = generator->getModule(0).descriptionPath.c_str();
  std::string bytes = storage_test::readFile(path);
  vString before(cp("Президент РФ").c_str()), after(cp("Глава государства").c_str());
  before.toOem();
  after.toOem();
  const size_t at = bytes.find(before.c_str());
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, size_t(before.getLength()), after.c_str());
  storage_test::writeFile(path, bytes);

  EXPECT_EQ(authorityOf(cp("президент рф")), "");
  EXPECT_EQ(authorityOf(cp("глава государства")), president);
}

TEST_P(SpeedSearch, ALongTextAnswersInBoundedTime) {
  // 10,000 words of the generated bodies, digits and dates among them.
  std::string text;
  for (int32_t i = 0; text.size() < 120000; ++i)
    text += generator->makeBody(0, i % documents) + " ";
  std::string words;
  int32_t count = 0;
  for (size_t at = 0; at < text.size() && count < 10000;) {
    size_t end = text.find_first_of(" <>\"", at);
    if (end == std::string::npos) end = text.size();
    if (end > at) {
      words += text.substr(at, end - at) + " ";
      ++count;
    }
    at = end + 1;
  }
  words += "31.12.2001 " + cp("закон*");
  const auto start = std::chrono::steady_clock::now();
  auto a = speed(words);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(a->result, 1) << std::hex << a->status;
  EXPECT_GT(a->items.getCount(), 10);
  EXPECT_LT(seconds, 60.0);
  std::printf("speed search of %d words: %.2f s, %d conditions\n", count, seconds,
              a->items.getCount());
}

TEST_P(SpeedSearchRanks, ALegalPhraseFindsItsDocumentFirst) {
  const Act act = findAct("Федеральный закон");
  ASSERT_GE(act.index, 0);
  const std::string text = cp("закон ") + act.title + cp(" от ") + std::to_string(act.day) + " " +
                           cp(kMonths[act.month - 1]) + " " + std::to_string(act.year) +
                           cp(" года");
  auto a = speed(text);
  ASSERT_EQ(a->result, 1) << std::hex << a->status;
  ASSERT_GT(a->items.getCount(), 1);

  vDocSet result = searchWith(a->items);
  ASSERT_GE(result.count(), 1);
  int32_t module = 0;
  EXPECT_EQ(uint32_t(result.at(0, &module)), act.docNo) << vFromCp1251(text.c_str());
  EXPECT_EQ(module, kLaw);
}

TEST_P(SpeedSearchRanks, LexemSearchRanksDocumentsByTheirLexems) {
  docstore_test::ScopedLogFolder log(dir / "lexemlog");
  const Act act = findAct("Федеральный закон");
  ASSERT_GE(act.index, 0);
  // A Line value of two words and a word of the texts.
  vPrmList input;
  vSearchScope scope;
  scope.addModule(kLaw);
  input.add(new vPrm(scope));
  vTextCondition value(1, sfAuthority, cp("Президент Российской").c_str(), 0);
  input.add(new vPrm(value));
  vWordListCondition word(1, 4);
  word.options = 0x01;
  word.addWord(cp("ЗАКОН").c_str());
  input.add(new vPrm(word));
  auto a = ask(*ws, kLaw, RQ_LEXEMSEARCH, input);
  ASSERT_EQ(a->result, 1) << std::hex << a->status;
  ASSERT_GE(a->items.getCount(), 2);

  vSearchScope answered;
  {
    vMemStream* m = a->items.getPrm(0)->openStream();
    ASSERT_TRUE(answered.get(m));
    m->release();
  }
  EXPECT_EQ(answered.flag, 0);
  // Sets of falling relevance within 1..100, no document twice.
  std::set<std::pair<int32_t, int32_t>> seen;
  int32_t last = 101;
  for (int32_t i = 1; i < a->items.getCount(); ++i) {
    vDocSet set = docSetOf(a->items, i);
    EXPECT_LT(set.getRelevance(), last);
    EXPECT_GE(set.getRelevance(), 1);
    last = set.getRelevance();
    for (int32_t k = 0; k < set.count(); ++k) {
      int32_t module = 0;
      const int32_t d = set.at(k, &module);
      EXPECT_TRUE(seen.emplace(module, d).second) << d;
    }
  }

  // The lexems: 0 the value (kind 3), 1 and 2 its words with their names,
  // texts and keyword variants, 3 ЗАКОН with names and keywords only (in
  // the log of the process that searched).
  if (onThisProcess()) {
    const std::string logged = log.text();
    for (const char* line :
         {"Lexem 0 Президент Российской as 3", "Lexem 1 Президент as 2", "Lexem 1 Президент as 0",
          "Lexem 1 Президент as 1", "Lexem 2 Российской as 2", "Lexem 3 ЗАКОН as 0",
          "Lexem 3 ЗАКОН as 2", "Lexem 3 ЗАКОН as 1", "Lexem prepare, elapsed: "})
      EXPECT_NE(logged.find(cp(line)), std::string::npos) << line;
    EXPECT_EQ(logged.find(cp("Lexem 4 ")), std::string::npos);
  }

  // Nothing found: the scope and one empty set.
  vPrmList none;
  none.add(new vPrm(scope));
  vWordListCondition nothing(1, 4);
  nothing.addWord("QQQZZZ");
  none.add(new vPrm(nothing));
  auto empty = ask(*ws, kLaw, RQ_LEXEMSEARCH, none);
  ASSERT_EQ(empty->result, 1);
  ASSERT_EQ(empty->items.getCount(), 2);
  vDocSet set = docSetOf(empty->items, 1);
  EXPECT_EQ(set.count(), 0);
  EXPECT_EQ(set.getRelevance(), -1);
}

TEST_P(SpeedSearchRanks, ModuleStatisticsCountTheModulesSets) {
  auto a = ask(*ws, kLaw, RQ_GETMODULESTATISTICS);
  ASSERT_EQ(a->result, 1) << std::hex << a->status;
  ASSERT_EQ(a->items.getCount(), 1);
  const std::string text = vFromCp1251(a->items.getText(0));
  int32_t all = 0;
  onTheBase([&] {
    vsModule* module = vsModuleBase::moduleById(kLaw);
    ASSERT_NE(module, nullptr);
    all = module->findSortOrderExact(1, 2)->getCount();
  });
  EXPECT_EQ(all, documents);
  // The last update is the day of the newest change the generator dated;
  // the documents of that day are new, each with its text.
  int32_t newest = 0, received = 0;
  for (int32_t i = 0; i < documents; ++i)
    newest = std::max(newest, generator->makeChangeDate(0, i).toYmd());
  for (int32_t i = 0; i < documents; ++i)
    received += generator->makeChangeDate(0, i).toYmd() == newest;
  vDateTime day;
  day.fromYmd(newest);
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "Дата последнего обновления %s\nДокументов в модуле %d\nС текстом в модуле %d\n\n"
                "Принято в последнем обновлении\nНовых документов %d (с текстом %d)\n"
                "Измененных документов 0 (с текстом 0)",
                day.formatDate().c_str(), all, all, received, received);
  EXPECT_EQ(text, expected);
}

TEST_P(SpeedSearchRanks, SimilarDocumentsShareKeywordsAndAreCappedAtTwenty) {
  const uint32_t docNo = generator->getModule(0).docNo(3);
  vPrmList input;
  input.add(new vPrm(int32_t(docNo)));
  auto a = ask(*ws, kLaw, RQ_FINDBYKEYWORDS, input);
  ASSERT_EQ(a->result, 1) << std::hex << a->status;
  ASSERT_EQ(a->items.getCount(), 1);
  vDocSet set = docSetOf(a->items, 0);
  ASSERT_GT(set.count(), 0);
  EXPECT_TRUE(set.count() <= 20 || set.relevanceAt(set.count() - 1) == set.relevanceAt(0));
  EXPECT_FALSE(set.contains(kLaw, int32_t(docNo)));

  // Each answered document has one of the document's keywords.
  ws.reset();
  ASSERT_NO_FATAL_FAILURE(takeBaseBack());
  auto* texts = dynamic_cast<vsTzIndex*>(dbsGetFinder(kLaw, vsIndexTexts));
  ASSERT_NE(texts, nullptr);
  vsModule* law = vsModuleBase::moduleById(kLaw);
  const vsKeywordList keywords = texts->buildKeywordIndex(docNo, law->getCardArchive());
  dbsReleaseFinder(kLaw, vsIndexTexts);
  ASSERT_FALSE(keywords.empty());
  for (int32_t k = 0; k < set.count(); ++k) {
    int32_t module = 0;
    const uint32_t d = uint32_t(set.at(k, &module));
    auto* index = dynamic_cast<vsTzIndex*>(dbsGetFinder(module, vsIndexTexts));
    ASSERT_NE(index, nullptr);
    bool shares = false;
    for (const vsKeyword& keyword : keywords) {
      std::unique_ptr<vLongSet> docs(index->keywordDocuments(keyword.text.c_str(), 0));
      shares = shares || docs->contains(d);
    }
    dbsReleaseFinder(module, vsIndexTexts);
    EXPECT_TRUE(shares) << module << "/" << d;
  }
}

} // namespace

namespace {

TEST_F(SpeedSearchInProcess, SimilarDocumentsNeedTheKeywordFinder) {
  // The base reopened with a texts index that keeps no keywords, and with
  // no word indexes at all: 250 answers nothing, 87 still answers.
  struct Restore {
    int32_t& flags;
    ~Restore() {
      vsInstallTextIndex();
      flags = vsOpenCreate;
    }
  } restore{openFlags};
  struct Case {
    const char* name;
    vsTextIndexMaker maker;
    int32_t flags;
  };
  const Case cases[] = {
      {"a texts index without keywords", nullptr, vsOpenCreate},
      {"no word indexes", nullptr, vsOpenWrite},
  };
  const uint32_t docNo = generator->getModule(0).docNo(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws.reset();
    vsSetTextIndexMaker(c.maker);
    openFlags = c.flags;
    reopenBase();
    ASSERT_FALSE(HasFatalFailure());
    session->unlockBaseRead();
    session = nullptr;
    ws = workstation();
    ASSERT_NE(ws, nullptr);
    vPrmList input;
    input.add(new vPrm(int32_t(docNo)));
    auto a = ask(*ws, kLaw, RQ_FINDBYKEYWORDS, input);
    EXPECT_EQ(a->result, 1) << std::hex << a->status;
    EXPECT_EQ(a->items.getCount(), 0);
    auto stats = ask(*ws, kLaw, RQ_GETMODULESTATISTICS);
    EXPECT_EQ(stats->result, 1) << std::hex << stats->status;
    EXPECT_EQ(stats->items.getCount(), 1);
  }
}

// Modules without documents, so without change records.
class EmptyModules : public service_test::RoadTest {
 protected:
  EmptyModules() : RoadTest(0) {}
};
using EmptyModuleStatistics = service_test::OnRoads<EmptyModules>;

TEST_P(EmptyModuleStatistics, AModuleWithoutChangeRecordsAnswersTheFirstDateAndZeros) {
  auto ws = workstation();
  ASSERT_NE(ws, nullptr);
  auto a = ask(*ws, kLaw, RQ_GETMODULESTATISTICS);
  ASSERT_EQ(a->result, 1) << std::hex << a->status;
  ASSERT_EQ(a->items.getCount(), 1);
  EXPECT_EQ(vFromCp1251(a->items.getText(0)),
            "Дата последнего обновления 01.01.1901\nДокументов в модуле 0\nС текстом в модуле "
            "0\n\nПринято в последнем обновлении\nНовых документов 0 (с текстом 0)\n"
            "Измененных документов 0 (с текстом 0)");
}

VLAW_ON_ROADS(SpeedSearch);
VLAW_ON_ROADS(SpeedSearchRanks);
VLAW_ON_ROADS(EmptyModuleStatistics);

} // namespace
