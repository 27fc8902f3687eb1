// The typing rules of the masked date and time edits and the lists of the
// date chooser, without any window.
//
// vDateTimeMask is the edit's text and caret: the text is a fixed mask
// "00.00.0000" (date) or "00:00" (time) whose digits are overwritten in
// place; the separators are stepped over; Backspace turns the digit before
// the caret back into '0'; every other key is dropped. A paste feeds the
// first line of the clipboard text through the same rules. When the focus
// leaves, check() says whether the text is a date (or time) the foundation
// library reads.
//
// vDateChooserModel is the chooser's three lists (years from the first year
// through next year, twelve months, the days of the chosen month): the day
// list always has the days of that month and year in the proleptic
// Gregorian calendar of vDate, so a chosen date always parses.
#pragma once

#include <cstdint>
#include <string>

enum vMaskMode : uint32_t { mmDate = 1, mmTime = 2 };

// Key codes the mask reacts to besides digits.
constexpr int32_t vKeyBackspace = 8;

class vDateTimeMask {
 public:
  vDateTimeMask() = default;
  explicit vDateTimeMask(vMaskMode mode) { setMode(mode); }

  void setMode(vMaskMode mode);
  vMaskMode mode() const { return maskMode; }
  int32_t maskLength() const { return length; }
  char separator() const { return sep; }
  const char* emptyMask() const { return maskMode == mmTime ? "00:00" : "00.00.0000"; }

  // The text shown (at most 19 characters kept); the caret goes to its end.
  void setText(const std::string& text);
  const std::string& text() const { return shown; }
  int32_t caret() const { return pos; }
  // The caret (the start of the selection), clamped to the text.
  void setCaret(int32_t position);

  // One character message: a digit, Backspace (8) or anything else
  // (dropped). True when the text or the caret changed.
  bool onChar(int32_t ch);
  // Feeds the first line of clip (up to a line feed or zero byte, a
  // trailing carriage return dropped) character by character.
  bool paste(const std::string& clip);

  // Empty when the text is empty or parses; else the message shown with
  // the error icon (code page 1251).
  std::string check() const;

 private:
  vMaskMode maskMode = mmDate;
  int32_t length = 10;
  char sep = '.';
  std::string shown = "00.00.0000";
  int32_t pos = 0;
};

// The first line of a clipboard text as a paste takes it.
std::string vFirstClipboardLine(const std::string& clip);

class vDateChooserModel {
 public:
  // Lists from firstYear through today's year + 1; today selected.
  vDateChooserModel(int32_t firstYear, int32_t todayYear, int32_t todayMonth, int32_t todayDay);

  int32_t firstYear() const { return first; }
  int32_t yearCount() const { return lastYear - first + 1; }
  // " %04d" (a blank and four digits).
  std::string yearText(int32_t entry) const;
  // "   %02d" (three blanks and two digits).
  static std::string dayText(int32_t entry);
  // The days of a month by vDate's calendar.
  static int32_t daysIn(int32_t year, int32_t month);

  // Entries: year entry = year - firstYear, month entry = month - 1, day
  // entry = day - 1. Changing the month or year refills the day list; the
  // day is kept, reduced to the last day of a shorter month.
  void selectYear(int32_t entry);
  void selectMonth(int32_t entry);
  void selectDay(int32_t entry);
  int32_t yearEntry() const { return year; }
  int32_t monthEntry() const { return month; }
  int32_t dayEntry() const { return day; }
  int32_t dayCount() const { return days; }
  // Selects a day.month.year date; false (nothing changed) when it does not
  // parse or lies outside the year list.
  bool setDate(const std::string& text);
  // "%02d.%02d.%04d" of the selection.
  std::string date() const;

 private:
  void refill();
  int32_t first, lastYear;
  int32_t year = 0, month = 0, day = 0, days = 31;
};
