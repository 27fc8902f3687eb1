// The date finder: Russian phrases of every pattern (figures and words,
// ranges, quarters, halves, "с ... по ...", "за ... год", with and without
// "года"/"г.") give the expected ranges of days and leave the other words;
// phrases without a date are left exactly as they were. Days are checked as
// DD.MM.YYYY texts written by hand; the local time zone is pinned.
#include "searchcore/datefinder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/vcodepage.h"
#include "common/test_text.h"

namespace {

const bool pinnedZone = [] {
  ::setenv("TZ", "Europe/Moscow", 1);
  ::tzset();
  return true;
}();

using test_text::cp;

constexpr const char* kDelimiters = " ,;";

struct FindCase {
  const char* text;     // UTF-8
  const char* ranges;   // "DD.MM.YYYY-DD.MM.YYYY" joined by " "; "" for none
  const char* leftOver; // UTF-8; null: the text as it was
};

const FindCase findCases[] = {
    {"1 марта 2004", "01.03.2004-01.03.2004", ""},
    {"законы с 1 по 15 марта 2004", "01.03.2004-15.03.2004", "законы "},
    {"законы с 1 марта по 15 апреля 2004", "01.03.2004-15.04.2004", "законы "},
    {"с 1 марта 2003 по 15 апреля 2004 года", "01.03.2003-15.04.2004", ""},
    {"с 01.02.2003 по 01.03.2003", "01.02.2003-01.03.2003", ""},
    {"с 01.02.2003 - 01.03.2003", "01.02.2003-01.03.2003", ""},
    {"указ 15/06/1999", "15.06.1999-15.06.1999", "указ "},
    {"за 2 квартал 2003 года", "01.04.2003-30.06.2003", "за "},
    {"4 квартал 2003", "01.10.2003-31.12.2003", ""},
    {"второй квартал 2003 г.", "01.04.2003-30.06.2003", ""},
    {"5 квартал 2003", "", nullptr},
    {"1 полугодие 2004", "01.01.2004-30.06.2004", ""},
    {"за 2 полугодие 2004 г.", "01.07.2004-31.12.2004", "за "},
    {"3 полугодие 2004", "", nullptr},
    {"февраль 2004", "01.02.2004-29.02.2004", ""},
    {"февраль 2003", "01.02.2003-28.02.2003", ""},
    {"февраль 2000", "01.02.2000-29.02.2000", ""},
    {"за 2003 год", "01.01.2003-31.12.2003", "за "},
    {"2003 г.", "01.01.2003-31.12.2003", ""},
    {"март и апрель 2004", "01.03.2004-30.04.2004", ""},
    {"январь по март 2005 года", "01.01.2005-31.03.2005", ""},
    {"двадцать первое мая 2004", "21.05.2004-21.05.2004", ""},
    {"тридцатое декабря 2010", "30.12.2010-30.12.2010", ""},
    {"восемнадцатое мая 2004", "18.05.2004-18.05.2004", ""},
    {"семнадцатое мая 2004", "17.05.2004-17.05.2004", ""},
    {"1 марта 2004 г. и 2 квартал 2003 года", "01.03.2004-01.03.2004 01.04.2003-30.06.2003", "и "},
    // The day-month-year reading is no day: the month is found one word on.
    {"31 июня 2004", "01.06.2004-30.06.2004", "31 "},
    {"31 февраля 2004", "01.02.2004-29.02.2004", "31 "},
    // Impossible dates in figures give nothing.
    {"31.02.2004", "", nullptr},
    {"12.13.2004", "", nullptr},
    {"1 марта 2037", "", nullptr},
    {"01.01.1901", "", nullptr},
    {"12.05", "", nullptr},
    // Matching is by occurrence: "смайл" holds "май".
    {"смайл 2004", "01.05.2004-31.05.2004", ""},
    // No date: left exactly as it was.
    {"закон  о защите,  прав потребителей", "", nullptr},
    {"статья 5 пункт 3", "", nullptr},
    {"0", "", nullptr},
    {"", "", nullptr},
};

std::string describe(vArray& ranges) {
  std::string out;
  for (int32_t i = 0; i < ranges.getCount(); ++i) {
    auto* range = static_cast<DateRange*>(ranges.at(i));
    if (!out.empty()) out += ' ';
    out += range->from.formatDate().c_str();
    out += '-';
    out += range->to.formatDate().c_str();
    EXPECT_EQ(range->from.hour() + range->from.minute() + range->from.second(), 0);
    EXPECT_EQ(range->to.hour() + range->to.minute() + range->to.second(), 0);
  }
  return out;
}

TEST(DateFinder, PhrasesGiveTheirRangesAndLeaveTheOtherWords) {
  for (const FindCase& c : findCases) {
    SCOPED_TRACE(c.text);
    vString text(cp(c.text).c_str());
    vArray ranges;
    DateFinder finder;
    const int32_t found = finder.find(ranges, text, kDelimiters);
    EXPECT_EQ(describe(ranges), c.ranges);
    EXPECT_EQ(found, ranges.getCount());
    EXPECT_EQ(std::string(text.c_str()), cp(c.leftOver ? c.leftOver : c.text));
  }
}

TEST(DateFinder, RangesAreAppendedToTheCallersList) {
  vArray ranges;
  ranges.add(new DateRange);
  vString text(cp("2003 год").c_str());
  DateFinder finder;
  EXPECT_EQ(finder.find(ranges, text, kDelimiters), 1);
  EXPECT_EQ(ranges.getCount(), 2);
}

struct WordCase {
  const char* word; // UTF-8
  const char* wordClass;
  int32_t number;
};

const WordCase wordCases[] = {
    {"с", "с", 17},
    {"в", "в", 18},
    {"по", "по", 19},
    {"и", "и", 20},
    {"-", "-", 27},
    {"во", "unk", 0},
    {"года", "год", 13},
    {"г.", "год", 13},
    {"годами", "unk", 0},
    {"Марта", "month", 3},
    {"мая", "month", 5},
    {"смайл", "month", 5},
    {"СЕНТЯБРЯ", "month", 9},
    {"квартала", "кварт", 15},
    {"полугодие", "полугод", 14},
    {"третьего", "digits1", 3},
    {"девятое", "digits1", 9},
    {"десятого", "digits", 10},
    {"восемнадцатого", "digits", 18},
    {"девятнадцатое", "digits", 19},
    {"двадцать", "digits3", 20},
    {"тридцатое", "digits3", 30},
    {"2004", "digits", 2004},
    {"12.05", "digits", 12},
    {"0", "unk", 0},
    {"01.01.1901", "digits", 1},
    {"закон", "unk", 0},
};

TEST(DateFinder, WordsGetTheirClasses) {
  for (const WordCase& c : wordCases) {
    SCOPED_TRACE(c.word);
    DateWord word(vString(cp(c.word).c_str()));
    EXPECT_EQ(std::string(word.wordClass.c_str()), cp(c.wordClass));
    EXPECT_EQ(word.number, c.number);
    EXPECT_EQ(std::string(word.text.c_str()), cp(c.word));
  }
  // A date word carries its seconds since 1901.
  DateWord date(vString("02.01.1901"));
  EXPECT_EQ(std::string(date.wordClass.c_str()), "date");
  EXPECT_EQ(date.number, 86400);
  DateWord slashed(vString("01/02/2003"));
  EXPECT_EQ(std::string(slashed.wordClass.c_str()), "date");
  EXPECT_EQ(uint32_t(slashed.number), vDateTime(2003, 2, 1).getSeconds());
}

} // namespace
