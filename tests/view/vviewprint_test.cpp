// Pagination and page printing of the base view on fake printers: the
// kept-heading cases, selection printing, a random document printed page by
// page, the page indicator, contents page numbers, the page marks shown in
// the text, and a paragraph deleted while the view is paginated.
//
// Most cases use a printer at screen resolution without unprintable margins
// and without page margins, so the page body is the page: 200 x 100 pixels,
// ten lines of the 10-pixel test font (5 pixels a character; a paragraph's
// lines are 190 pixels wide after its 10-pixel indent).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/fake_view_host.h"
#include "foundation/vcodepage.h"
#include "paragraph_test_util.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vprint.h"
#include "view/vtable.h"
#include "view/vtextrun.h"
#include "view/vview.h"
#include "view/vviewsettings.h"

namespace {

struct Host : FakeViewHost {
  Host() : FakeViewHost({200, 100}) {}
};

// A printer whose device units are screen pixels: the body is the page.
struct SmallPrinter : vPrintTarget {
  explicit SmallPrinter(int32_t w = 200, int32_t h = 100) {
    dc = &draw;
    dpiX = dpiY = screenDpiX = 96;
    pageSize = paperSize = {w, h};
    preview = true;
  }
  vFakeDraw draw{true};
};

std::unique_ptr<vPrintTarget> makeSmallPrinter() {
  return std::make_unique<SmallPrinter>();
}

// Item kinds of the case tables: text of n lines, a heading of n lines, a
// blank paragraph, a paragraph whose only line is 95 pixels high.
enum Kind { T, H, B, TALL };
struct Item {
  Kind kind;
  int lines;
};

class ViewPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = theViewSettings;
    theViewSettings = &settings;
    settings.margins = {};
    settings.colontitle.setOffset(0, true);
    settings.colontitle.setOffset(0, false);
    settings.showPages = 0;
    vViewEnv().makePrintTarget = makeSmallPrinter;
  }
  void TearDown() override {
    theViewSettings = saved;
    vViewEnv().makePrintTarget = nullptr;
  }

  // Six words of five characters and a space fill a 190-pixel line; word
  // numbers keep every word of a document distinct.
  std::string words(int lines) {
    std::string s;
    for (int k = 0; k < lines * 6; ++k)
      s += "w" + std::to_string(10000 + counter++).substr(1) + " ";
    return s;
  }
  vParagraph* make(const Item& it) {
    vParagraphStyle* style = it.kind == H ? heading.get() : normal.get();
    auto* p = new vParagraph(style, alignLeft, 0);
    if (it.kind == B)
      p->addText(" ", nullptr, 0, nullptr);
    else if (it.kind == TALL)
      p->addChild(new vIconElement(iconPlus, 20, 93)); // 95 pixels with its frame
    else
      p->addText(words(it.lines).c_str(), nullptr, 0, nullptr);
    return p;
  }
  void build(const std::vector<Item>& items) {
    for (const Item& it : items) view.addParagraph(make(it), true);
  }
  std::string starts() {
    std::string s;
    if (!view.pageStarts()) return "none";
    for (const vPageStart& p : *view.pageStarts())
      s += "(" + std::to_string(p.item) + "," + std::to_string(p.child) + ")";
    return s;
  }
  // The body texts of every page, in order, with the page each was on.
  struct Printed {
    std::string text;
    std::vector<int> pageOfWord;
    bool outside = false;
  };
  Printed printAll(vPrintTarget& printer, int32_t pages, const vRect& body) {
    Printed out;
    for (int32_t n = 1; n <= pages; ++n) {
      vFakeDraw page(true);
      view.printPage(&page, n, &printer);
      for (const vFakeDraw::Op& op : page.ops) {
        if (op.kind != vFakeDraw::Op::opText || op.text.find_first_not_of(' ') == std::string::npos)
          continue;
        if (op.rect.top < body.top || op.rect.top + 10 > body.bottom) out.outside = true;
        out.text += op.text;
        out.pageOfWord.push_back(n);
      }
    }
    return out;
  }
  static std::string noSpaces(std::string s) {
    std::erase(s, ' ');
    return s;
  }
  std::string documentText() {
    std::string all;
    for (int32_t i = 0; i < view.paragraphCount(); ++i) all += textOf(view.paragraphAt(i));
    return noSpaces(all);
  }

  vViewSettings* saved = nullptr;
  vViewSettings settings;
  std::unique_ptr<vParagraphStyle> normal = styleOfKind(3), heading = styleOfKind(1);
  Host host;
  vView view{&host};
  int counter = 0;
};

TEST_F(ViewPrintTest, KeptHeadingCases) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    const char* starts;
  };
  const Case cases[] = {
      {"a heading at the foot goes with a follower that does not fit at all",
       {{T, 9}, {H, 1}, {T, 3}},
       "(0,0)(1,0)"},
      {"a follower that fits in part keeps the heading on its page",
       {{T, 8}, {H, 1}, {T, 3}},
       "(0,0)(2,1)"},
      {"a heading that would be split starts the next page whole",
       {{T, 9}, {H, 2}, {T, 1}},
       "(0,0)(1,0)"},
      {"a heading taller than a page moves once, then splits",
       {{T, 9}, {H, 13}, {T, 1}},
       "(0,0)(1,0)(1,10)"},
      {"a group whose heading began on an earlier page stays",
       {{T, 9}, {H, 13}, {TALL, 1}},
       "(0,0)(1,0)(1,10)(2,0)"},
      {"a run of headings goes with its follower", {{T, 7}, {H, 1}, {H, 2}, {T, 2}}, "(0,0)(1,0)"},
      {"headings at the document's start form no group",
       {{B, 1}, {H, 1}, {H, 1}, {H, 1}, {H, 1}, {H, 1}, {H, 1}, {H, 1}, {H, 1}, {H, 1}, {T, 2}},
       "(0,0)(10,0)"},
      {"a blank paragraph neither closes nor opens the group",
       {{T, 8}, {H, 1}, {B, 1}, {T, 2}},
       "(0,0)(1,0)"},
      {"a blank paragraph after text opens no group", {{T, 9}, {B, 1}, {T, 2}}, "(0,0)(2,0)"},
      // Gone back once, the heading does not open the group again: the
      // follower that still does not fit is split from it.
      {"the restart case", {{T, 9}, {H, 1}, {TALL, 1}}, "(0,0)(1,0)(2,0)"},
      // A group that already starts its page stays: moving it would leave
      // an empty page.
      {"a group at a page's top stays", {{T, 10}, {H, 1}, {TALL, 1}}, "(0,0)(1,0)(2,0)"},
  };
  for (const Case& c : cases) {
    // Each case gets a view of its own.
    auto local = std::make_unique<vView>(&host);
    for (const Item& it : c.items) local->addParagraph(make(it), true);
    SmallPrinter printer;
    const int32_t n = local->paginate(&printer, false);
    std::string got;
    for (const vPageStart& p : *local->pageStarts())
      got += "(" + std::to_string(p.item) + "," + std::to_string(p.child) + ")";
    EXPECT_EQ(got, c.starts) << c.name;
    EXPECT_EQ(n, int32_t(local->pageStarts()->size())) << c.name;
  }
}

TEST_F(ViewPrintTest, SelectionOnlySkipsLeadingAndUnselected) {
  auto* contents = new vParagraph(normal.get(), alignLeft, 0);
  contents->addText("contents", nullptr, 0, nullptr);
  view.leading().add(contents);
  build({{T, 1}, {T, 1}, {T, 1}, {T, 1}});
  // Select the second and third paragraphs whole.
  vTextPos a, b;
  a.setParagraph(view.paragraphAt(1));
  a.set(view.paragraphAt(1)->getChild(0), 0);
  vParagraph* third = view.paragraphAt(2);
  b.setParagraph(third);
  b.set(third->getChild(third->getChildCount() - 1),
        third->getChild(third->getChildCount() - 1)->positionCount());
  view.setSelection(a, b);
  ASSERT_TRUE(view.hasSelection());

  SmallPrinter printer;
  ASSERT_TRUE(view.isSelectionPrint(&printer)) << "preview follows the settings' switch";
  const int32_t pages = view.paginate(&printer, true);
  const Printed out = printAll(printer, pages, {0, 0, 200, 100});
  EXPECT_EQ(noSpaces(out.text),
            noSpaces(textOf(view.paragraphAt(1)) + textOf(view.paragraphAt(2))));

  settings.selPreview = 0;
  EXPECT_FALSE(view.isSelectionPrint(&printer));
  printer.preview = false;
  printer.selectionRange = true;
  EXPECT_TRUE(view.isSelectionPrint(&printer)) << "printing follows the dialog's range";
  view.clearSelection();
  EXPECT_FALSE(view.isSelectionPrint(&printer)) << "nothing selected";

  // Without selection printing the contents come first.
  const int32_t all = view.paginate(&printer, false);
  const Printed whole = printAll(printer, all, {0, 0, 200, 100});
  EXPECT_EQ(whole.text.rfind("contents", 0), 0u) << whole.text;
}

TEST_F(ViewPrintTest, RandomDocumentPrintsItsTextOnceWithinTheBody) {
  const char* fixed = std::getenv("VLAW_SEED");
  const uint32_t seed = fixed ? uint32_t(std::strtoul(fixed, nullptr, 10)) : std::random_device{}();
  std::mt19937 rng(seed);
  std::vector<Item> items;
  const int n = 40 + int(rng() % 40);
  for (int k = 0; k < n; ++k) {
    const uint32_t r = rng() % 10;
    items.push_back({r < 2 ? H : r < 3 ? B : r < 4 ? TALL : T, 1 + int(rng() % 14)});
  }
  build(items);
  std::string shape;
  for (const Item& it : items) shape += "THBX"[it.kind] + std::to_string(it.lines) + " ";
  for (const int32_t height : {100, 137, 250}) {
    SmallPrinter printer(200, height);
    const int32_t pages = view.paginate(&printer, false);
    ASSERT_GT(pages, 0);
    const Printed out = printAll(printer, pages, {0, 0, 200, height});
    const std::string got = noSpaces(out.text), want = documentText();
    size_t differ = 0;
    while (differ < got.size() && differ < want.size() && got[differ] == want[differ]) ++differ;
    EXPECT_TRUE(got == want) << "seed " << seed << ", page height " << height
                             << ": the printed text differs from " << differ
                             << " on: " << got.substr(differ, 30) << " for "
                             << want.substr(differ, 30) << "; pages " << starts() << "; items "
                             << shape;
    EXPECT_FALSE(out.outside) << "seed " << seed << ", page height " << height;
    for (size_t k = 1; k < out.pageOfWord.size(); ++k)
      ASSERT_LE(out.pageOfWord[k - 1], out.pageOfWord[k]) << "seed " << seed;
  }
}

TEST_F(ViewPrintTest, PageMappingOnTheFakeA4Printer) {
  vFakePrinter a4;
  const vRect pm = vView::printPageRect(&a4);
  // 100 dots at 600 dpi are 423 hundredths of a millimetre, rounded down to 420.
  EXPECT_EQ(pm, (vRect{420, 420, 420, 420}));
  settings.margins = {2000, 2000, 2000, 2000};
  settings.colontitle.setOffset(1000, true);
  settings.colontitle.setOffset(1000, false);
  vRect body = a4.drawRect(), area;
  vView::setupPrintDC(a4.dc, a4, body, pm, area);
  // (2000 - 420) hundredths = 373 dots = 59 screen pixels; the printable
  // area is 4761 x 6816 dots; (1000 - 420) hundredths = 137 dots.
  EXPECT_EQ(body, (vRect{59, 59, 702, 1030}));
  EXPECT_EQ(area, (vRect{59, 21, 702, 1068}));
  EXPECT_DOUBLE_EQ(a4.dc->userScaleX(), 6.25);
  EXPECT_DOUBLE_EQ(a4.dc->userScaleY(), 6.25);
}

TEST_F(ViewPrintTest, HeaderAndFooterOnEveryPage) {
  settings.colontitle.setDefaults(true);
  settings.colontitle.setDefaults(false);
  settings.colontitle.setWindowTitle("Doc");
  settings.colontitle.setOffset(0, true);
  settings.colontitle.setOffset(0, false);
  settings.margins = {0, 1000, 0, 1000}; // 38 pixels at 96 dpi
  build({{T, 20}});
  SmallPrinter printer(200, 200);
  const int32_t pages = view.paginate(&printer, false);
  ASSERT_EQ(pages, 2);
  for (int32_t n = 1; n <= pages; ++n) {
    vFakeDraw page(true);
    view.printPage(&page, n, &printer);
    bool title = false, number = false;
    for (const auto& op : page.ops) {
      if (op.kind != vFakeDraw::Op::opText) continue;
      if (op.text == "Doc") title = op.rect.top == 0;
      if (op.text == vToCp1251("Стр. ") + std::to_string(n)) number = op.rect.top >= 200 - 37;
    }
    EXPECT_TRUE(title) << "page " << n;
    EXPECT_TRUE(number) << "page " << n << ": the footer's row lies in the bottom margin";
  }
}

TEST_F(ViewPrintTest, ShownPagesMarkTheTextAndTheIndicatorKeepsItsSpace) {
  host.size = {200, 20};
  build({{T, 6}, {T, 6}, {T, 6}, {T, 6}});
  const std::string before = documentText();
  ASSERT_TRUE(view.setShowPages(true));
  EXPECT_EQ(settings.showPages, 1);
  ASSERT_EQ(view.pageCount(), 3) << starts();
  EXPECT_EQ(starts(), "(0,0)(1,4)(3,2)");
  // Page marks: before the fifth line of the second paragraph (for page 2)
  // and the third line of the fourth (page 3); the starting pages.
  struct Mark {
    int32_t paragraph, firstPage, breaks;
  };
  const Mark marks[] = {{0, 1, 0}, {1, 1, 1}, {2, 2, 0}, {3, 2, 1}};
  for (const Mark& m : marks) {
    vParagraph* p = view.paragraphAt(m.paragraph);
    EXPECT_EQ(p->getFirstPage(), m.firstPage) << "paragraph " << m.paragraph;
    EXPECT_EQ(p->getSoftBreaks(), m.breaks) << "paragraph " << m.paragraph;
  }
  vParagraph* second = view.paragraphAt(1);
  int32_t breakAt = -1;
  for (int32_t k = 0; k < second->getChildCount(); ++k)
    if (second->getChild(k)->getType() == etPageBreak) {
      EXPECT_EQ(static_cast<vPageBreak*>(second->getChild(k))->getPageNumber(), 2);
      breakAt = second->charOffsetOf(second->getChild(k));
    }
  EXPECT_EQ(breakAt, 4 * 6 * 6) << "four lines of six six-character words";
  EXPECT_EQ(documentText(), before) << "marks hold no text";

  // The indicator: the page at the window's top and the count after a space.
  vString text;
  ASSERT_TRUE(view.pageIndicator(text));
  EXPECT_EQ(std::string(text.c_str()), vToCp1251("Страница 1 из  3"));
  view.onVScroll(sbThumbTrack, view.paragraphAt(3)->getTop() + 35);
  ASSERT_TRUE(view.pageIndicator(text));
  EXPECT_EQ(std::string(text.c_str()), vToCp1251("Страница 3 из  3"));

  // Off: every mark goes, the tops are the running sum again.
  ASSERT_TRUE(view.setShowPages(false));
  EXPECT_FALSE(view.isPaginated());
  EXPECT_FALSE(view.pageIndicator(text));
  int32_t y = 0;
  for (int32_t i = 0; i < view.paragraphCount(); ++i) {
    vParagraph* p = view.paragraphAt(i);
    EXPECT_EQ(p->getSoftBreaks(), 0);
    for (int32_t k = 0; k < p->getChildCount(); ++k)
      EXPECT_NE(p->getChild(k)->getType(), etPageBreak);
    EXPECT_EQ(p->getTop(), y);
    y += p->getHeight();
  }
  EXPECT_EQ(settings.showPages, 0);

  // Without a printer the switch cannot go on.
  vViewEnv().makePrintTarget = nullptr;
  EXPECT_FALSE(view.setShowPages(true));
  EXPECT_FALSE(view.isPaginated());
}

TEST_F(ViewPrintTest, ContentsEntriesGetTheirPages) {
  // The contents: one run per entry, registered under its anchor's name.
  auto* contents = new vParagraph(normal.get(), alignLeft, 0);
  vTextRun* first = contents->addText("?", nullptr, 0, nullptr);
  contents->addLineBreak();
  vTextRun* second = contents->addText("?", nullptr, 0, nullptr);
  view.leading().add(contents);
  view.anchorPageList().add(second, "zeta");
  view.anchorPageList().add(first, "alpha");
  build({{T, 3}, {T, 14}, {T, 1}});
  view.paragraphAt(0)->addAnchor("alpha");
  view.paragraphAt(2)->addAnchor("zeta");
  view.paragraphAt(1)->addAnchor("other");
  SmallPrinter printer;
  const int32_t pages = view.paginate(&printer, false);
  ASSERT_EQ(starts(), "(0,0)(2,5)") << pages;
  EXPECT_STREQ(first->getString().c_str(), "1");
  EXPECT_STREQ(second->getString().c_str(), "2");
}

TEST_F(ViewPrintTest, DeletingAPageStartWhilePaginated) {
  build({{T, 6}, {T, 6}, {T, 6}, {T, 6}, {T, 6}});
  ASSERT_TRUE(view.setShowPages(true));
  ASSERT_EQ(starts(), "(0,0)(1,4)(3,2)");
  // Delete the second and third paragraphs, the start of page 2 among them.
  vTextPos a, b;
  a.setParagraph(view.paragraphAt(1));
  a.set(view.paragraphAt(1)->getChild(0), 0);
  vParagraph* third = view.paragraphAt(2);
  b.setParagraph(view.paragraphAt(3));
  b.set(view.paragraphAt(3)->getChild(0), 0);
  view.setSelection(a, b);
  view.setEditable(true);
  ASSERT_TRUE(view.deleteSelection());
  EXPECT_EQ(view.indexOf(third), -1);
  // The pages are those of a fresh pagination of what is left.
  const std::string after = starts();
  SmallPrinter printer;
  view.setShowPages(false);
  view.paginate(&printer, false);
  EXPECT_EQ(after, starts());
  vString text;
  ASSERT_TRUE(view.pageIndicator(text));
  // Undoing the delete brings the paragraphs back, and the pages with them.
  ASSERT_TRUE(view.setShowPages(true));
  const std::string beforeUndo = starts();
  view.undo();
  EXPECT_EQ(view.paragraphCount(), 5);
  const std::string undone = starts();
  EXPECT_NE(undone, beforeUndo);
  view.setShowPages(false);
  view.paginate(&printer, false);
  EXPECT_EQ(undone, starts());
}

// A table put in place of an empty paragraph that starts a page, and a
// pasted block: the pages are made again.
TEST_F(ViewPrintTest, ReplacingAPageStartWhilePaginated) {
  build({{T, 6}, {T, 6}, {T, 6}});
  auto* blank = new vParagraph(normal.get(), alignLeft, 0);
  view.addParagraph(blank, true);
  build({{T, 6}, {T, 6}});
  view.setEditable(true);
  ASSERT_TRUE(view.setShowPages(true));
  vTextPos at;
  at.setParagraph(blank);
  view.setAnchor(at);
  ASSERT_EQ(view.insertTable(2, 2, 100, 0, 0, 0, -1), 1);
  EXPECT_EQ(view.indexOf(blank), -1) << "the table took the empty paragraph's place";
  const std::string afterTable = starts();
  SmallPrinter printer;
  view.setShowPages(false);
  view.paginate(&printer, false);
  EXPECT_EQ(afterTable, starts());
  ASSERT_TRUE(view.setShowPages(true));
  vTextPos end;
  end.setParagraph(view.paragraphAt(view.paragraphCount() - 1));
  view.paragraphAt(view.paragraphCount() - 1)->positionAtChar(&end, 3);
  view.setAnchor(end);
  ASSERT_GT(view.pasteText("one\ntwo\tthree\nfour"), 0);
  const std::string afterPaste = starts();
  view.setShowPages(false);
  view.paginate(&printer, false);
  EXPECT_EQ(afterPaste, starts());
  view.clearPages();
}

} // namespace

// A table taller than a page goes on over the pages row by row: every
// cell's text is printed once, in order, inside the body, between the
// paragraphs before and after it.
TEST_F(ViewPrintTest, ATableTallerThanAPageSplitsBetweenItsRows) {
  std::unique_ptr<vParagraphStyle> tableStyle = styleOfKind(5);
  build({{T, 3}});
  auto* table = new vTable(tableStyle.get());
  for (int32_t row = 1; row <= 14; ++row) {
    // Every fifth row has a cell of three lines.
    const int lines = row % 5 == 0 ? 3 : 1;
    std::string left, right;
    for (int k = 0; k < lines; ++k) left += "a" + std::to_string(100 + row * 10 + k) + " ";
    right = "b" + std::to_string(100 + row);
    table->addTextCell(left.c_str(), row, 1, 1);
    table->addTextCell(right.c_str(), row, 1, 1);
  }
  ASSERT_NE(view.addParagraph(table, true), nullptr);
  build({{T, 2}});
  std::string want;
  for (int32_t i = 0; i < view.paragraphCount(); ++i) {
    vString t;
    view.paragraphAt(i)->getText(t, false);
    want += t.c_str();
  }
  std::erase_if(want, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
  for (const int32_t height : {100, 137}) {
    SmallPrinter printer(200, height);
    const int32_t pages = view.paginate(&printer, false);
    ASSERT_GT(pages, 2) << height;
    const Printed out = printAll(printer, pages, {0, 0, 200, height});
    EXPECT_EQ(noSpaces(out.text), want) << "page height " << height << "; pages " << starts();
    EXPECT_FALSE(out.outside) << height;
    // Some page begins inside the table (item 1), after its first row.
    bool inside = false;
    for (const vPageStart& p : *view.pageStarts()) inside = inside || (p.item == 1 && p.child > 0);
    EXPECT_TRUE(inside) << starts();
  }
  view.clearPages();
  // Shown pages mark the page ends around the table, never among its cells.
  ASSERT_TRUE(view.setShowPages(true));
  EXPECT_GT(view.pageCount(), 1);
  for (int32_t k = 0; k < table->getChildCount(); ++k)
    EXPECT_NE(table->getChild(k)->getType(), etPageBreak) << k;
  view.setShowPages(false);
}
