#include "foundation/vstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/vprogress.h"
#include "common/test_text.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));
#define VLAW_HAVE_ASAN_HOOKS 1
#endif

namespace {

using test_text::bytesOf;

// A memory stream over a copy of the given bytes.
vMemStream* memOver(const std::string& bytes, uint32_t growth = 1024) {
  void* block = vAlloc(bytes.size() ? bytes.size() : 1);
  std::memcpy(block, bytes.data(), bytes.size());
  return new vMemStream(block, uint32_t(bytes.size()), growth);
}

struct StreamHolder {
  vMemStream* s;
  explicit StreamHolder(vMemStream* m) : s(m) {}
  ~StreamHolder() { delete s; }
  vMemStream* operator->() { return s; }
};

} // namespace

// Integers and texts: little-endian, u32 length before the characters, no
// terminator. Bytes written by hand from the layout tables.
TEST(Stream, TypedWritersProduceLittleEndianBytes) {
  struct Case {
    const char* name;
    bool (*write)(vStream&);
    std::string bytes;
  } cases[] = {
      {"writeInt", [](vStream& s) { return s.writeInt(0x01020304); },
       std::string("\x04\x03\x02\x01", 4)},
      {"writeInt -2", [](vStream& s) { return s.writeInt(uint32_t(-2)); },
       std::string("\xFE\xFF\xFF\xFF", 4)},
      {"writeWord", [](vStream& s) { return s.writeWord(0xA1B2); }, std::string("\xB2\xA1", 2)},
      {"writeByte", [](vStream& s) { return s.writeByte(0x7F); }, std::string("\x7F", 1)},
      {"writeChar", [](vStream& s) { return s.writeChar('z'); }, std::string("z", 1)},
      {"writeInt64", [](vStream& s) { return s.writeInt64(0x0102030405060708ull); },
       std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8)},
      {"writeText abc", [](vStream& s) { return s.writeText("abc"); },
       std::string("\x03\0\0\0abc", 7)},
      {"writeText null", [](vStream& s) { return s.writeText(nullptr); },
       std::string("\0\0\0\0", 4)},
      {"writeString", [](vStream& s) { return s.writeString(vString("hi")); },
       std::string("\x02\0\0\0hi", 6)},
      {"writeLine", [](vStream& s) { return s.writeLine("ab"); }, std::string("ab\r\n")},
      {"writeLine null", [](vStream& s) { return s.writeLine(nullptr); }, std::string("\r\n")},
      {"writeNewLine", [](vStream& s) { return s.writeNewLine(); }, std::string("\r\n")},
      {"writeNewLine LF",
       [](vStream& s) {
         s.setMode20000(true);
         return s.writeNewLine();
       },
       std::string("\n")},
  };
  for (const auto& c : cases) {
    vMemStream m;
    ASSERT_TRUE(c.write(m)) << c.name;
    EXPECT_EQ(bytesOf(m), c.bytes) << c.name;
  }
}

TEST(Stream, TypedReadersReadBackAndFailAtTheEnd) {
  StreamHolder m(memOver(std::string(
      "\x04\x03\x02\x01\xFE\xFF\xFF\xFF\xB2\xA1\x7F\x03\0\0\0abc\x02\0\0\0hi\x09", 25)));
  EXPECT_EQ(m->readInt(), 0x01020304);
  EXPECT_EQ(m->readLong(), 0xFFFFFFFEu);
  EXPECT_EQ(m->readWord(), 0xA1B2);
  EXPECT_EQ(m->readByte(), 0x7F);
  char* t = m->readText();
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "abc");
  vFree(t);
  vString s;
  EXPECT_TRUE(m->readString(s));
  EXPECT_STREQ(s.c_str(), "hi");
  EXPECT_EQ(s.getLength(), 2);
  // One byte is left: a 4-byte read fails with end of data.
  int32_t v = 7;
  EXPECT_FALSE(m->readInt(v));
  EXPECT_EQ(v, 0);
  EXPECT_EQ(m->getCode(), uint32_t(erEndOfFile));
  EXPECT_EQ(m->readByte(), 0); // nothing more while the status is set
}

TEST(Stream, ReadLineCases) {
  struct Case {
    const char* name;
    std::string input;
    bool lineLF;
    uint32_t max;
    bool result;
    std::string line;
    uint32_t code;
    int32_t position; // where the stream stands after the call
  } cases[] = {
      {"CR CR LF stripped", std::string("ab\r\r\nc"), false, 0, true, "ab", 0, 5},
      {"line mode LF keeps CRs", std::string("ab\r\r\n"), true, 0, true, "ab\r\r", 0, 5},
      {"last line without LF", std::string("xyz"), false, 0, false, "xyz", erEndOfFile, 3},
      {"zero byte ends the line", std::string("ab\0cd", 5), false, 0, true, "ab", 0, 3},
      {"CR only inside kept", std::string("a\rb\n"), false, 0, true, "a\rb", 0, 4},
      {"empty data", std::string(), false, 0, false, "", erEndOfFile, 0},
      {"at the maximum", std::string("abcd\n"), false, 4, true, "abcd", 0, 5},
      {"beyond the maximum", std::string("abcde\n"), false, 4, false, "abcde", erFileRead, 5},
      {"far beyond the maximum: one byte past it is read", std::string("abcdefgh\n"), false, 4,
       false, "abcde", erFileRead, 5},
      {"empty line", std::string("\r\nab\n"), false, 0, true, "", 0, 2},
  };
  for (const auto& c : cases) {
    StreamHolder m(memOver(c.input));
    m->setMode20000(c.lineLF);
    vString s("junk");
    EXPECT_EQ(m->readLine(s, c.max), c.result) << c.name;
    EXPECT_EQ(std::string(s.c_str()), c.line) << c.name;
    EXPECT_EQ(m->getCode(), c.code) << c.name;
    EXPECT_EQ(m->getPosition(), c.position) << c.name;
  }
}

// Lines written into a memory stream are read back from it, each from where
// the last one ended, the long one whole.
TEST(Stream, ReadLineReadsBackWhatWasWritten) {
  vMemStream m(16, 16);
  const std::string longLine(5000, 'x');
  ASSERT_TRUE(m.writeLine("one") && m.writeLine("") && m.writeLine(longLine.c_str()) &&
              m.writeLine("last"));
  ASSERT_EQ(m.seek(0), 0);
  vString s;
  std::vector<std::string> lines;
  while (m.readLine(s)) lines.push_back(s.c_str());
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", longLine, "last"}));
  EXPECT_EQ(m.getPosition(), int32_t(3 + 2 + 2 + longLine.size() + 2 + 4 + 2));
}

TEST(Stream, ReadLineWalksSeveralLines) {
  StreamHolder m(memOver("one\r\ntwo\nthree"));
  vString s;
  std::vector<std::string> lines;
  while (m->readLine(s)) lines.push_back(s.c_str());
  lines.push_back(s.c_str());
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
}

// Lengths read from data are bounded: a length at or above the caller's
// maximum or the library's cap fails with erFileRead and its value; a length
// that promises more than the data holds ends in end of data. Nothing is left
// in the string or returned.
TEST(Stream, LengthPrefixedReadsRefuseBadLengths) {
  struct Case {
    const char* name;
    std::string input;
    uint32_t max;
    uint32_t code;
    int32_t value;
  } cases[] = {
      {"all ones", std::string("\xFF\xFF\xFF\xFF", 4), 0, erFileRead, -1},
      {"above the cap", std::string("\x00\x00\x00\x40zz", 6), 0, erFileRead, 0x40000000},
      {"at the caller's maximum", std::string("\x05\0\0\0abcde", 9), 5, erFileRead, 5},
      {"truncated characters", std::string("\x05\0\0\0ab", 6), 0, erEndOfFile, 0},
      {"truncated length", std::string("\x05\0", 2), 0, erEndOfFile, 0},
      {"large but truncated", std::string("\x00\x00\x00\x03xy", 6), 0, erEndOfFile, 0},
  };
  for (const auto& c : cases) {
    {
      StreamHolder m(memOver(c.input));
      vString s("keep?");
      EXPECT_FALSE(m->readString(s, c.max)) << c.name;
      EXPECT_TRUE(s.isEmpty()) << c.name;
      EXPECT_EQ(m->getCode(), c.code) << c.name;
      EXPECT_EQ(m->getValue(), c.value) << c.name;
    }
    {
      StreamHolder m(memOver(c.input));
      EXPECT_EQ(m->readText(c.max), nullptr) << c.name;
      EXPECT_EQ(m->getCode(), c.code) << c.name;
    }
  }
  // Below the maximum reads normally.
  StreamHolder m(memOver(std::string("\x05\0\0\0abcde", 9)));
  vString s;
  EXPECT_TRUE(m->readString(s, 6));
  EXPECT_STREQ(s.c_str(), "abcde");
}

#ifdef VLAW_HAVE_ASAN_HOOKS
namespace {
size_t gLargestAlloc = 0;
void onMalloc(const volatile void*, size_t size) {
  if (size > gLargestAlloc) gLargestAlloc = size;
}
void onFree(const volatile void*) {}
} // namespace

// A length that promises 48 MiB before a few bytes of data must not make the
// reader allocate anything near that size.
TEST(Stream, TruncatedLongTextAllocatesOnlyForTheDataThatCame) {
  std::string input("\x00\x00\x00\x03", 4);
  input += std::string(100, 'x');
  StreamHolder m(memOver(input));
  StreamHolder m2(memOver(input));
  vString s;
  gLargestAlloc = 0;
  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
  char* t = m->readText();
  bool ok = m2->readString(s);
  void* block = nullptr;
  {
    StreamHolder m3(memOver(input.substr(4)));
    block = m3->readAlloc(0x03000000);
  }
  __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
  EXPECT_EQ(t, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_EQ(block, nullptr);
  EXPECT_LE(gLargestAlloc, size_t(0x10000 + 16));
}
#endif

TEST(Stream, MemoryWriteInTheMiddleEndsTheContent) {
  vMemStream m;
  ASSERT_TRUE(m.write("0123456789", 10));
  EXPECT_EQ(m.seek(2, 0), 2);
  ASSERT_TRUE(m.write("abc", 3));
  EXPECT_EQ(bytesOf(m), "01abc");
  EXPECT_EQ(m.getPosition(), 5);
  EXPECT_EQ(m.getSize(), 5);
}

TEST(Stream, MemorySeekBoundsAndTheCheckRule) {
  StreamHolder m(memOver("abcdef"));
  EXPECT_EQ(m->seek(0, 2), 6);
  EXPECT_EQ(m->seek(-2, 1), 4);
  EXPECT_EQ(m->readByte(), 'e');
  EXPECT_EQ(m->seek(1, 2), -1);
  EXPECT_EQ(m->getCode(), uint32_t(erSeek));
  EXPECT_EQ(m->getValue(), 7);
  // A refused seek stands until it is cleared: even a valid seek is refused.
  EXPECT_EQ(m->seek(0, 0), -1);
  m->clearError();
  EXPECT_EQ(m->seek(-1, 0), -1);
  EXPECT_EQ(m->getValue(), -1);
  m->clearError();

  // A stream read to its end can be rewound: the valid seek clears end of data.
  char buf[16];
  EXPECT_EQ(m->seek(0, 0), 0);
  EXPECT_EQ(m->readBlock(buf, 16), 6u);
  EXPECT_EQ(m->readBlock(buf, 16), 0u);
  EXPECT_TRUE(m->isEndOfFile());
  EXPECT_EQ(m->seek(0, 0), 0);
  EXPECT_FALSE(m->isError());
  EXPECT_EQ(m->readByte(), 'a');
}

TEST(Stream, MemoryGrowthAttachDetachReserve) {
  // Growth 0: a fixed buffer that refuses to grow.
  vMemStream fixed(4, 0);
  EXPECT_TRUE(fixed.write("abcd", 4));
  EXPECT_FALSE(fixed.write("e", 1));
  EXPECT_EQ(fixed.getCode(), uint32_t(erInsufMemory));
  EXPECT_EQ(bytesOf(fixed), "abcd");

  // No buffer at first: the first write grows it.
  vMemStream empty(0, 16);
  EXPECT_FALSE(empty.isBuffered());
  std::string big(10000, 'q');
  EXPECT_TRUE(empty.write(big.data(), uint32_t(big.size())));
  EXPECT_EQ(bytesOf(empty), big);

  uint32_t size = 0;
  void* block = empty.detach(&size);
  EXPECT_EQ(size, 10000u);
  EXPECT_FALSE(empty.isBuffered());
  EXPECT_EQ(empty.getBuffer(), nullptr);
  empty.attach(block, 3);
  EXPECT_EQ(bytesOf(empty), "qqq");

  EXPECT_EQ(empty.seek(2, 0), 2);
  EXPECT_TRUE(empty.reserve(8));
  EXPECT_EQ(empty.getContentSize(), 8u);
  EXPECT_EQ(empty.getPosition(), 2);
  EXPECT_EQ(bytesOf(empty), std::string("qqq\0\0\0\0\0", 8));
  EXPECT_EQ(empty.seek(0, 2), 8);
  EXPECT_TRUE(empty.reserve(1));
  EXPECT_EQ(empty.getPosition(), 0);

  // close empties the content.
  EXPECT_TRUE(empty.close());
  EXPECT_EQ(empty.getContentSize(), 0u);
}

TEST(Stream, ReleaseHandsTheBlockBack) {
  void* block = vAlloc(4);
  std::memcpy(block, "wxyz", 4);
  vMemStream* m = new vMemStream(block, 4, 0);
  EXPECT_EQ(m->readByte(), 'w');
  m->release(); // the block survives
  EXPECT_EQ(std::memcmp(block, "wxyz", 4), 0);
  vFree(block);
}

TEST(Stream, UngetStepsBack) {
  StreamHolder m(memOver("abc"));
  EXPECT_EQ(m->readByte(), 'a');
  EXPECT_EQ(m->readByte(), 'b');
  m->unget('B');
  EXPECT_EQ(m->getPosition(), 1);
  EXPECT_EQ(m->readByte(), 'B');
  EXPECT_EQ(m->readByte(), 'c');
}

namespace {
class CountingSink : public vProgressSink {
 public:
  std::vector<int32_t> steps;
  int32_t stopAfter = -1;
  int32_t notify(vStatus*, uint32_t code, vProgressArg a, vProgressArg, int32_t) override {
    if (code != PROGRESS_STEP) return 1;
    steps.push_back(int32_t(a));
    return stopAfter >= 0 && int32_t(steps.size()) >= stopAfter ? 0 : 1;
  }
};
} // namespace

TEST(Stream, CopyToAndFromAShortSource) {
  const std::string data(5000, 'd');
  { // copyTo of more than there is: true, copies what there was.
    StreamHolder src(memOver(data));
    vMemStream dst;
    CountingSink sink;
    EXPECT_TRUE(src->copyTo(&dst, 9000, &sink));
    EXPECT_FALSE(src->isError());
    EXPECT_EQ(bytesOf(dst), data);
    EXPECT_EQ(sink.steps, (std::vector<int32_t>{4096, 904}));
  }
  { // copyFrom of more than there is: false with end of data.
    StreamHolder src(memOver(data));
    vMemStream dst;
    CountingSink sink;
    EXPECT_FALSE(dst.copyFrom(src.s, 9000, &sink));
    EXPECT_EQ(dst.getCode(), uint32_t(erEndOfFile));
    EXPECT_EQ(bytesOf(dst), data);
    // Every read is reported, the empty last one too.
    EXPECT_EQ(sink.steps, (std::vector<int32_t>{4096, 904, 0}));
  }
  { // copyFrom to the end: true.
    StreamHolder src(memOver(data));
    vMemStream dst;
    EXPECT_TRUE(dst.copyFrom(src.s));
    EXPECT_EQ(bytesOf(dst), data);
  }
  { // exactly n bytes, from the middle.
    StreamHolder src(memOver("0123456789"));
    src->seek(3, 0);
    vMemStream dst;
    EXPECT_TRUE(src->copyTo(&dst, 4));
    EXPECT_EQ(bytesOf(dst), "3456");
    EXPECT_EQ(src->getPosition(), 7);
  }
}

TEST(Stream, CopyStopsWhenTheSinkSaysSo) {
  const std::string data(10000, 'd');
  StreamHolder src(memOver(data));
  vMemStream dst;
  CountingSink sink;
  sink.stopAfter = 1;
  EXPECT_FALSE(src->copyTo(&dst, -1, &sink));
  EXPECT_EQ(src->getCode(), uint32_t(erUserBreak));
  EXPECT_EQ(dst.getContentSize(), 4096u);

  StreamHolder src2(memOver(data));
  vMemStream dst2;
  CountingSink sink2;
  sink2.stopAfter = 2;
  EXPECT_FALSE(dst2.copyFrom(src2.s, -1, &sink2));
  EXPECT_EQ(dst2.getCode(), uint32_t(erUserBreak));
  EXPECT_EQ(dst2.getContentSize(), 4096u);
}

TEST(Stream, CopyTakesOverTheTargetsFailure) {
  StreamHolder src(memOver(std::string(100, 'x')));
  vMemStream full(10, 0);
  EXPECT_FALSE(src->copyTo(&full));
  EXPECT_EQ(src->getCode(), uint32_t(erInsufMemory));
  EXPECT_FALSE(full.isError()); // handed over
}

namespace {
// A filter that reads its downstream ahead into its own buffer, as the
// compression streams do, and hands the bytes out one read at a time.
class ReadAheadPipe : public vPipeStream {
 public:
  explicit ReadAheadPipe(vStream* down) : vPipeStream(down, 8) {}
  uint32_t readBlock(void* dst, uint32_t n) override {
    if (index >= fill) {
      fill = pipe->readBlock(buffer, capacity);
      index = 0;
      copyError(*pipe);
    }
    uint32_t got = std::min(n, fill - index);
    std::memcpy(dst, buffer + index, got);
    index += got;
    return got;
  }
};
} // namespace

TEST(Stream, PipeGetPipeLeavesTheDownstreamAfterTheLastByteHandedOut) {
  StreamHolder down(memOver("0123456789ABCDEF"));
  ReadAheadPipe p(down.s);
  char b[3];
  EXPECT_EQ(p.readBlock(b, 3), 3u);
  EXPECT_EQ(down->getPosition(), 8); // read ahead
  EXPECT_EQ(p.getPosition(), 3);
  EXPECT_EQ(p.getPipe(), down.s);
  EXPECT_EQ(down->getPosition(), 3);
  EXPECT_EQ(down->readByte(), '3');
  EXPECT_EQ(p.getPipe(), nullptr);
}

TEST(Stream, PipeForwardsReadsWritesAndStatus) {
  vMemStream down;
  {
    vPipeStream p(&down);
    EXPECT_TRUE(p.writeInt(42));
    EXPECT_TRUE(p.writeText("pipe"));
    EXPECT_TRUE(p.flush());
    EXPECT_EQ(p.getSize(), 12);
    EXPECT_EQ(p.seek(0, 0), 0);
    EXPECT_EQ(p.readInt(), 42);
    vString s;
    EXPECT_TRUE(p.readString(s));
    EXPECT_STREQ(s.c_str(), "pipe");
    // End of data is taken over from the downstream, which is cleared.
    EXPECT_EQ(p.readByte(), 0);
    EXPECT_TRUE(p.isEndOfFile());
    EXPECT_FALSE(down.isError());
    // A successful seek of the downstream lets the stream be read again.
    EXPECT_EQ(p.seek(0, 0), 0);
    EXPECT_EQ(p.readInt(), 42);
    EXPECT_EQ(p.getPipe(), &down);
  }
  // A pipe stream made over a failed downstream takes its status.
  down.seek(100, 0);
  vPipeStream p2(&down);
  EXPECT_EQ(p2.getCode(), uint32_t(erSeek));
  EXPECT_FALSE(down.isError());
  // release gives the pipe up; the downstream survives.
  (new vPipeStream(&down))->release();
  EXPECT_EQ(down.getContentSize(), 12u);
}
