// The job record: captions and data by kind, the row icons, and what
// deleting a job takes with it.
#include <gtest/gtest.h>

#include "admin/admin_test_util.h"
#include "admin/vadminjob.h"
#include "foundation/vdatetime.h"

using admintest::cp;
using admintest::utf8;

namespace {

// The order is fixed, as the job reads its items by position: 0 the files, 1 the mode, 2 the
// options. The caller hands the list over to the job.
std::unique_ptr<vPrmList> loadList(const char* files, int32_t mode, int32_t options) {
  auto l = std::make_unique<vPrmList>();
  l->add(new vPrm(files));
  l->add(new vPrm(mode));
  l->add(new vPrm(options));
  return l;
}

} // namespace

// The caption is made in the constructor from the kind, the module's title and, for some kinds,
// the job's data. Each row builds its job only when the loop calls make, and the job holds a plain
// pointer to m, which outlives it.
TEST(AdminJob, CaptionsFollowTheKind) {
  admintest::Scratch dir;
  auto m = admintest::describedModule(dir / "mod", 7, "Законы");
  vString title;
  m->getTitle(title);
  const std::string t = utf8(title);
  // Only the start of the title is pinned. The rest is taken as the module gives it and reused in
  // the expected captions, so a wrong title stops the test here and not in row after row.
  ASSERT_EQ(t.rfind("\"Законы (", 0), 0u) << t;

  vDateTime moment(2031, 5, 4, 23, 15, 7);
  struct Case {
    const char* name;
    std::function<std::unique_ptr<CAdminJob>()> make;
    std::string caption;
  } cases[] = {
      {"receive",
       [&] {
         // This kind gets no caption of its own; the code that queues it sets one, as the next
         // test does.
         return std::make_unique<CAdminJob>(jkReceiveUpdate, std::make_unique<vPrmList>(), m.get(),
                                            false);
       },
       ""},
      {"load",
       [&] {
         // The file string goes into the caption as it stands, with its order and last semicolon;
         // mode and options are not shown.
         return std::make_unique<CAdminJob>(jkLoad, loadList("c;b;a;", 0, 1), m.get(), false);
       },
       "Загрузка в модуль " + t + " файлы : c;b;a;"},
      {"modify",
       [&] {
         // Modify and remove carry one value instead of a list, and the caption takes the path
         // from it.
         return std::make_unique<CAdminJob>(jkModify, std::make_unique<vPrm>("/x/modify.vdq"),
                                            m.get(), true);
       },
       "Модификация модуля " + t + " по файлу: /x/modify.vdq"},
      {"remove",
       [&] {
         return std::make_unique<CAdminJob>(jkRemove, std::make_unique<vPrm>("/x/remove.vdq"),
                                            m.get(), true);
       },
       "Удаление из модуля " + t + " по файлу: /x/remove.vdq"},
      {"index", [&] { return std::make_unique<CAdminJob>(jkIndex, m.get(), false); },
       "Индексация модуля " + t},
      {"unload indexes",
       [&] {
         // The same kind as the row before. A list, even an empty one, turns indexing into
         // unloading the indexes.
         return std::make_unique<CAdminJob>(jkIndex, std::make_unique<vPrmList>(), m.get(), false);
       },
       "Выгрузка индексов модуля " + t},
      {"clear", [&] { return std::make_unique<CAdminJob>(jkClear, m.get(), false); },
       "Очистка модуля " + t},
      {"ship update",
       [&] {
         return std::make_unique<CAdminJob>(jkShipUpdate, std::make_unique<vPrmList>(), m.get(),
                                            false);
       },
       "Отгрузка пополнения из модуля " + t},
      {"ship module",
       [&] {
         return std::make_unique<CAdminJob>(jkShipModule, std::make_unique<vPrmList>(), m.get(),
                                            false);
       },
       "Отгрузка целого модуля " + t},
      {"source list",
       [&] {
         return std::make_unique<CAdminJob>(jkSourceList, std::make_unique<vPrmList>(), m.get(),
                                            false);
       },
       "Список исходников модуля " + t},
      {"sort", [&] { return std::make_unique<CAdminJob>(jkSort, m.get(), false); },
       "Сортировка модуля " + t},
      {"pages", [&] { return std::make_unique<CAdminJob>(jkGeneratePages, m.get(), false); },
       "Генерация страниц модуля " + t},
      {"backup",
       [&] {
         return std::make_unique<CAdminJob>(jkBackup, std::make_unique<vPrmList>(), m.get(), false);
       },
       "Резервное копирование модуля " + t},
      {"wait",
       [&] {
         // The moment is kept as a count of seconds in a single int and turned back into
         // day.month.year and time for the caption. The module is stored but not named.
         return std::make_unique<CAdminJob>(
             jkWaitTime, std::make_unique<vPrm>(int32_t(moment.getSeconds())), m.get(), false);
       },
       "Ожидание времени: 04.05.2031 23:15:07"},
      {"transfer",
       [&] {
         // The caption is fixed text: neither the module nor the files appear in it, though the
         // job still holds the module.
         return std::make_unique<CAdminJob>(jkTransferFiles, std::make_unique<vPrmList>(), m.get(),
                                            false);
       },
       "Передача файлов"},
      {"ship state",
       [&] {
         return std::make_unique<CAdminJob>(jkShipState, std::make_unique<vPrmList>(), m.get(),
                                            false);
       },
       "Отгрузка состояния модуля " + t},
      {"analyse",
       [&] {
         return std::make_unique<CAdminJob>(jkAnalyseState, std::make_unique<vPrmList>(), m.get(),
                                            false);
       },
       "Анализ состояния модуля " + t},
      {"info area", [&] { return std::make_unique<CAdminJob>(jkInfoArea, m.get(), false); },
       "Формирование информационного поля"},
      {"calc fields", [&] { return std::make_unique<CAdminJob>(jkCalcFields, m.get(), false); },
       "Рассчитать поля модуля " + t},
      {"append",
       [&] {
         return std::make_unique<CAdminJob>(jkAppendList, std::make_unique<vPrmList>(), m.get(),
                                            false);
       },
       "Список документов для дополнения модуля " + t},
  };
  for (const Case& c : cases) {
    auto job = c.make();
    // Captions are converted to UTF-8 first, since the expected strings in this source are UTF-8.
    EXPECT_EQ(utf8(job->getCaption()), c.caption) << c.name;
    EXPECT_EQ(job->getState(), jsQueued) << c.name;
    EXPECT_EQ(job->getModule(), m.get()) << c.name;
  }
}

// These jobs have no module, which is allowed for the kinds used here: the data can still be read
// back.
TEST(AdminJob, DataIsReadBackByKindAndTheCallerMayRetitle) {
  CAdminJob load(jkLoad, loadList("a.sdf;", 1, 5), nullptr, true);
  EXPECT_TRUE(load.getRunAfterSuccess());
  EXPECT_EQ(utf8(load.listText(0)), "a.sdf;");
  EXPECT_EQ(load.listInt(1), 1);
  EXPECT_EQ(load.listInt(2), 5);
  // Reading past the end of the list gives 0 and not an error, so a caller cannot tell a missing
  // item from a stored 0.
  EXPECT_EQ(load.listInt(9), 0);
  EXPECT_TRUE(load.listText(1).isEmpty()) << "an int item has no text";
  CAdminJob modify(jkModify, std::make_unique<vPrm>("m.vdq"), nullptr, false);
  EXPECT_EQ(utf8(modify.valueText()), "m.vdq");
  // A job built from a single value has no list, so code that reads a job must choose by kind
  // between the value and the list.
  EXPECT_EQ(modify.getList(), nullptr);
  CAdminJob receive(jkReceiveUpdate, std::make_unique<vPrmList>(), nullptr, false);
  EXPECT_TRUE(receive.getCaption().isEmpty());
  receive.setCaption(cp("Прием обновления"));
  EXPECT_EQ(utf8(receive.getCaption()), "Прием обновления");
}

TEST(AdminJob, RowImagesOfTheKinds) {
  // The position in the table is the kind's number, so a new kind needs its entry here at the same
  // place, or the loop reads past the end. Images may be shared: kinds 6 and 7 both show 11, and
  // kinds 4, 16 and 17 show 8.
  const int32_t expected[] = {9, 5, 6, 7, 8, 10, 11, 11, 12, 13, 14, 15, 16, 17, 18, 19, 8, 8, 12};
  for (int32_t k = 0; k < jkKindCount; ++k) EXPECT_EQ(CAdminJob::rowImage(k), expected[k]) << k;
  // Numbers on either side of the valid range, -1 here and 19 below, give the same fallback image
  // instead of reading outside the table.
  EXPECT_EQ(CAdminJob::rowImage(-1), int32_t(jiAfterSuccess)) << "a row without a job";
  EXPECT_EQ(CAdminJob::rowImage(19), int32_t(jiAfterSuccess));
}
