#include "searchcore/datefinder.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"

namespace {

// A table entry: a stem (code page 1251) and the number it carries.
struct Entry {
  std::string text;
  int32_t number;
};
using Table = std::vector<Entry>;

Table makeTable(std::initializer_list<std::pair<const char*, int32_t>> utf8) {
  Table table;
  for (const auto& [text, number] : utf8) table.push_back({vToCp1251(text), number});
  return table;
}

const Table& shortWords() {
  static const Table table = makeTable({{"с", 17}, {"в", 18}, {"по", 19}, {"и", 20}, {"-", 27}});
  return table;
}
const Table& yearWords() {
  static const Table table = makeTable({{"г.", 13}, {"год", 13}});
  return table;
}
const Table& months() {
  static const Table table = makeTable({{"янв", 1},
                                        {"фев", 2},
                                        {"март", 3},
                                        {"апр", 4},
                                        {"май", 5},
                                        {"мая", 5},
                                        {"июн", 6},
                                        {"июл", 7},
                                        {"авг", 8},
                                        {"сент", 9},
                                        {"окт", 10},
                                        {"ноя", 11},
                                        {"дек", 12}});
  return table;
}
const Table& periods() {
  static const Table table = makeTable({{"полугод", 14}, {"кварт", 15}});
  return table;
}
const Table& units() {
  static const Table table = makeTable({{"перв", 1},
                                        {"втор", 2},
                                        {"трет", 3},
                                        {"четв", 4},
                                        {"пято", 5},
                                        {"шесто", 6},
                                        {"седьм", 7},
                                        {"восьм", 8},
                                        {"девято", 9}});
  return table;
}
// "восемнад" stands before "семнад", which it contains: in the other order
// every "восемнадцатое" would read as 17.
const Table& teens() {
  static const Table table = makeTable({{"десят", 10},
                                        {"одинн", 11},
                                        {"двенад", 12},
                                        {"тринад", 13},
                                        {"четырн", 14},
                                        {"пятнад", 15},
                                        {"шестн", 16},
                                        {"восемнад", 18},
                                        {"семнад", 17},
                                        {"девятнад", 19}});
  return table;
}
const Table& tens() {
  static const Table table = makeTable({{"двадцат", 20}, {"тридц", 30}});
  return table;
}

// Class names of the class line that are Russian words, in code page 1251.
struct RussianClasses {
  std::string from = vToCp1251("с");
  std::string until = vToCp1251("по");
  std::string dash = "-";
  std::string year = vToCp1251("год");
};
const RussianClasses& russian() {
  static const RussianClasses names;
  return names;
}
const std::string kMonth = "month";
const std::string kDigits1 = "digits1";
const std::string kDigits = "digits";
const std::string kDigits3 = "digits3";
const std::string kDate = "date";
const std::string kUnknown = "unk";

std::string upper(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = char(vCharUpper((unsigned char)c));
  return out;
}

// The first entry (in table order) that occurs in the word, case-blind.
const Entry* firstOccurring(const Table& table, const std::string& upperWord) {
  for (const Entry& entry : table)
    if (upperWord.find(upper(entry.text)) != std::string::npos) return &entry;
  return nullptr;
}

// "%d" as the C library's scanner reads it: blanks skipped, an optional sign,
// at least one digit. Saturates instead of overflowing. Returns the position
// after the number, or null when there is none.
const char* scanInt(const char* p, int32_t& value) {
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (!std::isdigit((unsigned char)*p)) return nullptr;
  int64_t n = 0;
  while (std::isdigit((unsigned char)*p)) {
    if (n < int64_t(INT32_MAX) + 1) n = n * 10 + (*p - '0');
    ++p;
  }
  if (negative) n = -n;
  value = int32_t(n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : n);
  return p;
}

// "%d<sep>%d<sep>%d": day, month, year.
bool scanDate(const char* text, char separator, int32_t& day, int32_t& month, int32_t& year) {
  const char* p = scanInt(text, day);
  if (!p || *p != separator) return false;
  p = scanInt(p + 1, month);
  if (!p || *p != separator) return false;
  return scanInt(p + 1, year) != nullptr;
}

bool isLeap(int32_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
int32_t lastDay(int32_t year, int32_t month) {
  static const int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// A day of the date-time type's range, or the empty value.
vDateTime day(int32_t year, int32_t month, int32_t dayOfMonth) {
  if (year < 1901 || year > 2036 || month < 1 || month > 12 || dayOfMonth < 1 ||
      dayOfMonth > lastDay(year, month))
    return vDateTime();
  return vDateTime(year, month, dayOfMonth);
}
vDateTime monthEnd(int32_t year, int32_t month) {
  return day(year, month, lastDay(year, month));
}

// The patterns over the class line: the pattern, the number of words it
// covers, and its rule (below 16: the word, counted from 1, whose number is
// the rule).
struct Pattern {
  std::string text;
  int32_t count;
  int32_t method;
};

const std::vector<Pattern>& patterns() {
  static const std::vector<Pattern> table = [] {
    std::vector<Pattern> p;
    auto add = [&p](const char* utf8, int32_t count, int32_t method) {
      p.push_back({upper(vToCp1251(utf8)), count, method});
    };
    add("с date по date", 4, 26);
    add("с date - date", 4, 26);
    add("date", 1, 1);
    add("с digits month digits по digits month digits", 8, 24);
    add("с digits month по digits month digits", 7, 23);
    add("с digits по digits month digits", 6, 22);
    add("month и month digits", 4, 21);
    add("month по month digits", 4, 21);
    add("digits month digits", 3, 2);
    add("digits кварт digits", 3, 2);
    add("digits полугод digits", 3, 2);
    add("digits год", 2, 2);
    add("month digits", 2, 25);
    return p;
  }();
  return table;
}

// The range of a rule over the numbers w of the matched words; false when
// the rule gives none or an end is not a valid day.
// A date word's number is its seconds since 1901 as an unsigned value (every
// day after 1969 is above 2^31), so the rule is compared unsigned.
bool computeRange(uint32_t rule, const std::vector<int32_t>& w, vDateTime& from, vDateTime& to) {
  auto at = [&w](size_t i) { return i < w.size() ? w[i] : 0; };
  if (rule >= 1 && rule <= 12) {
    from = to = day(at(2), at(1), at(0));
  } else if (rule == 13) {
    from = day(at(0), 1, 1);
    to = day(at(0), 12, 31);
  } else if (rule == 14) {
    if (at(0) < 1 || at(0) > 2) return false;
    from = day(at(2), 6 * at(0) - 5, 1);
    to = monthEnd(at(2), 6 * at(0));
  } else if (rule == 15) {
    if (at(0) < 1 || at(0) > 4) return false;
    from = day(at(2), 3 * at(0) - 2, 1);
    to = monthEnd(at(2), 3 * at(0));
  } else if (rule == 21) {
    from = day(at(3), at(0), 1);
    to = monthEnd(at(3), at(2));
  } else if (rule == 22) {
    from = day(at(5), at(4), at(1));
    to = day(at(5), at(4), at(3));
  } else if (rule == 23) {
    from = day(at(6), at(2), at(1));
    to = day(at(6), at(5), at(4));
  } else if (rule == 24) {
    from = day(at(3), at(2), at(1));
    to = day(at(7), at(6), at(5));
  } else if (rule == 25) {
    from = day(at(1), at(0), 1);
    to = monthEnd(at(1), at(0));
  } else if (rule == 26) {
    from.setSeconds(uint32_t(at(1)));
    to.setSeconds(uint32_t(at(3)));
  } else if (rule >= 34) {
    from.setSeconds(uint32_t(at(0)));
    to = from;
  } else {
    return false;
  }
  return from.isSet() && to.isSet() && from.isValid() && to.isValid();
}

using Words = std::vector<DateWord*>;

bool is(const DateWord* word, const std::string& name) {
  return word && word->wordClass == name.c_str();
}

void erase(Words& words, size_t at, size_t n = 1) {
  for (size_t i = at; i < at + n && i < words.size(); ++i) delete words[i];
  words.erase(words.begin() + ptrdiff_t(at),
              words.begin() + ptrdiff_t(std::min(at + n, words.size())));
}

// Joins numerals written in words ("двадцать первое" is 21), turns the other
// numeral classes into "digits", and drops "год" between the two ends of a
// range ("с 2003 года по 2004").
void mergeNumerals(Words& words) {
  const std::string& god = russian().year;
  const std::string& from = russian().from;
  const std::string& until = russian().until;
  const std::string& dash = russian().dash;
  for (size_t i = words.size(); i-- > 0;) {
    DateWord* cur = words[i];
    DateWord* prev = i >= 1 ? words[i - 1] : nullptr;
    DateWord* prev2 = i >= 2 ? words[i - 2] : nullptr;
    DateWord* next = i + 1 < words.size() ? words[i + 1] : nullptr;
    if (is(prev, kDigits3) && is(cur, kDigits1)) {
      prev->number += cur->number;
      erase(words, i);
    } else if (is(cur, kDigits1) || is(cur, kDigits3)) {
      cur->wordClass = kDigits.c_str();
    } else if (prev && next && prev2 && (is(prev, kDigits) || is(prev, kDate)) && is(cur, god) &&
               (is(next, until) || is(next, dash)) && is(prev2, from)) {
      erase(words, i);
    }
  }
}

// The class line (upper-cased for the case-blind search) and where each
// word's class name begins in it.
std::string classLine(const Words& words, std::vector<size_t>& starts) {
  std::string line;
  starts.clear();
  for (const DateWord* word : words) {
    starts.push_back(line.size());
    line += word->wordClass.c_str();
    line += ' ';
  }
  return upper(line);
}

} // namespace

void DateWord::classify(const vString& word) {
  text = word;
  const std::string raw(word.c_str());
  const std::string up = upper(raw);
  const size_t length = raw.size();
  number = 0;

  if (length <= 2) {
    if (const Entry* entry = firstOccurring(shortWords(), up)) {
      if (length == 1 || entry->text == russian().until) {
        wordClass = entry->text.c_str();
        number = entry->number;
        return;
      }
    }
  }
  if (length <= 5 && firstOccurring(yearWords(), up)) {
    wordClass = russian().year.c_str();
    number = 13;
    return;
  }
  if (const Entry* entry = firstOccurring(months(), up)) {
    wordClass = kMonth.c_str();
    number = entry->number;
    return;
  }
  if (const Entry* entry = firstOccurring(periods(), up)) {
    wordClass = entry->text.c_str();
    number = entry->number;
    return;
  }
  const Entry* entry = nullptr;
  if ((entry = firstOccurring(units(), up))) {
    wordClass = kDigits1.c_str();
  } else if ((entry = firstOccurring(teens(), up))) {
    wordClass = kDigits.c_str();
  } else if ((entry = firstOccurring(tens(), up))) {
    wordClass = kDigits3.c_str();
  }
  if (entry) {
    number = entry->number;
    return;
  }
  for (char separator : {'.', '/'}) {
    int32_t d = 0, m = 0, y = 0;
    if (!scanDate(raw.c_str(), separator, d, m, y)) continue;
    const vDateTime date = day(y, m, d);
    if (date.isSet() && date.getSeconds() > 33) {
      wordClass = kDate.c_str();
      number = int32_t(date.getSeconds());
      return;
    }
  }
  int32_t value = 0;
  if (scanInt(raw.c_str(), value) && value != 0) {
    wordClass = kDigits.c_str();
    number = value;
    return;
  }
  wordClass = kUnknown.c_str();
}

int32_t DateFinder::find(vArray& ranges, vString& text, const char* delimiters) {
  if (text.isEmpty()) return 0;
  Words words;
  struct Owner {
    Words& words;
    ~Owner() {
      for (DateWord* w : words) delete w;
    }
  } owner{words};

  // 1. Words and their classes.
  const char* cursor = text.c_str();
  for (;;) {
    int32_t length = 0;
    const char* start = vStrTokenSpan(cursor, delimiters, &length);
    if (!start || length <= 0) break;
    words.push_back(new DateWord(vString(start, length)));
    cursor = start + length;
  }
  // 2. Numerals.
  mergeNumerals(words);

  // 3, 4. The class line and the search of the patterns over it.
  int32_t found = 0;
  std::vector<size_t> starts;
  std::string line = classLine(words, starts);
  size_t searchStart = 0;
  const std::string& god = russian().year;
  while (!line.empty() && !words.empty()) {
    size_t best = std::string::npos;
    const Pattern* match = nullptr;
    for (const Pattern& pattern : patterns()) {
      const size_t at = line.find(pattern.text, searchStart);
      if (at < best) {
        best = at;
        match = &pattern;
      }
    }
    if (!match) break;
    // The match must begin at a class name; a hit inside one is passed over.
    size_t w0 = 0;
    while (w0 < starts.size() && starts[w0] != best) ++w0;
    vDateTime from, to;
    bool made = false;
    if (w0 < words.size() && w0 + size_t(match->count) <= words.size()) {
      const uint32_t rule = uint32_t(
          match->method >= 16 ? match->method : words[w0 + size_t(match->method) - 1]->number);
      std::vector<int32_t> numbers;
      for (size_t i = 0; i < size_t(match->count); ++i) numbers.push_back(words[w0 + i]->number);
      made = computeRange(rule, numbers, from, to);
    }
    if (!made) {
      searchStart = best + 1;
      continue;
    }
    ranges.add(new DateRange(from, to));
    ++found;
    erase(words, w0, size_t(match->count));
    if (w0 < words.size() && is(words[w0], god)) erase(words, w0);
    line = classLine(words, starts);
    searchStart = 0;
  }

  // 5. The remaining words, unless nothing was taken out.
  if (found == 0) return 0;
  vString rest;
  for (const DateWord* word : words) {
    rest += word->text;
    rest += ' ';
  }
  text = rest;
  return found;
}
