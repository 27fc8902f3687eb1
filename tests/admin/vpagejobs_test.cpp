// What the load and indexing pages make of their controls.
#include <gtest/gtest.h>

#include "admin/admin_test_util.h"
#include "admin/vpagejobs.h"

#include <fstream>

#include "foundation/vdatetime.h"
#include "foundation/vlongset.h"
#include "foundation/vstream.h"
#include "foundation/vsystem.h"
#include "storage/vsfieldvalue.h"
#include "storage/vslinechain.h"
#include "storage/vsscheme.h"

using admintest::cp;
using admintest::utf8;

// Checks what the administration pages turn their controls into: jobs for the queue, enabled
// states, proposed paths and warning texts. Most tests run a table of cases through a plain rule
// function, then build a job and read its kind and parameters back. Questions and refusals go
// through callbacks, so the tests play the user's part. Jobs are only built and inspected here;
// none is run.
TEST(PageJobs, TheLoadPagesFilesAndCount) {
  const vString text = vLoadFilesText({cp("a"), cp("b"), cp("c")});
  EXPECT_EQ(utf8(text), "c;b;a;") << "the last path comes first, each followed by ;";
  EXPECT_EQ(vCountLoadFiles(text), 3);
  struct Case {
    const char* text;
    int32_t count;
  } cases[] = {{"", 0}, {";", 0}, {"a;;b", 2}, {";;x;", 1}, {"/d/1.sdf;/d/2.sdf", 2}};
  // Only non-empty pieces count: \"a;;b\" gives 2 and a lone separator 0. A last path without a
  // closing separator still counts.
  for (const Case& c : cases) EXPECT_EQ(vCountLoadFiles(cp(c.text)), c.count) << c.text;

  auto job = vMakeLoadJob(nullptr, cp("/d/list.slf;"), 1, 1 | 4, true);
  EXPECT_EQ(job->getKind(), jkLoad);
  EXPECT_EQ(utf8(job->listText(0)), "/d/list.slf;");
  EXPECT_EQ(job->listInt(1), 1);
  // The option bits travel as one number, 1 | 4 = 5.
  EXPECT_EQ(job->listInt(2), 5);
  EXPECT_TRUE(job->getRunAfterSuccess());
}

TEST(PageJobs, TheIndexingPagesJobsAndSummary) {
  auto build = vMakeIndexJob(nullptr, false, false);
  // Building and unloading share one job kind of function and differ in the parameter: no data at
  // all means build, while a list without items means unload. Reading the job must keep these two
  // apart.
  EXPECT_FALSE(build->hasData());
  auto unload = vMakeIndexJob(nullptr, true, true);
  ASSERT_NE(unload->getList(), nullptr);
  EXPECT_EQ(unload->getList()->getCount(), 0) << "an empty record: unload";
  EXPECT_EQ(utf8(unload->getCaption()).rfind("Выгрузка индексов модуля", 0), 0u);
  vString summary;
  // The line break goes in front of each added line, so the finished summary begins with one.
  summary = vAppendSummary(summary, vToCp1251("Индекс названий").c_str());
  summary = vAppendSummary(summary, vToCp1251("Слов в индексе : 12").c_str());
  EXPECT_EQ(utf8(summary), "\nИндекс названий\nСлов в индексе : 12");
}

// ---------------------------------------------------------------- modify page

namespace {

void writeSet(const std::string& path, int32_t module, std::initializer_list<uint32_t> numbers) {
  vLongSet set;
  for (uint32_t n : numbers) set.add(n);
  // ASSERT leaves only this helper when it fails; the calling test goes on and reports further
  // failures of its own.
  ASSERT_TRUE(saveDocSetFile(path.c_str(), module, set));
}

// Only module 7 has a name here. Any other number yields an empty string, which the warning has to
// replace with \"Неизвестен\".
vString nameOfActive(int32_t id) {
  return id == 7 ? cp("\"Кодексы\"") : vString();
}

} // namespace

TEST(PageJobs, TheModifyPageCountsItsListsAndWarnsOfAnotherModules) {
  admintest::Scratch dir;
  vString modifyPath, removePath;
  vDefaultListPaths(vString((dir / "db\\base.dat").c_str()), modifyPath, removePath);
  EXPECT_EQ(utf8(modifyPath), dir / "db/modify.vdq") << "both separators read, '/' written";
  EXPECT_EQ(utf8(removePath), dir / "db/remove.vdq");
  vCreateFolder((dir / "db").c_str());
  writeSet(dir / "db/modify.vdq", 9, {3, 5, 8});
  writeSet(dir / "db/remove.vdq", 7, {4});
  // This file exists but is no document set. It must count as 0 without a warning, just like a
  // missing one.
  std::ofstream(dir / "db/junk.vdq") << "not a list";

  struct Case {
    std::string path;
    int32_t selected;
    int32_t count;
    bool foreign;
    const char* warning;
  } cases[] = {
      {dir / "db/modify.vdq", 9, 3, false, ""},
      {dir / "db/remove.vdq", 9, 1, true, "Внимание! Файл создан для модуля \"Кодексы\"."},
      {dir / "db/modify.vdq", 8, 3, true, "Внимание! Файл создан для модуля \"Неизвестен\"."},
      {dir / "db/missing.vdq", 9, 0, false, ""},
      {dir / "db/junk.vdq", 9, 0, false, ""},
      {dir / "db/modify.vdq", 0, 0, false, ""}, // no module selected
      {"", 9, 0, false, ""},
  };
  // A list made for another module still reports its real count and adds the warning. With no
  // module selected, number 0, a good file counts as 0 and is not called foreign.
  for (const Case& c : cases) {
    const vListFileCount got = vCountListFile(vString(c.path.c_str()), c.selected, nameOfActive);
    EXPECT_EQ(got.count, c.count) << c.path << " " << c.selected;
    EXPECT_EQ(got.foreign, c.foreign) << c.path << " " << c.selected;
    EXPECT_EQ(utf8(got.warning), c.warning) << c.path << " " << c.selected;
  }
}

TEST(PageJobs, TheModifyPageQueuesModifyBeforeRemoveAndRefusesAForeignRemoval) {
  admintest::Scratch dir;
  auto module = admintest::describedModule(dir / "m", 9, "Модуль");
  vModifyChoice choice;
  choice.modify = choice.remove = true;
  choice.modifyPath = cp("/base/modify.vdq");
  choice.removePath = cp("/base/remove.vdq");
  choice.modifyList.count = 3;
  choice.removeList.count = 2;
  std::vector<std::string> asked, refused;
  // The callback reads answer by reference, so setting it later changes the reply for the
  // following calls.
  bool answer = false;
  auto ask = [&](const vString& q) {
    asked.push_back(utf8(q));
    return answer;
  };
  auto refuse = [&](const vString& t) { refused.push_back(utf8(t)); };

  // Both lists belong to the module, so neither callback may be used. The modification comes first
  // in the queue and the removal after it.
  auto jobs = vMakeModifyJobs(module.get(), choice, true, ask, refuse);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0]->getKind(), jkModify);
  EXPECT_EQ(utf8(jobs[0]->valueText()), "/base/modify.vdq") << "a single text, not a record";
  EXPECT_EQ(jobs[0]->getList(), nullptr);
  EXPECT_EQ(jobs[1]->getKind(), jkRemove);
  EXPECT_EQ(utf8(jobs[1]->valueText()), "/base/remove.vdq");
  EXPECT_TRUE(jobs[1]->getRunAfterSuccess());
  EXPECT_TRUE(asked.empty() && refused.empty());

  // Lists made for another module: the removal is refused outright, the
  // modification asked about; the default answer (No) queues nothing.
  choice.modifyList.foreign = choice.removeList.foreign = true;
  choice.modifyList.warning = choice.removeList.warning =
      cp("Внимание! Файл создан для модуля \"Кодексы\".");
  jobs = vMakeModifyJobs(module.get(), choice, false, ask, refuse);
  EXPECT_TRUE(jobs.empty());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("Кодексы"), std::string::npos);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0].find("Удаление по списку другого модуля не выполняется"), std::string::npos);
  answer = true;
  // The same choice is sent again, now with Yes as the reply. Only the modification can be won
  // this way, since the removal is refused without a question.
  jobs = vMakeModifyJobs(module.get(), choice, false, ask, refuse);
  ASSERT_EQ(jobs.size(), 1u) << "a Yes queues the modification, the removal stays refused";
  EXPECT_EQ(jobs[0]->getKind(), jkModify);
  // Without a module there is nothing to queue, whatever the choice says.
  EXPECT_TRUE(vMakeModifyJobs(nullptr, choice, false, ask, refuse).empty());
}

// ---------------------------------------------------------------- sources page

TEST(PageJobs, TheSourcesPageProposesALoadListAndQueuesItsJob) {
  struct Case {
    const char* path;
    const char* slf;
  } cases[] = {{"/base/law/law", "/base/law/law.slf"},
               {"/base/law/law.dat", "/base/law/law.slf"},
               {"/base/v1.2/law", "/base/v1.2/law.slf"},
               {"C:\\base\\v1.2\\law", "C:\\base\\v1.2\\law.slf"},
               {"out.SLF", "out.slf"},
               {"a.b.c", "a.b.slf"}};
  for (const Case& c : cases) EXPECT_EQ(utf8(vWithSlfExtension(cp(c.path))), c.slf) << c.path;
  EXPECT_EQ(utf8(vSourcesProposal(cp("/base/law/law"), true)), "/base/law/law.slf");
  EXPECT_EQ(utf8(vSourcesProposal(cp("/base/law/law"), false)), "") << "a remote module";

  // With the first argument true a list path is needed as well as the output path. With false the
  // output path is enough, but it is never optional.
  EXPECT_FALSE(vSourcesQueueEnabled(true, vString(), cp("/o.slf")));
  EXPECT_TRUE(vSourcesQueueEnabled(true, cp("/l.vdq"), cp("/o.slf")));
  EXPECT_TRUE(vSourcesQueueEnabled(false, vString(), cp("/o.slf")));
  EXPECT_FALSE(vSourcesQueueEnabled(false, vString(), vString()));

  vLongSet numbers;
  numbers.add(12);
  numbers.add(40);
  auto job = vMakeSourceListJob(nullptr, numbers, cp("/o.slf"), true);
  EXPECT_EQ(job->getKind(), jkSourceList);
  ASSERT_EQ(job->getList()->getCount(), 2);
  EXPECT_EQ(job->getList()->getPrm(0)->getType(), vPrm::typeBinary);
  vLongSet back;
  vMemStream in(uint32_t(job->getList()->getPrm(0)->getSize()) + 16, 16);
  // The set travels as raw bytes in the first parameter. The bytes are copied into a stream, which
  // must be rewound before the set reads itself back.
  in.writeBlock(job->getList()->getPrm(0)->getData(),
                uint32_t(job->getList()->getPrm(0)->getSize()));
  in.seek(0);
  ASSERT_TRUE(back.get(&in));
  EXPECT_EQ(back.getCount(), 2);
  EXPECT_EQ(back.at(1), 40u);
  EXPECT_EQ(utf8(job->listText(1)), "/o.slf");
}

// ---------------------------------------------------------------- misc page

TEST(PageJobs, TheMiscPagesWaitMomentAndItsMessages) {
  struct Case {
    const char* date;
    const char* time;
    int32_t message;
  } cases[] = {
      {"05.03.2026", "14:30", 0},   {"31.02.2026", "14:30", 228}, {"  .  .    ", "14:30", 228},
      {"01.01.2037", "00:00", 228}, {"05.03.2026", "24:00", 259}, {"05.03.2026", "12:61", 259},
      {"05.03.2026", "", 259},      {"05.03.2026", "  :  ", 259}, {"05.03.2026", "23:59", 0}};
  for (const Case& c : cases) {
    int32_t seconds = -1;
    EXPECT_EQ(vParseWaitMoment(cp(c.date), cp(c.time), seconds), c.message)
        << c.date << " " << c.time;
  }
  int32_t seconds = 0;
  ASSERT_EQ(vParseWaitMoment(cp("05.03.2026"), cp("14:30"), seconds), 0);
  vDateTime moment;
  // The result is checked by turning it back into text instead of comparing a number, so the test
  // fixes only that parser and vDateTime agree on the scale.
  moment.setSeconds(uint32_t(seconds));
  EXPECT_EQ(utf8(moment.formatDate()), "05.03.2026");
  EXPECT_EQ(utf8(moment.formatTime()), "14:30:00");
}

TEST(PageJobs, TheMiscPagesChoicesAndJobs) {
  struct Case {
    bool module, master, local, composite;
    bool clear, pages, append, infoArea, waitOnly;
  } cases[] = {
      // A master module of the local base: no page generation.
      {true, true, true, false, true, false, true, false, false},
      // A master module of a remote server: page generation too.
      {true, true, false, false, true, true, true, false, false},
      // A module not maintained here: the wait, and the information field
      // of a composite one.
      {true, false, true, true, false, false, false, true, true},
      {false, false, false, false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    const vMiscEnabling e = vMiscEnable(c.module, c.master, c.local, c.composite);
    EXPECT_EQ(e.clear, c.clear);
    // Clearing and sorting are enabled together, so the table has one column for both.
    EXPECT_EQ(e.sort, c.clear);
    EXPECT_EQ(e.pages, c.pages);
    EXPECT_EQ(e.append, c.append);
    EXPECT_EQ(e.infoArea, c.infoArea);
    EXPECT_EQ(e.waitOnly, c.waitOnly);
  }
  // The arguments are appending, composite module and existing list, in that order. The last two
  // matter only when appending is chosen, which is why the first call passes without a list.
  EXPECT_TRUE(vMiscQueueEnabled(false, true, false));
  EXPECT_FALSE(vMiscQueueEnabled(true, true, true)) << "no appending into a composite module";
  EXPECT_FALSE(vMiscQueueEnabled(true, false, false)) << "the list must exist";
  EXPECT_TRUE(vMiscQueueEnabled(true, false, true));

  admintest::Scratch dir;
  auto module = admintest::describedModule(dir / "m", 9, "Модуль");
  vMiscChoice choice;
  choice.wait = true;
  choice.date = cp("31.02.2026"); // no such day
  choice.time = cp("10:00");
  choice.clear = true;
  choice.infoArea = true;
  int32_t message = 0;
  // The message is handed back through the last argument next to the jobs, so a caller has to look
  // at both: a wrong date gives 228 and still returns two jobs.
  auto jobs = vMakeMiscJobs(module.get(), choice, true, message);
  EXPECT_EQ(message, 228);
  ASSERT_EQ(jobs.size(), 2u) << "the wait is left out, the other choices stay";
  EXPECT_EQ(jobs[0]->getKind(), jkClear);
  EXPECT_EQ(jobs[1]->getKind(), jkInfoArea);
  choice.date = cp("01.04.2026");
  // The time needs two digits in each part: \"9:5\" is refused with 259, and \"09:05\" below
  // passes.
  choice.time = cp("9:5");
  jobs = vMakeMiscJobs(module.get(), choice, false, message);
  EXPECT_EQ(message, 259);
  choice.time = cp("09:05");
  choice.sort = choice.pages = choice.calcFields = true;
  jobs = vMakeMiscJobs(module.get(), choice, false, message);
  EXPECT_EQ(message, 0);
  std::vector<int32_t> kinds;
  for (auto& j : jobs) kinds.push_back(j->getKind());
  // The wait stands first so that it comes before the work it should delay. The order is the
  // function's own and does not depend on the order in which the choices were set.
  EXPECT_EQ(kinds, (std::vector<int32_t>{jkWaitTime, jkClear, jkSort, jkGeneratePages, jkInfoArea,
                                         jkCalcFields}));
  ASSERT_NE(jobs[0]->getValue(), nullptr);
  vDateTime at;
  // The wait job carries its moment as a number of seconds, which vDateTime turns back into the
  // chosen time.
  at.setSeconds(uint32_t(jobs[0]->getValue()->getInt()));
  EXPECT_EQ(utf8(at.formatTime()), "09:05:00");
}

TEST(PageJobs, TheAppendCardBlockKeepsEditedFieldsFromSixOn) {
  // Fields 3 (built in), 6 and 9; only 9 was edited on the card.
  vsField f3(1), f6(2), f9(3);
  f3.setId(3);
  f6.setId(6);
  f9.setId(9);
  // Each call builds a fresh list, because making a block uses the list up.
  auto cardValues = [&](bool edit9) {
    auto values = std::make_unique<vsFieldValueList>();
    for (vsField* f : {&f3, &f6, &f9}) {
      auto* v = new vsFieldValue(f);
      // Field 3 is filled and marked as changed in every list. It must still be left out, since
      // its id is below six.
      if (f == &f3 || (f == &f9 && edit9)) {
        v->addValue("AB");
        vDateTime when(2026, 3, 5, 10, 0, 0);
        v->setDate(when);
        v->setChanged(true);
      }
      values->add(v);
    }
    return values;
  };
  const vString login("admin");
  auto untouched = cardValues(false);
  const std::string empty = vAppendCardBlock(login, *untouched);
  // count 0, then the login (u32 length, its characters).
  EXPECT_EQ(empty, std::string("\0\0\0\0\5\0\0\0admin", 13));
  // The call empties the list it is given, so a caller who still needs the values must read them
  // before.
  EXPECT_EQ(untouched->getCount(), 0);

  auto edited = cardValues(true);
  const std::string block = vAppendCardBlock(login, *edited);
  // The value begins with the field id 9 as four bytes, lowest first, and ends with the text
  // length 2 and \"AB\". The date set on the value has no place in the expected bytes.
  const std::string value9 = std::string("\x09\0\0\0", 4) + std::string("\1\0\0\0", 4) +
                             std::string("\1\0", 2) + std::string("\2\0\0\0AB", 6);
  // The count is now 1: field 9 is the only one that is both changed and has an id of six or more.
  EXPECT_EQ(block, std::string("\1\0\0\0\5\0\0\0admin", 13) + value9);

  auto job =
      vMakeAppendJob(nullptr, 12, *std::make_unique<vLongSet>(), login, *cardValues(false), true);
  EXPECT_EQ(job->getKind(), jkAppendList);
  ASSERT_EQ(job->getList()->getCount(), 3);
  EXPECT_EQ(job->listInt(0), 12);
  const vPrm* item = job->getList()->getPrm(2);
  ASSERT_EQ(item->getType(), vPrm::typeBinary);
  // The third parameter must equal, byte for byte, the block built directly from an untouched
  // card.
  EXPECT_EQ(std::string(static_cast<const char*>(item->getData()), size_t(item->getSize())), empty);
}
