// The card editor without windows: the pane's geometry and scrolling, the
// rows a card makes, moving between values, the checks when a value is left,
// adding and removing values, the group card's checks and the storing of the
// values.
#include "docwindows/vcardeditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docwindows/vcardfieldrules.h"
#include "docwindows/vcardgeometry.h"
#include "vcardtest_scheme.h"

using namespace cardeditor_test;

namespace {

// Records what the editor asks of its windows.
struct FakePort : vCardEditorPort {
  std::vector<std::string> log;
  // The last editor the card editor asked to focus. Nothing is focused by this, so a test has to
  // call focusEnter itself to play the window's part.
  mElmValueEdit* focus = nullptr;
  vString choice;
  // -1 means that reportModified was not called yet, which a test can tell from a reported 0
  // (unchanged) or 1 (changed).
  int32_t modified = -1;
  std::vector<std::string> messages;
  std::vector<std::string> follows;
  int32_t pickersMade = 0;

  void editorAdded(mElmField&, mElmValueEdit&) override { log.push_back("added"); }
  void editorRemoved(mElmField&, mElmValueEdit&) override { log.push_back("removed"); }
  void focusEditor(mElmField&, mElmValueEdit& e) override { focus = &e; }
  void showEditorText(mElmField&, mElmValueEdit& e) override {
    log.push_back(std::string("shown ") + e.text.c_str());
  }
  bool createPicker(mElmField&) override {
    ++pickersMade;
    return true;
  }
  void showPicker(mElmField& r, bool show) override {
    log.push_back(std::string(show ? "show " : "hide ") + r.label.labelText.c_str());
  }
  vString pickerText(mElmField&) override { return choice; }
  void pickerFollow(mElmField&, const vString& t) override { follows.push_back(t.c_str()); }
  int32_t textHeight(const vString& text, int32_t width, bool wrap) override {
    // 8 pixels a character, 16 a line; wrapped texts break at the width.
    const int32_t w = 8 * text.getLength();
    // The division rounds up: 40 characters are 320 pixels, at width 160 that is (320 + 159) / 160
    // = 2 lines, so 32 pixels. An empty wrapped text has height 0, an unwrapped one 16.
    return wrap && width > 0 ? 16 * ((w + width - 1) / width) : 16;
  }
  void reportModified(int32_t state) override { modified = state; }
  void message(const char* text) override { messages.push_back(text); }
};

// The port is declared before the editor because the editor is constructed with a reference to it,
// and members are built in order of declaration.
struct CardEditor : ::testing::Test, SchemeFixture {
  FakePort port;
  vCardEditor editor{port};

  // Finds a row by field id and gives null for a field without a row, such as a hidden one.
  mElmField* rowOfField(int32_t id) {
    for (const auto& r : editor.rows())
      if (r->value->getField()->getId() == id) return r.get();
    return nullptr;
  }
  // Precondition: the field has a row that is not a heading, and i is below its number of editors.
  // Neither the row nor its values are checked here, and a heading's values are null.
  mElmValueEdit* editorOf(int32_t id, int32_t i = 0) {
    return rowOfField(id)->values->editors[size_t(i)].get();
  }
};

} // namespace

TEST(CardGeometry, FirstSplitColumnsAndSplitterDrop) {
  int32_t body = -1, locator = -1;
  EXPECT_FALSE(vCardFirstSplit(0, body, locator)) << "a zero width waits for the next show";
  ASSERT_TRUE(vCardFirstSplit(300, body, locator));
  EXPECT_EQ(body, 200);
  EXPECT_EQ(locator, 100);
  // The minimum widths win over fitting: at 50 the two parts come to 32 + 30 = 62, more than the
  // width given.
  ASSERT_TRUE(vCardFirstSplit(50, body, locator));
  EXPECT_EQ(body, 32);
  EXPECT_EQ(locator, 30) << "both at least 30";

  struct Case {
    int32_t right, label, value;
  };
  // The value column gets what the label leaves, but at least 50: 271 - 220 = 51, while 100 - 220
  // is negative and becomes 50.
  const Case widths[] = {{600, 220, 380}, {271, 220, 51}, {270, 220, 50}, {100, 220, 50}};
  for (const Case& c : widths) EXPECT_EQ(vCardValueWidth(c.right, c.label), c.value) << c.right;

  struct Drop {
    int32_t x, right, label;
  };
  // The rows cover both limits and their order. With right 80 the upper limit is 80 - 50 = 30, so
  // a drop at 60 gives 30, below the usual minimum; a drop at 20 is caught by the lower limit
  // first and gives 40.
  const Drop drops[] = {
      {10, 500, 40},                    // left of 40
      {39, 500, 40},                    //
      {300, 500, 300}, {480, 500, 450}, // past right - 50
      {60, 80, 30},                     // under 90 pixels the right limit wins over 40
      {20, 80, 40},                     // but left of 40 stays 40
  };
  for (const Drop& d : drops)
    EXPECT_EQ(vCardSplitterDrop(d.x, d.right), d.label) << d.x << " " << d.right;
  // The tracker is held between 0 and right - 4, hence 496 for a client of 500.
  EXPECT_EQ(vCardTrackerX(-5, 500), 0);
  EXPECT_EQ(vCardTrackerX(600, 500), 496);
  // With the label edge at 220 the splitter is hit from 218 to 221, four pixels; 217 and 222 are
  // the first misses on either side.
  EXPECT_EQ(vCardSplitterHit(217, 0, 220), 0);
  EXPECT_EQ(vCardSplitterHit(218, 0, 220), 202);
  EXPECT_EQ(vCardSplitterHit(221, 0, 220), 202);
  EXPECT_EQ(vCardSplitterHit(222, 0, 220), 0);
}

TEST(CardGeometry, ScrollingStaysWithinTheCard) {
  vCardScroll s;
  std::vector<int32_t> tops;
  // A short card: offset 0, the bar disabled.
  s.layout({20, 20}, 100, tops);
  // A row takes its height plus one pixel, so the second starts at 20 + 1 = 21 and the total is 2
  // * 21 = 42, below the client's 100.
  EXPECT_EQ(tops, (std::vector<int32_t>{0, 21}));
  EXPECT_EQ(s.total(), 42);
  EXPECT_EQ(s.offset(), 0);
  EXPECT_FALSE(s.barEnabled());
  EXPECT_EQ(s.step(csLineDown, 0, 0), 0);

  // Ten rows of 29 (+1): 300 pixels in a client of 100.
  const std::vector<int32_t> rows(10, 29);
  s.layout(rows, 100, tops);
  EXPECT_TRUE(s.barEnabled());
  // step and wheelStep return a distance and leave the offset alone, so the calls up to the next
  // setOffset all start from 0. The largest offset is 300 - 100 = 200.
  EXPECT_EQ(s.step(csLineUp, 0, 0), 0) << "never above the first row";
  EXPECT_EQ(s.step(csLineDown, 0, 0), 10);
  EXPECT_EQ(s.step(csPageDown, 0, 0), 20);
  EXPECT_EQ(s.wheelStep(-120), 20);
  EXPECT_EQ(s.wheelStep(120), 0);
  // Five pixels remain to the limit of 200, so both the line step of 10 and the page step of 20
  // are cut to 5.
  s.setOffset(195);
  EXPECT_EQ(s.step(csLineDown, 0, 0), 5) << "never below the last row";
  EXPECT_EQ(s.step(csPageDown, 0, 0), 5);
  s.setOffset(200);
  EXPECT_EQ(s.step(csLineDown, 0, 0), 0);
  EXPECT_EQ(s.step(csPageUp, 0, 0), -20);
  s.setOffset(7);
  EXPECT_EQ(s.step(csLineUp, 0, 0), -7);
  EXPECT_EQ(s.step(csPageUp, 0, 0), -7);
  // The thumb moves the card only when released.
  EXPECT_EQ(s.step(csThumbTrack, 150, 7), 0);
  // The result is again a distance: from 7 to the thumb's 150 is 143.
  EXPECT_EQ(s.step(csThumbPosition, 150, 7), 143);

  // Scrolled to its end, a taller window pulls the card down.
  s.setOffset(200);
  s.layout(rows, 100, tops);
  EXPECT_EQ(s.offset(), 200);
  EXPECT_EQ(tops.front(), -200);
  // A client of 150 lowers the largest offset to 300 - 150 = 150, and layout pulls the old 200
  // down to it. The last row then starts at 9 * 30 - 150 = 120.
  s.layout(rows, 150, tops);
  EXPECT_EQ(s.offset(), 150);
  EXPECT_EQ(tops.back(), 120);
  EXPECT_EQ(tops.back() + 30, 150) << "no empty space under the last row";
  s.layout(rows, 400, tops);
  EXPECT_EQ(s.offset(), 0);
  EXPECT_FALSE(s.barEnabled());

  // Into view: above the top, below the bottom, taller than the client.
  s.layout(rows, 100, tops);
  s.setOffset(50);
  // ensureVisible takes the top and bottom of a span relative to the client and returns a new
  // offset, or -1 when nothing should move. From 50, a top of -20 gives 30, a top of -80 would
  // give -30 and stops at 0, and a bottom of 110 is 10 too low and gives 60.
  EXPECT_EQ(s.ensureVisible(-20, 0), 30);
  EXPECT_EQ(s.ensureVisible(-80, -60), 0);
  EXPECT_EQ(s.ensureVisible(90, 110), 60);
  EXPECT_EQ(s.ensureVisible(10, 20), -1);
  EXPECT_EQ(s.ensureVisible(10, 130), -1) << "taller than the client";
  s.setOffset(190);
  // The bottom is 30 too low, which would give 220, so the result is held at 200.
  EXPECT_EQ(s.ensureVisible(90, 130), 200) << "never past the end";
}

TEST_F(CardEditor, RowsOfACard) {
  set(7, {"2"});
  set(9, {"05.01.99", "12.05.2001"});
  set(16, {"Президент ", "Правительство"});
  ASSERT_TRUE(editor.setCard(&card.getValues(), cmSingleCard));
  struct Row {
    int32_t id;
    const char* label;
    bool group, bold;
    vCardPickerKind picker;
    int32_t firstYear;
    std::vector<const char*> texts;
  };
  // The texts are what the editor shows, not what was set: dictionary number 2 appears as its
  // entry, the year 99 becomes 1999 and the trailing space of the first authority is gone.
  const Row expected[] = {
      {6, "Наименование документа", false, false, cpNone, 0, {""}},
      {7, "Вид документа", false, false, cpDictionary, 0, {"Приказ"}},
      {8, "Рубрикатор", false, false, cpRubric, 0, {""}},
      {9, "Дата принятия", false, false, cpDate, 1901, {"05.01.1999", "12.05.2001"}},
      {10, "Дата вступления", false, false, cpDate, 1701, {""}},
      {11, "Источник публикации", true, true, cpNone, 0, {}},
      {14, " ", false, false, cpNone, 0, {""}},
      {15, "Примечание", false, false, cpNone, 0, {""}},
      {16, "Принявший орган", false, false, cpDictionary, 0, {"Президент", "Правительство"}},
      {17, "Дата по словарю", false, false, cpDictionary, 0, {""}},
      {18, "Номер", false, true, cpNone, 0, {""}},
  };
  // Fields 1-5 are not visible, 12 is an archive field, 13 is hidden.
  ASSERT_EQ(editor.rowCount(), int32_t(std::size(expected)));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Row& e = expected[i];
    mElmField* r = editor.row(int32_t(i));
    SCOPED_TRACE(e.id);
    EXPECT_EQ(r->value->getField()->getId(), e.id);
    EXPECT_EQ(std::string(r->label.labelText.c_str()), cp(e.label));
    EXPECT_EQ(r->shape.group, e.group);
    EXPECT_EQ(r->label.bold, e.bold);
    EXPECT_EQ(r->shape.picker, e.picker);
    if (e.picker == cpDate) {
      EXPECT_EQ(r->shape.firstYear, e.firstYear);
    }
    EXPECT_EQ(r->label.checkState, 0);
    if (e.group) {
      // A heading has no value editors at all, so the loop must go on before values is
      // dereferenced below.
      EXPECT_EQ(r->values, nullptr);
      continue;
    }
    // The sizes must match before the texts are compared, since the loop below indexes editors by
    // the expected count.
    ASSERT_EQ(r->values->editors.size(), e.texts.size());
    for (size_t k = 0; k < e.texts.size(); ++k)
      EXPECT_EQ(std::string(r->values->editors[k]->text.c_str()), cp(e.texts[k]));
  }
  EXPECT_TRUE(editorOf(9)->date);
  EXPECT_FALSE(editorOf(17)->date)
      << "a date field with a dictionary takes its texts from the list";
  EXPECT_TRUE(editorOf(7)->dictionaryBound);
  EXPECT_FALSE(editorOf(7)->upperCase) << "case NO";
  EXPECT_TRUE(editorOf(16)->upperCase);
  EXPECT_EQ(editorOf(9)->maxLength, 10);
  EXPECT_EQ(editorOf(6)->maxLength, 4096);

  vsCard other;
  other.loadTemplate(scheme.get(), 0);
  EXPECT_FALSE(editor.setCard(&other.getValues(), cmSingleCard)) << "one card in the editor's life";
}

TEST_F(CardEditor, FocusMovesAcrossRowsAndNeverToAHeading) {
  set(9, {"01.02.2003", "04.05.2006"});
  ASSERT_TRUE(editor.setCard(&card.getValues(), cmSingleCard));
  editor.focusStart();
  ASSERT_EQ(port.focus, editorOf(6));
  ASSERT_TRUE(editor.focusEnter(port.focus));
  EXPECT_EQ(editor.focusedRow(), rowOfField(6));
  EXPECT_EQ(port.pickersMade, 0) << "a plain line has no picker";

  struct Step {
    int32_t move, id, index;
  };
  // The path goes through both values of field 9 before leaving its row, steps from 10 straight to
  // 14 over the heading 11, and stays on field 6 when there is nothing before it.
  const Step steps[] = {
      {cmvNext, 7, 0},     {cmvNext, 8, 0},     {cmvNext, 9, 0},      {cmvNext, 9, 1},
      {cmvNext, 10, 0},    {cmvNext, 14, 0},    {cmvPrevious, 10, 0}, {cmvPrevious, 9, 1},
      {cmvPrevious, 9, 0}, {cmvPrevious, 8, 0}, {cmvPrevious, 7, 0},  {cmvPrevious, 6, 0},
      {cmvPrevious, 6, 0},
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(editor.navigate(port.focus, s.move));
    ASSERT_EQ(port.focus, editorOf(s.id, s.index)) << s.id << "/" << s.index;
    ASSERT_TRUE(editor.focusEnter(port.focus));
    EXPECT_EQ(editor.focusedRow(), rowOfField(s.id));
  }
  // Pickers are made once per row, the old row's is hidden.
  EXPECT_EQ(port.pickersMade, 4);
  EXPECT_EQ(port.log.back(), "hide " + cp("Вид документа"));
}

TEST_F(CardEditor, ValuesAddedAndRemoved) {
  set(16, {"Президент"});
  ASSERT_TRUE(editor.setCard(&card.getValues(), cmSingleCard));
  // This pointer is used again after a value was inserted and removed, so the editor of an
  // existing value must stay at its address while the row's list changes.
  mElmValueEdit* first = editorOf(16);
  ASSERT_TRUE(editor.focusEnter(first));

  // Enter after a value adds an empty one after it and focuses it.
  ASSERT_TRUE(editor.navigate(first, cmvValueAfter));
  ASSERT_EQ(rowOfField(16)->values->editors.size(), 2u);
  mElmValueEdit* added = editorOf(16, 1);
  EXPECT_EQ(port.focus, added);
  ASSERT_TRUE(editor.focusEnter(added));
  // Enter in an empty value adds nothing.
  EXPECT_FALSE(editor.insertValue(added, true));
  // Leaving the empty value removes it.
  ASSERT_TRUE(editor.focusEnter(first));
  EXPECT_EQ(rowOfField(16)->values->editors.size(), 1u);
  EXPECT_EQ(port.log.back(), "removed");
  EXPECT_EQ(port.modified, -1) << "nothing typed yet";
  // The only, empty value is kept.
  editor.textEdited(first, "");
  ASSERT_TRUE(editor.focusEnter(editorOf(6)));
  EXPECT_EQ(rowOfField(16)->values->editors.size(), 1u);

  // A field that takes one value never gets a second.
  mElmValueEdit* single = editorOf(6);
  // The text matters: an empty value refuses a new neighbour anyway, so without it the refusals
  // below would not show the one-value rule.
  editor.textEdited(single, "x");
  EXPECT_FALSE(editor.insertValue(single, true));
  EXPECT_FALSE(editor.insertValue(single, false));
  EXPECT_EQ(rowOfField(6)->values->editors.size(), 1u);
}

TEST_F(CardEditor, DatesAreCheckedWhenLeft) {
  ASSERT_TRUE(editor.setCard(&card.getValues(), cmSingleCard));
  mElmValueEdit* date = editorOf(9);
  ASSERT_TRUE(editor.focusEnter(date));
  // The month 13 makes the date invalid. dateLeft clears the text and has the window show it,
  // which is the log entry with nothing after the word.
  editor.textEdited(date, "12.13.2001");
  editor.dateLeft(date, "12.13.2001");
  EXPECT_TRUE(date->text.isEmpty());
  EXPECT_EQ(port.log.back(), "shown ");
  // The next row refuses once with the message, then lets the focus go.
  EXPECT_FALSE(editor.focusEnter(editorOf(10)));
  // The refusal gives one message and sends the focus back to the date. The second attempt passes
  // without another message, so the user is not held in the field.
  ASSERT_EQ(port.messages.size(), 1u);
  EXPECT_EQ(port.messages[0], cp("Неверная дата!"));
  EXPECT_EQ(port.focus, date);
  EXPECT_TRUE(editor.focusEnter(editorOf(10)));
  EXPECT_EQ(port.messages.size(), 1u);

  struct Leave {
    const char* text;
    bool kept;
  };
  // A two-digit year is accepted and an empty text counts as kept. 29.02.2000 passes as a leap
  // day, while 31.02.2001, zeros, a blank mask and single digits are dropped.
  const Leave leaves[] = {
      {"05.01.1999", true},  {"05.01.99", true},    {"", true},
      {"00.00.0000", false}, {"31.02.2001", false}, {"29.02.2000", true},
      {"  .  .    ", false}, {"1.1.1", false},
  };
  for (const Leave& l : leaves) {
    vString t(l.text);
    EXPECT_EQ(vDateLeaveText(t), l.kept) << l.text;
    // vDateLeaveText changes its argument: a rejected text is cleared. So t is empty afterwards
    // exactly when it was rejected or was empty to begin with.
    EXPECT_EQ(t.isEmpty(), !l.kept || !*l.text) << l.text;
  }
}

TEST_F(CardEditor, DictionaryValuesRevertToTheLastEntry) {
  set(7, {"1"});
  ASSERT_TRUE(editor.setCard(&card.getValues(), cmSingleCard));
  mElmValueEdit* kind = editorOf(7);
  ASSERT_TRUE(editor.focusEnter(kind));
  editor.textEdited(kind, cp("Указ").c_str());
  // The text is an entry of the dictionary, so leaving records it in savedText; this is what the
  // incomplete text below falls back to.
  editor.focusLeave(kind, false);
  EXPECT_EQ(std::string(kind->savedText.c_str()), cp("Указ"));
  editor.textEdited(kind, cp("Пр").c_str());
  editor.focusLeave(kind, true);
  EXPECT_EQ(std::string(kind->text.c_str()), cp("Указ")) << "no entry: back to the last one";
  EXPECT_EQ(port.log.back(), "shown " + cp("Указ"));

  // The picker's choice goes into the value (command 2909).
  port.choice = cp("Приказ").c_str();
  // applyChoice reads the choice through the port's pickerText, puts it into the value entered
  // last and lets the picker follow it.
  ASSERT_TRUE(editor.applyChoice());
  EXPECT_EQ(std::string(kind->text.c_str()), cp("Приказ"));
  EXPECT_EQ(port.follows.back(), cp("Приказ"));
  EXPECT_EQ(port.modified, 1);
  port.choice.clear();
  EXPECT_FALSE(editor.applyChoice()) << "an empty choice changes nothing";
}

TEST_F(CardEditor, UndoToTheOpeningTextIsUnchanged) {
  set(6, {"Закон о связи"});
  ASSERT_TRUE(editor.setCard(&card.getValues(), cmSingleCard));
  mElmValueEdit* name = editorOf(6);
  ASSERT_TRUE(editor.focusEnter(name));
  editor.textEdited(name, "x");
  EXPECT_EQ(port.modified, 1);
  // The last argument marks the edit as an undo. Only then does reaching the opening text again
  // set the row back to unchanged; the same text passed with false further down leaves the change
  // standing.
  editor.textEdited(name, cp("Закон о связи").c_str(), true);
  EXPECT_EQ(port.modified, 0);
  EXPECT_FALSE(editor.anyModified());
  // A change left in another value of a row still counts.
  set(16, {});
  editor.textEdited(name, "y");
  editor.textEdited(name, cp("Закон о связи").c_str(), false);
  EXPECT_TRUE(editor.anyModified()) << "only an undo makes a value unchanged again";
}

TEST_F(CardEditor, StoredValuesRoundTrip) {
  set(6, {"Закон о связи"});
  set(7, {"3"});
  set(8, {"Связь\\Почта", "Право"});
  set(9, {"05.01.1999", "12.05.2001"});
  set(16, {"ПРЕЗИДЕНТ", "ПРАВИТЕЛЬСТВО"});
  set(18, {"N-17"});
  // Copied before the editor gets the card, because storeValues writes into the card's own values
  // and the comparison needs them as they were.
  vsFieldValueList before(card.getValues());
  ASSERT_TRUE(editor.setCard(&card.getValues(), cmSingleCard));
  editor.storeValues(vDateTime());
  for (int32_t i = 0; i < before.getCount(); ++i)
    EXPECT_FALSE(before.item(i)->differs(*card.getValues().item(i)))
        << before.item(i)->getField()->getId();

  // Edits: a dictionary text stored as its number, a bad date dropped, a
  // value added.
  editor.textEdited(editorOf(7), cp("Закон").c_str());
  // Written straight into the editor, past textEdited and dateLeft, so that storeValues itself
  // meets the bad date. It leaves the value out, and one of the two dates remains.
  editorOf(9, 1)->text = "31.02.2001";
  ASSERT_TRUE(editor.focusEnter(editorOf(16)));
  ASSERT_TRUE(editor.insertValue(editorOf(16), true));
  editor.textEdited(editorOf(16, 1), cp("ДУМА").c_str());
  editor.storeValues(vDateTime());
  EXPECT_EQ(std::string(value(7)->getValue(0).c_str()), "1");
  EXPECT_EQ(value(9)->getCount(), 1);
  // The new value went in after the first one, so the two old values and the new one make three,
  // with the new one at index 1.
  EXPECT_EQ(value(16)->getCount(), 3);
  EXPECT_EQ(std::string(value(16)->getValue(1).c_str()), cp("ДУМА"));
}

// The texts go into a copy of the card (the one being saved or printed)
// and leave the shown card as it was; when the saved copy replaces the
// card, the rows go on over the copy's values with their texts.
TEST_F(CardEditor, ValuesStoredIntoACopyAndRowsRebound) {
  set(6, {"Закон о связи"});
  set(18, {"N-17"});
  ASSERT_TRUE(editor.setCard(&card.getValues(), cmSingleCard));
  editor.textEdited(editorOf(18), "N-18");
  // The copy has values of its own: N-18 reaches it below while the shown card still reads N-17.
  auto copy = std::make_unique<vsFieldValueList>(card.getValues());
  editor.storeValuesInto(*copy, vDateTime());
  EXPECT_EQ(std::string(copy->findByField(18)->getValue(0).c_str()), "N-18");
  EXPECT_EQ(std::string(copy->findByField(6)->getValue(0).c_str()), cp("Закон о связи"));
  EXPECT_EQ(std::string(value(18)->getValue(0).c_str()), "N-17") << "the shown card unchanged";

  // Rows are matched to the new values by field id. After this, storeValues writes to the copy and
  // the first card is no longer touched.
  ASSERT_TRUE(editor.rebind(copy.get()));
  EXPECT_EQ(editor.card(), copy.get());
  for (const auto& r : editor.rows())
    EXPECT_EQ(r->value, copy->findByField(r->field->getId())) << r->field->getId();
  editor.textEdited(editorOf(18), "N-19");
  editor.storeValues(vDateTime());
  EXPECT_EQ(std::string(copy->findByField(18)->getValue(0).c_str()), "N-19");
  EXPECT_EQ(std::string(value(18)->getValue(0).c_str()), "N-17");

  // A card without one of the fields is refused and nothing changes.
  vsFieldValueList fewer;
  // The empty list lacks the fields of the rows, so rebind refuses it as a whole and the editor
  // keeps the copy as its card.
  EXPECT_FALSE(editor.rebind(&fewer));
  EXPECT_EQ(editor.card(), copy.get());
}

TEST_F(CardEditor, GroupCardDatesOnlyCheckedRows) {
  ASSERT_TRUE(editor.setCard(&card.getValues(), cmGroupCard));
  // In a group card 0 stands for no box, 1 for an unchecked box and 2 for a checked one.
  for (const auto& r : editor.rows()) EXPECT_EQ(r->label.checkState, r->shape.group ? 0 : 1);
  editor.setLabelWidth(200);
  // The rows get their y here, which the clicks below are computed from, so this has to come
  // before clickLabel.
  editor.relayout(1000);
  // Editing checks the row; a click inside a label toggles it.
  mElmValueEdit* name = editorOf(6);
  ASSERT_TRUE(editor.focusEnter(name));
  editor.textEdited(name, "x");
  EXPECT_EQ(rowOfField(6)->label.checkState, 2);
  mElmField* memo = rowOfField(15);
  EXPECT_TRUE(editor.clickLabel(100, memo->y + 5));
  EXPECT_EQ(memo->label.checkState, 2);
  EXPECT_EQ(port.modified, 1);
  mElmField* heading = rowOfField(11);
  EXPECT_FALSE(editor.clickLabel(100, heading->y + 5)) << "a heading has no box";
  // With a label 200 wide a click counts from x = 1; 198 and 0 are both outside.
  EXPECT_FALSE(editor.clickLabel(198, memo->y + 5)) << "the label's last two pixels";
  EXPECT_FALSE(editor.clickLabel(0, memo->y + 5));
  // Two clicks check the box and clear it again, so row 10 must end up without a date when the
  // values are stored.
  EXPECT_TRUE(editor.clickLabel(1, rowOfField(10)->y + 1));
  EXPECT_TRUE(editor.clickLabel(1, rowOfField(10)->y + 1));
  EXPECT_EQ(rowOfField(10)->label.checkState, 1);

  vDateTime now;
  now.setNow();
  editor.storeValues(now);
  for (const auto& r : editor.rows()) {
    if (!r->values) continue;
    const int32_t id = r->value->getField()->getId();
    // Row 6 was checked by typing and row 15 by a click, so these two carry the time passed to
    // storeValues; the other rows keep an empty date.
    EXPECT_EQ(r->value->getDate(), id == 6 || id == 15 ? now : vDateTime()) << id;
  }
}

TEST_F(CardEditor, RowsStackAndMemosWrap) {
  set(15, {"0123456789012345678901234567890123456789"}); // 320 pixels of text
  ASSERT_TRUE(editor.setCard(&card.getValues(), cmSingleCard));
  editor.setLabelWidth(100);
  editor.setValueWidth(164); // editors 160 wide
  // Both column widths must be set first, since the wrapping of the memo and so the height of its
  // row depend on them.
  editor.relayout(100);
  mElmField* memo = rowOfField(15);
  // 320 pixels of text in an editor 160 wide make two lines: 2 * 16 + 3 = 35, and the row adds 4
  // for 39.
  EXPECT_EQ(memo->values->editors[0]->height, 2 * 16 + 3);
  EXPECT_EQ(memo->height, 35 + 4);
  EXPECT_EQ(rowOfField(11)->height, 16 + 4) << "a heading: its text";
  // The editor starts 2 pixels past the label's 100, and its 160 leaves 4 of the column's 164
  // free.
  EXPECT_EQ(editorOf(9)->x, 102);
  EXPECT_EQ(editorOf(9)->width, 160);
  // The extra pixel is the gap between rows, the same one the scroll layout counts.
  EXPECT_EQ(editor.row(1)->y, editor.row(0)->y + editor.row(0)->height + 1);
  EXPECT_EQ(editorOf(9)->y, rowOfField(9)->y + 2);
  EXPECT_TRUE(editor.scroll().barEnabled());
}
