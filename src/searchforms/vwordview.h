// The text model of the query-words editor: a base view holding one
// paragraph of query words, coloured by vWordCheck's rules.
//
// vWordView is window-free like every base view: a host (the editor window,
// or a fake in the tests) gives it a measuring context and a client size;
// it lays the paragraph out for the client width, so long lines wrap. After
// every check the paragraph's runs are made again from the text: one run
// per blank-separated piece in its word's colour (grey and struck out past
// the tenth word in limit mode), the blanks between in the plain colour;
// the caret and the selection keep their characters. Enter is never
// inserted (the editor stays one paragraph): it goes to onEnter. Every other
// character, Backspace and Delete go to the base view and then to onEdited,
// where the editor runs its check with the module's answers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "searchforms/vwordcheck.h"
#include "view/vview.h"

class vViewSettings;

class vWordView : public vView {
 public:
  static constexpr vColour knownColour = vRgb(0, 128, 0);
  static constexpr vColour unknownColour = vRgb(255, 0, 0);
  static constexpr vColour greyColour = vRgb(128, 128, 128);
  // The most characters the editor holds: a query is a few words, and a
  // pasted page would be looked up word by word and laid out as thousands
  // of runs (a 100 KB paste took minutes and hundreds of megabytes).
  static constexpr int32_t maxText = 1000;

  explicit vWordView(vViewHost* host);
  ~vWordView() override;

  vWordCheck& rules() { return words; }
  const vWordCheck& rules() const { return words; }

  // The text in code page 1251 (the paragraph's characters).
  vString text() const;
  // The caret as a character offset into text().
  int32_t caretOffset() const;
  void setCaretOffset(int32_t offset);
  // The selected characters [start, end); false without a selection.
  bool selectionRange(int32_t& start, int32_t& end) const;

  // Empties the known words; one paragraph holding the text (a blank
  // appended when it does not end with one), the caret at its end and all
  // of it selected. The caller runs its check next.
  void setText(const char* text);
  // Splits and colours the text at the caret (with a lookup answer added
  // first) and makes the runs again; typing and lookup as vWordCheck::check.
  const std::vector<vTypedWord>& check(const vPrmList* answer, vString* typing,
                                       std::vector<vString>* lookup);
  const std::vector<vTypedWord>& pieces() const { return shown; }
  // The piece at the caret takes the word and a blank, the caret goes after
  // the blank and the word is known. The caller runs its check next.
  void insertWord(const vString& word);
  // The selected characters as plain text on the clipboard; false without
  // a selection.
  bool copyWords();
  // The clipboard's plain text in place of the selection (or at the caret),
  // its line ends and tabs made blanks (the editor stays one line), then a
  // blank typed so that the last word is looked up too; false when the
  // clipboard holds no text. Only what fits in maxText is taken, cut after a
  // whole word; then onTooLong hears of it.
  bool pasteWords();
  static bool canPasteWords();
  // The window point under the left edge of the piece the caret ends (or
  // of the caret): its left, its line's bottom.
  vPoint wordPoint();
  // The colour and the struck-out mark of the run holding character n
  // (what the window paints there).
  bool runAt(int32_t n, vColour& colour, bool& struck) const;

  // Enter (13, 10): not inserted, onEnter; a character beyond maxText: not
  // inserted, onTooLong; other characters: the base view's input, then
  // onEdited.
  bool typeChar(uint32_t ch, int32_t mode, bool shift = false) override;
  // The normal style of the process's view settings, or of defaults the
  // editor keeps when the program has none.
  vParagraphStyle* baseStyle() override;

  std::function<void()> onEnter;
  std::function<void()> onEdited;
  // A paste (pasted) or a key that would pass maxText was cut or refused.
  std::function<void(bool pasted)> onTooLong;

 private:
  vParagraph* line() const { return paragraphAt(0); }
  void rebuildRuns();
  // Characters [start, end) become text, the caret at character caret.
  void replaceRange(int32_t start, int32_t end, const std::string& text, int32_t caret);

  vWordCheck words;
  std::vector<vTypedWord> shown;
  std::unique_ptr<vViewSettings> ownSettings;
};
