#include "foundation/vbmsearch.h"
#include "foundation/vfindstream.h"
#include "foundation/vstream.h"
#include "stream_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec_oracle.h"

namespace {

// Records the stream position of every occurrence and checks that the stream
// stands on it; stops after `stopAfter` calls when that is not 0.
struct FindRecorder : vFindStream {
  std::vector<int32_t> found;
  size_t stopAfter = 0;
  std::string pattern;
  FindRecorder(vStream* s, uint32_t exact) : vFindStream(s, exact) {}
  int onFound(const uint8_t* at, const vBMSearch& searcher) override {
    found.push_back(getPosition());
    // The stream stands on the occurrence: reading gives its bytes.
    std::string here(searcher.getLength(), '\0');
    EXPECT_TRUE(readExact(here.data(), searcher.getLength()));
    std::string inWindow(reinterpret_cast<const char*>(at), searcher.getLength());
    EXPECT_EQ(here, inWindow);
    return stopAfter != 0 && found.size() >= stopAfter ? 0 : 1;
  }
};

// Non-overlapping occurrences from `from` on, the way std::search finds them.
std::vector<int32_t> expected(const std::string& data, const std::string& pattern, size_t from) {
  std::vector<int32_t> out;
  for (size_t at = data.find(pattern, from); at != std::string::npos;
       at = data.find(pattern, at + pattern.size())) {
    out.push_back(int32_t(at));
  }
  return out;
}

} // namespace

TEST(FindStream, FindsEveryOccurrenceOnceAcrossWindows) {
  const uint32_t W = 65536;
  const std::string pat = "<a href=";
  struct Case {
    const char* name;
    std::string data;
    size_t start;
  };
  std::string acrossBoundary = oracle::randomBytes(3 * W, 1);
  const size_t L = pat.size();
  acrossBoundary.replace(W - 1 - L, L, pat);         // ends exactly at the first window's end
  acrossBoundary.replace(2 * W - 2 - L - 3, L, pat); // spans the second window's end
  std::string atStart = pat + oracle::randomBytes(100, 2) + pat;
  std::string exactWindow = oracle::randomBytes(W - 1 - pat.size(), 3) + pat; // W - 1 bytes
  std::string many;
  for (int i = 0; i < 30000; ++i) many += (i % 7 == 0) ? pat : std::string("<a hre");
  const Case cases[] = {
      {"across window boundaries", acrossBoundary, 0},
      {"at the very start, from an offset", "xx" + atStart, 2},
      {"exactly one window", exactWindow, 0},
      {"many, partial look-alikes", many, 0},
      {"none", std::string(1000, 'x'), 0},
  };
  for (const Case& c : cases) {
    vMemStream* m = memOf(c.data);
    m->seek(int32_t(c.start), 0);
    FindRecorder r(m, 1);
    vBMSearch searcher(pat.c_str());
    EXPECT_FALSE(r.scan(searcher)) << c.name;
    EXPECT_EQ(r.found, expected(c.data, pat, c.start)) << c.name;
    delete m;
  }
}

TEST(FindStream, HandlerStopsAndCaseBlindSearch) {
  std::string data = "one LINK two link three Link";
  vMemStream* m = memOf(data);
  {
    FindRecorder r(m, 1);
    r.stopAfter = 1;
    vBMSearch searcher("link");
    EXPECT_TRUE(r.scan(searcher));
    EXPECT_EQ(r.found, std::vector<int32_t>({13}));
  }
  m->seek(0, 0);
  {
    FindRecorder r(m, 0); // upper-cased comparison
    vBMSearch searcher("link");
    EXPECT_FALSE(r.scan(searcher));
    EXPECT_EQ(r.found, std::vector<int32_t>({4, 13, 24}));
  }
  delete m;
}
