// A running module base with one generated sample module and a search
// session over it, for the tests of condition evaluation and the searches:
// the module's documents are stored by the sample generator through the
// document store; the word indexes are filled from the documents' names and
// bodies as module indexing would; small helpers make conditions and read
// sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/vlongset.h"
#include "foundation/vprm.h"
#include "foundation/vstream.h"
#include "common/test_text.h"
#include "search/vssearchsession.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsearchscope.h"
#include "searchcore/vswordindex.h"
#include "storage/vsdocstore_fixture.h"

namespace search_test {

using docstore_test::cp;

using test_text::setOf;

// A binary parameter holding the object's stored form.
inline vPrm* item(vStatus& object) {
  return new vPrm(object);
}

// A module base over one generated module, and a search session that has
// selected it.
class SearchModuleTest : public docstore_test::DocStoreTest {
 protected:
  explicit SearchModuleTest(int32_t documents = 12, const char* scratchParent = nullptr)
      : DocStoreTest(documents, scratchParent) {}

  void SetUp() override {
    DocStoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The workstation's own session: every right on every module.
    search = std::make_unique<vsSearchSession>();
    search->grantAllRights();
    // The module was opened before its documents were stored: its masks are
    // read again.
    reopen();
  }
  void reopen() {
    ASSERT_TRUE(search->reopenModule(moduleId()));
    ASSERT_TRUE(search->checkModule(moduleId()));
  }

  // Stores a copy of generated document `index` under a new number with the
  // field's values replaced (a text per value); the new number.
  uint32_t storeVariant(int32_t index,
                        const std::vector<std::pair<int32_t, std::vector<std::string>>>& values,
                        const vDateTime& date) {
    std::unique_ptr<vsCard> card = makeCard(index);
    for (const auto& [id, texts] : values) {
      vsFieldValue* value = card->getValue(id);
      EXPECT_NE(value, nullptr) << id;
      if (!value) continue;
      value->clearValues();
      for (const std::string& t : texts) value->addValue(t.c_str());
      value->setDate(date);
    }
    card->setDocNo(0);
    EXPECT_EQ(store(*card, date), 1);
    return card->getDocNo();
  }
  void TearDown() override {
    search.reset();
    DocStoreTest::TearDown();
  }

  // The documents of the condition in the module.
  std::set<uint32_t> eval(vSearchCondition& condition) {
    EXPECT_TRUE(search->checkModule(moduleId()));
    vLongSet result;
    EXPECT_EQ(search->evalCondition(module(), result, condition), 1);
    return setOf(result);
  }
  std::set<uint32_t> evalText(int32_t field, const std::string& text, int32_t valueId = 0) {
    vTextCondition c(1, field, text.c_str(), valueId);
    return eval(c);
  }
  std::set<uint32_t> evalNumber(int32_t field, int32_t from, int32_t to, int32_t target = 1) {
    vNumberCondition c(target, field, from, to);
    return eval(c);
  }

  // Every generated document's name into the names index and its body into
  // the texts index, committed: what module indexing gives the search.
  void indexDocuments() {
    for (int32_t kind : {vsIndexHeaders, vsIndexTexts}) {
      vsWordIndex* index = dbsGetFinder(moduleId(), kind);
      ASSERT_NE(index, nullptr);
      for (int32_t i = 0; i < documents; ++i) {
        std::string text = kind == vsIndexHeaders ? std::string(generator->makeName(0, i).c_str())
                                                  : generator->makeBody(0, i);
        index->addText(text.data(), 100, sample().docNo(i));
        if (index->getCount() > 50000) {
          ASSERT_EQ(index->commit(nullptr), 1);
        }
      }
      ASSERT_EQ(index->commit(nullptr), 1) << index->getCode();
    }
  }
  // One more text of a document into an index, committed.
  void indexText(int32_t kind, uint32_t docNo, std::string text) {
    vsWordIndex* index = dbsGetFinder(moduleId(), kind);
    ASSERT_NE(index, nullptr);
    index->addText(text.data(), 200, docNo);
    ASSERT_EQ(index->commit(nullptr), 1) << index->getCode();
  }

  std::set<uint32_t> allDocuments() {
    std::set<uint32_t> all;
    for (int32_t i = 0; i < documents; ++i) all.insert(sample().docNo(i));
    return all;
  }

  std::unique_ptr<vsSearchSession> search;
};

} // namespace search_test
