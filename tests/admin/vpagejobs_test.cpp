// What the load and indexing pages make of their controls.
#include <gtest/gtest.h>

#include "admin/admin_test_util.h"
#include "admin/vpagejobs.h"

using admintest::cp;
using admintest::utf8;

TEST(PageJobs, TheLoadPagesFilesAndCount) {
  const vString text = vLoadFilesText({cp("a"), cp("b"), cp("c")});
  EXPECT_EQ(utf8(text), "c;b;a;") << "the last path comes first, each followed by ;";
  EXPECT_EQ(vCountLoadFiles(text), 3);
  struct Case {
    const char* text;
    int32_t count;
  } cases[] = {{"", 0}, {";", 0}, {"a;;b", 2}, {";;x;", 1}, {"/d/1.sdf;/d/2.sdf", 2}};
  for (const Case& c : cases) EXPECT_EQ(vCountLoadFiles(cp(c.text)), c.count) << c.text;

  auto job = vMakeLoadJob(nullptr, cp("/d/list.slf;"), 1, 1 | 4, true);
  EXPECT_EQ(job->getKind(), jkLoad);
  EXPECT_EQ(utf8(job->listText(0)), "/d/list.slf;");
  EXPECT_EQ(job->listInt(1), 1);
  EXPECT_EQ(job->listInt(2), 5);
  EXPECT_TRUE(job->getRunAfterSuccess());
}

TEST(PageJobs, TheIndexingPagesJobsAndSummary) {
  auto build = vMakeIndexJob(nullptr, false, false);
  EXPECT_FALSE(build->hasData());
  auto unload = vMakeIndexJob(nullptr, true, true);
  ASSERT_NE(unload->getList(), nullptr);
  EXPECT_EQ(unload->getList()->getCount(), 0) << "an empty record: unload";
  EXPECT_EQ(utf8(unload->getCaption()).rfind("Выгрузка индексов модуля", 0), 0u);
  vString summary;
  summary = vAppendSummary(summary, vToCp1251("Индекс названий").c_str());
  summary = vAppendSummary(summary, vToCp1251("Слов в индексе : 12").c_str());
  EXPECT_EQ(utf8(summary), "\nИндекс названий\nСлов в индексе : 12");
}
