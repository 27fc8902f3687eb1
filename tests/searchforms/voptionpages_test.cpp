// The option and modules pages' criteria: each presence box is one special
// criterion that the sheet's lists can also remove; the modules list holds
// only the readable, connected modules besides the sheet's own, follows the
// lists both ways, and "Все модули" is judged by the modules listed.
#include <gtest/gtest.h>

#include <memory>

#include "searchcore/vsearchcond.h"
#include "searchforms/voptionpages.h"
#include "searchforms/vsearchpages.h"
#include "searchforms_test_util.h"

using namespace searchforms_test;

namespace {

class OptionPages : public ::testing::Test {
 protected:
  void SetUp() override {
    source.script = [](uint32_t, const vPrmList*) { return searchAnswer(1, {{1001, 100}}); };
    for (int i = 0; i < 4; ++i) modules[i] = fakeModule(source, i + 1);
    modules[3]->setFlags(0); // no right to read
    sheet = std::make_unique<vSearchSheetCore>(modules[0].get(), &host);
  }
  RecordingSource source;
  RecordingHost host;
  std::unique_ptr<vInfoModule> modules[4];
  std::unique_ptr<vSearchSheetCore> sheet;
};

TEST_F(OptionPages, PresenceBoxesAreSpecialCriteriaOfFieldsOneToFour) {
  const char* const texts[] = {"С текстом", "Без текста", "Новые", "Изменены"};
  for (int32_t field = 1; field <= 4; ++field) {
    EXPECT_EQ(1, vTogglePresence(*sheet, field, true));
    EXPECT_EQ(0, vTogglePresence(*sheet, field, true)) << "a second one is a duplicate";
    vSearchCriterion* c = sheet->criteriaList().criterionAt(field - 1);
    ASSERT_TRUE(c);
    EXPECT_EQ(2, c->getCondition()->target);
    EXPECT_EQ(field, vPresenceFieldOf(*c));
    EXPECT_EQ(cp(texts[field - 1]), static_cast<vTextCondition*>(c->getCondition())->text.c_str());
  }
  EXPECT_EQ(1, vTogglePresence(*sheet, 2, false));
  EXPECT_EQ(3, sheet->criteriaList().count());
  EXPECT_EQ(nullptr, vPresenceCriterion(5));
  EXPECT_EQ(0, vPresenceFieldOf(*vDictionaryCriterion(7, "x", 1)));
}

TEST_F(OptionPages, TheModulesListFollowsTheListsAndAllModulesCountsTheListed) {
  vModulesPageModel page;
  page.fill(modules[0].get(),
            {modules[0].get(), modules[1].get(), modules[2].get(), modules[3].get()});
  ASSERT_EQ(2, page.count()); // neither the own module nor the unreadable one
  page.toggle(0, *sheet);
  ASSERT_EQ(1, sheet->criteriaList().count());
  EXPECT_EQ(2, vModuleIdOf(*sheet->criteriaList().criterionAt(0)));
  EXPECT_FALSE(page.allChecked());
  page.toggle(1, *sheet);
  EXPECT_TRUE(page.allChecked()) << "every listed module, though the program has four";
  // Removing a criterion from the list unchecks its module.
  std::unique_ptr<vSearchCriterion> first = vModuleCriterion(*modules[1]);
  sheet->criteriaList().removeCriterion(*first);
  page.follow(*first, vCriterionRemoved);
  EXPECT_FALSE(page.items[0].checked);
  EXPECT_FALSE(page.allChecked());
  // "Все модули" on and off, one count each.
  const int32_t counts = sheet->countsSent();
  page.setAll(true, *sheet);
  EXPECT_EQ(2, sheet->criteriaList().count());
  EXPECT_EQ(counts + 1, sheet->countsSent());
  page.setAll(false, *sheet);
  EXPECT_EQ(0, sheet->criteriaList().count());
  EXPECT_EQ(-1, vModuleIdOf(*vPresenceCriterion(1)));
}

} // namespace
