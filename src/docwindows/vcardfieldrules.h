// The rules of the card's value editors that need no window: the fixed
// "00.00.0000" mask of date values, the opening text of a date value, the
// check of a date when the focus leaves it, the typographic quotes, the
// one-line form of a typed or pasted text and the keys that move between
// values. Texts are code page 1251. The edit windows (vwxcardfields.h) call
// these on every key and change.
#pragma once

#include <cstdint>

#include "foundation/vstring.h"

// The date mask: the shown text and the caret.
class vCardDateMask {
 public:
  static constexpr const char* blank = "00.00.0000";

  // Sets the text (at most 19 characters are kept).
  void setText(const char* text);
  const vString& text() const { return masked; }

  // One character at the caret position pos (the selection's start):
  // a digit overwrites (a dot is skipped), Backspace turns the character
  // before the caret into '0'. False when the character is refused; else
  // caret is where the caret goes.
  bool put(char c, int32_t pos, int32_t& caret);

 private:
  vString masked;
};

// The text a date editor opens with: empty stays empty, a date reads as
// "%02d.%02d.%04d" (two-digit years are 19xx), anything else as the empty
// date text "  .  .    ".
vString vDateEditOpeningText(const char* value);
// True when the text reads as a date (day at 0, month at 3, year at 6, at
// least 7 characters, month 1-12, the day within its month).
bool vIsEditableDate(const char* text);
// The date window losing the focus: a date or an empty text is kept (true);
// anything else, the bare mask too, is emptied (false: the value is then
// invalid until the next check).
bool vDateLeaveText(vString& text);

// The quote that a Russian Shift+2 puts into a text: "»" (0xBB) while an
// opening "«" (0xAB) is still open, else "«".
char vQuoteFor(const char* text);

// A tab and a carriage return become blanks, a line feed is dropped; true
// when the text changed.
bool vNormaliseFieldText(vString& text);

// The moves of the editors' navigation keys.
enum vCardKeyMove : int32_t {
  kmNone = 0,
  kmValueAfter,  // Enter: a new value after this one
  kmValueBefore, // Shift+Enter: a new value before this one
  kmNext,        // Tab
  kmPrevious,    // Shift+Tab
};
// key: '\r' or '\t'; a text of a single blank never moves.
vCardKeyMove vCardNavigationKey(char key, bool shift, const vString& text);

// The editing keys of a field editor (its own accelerator table): undo,
// cut, copy and paste, each by a letter chord and by the older keys.
enum vCardEditCommand : int32_t {
  ecNone = 0,
  ecUndo = 2912,  // Ctrl+Z, Alt+Backspace
  ecCut = 2913,   // Ctrl+X, Shift+Delete
  ecCopy = 2914,  // Ctrl+C, Ctrl+Insert
  ecPaste = 2915, // Ctrl+V, Shift+Insert
};
// The keys the table names besides the latin letters (which come as 'X').
enum vCardEditKey : int32_t {
  ekBackspace = -1,
  ekInsert = -2,
  ekDelete = -3,
};
// key: an upper-case latin letter (by its place on the keyboard, whatever
// the layout) or one of vCardEditKey; exactly the modifiers held.
vCardEditCommand vCardEditKeyCommand(int32_t key, bool ctrl, bool shift, bool alt);
