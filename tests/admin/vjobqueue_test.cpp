// The job queue: its limit, deleting and clearing around a running job, the
// dependence switch, and the change notice.
#include <gtest/gtest.h>

#include "admin/admin_test_util.h"
#include "admin/vjobqueue.h"

using admintest::utf8;

namespace {

std::unique_ptr<CAdminJob> clearJob(bool after = false) {
  return std::make_unique<CAdminJob>(jkClear, nullptr, after);
}

} // namespace

TEST(JobQueue, TheFiftyFirstJobIsAcceptedTheFiftySecondRefused) {
  vJobQueue q;
  std::vector<std::string> refusals;
  int changes = 0;
  q.refused = [&](const vString& text) { refusals.push_back(utf8(text)); };
  q.changed = [&] { ++changes; };
  for (int i = 0; i < 51; ++i) ASSERT_TRUE(q.add(clearJob())) << i + 1;
  EXPECT_EQ(q.count(), 51);
  EXPECT_TRUE(refusals.empty());
  EXPECT_FALSE(q.add(clearJob()));
  EXPECT_EQ(q.count(), 51);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0], "Количество запросов больше 50.\nЗапрос добавлен не будет.");
  EXPECT_EQ(changes, 51) << "a refusal changes nothing";
}

TEST(JobQueue, ClearingAndDeletingLeaveTheRunningJob) {
  vJobQueue q;
  for (int i = 0; i < 4; ++i) q.add(clearJob());
  CAdminJob* running = q.job(1);
  running->setState(jsRunning);
  q.clear();
  ASSERT_EQ(q.count(), 1);
  EXPECT_EQ(q.job(0), running);

  for (int i = 0; i < 3; ++i) q.add(clearJob());
  CAdminJob* last = q.job(3);
  // Selected: the running job, two others, a repeat and rows past the end.
  q.removeSelected({0, 2, 1, 2, 7, -1});
  ASSERT_EQ(q.count(), 2);
  EXPECT_EQ(q.job(0), running);
  EXPECT_EQ(q.job(1), last);
}

TEST(JobQueue, DependenceSwitchesOnEveryRowButTheFirst) {
  vJobQueue q;
  q.add(clearJob(false));
  q.add(clearJob(false));
  EXPECT_FALSE(q.toggleDependence(0));
  EXPECT_FALSE(q.job(0)->getRunAfterSuccess());
  EXPECT_TRUE(q.toggleDependence(1));
  EXPECT_TRUE(q.job(1)->getRunAfterSuccess());
  EXPECT_TRUE(q.toggleDependence(1));
  EXPECT_FALSE(q.job(1)->getRunAfterSuccess());
  EXPECT_FALSE(q.toggleDependence(2));
}

TEST(JobQueue, IdentityLookups) {
  vJobQueue q;
  q.add(clearJob());
  q.add(clearJob());
  q.add(clearJob());
  CAdminJob* a = q.job(0);
  CAdminJob* b = q.job(1);
  CAdminJob* c = q.job(2);
  a->setState(jsDone);
  EXPECT_EQ(q.firstQueued(), b);
  EXPECT_EQ(q.next(a), b);
  EXPECT_EQ(q.next(c), nullptr);
  q.removeSelected({0});
  EXPECT_EQ(q.indexOf(a), -1);
  EXPECT_EQ(q.next(a), nullptr) << "a deleted job has no next";
  EXPECT_EQ(q.indexOf(c), 1);
}
