#include "foundation/vdatetime.h"

#include "foundation/vstream.h"
#include "common/test_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The oracle: Python's datetime and zoneinfo, run by the test. Each mode prints
// one table, one row per line, whitespace-separated integers.
//   datetime-calendar   y m first ndays: every month of 1901..2036, first = days
//                       from 1901-01-01 to its first day
//   date-calendar       y m first ndays: every month of the years 0..9999 and of
//                       the years around the last vDate day; first = the day
//                       number (Python's ordinal + 365); years outside 1..9999
//                       are moved by whole 400-year cycles of 146097 days
//   zone TZ             t Y M D h m s local ord f0 f1: time values over 1900..2037
//                       (a fixed step plus 10-minute steps around every offset
//                       change) with their local time, local = seconds since
//                       1901-01-01 00:00 local, ord = day number of the local date,
//                       f0/f1 = the time values of that local time (fold 0 and 1:
//                       they differ in the repeated hour)
//   midnights TZ        y m d f0 f1: local midnight of every day of 1970..2037
const char kOracle[] = R"PY(
import sys, datetime as D
from zoneinfo import ZoneInfo
mode = sys.argv[1]
out = []
def day_number(y, m, d):
    if 1 <= y <= 9999:
        return D.date(y, m, d).toordinal() + 365
    k = (y - 2000) // 400
    return D.date(y - 400 * k, m, d).toordinal() + 146097 * k + 365
def next_month(y, m):
    return (y + 1, 1) if m == 12 else (y, m + 1)
if mode == 'datetime-calendar':
    base = D.date(1901, 1, 1)
    for y in range(1901, 2037):
        for m in range(1, 13):
            first = D.date(y, m, 1)
            ny, nm = next_month(y, m)
            out.append('%d %d %d %d' % (y, m, (first - base).days, (D.date(ny, nm, 1) - first).days))
elif mode == 'date-calendar':
    for y in list(range(0, 10000)) + list(range(11759000, 11759300)):
        for m in range(1, 13):
            a = day_number(y, m, 1)
            out.append('%d %d %d %d' % (y, m, a, day_number(*next_month(y, m), 1) - a))
elif mode == 'zone':
    tz = ZoneInfo(sys.argv[2])
    lo = int(D.datetime(1900, 12, 30, tzinfo=tz).timestamp())
    hi = int(D.datetime(2037, 1, 3, tzinfo=tz).timestamp())
    ts = list(range(lo, hi, 47237))
    dense = []
    prev = None
    for t in ts:
        off = D.datetime.fromtimestamp(t, tz).utcoffset()
        if prev is not None and off != prev[1]:
            a, b = prev[0], t
            while b - a > 1:
                mid = (a + b) // 2
                if D.datetime.fromtimestamp(mid, tz).utcoffset() == prev[1]:
                    a = mid
                else:
                    b = mid
            dense += list(range(b - 3 * 3600, b + 3 * 3600, 600)) + [b - 1]
        prev = (t, off)
    base = D.datetime(1901, 1, 1)
    for t in sorted(set(ts + dense)):
        local = D.datetime.fromtimestamp(t, tz).replace(tzinfo=None)
        f0 = int(local.replace(tzinfo=tz, fold=0).timestamp())
        f1 = int(local.replace(tzinfo=tz, fold=1).timestamp())
        out.append('%d %d %d %d %d %d %d %d %d %d %d' % (
            t, local.year, local.month, local.day, local.hour, local.minute, local.second,
            (local - base) // D.timedelta(seconds=1), local.date().toordinal() + 365, f0, f1))
elif mode == 'midnights':
    tz = ZoneInfo(sys.argv[2])
    d = D.date(1970, 1, 1)
    while d.year <= 2037:
        m = D.datetime(d.year, d.month, d.day)
        out.append('%d %d %d %d %d' % (d.year, d.month, d.day,
            int(m.replace(tzinfo=tz, fold=0).timestamp()), int(m.replace(tzinfo=tz, fold=1).timestamp())))
        d += D.timedelta(days=1)
print('\n'.join(out))
)PY";

// Runs the oracle with the arguments and returns its rows.
std::vector<std::vector<int64_t>> oracle(const std::string& args) {
  char path[] = "/tmp/vdatetime_oracle_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  if (fd < 0) return {};
  const ssize_t written = write(fd, kOracle, sizeof kOracle - 1);
  close(fd);
  EXPECT_EQ(written, ssize_t(sizeof kOracle - 1));
  const std::string cmd = std::string("/usr/bin/python3 ") + path + " " + args;
  FILE* p = popen(cmd.c_str(), "r");
  std::string text;
  if (p) {
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << "python3 failed: " << cmd;
  }
  unlink(path);
  std::vector<std::vector<int64_t>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<int64_t> row;
    const char* s = line.c_str();
    char* end = nullptr;
    for (long long v = std::strtoll(s, &end, 10); end != s; v = std::strtoll(s, &end, 10)) {
      row.push_back(v);
      s = end;
    }
    if (!row.empty()) rows.push_back(std::move(row));
  }
  EXPECT_FALSE(rows.empty()) << "no output from: " << cmd;
  return rows;
}

// Sets TZ for the scope of a test and restores it afterwards.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved = old, hadOld = true;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (hadOld)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string saved;
  bool hadOld = false;
};

const char* const kZones[] = {"UTC", "Europe/Moscow", "America/New_York"};

using test_text::bytesOf;

} // namespace

// Every day of 1901..2036 at three times of day composes to the seconds Python
// counts, and those seconds decompose back; day 29-31 of shorter months and any
// day of a 13th month are refused.
TEST(DateTime, CalendarAgreesWithPython) {
  const auto rows = oracle("datetime-calendar");
  ASSERT_EQ(rows.size(), 136u * 12);
  for (const auto& r : rows) {
    const int32_t y = int32_t(r[0]), m = int32_t(r[1]);
    for (int32_t d = 1; d <= 31; ++d) {
      const uint32_t tods[] = {0, uint32_t((r[2] + d) * 7919 % 86400), 86399};
      for (uint32_t tod : tods) {
        const int32_t h = int32_t(tod / 3600), mi = int32_t(tod / 60 % 60), s = int32_t(tod % 60);
        vDateTime v(y, m, d, h, mi, s);
        if (d > r[3]) {
          ASSERT_FALSE(v.isSet()) << y << "-" << m << "-" << d;
          continue;
        }
        const uint64_t expect = uint64_t(r[2] + d - 1) * 86400 + tod;
        ASSERT_EQ(v.getSeconds(), expect) << y << "-" << m << "-" << d << " " << tod;
        vDateTime w;
        w.setSeconds(uint32_t(expect));
        ASSERT_TRUE(w.isValid()) << expect;
        ASSERT_EQ(w.year(), y) << expect;
        ASSERT_EQ(w.month(), m) << expect;
        ASSERT_EQ(w.day(), d) << expect;
        ASSERT_EQ(w.hour(), h) << expect;
        ASSERT_EQ(w.minute(), mi) << expect;
        ASSERT_EQ(w.second(), s) << expect;
      }
    }
    ASSERT_FALSE(vDateTime(y, 13, 1).isSet()) << y;
    ASSERT_FALSE(vDateTime(y, 0, 1).isSet()) << y;
  }
}

// Every month of the years 0..9999 and of the last years before the day
// number runs out: each day composes to the day number Python gives and
// decomposes back; impossible days and days past the last value are refused.
TEST(Date, CalendarAgreesWithPythonOverWholeRange) {
  const auto rows = oracle("date-calendar");
  ASSERT_EQ(rows.size(), (10000u + 300u) * 12);
  for (const auto& r : rows) {
    const int32_t y = int32_t(r[0]), m = int32_t(r[1]);
    for (int32_t d = 1; d <= 31; ++d) {
      vDate v(y, m, d);
      const int64_t number = r[2] + d - 1;
      if (d > r[3] || number >= int64_t(vDate::emptyValue)) {
        ASSERT_FALSE(v.isSet()) << y << "-" << m << "-" << d;
        continue;
      }
      ASSERT_EQ(v.getDayNumber(), uint64_t(number)) << y << "-" << m << "-" << d;
      vDate w;
      w.setDayNumber(uint32_t(number));
      ASSERT_TRUE(w.isValid()) << number;
      ASSERT_EQ(w.getYear(), y) << number;
      ASSERT_EQ(w.getMonth(), m) << number;
      ASSERT_EQ(w.getDay(), d) << number;
    }
  }
}

TEST(Date, FirstLastAndEmptyValues) {
  struct Case {
    const char* name;
    uint32_t number;
    int32_t y, m, d;
    bool valid;
  };
  const Case cases[] = {
      {"first day", 0, 0, 1, 1, true},
      {"last day of year 0", 365, 0, 12, 31, true},
      {"0001-01-01", 366, 1, 1, 1, true},
      {"2000-01-01", 730485, 2000, 1, 1, true},
      {"last value", vDate::lastValue, 11759221, 1, 18, true},
      // The empty value decomposes to the day after the last one, which is
      // not a valid date of the type.
      {"empty", vDate::emptyValue, 11759221, 1, 19, false},
  };
  for (const Case& c : cases) {
    vDate w;
    w.setDayNumber(c.number);
    EXPECT_EQ(w.isValid(), c.valid) << c.name;
    EXPECT_EQ(w.getYear(), c.y) << c.name;
    EXPECT_EQ(w.getMonth(), c.m) << c.name;
    EXPECT_EQ(w.getDay(), c.d) << c.name;
    vDate v(c.y, c.m, c.d);
    EXPECT_EQ(v.getDayNumber(), c.valid ? c.number : vDate::emptyValue) << c.name;
  }
  EXPECT_FALSE(vDate().isSet());
  EXPECT_FALSE(vDate(11767033, 1, 1).isSet()); // would wrap around 32 bits
  EXPECT_FALSE(vDate(-1, 12, 31).isSet());
}

// fromTime and toTime of both types against Python's zoneinfo over the whole
// range, in a zone without offset changes, one whose offset changed many times
// (Moscow, with its historical summer times) and one with daylight saving.
TEST(DateTime, LocalTimeConversionsAgreeWithPython) {
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone);
    const auto rows = oracle(std::string("zone ") + zone);
    ZoneScope tz(zone);
    ASSERT_GT(rows.size(), 80000u);
    size_t inRange = 0, before = 0, after = 0;
    for (const auto& r : rows) {
      const time_t t = time_t(r[0]);
      const int64_t Y = r[1];
      vDateTime v;
      v.setSeconds(12345);
      const bool ok = v.fromTime(t);
      if (Y > 2036) {
        ++after;
        ASSERT_FALSE(ok) << t;
        ASSERT_EQ(v.getSeconds(), 12345u) << t; // refused, value unchanged
      } else if (Y < 1901) {
        ++before;
        ASSERT_FALSE(ok) << t;
        ASSERT_FALSE(v.isSet()) << t;
      } else {
        ++inRange;
        ASSERT_TRUE(ok) << t;
        ASSERT_EQ(v.getSeconds(), uint64_t(r[7])) << t;
        ASSERT_EQ(v.year(), Y) << t;
        ASSERT_EQ(v.month(), r[2]) << t;
        ASSERT_EQ(v.day(), r[3]) << t;
        ASSERT_EQ(v.hour(), r[4]) << t;
        ASSERT_EQ(v.minute(), r[5]) << t;
        ASSERT_EQ(v.second(), r[6]) << t;
        const time_t back = v.toTime();
        if (Y < 1970) {
          ASSERT_EQ(back, 0) << t;
        } else {
          ASSERT_TRUE(back == r[9] || back == r[10])
              << t << " gave " << back << ", expected " << r[9] << " or " << r[10];
        }
      }
      vDate d;
      ASSERT_TRUE(d.fromTime(t)) << t;
      ASSERT_EQ(d.getDayNumber(), uint64_t(r[8])) << t;
    }
    EXPECT_GT(inRange, 0u);
    EXPECT_GT(before, 0u);
    EXPECT_GT(after, 0u);
  }
}

TEST(Date, MidnightsAgreeWithPython) {
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone);
    const auto rows = oracle(std::string("midnights ") + zone);
    ZoneScope tz(zone);
    ASSERT_EQ(rows.size(), 24837u);
    for (const auto& r : rows) {
      const time_t t = vDate(int32_t(r[0]), int32_t(r[1]), int32_t(r[2])).toTime();
      ASSERT_TRUE(t == r[3] || t == r[4])
          << r[0] << "-" << r[1] << "-" << r[2] << " gave " << t << ", expected " << r[3];
    }
    EXPECT_EQ(vDate(1969, 12, 31).toTime(), 0);
    EXPECT_EQ(vDate(2038, 1, 1).toTime(), 0);
    EXPECT_EQ(vDate().toTime(), 0);
  }
}

TEST(DateTime, BoundariesAndValidity) {
  struct Case {
    const char* name;
    int32_t y, m, d, h, mi, s;
    uint32_t seconds;
  };
  const Case cases[] = {
      {"first moment", 1901, 1, 1, 0, 0, 0, 0},
      {"last moment", 2036, 12, 31, 23, 59, 59, 0xFFD02EFF},
      {"after the range", 2037, 1, 1, 0, 0, 0, vDateTime::emptyValue},
      {"before the range", 1900, 12, 31, 23, 59, 59, vDateTime::emptyValue},
      {"1904-02-29", 1904, 2, 29, 0, 0, 0, 1154 * 86400u},
      {"2000-02-29", 2000, 2, 29, 0, 0, 0, 36218 * 86400u},
      {"1901-02-29", 1901, 2, 29, 0, 0, 0, vDateTime::emptyValue},
      {"hour 24", 1950, 1, 1, 24, 0, 0, vDateTime::emptyValue},
      {"minute 60", 1950, 1, 1, 0, 60, 0, vDateTime::emptyValue},
      {"second -1", 1950, 1, 1, 0, 0, -1, vDateTime::emptyValue},
  };
  for (const Case& c : cases) {
    vDateTime v(c.y, c.m, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(v.getSeconds(), c.seconds) << c.name;
    EXPECT_EQ(v.isValid(), c.seconds != vDateTime::emptyValue) << c.name;
  }
  vDateTime empty, last;
  last.setMax();
  EXPECT_TRUE(empty > last);
  EXPECT_TRUE(empty.isNotBeforeValue(0xFFD02EFF));
  EXPECT_FALSE(last.isNotBeforeValue(0xFFFFFFFF));
  vDateTime zero;
  zero.setZero();
  EXPECT_EQ(zero.formatDate(), "01.01.1901");
}

TEST(DateTime, ParsingAndFormatting) {
  struct Case {
    const char* name;
    const char* text;
    bool date; // parseDate, else parseTime
    bool result;
    const char* value; // "dd.mm.yyyy hh:mm:ss", "keep" (old value), or "empty"
  };
  const Case cases[] = {
      {"two-digit year", "01.02.03", true, true, "01.02.1903 00:00:00"},
      {"full year", "05.01.1999", true, true, "05.01.1999 00:00:00"},
      {"year 1900 taken as it is", "31.12.1900", true, false, "empty"},
      {"year 1899 fails", "01.02.1899", true, false, "keep"},
      {"year 100 fails", "01.02.100", true, false, "keep"},
      {"31 April is empty", "31.04.2001", true, false, "empty"},
      {"too short", "1.2.3", true, false, "keep"},
      {"null", nullptr, true, false, "keep"},
      {"no number", "xx.02.2003", true, false, "keep"},
      {"blanks before numbers", " 1. 2.  03", true, true, "01.02.1903 00:00:00"},
      {"signed day", "+1.02.2003", true, true, "01.02.2003 00:00:00"},
      {"hh:mm", "12:30", false, true, "01.01.1901 12:30:00"},
      {"hh:mm:ss", "12:30:15", false, true, "01.01.1901 12:30:15"},
      {"seconds need 8 characters", "12:30:1", false, true, "01.01.1901 12:30:00"},
      {"time too short", "1:30", false, false, "keep"},
      {"hour 25", "25:00", false, false, "empty"},
  };
  for (const Case& c : cases) {
    vDateTime v(2010, 6, 7, 8, 9, 10);
    const uint32_t old = v.getSeconds();
    EXPECT_EQ(c.date ? v.parseDate(c.text) : v.parseTime(c.text), c.result) << c.name;
    const std::string want = c.value;
    if (want == "keep") {
      EXPECT_EQ(v.getSeconds(), old) << c.name;
    } else if (want == "empty") {
      EXPECT_FALSE(v.isSet()) << c.name;
    } else {
      EXPECT_EQ(std::string(v.formatDate().c_str()) + " " + v.formatTime().c_str(), want) << c.name;
    }
  }
  vDateTime empty;
  EXPECT_EQ(empty.formatDate(), "  .  .    ");
  EXPECT_EQ(empty.formatTime(), "  :  :  ");
  EXPECT_EQ(vDateTime(1999, 1, 5, 12).formatDate(), "05.01.1999");
  EXPECT_EQ(vDateTime(1999, 1, 5, 9, 5, 7).formatTime(), "09:05:07");
  EXPECT_FALSE(vDateTime("1.2.3").isSet());
  EXPECT_EQ(vDateTime("07.03.2021").toYmd(), 20210307);
}

TEST(DateTime, SetTimeYmdAndArithmetic) {
  vDateTime v(2001, 12, 31, 10, 0, 0);
  EXPECT_TRUE(v.setEndOfDay());
  EXPECT_EQ(v.formatTime(), "23:59:59");
  EXPECT_EQ(v.formatDate(), "31.12.2001");
  vDateTime empty;
  EXPECT_FALSE(empty.setTime(1, 2, 3));
  EXPECT_FALSE(empty.isSet());

  vDateTime y;
  EXPECT_TRUE(y.fromYmd(20011231));
  EXPECT_EQ(y.toYmd(), 20011231);
  EXPECT_FALSE(y.fromYmd(20010229));

  // A date at midnight plus a time of day on 1901-01-01 is one moment.
  vDateTime date(2005, 3, 4), time;
  ASSERT_TRUE(time.parseTime("13:14:15"));
  const vDateTime joined = date + time;
  EXPECT_EQ(joined, vDateTime(2005, 3, 4, 13, 14, 15));
  EXPECT_EQ((joined - date).getSeconds(), 13u * 3600 + 14 * 60 + 15);
  vDateTime w = date;
  w.add(time);
  EXPECT_EQ(w, joined);
  w.nextSecond();
  EXPECT_EQ(w.second(), 16);
  w.addSeconds(86400);
  EXPECT_EQ(w.day(), 5);
  w.subtract(86401);
  EXPECT_EQ(w, joined);
  EXPECT_TRUE(date < joined && joined > date && date <= date && date >= date && date != joined);
}

TEST(DateTime, SerialisedFormIsOneLittleEndianNumber) {
  vDateTime last(2036, 12, 31, 23, 59, 59);
  EXPECT_EQ(bytesOf(last), std::string("\xFF\x2E\xD0\xFF", 4));
  vDateTime empty;
  EXPECT_EQ(bytesOf(empty), std::string("\xFF\xFF\xFF\xFF", 4));

  vMemStream ms;
  ASSERT_TRUE(ms.writeInt(86400 + 3661));
  ASSERT_EQ(ms.seek(0, 0), 0);
  vDateTime v(2000, 1, 1);
  ASSERT_TRUE(v.get(&ms));
  EXPECT_EQ(v.formatDate(), "02.01.1901");
  EXPECT_EQ(v.formatTime(), "01:01:01");
  EXPECT_FALSE(v.get(&ms)); // end of data
  EXPECT_EQ(v.formatTime(), "01:01:01");
}

TEST(Date, ParsingFormattingAndStreams) {
  struct Case {
    const char* text;
    bool result;
    const char* formatted;
  };
  const Case cases[] = {
      {"01.02.05", true, "01.02.1905"},   {"01.02.0005", true, "01.02.0005"},
      {"01.02.1899", true, "01.02.1899"}, {"29.02.1900", false, "  .  .    "},
      {"29.02.2000", true, "29.02.2000"}, {"1.2.3", false, "  .  .    "},
  };
  for (const Case& c : cases) {
    vDate d(c.text);
    EXPECT_EQ(d.isSet(), c.result) << c.text;
    EXPECT_EQ(d.formatDate(), c.formatted) << c.text;
  }
  vDate kept(2010, 1, 1);
  EXPECT_FALSE(kept.parse("ab.cd.efgh"));
  EXPECT_EQ(kept.toYmd(), 20100101);

  EXPECT_EQ(vDate(2000, 1, 1).getDayNumber(), 730485u);
  vDate y;
  EXPECT_TRUE(y.fromYmd(19960101));
  EXPECT_EQ(bytesOf(y), std::string("\xC0\x1F\x0B\x00", 4)); // 729024
  vMemStream ms;
  ASSERT_TRUE(ms.writeInt(729024));
  ASSERT_EQ(ms.seek(0, 0), 0);
  vDate r;
  ASSERT_TRUE(r.get(&ms));
  EXPECT_EQ(r.formatDate(), "01.01.1996");
}

TEST(DateTime, PatternFormattingInAndBeyondTheCTimeRange) {
  ZoneScope tz("Europe/Moscow");
  EXPECT_EQ(vDateTime(1999, 1, 5, 12, 0, 0).format("%Y-%m-%d %H:%M:%S %a"),
            "1999-01-05 12:00:00 Tue");
  EXPECT_EQ(vDateTime(1950, 6, 1, 8, 30, 0).format("%d.%m.%Y %H:%M %A"),
            "01.06.1950 08:30 Thursday");
  EXPECT_EQ(vDateTime().format("%Y"), "");
  EXPECT_EQ(vDate(2037, 12, 31).format("%d/%m/%Y %a"), "31/12/2037 Thu");
  EXPECT_EQ(vDate(3000, 1, 1).format("%Y %a %j"), "3000 Wed 001");
  EXPECT_EQ(vDate(1, 1, 1).format("%a"), "Mon");
  std::string longPattern(200, 'x');
  EXPECT_EQ(vDateTime(1999, 1, 5).format(longPattern.c_str()), ""); // does not fit 128 bytes
}
