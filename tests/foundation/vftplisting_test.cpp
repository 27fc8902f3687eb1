/*
 * Checks how FTP directory listings in the Unix and DOS layouts, and MDTM replies, turn into entry
 * fields and local times. Each line is parsed into a fresh entry, whose time is then compared as
 * text to the minute. Times that depend on the current date or the time zone get a fixed "now" or
 * a fixed TZ, so results do not change with the day or machine. The last test walks parsed entries
 * through the protocol's find calls and does the same with a copy of the listing.
 */
#include "foundation/vftplisting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/vftpprotocol.h"

namespace {

time_t localMoment(int y, int mo, int d, int h = 12, int mi = 0) {
  struct tm t {};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  // With -1 mktime itself works out whether daylight saving time applies at that date.
  t.tm_isdst = -1;
  return mktime(&t);
}

// Runs the body with TZ set, restoring the zone afterwards.
template <class F>
void withZone(const char* tz, F body) {
  const char* old = std::getenv("TZ");
  // The text is copied because setenv may invalidate the pointer getenv gave; afterwards the
  // pointer only tells whether TZ was set at all.
  std::string saved = old ? old : "";
  setenv("TZ", tz, 1);
  tzset();
  // A failed ASSERT in the body returns from the body alone, so the zone is still restored.
  body();
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

std::string stamp(const vDateTime& t) {
  char b[32];
  snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d", t.year(), t.month(), t.day(), t.hour(),
           t.minute());
  return b;
}

} // namespace

TEST(FtpListing, MonthNames) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(vFtpMonthIndex(names[i]), i + 1) << names[i];
    std::string lower = names[i];
    for (auto& c : lower) c = char(tolower(c));
    EXPECT_EQ(vFtpMonthIndex(lower.c_str()), i + 1) << lower;
  }
  // An unknown or empty name gives 1, the same as January, so the result alone does not reveal a
  // bad month.
  EXPECT_EQ(vFtpMonthIndex("xyz"), 1);
  EXPECT_EQ(vFtpMonthIndex(""), 1);
}

TEST(FtpListing, UnixLines) {
  // "Now" is March 2026: times without a year fall within 181 days of it.
  time_t now = localMoment(2026, 3, 1);
  // Kind is 2 for a folder, 4 for a file or link and 8 for a device. Rights add 1 for read, 2 for
  // write and 4 for execute, and are not the owner's: -rw-r--r-- gives 1. Only kind 4 keeps its
  // size, capped at 0xFFFFFFFF. Sep 30 would be 213 days ahead in 2026, so it becomes 2025, while
  // Mar 5, four days ahead, stays in 2026.
  struct Case {
    const char* line;
    uint32_t kind, rights, size;
    const char* name;
    const char* time;
    bool link;
  } cases[] = {
      {"drwxr-xr-x    2 user     group        4096 Mar  5 14:30 docs", 2, 5, 0, "docs",
       "2026-03-05 14:30", false},
      {"-rw-r--r--    1 0        0               6 Dec 14 08:41 a.txt", 4, 1, 6, "a.txt",
       "2025-12-14 08:41", false},
      {"-rw-rw-rw-   1 root     root       123456 Feb 29  2024 leap file.txt", 4, 3, 123456,
       "leap file.txt", "2024-02-29 00:00", false},
      {"lrwxrwxrwx 1 u g 1 Jan 10 2020 a -> b", 4, 7, 1, "a", "2020-01-10 00:00", true},
      {"-rwxr-xr-t 1 u g 99999999999 Sep 30 23:59 big.bin", 4, 5, 0xFFFFFFFFu, "big.bin",
       "2025-09-30 23:59", false},
      {"-rw-r--r--\t1\tu\tg\t10\tJul\t4\t2001\ttabbed", 4, 1, 10, "tabbed", "2001-07-04 00:00",
       false},
      {"crw-r--r-- 1 u g 5 Aug 1 2019 tty", 8, 1, 0, "tty", "2019-08-01 00:00", false},
      {"total 16", 0, 0, 0, "", "1901-01-01 00:00", false},
  };
  for (const auto& c : cases) {
    vDirEntry e;
    vFtpParseUnixListLine(e, c.line, now);
    EXPECT_EQ(e.kind, c.kind) << c.line;
    EXPECT_EQ(e.rights, c.rights) << c.line;
    EXPECT_EQ(e.size, c.size) << c.line;
    EXPECT_STREQ(e.name.c_str(), c.name) << c.line;
    EXPECT_EQ(stamp(e.time), c.time) << c.line;
    EXPECT_EQ(e.link, c.link) << c.line;
    EXPECT_TRUE(e.name.isUnixStyle()) << c.line;
  }

  // Late in the year a January date without year is next year's.
  vDirEntry e;
  // Jan 3 of 2026 would lie 351 days back, but that of 2027 is only 14 days ahead.
  vFtpParseUnixListLine(e, "-rw-r--r-- 1 u g 1 Jan  3 10:00 new", localMoment(2026, 12, 20));
  EXPECT_EQ(stamp(e.time), "2027-01-03 10:00");
  // The current time is the default.
  vFtpParseUnixListLine(e, "drwxr-xr-x 2 u g 4096 Mar 5 14:30 docs");
  double away = difftime(e.time.toTime(), time(nullptr));
  // The year chosen depends on the day the test runs, so only the distance from now can be
  // checked.
  EXPECT_LE(std::abs(away), 181.0 * 86400);
}

TEST(FtpListing, DosLines) {
  // Dates are month-day-year, and two-digit years land in either century: 07 is 2007, 99 is 1999.
  // 12:15AM becomes 00:15 and 12:15PM stays 12:15; an hour without AM or PM is taken as it stands.
  struct Case {
    const char* line;
    uint32_t kind, size;
    const char* name;
    const char* time;
  } cases[] = {
      {"03-05-07  02:30PM       <DIR>          docs", 2, 0, "docs", "2007-03-05 14:30"},
      {"03-05-07  12:15PM       <DIR>          noon", 2, 0, "noon", "2007-03-05 12:15"},
      {"03-05-07  12:15AM                  17  night.txt", 4, 17, "night.txt", "2007-03-05 00:15"},
      {"12-31-99  11:59PM                 100  old.dat", 4, 100, "old.dat", "1999-12-31 23:59"},
      {"01-02-05  09:00AM                1234  my file.txt", 4, 1234, "my file.txt",
       "2005-01-02 09:00"},
      {"07-04-2010  17:45                   1  four digit year", 4, 1, "four digit year",
       "2010-07-04 17:45"},
  };
  for (const auto& c : cases) {
    vDirEntry e;
    vFtpParseDosListLine(e, c.line);
    EXPECT_EQ(e.kind, c.kind) << c.line;
    EXPECT_EQ(e.size, c.size) << c.line;
    // These lines carry no rights, so each entry gets read and write, 1 + 2.
    EXPECT_EQ(e.rights, 3u) << c.line;
    EXPECT_STREQ(e.name.c_str(), c.name) << c.line;
    EXPECT_EQ(stamp(e.time), c.time) << c.line;
  }
}

TEST(FtpListing, MdtmIsUtcTurnedLocal) {
  withZone("UTC-3", [] { // three hours east of UTC
    vDateTime t;
    ASSERT_TRUE(vFtpParseMdtm(t, "20260315120000"));
    EXPECT_EQ(stamp(t), "2026-03-15 15:00");
    // Blanks around the reply and the fraction of a second are ignored; three hours on from 23:00
    // crosses into the next year.
    ASSERT_TRUE(vFtpParseMdtm(t, " 19991231230000.123 "));
    EXPECT_EQ(stamp(t), "2000-01-01 02:00");
    // One value serves all the bad replies, so a failed parse that changed it would show.
    vDateTime keep(2001, 1, 1);
    for (const char* bad : {"", "2026031512", "20261315120000", "2026x315120000"}) {
      EXPECT_FALSE(vFtpParseMdtm(keep, bad)) << bad;
      EXPECT_EQ(stamp(keep), "2001-01-01 00:00") << bad;
    }
  });
}

TEST(FtpListing, CopiedListingIsWalkedFromItsStart) {
  vFtpListing listing;
  listing.add(new vDirEntry); // header: its size is the cursor
  for (const char* line :
       {"-rw-r--r-- 1 u g 1 Jan 1 2020 one", "-rw-r--r-- 1 u g 2 Jan 1 2020 two"}) {
    auto* e = new vDirEntry;
    vFtpParseUnixListLine(*e, line);
    listing.add(e);
  }
  vFtpProtocol ftp("127.0.0.1", 21, "u", "p", "/");
  vDirEntry e;
  ASSERT_TRUE(ftp.findNext(&listing, e));
  EXPECT_STREQ(e.name.c_str(), "one");
  ASSERT_TRUE(ftp.findNext(&listing, e));
  EXPECT_STREQ(e.name.c_str(), "two");
  EXPECT_FALSE(ftp.findNext(&listing, e));

  // The original has been walked to its end by now, so "one" coming first shows that the copy does
  // not inherit its cursor.
  vFindHandle copy = vFtpCopyListing(&listing);
  ASSERT_TRUE(ftp.findNext(copy, e));
  EXPECT_STREQ(e.name.c_str(), "one");
  ftp.closeFind(copy);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(vFtpCopyListing(nullptr), nullptr);
  EXPECT_FALSE(ftp.findNext(nullptr, e));
}
