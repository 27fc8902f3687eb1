// Indexing and searching through the dispatcher: request 20 indexes the law
// module, request 62 then reports nothing left to index, and the search
// requests 9, 91 and 101 find by a word of the texts and by a keyword exactly
// the documents the module's indexes hold; request 61 trims the caller's
// record. On both roads: in process, and through the document server.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vhandle.h"
#include "search/vstzindex.h"
#include "searchcore/vdocset.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "searchcore/vsword.h"
#include "service/service_fixture.h"
#include "storage/vsdocstore_fixture.h"
#include "storage/vsmodulebase.h"
#include "common/test_text.h"

namespace {

using service_test::ask;
using service_test::kLaw;
using Docs = std::set<uint32_t>;

using test_text::setOf;

// A word of field 4 (keywordSearch: among the keywords), its forms not
// asked for.
vPrm* wordCondition(const char* word, int32_t keywordSearch) {
  vWordListCondition c(1, 4);
  c.options = 0;
  c.keywordSearch = keywordSearch;
  c.addWord(word);
  return new vPrm(c);
}

vPrm* scopeItem() {
  vSearchScope scope;
  return new vPrm(scope);
}

// The documents of the answer's result set at the item.
Docs answerDocs(service_test::Answer& a, int32_t item) {
  Docs out;
  if (a.items.getCount() <= item) return out;
  vDocSet set;
  vMemStream* m = a.items.getPrm(item)->openStream();
  EXPECT_TRUE(set.get(m));
  m->release();
  for (int32_t k = 0; k < set.count(); ++k) {
    int32_t module = 0;
    out.insert(uint32_t(set.at(k, &module)));
  }
  return out;
}

using IndexRequests = service_test::OnRoads<service_test::RoadTest>;

TEST_P(IndexRequests, IndexThenSearchByWordsAndKeywordsThroughTheDispatcher) {
  auto ws = workstation();
  ASSERT_NE(ws, nullptr);
  {
    // The progress texts reach a sink of this process only.
    docstore_test::TextSink sink;
    auto indexed = service_test::indexModule(*ws, kLaw, onThisProcess() ? &sink : nullptr);
    ASSERT_EQ(indexed->result, 1) << std::hex << indexed->status;
    ASSERT_EQ(indexed->items.getCount(), 1);
    EXPECT_EQ(indexed->items.getInt(0), 1);
    if (onThisProcess()) {
      EXPECT_TRUE(sink.has(vToCp1251("Индексация текстов документов успешно завершена.")));
    }
  }

  auto summary = ask(*ws, kLaw, RQ_INDEXSUMMARY);
  ASSERT_EQ(summary->result, 1);
  ASSERT_EQ(summary->items.getCount(), 3);
  for (int32_t i = 0; i < 2; ++i)
    EXPECT_NE(vFromCp1251(summary->items.getText(i)).find("Документов для индексации : 0"),
              std::string::npos)
        << vFromCp1251(summary->items.getText(i));

  // A word and a keyword as the module's indexes hold them, read here.
  ws.reset();
  ASSERT_NO_FATAL_FAILURE(takeBaseBack());
  auto* texts = dynamic_cast<vsTzIndex*>(dbsGetFinder(kLaw, vsIndexTexts));
  ASSERT_NE(texts, nullptr);
  vsWord word, keyword;
  ASSERT_TRUE(texts->firstLive(&word));
  ASSERT_TRUE(texts->getKeywords()->firstLive(&keyword));
  std::unique_ptr<vLongSet> wordDocs(texts->documentsOf(&word));
  std::unique_ptr<vLongSet> keywordDocs(texts->keywordDocuments(keyword.getText(), 0));
  ASSERT_NE(wordDocs, nullptr);
  ASSERT_FALSE(setOf(*keywordDocs).empty());
  const std::string wordText = word.getText(), keywordText = keyword.getText();
  ASSERT_NO_FATAL_FAILURE(handOver());
  ws = workstation();
  ASSERT_NE(ws, nullptr);

  // Request 101 with scope value 0 answers the passes 1, 2 and 4 in turn:
  // text words rank in pass 1, keywords only in pass 2 (the answer's second
  // result set), so its first result set is empty for a keyword.
  struct Case {
    int32_t code;
    std::string text;
    int32_t keywordSearch;
    int32_t item;
    Docs expected;
  };
  const Case cases[] = {
      {RQ_SEARCHDOCS, wordText, 0, 1, setOf(*wordDocs)},
      {RQ_SEARCHFIELDMODULES, wordText, 0, 1, setOf(*wordDocs)},
      {RQ_SEARCHDOCSEX, wordText, 0, 1, setOf(*wordDocs)},
      {RQ_SEARCHDOCS, keywordText, 1, 1, setOf(*keywordDocs)},
      {RQ_SEARCHFIELDMODULES, keywordText, 1, 1, setOf(*keywordDocs)},
      {RQ_SEARCHDOCSEX, keywordText, 1, 1, Docs{}},
      {RQ_SEARCHDOCSEX, keywordText, 1, 2, setOf(*keywordDocs)},
  };
  for (const Case& c : cases) {
    vPrmList input;
    input.add(scopeItem());
    input.add(wordCondition(c.text.c_str(), c.keywordSearch));
    auto found = ask(*ws, kLaw, c.code, input);
    EXPECT_EQ(found->result, 1) << "code " << c.code << std::hex << " status " << found->status;
    EXPECT_EQ(answerDocs(*found, c.item), c.expected)
        << "code " << c.code << " keyword " << c.keywordSearch << " item " << c.item;
  }

  // Code 61: the record loses its last group; nothing is answered. The
  // caller's own list is trimmed, so the server's trim stays there.
  vPrmList record;
  record.add(scopeItem());
  record.add(wordCondition(wordText.c_str(), 0));
  record.add(new vPrm(int32_t(-1)));
  record.add(wordCondition(keywordText.c_str(), 1));
  auto trimmed = ask(*ws, kLaw, RQ_TRIMPARAMS, record);
  EXPECT_EQ(trimmed->result, 1);
  EXPECT_EQ(trimmed->items.getCount(), 0);
  EXPECT_EQ(record.getCount(), onThisProcess() ? 2 : 4);
}

VLAW_ON_ROADS(IndexRequests);

} // namespace
