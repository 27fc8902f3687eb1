/*
 * Turns the text of an FTP server's answers into directory entries and times. Both line parsers
 * reset the entry, then move one pointer through the blank-separated columns, so the order of the
 * tokenView calls is the column order and what is left at the end is the name. They report no
 * failure: a missing column is an empty token and reads as 0 or, for a month, January. The MDTM
 * parser, in contrast, checks its text and can refuse it.
 */
#include "foundation/vftplisting.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int64_t kHalfYear = 15638400; // 181 days in seconds

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The next token of blanks/tabs-separated text at *p; *p moves past it.
// Empty when the text is used up.
const char* nextToken(const char*& p, size_t& len) {
  while (*p && isBlank(*p)) ++p;
  const char* start = p;
  while (*p && !isBlank(*p)) ++p;
  len = size_t(p - start);
  return start;
}

// The view points into the caller's line and has no NUL at its end, so the number readers copy it
// before calling the C library.
std::string_view tokenView(const char*& p) {
  size_t len = 0;
  const char* t = nextToken(p, len);
  return std::string_view(t, len);
}

// A decimal number at the start of text (as the C library reads "%d"); 0
// when there is none.
int32_t leadingInt(std::string_view text, size_t from = 0) {
  if (from >= text.size()) return 0;
  std::string s(text.substr(from));
  return int32_t(std::strtol(s.c_str(), nullptr, 10));
}

// A size as the server wrote it, held to 32 bits.
uint32_t sizeValue(std::string_view text) {
  std::string s(text);
  unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
  // A size of 5000000000 becomes 4294967295 instead of wrapping to a small number.
  return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v);
}

// The rest of the line as the entry's name: trimmed, '/' separators.
void takeName(vDirEntry& entry, const char* rest, bool cutLink) {
  vString name(rest);
  if (cutLink) {
    // "docs -> /pub/docs" leaves "docs", the blank before the arrow going with the trim.
    int32_t arrow = name.find("->");
    if (arrow >= 0) name.truncate(arrow);
  }
  name.trim();
  name.setUnixStyle(true);
  entry.name.assign(name);
  entry.name.setUnixStyle(true);
}

} // namespace

// The first letter settles most months, the second or third the rest: "Mar" and "May" differ in
// the third. January, June and July fall to the default branch. Letters are read only while the
// text lasts, so a short text is not overrun.
int32_t vFtpMonthIndex(const char* text) {
  if (!text || !*text) return 1;
  char a = char(std::toupper((unsigned char)text[0]));
  char b = text[1] ? char(std::tolower((unsigned char)text[1])) : 0;
  char c = (text[1] && text[2]) ? char(std::tolower((unsigned char)text[2])) : 0;
  switch (a) {
    case 'A':
      return b == 'u' ? 8 : 4;
    case 'D':
      return 12;
    case 'F':
      return 2;
    case 'M':
      return c == 'r' ? 3 : 5;
    case 'N':
      return 11;
    case 'O':
      return 10;
    case 'S':
      return 9;
    default:
      if (b == 'u') return c == 'l' ? 7 : 6;
      return 1;
  }
}

void vFtpParseUnixListLine(vDirEntry& entry, const char* line, time_t now) {
  entry.reset();
  const char* p = line ? line : "";
  std::string_view perm = tokenView(p);
  // Ten characters are needed for the indexes up to 9. A line such as "total 12" has a shorter
  // first token and keeps the kind and rights that reset() gave.
  if (perm.size() > 9) {
    switch (perm[0]) {
      case '-':
        entry.kind = vDirEntry::kindFile;
        break;
      case 'd':
        entry.kind = vDirEntry::kindFolder;
        break;
      case 'l': // a link is taken as a file
        entry.kind = vDirEntry::kindFile;
        entry.link = true;
        break;
      default:
        entry.kind = vDirEntry::kindOther;
        break;
    }
    // The others' triplet of a text such as drwxr-xr-x.
    if (perm[7] == 'r') entry.rights |= vDirEntry::rightRead;
    if (perm[8] == 'w') entry.rights |= vDirEntry::rightWrite;
    // A lower-case s or t stands in the place of x with execute granted; the capitals mean it is
    // not.
    if (perm[9] == 'x' || perm[9] == 's' || perm[9] == 't') entry.rights |= vDirEntry::rightExecute;
  }
  tokenView(p); // links
  tokenView(p); // owner
  tokenView(p); // group
  std::string_view size = tokenView(p);
  if (entry.kind == vDirEntry::kindFile) entry.size = sizeValue(size);
  std::string_view month = tokenView(p);
  std::string_view day = tokenView(p);
  std::string_view yearOrTime = tokenView(p);

  int32_t mon = vFtpMonthIndex(std::string(month).c_str());
  int32_t d = leadingInt(day);
  size_t colon = yearOrTime.find(':');
  if (colon == std::string_view::npos) {
    vDateTime t(leadingInt(yearOrTime), mon, d, 0, 0, 0);
    if (t.isSet()) entry.time.assign(t);
  } else {
    int32_t h = leadingInt(yearOrTime);
    int32_t mi = leadingInt(yearOrTime, colon + 1);
    vDateTime current;
    current.fromTime(now ? now : time(nullptr));
    int32_t year = current.isSet() ? current.year() : 2000;
    vDateTime t(year, mon, d, h, mi, 0);
    // The current year is only a first guess. On 10 January 2024, "Dec 28 23:10" would lie 353
    // days ahead, so it becomes 2023; on 31 December 2023, "Jan 1 00:30" would lie 364 days back,
    // so it becomes 2024.
    if (t.isSet() && current.isSet()) {
      int64_t diff = int64_t(t.getSeconds()) - int64_t(current.getSeconds());
      if (diff > kHalfYear)
        t.set(year - 1, mon, d, h, mi, 0);
      else if (diff < -kHalfYear)
        t.set(year + 1, mon, d, h, mi, 0);
    }
    if (t.isSet()) entry.time.assign(t);
  }
  // The rest is not split into tokens, so a name with blanks inside stays whole.
  takeName(entry, p, true);
}

void vFtpParseDosListLine(vDirEntry& entry, const char* line) {
  entry.reset();
  const char* p = line ? line : "";
  std::string_view date = tokenView(p);
  int32_t mon = leadingInt(date);
  // Month, day and year are taken at the fixed offsets 0, 3 and 6, each number ending at the dash.
  int32_t d = leadingInt(date, 3);
  int32_t y = leadingInt(date, 6);
  // 07 gives 2007, 99 gives 1999, and a four-digit 2007 stays as it is.
  if (y < 70) y += 2000;
  if (y < 1900) y += 1900;
  vDateTime t(y, mon, d, 0, 0, 0);

  std::string tm(tokenView(p));
  char half = 0;
  // "02:30PM" is cut to "02:30" and gives 14:30; 12:15AM gives 0:15 and 12:15PM stays. Without a
  // mark the hour is taken as it stands.
  if (tm.size() > 2 && std::toupper((unsigned char)tm.back()) == 'M') {
    half = char(std::toupper((unsigned char)tm[tm.size() - 2]));
    tm.resize(tm.size() - 2);
  }
  int32_t h = leadingInt(tm);
  size_t colon = tm.find(':');
  int32_t mi = colon == std::string::npos ? 0 : leadingInt(tm, colon + 1);
  if (half == 'P' && h != 12)
    h += 12;
  else if (half == 'A' && h == 12)
    h -= 12;
  if (t.isSet()) {
    t.addSeconds(int64_t(h) * 3600 + int64_t(mi) * 60);
    entry.time.assign(t);
  }

  std::string_view third = tokenView(p);
  if (third == "<DIR>") {
    entry.kind = vDirEntry::kindFolder;
  } else {
    entry.kind = vDirEntry::kindFile;
    entry.size = sizeValue(third);
  }
  // This format has no rights column, so read and write are assumed.
  entry.rights = vDirEntry::rightRead | vDirEntry::rightWrite;
  takeName(entry, p, false);
}

vFtpListing* vFtpCopyListing(vFtpListing* listing) {
  if (!listing) return nullptr;
  auto* copy = new vFtpListing;
  for (int32_t i = 0; i < listing->getCount(); ++i) copy->add(new vDirEntry(*listing->item(i)));
  // The header was copied with the source's cursor, which may be in the middle of a walk.
  if (copy->getCount() > 0) copy->item(0)->size = 0;
  return copy;
}

bool vFtpParseMdtm(vDateTime& time, const char* text) {
  vString s(text ? text : "");
  s.trim();
  const char* t = s.c_str();
  if (s.getLength() < 14) return false;
  for (int i = 0; i < 14; ++i)
    if (!std::isdigit((unsigned char)t[i])) return false;
  auto num = [t](int at, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) v = v * 10 + (t[at + i] - '0');
    return v;
  };
  struct tm utc {};
  utc.tm_year = num(0, 4) - 1900;
  utc.tm_mon = num(4, 2) - 1;
  utc.tm_mday = num(6, 2);
  utc.tm_hour = num(8, 2);
  utc.tm_min = num(10, 2);
  utc.tm_sec = num(12, 2);
  // Only digits got this far, so just month and day can be too low, from "00". Second 60 is let
  // through for a leap second.
  if (utc.tm_mon < 0 || utc.tm_mon > 11 || utc.tm_mday < 1 || utc.tm_mday > 31 ||
      utc.tm_hour > 23 || utc.tm_min > 59 || utc.tm_sec > 60)
    return false;
  // UTC to local time by the zone's own rule for that moment.
  time_t when = timegm(&utc);
  return time.fromTime(when);
}
