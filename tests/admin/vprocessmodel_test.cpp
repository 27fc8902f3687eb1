// The process window's state, and the rules of the two prompts.
#include <gtest/gtest.h>

#include "admin/admin_test_util.h"
#include "admin/fake_ports.h"
#include "admin/vjobprogress.h"
#include "admin/vprocessmodel.h"
#include "admin/vretryprompt.h"

using admintest::cp;
using admintest::RecordingDisplay;

namespace {

// A sink that counts the window's refreshes and exits.
class IdleCounter : public vJobProgress {
 public:
  using vJobProgress::vJobProgress;
  // The conditional picks one of the two counters itself, so the increment lands in it: a non-zero
  // flag counts as an exit, 0 as a refresh.
  int32_t onIdle(int32_t flag) override {
    (flag ? exits : refreshes)++;
    return 1;
  }
  int refreshes = 0;
  int exits = 0;
};

// The sink is built on a reference to a host, so a test needs a complete one. Apart from the fake
// ports it hands out nothing, and it ignores what it is told.
class NoHost : public vJobHost {
 public:
  vAdminPorts& ports() override { return fake; }
  vAnswerTarget* answerTarget() override { return nullptr; }
  void jobEnded(int32_t) override {}
  void jobHalted() override {}
  void stopMonitoring() override {}
  admintest::FakePorts fake;
};

} // namespace

TEST(ProcessModel, AbortTwiceAsksOnceAndTheEndShowsAHundred) {
  vProcessModel m(5);
  RecordingDisplay window(m);
  m.setDisplay(&window);
  m.start(cp("Индексация"));
  EXPECT_TRUE(m.abortEnabled());
  EXPECT_FALSE(m.exitEnabled());
  m.abortPressed();
  // The first press was answered with yes and left the model stopped, so this one asks nothing and
  // stopQuestions stays at 1.
  m.abortPressed();
  EXPECT_EQ(window.stopQuestions, 1);
  EXPECT_TRUE(m.isStopped());
  EXPECT_FALSE(m.abortEnabled());
  EXPECT_NE(m.getLog().find(vToCp1251("Процесс прерван. Подождите ...")), std::string::npos);
  // The end sets the percent to 100 although none was set before, beeps once and clears the
  // stopped state.
  m.finish();
  EXPECT_EQ(admintest::utf8(m.percentText()), "100%");
  EXPECT_EQ(window.beeps, 1);
  EXPECT_TRUE(m.exitEnabled());
  EXPECT_FALSE(m.isStopped());
  // Now no job runs: "Прервать" closes the window without a question.
  m.abortPressed();
  EXPECT_EQ(window.stopQuestions, 1);
  // Closing through abort reports 0, while leaving through exitPressed() reports 1 in the
  // countdown test.
  EXPECT_EQ(window.closedWith, 0);
}

TEST(ProcessModel, ANoToTheQuestionGoesOn) {
  vProcessModel m(5);
  RecordingDisplay window(m);
  window.stopAnswer = false;
  m.setDisplay(&window);
  m.start(cp("x"));
  m.abortPressed();
  EXPECT_FALSE(m.isStopped());
  m.abortPressed();
  EXPECT_EQ(window.stopQuestions, 2) << "no stop asked yet: it asks again";
}

TEST(ProcessModel, TheRefreshCountdown) {
  // Declared first and so destroyed last, after the sink that is built on a reference to it.
  NoHost host;
  vProcessModel m(3);
  RecordingDisplay window(m);
  m.setDisplay(&window);
  m.start(cp("x"));
  auto sink = std::make_shared<IdleCounter>(host, nullptr, nullptr);
  EXPECT_EQ(m.refreshText(), "Обновить просмотр");
  EXPECT_FALSE(m.refreshEnabled());
  m.attach(true, sink);
  EXPECT_TRUE(window.timerOn);
  EXPECT_TRUE(m.exitEnabled()) << "a watched job may be left";
  EXPECT_EQ(m.refreshText(), "Обновить просмотр = 3 сек.");
  m.tick();
  EXPECT_EQ(m.refreshText(), "Обновить просмотр = 2 сек.");
  m.tick();
  EXPECT_EQ(m.refreshText(), "Обновить просмотр = 1 сек.");
  EXPECT_EQ(sink->refreshes, 0);
  // With a period of 3 the text runs 3, 2, 1; this third tick calls onIdle() with 0 and leaves the
  // timer off.
  m.tick();
  EXPECT_EQ(sink->refreshes, 1);
  EXPECT_FALSE(window.timerOn) << "the sink starts the timer again when it wants";
  // The button needs no running timer: it reaches the sink at once and takes the count from 1 to
  // 2.
  m.refreshPressed();
  EXPECT_EQ(sink->refreshes, 2);
  m.exitPressed();
  EXPECT_EQ(sink->exits, 1);
  EXPECT_EQ(window.closedWith, 1);

  vProcessModel still(0);
  RecordingDisplay w2(still);
  still.setDisplay(&w2);
  still.attach(true, sink);
  EXPECT_FALSE(w2.timerOn) << "a period of 0 never starts the timer";
  EXPECT_EQ(still.refreshText(), "Обновить просмотр");
}

TEST(ProcessModel, TheLog) {
  vProcessModel m(5);
  m.addLog(cp("   "));
  EXPECT_TRUE(m.getLog().empty()) << "blanks only add no line";
  m.addLog(cp("  первая  "));
  // The blanks at both ends are cut off. A Cyrillic letter is one byte in CP1251, so the log holds
  // 6 + 2 = 8 characters, the figure the next step starts from.
  EXPECT_EQ(m.getLog(), vToCp1251("первая\r\n"));
  // A line that would bring the log to 32001 characters replaces it: 8
  // characters and a line of 31993 make 32001.
  const std::string big(31993, 'x');
  m.addLog(vString(big.c_str()));
  EXPECT_TRUE(m.getLog() == big + "\r\n") << m.getLog().size();
  m.addLog(cp("ещё")); // 31995 and 3: appended
  EXPECT_EQ(m.getLog().size(), 32000u);
  m.addLog(vString(std::string(20, 'y').c_str()));
  // 32000 and 20 are too many, so the whole log gives way to the new line and 22 characters
  // remain.
  EXPECT_EQ(m.getLog(), std::string(20, 'y') + "\r\n");
}

TEST(ProcessModel, APercentShownLastIsNotShownAgainUnlessWatching) {
  vProcessModel m(5);
  RecordingDisplay window(m);
  m.setDisplay(&window);
  m.start(cp("x"));
  m.setPercent(40);
  const size_t shown = window.percents.size();
  m.setPercent(40);
  EXPECT_EQ(window.percents.size(), shown);
  m.attach(true, nullptr);
  // Counted afresh, since attach() may show a percent by itself and that must not pass for the
  // repeated 40.
  const size_t watched = window.percents.size();
  m.setPercent(40);
  EXPECT_GT(window.percents.size(), watched);
}

// In the table bit 0x0001 brings the retry button, 0x0002 the skip button, and 0x0100 turns the
// caption into "Ошибка"; abort is there in each row. Unattended, a prompt with skip is answered 3
// and one without it 0, even when retry is offered.
TEST(Prompts, FlagsAndAnswers) {
  struct Case {
    int32_t flags;
    const char* caption;
    bool retry;
    bool skip;
    int32_t unattended;
  } cases[] = {
      {0x0003, "Информация", true, true, 3}, {0x0000, "Информация", false, false, 0},
      {0x0102, "Ошибка", false, true, 3},    {0x0001, "Информация", true, false, 0},
      {0x0101, "Ошибка", true, false, 0},
  };
  for (const Case& c : cases) {
    const vRetryLayout l = vRetryLayoutOf(c.flags);
    EXPECT_STREQ(l.caption, c.caption) << c.flags;
    EXPECT_EQ(l.retry, c.retry) << c.flags;
    EXPECT_EQ(l.skip, c.skip) << c.flags;
    EXPECT_TRUE(l.abort) << c.flags;
    EXPECT_EQ(vUnattendedAnswer(c.flags, false), c.unattended) << c.flags;
  }
  // The flags hold the skip bit 0x0002, which would give 3 as in the table; the second argument
  // overrides it.
  EXPECT_EQ(vUnattendedAnswer(0x0202, true), 0) << "the next disk is never found unattended";
  EXPECT_EQ(vRetryAnswerOf(1), 2);
  EXPECT_EQ(vRetryAnswerOf(7), 3);
  EXPECT_EQ(vRetryAnswerOf(2), 0);
  EXPECT_EQ(vRetryAnswerOf(0), 0);
}
