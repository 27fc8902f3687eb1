// A date criterion of the search card put to the search engine over a module
// whose documents' date values are written with a time of day (the store
// keys a date value by its day, and the criterion's last day runs to its
// last second, so either way the day finds them): one day, the days around
// it and ranges, each as the date page makes it.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "search/search_module_fixture.h"
#include "searchforms/vsearchcriterion.h"
#include "searchforms/vsearchpages.h"

namespace {

using search_test::SearchModuleTest;

class DateCriterionEngine : public SearchModuleTest {};

TEST_F(DateCriterionEngine, OneDayFindsEveryStoredTimeOfThatDayAndNoneOfTheNext) {
  // Stored dates of 5 March 2030 at midnight, in the afternoon and in the
  // last second, and of 6 March at midnight.
  struct Stored {
    int32_t ymd;
    int32_t seconds;
    const char* text;
    uint32_t doc = 0;
  } stored[] = {
      {20300305, 0, "05.03.2030"},
      {20300305, 14 * 3600 + 30 * 60, "05.03.2030 14:30:00"},
      {20300305, 86399, "05.03.2030 23:59:59"},
      {20300306, 0, "06.03.2030"},
  };
  for (size_t i = 0; i < std::size(stored); ++i) {
    vDateTime date;
    date.fromYmd(stored[i].ymd);
    date.addSeconds(stored[i].seconds);
    stored[i].doc = storeVariant(int32_t(i), {{sfDateAccept, {stored[i].text}}}, date);
  }
  reopen();
  // Which of the four each criterion finds, as the date page makes it.
  struct Case {
    const char* from;
    const char* to; // null: the one day
    const char* found;
  } cases[] = {
      {"05.03.2030", nullptr, "1110"},      {"04.03.2030", nullptr, "0000"},
      {"06.03.2030", nullptr, "0001"},      {"01.03.2030", "05.03.2030", "1110"},
      {"05.03.2030", "31.03.2030", "1111"}, {"01.01.2030", "04.03.2030", "0000"},
  };
  for (const Case& c : cases) {
    int32_t message = -1;
    std::unique_ptr<vSearchCriterion> criterion =
        vDateCriterion(sfDateAccept, false, c.from, c.to, &message);
    ASSERT_TRUE(criterion) << c.from;
    EXPECT_EQ(0, message);
    const std::set<uint32_t> found = eval(*criterion->getCondition());
    std::string which;
    for (const Stored& d : stored) which += found.count(d.doc) ? '1' : '0';
    EXPECT_EQ(c.found, which) << c.from << " .. " << (c.to ? c.to : "");
  }
}

} // namespace
