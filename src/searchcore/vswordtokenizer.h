// Splitting of text into index words, and the trimming of word ends.
//
// Indexing feeds the names, stored HTML texts and card values of documents
// through vsWordTokenizer, which splits a writable buffer in place, skips
// markup, upper-cases and folds look-alike Latin letters; the search trims the
// words of queries with the same rule (normalizeQueryWord).
#pragma once

#include <cstdint>

#include "foundation/vstatus.h"

class vString;

// The default separator list of a word index: every byte from 0x01 to 0xBF
// except A-Z, a-z, 0x99, 0xA8 (Ё) and 0xB8 (ё); zero-terminated.
const char* vsDefaultSeparators();

// The bytes a tokenizer splits at, by byte: those of an index's separator
// list, and "<", ">", "&" and ";" whatever the list says; byte 0 never. An
// index makes it once for its list rather than for every text it splits.
struct vsSeparatorTable {
  uint8_t separates[256];
  explicit vsSeparatorTable(const char* separatorList);
};

class vsWordTokenizer : public vStatus {
 public:
  // text: a zero-terminated buffer that the tokenizer writes into (the end of
  // each word becomes 0). separatorList: the index's separators.
  vsWordTokenizer(char* text, int32_t latin, int32_t minLength, const char* separatorList);
  // The same with the separators' table made already.
  vsWordTokenizer(char* text, int32_t latin, int32_t minLength, const vsSeparatorTable& table);

  // The next accepted word inside the buffer (upper case, look-alikes folded
  // unless latin, at most 23 bytes), or null at the end of the text.
  char* nextWord();
  // The length of the word nextWord gave last.
  size_t wordLength() const { return length; }

 private:
  void skipSeparators();
  bool insideMarkup() const { return inTag || inEntity; }
  void noteSeparator(unsigned char c);

  char* current;
  char* wordStart;
  char* text;
  int32_t latin;
  vsSeparatorTable table;
  int32_t inTag;
  int32_t inEntity;
  char lastChar;
  int32_t minLength;
  size_t length = 0;
};

// Removes from both ends of the word the characters of the default separator
// list other than the digits and "@": the pointer moves past leading ones,
// trailing ones are overwritten by 0.
void trimWord(char*& text);
// The same for a word of `length` bytes; its length after.
size_t trimWord(char*& text, size_t length);
// Trims a query word and keeps a trailing "*" (prefix mark).
void normalizeQueryWord(vString& word);
// Code page 1251 upper case of every byte, by the system's own table.
void upperCaseInPlace(char* text);
// True when a byte of the text is A-Z or a-z.
bool hasLatinLetter(const char* text);
// Replaces the look-alike letters ETOPAHKXCBM (Latin) and Ё, ё by the
// Cyrillic letters of the same shape.
void foldLookAlikes(char* text);
