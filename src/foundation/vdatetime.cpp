#include "foundation/vdatetime.h"

#include "foundation/vstream.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace {

constexpr uint32_t kSecondsPerDay = 86400;
constexpr uint32_t kSecondsPer365 = 365u * kSecondsPerDay; // 31 536 000

constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int32_t monthLength(int32_t month, bool leap) {
  return month == 2 && leap ? 29 : kMonthDays[month - 1];
}

// Days of the months before `month` (1-12).
int32_t daysBeforeMonth(int32_t month, bool leap) {
  int32_t days = 0;
  for (int32_t m = 1; m < month; ++m) days += monthLength(m, leap);
  return days;
}

bool gregorianLeap(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// A decimal number as the C library's "%d" reads it: optional blanks and a
// sign, then at least one digit. Saturates instead of overflowing.
bool scanInt(const char* p, int32_t& out) {
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  int64_t v = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    v = v * 10 + (*p - '0');
    if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  out = v > INT32_MAX ? INT32_MAX : int32_t(v);
  return true;
}

// Day, month and year of DD.MM.YYYY, read at positions 0, 3 and 6 (the month
// first, as the original reader does; the order only matters for which
// failure is seen first). Texts shorter than 7 characters do not scan.
bool scanDate(const char* text, int32_t& day, int32_t& month, int32_t& year) {
  if (!text || std::strlen(text) < 7) return false;
  return scanInt(text + 3, month) && scanInt(text, day) && scanInt(text + 6, year);
}

vString strftime128(const char* pattern, const struct tm& tm) {
  char buf[128];
  if (!pattern) return vString();
  size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return vString(buf, int32_t(n));
}

// The day number of the proleptic Gregorian calendar (days since 0000-01-01)
// of January 1 of year y >= 0.
uint64_t yearStart(uint64_t y) {
  if (y == 0) return 0;
  return 365 * y + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 + 1;
}

// A broken-down time for strftime from plain fields, with the week day and the
// day of the year filled in (for dates the C time value does not hold).
struct tm tmFromFields(int64_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                       int32_t second) {
  struct tm tm {};
  tm.tm_year = int(year - 1900);
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  const uint64_t number = yearStart(uint64_t(year)) +
                          uint64_t(daysBeforeMonth(month, gregorianLeap(year))) + uint64_t(day - 1);
  // 0001-01-01 (day 366) was a Monday; tm_wday counts from Sunday.
  tm.tm_wday = int((number + 7 * 1000 - 366 + 1) % 7);
  tm.tm_yday = daysBeforeMonth(month, gregorianLeap(year)) + day - 1;
  tm.tm_isdst = 0;
  return tm;
}

} // namespace

// ---------------------------------------------------------------- vDateTime

vDateTime::vDateTime()
    : seconds(emptyValue),
      yearField(0),
      monthField(0),
      dayField(0),
      hourField(0),
      minuteField(0),
      secondField(0),
      stale(1) {}

vDateTime::vDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                     int32_t second)
    : vDateTime() {
  set(year, month, day, hour, minute, second);
}

vDateTime::vDateTime(const char* text) : vDateTime() {
  parseDate(text);
}

vDateTime::vDateTime(const vDateTime& other)
    : vStatus(other),
      seconds(other.seconds),
      yearField(other.yearField),
      monthField(other.monthField),
      dayField(other.dayField),
      hourField(other.hourField),
      minuteField(other.minuteField),
      secondField(other.secondField),
      stale(other.stale) {}

vDateTime& vDateTime::operator=(const vDateTime& other) {
  if (this != &other) {
    vStatus::operator=(other);
    seconds = other.seconds;
    yearField = other.yearField;
    monthField = other.monthField;
    dayField = other.dayField;
    hourField = other.hourField;
    minuteField = other.minuteField;
    secondField = other.secondField;
    stale = other.stale;
  }
  return *this;
}

bool vDateTime::get(vStream* stream) {
  uint32_t raw = 0;
  if (!vASSERT(stream != NULL) || !stream->readLong(raw)) return false;
  setSeconds(raw);
  return true;
}

bool vDateTime::put(vStream* stream) {
  return vASSERT(stream != NULL) && stream->writeInt(seconds);
}

void vDateTime::setSeconds(uint32_t raw) {
  seconds = raw;
  stale = 1;
}

bool vDateTime::isValid() const {
  refresh();
  return fieldsValid();
}

bool vDateTime::fieldsValid() const {
  if (yearField < 0 || yearField > 135 || monthField < 1 || monthField > 12) return false;
  const bool leap = (yearField + 1) % 4 == 0;
  return dayField >= 1 && dayField <= monthLength(monthField, leap) && hourField >= 0 &&
         hourField < 24 && minuteField >= 0 && minuteField < 60 && secondField >= 0 &&
         secondField < 60;
}

// seconds = (days from 1901-01-01 to the date) * 86400 + the time of day, where
// the days are (year - 1901) * 365 + (year - 1901) / 4 + the earlier months of
// the year + day - 1. Invalid fields leave the empty value.
void vDateTime::compose() {
  stale = 1;
  seconds = emptyValue;
  if (!fieldsValid()) return;
  const int32_t y = yearField;
  const uint32_t days =
      uint32_t(y * 365 + y / 4 + daysBeforeMonth(monthField, (y + 1) % 4 == 0) + dayField - 1);
  seconds = days * kSecondsPerDay + uint32_t(hourField * 3600 + minuteField * 60 + secondField);
  stale = 0;
}

// The year is first estimated in years of 365 days and lowered by one when the
// leap days before it do not fit in the remainder; month and day follow from
// the day of the year, the time of day from seconds mod 86400.
void vDateTime::refresh() const {
  if (!stale) return;
  const uint32_t s = seconds;
  int32_t y = int32_t(s / kSecondsPer365);
  if (s % kSecondsPer365 < uint32_t(y / 4) * kSecondsPerDay) --y;
  const uint64_t yearStartSeconds = (uint64_t(y) * 365 + uint64_t(y / 4)) * kSecondsPerDay;
  int32_t dayOfYear = int32_t((uint64_t(s) - yearStartSeconds) / kSecondsPerDay);
  const bool leap = (y + 1) % 4 == 0;
  int32_t m = 1;
  while (m < 12 && dayOfYear >= monthLength(m, leap)) dayOfYear -= monthLength(m++, leap);
  const uint32_t tod = s % kSecondsPerDay;
  yearField = y;
  monthField = m;
  dayField = dayOfYear + 1;
  hourField = int32_t(tod / 3600);
  minuteField = int32_t(tod / 60 % 60);
  secondField = int32_t(tod % 60);
  stale = 0;
}

bool vDateTime::set(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                    int32_t second) {
  yearField = int32_t(int64_t(year) - 1901 < INT32_MIN ? INT32_MIN : int64_t(year) - 1901);
  monthField = month;
  dayField = day;
  hourField = hour;
  minuteField = minute;
  secondField = second;
  stale = 0;
  compose();
  return isSet();
}

bool vDateTime::setTime(int32_t hour, int32_t minute, int32_t second) {
  refresh();
  hourField = hour;
  minuteField = minute;
  secondField = second;
  stale = 0;
  compose();
  return isSet();
}

bool vDateTime::fromTime(time_t t) {
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return false;
  if (int64_t(tm.tm_year) + 1900 > 2036) return false;
  return set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

time_t vDateTime::toTime() const {
  if (!isSet()) return 0;
  refresh();
  if (yearField + 1901 < 1970) return 0;
  struct tm tm {};
  tm.tm_year = yearField + 1901 - 1900;
  tm.tm_mon = monthField - 1;
  tm.tm_mday = dayField;
  tm.tm_hour = hourField;
  tm.tm_min = minuteField;
  tm.tm_sec = secondField;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// 1. The fields are marked stale; a text shorter than 7 characters fails.
// 2. Month at position 3, day at 0, year at 6, each read as "%d"; a number that
//    does not scan fails and leaves the value as it was.
// 3. A year from 100 to 1899 fails; from 1900 on it is taken as it is; below
//    100 it means 1900 + year.
// 4. The time becomes 00:00:00 and the value is composed.
bool vDateTime::parseDate(const char* text) {
  stale = 1;
  int32_t d = 0, m = 0, y = 0;
  if (!scanDate(text, d, m, y)) return false;
  if (y >= 100 && y < 1900) return false;
  if (y < 100) y += 1900;
  return set(y, m, d, 0, 0, 0);
}

bool vDateTime::parseTime(const char* text) {
  if (!text) return false;
  const size_t n = std::strlen(text);
  int32_t h = 0, m = 0, s = 0;
  if (n < 5 || !scanInt(text, h) || !scanInt(text + 3, m)) return false;
  if (n >= 8 && !scanInt(text + 6, s)) return false;
  return set(1901, 1, 1, h, m, s);
}

vString vDateTime::formatDate() const {
  if (!isSet()) return vString("  .  .    ");
  vString out;
  out.format("%02d.%02d.%04d", day(), month(), year());
  return out;
}

vString vDateTime::formatTime() const {
  if (!isSet()) return vString("  :  :  ");
  vString out;
  out.format("%02d:%02d:%02d", hour(), minute(), second());
  return out;
}

vString vDateTime::format(const char* pattern) const {
  if (!isSet()) return vString();
  refresh();
  if (yearField + 1901 >= 1970) {
    const time_t t = toTime();
    struct tm tm {};
    if (localtime_r(&t, &tm)) return strftime128(pattern, tm);
  }
  return strftime128(pattern, tmFromFields(yearField + 1901, monthField, dayField, hourField,
                                           minuteField, secondField));
}

bool vDateTime::fromYmd(int32_t n) {
  return set(n / 10000, n % 10000 / 100, n % 100, 0, 0, 0);
}

int32_t vDateTime::toYmd() const {
  return year() * 10000 + month() * 100 + day();
}

int32_t vDateTime::year() const {
  refresh();
  return yearField + 1901;
}
int32_t vDateTime::month() const {
  refresh();
  return monthField;
}
int32_t vDateTime::day() const {
  refresh();
  return dayField;
}
int32_t vDateTime::hour() const {
  refresh();
  return hourField;
}
int32_t vDateTime::minute() const {
  refresh();
  return minuteField;
}
int32_t vDateTime::second() const {
  refresh();
  return secondField;
}

vDateTime operator+(const vDateTime& a, const vDateTime& b) {
  vDateTime r;
  r.setSeconds(a.getSeconds() + b.getSeconds());
  return r;
}

vDateTime operator-(const vDateTime& a, const vDateTime& b) {
  vDateTime r;
  r.setSeconds(a.getSeconds() - b.getSeconds());
  return r;
}

// -------------------------------------------------------------------- vDate

vDate::vDate() : dayNumber(emptyValue), yearField(0), monthField(0), dayField(0), stale(1) {}

vDate::vDate(int32_t year, int32_t month, int32_t day) : vDate() {
  set(year, month, day);
}

vDate::vDate(const char* text) : vDate() {
  parse(text);
}

vDate::vDate(const vDate& other)
    : vStatus(other),
      dayNumber(other.dayNumber),
      yearField(other.yearField),
      monthField(other.monthField),
      dayField(other.dayField),
      stale(other.stale) {}

vDate& vDate::operator=(const vDate& other) {
  if (this != &other) {
    vStatus::operator=(other);
    dayNumber = other.dayNumber;
    yearField = other.yearField;
    monthField = other.monthField;
    dayField = other.dayField;
    stale = other.stale;
  }
  return *this;
}

bool vDate::get(vStream* stream) {
  uint32_t raw = 0;
  if (!vASSERT(stream != NULL) || !stream->readLong(raw)) return false;
  setDayNumber(raw);
  return true;
}

bool vDate::put(vStream* stream) {
  return vASSERT(stream != NULL) && stream->writeInt(dayNumber);
}

void vDate::setDayNumber(uint32_t raw) {
  dayNumber = raw;
  stale = 1;
}

bool vDate::isValid() const {
  refresh();
  return fieldsValid();
}

bool vDate::fieldsValid() const {
  if (yearField < 0 || monthField < 1 || monthField > 12) return false;
  const bool leap = gregorianLeap(yearField);
  if (dayField < 1 || dayField > monthLength(monthField, leap)) return false;
  // The day number must stay below the empty value: the last day is
  // 0xFFFFFFFE, so years past 11759221 do not fit in 32 bits.
  const uint64_t number = yearStart(uint64_t(yearField)) +
                          uint64_t(daysBeforeMonth(monthField, leap)) + uint64_t(dayField - 1);
  return number < emptyValue;
}

// dayNumber = 365 * year + (year - 1) / 4 - (year - 1) / 100 + (year - 1) / 400
// + the days of the earlier months + day for year >= 1; for year 0 the days of
// the earlier months + day - 1. Computed in 64 bits.
void vDate::compose() {
  stale = 1;
  dayNumber = emptyValue;
  if (!fieldsValid()) return;
  dayNumber = uint32_t(yearStart(uint64_t(yearField)) +
                       uint64_t(daysBeforeMonth(monthField, gregorianLeap(yearField))) +
                       uint64_t(dayField - 1));
  stale = 0;
}

// The year is estimated as dayNumber * 400 / 146097 (in 64 bits, so that every
// day number up to 0xFFFFFFFF decomposes) and corrected by whole years.
void vDate::refresh() const {
  if (!stale) return;
  const uint64_t n = dayNumber;
  uint64_t y = n * 400 / 146097;
  while (yearStart(y + 1) <= n) ++y;
  while (y > 0 && yearStart(y) > n) --y;
  int32_t dayOfYear = int32_t(n - yearStart(y));
  const bool leap = gregorianLeap(int64_t(y));
  int32_t m = 1;
  while (m < 12 && dayOfYear >= monthLength(m, leap)) dayOfYear -= monthLength(m++, leap);
  yearField = int32_t(y);
  monthField = m;
  dayField = dayOfYear + 1;
  stale = 0;
}

bool vDate::set(int32_t year, int32_t month, int32_t day) {
  yearField = year;
  monthField = month;
  dayField = day;
  stale = 0;
  compose();
  return isSet();
}

int32_t vDate::getYear() const {
  refresh();
  return yearField;
}
int32_t vDate::getMonth() const {
  refresh();
  return monthField;
}
int32_t vDate::getDay() const {
  refresh();
  return dayField;
}

bool vDate::fromTime(time_t t) {
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return false;
  return set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

time_t vDate::toTime() const {
  if (!isSet()) return 0;
  refresh();
  if (yearField < 1970 || yearField > 2037) return 0;
  struct tm tm {};
  tm.tm_year = yearField - 1900;
  tm.tm_mon = monthField - 1;
  tm.tm_mday = dayField;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

// As vDateTime::parseDate, except the year: the text after position 6 with
// fewer than 3 characters means 1900 + the number; any other year is taken as
// it is.
bool vDate::parse(const char* text) {
  stale = 1;
  int32_t d = 0, m = 0, y = 0;
  if (!scanDate(text, d, m, y)) return false;
  if (std::strlen(text + 6) < 3) y += 1900;
  return set(y, m, d);
}

vString vDate::formatDate() const {
  if (!isSet()) return vString("  .  .    ");
  vString out;
  out.format("%02d.%02d.%04d", getDay(), getMonth(), getYear());
  return out;
}

vString vDate::format(const char* pattern) const {
  if (!isSet()) return vString();
  refresh();
  if (yearField >= 1970 && yearField <= 2037) {
    const time_t t = toTime();
    struct tm tm {};
    if (localtime_r(&t, &tm)) return strftime128(pattern, tm);
  }
  return strftime128(pattern, tmFromFields(yearField, monthField, dayField, 0, 0, 0));
}

bool vDate::fromYmd(int32_t n) {
  return set(n / 10000, n % 10000 / 100, n % 100);
}

int32_t vDate::toYmd() const {
  refresh();
  return int32_t(int64_t(yearField) * 10000 + monthField * 100 + dayField);
}
