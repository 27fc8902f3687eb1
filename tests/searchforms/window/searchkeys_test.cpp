// What a user meets in the search window, driven by real input (keys by the
// toolkit's simulator, Cyrillic by xdotool): the query words' suggestion list
// closes when the editor loses the focus or a search runs; a 100 KB paste
// is cut to what a query holds and said, and the window answers at once;
// Ctrl+A in a date field selects its text; dates go in through their mask;
// Esc on the history list closes the list, not the window; a search without
// criteria asks first; Enter takes the focused list entry or searches; the
// focus stands in a control of the page shown.
#include <wx/checklst.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/wxlayout.h"
#include "foundation/vcodepage.h"
#include "search_stage.h"
#include "searchcore/vsearchcond.h"
#include "searchforms/vwxsearchwindow.h"
#include "searchforms/vwxwordedit.h"
#include "searchforms/vwxwordpages.h"
#include "shell/vwximagebutton.h"
#include "shell/window/wxapp_once.h"
#include "shell/window/wxwait.h"

using namespace searchforms_test;

namespace {

const char* const kWords[] = {"НАЛОГ", "НАЛОГИ", "НАЛОГОВЫЙ", "СБОР", "ЗАКОН"};

Played play(uint32_t code, const vPrmList* list) {
  Played p;
  auto text = [&](const std::string& s) { p.items.push_back(std::make_shared<vPrm>(s.c_str())); };
  auto number = [&](int32_t n) { p.items.push_back(std::make_shared<vPrm>(n)); };
  if (code == 90) {
    for (int32_t i = 2; i < list->getCount(); ++i) {
      text(static_cast<const char*>(list->getPrm(i)->getData()));
      number(1);
    }
    return p;
  }
  if (code == 88 && list->getCount() > 3) {
    std::string w = static_cast<const char*>(list->getPrm(3)->getData());
    for (char& c : w) c = char(vCharUpper((unsigned char)c));
    number(1);
    for (const char* k : kWords)
      if (cp(k).compare(0, w.size(), w) == 0) text(cp(k));
    return p;
  }
  if (code == 9) {
    std::vector<std::pair<int32_t, int32_t>> docs;
    for (int32_t i = 0; i < 5; ++i) docs.push_back({1000 + i, 100});
    return searchAnswer(1, docs);
  }
  return p;
}

// Ends any modal dialog that opens while it lives, noting its title: a key
// that opened one by mistake fails the test instead of hanging it.
struct DialogCatcher {
  DialogCatcher() {
    timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) {
          titles.push_back(d->GetTitle().utf8_string());
          d->EndModal(wxID_CANCEL);
        }
    });
    timer.Start(100);
  }
  wxTimer timer;
  std::vector<std::string> titles;
};

void typeText(const std::string& utf8) {
  EXPECT_EQ(0, std::system(("xdotool type --delay 30 '" + utf8 + "' 2>/dev/null").c_str()));
}

class SearchKeys : public ::testing::Test, protected SearchStage {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wxtest::start()); }
  void SetUp() override {
    questions = [this](const char* text, uint32_t) {
      boxes.push_back(vFromCp1251(text));
      return answer;
    };
    buildStage("vlaw-searchkeys", 2);
    source->script = [](uint32_t code, const vPrmList* list) { return play(code, list); };
    window = showSearchWindow();
    ASSERT_TRUE(window->IsShownOnScreen());
    // A search hands its documents to a list window: counted here.
    window->opener = [this](const vOpenRequest&) {
      ++searches;
      return true;
    };
    wxtest::waitUntil([] { return false; }, 300);
  }
  void TearDown() override {
    wxtest::setLayout("us");
    tearDownStage();
  }
  CWordEdit* freeTextEditor() {
    window->tabs()->SetSelection(1);
    for (CSearchPagePanel* p : window->pagesOf(1))
      if (auto* words = dynamic_cast<CWordsPage*>(p); words && p->type() == spFreeText)
        return words->editor();
    return nullptr;
  }
  void focus(wxWindow* w) {
    w->SetFocus();
    EXPECT_TRUE(wxtest::waitUntil([&] { return w->HasFocus(); }, 2000));
  }
  void click(wxWindow* w) {
    wxUIActionSimulator sim;
    const wxRect r = w->GetScreenRect();
    const wxPoint at(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
    sim.MouseMove(at);
    wxtest::waitUntil([&] { return wxGetMousePosition() == at; }, 5000);
    wxtest::clickPointer();
  }
  template <class T>
  static T* childOf(wxWindow* w) {
    for (wxWindow* c : w->GetChildren()) {
      if (auto* t = dynamic_cast<T*>(c); t && t->IsShownOnScreen()) return t;
      if (T* t = childOf<T>(c)) return t;
    }
    return nullptr;
  }

  CSearchWindow* window = nullptr;
  int searches = 0;
  std::vector<std::string> boxes;
  int32_t answer = vIdNo;
};

} // namespace

TEST_F(SearchKeys, TheSuggestionListClosesWhenTheFocusGoesAndWhenTheSearchRuns) {
  CWordEdit* edit = freeTextEditor();
  ASSERT_TRUE(edit);
  focus(edit);
  ASSERT_TRUE(wxtest::setLayout("ru"));
  typeText("нал");
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit->completionShown(); }));
  // A click elsewhere in the window: the list goes.
  click(window->criteriaList());
  EXPECT_TRUE(wxtest::waitUntil([&] { return !edit->completionShown(); }, 2000));
  // Back in the editor: the next letter brings the list again, and a search
  // (Ctrl+Enter) takes it away.
  click(edit);
  typeText("о");
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit->completionShown(); }));
  answer = vIdYes;
  wxUIActionSimulator sim;
  sim.Char(WXK_RETURN, wxMOD_CONTROL);
  EXPECT_TRUE(wxtest::waitUntil([&] { return searches > 0; }, 3000));
  EXPECT_FALSE(edit->completionShown());
  wxtest::waitUntil([] { return false; }, 500);
  EXPECT_FALSE(edit->completionShown()) << "the list came back after the search";
  // Keys go where the focus is, not to a list left floating.
  EXPECT_FALSE(edit->completionActive());
}

TEST_F(SearchKeys, AHundredKilobytePasteIsCutAndSaidAndTheWindowAnswers) {
  CWordEdit* edit = freeTextEditor();
  ASSERT_TRUE(edit);
  edit->offerCompletions = false;
  focus(edit);
  std::string page;
  while (page.size() < 100 * 1024) page += "налог сбор закон пошлина акциз ";
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(page)));
  wxTheClipboard->Close();
  wxUIActionSimulator sim;
  const auto pasted = std::chrono::steady_clock::now();
  sim.Char(WXK_INSERT, wxMOD_SHIFT);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !boxes.empty(); }, 10000)) << "nothing said";
  EXPECT_NE(boxes[0].find("1000 знаков"), std::string::npos) << boxes[0];
  const wxString value = edit->GetValue();
  EXPECT_LE(value.length(), size_t(vWordView::maxText));
  EXPECT_GT(value.length(), size_t(vWordView::maxText) - 40) << "whole words up to the limit";
  EXPECT_TRUE(value.StartsWith(wxString::FromUTF8("налог сбор закон")));
  // The window answers a key at once (the paste took minutes before).
  sim.Char(WXK_BACK);
  EXPECT_TRUE(
      wxtest::waitUntil([&] { return edit->GetValue().length() == value.length() - 1; }, 5000));
  EXPECT_LT(std::chrono::steady_clock::now() - pasted, std::chrono::seconds(5));
  // A key beyond the limit is refused.
  typeText("zz");
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_LE(edit->GetValue().length(), size_t(vWordView::maxText));
}

TEST_F(SearchKeys, DateFieldsTakeCtrlAAndTheirMask) {
  auto* from = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName("dateFrom", window));
  ASSERT_TRUE(from);
  ASSERT_TRUE(from->IsShownOnScreen());
  click(from);
  DialogCatcher dialogs;
  wxUIActionSimulator sim;
  sim.Char('a', wxMOD_CONTROL);
  wxtest::waitUntil([] { return false; }, 500);
  EXPECT_TRUE(dialogs.titles.empty()) << "a dialog opened: " << dialogs.titles.front();
  long start = -1, end = -1;
  from->GetSelection(&start, &end);
  EXPECT_EQ(0, start);
  EXPECT_EQ(long(from->GetValue().length()), end) << "the field's text selected";
  // Digits fill the mask in place; letters are not taken.
  sim.Char(WXK_HOME);
  for (char c : std::string("0x5a03b2011")) sim.Char(c);
  EXPECT_TRUE(wxtest::waitUntil([&] { return from->GetValue() == "05.03.2011"; }, 3000))
      << from->GetValue();
}

TEST_F(SearchKeys, EscClosesTheHistoryListAndNotTheWindow) {
  CWordEdit* edit = freeTextEditor();
  ASSERT_TRUE(edit);
  edit->offerCompletions = false;
  edit->setText(wxString::FromUTF8("налог сбор"));
  ASSERT_FALSE(edit->getText().isEmpty()); // goes into the history
  wxWindow* button = nullptr;
  for (CSearchPagePanel* p : window->pagesOf(1))
    if (p && p->type() == spFreeText) button = p->FindWindow(1445);
  ASSERT_TRUE(button);
  ASSERT_TRUE(wxtest::waitUntil([&] { return button->IsEnabled(); }));
  click(button);
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit->historyShown(); }));
  wxUIActionSimulator sim;
  sim.Char(WXK_ESCAPE);
  EXPECT_TRUE(wxtest::waitUntil([&] { return !edit->historyShown(); }, 2000));
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_TRUE(window->IsShownOnScreen()) << "the window stays with its criteria";
  // A second Esc closes the window.
  bool gone = false;
  window->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
    gone = gone || e.GetEventObject() == window;
    e.Skip();
  });
  sim.Char(WXK_ESCAPE);
  EXPECT_TRUE(wxtest::waitUntil([&] { return gone; }, 2000));
  window = nullptr;
}

TEST_F(SearchKeys, ASearchWithoutCriteriaAsksFirst) {
  focus(window->criteriaList());
  wxUIActionSimulator sim;
  answer = vIdNo;
  sim.Char(WXK_RETURN, wxMOD_CONTROL);
  ASSERT_TRUE(wxtest::waitUntil([&] { return !boxes.empty(); }, 3000));
  EXPECT_EQ("Параметры поиска не заданы. Показать все документы модуля?", boxes[0]);
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(0, searches) << "No: nothing searched";
  answer = vIdYes;
  click(window->searchButton());
  EXPECT_TRUE(wxtest::waitUntil([&] { return searches == 1; }, 3000));
  EXPECT_EQ(2u, boxes.size());
}

// With "Выбор параметров поиска по Enter" on, Enter takes the focused
// control's value when it has one to give and searches otherwise;
// Ctrl+Enter always searches.
TEST_F(SearchKeys, EnterTakesTheFocusedEntryOrSearches) {
  window->enterPicksParameters = true;
  answer = vIdYes;
  window->tabs()->SetSelection(0);
  auto* kinds = childOf<wxCheckListBox>(window->tabs()->GetPage(0));
  ASSERT_TRUE(kinds);
  click(kinds);
  kinds->SetSelection(1);
  const unsigned entry = unsigned(kinds->GetSelection());
  ASSERT_FALSE(kinds->IsChecked(entry));
  ASSERT_TRUE(wxtest::waitUntil([&] { return wxWindow::FindFocus() == kinds; }, 2000))
      << (wxWindow::FindFocus() ? wxString(wxWindow::FindFocus()->GetClassInfo()->GetClassName())
                                : wxString("none"));
  wxUIActionSimulator sim;
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->sheet().criteriaList().count() == 1; }, 3000));
  EXPECT_TRUE(kinds->IsChecked(entry));
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_EQ(0, searches) << "the entry was taken, nothing searched";
  // Enter on the entry taken already searches; the entry stays.
  sim.Char(WXK_RETURN);
  EXPECT_TRUE(wxtest::waitUntil([&] { return searches == 1; }, 3000));
  EXPECT_EQ(1, window->sheet().criteriaList().count());
  EXPECT_TRUE(kinds->IsChecked(entry));
}

TEST_F(SearchKeys, TheFocusStandsInAControlOfThePageShown) {
  auto focusShown = [&] {
    wxWindow* f = wxWindow::FindFocus();
    if (!f || !f->IsShownOnScreen()) return false;
    for (wxWindow* w = f; w; w = w->GetParent())
      if (w == window) return true;
    return false;
  };
  EXPECT_TRUE(wxtest::waitUntil(focusShown, 2000)) << "at opening";
  // The focus in a control of the first page; another page comes up (as
  // Ctrl+Tab or a search page's own choice brings it): the focus follows.
  auto* kinds = childOf<wxCheckListBox>(window->tabs()->GetPage(0));
  ASSERT_TRUE(kinds);
  click(kinds);
  for (size_t tab : {1u, 2u, 0u}) {
    window->tabs()->SetSelection(tab);
    EXPECT_TRUE(wxtest::waitUntil(focusShown, 2000))
        << "tab " << tab << ": "
        << (wxWindow::FindFocus() ? wxWindow::FindFocus()->GetName() : wxString("none"));
    // A key reaches it: Tab moves on within the window.
    wxUIActionSimulator sim;
    sim.Char(WXK_TAB);
    EXPECT_TRUE(wxtest::waitUntil(focusShown, 2000)) << "after Tab on tab " << tab;
  }
}
