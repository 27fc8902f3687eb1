/*
 * Cuts text into words inside the caller's own buffer, upper-casing them on the way, and trims,
 * folds and tests words with byte tables. Each call of nextWord skips separators, ends the next
 * word with a 0 and returns it or goes on to another. The separator lost under that 0 waits in
 * lastChar until the next skip, since it may open or close markup. The shared tables are built on
 * first use and only read afterwards. Trimming goes by the default separators even when a
 * tokenizer was given other ones.
 */
#include "searchcore/vswordtokenizer.h"

#include <cstring>
#include <initializer_list>

#include "foundation/vstring.h"
#include "searchcore/vsword.h"

namespace {

// The 191 byte values less 52 letters and 3 others leave 136 entries, so the list and its closing
// 0 fit.
struct DefaultSeparators {
  char list[256];
  DefaultSeparators() {
    int n = 0;
    for (int c = 0x01; c <= 0xBF; ++c) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) continue;
      if (c == 0x99 || c == 0xA8 || c == 0xB8) continue;
      list[n++] = char(c);
    }
    list[n] = 0;
  }
};

const DefaultSeparators& defaultSeparators() {
  static const DefaultSeparators table;
  return table;
}

// Trimmed characters: the default separators less the digits and "@". Made
// once per process on first use (a function-local static: thread-safe).
struct TrimTable {
  uint8_t flag[256] = {};
  TrimTable() {
    for (const char* p = defaultSeparators().list; *p; ++p) flag[uint8_t(*p)] = 1;
    // Digits and "@" are default separators and were flagged above; without this a query word such
    // as 12 would be trimmed to nothing.
    for (int c = '0'; c <= '9'; ++c) flag[c] = 0;
    flag[uint8_t('@')] = 0;
  }
};

const TrimTable& trimTable() {
  static const TrimTable table;
  return table;
}

// The program's two look-alike lists paired by position: "ETOPAHKXCBMЁё" ->
// "ЕТОРАНКХСВМЕе" (code page 1251).
struct FoldTable {
  uint8_t to[256];
  FoldTable() {
    static const unsigned char from[] = {'E', 'T', 'O', 'P', 'A',  'H', 'K',
                                         'X', 'C', 'B', 'M', 0xA8, 0xB8};
    static const unsigned char into[] = {0xC5, 0xD2, 0xCE, 0xD0, 0xC0, 0xCD, 0xCA,
                                         0xD5, 0xD1, 0xC2, 0xCC, 0xC5, 0xE5};
    // Starting from the identity lets unlisted bytes fold to themselves. Only capital Latin
    // letters are listed, so small ones fold only if upper-cased first.
    for (int c = 0; c < 256; ++c) to[c] = uint8_t(c);
    for (size_t i = 0; i < sizeof from; ++i) to[from[i]] = into[i];
  }
};

const FoldTable& foldTable() {
  static const FoldTable table;
  return table;
}

// By byte: its upper case, and the look-alike fold of that upper case with
// whether the result is a Latin letter.
struct WordCaseTable {
  uint8_t upper[256];
  uint8_t fold[256];
  uint8_t latin[256] = {};
  WordCaseTable() {
    for (int c = 0; c < 256; ++c) {
      upper[c] = vCharUpper(uint8_t(c));
      fold[c] = foldTable().to[c];
      latin[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
  }
};

const WordCaseTable& wordCaseTable() {
  static const WordCaseTable table;
  return table;
}

} // namespace

const char* vsDefaultSeparators() {
  return defaultSeparators().list;
}

vsSeparatorTable::vsSeparatorTable(const char* separatorList) {
  std::memset(separates, 0, sizeof separates);
  if (separatorList) {
    for (const char* p = separatorList; *p; ++p) separates[uint8_t(*p)] = 1;
  }
  // Markup is tracked through separators alone, so these four must split, or a tag's end could be
  // swallowed by a word.
  for (char c : {'<', '>', '&', ';'}) separates[uint8_t(c)] = 1;
  separates[0] = 0;
}

vsWordTokenizer::vsWordTokenizer(char* buffer, int32_t latinFlag, int32_t minLen,
                                 const char* separatorList)
    : vsWordTokenizer(buffer, latinFlag, minLen, vsSeparatorTable(separatorList)) {}

vsWordTokenizer::vsWordTokenizer(char* buffer, int32_t latinFlag, int32_t minLen,
                                 const vsSeparatorTable& separators)
    : current(buffer),
      wordStart(buffer),
      text(buffer),
      latin(latinFlag),
      table(separators),
      inTag(0),
      inEntity(0),
      lastChar(0),
      minLength(minLen) {}

void vsWordTokenizer::noteSeparator(unsigned char c) {
  switch (c) {
    case '<':
      inTag = 1;
      break;
    case '>':
      if (inTag) inTag = 0;
      break;
    case '&':
      inEntity = 1;
      break;
    case ';':
      if (inEntity) inEntity = 0;
      break;
    default:
      break;
  }
}

void vsWordTokenizer::skipSeparators() {
  // The separator that ended the previous word takes effect only now, after that word was judged.
  // In "<b>text" the b is tested while still inside the tag; its ">" then closes the tag before
  // text is read.
  noteSeparator(uint8_t(lastChar));
  lastChar = 0;
  while (*current && table.separates[uint8_t(*current)]) {
    noteSeparator(uint8_t(*current));
    ++current;
  }
  wordStart = current;
}

// Each word is cut at its separator and upper-cased on the way; a word
// inside markup or shorter than the least length is passed over, and so,
// unless Latin letters are indexed, is one that has Latin letters left once
// the look-alikes are folded.
char* vsWordTokenizer::nextWord() {
  if (!text) return nullptr;
  const WordCaseTable& cases = wordCaseTable();
  for (;;) {
    skipSeparators();
    if (!*current) return nullptr;
    auto* p = reinterpret_cast<uint8_t*>(current);
    for (; *p && !table.separates[*p]; ++p) *p = cases.upper[*p];
    length = size_t(p - reinterpret_cast<uint8_t*>(wordStart));
    if (*p) {
      lastChar = char(*p);
      *p = 0;
      current = reinterpret_cast<char*>(p + 1);
    } else {
      // current stays on the final 0, so any further call returns null.
      lastChar = 0;
      current = reinterpret_cast<char*>(p);
    }
    if (insideMarkup() || int32_t(length) < minLength) continue;
    if (!latin) {
      auto* w = reinterpret_cast<uint8_t*>(wordStart);
      uint8_t seen = 0;
      for (size_t i = 0; i < length; ++i) {
        // Folding comes before the Latin test: CAT folds wholly to Cyrillic and is kept, while DOG
        // still has D and G and is passed over.
        const uint8_t c = cases.fold[w[i]];
        w[i] = c;
        seen |= cases.latin[c];
      }
      if (seen) continue;
    }
    // current is already past the whole word, so the cut tail is dropped rather than read as
    // another word.
    if (length > size_t(vsWordMaxLength)) {
      wordStart[vsWordMaxLength] = 0;
      length = size_t(vsWordMaxLength);
    }
    return wordStart;
  }
}

void trimWord(char*& word) {
  if (word) trimWord(word, std::strlen(word));
}

// A word of trimmed characters only ends with length 0 and the pointer at its end. The pointer may
// move, so it can't serve afterwards to free the buffer.
size_t trimWord(char*& word, size_t length) {
  if (!word) return 0;
  const TrimTable& t = trimTable();
  while (length > 0 && t.flag[uint8_t(*word)]) {
    ++word;
    --length;
  }
  while (length > 0 && t.flag[uint8_t(word[length - 1])]) word[--length] = 0;
  return length;
}

void normalizeQueryWord(vString& word) {
  const int32_t n = word.getLength();
  const bool prefix = n > 0 && word.c_str()[n - 1] == '*';
  vString copy(word);
  char* p = copy.getBuffer();
  if (!p) {
    word.clear();
    return;
  }
  // The star is itself a trimmed character, hence the note taken before and the appending after:
  // "-abc-*" becomes "abc*", but "abc*-" becomes "abc".
  trimWord(p);
  vString result(p);
  if (prefix) result.appendChar('*');
  word.assign(result.c_str());
}

void upperCaseInPlace(char* word) {
  if (!word) return;
  for (; *word; ++word) *word = char(vCharUpper(uint8_t(*word)));
}

bool hasLatinLetter(const char* word) {
  if (!word) return false;
  for (; *word; ++word) {
    const char c = *word;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  }
  return false;
}

void foldLookAlikes(char* word) {
  if (!word) return;
  const FoldTable& f = foldTable();
  for (; *word; ++word) *word = char(f.to[uint8_t(*word)]);
}
