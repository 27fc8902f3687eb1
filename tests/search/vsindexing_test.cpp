// Module indexing (request 20) and the index summary (request 62) on a
// generated module: after the first pass, and after documents are stored,
// changed and deleted and the pass runs again, every word of the names and
// texts indexes holds exactly the documents whose current name or text
// Python's own splitting of the same bytes gives it. A child killed with
// SIGKILL anywhere in a pass leaves each index in its old or its new state,
// and the next pass completes it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "foundation/vbytes.h"
#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"
#include "foundation/vhandle.h"
#include "foundation/vprm.h"
#include "search/python_words.h"
#include "search/search_module_fixture.h"
#include "search/vstzindex.h"
#include "searchcore/vmorph.h"
#include "searchcore/vsword.h"
#include "storage/vscardsections.h"
#include "storage/vsdocarchive.h"

namespace {

using search_test::cp;
using search_test::SearchModuleTest;

using WordMap = std::map<std::string, std::set<uint32_t>>;

// Every live word of an index with its documents, read from its files.
WordMap wordsOf(vsWordIndex* index) {
  WordMap out;
  if (!index || !index->isLoaded()) return out;
  vsWord entry;
  for (int32_t more = index->firstLive(&entry); more; more = index->nextMatch(&entry)) {
    std::unique_ptr<vLongSet> set(index->documentsOf(&entry));
    EXPECT_NE(set, nullptr) << entry.getText();
    if (set) out[entry.getText()] = search_test::setOf(*set);
  }
  return out;
}

class IndexingTest : public SearchModuleTest {
 protected:
  IndexingTest() : SearchModuleTest(30) {}

  // Request 20 as the module-operation handler passes it: item 0 (0 index,
  // 1 listings) and the sink's handle.
  int32_t indexModule(int32_t dump = 0) {
    vHandleScope<vProgressSink> handle(&sink);
    vPrmList input;
    input.add(new vPrm(dump));
    input.add(new vPrm(int32_t(handle.get())));
    sink.texts.clear();
    return search->indexModule(moduleId(), &input);
  }

  // What Python makes of the current names and texts of the module.
  std::map<int32_t, WordMap> expectedWords() {
    std::vector<search_test::PythonText> texts;
    vsDocArchive* archive = session->getTextArchive(moduleId());
    for (uint32_t docNo : docNumbers()) {
      texts.push_back({docNo, vsIndexHeaders, docName(docNo)});
      vMemStream body(1024, 1024);
      if (archive && archive->exists(docNo) && archive->get(&body, docNo, session, vInfinite))
        texts.push_back(
            {docNo, vsIndexTexts,
             std::string(reinterpret_cast<const char*>(body.getBuffer()), body.getContentSize())});
    }
    std::map<int32_t, WordMap> out;
    for (const search_test::PythonWord& w : search_test::pythonWords(dir.path(), texts))
      out[w.kind][w.word].insert(w.doc);
    return out;
  }

  void expectIndexesMatchPython(const char* when) {
    std::map<int32_t, WordMap> expected = expectedWords();
    ASSERT_GT(expected[vsIndexTexts].size(), 100u) << when;
    for (int32_t kind : {vsIndexHeaders, vsIndexTexts}) {
      const WordMap got = wordsOf(dbsGetFinder(moduleId(), kind));
      EXPECT_EQ(got.size(), expected[kind].size()) << when << " kind " << kind;
      for (const auto& [word, docs] : expected[kind])
        EXPECT_EQ(got.count(word) ? got.at(word) : std::set<uint32_t>{}, docs)
            << when << " kind " << kind << " word " << vFromCp1251(word);
      for (const auto& [word, docs] : got)
        EXPECT_TRUE(expected[kind].count(word))
            << when << " kind " << kind << " extra word " << vFromCp1251(word);
    }
  }

  // The newest change date of the module's documents.
  uint32_t newestDate() {
    uint32_t newest = 0;
    for (uint32_t docNo : docNumbers()) {
      const auto r = doc(docNo);
      newest = std::max({newest, r.textDate, r.nameDate});
    }
    return newest;
  }

  // Generated document `from` stored under number `docNo` (0: a new one),
  // its name and body dated `date`.
  uint32_t storeAs(int32_t from, uint32_t docNo, const vDateTime& date) {
    std::unique_ptr<vsCard> card = makeCard(from);
    for (int32_t id : {vsFieldBody, 6})
      if (vsFieldValue* value = card->getValue(id)) value->setDate(date);
    card->setDocNo(docNo);
    EXPECT_EQ(store(*card, date), 1);
    return card->getDocNo();
  }

  // Stores one new document, changes two and deletes one, each change a
  // second after the last.
  void changeDocuments() {
    vDateTime date;
    date.setSeconds(newestDate() + 3600);
    const std::vector<uint32_t> numbers = docNumbers();
    storeAs(3, 0, date);
    date.nextSecond();
    storeAs(7, numbers[1], date);
    date.nextSecond();
    storeAs(12, numbers[5], date);
    date.nextSecond();
    ASSERT_EQ(erase(numbers[9], date), 1);
    reopen();
  }

  docstore_test::TextSink sink;
};

TEST_F(IndexingTest, IncrementalPassesGiveEveryWordTheDocumentsPythonFinds) {
  ASSERT_EQ(indexModule(), 1) << search->getCode();
  EXPECT_TRUE(sink.has(cp("Индексация названий документов успешно завершена.")));
  EXPECT_TRUE(sink.has(cp("Индексация текстов документов успешно завершена.")));
  expectIndexesMatchPython("first pass");

  changeDocuments();
  ASSERT_EQ(indexModule(), 1);
  EXPECT_TRUE(sink.has(cp("Индексация текстов документов успешно завершена.")));
  expectIndexesMatchPython("after store, change and delete");
  // A document deleted is in no word.
  // Nothing changed since: the passes find no document.
  ASSERT_EQ(indexModule(), 1);
  EXPECT_TRUE(sink.has(cp("Индексация названий документов завершена с ошибками.")));
  EXPECT_TRUE(sink.has(cp("Индексация текстов документов завершена с ошибками.")));

  // The program starts again: the same answers from the files.
  reopenBase();
  reopen();
  expectIndexesMatchPython("after a restart");
}

TEST_F(IndexingTest, ListingsWriteTheWordsWithTheirDocumentCounts) {
  ASSERT_EQ(indexModule(), 1);
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const int32_t done = indexModule(1);
  std::filesystem::current_path(cwd);
  ASSERT_EQ(done, 1);
  EXPECT_TRUE(sink.has(cp("Выгрузка индексов завершена")));
  for (auto [kind, file] :
       {std::pair{vsIndexHeaders, "wordname.txt"}, std::pair{vsIndexTexts, "wordtext.txt"}}) {
    std::string expected;
    for (const auto& [word, docs] : wordsOf(dbsGetFinder(moduleId(), kind)))
      expected += word + "\t" + std::to_string(docs.size()) + "\r\n";
    EXPECT_EQ(storage_test::readFile(dir.path() + "/" + file), expected) << file;
  }
}

// Request 62: the currency, the number of words of each index and the
// documents still to index, as texts.
TEST_F(IndexingTest, SummaryGivesTheIndexesRealFigures) {
  auto summary = [&] {
    vPrmList out;
    EXPECT_EQ(search->indexSummary(moduleId(), nullptr, &out), 1);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < out.getCount(); ++i) texts.push_back(vFromCp1251(out.getText(i)));
    return texts;
  };
  const std::string all = std::to_string(documents);
  const std::vector<std::string> before = summary();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[0],
            "Индекс названий\nАктуальность : 01.01.1901 00:00:00\nСлов в индексе : 0\n"
            "Документов для индексации : " +
                all);
  EXPECT_EQ(before[2],
            "Индекс ссылок\nАктуальность : 01.01.1901 00:00:00\n"
            "Документов для индексации : " +
                all);

  ASSERT_EQ(indexModule(), 1);
  changeDocuments();
  // The figures read from the files themselves: the mask file's currency
  // and word count.
  for (const auto& [item, kind, title, base] :
       {std::tuple{0, vsIndexHeaders, "Индекс названий", "indexhdr"},
        std::tuple{1, vsIndexTexts, "Индекс текстов", "indextxt"}}) {
    const std::string mask = storage_test::readFile(folder() + base + ".msk");
    ASSERT_GE(mask.size(), 12u);
    const auto* header = reinterpret_cast<const uint8_t*>(mask.data());
    vDateTime currency;
    currency.setSeconds(vGetLe32(header + 4));
    const uint32_t words = vGetLe32(header + 8);
    EXPECT_GT(words, 10u);
    // One new, two changed, one deleted document wait for the next pass.
    const std::string expected =
        std::string(title) + "\nАктуальность : " + currency.formatDate().c_str() + " " +
        currency.formatTime().c_str() + "\nСлов в индексе : " + std::to_string(words) +
        "\nДокументов для индексации : 4";
    EXPECT_EQ(summary()[size_t(item)], expected) << title;
  }
  ASSERT_EQ(indexModule(), 1);
  EXPECT_NE(summary()[1].find("Документов для индексации : 0"), std::string::npos);
}

// ---------------------------------------------------------------- kill trials

// Where a child kills itself: at its n-th progress notification, or at the
// n-th step of swapping in new index files (three steps per swap).
int32_t killAtNotice = 0;
int32_t killAtSwap = 0;
int32_t notices = 0;
int32_t swaps = 0;

class KillingSink : public docstore_test::TextSink {
 public:
  int32_t notify(vStatus* s, uint32_t code, vProgressArg a, vProgressArg b, int32_t f) override {
    if (++notices == killAtNotice) ::kill(::getpid(), SIGKILL);
    if (code == PROGRESS_TEXT) noticesBefore.push_back(notices);
    return TextSink::notify(s, code, a, b, f);
  }
  // For each text: the notices up to and including it.
  std::vector<int32_t> noticesBefore;
};

void killingSwap(int32_t) {
  if (++swaps == killAtSwap) ::kill(::getpid(), SIGKILL);
}

class IndexKillTest : public IndexingTest {
 protected:
  // The words of the names and texts indexes and of the keyword dictionary.
  std::vector<WordMap> state() {
    vsWordIndex* texts = dbsGetFinder(moduleId(), vsIndexTexts);
    auto* withKeywords = dynamic_cast<vsTzIndex*>(texts);
    EXPECT_NE(withKeywords, nullptr);
    return {wordsOf(dbsGetFinder(moduleId(), vsIndexHeaders)), wordsOf(texts),
            wordsOf(withKeywords ? withKeywords->getKeywords() : nullptr)};
  }
  // The bytes of every index file of the module folder, and of the card
  // archive's files (named "arx/...") when asked.
  std::map<std::string, std::string> indexFiles(bool withCards = false) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder())) {
      const std::string name = e.path().filename();
      if (name.rfind("indexhdr.", 0) == 0 || name.rfind("indextxt.", 0) == 0 ||
          name.rfind("keywords.", 0) == 0)
        out[name] = storage_test::readFile(e.path());
    }
    for (const auto& e : std::filesystem::directory_iterator(folder() + "arx")) {
      const std::string name = e.path().filename();
      if (withCards && name.rfind("cards.", 0) == 0)
        out["arx/" + name] = storage_test::readFile(e.path());
    }
    return out;
  }
  void putBack(const std::map<std::string, std::string>& files) {
    for (const auto& [name, bytes] : indexFiles())
      std::filesystem::remove(std::filesystem::path(folder()) / name);
    for (const auto& [name, bytes] : files) storage_test::writeFile(folder() + name, bytes);
  }
  void closeBase() {
    session->unlockBaseRead();
    session = nullptr;
    dbsDestroyBase();
    resetEngine();
  }
  void openAgain() {
    openBase();
    selectLaw();
    reopen();
  }

  // A child indexes the module and kills itself at the point given; the
  // exit status.
  int runChild(int32_t notice, int32_t swap) {
    closeBase();
    const pid_t pid = ::fork();
    if (pid == 0) {
      killAtNotice = notice;
      killAtSwap = swap;
      notices = swaps = 0;
      vsWordIndex::setSwapHook(killingSwap);
      openBase();
      if (!session) _exit(2);
      search->checkModule(moduleId());
      KillingSink killing;
      vHandleScope<vProgressSink> handle(&killing);
      vPrmList input;
      input.add(new vPrm(int32_t(0)));
      input.add(new vPrm(int32_t(handle.get())));
      _exit(search->indexModule(moduleId(), &input) == 1 ? 0 : 3);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    openAgain();
    return status;
  }
};

TEST_F(IndexKillTest, AChildKilledInAPassLeavesOldOrNewIndexesAndTheNextPassCompletes) {
  ASSERT_EQ(indexModule(), 1);
  changeDocuments();
  const std::vector<WordMap> before = state();
  closeBase();
  const std::map<std::string, std::string> oldFiles = indexFiles();
  openAgain();

  // The whole pass once, counting its notifications and swap steps.
  KillingSink counting;
  {
    vHandleScope<vProgressSink> handle(&counting);
    vPrmList input;
    input.add(new vPrm(int32_t(0)));
    input.add(new vPrm(int32_t(handle.get())));
    notices = swaps = 0;
    killAtNotice = killAtSwap = 0;
    vsWordIndex::setSwapHook(killingSwap);
    ASSERT_EQ(search->indexModule(moduleId(), &input), 1);
    vsWordIndex::setSwapHook(nullptr);
  }
  // The word passes' notices: the link pass after them finds nothing left
  // to do in a child, since its index is not put back between trials.
  const auto linkPass =
      std::find(counting.texts.begin(), counting.texts.end(), vToCp1251("Индексация ссылок"));
  ASSERT_NE(linkPass, counting.texts.end());
  const int32_t allNotices = counting.noticesBefore[size_t(linkPass - counting.texts.begin())];
  const int32_t allSwaps = swaps;
  ASSERT_EQ(allSwaps, 9) << "names, keywords and texts: three steps each";
  const std::vector<WordMap> after = state();
  ASSERT_NE(before[1], after[1]);

  std::vector<std::pair<int32_t, int32_t>> points;
  for (int32_t s = 1; s <= allSwaps; ++s) points.push_back({0, s});
  // Every swap step (where the old files give way to the new) and four
  // moments spread over the pass's notices.
  for (int32_t n = 1; n < allNotices; n += std::max(1, allNotices / 4)) points.push_back({n, 0});
  for (const auto& [notice, swap] : points) {
    const std::string trial =
        "killed at notice " + std::to_string(notice) + ", swap step " + std::to_string(swap);
    closeBase();
    putBack(oldFiles);
    openAgain();

    const int status = runChild(notice, swap);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << trial;
    const std::vector<WordMap> found = state();
    for (size_t i = 0; i < found.size(); ++i)
      EXPECT_TRUE(found[i] == before[i] || found[i] == after[i]) << trial << ", index " << i;
    ASSERT_EQ(indexModule(), 1) << trial;
    EXPECT_EQ(state(), after) << trial;
  }
}

// The texts pass on several threads (VLAW_INDEX_THREADS) writes the bytes
// the pass on one thread writes: word indexes, keyword dictionary and cards,
// on the first pass and on one after store, change and delete.
TEST_F(IndexKillTest, APassOnSeveralThreadsWritesTheFilesOfThePassOnOne) {
  const char* kept = std::getenv("VLAW_INDEX_THREADS");
  const std::string keptThreads = kept ? kept : "";
  namespace fs = std::filesystem;
  closeBase();
  const std::string start = dir.path() + "/unindexed";
  fs::copy(folder(), start, fs::copy_options::recursive);
  std::vector<std::map<std::string, std::string>> expected;
  for (const char* threads : {"1", "2", "6"}) {
    fs::remove_all(folder());
    fs::copy(start, folder(), fs::copy_options::recursive);
    ::setenv("VLAW_INDEX_THREADS", threads, 1);
    openAgain();
    std::vector<std::map<std::string, std::string>> files;
    for (int32_t pass = 0; pass < 2; ++pass) {
      if (pass == 1) changeDocuments();
      ASSERT_EQ(indexModule(), 1) << threads;
      closeBase();
      files.push_back(indexFiles(true));
      openAgain();
    }
    ASSERT_TRUE(files[0].count("arx/cards.ad") && files[0].count("keywords.dct"));
    if (expected.empty()) expected = files;
    for (size_t pass = 0; pass < files.size(); ++pass)
      EXPECT_TRUE(files[pass] == expected[pass]) << threads << " threads, pass " << pass + 1;
    closeBase();
  }
  if (kept)
    ::setenv("VLAW_INDEX_THREADS", keptThreads.c_str(), 1);
  else
    ::unsetenv("VLAW_INDEX_THREADS");
  openAgain();
}

// ---------------------------------------------------------------- keywords

// Keyword steps on a texts index of its own, with a card archive beside it;
// the morphology is put away so that every word is its own normal form.
class KeywordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hadMorphology = morphDictionary() != nullptr;
    morphUnload();
    cards.create((dir.path() + "/card").c_str(), 128, 0x500000);
  }
  void TearDown() override {
    if (hadMorphology) morphLoad(nullptr);
  }

  std::unique_ptr<vsTzIndex> makeIndex(const std::string& ignore = "") {
    if (!ignore.empty()) storage_test::writeFile(dir.path() + "/ignore.txt", cp(ignore.c_str()));
    return std::make_unique<vsTzIndex>((dir.path() + "/indextxt").c_str());
  }
  // A card holding only the document's name.
  void putCard(uint32_t docNo, const std::string& name) {
    vMemStream card(1024, 1024);
    const std::string text = "[DocName]\r\nCount=1\r\nValue1=" + cp(name.c_str()) + "\r\n\r\n";
    card.writeBlock(text.data(), uint32_t(text.size()));
    card.seek(0);
    ASSERT_TRUE(cards.put(&card, docNo, 0, nullptr, vInfinite));
  }
  // The [Keywords] lines of the stored card.
  std::map<std::string, int32_t> cardKeywords(uint32_t docNo) {
    vMemStream stored(1024, 1024);
    EXPECT_TRUE(cards.get(&stored, docNo, nullptr, vInfinite));
    stored.seek(0);
    std::unique_ptr<vsCardSections> sections(vsCardSections::create(&stored));
    std::map<std::string, int32_t> out;
    vIniSection* section = sections->findSection("Keywords");
    for (int32_t i = 0; section && i < section->getCount(); ++i)
      out[vFromCp1251(section->line(i)->key())] = std::atoi(section->line(i)->value().c_str());
    return out;
  }
  void index(vsTzIndex& ix, uint32_t docNo, const std::string& text) {
    std::string words = cp(text.c_str());
    ix.addText(words.data(), 100, docNo);
    ASSERT_EQ(ix.buildKeywords(docNo, &cards, nullptr), 1);
  }

  docstore_test::ScratchFolder dir;
  vsDocArchive cards;
  bool hadMorphology = false;
};

// Distinct words that contain no other: three letters from a set of
// consonants, numbered in base 20.
std::string plainWord(int32_t n) {
  static const char* letters[] = {"Б", "В", "Г", "Д", "Ж", "З", "К", "Л", "М", "Н",
                                  "П", "Р", "С", "Т", "Ф", "Х", "Ц", "Ч", "Ш", "Щ"};
  return std::string(letters[n / 400 % 20]) + letters[n / 20 % 20] + letters[n % 20] + "Ъ";
}

TEST_F(KeywordTest, WeightsAreSharesOfTheDocumentsWordsInThousandths) {
  std::unique_ptr<vsTzIndex> ix = makeIndex();
  // 200 words: one of them 6 times, 194 others once; the name adds nothing
  // new.
  std::string text;
  for (int32_t i = 0; i < 6; ++i) text += "ЖЖЖЫ ";
  for (int32_t i = 0; i < 194; ++i) text += plainWord(i) + " ";
  putCard(1000, "");
  index(*ix, 1000, text);
  EXPECT_EQ(cardKeywords(1000), (std::map<std::string, int32_t>{{"$Count$", 200}, {"ЖЖЖЫ", 30}}));

  // A word of the name counts 50 per occurrence, even when the text never
  // has it: 50 x 1000 / (100 + 2) = 490.
  putCard(1001, "Сводный ХХХЫ");
  text.clear();
  for (int32_t i = 0; i < 100; ++i) text += plainWord(i) + " ";
  index(*ix, 1001, text);
  EXPECT_EQ(cardKeywords(1001),
            (std::map<std::string, int32_t>{{"$Count$", 102}, {"СВОДНЫЙ", 490}, {"ХХХЫ", 490}}));

  // A shorter word takes the counts of the longer ones that contain it.
  putCard(1002, "");
  text = "ЗАКОН ЗАКОН ЗАКОНОДАТЕЛЬСТВО ЗАКОНОДАТЕЛЬСТВО ЗАКОНОДАТЕЛЬСТВО";
  for (int32_t i = 0; i < 45; ++i) text += " " + plainWord(i);
  index(*ix, 1002, text);
  EXPECT_EQ(cardKeywords(1002), (std::map<std::string, int32_t>{
                                    {"$Count$", 50}, {"ЗАКОН", 100}, {"ЗАКОНОДАТЕЛЬСТВО", 60}}));

  // Keywords become searchable with the commit of the texts index.
  vLongSet reindexed(64, 64);
  for (uint32_t d : {1000u, 1001u, 1002u}) reindexed.add(d);
  ASSERT_EQ(ix->commit(&reindexed), 1);
  auto docs = [&](const char* word) {
    std::unique_ptr<vLongSet> set(ix->keywordDocuments(cp(word).c_str(), 0));
    return search_test::setOf(*set);
  };
  EXPECT_EQ(docs("ЖЖЖЫ"), (std::set<uint32_t>{1000}));
  EXPECT_EQ(docs("ЗАКОН"), (std::set<uint32_t>{1002}));
  EXPECT_EQ(docs("ЗАКО"), (std::set<uint32_t>{})) << "a prefix of a keyword is none";
  EXPECT_EQ(docs(plainWord(1).c_str()), (std::set<uint32_t>{})) << "met once: no keyword";

  // Read back: largest weight first.
  const vsKeywordList list = ix->buildKeywordIndex(1002, &cards);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].text, cp("ЗАКОН"));
  EXPECT_EQ(list[0].weight, 100);
  EXPECT_EQ(list[1].weight, 60);

  // The document indexed again with other words loses its old keywords.
  putCard(1000, "");
  text.clear();
  for (int32_t i = 0; i < 10; ++i) text += "ЩЩЩЫ ";
  index(*ix, 1000, text);
  reindexed.clear();
  reindexed.add(1000);
  ASSERT_EQ(ix->commit(&reindexed), 1);
  EXPECT_EQ(docs("ЖЖЖЫ"), (std::set<uint32_t>{}));
  EXPECT_EQ(docs("ЩЩЩЫ"), (std::set<uint32_t>{1000}));
}

TEST_F(KeywordTest, CardsOfAPassGoInWithItsCommitAsSingleStepsWriteThem) {
  // Documents of a pass, one of them twice (its second text holds); their
  // cards read ahead and written in batches end up as keyword steps one at a
  // time leave them in a second archive.
  struct Step {
    uint32_t doc;
    std::string text;
  };
  std::vector<Step> steps;
  for (uint32_t d = 0; d < 700; ++d) {
    std::string text;
    for (int32_t i = 0; i < 12; ++i) text += plainWord(int32_t(d * 7 + uint32_t(i) % 4)) + " ";
    steps.push_back({1000 + d, text});
  }
  steps.push_back({1003, "ЩЩЩЫ ЩЩЩЫ ЖЖЖЫ ЖЖЖЫ ЖЖЖЫ"});

  vsDocArchive single;
  ASSERT_TRUE(single.create((dir.path() + "/single").c_str(), 128, 0x500000));
  std::vector<uint32_t> numbers;
  for (const Step& step : steps) numbers.push_back(step.doc);
  for (uint32_t d = 1000; d < 1700; ++d) {
    putCard(d, "Имя " + plainWord(int32_t(d % 50)));
    vMemStream card(1024, 1024);
    ASSERT_TRUE(cards.get(&card, d, nullptr, vInfinite));
    card.seek(0);
    ASSERT_TRUE(single.put(&card, d, 0, nullptr, vInfinite));
  }

  std::unique_ptr<vsTzIndex> pass = makeIndex();
  vsTzIndex alone("");
  pass->expectDocuments(numbers, &cards);
  vLongSet reindexed(64, 64);
  for (const Step& step : steps) {
    std::string words = cp(step.text.c_str());
    pass->addText(words.data(), 100, step.doc);
    char none[1] = {0};
    ASSERT_EQ(pass->indexDocumentExtras(step.doc, &cards, none), 1) << step.doc;
    words = cp(step.text.c_str());
    alone.addText(words.data(), 100, step.doc);
    ASSERT_EQ(alone.buildKeywords(step.doc, &single, nullptr), 1) << step.doc;
    reindexed.add(step.doc);
  }
  ASSERT_EQ(pass->commit(&reindexed), 1);
  for (const Step& step : steps) {
    vMemStream a(1024, 1024), b(1024, 1024);
    ASSERT_TRUE(cards.get(&a, step.doc, nullptr, vInfinite)) << step.doc;
    ASSERT_TRUE(single.get(&b, step.doc, nullptr, vInfinite)) << step.doc;
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(a.getBuffer()), a.getContentSize()),
              std::string(reinterpret_cast<const char*>(b.getBuffer()), b.getContentSize()))
        << step.doc;
  }
  // The second text's keywords replaced the first's.
  const std::map<std::string, int32_t> last = cardKeywords(1003);
  EXPECT_EQ(last.count("ЖЖЖЫ"), 1u);
  EXPECT_EQ(last.count(plainWord(3 * 7)), 0u);
  std::unique_ptr<vLongSet> set(pass->keywordDocuments(cp("ЖЖЖЫ").c_str(), 0));
  EXPECT_EQ(search_test::setOf(*set), (std::set<uint32_t>{1003}));
}

// The steps of index swaps and of card writes a test sees, in order; both
// hooks are plain functions.
std::vector<std::string> stepsSeen;
std::mutex stepsSeenLock;
void swapStepSeen(int32_t step) {
  std::lock_guard<std::mutex> hold(stepsSeenLock);
  stepsSeen.push_back("swap " + std::to_string(step));
}
void cardStepSeen(int32_t step) {
  // Slowed down, well past the keyword dictionary's merge.
  if (step == 1) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::lock_guard<std::mutex> hold(stepsSeenLock);
  stepsSeen.push_back("cards " + std::to_string(step));
}

TEST_F(KeywordTest, ThePassCardsAreWrittenBeforeTheKeywordDictionaryGoesIn) {
  // The cards left waiting until the commit are written while both indexes
  // merge; the keyword dictionary's files (swapped in first) wait for them.
  std::vector<uint32_t> numbers;
  for (uint32_t d = 1000; d < 1900; ++d) {
    putCard(d, "Имя " + plainWord(int32_t(d % 50)));
    numbers.push_back(d);
  }
  std::unique_ptr<vsTzIndex> ix = makeIndex();
  ix->expectDocuments(numbers, &cards);
  vLongSet reindexed(64, 64);
  for (uint32_t d : numbers) {
    std::string words = cp((plainWord(int32_t(d)) + " " + plainWord(int32_t(d)) + " ЩЩЩЫ").c_str());
    ix->addText(words.data(), 100, d);
    char none[1] = {0};
    ASSERT_EQ(ix->indexDocumentExtras(d, &cards, none), 1) << d;
    reindexed.add(d);
  }
  stepsSeen.clear();
  vsDocArchive::setCommitStepHook(cardStepSeen);
  vsWordIndex::setSwapHook(swapStepSeen);
  const int32_t committed = ix->commit(&reindexed);
  vsWordIndex::setSwapHook(nullptr);
  vsDocArchive::setCommitStepHook(nullptr);
  ASSERT_EQ(committed, 1);
  // One batch of cards, then the keyword dictionary, then the texts index.
  const std::vector<std::string> expected = {"cards 1", "cards 2", "cards 3", "cards 4", "swap 1",
                                             "swap 2",  "swap 3",  "swap 1",  "swap 2",  "swap 3"};
  EXPECT_EQ(stepsSeen, expected);
  for (uint32_t d : {1000u, 1500u, 1899u}) {
    EXPECT_EQ(cardKeywords(d).count(plainWord(int32_t(d))), 1u) << d;
    std::unique_ptr<vLongSet> set(
        ix->keywordDocuments(cp(plainWord(int32_t(d)).c_str()).c_str(), 0));
    EXPECT_EQ(search_test::setOf(*set), (std::set<uint32_t>{d})) << d;
  }
}

// The card the whole INI rebuild gives: the original card's sections
// without any [Keywords], then the keyword lines set one by one.
std::string rebuiltCard(const std::string& original,
                        const std::map<std::string, std::string>& lines) {
  vMemStream in(1024, 1024);
  in.writeBlock(original.data(), uint32_t(original.size()));
  in.seek(0);
  std::unique_ptr<vsCardSections> card(vsCardSections::create(&in));
  while (card->deleteSection("Keywords")) {}
  for (const auto& [key, value] : lines) card->setString("Keywords", key.c_str(), value.c_str());
  card->setModified(true);
  vMemStream out(1024, 1024);
  EXPECT_TRUE(card->write(&out));
  return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
}

TEST_F(KeywordTest, ACardGetsTheBytesOfTheWholeIniRebuild) {
  // A card in its writer's form is edited as text, any other read and
  // written whole; either way the bytes must be those of deleting the
  // section and setting its lines through the card, and a card the text
  // edit takes must come out as it does through the full reading (forced by
  // a comment line in front, which the reading drops).
  struct Case {
    const char* name;
    std::string card;
    std::string text;
    const char* separators; // null: the default list
    const char* keyword;    // one the card must list, or null
  };
  const std::string words = "ЖЖЖЫ ЖЖЖЫ ЖЖЖЫ ЩЩЩЫ ЩЩЩЫ ЗАКОН ЗАКОН ЗАКОНОДАТЕЛЬСТВО";
  const Case cases[] = {
      {"name only", "[DocName]\r\nCount=1\r\nValue1=Закон о ЖЖЖЫ\r\n\r\n", words, nullptr, "ЖЖЖЫ"},
      {"keywords first, between sections in other case and last",
       "[Keywords]\r\n$Count$=3\r\nСТАРОЕ=500\r\n\r\n[DocName]\r\nCount=1\r\nValue1=Имя "
       "ЖЖЖЫ\r\n\r\n"
       "[keywords]\r\nЕЩЕ=1\r\n\r\n[Other]\r\nA=1\r\nb=2 'x'\r\nC=\r\n\r\n[KEYWORDS]\r\n\r\n",
       words, nullptr, "ЗАКОН"},
      {"keywords and sections out of key order",
       "[Keywords]\r\n$Count$=3\r\nСТАРОЕ=500\r\n\r\n[DocName]\r\nValue1=Имя\r\nCount=1\r\n\r\n"
       "[keywords]\r\nЕЩЕ=1\r\n\r\n[Other]\r\nB=2\r\nA=1\r\n\r\n",
       words, nullptr, "ЗАКОН"},
      {"head line, comments, blanks, quotes, end mark and body",
       "<!><HTML><HEAD><META HTTP-EQUIV=\"Card\" CONTENT='\r\n[Template]\r\nID=7\r\n\r\n"
       "; note\r\n[DocName]\r\n  Value1 =  \"ЗАКОН\"  \r\nCount=1\r\nlinked=True\r\n\r\n"
       "[]\r\n\r\n'></HEAD>\r\n<P>body</P>",
       words, nullptr, nullptr},
      {"no sections at all", "", words, nullptr, "ЩЩЩЫ"},
      {"a key twice in other case", "[DocName]\r\nVALUE1=ЖЖЖЫ\r\nvalue1=ЩЩЩЫ\r\n\r\n", words,
       nullptr, nullptr},
      {"lone LF line ends", "[DocName]\nCount=1\nValue1=ЗАКОН\n\n", words, nullptr, nullptr},
      {"a quoted value", "[DocName]\r\nValue1='ЗАКОН ЖЖЖЫ'\r\n\r\n", words, nullptr, nullptr},
      {"no empty line at the end", "[DocName]\r\nValue1=ЩЩЩЫ\r\n", words, nullptr, nullptr},
      {"a lone CR in a value", "[DocName]\r\nValue1=ЖЖЖЫ\rЩЩЩЫ\r\n\r\n", words, nullptr, nullptr},
      {"blanks around the equals sign", "[DocName]\r\nValue1 =ЖЖЖЫ\r\n\r\n", words, nullptr,
       nullptr},
      {"the name in a second [DocName] only",
       "[DocName]\r\nCount=\r\n\r\n[docname]\r\nValue1=ЖЖЖЫ\r\n\r\n", words, nullptr, nullptr},
      {"a word holding CR, which no line can", "[DocName]\r\nValue1=x\r\n\r\n",
       "ААА\rБББ ААА\rБББ ВВВ", " ", "ААА БББ"},
      {"no keyword above its floor", "[DocName]\r\nValue1=x\r\n\r\n", "ЖЖЖЫ ЩЩЩЫ", nullptr,
       nullptr},
  };
  auto storedCard = [&](uint32_t docNo) {
    vMemStream stored(1024, 1024);
    EXPECT_TRUE(cards.get(&stored, docNo, nullptr, vInfinite)) << docNo;
    return std::string(reinterpret_cast<const char*>(stored.getBuffer()), stored.getContentSize());
  };
  auto stepOn = [&](uint32_t docNo, const std::string& original, const Case& c) {
    std::unique_ptr<vsTzIndex> ix = makeIndex();
    if (c.separators) ix->setSeparators(c.separators);
    vMemStream card(1024, 1024);
    card.writeBlock(original.data(), uint32_t(original.size()));
    EXPECT_TRUE(cards.put(&card, docNo, 0, nullptr, vInfinite)) << c.name;
    index(*ix, docNo, c.text);
    return storedCard(docNo);
  };
  uint32_t docNo = 1000;
  for (const Case& c : cases) {
    const std::string original = cp(c.card.c_str());
    const std::string made = stepOn(docNo, original, c);
    EXPECT_EQ(made, stepOn(docNo + 1, "; full reading\r\n" + original, c)) << c.name;

    vMemStream stored(1024, 1024);
    stored.writeBlock(made.data(), uint32_t(made.size()));
    stored.seek(0);
    std::unique_ptr<vsCardSections> sections(vsCardSections::create(&stored));
    vIniSection* keywords = sections->findSection("Keywords");
    ASSERT_NE(keywords, nullptr) << c.name;
    std::map<std::string, std::string> lines;
    for (int32_t i = 0; i < keywords->getCount(); ++i)
      lines[keywords->line(i)->key()] = keywords->line(i)->value().c_str();
    EXPECT_EQ(made, rebuiltCard(original, lines)) << c.name;
    if (c.keyword) {
      EXPECT_EQ(lines.count(cp(c.keyword)), 1u) << c.name;
    }

    // Indexed again with the same words: the keywords are the same and the
    // card is left alone (a changed stored form would show it).
    std::unique_ptr<vsTzIndex> ix = makeIndex();
    if (c.separators) ix->setSeparators(c.separators);
    const std::string odd = made + "; kept\r\n";
    vMemStream again(1024, 1024);
    again.writeBlock(odd.data(), uint32_t(odd.size()));
    ASSERT_TRUE(cards.put(&again, docNo, 0, nullptr, vInfinite)) << c.name;
    index(*ix, docNo, c.text);
    EXPECT_EQ(storedCard(docNo), odd) << c.name;
    docNo += 2;
  }
}

TEST_F(KeywordTest, StopWordsMatchOnlyAsIndexedWordsAreWritten) {
  // Upper case is the indexed form; the lower-case line is never matched.
  std::unique_ptr<vsTzIndex> ix = makeIndex("  ЖЖЖЫ \n\nщщщы\n");
  putCard(1000, "");
  index(*ix, 1000, "ЖЖЖЫ ЖЖЖЫ ЖЖЖЫ ЩЩЩЫ ЩЩЩЫ " + plainWord(0) + " " + plainWord(1));
  EXPECT_EQ(cardKeywords(1000), (std::map<std::string, int32_t>{{"$Count$", 7}, {"ЩЩЩЫ", 285}}));
}

TEST_F(KeywordTest, ACardWithManyKeywordsGivesItsTwentyFiveHeaviest) {
  std::unique_ptr<vsTzIndex> ix = makeIndex();
  std::string section = "[Keywords]\r\n$Count$=1000\r\n";
  for (int32_t i = 0; i < 40; ++i)
    section += cp(plainWord(i).c_str()) + "=" + std::to_string(100 + i) + "\r\n";
  vMemStream card(1024, 1024);
  card.writeBlock(section.data(), uint32_t(section.size()));
  card.seek(0);
  ASSERT_TRUE(cards.put(&card, 1000, 0, nullptr, vInfinite));
  const vsKeywordList list = ix->buildKeywordIndex(1000, &cards);
  ASSERT_EQ(list.size(), 25u);
  EXPECT_EQ(list.front().weight, 139);
  EXPECT_EQ(list.back().weight, 115);
  // No card: no keywords, and the counters start again.
  EXPECT_TRUE(ix->buildKeywordIndex(1001, &cards).empty());
  std::string words = cp("ЖЖЖЫ ЖЖЖЫ");
  ix->addText(words.data(), 100, 1001);
  EXPECT_EQ(ix->buildKeywords(1001, &cards, nullptr), 1);
  EXPECT_EQ(ix->getWordTotal(), 0);
}

} // namespace
