// The rules of the card's value editors, its dictionary list and the card
// editing dialog, without windows: the date mask, quotes, one-line texts,
// the prefix search of the dictionary list, the dialog's marks and stored
// values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docwindows/vcardeditdlgcore.h"
#include "docwindows/vcardfieldrules.h"
#include "docwindows/vdictlistcore.h"
#include "vcardtest_scheme.h"

using namespace cardeditor_test;

TEST(CardFieldRules, DateMask) {
  // Each step: the character, the caret before it, the text and caret after
  // it (refused: the text stays).
  struct Step {
    char c;
    int32_t pos;
    const char* text;
    int32_t caret; // -1: refused
  };
  struct Run {
    const char* name;
    const char* start;
    std::vector<Step> steps;
  };
  const Run runs[] = {
      {"typed into an empty field",
       "",
       {{'1', 0, "10.00.0000", 1},
        {'2', 1, "12.00.0000", 3},
        {'0', 3, "12.00.0000", 4},
        {'5', 4, "12.05.0000", 6},
        {'2', 6, "12.05.2000", 7},
        {'0', 7, "12.05.2000", 8},
        {'0', 8, "12.05.2000", 9},
        {'1', 9, "12.05.2001", 10},
        {'7', 10, "12.05.2001", -1}}},
      {"Backspace",
       "12.05.2001",
       {{'\b', 3, "10.05.2001", 1}, {'\b', 1, "00.05.2001", 0}, {'\b', 0, "00.05.2001", -1}}},
      {"Backspace at the end",
       "12.05.2001",
       {{'\b', 10, "12.05.2000", 9}, {'\b', 6, "12.00.2000", 4}}},
      {"a digit on a dot", "12.05.2001", {{'7', 2, "12.75.2001", 4}}},
      {"other characters", "12.05.2001", {{'a', 0, "12.05.2001", -1}, {'.', 0, "12.05.2001", -1}}},
      // The mask is set before a character is refused.
      {"pasted ab1",
       "",
       {{'a', 0, "00.00.0000", -1}, {'b', 0, "00.00.0000", -1}, {'1', 0, "10.00.0000", 1}}},
      {"an opened two-digit year", "05.01.1999", {{'1', 0, "15.01.1999", 1}}},
      {"the empty date text", "  .  .    ", {{'3', 0, "3 .  .    ", 1}}},
  };
  for (const Run& run : runs) {
    vCardDateMask mask;
    mask.setText(run.start);
    for (const Step& s : run.steps) {
      int32_t caret = -1;
      const bool ok = mask.put(s.c, s.pos, caret);
      EXPECT_EQ(ok, s.caret >= 0) << run.name << " '" << s.c << "' at " << s.pos;
      if (ok) {
        EXPECT_EQ(caret, s.caret) << run.name << " '" << s.c << "' at " << s.pos;
      }
      EXPECT_EQ(std::string(mask.text().c_str()), s.text)
          << run.name << " '" << s.c << "' at " << s.pos;
    }
  }
  struct Open {
    const char* value;
    const char* shown;
  };
  const Open opens[] = {{"", ""},
                        {"05.01.99", "05.01.1999"},
                        {"5.1.2001", "  .  .    "},
                        {"12.05.2001", "12.05.2001"},
                        {"xx", "  .  .    "}};
  for (const Open& o : opens)
    EXPECT_EQ(std::string(vDateEditOpeningText(o.value).c_str()), o.shown) << o.value;
}

TEST(CardFieldRules, QuotesLinesAndKeys) {
  // Three Shift+2 presses under the Russian layout in an empty field.
  vString text;
  for (int i = 0; i < 3; ++i) text.appendChar(vQuoteFor(text.c_str()));
  EXPECT_EQ(std::string(text.c_str()), cp("«»«"));
  EXPECT_EQ(vQuoteFor(cp("«а» и «б").c_str()), '\xBB');
  EXPECT_EQ(vQuoteFor(cp("» «").c_str()), '\xBB');
  EXPECT_EQ(vQuoteFor(cp("«» »").c_str()), '\xAB');

  struct Line {
    const char* in;
    const char* out;
    bool changed;
  };
  const Line lines[] = {{"one\r\ntwo", "one two", true},
                        {"a\tb", "a b", true},
                        {"a\nb", "ab", true},
                        {"a\rb", "a b", true},
                        {"plain", "plain", false}};
  for (const Line& l : lines) {
    vString t(l.in);
    EXPECT_EQ(vNormaliseFieldText(t), l.changed) << l.in;
    EXPECT_EQ(std::string(t.c_str()), l.out) << l.in;
  }

  struct Key {
    char key;
    bool shift;
    const char* text;
    vCardKeyMove move;
  };
  const Key keys[] = {{'\r', false, "a", kmValueAfter}, {'\r', true, "a", kmValueBefore},
                      {'\t', false, "", kmNext},        {'\t', true, "a", kmPrevious},
                      {'\t', false, " ", kmNone},       {'\r', false, " ", kmNone},
                      {'x', false, "a", kmNone}};
  for (const Key& k : keys)
    EXPECT_EQ(vCardNavigationKey(k.key, k.shift, vString(k.text)), k.move) << int(k.key) << k.text;
}

namespace {

struct Dict {
  vDictListCore list;
  Dict() {
    for (const char* t : {"Указ", "Закон", "Приказ"}) list.addItem(cp(t).c_str());
  }
  std::string typed() const { return list.typed().c_str(); }
  std::string selected() const { return list.selectedText().c_str(); }
};

} // namespace

// The editors' own key table: each command by its letter chord and by the
// older key; other modifiers, or none, give nothing.
TEST(CardFieldRules, EditingKeys) {
  struct Case {
    int32_t key;
    bool ctrl, shift, alt;
    vCardEditCommand command;
  } cases[] = {
      {'Z', true, false, false, ecUndo},          {ekBackspace, false, false, true, ecUndo},
      {'X', true, false, false, ecCut},           {ekDelete, false, true, false, ecCut},
      {'C', true, false, false, ecCopy},          {ekInsert, true, false, false, ecCopy},
      {'V', true, false, false, ecPaste},         {ekInsert, false, true, false, ecPaste},
      {'V', true, true, false, ecNone},           {'C', false, false, true, ecNone},
      {ekDelete, false, false, false, ecNone},    {ekInsert, false, false, false, ecNone},
      {ekBackspace, false, false, false, ecNone}, {'A', true, false, false, ecNone},
      {ekDelete, true, false, false, ecNone},     {'Z', true, false, true, ecNone},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vCardEditKeyCommand(c.key, c.ctrl, c.shift, c.alt), c.command)
        << c.key << " " << c.ctrl << c.shift << c.alt;
}

TEST(DictionaryList, PrefixSearch) {
  Dict d;
  ASSERT_EQ(d.list.count(), 3);
  EXPECT_EQ(std::string(d.list.item(0).c_str()), cp("Закон"));
  EXPECT_EQ(std::string(d.list.item(2).c_str()), cp("Указ"));

  // п selects Приказ, р keeps it (Пр is not ПР), then the prefix is ПР.
  d.list.typeChar(cp("п")[0]);
  EXPECT_EQ(d.selected(), cp("Приказ"));
  EXPECT_EQ(d.typed(), cp("П"));
  EXPECT_TRUE(d.list.matchesPrefix(d.list.selection()));
  d.list.typeChar(cp("р")[0]);
  EXPECT_EQ(d.selected(), cp("Приказ"));
  EXPECT_EQ(d.typed(), cp("ПР"));

  // я on an empty prefix runs past the end and is dropped.
  d.list.click();
  d.list.typeChar(cp("я")[0]);
  EXPECT_EQ(d.typed(), "");
  // я after п stops inside the list at Указ: kept, nothing selected anew.
  d.list.typeChar(cp("п")[0]);
  d.list.typeChar(cp("я")[0]);
  EXPECT_EQ(d.typed(), cp("ПЯ"));
  EXPECT_EQ(d.selected(), cp("Приказ"));

  // Ctrl+End and Ctrl+Home select the ends; the keys empty the prefix.
  EXPECT_TRUE(d.list.keyDown(vDictListCore::kEnd, true));
  EXPECT_EQ(d.selected(), cp("Указ"));
  EXPECT_EQ(d.typed(), "");
  EXPECT_FALSE(d.list.keyDown(vDictListCore::kEnd, false));
  EXPECT_TRUE(d.list.keyDown(vDictListCore::kHome, true));
  EXPECT_EQ(d.selected(), cp("Закон"));
  d.list.typeChar('z');
  EXPECT_FALSE(d.list.keyDown(vDictListCore::kDown, false));
  EXPECT_EQ(d.typed(), "");
}

TEST(DictionaryList, TextGivenBeforeTheListIsFilled) {
  // Dictionaries of upper-case fields hold upper-case entries.
  vDictListCore list;
  list.setText(cp("Указ").c_str(), false);
  EXPECT_EQ(std::string(list.typed().c_str()), cp("Указ"))
      << "waits for the window and the entries";
  list.addItem(cp("ЗАКОН").c_str());
  list.addItem(cp("УКАЗ").c_str());
  EXPECT_EQ(list.selection(), -1);
  list.fillEnded();
  EXPECT_EQ(std::string(list.selectedText().c_str()), cp("УКАЗ"));
  EXPECT_EQ(std::string(list.typed().c_str()), cp("УКАЗ"));
  // Past the end empties the prefix; no match keeps the selection.
  list.setText(cp("Я").c_str());
  EXPECT_EQ(std::string(list.typed().c_str()), "");
  EXPECT_EQ(std::string(list.selectedText().c_str()), cp("УКАЗ"));
  list.setText(cp("Зб").c_str());
  EXPECT_EQ(std::string(list.selectedText().c_str()), cp("УКАЗ"));
  list.setText(cp("за").c_str());
  EXPECT_EQ(std::string(list.selectedText().c_str()), cp("ЗАКОН"));
  // An entry added before the selection keeps the same entry selected.
  list.addItem(cp("АКТ").c_str());
  EXPECT_EQ(std::string(list.selectedText().c_str()), cp("ЗАКОН"));
}

namespace {

struct CardEditDialog : ::testing::Test, SchemeFixture {
  vDateTime now;
  CardEditDialog() { now.setNow(); }
  int32_t rowOf(vCardEditDlgCore& d, int32_t id) {
    for (int32_t i = 0; i < d.count(); ++i)
      if (d.rows()[size_t(i)].value->getField()->getId() == id) return i;
    return -1;
  }
};

} // namespace

TEST_F(CardEditDialog, MarksAndStoredValues) {
  for (int32_t i = 0; i < card.getValues().getCount(); ++i) card.getValues().item(i)->setDate(now);
  vCardEditDlgCore d(&card.getValues());
  ASSERT_EQ(d.count(), card.getValues().getCount() - 5) << "the built-in fields are not listed";
  for (const auto& r : d.rows()) {
    EXPECT_FALSE(r.value->getDate().isSet());
    EXPECT_EQ(r.mark, vCardEditDlgCore::unmarked);
  }
  const int32_t kind = rowOf(d, 7), need = rowOf(d, 18), memo = rowOf(d, 15), auth = rowOf(d, 16);
  EXPECT_EQ(d.editorFor(kind), vCardEditDlgCore::edList);
  EXPECT_EQ(d.editorFor(auth), vCardEditDlgCore::edValues);
  EXPECT_EQ(d.editorFor(memo), vCardEditDlgCore::edText);

  // Only clicks on the state icon count.
  EXPECT_FALSE(d.click(memo, 16, now));
  EXPECT_TRUE(d.click(memo, 15, now));
  EXPECT_EQ(d.rows()[size_t(memo)].mark, vCardEditDlgCore::marked);
  EXPECT_EQ(d.rows()[size_t(memo)].value->getDate(), now);
  EXPECT_TRUE(d.click(memo, 0, now));
  EXPECT_FALSE(d.rows()[size_t(memo)].value->getDate().isSet());
  // A required field without a value fails its check: no mark.
  EXPECT_FALSE(d.click(need, 3, now));
  EXPECT_EQ(d.rows()[size_t(need)].mark, vCardEditDlgCore::unmarked);

  // Dictionary: the third entry stores 3, another letter case the number.
  int32_t selected = -1;
  std::vector<vString> entries = d.entries(kind, selected);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(selected, 0);
  ASSERT_TRUE(d.endEdit(kind, entries[2], now));
  EXPECT_EQ(std::string(d.rows()[size_t(kind)].value->getValue(0).c_str()), "3");
  EXPECT_EQ(d.rows()[size_t(kind)].mark, vCardEditDlgCore::marked);
  d.entries(kind, selected);
  EXPECT_EQ(selected, 2);
  ASSERT_TRUE(d.endEdit(kind, cp("пРИКАЗ").c_str(), now));
  EXPECT_EQ(std::string(d.rows()[size_t(kind)].value->getValue(0).c_str()), "2");
  EXPECT_EQ(std::string(d.rows()[size_t(kind)].cell.c_str()), cp("пРИКАЗ"));
  // A text that names no entry keeps the value, the mark and the cell.
  EXPECT_FALSE(d.endEdit(kind, cp("Постановление").c_str(), now));
  EXPECT_EQ(std::string(d.rows()[size_t(kind)].value->getValue(0).c_str()), "2");
  EXPECT_EQ(std::string(d.rows()[size_t(kind)].cell.c_str()), cp("пРИКАЗ"));
  EXPECT_EQ(d.rows()[size_t(kind)].mark, vCardEditDlgCore::marked);

  // An edit whose value fails the check leaves the row unmarked.
  ASSERT_TRUE(d.endEdit(need, "", now));
  EXPECT_EQ(d.rows()[size_t(need)].mark, vCardEditDlgCore::unmarked);
  EXPECT_FALSE(d.rows()[size_t(need)].value->getDate().isSet());
  const int32_t date = rowOf(d, 10);
  ASSERT_TRUE(d.endEdit(date, "31.02.2001", now));
  EXPECT_EQ(d.rows()[size_t(date)].mark, vCardEditDlgCore::unmarked);

  // The values dialog: a, (empty), b become two values shown as "a; b".
  EXPECT_EQ(std::string(d.valuesText(auth).c_str()), "");
  d.applyValuesText(auth, "a\r\n\r\nb\r\n", now);
  EXPECT_EQ(d.rows()[size_t(auth)].value->getCount(), 2);
  EXPECT_EQ(std::string(d.rows()[size_t(auth)].cell.c_str()), "a; b");
  EXPECT_EQ(std::string(d.valuesText(auth).c_str()), "a\r\nb\r\n");
}

TEST(CardEditDialogText, ValueLines) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}}, {"a\r\n\r\nb", {"a", "b"}}, {"a\nb\r", {"a", "b"}}, {"\r\n\r\n", {}}};
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const vString& l : vSplitValueLines(c.text)) got.emplace_back(l.c_str());
    EXPECT_EQ(got, c.lines) << c.text;
  }
}
