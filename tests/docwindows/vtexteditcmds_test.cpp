// Dates typed in the text for a card field, and the removal of leading
// blanks from preformatted paragraphs.
#include "docwindows/vtexteditcmds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fake_view_host.h"
#include "docwindows/vdocstyles.h"
#include "docwindows_test_util.h"
#include "foundation/vcodepage.h"
#include "foundation/vstream.h"
#include "view/vhtmlreader.h"
#include "view/vparagraph.h"
#include "view/vviewsettings.h"

using docwindows_test::cp;
using docwindows_test::textOf;

namespace {

// Each row goes through vCardDateValue, which reports whether the text is a date and writes it as
// dd.mm.yyyy. Month names are read in either case and a one-digit day is padded, so "5 НОЯБРЯ,
// 1999" gives 05.11.1999. The day is checked against its month and year: 29.02.2000 passes because
// 2000 is a leap year, 31.02.2000 does not.
TEST(CardDateText, ReadsNumbersAndMonthNamesAndRefusesTheRest) {
  const struct {
    int32_t type;
    const char* text;
    const char* value; // null: refused
  } cases[] = {
      {3, "01.02.2003", "01.02.2003"},
      {3, "5 ноября 1999 г.", "05.11.1999"},
      {3, "5 НОЯБРЯ, 1999", "05.11.1999"},
      {8, "7/мая/2001", "07.05.2001"},
      {3, "31.12.2035", "31.12.2035"},
      {3, "01.01.2036", nullptr}, // a year after 2035 only for type 3
      {8, "01.01.2036", "01.01.2036"},
      {3, "5 брюмера 1999", nullptr}, // no month: refused, not December
      {3, "31.02.2000", nullptr},
      {3, "29.02.2000", "29.02.2000"},
      {3, "1 2", nullptr},
      {3, "текст", nullptr},
      {3, "12\\03\\2001", nullptr}, // a backslash does not end the month
  };
  for (const auto& c : cases) {
    vString value;
    const bool ok = vCardDateValue(c.type, cp(c.text).c_str(), value);
    EXPECT_EQ(ok, c.value != nullptr) << c.text;
    // Both conditions are needed: a row accepted by mistake has a null expected text, which must
    // not reach the string comparison.
    if (ok && c.value) {
      EXPECT_EQ(std::string(value.c_str()), c.value) << c.text;
    }
  }
  EXPECT_EQ(vFromCp1251(vInvalidDateMessage(cp("Дата").c_str(), "31.02").c_str()),
            "Поле \"Дата\" имеет тип дата. Значение \"31.02\" не корректно.");
}

TEST(LeadingSpaces, OnlySelectedPreformattedParagraphsStartingWithAllTheBlanks) {
  vElementList read(10, 10);
  // Counted from 0, paragraphs 0 and 3 have at least three blanks, 1 has only two, 2 is not
  // preformatted and 4 stays unselected.
  docwindows_test::readParagraphs(
      "<!><HTML><BODY><TT><PRE>   три</PRE></TT><TT><PRE>  два</PRE></TT><P>   обычный</P>"
      "<TT><PRE>    четыре</PRE></TT><TT><PRE>   не выбран</PRE></TT></BODY></HTML>",
      read);
  FakeViewHost host;
  vView view(&host);
  view.setEditable(true);
  while (read.getCount() > 0) view.addParagraph(static_cast<vParagraph*>(read.detach(0)), true);
  ASSERT_EQ(view.paragraphCount(), 5);
  ASSERT_EQ(view.paragraphAt(0)->getStyle()->kind(), 6);
  // A null end stands for the paragraph's own edge, so these four are selected whole.
  for (int32_t i = 0; i < 4; ++i) view.paragraphAt(i)->selectRange(nullptr, nullptr);

  // The result counts changed paragraphs. Exactly three blanks go, so four leave one.
  EXPECT_EQ(vRemoveLeadingSpaces(view, 3), 2);
  std::vector<std::string> texts;
  for (int32_t i = 0; i < 5; ++i) texts.push_back(vFromCp1251(textOf(view.paragraphAt(i)).c_str()));
  EXPECT_EQ(texts,
            (std::vector<std::string>{"три", "  два", "   обычный", " четыре", "   не выбран"}));
  // One step of undo per paragraph changed, taken back by undo.
  view.undo();
  // Checked only after both undos, so the order in which the two paragraphs come back does not
  // matter.
  view.undo();
  EXPECT_EQ(vFromCp1251(textOf(view.paragraphAt(0)).c_str()), "   три");
}

} // namespace
