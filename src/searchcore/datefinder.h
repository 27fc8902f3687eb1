// The date finder of speed search: recognises the dates and date ranges that a
// free text writes in figures or in Russian words ("с 1 марта по 15 апреля
// 2004", "за 2 квартал 2003 года", "01.02.2003"), returns them as ranges of
// days and takes their words out of the text, so that only the other words
// go on to the word search.
//
// It works on words: each word gets a class (DateWord::classify), the classes
// form a class line, and a fixed table of patterns over that line says which
// runs of words are a date and how to compute it. Dates are days of the local
// calendar of vDateTime (1901-2036); a text that names an impossible date
// (31 февраля, month 13) gives no range and keeps its words.
#pragma once

#include <cstdint>

#include "foundation/varray.h"
#include "foundation/vdatetime.h"
#include "foundation/vstatus.h"
#include "foundation/vstring.h"

// One recognised range of days: from and to at 00:00:00; a single day has
// from equal to to. The caller owns the ranges it receives.
class DateRange : public vStatus {
 public:
  DateRange() = default;
  DateRange(const vDateTime& from, const vDateTime& to) : from(from), to(to) {}
  vDateTime from;
  vDateTime to;
};

// One word of the text with its class: "с", "в", "по", "и", "-", "год",
// "month", "полугод", "кварт", "digits1", "digits", "digits3", "date" or
// "unk" (the Russian names in code page 1251), and the number the class
// carries (the month, the numeral, the date's seconds since 1901, ...).
class DateWord : public vStatus {
 public:
  DateWord() = default;
  explicit DateWord(const vString& word) { classify(word); }
  // Sets the class and number from the word's text (code page 1251).
  void classify(const vString& word);

  vString wordClass;
  int32_t number = 0;
  vString text;
};

class DateFinder : public vStatus {
 public:
  // Appends a new DateRange to ranges for every date of the text, in the
  // order found, and replaces the text by its remaining words, each followed
  // by one blank. Words are separated by the characters of delimiters. A text
  // in which no date is found is left exactly as it was (an empty text too).
  // Returns the number of ranges appended.
  int32_t find(vArray& ranges, vString& text, const char* delimiters);
};
