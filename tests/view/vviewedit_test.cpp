// The base view's edits, undo, copy and paste, over a fake host, the fake
// metrics and a memory clipboard; the view settings are the defaults of an
// empty profile (the real seven styles).
#include <gtest/gtest.h>

#include <random>

#include "edit_fixture.h"
#include "samplegen.h"
#include "view/vtextreflow.h"

namespace {

// ------------------------------------------------------------------- undo

TEST_F(ViewEdit, ATableThatReplacedAnEmptyParagraphIsUndoneInOneStep) {
  // The caret's paragraph has to be empty for the table to take its place; the neighbours "a" and
  // "b" show that nothing else moves.
  add("a");
  add("");
  add("b");
  caret(1, 0);
  const std::string before = dump();
  ASSERT_EQ(view.insertTable(2, 3, 0, 1, 1, 3, 0), 1);
  EXPECT_EQ(view.paragraphCount(), 3) << "the empty paragraph gave way to the table";
  EXPECT_EQ(view.paragraphAt(1)->getType(), etTable);
  EXPECT_TRUE(view.tableAtCaret());
  checkStack("after the insert");
  EXPECT_EQ(view.getUndoList().stepCount(), 1);
  view.undo();
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(view.undoCount(), 0);
  checkStack("after undo");
}

// Deleting the last row (or column) of a one-row (one-column) table.
void deleteLastLine(vView& view, bool byRow) {
  // The caret must already be in the table. Removing its only row or column takes the whole table
  // away, yet that still has to count as a single step, so the count is compared with the one from
  // before the call.
  const int32_t before = view.undoCount();
  const int32_t done = byRow ? view.deleteRow() : view.deleteColumn();
  EXPECT_EQ(done, 1);
  EXPECT_EQ(view.undoCount(), before + 1) << "one step";
}

TEST_F(ViewEdit, DeletingTheLastRowDeletesTheTableAndOneUndoBringsItBack) {
  add("before");
  // Each inner list is a row: this is one row of two cells, while the column test below uses two
  // rows of one cell.
  addTable({{"x", "y"}});
  add("after");
  const std::string before = dump();
  caret(1, 0);
  ASSERT_TRUE(view.tableAtCaret());
  deleteLastLine(view, true);
  EXPECT_EQ(texts(), "before|after");
  view.undo();
  EXPECT_EQ(dump(), before);
  checkStack("after undo");
}

TEST_F(ViewEdit, DeletingTheLastColumnDeletesTheTableAndOneUndoBringsItBack) {
  add("before");
  addTable({{"x"}, {"y"}});
  const std::string before = dump();
  caret(1, 0);
  deleteLastLine(view, false);
  EXPECT_EQ(texts(), "before");
  view.undo();
  EXPECT_EQ(dump(), before);
  checkStack("after undo");
}

TEST_F(ViewEdit, TheThirtyFirstStepDropsTheOldest) {
  add("");
  caret(0, 0);
  // The caret is set once and the keys follow each other, yet each key is a step of its own. With
  // 31 keys and room for 30 steps, the step for 'A' falls out, and undoing the other thirty leaves
  // just that letter.
  for (int ch = 'A'; ch < 'A' + 31; ++ch) view.typeChar(uint32_t(ch), 0);
  EXPECT_EQ(view.getUndoList().stepCount(), 30);
  // Once a step has been dropped, the list no longer reaches back to the text as it was at the
  // start.
  EXPECT_FALSE(view.getUndoList().completeHistory());
  undoAll();
  EXPECT_EQ(texts(), "A") << "the first key's step was dropped";
}

TEST_F(ViewEdit, AFortyParagraphDeleteIsUndoneWhole) {
  for (int i = 0; i < 42; ++i) add(("line " + std::to_string(i)).c_str());
  const std::string before = dump();
  select(1, 2, 40, 3);
  view.typeChar(0, 0);
  EXPECT_EQ(texts(), "line 0|lie 40|line 41");
  checkStack("after the delete");
  EXPECT_EQ(view.getUndoList().stepCount(), 1);
  view.undo();
  EXPECT_EQ(dump(), before);
  checkStack("after undo");
}

TEST_F(ViewEdit, BoldOverMixedTextMakesAllBoldThenNone) {
  vParagraph* p = add("plain ");
  p->addText("bold", nullptr, 0, nullptr);
  // Attribute 1 is the bold bit; child 1 is the run "bold" added just above, so the paragraph now
  // mixes plain and bold text.
  p->setAttributes(p->getChild(1), 1, false, nullptr);
  // "plain " is six characters and "bold" four, so 0 to 10 covers both runs.
  select(0, 0, 0, 10);
  // The bit is reported only when the whole selection has it. Since it is clear for mixed text,
  // the first toggle sets bold everywhere and the second removes it everywhere.
  EXPECT_EQ(view.getSelectionAttributes() & 1, 0);
  view.toggleAttribute(1);
  for (int32_t k = 0; k < p->getChildCount(); ++k)
    if (p->getChild(k)->isText()) {
      EXPECT_EQ(static_cast<vTextRun*>(p->getChild(k))->getAttributes() & 1, 1) << k;
    }
  view.toggleAttribute(1);
  for (int32_t k = 0; k < p->getChildCount(); ++k)
    if (p->getChild(k)->isText()) {
      EXPECT_EQ(static_cast<vTextRun*>(p->getChild(k))->getAttributes() & 1, 0) << k;
    }
  undoAll();
  // Undoing both toggles must restore the mixed state, not a uniform one: the run "bold" has its
  // bit again.
  EXPECT_NE(dump().find("T[bold] b1"), std::string::npos);
}

TEST_F(ViewEdit, InsertsIntoTheLastParagraphAddAParagraphAfterIt) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers.
    int (*insert)(vView&);
    const char* element;
  };
  const Case cases[] = {
      {"a rule", [](vView& v) { return v.insertRule(); }, "HR"},
      {"a file", [](vView& v) { return v.insertFile("/tmp/none.txt"); }, "ATTACH"},
  };
  add("abc");
  for (const Case& c : cases) {
    // The undo at the end of each round restores the single paragraph "abc", so every case starts
    // with the caret at its end.
    caret(0, 3);
    const std::string before = dump();
    EXPECT_EQ(c.insert(view), 1) << c.name;
    ASSERT_EQ(view.paragraphCount(), 2) << c.name;
    EXPECT_NE(model_dump::paragraph(view.paragraphAt(0)).find(c.element), std::string::npos)
        << c.name;
    // The added paragraph is empty, which leaves a place to type after the inserted element.
    EXPECT_EQ(view.paragraphAt(1)->getChildCount(), 0) << c.name;
    checkStack(c.name);
    view.undo();
    EXPECT_EQ(dump(), before) << c.name << ": one undo";
  }
  // Not in the last paragraph: nothing is added.
  add("def");
  // "def" now follows, so the rule goes into paragraph 0 and the count stays at 2.
  caret(0, 1);
  view.insertRule();
  EXPECT_EQ(view.paragraphCount(), 2);
}

// The status bar's "Стр. : Кол." counts both from 1: the caret before a
// line's first character stands in column 1.
TEST_F(ViewEdit, TheCaretsLineAndColumnCountFromOne) {
  add("first");
  add("second");
  view.relayoutAll(true);
  struct Case {
    int32_t paragraph, character, line, column;
  };
  // The last case stands behind the sixth character of "second", so the column is one more than
  // the line's length: 7.
  for (const Case& c : {Case{0, 0, 1, 1}, Case{0, 3, 1, 4}, Case{1, 0, 2, 1}, Case{1, 6, 2, 7}}) {
    caret(c.paragraph, c.character);
    int32_t line = 0, column = 0;
    view.caretLineColumn(line, column);
    EXPECT_EQ(line, c.line) << c.paragraph << ":" << c.character;
    EXPECT_EQ(column, c.column) << c.paragraph << ":" << c.character;
  }
}

TEST_F(ViewEdit, StylesLevelsAndPageBreaksAreUndone) {
  add("title");
  add("text");
  const std::string before = dump();
  caret(0, 2);
  view.setParagraphStyle(settings.styleOf(0));
  EXPECT_EQ(view.paragraphAt(0)->getStyle()->kind(), 0);
  view.setContentsLevel(2);
  EXPECT_EQ(view.paragraphAt(0)->getContentsLevel(), 2);
  EXPECT_TRUE(view.hasContentsItems());
  view.toggleHiddenContentsItem();
  EXPECT_TRUE(view.hiddenContentsState());
  // The caret is behind the last character of "text", and the break lands in a new paragraph 2
  // after it.
  caret(1, 4);
  view.insertPageBreak();
  EXPECT_EQ(view.paragraphCount(), 3);
  EXPECT_NE(model_dump::paragraph(view.paragraphAt(2)).find("PAGE"), std::string::npos);
  caret(0, 0);
  // Style 6 is the monospaced one. The indent turns into three real blanks, so the first eight
  // characters of the joined text are those blanks and "title".
  view.setParagraphStyle(settings.styleOf(6));
  EXPECT_EQ(texts().substr(0, 8), "   title") << "monospaced text keeps its indent as blanks";
  undoAll();
  // The hidden flag is no step of its own; the level's undo gives the
  // paragraph back as it was before it.
  EXPECT_EQ(dump(), before);
  checkStack("after undo");
}

TEST_F(ViewEdit, CaseAndBlanksOfASelection) {
  add("Some Words here");
  add("Next Line");
  // The range starts after "Some " and ends after "Next", so a change to "Some" or to " Line"
  // would mean that the selection's ends were not respected.
  select(0, 5, 1, 4);
  view.caseSelection(true);
  EXPECT_EQ(texts(), "Some WORDS HERE|NEXT Line");
  checkStack("after the case change");
  undoAll();
  EXPECT_EQ(texts(), "Some Words here|Next Line");
  // The first ten characters are "Some Words". Only the blank inside them goes; the one before
  // "here" lies just past the end and stays.
  select(0, 0, 0, 10);
  view.removeSpacesInSelection();
  EXPECT_EQ(texts(), "SomeWords here|Next Line");
  undoAll();
  EXPECT_EQ(texts(), "Some Words here|Next Line");
}

TEST_F(ViewEdit, TableCommandsChangeTheCaretTable) {
  add("a");
  caret(0, 1);
  view.insertTable(2, 2, 50, 1, 3, 3, 0);
  ASSERT_TRUE(view.tableAtCaret());
  // With the caret at the end of "a", the table comes after that paragraph, at index 1.
  auto* t = static_cast<vTable*>(view.paragraphAt(1));
  EXPECT_EQ(t->getWidthPercentage(), 50u);
  view.addRow();
  view.addColumn();
  int32_t columns = 0, rows = 0;
  // The table is fetched again by its index after the commands, so the checks do not depend on the
  // earlier object having outlived them.
  t = static_cast<vTable*>(view.paragraphAt(1));
  t->dimensions(columns, rows);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(columns, 3);
  view.toggleBorder(borderLeft);
  EXPECT_FALSE(view.borderState(borderLeft));
  view.setCellAlignment(cellRight);
  EXPECT_TRUE(view.cellAlignmentState(cellRight));
  // Of the three values checked below, the 5 raises the rows from 3, the 1 asks for fewer columns
  // than the 3 present and is ignored, and the 120 percent width is cut to 100.
  view.setTableProperties(5, 1, 120, -1, 4, -1, -1);
  t = static_cast<vTable*>(view.paragraphAt(1));
  t->dimensions(columns, rows);
  EXPECT_EQ(rows, 5) << "rows are added";
  EXPECT_EQ(columns, 3) << "columns are never removed";
  EXPECT_EQ(t->getWidthPercentage(), 100u) << "clamped";
  checkStack("after the table commands");
  undoAll();
  EXPECT_EQ(texts(), "a");
}

// ---------------------------------------------------------------- re-wrap

std::string reflow(const std::string& input, int32_t width) {
  vMemStream in, out;
  in.writeBlock(input.data(), uint32_t(input.size()));
  // Writing leaves the stream at its end, so it has to be rewound before the text can be read; the
  // output stream is rewound below for the same reason.
  in.seek(0);
  vTextReflow r(&out, 0, width);
  EXPECT_TRUE(r.run(&in));
  std::string s(out.getContentSize(), '\0');
  out.seek(0);
  out.readBlock(s.data(), uint32_t(s.size()));
  return s;
}

TEST(TextReflow, JustifiesToSixtySixColumnsAndJoinsAHyphenatedWord) {
  // Three lines of one paragraph, the first ending in a hyphenated word.
  const std::string input =
      "   The parties agree that the goods shall be deliv-\r\n"
      "ered within thirty days of the signing of this agreement\r\n"
      "unless both parties agree otherwise in writing.\r\n";
  // Worked by hand: lines gather words while indent + words + one blank
  // after each stay within 66; each full line is padded to 66 from the
  // left (ceil(extra / gaps) per gap), the last keeps single blanks.
  const std::string expected =
      "   The  parties  agree  that  the  goods shall be delivered within\r\n"
      "thirty  days  of the signing of this agreement unless both parties\r\n"
      "agree otherwise in writing.\r\n";
  // In the first line the words take 49 columns, the indent 3 and the nine gaps 9, which makes 61.
  // The missing 5 go one each to the first five gaps. Adding "thirty" would need 68 columns even
  // without a closing blank, so it starts the next line. There, 54 columns of words and ten gaps
  // make 64, and the first two gaps are widened.
  EXPECT_EQ(reflow(input, 66), expected);
  // An empty line ends a paragraph and is kept; a deeper line starts one.
  EXPECT_EQ(reflow("a b\r\n\r\nc\r\n  d e\r\n", 66), "a b\r\n\r\nc\r\n  d e\r\n");
  // A paragraph ending on a hyphen keeps it.
  EXPECT_EQ(reflow("well-\n", 66), "well-\r\n");
}

TEST_F(ViewEdit, ReflowRewrapsThreeMonospacedParagraphs) {
  add("   The parties agree that the goods shall be deliv-", 6);
  add("ered within thirty days of the signing of this agreement", 6);
  add("unless both parties agree otherwise in writing.", 6);
  add("after");
  const std::string before = dump();
  // The selection ends at character 5 of the third paragraph, but that paragraph is re-wrapped
  // whole; "after" is not touched.
  select(0, 0, 2, 5);
  ASSERT_EQ(view.reflowPreformatted(), 1);
  EXPECT_EQ(texts(),
            "   The  parties  agree  that  the  goods shall be delivered within|"
            "thirty  days  of the signing of this agreement unless both parties|"
            "agree otherwise in writing.|after");
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(view.paragraphAt(i)->getStyle()->kind(), 6) << i;
  checkStack("after the re-wrap");
  // Three paragraphs are replaced, yet it is one step, so a single undo restores the old line
  // breaks and the hyphen.
  EXPECT_EQ(view.getUndoList().stepCount(), 1);
  view.undo();
  EXPECT_EQ(dump(), before);
}

// ------------------------------------------------------------------ copy

TEST_F(ViewEdit, CopyPutsTheStoredFormatRtfAndTextAtOnce) {
  add("abc");
  vParagraph* p = add("de");
  p->addOleItem(std::make_unique<vOleItem>(vOleItem{50, {1, 2, 3}}), 10, 10);
  // Character 100 is far past the end of the second paragraph, so the selection runs to its end
  // and takes in the item behind "de".
  select(0, 1, 1, 100);
  view.copy();
  EXPECT_EQ(clip.puts, 1) << "all kinds in one put";
  // The item adds nothing to the plain text, each paragraph ends in CR LF, and one zero closes the
  // block.
  EXPECT_EQ(clipBytes(clipText), std::string("bc\r\nde\r\n") + '\0');
  // The fragment: the blocks without the document frame (paragraphs of one
  // style join with BR, an indent of 10 is four no-break spaces, an item is
  // an "ole" picture of its size), then the item
  // record (zoom 50, length 3, the bytes), then the block's zero.
  const std::string stored = clipBytes(clipStored);
  // The length 11 is given because the record contains zeros, at which a plain C string would
  // stop: four bytes of zoom (0x32 is 50), four of length, both low byte first, then three of
  // data.
  const std::string item = std::string("\x32\0\0\0\x03\0\0\0\x01\x02\x03", 11) + '\0';
  // The sizes are unsigned, so the subtraction below would wrap round if the block were shorter
  // than the item record.
  ASSERT_GT(stored.size(), item.size());
  EXPECT_EQ(stored.substr(stored.size() - item.size()), item);
  EXPECT_EQ(stored.substr(0, stored.size() - item.size()),
            "<P ALIGN=justify>&nbsp;&nbsp;&nbsp;&nbsp;bc<BR>&nbsp;&nbsp;&nbsp;&nbsp;de"
            "<IMG SRC=\"ole\" WIDTH=10 HEIGHT=10></P>");
  const std::string rtf = clipBytes(clipRtf);
  EXPECT_EQ(rtf.substr(0, 5), "{\\rtf");
  EXPECT_FALSE(clip.has(clipPicture));
}

TEST_F(ViewEdit, CopyOfAnchorsAloneOrEmptyTextPutsNothing) {
  vParagraph* p = add("");
  // An anchor is an element of the paragraph but has no text, so even with everything selected
  // there is nothing to copy and the clipboard keeps what it had.
  p->addAnchor("here");
  add("");
  view.selectAll();
  view.copy();
  EXPECT_EQ(clip.puts, 0);
}

TEST_F(ViewEdit, CopyTableJoinsTheTableKindToTheCopy) {
  add("x");
  addTable({{"a", "b"}});
  caret(1, 0);
  view.copyTable();
  // The table kind goes in with the other kinds in one put.
  EXPECT_EQ(clip.puts, 1);
  EXPECT_TRUE(clip.has(clipStored));
  EXPECT_TRUE(clip.has(clipTable));
  const std::string table = clipBytes(clipTable);
  // The table alone as a block of the stored format, and the block's zero.
  EXPECT_EQ(table.substr(0, 11), "<DIV ALIGN=") << table;
  EXPECT_NE(table.find("<TABLE"), std::string::npos);
  const std::string end = std::string("</TABLE></DIV></P>") + '\0';
  EXPECT_EQ(table.substr(table.size() - end.size()), end);
  EXPECT_EQ(clipBytes(clipText), std::string("a\tb\r\n") + '\0');
}

// ----------------------------------------------------------------- paste

TEST_F(ViewEdit, PastingPlainText) {
  struct Case {
    const char* name;
    std::string clipboard;
    const char* start;
    int32_t at;
    const char* texts;
  };
  // In the last case the text ends at its first zero: "garbage" and "more" behind it are not
  // pasted, and "xy" put into "ab" at 1 gives "axyb". The length 17 counts the inner zero and the
  // literal's closing one.
  const Case cases[] = {
      {"a line, a table row and a line after it", "a\r\nb\tc\r\nd\r\n", "", 0, "a|b\tc|d"},
      {"LF-only lines", "a\nb\tc\nd\n", "", 0, "a|b\tc|d"},
      {"two paragraphs into the middle", "12\r\n34", "abcdef", 3, "abc12|34def"},
      {"the block is longer than its text", std::string("xy\0garbage\r\nmore", 17), "ab", 1,
       "axyb"},
  };
  for (const Case& c : cases) {
    // Each case starts from an emptied view. Deleting everything can leave one empty paragraph,
    // which would be selected again without end, so that state leaves the loop.
    while (view.paragraphCount() > 0) {
      view.selectAll();
      view.typeChar(0, 0);
      if (view.paragraphCount() == 1 && view.paragraphAt(0)->getChildCount() == 0) break;
    }
    if (view.paragraphCount() == 0) add("");
    // The text is put straight into the paragraph instead of being typed, so the layout is brought
    // up to date before the caret is placed.
    if (*c.start) view.paragraphAt(0)->addText(c.start, nullptr, 0, nullptr);
    view.relayoutAll(true);
    caret(0, c.at);
    clip.setItems({{clipText, c.clipboard}});
    const std::string before = dump();
    EXPECT_EQ(view.paste(-1), 1) << c.name;
    EXPECT_EQ(texts(), c.texts) << c.name;
    checkStack(c.name);
    EXPECT_EQ(view.getUndoList().stepCount() > 0, true);
    // The clearing at the top of the loop can leave steps of its own, so exactly one undo is
    // taken, that of the paste, instead of undoing everything.
    view.undo();
    EXPECT_EQ(dump(), before) << c.name << ": one undo";
  }
}

TEST_F(ViewEdit, TheCaretEndsAfterThePastedText) {
  add("abcdef");
  caret(0, 3);
  view.pasteText("12\r\n34");
  vString before;
  // The paragraph now reads "34def". Only "34" stands before the caret, so it is between the
  // pasted text and the old rest of the line.
  view.getAnchor().textAround(before, true);
  EXPECT_STREQ(before.c_str(), "34");
}

TEST_F(ViewEdit, ATablePastedRightAfterATableJoinsIt) {
  addTable({{"a", "b"}});
  add("");
  add("z");
  // The caret is in the empty paragraph directly below the table. The tab makes the pasted line a
  // table row, which joins the table above as its second row.
  caret(1, 0);
  clip.setItems({{clipText, "c\td\r\n"}});
  view.paste(-1);
  ASSERT_EQ(view.paragraphAt(0)->getType(), etTable);
  int32_t columns = 0, rows = 0;
  static_cast<vTable*>(view.paragraphAt(0))->dimensions(columns, rows);
  EXPECT_EQ(rows, 2) << dump();
  checkStack("after the paste");
}

TEST_F(ViewEdit, TheStoredFormatComesBeforeTheTableKind) {
  add("x");
  addTable({{"a", "b"}});
  caret(1, 0);
  view.copyTable();
  // The caret leaves the table first, so the paste has ordinary text around it.
  caret(0, 1);
  const int32_t count = view.paragraphCount();
  view.paste(-1);
  // The table itself was pasted (the table kind alone would only have
  // copied its properties, adding no paragraph).
  EXPECT_GT(view.paragraphCount(), count) << dump();
}

TEST_F(ViewEdit, CopyThenPasteOfAMixedSelectionGivesAnEqualModel) {
  vParagraph* p = add("one ");
  p->addText("two", nullptr, 0, nullptr);
  p->setAttributes(p->getChild(1), 3, false, nullptr);
  addTable({{"a", "b"}, {"c", "d"}});
  add("three");
  const std::string original = dump();
  view.selectAll();
  view.copy();
  // Into an empty document: the pasted model equals the copied one.
  view.selectAll();
  view.typeChar(0, 0);
  // One empty paragraph is left after the delete. The paste has to use it up, since an extra empty
  // paragraph would show in the comparison.
  ASSERT_EQ(view.paragraphCount(), 1);
  caret(0, 0);
  view.paste(-1);
  EXPECT_EQ(dump(), original);
}

// --------------------------------------------------- random edits undone

TEST_F(ViewEdit, ASeededRandomEditScriptUndoneToTheStartGivesTheOriginal) {
  // The seed is fixed so that a failing script can be run again, and it is printed with the
  // failure.
  const unsigned seed = 20261216;
  std::mt19937 rng(seed);
  for (int i = 0; i < 8; ++i) add(("paragraph number " + std::to_string(i)).c_str());
  addTable({{"a", "b"}, {"c", "d"}});
  add("the end");
  const std::string original = dump();
  // The standard fixes the output of mt19937 but not that of its distributions, so a plain
  // remainder gives the same script with each library. The lower bound of 1 avoids a division by
  // zero.
  auto pick = [&](int32_t n) { return int32_t(rng() % uint32_t(std::max(n, 1))); };
  int32_t steps = 0;
  // The original can be reached only if no step is dropped. With 25 rounds the list stays below
  // its limit of thirty as long as a round adds no more than one step.
  for (int32_t s = 0; s < 25; ++s) {
    const int32_t n = view.paragraphCount();
    const int32_t i = pick(n);
    const bool table = view.paragraphAt(i)->getType() == etTable;
    const int32_t len = table ? 0 : view.paragraphAt(i)->textLength();
    if (!table)
      caret(i, pick(len + 1));
    else
      caret(i, 0);
    switch (pick(8)) {
      case 0:
        view.typeChar('q', 0);
        break;
      case 1:
        view.typeChar('\r', 0);
        break;
      case 2:
        view.typeChar(8, 0);
        break;
      case 3: {
        // The end is at most two paragraphs further on and never past the last one. A table at
        // either end skips the round, though one may still lie between them.
        const int32_t j = std::min(n - 1, i + pick(3));
        if (view.paragraphAt(j)->getType() == etTable || table) break;
        select(i, 0, j, 2);
        view.typeChar(0, 0);
        break;
      }
      case 4:
        view.insertRule();
        break;
      case 5:
        view.pasteText("x\ty\r\nz");
        break;
      case 6:
        if (table)
          view.addRow();
        else
          view.insertTable(1, 2, 0, 1, 1, 3, 0);
        break;
      case 7:
        // For a table the round does nothing beyond placing the caret.
        if (!table) {
          select(i, 0, i, 3);
          view.toggleAttribute(2);
        }
        break;
    }
    ++steps;
    ASSERT_LE(view.getUndoList().stepCount(), 30);
  }
  undoAll();
  EXPECT_EQ(dump(), original) << "seed " << seed;
  checkStack("after undoing everything");
}

// A text of the sample base, edited (typing, a table, bold, a rule, a
// paste) and saved in the stored format, reads back as the same model.
TEST_F(ViewEdit, AnEditedSampleTextSavedReadsBackEqual) {
  vsSampleOptions options;
  options.modules = 1;
  options.documents = 3;
  vsSampleGenerator generator(options);
  // The generator needs installed prose to build its texts from; without it the test is skipped,
  // not failed.
  if (!generator.loadProse()) {
    GTEST_SKIP() << "fortunes-ru is not installed";
  }
  ASSERT_TRUE(generator.layout("/tmp/vlaw-view-edit-sample"));
  const std::string body = generator.makeBody(0, 1);
  vMemStream in;
  in.writeBlock(body.data(), uint32_t(body.size()));
  in.seek(0);
  ASSERT_GT(view.readDocument(&in), 4);
  view.relayoutAll(true);
  int32_t text = 0;
  // Looks for the first paragraph that is not a table and has at least ten characters, so that the
  // character positions used below exist in it.
  while (text < view.paragraphCount() && (view.paragraphAt(text)->getType() == etTable ||
                                          view.paragraphAt(text)->textLength() < 10))
    ++text;
  ASSERT_LT(text, view.paragraphCount());
  caret(text, 3);
  // The cast through uint8_t keeps a char with its high bit set from turning into a huge code
  // where char is signed.
  for (char ch : std::string("edited ")) view.typeChar(uint32_t(uint8_t(ch)), 0);
  select(text, 0, text, 8);
  view.toggleAttribute(1);
  caret(text, 5);
  view.insertRule();
  caret(text, 2);
  view.pasteText("one\r\ntwo\tthree\r\nfour");
  // The table at the very start comes last, because it can shift the paragraph indexes and the
  // edits above rely on the one found by the search.
  caret(0, 0);
  view.insertTable(2, 2, 50, 1, 3, 3, 0);
  const std::string edited = dump();
  vMemStream saved;
  ASSERT_TRUE(view.saveHtml(&saved, false));
  saved.seek(0);
  vView back(&host);
  ASSERT_GT(back.readDocument(&saved), 4);
  // The second view is dumped paragraph by paragraph here, since dump() describes the fixture's
  // own view.
  std::string again;
  for (int32_t i = 0; i < back.paragraphCount(); ++i)
    again += model_dump::paragraph(back.paragraphAt(i));
  EXPECT_EQ(again, edited);
}

} // namespace
