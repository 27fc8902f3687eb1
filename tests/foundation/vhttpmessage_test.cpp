/*
 * Exercises the reading, lookup and writing of HTTP header blocks. get() turns lines from a memory
 * stream into an ordered list of fields up to the empty line, and put() writes such a list back.
 * When a limit is passed, get() returns false, leaves an error code on the stream, and the fields
 * read so far stay in the message. The limits are process-wide, so the tests about them hold a
 * guard.
 */
#include "foundation/vhttpmessage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/vstatus.h"
#include "http_test_util.h"

namespace {

// Restores the process-wide limits after a test changed them.
struct LimitGuard {
  // The limits are saved when the guard is created, so it has to come before the first change to
  // them.
  int32_t fieldsize = vHTTPLimitRequestFieldsize, fields = vHTTPLimitRequestFields;
  ~LimitGuard() {
    vHTTPLimitRequestFieldsize = fieldsize;
    vHTTPLimitRequestFields = fields;
  }
};

} // namespace

// A folded line joins the one before it with a single blank, however many it began with, so "1", "
// 2" and "  3" give "1 2 3". A name ends at a colon or blank, and blanks around the value are
// dropped. An empty first line ends the block, so the Host line after it is not read.
TEST(HttpMessage, ReadsHeaderBlocks) {
  struct Field {
    const char* name;
    const char* value;
  };
  struct Case {
    const char* what;
    const char* bytes;
    std::vector<Field> fields;
  } cases[] = {
      {"folded line", "Host: a\r\n\tb\r\n\r\n", {{"Host", "a b"}}},
      {"empty block", "\r\nHost: a\r\n\r\n", {}},
      {"no blank after colon", "Content-Length:12\r\n\r\n", {{"Content-Length", "12"}}},
      {"name only", "Pragma\r\n\r\n", {{"Pragma", ""}}},
      {"blank instead of colon", "X-A  b c \r\n\r\n", {{"X-A", "b c"}}},
      {"bare LF line ends", "A: 1\nB: 2\n\n", {{"A", "1"}, {"B", "2"}}},
      {"two continuations", "A: 1\r\n 2\r\n  3\r\nB: x\r\n\r\n", {{"A", "1 2 3"}, {"B", "x"}}},
      {"value with colons",
       "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
       {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<vMemStream> s(httptest::memOf(c.bytes));
    vHTTPMessage m;
    EXPECT_TRUE(m.get(s.get())) << c.what;
    // Stops the test on a wrong count, since fieldAt() below is called for each expected index.
    ASSERT_EQ(m.getCount(), int32_t(c.fields.size())) << c.what;
    for (size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_STREQ(m.fieldAt(int32_t(i))->c_str(), c.fields[i].name) << c.what;
      EXPECT_STREQ(m.fieldAt(int32_t(i))->value().c_str(), c.fields[i].value) << c.what;
    }
  }
}

TEST(HttpMessage, LooksUpFieldsWithoutRegardToCase) {
  std::unique_ptr<vMemStream> s(httptest::memOf("Content-Length: 5\r\nX: 1\r\nx: 2\r\n\r\n"));
  vHTTPMessage m;
  ASSERT_TRUE(m.get(s.get()));
  EXPECT_EQ(m.findFieldIndex("content-length"), 0);
  EXPECT_STREQ(m.getFieldValue("CONTENT-LENGTH"), "5");
  EXPECT_STREQ(m.getFieldValue("x"), "1"); // the first of two
  EXPECT_EQ(m.findField("Host"), nullptr);
  EXPECT_EQ(m.getFieldValue("Host"), nullptr);
  EXPECT_STREQ(m.getFieldLine(1).c_str(), "X: 1");
  // The three fields have indexes 0 to 2, so 3 is just past the end and gives an empty line.
  EXPECT_STREQ(m.getFieldLine(3).c_str(), "");
}

TEST(HttpMessage, TooManyFieldsFailWithTheLimit) {
  LimitGuard g;
  // With a limit of 2, the fields A, B and C are added at counts 0, 1 and 2. D meets a count of 3
  // and fails.
  vHTTPLimitRequestFields = 2;
  std::unique_ptr<vMemStream> s(httptest::memOf("A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n"));
  vHTTPMessage m;
  EXPECT_FALSE(m.get(s.get()));
  EXPECT_EQ(s->getCode(), uint32_t(erHttpMessage));
  // A field is added while the list holds no more than the limit.
  EXPECT_EQ(m.getCount(), 3);

  // The default limit with thousands of fields: the reader stops early.
  vHTTPLimitRequestFields = 100;
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
  std::unique_ptr<vMemStream> big(httptest::memOf(many + "\r\n"));
  vHTTPMessage m2;
  EXPECT_FALSE(m2.get(big.get()));
  EXPECT_EQ(big->getCode(), uint32_t(erHttpMessage));
  // The same rule with a limit of 100 leaves 101 fields.
  EXPECT_EQ(m2.getCount(), 101);
}

TEST(HttpMessage, OverlongLinesFailWithTheLimit) {
  LimitGuard g;
  // "A: " is 3 characters, so 8186 more and the CR make exactly 8190, which passes. One more makes
  // 8191 and fails. Each continuation adds 10 characters to the field, so 20000 of them go far
  // beyond the limit although each line is short.
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"line at the limit (CR counts)", "A: " + std::string(8190 - 4, 'x') + "\r\n\r\n", true},
      {"line over the limit", "A: " + std::string(8190 - 3, 'x') + "\r\n\r\n", false},
      {"absurd line", "A: " + std::string(1 << 22, 'x') + "\r\n\r\n", false},
      // Folding cannot build a field longer than one line may be.
      {"endless continuations",
       "A: 1\r\n" +
           [] {
             std::string c;
             for (int i = 0; i < 20000; ++i) c += " continued\r\n";
             return c;
           }() +
           "\r\n",
       false},
  };
  for (const auto& c : cases) {
    std::unique_ptr<vMemStream> s(httptest::memOf(c.bytes));
    vHTTPMessage m;
    EXPECT_EQ(m.get(s.get()), c.ok) << c.what;
    if (!c.ok) {
      // An overlong line gives a different code from too many fields, which is erHttpMessage.
      EXPECT_EQ(s->getCode(), uint32_t(erFileRead)) << c.what;
      // The reader stopped at the limit, not at the end of the data.
      EXPECT_LT(s->getPosition(), int32_t(c.bytes.size()) - 2) << c.what;
    }
    for (int32_t i = 0; i < m.getCount(); ++i)
      EXPECT_LE(m.getFieldLine(i).getLength(), 2 * 8190)
          << c.what; // one line past the limit at most
  }
}

TEST(HttpMessage, WritesFieldLinesAndTheEmptyLine) {
  vHTTPMessage m;
  // Blanks around the value are dropped in the output. The next field is given as a whole line
  // instead of name and value.
  m.add(new vHTTPField("Host", "  example.org "));
  m.add(new vHTTPField("Content-Length: 3"));
  httptest::CaptureStream out;
  EXPECT_TRUE(m.put(&out));
  EXPECT_EQ(out.bytes(), "Host: example.org\r\nContent-Length: 3\r\n\r\n");

  // What was written reads back as the same block.
  std::unique_ptr<vMemStream> in(httptest::memOf(out.bytes()));
  vHTTPMessage back;
  ASSERT_TRUE(back.get(in.get()));
  ASSERT_EQ(back.getCount(), 2);
  EXPECT_STREQ(back.getFieldValue("host"), "example.org");
}

// The whole name has to match, without regard to case, so longer names such as "Cookies" and the
// empty name are refused.
TEST(HttpMessage, SecretFieldsAreRecognised) {
  for (const char* n : {"Authorization", "proxy-authorization", "COOKIE", "Set-Cookie"})
    EXPECT_TRUE(vHTTPIsSecretField(n)) << n;
  for (const char* n : {"Host", "Authorization2", "Cookies", ""})
    EXPECT_FALSE(vHTTPIsSecretField(n)) << n;
}
