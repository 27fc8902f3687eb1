/*
 * Tests both ends of progress reporting. On the sending side, a recording sink shows which code,
 * arguments and flag each library call turns into, and that the sink's answer comes back to the
 * caller. On the receiving side, a receiver with overridden display hooks shows how notifications
 * become percentages, titles, status lines, list entries and log lines. An answer of 0 from a
 * step, position or list text tells the sender to stop, and 1 tells it to go on.
 */
#include "foundation/vprogress.h"

#include "foundation/vcodepage.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The defaulted comparison goes member by member, so a text argument is equal only if it is the
// same address, not merely the same characters.
struct Call {
  vStatus* status;
  uint32_t code;
  vProgressArg a, b;
  int32_t flag;
  bool operator==(const Call&) const = default;
};

// Records every notification and answers a fixed value.
class RecordingSink : public vProgressSink {
 public:
  std::vector<Call> calls;
  int32_t answer = 1;
  int32_t notify(vStatus* status, uint32_t code, vProgressArg a, vProgressArg b,
                 int32_t flag) override {
    calls.push_back({status, code, a, b, flag});
    return answer;
  }
};

} // namespace

// Each library call sends exactly the notification of its row, with the
// reporting status passed through and the sink's answer returned.
TEST(ProgressSink, CallsSendTheirNotification) {
  static const char kText[] = "text";
  vStatus* st = reinterpret_cast<vStatus*>(0x1000); // only passed through, never used
  // The expected argument is the address of kText itself, so a call that sent a copy of the text
  // would fail its row.
  const vProgressArg textArg = reinterpret_cast<vProgressArg>(kText);
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; they can still name
    // kText since it is static.
    int32_t (*send)(vProgressSink&, vStatus*);
    Call expect;
  };
  const Case cases[] = {
      {"begin",
       [](vProgressSink& s, vStatus* t) { return s.begin(t, 7, kText); },
       {st, 0x10001, 7, textArg, 0}},
      {"begin with id",
       [](vProgressSink& s, vStatus* t) { return s.begin(t, 0, 10023); },
       {st, 0x10001, 0, 10023, 0}},
      {"step", [](vProgressSink& s, vStatus* t) { return s.step(t, 3); }, {st, 0x10002, 3, 0, 1}},
      {"end",
       [](vProgressSink& s, vStatus* t) { return s.end(t, nullptr, 9); },
       {st, 0x10003, 0, 9, 0}},
      {"text",
       [](vProgressSink& s, vStatus* t) { return s.text(t, kText, 0x18); },
       {st, 0x10004, textArg, 0x18, 1}},
      {"listText",
       [](vProgressSink& s, vStatus* t) { return s.listText(t, kText, 4); },
       {st, 0x10005, textArg, 4, 1}},
      {"setPos",
       [](vProgressSink& s, vStatus* t) { return s.setPos(t, 42); },
       {st, 0x10006, 42, 0, 1}},
      {"message",
       [](vProgressSink& s, vStatus* t) { return s.message(t, kText, 0x204); },
       {st, 0x10000, textArg, 0x004, 1}}, // a plain text never claims to be a vString
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    // Differs from the sink's default of 1, so a call that returned a constant instead of the
    // sink's answer would be noticed.
    sink.answer = 5;
    EXPECT_EQ(c.send(sink, st), 5) << c.name;
    ASSERT_EQ(sink.calls.size(), 1u) << c.name;
    EXPECT_EQ(sink.calls[0], c.expect) << c.name;
  }
}

// An argument carries either a small message id or a text address in one integer. 10004 stays an
// id, while 0x10000 and -5 become 0, so that a receiver cannot mistake a stray number for a
// pointer and read from it.
TEST(ProgressSink, TextArgumentsNeverTurnNumbersIntoAddresses) {
  EXPECT_EQ(vProgressText(10004).arg, 10004);
  EXPECT_TRUE(vProgressIsTextId(vProgressText(10004).arg));
  EXPECT_EQ(vProgressText(0x10000).arg, 0); // not an id: nothing
  EXPECT_EQ(vProgressText(-5).arg, 0);
  EXPECT_EQ(vProgressText(nullptr).arg, 0);
  EXPECT_FALSE(vProgressIsTextId(vProgressText("x").arg));
}

// With a null sink the helpers answer 1, so a sender needs no check of its own before reporting. A
// sink that is present decides for itself, here with 0.
TEST(ProgressSink, SenderWithoutSinkGoesOn) {
  EXPECT_EQ(vProgressStep(nullptr, nullptr, 1), 1);
  EXPECT_EQ(vProgressSetPos(nullptr, nullptr, 1), 1);
  EXPECT_EQ(vProgressListText(nullptr, nullptr, "x"), 1);
  RecordingSink stop;
  stop.answer = 0;
  EXPECT_EQ(vProgressStep(&stop, nullptr, 1), 0);
}

namespace {

// A receiver whose display is a list of "hook:text" lines.
class ShowingReceiver : public vProgressReceiver {
 public:
  std::vector<std::string> shown;
  std::vector<int32_t> percents;

 protected:
  void onTitle(const vString& t) override { shown.push_back("title:" + std::string(t.c_str())); }
  void onPercent(int32_t p) override { percents.push_back(p); }
  void onCaption(const vString& t) override {
    shown.push_back("caption:" + std::string(t.c_str()));
  }
  void onStatusLine(const vString& t) override {
    shown.push_back("status:" + std::string(t.c_str()));
  }
  void onLogList(const vString& t) override { shown.push_back("list:" + std::string(t.c_str())); }
  void onLogFile(const vString& t) override { shown.push_back("log:" + std::string(t.c_str())); }
};

} // namespace

TEST(ProgressReceiver, PercentFollowsBeginStepAndPosition) {
  struct Case {
    const char* name;
    int32_t total;
    std::vector<std::pair<bool, int32_t>> moves; // (setPos?, value)
    int32_t percent;
  };
  // A step adds to the position and setPos replaces it: 3 + 2 of 10 is 50, but a step of 10
  // followed by position 150 of 200 is 75, not 80. A total of 0 must not lead to a division by
  // zero. In the last row 1000000000 * 100 does not fit in 32 bits, so the calculation needs a
  // wider type or another order.
  const Case cases[] = {
      {"total 0 then one step", 0, {{false, 1}}, 100},
      {"half way", 10, {{false, 3}, {false, 2}}, 50},
      {"set position", 200, {{false, 10}, {true, 150}}, 75},
      {"huge total", 2000000000, {{true, 1000000000}}, 50},
  };
  for (const Case& c : cases) {
    ShowingReceiver r;
    r.setPos(nullptr, 99); // a new begin starts a new count
    EXPECT_EQ(r.begin(nullptr, c.total), 1) << c.name;
    for (auto [setPos, v] : c.moves) {
      EXPECT_EQ(setPos ? r.setPos(nullptr, v) : r.step(nullptr, v), 1) << c.name;
    }
    EXPECT_EQ(r.getPercent(), c.percent) << c.name;
    EXPECT_EQ(r.percents.back(), c.percent) << c.name;
    // Index 0 holds what the early setPos showed, so the value from begin is at index 1.
    EXPECT_EQ(r.percents[1], 0) << c.name; // begin shows 0 percent
  }
}

// A requested stop changes the answers of step, setPos and listText to 0. The text, begin and end
// calls still answer 1, so a sender learns of the stop only from the first three.
TEST(ProgressReceiver, StopIsAnsweredOnStepPositionAndListText) {
  ShowingReceiver r;
  r.begin(nullptr, 10);
  r.requestStop();
  EXPECT_EQ(r.step(nullptr, 1), 0);
  EXPECT_EQ(r.setPos(nullptr, 2), 0);
  EXPECT_EQ(r.listText(nullptr, "x"), 0);
  EXPECT_EQ(r.text(nullptr, "x", PROGRESS_TEXT_STATUS), 1);
  EXPECT_EQ(r.begin(nullptr, 5), 1);
  EXPECT_EQ(r.end(nullptr), 1);
  r.clearStop();
  EXPECT_EQ(r.step(nullptr, 1), 1);
}

TEST(ProgressReceiver, TextFlagsAreAppliedInOrder) {
  const std::string stars(48, '*');
  struct Case {
    int32_t flags;
    std::vector<std::string> shown;
  };
  // The caption row also blanks the status line. In the 0x1F row that blanking comes before the
  // status text, otherwise it would wipe the text just shown; the line of stars comes ahead of
  // everything else.
  const Case cases[] = {
      {0, {}},
      {0x10 | 0x08, {"log:" + stars, "log:t"}},
      {0x01, {"caption:t", "status:"}},
      {0x1F, {"log:" + stars, "caption:t", "status:", "status:t", "list:t", "log:t"}},
      {0x02 | 0x04, {"status:t", "list:t"}},
  };
  for (const Case& c : cases) {
    ShowingReceiver r;
    EXPECT_EQ(r.text(nullptr, "t", c.flags), 1) << c.flags;
    EXPECT_EQ(r.shown, c.shown) << "flags " << c.flags;
  }
}

TEST(ProgressReceiver, TextArgumentsResolveToMessagesOrTexts) {
  struct Case {
    const char* name;
    vProgressArg arg;
    std::string text;
  };
  const Case cases[] = {
      {"message id", 10023, vToCp1251("Операция прервана пользователем.")},
      {"id without message", 10024, ""},
      {"none", 0, ""},
      {"plain text", vProgressText("50%% done").arg, "50% done"},
      {"placeholders stay as they are", vProgressText("file %s, %d").arg, "file %s, %d"},
  };
  for (const Case& c : cases) {
    // Starts with a text so that the rows expecting an empty result prove that the output is
    // overwritten.
    vString out("junk");
    vProgressResolveText(c.arg, out);
    EXPECT_EQ(std::string(out.c_str()), c.text) << c.name;
    ShowingReceiver r;
    // A bare literal 0 could also convert to a null pointer; the cast makes it plainly a number.
    r.begin(nullptr, 1, vProgressText(uint32_t(0)));
    r.notify(nullptr, PROGRESS_BEGIN, 1, c.arg, 0);
    EXPECT_EQ(r.shown.back(), "title:" + c.text) << c.name;
  }
}

TEST(ProgressReceiver, MessagesWithoutAUser) {
  struct Case {
    const char* name;
    uint32_t statusCode;
    int32_t flags;
    bool asString;
    int32_t answer;
    std::vector<std::string> shown;
  };
  // The expected texts are converted to code page 1251 because the comparisons are made byte by
  // byte on the library's strings.
  const std::string userBreak = vToCp1251("Операция прервана пользователем.");
  const std::string memory = vToCp1251("Ошибка выделения памяти. Необходимо 8 байт.");
  const Case cases[] = {
      {"plain message", 0, 0, false, 0, {"list:m"}},
      {"question", 0, 0x04 | PROGRESS_MESSAGE_QUESTION, false, 3, {"list:m"}},
      {"string object", 0, 0, true, 0, {"list:m"}},
      {"status error replaces the text", erInsufMemory, 0, false, 0, {"list:" + memory}},
      {"user break answers 0 and logs",
       erUserBreak,
       PROGRESS_MESSAGE_QUESTION,
       false,
       0,
       {"list:" + userBreak, "log:" + userBreak}},
  };
  for (const Case& c : cases) {
    // The 8 is the status value, which appears in the memory error's text as the number of bytes
    // needed. Code 0 means no error, and those rows keep the caller's own text "m".
    vStatus st(c.statusCode, nullptr, 8);
    ShowingReceiver r;
    const vString m("m");
    const int32_t answer =
        c.asString ? r.messageString(&st, m, c.flags) : r.message(&st, "m", c.flags);
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(r.shown, c.shown) << c.name;
  }
}
