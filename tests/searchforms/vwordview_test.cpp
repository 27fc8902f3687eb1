// The query-words editor's text model on the base view, over a fake host
// with the fake metrics: the runs it paints (green, red, plain, grey struck
// out), typing through the view's character input with Enter kept out, the
// caret and the selection across the runs being made again, a chosen
// completion, and wrapping at the client width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/vprm.h"
#include "searchforms/vwordview.h"
#include "searchforms_test_util.h"
#include "view/vclipboard.h"
#include "view/vparagraph.h"
#include "view/vviewsettings.h"

using namespace searchforms_test;

namespace {

// Drives the words editor without a window: this host supplies a size, a focus state and fake text
// metrics and ignores the drawing and scrolling calls, so results are read from the view itself.
// Characters enter through typeChar, and the edit callback then runs check, which makes the
// coloured runs again from what the rules know at that moment. Where a test changes the rules
// directly, it calls check itself before reading colours. The size is open to change so that a
// test can force wrapping.
struct Host : vViewHost {
  vFakeDraw dc;
  vSize size{400, 60};
  bool focused = true;
  vSize clientSize() override { return size; }
  vDrawContext* measureContext() override { return &dc; }
  void invalidate(const vRect*, bool) override {}
  void scrollWindow(int32_t, int32_t) override {}
  void setScrollBar(bool, int32_t, int32_t, int32_t) override {}
  void setCaret(const vRect*) override {}
  bool hasFocus() override { return focused; }
  void setFocus() override {}
  void captureMouse(bool) override {}
  void setCursor(int32_t) override {}
  void setTip(const char*, const vRect*) override {}
};

class WordView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings are a global pointer, so it is kept here and put back in TearDown; otherwise
    // the null would reach later tests.
    saved = theViewSettings;
    theViewSettings = nullptr; // the editor's own defaults
    // Counts the notices and colours at once, so a test that types has its runs made again after
    // the edit without calling check.
    view.onEdited = [this] {
      ++edits;
      view.check(nullptr, nullptr, nullptr);
    };
    view.onEnter = [this] { ++enters; };
  }
  void TearDown() override { theViewSettings = saved; }

  std::string text() const { return utf(view.text()); }
  void type(const char* utf8) {
    // Cyrillic letters lie above 127 in code page 1251 and are negative where char is signed; the
    // cast hands over the byte value instead.
    for (char c : cp(utf8)) view.typeChar(uint8_t(c), 0);
  }
  // The colour name of the run holding character n, "+strike" when struck.
  std::string paint(int32_t n) {
    // Both are filled in by runAt. Its false result means that no run holds the character, which
    // is kept apart from "plain", the name for any colour other than the three compared.
    vColour c = 0;
    bool struck = false;
    if (!view.runAt(n, c, struck)) return "none";
    std::string name = c == vWordView::knownColour     ? "green"
                       : c == vWordView::unknownColour ? "red"
                       : c == vWordView::greyColour    ? "grey"
                                                       : "plain";
    return struck ? name + "+strike" : name;
  }

  vViewSettings* saved = nullptr;
  // Must stand before the view, which takes its address while the members are built in this order
  // and is destroyed before it.
  Host host;
  vWordView view{&host};
  int edits = 0;
  int enters = 0;
};

TEST_F(WordView, SetTextAppendsABlankSelectsAllAndPutsTheCaretAtTheEnd) {
  view.setText(cp("налог на прибыль").c_str());
  EXPECT_EQ("налог на прибыль ", text());
  // Sixteen characters and the added blank put the caret at 17, which is also the end of the
  // selection.
  EXPECT_EQ(17, view.caretOffset());
  int32_t a = 0, b = 0;
  ASSERT_TRUE(view.selectionRange(a, b));
  EXPECT_EQ(0, a);
  EXPECT_EQ(17, b);
  view.setText(cp("закон ").c_str());
  EXPECT_EQ("закон ", text()) << "no second blank";
  EXPECT_EQ(1, view.paragraphCount());
}

TEST_F(WordView, RunsTakeTheColoursOfTheirWords) {
  view.rules().fieldNumber = 4;
  // Added before the text on purpose: setText forgets the known words. That is why the states of
  // the other two are added only after it, and why "сбор" is the one word left to look up.
  view.rules().addKnown(vString(cp("СБОР").c_str()), 1);
  view.setText(cp("налог абвгд на сбор").c_str());
  EXPECT_EQ(-1, view.rules().knownState(vString(cp("СБОР").c_str()))) << "a new text asks again";
  view.rules().addKnown(vString(cp("НАЛОГ").c_str()), 1);
  view.rules().addKnown(vString(cp("АБВГД").c_str()), 0);
  std::vector<vString> lookup;
  view.check(nullptr, nullptr, &lookup);
  // "налог абвгд на сбор ": pieces at 0, 6, 12, 15.
  struct Case {
    int32_t at;
    const char* paint;
  } cases[] = {{0, "green"}, {4, "green"},  {5, "plain"},  {6, "red"},
               {10, "red"},  {12, "plain"}, {15, "plain"}, {19, "plain"}};
  // Blanks at 5 and 19 stay plain beside coloured words, and so do "на" at 12, too short to be
  // looked up, and "сбор" at 15, not answered yet.
  for (const Case& c : cases) EXPECT_EQ(c.paint, paint(c.at)) << "character " << c.at;
  ASSERT_EQ(1u, lookup.size()) << "only the unasked word of 3 letters or more";
  EXPECT_EQ("сбор", utf(lookup[0]));
  EXPECT_EQ(1, view.rules().anyFound);
  int32_t a = 0, b = 0;
  ASSERT_TRUE(view.selectionRange(a, b)) << "the selection survives the new runs";
  EXPECT_EQ(20, b);

  // The lookup answer colours the last word.
  vPrmList answer;
  answer.add(new vPrm(cp("СБОР").c_str()));
  answer.add(new vPrm(int32_t(1)));
  // One call takes the answer in and colours with it, so no separate addAnswer is needed.
  view.check(&answer, nullptr, nullptr);
  EXPECT_EQ("green", paint(15));
  EXPECT_EQ("налог абвгд на сбор ", text()) << "the runs hold the same text";
}

TEST_F(WordView, InLimitModeTheEleventhAndLaterWordsAreGreyAndStruckOut) {
  view.rules().limitMode = 1;
  // Twelve words, two of them repeats: the repeats count too.
  view.setText(cp("один два три один четыре пять шесть семь восемь два девять десять").c_str());
  view.check(nullptr, nullptr, nullptr);
  const std::string t = text();
  const std::string words = cp("один два три один четыре пять шесть семь восемь два девять десять");
  // Code page 1251 has one byte per character, so a byte offset found here can serve as a
  // character position; in UTF-8 it would not.
  const int32_t eleventh = int32_t(words.find(cp("девять")));
  const int32_t twelfth = int32_t(words.find(cp("десять")));
  EXPECT_EQ("grey+strike", paint(eleventh));
  EXPECT_EQ("grey+strike", paint(twelfth));
  EXPECT_EQ("plain", paint(eleventh - 1)) << "the blank before is not struck";
  EXPECT_EQ("plain", paint(0));
  // The limits differ: twelve words less the repeated "один" and "два" make ten distinct ones, so
  // the two struck out words still belong to this list.
  EXPECT_EQ(10u, view.rules().distinctWords(view.text().c_str()).size());
}

TEST_F(WordView, TypingGoesThroughTheViewAndEnterIsNeverInserted) {
  // Even an empty text gets the blank, and it is selected, so the first typed character replaces
  // it.
  view.setText("");
  type("нал");
  EXPECT_EQ("нал", text()) << "the first character replaced the selected blank";
  EXPECT_EQ(3, view.caretOffset());
  EXPECT_EQ(3, edits);
  vString typing;
  view.check(nullptr, &typing, nullptr);
  EXPECT_EQ("нал", utf(typing)) << "the word at the caret is being typed";

  // Carriage return and line feed both go to the enter callback, giving two calls and no change to
  // the text.
  view.typeChar(13, 0);
  view.typeChar(10, 0);
  EXPECT_EQ(2, enters);
  EXPECT_EQ("нал", text());
  EXPECT_EQ(1, view.paragraphCount());

  type("ог сбор");
  EXPECT_EQ("налог сбор", text());
  view.typeChar(8, 0); // Backspace
  EXPECT_EQ("налог сбо", text());
  view.setCaretOffset(0);
  view.typeChar(0, 0); // Delete
  EXPECT_EQ("алог сбо", text());
  EXPECT_EQ(0, view.caretOffset());
}

TEST_F(WordView, TheCaretStaysOnItsCharacterWhenTheRunsAreMadeAgain) {
  view.rules().fieldNumber = 4;
  view.rules().addKnown(vString(cp("ЗАКОН").c_str()), 1);
  view.setText(cp("закон абвгд").c_str());
  // For "закон абвгд " these are the start, the inside and the end of both words and the end of
  // the text at 12. Places where runs meet, such as 5 and 6, are where a caret kept by run could
  // slip.
  for (int32_t at : {0, 3, 5, 6, 8, 11, 12}) {
    view.setCaretOffset(at);
    view.check(nullptr, nullptr, nullptr);
    EXPECT_EQ(at, view.caretOffset());
  }
  // Typing in the middle of the first word.
  view.setCaretOffset(2);
  // Typed after "за", so the text splits as "за", "х", "кон" and the caret moves from 2 to 3,
  // although the edit callback has made the runs again by then.
  type("х");
  EXPECT_EQ("захкон абвгд ", text());
  EXPECT_EQ(3, view.caretOffset());
}

TEST_F(WordView, AChosenCompletionReplacesTheWordAtTheCaret) {
  view.setText("");
  type("закон нал");
  std::vector<vString> lookup;
  view.check(nullptr, nullptr, &lookup);
  // Only "нал" before the caret is replaced, and a blank follows: 5 + 1 + 6 + 1 = 13 characters.
  // The chosen word is recorded as known, so it turns green without a lookup answer.
  view.insertWord(vString(cp("налоги").c_str()));
  EXPECT_EQ("закон налоги ", text());
  EXPECT_EQ(13, view.caretOffset());
  EXPECT_EQ(1, view.rules().knownState(vString(cp("налоги").c_str())));
  view.rules().fieldNumber = 4;
  view.check(nullptr, nullptr, nullptr);
  EXPECT_EQ("green", paint(6));
}

TEST_F(WordView, ALongLineWrapsAtTheClientWidth) {
  host.size = {400, 60};
  view.setText(cp("налог").c_str());
  // Measured while the text fits on one line, to serve as the unit for the heights below.
  const int32_t oneLine = view.documentSize().height;
  ASSERT_GT(oneLine, 0);
  host.size = {120, 60};
  view.setText(cp("налог на прибыль организаций кодекс доход имущество").c_str());
  view.check(nullptr, nullptr, nullptr);
  EXPECT_GE(view.documentSize().height, 3 * oneLine - 2) << "the words went on further lines";
  EXPECT_LE(view.documentSize().width, 120);
  // The point under the word at the caret lies on the last line.
  view.setCaretOffset(view.text().getLength() - 1);
  view.check(nullptr, nullptr, nullptr);
  const vPoint p = view.wordPoint();
  EXPECT_GT(p.y, 2 * oneLine - 4);
  EXPECT_LT(p.x, 120);
}

TEST_F(WordView, CopyAndPasteKeepTheEditorOneLine) {
  vMemClipboard clip;
  vSetClipboard(&clip);
  view.setText(cp("налог сбор").c_str());
  // Needs no selecting first, as setText has left the whole text selected.
  ASSERT_TRUE(view.copyWords());
  std::string copied;
  ASSERT_TRUE(clip.getRaw(clipText, copied));
  // The copied block ends with a zero byte. It is added as a counted string because a literal
  // would stop at the zero.
  EXPECT_EQ(cp("налог сбор ") + std::string(1, '\0'), copied)
      << "the characters alone, no line end";

  // The line break must become a single blank and the trailing tab must not add a second one, or
  // the editor would get another paragraph or a double blank.
  clip.setItems({{clipText, vClipboardFormats::blockOf(clipText, cp("закон\r\nкодекс\t"))}});
  view.setCaretOffset(6);
  edits = 0;
  ASSERT_TRUE(view.pasteWords());
  EXPECT_EQ("налог закон кодекс сбор ", text());
  EXPECT_EQ(1, view.paragraphCount());
  // 6 before the paste, then "закон кодекс" with 12 characters and one blank: 19.
  EXPECT_EQ(19, view.caretOffset()) << "after the blank typed behind the pasted words";
  EXPECT_EQ(1, edits) << "one check, after the blank";

  view.selectAll();
  clip.clear();
  EXPECT_FALSE(view.pasteWords());
  EXPECT_FALSE(vWordView::canPasteWords());
  view.clearSelection();
  EXPECT_FALSE(view.copyWords()) << "nothing selected";
  // The clipboard is a local object behind a global pointer, so the pointer is reset before the
  // object goes.
  vSetClipboard(nullptr);
}

TEST_F(WordView, PasteAndAChosenCompletionAreEachOneUndoStep) {
  vMemClipboard clip;
  vSetClipboard(&clip);
  view.setText("");
  type("закон нал");
  view.check(nullptr, nullptr, nullptr);
  // Taken as a base because the test does not fix how many steps typing makes; only the increase
  // by one per action counts.
  const int32_t typed = view.getUndoList().stepCount();
  view.insertWord(vString(cp("налоги").c_str()));
  ASSERT_EQ("закон налоги ", text());
  EXPECT_EQ(typed + 1, view.getUndoList().stepCount());

  clip.setItems({{clipText, vClipboardFormats::blockOf(clipText, cp("кодекс\r\nсбор"))}});
  ASSERT_TRUE(view.pasteWords());
  ASSERT_EQ("закон налоги кодекс сбор ", text());
  EXPECT_EQ(typed + 2, view.getUndoList().stepCount()) << "the paste and its blank: one step";

  view.undo();
  // Making the runs again must not record a step of its own, or the next undo would not take back
  // the chosen completion.
  view.check(nullptr, nullptr, nullptr);
  EXPECT_EQ("закон налоги ", text());
  EXPECT_EQ(13, view.caretOffset());
  view.undo();
  view.check(nullptr, nullptr, nullptr);
  EXPECT_EQ("закон нал", text());
  // The caret returns behind "нал", where it stood before the completion replaced the word.
  EXPECT_EQ(9, view.caretOffset());
  vSetClipboard(nullptr);
}

} // namespace
