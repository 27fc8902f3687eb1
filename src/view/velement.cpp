/*
 * Parses link targets, chooses link colours and implements the text position, the element base and
 * the owning element list. Ownership runs downward: a list deletes its elements and an element
 * deletes its link, while vTextPos merely points into the tree and is usable only as long as those
 * elements live. Link colours depend on a visited list shared by the whole process.
 */
#include "view/velement.h"

#include <algorithm>
#include <cstdlib>

#include "view/vtable.h"
#include "view/vviewsettings.h"

namespace {

// The first "/" token of the target and the cursor after it.
bool firstToken(vString& target, vString& out) {
  target.setCursor(0);
  return target.nextToken(out, "/");
}

} // namespace

// ---- vLink ----

uint16_t vLink::moduleId() const {
  // Parses a copy, because nextToken moves the string's cursor and this method is const.
  // "/12/345#name" gives 12; a module of 65537 would wrap to 1 in the cast.
  vString t(target), token;
  if (!firstToken(t, token)) return 0;
  return uint16_t(std::atoi(token.c_str()));
}

uint32_t vLink::targetNumber() const {
  vString t(target), token;
  // Read only to move the cursor past the module; the next token is the document number.
  if (!firstToken(t, token)) return 0;
  if (!t.nextToken(token, "#?")) return 0;
  return uint32_t(std::strtoul(token.c_str(), nullptr, 10));
}

vString vLink::targetName() const {
  vString t(target), token;
  if (!firstToken(t, token) || !t.nextToken(token, "#?")) return vString();
  if (!t.nextToken(token, "?#")) return vString();
  return token;
}

vSortedStringArray& vVisitedLinks() {
  static vSortedStringArray list;
  return list;
}

vColour vLink::color() {
  vViewSettings* s = theViewSettings;
  const vColour visitedColour = s ? s->colours[vViewSettings::docOld] : 0x00800080;
  const vColour linkColour = s ? s->colours[vViewSettings::refer] : 0x00008000;
  // Once set, the flag saves the search in the list, and the link stays visited even if the list
  // changes.
  if (visited) return visitedColour;
  vString key(target);
  const int32_t a = key.findCharFrom('#'), b = key.findCharFrom('?');
  // Takes the earlier of the two marks, where negative means absent: "/12/345#name" has "#" at 7
  // and no "?", so the key becomes "/12/345", the form kept in the list.
  int32_t cut = a < 0 ? b : (b < 0 ? a : std::min(a, b));
  if (cut >= 0) key.truncate(cut);
  if (vVisitedLinks().findString(key.c_str())) {
    visited = 1;
    return visitedColour;
  }
  return linkColour;
}

// ---- vTextPos ----

vTextPos::vTextPos(const vTextPos& o) : vStatus(o) {
  assign(o);
}

vTextPos& vTextPos::operator=(const vTextPos& o) {
  vStatus::operator=(o);
  assign(o);
  return *this;
}

void vTextPos::reset() {
  paragraph = element = nullptr;
  cell = nullptr;
  offset = 0;
}

// Paragraph and cell keep their values, so a move to another block also needs setParagraph and
// setCell.
void vTextPos::set(vElement* e, uint32_t off) {
  element = e;
  offset = off;
}

void vTextPos::assign(const vTextPos& o) {
  paragraph = o.paragraph;
  element = o.element;
  cell = o.cell;
  offset = o.offset;
}

// Compares pointers, so elements with equal content are still different positions.
bool vTextPos::operator==(const vTextPos& o) const {
  return paragraph == o.paragraph && element == o.element && cell == o.cell && offset == o.offset;
}

void vTextPos::textAround(vString& out, bool before) const {
  out.clear();
  if (!paragraph) return;
  vElement* block = cell ? static_cast<vElement*>(cell) : paragraph;
  // The cast below treats the block as a vParagraph, so other types leave with an empty result.
  if (block->getType() != etParagraph && block->getType() != etTableCell &&
      block->getType() != etTable)
    return;
  auto* p = static_cast<vParagraph*>(block);
  vString part;
  bool reached = false;
  for (int32_t k = 0; k < p->getChildCount(); ++k) {
    vElement* e = p->getChild(k);
    e->getText(part, false);
    if (e == element) {
      reached = true;
      // An offset beyond the text is limited to its length. With children "ab", "cde", "f" and
      // offset 1 in the second, before gives "abc" and after gives "def".
      const int32_t cut = std::min(int32_t(offset), part.getLength());
      if (before) {
        out.append(part.left(cut));
        return;
      }
      out.append(part.mid(cut));
      continue;
    }
    if (before || reached) out.append(part);
  }
}

// ---- vElement ----

vElement::vElement(vElementType type, vLink* link) : link(link), type(type) {}

vElement::~vElement() {
  // The element owns the link passed to it, so one vLink must not be given to two elements.
  delete link;
}

void vElement::setLink(vLink* l) {
  // Without this test, setting the current link again would delete it and keep the dangling
  // pointer.
  if (l == link) return;
  delete link;
  link = l;
}

void vElement::makeLink(vParagraph*, const vString& target, int32_t linkType) {
  setLink(new vLink(target.c_str(), linkType));
}

bool vElement::containsPosition(const vTextPos* pos) {
  return pos && pos->getElement() == this && isSelected();
}

// Ignores the range and toggles: a second call deselects the element and returns false.
bool vElement::select(uint32_t, uint32_t) {
  selected = selected ? 0 : 1;
  return selected != 0;
}

bool vElement::takesStyleFont() const {
  switch (type) {
    case etText:
    case etRule:
    case etLineBreak:
    case etFieldText:
    case etAttach:
    case etPageBreak:
      return true;
    default:
      return false;
  }
}

// ---- vElementList ----

vElementList::vElementList(int32_t initial, int32_t growth) : items(initial, growth) {}

vElementList::~vElementList() {
  deleteAll();
}

int32_t vElementList::indexOf(const vElement* e) const {
  for (int32_t i = 0; i < items.getCount(); ++i)
    if (items.at(i) == e) return i;
  return -1;
}

// Ownership passes to the caller. An index out of range gives null, which removeAndDelete can pass
// to delete without effect.
vElement* vElementList::detach(int32_t index) {
  if (index < 0 || index >= items.getCount()) return nullptr;
  vElement* e = items.at(index);
  items.removeAt(index);
  return e;
}

void vElementList::removeAndDelete(int32_t index) {
  delete detach(index);
}

void vElementList::deleteAll() {
  for (int32_t i = 0; i < items.getCount(); ++i) delete items.at(i);
  // Drops the deleted pointers, so the list can be filled again and the destructor does not delete
  // them twice.
  items.clear();
}
