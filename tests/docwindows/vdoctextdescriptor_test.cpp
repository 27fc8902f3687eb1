// The card pane: a card's stored text (written here by hand) becomes the
// table of field names and values of a module described by a small
// description of the test's own; shown twice it asks once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docwindows/vdoctextdescriptor.h"
#include "docwindows_test_util.h"
#include "storage/storage_test_util.h"
#include "view/vtable.h"
#include "storage/vsscheme.h"

using namespace docwindows_test;

namespace {

// FieldCount matches the six [Module.N] sections, and each of those names the section that
// describes its field. Three fields are there to be left out of the table: Name has an ID below 7,
// Archive has the archive type, and Hidden has Visible=False. That leaves Kind, Accepted and Note
// as rows 0, 1 and 2.
const char* kDescription =
    "[Module]\n"
    "Id=7\n"
    "Name=Cards\n"
    "FieldCount=6\n"
    "TemplateCount=0\n"
    "[Module.1]\nSection=Name\n[Name]\nName=Название\nID=3\n"
    "[Module.2]\nSection=Kind\n[Kind]\nName=Вид\nID=7\nFieldType=Line\nCase=NO\n"
    "DictionaryItems=3\nDictionaryItems1=Закон\nDictionaryItems2=Указ\nDictionaryItems3=Приказ\n"
    "[Module.3]\nSection=Accepted\n[Accepted]\nName=Дата\nID=8\nFieldType=Date\n"
    "[Module.4]\nSection=Archive\n[Archive]\nName=Архив\nID=9\nFieldType=Archive\n"
    "[Module.5]\nSection=Hidden\n[Hidden]\nName=Скрытое\nID=10\nFieldType=Line\nVisible=False\n"
    "[Module.6]\nSection=Note\n[Note]\nName=Примечание\nID=11\nFieldType=Memo\n";

// The kind is only the value of its key, but the note is a whole [Note] section with its closing
// blank line, or empty to leave the section out. Name, Archive and Hidden carry values here, so
// their absence from the table can't come from an empty card. Neither argument may hold a single
// quote, which would end the CONTENT attribute.
std::string card(const std::string& kind, const std::string& note) {
  return "<!><HTML><HEAD><META HTTP-EQUIV=\"Card\" CONTENT='\r\n"
         "[Template]\r\nID=0\r\n\r\n"
         "[Name]\r\nCount=1\r\nValue1=Hidden built-in\r\n\r\n"
         "[Kind]\r\nCount=1\r\nValue1=" +
         kind +
         "\r\n\r\n"
         "[Accepted]\r\nCount=2\r\nValue1=01.02.2003\r\nValue2=\r\n\r\n"
         "[Archive]\r\nCount=1\r\nValue1=a.txt\r\n\r\n"
         "[Hidden]\r\nCount=1\r\nValue1=secret\r\n\r\n" +
         note + "[]\r\n\r\n'></HEAD>\r\n";
}

// Members are destroyed in reverse order, so the descriptor goes before the pane, module and
// source it was connected to, and the module before its source.
struct CardPane {
  storage_test::ScratchDir dir;
  ScriptedSource source;
  std::unique_ptr<vInfoModule> module;
  FakePane pane;
  std::unique_ptr<vDocTextDescriptor> descriptor;

  CardPane() {
    const std::string path = dir / "cards.mdf";
    // The description has to be on disk before the module is built from its path.
    storage_test::writeCp866(path, kDescription);
    module = std::make_unique<vInfoModule>(path.c_str(), "", "", "", &source);
    module->setFlags(0x10000);
    module->setSession(vRemoteSessionMarker());
    // The single parameter, 1000, comes back as the first item of the request.
    auto* params = new vPrmList;
    params->add(new vPrm(int32_t(1000)));
    descriptor = std::make_unique<vDocTextDescriptor>(module.get(), vkDocCard, params);
    pane.shown = descriptor.get();
  }
  // The rows of the shown table: "name | value" with line breaks as "/".
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    vDescriptorRenderer* r = descriptor->renderer();
    // An empty result stands for "no table shown", so callers must check the size before they
    // index a row. The count is also checked before the unchecked cast of the middle paragraph.
    if (!r || r->paragraphCount() != 3) return out;
    auto* table = static_cast<vTable*>(r->paragraph(1));
    int32_t columns = 0, count = 0;
    // The column count comes first here, while cellAt takes the row first.
    table->dimensions(columns, count);
    for (int32_t row = 0; row < count; ++row) {
      std::string values = textOf(table->cellAt(row, 1));
      for (size_t at; (at = values.find("\r\n")) != std::string::npos;) values.replace(at, 2, "/");
      out.push_back(textOf(table->cellAt(row, 0)) + " | " + values);
    }
    return out;
  }
};

} // namespace

TEST(CardPane, FieldsValuesDictionaryAndDates) {
  // Dictionary entries count from 1, so with three items both 0 and 4 fall outside and the stored
  // number is shown. A note with no values, or no section at all, gives an empty cell, but one
  // stored empty value gives "...".
  struct Case {
    const char* name;
    std::string kind;
    std::string note;
    std::string kindShown;
    std::string noteShown;
  } cases[] = {
      {"dictionary entry 3 of 3", "3", "[Note]\r\nCount=0\r\n\r\n", cp("Приказ"), ""},
      {"dictionary 0 stays as stored", "0", "", "0", ""},
      {"dictionary 4 stays as stored", "4", "[Note]\r\nCount=1\r\nValue1=\r\n\r\n", "4", "..."},
      {"two values", "1", "[Note]\r\nCount=2\r\nValue1=first\r\nValue2=second\r\n\r\n", cp("Закон"),
       "first/second"},
  };
  for (const Case& c : cases) {
    // A new pane for each case keeps the request count at 1.
    CardPane p;
    auto* answer = new vPrmList;
    answer->add(new vPrm(vString(card(c.kind, c.note).c_str())));
    // The answer is in place before show, which sends the request.
    p.source.script[vkDocCard].reset(answer);
    p.descriptor->show(&p.pane, false);
    ASSERT_EQ(p.source.requests.size(), 1u) << c.name;
    EXPECT_EQ(p.source.requests[0].code, uint32_t(vkDocCard));
    EXPECT_EQ(p.source.requests[0].list->getInt(0), 1000);
    const auto rows = p.rows();
    // Fields 1 to 6, the archive field and the invisible field never show.
    ASSERT_EQ(rows.size(), 3u) << c.name;
    EXPECT_EQ(rows[0], cp("Вид") + " | " + c.kindShown) << c.name;
    // The second stored date is empty and still takes a line, hence "/...".
    EXPECT_EQ(rows[1], cp("Дата") + " | 01.02.2003/...") << c.name;
    EXPECT_EQ(rows[2], cp("Примечание") + " | " + c.noteShown) << c.name;
  }
}

// Only a wholly empty value becomes "..."; an empty piece after a final pair stays empty, so
// "one\r\n" gives "one" and "". A lone CR or LF does not split.
TEST(CardPane, CrLfPiecesAreLinesOfTheirOwn) {
  // The card's own writer turns CR LF into blanks and the INI reader holds
  // one line per key; a value from elsewhere may still hold the pair.
  struct Case {
    const char* value;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {"..."}},
      {"one", {"one"}},
      {"one\r\ntwo", {"one", "two"}},
      {"one\r\n", {"one", ""}},
      {"a\rb\nc", {"a\rb\nc"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const vString& l : vCardValueLines(vString(c.value))) got.push_back(l.c_str());
    EXPECT_EQ(got, c.lines) << c.value;
  }
}

TEST(CardPane, ShownTwiceAsksOnceAndAReloadAsksAgain) {
  CardPane p;
  p.descriptor->show(&p.pane, false);
  p.descriptor->show(&p.pane, false);
  EXPECT_EQ(p.source.requests.size(), 1u);
  // The true argument forces a new request although the card was already asked for.
  p.descriptor->show(&p.pane, true);
  EXPECT_EQ(p.source.requests.size(), 2u);
}

TEST(CardPane, EveryLineOfACellStartsAtOneDistanceFromItsBorder) {
  CardPane p;
  auto* answer = new vPrmList;
  answer->add(new vPrm(vString(
      card("1", "[Note]\r\nCount=3\r\nValue1=first\r\nValue2=second\r\nValue3=third\r\n\r\n")
          .c_str())));
  p.source.script[vkDocCard].reset(answer);
  p.descriptor->show(&p.pane, false);
  ASSERT_EQ(p.rows().size(), 3u);
  auto* table = static_cast<vTable*>(p.descriptor->renderer()->paragraph(1));
  // The left edge of each text run of a cell: the name's one line, then the
  // note's three values, a line each.
  auto starts = [&](vParagraph* cell) {
    std::vector<int32_t> lefts;
    for (int32_t k = 0; k < cell->getChildCount(); ++k) {
      vElement* e = cell->getChild(k);
      // Children other than text runs are skipped, so that one entry is left for each value.
      if (e->getType() != etText) continue;
      vTextPos pos;
      pos.setParagraph(cell);
      pos.set(e, 0);
      vRect caret;
      cell->caretPoint(caret, 400, pos, p.pane.drawContext());
      lefts.push_back(caret.left);
    }
    return lefts;
  };
  const std::vector<int32_t> name = starts(table->cellAt(2, 0));
  const std::vector<int32_t> values = starts(table->cellAt(2, 1));
  ASSERT_EQ(name.size(), 1u);
  ASSERT_EQ(values.size(), 3u);
  // Checked first, because the equalities below would also hold if every line began at 0.
  EXPECT_GT(values[0], 0) << "the text touches the border";
  EXPECT_EQ(values[1], values[0]);
  EXPECT_EQ(values[2], values[0]);
  EXPECT_EQ(name[0], values[0]);
}
