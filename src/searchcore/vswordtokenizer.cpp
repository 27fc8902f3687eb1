#include "searchcore/vswordtokenizer.h"

#include <cstring>
#include <initializer_list>

#include "foundation/vstring.h"
#include "searchcore/vsword.h"

namespace {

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
    for (int c = 0; c < 256; ++c) to[c] = uint8_t(c);
    for (size_t i = 0; i < sizeof from; ++i) to[from[i]] = into[i];
  }
};

const FoldTable& foldTable() {
  static const FoldTable table;
  return table;
}

} // namespace

const char* vsDefaultSeparators() {
  return defaultSeparators().list;
}

vsWordTokenizer::vsWordTokenizer(char* buffer, int32_t latinFlag, int32_t minLen,
                                 const char* separatorList)
    : current(buffer),
      wordStart(buffer),
      text(buffer),
      latin(latinFlag),
      inTag(0),
      inEntity(0),
      lastChar(0),
      minLength(minLen) {
  std::memset(separatorTable, 0, sizeof separatorTable);
  if (separatorList) {
    for (const char* p = separatorList; *p; ++p) separatorTable[uint8_t(*p)] = 1;
  }
  for (char c : {'<', '>', '&', ';'}) separatorTable[uint8_t(c)] = 1;
  separatorTable[0] = 0;
}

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
  noteSeparator(uint8_t(lastChar));
  lastChar = 0;
  while (*current && separatorTable[uint8_t(*current)]) {
    noteSeparator(uint8_t(*current));
    ++current;
  }
  wordStart = current;
}

void vsWordTokenizer::cutWord() {
  while (*current && !separatorTable[uint8_t(*current)]) ++current;
  if (*current) {
    lastChar = *current;
    *current = 0;
    ++current;
  } else {
    lastChar = 0;
  }
}

bool vsWordTokenizer::acceptWord(char* word) {
  if (insideMarkup()) return false;
  if (int32_t(std::strlen(word)) < minLength) return false;
  if (latin) return true;
  foldLookAlikes(word);
  return !hasLatinLetter(word);
}

char* vsWordTokenizer::nextWord() {
  if (!text) return nullptr;
  for (;;) {
    skipSeparators();
    if (!*current) return nullptr;
    cutWord();
    upperCaseInPlace(wordStart);
    if (!acceptWord(wordStart)) continue;
    if (std::strlen(wordStart) > size_t(vsWordMaxLength)) wordStart[vsWordMaxLength] = 0;
    return wordStart;
  }
}

void trimWord(char*& word) {
  if (!word) return;
  const TrimTable& t = trimTable();
  while (*word && t.flag[uint8_t(*word)]) ++word;
  size_t n = std::strlen(word);
  while (n > 0 && t.flag[uint8_t(word[n - 1])]) word[--n] = 0;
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
