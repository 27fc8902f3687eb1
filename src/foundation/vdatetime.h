// The two date value types of the system.
//
// vDateTime is a moment to the second: seconds since 1901-01-01 00:00:00 local
// time; it stamps documents, field values, module states, log and lock records,
// file listings and sessions. vDate is a calendar day: a day number of the
// proleptic Gregorian calendar, for date fields and date conditions. Both keep
// their broken-down fields beside the stored number, serialise as one u32 and
// read and write the text forms DD.MM.YYYY and HH:MM:SS.
#pragma once

#include "foundation/vstatus.h"
#include "foundation/vstring.h"

#include <cstdint>
#include <ctime>

// A moment from 1901-01-01 00:00:00 (0) to 2036-12-31 23:59:59 (0xFFD02EFF);
// 0xFFFFFFFF is the empty value, which compares greater than every moment. The
// calendar has a leap year every fourth year (1904 ... 2036), exact over the
// range.
//
// Serialised form (get/put, little-endian):
//   offset 0  u32  seconds (0xFFFFFFFF for empty); reading marks the fields stale
class vDateTime : public vStatus {
 public:
  static constexpr uint32_t emptyValue = 0xFFFFFFFFu;
  static constexpr uint32_t maxValue = 0xFFD02EFFu; // 2036-12-31 23:59:59

  vDateTime(); // the empty value
  // Composes; an invalid combination gives the empty value.
  vDateTime(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0,
            int32_t second = 0);
  // Parses DD.MM.YYYY with parseDate; the empty value when it does not scan.
  explicit vDateTime(const char* text);
  vDateTime(const vDateTime& other);
  vDateTime& operator=(const vDateTime& other);

  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  // Stores the fields and composes; false and the empty value when invalid.
  bool set(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0,
           int32_t second = 0);
  // Keeps the date and replaces the time (an empty value stays empty).
  bool setTime(int32_t hour, int32_t minute, int32_t second);
  bool setEndOfDay() { return setTime(23, 59, 59); }
  // The broken-down fields are a moment of the range.
  bool isValid() const;

  // The local broken-down time of t. Refused (false, value unchanged) when
  // the conversion fails or the year is after 2036; a year before 1901 gives
  // the empty value and false.
  bool fromTime(time_t t);
  bool setNow() { return fromTime(time(nullptr)); }
  // The C time of the local broken-down time (daylight saving decided by the
  // C library); 0 for a year before 1970 and for the empty value.
  time_t toTime() const;

  // DD.MM.YYYY: see vdatetime.cpp. False when the text does not scan or the
  // year is 100..1899 (value unchanged); an invalid date gives the empty
  // value and false.
  bool parseDate(const char* text);
  // HH:MM or HH:MM:SS (seconds read from texts of at least 8 characters) on
  // 1901-01-01. False for texts shorter than 5 characters or that do not scan
  // (value unchanged).
  bool parseTime(const char* text);

  // "%02d.%02d.%04d" day, month, year; "  .  .    " for the empty value.
  vString formatDate() const;
  // "%02d:%02d:%02d"; "  :  :  " for the empty value.
  vString formatTime() const;
  // The C library's time formatting (strftime) of the moment with the
  // caller's pattern, into a 128-byte buffer (a longer result gives an empty
  // string). Moments the C time value holds are formatted from toTime's local
  // time; earlier ones from the fields; the empty value gives "".
  vString format(const char* pattern) const;

  // n / 10000, n % 10000 / 100, n % 100 at 00:00:00.
  bool fromYmd(int32_t n);
  int32_t toYmd() const;

  int32_t year() const; // the full year
  int32_t month() const;
  int32_t day() const;
  int32_t hour() const;
  int32_t minute() const;
  int32_t second() const;

  uint32_t getSeconds() const { return seconds; }
  void setSeconds(uint32_t raw);
  bool isSet() const { return seconds != emptyValue; }
  void setZero() { setSeconds(0); }
  void setMax() { setSeconds(maxValue); }
  void assign(const vDateTime& other) { setSeconds(other.seconds); }

  // Arithmetic on the raw seconds, modulo 2^32; each marks the fields stale.
  void add(const vDateTime& other) { setSeconds(seconds + other.seconds); }
  void addSeconds(int64_t n) { setSeconds(uint32_t(uint64_t(seconds) + uint64_t(n))); }
  void nextSecond() { setSeconds(seconds + 1); }
  void subtract(int64_t n) { setSeconds(uint32_t(uint64_t(seconds) - uint64_t(n))); }

  // This moment >= raw, as unsigned numbers.
  bool isNotBeforeValue(uint32_t raw) const { return seconds >= raw; }

  friend bool operator==(const vDateTime& a, const vDateTime& b) { return a.seconds == b.seconds; }
  friend bool operator!=(const vDateTime& a, const vDateTime& b) { return a.seconds != b.seconds; }
  friend bool operator<(const vDateTime& a, const vDateTime& b) { return a.seconds < b.seconds; }
  friend bool operator>(const vDateTime& a, const vDateTime& b) { return a.seconds > b.seconds; }
  friend bool operator<=(const vDateTime& a, const vDateTime& b) { return a.seconds <= b.seconds; }
  friend bool operator>=(const vDateTime& a, const vDateTime& b) { return a.seconds >= b.seconds; }

 private:
  void compose();
  void refresh() const;
  bool fieldsValid() const;

  uint32_t seconds;
  // The broken-down fields; recomputed from seconds when stale.
  mutable int32_t yearField; // year - 1901
  mutable int32_t monthField, dayField, hourField, minuteField, secondField;
  mutable int32_t stale;
};

// a + b: seconds a + b (a date at midnight joined with a time of day on
// 1901-01-01). a - b: seconds a - b (a duration counted from 1901-01-01).
vDateTime operator+(const vDateTime& a, const vDateTime& b);
vDateTime operator-(const vDateTime& a, const vDateTime& b);

// A day of the proleptic Gregorian calendar: days since 0000-01-01 (year 0 is
// a leap year; 0001-01-01 is 366, 2000-01-01 is 730485). 0xFFFFFFFF is the
// empty value; the last day is 0xFFFFFFFE (11759221-01-18).
//
// Serialised form (get/put, little-endian):
//   offset 0  u32  dayNumber (0xFFFFFFFF for empty); reading marks the fields stale
class vDate : public vStatus {
 public:
  static constexpr uint32_t emptyValue = 0xFFFFFFFFu;
  static constexpr uint32_t lastValue = 0xFFFFFFFEu;

  vDate(); // the empty value
  vDate(int32_t year, int32_t month, int32_t day);
  // Parses with parse; the empty value when the text does not scan.
  explicit vDate(const char* text);
  vDate(const vDate& other);
  vDate& operator=(const vDate& other);

  bool get(vStream* stream) override;
  bool put(vStream* stream) override;

  // Stores and composes; false and the empty value when invalid.
  bool set(int32_t year, int32_t month, int32_t day);
  // Year 0 or later, month 1-12, day within its month, and the day number
  // below the empty value.
  bool isValid() const;
  bool isSet() const { return dayNumber != emptyValue; }
  int32_t getYear() const;
  int32_t getMonth() const;
  int32_t getDay() const;
  uint32_t getDayNumber() const { return dayNumber; }
  void setDayNumber(uint32_t raw);

  // The local date of t; false when the conversion fails.
  bool fromTime(time_t t);
  bool setToday() { return fromTime(time(nullptr)); }
  // 00:00:00 local time on that day; 0 for years outside 1970-2037.
  time_t toTime() const;

  // DD.MM.YYYY (see vdatetime.cpp); a year text of fewer than 3 characters
  // means 1900 + the number, any other is the year itself.
  bool parse(const char* text);
  vString formatDate() const;
  // strftime of the day with the caller's pattern (128-byte buffer); as
  // vDateTime::format.
  vString format(const char* pattern) const;

  bool fromYmd(int32_t n);
  int32_t toYmd() const;

  friend bool operator==(const vDate& a, const vDate& b) { return a.dayNumber == b.dayNumber; }
  friend bool operator!=(const vDate& a, const vDate& b) { return a.dayNumber != b.dayNumber; }
  friend bool operator<(const vDate& a, const vDate& b) { return a.dayNumber < b.dayNumber; }

 private:
  void compose();
  void refresh() const;
  bool fieldsValid() const;

  uint32_t dayNumber;
  mutable int32_t yearField, monthField, dayField;
  mutable int32_t stale;
};
