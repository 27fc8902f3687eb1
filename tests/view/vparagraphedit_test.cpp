// Paragraph content and editing on the fake metrics (a font of height 10 is
// 5 pixels a character): inserting at the caret, character input, cloning
// and merging, selection across paragraphs, links, anchors, attributes,
// card fields, search marks, soft page breaks and portions; and a seeded
// model test of editing against plain strings.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/test_seed.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"
#include "paragraph_test_util.h"

namespace {

// The children's texts, one string each.
std::vector<std::string> pieces(vParagraph& p) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < p.getChildCount(); ++i) out.push_back(textOf(p.getChild(i)));
  return out;
}

class Editing : public ::testing::Test {
 protected:
  std::unique_ptr<vParagraphStyle> style = styleOfKind(3);
  vFakeDraw dc;
};

TEST_F(Editing, InsertingAndTypingAtTheCaret) {
  vParagraph p(style.get());
  p.addText("abcdef", nullptr, 0, nullptr);
  vTextPos pos;
  pos.set(p.getChild(0), 3);
  p.addText("XY", nullptr, 0, &pos);
  EXPECT_EQ(pieces(p), (std::vector<std::string>{"abc", "XY", "def"}));
  EXPECT_EQ(pos.getElement(), p.getChild(1));
  EXPECT_EQ(pos.getOffset(), 2u);

  // Enter after the third letter: the letters, a break, the rest; the
  // caret before the break.
  vParagraph q(style.get());
  q.addText("abcdef", nullptr, 0, nullptr);
  pos.set(q.getChild(0), 3);
  q.typeChar('\r', &pos, &dc);
  EXPECT_EQ(pieces(q), (std::vector<std::string>{"abc", "\r\n", "def"}));
  EXPECT_EQ(pos.getElement(), q.getChild(1));
  EXPECT_EQ(pos.getOffset(), 0u);
  // Tab changes nothing.
  q.typeChar('\t', &pos, &dc);
  EXPECT_EQ(pieces(q), (std::vector<std::string>{"abc", "\r\n", "def"}));

  // After a field marker (offset 1): a new run after it, with the marker's
  // link, the caret at its offset 1.
  vParagraph f(style.get());
  vFieldAnchor* marker = f.addField("val", 4, nullptr);
  marker->setLink(new vLink("/1/2", 3));
  pos.set(marker, 1);
  f.typeChar('z', &pos, &dc);
  ASSERT_EQ(f.getChildCount(), 3);
  EXPECT_EQ(f.getChild(1)->getType(), etText);
  EXPECT_EQ(textOf(f.getChild(1)), "z");
  ASSERT_NE(f.getChild(1)->getLink(), nullptr);
  EXPECT_EQ(*f.getChild(1)->getLink(), vLink("/1/2", 3));
  EXPECT_EQ(pos.getElement(), f.getChild(1));
  EXPECT_EQ(pos.getOffset(), 1u);

  // Deleting the last character leaves no children and no position.
  vParagraph one(style.get());
  one.addText("a", nullptr, 0, nullptr);
  pos.set(one.getChild(0), 0);
  one.typeChar(0, &pos, &dc);
  EXPECT_EQ(one.getChildCount(), 0);
  EXPECT_EQ(pos.getElement(), nullptr);
}

TEST_F(Editing, MergingCloningAndSelectingAcrossParagraphs) {
  // A paragraph of one hard page break merged with the next.
  vParagraph a(style.get()), b(style.get());
  a.addPageBreak();
  b.addText("one", nullptr, 0, nullptr);
  b.addLineBreak();
  b.addText("two", nullptr, 0, nullptr);
  EXPECT_TRUE(a.appendParagraph(nullptr, &b, &dc));
  EXPECT_EQ(pieces(a), (std::vector<std::string>{"one", "\r\n", "two"}));
  EXPECT_EQ(b.getChildCount(), 0);

  // Across three paragraphs: the tail of the first, the whole second, the
  // head of the third.
  vParagraph p1(style.get()), p2(style.get()), p3(style.get());
  p1.addText("first", nullptr, 0, nullptr);
  p2.addText("second", nullptr, 0, nullptr);
  p3.addText("third", nullptr, 0, nullptr);
  vTextPos from, to;
  from.setParagraph(&p1);
  from.set(p1.getChild(0), 2);
  to.setParagraph(&p3);
  to.set(p3.getChild(0), 3);
  for (vParagraph* p : {&p1, &p2, &p3}) EXPECT_TRUE(p->selectRange(&from, &to));
  EXPECT_EQ(textOf(&p1, true), "rst");
  EXPECT_EQ(textOf(&p2, true), "second");
  EXPECT_EQ(textOf(&p3, true), "thi");
  // The same range again deselects it.
  for (vParagraph* p : {&p1, &p2, &p3}) EXPECT_FALSE(p->selectRange(&from, &to));

  // A selected-only clone of the second keeps a field text with its marker.
  vParagraph c(style.get());
  c.addText("x ", nullptr, 0, nullptr);
  c.addField("val", 9, nullptr);
  c.addText(" y", nullptr, 0, nullptr);
  vTextPos all;
  EXPECT_TRUE(c.selectRange(nullptr, nullptr));
  std::unique_ptr<vElement> copy(c.clone(true));
  auto* cp = static_cast<vParagraph*>(copy.get());
  ASSERT_EQ(cp->getChildCount(), 4);
  EXPECT_EQ(cp->getChild(2)->getType(), etFieldText);
  EXPECT_EQ(static_cast<vFieldText*>(cp->getChild(2))->getAnchor(), cp->getChild(1));

  // Deleting a selection.
  vParagraph d(style.get());
  d.addText("abcdef", nullptr, 0, nullptr);
  from.set(d.getChild(0), 1);
  to.set(d.getChild(0), 4);
  to.setParagraph(&d);
  d.selectRange(&from, &to);
  EXPECT_TRUE(d.deleteSelection());
  EXPECT_EQ(textOf(&d), "aef");
  EXPECT_FALSE(d.isSelected());
}

TEST_F(Editing, LinksAttributesAndColours) {
  vParagraph p(style.get());
  p.addText("abc def", nullptr, 0, nullptr);
  p.addAnchor("name");
  p.addText(" g", nullptr, 0, nullptr);
  vTextPos from, to;
  from.set(p.getChild(0), 4);
  to.set(p.getChild(2), 0);
  p.selectRange(&from, &to);
  p.linkSelection(vString("/5/6"), 2);
  // The run splits round its selection; the anchor that followed the link
  // moves before it.
  EXPECT_EQ(pieces(p), (std::vector<std::string>{"abc ", "", "def", "", " g"}));
  const int32_t anchorAt = 1;
  EXPECT_EQ(p.getChild(anchorAt)->getType(), etAnchor);
  ASSERT_NE(p.getChild(2)->getLink(), nullptr);
  EXPECT_EQ(p.nextLink(nullptr, false), p.getChild(2));
  p.setLinkType(p.getChild(2), 7);
  EXPECT_EQ(p.getChild(2)->getLink()->getType(), 7);
  p.removeLink(p.getChild(2));
  EXPECT_EQ(p.nextLink(nullptr, false), nullptr);

  // Bold over all, then italic over a part: common bits are bold only.
  vParagraph q(style.get());
  q.addText("abcdef", nullptr, 0, nullptr);
  EXPECT_EQ(q.commonAttributes(), 0xFF) << "nothing selected";
  q.selectRange(nullptr, nullptr);
  q.setAttributes(nullptr, attrBold, false, nullptr);
  q.measure(&dc, nullptr);
  q.clearSelection();
  ASSERT_EQ(q.getChildCount(), 1);
  from.set(q.getChild(0), 3);
  to.set(q.getChild(0), 6);
  q.selectRange(&from, &to);
  q.setAttributes(nullptr, attrItalic, false, nullptr);
  q.measure(&dc, nullptr);
  q.clearSelection();
  q.selectRange(nullptr, nullptr);
  EXPECT_EQ(q.commonAttributes(), attrBold);
  EXPECT_EQ(textOf(&q), "abcdef");

  // Colouring a part and then -1: back to the style's colour.
  vParagraph r(style.get());
  r.addText("abcdef", nullptr, 0, nullptr);
  from.set(r.getChild(0), 2);
  to.set(r.getChild(0), 4);
  r.selectRange(&from, &to);
  vTextPos caret;
  caret.set(r.getChild(0), 4);
  r.colorSelection(0x0000FF, 0, &caret);
  ASSERT_EQ(pieces(r), (std::vector<std::string>{"ab", "cd", "ef"}));
  EXPECT_EQ(static_cast<vTextRun*>(r.getChild(1))->getColor(0), 0x0000FFu);
  EXPECT_EQ(caret.getElement(), r.getChild(1)) << "the caret stays on its character";
  EXPECT_EQ(caret.getOffset(), 2u);
  r.colorSelection(vTextRun::noColour, 0, nullptr);
  EXPECT_EQ(static_cast<vTextRun*>(r.getChild(2))->getColor(0), style->color());
}

TEST_F(Editing, FieldValuesAnchorsAndMarks) {
  vParagraph p(style.get());
  vFieldAnchor* marker = p.addField("old", 3, nullptr);
  p.addLineBreak();
  p.addText("after", nullptr, 0, nullptr);
  p.setFieldValues(marker, {vString("one"), vString("two")});
  ASSERT_EQ(p.getChildCount(), 6);
  const vElementType types[] = {etFieldAnchor, etFieldText, etLineBreak,
                                etFieldText,   etLineBreak, etText};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(p.getChild(i)->getType(), types[i]) << i;
  std::vector<vString> values;
  p.getFieldValues(marker, values);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_STREQ(values[0].c_str(), "one\r\ntwo");

  // One run of 1200 characters entered with a count of 0.
  vParagraph longOne(style.get());
  longOne.addText(std::string(1200, 'a').c_str(), nullptr, 0, nullptr);
  int32_t count = 0, number = 5;
  longOne.prepareAnchors(&count, &number);
  ASSERT_EQ(longOne.getChildCount(), 2);
  EXPECT_STREQ(static_cast<vAnchor*>(longOne.getChild(0))->getName().c_str(), "l5");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(number, 6);
  // A contents paragraph gets one heading anchor; an anchor inside a word
  // goes.
  vParagraph head(style.get());
  head.setContents(2, false);
  head.addText("ab", nullptr, 0, nullptr);
  head.addAnchor("inside");
  head.addText("cd", nullptr, 0, nullptr);
  count = 0;
  head.prepareAnchors(&count, &number);
  EXPECT_EQ(pieces(head), (std::vector<std::string>{"", "ab", "cd"}));
  EXPECT_STREQ(static_cast<vAnchor*>(head.getChild(0))->getName().c_str(), "h6");
  head.removeAnchors();
  EXPECT_EQ(head.getChildCount(), 2);

  // Search marks: the range stands in a run of its own.
  vParagraph m(style.get());
  m.addText("find the word", nullptr, 0, nullptr);
  EXPECT_EQ(m.markRange(5, 3, true, nullptr), 0);
  EXPECT_EQ(pieces(m), (std::vector<std::string>{"find ", "the", " word"}));
  const vColour found = static_cast<vTextRun*>(m.getChild(1))->getColor(0);
  EXPECT_NE(found, style->color());
  m.clearHighlights(false);
  EXPECT_EQ(static_cast<vTextRun*>(m.getChild(1))->getColor(0), style->color());
  m.markRange(5, 3, false, "a");
  EXPECT_EQ(textOf(&m), "find a word");
}

TEST_F(Editing, TextAroundAndDeletedFieldMarkers) {
  vParagraph p(style.get());
  p.addText("abc", nullptr, 0, nullptr);
  p.addLineBreak();
  p.addText("def", nullptr, 0, nullptr);
  vTextPos pos;
  vString before, after;
  pos.textAround(before, true);
  EXPECT_TRUE(before.isEmpty()) << "no paragraph, no text";
  pos.setParagraph(&p);
  pos.set(p.getChild(2), 1);
  pos.textAround(before, true);
  pos.textAround(after, false);
  EXPECT_STREQ(before.c_str(), "abc\r\nd");
  EXPECT_STREQ(after.c_str(), "ef");
  vTextRun stranger("zz", style->font(0), 0);
  pos.set(&stranger, 1);
  pos.textAround(before, true);
  pos.textAround(after, false);
  EXPECT_STREQ(before.c_str(), "abc\r\ndef") << "not a child: everything is before";
  EXPECT_TRUE(after.isEmpty());

  // A deleted marker takes its field's texts with it at the next measuring.
  vParagraph f(style.get());
  f.addText("x", nullptr, 0, nullptr);
  vFieldAnchor* marker = f.addField("value", 1, nullptr);
  f.addText("y", nullptr, 0, nullptr);
  vTextPos at;
  at.set(marker, 0);
  f.typeChar(0, &at, &dc);
  EXPECT_EQ(pieces(f), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(at.getElement(), f.getChild(1)) << "the caret moves on to a neighbour";
}

TEST_F(Editing, SoftPageBreaksAndPortions) {
  vParagraph p(style.get());
  p.setFirstIndent(0);
  p.addText("aaaa bbbb cccc dddd", nullptr, 0, nullptr);
  p.measure(&dc, nullptr);
  p.setLayoutWidth(60); // 50 pixels: two words a line, 10 high
  p.layout(&dc, nullptr);
  p.setFirstIndent(0);
  p.setFirstPage(4);
  EXPECT_EQ(p.pageAt(15), 4) << "no soft breaks";
  p.insertSoftBreak(10, 5); // before "cccc", the start of the second line
  ASSERT_EQ(p.getChild(1)->getType(), etPageBreak);
  p.getChild(1)->setLine(1); // where pagination finds it
  EXPECT_EQ(p.pageAt(5), 4);
  EXPECT_EQ(p.pageAt(15), 5);
  EXPECT_EQ(p.charOffsetOf(p.getChild(2)), 10);
  p.removeSoftBreaks();
  EXPECT_EQ(p.getChildCount(), 2);

  // A portion of one line's height stops at the second line.
  p.measure(&dc, nullptr);
  p.setLayoutWidth(60);
  p.layout(&dc, nullptr);
  vRect r{0, 0, 60, 10};
  vElement* next = p.drawPortion(nullptr, &dc, &r, true, 100);
  ASSERT_EQ(next, p.getChild(1));
  EXPECT_EQ(r.bottom, 10);
  vRect rest{0, 0, 60, 100};
  EXPECT_EQ(p.drawPortion(next, &dc, &rest, false, 100), nullptr);
  EXPECT_EQ(rest.bottom, 10);
}

// The element model against a plain string model: insert, delete, Enter,
// merge and style changes at random places; the paragraphs' texts always
// equal the strings.
TEST_F(Editing, RandomEditsAgreeWithAStringModel) {
  const uint32_t seed = test_seed::seed(20261214u);
  std::mt19937 rng(seed);
  std::vector<std::unique_ptr<vParagraph>> paras;
  std::vector<std::string> model;
  paras.push_back(std::make_unique<vParagraph>(style.get()));
  model.emplace_back();
  auto pick = [&](int32_t n) { return int32_t(rng() % uint32_t(n)); };
  // Places where the caret may stand: never between CR and LF.
  auto place = [&](const std::string& s) {
    std::vector<int32_t> at;
    for (int32_t i = 0; i <= int32_t(s.size()); ++i)
      if (i == 0 || s[size_t(i) - 1] != '\r') at.push_back(i);
    return at[size_t(pick(int32_t(at.size())))];
  };
  for (int32_t step = 0; step < 4000; ++step) {
    const size_t k = size_t(pick(int32_t(paras.size())));
    vParagraph& p = *paras[k];
    std::string s = model[k];
    vTextPos pos;
    pos.setParagraph(&p);
    const int32_t at = place(s);
    p.positionAtChar(&pos, at);
    const int32_t op = pick(10);
    std::string what;
    if (op < 5) {
      const char ch = "abc xyz"[pick(7)];
      p.typeChar(ch, &pos, &dc);
      s.insert(size_t(at), 1, ch);
      what = std::string("type ") + ch;
    } else if (op < 7) {
      p.typeChar(0, &pos, &dc);
      if (at < int32_t(s.size()))
        s.erase(size_t(at), s.compare(size_t(at), 2, "\r\n") == 0 ? 2 : 1);
      what = "delete";
    } else if (op == 7) {
      p.typeChar('\r', &pos, &dc);
      s.insert(size_t(at), "\r\n");
      what = "enter";
    } else if (op == 8 && paras.size() > 1 && k + 1 < paras.size()) {
      p.appendParagraph(&pos, paras[k + 1].get(), &dc);
      s += model[k + 1];
      paras.erase(paras.begin() + std::ptrdiff_t(k) + 1);
      model.erase(model.begin() + std::ptrdiff_t(k) + 1);
      what = "merge";
    } else if (op == 8) {
      // An empty paragraph added at the end.
      paras.push_back(std::make_unique<vParagraph>(style.get()));
      model.emplace_back();
      what = "new paragraph";
    } else {
      // A style change over a random range.
      vTextPos from, to;
      from.setParagraph(&p);
      to.setParagraph(&p);
      p.positionAtChar(&from, place(s));
      p.positionAtChar(&to, place(s));
      if (p.comparePositions(from, to) > 0) std::swap(from, to);
      p.selectRange(&from, &to);
      p.setAttributes(nullptr, uint8_t(1 << pick(4)), pick(2) == 1, nullptr);
      p.clearSelection();
      p.measure(&dc, nullptr);
      what = "style";
    }
    model[k] = s;
    ASSERT_EQ(textOf(&p), s) << "step " << step << " " << what << " at " << at << ", seed " << seed;
    p.setLayoutWidth(80);
    p.layout(&dc, nullptr);
    ASSERT_EQ(textOf(&p), s) << "after layout, step " << step << ", seed " << seed;
  }
}

} // namespace
