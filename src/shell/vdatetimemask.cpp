/*
 * Applies typed and pasted characters to a fixed-width date or time text, and keeps the three
 * selections of a date chooser consistent. Pasting goes through onChar() one character at a time,
 * so both kinds of input obey the same rules. In the chooser, a change of year or month passes
 * through refill(), which recounts the days before the selected day is used.
 */
#include "shell/vdatetimemask.h"

#include <cstdio>

#include "foundation/vcodepage.h"
#include "foundation/vdatetime.h"

void vDateTimeMask::setMode(vMaskMode mode) {
  maskMode = mode;
  // Must equal the size of emptyMask() for the mode, because onChar() fills a short text with that
  // mask and then indexes up to this length.
  length = mode == mmTime ? 5 : 10;
  sep = mode == mmTime ? ':' : '.';
}

void vDateTimeMask::setText(const std::string& text) {
  shown = text.substr(0, 19);
  pos = int32_t(shown.size());
}

void vDateTimeMask::setCaret(int32_t position) {
  pos = position < 0 ? 0 : position > int32_t(shown.size()) ? int32_t(shown.size()) : position;
}

// At caret 1 of a date, a digit is written at 1 and the caret jumps over the separator to 3.
// Backspace at 3 steps back over the separator, zeroes position 1 and leaves the caret there.
bool vDateTimeMask::onChar(int32_t ch) {
  const bool digit = ch >= '0' && ch <= '9';
  int32_t at = pos;
  bool masked = false;
  if (int32_t(shown.size()) < length) {
    // An empty or short text shows the mask first; the caret stays.
    shown = emptyMask();
    if (at > length) at = length;
    pos = at;
    masked = true;
  }
  if (!digit && ch != vKeyBackspace) return masked;
  // Digits never lengthen the text. After setText() with a full date the caret is at 10, so digits
  // are dropped until it moves.
  if (at >= length && ch != vKeyBackspace) return masked;
  if (ch == vKeyBackspace) {
    if (at == 0) return masked;
    if (at > length) at = length;
    --at;
    if (shown[size_t(at)] == sep && at > 0) --at;
    if (shown[size_t(at)] != sep) shown[size_t(at)] = '0';
    if (at > 0 && shown[size_t(at)] == sep) --at;
  } else {
    if (shown[size_t(at)] == sep) ++at;
    if (at >= length) return masked;
    shown[size_t(at)] = char(ch);
    ++at;
    if (at < length && shown[size_t(at)] == sep) ++at;
  }
  pos = at;
  return true;
}

std::string vFirstClipboardLine(const std::string& clip) {
  size_t end = 0;
  while (end < clip.size() && clip[end] != '\n' && clip[end] != '\0') ++end;
  std::string line = clip.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool vDateTimeMask::paste(const std::string& clip) {
  bool changed = false;
  // Uses |= so that every character is fed even after a change. The separators of "31.12.2024" are
  // dropped as non-digits, while the caret steps over those of the mask.
  for (char c : vFirstClipboardLine(clip)) changed |= onChar(uint8_t(c));
  return changed;
}

std::string vDateTimeMask::check() const {
  if (shown.empty()) return {};
  vDateTime value;
  if (maskMode == mmTime) {
    if (value.parseTime(shown.c_str())) return {};
    return vToCp1251(
        "Некорректный формат (ЧЧ:MM) или значение времени. Максимальное значение 23:59");
  }
  if (value.parseDate(shown.c_str())) return {};
  return vToCp1251("Некорректный формат (ДД.ММ.ГГГГ) или значение даты.");
}

vDateChooserModel::vDateChooserModel(int32_t firstYear, int32_t todayYear, int32_t todayMonth,
                                     int32_t todayDay)
    : first(firstYear), lastYear(todayYear + 1) {
  // Keeps at least one year in the list when today lies well before firstYear.
  if (lastYear < first) lastYear = first;
  year = todayYear - first;
  if (year < 0) year = 0;
  month = todayMonth - 1;
  refill();
  selectDay(todayDay - 1);
}

std::string vDateChooserModel::yearText(int32_t entry) const {
  char text[16];
  std::snprintf(text, sizeof text, " %04d", first + entry);
  return text;
}

std::string vDateChooserModel::dayText(int32_t entry) {
  char text[16];
  std::snprintf(text, sizeof text, "   %02d", entry + 1);
  return text;
}

int32_t vDateChooserModel::daysIn(int32_t year, int32_t month) {
  // Tries the longest month first and takes the first day vDate accepts: February 2024 gives 29,
  // while February 2023 fails at 31, 30 and 29 and gives 28.
  for (int32_t d = 31; d > 28; --d)
    if (vDate(year, month, d).isSet()) return d;
  return 28;
}

void vDateChooserModel::selectYear(int32_t entry) {
  if (entry < 0 || entry >= yearCount()) return;
  year = entry;
  refill();
}

void vDateChooserModel::selectMonth(int32_t entry) {
  if (entry < 0 || entry > 11) return;
  month = entry;
  refill();
}

void vDateChooserModel::selectDay(int32_t entry) {
  if (entry < 0) return;
  day = entry < days ? entry : days - 1;
}

// Only ever lowers the day: going from 31 January to February 2023 selects 28, and moving on to
// March keeps 28.
void vDateChooserModel::refill() {
  days = daysIn(first + year, month + 1);
  if (day >= days) day = days - 1;
}

bool vDateChooserModel::setDate(const std::string& text) {
  vDate date;
  if (!date.parse(text.c_str()) || !date.isValid()) return false;
  int32_t y = date.getYear() - first;
  if (y < 0 || y >= yearCount()) return false;
  year = y;
  month = date.getMonth() - 1;
  // Has to precede selectDay(), which clamps to the current count: coming from February with 28
  // days, 31.03 would otherwise end as 28.
  refill();
  selectDay(date.getDay() - 1);
  return true;
}

std::string vDateChooserModel::date() const {
  char text[40]; // room for any three numbers
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", day + 1, month + 1, first + year);
  return text;
}
