// The query-words editor's rules without a window: how a line of query words
// splits into words by the module's word-index rules, how each word is
// coloured by what the index answered, the lookup (90) and completion (88)
// requests, the completion list's filling, limit mode, the words a page
// takes, and the criteria of the word pages (one per word with " и ", one
// for all with "или", the speed search of the free-text page, 95).
//
// Separators: the word index's default set less the characters of the
// module description's [Index] "Exclude", "*" and the digits.
// The text splits at blanks into pieces; each piece is coloured by its first
// word (its first run of word characters, normalised):
//   shorter than 3 characters (a trailing "*" not counted): plain, never
//     looked up;
//   known to the index: green; unknown: red with an index field, else plain;
//   not asked yet: plain, and collected for the next lookup;
//   in limit mode the 11th and later pieces with a word (repeats counted)
//     are grey and struck out.
// Lookup request (90):     int field number (4 without one), int endings
//                          check (1 without a check box), one text per word.
// Lookup answer:           pairs of text word, int known (non-zero).
// Completion request (88): int field number (4 without one), int 5, int 3,
//                          text word.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connect/vclient.h"
#include "foundation/vstring.h"

class vPrmList;
class vSearchCriterion;
class vSearchSheetCore;

enum vWordColour : int32_t { wcPlain = 0, wcKnown = 1, wcUnknown = 2, wcOverLimit = 3 };

// One blank-separated piece of the text.
struct vTypedWord {
  int32_t start = 0;  // byte offset in the text
  int32_t length = 0; // bytes up to the next blank
  vString word;       // its first word, normalised; empty when it has none
  int32_t colour = wcPlain;
  bool lookedUp = true;
};

class vWordCheck {
 public:
  static constexpr int32_t wordLimit = 10;
  static constexpr int32_t minLength = 3;

  vWordCheck();
  // The characters of [Index] "Exclude" become word characters (with "*"
  // and the digits, always).
  void setExclude(const char* exclude);
  bool isSeparator(unsigned char c) const { return c == 0 || separators[c] != 0; }
  // The words of a text in order (every run of word characters, normalised).
  std::vector<vString> tokens(const char* text) const;
  // Characters of a word, a trailing "*" not counted.
  static int32_t wordLength(const vString& word);

  // The index field (0: none) and the state of the endings check box (-1:
  // there is none).
  int32_t fieldNumber = 0;
  int32_t endingsCheck = -1;
  int32_t limitMode = 0;
  // After check(): 1 when a word is known, or, without an index field, when
  // any word was coloured.
  int32_t anyFound = 0;

  // Splits and colours the text. caret: the caret's byte offset; typing
  // (out, may be null): the word at the caret when it has 3 or more
  // characters and the caret stands at its end, else empty; lookup (out, may
  // be null): the distinct words not asked yet.
  std::vector<vTypedWord> check(const char* text, int32_t caret, vString* typing,
                                std::vector<vString>* lookup);
  // The answer of a lookup: pairs of text and int.
  void addAnswer(const vPrmList& answer);
  void addKnown(const vString& word, int32_t known);
  void clearKnown();
  // -1 when the word was not asked, else its answer (0 unknown, 1 known).
  int32_t knownState(const vString& word) const;

  std::unique_ptr<vPrmList> lookupRequest(const std::vector<vString>& words) const;
  std::unique_ptr<vPrmList> completionRequest(const vString& word) const;

  // The distinct words of the text, in order (at most 10 in limit mode).
  std::vector<vString> distinctWords(const char* text) const;

 private:
  int32_t requestField() const { return fieldNumber != 0 ? fieldNumber : 4; }
  char separators[256];
  std::vector<std::pair<std::string, int32_t>> known; // upper-cased word, answer
};

// Code page 1251 lower and upper case.
vString vLowerCp(const vString& s);
vString vUpperCp(const vString& s);

// The completion list's filling: the answer's text items lower-cased. The
// result: 0 nothing to show (close the list), 1 the only item is the word
// asked (close; the word is known), 2 show the items.
int32_t vFillCompletions(const vPrmList& answer, const vString& requested,
                         std::vector<vString>& items);

// The field words page's criteria: the words upper-cased, those under 3
// characters skipped; with `joinAnd` one criterion per word, else one for
// all; option 0x40 when endings are ignored. Criterion flags 1.
std::vector<std::unique_ptr<vSearchCriterion>> vWordCriteria(const std::vector<vString>& words,
                                                             int32_t fieldId, bool joinAnd,
                                                             bool ignoreEndings);
// Adds the criteria to the sheet's current list, the sheet held not ready
// until the last, so that one count follows; the number the list took.
int32_t vAddCriteriaCounted(vSearchSheetCore& sheet,
                            std::vector<std::unique_ptr<vSearchCriterion>> criteria);
// The free-text page's speed search request (95): one binary item, the
// speed-search condition (target 2, field 8) holding the whole text
// upper-cased as its one entry; null when the text has no word.
std::unique_ptr<vPrmList> vSpeedSearchRequest(const vWordCheck& rules, const char* text,
                                              bool ignoreEndings);

// Collects a speed search's answer: the stored conditions it holds, taken
// only when the answer is whole (as many items as the channel announced).
class vSpeedSearchAnswer : public vAnswerTarget {
 public:
  vSpeedSearchAnswer() = default;
  vSpeedSearchAnswer(const vSpeedSearchAnswer&) = delete;
  vSpeedSearchAnswer& operator=(const vSpeedSearchAnswer&) = delete;
  // Cancels its request; a pending end is not told.
  ~vSpeedSearchAnswer() override;
  void onNotify(uint32_t code, const void* value) override;
  void onRequestFailed(uint32_t, uint32_t) override { failed = true; }
  void reset();
  // Called once after the answer ended, at the answer queue's next pass:
  // the criteria (empty when the answer was not whole).
  std::function<void(std::vector<std::unique_ptr<vSearchCriterion>>&)> onEnd;
  bool isEnded() const { return ended; }

 private:
  std::unique_ptr<vPrmList> items;
  int32_t announced = 0;
  bool failed = false;
  bool ended = false;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};
