#include "foundation/vhttpdate.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "foundation/vlogger.h"

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The C library's reading of a long: leading blanks and sign, then digits; 0
// when nothing can be read.
long toLong(const vString& s) {
  return std::strtol(s.c_str(), nullptr, 10);
}

// "hh:mm:ss" to seconds since midnight; missing parts count as 0. A part
// of absurd size is held at +-100000, so that the sum neither overflows nor
// leaves the 32 bits the date's shift takes.
long timeOfDay(const vString& s) {
  long h = 0, m = 0, sec = 0;
  const char* p = s.c_str();
  char* end = nullptr;
  h = std::strtol(p, &end, 10);
  if (*end == ':') {
    m = std::strtol(end + 1, &end, 10);
    if (*end == ':') sec = std::strtol(end + 1, &end, 10);
  }
  auto held = [](long v) { return v < -100000 ? -100000 : v > 100000 ? 100000 : v; };
  return held(h) * 3600 + held(m) * 60 + held(sec);
}

} // namespace

int32_t vHTTPZoneShift() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return 0;
  // tm_gmtoff is local minus Greenwich, daylight saving included.
  return static_cast<int32_t>(-local.tm_gmtoff);
}

vString time2GMTString(const vDateTime& local) {
  try {
    vDateTime t(local);
    t.addSeconds(vHTTPZoneShift());
    uint32_t secs = t.getSeconds();
    // 1901-01-01 was a Tuesday.
    int weekday = static_cast<int>((2 + secs / 86400) % 7);
    uint32_t tod = secs % 86400;
    vString out;
    out.format("%s, %02d %s %04d %02u:%02u:%02u GMT", kDays[weekday], t.day(),
               kMonths[(t.month() + 11) % 12], t.year(), tod / 3600, tod / 60 % 60, tod % 60);
    return out;
  } catch (...) {
    vLog("Exception at time2GMTString. Throw...", 5);
    throw;
  }
}

int getMonthByName(const vString& name) {
  try {
    for (int i = 0; i < 12; ++i)
      if (name.compareNoCase(kMonths[i]) == 0) return i + 1;
    return 1;
  } catch (...) {
    vLog("Exception at getMonthByName. Throw...", 5);
    throw;
  }
}

vDateTime GMTString2Time(const vString& text) {
  try {
    vString s(text);
    s.setCursor(0);
    vString tok;
    long year = 0, month = 1, day = 0, tod = 0;
    s.nextToken(tok, " "); // day name
    tok.clear();
    s.nextToken(tok, " -");
    if (long first = toLong(tok); first != 0) {
      // RFC 1123 "06 Nov 1994 08:49:37 GMT" or RFC 850 "06-Nov-94 08:49:37 GMT"
      day = first;
      tok.clear();
      s.nextToken(tok, " -");
      month = getMonthByName(tok);
      tok.clear();
      s.nextToken(tok, " -");
      year = toLong(tok);
      if (year < 1900) year += 1900;
      tok.clear();
      s.nextToken(tok, " ");
      tod = timeOfDay(tok);
      tok.clear();
      s.nextToken(tok, " "); // zone, always GMT
    } else {
      // asctime "Nov  6 08:49:37 1994"
      month = getMonthByName(tok);
      tok.clear();
      s.nextToken(tok, " ");
      day = toLong(tok);
      tok.clear();
      s.nextToken(tok, " ");
      tod = timeOfDay(tok);
      tok.clear();
      s.nextToken(tok, " ");
      year = toLong(tok);
    }
    vDateTime result(int(year), int(month), int(day), 0, 0, 0);
    // A date outside the range stays empty rather than wrapping round.
    if (!result.isSet()) return result;
    result.addSeconds(int32_t(tod) - vHTTPZoneShift());
    return result;
  } catch (...) {
    vLog("Exception at GMTString2Time. Throw...", 5);
    throw;
  }
}
