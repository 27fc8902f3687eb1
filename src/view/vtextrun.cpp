/*
 * Implements the pieces of text a paragraph is made of: measuring, drawing, hit testing,
 * splitting, selecting and editing. Everything that walks along a line shares one justification
 * state, set by setJustification and used up blank by blank, so the runs of a line must be visited
 * from left to right, and the state set or restored before another pass. A selection is a pair of
 * offsets in the run, with 0, 0 meaning none. Formatting a selection goes through cutOutSelection,
 * which splits the run in three and hands back the middle one to change.
 */
#include "view/vtextrun.h"

#include <algorithm>
#include <string>
#include <vector>

#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vviewsettings.h"

namespace {

// There is one saved slot, so a second saveJustification overwrites the first.
vJustification current, saved;

// The callback may be unset; Ctrl then counts as not held.
bool ctrlHeld() {
  return vViewEnv().ctrlHeld && vViewEnv().ctrlHeld();
}

const vLogFont& logFontOf(const vFont* f) {
  static const vLogFont none;
  return f ? f->getLogFont() : none;
}

// Extra pixels a blank receives from the justification, consumed.
int32_t takeExtra(vJustification& j) {
  // The two counters run down independently, so the leading blanks get extraPerGap plus one pixel
  // and later ones extraPerGap alone.
  int32_t extra = 0;
  if (j.gapsLeft > 0) {
    extra += j.extraPerGap;
    --j.gapsLeft;
  }
  if (j.pixelsLeft > 0) {
    ++extra;
    --j.pixelsLeft;
  }
  return extra;
}

bool justifying() {
  return current.gapsLeft > 0 || current.pixelsLeft > 0;
}

} // namespace

vJustification& vCurrentJustification() {
  return current;
}

void setJustification(int32_t extra, int32_t blanks) {
  if (extra == 0 || blanks == 0) {
    current = vJustification();
    return;
  }
  // With more than two blanks the last one gets nothing. For 10 pixels over 5 blanks, 4 gaps
  // remain: extraPerGap is 2 and pixelsLeft is 2, so the blanks get 3, 3, 2, 2 and 0.
  if (blanks > 2) --blanks;
  current.extraPerGap = extra / blanks;
  // With fewer pixels than gaps extraPerGap is 0 and only pixelsLeft counts; zero gaps here lets
  // justifying() turn false once those pixels are used.
  current.gapsLeft = current.extraPerGap ? blanks : 0;
  current.pixelsLeft = extra % blanks;
}

void saveJustification() {
  saved = current;
}

void restoreJustification() {
  current = saved;
}

int32_t textExtent(vDrawContext* dc, const char* text, int32_t n) {
  if (n <= 253) return dc->textExtent(text, n);
  int32_t w = 0;
  for (int32_t at = 0; at < n; at += 250) w += dc->textExtent(text + at, std::min(250, n - at));
  return w;
}

// ---- vTextRun ----

vTextRun::vTextRun(const char* t, const vFont* font, vColour colour, vLink* link)
    : vTextRun(etText, t, font, colour, link) {}

vTextRun::vTextRun(vElementType type, const char* t, const vFont* font, vColour colour, vLink* link)
    : vElement(type, link), text(t), font(font), color(colour) {}

// With restore set, a remembered colour wins over the one passed in; the remembered colour itself
// is changed only by setColorBoth.
void vTextRun::setColor(vColour colour, int32_t which, bool restore) {
  if (which == 0)
    color = restore && savedColor != noColour ? savedColor : colour;
  else
    backColor = restore && savedBackColor != noColour ? savedBackColor : colour;
}

void vTextRun::setColorBoth(vColour colour, int32_t which) {
  if (which == 0)
    color = savedColor = colour;
  else
    backColor = savedBackColor = colour;
}

void vTextRun::measure(vDrawContext* dc) {
  dc->selectFont(logFontOf(font));
  width = textExtent(dc, text.c_str(), text.getLength());
  const vFontMetrics m = dc->fontMetrics();
  ascent = baseline = m.ascent;
  height = m.height + m.externalLeading;
}

int32_t vTextRun::drawPiece(vDrawContext* dc, int32_t x, int32_t top, int32_t from, int32_t to,
                            bool showMarks, bool opaque, vColour back) {
  const char* s = text.c_str();
  const int32_t start = x;
  // After measure the baseline equals the ascent and the text starts at top. A larger baseline
  // moves the glyphs down, while the background still starts at top.
  const int32_t y = top + baseline - ascent;
  const int32_t rowHeight = dc->fontMetrics().height;
  // Draws s[a, b) and moves x past it, including the extra pixels. The background is filled first
  // so that it also covers the widened blank.
  auto put = [&](int32_t a, int32_t b, int32_t extra, bool mark) {
    const int32_t w = textExtent(dc, s + a, b - a);
    const vRect r{x, top, x + w + extra, top + rowHeight};
    if (opaque) dc->fillRect(r, back);
    // The closing blank is left out because its mark is drawn in its place, unless the piece is
    // nothing but that blank.
    const int32_t drawn = mark && b - a > 1 ? b - a - 1 : b - a;
    dc->drawText(x, y, s + a, drawn, vTextAlign::left);
    if (mark) {
      const char dot = s[b - 1] == ' ' ? char(0xB7) : char(0xB0);
      // Placed from the right edge, so in a widened gap the mark stands after the extra pixels.
      dc->drawText(r.right - dc->textExtent(" ", 1), y, &dot, 1, vTextAlign::left);
    }
    x = r.right;
  };
  // The text is cut after each blank so that the extra pixels can go in there. Non-breaking blanks
  // (0xA0) are cut for their mark but take no extra, which keeps the count in step with
  // justifiedWidth and offsetAt.
  if (justifying() || showMarks) {
    int32_t a = from;
    for (int32_t i = from; i < to; ++i) {
      const char c = s[i];
      if (c != ' ' && c != char(0xA0)) continue;
      put(a, i + 1, c == ' ' ? takeExtra(current) : 0, showMarks);
      a = i + 1;
    }
    if (a < to) put(a, to, 0, false);
  } else if (from < to) {
    put(from, to, 0, false);
  }
  return x - start;
}

void vTextRun::draw(vDrawContext* dc, vRect* pen, bool showMarks) {
  dc->selectFont(logFontOf(font));
  vColour textColour = color;
  vViewSettings* s = theViewSettings;
  // A run in one of these two settings colours keeps it even inside a link; on a printer a link
  // also keeps the run's own colour.
  const bool search = s && (color == s->colours[vViewSettings::word] ||
                            color == s->colours[vViewSettings::findWord]);
  if (link && !search && !dc->isPrinter()) textColour = link->color();
  const bool opaque = backColor != noColour;
  const int32_t n = text.getLength();
  int32_t x = pen->left;
  dc->setTextColour(textColour);
  if (n == 0) {
    // An empty run shows as one blank.
    const int32_t w = dc->textExtent(" ", 1);
    if (opaque) dc->fillRect({x, pen->top, x + w, pen->top + height}, backColor);
    x += w;
  } else if (!isSelected()) {
    x += drawPiece(dc, x, pen->top, 0, n, showMarks, opaque, backColor);
  } else {
    // The ends are clipped because edits can shorten the text without touching selStart and
    // selEnd. The three parts are drawn in text order, as each takes its blanks from the shared
    // justification.
    const int32_t a = std::min<int32_t>(int32_t(selStart), n),
                  b = std::min<int32_t>(int32_t(selEnd), n);
    x += drawPiece(dc, x, pen->top, 0, a, showMarks, opaque, backColor);
    dc->setTextColour(vViewEnv().highlightText);
    x += drawPiece(dc, x, pen->top, a, b, showMarks, true, vViewEnv().highlight);
    dc->setTextColour(textColour);
    x += drawPiece(dc, x, pen->top, b, n, showMarks, opaque, backColor);
  }
  if (link && link->isFocused() && !dc->isPrinter())
    dc->frameRect({pen->left - 1, pen->top, x, pen->top + height}, textColour);
  // The pen is left at the run's right edge, where the next element of the line begins.
  pen->left = x;
}

// Adds the extra of each regular blank among the first n characters, a blank at n - 1 included,
// and takes it from the shared state.
int32_t vTextRun::justifiedWidth(vDrawContext* dc, int32_t n) {
  n = std::clamp(n, 0, text.getLength());
  dc->selectFont(logFontOf(font));
  int32_t w = textExtent(dc, text.c_str(), n);
  for (int32_t i = 0; i < n; ++i)
    if (text.c_str()[i] == ' ') w += takeExtra(current);
  return w;
}

int32_t vTextRun::drawnWidth(vDrawContext* dc) {
  return justifiedWidth(dc, text.getLength());
}

int32_t vTextRun::caretPoint(uint32_t offset, vDrawContext* dc) {
  return justifiedWidth(dc, int32_t(offset));
}

// Counts the characters that lie wholly left of x: with running widths 5, 11 and 17, x = 12 gives
// offset 2. On a justified line it goes piece by piece and returns at the hit, leaving the rest of
// the justification unused.
uint32_t vTextRun::offsetAt(int32_t x, vDrawContext* dc) {
  if (x < 1) return 0;
  dc->selectFont(logFontOf(font));
  const char* s = text.c_str();
  const int32_t n = text.getLength();
  // The characters of s[from, to) that fit in w.
  auto fit = [&](int32_t from, int32_t to, int32_t w) {
    if (to <= from) return 0;
    std::vector<int32_t> widths(static_cast<size_t>(to - from));
    dc->partialExtents(s + from, to - from, widths.data());
    int32_t k = 0;
    while (k < to - from && widths[size_t(k)] <= w) ++k;
    return k;
  };
  if (!justifying()) return uint32_t(fit(0, n, x));
  int32_t acc = 0, a = 0;
  for (int32_t i = 0; i <= n; ++i) {
    if (i < n && s[i] != ' ') continue;
    const int32_t end = i < n ? i + 1 : n;
    const int32_t w = textExtent(dc, s + a, end - a);
    if (x < acc + w) return uint32_t(a + fit(a, end, x - acc));
    acc += w;
    // A point within the extra pixels falls left of the next piece; fit then gets a negative width
    // and returns 0, so the result is the offset just after the blank.
    if (i < n) acc += takeExtra(current);
    a = end;
  }
  return uint32_t(n);
}

// The widest unbreakable piece. A word is measured with the blank that follows it, as splitToWidth
// leaves that blank on the line; a non-breaking blank does not end a word.
int32_t vTextRun::minWidth(vDrawContext* dc, vTextPos*) {
  dc->selectFont(logFontOf(font));
  const char* s = text.c_str();
  const int32_t n = text.getLength();
  int32_t widest = 0;
  for (int32_t a = 0; a < n;) {
    int32_t b = a;
    while (b < n && s[b] != ' ') ++b;
    std::string word(s + a, size_t(b - a));
    if (b - a < n) word += ' ';
    widest = std::max(widest, textExtent(dc, word.data(), int32_t(word.size())));
    a = b + 1;
  }
  return widest;
}

// The current text colour, font and link are not copied, so whoever creates the other run passes
// them to its constructor.
void vTextRun::copyLookTo(vTextRun* other) const {
  other->savedColor = savedColor;
  other->backColor = backColor;
  other->savedBackColor = savedBackColor;
  other->attributes = attributes;
}

// For a selection 3 to 8 with 5 characters kept, this run has 3 to 5 and the tail 0 to 3. The tail
// must already hold its text, since its length limits the offsets.
void vTextRun::splitSelection(vTextRun* tail, uint32_t kept) {
  if (!isSelected()) return;
  const uint32_t s = selStart, e = selEnd;
  const uint32_t tailLength = uint32_t(tail->text.getLength());
  selStart = std::min(s, kept);
  selEnd = std::min(e, kept);
  // An empty range such as 5 to 5 must become 0, 0, because isSelected only tests for a value
  // other than zero.
  if (selStart == selEnd) selStart = selEnd = 0;
  tail->selStart = s > kept ? std::min(s - kept, tailLength) : 0;
  tail->selEnd = e > kept ? std::min(e - kept, tailLength) : 0;
  if (tail->selStart == tail->selEnd) tail->selStart = tail->selEnd = 0;
}

// Virtual so that a split run gives a tail of its own kind. The tail gets its own copy of the
// link.
vTextRun* vTextRun::newTail(const char* tailText) {
  return new vTextRun(tailText, font, color, link ? new vLink(*link) : nullptr);
}

vElement* vTextRun::splitAt(uint32_t offset) {
  if (offset >= uint32_t(text.getLength())) return nullptr;
  // The tail must be built before truncate, as it is read from this run's own buffer.
  vTextRun* tail = newTail(text.c_str() + offset);
  copyLookTo(tail);
  text.truncate(int32_t(offset));
  splitSelection(tail, offset);
  return tail;
}

// Selecting 4 to 7 in "one two three" leaves "one " here and inserts "two" and " three" after it.
// The run after the selection is inserted even when it is empty.
vTextRun* vTextRun::cutOutSelection(vParagraph* owner, vTextPos* caret) {
  const int32_t at = owner ? owner->findChild(this) : -1;
  if (!isSelected() || at < 0) return nullptr;
  const uint32_t s = selStart, e = selEnd;
  vString middle(text);
  middle.truncate(int32_t(e));
  auto* mid = new vTextRun(middle.c_str() + s, font, color, link ? new vLink(*link) : nullptr);
  copyLookTo(mid);
  mid->selStart = 0;
  mid->selEnd = e - s;
  // Built while text is still whole; the truncation below would cut off the characters it reads.
  auto* rest = new vTextRun(text.c_str() + e, font, color, link ? new vLink(*link) : nullptr);
  copyLookTo(rest);
  text.truncate(int32_t(s));
  selStart = selEnd = 0;
  owner->insertChild(mid, at + 1);
  owner->insertChild(rest, at + 2);
  if (caret && caret->getElement() == this) {
    const uint32_t o = caret->getOffset();
    // A caret exactly at the end of the selection goes to the end of the middle run, not to the
    // start of the rest; one before the selection stays here.
    if (o > e)
      caret->set(rest, o - e);
    else if (o >= s)
      caret->set(mid, o - s);
  }
  return mid;
}

void vTextRun::makeLink(vParagraph* owner, const vString& target, int32_t linkType) {
  vTextRun* linked = cutOutSelection(owner, nullptr);
  if (!linked) return;
  // The linked part keeps no background and no selection.
  linked->setLink(new vLink(target.c_str(), linkType));
  linked->backColor = linked->savedBackColor = noColour;
  linked->clearSelection();
}

void vTextRun::colorSelection(vParagraph* owner, vColour colour, int32_t which, vTextPos* caret) {
  vTextRun* mid = cutOutSelection(owner, caret);
  if (!mid) return;
  mid->setColorBoth(colour, which);
  if (which == 0) {
    // For noColour nothing is remembered, so setColor falls back to the style's colour, or 0
    // without a style. For a real colour the value just remembered wins and the call changes
    // nothing.
    const vColour styleColour = owner->getStyle() ? owner->getStyle()->color() : 0;
    mid->setColor(colour == noColour ? styleColour : colour, 0, true);
  }
}

void vTextRun::setSelectionAttributes(vParagraph* owner, uint8_t bits, vTextPos* caret) {
  vTextRun* mid = cutOutSelection(owner, caret);
  if (!mid) return;
  mid->attributes = bits;
  // Without a style the bits are stored but the font stays as it was.
  if (owner->getStyle()) mid->font = owner->getStyle()->font(bits);
}

// Keeps as many whole words as fit in w and returns the rest, or null when there is no usable
// break. If 9 characters of "aaa bbb ccc" fit, the last blank among them is at 7, so "aaa bbb "
// stays and "ccc" moves on.
vElement* vTextRun::splitToWidth(int32_t w, vDrawContext* dc, vTextPos* caret, bool force) {
  dc->selectFont(logFontOf(font));
  const char* s = text.c_str();
  const int32_t len = text.getLength();
  int32_t n = 0;
  if (len > 0) {
    std::vector<int32_t> widths(static_cast<size_t>(len));
    dc->partialExtents(s, len, widths.data());
    while (n < len && widths[size_t(n)] <= w) ++n;
  }
  int32_t p = -1;
  for (int32_t i = n - 1; i >= 0; --i)
    if (s[i] == ' ') {
      p = i;
      break;
    }
  // When forced and no blank past the first character fits, the first blank of the text is taken,
  // even if the part kept is then wider than w.
  if (p <= 0 && force) p = text.findCharFrom(' ');
  // A blank at the very end is no break, since the tail would be empty.
  if (p < 0 || p == len - 1) return nullptr;
  const uint32_t kept = uint32_t(p + 1);
  vTextRun* tail = newTail(s + kept);
  copyLookTo(tail);
  text.truncate(int32_t(kept));
  splitSelection(tail, kept);
  // Both parts have new text, so the width from before the split holds for neither.
  measure(dc);
  tail->measure(dc);
  if (caret && caret->getElement() == this && caret->getOffset() > kept)
    caret->set(tail, caret->getOffset() - kept);
  return tail;
}

// Both ends count as inside, so a caret just after the last selected character matches too.
bool vTextRun::containsPosition(const vTextPos* pos) {
  return pos && pos->getElement() == this && isSelected() && selStart <= pos->getOffset() &&
         pos->getOffset() <= selEnd;
}

bool vTextRun::moveCaret(uint32_t key, vTextPos* pos) {
  const uint32_t n = uint32_t(text.getLength());
  const uint32_t off = pos->getOffset();
  const char* s = text.c_str();
  switch (key) {
    case keyQuery:
      return off < n;
    case keyLeft: {
      if (off == 0) return false;
      if (!ctrlHeld()) {
        pos->set(this, off - 1);
        return true;
      }
      uint32_t to = 0;
      // The first character tested is at off - 2, which steps over a blank right before the caret:
      // in "one two" Ctrl+Left goes from 7 to 4 and from 4 to 0.
      for (uint32_t i = off - 1; i-- > 0;)
        if (s[i] == ' ') {
          to = i + 1;
          break;
        }
      pos->set(this, to);
      return true;
    }
    case keyRight: {
      if (off >= n) return false;
      if (!ctrlHeld()) {
        pos->set(this, off + 1);
        return true;
      }
      uint32_t i = off + 1;
      while (i < n && s[i] != ' ') ++i;
      // No blank ahead means no further word start in this run; the caret stays and false is
      // returned.
      if (i >= n) return false;
      while (i < n && s[i] == ' ') ++i;
      pos->set(this, i);
      return true;
    }
    default:
      return false;
  }
}

// Combines the new range with the old one; false only for a range that is empty after clipping.
// Selecting the same range again clears it.
bool vTextRun::select(uint32_t a, uint32_t b) {
  const uint32_t n = uint32_t(text.getLength());
  if (a > b) std::swap(a, b);
  a = std::min(a, n);
  b = std::min(b, n);
  if (a == b) return false;
  if (!isSelected()) {
    selStart = a;
    selEnd = b;
    return true;
  }
  if (a == selStart && b == selEnd) {
    clearSelection();
    return true;
  }
  uint32_t us = std::min(a, selStart), ue = std::max(b, selEnd);
  const uint32_t is = std::max(a, selStart), ie = std::min(b, selEnd);
  // An overlap sharing an edge with the union is taken out: 2 to 6 with 4 to 6 leaves 2 to 4, and
  // 2 to 6 with 2 to 9 leaves 6 to 9. In other cases the union stays, including the gap between
  // two separate ranges.
  if (is < ie) {
    if (is == us)
      us = ie;
    else if (ie == ue)
      ue = is;
  }
  selStart = us;
  selEnd = ue;
  if (selStart >= selEnd) clearSelection();
  return true;
}

bool vTextRun::deleteSelection() {
  if (!isSelected()) return false;
  const int32_t n = text.getLength();
  const int32_t a = std::min<int32_t>(int32_t(selStart), n),
                b = std::min<int32_t>(int32_t(selEnd), n);
  vString rest = text.left(a);
  rest.append(text.mid(b));
  text.assign(rest);
  return true;
}

void vTextRun::getText(vString& out, bool selectedOnly) {
  if (!selectedOnly) {
    out.assign(text);
  } else if (isSelected()) {
    out = text.mid(int32_t(selStart), int32_t(selEnd - selStart));
  } else {
    out.clear();
  }
}

// Counts regular blanks only, the same ones that take extra pixels when drawn.
int32_t vTextRun::blankCount() {
  int32_t n = 0;
  for (const char* p = text.c_str(); *p; ++p) n += *p == ' ';
  return n;
}

vElement* vTextRun::clone(bool selectedOnly) {
  vString t;
  getText(t, selectedOnly);
  auto* c = new vTextRun(t.c_str(), font, color, link ? new vLink(*link) : nullptr);
  copyLookTo(c);
  return c;
}

// A zero ch deletes the character at offset and leaves the caret there; at the end of the text it
// does nothing. Any other ch is inserted: 'x' at 1 in "abc" gives "axbc" and returns 2.
uint32_t vTextRun::editChar(char ch, uint32_t offset, vDrawContext*) {
  const uint32_t n = uint32_t(text.getLength());
  offset = std::min(offset, n);
  if (ch) {
    vString out = text.left(int32_t(offset));
    out.appendChar(ch);
    out.append(text.mid(int32_t(offset)));
    text.assign(out);
    return offset + 1;
  }
  if (offset < n) {
    vString out = text.left(int32_t(offset));
    out.append(text.mid(int32_t(offset) + 1));
    text.assign(out);
  }
  return offset;
}

void vTextRun::selectWord(const vTextPos& pos) {
  const char* s = text.c_str();
  const int32_t n = text.getLength();
  const int32_t off = std::min<int32_t>(int32_t(pos.getOffset()), n);
  int32_t a = off;
  while (a > 0 && s[a - 1] != ' ') --a;
  int32_t b = off;
  while (b < n && s[b] != ' ') ++b;
  // Between two blanks there is no word, and the old selection stays.
  if (a < b) {
    selStart = uint32_t(a);
    selEnd = uint32_t(b);
  }
}

void vTextRun::mergeNext(vTextRun* next) {
  const uint32_t old = uint32_t(text.getLength());
  text.append(next->text);
  next->text.clear();
  if (next->isSelected()) {
    // Shifted by the old length: after 4 characters, 1 to 3 in next becomes 5 to 7. This replaces
    // any selection this run had.
    selStart = next->selStart + old;
    selEnd = next->selEnd + old;
    next->clearSelection();
  }
}

// ---- vFieldText ----

vFieldText::vFieldText(const char* t, const vFont* font, vColour colour)
    : vTextRun(etFieldText, t, font, colour, nullptr) {}

void vFieldText::draw(vDrawContext* dc, vRect* pen, bool showMarks) {
  if (!showMarks) {
    vTextRun::draw(dc, pen, false);
    return;
  }
  const vColour keep = backColor;
  // The base class takes the background from the member, so it is swapped for the one call and put
  // back afterwards.
  backColor = 0x00D2FFFF;
  vTextRun::draw(dc, pen, true);
  backColor = keep;
}

// An anchored field with text counts as one unit, whatever the number of its characters; without
// an anchor or text it counts as 0.
int32_t vFieldText::length() {
  return anchor && !text.isEmpty() ? 1 : 0;
}

bool vFieldText::moveCaret(uint32_t key, vTextPos* pos) {
  if (key == keyQuery) return false;
  return vTextRun::moveCaret(key, pos);
}

// Never removes just the selected part: the whole text goes, and only when there is no anchor or
// the anchor's length is 0. The result is false even then.
bool vFieldText::deleteSelection() {
  if (!anchor || anchor->length() == 0) text.clear();
  return false;
}

vTextRun* vFieldText::newTail(const char* tailText) {
  auto* tail = new vFieldText(tailText, font, color);
  // All parts of a split field point to the same anchor.
  tail->anchor = anchor;
  return tail;
}

// A selected part is copied as an ordinary, editable run. A full copy stays a field but has no
// anchor until setAnchor is called.
vElement* vFieldText::clone(bool selectedOnly) {
  if (selectedOnly) {
    vString t;
    getText(t, true);
    return new vTextRun(t.c_str(), font, color);
  }
  auto* c = new vFieldText(text.c_str(), font, color);
  copyLookTo(c);
  return c;
}

// ---- vLineBreak ----

vLineBreak::vLineBreak(const vFont* font, vColour colour)
    : vTextRun(etLineBreak, "\xA4", font, colour, nullptr) {}

void vLineBreak::getText(vString& out, bool selectedOnly) {
  if (selectedOnly && !isSelected()) {
    out.clear();
    return;
  }
  // The text handed out is a line end, not the mark character the run stores for drawing.
  out.assign("\r\n");
}

void vLineBreak::draw(vDrawContext* dc, vRect* pen, bool showMarks) {
  if (showMarks) {
    vTextRun::draw(dc, pen, true);
    return;
  }
  // Hidden marks: a selected break shows as a highlighted block of blanks.
  const vString mark(text);
  const uint32_t s = selStart, e = selEnd;
  text.assign("   ");
  // The selection is stretched over all three blanks, as the real one covers a single character;
  // text and offsets are put back after drawing.
  if (isSelected()) {
    selStart = 0;
    selEnd = 3;
  }
  vTextRun::draw(dc, pen, false);
  text.assign(mark);
  selStart = s;
  selEnd = e;
}

// Only deletion has an effect, and it empties the run whatever the offset; typed characters are
// ignored.
uint32_t vLineBreak::editChar(char ch, uint32_t offset, vDrawContext*) {
  if (ch == 0) text.clear();
  return offset;
}

vElement* vLineBreak::clone(bool) {
  return new vLineBreak(font, color);
}
