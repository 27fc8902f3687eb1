/*
 * Turns the control values of the two dialogs into word-list conditions and back. vLoadWordSearch
 * and vStoreWordSearch mirror each other over the bits of options and the distance, and a store
 * that succeeds also refreshes the session's condition. In the find and replace model the three
 * buttons pass through readInputs first, which writes the conditions and histories, and only then
 * call the target. The continue flag and the last found text are the state carried from one press
 * to the next.
 */
#include "docwindows/vfinddialogs.h"

#include <algorithm>

#include "foundation/vcodepage.h"
#include "searchcore/vsearchcond.h"
#include "shell/vstringhistory.h"

const char* const vClipboardToken = "\\Буфер обмена\\";

namespace {

std::string joinedWords(const vWordListCondition& c) {
  std::string all;
  for (int32_t i = 0; i < c.wordCount(); ++i) {
    if (i) all += ' ';
    all += c.wordText(i).c_str();
  }
  return all;
}

} // namespace

// ------------------------------------------------------------ 325 / 326

vWordSearchControls vLoadWordSearch(vWordListCondition& condition, int32_t dialogId,
                                    const vWordListCondition& sessionFind) {
  if (condition.wordCount() == 0 && &condition != &sessionFind) {
    if (sessionFind.wordCount() > 0) condition.copyOptions(sessionFind);
    for (int32_t i = 0; i < sessionFind.wordCount(); ++i)
      condition.addWord(sessionFind.wordText(i).c_str());
  }
  vWordSearchControls c;
  c.dialogId = dialogId;
  c.adjacent = (condition.options & 0x80) != 0;
  // The condition holds the distance less one: a stored 2 shows as 3, and a stored 9 is cut to 5.
  c.distance = std::clamp<int32_t>(condition.distance + 1, 1, 5);
  c.unit = (condition.options & 0x20) ? 1 : 0;
  c.blockSize = std::clamp<int32_t>(condition.contextLines, 1, 10);
  c.maxOccurrences = std::clamp<int32_t>(condition.fragmentLimit, 0, 999);
  c.keepOrder = (condition.options & 0x04) != 0;
  c.ignoreEndings = (condition.options & 0x40) != 0;
  c.occurrences = condition.view == 1;
  c.reverseSort = dialogId == 326 && c.occurrences && (condition.options & 0x100) != 0;
  c.words = joinedWords(condition);
  return c;
}

bool vStoreWordSearch(const vWordSearchControls& c, vWordListCondition& condition,
                      vWordListCondition& sessionFind) {
  // The words go before the input is judged, so a refused store leaves none, while options,
  // distance and view keep their former values.
  condition.clearWords();
  condition.keywordSearch = 0;
  vString all(c.words.c_str()), piece;
  all.setCursor(0);
  while (all.nextToken(piece, " ")) condition.addWord(piece.c_str());
  if (condition.wordCount() == 0) return false;
  condition.distance = uint16_t(std::clamp(c.distance, 1, 5) - 1);
  condition.contextLines = uint16_t(std::clamp(c.blockSize, 1, 10));
  condition.fragmentLimit = uint16_t(std::clamp(c.maxOccurrences, 0, 999));
  int32_t options = 0x01;
  // The adjacent flag wins over the unit: with it set, unit 1 is not stored and the next load
  // shows unit 0.
  if (c.adjacent)
    options |= 0x80;
  else if (c.unit == 1)
    options |= 0x20;
  if (c.keepOrder) options |= 0x04;
  if (c.ignoreEndings) options |= 0x40;
  if (c.dialogId != 326 || (c.reverseSort && c.occurrences)) options |= 0x100;
  condition.options = options;
  condition.view = c.occurrences ? 1 : 0;
  // For one and the same object, clearWords here would wipe the words just stored. Distance, block
  // size, limit and view are not passed to the session.
  if (&condition != &sessionFind) {
    sessionFind.clearWords();
    sessionFind.options = condition.options;
    for (int32_t i = 0; i < condition.wordCount(); ++i)
      sessionFind.addWord(condition.wordText(i).c_str());
  }
  return true;
}

// ------------------------------------------------------------ 651

vFindReplaceModel::vFindReplaceModel(vWordListCondition& f, vWordListCondition& r,
                                     vStringHistory& s, vStringHistory& h)
    : find(f), replacement(r), searchHistory(s), replaceHistory(h) {}

void vFindReplaceModel::load(bool selection) {
  continueSearch = 0;
  lastFound.clear();
  findText = joinedWords(find).substr(0, 511);
  replaceText = joinedWords(replacement).substr(0, 511);
  matchCase = (find.options & 0x08) != 0;
  wholeWords = (find.options & 0x02) != 0;
  rangeEnabled = selection;
  selectedRange = selection;
}

bool vFindReplaceModel::replaceAllEnabled() const {
  // The replacement text is in 1251 and the token in UTF-8, so the token is converted first. Only
  // replace() turns it into a paste; replaceAll would hand it on as an ordinary word.
  return replaceText != vToCp1251(vClipboardToken);
}

bool vFindReplaceModel::moreEnabled() const {
  return replaceAllEnabled() && !selectedRange;
}

void vFindReplaceModel::chooseClipboard() {
  replaceText = vToCp1251(vClipboardToken);
}

bool vFindReplaceModel::readInputs(vFindReplaceTarget& target) {
  const std::string text = findText.substr(0, 512);
  // Checked before anything is written: a refusal leaves conditions and histories as they were.
  if (text.empty()) {
    target.beep();
    return false;
  }
  searchHistory.add(text);
  // The find text is one entry, blanks and all.
  find.clearWords();
  find.addWord(text.c_str());
  // Assignment drops the earlier flags: whole words with case gives 0x0B, neither gives 0x40.
  find.options = wholeWords ? (0x01 | 0x02) : 0x40;
  if (matchCase) find.options |= 0x08;
  find.view = 0;
  if (!replaceText.empty()) replaceHistory.add(replaceText);
  replacement.clearWords();
  if (!replaceText.empty()) replacement.addWord(replaceText.c_str());
  replacement.view = selectedRange ? 1 : 0;
  return true;
}

bool vFindReplaceModel::findNext(vFindReplaceTarget& target) {
  lastFound.clear();
  if (!readInputs(target)) return false;
  target.findWords(continueSearch);
  continueSearch = 1;
  if (target.hasSelection()) lastFound = findText;
  return true;
}

bool vFindReplaceModel::replace(vFindReplaceTarget& target) {
  if (!readInputs(target)) return false;
  // Replaces only when findNext last ended with a selection for this same text; after load, or
  // once the find text is edited, a press merely searches.
  if (target.hasSelection() && !lastFound.empty() && lastFound == findText) {
    if (replaceText == vToCp1251(vClipboardToken))
      target.pasteClipboard();
    else
      target.pasteText(vString(replaceText.c_str()));
  }
  return findNext(target);
}

bool vFindReplaceModel::replaceAll(vFindReplaceTarget& target) {
  if (!readInputs(target)) return false;
  target.replaceAll(find, replacement);
  return true;
}
