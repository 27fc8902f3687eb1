// The paragraph's content operations: adding and inserting elements,
// character input, cloning and merging, selection, links, anchors, colours
// and attributes of the selection, card fields and search marks. They change
// the child list; the caller measures and lays out again unless an
// operation says it does so itself.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

namespace {

// A null style yields a null font here and colour 0 from styleColour, so elements can be added
// before the paragraph has a style.
const vFont* plainStyleFont(vParagraphStyle* s) {
  return s ? s->font(0) : nullptr;
}

vColour styleColour(vParagraphStyle* s) {
  return s ? s->color() : 0;
}

// The fallback covers the time when no view settings object exists; callers that mark and later
// look for a colour have to pass the same one.
vColour settingsColour(vViewSettings::Colour which, vColour fallback) {
  return theViewSettings ? theViewSettings->colours[which] : fallback;
}

// An element without link (null) matches nothing, so runs of equal links end at it.
bool sameLink(const vLink* a, const vLink& b) {
  return a && *a == b;
}

// Whether a field text or a line break followed by one belongs to marker.
bool belongsToField(vParagraph* p, int32_t k, vFieldAnchor* marker) {
  // Line breaks do not decide by themselves: the walk goes on to the first other child. For
  // marker, text A, break, text B, the break belongs to the marker if B does; a break followed by
  // plain text does not.
  for (; k < p->getChildCount(); ++k) {
    vElement* e = p->getChild(k);
    if (e->getType() == etFieldText) return static_cast<vFieldText*>(e)->getAnchor() == marker;
    if (e->getType() != etLineBreak) return false;
  }
  return false;
}

// Counts the characters getText gives, the same measure that character offsets such as those of
// markRange are based on.
int32_t textLengthOf(vElement* e) {
  vString t;
  e->getText(t, false);
  return t.getLength();
}

} // namespace

// ---- adding and inserting ----

int32_t vParagraph::insertionIndex(vTextPos* pos) {
  // Not a pure query: an offset above 0 splits the child, so call it once per insertion and use
  // the index before the list changes again. In "abcd" at offset 2 the child keeps "ab", "cd" goes
  // in behind it and the index between the two is returned.
  if (!pos || !pos->getElement()) return -1;
  vElement* e = pos->getElement();
  const int32_t i = children.indexOf(e);
  if (i < 0) return -1;
  if (pos->getOffset() == 0) return i;
  // No tail means there was nothing to split off; the new element then simply follows e, which is
  // the same index.
  if (vElement* tail = e->splitAt(pos->getOffset())) children.insert(tail, i + 1);
  return i + 1;
}

template <class T>
T* vParagraph::placeAt(T* e, vTextPos* pos) {
  const int32_t at = insertionIndex(pos);
  if (at < 0)
    children.add(e);
  else
    children.insert(e, at);
  return e;
}

vTextRun* vParagraph::addText(const char* text, vString* target, int32_t linkType, vTextPos* pos) {
  // The link is built from target's characters, so it has to exist before target is deleted.
  vLink* link = target ? new vLink(target->c_str(), linkType) : nullptr;
  delete target;
  auto* run = placeAt(new vTextRun(text, plainStyleFont(style), styleColour(style), link), pos);
  // The caret ends up behind the new text, so further input continues after it.
  if (pos) pos->set(run, run->positionCount());
  return run;
}

vFieldAnchor* vParagraph::addField(const char* text, int32_t fieldNumber, vTextPos* pos) {
  auto* marker = new vFieldAnchor(fieldNumber);
  auto* value = new vFieldText(text, plainStyleFont(style), styleColour(style));
  value->setAnchor(marker);
  // One index serves both elements. They must stay neighbours, marker first, because
  // belongsToField only looks at the children that directly follow the marker.
  const int32_t at = insertionIndex(pos);
  if (at < 0) {
    children.add(marker);
    children.add(value);
  } else {
    children.insert(marker, at);
    children.insert(value, at + 1);
  }
  // The caret goes to the end of the field's text although the marker is what the caller gets
  // back.
  if (pos) pos->set(value, value->positionCount());
  return marker;
}

vRuleElement* vParagraph::addRule(vTextPos* pos) {
  auto* rule = placeAt(new vRuleElement(0, plainStyleFont(style), styleColour(style)), pos);
  if (pos) pos->set(rule, 0);
  return rule;
}

vAttachElement* vParagraph::insertAttachment(const char* reference, vTextPos* pos) {
  auto* a =
      placeAt(new vAttachElement(reference, plainStyleFont(style), styleColour(style), true), pos);
  if (pos) pos->set(a, 0);
  return a;
}

vPictureElement* vParagraph::insertPicture(const char* source, vTextPos* pos) {
  auto* p = placeAt(new vPictureElement(source, true), pos);
  if (pos) pos->set(p, 0);
  return p;
}

vLineBreak* vParagraph::addLineBreak() {
  auto* b = new vLineBreak(plainStyleFont(style), styleColour(style));
  children.add(b);
  return b;
}

vPageBreak* vParagraph::addPageBreak() {
  auto* b = new vPageBreak(plainStyleFont(style));
  children.add(b);
  return b;
}

vAnchor* vParagraph::addAnchor(const char* name) {
  auto* a = new vAnchor(name);
  children.add(a);
  return a;
}

vIconElement* vParagraph::addIcon(vIcon icon) {
  auto* i = new vIconElement(icon, 16, 16);
  children.add(i);
  return i;
}

vPictureElement* vParagraph::addPicture(const char* source, int32_t w, int32_t h,
                                        const vString* target, int32_t linkType) {
  // Passes false where insertPicture passes true: this flag is what tells a document's picture
  // from one the user inserted, so the two must not be swapped.
  auto* p = new vPictureElement(source, w, h, false);
  if (target) p->setLink(new vLink(target->c_str(), linkType));
  children.add(p);
  return p;
}

vOleElement* vParagraph::addOlePlaceholder(int32_t w, int32_t h) {
  auto* o = new vOleElement(w, h);
  children.add(o);
  return o;
}

vOleElement* vParagraph::addOleItem(vOleItem* item, int32_t w, int32_t h) {
  auto* o = new vOleElement(item);
  o->setSize(w + 4, h + 4);
  children.add(o);
  return o;
}

// ---- character input ----

void vParagraph::typeChar(char ch, vTextPos* pos, vDrawContext* dc) {
  if (ch == '\t') return;
  vElement* e = pos->getElement();
  if (e && children.indexOf(e) < 0) return; // a stale position changes nothing
  // When the element turns down the caret at pos, input goes to the start of the next place to the
  // right. If a line break follows, e stays the target, so that typing at the end of a line does
  // not jump to the next one.
  if (e && !e->moveCaret(keyQuery, pos)) {
    const int32_t i = children.indexOf(e);
    vElement* next = i + 1 < children.getCount() ? children.at(i + 1) : nullptr;
    if (!next || next->getType() != etLineBreak) {
      if (moveCaret(keyRight, pos)) {
        pos->set(pos->getElement(), 0);
      } else {
        // With no place to the right there is nothing to delete; any other character loses its
        // element here and is appended at the end further down.
        if (ch == 0) return;
        pos->set(nullptr, 0);
      }
      // moveCaret may have put pos on another child, so e and, below, its index are taken afresh.
      e = pos->getElement();
    }
  }
  if (e) {
    if (!e->isVisible() && !e->moveCaret(keyQuery, pos)) return;
    const int32_t i = children.indexOf(e);
    const uint32_t offset = pos->getOffset();
    if (ch == '\r') {
      // Enter in "abcd" at offset 2 leaves "ab", the break and "cd" as children i, i + 1 and i +
      // 2. Without a tail only the break is added.
      vElement* tail = e->splitAt(offset);
      auto* lb = new vLineBreak(plainStyleFont(style), styleColour(style));
      children.insert(lb, i + 1);
      if (tail) children.insert(tail, i + 2);
      pos->set(lb, 0);
    } else if (ch != 0 && e->getType() != etText) {
      // Elements other than plain text runs do not take the character themselves. It gets a run of
      // its own, before the element at offset 0 and behind it otherwise, with a copy of the
      // element's link so that the link carries on over the new text.
      const char text[2] = {ch, 0};
      vLink* link = e->getLink() ? new vLink(*e->getLink()) : nullptr;
      auto* run = new vTextRun(text, plainStyleFont(style), styleColour(style), link);
      children.insert(run, offset == 0 ? i : i + 1);
      pos->set(run, 1);
    } else {
      // A plain text run edits itself, and a deletion (ch 0) goes to the element whatever its
      // type; the answer of editChar is the new caret offset.
      pos->set(e, e->editChar(ch, offset, dc));
    }
  } else {
    // Without an element there is no character to delete; anything else is appended, with the
    // caret behind it.
    if (ch == 0) return;
    vElement* added;
    if (ch == '\r') {
      added = addLineBreak();
    } else {
      const char text[2] = {ch, 0};
      added = addText(text, nullptr, 0, nullptr);
    }
    pos->set(added, 1);
  }
  // The position goes along because measuring can drop or merge the very child it names.
  measure(dc, pos);
  // Deleting the last character can leave no children at all, and pos must not keep naming a
  // dropped one.
  if (children.getCount() == 0) pos->set(nullptr, 0);
}

// ---- cloning and merging ----

vElement* vParagraph::clone(bool selectedOnly) {
  // Style, alignment, indents and contents data are carried over, but not the layout width, the
  // cached line height, the first page or the soft break count: the copy has to be measured and
  // laid out anew.
  auto* p = new vParagraph(style, alignment, firstIndent);
  p->alignment = alignment;
  p->noWrap = noWrap;
  p->indent = indent;
  p->spacing = spacing;
  p->backColor = backColor;
  p->top = top;
  p->contentsLevel = contentsLevel;
  p->contentsHidden = contentsHidden;
  p->visible = visible;
  vFieldAnchor* marker = nullptr; // the last cloned marker still in reach
  for (int32_t k = 0; k < children.getCount(); ++k) {
    vElement* e = children.at(k);
    const vElementType t = e->getType();
    // Anything but a break or a part of a field ends the marker's reach. This stands before the
    // selection test so that unselected children end it too.
    if (t != etLineBreak && t != etFieldText && t != etFieldAnchor) marker = nullptr;
    if (selectedOnly && !e->isSelected()) continue;
    vElement* c;
    // With its marker in the copy, a field text is copied whole even if only part of it is
    // selected, and tied to the cloned marker instead of the original one.
    if (t == etFieldText && marker) {
      c = e->clone(false);
      static_cast<vFieldText*>(c)->setAnchor(marker);
    } else if (t == etFieldText) {
      // No marker was cloned for this text, so it is cloned with true whatever selectedOnly says.
      c = e->clone(true);
    } else {
      c = e->clone(selectedOnly);
    }
    // A clone may come back null, in which case the child is left out.
    if (!c) continue;
    if (t == etFieldAnchor) marker = static_cast<vFieldAnchor*>(c);
    p->children.add(c);
  }
  return p;
}

bool vParagraph::appendParagraph(vTextPos* pos, vParagraph* other, vDrawContext* dc) {
  if (!other || other->getType() == etTable || other == this) return false;
  for (int32_t k = 0; k < children.getCount(); ++k)
    if (children.at(k)->getType() == etPageBreak) {
      // The position has to let go of its element before the children are deleted.
      if (pos && findChild(pos->getElement()) >= 0) pos->set(nullptr, 0);
      // A paragraph holding a page break loses all its children, not just the break, and then
      // counts as empty below, so it takes over the other's style and geometry.
      children.deleteAll();
      break;
    }
  if (children.getCount() == 0) {
    indent = other->indent;
    spacing = other->spacing;
    alignment = other->alignment;
    noWrap = other->noWrap;
    style = other->style;
  }
  // Taking child 0 each time keeps the order and hands over ownership. Page breaks are deleted
  // instead of moved; other ends up empty but still exists, and stays the caller's to delete.
  while (other->children.getCount() > 0) {
    vElement* e = other->children.detach(0);
    if (e->getType() == etPageBreak) {
      if (pos && pos->getElement() == e) pos->set(nullptr, 0);
      delete e;
      continue;
    }
    children.add(e);
  }
  // The element under the caret has moved along, so only the paragraph in pos needs changing.
  if (pos && pos->getParagraph() == other) pos->setParagraph(this);
  // Alignment is saved around setStyle and put back for a style of kind 5 alone; with other kinds,
  // what setStyle leaves stands.
  const uint16_t kept = alignment;
  setStyle(style);
  if (style && style->kind() == 5) alignment = kept;
  measure(dc, pos);
  return true;
}

// ---- selection and text ----

bool vParagraph::select(uint32_t a, uint32_t b) {
  return vElement::select(a, b);
}

bool vParagraph::selectRange(const vTextPos* from, const vTextPos* to) {
  const int32_t count = children.getCount();
  // An end that is missing or lies in another paragraph gives -1 and becomes the first or last
  // child. For a range over three paragraphs the middle one is thus covered from end to end.
  int32_t first = from && from->getElement() ? children.indexOf(from->getElement()) : -1;
  int32_t last = to && to->getElement() ? children.indexOf(to->getElement()) : -1;
  // Offsets count only for an end that is a child here; other children use 0 to 0x7FFFFFFF,
  // meaning all of the element.
  vElement* fromElement = first >= 0 ? from->getElement() : nullptr;
  vElement* toElement = last >= 0 ? to->getElement() : nullptr;
  if (first < 0) first = 0;
  if (last < 0) last = count - 1;
  for (int32_t k = first; k <= last && k < count; ++k) {
    vElement* e = children.at(k);
    const uint32_t a = e == fromElement ? from->getOffset() : 0;
    const uint32_t b = e == toElement ? to->getOffset() : 0x7FFFFFFF;
    // Elements that cannot be selected in part, such as a picture, are taken only when the range
    // starts at or before them and goes past their offset 0; a range ending right at offset 0
    // leaves them out.
    if (e->isText() || e->getType() == etLineBreak || (a == 0 && b != 0)) e->select(a, b);
  }
  bool anyVisible = false;
  for (int32_t k = 0; k < count; ++k) {
    vElement* e = children.at(k);
    if (!e->isVisible()) continue;
    anyVisible = true;
    if (e->isSelected()) return true;
  }
  // The paragraph's own flag matters only when it has no visible child to carry the selection.
  if (anyVisible) return false;
  const bool toHere = to && (to->getParagraph() == this || to->getCell() == (void*)this);
  // Without visible children the flag is flipped on each call, unless the range ends in this
  // paragraph or cell, where it stays as it is.
  if (!toHere) selected = selected ? 0 : 1;
  return selected != 0;
}

bool vParagraph::isSelected() {
  for (int32_t k = 0; k < children.getCount(); ++k)
    if (children.at(k)->isVisible() && children.at(k)->isSelected()) return true;
  return selected != 0;
}

bool vParagraph::deleteSelection() {
  if (!isSelected()) return false;
  // Each child deletes its selected part, but none is taken out of the list here; emptied ones
  // remain until the paragraph is measured.
  for (int32_t k = 0; k < children.getCount(); ++k) children.at(k)->deleteSelection();
  clearSelection();
  return true;
}

void vParagraph::clearSelection() {
  for (int32_t k = 0; k < children.getCount(); ++k) children.at(k)->clearSelection();
  selected = 0;
}

bool vParagraph::containsPosition(const vTextPos* pos) {
  if (!isSelected()) return false;
  // A child under pos decides for itself; any other position counts as inside, since the paragraph
  // has a selection.
  if (pos && pos->getElement() && findChild(pos->getElement()) >= 0)
    return pos->getElement()->containsPosition(pos);
  return true;
}

int32_t vParagraph::textLength() {
  vString t;
  getText(t, false);
  return t.getLength();
}

int32_t vParagraph::readText(char* buffer, int32_t size, int32_t* pos, bool selectedOnly) {
  vString t;
  getText(t, selectedOnly);
  // A text of 10 characters read with size 4 gives 4, 4 and 2, while *pos goes 4, 8 and 0. The
  // buffer gets no closing zero, so the caller must use the returned count.
  const int32_t from = std::clamp(*pos, 0, t.getLength());
  const int32_t n = std::max(0, std::min(size, t.getLength() - from));
  if (n) std::memcpy(buffer, t.c_str() + from, size_t(n));
  *pos = from + n < t.getLength() ? from + n : 0;
  return n;
}

int32_t vParagraph::comparePositions(const vTextPos& a, const vTextPos& b) const {
  // A position without element is the paragraph as a whole: it orders first.
  const int32_t ia = a.getElement() ? children.indexOf(a.getElement()) : -1;
  const int32_t ib = b.getElement() ? children.indexOf(b.getElement()) : -1;
  // Child order decides first; offsets are compared only within the same child, or when neither
  // position has one.
  if (ia != ib) return ia < ib ? -1 : 1;
  if (a.getOffset() != b.getOffset()) return a.getOffset() < b.getOffset() ? -1 : 1;
  return 0;
}

// ---- links ----

void vParagraph::moveAnchorsOutOfLinks() {
  // Anchors move left past linked or empty elements until nothing moves. Link, A1, A2 becomes A1,
  // A2, link: anchors never pass each other, so their order is kept and the loop ends.
  for (bool moved = true; moved;) {
    moved = false;
    for (int32_t k = 1; k < children.getCount(); ++k) {
      vElement* before = children.at(k - 1);
      if (children.at(k)->getType() != etAnchor || before->getType() == etAnchor) continue;
      if (!before->getLink() && before->length() != 0) continue;
      children.insert(children.detach(k), k - 1);
      moved = true;
    }
  }
}

void vParagraph::linkSelection(const vString& target, int32_t linkType) {
  // The selected children are gathered first, since makeLink gets this paragraph and the list may
  // change under the walk.
  std::vector<vElement*> chosen;
  for (int32_t k = 0; k < children.getCount(); ++k)
    if (children.at(k)->isVisible() && children.at(k)->isSelected())
      chosen.push_back(children.at(k));
  for (vElement* e : chosen) e->makeLink(this, target, linkType);
  moveAnchorsOutOfLinks();
}

namespace {

// Calls f on e and on its neighbours that carry a link equal to e's.
template <class F>
void forEachOfLink(vParagraph* p, vElement* e, F f) {
  const int32_t i = p->findChild(e);
  if (i < 0 || !e->getLink()) return;
  // A copy, because f may remove or change e's own link. For the same reason the neighbours are
  // all collected before f is called on the first of them.
  const vLink same(*e->getLink());
  std::vector<vElement*> members{e};
  for (int32_t k = i - 1; k >= 0 && sameLink(p->getChild(k)->getLink(), same); --k)
    members.push_back(p->getChild(k));
  for (int32_t k = i + 1; k < p->getChildCount() && sameLink(p->getChild(k)->getLink(), same); ++k)
    members.push_back(p->getChild(k));
  for (vElement* m : members) f(m);
}

} // namespace

void vParagraph::removeLink(vElement* e) {
  forEachOfLink(this, e, [](vElement* m) { m->setLink(nullptr); });
}

void vParagraph::setLinkType(vElement* e, int32_t linkType) {
  // No null test is needed: forEachOfLink passes only elements that carry a link.
  forEachOfLink(this, e, [linkType](vElement* m) { m->getLink()->setType(linkType); });
}

void vParagraph::setLinkFocused(vElement* e, bool on) {
  forEachOfLink(this, e, [on](vElement* m) { m->getLink()->setFocused(on); });
}

vElement* vParagraph::nextLink(vElement* after, bool backward) {
  const int32_t count = children.getCount();
  const int32_t i = after ? children.indexOf(after) : -1;
  if (after && i < 0) return nullptr;
  // A link spread over several runs is one stop: from the first of A, A, B the next link forward
  // is B. Starting at an element without link, the nearest link of any kind is taken; going
  // backward, the answer is the last run of the link found.
  const vLink* own = after ? after->getLink() : nullptr;
  auto differs = [own](vElement* e) { return e->getLink() && (!own || *e->getLink() != *own); };
  if (backward) {
    for (int32_t k = after ? i - 1 : count - 1; k >= 0; --k)
      if (differs(children.at(k))) return children.at(k);
  } else {
    for (int32_t k = after ? i + 1 : 0; k < count; ++k)
      if (differs(children.at(k))) return children.at(k);
  }
  return nullptr;
}

// ---- finding children ----

vAnchor* vParagraph::nextAnchor(vElement* after) {
  vElement* e = nextOfType(after, etAnchor);
  return static_cast<vAnchor*>(e);
}

vAnchor* vParagraph::previousAnchor(vElement* before) {
  // Null starts behind the last child, so the search finds the last anchor; an element that is not
  // a child finds nothing.
  int32_t k = before ? children.indexOf(before) : children.getCount();
  if (k < 0) return nullptr;
  for (--k; k >= 0; --k)
    if (children.at(k)->getType() == etAnchor) return static_cast<vAnchor*>(children.at(k));
  return nullptr;
}

vElement* vParagraph::nextOfType(vElement* after, int32_t type) {
  // Null gives -1, so the search starts at child 0; an element that is not a child must not
  // restart it and returns null instead.
  const int32_t i = after ? children.indexOf(after) : -1;
  if (after && i < 0) return nullptr;
  for (int32_t k = i + 1; k < children.getCount(); ++k)
    if (type < 0 || children.at(k)->getType() == type) return children.at(k);
  return nullptr;
}

void vParagraph::prepareAnchors(int32_t* count, int32_t* number) {
  // The text gathered so far tells whether an anchor stands after a blank or in the middle of a
  // word.
  vString text;
  bool heading = false;
  char name[24];
  for (int32_t k = 0; k < children.getCount();) {
    vElement* e = children.at(k);
    if (e->getType() == etAnchor) {
      const bool inner = k > 0 && k + 1 < children.getCount();
      const bool textEndsBlank = text.isEmpty() || text.c_str()[text.getLength() - 1] == ' ';
      vElement* before = inner ? children.at(k - 1) : nullptr;
      vElement* after = inner ? children.at(k + 1) : nullptr;
      if (inner && !textEndsBlank && before->getType() == etText && !before->getLink() &&
          after->getType() == etText) {
        // After a removal k stays put, as the next child has slid into its place.
        children.removeAndDelete(k); // an anchor inside a word
        continue;
      }
      // Anchors named with a leading h are heading anchors: one at most is kept, and only in a
      // paragraph with a contents level. Any other kept anchor starts the character count again.
      if (static_cast<vAnchor*>(e)->getName().c_str()[0] == 'h') {
        if (!contentsLevel || heading) {
          children.removeAndDelete(k);
          continue;
        }
        heading = true;
      } else {
        *count = 0;
      }
      ++k;
      continue;
    }
    vString part;
    e->getText(part, false);
    text.append(part);
    *count += part.getLength();
    // The new anchor goes before the element that took the count over the limit: at 500, an
    // element of 20 characters makes 520 and gets it in front. Field texts and breaks are passed
    // over because an anchor there would cut them off from their marker, and linked elements so
    // that no anchor lands inside a link.
    if (*count > 512 && e->getType() != etFieldText && e->getType() != etLineBreak &&
        !e->getLink()) {
      std::snprintf(name, sizeof name, "l%d", *number);
      children.insert(new vAnchor(name), k);
      ++*number;
      *count = 0;
      // The insertion moved e to k + 1; without this extra step it would be counted twice.
      ++k;
    }
    ++k;
  }
  // A contents paragraph without heading anchor gets one at its very start. Both kinds draw on the
  // same number, so numbers given here do not repeat across paragraphs.
  if (contentsLevel && !heading) {
    std::snprintf(name, sizeof name, "h%d", *number);
    children.insert(new vAnchor(name), 0);
    ++*number;
  }
}

void vParagraph::removeAnchors() {
  // Backward, so that a removal does not shift children still to be looked at.
  for (int32_t k = children.getCount() - 1; k >= 0; --k)
    if (children.at(k)->getType() == etAnchor) children.removeAndDelete(k);
}

// ---- colours and attributes ----

void vParagraph::colorSelection(vColour colour, int32_t which, vTextPos* pos) {
  for (int32_t k = 0; k < children.getCount(); ++k) {
    vElement* e = children.at(k);
    if (!e->isSelected()) continue;
    if (e->getType() == etText) {
      e->colorSelection(this, colour, which, pos);
      k += 2; // the two runs it made
    } else if (e->getType() == etFieldText) {
      // A field text is coloured as a whole, not split, so the value stays in one element.
      auto* f = static_cast<vFieldText*>(e);
      f->setColorBoth(colour, which);
      if (which == 0)
        f->setColor(colour == vTextRun::noColour ? styleColour(style) : colour, 0, true);
    }
  }
}

void vParagraph::setAttributes(vElement* e, uint8_t bits, bool clear, vTextPos* pos) {
  if (e) {
    if (findChild(e) < 0 || !e->isText()) return;
    auto* r = static_cast<vTextRun*>(e);
    // With an element the bits replace the old ones; only the selection branch below adds or
    // removes. The font is fetched again because the style has one for each combination of bits.
    r->setAttributes(bits);
    if (style) r->setFont(style->font(bits));
    return;
  }
  for (int32_t k = 0; k < children.getCount(); ++k) {
    vElement* c = children.at(k);
    if (!c->isText() || !c->isSelected()) continue;
    auto* r = static_cast<vTextRun*>(c);
    // For a run with 0x03, clearing 0x01 leaves 0x02; adding 0x01 to that gives 0x03 again. Each
    // run keeps its other bits.
    const uint8_t now =
        clear ? uint8_t(r->getAttributes() & ~bits) : uint8_t(r->getAttributes() | bits);
    if (c->getType() == etText) {
      r->setSelectionAttributes(this, now, pos);
      k += 2;
    } else {
      r->setAttributes(now);
      if (style) r->setFont(style->font(now));
    }
  }
}

uint8_t vParagraph::commonAttributes() {
  // Starting at 0x0F keeps a real answer apart from 0xFF: runs with 0x03 and 0x01 give 0x01, and
  // no common bit gives 0.
  uint8_t bits = 0x0F;
  bool any = false;
  for (int32_t k = 0; k < children.getCount(); ++k) {
    vElement* e = children.at(k);
    if (!e->isText() || !e->isSelected()) continue;
    any = true;
    bits &= static_cast<vTextRun*>(e)->getAttributes();
  }
  return any ? bits : 0xFF;
}

// ---- card fields ----

void vParagraph::setFieldValues(vFieldAnchor* marker, const std::vector<vString>& values) {
  const int32_t at = children.indexOf(marker);
  if (at < 0) return;
  vTextRun* model = nullptr;
  // The field's old elements are always taken from at + 1, the list closing up each time. A break
  // not followed by a text of this marker is left alone.
  while (at + 1 < children.getCount() && belongsToField(this, at + 1, marker)) {
    vElement* e = children.detach(at + 1);
    if (!model && e->getType() == etFieldText)
      model = static_cast<vTextRun*>(e);
    else
      delete e;
  }
  int32_t k = at + 1;
  for (size_t i = 0; i < values.size(); ++i) {
    // Breaks stand only between values: two values give marker, text, break, text.
    if (i > 0) children.insert(new vLineBreak(plainStyleFont(style), styleColour(style)), k++);
    vFieldText* value;
    if (i == 0 && model) {
      // The first text keeps its element (a caret may stand in it).
      value = static_cast<vFieldText*>(model);
      value->setText(values[i].c_str());
      // The list owns the element again, so it must not be deleted at the end.
      model = nullptr;
    } else {
      value = new vFieldText(values[i].c_str(), plainStyleFont(style), styleColour(style));
    }
    value->setAnchor(marker);
    children.insert(value, k++);
  }
  // Still set only when values is empty; the marker then stays without text.
  delete model;
}

void vParagraph::getFieldValues(vFieldAnchor* marker, std::vector<vString>& values) {
  const int32_t at = children.indexOf(marker);
  if (at < 0) return;
  vString all, part;
  for (int32_t k = at + 1; k < children.getCount() && belongsToField(this, k, marker); ++k) {
    children.at(k)->getText(part, false);
    all.append(part);
  }
  // Adds exactly one entry, the texts and breaks of the field joined, and keeps what values
  // already held. Nothing is added when marker is not a child.
  values.push_back(all);
}

// ---- search marks ----

int32_t vParagraph::markRange(int32_t start, int32_t length, bool highlight, const char* text) {
  auto counted = [](vElement* e) { return e->isText() || e->getType() == etLineBreak; };
  const int32_t end = start + length;
  // Split so that the range stands in elements of its own.
  int32_t at = 0;
  // Each element is cut at most once per visit; the tail comes next and takes the other cut. For
  // "abcdef" with start 2 and length 2, the first cut gives "ab" and "cdef", the second "cd" and
  // "ef".
  for (int32_t k = 0; k < children.getCount(); ++k) {
    vElement* e = children.at(k);
    if (!counted(e)) continue;
    const int32_t len = textLengthOf(e);
    for (int32_t cut : {start, end})
      if (cut > at && cut < at + len && e->isText()) {
        if (vElement* tail = e->splitAt(uint32_t(cut - at))) children.insert(tail, k + 1);
        break;
      }
    // Measured again, since a split has shortened e.
    at += textLengthOf(e);
  }
  int32_t y = 0, line = 0;
  bool first = true;
  at = 0;
  vElement* previous = nullptr;
  for (int32_t k = 0; k < children.getCount(); ++k) {
    vElement* e = children.at(k);
    if (!counted(e)) {
      previous = e;
      continue;
    }
    const int32_t len = textLengthOf(e);
    // Elements before the range only move y: at a change of line the height of the element before
    // it is added.
    if (at + len <= start) {
      if (e->getLine() != line) {
        if (previous) y += previous->getHeight();
        ++line;
      }
    } else if (at >= start && at + len <= end && len > 0) {
      auto* r = static_cast<vTextRun*>(e);
      if (text) {
        // The whole replacement goes into the first element of the range and the others become
        // empty, so text split over several runs is replaced once.
        r->setText(first ? text : "");
      } else if (highlight) {
        r->setColor(settingsColour(vViewSettings::findWord, 0x0000FF), 0, false);
      } else {
        r->clearSelection();
        r->select(0, uint32_t(len));
      }
      first = false;
    }
    at += len;
    previous = e;
  }
  return y;
}

void vParagraph::clearHighlights(bool words) {
  // Highlights are known by their colour alone, so these fallbacks and settings must be the ones
  // used when marking.
  const vColour found = settingsColour(vViewSettings::findWord, 0x0000FF);
  const vColour word = settingsColour(vViewSettings::word, 0xFF0000);
  for (int32_t k = 0; k < children.getCount(); ++k) {
    vElement* e = children.at(k);
    if (!e->isText()) continue;
    auto* r = static_cast<vTextRun*>(e);
    const vColour c = r->getColor(0);
    // The word colour is reset only on request; found words always are.
    if (c == found || (words && c == word)) {
      r->setColorBoth(vTextRun::noColour, 0);
      r->setColor(styleColour(style), 0, true);
    }
  }
}
