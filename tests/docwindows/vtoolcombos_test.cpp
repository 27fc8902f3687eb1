// The toolbar boxes' lists: the zoom box with its scale kept between 10 and
// 500, the contents levels, the paragraph styles without tables, and the
// word box's history.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "docwindows/vtoolcombos.h"
#include "docwindows_test_util.h"
#include "foundation/vinifile.h"
#include "foundation/vstream.h"
#include "shell/vstringhistory.h"
#include "view/vprofile.h"
#include "view/vviewsettings.h"

using namespace docwindows_test;

// Each test calls the box functions directly and compares what they return with literal values.
// The zoom and contents checks need no setup, while the style check first fills a settings object
// from an empty profile. The word box test carries one entry list and one history through a run of
// calls, so its later checks depend on the earlier ones.
TEST(ToolCombos, ZoomTextsAndTheList) {
  struct Case {
    const char* text;
    int32_t scale;
  };
  // The current scale is 100.
  const Case cases[] = {{"250", 250}, {"250%", 250},       {" 75%", 75}, {"900", 500},
                        {"0", 100},   {"abc", 100},        {"", 100},    {"-50", 10},
                        {"5", 10},    {"99999999999", 500}};
  // The second argument is the fallback: "abc", an empty text and "0" give back 100, so zero is
  // not raised to 10, while "-50" is. A number too large for 32 bits still ends at 500.
  for (const Case& c : cases) EXPECT_EQ(vZoomOfText(c.text, 100), c.scale) << c.text;
  int32_t selected = 0;
  EXPECT_EQ(vZoomEntries(100, selected),
            (std::vector<std::string>{"200%", "150%", "100%", "75%", "50%"}));
  EXPECT_EQ(selected, 2);
  // A scale outside the five fixed ones is appended, not sorted in, so 250 is selected at index 5.
  EXPECT_EQ(vZoomEntries(250, selected),
            (std::vector<std::string>{"200%", "150%", "100%", "75%", "50%", "250%"}));
  EXPECT_EQ(selected, 5);
  EXPECT_EQ(vZoomEntries(500, selected).back(), "500%");
}

TEST(ToolCombos, ContentsLevelsAndStyles) {
  const std::vector<std::string> levels = vContentsLevelEntries();
  ASSERT_EQ(levels.size(), 8u);
  EXPECT_EQ(levels[0], " ");
  EXPECT_EQ(levels[1], cp("Оглавление 1"));
  EXPECT_EQ(levels[7], cp("Оглавление 7"));
  // The default styles (from an empty profile) hold the table style.
  vMemStream empty(0, 64);
  vIniFile ini(&empty);
  vIniProfile profile(ini);
  vViewSettings settings;
  vViewSettings* before = theViewSettings;
  // The global points at the local settings only during the load; left there, it would dangle once
  // the test returns.
  theViewSettings = &settings;
  settings.load(profile, true);
  theViewSettings = before;
  int32_t tables = 0;
  for (int32_t i = 0; i < settings.styleCount(); ++i) tables += settings.styleAt(i)->kind() == 5;
  // Exactly one table style must exist, or the count minus one below would prove nothing.
  ASSERT_EQ(tables, 1);
  const std::vector<vParagraphStyle*> styles = vParagraphStyleEntries(settings);
  EXPECT_EQ(int32_t(styles.size()), settings.styleCount() - 1);
  for (vParagraphStyle* s : styles) EXPECT_NE(s->kind(), 5);
}

TEST(ToolCombos, TheWordBoxKeepsTenTexts) {
  std::vector<std::string> entries;
  vStringHistory history;
  EXPECT_FALSE(vRememberWordBoxText(entries, history, "   "));
  // The spaces around each text are trimmed, so " w11 " is kept as "w11".
  for (int i = 1; i <= 11; ++i)
    ASSERT_TRUE(vRememberWordBoxText(entries, history, " w" + std::to_string(i) + " "));
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(entries.front(), "w11");
  EXPECT_EQ(entries.back(), "w2") << "the eleventh pushed the oldest out";
  EXPECT_EQ(history.entries().size(), 10u);
  EXPECT_EQ(history.entries().back(), "w2");
  // Searching a text already there moves it to the top.
  vRememberWordBoxText(entries, history, "w5");
  EXPECT_EQ(entries.front(), "w5");
  EXPECT_EQ(entries.size(), 10u);
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "w5"), 1);
  EXPECT_EQ(history.entries().front(), "w5");
}
