// A program that installs nothing first: it opens the sample module base and
// finds a word through the module's own word index, which module storage opens
// with the module and keeps across a restart of the base.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "foundation/vlongset.h"
#include "foundation/vstring.h"
#include "search/vssearchsession.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsword.h"
#include "searchcore/vswordindex.h"
#include "storage/vsdocstore_fixture.h"

namespace {

// The longest run of Cyrillic letters in a code page 1251 text.
std::string longestRussianWord(const std::string& text) {
  std::string best, run;
  for (char c : text + ' ') {
    if ((unsigned char)c >= 0xC0) {
      run += c;
    } else {
      if (run.size() > best.size()) best = run;
      run.clear();
    }
  }
  return best;
}

class ModuleWordSearch : public docstore_test::DocStoreTest {};

TEST_F(ModuleWordSearch, SampleBaseFindsAWordThroughTheModulesWordIndex) {
  vsWordIndex* names = dbsGetFinder(moduleId(), vsIndexHeaders);
  ASSERT_NE(names, nullptr);
  for (int32_t i = 0; i < documents; ++i) {
    std::string name = generator->makeName(0, i).c_str();
    names->addText(name.data(), 100, sample().docNo(i));
  }
  ASSERT_EQ(names->commit(nullptr), 1);

  // The program ends and starts again: the index comes back with the module.
  reopenBase();
  names = dbsGetFinder(moduleId(), vsIndexHeaders);
  ASSERT_NE(names, nullptr);
  ASSERT_TRUE(names->isLoaded());

  const int32_t target = 3;
  vString word(longestRussianWord(generator->makeName(0, target).c_str()).c_str());
  ASSERT_GE(word.getLength(), 4);
  word.toUpper();
  std::unique_ptr<vsWord> entry(names->findPattern(word.c_str()));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(std::string(entry->getText()), word.c_str());
  std::unique_ptr<vLongSet> documentsFound(names->documentsOf(entry.get()));
  ASSERT_NE(documentsFound, nullptr);
  EXPECT_TRUE(documentsFound->contains(sample().docNo(target)));
  EXPECT_FALSE(documentsFound->contains(sample().docNo(documents)));

  std::unique_ptr<vsWord> none(names->findPattern(docstore_test::cp("ЪЪЪЪ").c_str()));
  EXPECT_EQ(none, nullptr);
}

std::vector<uint8_t> readBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A word search over a damaged word index fails with the session's status
// naming the file; it never answers with fewer or other documents.
TEST_F(ModuleWordSearch, ADamagedIndexFailsTheSearchNamingItsFile) {
  vsWordIndex* names = dbsGetFinder(moduleId(), vsIndexHeaders);
  ASSERT_NE(names, nullptr);
  for (int32_t i = 0; i < documents; ++i) {
    std::string name = generator->makeName(0, i).c_str();
    names->addText(name.data(), 100, sample().docNo(i));
  }
  ASSERT_EQ(names->commit(nullptr), 1);
  const std::string dct = folder() + "indexhdr.dct", msk = folder() + "indexhdr.msk";
  const std::vector<uint8_t> goodDct = readBytes(dct), goodMsk = readBytes(msk);
  ASSERT_GT(goodMsk.size(), 20u);
  vString word(longestRussianWord(generator->makeName(0, 3).c_str()).c_str());
  word.toUpper();

  // The search of the word: 1 and its documents, or 0 and the status.
  const auto search = [&](vLongSet& found, vStatus& status) {
    vsSearchSession searcher;
    vWordListCondition condition(1, vsIndexHeaders);
    condition.addWord(word.c_str());
    const int32_t r = searcher.searchWords(dbsGetBase()->findModule(moduleId()), found, condition);
    status = searcher;
    return r;
  };
  vLongSet truth;
  vStatus status;
  reopenBase();
  ASSERT_EQ(search(truth, status), 1);
  ASSERT_TRUE(truth.contains(sample().docNo(3)));

  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>& d, std::vector<uint8_t>& m)> damage;
    const std::string& file; // the file the status names
  };
  const Case cases[] = {
      {"dictionary zeroed", [](auto& d, auto&) { std::fill(d.begin(), d.end(), 0); }, dct},
      {"mask file cut to its header", [](auto&, auto& m) { m.resize(12); }, msk},
      {"the first set's count changed", [](auto&, auto& m) { m[13] ^= 0x05; }, msk},
      {"the first set's flag changed", [](auto&, auto& m) { m[12] ^= 0x02; }, msk},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> d = goodDct, m = goodMsk;
    c.damage(d, m);
    writeBytes(dct, d);
    writeBytes(msk, m);
    reopenBase();
    // Every word of the dictionary is searched: none may answer otherwise
    // than the whole index does.
    vLongSet found;
    const int32_t r = search(found, status);
    if (r == 1) {
      EXPECT_TRUE(found.equals(truth)) << c.name;
      // The damage lies elsewhere: the first word's set is the one changed.
      vsWordIndex* index = dbsGetFinder(moduleId(), vsIndexHeaders);
      vsWord first;
      ASSERT_TRUE(index->firstLive(&first)) << c.name;
      vsSearchSession searcher;
      vWordListCondition condition(1, vsIndexHeaders);
      condition.addWord(first.getText());
      vLongSet other;
      EXPECT_EQ(searcher.searchWords(dbsGetBase()->findModule(moduleId()), other, condition), 0)
          << c.name;
      status = searcher;
    }
    EXPECT_NE(status.getCode(), 0u) << c.name;
    EXPECT_STREQ(status.getText(), c.file.c_str()) << c.name;
  }
  writeBytes(dct, goodDct);
  writeBytes(msk, goodMsk);
  reopenBase();
  vLongSet again;
  EXPECT_EQ(search(again, status), 1);
  EXPECT_TRUE(again.equals(truth));
}

} // namespace
