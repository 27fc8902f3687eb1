// The phrase search's worker over scripted answers: the search list it sends
// with request 91, the per-document requests 12, the documents kept for a
// later pass with fewer words, the question marker of the in-process run,
// empty answers, refused posts and failed exchanges.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "connect/vanswerroutines.h"
#include "connect/vdoclinksworker.h"
#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "protocol/vsprotocol.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"

namespace {

// Rebuilds an object from the bytes of a binary item through a memory stream. The stream must be
// rewound after the write, or the read would start at its end. A missing item or one of another
// type gives false and leaves the target as it was.
template <class T>
bool readAs(const vPrm* item, T& into) {
  if (!item || item->getType() != vPrm::typeBinary) return false;
  vMemStream in(uint32_t(item->getSize()), 1024);
  in.writeBlock(item->getData(), uint32_t(item->getSize()));
  in.seek(0);
  return into.get(&in);
}

// Documents are numbered from 1000: once a module base was opened in the
// process, number sets start there.
vDocSet docs(std::vector<int32_t> numbers, int32_t relevance = -1, int32_t module = 1) {
  // Tests name documents by small numbers and the offset is added here: docs({5, 7}) holds 1005
  // and 1007. numbersOf takes it off again.
  vLongSet set;
  for (int32_t n : numbers) set.add(uint32_t(1000 + n));
  return vDocSet(module, &set, relevance);
}

// The numbers come out in the set's own order. That order matters, since a request 12 names its
// document by its position in the set.
std::vector<int32_t> numbersOf(vDocSet& set) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < set.count(); ++i) {
    int32_t module = 0;
    out.push_back(set.at(i, &module) - 1000);
  }
  return out;
}

struct Exchange {
  uint8_t code;
  int32_t module;
  vPrmList list;
};

struct Posted {
  uint32_t code;
  int32_t value;
  std::string item; // "int N", "text T", "binary", or empty without an item
};

// Scripted service: a function answers each exchange; posts are recorded and
// refused from the refuseAt'th on (0: never).
class ScriptPort : public vWorkerPort {
 public:
  // The exchange is recorded before the script is asked, so a failing one is counted too. The
  // answer is emptied first because the scripts append to it. Without a script each exchange
  // fails, which is how a dead transport is played.
  bool exchange(uint8_t code, int32_t module, const vPrmList& list, vPrmList& answer) override {
    exchanges.push_back(std::make_unique<Exchange>(Exchange{code, module, vPrmList(&list)}));
    answer.deleteAll();
    if (!answers) return false;
    return answers(code, list, answer);
  }
  int32_t post(uint32_t code, int32_t value, vPrm* item) override {
    // The port takes over the item at once, so it is freed on a refused post as well.
    std::unique_ptr<vPrm> owned(item);
    // Refused posts are not recorded, so the count stops growing and each later post is refused
    // too. With refuseAt 2 the first post is stored, and from then on 1 + 1 reaches the limit each
    // time.
    if (refuseAt && int32_t(posts.size()) + 1 >= refuseAt) return 0;
    std::string text;
    if (item && item->getType() == vPrm::typeInt)
      text = "int " + std::to_string(item->getInt());
    else if (item && item->getType() == vPrm::typeText)
      text = std::string("text ") + static_cast<const char*>(item->getData());
    else if (item)
      text = "binary";
    posts.push_back({code, value, text});
    return 1;
  }
  bool inProcess() const override { return local; }
  uint32_t errorCode() override { return error; }

  // Turns the posts into short words that a test can compare as one list. The number after "begin"
  // is the count of blocks that follow. A code not known here becomes "?" and so breaks the
  // comparison instead of vanishing.
  std::vector<std::string> trace() const {
    std::vector<std::string> out;
    for (const Posted& p : posts) {
      switch (p.code) {
        case ANSWER_BEGIN:
          out.push_back("begin " + std::to_string(p.value));
          break;
        case ANSWER_ITEM:
          out.push_back(p.item);
          break;
        case ANSWER_DONE:
          out.push_back("done");
          break;
        case ANSWER_FAILED:
          out.push_back("failed " + std::to_string(p.value));
          break;
        default:
          out.push_back("?");
      }
    }
    return out;
  }
  // The pointers belong to the exchanges list of this port and are valid as long as the port
  // lives.
  std::vector<Exchange*> of(uint8_t code) const {
    std::vector<Exchange*> out;
    for (auto& e : exchanges)
      if (e->code == code) out.push_back(e.get());
    return out;
  }

  std::function<bool(uint8_t, const vPrmList&, vPrmList&)> answers;
  std::vector<std::unique_ptr<Exchange>> exchanges;
  std::vector<Posted> posts;
  int32_t refuseAt = 0;
  bool local = true;
  uint32_t error = 0;
};

// The answer of request 91: the scope back (limit, flag) and the found set.
void searchAnswer(vPrmList& answer, const vPrmList& request, int32_t limit, vDocSet found,
                  int32_t flag = 1) {
  // Starts from the scope that was sent, so the fields other than limit and flag come back as the
  // worker asked them.
  vSearchScope scope;
  readAs(request.getPrm(0), scope);
  scope.limit = limit;
  scope.flag = flag;
  answer.add(new vPrm(static_cast<vStatus&>(scope)));
  answer.add(new vPrm(static_cast<vStatus&>(found)));
}

// The answer of request 12 for one document: its blocks (text items here),
// then the continuation record.
void fetchAnswer(vPrmList& answer, std::vector<std::string> blocks, vFetchRequest further) {
  // The continuation record comes last, after the blocks, and is not one of them: two blocks and a
  // record are forwarded as "begin 2".
  for (const std::string& b : blocks) answer.add(new vPrm(b.c_str()));
  answer.add(new vPrm(static_cast<vStatus&>(further)));
}

vPrmList request(std::vector<const char*> words, vDocSet set, int32_t colour = 255) {
  vWordListCondition condition(1, 4);
  for (const char* w : words) condition.addWord(w);
  vPrmList list;
  // The order is fixed: the document set, then the words, then the colour. The worker finds its
  // parameters by position.
  list.add(new vPrm(static_cast<vStatus&>(set)));
  list.add(new vPrm(static_cast<vStatus&>(condition)));
  list.add(new vPrm(colour));
  return list;
}

// The words of the search list's word conditions, and the kinds of its
// other items.
std::vector<std::string> searchShape(const vPrmList& list) {
  // Item 0 must be the scope, integers are group marks, and the rest are stored conditions. A word
  // condition shows its first word and its word count, so "of 1" proves that each word travels in
  // a condition of its own. What cannot be read becomes "?".
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.getCount(); ++i) {
    const vPrm* p = list.getPrm(i);
    if (p->getType() == vPrm::typeInt) {
      out.push_back("int " + std::to_string(p->getInt()));
      continue;
    }
    vMemStream in(uint32_t(p->getSize()), 1024);
    in.writeBlock(p->getData(), uint32_t(p->getSize()));
    in.seek(0);
    if (i == 0) {
      vSearchScope scope;
      out.push_back(scope.get(&in)
                        ? "scope " + std::to_string(scope.value) + "/" +
                              std::to_string(scope.limit) + " " + scope.moduleList.c_str()
                        : "?");
      continue;
    }
    std::unique_ptr<vSearchCondition> c(readSearchCondition(&in));
    if (!c)
      out.push_back("?");
    else if (auto* w = dynamic_cast<vWordListCondition*>(c.get()))
      out.push_back("word " + std::string(w->wordText(0).c_str()) + " of " +
                    std::to_string(w->wordCount()));
    else if (auto* s = dynamic_cast<vDocSetCondition*>(c.get()))
      out.push_back("set " + std::to_string(s->target) + "/" + std::to_string(s->field) + " of " +
                    std::to_string(s->docSet.count()));
    else
      out.push_back("kind " + std::to_string(c->kind));
  }
  return out;
}

} // namespace

TEST(DocLinksWorker, TwoWordsFoundTogetherForwardEachDocumentsBlocksWithProgress) {
  ScriptPort port;
  port.answers = [](uint8_t code, const vPrmList& list, vPrmList& answer) {
    if (code == RQ_SEARCHFIELDMODULES) {
      searchAnswer(answer, list, 100, docs({5, 7}, 100));
      return true;
    }
    // The second document answers only its continuation record.
    if (list.getInt(3) == 0)
      fetchAnswer(answer, {"a", "b"}, vFetchRequest(1, 9, 1));
    else
      fetchAnswer(answer, {}, vFetchRequest(1, 7, 2));
    return true;
  };
  vPrmList in = request({"налоговый", "кодекс"}, docs({5, 7, 8}), 0xFF);
  docLinksWorker(port, 1, in);

  // The percentage follows a document's blocks and is its position times 100 over the number of
  // documents: 0 for the first of two and 50 for the second. A document without blocks still posts
  // "begin 0" and its percentage.
  EXPECT_EQ(port.trace(), (std::vector<std::string>{"begin 2", "text a", "text b", "int 0",
                                                    "begin 0", "int 50", "done"}));
  ASSERT_EQ(port.of(RQ_SEARCHFIELDMODULES).size(), 1u);
  const Exchange* search = port.of(RQ_SEARCHFIELDMODULES)[0];
  EXPECT_EQ(search->module, 1);
  // The words are sent in upper case, so the expected ones go through the same conversion. The set
  // condition holds all three requested documents, though two of them are found.
  vString upper1("налоговый"), upper2("кодекс");
  EXPECT_EQ(
      searchShape(search->list),
      (std::vector<std::string>{
          "scope 5/100 ;1;", std::string("word ") + upper1.toUpper().c_str() + " of 1",
          std::string("word ") + upper2.toUpper().c_str() + " of 1", "set 2/5 of 3", "int -1"}));
  const auto fetches = port.of(RQ_GETDOCHIPERDOC);
  ASSERT_EQ(fetches.size(), 2u);
  // Each fetch carries the whole found set, not a single document; what changes is the position in
  // item 3. Item 4 is the number of words in the pass, and item 2 is the caller's colour handed on
  // unchanged.
  for (int32_t i = 0; i < 2; ++i) {
    const vPrmList& f = fetches[size_t(i)]->list;
    ASSERT_EQ(f.getCount(), 7);
    EXPECT_EQ(fetches[size_t(i)]->module, 1);
    vDocSet set(-1);
    ASSERT_TRUE(readAs(f.getPrm(0), set));
    EXPECT_EQ(numbersOf(set), (std::vector<int32_t>{5, 7}));
    EXPECT_EQ(f.getInt(2), 0xFF);
    EXPECT_EQ(f.getInt(3), i);
    EXPECT_EQ(f.getInt(4), 2);
    EXPECT_EQ(f.getInt(5), 0);
    EXPECT_EQ(f.getPrm(6)->getType(), vPrm::typeBinary);
  }
}

TEST(DocLinksWorker, OneWordEndsWhenItsPassIsNotAllTogether) {
  struct Case {
    const char* what;
    int32_t limit;
    std::vector<int32_t> found;
    std::vector<std::string> trace;
    size_t searches;
  } cases[] = {
      {"found together", 100, {3}, {"begin 1", "text hit", "int 0", "done"}, 1},
      {"nothing together", 100, {}, {"done"}, 1},
      // n becomes 0: no document is fetched.
      {"a lower limit", 60, {3}, {"done"}, 1},
  };
  // With a single word there is no shorter phrase to fall back to, so one search is made in each
  // case and the run ends in "done" whether or not something was found.
  for (const Case& c : cases) {
    ScriptPort port;
    port.answers = [&](uint8_t code, const vPrmList& list, vPrmList& answer) {
      if (code == RQ_SEARCHFIELDMODULES)
        searchAnswer(answer, list, c.limit, docs(c.found, 100));
      else
        fetchAnswer(answer, {"hit"}, vFetchRequest(1, 3, 1));
      return true;
    };
    vPrmList in = request({"кодекс"}, docs({3, 4}));
    docLinksWorker(port, 1, in);
    EXPECT_EQ(port.trace(), c.trace) << c.what;
    EXPECT_EQ(port.of(RQ_SEARCHFIELDMODULES).size(), c.searches) << c.what;
  }
}

TEST(DocLinksWorker, WordsWithDigitsStayOutOfTheLocalSearchList) {
  for (bool local : {true, false}) {
    ScriptPort port;
    port.local = local;
    // An empty found set ends the run after one search even though three words were asked, so one
    // search list per round is left to examine.
    port.answers = [](uint8_t code, const vPrmList& list, vPrmList& answer) {
      searchAnswer(answer, list, 100, docs({}));
      return true;
    };
    vPrmList in = request({"2024", "15", "закон"}, docs({1, 2}, -1, 3));
    docLinksWorker(port, 1, in);
    ASSERT_EQ(port.of(RQ_SEARCHFIELDMODULES).size(), 1u);
    const Exchange* search = port.of(RQ_SEARCHFIELDMODULES)[0];
    // The set's first module gets the search.
    EXPECT_EQ(search->module, 3);
    vString word("закон");
    word.toUpper();
    std::vector<std::string> expected{"scope 5/100 ;3;"};
    // The remote search keeps the words with digits, and in the order of the request, so they
    // stand before the third word.
    if (!local) expected.insert(expected.end(), {"word 2024 of 1", "word 15 of 1"});
    expected.push_back(std::string("word ") + word.c_str() + " of 1");
    expected.insert(expected.end(), {"set 2/5 of 2", "int -1"});
    EXPECT_EQ(searchShape(search->list), expected) << (local ? "in process" : "remote");
  }
  // Words that all hold digits: the scope, the set condition and the group's
  // end alone.
  ScriptPort port;
  port.answers = [](uint8_t, const vPrmList& list, vPrmList& answer) {
    searchAnswer(answer, list, 100, docs({}));
    return true;
  };
  vPrmList in = request({"2024", "N15"}, docs({1}));
  // With no word left the search is still sent. The list then holds neither an empty word
  // condition nor a gap where the words would be.
  docLinksWorker(port, 1, in);
  ASSERT_EQ(port.of(RQ_SEARCHFIELDMODULES).size(), 1u);
  EXPECT_EQ(searchShape(port.of(RQ_SEARCHFIELDMODULES)[0]->list),
            (std::vector<std::string>{"scope 5/100 ;1;", "set 2/5 of 1", "int -1"}));
}

TEST(DocLinksWorker, DocumentsOfAMiddleLevelWaitForThePassWithThatManyWords) {
  // Three words. Pass 1 finds 10, 11, 12 (all three words, but no block
  // comes): their records name 21 (level 1), 22 (level 2) and 23 (level 3).
  // Pass 2 (two words) fetches its found 30 and the kept 22.
  for (bool local : {true, false}) {
    ScriptPort port;
    port.local = local;
    int32_t pass = 0;
    port.answers = [&](uint8_t code, const vPrmList& list, vPrmList& answer) {
      if (code == RQ_SEARCHFIELDMODULES) {
        // Each search opens a new pass, so the fetches that follow can tell from this counter
        // which pass they belong to.
        ++pass;
        if (pass == 1)
          searchAnswer(answer, list, 100, docs({10, 11, 12}, 100));
        else
          searchAnswer(answer, list, 99, docs({30}, 70));
        return true;
      }
      if (pass == 1) {
        // The record is built directly and not through docs(), so it needs the full number:
        // position 0 gives 1021 at level 1, position 1 gives 1022 at level 2, and position 2 gives
        // 1023 at level 3.
        fetchAnswer(answer, {}, vFetchRequest(1, 1021 + list.getInt(3), 1 + list.getInt(3)));
      } else {
        // The document is looked up in the set that was sent, because its position depends on how
        // the worker joins the kept documents with the newly found ones.
        vDocSet set(-1);
        readAs(list.getPrm(0), set);
        int32_t module = 0;
        const int32_t doc = set.at(list.getInt(3), &module);
        fetchAnswer(answer, {"doc " + std::to_string(doc - 1000)}, vFetchRequest(1, doc, 2));
      }
      return true;
    };
    vPrmList in = request({"один", "два", "три"}, docs({10, 11, 12, 30}));
    docLinksWorker(port, 1, in);
    const auto searches = port.of(RQ_SEARCHFIELDMODULES);
    ASSERT_EQ(searches.size(), 2u);
    // The second pass asks below the last value of the first.
    vSearchScope scope;
    ASSERT_TRUE(readAs(searches[1]->list.getPrm(0), scope));
    EXPECT_EQ(scope.limit, 99);
    const auto fetches = port.of(RQ_GETDOCHIPERDOC);
    // Three fetches in the first pass and two in the second, so index 3 is the first of the
    // second. Documents 21 and 23 are not fetched at all: their levels do not match a pass of two
    // words.
    ASSERT_EQ(fetches.size(), 5u);
    vDocSet second(-1);
    ASSERT_TRUE(readAs(fetches[3]->list.getPrm(0), second));
    EXPECT_EQ(numbersOf(second), (std::vector<int32_t>{22, 30}));
    EXPECT_EQ(fetches[3]->list.getInt(4), 2);
    // Integer division gives 0, 33 and 66 for three documents. In the second pass the progress
    // starts again at 0 and reaches 50, as that pass has two.
    std::vector<std::string> expected{"begin 0", "int 0", "begin 0", "int 33", "begin 0", "int 66"};
    // The in-process run asks whether to go on after the empty pass.
    if (local) expected.insert(expected.end(), {"int -1", "int 0"});
    expected.insert(expected.end(), {"begin 1", "text doc 22", "int 0", "begin 1", "text doc 30",
                                     "int 50", "done"});
    EXPECT_EQ(port.trace(), expected) << (local ? "in process" : "remote");
  }
}

TEST(DocLinksWorker, ThePhraseNotFoundExactlyAsksOnlyInProcess) {
  // The pass finds documents, but the best of them holds the words apart.
  for (bool local : {true, false}) {
    ScriptPort port;
    port.local = local;
    port.answers = [](uint8_t code, const vPrmList& list, vPrmList& answer) {
      if (code == RQ_SEARCHFIELDMODULES)
        searchAnswer(answer, list, 100, docs({4}, 80));
      else
        fetchAnswer(answer, {"near"}, vFetchRequest(1, 4, 2));
      return true;
    };
    vPrmList in = request({"один", "два"}, docs({4}));
    docLinksWorker(port, 1, in);
    std::vector<std::string> expected{"begin 1", "text near", "int 0"};
    // The marker is the pair -1 and 0, posted after the blocks. A remote run must not contain it
    // and goes straight to "done".
    if (local) expected.insert(expected.end(), {"int -1", "int 0"});
    expected.push_back("done");
    EXPECT_EQ(port.trace(), expected) << (local ? "in process" : "remote");
  }
}

TEST(DocLinksWorker, ARefusedPostOrAFailedExchangeEndsTheRun) {
  // refuseAt counts posts from 1: "begin" is the first, the block the second and the progress the
  // third. Refusing the second therefore leaves "begin 1" alone in the trace, and the two
  // remaining documents are not fetched.
  struct Case {
    const char* what;
    int32_t refuseAt;
    int32_t failFetch; // the fetch that fails (0: none)
    uint32_t error;
    std::vector<std::string> trace;
    size_t fetches;
  } cases[] = {
      // Refused at the first block: nothing more is asked and no end goes.
      {"refused block", 2, 0, 0, {"begin 1"}, 1},
      {"refused progress", 3, 0, 0, {"begin 1", "text x"}, 1},
      {"failed fetch",
       0,
       2,
       erNetReceive,
       {"begin 1", "text x", "int 0", "failed " + std::to_string(int32_t(erNetReceive))},
       2},
  };
  for (const Case& c : cases) {
    ScriptPort port;
    port.refuseAt = c.refuseAt;
    int32_t fetches = 0;
    port.answers = [&](uint8_t code, const vPrmList& list, vPrmList& answer) {
      if (code == RQ_SEARCHFIELDMODULES) {
        searchAnswer(answer, list, 100, docs({1, 2, 3}, 100));
        return true;
      }
      if (++fetches == c.failFetch) {
        // The error is set at the moment of the failure, since the worker asks the port for it
        // after an exchange has returned false.
        port.error = c.error;
        return false;
      }
      fetchAnswer(answer, {"x"}, vFetchRequest(1, 1, 1));
      return true;
    };
    vPrmList in = request({"один", "два"}, docs({1, 2, 3}));
    // The worker object is used here in place of docLinksWorker because stopped() is read after
    // the run.
    vDocLinksWorker worker(port, 1, in);
    worker.run();
    EXPECT_EQ(port.trace(), c.trace) << c.what;
    EXPECT_EQ(port.of(RQ_GETDOCHIPERDOC).size(), c.fetches) << c.what;
    // A refused post counts as stopped and sends no closing post. A failed exchange does not: it
    // closes the run with "failed" and the error code.
    EXPECT_EQ(worker.stopped(), c.refuseAt != 0) << c.what;
  }
  // A failed search: the run fails with the transport's error.
  ScriptPort port;
  // The port has no script, so the search itself fails, and "failed" is the only post, with no
  // "begin" before it.
  port.error = erServe;
  vPrmList in = request({"один"}, docs({1}));
  docLinksWorker(port, 1, in);
  EXPECT_EQ(port.trace(), (std::vector<std::string>{"failed " + std::to_string(int32_t(erServe))}));
}

TEST(DocLinksWorker, AFoundValueAboveAllTogetherStillLowersTheWords) {
  // A last value of 101 would give the limit 100 again, and the same pass
  // would run for ever.
  ScriptPort port;
  int32_t passes = 0;
  port.answers = [&](uint8_t code, const vPrmList& list, vPrmList& answer) {
    if (code == RQ_SEARCHFIELDMODULES) {
      ++passes;
      vSearchScope scope;
      readAs(list.getPrm(0), scope);
      searchAnswer(answer, list, scope.limit, docs({1}, 101));
      // A brake for the test: should the passes fail to end, the tenth search reports a failure
      // and the run stops, so the count below is wrong instead of the test hanging.
      return passes < 10;
    }
    // No blocks are given, so a pass does not satisfy the search and the worker goes on to the
    // next one.
    fetchAnswer(answer, {}, vFetchRequest(1, 1, 1));
    return true;
  };
  vPrmList in = request({"один", "два"}, docs({1}));
  docLinksWorker(port, 1, in);
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(port.trace().back(), "done");
}

TEST(DocLinksWorker, TheContinuationRecordsStoredFormIsThreeWords) {
  // The four bytes of the document number all differ, so a wrong byte order would show: 0x01020304
  // is stored as 4, 3, 2, 1. Module, document and level take four bytes each, lowest byte first,
  // twelve in all.
  vFetchRequest r(7, 0x01020304, 3);
  vMemStream out(64, 64);
  ASSERT_TRUE(r.put(&out));
  ASSERT_EQ(out.getSize(), 12);
  const unsigned char expected[12] = {7, 0, 0, 0, 4, 3, 2, 1, 3, 0, 0, 0};
  out.seek(0);
  unsigned char bytes[12];
  ASSERT_EQ(out.readBlock(bytes, 12), 12u);
  EXPECT_EQ(0, memcmp(bytes, expected, 12));
  // A digit counts wherever it stands in the word, not just at its start.
  EXPECT_EQ(hasDigit("N15"), 1);
  EXPECT_EQ(hasDigit("закон"), 0);
}
