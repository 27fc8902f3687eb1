// The update messenger: what each report records and answers, the life of a
// run (start, acknowledge, stop, finish), and its stored form against bytes
// written by hand from the format's table.
#include <gtest/gtest.h>

#include <string>

#include "foundation/vcodepage.h"
#include "foundation/vstatus.h"
#include "foundation/vstream.h"
#include "storage/vsupmessenger.h"

namespace {

using Bytes = std::string;

// Shifting takes the low byte first whatever the machine's byte order: 40 gives the bytes 28 00 00
// 00 in hex.
Bytes le32Bytes(uint32_t v) {
  Bytes b(4, '\0');
  for (int i = 0; i < 4; ++i) b[size_t(i)] = char((v >> (8 * i)) & 0xFF);
  return b;
}

// The length counts bytes and no closing zero follows, so "one" becomes 03 00 00 00 and three
// letters.
Bytes text(const Bytes& s) {
  return le32Bytes(uint32_t(s.size())) + s;
}

// The bytes are copied by length because the form holds zero bytes, which would end a C string
// early.
Bytes stored(vsUpMessenger& m) {
  vMemStream out;
  EXPECT_TRUE(m.put(&out));
  return Bytes(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
}

TEST(UpMessenger, ReportsRecordAndAnswerAsTheTableSays) {
  struct Case {
    const char* name;
    uint32_t code;
    vProgressArg a;
    vProgressArg b;
    int32_t answer;
    int32_t total;
    int32_t position;
    const char* caption;
    const char* statusText;
    int32_t messages;
  };
  // Each row starts from a messenger that has seen: begin 10 "T", step 3.
  const Case cases[] = {
      {"stop message", PROGRESS_MESSAGE, vProgressArg("boom"), 0x100, 0, 10, 3, "", "T", 1},
      {"question", PROGRESS_MESSAGE, vProgressArg("sure?"), 0x102, 3, 10, 3, "", "T", 1},
      {"begin 0 keeps total 1", PROGRESS_BEGIN, 0, 0, 1, 1, 0, "", "", 0},
      {"begin with title", PROGRESS_BEGIN, 7, vProgressArg("New"), 1, 7, 0, "", "New", 0},
      {"step", PROGRESS_STEP, 4, 0, 1, 10, 7, "", "T", 0},
      {"position", PROGRESS_SET_POS, 9, 0, 1, 10, 9, "", "T", 0},
      {"caption", PROGRESS_TEXT, vProgressArg("Cap"), 0x01, 1, 10, 3, "Cap", "T", 0},
      {"status", PROGRESS_TEXT, vProgressArg("Line"), 0x02, 1, 10, 3, "", "Line", 0},
      {"listed text", PROGRESS_TEXT, vProgressArg("to log"), 0x0C, 1, 10, 3, "", "T", 1},
      {"end", PROGRESS_END, vProgressArg("end"), 0, 1, 10, 3, "", "T", 0},
      {"list text", PROGRESS_LIST_TEXT, vProgressArg("x"), 0, 1, 10, 3, "", "T", 0},
  };
  for (const Case& c : cases) {
    // notify changes counters, texts and messages, so a messenger shared between rows would carry
    // one row's result into the next.
    vsUpMessenger m(1);
    ASSERT_EQ(m.begin(nullptr, 10, "T"), 1);
    ASSERT_EQ(m.step(nullptr, 3), 1);
    // A step adds to the position, 3 + 4 = 7, while a set position replaces it, 3 becoming 9.
    EXPECT_EQ(m.notify(nullptr, c.code, c.a, c.b, 1), c.answer) << c.name;
    EXPECT_EQ(m.getTotal(), c.total) << c.name;
    EXPECT_EQ(m.getPosition(), c.position) << c.name;
    EXPECT_STREQ(m.getCaption().c_str(), c.caption) << c.name;
    EXPECT_STREQ(m.getStatusText().c_str(), c.statusText) << c.name;
    EXPECT_EQ(m.getMessageCount(), c.messages) << c.name;
    // Any answer but 0 means go on, so the question's 3 does too; only the stop message turns
    // goesOn off, and it is still listed.
    EXPECT_EQ(m.goesOn(), c.answer != 0) << c.name;
  }
}

TEST(UpMessenger, MessagesTakeTheStatusErrorOrAStringObject) {
  vsUpMessenger m(1);
  vStatus failed;
  failed.setError(erFileOpen, "/x/y.fst", 2);
  vString expected;
  failed.getErrorText(expected);
  // The status carries an error, so its own text is listed and the given text is dropped. Taking
  // the expected text from the status keeps the test free of its wording.
  EXPECT_EQ(m.message(&failed, "ignored", 0x100), 0);
  const vString asObject("as a string");
  // The 0 answered just before does not stick: this message still gets 3. A stop by
  // clientCommand(1) is different, as later reports then get 0.
  EXPECT_EQ(m.messageString(nullptr, asObject, 0x02), 3);
  ASSERT_EQ(m.getMessageCount(), 2);
  EXPECT_STREQ(m.getMessage(0).c_str(), expected.c_str());
  EXPECT_STREQ(m.getMessage(1).c_str(), "as a string");
}

TEST(UpMessenger, RunStartsOnlyAfterTheClientAcknowledged) {
  vsUpMessenger m(1);
  // A new messenger counts as finished and released, which is what lets the very first start
  // succeed without an acknowledgement.
  EXPECT_TRUE(m.isFinished());
  EXPECT_EQ(m.isReleased(), 1);
  ASSERT_TRUE(m.start());
  EXPECT_FALSE(m.isFinished());
  EXPECT_STREQ(m.getCaption().c_str(), vToCp1251("Прием пополнения").c_str());
  m.message(nullptr, "first run's note", 0x102);
  m.finish();
  EXPECT_TRUE(m.isFinished());
  // Nobody polled yet: the next run may not wipe what the client has not read.
  EXPECT_FALSE(m.start());
  EXPECT_EQ(m.getMessageCount(), 1);
  // Command 0 is the acknowledgement. Only after it does start succeed, and that start drops the
  // old run's note, so the count goes from 1 to 0.
  m.clientCommand(0);
  ASSERT_TRUE(m.start());
  EXPECT_EQ(m.getMessageCount(), 0);
  EXPECT_TRUE(m.setWaitBaseLock(1));
  EXPECT_TRUE(m.isWaitingForLock());
}

TEST(UpMessenger, StopAnswersZeroToEveryLaterReportOnce) {
  vsUpMessenger m(1);
  ASSERT_TRUE(m.start());
  EXPECT_EQ(m.step(nullptr, 1), 1);
  m.clientCommand(1);
  m.clientCommand(1); // a second stop adds no second notice
  EXPECT_EQ(m.step(nullptr, 1), 0);
  EXPECT_EQ(m.text(nullptr, "x", 2), 0);
  // A message after the stop is still listed, though it gets 0 instead of the usual 3. The text
  // before it carries flag 2 and goes to the status line, so the list holds just the notice and
  // "q".
  EXPECT_EQ(m.message(nullptr, "q", 0x102), 0);
  EXPECT_FALSE(m.setWaitBaseLock(1));
  EXPECT_FALSE(m.goesOn());
  ASSERT_EQ(m.getMessageCount(), 2);
  EXPECT_STREQ(m.getMessage(0).c_str(), vToCp1251("Процесс прерван.").c_str());
  EXPECT_STREQ(m.getMessage(1).c_str(), "q");
}

TEST(UpMessenger, StoredFormMatchesTheTableAndReadsBackIntoACopy) {
  vsUpMessenger m(1);
  ASSERT_TRUE(m.start());
  m.begin(nullptr, 40, "Docs");
  m.step(nullptr, 25);
  m.message(nullptr, "one", 0x102);
  m.text(nullptr, "two", 4);
  EXPECT_TRUE(m.setWaitBaseLock(1));
  // The bytes are put together here rather than by put, so the same mistake made in both put and
  // get would still show.
  const Bytes expected = le32Bytes(40) + le32Bytes(25) + text(vToCp1251("Прием пополнения")) +
                         text("Docs") + le32Bytes(0) /*finished*/ + le32Bytes(0) /*released*/ +
                         le32Bytes(1) /*go on*/ + le32Bytes(1) /*waiting*/ + le32Bytes(2) +
                         text("one") + text("two");
  EXPECT_EQ(stored(m), expected);

  // A client copy: every member but abort and the lock flag; its old
  // messages are replaced, not added to.
  vsUpMessenger copy(0);
  copy.message(nullptr, "stale", 0x102);
  vMemStream in;
  in.write(expected.data(), uint32_t(expected.size()));
  in.seek(0);
  ASSERT_TRUE(copy.get(&in));
  // Storing the copy again compares every stored item at once, and the missing "stale" proves that
  // get cleared the list.
  EXPECT_EQ(stored(copy), expected);
  EXPECT_EQ(copy.getMessageCount(), 2);
  EXPECT_FALSE(copy.isAborted());

  // A truncated form fails at the first missing item.
  vMemStream cut;
  // Two bytes less leave the last text with its length of 3 but only the letter "t", so everything
  // before it still reads well.
  cut.write(expected.data(), uint32_t(expected.size() - 2));
  cut.seek(0);
  EXPECT_FALSE(copy.get(&cut));
}

} // namespace
