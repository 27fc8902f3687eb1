// A program that installs nothing first: it opens the sample module base and
// finds a word through the module's own word index, which module storage opens
// with the module and keeps across a restart of the base.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/vlongset.h"
#include "foundation/vstring.h"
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

} // namespace
