/*
 * Walks the text word by word, asks the dictionaries about each one and puts the words they don't
 * hold to the caller's dialog. Its answer picks the walker call that edits the text or leaves it,
 * and so where the search goes on. The dictionaries stay open from before the first word until the
 * loop has ended.
 */
#include "docwindows/vspellrun.h"

#include <set>
#include <string>

#include "docwindows/vspellwalker.h"

int32_t vSpellRun::run(const Ask& ask) {
  set.openAll();
  // Words skipped for the rest of the run, in any letter case.
  std::set<std::string> skipAll;
  auto key = [](const vString& w) {
    vString u(w);
    u.toUpper();
    return std::string(u.c_str());
  };
  int32_t shown = 0;
  bool cancelled = false;
  vSpellVariants variants;
  while (!cancelled && walker.next()) {
    const vString word = walker.word();
    if (word.getLength() < 3 || skipAll.count(key(word))) continue;
    variants.clear();
    if (set.check(word, variants)) continue;
    // Only spellRevert repeats this loop, with the same word and variants; other answers leave it
    // through the break at its end.
    for (;;) {
      walker.selectWord();
      vSpellContext context{walker.paragraphText(), walker.wordOffset(), word};
      vString text;
      // Counts showings: a word reverted once and then skipped adds 2.
      ++shown;
      const int32_t answer = ask(context, variants, text);
      if (answer == spellRevert) continue;
      switch (answer) {
        case spellReplace: {
          const vString written = vSpellRestoreCase(word, text);
          walker.apply(&written);
          break;
        }
        case spellReplaceParagraph:
          walker.applyParagraph(text);
          break;
        case spellAdd:
          set.addWord(word);
          walker.apply(nullptr);
          break;
        case spellSkipAll:
          skipAll.insert(key(word));
          walker.apply(nullptr);
          break;
        case spellSkip:
          walker.apply(nullptr);
          break;
        // An answer outside the enum also ends the run, just as spellCancel does.
        default:
          walker.apply(nullptr);
          cancelled = true;
          break;
      }
      break;
    }
  }
  set.closeAll();
  return shown;
}
