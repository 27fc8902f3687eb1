// Elements, links and text runs on the fake metrics: a font of height 10 is
// 5 pixels a character, 8 of ascent.
#include "view/vtextrun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/vviewsettings.h"

namespace {

// The height of -10 measures as 10 below. The tests hold the result in a named variable because
// the runs are given its address.
vFont font10() {
  vLogFont lf;
  lf.height = -10;
  return vFont(lf);
}

// An object element: no character selection.
class Box : public vElement {
 public:
  Box() : vElement(etIcon, nullptr) {}
  // The flag is ignored, since an object has no part to copy; the caller owns the new Box.
  vElement* clone(bool) override { return new Box; }
};

TEST(Link, TargetsParseIntoModuleNumberAndName) {
  struct Case {
    const char* target;
    uint16_t module;
    uint32_t number;
    const char* name;
  };
  // Either # or ? starts the name, and missing parts read as 0 or an empty name. The module is
  // kept in 16 bits, so 70000 comes out as 70000 - 65536 = 4464. In "abc/5" the module text is no
  // number and gives 0, while the 5 is still read.
  const Case cases[] = {
      {"/12/345#abc", 12, 345, "abc"},
      {"/12/345?abc", 12, 345, "abc"},
      {"/12", 12, 0, ""},
      {"abc/5", 0, 5, ""},
      {"/70000/1", 4464, 1, ""},
      {"", 0, 0, ""},
      {"/12/345#", 12, 345, ""},
  };
  for (const Case& c : cases) {
    vLink l(c.target, 0);
    EXPECT_EQ(l.moduleId(), c.module) << c.target;
    EXPECT_EQ(l.targetNumber(), c.number) << c.target;
    EXPECT_STREQ(l.targetName().c_str(), c.name) << c.target;
  }
  EXPECT_TRUE(vLink("/1/2", 3) == vLink("/1/2", 3));
  EXPECT_TRUE(vLink("/1/2", 3) != vLink("/1/2", 4)) << "links differing in type only differ";

  vViewSettings settings;
  // The global points at a local object, so it must be set back to null before this test returns.
  theViewSettings = &settings;
  settings.setDefaultColors();
  vLink fresh("/1/77#x", 0);
  EXPECT_EQ(fresh.color(), settings.colours[vViewSettings::refer]);
  // The visited entry has no "#x", yet it matches the link: the name does not count. The colour is
  // worked out at each call, so the same link object changes colour without being touched.
  vVisitedLinks().add(new vString("/1/77"));
  EXPECT_EQ(fresh.color(), settings.colours[vViewSettings::docOld]);
  EXPECT_TRUE(fresh.isVisited());
  vVisitedLinks().deleteAll();
  theViewSettings = nullptr;
}

TEST(Element, ObjectSelectionTogglesAndListsOwn) {
  Box box;
  // The range 3 to 9 means nothing to an object: it is selected as a whole or not at all.
  EXPECT_TRUE(box.select(3, 9));
  EXPECT_FALSE(box.select(0, 0)) << "selecting again with any range deselects";
  EXPECT_FALSE(box.isSelected());
  EXPECT_EQ(box.positionCount(), 1u);
  EXPECT_TRUE(vTextRun("x", nullptr, 0).isText());
  EXPECT_FALSE(box.takesStyleFont());

  vElementList list(10, 100);
  Box* kept = new Box;
  list.add(new Box);
  list.add(kept);
  EXPECT_EQ(list.indexOf(kept), 1);
  // detach() takes the element out without deleting it, so the test has to delete it; the other
  // Box stays with the list.
  EXPECT_EQ(list.detach(1), kept);
  delete kept;
  EXPECT_EQ(list.getCount(), 1);
}

TEST(TextRun, JustificationShares) {
  struct Case {
    int32_t extra, blanks, perGap, gaps, pixels;
  };
  // Where there are blanks, perGap * gaps + pixels gives back the extra width: 3 * 2 + 1 = 7 and 2
  // * 2 + 1 = 5. With no blanks there is nowhere to put the 3 pixels and all shares are 0.
  const Case cases[] = {
      {7, 3, 3, 2, 1}, {5, 2, 2, 2, 1}, {0, 4, 0, 0, 0}, {3, 0, 0, 0, 0}, {1, 5, 0, 0, 1}};
  for (const Case& c : cases) {
    setJustification(c.extra, c.blanks);
    const vJustification& j = vCurrentJustification();
    EXPECT_EQ(j.extraPerGap, c.perGap) << c.extra << "/" << c.blanks;
    EXPECT_EQ(j.gapsLeft, c.gaps) << c.extra << "/" << c.blanks;
    EXPECT_EQ(j.pixelsLeft, c.pixels) << c.extra << "/" << c.blanks;
  }
  // The shares are global, so they are cleared lest later tests measure with them.
  setJustification(0, 0);
}

// Counts the pieces measured.
class CountingDraw : public vFakeDraw {
 public:
  int32_t textExtent(const char* text, int32_t n) override {
    // Only the length is noted; the base class still measures, so the widths stay right.
    pieces.push_back(n);
    return vFakeDraw::textExtent(text, n);
  }
  std::vector<int32_t> pieces;
};

TEST(TextRun, LongTextsMeasureInPieces) {
  const vFont f = font10();
  vTextRun run(std::string(300, 'x').c_str(), &f, 0);
  CountingDraw dc;
  run.measure(&dc);
  EXPECT_EQ(run.getWidth(), 1500);
  EXPECT_EQ(run.getHeight(), 10);
  EXPECT_EQ(run.getAscent(), 8);
  // 300 characters are measured as 250 and 50, and the widths add up: 1250 + 250 = 1500.
  EXPECT_EQ(dc.pieces, (std::vector<int32_t>{250, 50}));
}

TEST(TextRun, JustifiedDrawingHitTestAndCaretAgree) {
  const vFont f = font10();
  vTextRun run("a b c d", &f, 0x00112233);
  vFakeDraw dc;
  run.measure(&dc);
  // The shares are set afresh before each call that walks the run, so that drawing, width, caret
  // and hit test all start from the same 7 pixels.
  setJustification(7, 3);
  vRect pen{0, 0, 100, 10};
  run.draw(&dc, &pen, false);
  std::vector<int32_t> xs;
  for (const auto& op : dc.ops)
    if (op.kind == vFakeDraw::Op::opText) xs.push_back(op.rect.left);
  // Unjustified, the words start at 0, 10, 20 and 30. The first gap takes 3 + 1 pixels, the second
  // 3 and the last none, which moves them to 14, 27 and 37.
  EXPECT_EQ(xs, (std::vector<int32_t>{0, 14, 27, 37}));
  EXPECT_EQ(pen.left, 42);
  setJustification(7, 3);
  EXPECT_EQ(run.drawnWidth(&dc), 42);
  // Every caret offset is hit back at its own x.
  const int32_t expected[] = {0, 5, 14, 19, 27, 32, 37, 42};
  for (uint32_t k = 0; k <= 7; ++k) {
    setJustification(7, 3);
    const int32_t x = run.caretPoint(k, &dc);
    EXPECT_EQ(x, expected[k]) << "offset " << k;
    setJustification(7, 3);
    // One pixel right of the caret is still in the near part of the following character, so the
    // hit gives the same offset. At offset 7 the point lies past the text and the hit stops at the
    // end.
    EXPECT_EQ(run.offsetAt(x + 1, &dc), k) << "offset " << k;
  }
  setJustification(0, 0);
  EXPECT_EQ(run.offsetAt(0, &dc), 0u);
  EXPECT_EQ(run.offsetAt(12, &dc), 2u);
  EXPECT_EQ(run.offsetAt(1000, &dc), 7u);
}

TEST(TextRun, MarksSelectionAndBreaks) {
  const vFont f = font10();
  vFakeDraw dc;
  // Marks: the blank drawn as a middle dot at the blank's place.
  vTextRun run("ab cd", &f, 0);
  run.measure(&dc);
  vRect pen{0, 0, 100, 10};
  run.draw(&dc, &pen, true);
  ASSERT_EQ(dc.ops.size(), 3u);
  EXPECT_EQ(dc.ops[0].text, "ab");
  EXPECT_EQ(dc.ops[1].text, "\xB7");
  EXPECT_EQ(dc.ops[1].rect.left, 10);
  EXPECT_EQ(dc.ops[2].text, "cd");

  // A selected line break with hidden marks is a highlighted block of blanks.
  vLineBreak br(&f, 0);
  br.measure(&dc);
  br.select(0, 1);
  dc.ops.clear();
  // Drawing moves pen.left on, so the rectangle is set anew.
  pen = {0, 0, 100, 10};
  br.draw(&dc, &pen, false);
  ASSERT_EQ(dc.ops.size(), 2u);
  EXPECT_EQ(dc.ops[0].kind, vFakeDraw::Op::opFill);
  EXPECT_EQ(dc.ops[0].colour, vViewEnv().highlight);
  EXPECT_EQ(dc.ops[1].text, "   ");
  vString t;
  br.getText(t, false);
  EXPECT_STREQ(t.c_str(), "\r\n");
  vString mark;
  // The qualified call bypasses the line break's own getText, which gives "\r\n", and reads the
  // text stored in the run.
  br.vTextRun::getText(mark, false);
  EXPECT_STREQ(mark.c_str(), "\xA4") << "the mark is kept after drawing";
}

TEST(TextRun, SelectionRangesCombine) {
  struct Case {
    uint32_t a1, b1, a2, b2, start, end;
  };
  const Case cases[] = {
      {2, 5, 5, 8, 2, 8},   // touching ranges join
      {2, 8, 5, 8, 2, 5},   // the overlap at the end is taken off
      {2, 8, 2, 5, 5, 8},   // ... and at the start
      {2, 5, 2, 5, 0, 0},   // the same range again clears
      {5, 2, 9, 20, 2, 10}, // ordered and clamped to the length
  };
  for (const Case& c : cases) {
    vTextRun run("0123456789", nullptr, 0);
    run.select(c.a1, c.b1);
    // A run holds a single start and end, so a second range is merged into the first. In the last
    // case 5-2 becomes 2-5 and 9-20 becomes 9-10; the result 2-10 also takes in the unselected
    // stretch between them.
    run.select(c.a2, c.b2);
    EXPECT_EQ(run.getSelStart(), c.start) << c.a1 << "-" << c.b1 << " then " << c.a2 << "-" << c.b2;
    EXPECT_EQ(run.getSelEnd(), c.end) << c.a1 << "-" << c.b1 << " then " << c.a2 << "-" << c.b2;
  }
}

// Stands in for the keyboard through the ctrlHeld hook; a null hook counts as Ctrl not held.
bool ctrlOn() {
  return true;
}

TEST(TextRun, CaretMovesWithAndWithoutCtrl) {
  vTextRun run("one two  three", nullptr, 0);
  struct Case {
    uint32_t key, from;
    bool ctrl, handled;
    uint32_t to;
  };
  // The words start at 0, 4 and 9, and the length is 14. Ctrl+Right from 4 passes both blanks to
  // reach 9. A key that is not handled leaves the offset alone, and keyQuery accepts 13 but
  // refuses the end, 14.
  const Case cases[] = {
      {keyLeft, 0, false, false, 0},    {keyLeft, 5, false, true, 4},
      {keyRight, 14, false, false, 14}, {keyRight, 2, false, true, 3},
      {keyRight, 1, true, true, 4},     {keyRight, 4, true, true, 9},
      {keyRight, 10, true, false, 10}, // no blank left: the paragraph moves on
      {keyLeft, 11, true, true, 9},     {keyLeft, 3, true, true, 0},
      {keyQuery, 13, false, true, 13},  {keyQuery, 14, false, false, 14},
  };
  for (const Case& c : cases) {
    vViewEnv().ctrlHeld = c.ctrl ? ctrlOn : nullptr;
    vTextPos pos;
    pos.set(&run, c.from);
    EXPECT_EQ(run.moveCaret(c.key, &pos), c.handled) << c.key << " from " << c.from;
    EXPECT_EQ(pos.getOffset(), c.to) << c.key << " from " << c.from;
  }
  vViewEnv().ctrlHeld = nullptr;
}

TEST(TextRun, SplitsEditsAndClones) {
  const vFont f = font10();
  vFakeDraw dc;
  // Forced: the width fits nothing, the split comes after the first blank.
  vTextRun run("abcdef ghi", &f, 7, new vLink("/1/2", 0));
  vTextPos caret;
  caret.set(&run, 9);
  // The tail begins at offset 7, so the caret moves from 9 in the run to 9 - 7 = 2 in the tail.
  // The tail comes back measured, and the caller owns it.
  vElement* tail = run.splitToWidth(1, &dc, &caret, true);
  ASSERT_NE(tail, nullptr);
  EXPECT_STREQ(run.getString().c_str(), "abcdef ");
  EXPECT_STREQ(static_cast<vTextRun*>(tail)->getString().c_str(), "ghi");
  EXPECT_EQ(caret.getElement(), tail);
  EXPECT_EQ(caret.getOffset(), 2u);
  EXPECT_EQ(tail->getWidth(), 15);
  ASSERT_NE(tail->getLink(), nullptr);
  EXPECT_TRUE(*tail->getLink() == *run.getLink());
  delete tail;
  EXPECT_EQ(run.splitToWidth(1, &dc, nullptr, false), nullptr) << "unforced: nothing fits";
  // Normal: the last blank before the width.
  vTextRun words("aa bb cc dd", &f, 0);
  // Eight characters take 40 of the 42 pixels, but the blank after "cc" would end at 45, so the
  // cut falls after the blank before "cc".
  tail = words.splitToWidth(42, &dc, nullptr, false);
  ASSERT_NE(tail, nullptr);
  EXPECT_STREQ(words.getString().c_str(), "aa bb ");
  delete tail;

  // splitAt redistributes the selection.
  vTextRun sel("0123456789", &f, 0);
  sel.select(3, 8);
  // The selection 3-8 is cut at 6: the first part keeps 3-6, and the rest gets 0 to 8 - 6 = 2.
  vTextRun* rest = static_cast<vTextRun*>(sel.splitAt(6));
  EXPECT_EQ(sel.getSelStart(), 3u);
  EXPECT_EQ(sel.getSelEnd(), 6u);
  EXPECT_EQ(rest->getSelStart(), 0u);
  EXPECT_EQ(rest->getSelEnd(), 2u);
  // The run is now 6 long, so there is nothing after offset 6 to split off.
  EXPECT_EQ(sel.splitAt(6), nullptr);
  // mergeNext() copies the text and joins the selections again, but leaves the other run to the
  // caller, who deletes it.
  sel.mergeNext(rest);
  EXPECT_STREQ(sel.getString().c_str(), "0123456789");
  EXPECT_EQ(sel.getSelEnd(), 8u);
  delete rest;

  // Editing, deleting the selection, the widest word, the word at a place.
  vTextRun e("ab cde", &f, 0);
  // A character is inserted and the offset after it returned; the character 0 deletes the one at
  // the offset, which stays put. "ab cde" becomes "abX cde" and then "bX cde".
  EXPECT_EQ(e.editChar('X', 2, &dc), 3u);
  EXPECT_EQ(e.editChar(0, 0, &dc), 0u);
  EXPECT_STREQ(e.getString().c_str(), "bX cde");
  EXPECT_EQ(e.minWidth(&dc, nullptr), 20);
  EXPECT_EQ(e.blankCount(), 1);
  vTextPos at;
  // Offset 4 is inside "cde", which spans 3 to 6; the blank before it is not selected and survives
  // the deletion.
  at.set(&e, 4);
  e.selectWord(at);
  vString w;
  e.getText(w, true);
  EXPECT_STREQ(w.c_str(), "cde");
  EXPECT_TRUE(e.deleteSelection());
  EXPECT_STREQ(e.getString().c_str(), "bX ");

  // Field text is read-only and never holds the caret.
  vFieldText field("value", &f, 0);
  EXPECT_EQ(field.editChar('x', 1, &dc), 1u);
  EXPECT_STREQ(field.getString().c_str(), "value");
  vTextPos fp;
  fp.set(&field, 1);
  EXPECT_FALSE(field.moveCaret(keyQuery, &fp));
  EXPECT_EQ(field.length(), 0) << "no marker";
  field.select(1, 3);
  // With true only the selected part is copied, and it becomes plain text; a full copy stays a
  // field.
  vElement* copy = field.clone(true);
  EXPECT_EQ(copy->getType(), etText);
  delete copy;
  copy = field.clone(false);
  EXPECT_EQ(copy->getType(), etFieldText);
  delete copy;
}

} // namespace
