// Finding and replacing words in a shown text on the fake metrics: the plain
// image (paragraph texts with CR LF), F3 after the last place with its
// question, the start at the caret's paragraph, a condition without words,
// Shift+F3 mirroring them, replacements inside a selection and moving the
// later places of a line; and the cores of the word search and find and
// replace dialogs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connect/vshellhooks.h"
#include "docwindows/vfinddialogs.h"
#include "docwindows/vmoduletextdescriptor.h"
#include "docwindows/vtextfind.h"
#include "docwindows/vtextrenderer.h"
#include "docwindows_test_util.h"
#include "foundation/vstream.h"
#include "searchcore/vsearchcond.h"
#include "shell/vstringhistory.h"
#include "view/vparagraph.h"

using namespace docwindows_test;

namespace {

class FindPane : public FakePane {
 public:
  int32_t messageBox(const char* text, uint32_t) override {
    boxes.push_back(vFromCp1251(text));
    return answer;
  }
  bool caretParagraph(int32_t& index) override {
    index = caret;
    return caret >= 0;
  }
  void placeCaret(int32_t index, int32_t offset) override { placed = {index, offset}; }
  void paragraphWillChange(int32_t index) override { changed.push_back(index); }
  std::vector<std::string> boxes;
  int32_t answer = vIdYes;
  int32_t caret = -1;
  std::pair<int32_t, int32_t> placed{-1, -1};
  std::vector<int32_t> changed;
};

// A text of the lines, each a paragraph with its anchor.
struct Text {
  FindPane pane;
  std::unique_ptr<vModuleTextDescriptor> d;
  explicit Text(const std::vector<std::string>& lines, bool editing = false) {
    std::string html = "<!><HTML><BODY>";
    for (size_t i = 0; i < lines.size(); ++i)
      html += "<P><A NAME=\"l" + std::to_string(i + 1) + "\"></A>" + lines[i] + "</P>";
    html += "</BODY></HTML>";
    vMemStream text(1024, 1024);
    text.writeBlock(html.data(), uint32_t(html.size()));
    auto* params = new vPrmList;
    params->add(new vPrm(int32_t(0)));
    d = std::make_unique<vModuleTextDescriptor>(nullptr, vkDocText, params);
    pane.shown = d.get();
    pane.editing = editing;
    pane.height = 40;
    d->showFromStream(&pane, &text);
  }
  vDescriptorRenderer& r() { return *d->renderer(); }
  // The selected text of each paragraph, "" for none, joined with "|".
  std::string selection() {
    std::string all;
    for (int32_t i = 0; i < r().paragraphCount(); ++i) {
      vString t;
      r().paragraph(i)->getText(t, true);
      if (i) all += "|";
      all += t.c_str();
    }
    return all;
  }
  std::string text(int32_t i) { return textOf(r().paragraph(i)); }
};

// A word list of the words (UTF-8), in the text and the whole document.
struct W : vWordListCondition {
  explicit W(const char* text, int32_t o = 0x03) {
    options = o;
    view = 0;
    setWords(cp(text).c_str());
  }
};

const char* const kAskStart = "Слово(словосочетание) не найдено.\nПоискать от начала документа ?";
const char* const kAskEnd = "Слово(словосочетание) не найдено.\nПоискать от конца документа ?";

} // namespace

TEST(TextFind, TheImageIsEachParagraphWithCrLf) {
  Text t({"one two", "", "three"});
  vMemStream image(64, 64);
  t.r().writeTextImage(image);
  const std::string expected = "one two\r\n\r\nthree\r\n";
  ASSERT_EQ(image.getSize(), expected.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.getBuffer()), image.getSize()),
            expected);
  EXPECT_EQ(t.r().imagePosition(2, 1), 9 + 2 + 1);
}

TEST(TextFind, F3GoesOnAfterTheLastPlaceAndAsksAtTheEnd) {
  Text t({"alpha beta", "gamma beta", "beta end"});
  const W beta("beta");
  EXPECT_TRUE(t.r().findNextInText(beta, 0, -1));
  EXPECT_EQ(t.selection(), "beta||");
  EXPECT_EQ(t.r().getNextFindPosition(), 6 + 1) << "last target + 1";
  EXPECT_TRUE(t.r().findNextInText(beta, 1, -1));
  EXPECT_EQ(t.selection(), "|beta|");
  EXPECT_TRUE(t.r().findNextInText(beta, 1, -1));
  EXPECT_EQ(t.selection(), "||beta");
  EXPECT_TRUE(t.pane.boxes.empty());
  // After the last: the question; No keeps the place to go on from.
  t.pane.answer = vIdNo;
  const int32_t kept = t.r().getNextFindPosition();
  EXPECT_FALSE(t.r().findNextInText(beta, 1, -1));
  ASSERT_EQ(t.pane.boxes.size(), 1u);
  EXPECT_EQ(t.pane.boxes[0], kAskStart);
  EXPECT_EQ(t.r().getNextFindPosition(), kept);
  // Yes finds the first.
  t.pane.answer = vIdYes;
  EXPECT_TRUE(t.r().findNextInText(beta, 1, -1));
  EXPECT_EQ(t.pane.boxes.size(), 2u);
  EXPECT_EQ(t.selection(), "beta||");
  // A read-only text also colours the place it found.
  EXPECT_NE(t.r().getScrollY(), -1);
}

TEST(TextFind, StartsAtTheCaretsParagraphAndFindsItsFirstWord) {
  Text t({"beta one", "beta two", "beta three"}, true);
  t.pane.caret = 1;
  EXPECT_TRUE(t.r().findNextInText(W("beta"), 0, -1));
  EXPECT_EQ(t.selection(), "|beta|");
  EXPECT_EQ(t.pane.placed, std::make_pair(1, 0)) << "the caret goes to the place";
  // Read-only: the paragraph at the top of the visible part.
  Text ro({"beta one", "beta two", "beta three"});
  ro.r().setScrollY(ro.r().paragraph(2)->getTop());
  EXPECT_TRUE(ro.r().findNextInText(W("beta"), 0, -1));
  EXPECT_EQ(ro.selection(), "||beta");
}

TEST(TextFind, NothingToFindSaysSo) {
  struct Case {
    const char* words;
    const char* message;
  };
  const Case cases[] = {{"", "Слово(словосочетание) \"\" не найдено."},
                        {"absent", "Слово(словосочетание) \"absent\" не найдено."},
                        {"two words", "Слово(словосочетание) \"two words\" не найдено."}};
  for (const Case& c : cases) {
    Text t({"alpha", "beta"});
    EXPECT_FALSE(t.r().findNextInText(W(c.words), 0, -1)) << c.words;
    ASSERT_EQ(t.pane.boxes.size(), 1u) << c.words;
    EXPECT_EQ(t.pane.boxes[0], c.message);
    EXPECT_EQ(t.selection(), "|");
    EXPECT_EQ(t.r().getNextFindPosition(), 0);
  }
}

TEST(TextFind, AllWordsTogetherAndWordForms) {
  Text t({cp("первый закон"), cp("закона нет. здесь кодекс"), cp("кодекс и закону")});
  // Both words in one sentence: the second sentence of line 2 has only
  // one, line 3 has both.
  EXPECT_TRUE(t.r().findNextInText(W("кодекс законы", 0x41), 0, -1));
  EXPECT_EQ(t.selection(), "||" + cp("кодекс") + cp("закону")) << "marked to the word's end";
  // One word is enough.
  t.r().setScrollY(0);
  EXPECT_TRUE(t.r().findNextInText(W("законы", 0x41), 0, 1));
  EXPECT_EQ(t.selection(), cp("закон") + "||");
}

TEST(TextFind, ShiftF3MirrorsF3) {
  Text t({"beta a", "beta b", "beta c"});
  const W beta("beta");
  ASSERT_TRUE(t.r().findNextInText(beta, 0, -1));
  ASSERT_TRUE(t.r().findNextInText(beta, 1, -1));
  EXPECT_EQ(t.selection(), "|beta|");
  EXPECT_TRUE(t.r().findPreviousInText(beta));
  EXPECT_EQ(t.selection(), "beta||");
  // Before the first: the question; Yes goes to the last.
  EXPECT_TRUE(t.r().findPreviousInText(beta));
  ASSERT_EQ(t.pane.boxes.size(), 1u);
  EXPECT_EQ(t.pane.boxes[0], kAskEnd);
  EXPECT_EQ(t.selection(), "||beta");
  // F3 after a step back goes on from there.
  EXPECT_TRUE(t.r().findPreviousInText(beta));
  EXPECT_TRUE(t.r().findNextInText(beta, 1, -1));
  EXPECT_EQ(t.selection(), "||beta");
  // Nothing at all: the message.
  EXPECT_FALSE(t.r().findPreviousInText(W("absent")));
  EXPECT_EQ(t.pane.boxes.back(), "Слово(словосочетание) \"absent\" не найдено.");
}

TEST(TextFind, ReplacingMovesTheLaterPlacesOfALine) {
  Text t({"a b a", "xa a"}, true);
  W find("a");
  W by("ccc");
  EXPECT_EQ(t.r().replaceInText(find, by), 3);
  EXPECT_EQ(t.text(0), "ccc b ccc") << "the second place moved by 2";
  EXPECT_EQ(t.text(1), "xa ccc") << "only whole words";
  EXPECT_EQ(t.pane.changed, (std::vector<int32_t>{0, 0, 1}));
  // A shorter replacement moves them back.
  W back("ccc");
  W one("d");
  EXPECT_EQ(t.r().replaceInText(back, one), 3);
  EXPECT_EQ(t.text(0), "d b d");
  // Nothing to replace: the message.
  EXPECT_EQ(t.r().replaceInText(W("zzz"), one), 0);
  EXPECT_EQ(t.pane.boxes.back(), "Слово(словосочетание) \"zzz\" не найдено.");
}

TEST(TextFind, ReplacingInsideASelectionLeavesTheRest) {
  Text t({"a x a", "a y a", "a z a", "a w a"}, true);
  // From the second place of line 1 to the first of line 3.
  vTextPos from, to;
  t.r().paragraph(0)->positionAtChar(&from, 4);
  from.setParagraph(t.r().paragraph(0));
  t.r().paragraph(2)->positionAtChar(&to, 1);
  to.setParagraph(t.r().paragraph(2));
  for (int32_t i = 0; i <= 2; ++i)
    t.r().paragraph(i)->selectRange(i == 0 ? &from : nullptr, i == 2 ? &to : nullptr);
  ASSERT_EQ(t.selection(), "a|a y a|a|");
  W find("a");
  W by("bb");
  by.view = 1;
  EXPECT_EQ(t.r().replaceInText(find, by), 4);
  EXPECT_EQ(t.text(0), "a x bb");
  EXPECT_EQ(t.text(1), "bb y bb");
  EXPECT_EQ(t.text(2), "bb z a");
  EXPECT_EQ(t.text(3), "a w a");
  // Without a selection nothing is replaced.
  Text none({"a"}, true);
  EXPECT_EQ(none.r().replaceInText(find, by), 0);
  EXPECT_EQ(none.text(0), "a");
}

TEST(TextFind, ThePhraseOfTheFindBoxIsOnePattern) {
  Text t({"one two three", "two one"}, true);
  vWordListCondition find;
  find.options = 0x40;
  find.view = 0;
  find.addWord("one two");
  EXPECT_EQ(t.r().replaceInText(find, W("X")), 1);
  EXPECT_EQ(t.text(0), "X three");
  EXPECT_EQ(t.text(1), "two one");
}

// ------------------------------------------------------------ the dialogs

TEST(FindDialogs, WordSearchControlsRoundTrip) {
  struct Case {
    int32_t dialog;
    vWordSearchControls in;
    int32_t options;
    uint16_t distance;
    int32_t view;
  };
  auto controls = [](int32_t dialog, bool adjacent, int32_t distance, int32_t unit, bool endings,
                     bool order, bool occurrences, bool reverse) {
    vWordSearchControls c;
    c.dialogId = dialog;
    c.words = "alpha beta";
    c.adjacent = adjacent;
    c.distance = distance;
    c.unit = unit;
    c.ignoreEndings = endings;
    c.keepOrder = order;
    c.occurrences = occurrences;
    c.blockSize = 3;
    c.maxOccurrences = 7;
    c.reverseSort = reverse;
    return c;
  };
  const Case cases[] = {
      // Adjacent words ignore the unit.
      {325, controls(325, true, 3, 1, false, false, false, false), 0x181, 2, 0},
      // Spin 1 is a distance of 0; paragraphs set 0x20.
      {325, controls(325, false, 1, 1, true, true, false, false), 0x165, 0, 0},
      {325, controls(325, false, 5, 0, false, false, true, false), 0x101, 4, 1},
      // 326: reverse sorting only with a list of occurrences.
      {326, controls(326, false, 2, 0, true, false, true, true), 0x141, 1, 1},
      {326, controls(326, false, 2, 0, true, false, false, false), 0x041, 1, 0},
  };
  for (const Case& c : cases) {
    W session("old");
    vWordListCondition condition;
    ASSERT_TRUE(vStoreWordSearch(c.in, condition, session));
    EXPECT_EQ(condition.options, c.options) << c.options;
    EXPECT_EQ(condition.distance, c.distance);
    EXPECT_EQ(condition.view, c.view);
    EXPECT_EQ(condition.contextLines, 3);
    EXPECT_EQ(condition.fragmentLimit, 7);
    EXPECT_EQ(condition.wordCount(), 2);
    EXPECT_EQ(std::string(vJoinedWords(session).c_str()), "alpha beta");
    EXPECT_EQ(session.options, c.options);
    const vWordSearchControls back = vLoadWordSearch(condition, c.dialog, session);
    EXPECT_EQ(back.words, c.in.words);
    EXPECT_EQ(back.adjacent, c.in.adjacent);
    EXPECT_EQ(back.distance, c.in.distance);
    if (!c.in.adjacent) {
      EXPECT_EQ(back.unit, c.in.unit);
    }
    EXPECT_EQ(back.ignoreEndings, c.in.ignoreEndings);
    EXPECT_EQ(back.keepOrder, c.in.keepOrder);
    EXPECT_EQ(back.occurrences, c.in.occurrences);
    EXPECT_EQ(back.reverseSort, c.in.reverseSort);
    EXPECT_EQ(back.distanceEnabled(), !c.in.adjacent);
    EXPECT_EQ(back.occurrenceFieldsEnabled(), c.in.occurrences);
  }
  // No word: refused.
  vWordListCondition session, condition;
  vWordSearchControls empty;
  empty.words = "   ";
  EXPECT_FALSE(vStoreWordSearch(empty, condition, session));
  // An empty condition shows the words last searched in the session.
  W last("last time");
  vWordListCondition fresh;
  EXPECT_EQ(vLoadWordSearch(fresh, 325, last).words, "last time");
}

namespace {

class FakeTarget : public vFindReplaceTarget {
 public:
  bool findWords(int32_t continueSearch) override {
    finds.push_back(continueSearch);
    selection = found;
    return found;
  }
  bool hasSelection() override { return selection; }
  void pasteClipboard() override { pasted.push_back("<clipboard>"); }
  void pasteText(const vString& text) override { pasted.push_back(text.c_str()); }
  int32_t replaceAll(const vWordListCondition& f, const vWordListCondition& r) override {
    replacedWith = std::string(vJoinedWords(r).c_str());
    inSelection = r.view == 1;
    findWords_ = f.wordCount();
    return 1;
  }
  void beep() override { ++beeps; }
  std::vector<int32_t> finds;
  std::vector<std::string> pasted;
  std::string replacedWith;
  bool inSelection = false;
  int32_t findWords_ = 0;
  bool found = true;
  bool selection = false;
  int32_t beeps = 0;
};

} // namespace

TEST(FindDialogs, FindAndReplaceButtons) {
  vWordListCondition find, replace;
  vStringHistory searches, replacements;
  vFindReplaceModel m(find, replace, searches, replacements);
  FakeTarget target;
  m.load(false);
  EXPECT_FALSE(m.rangeEnabled);
  EXPECT_FALSE(m.selectedRange);
  EXPECT_TRUE(m.findEnabled());
  // "Заменить" before any find only finds.
  m.findText = "two words";
  m.replaceText = "new";
  target.selection = true;
  EXPECT_TRUE(m.replace(target));
  EXPECT_TRUE(target.pasted.empty());
  EXPECT_EQ(target.finds, (std::vector<int32_t>{0}));
  EXPECT_EQ(find.wordCount(), 1) << "two words stay one entry";
  EXPECT_EQ(find.options, 0x40);
  EXPECT_EQ(searches.entries().front(), "two words");
  EXPECT_EQ(replacements.entries().front(), "new");
  // Now a place is found: "Заменить" replaces it and goes on.
  EXPECT_TRUE(m.replace(target));
  EXPECT_EQ(target.pasted, (std::vector<std::string>{"new"}));
  EXPECT_EQ(target.finds, (std::vector<int32_t>{0, 1}));
  // Whole words and case.
  m.wholeWords = true;
  m.matchCase = true;
  m.findNext(target);
  EXPECT_EQ(find.options, 0x01 | 0x02 | 0x08);
  // The clipboard: "Заменить все" and ">" go off; "Заменить" pastes it.
  m.chooseClipboard();
  EXPECT_FALSE(m.replaceAllEnabled());
  EXPECT_FALSE(m.moreEnabled());
  m.replace(target);
  EXPECT_EQ(target.pasted.back(), "<clipboard>");
  // The selected range: find and replace off, replace all inside it.
  m.load(true);
  EXPECT_TRUE(m.selectedRange);
  EXPECT_FALSE(m.findEnabled());
  EXPECT_FALSE(m.replaceEnabled());
  m.findText = "a";
  m.replaceText = "b";
  EXPECT_TRUE(m.replaceAllEnabled());
  EXPECT_FALSE(m.moreEnabled());
  m.replaceAll(target);
  EXPECT_TRUE(target.inSelection);
  EXPECT_EQ(target.replacedWith, "b");
  // An empty find text beeps and changes nothing.
  m.findText.clear();
  const size_t before = target.finds.size();
  EXPECT_FALSE(m.findNext(target));
  EXPECT_EQ(target.beeps, 1);
  EXPECT_EQ(target.finds.size(), before);
}
