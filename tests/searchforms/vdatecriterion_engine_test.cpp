// A date criterion of the search card put to the search engine over a module
// whose document carries a date with a time of day: one day, the days
// around it and a range, each as the date page makes it.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "search/search_module_fixture.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchpages.h"

namespace {

using search_test::SearchModuleTest;

class DateCriterionEngine : public SearchModuleTest {};

TEST_F(DateCriterionEngine, OneDayFindsAStoredDateThatCarriesATime) {
  vDateTime stored;
  stored.fromYmd(20300305);
  stored.addSeconds(14 * 3600 + 30 * 60);
  const uint32_t doc = storeVariant(0, {{sfDateAccept, {"05.03.2030 14:30:00"}}}, stored);
  reopen();
  struct Case {
    const char* from;
    const char* to; // null: the one day
    bool found;
  } cases[] = {
      {"05.03.2030", nullptr, true},      {"04.03.2030", nullptr, false},
      {"06.03.2030", nullptr, false},     {"01.03.2030", "05.03.2030", true},
      {"05.03.2030", "31.03.2030", true}, {"01.01.2030", "04.03.2030", false},
  };
  for (const Case& c : cases) {
    int32_t message = -1;
    std::unique_ptr<vSearchCriterion> criterion =
        vDateCriterion(sfDateAccept, false, c.from, c.to, &message);
    ASSERT_TRUE(criterion) << c.from;
    EXPECT_EQ(0, message);
    const std::set<uint32_t> found = eval(*criterion->getCondition());
    EXPECT_EQ(c.found, found.count(doc) == 1) << c.from << " .. " << (c.to ? c.to : "");
  }
}

} // namespace
