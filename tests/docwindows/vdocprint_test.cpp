// What a document window prints and the spelling walk, without a window:
// the print-selection view over several texts with the fragment separator,
// the print view's own copies paginated on the fake A4 printer, the card of
// an edited document as a table, and the word walker going round the text
// and stopping where it began, also after replacements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docwindows/vdocprint.h"
#include "docwindows/vdocstyles.h"
#include "docwindows/vspellwalker.h"
#include "docwindows_test_util.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "vcardtest_scheme.h"
#include "view/vhtmlreader.h"
#include "view/vparagraph.h"
#include "view/vprint.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vviewsettings.h"

using docwindows_test::cp;
using docwindows_test::textOf;

namespace {

void readHtml(const std::string& utf8, vElementList& out) {
  docwindows_test::readParagraphs(utf8, out);
}

std::string paragraphsHtml(const std::vector<std::string>& lines) {
  std::string html = "<!><HTML><BODY>";
  for (const std::string& l : lines) html += "<P>" + l + "</P>";
  return html + "</BODY></HTML>";
}

std::vector<std::string> texts(const vElementList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.getCount(); ++i)
    out.push_back(vFromCp1251(textOf(list.at(i)).c_str()));
  return out;
}

struct Text {
  vElementList list{10, 10};
  explicit Text(const std::vector<std::string>& lines) { readHtml(paragraphsHtml(lines), list); }
  ~Text() { list.deleteAll(); }
  vParagraph* at(int32_t i) { return static_cast<vParagraph*>(list.at(i)); }
};

} // namespace

TEST(DocPrint, SelectionOfTwoWindowsWithSeparators) {
  Text a({"a1", "a2", "a3", "a4 tail"});
  Text b({"b1", "b2"});
  Text c({"c1"}); // no selection: contributes nothing
  a.at(0)->selectRange(nullptr, nullptr);
  a.at(1)->selectRange(nullptr, nullptr);
  a.at(3)->markRange(0, 2, false, nullptr);
  b.at(1)->selectRange(nullptr, nullptr);
  EXPECT_TRUE(vHasSelectedParagraph(a.list));
  EXPECT_FALSE(vHasSelectedParagraph(c.list));
  vElementList out(10, 10);
  vCollectSelectionPrint({&a.list, &c.list, &b.list}, vString("***"), out);
  // Adjacent whole paragraphs join; a gap, a partial paragraph and the next
  // window each bring one separator.
  EXPECT_EQ(texts(out), (std::vector<std::string>{"a1", "a2", "***", "a4", "***", "b2"}));
  for (int32_t i = 0; i < out.getCount(); ++i) EXPECT_FALSE(out.at(i)->isSelected());
  // The separator stands centred in its own paragraph.
  EXPECT_EQ(static_cast<vParagraph*>(out.at(2))->getAlignment(), alignCentre);
  out.deleteAll();
}

TEST(DocPrint, PrintViewOwnsItsCopiesAndPaginates) {
  std::vector<std::string> lines;
  for (int i = 0; i < 400; ++i)
    lines.push_back("line " + std::to_string(i) + " of the printed text");
  Text t(lines);
  vFakePrinter printer;
  vFakeDraw measure{true};
  int32_t pages = 0;
  {
    vDocPrintView view(&measure, 600);
    view.copyFrom(t.list, false);
    view.layoutAll();
    EXPECT_EQ(view.paragraphCount(), 400);
    pages = view.paginate(&printer, false);
    EXPECT_GT(pages, 1);
    vFakeDraw out{true};
    for (int32_t n = 1; n <= pages; ++n) {
      printer.currentPage = n;
      view.printPage(&out, n, &printer);
    }
  }
  // The pane's paragraphs are untouched by the view's end.
  EXPECT_EQ(t.list.getCount(), 400);
  EXPECT_EQ(textOf(t.at(399)), "line 399 of the printed text");
  // Only the selected paragraph: one page.
  t.at(5)->selectRange(nullptr, nullptr);
  vDocPrintView one(&measure, 600);
  one.copyFrom(t.list, true);
  one.layoutAll();
  EXPECT_EQ(one.paragraphCount(), 1);
  EXPECT_EQ(one.paginate(&printer, false), 1);
}

TEST(DocPrint, EditedCardPrintsAsATable) {
  cardeditor_test::SchemeFixture f;
  f.set(7, {"3"});
  f.set(18, {"N 15"});
  vElementList out(10, 10);
  vCollectCardPrint(f.card, f.scheme.get(), vString(cp("Новый документ").c_str()), out);
  ASSERT_GE(out.getCount(), 3);
  EXPECT_EQ(vFromCp1251(textOf(out.at(0)).c_str()), "Новый документ");
  vTable* table = nullptr;
  for (int32_t i = 0; i < out.getCount() && !table; ++i) table = dynamic_cast<vTable*>(out.at(i));
  ASSERT_NE(table, nullptr);
  bool kind = false, number = false;
  for (int32_t r = 0; r < table->rowCount(); ++r) {
    const std::string n = vFromCp1251(textOf(table->cellAt(r, 0)).c_str());
    const std::string v = vFromCp1251(textOf(table->cellAt(r, 1)).c_str());
    if (n == "Вид документа") kind = v == "Указ";
    if (n == "Номер") number = v == "N 15";
  }
  EXPECT_TRUE(kind);
  EXPECT_TRUE(number);
  out.deleteAll();
}

namespace {

std::vector<std::string> walkAll(vSpellWordWalker& w) {
  std::vector<std::string> words;
  while (w.next()) {
    words.push_back(vFromCp1251(w.word().c_str()));
    if (words.size() > 100) break;
  }
  return words;
}

} // namespace

TEST(SpellWalker, WordsAreLettersOfBothAlphabets) {
  struct Case {
    uint8_t byte;
    bool letter;
  } const cases[] = {{'a', true},  {'Z', true},  {'0', false}, {' ', false}, {'-', false},
                     {168, true},  {184, true},  {153, true},  {192, true},  {255, true},
                     {171, false}, {187, false}, {150, false}};
  for (const Case& c : cases)
    EXPECT_EQ(vSpellWordWalker::isWordByte(c.byte), c.letter) << int(c.byte);
  Text t({"Ёлка-2ёж, word; 12 «кот»"});
  vSpellWordWalker w(t.list, 0, 0);
  EXPECT_EQ(walkAll(w), (std::vector<std::string>{"Ёлка", "ёж", "word", "кот"}));
}

TEST(SpellWalker, WrapsAroundAndStopsWhereItBegan) {
  Text t({"one two", "three four", "five six"});
  // Starting inside "three": the walk begins behind it and checks it last,
  // when it is back in its paragraph.
  vSpellWordWalker w(t.list, 1, 2);
  EXPECT_EQ(walkAll(w), (std::vector<std::string>{"four", "five", "six", "one", "two", "three"}));
  EXPECT_FALSE(w.next());
  // From the very start: every word once.
  vSpellWordWalker all(t.list, 0, 0);
  EXPECT_EQ(walkAll(all).size(), 6u);
}

TEST(SpellWalker, StopsWhereItBeganAfterReplacements) {
  Text t({"aa bb cc dd", "ee ff"});
  // The walk starts before "cc" and replaces "ee", then after the wrap "aa"
  // (a longer word, moving the start) and leaves "bb".
  vSpellWordWalker w(t.list, 0, 6);
  std::vector<int32_t> changed;
  w.willChange = [&](int32_t i) { changed.push_back(i); };
  std::vector<std::string> seen;
  const vString longer("aaaaaa"), shorter("E");
  while (w.next()) {
    const std::string word = w.word().c_str();
    seen.push_back(word);
    if (word == "ee") {
      ASSERT_TRUE(w.apply(&shorter));
    } else if (word == "aa") {
      ASSERT_TRUE(w.apply(&longer));
    } else {
      ASSERT_TRUE(w.apply(nullptr));
    }
    ASSERT_LT(seen.size(), 20u);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"cc", "dd", "ee", "ff", "aa", "bb"}));
  EXPECT_EQ(changed, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(textOf(t.at(0)), "aaaaaa bb cc dd");
  EXPECT_EQ(textOf(t.at(1)), "E ff");
  // Selecting a word selects exactly it.
  vSpellWordWalker again(t.list, 1, 0);
  ASSERT_TRUE(again.next());
  ASSERT_TRUE(again.selectWord());
  vString chosen;
  t.at(1)->getText(chosen, true);
  EXPECT_STREQ(chosen.c_str(), "E");
}

TEST(DocPrint, ContentsPageNumbersFollowTheHeadings) {
  // A contents row as the text renderer prints it: the heading with its
  // anchor, and a cell that shows its page.
  vElementList preamble(4, 4);
  auto* table = new vTable(vDocStyle(3));
  auto* left = new vTableCell(vDocStyle(3), nullptr);
  left->addChild(new vTextRun("Chapter two", vDocStyle(3)->font(0), 0));
  left->addAnchor("c2");
  table->addCell(left, 1, 1, 1);
  auto* right = new vTableCell(vDocStyle(4), nullptr);
  right->addChild(new vTextRun("     ", vDocStyle(3)->font(0), 0));
  table->addCell(right, 1, 1, 1);
  preamble.add(table);
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.push_back("line " + std::to_string(i));
  lines.push_back("<A NAME=\"c2\"></A>Chapter two");
  Text t(lines);
  vFakeDraw measure{true};
  vFakePrinter printer;
  vDocPrintView view(&measure, 600);
  view.copyLeading(preamble);
  view.copyFrom(t.list, false);
  view.layoutAll();
  const int32_t pages = view.paginate(&printer, false);
  ASSERT_GT(pages, 1);
  auto* copy = dynamic_cast<vTable*>(view.leading().at(0));
  ASSERT_NE(copy, nullptr);
  vString shown;
  copy->cellAt(0, 1)->getText(shown, false);
  EXPECT_EQ(std::string(shown.c_str()), std::to_string(pages)) << "'" << shown.c_str() << "'";
  preamble.deleteAll();
}

TEST(DocPrint, PageRangeAfterTheLastPageIsRefused) {
  struct Case {
    int32_t first, pages;
    const char* refusal;
  } const cases[] = {
      {1, 3, ""},
      {3, 3, ""},
      {4, 3, "Некорректный диапазон страниц для печати. Возможна печать страниц с 1 по 3"},
      {1, 0, "Некорректный диапазон страниц для печати. Возможна печать страниц с 1 по 0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(vFromCp1251(vPrintRangeMessage(c.first, c.pages).c_str()), c.refusal)
        << c.first << " of " << c.pages;
}
