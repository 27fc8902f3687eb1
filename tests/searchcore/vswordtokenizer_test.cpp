/*
 * Checks how cp1251 text is cut into index words, how a query word is trimmed and which codes
 * separate words. The cases are written in UTF-8, converted to cp1251 for the code under test and
 * converted back for comparison. Splitting runs twice on separate buffers, once from a separator
 * list and once from its table, and both runs must agree. The last test goes through an index to
 * see an excluded separator stay inside a word.
 */
#include "searchcore/vswordtokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "foundation/vstring.h"
#include "searchcore/vswordindex.h"

namespace {

// The words of the text, split by a tokenizer given the separator list and,
// with the same words and lengths expected, by one given the list's table.
std::vector<std::string> split(const std::string& utf8, int32_t latin, int32_t minLength,
                               const char* separators = nullptr) {
  const char* list = separators ? separators : vsDefaultSeparators();
  std::string buffer = vToCp1251(utf8);
  vsWordTokenizer t(buffer.data(), latin, minLength, list);
  std::vector<std::string> words;
  while (char* w = t.nextWord()) {
    EXPECT_EQ(t.wordLength(), std::strlen(w)) << w;
    words.push_back(vFromCp1251(w));
  }
  // The second run needs a fresh conversion: the tokenizer works on a writable buffer, and the
  // last check compares what both runs leave in theirs.
  std::string again = vToCp1251(utf8);
  vsWordTokenizer byTable(again.data(), latin, minLength, vsSeparatorTable(list));
  std::vector<std::string> same;
  while (char* w = byTable.nextWord()) {
    EXPECT_EQ(byTable.wordLength(), std::strlen(w)) << w;
    same.push_back(vFromCp1251(w));
  }
  EXPECT_EQ(same, words);
  EXPECT_EQ(again, buffer);
  return words;
}

TEST(WordTokenizer, SplitsMarkupCaseAndLookAlikes) {
  struct Case {
    const char* name;
    const char* text;
    int32_t latin;
    int32_t minLength;
    std::vector<std::string> words;
  };
  // Some rows are built so that one rule alone explains the result. "Ко" would pass the minimum
  // length of 2, so it is the open "&" that hides it; "ст.12-а" breaks into "ст" and "а", both
  // shorter than 3.
  const Case cases[] = {
      {"tag attributes skipped, short word dropped",
       "<P ALIGN=center>Закон о налогах</P>",
       0,
       3,
       {"ЗАКОН", "НАЛОГАХ"}},
      {"entity skipped", "&nbsp;Договор", 0, 3, {"ДОГОВОР"}},
      {"unclosed entity hides the rest", "Смирнов & Ко", 0, 2, {"СМИРНОВ"}},
      {"Latin look-alikes folded", "MOCKBA", 0, 3, {"МОСКВА"}},
      {"lower-case look-alikes upper-cased, then folded",
       "mockba Мocквa",
       0,
       3,
       {"МОСКВА", "МОСКВА"}},
      {"a Latin letter left after the fold drops the word", "Zакон закон", 0, 3, {"ЗАКОН"}},
      {"a two-letter word dropped, ё folded in the next", "мы ёжик", 0, 3, {"ЕЖИК"}},
      {"Latin word dropped", "Windows", 0, 3, {}},
      {"Latin kept with latin on", "Windows MOCKBA", 1, 3, {"WINDOWS", "MOCKBA"}},
      {"yo folded", "ёлка", 0, 3, {"ЕЛКА"}},
      {"digits separate", "ст.12-а", 0, 3, {}},
      {"long word cut to 23", "ааааабббббвввввгггггддддд", 0, 3, {"АААААБББББВВВВВГГГГГДДД"}},
      {"word ending at > stays inside the tag", "<b>жирный</b> текст", 0, 3, {"ЖИРНЫЙ", "ТЕКСТ"}},
      {"empty text", "", 0, 3, {}},
      {"only separators", " ,.;!? ", 0, 3, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split(c.text, c.latin, c.minLength), c.words) << c.name;
  }
}

TEST(WordTokenizer, TrimsQueryWords) {
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"dashes trimmed, star kept", "-налог-*", "налог*"},
      {"digits not trimmed", "12-й", "12-й"},
      {"no star added", "налог", "налог"},
      {"at sign kept", "@почта!", "@почта"},
      {"only punctuation", "--", ""},
  };
  for (const Case& c : cases) {
    vString w(vToCp1251(c.in).c_str());
    normalizeQueryWord(w);
    EXPECT_EQ(vFromCp1251(w.c_str()), c.out) << c.name;
  }
}

TEST(WordTokenizer, DefaultSeparatorsAndExclude) {
  const std::string seps = vsDefaultSeparators();
  // 191 - 52 - 3 = 136: the codes from 1 to 0xBF, below the cp1251 letters А to я, without the 52
  // Latin letters and without 0x99, 0xA8 (Ё) and 0xB8 (ё), which the loop looks for.
  EXPECT_EQ(seps.size(), size_t(0xBF - 52 - 3));
  for (int c : {int('A'), int('z'), 0x99, 0xA8, 0xB8, 0xC0})
    EXPECT_EQ(seps.find(char(c)), std::string::npos) << int(c);
  // exclude makes "-" part of words; trimming of collected words still
  // removes it at the ends.
  vsWordIndex index("");
  // Set before the text is added, so that "северо-запад" is collected as one word.
  index.exclude("-");
  std::string text = vToCp1251("северо-запад -край-");
  index.addText(text.data(), 10, 1000);
  ASSERT_EQ(index.getCount(), 2);
  // Words do not come back in text order: "край" is second in the text but first in the index.
  EXPECT_EQ(vFromCp1251(index.wordAt(0)->getText()), "КРАЙ");
  EXPECT_EQ(vFromCp1251(index.wordAt(1)->getText()), "СЕВЕРО-ЗАПАД");
}

} // namespace
