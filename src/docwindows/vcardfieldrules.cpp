/*
 * Applies the text rules of the card's value editors: masked date typing, date checks, quotes,
 * line breaks and key mapping. The date mask alone keeps state between calls; the functions work
 * on what they are given. A date is formatted on opening and checked on leaving, both through the
 * same date parser.
 */
#include "docwindows/vcardfieldrules.h"

#include <cstring>

#include "foundation/vdatetime.h"

void vCardDateMask::setText(const char* text) {
  masked.assign(text ? text : "");
  if (masked.getLength() > 19) masked.truncate(19);
}

bool vCardDateMask::put(char c, int32_t pos, int32_t& caret) {
  if (masked.getLength() < 10) masked.assign(blank);
  char* s = masked.getBuffer();
  const bool back = c == '\b';
  if (pos > 9 && !back) return false;
  if (pos < 0) pos = 0;
  if (back) {
    if (pos == 0) return false;
    // Backspace steps over a dot to the digit before it: on "12.05.2024" with pos 3 it turns the 2
    // into 0 and leaves the caret at 1.
    --pos;
    if (s[pos] == '.' && pos > 0) --pos;
    s[pos] = '0';
    if (s[pos] == '.' && pos > 0) --pos;
  } else if (c >= '0' && c <= '9') {
    if (s[pos] == '.') ++pos;
    s[pos] = c;
    ++pos;
    // The length check comes first because after the last digit pos is 10, the end of a
    // ten-character text. From pos 1 the caret lands on 3, past the dot.
    if (pos < masked.getLength() && s[pos] == '.') ++pos;
  } else {
    return false;
  }
  caret = pos;
  return true;
}

bool vIsEditableDate(const char* text) {
  if (!text || std::strlen(text) < 7) return false;
  vDate d;
  return d.parse(text) && d.isValid();
}

vString vDateEditOpeningText(const char* value) {
  if (!value || !*value) return vString();
  vDate d;
  if (!d.parse(value) || !d.isValid()) return vString("  .  .    ");
  vString out;
  out.format("%02d.%02d.%04d", int(d.getDay()), int(d.getMonth()), int(d.getYear()));
  return out;
}

bool vDateLeaveText(vString& text) {
  if (text.isEmpty() || vIsEditableDate(text.c_str())) return true;
  text.clear();
  return false;
}

char vQuoteFor(const char* text) {
  vString t(text ? text : "");
  const int32_t open = t.findLastChar('\xAB');
  const int32_t close = t.findLastChar('\xBB');
  // The later mark decides: a last opening quote that follows the last closing one counts as still
  // open. Nested pairs are not counted.
  return close < open ? '\xBB' : '\xAB';
}

bool vNormaliseFieldText(vString& text) {
  vString out;
  bool changed = false;
  for (const char* p = text.c_str(); *p; ++p) {
    // A CR LF pair thus ends as one blank, while a bare LF joins its neighbours.
    if (*p == '\t' || *p == '\r') {
      out.appendChar(' ');
      changed = true;
    } else if (*p == '\n') {
      changed = true;
    } else {
      out.appendChar(*p);
    }
  }
  if (changed) text.assign(out);
  return changed;
}

vCardKeyMove vCardNavigationKey(char key, bool shift, const vString& text) {
  if (text.compare(" ") == 0) return kmNone;
  if (key == '\r') return shift ? kmValueBefore : kmValueAfter;
  if (key == '\t') return shift ? kmPrevious : kmNext;
  return kmNone;
}

vCardEditCommand vCardEditKeyCommand(int32_t key, bool ctrl, bool shift, bool alt) {
  const bool onlyCtrl = ctrl && !shift && !alt;
  const bool onlyShift = shift && !ctrl && !alt;
  const bool onlyAlt = alt && !ctrl && !shift;
  if (onlyCtrl) {
    switch (key) {
      case 'Z':
        return ecUndo;
      case 'X':
        return ecCut;
      case 'C':
      case ekInsert:
        return ecCopy;
      case 'V':
        return ecPaste;
      default:
        return ecNone;
    }
  }
  if (onlyShift && key == ekDelete) return ecCut;
  if (onlyShift && key == ekInsert) return ecPaste;
  if (onlyAlt && key == ekBackspace) return ecUndo;
  return ecNone;
}
