// The field dialog of "Установить поле карты" as a document window asks it,
// answered by real input: the new value starts with the text taken from the
// document and has the keyboard; "Добавить в конец" and "Заполнить поле"
// put the typed text after the old one; Escape leaves the texts as they
// were; a value the program counts can only be linked; the field's length
// limit cuts the proposal and what is typed after it; an old value of
// several lines reads with blanks between them.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <functional>
#include <string>

#include "docwindows/vcardfromtext.h"
#include "foundation/vcodepage.h"
#include "lists/vwxlistdialogs.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

namespace {

vString cp(const char* utf8) {
  return vString(vToCp1251(utf8).c_str());
}

class CardFieldUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    owner = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(100, 100), wxSize(700, 500));
    owner->Show();
    ASSERT_TRUE(wxtest::waitUntil([&] { return owner->IsShownOnScreen(); }));
  }
  void TearDown() override {
    owner->Destroy();
    wxtest::waitUntil([] { return false; }, 100);
  }
  // The dialog over the owner; act gets it once it has the keyboard and
  // answers true when it has acted.
  int32_t run(vCardFieldAsk& ask, std::function<bool(wxDialog&)> act) {
    bool acted = false;
    int ticks = 0;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      auto* d = dynamic_cast<wxDialog*>(wxWindow::FindWindowByName("cardfield"));
      if (!d || !d->IsModal() || !d->IsShownOnScreen()) return;
      if (++ticks > 300) { // never left waiting in the dialog's loop
        d->EndModal(wxID_CANCEL);
        return;
      }
      wxWindow* focus = wxWindow::FindFocus();
      if (acted || !focus || wxGetTopLevelParent(focus) != d) return;
      acted = act(*d);
    });
    poll.Start(100);
    const int32_t answer = vAskCardField(owner, ask);
    poll.Stop();
    return answer;
  }
  static void click(wxWindow* w) {
    wxUIActionSimulator sim;
    sim.MouseMove(w->GetScreenRect().GetPosition() + w->GetSize() / 2);
    sim.MouseClick();
  }
  wxFrame* owner = nullptr;
};

TEST_F(CardFieldUi, TypedTextGoesAfterTheOldValueAndEscapeKeepsItAll) {
  vCardFieldAsk ask;
  ask.fieldName = cp("Номер документа");
  ask.maxLength = 40;
  ask.oldText = cp("2395");
  ask.newText = cp("-1");
  std::string startValue;
  bool typedIntoNew = false;
  const int32_t answer = run(ask, [&](wxDialog& d) {
    auto* value = dynamic_cast<wxTextCtrl*>(d.FindWindow("newvalue"));
    if (!value || wxWindow::FindFocus() != value) return false;
    startValue = value->GetValue().utf8_string();
    wxUIActionSimulator sim;
    sim.Text("-2");
    typedIntoNew = wxtest::waitUntil([&] { return value->GetValue() == "-1-2"; }, 3000);
    click(d.FindWindow(1219)); // "Добавить в конец"
    wxtest::waitUntil([&] { return static_cast<wxRadioButton*>(d.FindWindow(1219))->GetValue(); },
                      3000);
    click(d.FindWindow(CSetCardFieldDlg::idFill));
    return true;
  });
  EXPECT_EQ(startValue, "-1");
  EXPECT_TRUE(typedIntoNew) << "the new value has the keyboard, the caret at its end";
  EXPECT_EQ(answer, cfaFill);
  EXPECT_EQ(vFromCp1251(ask.newText.c_str()), "2395-1-2");

  vCardFieldAsk kept;
  kept.fieldName = cp("Номер документа");
  kept.oldText = cp("2395");
  kept.newText = cp("новое");
  kept.linkedDocuments.assign("1001");
  const int32_t cancelled = run(kept, [](wxDialog&) {
    wxUIActionSimulator().Char(WXK_ESCAPE);
    return true;
  });
  EXPECT_EQ(cancelled, cfaCancel);
  EXPECT_EQ(vFromCp1251(kept.newText.c_str()), "новое");
  EXPECT_STREQ(kept.linkedDocuments.c_str(), "1001");
}

// The old value of a field of several texts (one a line) reads in its
// one-line box with a blank for each line break, never a control sign; the
// value joined after it keeps its lines.
TEST_F(CardFieldUi, AnOldValueOfSeveralLinesReadsWithBlanks) {
  const struct {
    const char* old;
    const char* shown;
  } cases[] = {
      {"Налоги\r\nФинансы", "Налоги Финансы"},
      {"Налоги\r\nФинансы\r\nБанки", "Налоги Финансы Банки"},
      {"Налоги\nФинансы", "Налоги Финансы"},
      {"Налоги", "Налоги"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    vCardFieldAsk ask;
    ask.fieldName = cp("Ключевые слова");
    ask.oldText = cp(c.old);
    ask.newText = cp("Бюджет");
    wxString shown;
    const int32_t answer = run(ask, [&](wxDialog& d) {
      auto* old = dynamic_cast<wxTextCtrl*>(d.FindWindow(1372));
      if (!old) return false;
      shown = old->GetValue();
      click(d.FindWindow(1219)); // "Добавить в конец"
      wxtest::waitUntil([&] { return static_cast<wxRadioButton*>(d.FindWindow(1219))->GetValue(); },
                        3000);
      click(d.FindWindow(CSetCardFieldDlg::idFill));
      return true;
    });
    EXPECT_EQ(shown.utf8_string(), c.shown);
    EXPECT_EQ(answer, cfaFill);
    EXPECT_EQ(vFromCp1251(ask.newText.c_str()), std::string(c.old) + "Бюджет");
  }
}

TEST_F(CardFieldUi, ACountedValueOnlyLinks) {
  vCardFieldAsk ask;
  ask.fieldName = cp("Регистрационный номер");
  ask.oldText = cp("Р-00017");
  ask.valueEditable = false;
  bool fillOff = false, valueOff = false;
  const int32_t answer = run(ask, [&](wxDialog& d) {
    fillOff = !d.FindWindow(CSetCardFieldDlg::idFill)->IsEnabled();
    valueOff = !d.FindWindow("newvalue")->IsEnabled();
    click(d.FindWindow(wxID_OK)); // "Установить связь"
    return true;
  });
  EXPECT_TRUE(fillOff);
  EXPECT_TRUE(valueOff);
  EXPECT_EQ(answer, cfaLink);
  EXPECT_EQ(vFromCp1251(ask.newText.c_str()), "Р-00017");
}

TEST_F(CardFieldUi, TheLengthLimitCutsTheProposalAndTheTyping) {
  vCardFieldAsk ask;
  ask.fieldName = cp("Номер документа");
  ask.maxLength = 4;
  ask.newText = cp("12345");
  std::string start, typed;
  const int32_t answer = run(ask, [&](wxDialog& d) {
    auto* value = dynamic_cast<wxTextCtrl*>(d.FindWindow("newvalue"));
    if (!value || wxWindow::FindFocus() != value) return false;
    start = value->GetValue().utf8_string();
    wxtest::pressKey('x');
    typed = value->GetValue().utf8_string();
    click(d.FindWindow(CSetCardFieldDlg::idFill));
    return true;
  });
  EXPECT_EQ(start, "1234");
  EXPECT_EQ(typed, "1234");
  EXPECT_EQ(answer, cfaFill);
  EXPECT_EQ(vFromCp1251(ask.newText.c_str()), "1234");
}

} // namespace
