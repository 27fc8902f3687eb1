// Finding words in the text a renderer shows, without the service: the text
// finder of the search engine (vsFinder) runs over a plain image of the
// renderer's paragraphs, each paragraph's text followed by CR LF, so that a
// paragraph k starts at the sum of (length + 2) over the paragraphs before
// it. The finder's hits come back through vTextSelectFinder, which marks
// them in the paragraphs (a read-only text colours and selects the found
// words, an editable one selects them) or replaces them.
//
// The renderer's operations are declared in vdescriptorrenderer.h
// (findNextInText, findPreviousInText, replaceInText, selectHits); this
// header gives the finder and the session's find and replace conditions.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/vstring.h"
#include "searchcore/vsearchcond.h"
#include "searchcore/vsfinder.h"

class vDescriptorRenderer;

class vTextSelectFinder : public vsFinder {
 public:
  // replacement: not owned, null when only searching; endPosition: the
  // image position past which no place is replaced (0: none).
  vTextSelectFinder(vDescriptorRenderer* renderer, int32_t options, int32_t distance,
                    const vString* replacement, int32_t endPosition);

  void onFinish(vArray* missing) override;
  int32_t onFragment(vsHitFragment* fragment) override;

  int32_t runningOffset() const { return offset; }
  int32_t replaced() const { return count; }
  int32_t marked() const { return count; }

 private:
  vDescriptorRenderer* renderer;
  const vString* replacement;
  int32_t endPosition;
  int32_t offset = 0;
  int32_t count = 0;
};

// Every place the finder reports, kept (the previous place of Shift+F3).
class vTextCollectFinder : public vsFinder {
 public:
  vTextCollectFinder(int32_t options, int32_t distance) : vsFinder(options, distance) {}
  ~vTextCollectFinder() override;
  void onFinish(vArray* missing) override;
  int32_t onFragment(vsHitFragment* fragment) override;
  std::vector<vsHitFragment*> hits;
};

// The finder's options for a condition: its options word with the plain
// text bit, and the word-forms bit when it holds a word.
int32_t vTextFinderOptions(const vWordListCondition& condition);
// Adds the condition's words (a trailing '*' dropped; cut to their stems
// when the condition ignores word endings and the word is longer than 3).
void vAddConditionWords(vsFinder& finder, const vWordListCondition& condition);
// The condition's words joined by single blanks.
vString vJoinedWords(const vWordListCondition& condition);

// The session's conditions of the word search (Ctrl+T, F3) and of the
// replacement (Ctrl+H), and the last text searched from the toolbar's word
// box: one for the program, shared by the windows its maker gives it to
// (vDocWindowDialogs, vListWindowServices). The window layer loads them from
// the settings (once: loaded) and stores them back.
struct vTextFindState {
  vTextFindState();
  vWordListCondition find;
  vWordListCondition replace;
  vString lastBoxText;
  bool loaded = false;
};

// The messages (code page 1251).
vString vWordNotFoundText(const vString& words);
extern const char* const vAskFromStartText; // UTF-8
extern const char* const vAskFromEndText;   // UTF-8

// Replaces the selected text by a text (1251): the selection's part of its
// first paragraph takes the text, the parts of the following selected
// paragraphs are emptied. False without a selection.
bool vReplaceSelection(vDescriptorRenderer& renderer, const vString& text);
