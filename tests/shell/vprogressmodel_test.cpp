// The status bar's progress: clamping, restarts, the strip to repaint and
// the headings.
#include "shell/vprogressmodel.h"

#include <gtest/gtest.h>

namespace {

TEST(Progress, PositionsAreClampedAndATotalOfZeroCountsAsOne) {
  struct Case {
    int32_t position, total;
    int32_t filled; // of 200 pixels
  };
  // One of three over 200 pixels is 66.67 and gives 66, so the width is rounded down. 7 of 0
  // becomes 1 of 1 and fills the pane, while 0 of 0 stays empty.
  const Case cases[] = {
      {150, 100, 200}, {-5, 100, 0}, {40, 100, 80}, {100, 100, 200},
      {0, 0, 0},       {1, 0, 200},  {7, 0, 200},   {1, 3, 66},
  };
  for (const Case& c : cases) {
    vProgressModel m;
    m.showProgress(c.position, c.total, 200);
    EXPECT_EQ(c.filled, m.filledWidth(200)) << c.position << "/" << c.total;
    EXPECT_TRUE(m.inProgress());
    EXPECT_EQ(vProgressModel::headingBusy, m.headingId());
  }
}

TEST(Progress, AStepRepaintsOnlyTheNewStrip) {
  vProgressModel m;
  vProgressModel::Strip s = m.showProgress(10, 100, 300);
  EXPECT_TRUE(s.whole) << "a new total";
  s = m.showProgress(40, 100, 300);
  EXPECT_FALSE(s.whole);
  // Only the pixels between the old and the new end are due: 10 * 300 / 100 = 30 up to 40 * 300 /
  // 100 = 120.
  EXPECT_EQ(30, s.left);
  EXPECT_EQ(120, s.right);
  s = m.showProgress(40, 100, 300);
  EXPECT_TRUE(s.empty()) << "the same position";
  s = m.showProgress(20, 100, 300);
  EXPECT_TRUE(s.whole) << "going back repaints the pane";
  s = m.showProgress(5, 50, 300);
  EXPECT_TRUE(s.whole);
  EXPECT_EQ(50, m.getTotal());
  EXPECT_EQ(5, m.getPosition()) << "a new total starts from 0, then the position";
}

TEST(Progress, EndingReturnsToTheIdleHeading) {
  vProgressModel never;
  // Ending a progress that was never started must leave the idle state as it is.
  never.endProgress();
  EXPECT_EQ(vProgressModel::headingIdle, never.headingId());
  EXPECT_FALSE(never.inProgress());
  EXPECT_STREQ("Работайте ( Помощь - F1 )", vProgressModel::headingText(never.headingId()));
  vProgressModel m;
  m.showProgress(3, 10, 100);
  EXPECT_STREQ("Идет процесс ...", vProgressModel::headingText(m.headingId()));
  m.endProgress();
  // The end stores a total of 0, and the width asked for after that must still be 0 and not a
  // division by it.
  EXPECT_EQ(0, m.getTotal());
  EXPECT_EQ(0, m.filledWidth(100));
  EXPECT_EQ(vProgressModel::headingIdle, m.headingId());
}

} // namespace
