// The restriction sheet's core: switching rights stores the query shown and
// shows the other right's; an emptied query removes the entry; Cancel (no
// commit) leaves the working copy as it was; OK hands the copy back.
#include <gtest/gtest.h>

#include "admin/vrestrictioncore.h"
#include "users/vuserrights.h"

namespace {

std::unique_ptr<vPrmList> query(const char* text) {
  auto q = std::make_unique<vPrmList>();
  q->add(new vPrm(text));
  return q;
}

std::string first(const vPrmList& q) {
  return q.getCount() ? static_cast<const char*>(q.getPrm(0)->getData()) : "";
}

} // namespace

TEST(RestrictionSheet, SwitchingRightsKeepsEachQuery) {
  vSecUser working;
  working.setModuleRights(12, true, true, false, true, true);
  vRestrictionCore core(working, 12);
  // The sheet opens on "Чтение": nothing stored yet.
  std::unique_ptr<vPrmList> shown = core.select(0, nullptr);
  EXPECT_EQ(0, shown->getCount());
  // "Запись" stores the read query, shows the (empty) write query.
  shown = core.select(1, query("read-q").get());
  EXPECT_EQ(0, shown->getCount());
  shown = core.select(0, query("write-q").get());
  EXPECT_EQ("read-q", first(*shown));
  shown = core.select(1, shown.get());
  EXPECT_EQ("write-q", first(*shown));
  EXPECT_FALSE(working.hasRestriction(vRightRead, 12)) << "nothing reaches the working copy yet";

  // OK: the copy goes back with both entries; an emptied attachments query
  // removes nothing that was not there.
  core.commit(*shown);
  EXPECT_TRUE(working.hasRestriction(vRightRead, 12));
  EXPECT_TRUE(working.hasRestriction(vRightWrite, 12));
  EXPECT_FALSE(working.hasRestriction(vRightAttach, 12));
  EXPECT_TRUE(working.canCopy(12)) << "rights words untouched";
}

TEST(RestrictionSheet, CancelAndClearing) {
  vSecUser working;
  working.readStamp.addEntry(12, *query("old"));
  {
    // Cancel: the sheet goes without commit, after switching rights.
    vRestrictionCore core(working, 12);
    core.select(0, nullptr);
    core.select(2, query("changed").get());
    core.select(0, nullptr);
  }
  ASSERT_TRUE(working.hasRestriction(vRightRead, 12));
  EXPECT_EQ("old", first(*working.readStamp.findEntry(12)));
  // Clearing every parameter of a right and OK removes its entry.
  vRestrictionCore core(working, 12);
  std::unique_ptr<vPrmList> shown = core.select(0, nullptr);
  EXPECT_EQ("old", first(*shown));
  core.commit(vPrmList());
  EXPECT_FALSE(working.hasRestriction(vRightRead, 12));
  // Administration has no item.
  for (int32_t i = 0; i < vRestrictionCore::rightCount; ++i)
    EXPECT_NE(vRightAdmin, vRestrictionCore::rightAt(i));
  EXPECT_STREQ("Аттачи", vRestrictionCore::rightName(3));
}
