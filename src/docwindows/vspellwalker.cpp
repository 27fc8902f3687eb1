/*
 * Keeps a place as paragraph index and offset, and searches a copy of that paragraph's text for
 * the next word. The apply methods edit the paragraph itself, so they must read the copy again and
 * set the offset before next() goes on. After the last paragraph the walk wraps to the first and
 * stops at the start place, which is shifted when text in front of it changes length.
 */
#include "docwindows/vspellwalker.h"

#include "view/velement.h"
#include "view/vparagraph.h"
#include "view/vtable.h"

vSpellWordWalker::vSpellWordWalker(vElementList& paragraphs, int32_t startParagraph,
                                   int32_t startAt)
    : list(paragraphs),
      startIndex(startParagraph < 0 ? 0 : startParagraph),
      startOffset(startAt < 0 ? 0 : startAt),
      index(startIndex),
      offset(startOffset) {
  if (startIndex >= list.getCount()) {
    startIndex = index = 0;
    startOffset = offset = 0;
  }
  // A start inside a word begins at the word's end.
  readText();
  // In "one two" a start at 5 moves to 7. The word "two" begins at 4, below that start, so it is
  // still handed out at the end of the wrapped walk.
  while (offset > 0 && offset < int32_t(text.getLength()) &&
         isWordByte(uint8_t(text.c_str()[offset - 1])) && isWordByte(uint8_t(text.c_str()[offset])))
    ++offset;
  startOffset = offset;
}

bool vSpellWordWalker::isWordByte(uint8_t c) {
  if (c == 0 || c >= 192) return c != 0;
  if (c == 168 || c == 184 || c == 153) return true;
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int32_t vSpellWordWalker::paragraphCount() const {
  return list.getCount();
}

// Null for a table as well as for an index out of range, so callers must test the result.
vParagraph* vSpellWordWalker::paragraph(int32_t i) const {
  if (i < 0 || i >= list.getCount()) return nullptr;
  auto* p = static_cast<vParagraph*>(list.at(i));
  // Tables are not walked: their cells hold the text.
  return dynamic_cast<vTable*>(p) ? nullptr : p;
}

void vSpellWordWalker::readText() {
  text.clear();
  // A table leaves the text empty, so next() finds no word in it and moves on.
  if (vParagraph* p = paragraph(index)) p->getText(text, false);
}

bool vSpellWordWalker::advanceParagraph() {
  // The start paragraph is visited twice, first from the start place and again after the wrap up
  // to it. With three paragraphs and start 1 the order is 1, 2, 0, 1, and the next call gives
  // false.
  if (wrapped && index == startIndex) return false;
  ++index;
  ++steps;
  if (index >= list.getCount()) {
    index = 0;
    wrapped = true;
  }
  offset = 0;
  readText();
  return !(wrapped && index > startIndex);
}

bool vSpellWordWalker::next() {
  if (finished || list.getCount() == 0) return false;
  for (;;) {
    const char* s = text.c_str();
    const int32_t n = int32_t(text.getLength());
    int32_t at = offset;
    while (at < n && !isWordByte(uint8_t(s[at]))) ++at;
    // Back in the start paragraph after the wrap: the walk ends where it
    // began.
    const int32_t limit = wrapped && index == startIndex ? startOffset : n;
    // The limit is compared with the word's beginning, so a word that begins before the start is
    // returned whole.
    if (at < n && at < limit) {
      int32_t end = at;
      while (end < n && isWordByte(uint8_t(s[end]))) ++end;
      wordStart = at;
      currentWord = vString(s + at, uint32_t(end - at));
      offset = end;
      return true;
    }
    if (wrapped && index == startIndex) {
      // Once set, later calls return false without searching.
      finished = true;
      return false;
    }
    if (!advanceParagraph()) {
      finished = true;
      return false;
    }
  }
}

bool vSpellWordWalker::selectWord() {
  vParagraph* p = paragraph(index);
  if (!p || wordStart < 0) return false;
  for (int32_t i = 0; i < list.getCount(); ++i) list.at(i)->clearSelection();
  p->markRange(wordStart, int32_t(currentWord.getLength()), false, nullptr);
  return true;
}

bool vSpellWordWalker::apply(const vString* replacement) {
  vParagraph* p = paragraph(index);
  if (!p || wordStart < 0) return false;
  p->clearSelection();
  if (!replacement) {
    offset = wordStart + int32_t(currentWord.getLength());
    return true;
  }
  // Runs before the edit, while the paragraph still has its old text.
  if (willChange) willChange(index);
  const int32_t oldLength = int32_t(currentWord.getLength());
  p->markRange(wordStart, oldLength, false, replacement->c_str());
  const int32_t delta = int32_t(replacement->getLength()) - oldLength;
  // The start moves with the text in front of it.
  if (index == startIndex && wordStart < startOffset) startOffset += delta;
  offset = wordStart + int32_t(replacement->getLength());
  readText();
  currentWord = *replacement;
  return true;
}

bool vSpellWordWalker::applyParagraph(const vString& edited) {
  vParagraph* p = paragraph(index);
  if (!p || wordStart < 0) return false;
  p->clearSelection();
  if (willChange) willChange(index);
  const int32_t oldLength = int32_t(text.getLength());
  p->markRange(0, oldLength, false, edited.c_str());
  const int32_t delta = int32_t(edited.getLength()) - oldLength;
  if (index == startIndex && wordStart < startOffset) {
    startOffset += delta;
    // The edit may have shortened text on either side of the start, so the start is held at or
    // behind the word. Start 20, word at 8 and 15 characters fewer give 5, raised to 8.
    if (startOffset < wordStart) startOffset = wordStart;
  }
  readText();
  // The edited text is checked again from the word's old place, or from its end when it has become
  // shorter than that.
  offset = wordStart < int32_t(text.getLength()) ? wordStart : int32_t(text.getLength());
  return true;
}
