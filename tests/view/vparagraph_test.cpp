// Paragraph measuring, line breaking, justified drawing, hit testing and
// caret placement on the fake metrics: a font of height 10 is 5 pixels a
// character (6 in bold), 8 of ascent, 10 high.
#include "view/vparagraph.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "view/vtextrun.h"
#include "view/vviewsettings.h"
#include "paragraph_test_util.h"

namespace {

vTextRun* run(vParagraphStyle& s, const char* text, uint8_t bits = 0) {
  auto* r = new vTextRun(text, s.font(bits), 0);
  r->setAttributes(bits);
  return r;
}

// Lays the paragraph out for a layout width; the texts of its lines.
std::vector<std::string> lines(vParagraph& p, vDrawContext& dc, int32_t w) {
  p.measure(&dc, nullptr);
  p.setLayoutWidth(w);
  p.layout(&dc, nullptr);
  std::vector<std::string> out;
  for (int32_t i = 0; i < p.getChildCount(); ++i) {
    vElement* e = p.getChild(i);
    if (size_t(e->getLine()) >= out.size()) out.resize(size_t(e->getLine()) + 1);
    vString t;
    e->getText(t, false);
    out[size_t(e->getLine())] += t.c_str();
  }
  return out;
}

TEST(Paragraph, EmptyAndMonospaced) {
  vFakeDraw dc;
  auto normal = styleOfKind(3);
  vParagraph empty(normal.get());
  empty.measure(&dc, nullptr);
  EXPECT_EQ(empty.getHeight(), 10) << "one style line";
  EXPECT_EQ(empty.length(), 1);
  EXPECT_EQ(empty.getAlignment(), alignJustify);
  EXPECT_EQ(empty.getFirstIndent(), 10);

  // Monospaced: one line up to the line break, however narrow; at least the
  // layout width wide.
  auto mono = styleOfKind(6);
  vParagraph p(mono.get());
  p.addChild(run(*mono, "aaaa bbbb cccc"));
  p.addChild(new vLineBreak(mono->font(0), 0));
  p.addChild(run(*mono, "dd"));
  EXPECT_EQ(lines(p, dc, 20), (std::vector<std::string>{"aaaa bbbb cccc\r\n", "dd"}));
  EXPECT_EQ(p.getWidth(), 14 * 5 + 5 + 10);
  EXPECT_EQ(p.getHeight(), 20);
  p.setLayoutWidth(500);
  p.layout(&dc, nullptr);
  EXPECT_EQ(p.getWidth(), 500);
}

TEST(Paragraph, LongWordsOverflowAndWordsMoveWhole) {
  vFakeDraw dc;
  auto centred = styleOfKind(2);
  struct Case {
    std::vector<const char*> runs;
    std::vector<uint8_t> bits;
    int32_t width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // The first word is wider than the line: split after it, overflowing.
      {{"abcdefghij klm"}, {0}, 40, {"abcdefghij ", "klm"}},
      // No blank at all: placed whole, overflowing.
      {{"abcdefghijklm"}, {0}, 40, {"abcdefghijklm"}},
      // A word of a plain and a bold part moves to the next line whole.
      {{"aaa ", "bb", "cc dd"}, {0, attrBold, 0}, 50, {"aaa ", "bbcc dd"}},
      // Ordinary breaking at the last blank that fits.
      {{"aa bb cc dd ee ff"}, {0}, 80, {"aa bb cc dd ", "ee ff"}},
  };
  for (const Case& c : cases) {
    vParagraph p(centred.get());
    for (size_t i = 0; i < c.runs.size(); ++i) p.addChild(run(*centred, c.runs[i], c.bits[i]));
    EXPECT_EQ(lines(p, dc, c.width), c.lines) << c.runs[0] << " at " << c.width;
  }
}

class JustifiedParagraph : public ::testing::Test {
 protected:
  void SetUp() override {
    p.addChild(run(*style, "aa bb cc dd ee ff"));
    lines(p, dc, 80);
    p.setFirstIndent(0);
  }
  std::unique_ptr<vParagraphStyle> style = styleOfKind(3);
  vParagraph p{style.get()};
  vFakeDraw dc;
};

TEST_F(JustifiedParagraph, DrawsJustifiedLinesButNotTheLast) {
  ASSERT_EQ(p.getChildCount(), 2);
  vRect rect{0, 0, 80, 100};
  p.draw(&dc, &rect, false);
  std::vector<std::pair<std::string, int32_t>> texts;
  for (const auto& op : dc.ops)
    if (op.kind == vFakeDraw::Op::opText) texts.push_back({op.text, op.rect.left});
  // Box from 5 to 75: 10 extra pixels over 4 blanks, 3 gaps of 3 and one
  // more pixel on the first.
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"aa ", 5}, {"bb ", 24}, {"cc ", 42}, {"dd ", 60}, {"ee ff", 5}};
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(texts[4].first, "ee ff") << "the last line is drawn as one piece";
}

TEST_F(JustifiedParagraph, HitTestAndCaretFollowTheDrawing) {
  vTextPos pos;
  struct Hit {
    int32_t x, y;
    int32_t child;
    uint32_t offset;
  };
  const Hit hits[] = {
      {26, 3, 0, 3},  // inside "bb " after the justified first gap
      {1, 12, 1, 0},  // left of the second line: its first child at 0
      {70, 12, 1, 5}, // right of the last line: the end of its last child
      {78, 3, 0, 12}, // right of the first line: the end of that line
  };
  for (const Hit& h : hits) {
    ASSERT_TRUE(p.hitTest(h.x, h.y, 80, &pos, &dc, false)) << h.x << "," << h.y;
    EXPECT_EQ(pos.getElement(), p.getChild(h.child)) << h.x << "," << h.y;
    EXPECT_EQ(pos.getOffset(), h.offset) << h.x << "," << h.y;
  }
  EXPECT_FALSE(p.hitTest(1, 12, 80, &pos, &dc, true)) << "exact: nothing beside the text";

  // The caret stands where the drawing put each character.
  vRect caret;
  vTextPos at;
  at.set(p.getChild(0), 6);
  EXPECT_EQ(p.caretPoint(caret, 80, at, &dc), 10);
  EXPECT_EQ(caret.left, 42);
  EXPECT_EQ(caret.top, 0);
  at.set(p.getChild(1), 2);
  p.caretPoint(caret, 80, at, &dc);
  EXPECT_EQ(caret.left, 15);
  EXPECT_EQ(caret.top, 10);
  // And a hit at the caret's x gives the same position back.
  for (uint32_t k = 0; k < 12; ++k) {
    at.set(p.getChild(0), k);
    p.caretPoint(caret, 80, at, &dc);
    ASSERT_TRUE(p.hitTest(caret.left + 1, 3, 80, &pos, &dc, false));
    EXPECT_EQ(pos.getOffset(), k) << "offset " << k;
  }
  int32_t line = 0, column = 0;
  at.set(p.getChild(1), 3);
  p.lineAndColumn(at, line, column);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 4);
  EXPECT_EQ(p.elementTop(p.getChild(1)), 10);
}

TEST(Paragraph, CaretKeysAndMerging) {
  vFakeDraw dc;
  auto s = styleOfKind(3);
  vParagraph p(s.get());
  p.addChild(run(*s, "ab"));
  p.addChild(run(*s, "cd"));
  p.addChild(run(*s, ""));
  // Measuring with a position merges equal runs and drops empty ones,
  // keeping the position on its character.
  vTextPos pos;
  pos.set(p.getChild(1), 1);
  p.measure(&dc, &pos);
  ASSERT_EQ(p.getChildCount(), 1);
  EXPECT_EQ(pos.getElement(), p.getChild(0));
  EXPECT_EQ(pos.getOffset(), 3u);

  p.addChild(new vLineBreak(s->font(0), 0));
  p.addChild(run(*s, "ef", attrBold));
  p.measure(&dc, nullptr);
  struct Case {
    uint32_t key;
    int32_t fromChild;
    uint32_t fromOffset;
    bool handled;
    int32_t toChild;
    uint32_t toOffset;
  };
  const Case cases[] = {
      {keyEnd, 0, 0, true, 2, 2},  {keyHome, 2, 1, true, 0, 0},   {keyRight, 0, 4, true, 2, 0},
      {keyLeft, 2, 0, true, 1, 0}, {keyRight, 2, 2, false, 2, 2}, {keyLeft, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    pos.set(p.getChild(c.fromChild), c.fromOffset);
    EXPECT_EQ(p.moveCaret(c.key, &pos), c.handled) << c.key << " from " << c.fromChild;
    EXPECT_EQ(pos.getElement(), p.getChild(c.toChild)) << c.key << " from " << c.fromChild;
    EXPECT_EQ(pos.getOffset(), c.toOffset) << c.key << " from " << c.fromChild;
  }
}

} // namespace
