// A card field set from the selected text of an edited document: what the
// field dialog is offered, what its answers do to the card and the text.
#include "docwindows/vcardfromtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fake_view_host.h"
#include "docwindows_test_util.h"
#include "foundation/vcodepage.h"
#include "vcardtest_scheme.h"
#include "view/vobject.h"
#include "view/vparagraph.h"
#include "view/vview.h"

using cardeditor_test::cp;

namespace {

std::string utf(const vString& s) {
  return vFromCp1251(s.c_str());
}

// The dialog answers as scripted and records what it was offered.
struct FakePort : vCardFromTextPort {
  vsCard* shown = nullptr;
  int32_t answer = cfaFill;
  vString typed;  // replaces the new text when not empty
  vString linked; // the related documents given back
  std::vector<vCardFieldAsk> asked;
  std::vector<std::string> errors;
  std::vector<std::string> log;

  vsCard* card() override { return shown; }
  void cardEditBegins() override { log.push_back("begins"); }
  void cardEditEnds() override { log.push_back("ends"); }
  int32_t ask(vCardFieldAsk& a) override {
    asked.push_back(a);
    if (!typed.isEmpty()) a.newText = typed;
    a.linkedDocuments = linked;
    return answer;
  }
  void error(const vString& text) override { errors.push_back(utf(text)); }
};

struct CardFromText : ::testing::Test, cardeditor_test::SchemeFixture {
  FakePort port;
  FakeViewHost host;
  vView view{&host};

  void SetUp() override {
    port.shown = &card;
    vElementList read(10, 10);
    docwindows_test::readParagraphs("<!><HTML><BODY><P>Первая строка</P></BODY></HTML>", read);
    view.setEditable(true);
    while (read.getCount() > 0) view.addParagraph(static_cast<vParagraph*>(read.detach(0)), true);
    // The caret after "Первая".
    vTextPos caret;
    caret.setParagraph(view.paragraphAt(0));
    view.paragraphAt(0)->positionAtChar(&caret, 6);
    view.setAnchor(caret);
  }
  std::vector<std::string> texts(int32_t id) {
    std::vector<std::string> out;
    vsFieldValue* v = value(id);
    for (int32_t i = 0; i < v->getCount(); ++i) out.push_back(utf(v->getValue(i)));
    return out;
  }
  int32_t markers() {
    int32_t n = 0;
    for (int32_t i = 0; i < view.paragraphCount(); ++i)
      for (vElement* e = view.paragraphAt(i)->nextOfType(nullptr, etFieldAnchor); e;
           e = view.paragraphAt(i)->nextOfType(e, etFieldAnchor))
        ++n;
    return n;
  }
};

TEST_F(CardFromText, DateFieldsReadTheTextAndRefuseABadOneBeforeAsking) {
  const struct {
    int32_t field; // 9: type 3, 10: type 8
    const char* text;
    const char* offered; // null: refused with the message
  } cases[] = {
      {9, "5 марта 2035 г.", "05.03.2035"},
      {9, "01.01.2036", nullptr},
      {10, "01.01.2036", "01.01.2036"},
      {9, "5 брюмера 1999", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    port.asked.clear();
    port.errors.clear();
    port.answer = cfaCancel;
    const bool changed = vSetCardFieldFromText(port, view, c.field, vString(cp(c.text).c_str()));
    EXPECT_FALSE(changed);
    if (!c.offered) {
      EXPECT_TRUE(port.asked.empty());
      ASSERT_EQ(port.errors.size(), 1u);
      EXPECT_NE(port.errors[0].find(std::string("Значение \"") + c.text + "\" не корректно"),
                std::string::npos)
          << port.errors[0];
      continue;
    }
    ASSERT_EQ(port.asked.size(), 1u);
    EXPECT_EQ(utf(port.asked[0].newText), c.offered);
    // A date has no length limit and is replaced whole.
    EXPECT_EQ(port.asked[0].maxLength, 0);
    EXPECT_FALSE(port.asked[0].placementAllowed);
  }
  EXPECT_TRUE(texts(9).empty()) << "Cancel leaves the card as it was";
}

TEST_F(CardFromText, TheAnswerBecomesTheValuesByTheFieldsKind) {
  set(7, {"2"}); // "Приказ" by its dictionary number
  const struct {
    int32_t field;
    const char* typed;
    std::vector<std::string> values;
    const char* old;
  } cases[] = {
      // Dictionary words: shown as words, stored as their numbers.
      {7, "Указ", {"3"}, "Приказ"},
      // Several values: a line each.
      {16, "Дума\r\nСовет", {"Дума", "Совет"}, ""},
      // One value: the lines joined by blanks.
      {14, "две\r\nстроки", {"две строки"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    port.asked.clear();
    port.typed.assign(cp(c.typed).c_str());
    port.answer = cfaFill;
    EXPECT_TRUE(vSetCardFieldFromText(port, view, c.field, vString(cp("выделено").c_str())));
    ASSERT_EQ(port.asked.size(), 1u);
    EXPECT_EQ(utf(port.asked[0].oldText), c.old);
    EXPECT_EQ(utf(port.asked[0].newText), "выделено");
    EXPECT_TRUE(port.asked[0].valueEditable);
    EXPECT_EQ(texts(c.field), c.values);
  }
  // "Заполнить поле" puts nothing into the text.
  EXPECT_EQ(markers(), 0);
  EXPECT_EQ(port.log,
            (std::vector<std::string>{"begins", "ends", "begins", "ends", "begins", "ends"}));
}

TEST_F(CardFromText, SetLinkPutsAMarkerAtTheCaretAndAnAutomaticValueStays) {
  port.answer = cfaLink;
  port.typed.assign(cp("Указ").c_str());
  port.linked.assign("1001-1003");
  ASSERT_TRUE(vSetCardFieldFromText(port, view, 7, vString()));
  EXPECT_EQ(texts(7), (std::vector<std::string>{"3"}));
  EXPECT_TRUE(value(7)->isLinked());
  ASSERT_EQ(markers(), 1);
  auto* marker =
      static_cast<vFieldAnchor*>(view.paragraphAt(0)->nextOfType(nullptr, etFieldAnchor));
  EXPECT_EQ(marker->getFieldNumber(), 7);
  EXPECT_EQ(std::string(marker->getFieldId().c_str()), "1001-1003");

  // A value the program counts is shown, never replaced.
  value(14)->getField()->setAuto((dir / "counter").c_str(), "%d", 5);
  set(14, {"17"});
  port.asked.clear();
  port.answer = cfaFill;
  port.typed.assign("99");
  EXPECT_TRUE(vSetCardFieldFromText(port, view, 14, vString("99")));
  ASSERT_EQ(port.asked.size(), 1u);
  EXPECT_FALSE(port.asked[0].valueEditable);
  EXPECT_EQ(texts(14), (std::vector<std::string>{"17"}));

  // No card, or a field the card lacks: nothing is asked.
  port.asked.clear();
  EXPECT_FALSE(vSetCardFieldFromText(port, view, 999, vString("x")));
  port.shown = nullptr;
  EXPECT_FALSE(vSetCardFieldFromText(port, view, 7, vString("x")));
  EXPECT_TRUE(port.asked.empty());
}

TEST_F(CardFromText, TheTextIsTheFirstRunOfSelectedParagraphs) {
  vElementList read(10, 10);
  docwindows_test::readParagraphs(
      "<!><HTML><BODY><P>один</P><P>два</P><P>три</P><P>четыре</P></BODY></HTML>", read);
  while (read.getCount() > 0) view.addParagraph(static_cast<vParagraph*>(read.detach(0)), true);
  EXPECT_TRUE(vSelectedRunText(view).isEmpty());
  for (int32_t i : {1, 2, 4}) view.paragraphAt(i)->selectRange(nullptr, nullptr);
  EXPECT_EQ(utf(vSelectedRunText(view)), "одиндва");
}

} // namespace
