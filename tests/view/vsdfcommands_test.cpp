// The host view's command table: the enable and check rules as a table of
// cases (read-only or editable, a table at the caret, a selection), and the
// table dialog's preset and apply over the caret table.
#include "view/vsdfcommands.h"

#include <gtest/gtest.h>

#include "edit_fixture.h"
#include "view/vtabledialogbind.h"
#include "view/vtableprops.h"
#include "view/vviewdocument.h"

namespace {

// Answers the commands' questions from preset values, so no dialog opens. A test sets the fields
// it needs before running a command; with the defaults, the table and zoom dialogs count as
// cancelled.
struct CommandHost : vSdfCommandHost {
  vView* view = nullptr;
  bool focus = true;
  std::function<bool(vTableProperties&)> table;
  vView* getView() override { return view; }
  bool hasFocus() override { return focus; }
  bool showTableDialog(vTableProperties& d) override { return table ? table(d) : false; }
  bool chooseColour(vColour& c) override {
    // Red is the low byte of a colour, so this is pure red.
    c = 0x0000FF;
    return true;
  }
  int32_t choosePasteKind(const std::vector<int32_t>& kinds) override {
    // The last kind offered is taken. The empty list needs its own answer, as back() must not be
    // called on it.
    return kinds.empty() ? -1 : kinds.back();
  }
  bool chooseZoom(int32_t& percent) override {
    if (zoom <= 0) return false;
    percent = zoom;
    return true;
  }
  // The zoom the dialog answers with (none: cancelled).
  int32_t zoom = 0;
};

class Commands : public ViewEdit {
 protected:
  // The base fixture is set up first, then the host gets the address of its view. Tests may set
  // the pointer to null to try the commands without a view.
  void SetUp() override {
    ViewEdit::SetUp();
    host.view = &view;
  }
  // The document: a paragraph of text and a 2 x 2 table.
  void build() {
    // Paragraph 0 is the text and paragraph 1 the table; the caret and selection calls in the
    // tests count on these indexes.
    add("some text");
    addTable({{"a", "b"}, {"c", "d"}});
  }
  CommandHost host;
};

TEST_F(Commands, EnableAndCheckStatesFollowTheRules) {
  build();
  struct Situation {
    const char* name;
    bool editable, inTable, selection;
  };
  const Situation situations[] = {
      {"read-only, text", false, false, false}, {"read-only, text, selection", false, false, true},
      {"editable, text", true, false, false},   {"editable, text, selection", true, false, true},
      {"editable, table", true, true, false},   {"read-only, table", false, true, false},
  };
  // Expected enabled state per situation, in the order above.
  struct Rule {
    int32_t id;
    bool enabled[6];
  };
  // A row reads across the situations. Cut, for example, is on only in the fourth, editable text
  // with a selection, while copy is also on in the second, since it needs the selection but not
  // the right to edit.
  const Rule rules[] = {
      {cmdInsertTable, {0, 0, 1, 1, 0, 0}},
      {cmdTableProperties, {0, 0, 0, 0, 1, 0}},
      {cmdRowProperties, {0, 0, 0, 0, 1, 0}},
      {cmdCellProperties, {0, 0, 0, 0, 1, 0}},
      {cmdDeleteTable, {0, 0, 0, 0, 1, 0}},
      {cmdAddRow, {0, 0, 0, 0, 1, 0}},
      {cmdMergeRight, {0, 0, 0, 0, 1, 0}},
      {cmdBorderLeft, {0, 0, 0, 0, 1, 0}},
      {cmdAlignCentre, {0, 0, 0, 0, 1, 0}},
      {cmdInsertRule, {0, 0, 1, 1, 1, 0}},
      {cmdPageBreak, {0, 0, 1, 1, 1, 0}},
      {cmdStyleNormal, {0, 0, 1, 1, 1, 0}},
      {cmdLevel3, {0, 0, 1, 1, 1, 0}},
      {cmdFormattingMarks, {0, 0, 1, 1, 1, 0}},
      {cmdCut, {0, 0, 0, 1, 0, 0}},
      {cmdCopy, {0, 1, 0, 1, 0, 0}},
      {cmdDelete, {0, 0, 1, 1, 1, 0}},
      {cmdSelectAll, {1, 1, 1, 1, 1, 1}},
      {cmdCopyTable, {1, 1, 1, 1, 1, 1}},
      {cmdFontColour, {0, 0, 0, 1, 0, 0}},
      {cmdAutoColour, {0, 0, 0, 1, 0, 0}},
      {cmdBold, {0, 0, 0, 1, 0, 0}},
      {cmdInsertObject, {0, 0, 0, 0, 0, 0}},
      {cmdEndObjectEdit, {0, 0, 0, 0, 0, 0}},
      {cmdObjectProperties, {0, 0, 0, 0, 0, 0}},
      {cmdHiddenContentsItem, {0, 0, 0, 0, 0, 0}},
  };
  for (size_t s = 0; s < std::size(situations); ++s) {
    const Situation& sit = situations[s];
    view.setEditable(sit.editable);
    // The view is shared by all rounds, so a selection left by the previous one would switch on
    // cut and copy where they are expected off.
    view.clearSelection();
    if (sit.inTable)
      caret(1, 0);
    else
      caret(0, 2);
    if (sit.selection) select(0, 0, 0, 4);
    for (const Rule& r : rules)
      EXPECT_EQ(vSdfCommandState(host, r.id).enabled, r.enabled[s])
          << sit.name << ": command " << r.id;
  }
  // Without a view every command is off.
  host.view = nullptr;
  // This goes through the complete command table, not just the commands that have a rule above.
  for (const vSdfCommand& c : vSdfCommands())
    EXPECT_FALSE(vSdfCommandState(host, c.id).enabled) << c.id;
}

TEST_F(Commands, CheckMarksShowTheStateAtTheCaret) {
  build();
  caret(1, 0);
  // A new table has its borders on, so the first run of the command switches the left one off.
  // Alignment works differently: choosing right also clears the mark of left.
  EXPECT_TRUE(vSdfCommandState(host, cmdBorderLeft).checked);
  EXPECT_TRUE(vRunSdfCommand(host, cmdBorderLeft));
  EXPECT_FALSE(vSdfCommandState(host, cmdBorderLeft).checked);
  EXPECT_TRUE(vRunSdfCommand(host, cmdAlignRight));
  EXPECT_TRUE(vSdfCommandState(host, cmdAlignRight).checked);
  EXPECT_FALSE(vSdfCommandState(host, cmdAlignLeft).checked);
  // Bold is checked when the selection is bold.
  select(0, 0, 0, 4);
  EXPECT_FALSE(vSdfCommandState(host, cmdBold).checked);
  EXPECT_TRUE(vRunSdfCommand(host, cmdBold));
  EXPECT_TRUE(vSdfCommandState(host, cmdBold).checked);
  // Undo goes only with the focus in the view.
  host.focus = false;
  // The command returns true with and without the focus, so its result cannot tell whether
  // anything was undone. The number of undo steps can: it stays the same without the focus and
  // drops by one with it.
  const int32_t steps = view.undoCount();
  EXPECT_TRUE(vRunSdfCommand(host, cmdUndo));
  EXPECT_EQ(view.undoCount(), steps);
  host.focus = true;
  EXPECT_TRUE(vRunSdfCommand(host, cmdUndo));
  EXPECT_EQ(view.undoCount(), steps - 1);
  // The formatting marks.
  EXPECT_FALSE(vSdfCommandState(host, cmdFormattingMarks).checked);
  vRunSdfCommand(host, cmdFormattingMarks);
  EXPECT_TRUE(vSdfCommandState(host, cmdFormattingMarks).checked);
}

TEST_F(Commands, PasteTakesTheTextBeforeABitmapAndTheBitmapAlone) {
  add("ab");
  caret(0, 1);
  // The text block carries its closing zero, as clipboard text does. The result "axb" shows that
  // the zero is not inserted and that the bitmap beside it is ignored.
  clip.setItems({{clipText, std::string("x") + '\0'}, {clipPicture, "not a bitmap"}});
  EXPECT_TRUE(vRunSdfCommand(host, cmdPaste));
  EXPECT_EQ(texts(), "axb");
  // Only a bitmap (an unreadable one): a picture element without a file.
  clip.setItems({{clipPicture, "not a bitmap"}});
  EXPECT_TRUE(vRunSdfCommand(host, cmdPaste));
  EXPECT_NE(dump().find("IMG("), std::string::npos) << dump();
}

// ---------------------------------------------------------- table dialog

TEST_F(Commands, TheTableDialogOverMixedBordersKeepsAMixedBoxPerCell) {
  add("x");
  vTable* t = addTable({{"a", "b"}, {"c", "d"}});
  // Left borders differ: off in a (the table's edge), on in b; top on in
  // both.
  t->cellChild(0)->setBorders(borderAll & ~borderLeft);
  // Select the two cells of the first row.
  vTextPos a, b;
  // A position inside a table needs three parts: the table as paragraph, the cell, and an element
  // of that cell with an offset. The end lies at offset 1, after the single character of b, so
  // both cells are covered.
  a.setParagraph(t);
  a.setCell(t->cellChild(0));
  a.set(t->cellChild(0)->getChild(0), 0);
  b.setParagraph(t);
  b.setCell(t->cellChild(1));
  b.set(t->cellChild(1)->getChild(0), 1);
  view.setSelection(a, b);
  view.setAnchor(a);
  vTableProperties d(vTableProperties::modeCell);
  vPresetTableDialog(view, d);
  // Boxes: bottom, left, right, top.
  EXPECT_EQ(d.borders[1], vTableProperties::undetermined) << "left is mixed";
  EXPECT_EQ(d.borders[3], vTableProperties::checked) << "top is on in both";
  EXPECT_EQ(d.rows, "1");
  EXPECT_EQ(d.columns, "1");
  // Turning top off and leaving left mixed: every cell keeps its left.
  d.borders[3] = vTableProperties::unchecked;
  // A box left undetermined means no change, and each cell keeps its own value. Only top is
  // cleared: a ends without left and top, b without top alone.
  vApplyTableDialog(view, d);
  // The table is fetched from the view again instead of trusting the earlier pointer after the
  // apply.
  t = static_cast<vTable*>(view.paragraphAt(1));
  EXPECT_EQ(t->cellChild(0)->getBorders(), borderAll & ~borderLeft & ~borderTop);
  EXPECT_EQ(t->cellChild(1)->getBorders(), borderAll & ~borderTop);
  EXPECT_EQ(t->cellChild(2)->getBorders(), uint32_t(borderAll)) << "not selected";
}

TEST_F(Commands, TheTableDialogPresetsAndClamps) {
  add("x");
  vTable* t = addTable({{"a", "b"}, {"c", "d"}, {"e", "f"}});
  t->setWidthPercentage(40);
  // Child 2 is the first cell of the second row, as cells are counted row by row. It lies in the
  // caret's column but not in its row, which sets the three expected switches: the table has its
  // own 40 %, no cell of the row has a width, and only one of three in the column does.
  t->cellChild(2)->setWidthPercentage(30);
  caret(1, 0);
  struct Case {
    int32_t mode;
    const char* rows;
    const char* columns;
    int32_t widthSwitch;
  };
  const Case cases[] = {
      {vTableProperties::modeTable, "3", "2", vTableProperties::checked},
      {vTableProperties::modeRow, "1", "1", vTableProperties::unchecked},
      {vTableProperties::modeColumn, "1", "1", vTableProperties::undetermined},
  };
  for (const Case& c : cases) {
    vTableProperties d(c.mode);
    vPresetTableDialog(view, d);
    EXPECT_EQ(d.rows, c.rows) << c.mode;
    EXPECT_EQ(d.columns, c.columns) << c.mode;
    EXPECT_EQ(d.widthSwitch, c.widthSwitch) << c.mode << " (the column holds a 30 % cell)";
  }
  // Table mode: width clamped to 100, rows only added.
  vTableProperties d(vTableProperties::modeTable);
  vPresetTableDialog(view, d);
  // One row is fewer than the three present, so nothing is removed. Four columns are more than the
  // two present, so two are added. The width of 250 is cut to 100.
  d.rows = "1";
  d.columns = "4";
  d.width = "250";
  vApplyTableDialog(view, d);
  t = static_cast<vTable*>(view.paragraphAt(1));
  int32_t columns = 0, rows = 0;
  t->dimensions(columns, rows);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(columns, 4);
  EXPECT_EQ(t->getWidthPercentage(), 100u);
  // Cell mode: clamped to 99.
  caret(1, 0);
  vTableProperties cell(vTableProperties::modeCell);
  vPresetTableDialog(view, cell);
  // The first cell has no width of its own, so the switch is turned on along with the number. The
  // limit for a cell is 99, one less than for a table.
  cell.widthSwitch = vTableProperties::checked;
  cell.width = "150";
  vApplyTableDialog(view, cell);
  t = static_cast<vTable*>(view.paragraphAt(1));
  EXPECT_EQ(t->cellChild(0)->getWidthPercentage(), 99u);
  // Without a table the dialog inserts one of 2 x 2.
  caret(0, 1);
  // With the caret in plain text there is no table to read values from, so table mode presets
  // those for a new one.
  vTableProperties fresh(vTableProperties::modeTable);
  vPresetTableDialog(view, fresh);
  EXPECT_EQ(fresh.rows, "2");
  vApplyTableDialog(view, fresh);
  EXPECT_EQ(view.paragraphAt(1)->getType(), etTable);
}

} // namespace

TEST_F(Commands, AZoomChangeOfAnItemIsOneUndoStepAndMarksTheDocument) {
  vParagraph* p = add("ab");
  // The item starts at zoom 100 with three bytes of data, which must survive the change and the
  // undo. The element's width is the scaled 40 pixels plus 4 that do not scale: 44 at 100 %, 84 at
  // 200 %.
  vOleElement* ole = p->addOleItem(std::make_unique<vOleItem>(vOleItem{100, {7, 8, 9}}), 40, 20);
  view.relayoutAll(true);
  CViewDocument doc;
  view.setDocument(&doc);
  EXPECT_EQ(doc.itemCount(), 1) << "the loose item moves into the document";
  vTextPos at;
  at.setParagraph(p);
  at.set(ole, 0);
  // The command works on the object at the anchor, so the anchor is put on the element before the
  // command runs.
  view.setAnchor(at);
  host.zoom = 100;
  // The command reports success even though the answer equals the current zoom, so the undo count
  // and the modified flag have to show that nothing was recorded.
  EXPECT_TRUE(vRunSdfCommand(host, cmdObjectProperties));
  EXPECT_EQ(view.undoCount(), 0) << "the same zoom changes nothing";
  EXPECT_FALSE(doc.isModified());
  host.zoom = 200;
  EXPECT_TRUE(vRunSdfCommand(host, cmdObjectProperties));
  EXPECT_EQ(ole->getItem()->zoom, 200);
  EXPECT_EQ(ole->getWidth(), 84);
  EXPECT_TRUE(doc.isModified());
  EXPECT_TRUE(vRunSdfCommand(host, cmdUndo));
  // The element is looked up in the paragraph again after the undo, and its item is checked for
  // null before its zoom and data are read.
  auto* back = static_cast<vOleElement*>(view.paragraphAt(0)->nextOle(nullptr));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->getItem(), nullptr);
  EXPECT_EQ(back->getItem()->zoom, 100);
  EXPECT_EQ(back->getWidth(), 44);
  EXPECT_EQ(back->getItem()->data, (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_FALSE(doc.isModified()) << "back to the text as read";
  EXPECT_EQ(doc.itemCount(), 1) << "the item adopted with the document, its copy gone";
}
