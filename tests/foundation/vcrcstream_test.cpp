/*
 * A checksum stream and a Base64 encoder are compared with fixed values and with Python's zlib and
 * base64 modules. Data is written through a stream into a memory stream, or read back through it,
 * and the result is then inspected. The two differ in ownership: the checksum stream leaves its
 * downstream alive, while the Base64 stream deletes its own.
 */
#include "foundation/vbase64stream.h"
#include "foundation/vcrcstream.h"
#include "foundation/vstream.h"
#include "stream_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec_oracle.h"

namespace {

uint32_t pythonCrc(const std::string& data) {
  return uint32_t(std::stoul(
      oracle::python("sys.stdout.write(str(zlib.crc32(sys.stdin.buffer.read())))", data)));
}

} // namespace

TEST(CrcStream, KnownValueAndPythonAgree) {
  {
    vCrcStream crc;
    ASSERT_TRUE(crc.writeBlock("123456789", 9)); // no downstream: counts and succeeds
    EXPECT_EQ(crc.checksum(), 0xCBF43926u);
  }
  // Length 0 covers the checksum of no data, and 100003 a long input that is no multiple of a word
  // size.
  for (size_t n : {0, 1, 7, 4096, 100003}) {
    std::string data = oracle::randomBytes(n, uint32_t(n));
    vCrcStream crc;
    ASSERT_TRUE(crc.writeBlock(data.data(), uint32_t(data.size())));
    EXPECT_EQ(crc.checksum(), pythonCrc(data)) << "length " << n;
  }
}

TEST(CrcStream, SeedContinuesAndBothDirectionsCount) {
  std::string data = oracle::randomBytes(10000, 7);
  vCrcStream whole;
  whole.writeBlock(data.data(), uint32_t(data.size()));

  vCrcStream firstPart;
  firstPart.writeBlock(data.data(), 3000);
  // The first part's checksum seeds the second stream, so 3000 + 7000 bytes must give the same
  // value as 10000 in one go.
  vCrcStream rest(nullptr, firstPart.checksum());
  rest.writeBlock(data.data() + 3000, 7000);
  EXPECT_EQ(rest.checksum(), whole.checksum());

  // Writing passes the bytes down; reading counts what the downstream gives.
  vMemStream sink(16, 1024);
  {
    vCrcStream w(&sink);
    ASSERT_TRUE(w.writeBlock(data.data(), uint32_t(data.size())));
    EXPECT_EQ(w.checksum(), whole.checksum());
  }
  EXPECT_EQ(contentOf(sink), data); // and the stream did not delete its downstream
  // Writing left the position at the end, so reading needs a rewind.
  sink.seek(0, 0);
  vCrcStream r(&sink);
  char buf[1000];
  // Ten reads of 1000 bytes take everything; an eleventh returns nothing and ends the loop.
  while (r.readBlock(buf, sizeof buf) > 0) {}
  EXPECT_TRUE(r.isEndOfFile());
  EXPECT_EQ(r.checksum(), whole.checksum());
}

TEST(Base64Stream, EqualsPythonBase64) {
  struct Case {
    const char* name;
    std::string input;
    const char* expect; // null: ask Python
  };
  const Case cases[] = {
      {"abc", "abc", "YWJj"},
      {"one zero byte", std::string(1, '\0'), "AA=="},
      {"two bytes", "ab", "YWI="},
      {"empty", "", ""},
      {"all byte values", oracle::randomBytes(256, 1), nullptr},
      {"long, not a multiple of 3", oracle::randomBytes(5000, 2), nullptr},
      {"credentials", "user:пароль", nullptr},
  };
  for (const Case& c : cases) {
    vMemStream* sink = new vMemStream(16, 1024);
    vBase64Stream b64(sink);
    // Byte by byte for the long inputs' first part, to cross every bit state.
    uint32_t split = uint32_t(c.input.size() / 3);
    // For 5000 bytes, 1666 go in singly. As 1666 mod 3 is 1, the remaining block starts in the
    // middle of a three-byte group.
    for (uint32_t i = 0; i < split; ++i)
      ASSERT_TRUE(b64.writeBlock(c.input.data() + i, 1)) << c.name;
    ASSERT_TRUE(b64.writeBlock(c.input.data() + split, uint32_t(c.input.size() - split))) << c.name;
    // The finishing flush writes out an incomplete group with its '=' signs, as "ab" needs for
    // "YWI=". The sink must be read before the block ends, because b64 deletes it.
    ASSERT_TRUE(b64.flush(-1)) << c.name;
    std::string expect =
        c.expect != nullptr
            ? std::string(c.expect)
            : oracle::python("sys.stdout.write(base64.b64encode(sys.stdin.buffer.read()).decode())",
                             c.input);
    EXPECT_EQ(contentOf(*sink), expect) << c.name;
  } // destruction deletes the attached downstream (ASan would report a leak)
}
