#include "foundation/varcstream.h"
#include "foundation/vfilestream.h"
#include "foundation/vstream.h"
#include "stream_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <zlib.h>

#include "codec_oracle.h"

namespace {

std::string zlibCompress(const std::string& data, int level) {
  uLongf len = compressBound(uLong(data.size()));
  std::string out(len, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
            uLong(data.size()), level);
  out.resize(len);
  return out;
}

// A downstream that says when it is destroyed and counts what is read from it.
struct WatchedStream : vMemStream {
  bool* destroyed;
  uint32_t reads = 0;
  WatchedStream(const std::string& bytes, bool* flag)
      : vMemStream(uint32_t(bytes.size() + 1), 1024), destroyed(flag) {
    writeBlock(bytes.data(), uint32_t(bytes.size()));
    seek(0, 0);
  }
  ~WatchedStream() override { *destroyed = true; }
  uint32_t readBlock(void* dst, uint32_t n) override {
    ++reads;
    return vMemStream::readBlock(dst, n);
  }
};

} // namespace

TEST(DeflateStream, PythonReadsWhatItWritesAndReverse) {
  struct Case {
    const char* name;
    std::string data;
    int level;
  };
  const Case cases[] = {
      {"abc", "abc", 6},
      {"one byte", "x", 2},
      {"text over many buffers", oracle::textBytes(300000, 1), 6},
      {"random, incompressible", oracle::randomBytes(70000, 2), 6},
      {"level 2", oracle::textBytes(50000, 3), 2},
  };
  for (const Case& c : cases) {
    // Ours -> Python.
    vMemStream* sink = new vMemStream(0, 1024);
    {
      vDeflateStream def(sink, c.level, 4096, 15);
      // Odd-sized writes, so that the codec's input and output never line up.
      for (size_t at = 0; at < c.data.size(); at += 1237) {
        uint32_t n = uint32_t(std::min<size_t>(1237, c.data.size() - at));
        ASSERT_TRUE(def.writeBlock(c.data.data() + at, n)) << c.name;
      }
      ASSERT_EQ(def.getPipe(), sink) << c.name; // finishes the zlib stream
      EXPECT_FALSE(def.isError()) << c.name;
    }
    bool ok = false;
    std::string back = oracle::python(
        "sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))", contentOf(*sink), &ok);
    EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(back, c.data) << c.name;
    delete sink;

    // Python -> ours.
    std::string packed =
        oracle::python("sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), " +
                           std::to_string(c.level) + "))",
                       c.data);
    vInflateStream inf(memOf(packed), 4096, 15);
    EXPECT_EQ(readAll(inf, 777), c.data) << c.name;
    EXPECT_TRUE(inf.isEndOfFile()) << c.name;
  }
}

TEST(DeflateStream, EmptyInputWritesNothingAndReadingDeflates) {
  vMemStream* sink = new vMemStream(0, 1024);
  {
    vDeflateStream def(sink, 6, 4096, 15);
    EXPECT_TRUE(def.flush(-1));
    EXPECT_EQ(def.getPipe(), sink);
  }
  EXPECT_EQ(sink->getContentSize(), 0u);
  delete sink;

  // Reading from a deflate stream gives the compressed form of the downstream.
  std::string data = oracle::textBytes(20000, 4);
  vDeflateStream def(memOf(data), 6, 4096, 15);
  std::string packed = readAll(def, 500);
  EXPECT_TRUE(def.isEndOfFile());
  EXPECT_EQ(
      oracle::python("sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))", packed),
      data);
}

TEST(InflateStream, StopsRightAfterTheTrailer) {
  // Stored blocks make the compressed length exact, so that the trailer falls
  // before, across and after the 4096-byte refill boundary.
  for (size_t n = 4070; n <= 4100; ++n) {
    std::string data = oracle::randomBytes(n, uint32_t(n));
    std::string packed = zlibCompress(data, 0);
    const std::string tail = "NEXT-RECORD";
    vMemStream* file = memOf(packed + tail);
    vInflateStream inf(file, 4096, 15);
    ASSERT_EQ(readAll(inf, 4096), data) << "length " << n;
    EXPECT_TRUE(inf.isEndOfFile()) << "length " << n;
    // When the trailer crossed the boundary, only its missing check bytes
    // were read: nothing of what follows was taken from the downstream.
    const size_t boundary = 4096;
    if (packed.size() > boundary && packed.size() - 4 <= boundary) {
      EXPECT_EQ(file->getPosition(), int32_t(packed.size())) << "length " << n;
    }
    ASSERT_EQ(inf.getPipe(), file);
    EXPECT_EQ(file->getPosition(), int32_t(packed.size())) << "length " << n;
    char buf[32] = {};
    ASSERT_TRUE(file->readExact(buf, uint32_t(tail.size())));
    EXPECT_EQ(std::string(buf), tail) << "length " << n;
    delete file;
  }
}

TEST(InflateStream, FileStandsOnFirstByteAfterZlibStream) {
  std::string data = oracle::textBytes(100000, 5);
  std::string packed =
      oracle::python("sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 6))", data);
  std::string path = oracle::tempPath("zlib");
  oracle::writeFile(path, "HEAD" + packed + "TAIL");
  vFileStream* file = new vFileStream(-1, 0x10000);
  ASSERT_TRUE(file->openRead(path.c_str()));
  char head[4];
  ASSERT_TRUE(file->readExact(head, 4));
  {
    vInflateStream inf(file, 4096, 15);
    EXPECT_EQ(readAll(inf, 3000), data);
    EXPECT_TRUE(inf.isEndOfFile());
    ASSERT_EQ(inf.getPipe(), file);
  }
  EXPECT_EQ(file->getPosition(), int32_t(4 + packed.size()));
  char tail[5] = {};
  ASSERT_TRUE(file->readExact(tail, 4));
  EXPECT_STREQ(tail, "TAIL");
  delete file;
  ::unlink(path.c_str());
}

TEST(InflateStream, FailuresAndOwnership) {
  std::string data = oracle::textBytes(30000, 6);
  std::string packed = zlibCompress(data, 6);

  struct Case {
    const char* name;
    std::string input;
  };
  std::string corrupt = packed;
  corrupt[corrupt.size() / 2] ^= 0x55;
  corrupt[corrupt.size() / 2 + 1] ^= 0x13;
  std::string badCheck = packed;
  badCheck.back() ^= 1;
  const Case cases[] = {
      {"damaged data", corrupt},
      {"wrong Adler-32", badCheck},
      {"cut short", packed.substr(0, packed.size() - 10)},
      {"cut in the trailer", packed.substr(0, packed.size() - 2)},
      {"not zlib at all", "plain text, not compressed"},
      // A zlib header that asks for a preset dictionary: the stream cannot go
      // on without it and must say so rather than wait for progress.
      {"asks for a preset dictionary", std::string("\x78\x3f\x00\x00\xfc\xe4", 6)},
      {"dictionary stream by Python",
       oracle::python(
           "c=zlib.compressobj(6,zlib.DEFLATED,15,9,zlib.Z_DEFAULT_STRATEGY,b'dictionary');"
           "sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read())+c.flush())",
           data)},
  };
  for (const Case& c : cases) {
    vInflateStream inf(memOf(c.input), 4096, 15);
    std::string got = readAll(inf, 4096);
    EXPECT_EQ(inf.getCode(), uint32_t(erDearchive)) << c.name;
    EXPECT_EQ(inf.readBlock(&got[0], 1), 0u) << c.name;
    // Written into an inflate stream, the same bytes fail as well.
    vMemStream* out = new vMemStream(0, 1024);
    vInflateStream writer(out, 4096, 15);
    writer.writeBlock(c.input.data(), uint32_t(c.input.size()));
    writer.flush(-1);
    EXPECT_EQ(writer.getCode(), uint32_t(erDearchive)) << c.name << " (written)";
  }

  // Writing compressed data into an inflate stream passes the plain bytes on
  // and reports the end of the zlib stream.
  vMemStream* sink = new vMemStream(0, 1024);
  {
    vInflateStream inf(sink, 4096, 15);
    EXPECT_FALSE(inf.writeBlock(packed.data(), uint32_t(packed.size())));
    EXPECT_TRUE(inf.isEndOfFile());
    EXPECT_EQ(contentOf(*sink), data);
    inf.getPipe();
  }
  delete sink;

  // readBlock of 0 bytes reads nothing; destruction deletes the downstream.
  bool destroyed = false;
  {
    WatchedStream* down = new WatchedStream(packed, &destroyed);
    vInflateStream inf(down, 4096, 15);
    char b;
    EXPECT_EQ(inf.readBlock(&b, 0), 0u);
    EXPECT_EQ(down->reads, 0u);
  }
  EXPECT_TRUE(destroyed);
}
