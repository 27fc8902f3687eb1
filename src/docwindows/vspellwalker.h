// The word walker of the spelling check: it hands the words of an edited
// text to the check one after another, from the caret's place to the end,
// then from the beginning back to where it started, and applies the
// replacements the check chooses.
//
// A place is a paragraph index and a character offset in the paragraph's
// text, never an element: a replacement rebuilds the paragraph's elements,
// and the walk goes on behind the replaced word. A word is a run of Latin
// and Cyrillic letters of code page 1251 (Ё, ё and byte 153 count as
// letters); every other byte from 1 to 191 separates words.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/vstring.h"

class vElementList;
class vParagraph;

class vSpellWordWalker {
 public:
  // paragraphs: the text (not owned; it must outlive the walker). The walk
  // starts at character startOffset of paragraph startParagraph.
  vSpellWordWalker(vElementList& paragraphs, int32_t startParagraph, int32_t startOffset);

  // Whether a byte belongs to a word.
  static bool isWordByte(uint8_t c);

  // The next word; false when the walk has come back to its start.
  bool next();
  const vString& word() const { return currentWord; }
  int32_t paragraphIndex() const { return index; }
  int32_t wordOffset() const { return wordStart; }
  // Progress for the status bar: the paragraphs walked and their count.
  int32_t walked() const { return steps; }
  int32_t paragraphCount() const;

  // Selects the current word in its paragraph (the other selections go).
  bool selectWord();
  // Replaces the current word (null: leaves it) and goes on behind it.
  // willChange runs first with the paragraph's index (the undo step).
  bool apply(const vString* replacement);
  std::function<void(int32_t index)> willChange;
  // The text of the current word's paragraph.
  const vString& paragraphText() const { return text; }
  // Replaces the current word's paragraph text by an edited one and goes on
  // from where the word began.
  bool applyParagraph(const vString& edited);

 private:
  vParagraph* paragraph(int32_t i) const;
  void readText();
  // Moves to the next paragraph (wrapping); false when the start is passed.
  bool advanceParagraph();

  vElementList& list;
  int32_t startIndex;
  int32_t startOffset;
  int32_t index;
  int32_t offset; // where the search for the next word goes on
  int32_t wordStart = -1;
  bool wrapped = false; // the walk is past the end and back at the top
  bool finished = false;
  int32_t steps = 0;
  vString text;
  vString currentWord;
};
