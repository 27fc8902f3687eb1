// The masked date and time edits' typing rules and the date chooser's day
// lists (the lengths of months checked against Python's calendar module's
// rules: 1900 is not a leap year, 2000 and 2024 are).
#include "shell/vdatetimemask.h"

#include <gtest/gtest.h>

#include "foundation/vcodepage.h"

namespace {

struct Step {
  int32_t caret; // -1: leave the caret
  int32_t key;   // a character, or 8 (Backspace)
  const char* text;
  int32_t caretAfter;
};

// The steps share one mask, so each starts from the text and caret that the one before left. A
// failed check does not stop the run, so the first failing step is the one to look at.
void run(const char* name, vDateTimeMask& mask, std::initializer_list<Step> steps) {
  int i = 0;
  for (const Step& s : steps) {
    if (s.caret >= 0) mask.setCaret(s.caret);
    mask.onChar(s.key);
    EXPECT_EQ(s.text, mask.text()) << name << " step " << i;
    EXPECT_EQ(s.caretAfter, mask.caret()) << name << " step " << i;
    ++i;
  }
}

TEST(DateTimeMask, TypingTable) {
  vDateTimeMask date;
  date.setText("12.03.2004");
  // At caret 2 the digit skips the point and replaces the 0 at index 3. The next one fills index
  // 4, and the caret hops over the point at 5 to reach 6. Month 73 passes, because typing checks
  // no ranges; that is left to check().
  run("digit before the point", date, {{2, '7', "12.73.2004", 4}, {-1, '1', "12.71.2004", 6}});
  date.setText("12.03.2004");
  // Backspace puts a 0 in place of a digit and does not shorten the text. From caret 3 it crosses
  // the point and clears index 1, then index 0, and at caret 0 it does nothing.
  run("backspace after the point", date,
      {{3, 8, "10.03.2004", 1}, {-1, 8, "00.03.2004", 0}, {-1, 8, "00.03.2004", 0}});
  date.setText("12.03.2004");
  run("letters, points, Delete, Ctrl+V ignored", date,
      {{4, 'a', "12.03.2004", 4},
       {-1, '.', "12.03.2004", 4},
       {-1, 127, "12.03.2004", 4},
       {-1, 22, "12.03.2004", 4}});
  // Goes on with the text the ignored keys left unchanged. Caret 10 is past the last digit, so a 5
  // has no place to go, while Backspace clears index 9.
  run("past the end only Backspace", date, {{10, '5', "12.03.2004", 10}, {-1, 8, "12.03.2000", 9}});
  date.setText("");
  // The first digit fills the empty text with zeros and points before it is placed. The second
  // moves the caret from 1 over the point to 3.
  run("empty text masked at the first digit", date,
      {{0, '3', "30.00.0000", 1}, {-1, '1', "31.00.0000", 3}});

  vDateTimeMask time(mmTime);
  time.setText("");
  run("time", time,
      {{0, '2', "20:00", 1},
       {-1, '3', "23:00", 3},
       {-1, '5', "23:50", 4},
       {-1, '9', "23:59", 5},
       {-1, '1', "23:59", 5},
       {-1, 8, "23:50", 4},
       {-1, 8, "23:00", 3},
       {-1, 8, "20:00", 1}});
}

TEST(DateTimeMask, PasteTakesTheFirstLine) {
  vDateTimeMask date;
  date.setText("");
  date.setCaret(0);
  EXPECT_TRUE(date.paste("12.03.2004\r\nsecond line"));
  EXPECT_EQ("12.03.2004", date.text());
  EXPECT_EQ(10, date.caret());
  EXPECT_EQ("12.03.2004", vFirstClipboardLine("12.03.2004\r\n"));
  // The explicit length of 5 keeps the null character inside the string; a plain literal would
  // already end at "ab" and prove nothing.
  EXPECT_EQ("ab", vFirstClipboardLine(std::string("ab\0cd", 5)));
  // A leading line break gives an empty first line, not the text after it.
  EXPECT_EQ("", vFirstClipboardLine("\r\n12"));
}

TEST(DateTimeMask, CheckWhenTheFocusLeaves) {
  const std::string dateMessage = vToCp1251("Некорректный формат (ДД.ММ.ГГГГ) или значение даты.");
  const std::string timeMessage =
      vToCp1251("Некорректный формат (ЧЧ:MM) или значение времени. Максимальное значение 23:59");
  // An empty text is accepted in both modes, but a date mask left at all zeros is not.
  struct Case {
    vMaskMode mode;
    const char* text;
    bool accepted;
  } cases[] = {
      {mmDate, "", true},
      {mmDate, "29.02.2004", true},
      {mmDate, "31.02.2004", false},
      {mmDate, "00.00.0000", false},
      {mmDate, "01.01.1901", true},
      {mmDate, "01.01.1850", false},
      {mmTime, "23:59", true},
      {mmTime, "24:00", false},
      {mmTime, "", true},
  };
  for (const Case& c : cases) {
    vDateTimeMask mask(c.mode);
    mask.setText(c.text);
    std::string message = mask.check();
    if (c.accepted) {
      EXPECT_EQ("", message) << c.text;
    } else {
      EXPECT_EQ(c.mode == mmDate ? dateMessage : timeMessage, message) << c.text;
    }
  }
}

TEST(DateChooser, DayListsFollowTheCalendar) {
  // The constructor takes the month and day counted from 1, while the select calls take list
  // positions from 0: selectMonth(2) is March and selectDay(27) is the 28th.
  vDateChooserModel model(1901, 2024, 2, 29);
  EXPECT_EQ(29, model.dayCount());
  EXPECT_EQ("29.02.2024", model.date());
  EXPECT_EQ(" 1901", model.yearText(0));
  EXPECT_EQ(" 2025", model.yearText(model.yearCount() - 1)) << "the list ends with next year";
  EXPECT_EQ("   07", vDateChooserModel::dayText(6));
  model.selectMonth(2);
  EXPECT_EQ(31, model.dayCount());
  EXPECT_EQ("29.03.2024", model.date()) << "March keeps 29";
  model.selectMonth(1);
  // Position 122 is 2023, where February has 28 days, so the chosen 29th is pulled back to the
  // 28th.
  model.selectYear(2023 - 1901);
  EXPECT_EQ(28, model.dayCount());
  EXPECT_EQ("28.02.2023", model.date());
  model.selectDay(27);
  model.selectYear(1900 - 1901); // outside the list: nothing
  EXPECT_EQ("28.02.2023", model.date());

  vDateChooserModel old(1701, 2024, 1, 15);
  ASSERT_TRUE(old.setDate("29.02.1804"));
  // Position 199 is 1900. The 29th set from the leap year 1804 no longer exists there and becomes
  // the 28th.
  old.selectYear(1900 - 1701);
  EXPECT_EQ(28, old.dayCount()) << "1900 is no leap year";
  EXPECT_EQ("28.02.1900", old.date());
  old.selectYear(2000 - 1701);
  EXPECT_EQ(29, old.dayCount());
  EXPECT_FALSE(old.setDate("31.02.2004"));
  // Every date the lists make parses back.
  for (int32_t year : {1800, 1900, 2000, 2023, 2024})
    for (int32_t month = 0; month < 12; ++month) {
      old.selectYear(year - 1701);
      old.selectMonth(month);
      // Position 30 asks for the 31st, which shorter months do not have. The date must be a real
      // one even then.
      old.selectDay(30);
      vDateChooserModel back(1701, 2024, 1, 1);
      EXPECT_TRUE(back.setDate(old.date())) << old.date();
    }
}

} // namespace
