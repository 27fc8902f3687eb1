// The card editor under a virtual display: Tab, Shift+Tab and the arrows
// move across the rows, a date goes in through its mask, Alt+W puts the
// picker's choice into the value (both layouts), the Russian Shift+2 types
// «, the column splitter drags, the dictionary list draws the typed prefix
// red and the focused row's label in its highlight colour; the card
// editing dialog marks rows by clicks on its boxes.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/choice.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <string>
#include <functional>

#include "docwindows/vcardtest_scheme.h"
#include "docwindows/vwxcardeditdlg.h"
#include "docwindows/vwxcardpickers.h"
#include "docwindows/vwxcardview.h"
#include "shell/vwxdatetime.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxscreen.h"
#include "common/wxlayout.h"
#include "shell/window/wxwait.h"

using namespace cardeditor_test;

namespace {

wxString ucp(const char* cp1251) {
  return wxString::FromUTF8(vFromCp1251(cp1251));
}

// The X clipboard as another program reads it (the event loop runs while
// xclip asks this process for it).
std::string xclipboard() {
  auto reader = std::async(std::launch::async, [] {
    std::string out;
    if (FILE* p = popen("timeout 5 xclip -o -selection clipboard 2>/dev/null", "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
      pclose(p);
    }
    return out;
  });
  wxtest::waitUntil(
      [&] { return reader.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
      8000);
  return reader.get();
}

// Counts the pixels of a window's screen area that a test accepts.
int countPixels(wxWindow* w, const wxRect& area, const std::function<bool(int, int, int)>& match) {
  const wxImage image =
      wxtest::screenPixels(wxRect(w->ClientToScreen(area.GetPosition()), area.GetSize()));
  int n = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      if (match(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y))) ++n;
  return n;
}

class CardView : public ::testing::Test, public SchemeFixture {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }

  void SetUp() override {
    set(7, {"1"});
    set(9, {"05.01.1999"});
    frame = new wxFrame(nullptr, wxID_ANY, "card", wxDefaultPosition, wxSize(760, 560));
    view = new CVCardView(frame, cmSingleCard);
    wxtest::showActive(frame);
    // Keys go where the X server's focus is: the frame must be the active
    // window, not only the focused one of this program (a loaded machine's
    // window manager activates it later).
    frame->Raise();
    ASSERT_TRUE(wxtest::waitUntil([&] { return view->IsShownOnScreen() && frame->IsActive(); }));
    ASSERT_TRUE(view->showCard(nullptr, &card));
    ASSERT_TRUE(wxtest::waitUntil([&] { return focusedField() == 6; }));
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    wxtest::waitUntil([] { return false; }, 100);
    wxtest::setLayout("us");
  }

  mElmField* rowOfField(int32_t id) {
    for (const auto& r : view->editor().rows())
      if (r->value->getField()->getId() == id) return r.get();
    return nullptr;
  }
  CFieldEdit* edit(int32_t id, int32_t i = 0) {
    return view->editWindow(rowOfField(id)->values->editors[size_t(i)].get());
  }
  // The field whose editor has the keyboard focus, 0 when none.
  int32_t focusedField() {
    wxWindow* f = wxWindow::FindFocus();
    for (const auto& r : view->editor().rows()) {
      if (!r->values) continue;
      for (const auto& e : r->values->editors)
        if (view->editWindow(e.get()) == f) return r->value->getField()->getId();
    }
    return 0;
  }
  void focusField(int32_t id) {
    edit(id)->SetFocus();
    ASSERT_TRUE(wxtest::waitUntil([&] { return focusedField() == id; })) << id;
    ASSERT_TRUE(wxtest::waitUntil([&] { return view->editor().focusedRow() == rowOfField(id); }))
        << id;
  }
  void settle() {
    wxtest::waitUntil([] { return false; }, 150);
  }

  wxFrame* frame = nullptr;
  CVCardView* view = nullptr;
  wxUIActionSimulator sim;
};

} // namespace

TEST_F(CardView, TabAndArrowsMoveAcrossRows) {
  struct Step {
    int key, modifiers;
    int32_t field;
  };
  const Step steps[] = {
      {WXK_TAB, 0, 7},           {WXK_TAB, 0, 8}, {WXK_DOWN, 0, 9}, {WXK_DOWN, 0, 10},
      {WXK_TAB, wxMOD_SHIFT, 9}, {WXK_UP, 0, 8},  {WXK_UP, 0, 7},   {WXK_TAB, wxMOD_SHIFT, 6},
  };
  for (const Step& s : steps) {
    sim.Char(s.key, s.modifiers);
    ASSERT_TRUE(wxtest::waitUntil([&] { return focusedField() == s.field; }))
        << "to " << s.field << ", at " << focusedField();
  }
  // Field 14 comes after the heading 11, which never takes the focus.
  focusField(10);
  sim.Char(WXK_TAB);
  ASSERT_TRUE(wxtest::waitUntil([&] { return focusedField() == 14; }));
}

TEST_F(CardView, DateTypedThroughTheMask) {
  focusField(10);
  for (char c : std::string("12052001")) {
    // Each digit moves the caret (a 0 over a 0 leaves the text alone).
    const long before = edit(10)->GetInsertionPoint();
    sim.Char(c);
    ASSERT_TRUE(wxtest::waitUntil([&] { return edit(10)->GetInsertionPoint() != before; })) << c;
  }
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit(10)->GetValue() == "12.05.2001"; }))
      << edit(10)->GetValue();
  sim.Char('x');
  settle();
  EXPECT_EQ(edit(10)->GetValue(), "12.05.2001");
  EXPECT_EQ(std::string(rowOfField(10)->values->editors[0]->text.c_str()), "12.05.2001");

  // 05.01.1999 with a 1 typed at its start.
  focusField(9);
  edit(9)->SetInsertionPoint(0);
  sim.Char('1');
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit(9)->GetValue() == "15.01.1999"; }))
      << edit(9)->GetValue();
}

TEST_F(CardView, AltWAppliesThePickersChoiceInBothLayouts) {
  for (const char* layout : {"us", "ru"}) {
    if (!wxtest::setLayout(layout)) {
      GTEST_SKIP() << "no setxkbmap";
    }
    focusField(7);
    auto* list = dynamic_cast<CDictListBox*>(view->picker(rowOfField(7)));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(list->IsShown());
    ASSERT_EQ(list->model().count(), 3);
    const int pick = std::string(layout) == "us" ? 2 : 1;
    list->SetSelection(pick);
    list->model().select(pick);
    if (std::string(layout) == "us")
      sim.Char('w', wxMOD_ALT);
    else {
      ASSERT_EQ(0, std::system("xdotool key alt+Cyrillic_tse"));
    }
    const vString want = list->model().item(pick);
    ASSERT_TRUE(wxtest::waitUntil([&] { return edit(7)->GetValue() == ucp(want.c_str()); }))
        << layout << ": " << edit(7)->GetValue();
    EXPECT_EQ(std::string(rowOfField(7)->values->editors[0]->text.c_str()), want.c_str());
  }
}

// The date pane in a locator as narrow as the card view leaves it: the year
// box keeps the width its longest year needs (GTK shows "..." in a box
// narrower than its text), and goes under the month box when both do not
// fit; the pane's date still follows both boxes.
TEST(DatePane, TheYearStaysWholeInANarrowPane) {
  ASSERT_TRUE(wxtest::start());
  for (int width : {150, 190, 260}) {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "narrow", wxDefaultPosition, wxSize(width, 300));
    auto* pane = new CDateChooserPane(nullptr, frame, 1901);
    wxtest::showActive(frame);
    ASSERT_TRUE(wxtest::waitUntil([&] { return pane->IsShownOnScreen(); }));
    frame->SetClientSize(width, 300);
    frame->Layout();
    wxtest::waitUntil([] { return false; }, 150);
    auto* years = dynamic_cast<wxChoice*>(wxWindow::FindWindowByName("years", pane));
    auto* months = dynamic_cast<wxChoice*>(wxWindow::FindWindowByName("months", pane));
    ASSERT_NE(years, nullptr);
    ASSERT_NE(months, nullptr);
    EXPECT_GE(years->GetSize().x, years->GetBestSize().x) << width;
    EXPECT_GE(months->GetSize().x, std::min(months->GetBestSize().x, 150)) << width;
    // Beside the month box while both fit, else under it; inside the pane.
    const bool beside = months->GetPosition().x + months->GetSize().x <= years->GetPosition().x;
    const bool under = years->GetPosition().y >= months->GetPosition().y + months->GetSize().y;
    EXPECT_TRUE(beside || under) << width;
    EXPECT_LE(years->GetPosition().x + years->GetSize().x, pane->GetClientSize().x) << width;
    pane->setDate("07.03.2024");
    EXPECT_EQ(years->GetStringSelection().Trim(false), "2024") << width;
    EXPECT_EQ(pane->getDate(), "07.03.2024");
    frame->Destroy();
    wxtest::waitUntil([] { return false; }, 50);
  }
}

// The editors' own clipboard keys, in both layouts: Ctrl+C and Ctrl+Insert
// copy, Shift+Delete and Ctrl+X cut (the card's value follows), Ctrl+V and
// Shift+Insert paste.
TEST_F(CardView, ClipboardKeysInBothLayouts) {
  for (const char* layout : {"us", "ru"}) {
    SCOPED_TRACE(layout);
    const bool ru = std::string(layout) == "ru";
    if (!wxtest::setLayout(layout)) {
      GTEST_SKIP() << "no setxkbmap";
    }
    auto chord = [&](char latin) {
      if (!ru) {
        sim.Char(latin, wxMOD_CONTROL);
        return;
      }
      static const std::map<char, const char*> cyrillic = {
          {'c', "Cyrillic_es"}, {'v', "Cyrillic_em"}, {'x', "Cyrillic_che"}};
      ASSERT_EQ(0, std::system((std::string("xdotool key ctrl+") + cyrillic.at(latin)).c_str()));
    };
    auto cardText = [&] { return std::string(rowOfField(14)->values->editors[0]->text.c_str()); };
    focusField(14);
    edit(14)->ChangeValue("");
    edit(14)->WriteText("abc12");
    ASSERT_TRUE(wxtest::waitUntil([&] { return cardText() == "abc12"; })) << cardText();

    edit(14)->SelectAll();
    chord('c');
    EXPECT_EQ(xclipboard(), "abc12");
    edit(14)->SetSelection(0, 3);
    sim.Char(WXK_INSERT, wxMOD_CONTROL);
    EXPECT_EQ(xclipboard(), "abc");

    sim.Char(WXK_DELETE, wxMOD_SHIFT);
    ASSERT_TRUE(wxtest::waitUntil([&] { return cardText() == "12"; })) << cardText();
    EXPECT_EQ(xclipboard(), "abc");
    edit(14)->SetInsertionPointEnd();
    chord('v');
    ASSERT_TRUE(wxtest::waitUntil([&] { return cardText() == "12abc"; })) << cardText();
    edit(14)->SetInsertionPoint(0);
    sim.Char(WXK_INSERT, wxMOD_SHIFT);
    ASSERT_TRUE(wxtest::waitUntil([&] { return cardText() == "abc12abc"; })) << cardText();
    edit(14)->SetSelection(3, 5);
    chord('x');
    ASSERT_TRUE(wxtest::waitUntil([&] { return cardText() == "abcabc"; })) << cardText();
    EXPECT_EQ(xclipboard(), "12");
  }
}

TEST_F(CardView, RussianShift2TypesQuotes) {
  if (!wxtest::setLayout("ru")) {
    GTEST_SKIP() << "no setxkbmap";
  }
  focusField(15);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(0, std::system("xdotool key shift+2"));
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit(15)->GetValue() == wxString::FromUTF8("«»«"); }))
      << edit(15)->GetValue();
}

TEST_F(CardView, SplitterDragsAndColoursArePainted) {
  mCardView* body = view->frame()->cardView();
  ASSERT_EQ(view->editor().labelWidth(), 220);
  sim.MouseMove(body->ClientToScreen(wxPoint(100, 5)));
  settle();
  sim.MouseMove(body->ClientToScreen(wxPoint(219, 5)));
  settle();
  sim.MouseDown();
  ASSERT_TRUE(wxtest::waitUntil([&] { return body->HasCapture(); }))
      << "the drag starts on the bar";
  sim.MouseMove(body->ClientToScreen(wxPoint(260, 5)));
  settle();
  sim.MouseMove(body->ClientToScreen(wxPoint(300, 5)));
  settle();
  sim.MouseUp();
  ASSERT_TRUE(wxtest::waitUntil([&] { return view->editor().labelWidth() == 300; }))
      << view->editor().labelWidth();
  EXPECT_EQ(view->editor().valueWidth(), body->GetClientSize().x - 300);
  EXPECT_EQ(edit(6)->GetPosition().x, 302);

  // The focused row's label in the highlight colour.
  focusField(7);
  body->Refresh();
  body->Update();
  settle();
  const mElmField* row = rowOfField(7);
  const int highlight =
      countPixels(body, wxRect(2, row->y + 2, 200, row->height - 4),
                  [](int r, int g, int b) { return r == 72 && g == 64 && b == 96; });
  EXPECT_GT(highlight, 5);

  // The dictionary list: the typed prefix of the chosen entry in red.
  auto* list = dynamic_cast<CDictListBox*>(view->picker(rowOfField(7)));
  ASSERT_NE(list, nullptr);
  list->setText(vString(vToCp1251("П").c_str()));
  ASSERT_EQ(std::string(list->getText().c_str()), vToCp1251("Приказ"));
  list->Refresh();
  list->Update();
  settle();
  const int red =
      countPixels(list, wxRect(0, 0, list->GetClientSize().x, 3 * CDictListBox::itemHeight),
                  [](int r, int g, int b) { return r == 200 && g == 0 && b == 0; });
  EXPECT_GT(red, 5);
}

TEST_F(CardView, ValueAddedByEnterAndRemovedWhenLeftEmpty) {
  focusField(16);
  sim.Char('a');
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit(16)->GetValue() == "A"; })) << "upper case";
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return rowOfField(16)->values->editors.size() == 2; }));
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxWindow::FindFocus() == edit(16, 1); }));
  sim.Char(WXK_TAB, wxMOD_SHIFT);
  ASSERT_TRUE(wxtest::waitUntil([&] { return rowOfField(16)->values->editors.size() == 1; }));
  view->storeValues();
  ASSERT_EQ(value(16)->getCount(), 1);
  EXPECT_EQ(std::string(value(16)->getValue(0).c_str()), "A");
}

namespace {

class CardEditDialogUi : public ::testing::Test, public SchemeFixture {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
};

} // namespace

TEST_F(CardEditDialogUi, MarksByClicksOnTheBox) {
  auto* dialog = new CCardEditDlg(nullptr, &card.getValues());
  dialog->Show();
  ASSERT_TRUE(wxtest::waitUntil([&] { return dialog->IsShownOnScreen(); }));
  wxListCtrl* list = dialog->list();
  ASSERT_EQ(list->GetItemCount(), dialog->core().count());
  wxRect item;
  ASSERT_TRUE(list->GetItemRect(1, item));
  wxUIActionSimulator sim;
  const int y = item.y + item.height / 2;
  // Right of the box: nothing; on the box: marked.
  sim.MouseMove(list->ClientToScreen(wxPoint(40, y)));
  wxtest::waitUntil([] { return false; }, 100);
  sim.MouseClick();
  wxtest::waitUntil([] { return false; }, 200);
  EXPECT_EQ(dialog->core().rows()[1].mark, vCardEditDlgCore::unmarked);
  sim.MouseMove(list->ClientToScreen(wxPoint(8, y)));
  wxtest::waitUntil([] { return false; }, 100);
  sim.MouseClick();
  ASSERT_TRUE(
      wxtest::waitUntil([&] { return dialog->core().rows()[1].mark == vCardEditDlgCore::marked; }));
  EXPECT_TRUE(dialog->core().rows()[1].value->getDate().isSet());
  dialog->Destroy();
  wxtest::waitUntil([] { return false; }, 100);
}
