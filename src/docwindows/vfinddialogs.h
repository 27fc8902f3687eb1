// The word search dialog (325, and 326 of the document lists) and the find
// and replace dialog (651) without their windows: the controls' values read
// from and stored into word-list conditions, the enabling rules and the
// three actions of the find and replace dialog. The window units
// (vwxfinddialogs.h) show the controls and hand their values here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/vstring.h"

class vStringHistory;
class vWordListCondition;

// Dialog 325 (a word search in the open text) and 326 (with the choice of a
// list of documents or of occurrences, and the reverse sorting).
struct vWordSearchControls {
  int32_t dialogId = 325;
  std::string words; // the words editor (1251), joined by blanks
  bool adjacent = false; // "Все слова рядом" (else "Все слова в пределах :")
  int32_t distance = 1;       // its spin, 1 to 5
  int32_t unit = 0;           // 0 "предложения(й)", 1 "параграфа(ов)"
  bool ignoreEndings = false; // "Не учитывать окончания"
  bool keepOrder = false;     // "Учитывать порядок"
  bool occurrences = false;   // "Построить список вхождений"
  int32_t blockSize = 1;      // 1 to 10
  int32_t maxOccurrences = 0; // 0 to 999
  bool reverseSort = false;   // "Обратная сортировка вхождений" (326)

  bool distanceEnabled() const { return !adjacent; }
  bool occurrenceFieldsEnabled() const { return occurrences; }
  bool reverseEnabled() const { return dialogId == 326 && occurrences; }
};

// The controls for a condition; a condition without words first takes the
// session's words (and, being empty, its options).
vWordSearchControls vLoadWordSearch(vWordListCondition& condition, int32_t dialogId,
                                    const vWordListCondition& sessionFind);
// OK: the controls into the condition, and its words and options into the
// session's condition (when it is another). False, and the condition's
// words emptied, when no word is given (the dialog beeps and stays).
bool vStoreWordSearch(const vWordSearchControls& controls, vWordListCondition& condition,
                      vWordListCondition& sessionFind);

// What the find and replace dialog works on: the text of the open window.
class vFindReplaceTarget {
 public:
  virtual ~vFindReplaceTarget() = default;
  // The word search of the session's find condition (continue flag).
  virtual bool findWords(int32_t continueSearch) = 0;
  virtual bool hasSelection() = 0;
  // The selection replaced by the clipboard's text / by a text (1251).
  virtual void pasteClipboard() = 0;
  virtual void pasteText(const vString& text) = 0;
  virtual int32_t replaceAll(const vWordListCondition& find, const vWordListCondition& replace) = 0;
  virtual void beep() {}
};

// The replacement text that stands for the clipboard's contents.
extern const char* const vClipboardToken; // UTF-8

class vFindReplaceModel {
 public:
  vFindReplaceModel(vWordListCondition& find, vWordListCondition& replace,
                    vStringHistory& searchHistory, vStringHistory& replaceHistory);
  // The initial values; selection: whether the text has a selection.
  void load(bool selection);

  // Controls (1251).
  std::string findText;
  std::string replaceText;
  bool matchCase = false;
  bool wholeWords = false;
  bool selectedRange = false; // "Выделеный фрагмент" (else "Весь документ")
  bool rangeEnabled = true; // "Выделеный фрагмент" can be chosen

  bool findEnabled() const { return !selectedRange; }
  bool replaceEnabled() const { return !selectedRange; }
  bool replaceAllEnabled() const;
  bool moreEnabled() const;
  // "Содержимое буфера обмена".
  void chooseClipboard();

  // The three buttons; false when the inputs were refused.
  bool findNext(vFindReplaceTarget& target);
  bool replace(vFindReplaceTarget& target);
  bool replaceAll(vFindReplaceTarget& target);

  const std::string& lastFoundText() const { return lastFound; }

 private:
  bool readInputs(vFindReplaceTarget& target);

  vWordListCondition& find;
  vWordListCondition& replacement;
  vStringHistory& searchHistory;
  vStringHistory& replaceHistory;
  std::string lastFound;
  int32_t continueSearch = 0;
};
