// The text type of the whole system: a counted, zero-terminated string of code
// page 1251 characters with a path separator of its own and a token cursor.
//
// Also here: 1251 case rules, the 1251<->866 (OEM) conversion, message texts,
// path names and wildcard masks, and the lookup of a file by a name that
// differs only in letter case.
#pragma once

#include "foundation/varray.h"

#include <cstdarg>
#include <cstdint>

// Serialised form (put/get, little-endian):
//   offset 0  u32  L, the length without terminator
//   offset 4  L    the characters, no terminator
// The separator and the cursor are not part of the form.
//
// Storage: count = length + 1 (the terminator is counted), capacity at least
// 128 except for the (capacity, growth) constructor, growth step 1024.
class vString : public vRawArray<char> {
 public:
  vString();
  vString(int32_t capacity, int32_t growth);
  vString(const char* buffer, int32_t length);
  vString(const char* text);
  vString(const vString& other);
  explicit vString(char ch);
  ~vString() override;

  vString& operator=(const vString& other) { return assign(other); }
  vString& operator=(const char* text) { return assign(text); }
  vString& operator=(char ch) { return assign(ch); }
  vString& operator+=(const vString& other) { return append(other); }
  vString& operator+=(const char* text) { return append(text); }
  vString& operator+=(char ch) { return appendChar(ch); }

  bool get(vStream* stream) override;
  bool put(vStream* stream) override;
  // Inserts the character at the FRONT of the text (position 0); 0 is ignored.
  bool add(const char& ch) override;

  // ---- access
  const char* c_str() const { return items ? items : ""; }
  char* getBuffer() { return items; }
  int32_t getLength() const { return count ? int32_t(count) - 1 : 0; }
  bool isEmpty() const { return count < 2; }
  // After writing into the buffer directly: count = strlen + 1.
  void updateLength();
  // Makes sure the buffer holds at least n bytes (terminator included).
  bool reserve(int32_t n);
  // Ends the text at position when it lies below the length.
  void truncate(int32_t position);
  void clear();

  // ---- assignment and appending (the target's separator is kept unless said)
  vString& assign(const vString& other); // takes the other's separator too
  vString& assign(const char* text);     // null -> empty
  vString& assign(const char* buffer, int32_t length);
  vString& assign(char ch); // 0 -> empty
  vString& append(const vString& other);
  vString& append(const char* text); // null ignored
  vString& append(const char* buffer, int32_t length);
  vString& appendChar(char ch); // 0 ignored
  // Inserts n copies of fill at position (<= length, else erArrayIndex);
  // a fill of 0 cuts the text at position instead.
  bool insertFill(char fill, int32_t position, int32_t n);

  // ---- comparison: -1, 0 or 1 over unsigned bytes
  int compare(const char* text) const;
  // Both folded to upper case by the 1251 rule.
  int compareNoCase(const char* text) const;

  // ---- search: positions from 0, -1 when not found
  int32_t find(const char* pattern, int32_t from = 0) const;
  int32_t findNoCase(const char* pattern, int32_t from = 0) const;
  // The last occurrence lying within characters 0..n (n < 0 or n >= count:
  // the whole text); occurrences may overlap.
  int32_t findLast(const char* pattern, int32_t n = -1) const;
  int32_t findCharFrom(char ch, int32_t from = 0) const;
  int32_t findLastChar(char ch, int32_t position = -1) const;
  // -1 when no character of the text is in set; otherwise >= 0.
  int32_t findFirstOf(const char* set) const;

  // ---- parts of the text (new strings with this string's separator)
  vString mid(int32_t position, int32_t n = -1) const;
  vString left(int32_t n) const { return mid(0, n); }
  vString right(int32_t n) const;

  // ---- code page 1251 case, blanks (bytes 1..32), padding; all in place
  vString& toUpper();
  vString& toLower();
  vString& capitalizeSentences();
  vString& trimLeft();
  vString& trimRight();
  vString& trim() {
    trimRight();
    return trimLeft();
  }
  vString& padLeft(int32_t width, char fill = ' ');
  vString& padRight(int32_t width, char fill = ' ');
  vString& padCenter(int32_t width, char fill = ' ');
  // 1251 -> 866 and 866 -> 1251 in place (the system's OEM conversion).
  vString& toOem();
  vString& toAnsi();

  // ---- formatting and message texts
  // printf-style, no length limit; replaces the string.
  vString& format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // The same with the text of message id (<= 0xFFFF) as the format.
  vString& format(uint32_t id, ...);
  vString& vformat(const char* fmt, va_list args);
  // The message table's text; false (and empty) when the id has none.
  bool loadResource(uint32_t id);

  // ---- token cursor
  void setCursor(int32_t position);
  // The cursor inside the text, or null when none is set.
  const char* getCursor() const;
  // Skips delimiters at the cursor, copies the run of non-delimiters to out,
  // moves the cursor past the character that ended it. True for a non-empty
  // token; false (out unchanged) when the cursor is unset or outside.
  bool nextToken(vString& out, const char* delimiters);

  // ---- path names ('\\' by default, '/' in Unix style; drives "X:" only
  // outside Unix style)
  void setUnixStyle(bool on = true) { separator = on ? '/' : '\\'; }
  bool isUnixStyle() const { return separator == '/'; }
  char getSeparator() const { return separator; }
  vString& addTrailingSeparator();
  vString& removeTrailingSeparator();
  vString getExtension() const;
  vString& setExtension(const char* extension);
  vString& addExtension(const char* extension);
  vString getFileName() const;
  vString getDirectory() const;
  vString getPathWithoutExtension() const;
  vString getBaseName() const;
  // Prefixes a relative path with base (or the current directory, Windows
  // style only) and resolves "." and ".." components.
  vString& makeFullPath(const char* base = nullptr);
  // Makes the path relative to base; with always false a relative result that
  // is not shorter than the full path is not taken.
  vString& makeRelativePath(const char* base = nullptr, bool always = false);
  // Leading characters equal in both after 1251 upper-case folding.
  static int32_t commonPrefixLength(const char* a, const char* b);
  // vStrMatchMaskList(list, text, invert, exact).
  bool matchMask(const char* list, bool exact = false, bool invert = false) const;

 protected:
  bool growTo(uint32_t bytes);

  int32_t cursor; // offset of the token cursor in items, -1 when unset
  char separator; // '\\' or '/'
};

vString operator+(const vString& a, const vString& b);
vString operator+(const vString& a, const char* b);
vString operator+(const vString& a, char b);
vString operator+(const char* a, const vString& b);
vString operator+(char a, const vString& b);

inline bool operator==(const vString& a, const vString& b) {
  return a.compare(b.c_str()) == 0;
}
inline bool operator==(const vString& a, const char* b) {
  return a.compare(b) == 0;
}
inline bool operator==(const char* a, const vString& b) {
  return b.compare(a) == 0;
}
inline bool operator!=(const vString& a, const vString& b) {
  return !(a == b);
}
inline bool operator!=(const vString& a, const char* b) {
  return !(a == b);
}
inline bool operator!=(const char* a, const vString& b) {
  return !(a == b);
}

// A new string holding the message of id (empty when there is none).
vString vLoadResourceString(uint32_t id);

// The skip-and-run of nextToken on a plain text: the start of the token (null
// for a null text) and its length in *length.
const char* vStrTokenSpan(const char* text, const char* delimiters, int32_t* length);

// ---- code page 1251 case rules (the fold of every case-blind comparison)
// Upper: 0xE0-0xFF minus 0x20, 0xB8 -> 0xA8, a-z -> A-Z; others unchanged.
// Lower: 0xC0-0xDF plus 0x20, 0xA8 -> 0xB8, A-Z -> a-z; others unchanged.
unsigned char vCharUpper(unsigned char ch);
unsigned char vCharLower(unsigned char ch);
// Code page 1251 <-> 866 of one byte; a character the other page lacks becomes '?'.
unsigned char vCharToOem(unsigned char ch);
unsigned char vCharToAnsi(unsigned char ch);

// ---- wildcard masks: '*' any run, '?' any one character, '#' one digit;
// case-blind (1251 fold) unless exact.
bool vStrMatchMask(const char* mask, const char* text, bool exact = false);
// list: masks separated by ';'. True when one matches; invert turns it round.
bool vStrMatchMaskList(const char* list, const char* text, bool invert = false, bool exact = false);
// The first character equal to ch (case-blind unless exact); '?' matches at once.
const char* vStrFindChar(const char* text, char ch, bool exact = false);

// Finds an existing file or folder whose name differs from path only in the
// case of ASCII letters, component by component (files written by the original
// may be "LAW.MDF" where code asks for "law.mdf"). Both '\\' and '/' separate
// components; out receives the path as it exists, with '/'. An exact name wins;
// among several case-blind matches the first in byte order is taken. False when
// no such entry exists (out then holds the path with '/' separators).
bool vFindPathNoCase(const char* path, vString& out);
