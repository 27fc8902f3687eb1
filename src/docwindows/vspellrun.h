// One run of the spelling check over an edited text: every word of three
// letters or more that no enabled dictionary holds is shown to the user,
// who skips it (once or for the rest of the run), adds it, replaces it by a
// variant (written in the case of the word), or edits its paragraph.
#pragma once

#include <cstdint>
#include <functional>

#include "docwindows/vspelldict.h"
#include "foundation/vstring.h"

class vSpellWordWalker;

// The answers of the spelling dialog.
enum vSpellAnswer : int32_t {
  spellReplaceParagraph = 1, // the edited paragraph replaces the word's
  spellCancel = 2,
  spellAdd = 3,
  spellReplace = 4,
  spellRevert = 6, // the edits dropped: the word shown again
  spellSkip = 1479,
  spellSkipAll = 1480,
};

// What the dialog shows: the word's paragraph with the word's place.
struct vSpellContext {
  vString paragraph;
  int32_t wordOffset = 0;
  vString word;
};

class vSpellRun {
 public:
  // Shows the dialog; the answer, with the chosen variant (spellReplace,
  // spellAdd) or the edited paragraph (spellReplaceParagraph) in text.
  using Ask = std::function<int32_t(const vSpellContext& context, const vSpellVariants& variants,
                                    vString& text)>;
  vSpellRun(vSpellDictionaries& set, vSpellWordWalker& walker) : set(set), walker(walker) {}
  // The whole run: the dictionaries are opened first and closed (the added
  // words merged into the personal one) at the end, also after a cancel.
  // The number of words shown.
  int32_t run(const Ask& ask);

 private:
  vSpellDictionaries& set;
  vSpellWordWalker& walker;
};
