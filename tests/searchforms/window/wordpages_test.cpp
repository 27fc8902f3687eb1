// The query-words editor, the field value list and the option pages in the
// search window under a virtual display, typed into with xdotool (Cyrillic
// text as a user types it) and clicked with wxUIActionSimulator, over a
// recording source whose script plays the word index (lookups and
// completions), the issuing authority's values and the speed search.
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "connect/vconnglobals.h"
#include "connect/vdatasourcelist.h"
#include "connect/vinfomodulelist.h"
#include "connect/vshellhooks.h"
#include "searchcore/vsearchcond.h"
#include "search_stage.h"
#include "searchforms/searchforms_test_util.h"
#include "searchforms/vwxsearchwindow.h"
#include "searchforms/vwxvaluelist.h"
#include "searchforms/vwxwordedit.h"
#include "searchforms/vwxwordpages.h"
#include "shell/window/wxapp_once.h"
#include "common/wxlayout.h"
#include "shell/window/wxscreen.h"
#include "shell/window/wxwait.h"

using namespace searchforms_test;

namespace {

// Drives the search window's pages from the outside: a test opens a tab, feeds it key, mouse or
// control events, and then watches the editor, the criteria lists or the result line for the
// outcome. SetUp installs play() as the source's script, so what the tests expect follows from the
// two tables here and the branches of play(). Outcomes are mostly polled with waitUntil, because
// typed text and answers reach the window only after the call that caused them has returned. A
// test that wants a held answer has to set slow before open(), since opening already sends a
// count.
const char* const kIndex[] = {"НАЛОГ", "НАЛОГИ", "НАЛОГОВЫЙ", "СБОР", "ЗАКОН"};
// The order counts: the value list shows these in sequence, and the mouse test expects its second
// and third rows to be entries 1 and 2.
const char* const kAuthorities[] = {"Минфин России", "Правительство Российской Федерации",
                                    "Президент Российской Федерации", "ФНС России"};

// Works byte by byte on text in the single-byte code page, so it must get the output of cp() or a
// request's data, not UTF-8. The cast keeps Cyrillic bytes, which lie above 127, from reaching
// vCharUpper as negative numbers.
std::string upperCp(std::string s) {
  for (char& c : s) c = char(vCharUpper((unsigned char)c));
  return s;
}

// The script's answers.
Played play(uint32_t code, const vPrmList* list, bool slow) {
  Played p;
  auto text = [&](const std::string& s) { p.items.push_back(std::make_shared<vPrm>(s.c_str())); };
  auto number = [&](int32_t n) { p.items.push_back(std::make_shared<vPrm>(n)); };
  // Word lookup: the words start at parameter 2, and each is answered by a pair, the word in
  // capitals and 1 or 0. For "налог" and "абвгд" that is НАЛОГ, 1, АБВГД, 0, which the editor
  // shows as green and red.
  if (code == 90) {
    for (int32_t i = 2; i < list->getCount(); ++i) {
      const std::string w = upperCp(static_cast<const char*>(list->getPrm(i)->getData()));
      text(w);
      // Only a whole word counts as known: НАЛ gives 0 although three index words begin with it.
      number(std::any_of(std::begin(kIndex), std::end(kIndex),
                         [&](const char* k) { return cp(k) == w; })
                 ? 1
                 : 0);
    }
    return p;
  }
  // Has to stand before the other branch for code 88, which tests only the number of parameters
  // and would take a longer authority request for a word completion.
  if (code == 88 && list->getInt(0) == 8) {
    // The authority: every value from the start (the list asks for more
    // than there are), or the typed search.
    const int32_t mode = list->getInt(1);
    // Tested before the parameter count, so a mode 3 request gets the single 0 however many
    // parameters it has.
    if (mode == 3) {
      number(0);
      return p;
    }
    if (list->getCount() > 4) {
      number(2);
      return p;
    }
    for (const char* a : kAuthorities) text(cp(a));
    return p;
  }
  // Completions: a leading 1, then the index words that begin with parameter 3, in table order.
  // "нал" gives НАЛОГ, НАЛОГИ and НАЛОГОВЫЙ, the three rows the completion test counts; an empty
  // prefix would match the whole index.
  if (code == 88 && list->getCount() > 3) {
    const std::string w = upperCp(static_cast<const char*>(list->getPrm(3)->getData()));
    number(1);
    for (const char* k : kIndex)
      if (cp(k).compare(0, w.size(), w) == 0) text(cp(k));
    return p;
  }
  // The speed search answers the same single criterion whatever line was entered. It is written
  // out through toPrm, and the parameter is copied because out ends with this block.
  if (code == 95) {
    auto* c = new vWordListCondition(1, 4);
    c->addWord(cp("НАЛОГ").c_str());
    vSearchCriterion one(c, 1);
    vPrmList out;
    one.toPrm(out);
    p.items.push_back(std::make_shared<vPrm>(*out.getPrm(0)));
    return p;
  }
  // Seven documents, 1000 to 1006, which is the 7 the result line is expected to show.
  // searchAnswer replaces p as a whole, so hold can only be set after it.
  if (code == 9) {
    std::vector<std::pair<int32_t, int32_t>> docs;
    for (int32_t i = 0; i < 7; ++i) docs.push_back({1000 + i, 100});
    p = searchAnswer(1, docs);
    p.hold = slow;
  }
  // A code with no branch above gets an answer without items.
  return p;
}

// Pixels of the window on screen near the colour.
int pixelsNear(wxWindow* w, const wxColour& colour) {
  // Reads the screen and not the control, so the text must already be painted and uncovered. Each
  // channel may differ by up to 29: for (0, 128, 0) green may run from 99 to 157 and red and blue
  // from 0 to 29.
  const wxImage image = wxtest::screenPixels(w->GetScreenRect());
  int n = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      if (std::abs(image.GetRed(x, y) - colour.Red()) < 30 &&
          std::abs(image.GetGreen(x, y) - colour.Green()) < 30 &&
          std::abs(image.GetBlue(x, y) - colour.Blue()) < 30)
        ++n;
  return n;
}

// Types UTF-8 text into the focused window as the keyboard would.
void typeText(const std::string& utf8) {
  // The call returns when xdotool has sent the keys, not when the window has handled them, so
  // callers poll the editor's value afterwards. The keys go to whatever has the focus, which must
  // be set beforehand.
  const std::string cmd = "xdotool type --delay 30 '" + utf8 + "' 2>/dev/null";
  EXPECT_EQ(0, std::system(cmd.c_str()));
}

class WordPagesTest : public ::testing::Test, protected SearchStage {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(wxtest::start());
    wxtest::setLayout("ru");
  }
  // The layout belongs to the display and not to this suite, so it is put back for whatever runs
  // next.
  static void TearDownTestSuite() { wxtest::setLayout("us"); }
  void SetUp() override {
    buildStage("vlaw-wordpages", 2);
    // The script reads slow through this at each request, so a value set in the test body still
    // takes effect.
    source->script = [this](uint32_t code, const vPrmList* list) { return play(code, list, slow); };
  }
  void TearDown() override { tearDownStage(); }
  void open(size_t tab) {
    window = showSearchWindow();
    ASSERT_TRUE(window->IsShownOnScreen());
    window->tabs()->SetSelection(tab);
    // A condition that is never true makes this a plain wait of 300 ms, in which the page can
    // settle. The same idiom is used below wherever there is no state to poll for.
    wxtest::waitUntil([] { return false; }, 300);
  }
  template <class T>
  T* pageOf(size_t tab, vSearchPageType type) {
    // Entries may be null. The first page of the asked type decides, and the cast gives null if
    // its class is not T, so callers assert the result.
    for (CSearchPagePanel* p : window->pagesOf(tab))
      if (p && p->type() == type) return dynamic_cast<T*>(p);
    return nullptr;
  }
  CWordEdit* focusedEditor() {
    auto* page = pageOf<CWordsPage>(1, spFreeText);
    // ASSERT_TRUE cannot be used in a function that returns a value, hence the expectation
    // followed by a null return, which the tests assert. Tab 1 must have been opened first.
    EXPECT_TRUE(page);
    if (!page) return nullptr;
    CWordEdit* edit = page->editor();
    edit->SetFocus();
    EXPECT_TRUE(wxtest::waitUntil([&] { return edit->HasFocus(); }, 2000));
    return edit;
  }
  void moveTo(wxWindow* w, wxPoint at) {
    wxUIActionSimulator sim;
    const wxPoint screen = w->ClientToScreen(at);
    sim.MouseMove(screen);
    // A button pressed before the pointer has arrived would land at the old place.
    wxtest::waitUntil([&] { return wxGetMousePosition() == screen; }, 2000);
  }

  CSearchWindow* window = nullptr;
  // Makes play() hold its search answers back.
  bool slow = false;
};

TEST_F(WordPagesTest, AKnownWordTurnsGreenAndTheAnsweredConditionsBecomeCriteria) {
  open(1);
  CWordEdit* edit = focusedEditor();
  ASSERT_TRUE(edit);
  // Otherwise the third letter would bring up the completion list, while this test is about
  // colours and Enter.
  edit->offerCompletions = false;
  typeText("налог абвгд ");
  ASSERT_TRUE(
      wxtest::waitUntil([&] { return edit->GetValue() == wxString::FromUTF8("налог абвгд "); }));
  ASSERT_TRUE(wxtest::waitUntil([&] {
    return edit->pieces().size() == 2 && edit->pieces()[0].colour == wcKnown &&
           edit->pieces()[1].colour == wcUnknown;
  }));
  // The pieces already have their colours, but the pixels follow only with the next repaint.
  wxtest::waitUntil([] { return false; }, 200);
  EXPECT_GT(pixelsNear(edit, wxColour(0, 128, 0)), 5) << "no green on screen";
  EXPECT_GT(pixelsNear(edit, wxColour(255, 0, 0)), 5) << "no red on screen";
  // Lookups go one at a time: the words of one edit in one request.
  EXPECT_LE(edit->requests().lookupsSent, 12);

  // Enter with the option on adds the speed search's answer.
  window->enterPicksParameters = true;
  wxUIActionSimulator sim;
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->sheet().criteriaList().count() == 1; }));
  EXPECT_EQ(wxString::FromUTF8("налог абвгд "), edit->GetValue()) << "Enter broke the line";
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->resultLine()->found() == 7; }));

  // F4 drops the history of entered lines down.
  edit->SetFocus();
  wxtest::waitUntil([&] { return edit->HasFocus(); }, 1000);
  sim.Char(WXK_F4);
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit->historyShown(); }));
  EXPECT_EQ(wxString::FromUTF8("налог абвгд "), edit->historyList()->GetString(0));
  sim.Char(WXK_ESCAPE);
  EXPECT_TRUE(wxtest::waitUntil([&] { return !edit->historyShown(); }));
}

TEST_F(WordPagesTest, ACompletionAfterThreeLettersIsTakenWithEnter) {
  open(1);
  CWordEdit* edit = focusedEditor();
  ASSERT_TRUE(edit);
  typeText("на");
  // Proves that nothing happens, so it has to wait the full time in which a list could have
  // appeared.
  wxtest::waitUntil([] { return false; }, 300);
  EXPECT_FALSE(edit->completionShown()) << "two letters ask nothing";
  EXPECT_EQ(0, edit->requests().completionsSent);
  typeText("л");
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit->completionShown(); }));
  ASSERT_EQ(3u, edit->completionList()->GetCount());
  EXPECT_EQ(wxString::FromUTF8("налог"), edit->completionList()->GetString(0));
  wxUIActionSimulator sim;
  // The first Down moves into the list at its first row, the second goes on to "налоги". Enter
  // then replaces the typed letters and adds a blank, which ends the word and has it looked up.
  sim.Char(WXK_DOWN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit->completionActive(); }));
  sim.Char(WXK_DOWN);
  sim.Char(WXK_RETURN);
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit->GetValue() == wxString::FromUTF8("налоги "); }));
  EXPECT_FALSE(edit->completionShown());
  EXPECT_TRUE(edit->HasFocus() || wxtest::waitUntil([&] { return edit->HasFocus(); }, 1000));
  EXPECT_EQ(wcKnown, edit->pieces()[0].colour);
}

TEST_F(WordPagesTest, TheEditorWrapsAndEditsThroughItsKeysAndItsMenu) {
  open(1);
  CWordEdit* edit = focusedEditor();
  ASSERT_TRUE(edit);
  edit->offerCompletions = false;
  vWordView* model = edit->getModel();

  // A long line wraps at the window's width: one paragraph, several lines.
  edit->setText(wxString::FromUTF8("налог"));
  // The height of one line is the measure for the wrapped text below.
  const int32_t oneLine = model->documentSize().height;
  ASSERT_GT(oneLine, 0);
  wxString many;
  // Fills about three widths of the window by the average character width. The height may then
  // fall short of three lines by 2: with a line of 20 at least 58 is expected.
  while (int(many.length()) * edit->GetCharWidth() < 3 * edit->GetClientSize().x)
    many += wxString::FromUTF8("налог сбор закон ");
  edit->setText(many);
  EXPECT_EQ(1, model->paragraphCount());
  EXPECT_GE(model->documentSize().height, 3 * oneLine - 2);
  EXPECT_LE(model->documentSize().width, edit->GetClientSize().x);

  // The menu's items follow the selection; Ctrl+C, Delete and Shift+Insert
  // are the editor's keys.
  edit->setText("");
  edit->SetFocus();
  // Typed and not set with setText, so that there is an edit for the undo item to take back.
  typeText("налог сбор");
  ASSERT_TRUE(
      wxtest::waitUntil([&] { return edit->GetValue() == wxString::FromUTF8("налог сбор"); }));
  {
    std::unique_ptr<wxMenu> menu = edit->makeContextMenu();
    EXPECT_EQ(6u, menu->GetMenuItemCount() - 2) << "six commands and two separators";
    EXPECT_EQ(wxString::FromUTF8("Выделить все"), menu->GetLabelText(CWordEdit::cmdSelectAll));
    EXPECT_FALSE(menu->IsEnabled(CWordEdit::cmdCopy));
    EXPECT_FALSE(menu->IsEnabled(CWordEdit::cmdCut));
    EXPECT_FALSE(menu->IsEnabled(CWordEdit::cmdDelete));
    EXPECT_TRUE(menu->IsEnabled(CWordEdit::cmdSelectAll));
    EXPECT_TRUE(menu->IsEnabled(CWordEdit::cmdUndo)) << "the typing can be taken back";
  }
  ASSERT_TRUE(edit->runCommand(CWordEdit::cmdSelectAll));
  {
    // Built anew, since the items are enabled for the selection at the time the menu is made.
    std::unique_ptr<wxMenu> menu = edit->makeContextMenu();
    EXPECT_TRUE(menu->IsEnabled(CWordEdit::cmdCopy));
    EXPECT_TRUE(menu->IsEnabled(CWordEdit::cmdCut));
    EXPECT_TRUE(menu->IsEnabled(CWordEdit::cmdDelete));
  }
  // Ctrl+C as a user presses it with the Russian layout on.
  EXPECT_EQ(0, std::system("xdotool key ctrl+Cyrillic_es 2>/dev/null"));
  wxtest::waitUntil([] { return false; }, 300);
  wxString copied;
  // If the clipboard cannot be opened, copied stays empty and the comparison below fails.
  if (wxTheClipboard->Open()) {
    wxTextDataObject data;
    if (wxTheClipboard->GetData(data)) copied = data.GetText();
    wxTheClipboard->Close();
  }
  EXPECT_EQ(wxString::FromUTF8("налог сбор"), copied);
  wxUIActionSimulator sim;
  // Everything is still selected from cmdSelectAll, so one Delete empties the editor and the paste
  // starts from nothing.
  sim.Char(WXK_DELETE);
  ASSERT_TRUE(wxtest::waitUntil([&] { return edit->GetValue().IsEmpty(); }));
  sim.Char(WXK_INSERT, wxMOD_SHIFT);
  // The pasted words end with a blank, so the last word is looked up too.
  ASSERT_TRUE(
      wxtest::waitUntil([&] { return edit->GetValue() == wxString::FromUTF8("налог сбор "); }));
  ASSERT_TRUE(wxtest::waitUntil(
      [&] { return edit->pieces().size() == 2 && edit->pieces()[1].colour == wcKnown; }));
}

TEST_F(WordPagesTest, KeystrokesEchoWhileASlowCountWaits) {
  // Set before open(), whose count is the one that must hang.
  slow = true;
  open(1);
  EXPECT_TRUE(window->sheet().getQuery()->isWaiting());
  CWordEdit* edit = focusedEditor();
  ASSERT_TRUE(edit);
  edit->offerCompletions = false;
  typeText("закон сбор");
  EXPECT_TRUE(
      wxtest::waitUntil([&] { return edit->GetValue() == wxString::FromUTF8("закон сбор"); }));
  // Asked again after the typing: the count was outstanding throughout, so the echo did not depend
  // on its answer.
  EXPECT_TRUE(window->sheet().getQuery()->isWaiting());
}

TEST_F(WordPagesTest, ADoubleClickedValueIsACriterionAndADraggedOneIsExcluded) {
  open(0);
  auto* page = pageOf<CFieldValuesPage>(0, spFieldValues);
  ASSERT_TRUE(page);
  CValueListBox* list = page->list();
  ASSERT_TRUE(wxtest::waitUntil([&] { return list->model().count() == 4; }));
  EXPECT_EQ(0, page->scrollBar()->GetThumbPosition()); // the field's first value
  const int row = list->rowHeight();
  // The middle of the second row: with rows of 20 the point is at y 30, between 20 and 39.
  moveTo(list, wxPoint(20, row + row / 2));
  ASSERT_TRUE(wxtest::doubleClick([&] { return window->sheet().criteriaList().count() == 1; }));
  wxUIActionSimulator sim;
  auto* c =
      static_cast<vTextCondition*>(window->sheet().criteriaList().criterionAt(0)->getCondition());
  EXPECT_EQ(cp(kAuthorities[1]), c->text.c_str());
  EXPECT_EQ(8, c->field);

  // The exclusion list must be on screen before its place is asked for, as it is where the drag
  // will end.
  window->toggleExclusions();
  wxtest::waitUntil([] { return false; }, 300);
  moveTo(list, wxPoint(20, 2 * row + row / 2));
  sim.MouseDown();
  wxtest::waitUntil([] { return false; }, 100);
  // A short move with the button down, 20 across and 12 down, lets the drag begin inside the list
  // before the pointer jumps to the target.
  moveTo(list, wxPoint(40, 2 * row + row / 2 + 12));
  wxListCtrl* target = window->exclusionList();
  moveTo(target, wxPoint(target->GetClientSize().x / 2, target->GetClientSize().y / 2));
  sim.MouseUp();
  ASSERT_TRUE(wxtest::waitUntil([&] { return window->sheet().exclusionList().count() == 1; }));
  c = static_cast<vTextCondition*>(window->sheet().exclusionList().criterionAt(0)->getCondition());
  EXPECT_EQ(cp(kAuthorities[2]), c->text.c_str());
}

TEST_F(WordPagesTest, OptionAndModuleBoxesFollowTheCriteriaBothWays) {
  open(2);
  auto* presence = pageOf<CTextPresencePage>(2, spTextPresence);
  ASSERT_TRUE(presence);
  // SetValue sends no event in wxWidgets, so the click's event is built by hand and given to the
  // box's handler.
  presence->box(1)->SetValue(true);
  wxCommandEvent e(wxEVT_CHECKBOX, 312);
  e.SetInt(1);
  e.SetEventObject(presence->box(1));
  presence->box(1)->GetEventHandler()->ProcessEvent(e);
  ASSERT_EQ(1, window->sheet().criteriaList().count());
  // The way back: changes made to the criteria directly must untick and tick the boxes without any
  // click.
  window->sheet().criteriaList().clearAll();
  EXPECT_FALSE(presence->box(1)->GetValue());
  window->sheet().criteriaList().addCriterion(vPresenceCriterion(3));
  EXPECT_TRUE(presence->box(3)->GetValue());

  auto* modulesPage = pageOf<CModulesPage>(1, spModules);
  ASSERT_TRUE(modulesPage);
  ASSERT_EQ(1, modulesPage->model().count());
  // With a single row, checking it also completes the set, so the box for all modules has to
  // follow.
  modulesPage->toggle(0);
  EXPECT_TRUE(modulesPage->allBox()->GetValue()) << "the only other module is checked";
  EXPECT_TRUE(modulesPage->list()->IsItemChecked(0));
  window->sheet().criteriaList().clearAll();
  EXPECT_FALSE(modulesPage->list()->IsItemChecked(0));
  EXPECT_FALSE(modulesPage->allBox()->GetValue());
}

} // namespace
