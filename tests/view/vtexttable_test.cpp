#include "view/vtexttable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/vcodepage.h"
#include "model_dump.h"
#include "view/vwriter.h"

namespace {

using model_dump::Styles;

std::string exportText(vParagraph* p, int32_t mode) {
  vMemStream out;
  vTextWriter writer(&out, mode);
  EXPECT_TRUE(writer.beginDocument());
  EXPECT_TRUE(writer.writeParagraph(p));
  EXPECT_TRUE(writer.endDocument());
  return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.getContentSize());
}

// Golden code page 866 bytes of box-drawn tables, written by hand.
TEST(TextTable, BoxDrawnTablesAsGoldenBytes) {
  Styles st;
  struct Case {
    const char* name;
    std::function<void(vTable&)> build;
    int32_t mode;
    std::string expected;
  };
  const Case cases[] = {
      {"one cell", [](vTable& t) { t.addTextCell("abc", 1, 1, 1); }, 0,
       "   \xDA\xC4\xC4\xC4\xBF\r\n   \xB3"
       "abc\xB3\r\n   \xC0\xC4\xC4\xC4\xD9\r\n\r\n"},
      {"two cells share a bar",
       [](vTable& t) {
         t.addTextCell("a", 1, 1, 1);
         t.addTextCell("b", 1, 1, 1);
       },
       0,
       "   \xDA\xC4\xC2\xC4\xBF\r\n   \xB3"
       "a\xB3"
       "b\xB3\r\n   \xC0\xC4\xC1\xC4\xD9\r\n\r\n"},
      {"a row span is centred and runs on",
       [](vTable& t) {
         t.addTextCell("x", 1, 1, 2);
         t.addTextCell("y", 1, 1, 1);
         t.addTextCell("z", 2, 1, 1);
       },
       0,
       "   \xDA\xC4\xC2\xC4\xBF\r\n"
       "   \xB3 \xB3y\xB3\r\n"
       "   \xB3x\xC3\xC4\xB4\r\n"
       "   \xB3 \xB3z\xB3\r\n"
       "   \xC0\xC4\xC1\xC4\xD9\r\n\r\n"},
      {"code page 1251 draws with plain characters",
       [](vTable& t) {
         t.addTextCell("a", 1, 1, 1);
         t.addTextCell("b", 1, 1, 1);
       },
       1, "   +-+-+\r\n   |a|b|\r\n   +-+-+\r\n\r\n"},
      {"borderless cells",
       [](vTable& t) {
         t.addTextCell("a", 1, 1, 1)->setBorders(0);
         t.addTextCell("b", 1, 1, 1)->setBorders(0);
       },
       0, "   a b\r\n\r\n"},
  };
  for (const Case& c : cases) {
    vTable table(st.byKind[5].get());
    c.build(table);
    EXPECT_EQ(exportText(&table, c.mode), c.expected) << c.name;
  }
}

// Words are never cut: a word whose letters lie in runs of different looks
// stays one word, and a cell keeps its whole text where a column's share
// of the widths would be narrower than its longest word. Expected texts are
// code page 1251 (mode 1), written by hand.
TEST(TextWriter, RunsAndCellsKeepTheirText) {
  Styles st;
  const std::string left = vToCp1251("Лево"), right = vToCp1251("Право");
  struct Case {
    const char* name;
    std::function<vParagraph*()> build;
    std::string expected;
  };
  const Case cases[] = {
      {"a word in three runs",
       [&] {
         auto* p = new vParagraph(st.byKind[3].get());
         p->addText(vToCp1251("Пре").c_str(), nullptr, 0, nullptr);
         p->addText(vToCp1251("дм").c_str(), nullptr, 0, nullptr)->setAttributes(1);
         p->addText(vToCp1251("ет закона").c_str(), new vString("/1/2"), 0, nullptr);
         return p;
       },
       // The first-line indent of 4 after the margin of 3.
       "       " + vToCp1251("Предмет закона") + "\r\n"},
      {"runs that end and begin with blanks",
       [&] {
         auto* p = new vParagraph(st.byKind[4].get());
         p->addText("a ", nullptr, 0, nullptr);
         p->addText(" b", nullptr, 0, nullptr)->setAttributes(2);
         return p;
       },
       "   " + std::string(63, ' ') + "a b\r\n"},
      {"a cell at a tenth of the table keeps its word",
       [&] {
         auto* t = new vTable(st.byKind[5].get());
         t->addTextCell(vToCp1251("Лево").c_str(), 1, 1, 1)->setWidthPercentage(10);
         t->addTextCell(vToCp1251("Право").c_str(), 1, 1, 1);
         return t;
       },
       "   +----+-----+\r\n   |" + left + "|" + right + "|\r\n   +----+-----+\r\n\r\n"},
      {"a lone cell at 30% keeps its last letter",
       [&] {
         auto* t = new vTable(st.byKind[5].get());
         t->addTextCell(vToCp1251("Лево").c_str(), 1, 1, 1)->setWidthPercentage(30);
         return t;
       },
       "   +----+\r\n   |" + left + "|\r\n   +----+\r\n\r\n"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<vParagraph> p(c.build());
    EXPECT_EQ(exportText(p.get(), 1), c.expected) << c.name;
  }
}

TEST(TextTable, ColumnsAreNeverNarrowerThanTheirContent) {
  // A column asking for 10% of a table whose other column is wide.
  vTextTable table(3);
  auto* narrow = new vTextCell(7);
  narrow->addText("abcdefghijkl");
  narrow->setWidthPercentage(10);
  auto* wide = new vTextCell(7);
  wide->addText(std::string(30, 'w').c_str());
  table.addCell(narrow, 0, 1, 1);
  table.addCell(wide, 0, 1, 1);
  table.layout(66);
  ASSERT_GE(table.getLines().size(), 3u);
  EXPECT_NE(table.getLines()[1].find("abcdefghijkl"), std::string::npos) << table.getLines()[1];
}

// Tables of random shapes, shares, alignments, borders and spans: every word
// of every cell is written whole, the column widened where its share is too
// narrow.
TEST(TextTable, EveryWordOfEveryCellIsWrittenWhole) {
  std::mt19937 random(20261217);
  for (int trial = 0; trial < 1000; ++trial) {
    vTextTable table(5);
    const int rows = 1 + int(random() % 3), columns = 1 + int(random() % 4);
    std::vector<std::string> words;
    std::string shape;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        const int32_t kinds[] = {0, 2, 3, 4, 7};
        auto* cell = new vTextCell(kinds[random() % 5]);
        const char letter = char('a' + (r * columns + c) % 26);
        words.emplace_back(1 + random() % 12, letter);
        cell->addText(words.back().c_str());
        if (random() % 2) {
          words.emplace_back(1 + random() % 30, char(letter - 'a' + 'A'));
          cell->addText((" " + words.back()).c_str());
        }
        if (random() % 2) cell->setWidthPercentage(int32_t(1 + random() % 99));
        if (random() % 4 == 0) cell->setBorders(uint8_t(random() % 16));
        const int32_t span = random() % 5 == 0 ? 2 : 1;
        table.addCell(cell, r, span, 1);
        shape += " " + std::to_string(cell->getWidthPercentage()) + "%x" + std::to_string(span);
      }
    table.layout(66);
    std::string all;
    for (const std::string& line : table.getLines()) all += line + "\n";
    for (const std::string& word : words)
      ASSERT_NE(all.find(word), std::string::npos)
          << "trial " << trial << ":" << shape << " lost " << word << "\n"
          << all;
  }
}

TEST(TextBlock, ParagraphLayout) {
  Styles st;
  // A justified paragraph wider than 66 columns: the first line indented by
  // 4, full lines exactly 66 wide, the last not spread.
  vParagraph p(st.byKind[3].get());
  std::string text;
  for (int i = 0; i < 30; ++i) text += "word" + std::to_string(i) + " ";
  p.addText(text.c_str(), nullptr, 0, nullptr);
  const std::string out = exportText(&p, 1);
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find("\r\n", at);
    lines.push_back(out.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 11), "       word");
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 69u) << lines[i];
  EXPECT_LT(lines.back().size(), 69u);

  // A word longer than the line stays whole; two runs make one word.
  vParagraph q(st.byKind[3].get());
  q.setAlignment(alignLeft);
  q.addText(std::string(70, 'x').c_str(), nullptr, 0, nullptr);
  q.addText(" ab", nullptr, 0, nullptr);
  q.addText("cd", nullptr, 0, nullptr)->setAttributes(1);
  EXPECT_EQ(exportText(&q, 1), "   " + std::string(70, 'x') + "\r\n   abcd\r\n");

  // Guillemets, the numero sign and no-break spaces; code page 866 in mode 0.
  vParagraph r(st.byKind[2].get());
  r.addText(
      "\xAB\xC0\xBB \xB9\xA0"
      "1",
      nullptr, 0, nullptr);
  const std::string centred = exportText(&r, 0);
  EXPECT_NE(centred.find("\"\x80\" N 1"), std::string::npos) << centred;
  // An empty paragraph is one empty line.
  vParagraph empty(st.byKind[3].get());
  EXPECT_EQ(exportText(&empty, 1), "\r\n");
}

} // namespace
