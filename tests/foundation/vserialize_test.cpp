// Serialised forms of status objects, strings and arrays against golden bytes.
#include "foundation/varray.h"
#include "foundation/vstream.h"
#include "foundation/vstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The flush comes before the buffer and size are read. The explicit length keeps the zero bytes
// that these forms are full of.
std::string flushedBytes(vMemStream& m) {
  m.flush(-1);
  return std::string(reinterpret_cast<const char*>(m.getBuffer()), m.getContentSize());
}

// A memory stream holding the given bytes, positioned at the start.
struct Source {
  vMemStream stream;
  explicit Source(const std::string& bytes) : stream(0, 0) {
    // Allocates at least one byte so that an empty input still has a block; the size given to
    // attach stays 0.
    void* block = vAlloc(bytes.size() ? bytes.size() : 1);
    std::memcpy(block, bytes.data(), bytes.size());
    stream.attach(block, uint32_t(bytes.size()));
  }
};

} // namespace

TEST(Serialise, StatusGoldenBytes) {
  struct Case {
    const char* name;
    uint32_t code;
    const char* text;
    int32_t value;
    std::string bytes;
  };
  // The form is the code, the value and the text length, four bytes each with the lowest byte
  // first, then the text without a terminator. In the first row -2 becomes FE FF FF FF and the
  // total is 12 + 4 = 16. The lengths are passed to std::string because it would otherwise end at
  // the first zero byte.
  const Case cases[] = {
      {"with text", erArcVolumeOpen, "base", -2,
       std::string("\x77\x27\x14\x0A"
                   "\xFE\xFF\xFF\xFF"
                   "\x04\x00\x00\x00"
                   "base",
                   16)},
      {"without text", erSeek, nullptr, 7,
       std::string("\x17\x27\x19\x01"
                   "\x07\x00\x00\x00"
                   "\x00\x00\x00\x00",
                   12)},
      {"no error", 0, nullptr, 0, std::string(12, '\0')},
  };
  for (const Case& c : cases) {
    vMemStream out;
    vStatus s(c.code, c.text, c.value);
    EXPECT_TRUE(s.put(&out)) << c.name;
    EXPECT_EQ(flushedBytes(out), c.bytes) << c.name;

    Source in(c.bytes);
    // Filled with other contents first, so each field must be overwritten. A length of 0 has to
    // turn "previous" into a null text, not an empty one.
    vStatus r(erFileOpen, "previous", 1);
    EXPECT_TRUE(r.get(&in.stream)) << c.name;
    EXPECT_EQ(r.getCode(), c.code) << c.name;
    EXPECT_EQ(r.getValue(), c.value) << c.name;
    if (c.text) {
      EXPECT_STREQ(r.getText(), c.text) << c.name;
    } else {
      EXPECT_EQ(r.getText(), nullptr) << c.name;
    }
  }
}

TEST(Serialise, StatusTruncatedInputFails) {
  const std::string full(
      "\x77\x27\x14\x0A"
      "\x03\x00\x00\x00"
      "\x04\x00\x00\x00"
      "base",
      16);
  // The cuts fall before and inside the code, after the code, after the value, after the length
  // with no text, and one byte short of the text's end. From 4 on, the code was read whole and is
  // kept.
  for (size_t cut : {size_t(0), size_t(3), size_t(4), size_t(8), size_t(12), size_t(15)}) {
    Source in(full.substr(0, cut));
    vStatus r;
    EXPECT_FALSE(r.get(&in.stream)) << "cut at " << cut;
    EXPECT_TRUE(in.stream.isError()) << "cut at " << cut;
    if (cut >= 4) {
      EXPECT_EQ(r.getCode(), uint32_t(erArcVolumeOpen)) << "what was read stays";
    }
  }
}

TEST(Serialise, StringRoundTrip) {
  vString s("\xCF\xF0\xE8\xE2\xE5\xF2 x");
  s.setUnixStyle(true);
  vMemStream out;
  EXPECT_TRUE(s.put(&out));
  EXPECT_EQ(flushedBytes(out), std::string("\x08\x00\x00\x00\xCF\xF0\xE8\xE2\xE5\xF2 x", 12));

  // The four zero bytes form a second string of length 0. It reads as a valid empty string, and
  // only the third read fails for lack of data.
  Source in(flushedBytes(out) + std::string("\x00\x00\x00\x00", 4));
  vString r("to be replaced");
  EXPECT_TRUE(r.get(&in.stream));
  EXPECT_EQ(r, s);
  EXPECT_FALSE(r.isUnixStyle()); // the separator is not part of the form
  EXPECT_TRUE(r.get(&in.stream));
  EXPECT_TRUE(r.isEmpty());
  EXPECT_FALSE(r.get(&in.stream)); // end of data
}

TEST(Serialise, ArrayAppendsAndStopsAtABadItem) {
  vArrayOf<vString> strings;
  strings.add(new vString("a"));
  strings.add(new vString("bc"));
  vMemStream out;
  EXPECT_TRUE(strings.put(&out));
  // The item count comes first, then each item in its own form: 4 + (4 + 1) + (4 + 2) = 15 bytes.
  EXPECT_EQ(flushedBytes(out), std::string("\x02\x00\x00\x00"
                                           "\x01\x00\x00\x00"
                                           "a"
                                           "\x02\x00\x00\x00"
                                           "bc",
                                           15));

  // Three items read into an array holding two leave five.
  const std::string three(
      "\x03\x00\x00\x00"
      "\x01\x00\x00\x00x"
      "\x01\x00\x00\x00y"
      "\x01\x00\x00\x00z",
      19);
  Source in(three);
  EXPECT_TRUE(strings.get(&in.stream));
  ASSERT_EQ(strings.getCount(), 5);
  EXPECT_EQ(*strings.item(4), "z");

  // An item cut short: the items before it are kept.
  Source cut(three.substr(0, 14));
  vArrayOf<vString> partial;
  // The 14 bytes hold the count and two whole items, 4 + 5 + 5. The count still promises a third,
  // so the read fails.
  EXPECT_FALSE(partial.get(&cut.stream));
  EXPECT_EQ(partial.getCount(), 2);

  // The plain base array reads status objects.
  vArray statuses;
  vMemStream so;
  vArray src;
  src.add(new vStatus(erSeek, "t", 1));
  EXPECT_TRUE(src.put(&so));
  Source sin(flushedBytes(so));
  EXPECT_TRUE(statuses.get(&sin.stream));
  ASSERT_EQ(statuses.getCount(), 1);
  EXPECT_EQ(statuses.getItem(0)->getCode(), uint32_t(erSeek));

  // A sorted string array drops duplicate keys it reads, without leaking.
  vSortedStringArray sorted;
  Source dup(
      std::string("\x02\x00\x00\x00"
                  "\x01\x00\x00\x00q"
                  "\x01\x00\x00\x00q",
                  14));
  // A dropped duplicate is no error: the count in the data says 2, one item remains, and get still
  // succeeds.
  EXPECT_TRUE(sorted.get(&dup.stream));
  EXPECT_EQ(sorted.getCount(), 1);

  // A lambda without captures can reach this local only because it is static. It is set to 0
  // separately so that a repeated run of the test starts afresh.
  static int reports;
  reports = 0;
  vAssertSink prev = vSetAssertSink([](const char*) { ++reports; });
  EXPECT_FALSE(strings.put(nullptr));
  EXPECT_FALSE(strings.get(nullptr));
  // Put back before the count is checked, so later assertions go to the previous sink.
  vSetAssertSink(prev);
  EXPECT_EQ(reports, 2);
}
