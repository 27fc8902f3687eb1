// The first-occurrence search stream: each scan stops on the next occurrence
// (case-blind with exact 0), and the caller's stream is handed back intact.
#include "foundation/vfilestreama.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/vbmsearch.h"
#include "foundation/vstream.h"
#include "stream_test_util.h"

namespace {

// Positions where successive scans stop, stepping one byte past each.
std::vector<int32_t> stops(const std::string& data, const char* pattern, uint32_t exact,
                           int32_t from = 0) {
  std::unique_ptr<vMemStream> m(memOf(data));
  m->seek(from);
  std::vector<int32_t> out;
  // The stream is declared before the finder that reads through it, so it is destroyed after it.
  vFileStreamA finder(m.get(), exact);
  vBMSearch searcher(pattern);
  while (finder.scan(searcher)) {
    out.push_back(finder.getPosition());
    // The stream stands on the occurrence, so without this step the next scan would stop there
    // again. Moving one byte rather than the pattern's length keeps overlapping matches: "aa" in
    // "aaaa" stops at 0, 1 and 2.
    finder.seek(1, 1);
  }
  return out;
}

} // namespace

TEST(FileStreamA, StopsAtEachOccurrence) {
  struct Case {
    const char* name;
    std::string data;
    const char* pattern;
    uint32_t exact;
    int32_t from;
    std::vector<int32_t> expected;
  };
  // The first match follows 70000 filler bytes. It is 10 bytes long and 100 more come after it, so
  // the second starts at 70000 + 10 + 100 = 70110.
  const std::string big =
      std::string(70000, 'x') + "<a vfield=" + std::string(100, 'y') + "<A VFIELD=";
  const Case cases[] = {
      {"none", "abcdef", "<A", 0, 0, {}},
      {"at the start", "<A x <a y", "<A", 0, 0, {0, 5}},
      {"exact skips other case", "<A x <a y", "<A", 1, 0, {0}},
      {"from the current position", "<A x <A y", "<A", 0, 1, {5}},
      {"overlapping after one byte", "aaaa", "aa", 0, 0, {0, 1, 2}},
      {"past the first window", big, "<A VFIELD=", 0, 0, {70000, 70110}},
      {"cyrillic case-blind", "\xE0\xC0", "\xC0\xE0", 0, 0, {0}},
      {"cyrillic folded", "x\xE0\xE1", "\xC0\xC1", 0, 0, {1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stops(c.data, c.pattern, c.exact, c.from), c.expected) << c.name;
}

TEST(FileStreamA, ReadsFromTheOccurrenceAndLeavesTheDownstreamOpen) {
  std::unique_ptr<vMemStream> m(memOf("head <IMG SRC=\"/galery/1.gif\"> tail"));
  {
    // The inner block ends the finder's life before the downstream is used again.
    vFileStreamA finder(m.get(), 0);
    vBMSearch searcher("<img src=\"");
    ASSERT_TRUE(finder.scan(searcher));
    char buf[11] = {};
    ASSERT_TRUE(finder.readExact(buf, 10));
    EXPECT_STREQ(buf, "<IMG SRC=\"");
    // The read above moved past the only occurrence, so a scan from here finds nothing.
    EXPECT_FALSE(finder.scan(vBMSearch("<IMG")));
  }
  // The downstream survives the finder, unclosed and usable.
  EXPECT_EQ(m->seek(0), 0);
  char first[5] = {};
  EXPECT_TRUE(m->readExact(first, 4));
  EXPECT_STREQ(first, "head");
  EXPECT_EQ(m->getContentSize(), 35u);
}
