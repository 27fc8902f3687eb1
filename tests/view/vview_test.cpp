// The base view over a recording host and the fixed metrics of vFakeDraw: a
// 10-pixel font, 5 pixels a character, lines 10 pixels high, paragraphs
// indented 10 pixels.
#include "view/vview.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/vstream.h"
#include "paragraph_test_util.h"
#include "view/vautoscroll.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"
#include "common/test_text.h"

namespace {

// Stands in for the window: each call from the view is stored in a field for the test to read, and
// the test changes size or focused to play the user. A new size has no effect until the test calls
// the view, for example updateScrollBars or afterResize.
struct FakeHost : vViewHost {
  vSize size{200, 100};
  vFakeDraw dc;
  bool focused = true;
  bool captured = false;
  int32_t cursor = -1;
  std::string tip;
  vRect tipRect;
  bool tipShown = false;
  vRect caret;
  bool caretShown = false;
  // One entry a call, so a test can tell a single scroll from none or several.
  std::vector<vPoint> scrolls;
  int32_t invalidations = 0;
  struct Bar {
    // The maximum starts at -1 to tell a bar that was never set from one set to 0, which means no
    // range.
    int32_t maximum = -1, page = 0, position = 0;
  } bars[2];

  vSize clientSize() override { return size; }
  vDrawContext* measureContext() override { return &dc; }
  void invalidate(const vRect*, bool) override { ++invalidations; }
  void scrollWindow(int32_t dx, int32_t dy) override { scrolls.push_back({dx, dy}); }
  void setScrollBar(bool vertical, int32_t maximum, int32_t page, int32_t position) override {
    bars[vertical ? 1 : 0] = {maximum, page, position};
  }
  void setCaret(const vRect* box) override {
    // A null box hides the caret. The last box stays in the field, so check caretShown before
    // reading it.
    caretShown = box != nullptr;
    if (box) caret = *box;
  }
  bool hasFocus() override { return focused; }
  void setFocus() override { focused = true; }
  void captureMouse(bool on) override { captured = on; }
  void setCursor(int32_t index) override { cursor = index; }
  void setTip(const char* text, const vRect* rect) override {
    // The rectangle, not the text, decides whether the tip is shown. With a null rectangle tipRect
    // keeps its old value.
    tipShown = rect != nullptr;
    tip = text ? text : "";
    if (rect) tipRect = *rect;
  }
};

// A view that counts what the document windows would do.
struct TestView : vView {
  explicit TestView(FakeHost* h) : vView(h) {}
  void followLink(bool shift) override {
    ++followed;
    followedShift = shift;
  }
  // Lays everything out at once, so a test can check tops and heights right after the call that
  // asked for it.
  void relayout() override { relayoutAll(true); }
  int followed = 0;
  bool followedShift = false;
};

// A document in a view over a fake host, with helpers to build it.
struct Doc {
  // Styles 3 and 5 serve for text and tables; they are made first because every paragraph built
  // here points to one of them.
  Doc() : normal(styleOfKind(3)), tableStyle(styleOfKind(5)) {}

  // A null text gives a paragraph without children, to which a test adds its own runs, anchors or
  // marks.
  vParagraph* text(const char* t, vString* link = nullptr) {
    auto* p = new vParagraph(normal.get(), alignJustify, 0);
    if (t) p->addText(t, link, 0, nullptr);
    return p;
  }
  vParagraph* add(const char* t) { return view.addParagraph(text(t), true); }
  vTable* table(int32_t rows, int32_t columns) {
    auto* t = new vTable(tableStyle.get());
    // Rows are numbered from 1 in addTextCell, unlike the columns, which just follow the order of
    // the calls.
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 0; c < columns; ++c) t->addTextCell("x", r, 1, 1);
    return t;
  }
  std::string texts() {
    std::string out;
    for (int32_t i = 0; i < view.paragraphCount(); ++i) {
      if (i) out += "|";
      out += textOf(view.paragraphAt(i));
    }
    return out;
  }
  // Tops are the running sum of the heights, the document height their sum.
  void checkStack(const std::string& where) {
    // Three paragraphs 10 pixels high must have the tops 0, 10 and 20 and a document height of 30.
    // Any edit that changes a height without moving the paragraphs below fails here.
    int32_t y = 0;
    for (int32_t i = 0; i < view.paragraphCount(); ++i) {
      EXPECT_EQ(view.paragraphAt(i)->getTop(), y) << where << ": paragraph " << i;
      y += view.paragraphAt(i)->getHeight();
    }
    EXPECT_EQ(view.documentSize().height, y) << where;
  }
  void caretAt(int32_t paragraph, int32_t child, uint32_t offset) {
    vTextPos pos;
    vParagraph* p = view.paragraphAt(paragraph);
    // The paragraph is set before the element and offset, which are a place inside it.
    pos.setParagraph(p);
    pos.set(p->getChild(child), offset);
    view.setAnchor(pos);
  }

  // The order of these members matters: they are destroyed in reverse, so the view goes first,
  // then the host it points to, and last the styles its paragraphs use.
  std::unique_ptr<vParagraphStyle> normal, tableStyle;
  FakeHost host;
  TestView view{&host};
};

// Each test gets a new document, host and view from Doc. The global settings are null unless a
// test sets its own, so results do not depend on what ran before.
class ViewTest : public ::testing::Test, public Doc {
 protected:
  void SetUp() override {
    saved = theViewSettings;
    theViewSettings = nullptr;
  }
  void TearDown() override { theViewSettings = saved; }
  void checkStack(const std::string& where) { Doc::checkStack(where); }

  vViewSettings* saved = nullptr;
};

TEST_F(ViewTest, ScrollTable) {
  add("a");
  view.updateScrollBars();
  EXPECT_EQ(host.bars[1].maximum, 0) << "a short document has no range";
  EXPECT_EQ(view.onVScroll(sbLineDown), 0) << "and a line down moves nothing";

  for (int i = 0; i < 19; ++i) add("b");
  // 20 paragraphs of 10 pixels. With the window 100 high the document now has a scroll range.
  ASSERT_EQ(view.documentSize().height, 200);
  view.updateScrollBars();
  EXPECT_EQ(host.bars[1].maximum, 230) << "the end plus 30 pixels";
  EXPECT_EQ(host.bars[1].page, 100);
  // The rows run in order on one view, each starting where the one before stopped: 0, 30, 130,
  // 130, 100, 130, 40, 0, 0. Inserting or moving a row changes the expected values of those after
  // it.
  struct Case {
    const char* name;
    int32_t code, track, moved, position;
  };
  // The last position shows the document's end and 30 pixels: 200 + 30 - 100.
  const Case cases[] = {
      {"line down", sbLineDown, 0, 30, 30},          {"page down", sbPageDown, 0, 100, 130},
      {"clamped at the end", sbLineDown, 0, 0, 130}, {"line up", sbLineUp, 0, -30, 100},
      {"thumb beyond", sbThumbTrack, 999, 30, 130},  {"thumb", sbThumbTrack, 40, -90, 40},
      {"page up clamps", sbPageUp, 0, -40, 0},       {"unknown code", 7, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Emptied for each row, so the count below covers this step alone.
    host.scrolls.clear();
    EXPECT_EQ(view.onVScroll(c.code, c.track), c.moved) << c.name;
    EXPECT_EQ(view.getScrollY(), c.position) << c.name;
    if (c.moved) {
      ASSERT_EQ(host.scrolls.size(), 1u) << c.name;
      // The picture moves against the scroll position: 30 further down the document shifts the
      // window's contents by -30.
      EXPECT_EQ(host.scrolls[0].y, -c.moved) << c.name;
      EXPECT_EQ(host.bars[1].position, c.position) << c.name;
    } else {
      EXPECT_TRUE(host.scrolls.empty()) << c.name;
    }
  }
  // A taller window than the document puts the view back at the top.
  view.onVScroll(sbLineDown);
  // The line down left the position at 30. At a height of 400 the 200 pixels of text and the extra
  // 30 fit, so the old position is no longer valid.
  host.size.height = 400;
  view.updateScrollBars();
  EXPECT_EQ(view.getScrollY(), 0);
  EXPECT_EQ(host.bars[1].maximum, 0);
}

TEST_F(ViewTest, ParagraphAtTopsAboveAndBelow) {
  vParagraph* a = add("a");
  vParagraph* b = add("b");
  // The two paragraphs cover y 0 to 9 and 10 to 19, which gives the edges tried below.
  ASSERT_EQ(b->getTop(), 10);
  EXPECT_EQ(view.paragraphAtY(10), b) << "exactly at a top: that paragraph";
  EXPECT_EQ(view.paragraphAtY(9), a);
  EXPECT_EQ(view.paragraphAtY(0), a);
  EXPECT_EQ(view.paragraphAtY(-1), nullptr) << "above the first";
  EXPECT_EQ(view.paragraphAtY(19), b);
  EXPECT_EQ(view.paragraphAtY(20), nullptr) << "below the last one's bottom";
  vRect r;
  EXPECT_TRUE(view.paragraphRect(b, r));
  // Starts at the paragraph's top but runs to the right and bottom of the 200 by 100 client area,
  // not to the paragraph's own bottom at 20.
  EXPECT_EQ(r, (vRect{0, 10, 200, 100}));
  EXPECT_FALSE(view.paragraphRect(nullptr, r));
}

TEST_F(ViewTest, TableWithoutCellsIsRefused) {
  add("a");
  // A refused paragraph is reported by null, and the count must stay as it was.
  EXPECT_EQ(view.addParagraph(new vTable(tableStyle.get()), true), nullptr);
  EXPECT_EQ(view.paragraphCount(), 1);
  EXPECT_NE(view.addParagraph(table(2, 2), true), nullptr);
  EXPECT_EQ(view.paragraphCount(), 2);
  checkStack("after the table");
}

TEST_F(ViewTest, HiddenFieldsThenTheWidestIsRecomputed) {
  vViewSettings settings;
  // These settings live only as long as the test body. TearDown puts the saved pointer back before
  // the fixture's view is destroyed.
  theViewSettings = &settings;
  view.setEditable(true);
  // A line that does not wrap, as wide as the window: the marker makes it
  // wider than the document.
  vParagraph* p = text(nullptr);
  // Without wrapping the marker has to widen the line; with it the marker could go to a new line
  // and leave the width alone.
  p->setNoWrap(true);
  p->addText(std::string(38, 'a').c_str(), nullptr, 0, nullptr);
  p->addField("value", 3, nullptr);
  view.addParagraph(p, true);
  add("b");
  const int32_t before = p->getWidth();
  // Sets the document to the width without the marker, so the later comparison holds only if the
  // width really was recomputed.
  view.setDocumentSize({before, view.documentSize().height});
  EXPECT_FALSE(view.hiddenFieldsShown());
  view.toggleHiddenFields();
  EXPECT_TRUE(view.hiddenFieldsShown());
  EXPECT_GT(p->getWidth(), before) << "the marker now takes room";
  view.updateScrollBars();
  EXPECT_EQ(view.documentSize().width, p->getWidth()) << "the widest recomputed";
  checkStack("after showing");
  view.toggleHiddenFields();
  // Hiding the marker again must give back exactly the room it took.
  EXPECT_EQ(p->getWidth(), before);
}

TEST_F(ViewTest, DragForwardAndBackUnselects) {
  add("abcdefghij klmnop");
  add("qrstuvwxyz");
  // The text begins at x 15, so a press at 10 falls before the first letter and the drag starts at
  // offset 0.
  view.beginDrag({10, 5}, false, false);
  EXPECT_TRUE(host.captured);
  // Nine letters of 5 pixels after the start at 15 end at x 60, and y 15 lies in the second
  // paragraph.
  view.dragTo({60, 15});
  EXPECT_TRUE(view.hasSelection());
  EXPECT_EQ(textOf(view.paragraphAt(0), true), "abcdefghij klmnop");
  EXPECT_EQ(textOf(view.paragraphAt(1), true), "qrstuvwxy");
  // Now x 35 is four letters into the first paragraph. The second must lose its selection, since
  // each drag step replaces the last one's range.
  view.dragTo({35, 5});
  EXPECT_EQ(textOf(view.paragraphAt(0), true), "abcd");
  EXPECT_EQ(textOf(view.paragraphAt(1), true), "");
  view.dragTo({10, 5});
  EXPECT_FALSE(view.hasSelection()) << "dragging back to the start unselects";
  view.endDrag();
  EXPECT_FALSE(host.captured);
  EXPECT_EQ(view.lastDragEnd(), (vPoint{10, 5}));
}

TEST_F(ViewTest, ShiftDragExtendsFromTheLastEndAfterScrolling) {
  for (int i = 0; i < 30; ++i) add("abcdefghij");
  view.beginDrag({10, 5}, false, false);
  // The end at x 40 is five letters in. It is kept as the starting point for a later press with
  // Shift.
  view.dragTo({40, 5});
  view.endDrag();
  EXPECT_EQ(textOf(view.paragraphAt(0), true), "abcde");
  view.onVScroll(sbThumbTrack, 100);
  // Shift+press in paragraph 12 (document y 125): from the old end on.
  view.beginDrag({40, 25}, true, false);
  view.endDrag();
  // The first five letters stay selected and the extension adds the rest of this paragraph.
  EXPECT_EQ(textOf(view.paragraphAt(0), true), "abcdefghij");
  EXPECT_EQ(textOf(view.paragraphAt(12), true), "abcde");
  // The end is kept in document coordinates, 25 + 100 = 125, so later scrolling does not shift it.
  EXPECT_EQ(view.lastDragEnd(), (vPoint{40, 125}));
}

TEST_F(ViewTest, ObjectPressPutsTheCaretOnTheObject) {
  view.setCaretMode(true);
  vParagraph* p = text("ab");
  p->addRule(nullptr);
  view.addParagraph(p, true);
  vPoint at{0, 0};
  // The text starts at 15 (half the indent and the first line's indent);
  // the rule follows "ab".
  at = {15 + 2 * 5 + 3, 5};
  EXPECT_TRUE(view.onLButtonDown(at, false));
  EXPECT_EQ(view.getAnchor().getElement(), p->getChild(1));
  // The position is behind the object, at offset 1, while the object itself is selected.
  EXPECT_EQ(view.getAnchor().getOffset(), 1u);
  EXPECT_EQ(view.getCaretHeight(), 0) << "no caret on the object";
  EXPECT_FALSE(host.caretShown);
  EXPECT_TRUE(p->getChild(1)->isSelected());
  EXPECT_TRUE(view.hasSelection());
}

TEST_F(ViewTest, LinkPressReadOnlyFollowsEditablePlacesTheCaret) {
  struct Case {
    bool editable;
    bool handled;
    int followed;
  };
  // The same press on the same link gives opposite results: read-only it is handled and followed,
  // editable it returns false and nothing is followed.
  for (const Case& c : {Case{false, true, 1}, Case{true, false, 0}}) {
    TestView v(&host);
    v.setEditable(c.editable);
    v.addParagraph(text("link", new vString("/1/2")), true);
    EXPECT_EQ(v.onLButtonDown({15, 5}, true), c.handled) << c.editable;
    EXPECT_EQ(v.followed, c.followed) << c.editable;
    if (c.followed) {
      // The second argument of the press is the Shift state and has to reach followLink unchanged.
      EXPECT_TRUE(v.followedShift);
      EXPECT_EQ(v.getHotLink().getElement(), v.paragraphAt(0)->getChild(0));
      EXPECT_TRUE(v.paragraphAt(0)->getChild(0)->getLink()->isFocused());
    }
  }
}

TEST_F(ViewTest, TabWrapsBothWaysAndEnterFollows) {
  view.addParagraph(text("first", new vString("/1/1")), true);
  add("plain");
  view.addParagraph(text("last", new vString("/1/3")), true);
  vElement* first = view.paragraphAt(0)->getChild(0);
  vElement* last = view.paragraphAt(2)->getChild(0);
  struct Case {
    bool shift;
    vElement* expected;
  };
  // From the caret, which stands on the first link: the next is the last,
  // then round to the first; backwards round the other way.
  const Case walk[] = {{false, last}, {false, first}, {false, last}, {true, first}, {true, last}};
  for (const Case& c : walk) {
    EXPECT_TRUE(view.handleNavigationKey(vkTab, c.shift, false));
    EXPECT_EQ(view.getHotLink().getElement(), c.expected) << c.shift;
  }
  // Focus moves with the hot link, so the link left behind must have lost it.
  EXPECT_TRUE(last->getLink()->isFocused());
  EXPECT_FALSE(first->getLink()->isFocused());
  EXPECT_TRUE(view.handleNavigationKey(vkReturn, false, false));
  EXPECT_EQ(view.followed, 1);
  view.setEditable(true);
  EXPECT_FALSE(view.handleNavigationKey(vkTab, false, false)) << "editable: left to typing";
  EXPECT_FALSE(view.handleNavigationKey(vkReturn, false, false));
}

TEST_F(ViewTest, TipIsAtLeast150Wide) {
  // Narrower than the tip's least width, so that the 150 cannot come from the window.
  host.size = {100, 100};
  auto* p = text(nullptr);
  vTextRun* run = p->addText("go", new vString("/1/1"), 0, nullptr);
  run->getLink()->setTip("the tip");
  p->addText(" plain text", nullptr, 0, nullptr);
  view.addParagraph(p, true);
  // The two letters of "go" cover x 15 to 25, so 18 is on the link.
  EXPECT_TRUE(view.updateTip({18, 5}));
  EXPECT_EQ(host.cursor, int32_t(cursorLink));
  ASSERT_TRUE(host.tipShown);
  EXPECT_EQ(host.tip, "the tip");
  // The tip area is 150 wide although the link takes 10 pixels, and it reaches 5 pixels above and
  // below the line of 10.
  EXPECT_EQ(host.tipRect, (vRect{0, -5, 150, 15}));
  // Moving on to plain text must hide the tip as well as change the cursor; x 40 is past the
  // link's end at 25.
  EXPECT_TRUE(view.updateTip({40, 5}));
  EXPECT_EQ(host.cursor, int32_t(cursorText));
  EXPECT_FALSE(host.tipShown);
  EXPECT_FALSE(view.updateTip({150, 5})) << "outside the client area";
}

TEST_F(ViewTest, CaretIsFourPixelsAndNoneWithoutFocus) {
  view.setCaretMode(true);
  add("abc");
  caretAt(0, 0, 2);
  view.updateCaret(false);
  ASSERT_TRUE(host.caretShown);
  // The left edge is 15 plus two letters of 5 pixels, and 25 + 4 gives the right edge.
  EXPECT_EQ(host.caret, (vRect{25, 0, 29, 9})) << "4 wide, line height - 1";
  EXPECT_EQ(view.getCaretHeight(), 9);
  // Losing focus sends the host a null box and sets the height to 0, although the text position
  // itself is unchanged.
  host.focused = false;
  view.updateCaret(false);
  EXPECT_EQ(view.getCaretHeight(), 0);
  EXPECT_FALSE(host.caretShown);
}

TEST_F(ViewTest, Typing) {
  // Each row gives a document, a caret, one key and the resulting text. In ch, 0 stands for Delete
  // and '\r' for Enter. Paragraphs are joined by "|" in the expected text, and the cells of a
  // table by a tab.
  struct Case {
    const char* name;
    std::function<void(Doc&)> build; // the document and the caret
    uint32_t ch;
    int32_t mode;
    std::string expected;
  };
  const Case cases[] = {
      {"Delete at the end of the last paragraph changes nothing",
       [](Doc& t) {
         t.add("ab");
         t.caretAt(0, 0, 2);
       },
       0, 0, "ab"},
      {"Delete at the end of an empty paragraph before a table removes it",
       [](Doc& t) {
         // An empty paragraph has no child to put the caret in, so an empty position is used,
         // which the view takes as the start of the document.
         t.add(nullptr);
         t.view.addParagraph(t.table(1, 2), true);
         t.view.setAnchor(vTextPos());
       },
       0, 0, "x\tx"},
      {"Delete at the end of a paragraph with text before a table does nothing",
       [](Doc& t) {
         // Differs from the row above only in having text: removing the paragraph would lose it,
         // and text cannot be joined to a table.
         t.add("ab");
         t.view.addParagraph(t.table(1, 2), true);
         t.caretAt(0, 0, 2);
       },
       0, 0, "ab|x\tx"},
      {"Delete joins the next paragraph",
       [](Doc& t) {
         t.add("ab");
         t.add("cd");
         t.caretAt(0, 0, 2);
       },
       0, 0, "abcd"},
      {"Enter at a table's start adds a paragraph before it",
       [](Doc& t) {
         t.view.addParagraph(t.table(1, 2), true);
         t.view.setAnchor(vTextPos());
       },
       '\r', 0, "|x\tx"},
      {"Enter mid-paragraph keeps the text before",
       [](Doc& t) {
         // Offset 4 is behind the blank, so the blank stays with the first paragraph and the new
         // one begins with "def".
         t.add("abc def");
         t.caretAt(0, 0, 4);
       },
       '\r', 0, "abc |def"},
      {"Enter at the start of a later element moves from it on",
       [](Doc& t) {
         // The caret stands between two runs, so the second run moves as a whole and the first is
         // not cut.
         auto* p = t.text("abc");
         p->addText("def", new vString("/1/1"), 0, nullptr);
         t.view.addParagraph(p, true);
         t.caretAt(0, 1, 0);
       },
       '\r', 0, "abc|def"},
      {"a quote opens a guillemet",
       [](Doc& t) {
         // The quote opens even right after a letter: what counts is whether a guillemet before it
         // is still open, not the neighbouring character.
         t.add("ab");
         t.caretAt(0, 0, 2);
       },
       '"', 3, "ab\xAB"},
      {"a quote after an open guillemet closes it",
       [](Doc& t) {
         // The literal is split because a hex escape takes in every hex digit after it, and "a"
         // and "b" are such digits. The guillemet is one byte, so offset 3 is the end of the text.
         t.add(
             "\xAB"
             "ab");
         t.caretAt(0, 0, 3);
       },
       '"', 3,
       "\xAB"
       "ab\xBB"},
      {"a quote after a closed pair opens again",
       [](Doc& t) {
         // Four bytes: guillemet, letter, guillemet and blank. The pair is complete, so the next
         // quote starts a new one.
         t.add(
             "\xAB"
             "a\xBB ");
         t.caretAt(0, 0, 4);
       },
       '"', 3,
       "\xAB"
       "a\xBB \xAB"},
      {"mode 0 keeps the quote",
       [](Doc& t) {
         t.add("ab");
         t.caretAt(0, 0, 2);
       },
       '"', 0, "ab\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A document of its own for each row, so no text, caret or selection carries over.
    Doc t;
    t.view.setEditable(true);
    t.view.setCaretMode(true);
    c.build(t);
    // The key counts as handled even in the rows where the text stays the same.
    EXPECT_TRUE(t.view.typeChar(c.ch, c.mode));
    EXPECT_EQ(t.texts(), c.expected);
    t.checkStack("after typing");
    vTextPos caret = t.view.getAnchor();
    // Delete and Enter remove, join and split paragraphs; the caret must not be left on one that
    // is no longer in the view.
    EXPECT_GE(t.view.indexOf(caret.getParagraph()), 0) << "the caret stays in the document";
  }
}

TEST_F(ViewTest, TwoL0AnchorsBecomeOne) {
  vParagraph* p = text(nullptr);
  p->addAnchor("l0");
  p->addText("text", nullptr, 0, nullptr);
  p->addAnchor("l0");
  view.addParagraph(p, true);
  view.numberHeadings();
  int l0 = 0;
  // The type is tested before the cast, which is valid only for anchors. The test would accept
  // other anchors beside the one "l0".
  for (int32_t k = 0; k < p->getChildCount(); ++k)
    if (p->getChild(k)->getType() == etAnchor &&
        static_cast<vAnchor*>(p->getChild(k))->getName() == vString("l0"))
      ++l0;
  EXPECT_EQ(l0, 1);
  // The anchor that remains is the one at the paragraph's start, ahead of the text.
  EXPECT_EQ(p->getChild(0)->getType(), etAnchor);
}

using test_text::bytesOf;

TEST_F(ViewTest, SaveHtmlGoldenBytes) {
  // Paragraphs of the normal kind (indent 10: four blanks) join with <BR>;
  // without contents the frame is not written and only the paragraph is
  // closed.
  add("a");
  add("b");
  {
    // Saved before any paragraph becomes a heading, so this is the output without contents, frame
    // or anchors.
    vMemStream out;
    EXPECT_TRUE(view.saveHtml(&out, false));
    EXPECT_EQ(bytesOf(out),
              "<P ALIGN=justify>&nbsp;&nbsp;&nbsp;&nbsp;a<BR>&nbsp;&nbsp;&nbsp;&nbsp;b</P>");
  }
  // With contents: the heading gets "h1" at its start (before the "l0" put
  // into the first paragraph), the contents entry links to it and is closed
  // by the next block, and the document's end is written.
  view.paragraphAt(0)->setContents(1, false);
  {
    vMemStream out;
    EXPECT_TRUE(view.saveHtml(&out, true));
    EXPECT_EQ(bytesOf(out),
              "<P ALIGN=justify>&nbsp;&nbsp;&nbsp;&nbsp;"
              "<A HREF=\"#h1\" TYPE=a TARGET=_self>a</A></P>"
              "<P ALIGN=justify>&nbsp;&nbsp;&nbsp;&nbsp;<A NAME=\"h1\"></A><A NAME=\"l0\"></A>a"
              "<BR>&nbsp;&nbsp;&nbsp;&nbsp;b</P></BODY></HTML>");
  }
  // A document of anchors only writes nothing.
  Doc anchors;
  anchors.view.addParagraph(anchors.text(nullptr), true)->addAnchor("x");
  vMemStream out;
  // Saving succeeds even though no byte is written, so an empty result is not an error.
  EXPECT_TRUE(anchors.view.saveHtml(&out, false));
  EXPECT_EQ(out.getContentSize(), 0u);
}

TEST_F(ViewTest, AnchorPlaceSurvivesRelayoutAtAnotherWidth) {
  std::string words;
  for (int i = 0; i < 40; ++i) words += "w" + std::to_string(i) + " ";
  vParagraph* first = add(words.c_str());
  // This is the anchor from which the offset is counted, at character 0 of the document.
  first->insertChild(new vAnchor("start"), 0);
  add(words.c_str());
  vParagraph* third = add(words.c_str());
  third->insertChild(new vAnchor("h5"), 0); // a heading anchor is passed over
  add(words.c_str());
  // The caret on the 'w' of "w7" of the fourth paragraph.
  vParagraph* fourth = view.paragraphAt(3);
  vTextPos pos;
  pos.setParagraph(fourth);
  fourth->positionAtChar(&pos, int32_t(words.find("w7")));
  // The position's offset is relative to its element, so the characters before that element in the
  // paragraph are added.
  const int32_t offsetIn = fourth->charOffsetOf(pos.getElement()) + int32_t(pos.getOffset());
  int32_t offset = 0;
  vAnchor* a = view.anchorOfPosition(pos, offset);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->getName().c_str(), "start");
  // The words take 10 * 3 + 30 * 4 = 150 characters, so the three paragraphs before add 450.
  // Anchors and paragraph ends count for nothing.
  EXPECT_EQ(offset, 3 * int32_t(words.size()) + offsetIn);

  // Narrower than before, so lines break elsewhere and pixel positions change. Only a place
  // counted in characters can be found again.
  host.size.width = 130;
  view.relayoutAll(true);
  checkStack("after the relayout");
  vTextPos back;
  view.positionFromAnchor(back, "start", offset);
  ASSERT_EQ(back.getParagraph(), fourth);
  vString after;
  back.textAround(after, false);
  // Compares the text at the restored place, which does not depend on how the runs were divided by
  // the new layout.
  EXPECT_EQ(std::string(after.c_str()).substr(0, 2), "w7") << "the same character";
}

TEST_F(ViewTest, GoToAnchorLandsOnTheHeading) {
  for (int i = 0; i < 30; ++i) add("line");
  view.paragraphAt(20)->insertChild(new vAnchor("here"), 0);
  // Kept to show that the empty name only scrolls to the top, while a found name moves the caret
  // too.
  vTextPos before = view.getAnchor();
  view.goToAnchor("");
  EXPECT_EQ(view.getScrollY(), 0);
  EXPECT_TRUE(view.getAnchor() == before) << "an empty name leaves the caret";
  view.goToAnchor("here");
  // Paragraph 20 has its top at 20 * 10 = 200. The 300 pixel document allows positions up to 230,
  // so the target is not clamped.
  EXPECT_EQ(view.getScrollY(), 200);
  EXPECT_EQ(view.getAnchor().getParagraph(), view.paragraphAt(20));
}

TEST_F(ViewTest, ResizeKeepsTheTopParagraphAtItsOffset) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word ";
  for (int i = 0; i < 10; ++i) add(words.c_str());
  view.updateScrollBars();
  // Stops 7 pixels inside paragraph 4, so that the test sees the difference between keeping the
  // offset and jumping to the paragraph's top.
  view.onVScroll(sbThumbTrack, view.paragraphAt(4)->getTop() + 7);
  vParagraph* top = view.paragraphAtY(view.getScrollY());
  ASSERT_EQ(top, view.paragraphAt(4));
  // A narrower window makes the paragraphs above taller, so keeping the old scroll position would
  // show other text.
  host.size.width = 120;
  view.afterResize();
  EXPECT_EQ(view.getScrollY() - top->getTop(), 7);
  checkStack("after the resize");
}

TEST_F(ViewTest, TreeFoldingHidesDeeperParagraphs) {
  vParagraph* root = text(nullptr);
  // The mark's number is the depth. The leaf at 2 follows the root at 1 and so belongs under it.
  root->addChild(new vTreeItemElement(1));
  root->addText("root", nullptr, 0, nullptr);
  view.addParagraph(root, true);
  vParagraph* leaf = text(nullptr);
  leaf->addChild(new vTreeItemElement(2));
  leaf->addText("leaf", nullptr, 0, nullptr);
  view.addParagraph(leaf, true);
  // Folds every item, which leaves the root as the only paragraph that takes up height.
  view.setAllParagraphsFlag(false);
  EXPECT_EQ(view.documentSize().height, root->getHeight()) << "folded";
  vTextPos pos;
  // The paragraph alone is enough to say which item to toggle; no element or offset is set.
  pos.setParagraph(root);
  view.toggleExpanded(pos);
  EXPECT_EQ(view.documentSize().height, root->getHeight() + leaf->getHeight()) << "unfolded";
  checkStack("unfolded");
}

// A seeded random walk of clicks, drags, keys and scrolls: the tops stay the
// running sum of heights, the scroll position within its range, and the
// selection summary says what the paragraphs hold.
TEST_F(ViewTest, RandomWalkKeepsTheInvariants) {
  // Differs from run to run. To repeat a failure, put the seed printed by the trace here.
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Gives 0 to n - 1, so pick(2) serves as a random flag.
  auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
  view.setCaretMode(true);
  view.setEditable(true);
  for (int i = 0; i < 25; ++i) {
    // True for 3, 10, 17 and 24: four tables among 21 text paragraphs, so the walk also meets the
    // rules for tables.
    if (i % 7 == 3) {
      view.addParagraph(table(2, 2), true);
    } else {
      std::string t;
      // Counts down to 0 inclusive, giving 1 to 30 words, so no paragraph starts out empty.
      for (int w = pick(30); w >= 0; --w) t += "word" + std::to_string(pick(100)) + " ";
      add(t.c_str());
    }
  }
  const uint32_t keys[] = {vkLeft, vkRight, vkUp, vkDown, vkHome, vkEnd, vkPrior, vkNext};
  for (int step = 0; step < 400; ++step) {
    // From -30 to 229 across and -30 to 129 down, so presses also land outside the first 200 by
    // 100 client area.
    const vPoint at{pick(260) - 30, pick(160) - 30};
    switch (pick(8)) {
      case 0:
        view.onLButtonDown(at, pick(2));
        break;
      case 1:
        view.beginDrag(at, pick(2), pick(2));
        view.dragTo({pick(200), pick(100)});
        // The tick may lie outside the window, the case in which a drag goes on without new mouse
        // moves.
        view.dragTick({pick(260) - 30, pick(160) - 30});
        view.endDrag();
        break;
      case 2:
        view.handleNavigationKey(keys[pick(8)], pick(2), pick(2));
        break;
      case 3:
        view.onVScroll(pick(6), pick(600));
        break;
      case 4:
        view.typeChar(uint32_t('a' + pick(26)), 0);
        break;
      case 5:
        // One time in three Enter, otherwise Delete, so paragraphs are joined and removed as well
        // as split.
        view.typeChar(pick(3) == 0 ? '\r' : 0, 0);
        break;
      case 6:
        view.onLButtonDblClk(at);
        break;
      case 7:
        host.size.width = 60 + pick(300);
        // Both calls come before the checks, so that tops, heights and scroll range belong to the
        // new width of 60 to 359.
        view.afterResize();
        view.relayoutAll(true);
        break;
    }
    checkStack("step " + std::to_string(step));
    EXPECT_GE(view.getScrollY(), 0);
    EXPECT_LE(view.getScrollY(), view.maxScrollY()) << "step " << step;
    // Gathered from the paragraphs themselves, independently of what the view remembers, so a flag
    // left behind by any action shows up.
    bool any = false;
    for (int32_t k = 0; k < view.paragraphCount(); ++k) any |= view.paragraphAt(k)->isSelected();
    EXPECT_EQ(view.hasSelection(), any) << "step " << step;
    // Stops at the first broken step, since the steps after it would only repeat the same failure.
    if (HasFailure()) break;
  }
}

TEST_F(ViewTest, PanningTicks) {
  add("short");
  {
    // One paragraph of 10 pixels fits into the window of 100, so there is no range to pan over.
    vAutoScroll none(&view, {100, 50});
    EXPECT_FALSE(none.canStart()) << "nothing to scroll: no panning";
  }
  for (int i = 0; i < 100; ++i) add("line");
  view.updateScrollBars();
  // The second point is where panning starts; direction and speed come from the mouse's distance
  // to it.
  vAutoScroll pan(&view, {100, 50});
  ASSERT_TRUE(pan.canStart());
  EXPECT_TRUE(pan.canScrollVertically());
  EXPECT_FALSE(pan.canScrollHorizontally());
  EXPECT_EQ(pan.markerCell(), 52) << "vertical only";
  struct Case {
    const char* name;
    vPoint mouse;
    vPanDirection direction;
    int32_t scrolled;
  };
  // The rows agree with one pixel a tick for each full 8 pixels of distance: 16 gives 2, 7 gives 0
  // and 40 gives 5. They share one view, so the last row starts at 2 and can go back only 2 of its
  // 5.
  const Case cases[] = {
      {"16 down: 2 a tick", {100, 66}, panDown, 2},
      {"7 down: a direction, no scrolling", {100, 57}, panDown, 0},
      {"within 4: neutral", {104, 46}, panNeutral, 0},
      {"sideways without a horizontal bar: the cursor only", {140, 50}, panRight, 0},
      {"40 up: 5 a tick, stopped at the top", {100, 10}, panUp, -2},
  };
  for (const Case& c : cases) {
    const int32_t before = view.getScrollY();
    EXPECT_EQ(pan.tick(c.mouse), c.direction) << c.name;
    // Measured from the position before the tick, so what is checked is the real movement after
    // clamping.
    EXPECT_EQ(view.getScrollY() - before, c.scrolled) << c.name;
  }
}

} // namespace
