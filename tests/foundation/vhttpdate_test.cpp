#include "foundation/vhttpdate.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "http_test_util.h"

namespace {

// A zone 3 hours east of Greenwich without daylight saving (bias -180 min).
constexpr const char* kZone = "MSK-3";

struct Ymdhms {
  int y, mo, d, h, mi, s;
};

Ymdhms fieldsOf(const vDateTime& t) {
  vDateTime c(t);
  const uint32_t tod = c.getSeconds() % 86400;
  return {c.year(), c.month(), c.day(), int(tod / 3600), int(tod / 60 % 60), int(tod % 60)};
}

} // namespace

TEST(HttpDate, ParsesTheThreeFormsToLocalTime) {
  httptest::TzGuard tz(kZone);
  struct Case {
    const char* text;
    Ymdhms local; // Greenwich time + 3 hours
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", {1994, 11, 6, 11, 49, 37}},  // RFC 1123
      {"Sunday, 06-Nov-94 08:49:37 GMT", {1994, 11, 6, 11, 49, 37}}, // RFC 850
      {"Sun Nov  6 08:49:37 1994", {1994, 11, 6, 11, 49, 37}},       // asctime
      {"Sat, 06-Nov-05 22:00:00 GMT", {1905, 11, 7, 1, 0, 0}},       // two-digit year: 19xx
      {"Thu, 31 dec 2036 20:59:59 GMT", {2036, 12, 31, 23, 59, 59}}, // month in lower case
      {"Mon, 01 Foo 2001 00:00:00 GMT", {2001, 1, 1, 3, 0, 0}},      // unknown month: January
      {"Fri, 29 Feb 2008 23:30:00 GMT", {2008, 3, 1, 2, 30, 0}},     // across a leap day
  };
  for (const auto& c : cases) {
    vDateTime t = GMTString2Time(vString(c.text));
    ASSERT_TRUE(t.isSet()) << c.text;
    Ymdhms f = fieldsOf(t);
    EXPECT_EQ(f.y, c.local.y) << c.text;
    EXPECT_EQ(f.mo, c.local.mo) << c.text;
    EXPECT_EQ(f.d, c.local.d) << c.text;
    EXPECT_EQ(f.h, c.local.h) << c.text;
    EXPECT_EQ(f.mi, c.local.mi) << c.text;
    EXPECT_EQ(f.s, c.local.s) << c.text;
  }
  // A date outside the range of vDateTime stays empty instead of wrapping.
  EXPECT_FALSE(GMTString2Time(vString("Fri, 01 Jan 2038 00:00:00 GMT")).isSet());
}

TEST(HttpDate, ShiftsByTheZoneAndBack) {
  httptest::TzGuard tz(kZone);
  EXPECT_EQ(vHTTPZoneShift(), -10800);
  vDateTime noon(2003, 5, 17, 12, 0, 0);
  vString text = time2GMTString(noon);
  EXPECT_STREQ(text.c_str(), "Sat, 17 May 2003 09:00:00 GMT");
  EXPECT_EQ(GMTString2Time(text).getSeconds(), noon.getSeconds());
}

// The writer against email.utils.formatdate(usegmt=True) for the same
// instants, in a zone west of Greenwich and one east of it.
TEST(HttpDate, FormatsLikePythonFormatdate) {
  // From 1970 to 2036 (the end of vDateTime), leap days and month ends included.
  const std::vector<long long> instants = {
      0,          1,          68169600,   784111777,  951782400,  951868799, 1078012800,
      1234567890, 1700000000, 2000000000, 2082758399, 2100000000, 2114200000};
  std::ostringstream args;
  for (long long t : instants) args << t << ' ';
  const std::string py = httptest::runPython(
      "import sys, email.utils\n"
      "for a in sys.argv[1:]:\n"
      "    print(email.utils.formatdate(int(a), usegmt=True))\n",
      args.str());
  std::istringstream lines(py);
  std::vector<std::string> expected;
  for (std::string l; std::getline(lines, l);) expected.push_back(l);
  ASSERT_EQ(expected.size(), instants.size()) << "python3 did not answer";

  for (const char* zone : {"EST5", "MSK-3", "UTC0"}) {
    httptest::TzGuard tz(zone);
    for (size_t i = 0; i < instants.size(); ++i) {
      vDateTime local;
      ASSERT_TRUE(local.fromTime(time_t(instants[i]))) << instants[i];
      EXPECT_EQ(std::string(time2GMTString(local).c_str()), expected[i])
          << zone << " " << instants[i];
      // ... and the text reads back to the same local time.
      EXPECT_EQ(GMTString2Time(vString(expected[i].c_str())).getSeconds(), local.getSeconds())
          << zone << " " << expected[i];
    }
  }
}

TEST(HttpDate, MonthNames) {
  struct Case {
    const char* name;
    int month;
  } cases[] = {{"Jan", 1}, {"Dec", 12},  {"dec", 12}, {"DEC", 12}, {"Sep", 9},
               {"", 1},    {"Decem", 1}, {"De", 1},   {"xyz", 1}};
  for (const auto& c : cases)
    EXPECT_EQ(getMonthByName(vString(c.name)), c.month) << "'" << c.name << "'";
}
