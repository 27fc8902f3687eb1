/*
 * Turns a flat list of child elements into a paragraph of lines: it measures, wraps, draws,
 * hit-tests and pages them, and maps carets and character offsets onto them. The usual path is
 * measure, which tidies the children and numbers lines at hard breaks, then setLayoutWidth, which
 * requests a wrap, then layout, which splits children to fit and returns the change in height.
 * Lines are not objects: a child stores its line number and baseline, and LineWalk rebuilds the
 * geometry from those for drawing, hit-testing, caret placement and paging. Justification is state
 * shared outside the paragraph, so these walks set it back to zero when they finish. A table uses
 * the same child list with cells as its children.
 */
#include "view/vparagraph.h"

#include <algorithm>

#include "view/vobject.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace {

bool isTextElement(vElement* e) {
  return e && e->isText();
}

// The last character of a text element, 0 when it has none.
char lastChar(vElement* e) {
  vString t;
  e->getText(t, false);
  return t.isEmpty() ? 0 : t.c_str()[t.getLength() - 1];
}

// Without a style, or without a font 0 in it, callers get a shared default font, so they can
// select the result with no null test.
const vLogFont& plainFont(vParagraphStyle* s) {
  static const vLogFont none;
  return s && s->font(0) ? s->font(0)->getLogFont() : none;
}

} // namespace

vParagraph::vParagraph(vParagraphStyle* s, uint16_t a, int32_t first)
    : vElement(etParagraph, nullptr), alignment(a), firstIndent(first) {
  setStyle(s);
}

vParagraph::vParagraph(vElementType t, vParagraphStyle* s, uint16_t a)
    : vElement(t, nullptr), alignment(a), firstIndent(0) {
  setStyle(s);
}

vParagraph::~vParagraph() = default;

// The style kind dictates alignment and first indent, and kinds not listed keep the current
// alignment. A null style clears only the cached line height and the indent; the children keep
// their fonts and colours.
void vParagraph::setStyle(vParagraphStyle* s) {
  style = s;
  // The cache is measured with the style's font 0, so a new style makes it stale; zero forces
  // lineHeight to measure again.
  lineHeightCache = 0;
  firstIndent = 0;
  if (type == etTable) {
    // Cells are given their own style again, not s, so a table's style does not spread into them
    // while their fonts and colours are still reapplied.
    for (int32_t i = 0; i < children.getCount(); ++i) {
      auto* cell = static_cast<vParagraph*>(children.at(i));
      cell->setStyle(cell->getStyle());
    }
    return;
  }
  if (!s) return;
  switch (s->kind()) {
    case 0:
    case 1:
    case 2:
      alignment = alignCentre;
      break;
    case 3:
      alignment = alignJustify;
      firstIndent = 10;
      break;
    case 4:
      alignment = alignRight;
      break;
    case 6:
      alignment = alignLeft;
      break;
    default:
      break;
  }
  for (int32_t i = 0; i < children.getCount(); ++i) {
    vElement* e = children.at(i);
    if (!e->takesStyleFont()) continue;
    // A run's attributes select which of the style's fonts it gets, so emphasis inside the text
    // survives a change of style.
    if (e->isText())
      e->setFont(s->font(static_cast<vTextRun*>(e)->getAttributes()));
    else
      e->setFont(s->font(0));
    // Children with a link are passed over, so the link keeps its own colour.
    if (!e->getLink()) e->setColor(s->color(), 0, true);
  }
}

// Reapplies only the fonts of the current style; unlike setStyle it leaves alignment, indent and
// colours alone.
void vParagraph::refreshFonts() {
  lineHeightCache = 0;
  if (type == etTable) {
    for (int32_t i = 0; i < children.getCount(); ++i)
      static_cast<vParagraph*>(children.at(i))->refreshFonts();
    return;
  }
  if (!style) return;
  for (int32_t i = 0; i < children.getCount(); ++i) {
    vElement* e = children.at(i);
    if (!e->takesStyleFont()) continue;
    if (e->isText())
      e->setFont(style->font(static_cast<vTextRun*>(e)->getAttributes()));
    else
      e->setFont(style->font(0));
  }
}

// The result is a flag, not a count. No children gives 1, so a new paragraph does not pass for an
// emptied one; 0 means that children exist and all have length 0.
int32_t vParagraph::length() {
  if (children.getCount() == 0) return 1;
  for (int32_t i = 0; i < children.getCount(); ++i)
    if (children.at(i)->length() != 0) return 1;
  return 0;
}

// Measured once and then cached. The previous font is selected back, so the caller's context is
// unchanged. With no context and nothing cached the result is 0, and a later call with a context
// still measures.
int32_t vParagraph::lineHeight(vDrawContext* dc) {
  if (!lineHeightCache && dc) {
    const vLogFont previous = dc->selectFont(plainFont(style));
    const vFontMetrics m = dc->fontMetrics();
    dc->selectFont(previous);
    lineHeightCache = m.height + m.externalLeading;
  }
  return lineHeightCache;
}

// The list owns its elements, so e is destroyed here; an element that is not a child is ignored.
void vParagraph::removeChild(vElement* e) {
  const int32_t i = children.indexOf(e);
  if (i >= 0) children.removeAndDelete(i);
}

vElement* vParagraph::detachChild(vElement* e) {
  return children.detach(children.indexOf(e));
}

vElement* vParagraph::nextVisible(vElement* after) {
  int32_t i = after ? children.indexOf(after) + 1 : 0;
  // An element outside the list also makes i zero; without this test the search would restart at
  // the first child.
  if (after && i == 0) return nullptr;
  for (; i < children.getCount(); ++i)
    if (children.at(i)->isVisible()) return children.at(i);
  return nullptr;
}

// Null starts at the last child. An element outside the list gives a negative index, so the loop
// does not run and the result is null.
vElement* vParagraph::previousVisible(vElement* before) {
  int32_t i = before ? children.indexOf(before) - 1 : children.getCount() - 1;
  for (; i >= 0; --i)
    if (children.at(i)->isVisible()) return children.at(i);
  return nullptr;
}

void vParagraph::getText(vString& out, bool selectedOnly) {
  out.clear();
  vString part;
  for (int32_t i = 0; i < children.getCount(); ++i) {
    children.at(i)->getText(part, selectedOnly);
    out.append(part);
  }
}

// On failure pos is left untouched.
bool vParagraph::positionAt(vTextPos* pos, vElement* e) {
  if (children.indexOf(e) < 0) return false;
  pos->setParagraph(this);
  pos->setCell(nullptr);
  pos->set(e, 0);
  return true;
}

// ---- measuring ----

void vParagraph::measure(vDrawContext* dc, vTextPos* pos) {
  // width and height describe the line being summed, widest and heights the finished ones. Lines
  // of 300 by 20 and 200 by 30 give a width of 300 plus indent and a height of 50 plus spacing.
  width = height = 0;
  int32_t j = 0, widest = 0, heights = 0;
  for (int32_t i = 0; i < children.getCount();) {
    vElement* e = children.at(i);
    if (e->length() == 0) {
      // The caret must leave a child before it is deleted, or pos would point at freed memory. It
      // goes to the start of the next visible child, else to the end of the previous one, else to
      // no element. If the next child is empty too, the following turn moves the caret on.
      if (pos && pos->getElement() == e) {
        vElement* next = nextVisible(e);
        if (next)
          pos->set(next, 0);
        else if (vElement* prev = previousVisible(e))
          pos->set(prev, prev->positionCount());
        else
          pos->set(nullptr, 0);
      }
      // The tie is cut while the anchor still exists, and only up to the next anchor, whose texts
      // are not touched.
      if (e->getType() == etFieldAnchor)
        // The field's texts lose their marker (and with it their length).
        for (int32_t k = i + 1;
             k < children.getCount() && children.at(k)->getType() != etFieldAnchor; ++k)
          if (children.at(k)->getType() == etFieldText)
            static_cast<vFieldText*>(children.at(k))->setAnchor(nullptr);
      children.removeAndDelete(i);
      continue;
    }
    // Neighbouring runs with the same link, colours and font are joined only when the caller
    // passes a position. This undoes splits left by an earlier layout, so they do not pile up.
    if (pos && i + 1 < children.getCount()) {
      vElement* n = children.at(i + 1);
      const bool sameKind = (e->getType() == etText && n->getType() == etText) ||
                            (e->getType() == etFieldText && n->getType() == etFieldText);
      if (sameKind) {
        auto* a = static_cast<vTextRun*>(e);
        auto* b = static_cast<vTextRun*>(n);
        const bool links = (!a->getLink() && !b->getLink()) ||
                           (a->getLink() && b->getLink() && *a->getLink() == *b->getLink());
        if (links && a->getColor(0) == b->getColor(0) && a->getColor(1) == b->getColor(1) &&
            a->getFont() == b->getFont()) {
          // Read before mergeNext lengthens the first run. If a has 5 characters, a caret at
          // offset 2 in b moves to offset 7 in the joined run.
          const uint32_t old = uint32_t(a->getString().getLength());
          a->mergeNext(b);
          if (pos->getElement() == b) pos->set(a, old + pos->getOffset());
          // i stays where it is, so the joined run is also compared with its new neighbour before
          // it is measured.
          children.removeAndDelete(i + 1);
          continue;
        }
      }
    }
    e->setLine(j);
    e->measure(dc);
    width += e->getWidth();
    height = std::max(height, e->getHeight());
    // The break has already been added to width and height, so it counts towards the line it ends.
    if (e->getType() == etLineBreak) {
      widest = std::max(widest, width);
      heights += height;
      width = height = 0;
      ++j;
    }
    ++i;
  }
  width = std::max(width, widest) + indent;
  height += heights + spacing;
  // The lower bound gives a paragraph without children the height of one line.
  height = std::max(height, lineHeight(dc));
}

// Stores the width that layout will wrap to and returns a height estimate that keeps the area the
// same: 40 high and 500 wide, set into 250, gives 80. The product is taken in 64 bits because it
// can exceed 32. Zero requests no layout.
int32_t vParagraph::setLayoutWidth(int32_t w) {
  layoutWidth = w;
  return w ? int32_t(int64_t(height) * width / w) : 0;
}

// A word can run over several children, for example where the font changes inside it. Widths are
// added while a text child does not end in a space and another text child follows: for "foo", "bar
// ", "baz" starting at the first, the sum covers "foo" and "bar ". Whole children are counted, so
// isolateWord has to cut them at word borders first.
int32_t vParagraph::wordWidth(int32_t j) {
  int32_t g = children.at(j)->getWidth();
  for (int32_t k = j; k + 1 < children.getCount(); ++k) {
    vElement* e = children.at(k);
    const char c = isTextElement(e) ? lastChar(e) : 0;
    if (!isTextElement(e) || c == 0 || c == ' ' || !isTextElement(children.at(k + 1))) break;
    g += children.at(k + 1)->getWidth();
  }
  return g;
}

// Only a non-empty text child that does not end in a space and has a child after it leaves its
// word open.
bool vParagraph::endsWord(int32_t j) {
  vElement* e = children.at(j);
  if (!isTextElement(e) || j == children.getCount() - 1) return true;
  const char c = lastChar(e);
  return c == 0 || c == ' ';
}

// Cuts the children that a word runs through, so that wordWidth counts less of the text around it.
// The child at j is offered unlimited width and the later ones a width of 1. A tail that is split
// off becomes the next child, and the extra step passes over it. The children at and after j can
// change, so the caller must measure the word again.
void vParagraph::isolateWord(int32_t j, vDrawContext* dc, vTextPos* pos) {
  bool first = true;
  for (; j < children.getCount(); ++j) {
    vElement* e = children.at(j);
    if (!isTextElement(e)) return;
    const char c = lastChar(e);
    if (j == children.getCount() - 1 || c == 0 || c == ' ') break;
    if (vElement* tail = e->splitToWidth(first ? 0x7FFFFFFF : 1, dc, pos, true)) {
      children.insert(tail, j + 1);
      ++j;
    }
    first = false;
  }
  if (j < children.getCount() && isTextElement(children.at(j)))
    if (vElement* tail = children.at(j)->splitToWidth(1, dc, pos, true))
      children.insert(tail, j + 1);
}

// Puts a finished line on one baseline: ascents of 12 and 20 both become 20. It walks back from
// the line's last child and relies on the children of a line being adjacent.
void vParagraph::endLine(int32_t j, int32_t lineIndex, int32_t f) {
  for (int32_t k = j; k >= 0 && children.at(k)->getLine() == lineIndex; --k)
    children.at(k)->setBaseline(f);
}

// Fills lines from left to right and returns new height minus old, so a caller can move what
// follows. In the loop, x is the width used on the current line, e and f its greatest height and
// ascent, h the height of finished lines and w the widest one.
int32_t vParagraph::layout(vDrawContext* dc, vTextPos* pos) {
  if (layoutWidth == 0) return 0;
  const int32_t oldHeight = height;
  if (!visible) {
    width = height = 0;
    layoutWidth = 0;
    return -oldHeight;
  }
  // These keep the lines that measure numbered, broken only at line breaks, so the height does not
  // change.
  if (alignment == alignLeft || noWrap) {
    if (width < layoutWidth) width = layoutWidth;
    return 0;
  }
  const uint32_t available = uint32_t(layoutWidth - indent);
  uint32_t x = uint32_t(firstIndent);
  int32_t h = spacing, w = 0, i = 0, e = 0, f = 0;
  // j is the last child of the line, which is not always the current one. A line with only a break
  // or a rule on it leaves f at 0, and its children then keep their own ascent as baseline.
  auto lineEnd = [&](int32_t j) {
    if (e > 0 && f > 0) endLine(j, i, f);
    w = std::max(w, int32_t(x));
    h += e;
    x = 0;
    e = f = 0;
    ++i;
  };
  for (int32_t j = 0; j < children.getCount(); ++j) {
    vElement* p = children.at(j);
    p->setLine(i);
    p->setBaseline(p->getAscent());
    int32_t g = wordWidth(j);
    // A word wider than its first child continues in the next one. The cut can change the
    // children's widths, so g is computed again.
    if (g != p->getWidth()) {
      isolateWord(j, dc, pos);
      g = wordWidth(j);
    }
    const bool lineBreak = p->getType() == etLineBreak, rule = p->getType() == etRule;
    // The whole word must fit, but x advances by this child alone, as the other parts get their
    // own turns. With 100 left, parts of 60 and 50 fail the test although the first would fit by
    // itself.
    if (x + uint32_t(g) <= available && !lineBreak && !rule) {
      f = std::max(f, p->getAscent());
      e = std::max(e, p->getHeight());
      x += uint32_t(p->getWidth());
      continue;
    }
    if (rule) {
      // A rule takes all that is left of the line, so whatever follows starts a new one.
      p->setWidth(int32_t(available - x));
      e = std::max(e, p->getHeight());
      x = available;
      lineEnd(j);
      continue;
    }
    if (lineBreak) {
      e = std::max(e, p->getHeight());
      x += uint32_t(p->getWidth());
      lineEnd(j);
      continue;
    }
    // The last argument tells the split that nothing with a height is on the line yet. p keeps the
    // front part, and q goes right behind it to be laid out on the next line.
    vElement* q =
        x < available ? p->splitToWidth(int32_t(available - x), dc, pos, e == 0) : nullptr;
    if (q) {
      x += uint32_t(p->getWidth());
      children.insert(q, j + 1);
      f = std::max(f, p->getAscent());
      e = std::max(e, p->getHeight());
      lineEnd(j);
      continue;
    }
    // True when a line may be broken in front of this child, that is, when it does not continue a
    // word begun on the same line.
    const bool previousEnds = j == 0 || endsWord(j - 1) || children.at(j - 1)->getLine() != i;
    // An empty line has to accept a child that is too wide, or stepping back below would repeat
    // without end. A child that continues a word stays with its beginning, even past the edge.
    if (e == 0 || !previousEnds) {
      e = std::max(e, p->getHeight());
      x += uint32_t(p->getWidth());
      if (!endsWord(j) || !previousEnds) continue;
      lineEnd(j);
    } else {
      // Closes the line before this child and takes the same child again. lineEnd has set e to 0,
      // so the second try cannot reach this branch and the loop advances.
      lineEnd(j - 1);
      --j;
    }
  }
  // The last line has not been through lineEnd, so its width, baseline and height are added here.
  // After a closing break x, e and f are zero and add nothing.
  w = std::max(w, int32_t(x));
  if (f > 0 && children.getCount() > 0) endLine(children.getCount() - 1, i, f);
  width = std::max(w, layoutWidth);
  height = std::max(h + e, lineHeight(dc));
  // The request is used up; another call returns 0 until setLayoutWidth is called again.
  layoutWidth = 0;
  return height - oldHeight;
}

// ---- line geometry ----

vRect vParagraph::contentBox(const vRect& p) const {
  // Half of indent and spacing goes to each side. With p from 0 to 300, an indent of 20 and a
  // wider paragraph, the box runs from 10 to 290. Its bottom comes from the paragraph's height,
  // not from p.
  const int32_t w = std::min(width, p.width() - indent / 2);
  return {p.left + indent / 2, p.top + spacing / 2, p.left + w, p.top + height - spacing / 2};
}

// Walks the children line by line, placing the pen and setting the
// justification of each line as drawing does.
struct vParagraph::LineWalk {
  vParagraph& p;
  vRect box;
  // True for caret look-up and paging, where a child without height still holds a place; drawing
  // and hit-testing skip such children.
  bool withZeroHeight;
  int32_t current = -1;
  int32_t lineTop;
  // The caller raises this, and moves penLeft, after each child it places. enter adds it to
  // lineTop at the next line, so without that the lines would lie on top of each other.
  int32_t lineHeight = 0;
  int32_t penLeft = 0;
  int32_t lastLine = -1;

  LineWalk(vParagraph& p, const vRect& box, bool withZeroHeight)
      : p(p), box(box), withZeroHeight(withZeroHeight), lineTop(box.top) {
    for (int32_t k = 0; k < p.children.getCount(); ++k)
      if (placed(p.children.at(k))) lastLine = std::max(lastLine, p.children.at(k)->getLine());
  }
  bool everyChild = false; // portions: invisible children are not skipped

  bool placed(vElement* e) const {
    if (everyChild) return true;
    return e->isVisible() && (withZeroHeight || e->getHeight() != 0);
  }
  // The height of the line that child k begins.
  int32_t heightOfLine(int32_t k) const {
    int32_t h = 0;
    const int32_t l = p.children.at(k)->getLine();
    for (int32_t m = k; m < p.children.getCount() && p.children.at(m)->getLine() == l; ++m)
      if (placed(p.children.at(m))) h = std::max(h, p.children.at(m)->getHeight());
    return h;
  }
  // True when child k starts a new line; the line is then set up.
  bool enter(int32_t k) {
    vElement* e = p.children.at(k);
    if (e->getLine() == current) return false;
    // Cleared first, since the return for an overfull line and the other alignments rely on it
    // being zero.
    setJustification(0, 0);
    if (current >= 0) lineTop += lineHeight;
    lineHeight = 0;
    current = e->getLine();
    int32_t length = 0, blanks = 0;
    bool broken = false;
    for (int32_t m = k; m < p.children.getCount(); ++m) {
      vElement* c = p.children.at(m);
      if (!placed(c)) continue;
      if (c->getLine() != current) break;
      length += c->getWidth();
      blanks += c->blankCount();
      if (c->getType() == etLineBreak) {
        broken = true;
        break;
      }
    }
    penLeft = box.left + (current == 0 ? p.firstIndent : 0);
    const int32_t penWidth = box.right - penLeft;
    // A line too wide for the box starts at the left whatever the alignment; centring it or
    // setting it right would push its start out of the box.
    if (length > penWidth) return true;
    switch (p.alignment) {
      case alignCentre:
        penLeft = box.left + (penWidth - length) / 2;
        break;
      case alignRight:
        penLeft = box.right - length;
        break;
      case alignJustify:
        // The last line and lines ended by a break keep their natural spacing. Others spread the
        // free space over their blanks: 276 used of 300 with 4 blanks leaves 24 to share. The
        // count passed is at least 1, even on a line without blanks.
        if (!broken && current != lastLine)
          setJustification(penWidth - length, std::max(1, blanks));
        break;
      default:
        break;
    }
    return true;
  }
};

void vParagraph::draw(vDrawContext* dc, vRect* rect, bool showMarks) {
  if (!visible) return;
  const vRect box = contentBox(*rect);
  vColour fill = backColor;
  // 0xFFFFFFFF means no fill. A contents paragraph without a colour of its own is still marked,
  // with a different fill when it is hidden.
  if (fill == 0xFFFFFFFF && contentsLevel) fill = contentsHidden ? 0x0000FF : vViewEnv().buttonFace;
  if (fill != 0xFFFFFFFF) {
    dc->fillRect(box, fill);
    dc->setBackColour(fill);
  }
  LineWalk walk(*this, box, false);
  bool complete = true;
  for (int32_t k = 0; k < children.getCount(); ++k) {
    vElement* e = children.at(k);
    if (!walk.placed(e)) continue;
    // Later lines lie lower still, so drawing can stop here. The paragraph mark is then left out,
    // since it belongs behind the last child.
    if (walk.enter(k) && walk.lineTop >= rect->bottom) {
      complete = false;
      break;
    }
    vRect pen{walk.penLeft, walk.lineTop, box.right, walk.lineTop + e->getHeight()};
    if (k == 0 && e->getType() == etPageBreak) pen.left = 0;
    e->draw(dc, &pen, showMarks);
    // The child's draw moves pen.left past itself, and the next child starts there.
    walk.penLeft = pen.left;
    walk.lineHeight = std::max(walk.lineHeight, e->getHeight());
  }
  if (complete && showMarks) {
    dc->selectFont(plainFont(style));
    dc->setTextColour(style ? style->color() : 0);
    vElement* last = children.getCount() ? children.at(children.getCount() - 1) : nullptr;
    int32_t y = walk.lineTop;
    // Sets the mark on the baseline of the last child: a baseline of 20 and a mark font with an
    // ascent of 12 put it 8 below the top of the line.
    if (last && last->getBaseline()) y += last->getBaseline() - dc->fontMetrics().ascent;
    const char pilcrow = char(0xB6);
    dc->drawText(walk.penLeft, y, &pilcrow, 1, vTextAlign::left);
  }
  setJustification(0, 0);
}

// x and y are relative to the paragraph's own corner. With exact, a point on no child clears pos
// and returns false; otherwise it snaps to a child close by.
bool vParagraph::hitTest(int32_t x, int32_t y, int32_t w, vTextPos* pos, vDrawContext* dc,
                         bool exact) {
  const vRect box = contentBox({0, 0, w, height});
  LineWalk walk(*this, box, false);
  vElement* taken = nullptr;
  int32_t lineFirst = -1;
  for (int32_t k = 0; k < children.getCount() && !taken; ++k) {
    vElement* e = children.at(k);
    if (!walk.placed(e)) continue;
    const int32_t previousLast = k > 0 ? k - 1 : -1;
    // Must be read before enter, which sets the current line.
    const bool first = walk.current < 0;
    if (walk.enter(k)) {
      // The walk has passed the point, so the point lies beside or below the previous line and the
      // last placed child before k is taken. Above the first line there is none, and the start of
      // this child is used.
      if (walk.lineTop > y) {
        if (first) {
          pos->set(exact ? nullptr : e, 0);
          setJustification(0, 0);
          return !exact;
        }
        for (int32_t m = previousLast; m >= 0; --m)
          if (walk.placed(children.at(m))) {
            taken = children.at(m);
            break;
          }
        break;
      }
      lineFirst = k;
    }
    // Keeps the state from before drawnWidth, so that offsetAt measures the child under the same
    // justification.
    saveJustification();
    const int32_t dw = e->drawnWidth(dc);
    if (y >= walk.lineTop && y <= walk.lineTop + e->getHeight()) {
      if (k == lineFirst && x < walk.penLeft) {
        pos->set(exact ? nullptr : e, 0);
        setJustification(0, 0);
        return !exact;
      }
      if (x >= walk.penLeft && x <= walk.penLeft + dw) {
        vJustification after = vCurrentJustification();
        restoreJustification();
        pos->set(e, e->offsetAt(x - walk.penLeft, dc));
        vCurrentJustification() = after;
        setJustification(0, 0);
        return true;
      }
    }
    walk.penLeft += dw;
    walk.lineHeight = std::max(walk.lineHeight, e->getHeight());
  }
  setJustification(0, 0);
  if (exact) {
    pos->set(nullptr, 0);
    return false;
  }
  // No later line stopped the walk, so the point belongs to the end of the paragraph.
  if (!taken) taken = previousVisible(nullptr);
  if (!taken) return false;
  pos->set(taken, taken->offsetAt(0x7FFFFFFF, dc));
  return true;
}

// Fills in only left and top, and returns the plain line height of the style, not the height of
// the line the caret is on. A position whose element is not met ends up behind the last child.
int32_t vParagraph::caretPoint(vRect& out, int32_t w, const vTextPos& pos, vDrawContext* dc) {
  const vRect box = contentBox({0, 0, w, height});
  LineWalk walk(*this, box, true);
  for (int32_t k = 0; k < children.getCount(); ++k) {
    vElement* e = children.at(k);
    if (!walk.placed(e)) continue;
    walk.enter(k);
    if (e == pos.getElement()) {
      out.left = walk.penLeft + e->caretPoint(pos.getOffset(), dc);
      out.top = walk.lineTop;
      setJustification(0, 0);
      return lineHeight(dc);
    }
    walk.penLeft += e->drawnWidth(dc);
    walk.lineHeight = std::max(walk.lineHeight, e->getHeight());
  }
  vElement* last = children.getCount() ? children.at(children.getCount() - 1) : nullptr;
  if (last && last->isVisible()) {
    // The end of the last child, on the last line.
    out.left = walk.penLeft;
    out.top = walk.lineTop;
  } else {
    // With no children, or a hidden last one, the caret stands at the start of the first line.
    out.left = box.left + firstIndent;
    out.top = box.top;
  }
  setJustification(0, 0);
  return lineHeight(dc);
}

// Lines count from 0 and columns from 1. Offset 2 in a child that follows one with 5 positions on
// the same line gives column 8. Hidden children are left out, so a line made up of them alone is
// not counted.
void vParagraph::lineAndColumn(const vTextPos& pos, int32_t& lineOut, int32_t& column) {
  lineOut = 0;
  column = 1;
  int32_t current = -1;
  for (int32_t k = 0; k < children.getCount(); ++k) {
    vElement* e = children.at(k);
    if (!e->isVisible()) continue;
    if (e->getLine() != current) {
      if (current >= 0) ++lineOut;
      current = e->getLine();
      column = 1;
    }
    if (e == pos.getElement()) {
      column += int32_t(pos.getOffset());
      return;
    }
    column += int32_t(e->positionCount());
  }
}

// Sums the heights of the lines before the target, hidden children included. A null target or one
// that is not a child gives the paragraph's top.
int32_t vParagraph::elementTop(vElement* target) {
  if (!target) return top;
  int32_t y = top, current = -1, lineHeightNow = 0;
  for (int32_t k = 0; k < children.getCount(); ++k) {
    vElement* e = children.at(k);
    if (e->getLine() != current) {
      if (current >= 0) y += lineHeightNow;
      current = e->getLine();
      lineHeightNow = 0;
    }
    if (e == target) return y;
    lineHeightNow = std::max(lineHeightNow, e->getHeight());
  }
  return top;
}

// Left and right return false when no visible child remains on that side, which tells the caller
// that the caret did not move within this paragraph.
bool vParagraph::moveCaret(uint32_t key, vTextPos* pos) {
  vElement* e = pos->getElement();
  switch (key) {
    case keyEnd: {
      vElement* last = previousVisible(nullptr);
      if (!last) {
        pos->set(nullptr, 0);
        return true;
      }
      uint32_t n = last->positionCount();
      // End stops in front of a closing line break, not behind it.
      if (last->getType() == etLineBreak && n > 0) --n;
      pos->set(last, n);
      return true;
    }
    case keyHome: {
      vElement* first = nextVisible(nullptr);
      pos->set(first, 0);
      return first != nullptr;
    }
    case keyLeft: {
      if (e && e->moveCaret(keyLeft, pos)) return true;
      vElement* p = previousVisible(e);
      if (!p) return false;
      if (vViewEnv().ctrlHeld && vViewEnv().ctrlHeld()) {
        pos->set(p, p->positionCount());
        p->moveCaret(keyLeft, pos);
        return true;
      }
      const bool sameLine = e && p->getLine() == e->getLine();
      const uint32_t n = p->positionCount();
      // On one line, the end of p and the start of e are the same spot, so the caret goes one
      // further back: 5 positions give 4. Across a wrap they are different spots and the end is
      // used. A line break is always entered in front.
      pos->set(p, (p->getType() == etLineBreak || sameLine) && n > 0 ? n - 1 : n);
      return true;
    }
    case keyRight: {
      if (e && e->getType() != etLineBreak && e->moveCaret(keyRight, pos)) return true;
      vElement* p = nextVisible(e);
      if (!p) return false;
      // A break on the same line is stepped over to the child behind it; when there is none, the
      // caret stops behind the break.
      if (p->getType() == etLineBreak && e && p->getLine() == e->getLine()) {
        vElement* after = nextVisible(p);
        if (!after) {
          pos->set(p, 1);
          return true;
        }
        pos->set(after, 0);
        return true;
      }
      pos->set(p, e && p->getLine() == e->getLine() ? 1 : 0);
      return true;
    }
    default:
      return false;
  }
}

// ---- pages, positions and text offsets ----

namespace {

int32_t textLengthOf(vElement* e) {
  vString t;
  e->getText(t, false);
  return t.getLength();
}

} // namespace

// Adds one page for each page break on a line that starts above y: firstPage 3 and two such breaks
// give 5. The test is made once for a line, when its first child is met.
int32_t vParagraph::pageAt(int32_t y) {
  if (softBreaks == 0) return firstPage;
  int32_t page = firstPage, lineTop = top, current = -1, h = 0;
  bool counting = false;
  for (int32_t k = 0; k < children.getCount(); ++k) {
    vElement* e = children.at(k);
    if (e->getLine() != current) {
      if (current >= 0) lineTop += h;
      current = e->getLine();
      h = 0;
      counting = lineTop < y;
    }
    if (counting && e->getType() == etPageBreak) ++page;
    h = std::max(h, e->getHeight());
  }
  return page;
}

// The reverse of positionAtChar; a target that is not a child gives the length of the whole text.
int32_t vParagraph::charOffsetOf(vElement* target) {
  int32_t n = 0;
  for (int32_t k = 0; k < children.getCount() && children.at(k) != target; ++k)
    n += textLengthOf(children.at(k));
  return n;
}

void vParagraph::positionAtChar(vTextPos* pos, int32_t n) {
  const int32_t count = children.getCount();
  if (count == 0) {
    pos->set(nullptr, 0);
    return;
  }
  int32_t k = 0;
  // Stops short of the last child, so an n beyond the text lands there with the remainder as
  // offset. A border belongs to the later child: with lengths 4 and 3, n of 4 gives the second
  // child at offset 0.
  for (; k < count - 1; ++k) {
    const int32_t len = textLengthOf(children.at(k));
    if (n < len) break;
    n -= len;
  }
  pos->set(children.at(k), uint32_t(std::max(n, 0)));
}

void vParagraph::insertSoftBreak(int32_t n, int32_t page) {
  ++softBreaks;
  auto* pb = new vPageBreak(page, style ? style->font(0) : nullptr);
  int32_t at = 0;
  for (int32_t k = 0; k < children.getCount(); ++k) {
    vElement* e = children.at(k);
    const int32_t len = textLengthOf(e);
    if (n < at + len) {
      const int32_t inside = n - at;
      if (inside > 0) {
        vElement* tail = e->splitAt(uint32_t(inside));
        // Both go in at k + 1, the tail first, so the break pushes it back and the order becomes
        // front, break, tail. With lengths 5 and 6 and n of 8, the second child is cut after 3
        // characters.
        if (tail) children.insert(tail, k + 1);
        children.insert(pb, k + 1);
      } else {
        children.insert(pb, k);
      }
      return;
    }
    at += len;
  }
  // An n at or beyond the end of the text puts the break last.
  children.add(pb);
}

void vParagraph::removeSoftBreaks() {
  if (softBreaks == 0) return;
  softBreaks = 0;
  // Runs backwards so that a deletion does not shift the children still to be visited. Runs split
  // for a break stay split here; measure can join them later.
  for (int32_t k = children.getCount() - 1; k >= 0; --k) {
    vElement* e = children.at(k);
    if (e->getType() == etPageBreak && !static_cast<vPageBreak*>(e)->isHard())
      children.removeAndDelete(k);
  }
}

// Draws, or with doDraw false only measures, the children from start up to end or the first line
// that does not fit. Returns the child to go on with, or null when the portion is done, and sets
// rect's bottom to where the content ended.
vElement* vParagraph::drawPortion(vElement* start, vDrawContext* dc, vRect* rect, bool doDraw,
                                  int32_t end) {
  // A table's children are its cells: they go by rows, each cell at its
  // column, not one after another along a line.
  if (getType() == etTable)
    return static_cast<vTable*>(this)->drawRows(dynamic_cast<vTableCell*>(start), dc, rect, end,
                                                doDraw);
  const int32_t count = std::min(end, children.getCount());
  int32_t from = start ? children.indexOf(start) : 0;
  if (from < 0) from = 0;
  const vRect box = contentBox(*rect);
  LineWalk walk(*this, box, true);
  walk.everyChild = true;
  // The line of a given start is always taken, so a page that begins with
  // it makes progress; from the paragraph's beginning every line must fit.
  const int32_t startLine = start && from < children.getCount() ? children.at(from)->getLine() : -1;
  for (int32_t k = from; k < count; ++k) {
    vElement* e = children.at(k);
    // The bottom of the line so far, which is where a new line would begin.
    const int32_t before = walk.lineTop + (walk.current >= 0 ? walk.lineHeight : 0);
    if (e->getLine() != walk.current) {
      // A break at the head of the portion is let through, as stopping at it again would bring the
      // caller back to the same child.
      const bool pageBreak = e->getType() == etPageBreak && k != from;
      const bool passes = e->getLine() != startLine && before + walk.heightOfLine(k) > rect->bottom;
      if (pageBreak || passes) {
        setJustification(0, 0);
        rect->bottom = before;
        return e == start ? nullptr : e;
      }
      walk.enter(k);
    }
    vRect pen{walk.penLeft, walk.lineTop, box.right, walk.lineTop + e->getHeight()};
    if (doDraw)
      e->draw(dc, &pen, false);
    else
      pen.left += e->drawnWidth(dc);
    walk.penLeft = pen.left;
    walk.lineHeight = std::max(walk.lineHeight, e->getHeight());
  }
  setJustification(0, 0);
  dc->selectFont(plainFont(style));
  dc->setTextColour(style ? style->color() : 0);
  int32_t bottom = walk.lineTop + walk.lineHeight;
  // When the children add no height, the paragraph's own height is used, so the portion does not
  // come out empty.
  if (bottom <= rect->top) bottom = rect->top + height;
  rect->bottom = bottom;
  return nullptr;
}

// Searches from the end asked for; with nothing selected pos is left as it was.
void vParagraph::selectionBoundary(vTextPos* pos, bool start) {
  if (start) {
    for (int32_t k = 0; k < children.getCount(); ++k)
      if (children.at(k)->isSelected()) {
        pos->set(children.at(k), children.at(k)->selectionEdge(true));
        return;
      }
  } else {
    for (int32_t k = children.getCount() - 1; k >= 0; --k)
      if (children.at(k)->isSelected()) {
        pos->set(children.at(k), children.at(k)->selectionEdge(false));
        return;
      }
  }
}

void vParagraph::positionAtElement(vTextPos* pos, vElement* e, bool start) {
  pos->set(e, start || !e ? 0 : e->positionCount());
}

// ---- contents and printing predicates ----

void vParagraph::setContents(int32_t level, bool hidden) {
  contentsLevel = level;
  // Level 0 means not a contents entry, so the hidden flag is dropped along with it.
  contentsHidden = level && hidden ? 1 : 0;
}

bool vParagraph::isHeadingStyle() const {
  if (!style) return false;
  const uint16_t k = style->kind();
  return k == 0 || k == 1 || k == 4;
}

bool vParagraph::isBlank() {
  if (!visible) return true;
  vString t;
  getText(t, false);
  for (int32_t i = 0; i < t.getLength(); ++i) {
    // The cast matters where char is signed: bytes above 127 would be negative and pass for
    // blanks. Only control characters, the space and 0xA0, the no-break space, count as blank.
    const uint8_t c = uint8_t(t.c_str()[i]);
    if (c > 32 && c != 0xA0) return false;
  }
  return true;
}

// ---- tree paragraphs ----

vTreeItemElement* vParagraph::treeItem() const {
  // A tree item as first child is what makes this a tree paragraph; without one, treeLevel gives 0
  // and isExpanded gives true.
  if (children.getCount() == 0 || children.at(0)->getType() != etTreeItem) return nullptr;
  return static_cast<vTreeItemElement*>(children.at(0));
}

int32_t vParagraph::treeLevel() const {
  vTreeItemElement* t = treeItem();
  return t ? t->getLevel() : 0;
}

bool vParagraph::isExpanded() const {
  vTreeItemElement* t = treeItem();
  return t ? t->isExpanded() : true;
}

// Shows or hides the items below an item of the given level and returns the index of the first
// entry not handled, where the caller goes on. After a level 1 item, levels 2, 3, 2, 1 set both 2s
// to show; the 3 appears only if its own parent is expanded too, and the last 1 ends the run. A
// plain paragraph has level 0 and ends it as well.
int32_t vParagraph::applyExpanded(vElementList& list, int32_t i, int32_t level, bool show) {
  int32_t childLevel = -1;
  while (i < list.getCount()) {
    vElement* e = list.at(i);
    if (e->getType() != etParagraph) break;
    auto* p = static_cast<vParagraph*>(e);
    const int32_t l = p->treeLevel();
    if (l <= level) break;
    if (childLevel < 0 || l < childLevel) childLevel = l;
    if (l == childLevel) {
      p->setVisible(show);
      i = p->applyExpanded(list, i + 1, l, show && p->isExpanded());
    } else {
      p->setVisible(false);
      ++i;
    }
  }
  return i;
}

void vParagraph::setExpanded(bool on, vElementList& list) {
  if (vTreeItemElement* t = treeItem()) t->setExpanded(on);
  const int32_t self = list.indexOf(this);
  if (self < 0) return;
  // Items inside keep their own expanded state, so opening this one again brings back the earlier
  // pattern. A hidden item keeps its children hidden even when it is switched on.
  applyExpanded(list, self + 1, treeLevel(), visible && on);
}
